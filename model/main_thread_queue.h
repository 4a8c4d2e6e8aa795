// Work that worker threads hand to the main thread. The functions wait in a queue of our own, under our
// own lock, and the main thread runs them in order when an event counter (eventfd) that it watches turns
// readable; nothing crosses threads through Qt. (A queued call or lambda would hand its event, and the
// values it captured, over through Qt's posted-event queue, whose lock ThreadSanitizer cannot see, as Qt is
// not built with it; through this queue every hand-over is one that it checks.)
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

class CMainThreadQueue {
public:
    // Made on the main thread. What waits when the queue goes is dropped.
    CMainThreadQueue();
    ~CMainThreadQueue();
    CMainThreadQueue(const CMainThreadQueue&) = delete;
    CMainThreadQueue& operator=(const CMainThreadQueue&) = delete;

    // From any thread: fn runs on the main thread, after what was posted before it.
    void Post(std::function<void()> fn);
    // Drops what waits.
    void Clear();

private:
    void RunPosted();

    std::mutex m_Lock;
    std::deque<std::function<void()>> m_Posted;
    int m_nWakeFd = -1; // an eventfd: a worker adds one, the main thread reads it back to zero
    std::unique_ptr<QSocketNotifier> m_pWake;
};
