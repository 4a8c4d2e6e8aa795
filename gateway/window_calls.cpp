/*
 * Ends and clears up the worker calls that Start puts into the list. m_Lock guards only the list:
 * calls are moved out under it and joined after it is released, so no join blocks a caller that
 * needs the lock.
 */
#include "window_calls.h"

std::atomic<int>& CWindowCalls::RunningCounter() {
    static std::atomic<int> nRunning{0};
    return nRunning;
}

void CWindowCalls::Cancel() {
    std::list<std::shared_ptr<CCall>> calls;
    {
        std::lock_guard lock(m_Lock);
        calls.swap(m_Calls);
    }
    // Each call is cancelled before the first join, so all wind down together and the wait is
    // roughly that of the slowest.
    for (const auto& pCall : calls)
        pCall->pCanceller->Cancel();
    for (const auto& pCall : calls)
        if (pCall->thread.joinable())
            pCall->thread.join();
    // What the cut calls handed over is dropped (each delivery checks its call's canceller as well).
    m_Deliveries.Clear();
}

bool CWindowCalls::IsBusy() const {
    std::lock_guard lock(m_Lock);
    for (const auto& pCall : m_Calls)
        if (!pCall->bDone)
            return true;
    return false;
}

void CWindowCalls::ReapFinished() {
    std::list<std::shared_ptr<CCall>> finished;
    {
        std::lock_guard lock(m_Lock);
        for (auto it = m_Calls.begin(); it != m_Calls.end();) {
            if ((*it)->bDone) {
                finished.push_back(*it);
                it = m_Calls.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& pCall : finished)
        pCall->thread.join();
}
