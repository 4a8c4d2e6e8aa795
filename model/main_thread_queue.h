// Work that worker threads hand to the main thread. The functions wait in a queue of our own, under our
// own lock, and a zero-time timer on the main thread runs them in order; all that crosses threads through
// Qt is the timer's start, which carries nothing of ours. (A queued lambda would hand the values it
// captured over through Qt's event queue, whose lock ThreadSanitizer cannot see, as Qt is not built
// with it; through this queue every hand-over is one that it checks.)
#pragma once

#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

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
    std::unique_ptr<QTimer> m_pWake;
};
