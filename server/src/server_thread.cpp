#include "server_thread.h"

#include "analog_objects.h"
#include "bacnet_apdu.h"
#include "cov.h"
#include "device_object.h"
#include "server_app.h"
#include "service_handlers.h"
#include "trend_log.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

namespace tessovane {

uint64_t MonotonicClock::Milliseconds() const {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Reception LoopHooks::Receive(BacnetAddress& source, uint8_t* buffer, std::size_t size, unsigned timeoutMs) {
    return DatalinkReceive(source, buffer, size, timeoutMs);
}

void LoopHooks::HandleNpdu(const BacnetAddress& source, const uint8_t* npdu, std::size_t length) {
    // No lock is held here: each access to the object tables takes the object database lock for itself
    // and releases it before the host's callbacks run, so a callback may wait for a host thread that
    // calls the library.
    tessovane::HandleNpdu(source, npdu, length);
}

void LoopHooks::DccTimer(uint32_t seconds) {
    tessovane::DccTimer(seconds);
}
void LoopHooks::CovLifetimeTimer(uint32_t seconds) {
    tessovane::CovLifetimeTimer(seconds);
}
void LoopHooks::TransactionTimer(uint32_t milliseconds) {
    tessovane::TransactionTimer(milliseconds);
}
void LoopHooks::TrendLogTimer(uint32_t) {
    tessovane::TrendLogTimer();
}
void LoopHooks::RunCovTask() {
    tessovane::RunCovTask();
}
bool LoopHooks::CovTaskBusy() {
    return tessovane::CovTaskBusy();
}
void LoopHooks::AddressCacheTimer(uint32_t seconds) {
    tessovane::AddressCacheTimer(seconds);
}

void ServerLoop::Start() {
    m_lastTransactionMs = m_clock.Milliseconds();
    m_lastSecond = m_lastTransactionMs / 1000;
}

bool ServerLoop::RunPass() {
    // The timers of a pass use the time at which it began.
    const uint64_t nowMs = m_clock.Milliseconds();
    const uint64_t now = nowMs / 1000;
    m_source = BacnetAddress{};
    // While the change-of-value task has work the pass only looks for a datagram, so that a change
    // reaches the subscribers within a few passes instead of one pass per receive wait.
    const bool covBusy = m_hooks.CovTaskBusy();
    const Reception received = m_hooks.Receive(m_source, m_buffer, sizeof m_buffer, covBusy ? 0 : kReceiveWaitMs);
    if (received.npduLength != 0)
        m_hooks.HandleNpdu(m_source, m_buffer, received.npduLength);
    const uint32_t elapsed = now > m_lastSecond ? static_cast<uint32_t>(now - m_lastSecond) : 0;
    if (elapsed != 0) {
        m_lastSecond = now;
        m_hooks.DccTimer(elapsed);
        m_hooks.CovLifetimeTimer(elapsed);
    }
    // Confirmed requests time out in milliseconds, not at the turn of a second.
    if (nowMs >= m_lastTransactionMs + kTransactionTickMs) {
        const uint64_t elapsedMs = nowMs - m_lastTransactionMs;
        m_lastTransactionMs = nowMs;
        m_hooks.TransactionTimer(static_cast<uint32_t>(std::min<uint64_t>(elapsedMs, UINT32_MAX)));
    }
    if (elapsed != 0)
        m_hooks.TrendLogTimer(elapsed);
    m_hooks.RunCovTask();
    m_addressCacheSeconds += elapsed;
    if (m_addressCacheSeconds >= kAddressCacheInterval) {
        m_hooks.AddressCacheTimer(m_addressCacheSeconds);
        m_addressCacheSeconds = 0;
    }
    return received.tookDatagram || covBusy;
}

bool CServerThread::Start() {
    m_stop.store(false);
    try {
        m_thread = std::thread([this] {
            try {
                Run();
            } catch (const std::exception&) {
                // Memory ran out while the worker set itself up: the server ends, the host goes on.
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CServerThread::Stop() {
    m_stop.store(true);
    m_datalink.Wake(); // a waiting receive ends now, not at its time-out
    if (m_thread.joinable())
        m_thread.join();
}

namespace {
// True on a worker thread: the server cannot be started or stopped from there (a callback would wait
// for its own thread).
thread_local bool t_onWorker = false;
} // namespace

int CServerThread::Run() {
    t_onWorker = true;
    ClearAddressCache();
    {
        ObjectDbLock lock(theApp.Objects());
        RegisterServiceHandlers();
    }
    m_datalink.Open([](int level, const char* text) { theApp.NotifyMessage(level, text); });
    ResetInvokeIds();
    SetCurrentDatalink(&m_datalink);
    SendIAm();
    SendWhoIs(0, static_cast<int32_t>(kMaxInstance));
    m_loop.Start();
    while (!m_stop.load()) {
        // No pause between passes: the receive's wait is the only one, so that a datagram, dropped or
        // not, is followed at once by the next, and an idle server still sleeps in its receive. A timer
        // or task that runs out of memory loses its step, never the host process (requests are
        // answered with an Abort by the dispatch).
        try {
            m_loop.RunPass();
        } catch (const std::exception&) {
        }
    }
    return 1;
}

namespace {

// The running server of the library; the loop state and the datalink's addresses outlive a stop.
class ServerControl {
public:
    ~ServerControl() { Stop(); }

    int Start(int deviceInstance, int port) {
        if (t_onWorker)
            return 0; // from a callback on the worker: it cannot wait for itself
        SetDeviceInstance(static_cast<uint32_t>(deviceInstance));
        std::lock_guard<std::mutex> lock(m_mutex);
        StopLocked();
        m_datalink.SetPort(static_cast<uint16_t>(port & 0xFFFF));
        auto worker = std::make_unique<CServerThread>(m_loop, m_datalink);
        if (!worker->Start()) {
            theApp.NotifyMessage(1, "Failed to start the BACnet server thread.");
            return 0;
        }
        m_worker = std::move(worker);
        return 1;
    }

    int Stop() {
        if (t_onWorker)
            return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        StopLocked();
        return 1;
    }

private:
    void StopLocked() {
        if (!m_worker)
            return;
        m_worker->Stop();
        m_worker.reset();
        SetCurrentDatalink(nullptr);
        m_datalink.Close();
    }

    std::mutex m_mutex;
    MonotonicClock m_clock;
    LoopHooks m_hooks;
    ServerLoop m_loop{m_clock, m_hooks};
    BipDatalink m_datalink;
    std::unique_ptr<CServerThread> m_worker;
};

ServerControl& Control() {
    static ServerControl control;
    return control;
}

} // namespace

int StartServerWorker(int deviceInstance, int port) {
    return Control().Start(deviceInstance, port);
}
int StopServerWorker() {
    return Control().Stop();
}

} // namespace tessovane
