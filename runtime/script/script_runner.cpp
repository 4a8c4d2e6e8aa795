/*
 * Runs the script engine on a thread of its own and passes it new script sets through one locked
 * slot. Start fills the slot and creates the thread, Replace fills it again and wakes the thread,
 * and Stop sets a flag and joins.
 */
#include "script_runner.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>

namespace {

// The longest wait of a pass: a stop or hand-over also wakes the wait, this only bounds it.
constexpr std::chrono::seconds kLongestWait{1};

} // namespace

void CScriptWake::WaitUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(m_Lock);
    // The flag keeps a Notify that came before the wait from being lost.
    m_Wake.wait_until(lock, until, [this] { return m_bNotified || m_bStop.load(); });
    m_bNotified = false;
}

void CScriptWake::SleepUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(m_Lock);
    // Leaves m_bNotified set, so the next WaitUntil returns at once.
    m_Wake.wait_until(lock, until, [this] { return m_bStop.load(); });
}

void CScriptWake::Notify() {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bNotified = true;
    }
    m_Wake.notify_all();
}

void CScriptWake::Stop() {
    {
        // Although the flag is atomic, it is set under the lock: otherwise a waiter could test it,
        // miss the wake-up and then block.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bStop = true;
    }
    m_Wake.notify_all();
}

void CScriptWake::Reset() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bStop = false;
    m_bNotified = false;
}

CScriptRunner::CScriptRunner(CScriptServices& services, CScriptWake& wake, CScriptLimits limits)
    : m_Services(services), m_Wake(wake), m_Limits(limits) {}

CScriptRunner::~CScriptRunner() {
    Stop();
}

bool CScriptRunner::Start(std::vector<CScriptSource> scripts) {
    if (m_Thread.joinable())
        return false;
    // Has to come before the thread exists, or a restart would see the old stop flag and end at
    // once.
    m_Wake.Reset();
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Pending = std::move(scripts);
    }
    try {
        m_Thread = std::thread([this] {
            // An exception leaving the thread function would end the whole process.
            try {
                Run();
            } catch (const std::exception& e) {
                m_Services.Log(EScriptLog::Error, std::string("The scripts stopped: ") + e.what());
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CScriptRunner::Replace(std::vector<CScriptSource> scripts) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Pending = std::move(scripts);
    }
    m_Wake.Notify();
}

void CScriptRunner::Stop() {
    if (!m_Thread.joinable())
        return;
    m_Wake.Stop();
    m_Thread.join();
}

void CScriptRunner::Run() {
    CScriptEngine engine(m_Services, m_Limits, &m_Wake.StopFlag());
    while (!m_Wake.StopFlag()) {
        std::optional<std::vector<CScriptSource>> scripts;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            // Takes the set and leaves the slot empty. Of several sets handed over during one
            // pass, only the last is loaded.
            scripts.swap(m_Pending);
        }
        if (scripts) {
            engine.Load(*scripts, CScriptEngine::Clock::now());
            ++m_nLoads;
        }
        const auto next = engine.RunDue(CScriptEngine::Clock::now());
        m_Wake.WaitUntil(std::min(next, CScriptEngine::Clock::now() + kLongestWait));
    }
}
