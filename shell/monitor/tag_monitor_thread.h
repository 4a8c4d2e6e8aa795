// The monitor thread of the tag list: while monitoring is on it reads the values of the shown tags
// (in requests of at most 101 items), of the devices' status tags and the internal variables (while
// the internal-tag window is shown) and, while Show Frame is on, the runtime's frame log; values go
// straight into the tags, frames into the event log.
//
// The thread never follows the view's tag pointers on its own: the main thread hands it the shown
// tags as item names with their tags (SetShownTags), together with the count of destroyed tags at that
// moment. Replies are applied under the model lock and only while monitoring is on; a tag pointer is
// used only while no tag has been destroyed since the list was made, otherwise the item name is looked
// up in the document again. No lock is held while a request runs, so deleting tags or variables never
// waits for a request and never races with the thread.
#pragma once

#include "monitor_client.h"
#include "monitor_link.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CTag;

class CTagMonitorThread {
public:
    // Pause after each request, and the sleep while monitoring is off or a pass sent nothing.
    static constexpr std::chrono::milliseconds DEFAULT_PAUSE{200};
    static constexpr std::chrono::milliseconds IDLE_SLEEP{100};

    // The tags to poll, as the main thread made them.
    struct CPollList {
        std::vector<std::string> itemNames;
        std::vector<CTag*> tags;  // same order
        quint64 nDestroyedAt = 0; // TagDestructionCount() when the list was made
    };

    explicit CTagMonitorThread(IMonitorClient* pClient = nullptr);
    ~CTagMonitorThread();
    CTagMonitorThread(const CTagMonitorThread&) = delete;
    CTagMonitorThread& operator=(const CTagMonitorThread&) = delete;

    // Starts the poll loop; false when the thread cannot be created (no live values then).
    bool Start();
    // Sets the stop flag, ends a pause at once and waits for the thread (a request in flight ends within
    // the call's time-outs).
    void Stop();
    bool IsRunning() const { return m_Thread.joinable(); }

    // Main thread: the shown tags in list order (their item names are taken now), and whether the list
    // window, the internal-tag window and Show Frame are on.
    void SetShownTags(const std::vector<CTag*>& tags);
    void SetViewVisible(bool bVisible) { m_bViewVisible = bVisible; }
    void SetInternalTagsVisible(bool bVisible) { m_bInternalTagsVisible = bVisible; }
    void SetShowFrame(bool bShow) { m_bShowFrame = bShow; }
    bool ShowFrame() const { return m_bShowFrame; }
    // Whether the runtime answers the polls (read by the tag list and the status bar).
    CMonitorLink& Link() { return m_Link; }
    const CMonitorLink& Link() const { return m_Link; }

    // Test and benchmark hooks: the pause after each request, and the endpoint (default GetServiceUrl).
    void SetPause(std::chrono::milliseconds pause) { m_nPauseMs = pause.count(); }
    void SetEndpoint(std::function<std::string()> endpoint);

    // One pass each, as the loop runs them; each returns the number of requests it sent.
    int PollShownTags();
    int PollStatusAndInternalTags();
    int PollFrameLog();

private:
    void Run();
    // Waits for the pause or until the thread is told to stop; false when it was.
    bool Pause(std::chrono::milliseconds duration);
    std::string Endpoint() const;
    // Hands the outcome of one call to the link record, unless the call failed because the monitor is
    // being stopped or paused.
    void NoteResult(const std::string& strEndpoint, int nResult);
    // Reads the items and applies the values under the model lock; false when the call failed.
    bool ReadAndApply(const CPollList& list, std::size_t nFirst, std::size_t nCount);

    IMonitorClient& m_Client;
    CMonitorLink m_Link;
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    std::mutex m_WakeLock;
    std::condition_variable m_WakeEvent;
    std::atomic<bool> m_bViewVisible{true};
    std::atomic<bool> m_bInternalTagsVisible{false};
    std::atomic<bool> m_bShowFrame{true};
    std::atomic<long long> m_nPauseMs{DEFAULT_PAUSE.count()};

    mutable std::mutex m_Lock; // guards the shown list and the endpoint function
    std::shared_ptr<const CPollList> m_pShown;
    std::function<std::string()> m_Endpoint;
};

// The largest number of items in one Read of the shown tags.
inline constexpr std::size_t MONITOR_BATCH_SIZE = 101;
