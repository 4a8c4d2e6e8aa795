// The worker loop with a fake clock and fake hooks: the order of the timers, the seconds they are
// given, the 60-second address-cache timer and jumps of the clock.
#include "server_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessovane;
using ::testing::ElementsAre;

namespace {

class FakeClock : public ServerClock {
public:
    uint64_t Seconds() const override { return now; }
    uint64_t now = 1000;
};

// Records every call as a short text, and hands out the datagrams queued in `incoming`.
class RecordingHooks : public LoopHooks {
public:
    std::size_t Receive(BacnetAddress&, uint8_t* buffer, std::size_t size, unsigned timeoutMs) override {
        calls.push_back("receive " + std::to_string(timeoutMs));
        if (incoming.empty())
            return 0;
        const std::vector<uint8_t> datagram = incoming.front();
        incoming.erase(incoming.begin());
        EXPECT_LE(datagram.size(), size);
        std::copy(datagram.begin(), datagram.end(), buffer);
        return datagram.size();
    }
    void HandleNpdu(const BacnetAddress&, const uint8_t*, std::size_t length) override {
        calls.push_back("handle " + std::to_string(length));
    }
    void DccTimer(uint32_t s) override { calls.push_back("dcc " + std::to_string(s)); }
    void CovLifetimeTimer(uint32_t s) override { calls.push_back("cov-lifetime " + std::to_string(s)); }
    void TransactionTimer(uint32_t ms) override { calls.push_back("transaction " + std::to_string(ms)); }
    void TrendLogTimer(uint32_t s) override { calls.push_back("trend-log " + std::to_string(s)); }
    void RunCovTask() override { calls.push_back("cov-task"); }
    void AddressCacheTimer(uint32_t s) override { calls.push_back("address-cache " + std::to_string(s)); }

    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> incoming;
};

class ServerLoopTest : public ::testing::Test {
protected:
    ServerLoopTest() { loop.Start(); }
    FakeClock clock;
    RecordingHooks hooks;
    ServerLoop loop{clock, hooks};
};

TEST_F(ServerLoopTest, PassWithinTheSameSecondRunsOnlyReceiveAndCovTask) {
    EXPECT_FALSE(loop.RunPass());
    EXPECT_THAT(hooks.Take(), ElementsAre("receive 100", "cov-task"));
}

TEST_F(ServerLoopTest, DatagramIsHandledBeforeTheTimersInTheOrderOfAPass) {
    hooks.incoming.push_back({1, 0, 0x10, 0x08});
    clock.now += 1;
    EXPECT_TRUE(loop.RunPass());
    EXPECT_THAT(hooks.Take(), ElementsAre("receive 100", "handle 4", "dcc 1", "cov-lifetime 1",
                                          "transaction 1000", "trend-log 1", "cov-task"));
}

TEST_F(ServerLoopTest, ClockJumpGivesEachTimerTheWholeDifferenceOnce) {
    clock.now += 7;
    loop.RunPass();
    EXPECT_THAT(hooks.Take(), ElementsAre("receive 100", "dcc 7", "cov-lifetime 7", "transaction 7000",
                                          "trend-log 7", "cov-task"));
    loop.RunPass(); // same second: no timer again
    EXPECT_THAT(hooks.Take(), ElementsAre("receive 100", "cov-task"));
}

TEST_F(ServerLoopTest, AddressCacheTimerRunsOnceWhenSixtySecondsHaveAccumulated) {
    for (int second = 1; second <= 59; ++second) {
        clock.now += 1;
        loop.RunPass();
    }
    for (const std::string& call : hooks.Take())
        EXPECT_EQ(call.find("address-cache"), std::string::npos) << call;

    clock.now += 1;
    loop.RunPass();
    EXPECT_EQ(hooks.Take().back(), "address-cache 60");

    // The count starts again from 0; a jump past 60 runs it once with everything accumulated.
    clock.now += 59;
    loop.RunPass();
    EXPECT_NE(hooks.Take().back(), "address-cache 59");
    clock.now += 5;
    loop.RunPass();
    EXPECT_EQ(hooks.Take().back(), "address-cache 64");
}

TEST_F(ServerLoopTest, ClockThatDoesNotAdvanceRunsNoTimer) {
    for (int i = 0; i < 5; ++i)
        loop.RunPass();
    for (const std::string& call : hooks.Take())
        EXPECT_TRUE(call == "receive 100" || call == "cov-task") << call;
}

} // namespace
