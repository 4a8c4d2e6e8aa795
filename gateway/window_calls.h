// The web-service calls a window runs off its thread. Each call runs on a worker thread that the window
// owns, with a canceller in its call options; its result is handed to the window on the main thread
// through a queue of its own (dropped with the window).
// When the window goes (or Cancel is called) every call still on its way is cut short (its connection is
// shut down) and its thread joined, so no worker outlives its window or the application, and closing a
// window never waits for a gateway that does not answer.
#pragma once

#include "XmlDaCalls.h"
#include "main_thread_queue.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CWindowCalls {
public:
    // Made on the main thread, as a member of the window whose calls it runs.
    CWindowCalls() = default;
    ~CWindowCalls() { Cancel(); }
    CWindowCalls(const CWindowCalls&) = delete;
    CWindowCalls& operator=(const CWindowCalls&) = delete;

    // Runs work(options) on a worker (options: the given ones with a canceller of this call) and then
    // deliver(result) on the main thread, unless the calls were cancelled meanwhile. work must not touch
    // the window: it gets copies of what it needs.
    template <typename Result>
    void Start(const ombrelux::webservice::CallOptions& options,
               std::function<Result(const ombrelux::webservice::CallOptions&)> work,
               std::function<void(Result&)> deliver) {
        ReapFinished();
        auto pCall = std::make_shared<CCall>();
        ombrelux::webservice::CallOptions callOptions = options;
        callOptions.canceller = pCall->pCanceller;
        ++RunningCounter();
        std::lock_guard lock(m_Lock);
        m_Calls.push_back(pCall);
        pCall->thread = std::thread([this, pCall, callOptions, work = std::move(work),
                                     deliver = std::move(deliver)]() mutable {
            auto pResult = std::make_shared<Result>(work(callOptions));
            // The queue lives until this thread has been joined; it drops the delivery if the window
            // goes before it runs.
            if (!pCall->pCanceller->IsCancelled())
                m_Deliveries.Post([pCall, pResult, deliver = std::move(deliver)] {
                    if (!pCall->pCanceller->IsCancelled())
                        deliver(*pResult);
                });
            pCall->bDone = true;
            --RunningCounter();
        });
    }

    // From a call's work: fn runs on the main thread in order with what the calls hand over (before the
    // delivery of a call that posts it), and is dropped when the calls are cancelled or the window goes.
    // For progress shown while a call runs.
    void Post(std::function<void()> fn) { m_Deliveries.Post(std::move(fn)); }

    // Cuts every call short and waits for their threads (they end at once).
    void Cancel();
    // Whether a call of this window is still on its way.
    bool IsBusy() const;
    // Calls of all windows still running (tests wait for them).
    static int Running() { return RunningCounter(); }

private:
    struct CCall {
        std::shared_ptr<ombrelux::webservice::CallCanceller> pCanceller =
            std::make_shared<ombrelux::webservice::CallCanceller>();
        std::thread thread;
        std::atomic<bool> bDone{false};
    };
    static std::atomic<int>& RunningCounter();
    // Joins the threads of calls that have ended.
    void ReapFinished();

    mutable std::mutex m_Lock;
    std::list<std::shared_ptr<CCall>> m_Calls;
    CMainThreadQueue m_Deliveries;
};
