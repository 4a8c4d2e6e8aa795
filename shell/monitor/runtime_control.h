// Starting and stopping the local runtime program (OmbreluxRunTime in the program folder) for Local PC
// monitoring. All of it runs on a worker thread of its own, one job after another, so that waiting for
// a runtime to end or to answer never holds up the windows.
//
// The runtime outlives the studio, so the one the studio started is remembered in the profile
// (section "RunTime": "ProcessId", "StartTime" - the process's start time in clock ticks since boot -
// and "Program"). A restart ends that process only after checking that it still is that runtime (same
// process id, start time and program file); otherwise it sends the runtime's stop command to the local
// endpoint. Either way it waits for the old runtime to go before it starts the next one, and logs that
// the old one stopped only when it did. A port held by another program is reported with the program
// that holds it (where the system tells) and what to do; the new runtime is not started then.
//
// In Local PC mode the studio monitors only the runtime it started: g_bLocalRuntimeUp is set once that
// runtime answers and cleared when a restart begins, when it could not be started, and when it ends
// (the worker watches its process), so that the monitor never polls another program on the port. When
// the runtime could not be started or has ended, the worker logs why and calls the down handler (the
// main frame switches monitoring off).
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Whether the runtime the studio started in Local PC mode answers (any thread).
extern std::atomic<bool> g_bLocalRuntimeUp;

class CRuntimeControl {
public:
    struct CTimeouts {
        std::chrono::milliseconds endWait{5000};    // for the old runtime to end
        std::chrono::milliseconds startWait{10000}; // for the new one to answer
        std::chrono::milliseconds step{50};
    };

    CRuntimeControl() = default;
    ~CRuntimeControl();
    CRuntimeControl(const CRuntimeControl&) = delete;
    CRuntimeControl& operator=(const CRuntimeControl&) = delete;

    // Queues a restart: end the old runtime, then start strProgram with the project file as its
    // argument and check that it answers on the local port.
    void Restart(const QString& strProgram, const QString& strProject, int nPort);
    // Queues the stop command to the runtime on the local port (Stop Monitor in Local PC mode).
    void SendStop(int nPort);
    // Waits until every queued job is done (tests, and the end of the program).
    void WaitIdle();
    // Stops the worker: the job in progress ends at its next step, queued jobs are dropped.
    void Shutdown();
    void SetTimeouts(const CTimeouts& timeouts) { m_Timeouts = timeouts; }
    // Called on the worker when the runtime could not be started or has ended (set before the first job).
    void SetOnDown(std::function<void()> onDown) { m_OnDown = std::move(onDown); }

    // The process the studio started last, as remembered in the profile, when it still runs that
    // program; nullopt otherwise.
    static std::optional<qint64> RememberedRuntime(const QString& strProgram);
    // Whether something accepts connections on 127.0.0.1 at the port.
    static bool PortAnswers(int nPort);
    // The start time of a process in clock ticks since boot; nullopt when there is no such process.
    static std::optional<quint64> ProcessStartTime(qint64 nPid);
    static bool ProcessAlive(qint64 nPid);
    // Who listens on TCP port nPort of this machine, as far as the system tells: " (name, process N)",
    // " (a program of user U)", or empty when it does not tell.
    static QString PortHolder(int nPort);

private:
    void Post(std::function<void()> job);
    void Work();
    // True when the new runtime answers.
    bool DoRestart(const QString& strProgram, const QString& strProject, int nPort);
    void Down();
    void DoSendStop(int nPort);
    // Ends the old runtime; false when it is still there after the wait.
    bool EndOldRuntime(const QString& strProgram, int nPort);
    // Waits in steps until done() or the time is up; false on time-out or shutdown.
    bool WaitFor(std::chrono::milliseconds limit, const std::function<bool()>& done);

    CTimeouts m_Timeouts;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<std::function<void()>> m_Jobs;
    bool m_bBusy = false;
    std::atomic<bool> m_bShutdown{false};
    std::thread m_Thread;
    std::function<void()> m_OnDown;
    // The runtime started last while it is watched (worker thread only); 0: none.
    qint64 m_nWatched = 0;
};
