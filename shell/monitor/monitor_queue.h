// The write queue of the monitor: Set 1, Set 0 and Set Value put write requests here on the main
// thread, and the queue's own thread sends them one after another, in the order they were made (first
// in, first out), so that the last value the user set is the one that stays. Requests still queued when
// the queue stops are logged as not sent.
#pragma once

#include "monitor_items.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class CMonitorQueue;

// The worker of a queue: runs CMonitorQueue::Run until the queue stops.
class CQueueThread {
public:
    explicit CQueueThread(CMonitorQueue* pQueue) : m_pQueue(pQueue) {}
    ~CQueueThread() { Stop(); }
    bool Start();
    // Waits until the thread has ended (the queue's stop flag must be set and its event signalled).
    void Stop();

    CMonitorQueue* m_pQueue;

private:
    std::thread m_Thread;
};

class CMonitorQueue {
public:
    // More items than this let value updates at the head be dropped; writes and log lines never are.
    static constexpr std::size_t MAX_ITEMS = 256;

    CMonitorQueue() = default;
    virtual ~CMonitorQueue();
    CMonitorQueue(const CMonitorQueue&) = delete;
    CMonitorQueue& operator=(const CMonitorQueue&) = delete;

    // Starts the worker (once; again after Stop). True.
    bool Start();
    // Stops the worker after the item in progress and waits for it; the writes still queued are logged
    // as not sent and dropped. True.
    bool Stop();
    bool IsRunning() const { return m_pThread != nullptr; }

    // Queues a write of the value text to the item (main thread). pClient null: the default client.
    void AddWriteRequest(const QString& strItemName, const QString& strValue,
                         IMonitorClient* pClient = nullptr);
    // Queues any item.
    void Add(std::unique_ptr<CQueueItem> pItem);
    // Takes the head item (after dropping value updates beyond MAX_ITEMS); false when empty.
    bool Pop(std::unique_ptr<CQueueItem>& pItem);
    std::size_t Count() const;

    // The worker's loop: waits for items and executes them until the stop flag is set.
    void Run();

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Event;
    bool m_bSignalled = false; // the event's state (auto-reset)
    std::deque<std::unique_ptr<CQueueItem>> m_Items;
    std::atomic<bool> m_bStop{false};
    std::unique_ptr<CQueueThread> m_pThread;
};
