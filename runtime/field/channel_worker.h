// One channel of the field engine on its own thread: the only user of the channel's driver (and so of
// its port or connection). One pass: open the line when it is closed and due, take the queued writes
// (writes go ahead of polls, in the order they came), poll the devices that are due, then wait for the
// next due time, a write or the stop. IntervalDelay keeps the pause between two requests to a device,
// WriteDelay the pause before a write. A device that does not answer is offline at once (its tags Bad
// with their last values, its status tag Offline) and is then tried with one request at the slower
// offline pace, so that it does not hold up the other devices of the channel; the first answer brings
// it back, with all its tags at the next poll; while it is offline its writes are refused at once
// ("device offline"). Between two writes a device whose poll is due gets it, so that a writer that
// keeps the queue full does not starve the polls. A line that goes away is closed and opened again
// every few seconds. An exception out of the driver ends no more than the pass: it is logged, the
// channel's devices go Bad, and the worker starts again with the line opened anew.
#pragma once

#include "field_clock.h"
#include "field_driver.h"
#include "field_plan.h"
#include "field_values.h"
#include "tag_store.h"
#include "write_path.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Pacing the tests shorten (atomics: set before or while the engine runs).
struct CFieldKnobs {
    std::atomic<int> nReopenMs{3000};       // a closed line is opened again this often
    std::atomic<int> nOfflineRetryMs{5000}; // an offline device is tried this often (at least its poll time)
    std::atomic<int> nSplitRetryMs{60000};  // a block split around a refused register is tried whole this often
};

// A field tag as its channel runs it.
struct CFieldTag {
    std::string strItemName;
    std::size_t nStoreIndex = 0;
    std::size_t nDevice = 0; // index into the channel's devices
    int nRegisterID = 0;
    bool bBits = false;
    bool bWritable = true; // the register type takes writes
    bool bPolled = true;   // false when its address is no register number (logged at start)
    bool bCarried = false; // a tag of the project before (taken over): its value stays until read
    int nRegister = 0;
    CPollPoint point;
    CFieldScaling scaling;
};

struct CFieldDevice {
    CDeviceConfig config;
    std::optional<std::size_t> statusIndex; // the status tag "CommStatus" in the store
};

class CChannelWorker {
public:
    CChannelWorker(CChannelConfig config, std::vector<CFieldDevice> devices, std::vector<CFieldTag> tags,
                   std::unique_ptr<CFieldDriver> pDriver, CRuntimeTagStore& store, CFieldLog& log,
                   const CFieldKnobs& knobs);
    ~CChannelWorker();
    CChannelWorker(const CChannelWorker&) = delete;
    CChannelWorker& operator=(const CChannelWorker&) = delete;

    void Start();
    // Stops the thread (seen within a second), closes the driver and ends the writes still queued
    // with E_FAIL.
    void Stop();

    // The writes a channel holds waiting for its line: a writer that does not wait for the field (a
    // script in a loop, a BACnet client) cannot make the queue grow without bound. A caller that waits
    // (a ticket) is bounded by its deadline instead: its writes are dropped when it gives up.
    static constexpr std::size_t kMaxQueuedWrites = 256;

    // Queues a write of the tag at nTag (any thread); done gets the field's result. A write past
    // kMaxQueuedWrites, to a device that is offline, or while stopping, is refused at once (done is
    // called before Enqueue returns). A write whose ticket's caller gave up before it was sent is
    // dropped (logged once).
    void Enqueue(std::size_t nTag, std::string strValue, WriteCompletion done, WriteTicket pTicket = {});

    const CChannelConfig& Config() const { return m_Config; }
    const std::vector<CFieldTag>& Tags() const { return m_Tags; }
    // The requests one full poll of every device sends (for tests and the benchmark).
    std::size_t BlocksPerCycle() const;

private:
    struct CDeviceState {
        std::vector<CPlannedBlock> blocks;
        // Per block: the parts it is read in since the device refused it whole (none: read whole), and
        // when it was last read whole.
        std::vector<std::vector<CPlannedBlock>> parts;
        std::vector<CFieldClock::TimePoint> readWhole;
        bool bOnline = false;
        bool bKnown = false; // the status was set once
        CFieldClock::TimePoint due{};
        CFieldClock::TimePoint lastRequest{};
    };
    struct CWrite {
        std::size_t nTag;
        std::string strValue;
        WriteCompletion done;
        WriteTicket pTicket;
    };
    // The log the driver gets: all of it goes on to the channel's log, except that while the line does
    // not open, the driver's reason is logged once, not again at every try (only when it changes).
    class COpenLog final : public CFieldLog {
    public:
        explicit COpenLog(CFieldLog& log) : m_Log(log) {}
        void Info(std::string_view text) override { m_Log.Info(text); }
        // Any thread (a driver's own thread may log, as the MS/TP node's does).
        void Error(std::string_view text) override;
        void Frame(bool bSent, std::string_view strWhat, std::span<const std::uint8_t> bytes) override {
            m_Log.Frame(bSent, strWhat, bytes);
        }
        // Around the driver's Open; Opened forgets the reasons logged, so that a later failure shows.
        void Opening(bool bOpening) { m_bOpening = bOpening; }
        void Opened() {
            std::lock_guard guard(m_Lock);
            m_Logged.clear();
        }

    private:
        CFieldLog& m_Log;
        std::atomic<bool> m_bOpening{false};
        std::mutex m_Lock;                 // m_Logged
        std::vector<std::string> m_Logged; // the reasons of this closed spell, logged once each
    };

    void Run();
    void RunPasses();
    // Ends every write still queued: the runtime is stopping.
    void FailQueuedWrites();
    // After an exception out of a pass: logs it, ends the write in hand, marks the devices Bad.
    void Recover(const char* pszWhat);
    void RunPass();
    // A device's poll is due (writes then wait until it is done).
    bool PollDue() const;
    bool TryOpen();
    void CloseLine(EFieldResult why);
    // Carries out the queued writes in order until none is left or a poll is due; bOne: one at most
    // (between the blocks of a poll under way).
    void TakeWrites(bool bOne = false);
    void DoWrite(CWrite& write);
    void PollDevice(std::size_t nDevice);
    // Reads block b of the device: whole, or in the parts it was split in when the device refused it.
    bool ReadPlanned(std::size_t nDevice, std::size_t nBlock);
    // Reads one block (point by point when the device refuses the block; pAnswered then tells which
    // points answered alone); false when the device did not answer or the line went away (the rest of
    // the device waits).
    bool ReadBlock(std::size_t nDevice, const CPlannedBlock& planned, std::vector<bool>* pAnswered = nullptr);
    void SetOnline(std::size_t nDevice, bool bOnline, EFieldResult why);
    void MarkDeviceBad(std::size_t nDevice);
    // Waits until the pause before the next request to the device is over; false when stopping.
    bool Pace(std::size_t nDevice, int nDelayMs);
    CFieldClock::TimePoint NextDue() const;
    // Waits until the time, a write or the stop; false when stopping.
    bool WaitUntil(CFieldClock::TimePoint until);
    bool Stopping() const { return m_bStop.load(std::memory_order_relaxed); }

    CChannelConfig m_Config;
    std::vector<CFieldDevice> m_Devices;
    std::vector<CFieldTag> m_Tags;
    std::unique_ptr<CFieldDriver> m_pDriver;
    CRuntimeTagStore& m_Store;
    CFieldLog& m_Log;
    COpenLog m_OpenLog{m_Log};
    const CFieldKnobs& m_Knobs;

    // Worker thread only.
    std::vector<CDeviceState> m_State;
    bool m_bOpen = false;
    bool m_bOpenFailedLogged = false;
    CFieldClock::TimePoint m_NextOpen{};
    std::vector<CRawValue> m_Values;
    std::vector<CFieldUpdate> m_Updates;
    std::optional<CWrite> m_Current; // the write in hand
    std::vector<std::string> m_WriteFailures; // per tag: the last failure of its writes logged (empty: none)
    std::unique_ptr<std::atomic<bool>[]> m_pOffline; // per device, for Enqueue's refusal (any thread)

    std::mutex m_Lock; // the queue and the stop's wake-up
    std::condition_variable m_Wake;
    std::deque<CWrite> m_Writes;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};
