// The script engine: the project's scripts on one Duktape heap, each script compiled once in a global
// scope of its own (a Duktape thread with a fresh global environment, so that one script's variables
// neither clash with nor leak into another's, and keep their values from one cycle to the next). Each
// script runs at its own interval; timers (setTimeout, setInterval) run in the scope of the script that
// started them. Every run has a time budget: a script still running at its end is interrupted with
// "RangeError: execution timeout" (try/catch cannot hold it), logged, and the next script runs. Scripts
// take turns: one run each (a cycle or a timer) while others have something due, so a script's busy
// timers cannot starve the others. A script that throws is logged with its name, line and message. The
// heap's memory is capped.
//
// Not thread-safe: one thread creates the engine, loads and runs scripts and destroys it (the script
// runner's). Only the stop flag given to the constructor is read from another thread.
#pragma once

#include "script_services.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct duk_hthread;

// One script of the project.
struct CScriptSource {
    std::string strName;
    std::string strText;
    int nIntervalMs = 1000; // the script's "Execute Cycle"
};

struct CScriptLimits {
    std::chrono::milliseconds budget{500};       // one run of a script or timer
    std::size_t nMaxTimersPerScript = 32;        // live timers of one script
    std::chrono::milliseconds minInterval{10};   // shortest script cycle and setInterval period
    std::size_t nHeapBytes = std::size_t(64) << 20; // all scripts together
};

enum class EScriptRun { Ok, Threw, OverBudget, NotCompiled };

class CScriptEngine {
public:
    using Clock = std::chrono::steady_clock;

    // pStop: when set (by another thread), a running script ends at its next budget check and Sleep
    // returns; null when nothing stops the engine from outside.
    explicit CScriptEngine(CScriptServices& services, CScriptLimits limits = {},
                           const std::atomic<bool>* pStop = nullptr);
    ~CScriptEngine();
    CScriptEngine(const CScriptEngine&) = delete;
    CScriptEngine& operator=(const CScriptEngine&) = delete;

    // Replaces every script (their scopes and timers go with them) by these, each compiled in a new
    // scope; a script that does not compile is logged with its line and never runs. The first runs are
    // due at now.
    void Load(const std::vector<CScriptSource>& scripts, Clock::time_point now);
    std::size_t ScriptCount() const { return m_Scripts.size(); }

    // Runs, for every script with something due at now, one thing: its cycle or its earliest timer,
    // whichever is due first (a missed cycle runs once, on its grid). Passes take the scripts in turn,
    // starting after the one that ran last, so that a script with many busy timers delays another by at
    // most one run. Returns when the next one is due (at or before now when something due is left for the
    // next pass; Clock::time_point::max() when nothing is).
    Clock::time_point RunDue(Clock::time_point now);
    // Runs script i once, now (its timers count from the clock's now).
    EScriptRun RunScript(std::size_t i);

    std::size_t LiveTimers(std::size_t i) const;
    std::size_t HeapBytes() const;
    const CScriptLimits& Limits() const { return m_Limits; }

    // ---- For the script methods (script_methods.cpp), called while a script of this engine runs. ----
    static CScriptEngine& From(duk_hthread* ctx);
    CScriptServices& Services() { return m_Services; }
    const std::string& CurrentScriptName() const;
    // A text result handed back to the script; the methods fill it, then push it.
    std::string& Result() { return m_strResult; }
    // Logs once per script and name that a method is refused.
    void LogRefusedOnce(const char* pszMethod, const char* pszWhy);
    // The time left of the running script's budget; SpendBudget ends it (the script stops as if it had
    // run past it).
    std::chrono::milliseconds BudgetLeft() const;
    void SpendBudget();
    // True once a check found the running script's budget spent (or the runtime stopping): from then on
    // the methods that act on anything refuse, also in a catch block that caught the time-out.
    bool BudgetSpent() const;
    // Timers of the running script. AllowTimer is false (and logs once) when the script has its maximum
    // of live timers; AddTimer gives the new timer's id (its callable is stored by the caller under that
    // id in the timer table), ClearTimer forgets one of this script's timers (false for another's).
    bool AllowTimer();
    int AddTimer(bool bRepeat, std::int64_t nDelayMs);
    bool ClearTimer(int nId);
    // Defines, in the scope on the top of ctx's global, the spellings of the methods' names that the
    // text uses in another letter case (names are matched without regard to case).
    static void AddMethodAliases(duk_hthread* ctx, const char* pszText, std::size_t nLength);

    struct CHeapState; // the heap's user data: budget, stop, memory

private:
    struct CScript {
        CScriptSource source;
        duk_hthread* pThread = nullptr; // its scope; kept alive by the heap stash
        bool bCompiled = false;
        std::chrono::milliseconds interval{1000};
        Clock::time_point due = Clock::time_point::max();
        std::size_t nTimers = 0;
        std::string strLastError;    // the last error logged, not logged again while it repeats
        std::set<std::string> refused; // methods whose refusal was logged
        bool bTimerLimitLogged = false;
    };
    struct CTimer {
        std::size_t nScript = 0;
        bool bRepeat = false;
        std::chrono::milliseconds period{0};
        Clock::time_point due;
    };

    EScriptRun Run(std::size_t nScript, int nTimerId);
    void ReportError(std::size_t nScript, const char* pszWhat, EScriptRun result, duk_hthread* thr);
    void Log(EScriptLog level, const std::string& strText);
    void DropTimer(int nId);

    CScriptServices& m_Services;
    CScriptLimits m_Limits;
    std::unique_ptr<CHeapState> m_pState;
    duk_hthread* m_pHeap = nullptr;
    std::vector<CScript> m_Scripts;
    std::map<int, CTimer> m_Timers;
    int m_nNextTimerId = 1;
    std::size_t m_nCurrent = 0; // the script running now
    std::size_t m_nFirst = 0;   // the script a pass looks at first
    std::size_t m_nLastRan = 0; // the script that ran last
    Clock::time_point m_PassNow; // the time of the pass running: timers started now count from it
    std::string m_strResult;
};
