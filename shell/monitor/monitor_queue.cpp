/*
 * Runs queued items on one worker thread, outside the queue's lock, so that items can be added
 * while a slow one executes. Adding an item sets a signal flag under the lock and wakes the
 * worker, which then empties the queue before it waits again. Stopping sets the flag as well,
 * joins the worker and only then collects what is left.
 */
#include "monitor_queue.h"

#include "event_log.h"
#include "string_table.h"
#include "text_helpers.h"

bool CQueueThread::Start() {
    if (!m_pQueue || m_Thread.joinable())
        return false;
    try {
        m_Thread = std::thread([this] { m_pQueue->Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CQueueThread::Stop() {
    if (m_Thread.joinable())
        m_Thread.join();
}

CMonitorQueue::~CMonitorQueue() {
    Stop();
}

bool CMonitorQueue::Start() {
    if (m_pThread)
        return true;
    // Cleared before the thread exists; after an earlier Stop the new worker would otherwise leave
    // its loop at once.
    m_bStop = false;
    auto pThread = std::make_unique<CQueueThread>(this);
    if (pThread->Start())
        m_pThread = std::move(pThread);
    return true;
}

bool CMonitorQueue::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bStop = true;
        m_bSignalled = true;
    }
    m_Event.notify_all();
    if (m_pThread) {
        m_pThread->Stop();
        m_pThread.reset();
    }
    std::deque<std::unique_ptr<CQueueItem>> left;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // The worker has been joined, so the item it may have put back is included; the logging
        // below then runs without the lock.
        left.swap(m_Items);
    }
    for (const auto& pItem : left) {
        if (pItem->Kind() == CQueueItem::KIND_TAG_WRITE)
            LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_WRITE_NOT_SENT),
                                              {static_cast<const CTagWriteItem&>(*pItem).m_strItemName}));
    }
    return true;
}

void CMonitorQueue::AddWriteRequest(const QString& strItemName, const QString& strValue,
                                    IMonitorClient* pClient) {
    Add(std::make_unique<CTagWriteItem>(strItemName, strValue, pClient));
}

void CMonitorQueue::Add(std::unique_ptr<CQueueItem> pItem) {
    if (!pItem)
        return;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Items.push_back(std::move(pItem));
        m_bSignalled = true;
    }
    m_Event.notify_one();
}

bool CMonitorQueue::Pop(std::unique_ptr<CQueueItem>& pItem) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Items.empty())
        return false;
    // With 258 items and three value updates at the head, two are dropped and the third is
    // returned. A write or log item at the head ends the dropping, even if the queue is still too
    // long.
    while (m_Items.size() > MAX_ITEMS && m_Items.front()->Kind() == CQueueItem::KIND_TAG_VALUE)
        m_Items.pop_front();
    pItem = std::move(m_Items.front());
    m_Items.pop_front();
    return true;
}

std::size_t CMonitorQueue::Count() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Items.size();
}

void CMonitorQueue::Run() {
    while (!m_bStop) {
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            m_Event.wait(lock, [this] { return m_bSignalled; });
            // Reset before the queue is emptied: an item added during the emptying sets it again
            // and costs at most one pass that finds nothing, whereas a later reset could lose its
            // signal.
            m_bSignalled = false;
        }
        std::unique_ptr<CQueueItem> pItem;
        while (Pop(pItem)) {
            if (m_bStop) {
                // Not sent: put it back at the head so that the stop logs it with the others.
                std::lock_guard<std::mutex> guard(m_Lock);
                m_Items.push_front(std::move(pItem));
                return;
            }
            pItem->Execute();
            pItem.reset();
        }
    }
}
