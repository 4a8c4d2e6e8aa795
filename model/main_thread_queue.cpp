/*
 * Worker threads append functions under the lock and then raise an eventfd. The socket notifier
 * sees it readable on the main thread and calls RunPosted, which resets the counter and drains the
 * queue.
 */
#include "main_thread_queue.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

CMainThreadQueue::CMainThreadQueue() : m_nWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_nWakeFd < 0)
        throw std::runtime_error("no event counter for the main thread's queue");
    m_pWake = std::make_unique<QSocketNotifier>(m_nWakeFd, QSocketNotifier::Read);
    QObject::connect(m_pWake.get(), &QSocketNotifier::activated, m_pWake.get(), [this] { RunPosted(); });
}

CMainThreadQueue::~CMainThreadQueue() {
    // The notifier must go before the descriptor it watches is closed.
    m_pWake.reset();
    close(m_nWakeFd);
}

void CMainThreadQueue::Post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Posted.push_back(std::move(fn));
    }
    // Only fails when the counter is at its maximum, which a reader that empties it never lets it reach.
    const std::uint64_t nOne = 1;
    while (write(m_nWakeFd, &nOne, sizeof nOne) < 0 && errno == EINTR) {
    }
}

void CMainThreadQueue::Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Posted.clear();
}

void CMainThreadQueue::RunPosted() {
    std::uint64_t nCount = 0;
    // Reset before draining: a function posted meanwhile is run by this loop or leaves the counter
    // readable for another pass.
    while (read(m_nWakeFd, &nCount, sizeof nCount) < 0 && errno == EINTR) {
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            if (m_Posted.empty())
                return;
            fn = std::move(m_Posted.front());
            m_Posted.pop_front();
        }
        // Called outside the lock, so fn may itself call Post or Clear.
        fn();
    }
}
