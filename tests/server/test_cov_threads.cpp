// The host's thread changing values while the worker loop runs on its own thread: each change wakes the
// waiting worker and reaches the subscriber promptly. CI also runs it under ThreadSanitizer.
#include "cov_test_support.h"

#include "server_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tessovane;
using namespace tessovane::test;

namespace {

// A datalink whose receive waits until woken (or its time-out) and that counts what is sent.
class WakeableDatalink : public RecordingDatalink {
public:
    int Send(const BacnetAddress&, const uint8_t*, std::size_t length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_sent;
        m_changed.notify_all();
        return static_cast<int>(length);
    }
    Reception Receive(BacnetAddress&, uint8_t*, std::size_t, unsigned timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_woken; });
        m_woken = false;
        return {};
    }
    void Wake() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
        m_changed.notify_all();
    }
    // Waits up to ms until `count` datagrams were sent.
    bool AwaitSent(unsigned count, int ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_sent >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_woken = false;
    unsigned m_sent = 0;
};

class CovThreadsTest : public ServiceFixture {};

TEST_F(CovThreadsTest, HostChangesWakeTheWorker) {
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(5, kAnalogInput, 3, 0, 0)).empty());
    WakeableDatalink link;
    SetCurrentDatalink(&link);
    MonotonicClock clock;
    LoopHooks hooks;
    ServerLoop loop(clock, hooks);
    loop.Start();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load())
            loop.RunPass();
    });
    // The initial notification, then one per change; each wait is bounded well below a slow cycle
    // (513 passes of 100 ms).
    EXPECT_TRUE(link.AwaitSent(1, 5000));
    for (unsigned change = 1; change <= 5; ++change) {
        SetAnalogPresentValue(kAnalogInput, 3, static_cast<float>(change * 10));
        EXPECT_TRUE(link.AwaitSent(1 + change, 5000)) << change;
    }
    stop.store(true);
    link.Wake();
    worker.join();
    SetCurrentDatalink(&datalink);
}

} // namespace
