// A master node on a serial line: the port opens the line through serial/ (the exact baud rate, 8 data
// bits, no parity, one stop bit: MS/TP's framing), and one thread owns it and the node, reads what
// arrives (stamped with the time it was read), runs the node and sleeps in poll until the next octet or
// the node's next deadline. Other threads queue frames (Queue) and wake it; what the node receives goes
// to the IMstpPortUser on this thread. A stop is seen within one poll (at most 100 ms).
#pragma once

#include "mstp_master.h"
#include "serial_port.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace mstp {

// The layer above, called on the port's thread.
class IMstpPortUser {
public:
    virtual ~IMstpPortUser() = default;
    virtual void OnData(const CMstpFrame& frame) = 0;
    // A Data Expecting Reply to this node: the reply's data now, or false for Reply Postponed.
    virtual bool OnRequest(const CMstpFrame& frame, std::vector<uint8_t>& reply) = 0;
    virtual void OnEvent(EMstpEvent event, uint8_t address) = 0;
    // The line failed (read or write error other than a retry): the port stops using it.
    virtual void OnLineError(int error) = 0;
    // A queued frame goes out now (the token has come).
    virtual void OnSent(const CMstpFrame& frame) { (void)frame; }
    // Called on every pass of the port's loop, at least every 100 ms: for time limits of the layer above.
    virtual void OnPass() {}
};

class CMstpPort final : private ILine, private IMstpUser {
public:
    CMstpPort() = default;
    ~CMstpPort() override;
    CMstpPort(const CMstpPort&) = delete;
    CMstpPort& operator=(const CMstpPort&) = delete;

    // Opens the line (a device file: a serial port or a pseudo-terminal) at config.nBaud and starts the
    // node on it. On failure nothing runs and strReason says why, for a log line ("/dev/ttyUSB0: no
    // permission (is the user in the dialout group?)"); Busy also when the port runs already.
    ESerialResult Start(const std::string& strDevice, const CMstpConfig& config, IMstpPortUser& user,
                        std::string& strReason);
    // Ends the thread (no call to the user afterwards), drops queued frames and closes the line (its
    // old settings put back). Not from the user's calls. Start and Stop are called by one thread at a
    // time (the owner's); the other calls may come from any thread meanwhile.
    void Stop();
    // Set before the thread starts, cleared before Stop joins it: safe from any thread.
    bool IsRunning() const { return m_bRunning.load(); }
    // True on the port's own thread (in a call to the user), where Stop cannot be called.
    bool OnPortThread() const { return m_PortThread.load() == std::this_thread::get_id(); }

    // Queues a frame for the next token (its source is this node's address): after the frames queued
    // before, or First, ahead of them (a request sent again). False when the queue holds kMaxQueue
    // frames or the port is not running.
    enum class EQueue { Last, First };
    bool Queue(CMstpFrame frame, EQueue where = EQueue::Last);
    // Drops queued frames that `drop` selects (for requests whose time ran out).
    template <typename Pred> std::size_t DropQueued(Pred drop) {
        std::lock_guard<std::mutex> guard(m_Lock);
        const std::size_t before = m_Queue.size();
        std::erase_if(m_Queue, drop);
        return before - m_Queue.size();
    }
    std::size_t QueuedCount() const;
    // The node's state, read by tests (racy by nature: for waits, not for decisions).
    CMstpMaster::EState State() const { return m_eState.load(); }

    static constexpr std::size_t kMaxQueue = 256;

private:
    void Run(CMstpConfig config);
    void Send(std::span<const uint8_t> octets) override;
    void OnData(const CMstpFrame& frame) override;
    bool OnRequest(const CMstpFrame& frame, std::vector<uint8_t>& reply) override;
    bool NextFrame(CMstpFrame& frame) override;
    void OnEvent(EMstpEvent event, uint8_t address) override;
    void Wake();

    IMstpPortUser* m_pUser = nullptr;
    CMstpMaster* m_pMaster = nullptr; // the node of the running thread, used only on it
    CSerialPort m_Line;
    int m_nFd = -1; // m_Line's descriptor, non-blocking: the thread never waits in a write
    int m_nWake = -1; // an eventfd
    std::thread m_Thread; // Start and Stop only (one caller at a time)
    std::atomic<std::thread::id> m_PortThread{}; // the running thread's id, set by itself
    std::atomic<bool> m_bStop{false};
    std::atomic<CMstpMaster::EState> m_eState{CMstpMaster::EState::Listen};
    bool m_bLineFailed = false; // port thread only
    mutable std::mutex m_Lock;  // the queue, and the running flag's changes and m_nWake's use with it
    std::atomic<bool> m_bRunning{false}; // Queue takes frames only while set (checked under m_Lock)
    std::deque<CMstpFrame> m_Queue;
};

} // namespace mstp
