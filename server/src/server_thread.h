// The server's worker thread and its loop: one receive with a short wait, the handling of what came,
// the per-second timers and one step of the change-of-value task per pass.
#pragma once

#include "bacnet_datalink.h"
#include "bacnet_values.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace tessovane {

// Milliseconds of a clock that never goes back; tests put a fake in its place.
class ServerClock {
public:
    virtual ~ServerClock() = default;
    virtual uint64_t Milliseconds() const = 0;
};

class MonotonicClock final : public ServerClock {
public:
    uint64_t Milliseconds() const override;
};

// What one pass of the loop calls, in this order; the default is the server's own stack.
class LoopHooks {
public:
    virtual ~LoopHooks() = default;
    virtual Reception Receive(BacnetAddress& source, uint8_t* buffer, std::size_t size, unsigned timeoutMs);
    virtual void HandleNpdu(const BacnetAddress& source, const uint8_t* npdu, std::size_t length);
    virtual void DccTimer(uint32_t seconds);
    virtual void CovLifetimeTimer(uint32_t seconds);
    virtual void TransactionTimer(uint32_t milliseconds);
    virtual void TrendLogTimer(uint32_t seconds);
    virtual void RunCovTask();
    // The change-of-value task has work: the pass does not wait for the network.
    virtual bool CovTaskBusy();
    virtual void AddressCacheTimer(uint32_t seconds);
};

class ServerLoop {
public:
    static constexpr unsigned kReceiveWaitMs = 100;
    static constexpr uint32_t kAddressCacheInterval = 60;
    // The transaction timer runs when this many milliseconds have passed, with all of them: retries
    // leave within a receive wait of their time-out, and a busy loop does not walk the transactions
    // at every request.
    static constexpr uint32_t kTransactionTickMs = 10;

    ServerLoop(const ServerClock& clock, LoopHooks& hooks) : m_clock(clock), m_hooks(hooks) {}

    // The timers count from now.
    void Start();
    // One pass; true when a datagram was taken (delivered or dropped) or the change-of-value task has
    // work: the worker then goes on at once, with the rest of a batch or the task.
    bool RunPass();

private:
    const ServerClock& m_clock;
    LoopHooks& m_hooks;
    uint64_t m_lastSecond = 0;
    uint64_t m_lastTransactionMs = 0;
    uint32_t m_addressCacheSeconds = 0;
    BacnetAddress m_source;
    uint8_t m_buffer[kDatagramBufferSize] = {};
};

// The worker thread: opens the datalink, announces the device and runs the loop until stopped.
class CServerThread {
public:
    CServerThread(ServerLoop& loop, BipDatalink& datalink) : m_loop(loop), m_datalink(datalink) {}
    ~CServerThread() { Stop(); }
    CServerThread(const CServerThread&) = delete;
    CServerThread& operator=(const CServerThread&) = delete;

    // Starts the thread; false when it cannot be created.
    bool Start();
    // Asks the loop to end, wakes it and waits for the thread (it ends within one pass).
    void Stop();

    // The worker body; gives 1.
    int Run();

private:
    ServerLoop& m_loop;
    BipDatalink& m_datalink;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The library's one server. Start sets the device instance (announced to the host), then the UDP port
// (0 means 47808), stops a running server and starts a new worker: 1, or 0 when the worker cannot be
// created or when called on the worker itself (from a callback). Stop ends the worker and closes its
// sockets: 1, or 0 on the worker itself.
int StartServerWorker(int deviceInstance, int port);
int StopServerWorker();

} // namespace tessovane
