// The script runner: the thread that owns the script engine (its Duktape heap lives and dies on it).
// Each pass loads scripts handed over since the last one, runs what is due (one run of each script, in
// turn) and waits for the next due time, a hand-over or the stop (not at all while something is left
// due). A stop is seen within the budget of the script running then (it is interrupted), and a script's
// Sleep ends at once.
#pragma once

#include "script_engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The runner's one wait point, shared with the services' Sleep.
class CScriptWake {
public:
    using Clock = std::chrono::steady_clock;
    // Waits until the time, a Notify or the stop.
    void WaitUntil(Clock::time_point until);
    // Waits until the time or the stop (a script's Sleep: scripts handed over wait for the run).
    void SleepUntil(Clock::time_point until);
    void Notify();
    void Stop();
    void Reset();
    const std::atomic<bool>& StopFlag() const { return m_bStop; }

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::atomic<bool> m_bStop{false};
    bool m_bNotified = false;
};

class CScriptRunner {
public:
    CScriptRunner(CScriptServices& services, CScriptWake& wake, CScriptLimits limits = {});
    ~CScriptRunner();
    CScriptRunner(const CScriptRunner&) = delete;
    CScriptRunner& operator=(const CScriptRunner&) = delete;

    // Starts the thread with these scripts; false when it cannot start.
    bool Start(std::vector<CScriptSource> scripts);
    // Any thread: the scripts replace the running ones before the next run.
    void Replace(std::vector<CScriptSource> scripts);
    // Any thread: ends the thread and waits for it.
    void Stop();

    // How many sets of scripts the thread has loaded (any thread; for tests and the log).
    int Loads() const { return m_nLoads; }

private:
    void Run();

    CScriptServices& m_Services;
    CScriptWake& m_Wake;
    CScriptLimits m_Limits;
    std::thread m_Thread;
    std::mutex m_Lock;
    std::optional<std::vector<CScriptSource>> m_Pending; // under m_Lock
    std::atomic<int> m_nLoads{0};
};
