#include "main_thread_queue.h"

#include <QMetaObject>

CMainThreadQueue::CMainThreadQueue() : m_pWake(std::make_unique<QTimer>()) {
    m_pWake->setSingleShot(true);
    m_pWake->setInterval(0);
    QObject::connect(m_pWake.get(), &QTimer::timeout, m_pWake.get(), [this] { RunPosted(); });
}

CMainThreadQueue::~CMainThreadQueue() = default;

void CMainThreadQueue::Post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Posted.push_back(std::move(fn));
    }
    QMetaObject::invokeMethod(m_pWake.get(), "start", Qt::QueuedConnection);
}

void CMainThreadQueue::Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Posted.clear();
}

void CMainThreadQueue::RunPosted() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            if (m_Posted.empty())
                return;
            fn = std::move(m_Posted.front());
            m_Posted.pop_front();
        }
        fn();
    }
}
