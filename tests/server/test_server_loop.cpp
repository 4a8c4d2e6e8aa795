// The worker loop with a fake clock and fake hooks: the order of the timers, the seconds (and the
// transaction timer's milliseconds) they are given, the 60-second address-cache timer, jumps of the
// clock, and the datagrams that keep the worker going.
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
    uint64_t Milliseconds() const override { return ms; }
    void AddSeconds(uint64_t seconds) { ms += seconds * 1000; }
    uint64_t ms = 1000000;
};

// Records every call as a short text, and hands out the datagrams queued in `incoming`.
class RecordingHooks : public LoopHooks {
public:
    // An empty datagram stands for one that the datalink took and dropped.
    Reception Receive(BacnetAddress&, uint8_t* buffer, std::size_t size, unsigned timeoutMs) override {
        calls.push_back("receive " + std::to_string(timeoutMs));
        if (incoming.empty())
            return {};
        const std::vector<uint8_t> datagram = incoming.front();
        incoming.erase(incoming.begin());
        EXPECT_LE(datagram.size(), size);
        std::copy(datagram.begin(), datagram.end(), buffer);
        return {datagram.size(), true};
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
    clock.AddSeconds(1);
    EXPECT_TRUE(loop.RunPass());
    EXPECT_THAT(hooks.Take(), ElementsAre("receive 100", "handle 4", "dcc 1", "cov-lifetime 1",
                                          "transaction 1000", "trend-log 1", "cov-task"));
}

TEST_F(ServerLoopTest, ClockJumpGivesEachTimerTheWholeDifferenceOnce) {
    clock.AddSeconds(7);
    loop.RunPass();
    EXPECT_THAT(hooks.Take(), ElementsAre("receive 100", "dcc 7", "cov-lifetime 7", "transaction 7000",
                                          "trend-log 7", "cov-task"));
    loop.RunPass(); // same second: no timer again
    EXPECT_THAT(hooks.Take(), ElementsAre("receive 100", "cov-task"));
}

TEST_F(ServerLoopTest, AddressCacheTimerRunsOnceWhenSixtySecondsHaveAccumulated) {
    for (int second = 1; second <= 59; ++second) {
        clock.AddSeconds(1);
        loop.RunPass();
    }
    for (const std::string& call : hooks.Take())
        EXPECT_EQ(call.find("address-cache"), std::string::npos) << call;

    clock.AddSeconds(1);
    loop.RunPass();
    EXPECT_EQ(hooks.Take().back(), "address-cache 60");

    // The count starts again from 0; a jump past 60 runs it once with everything accumulated.
    clock.AddSeconds(59);
    loop.RunPass();
    EXPECT_NE(hooks.Take().back(), "address-cache 59");
    clock.AddSeconds(5);
    loop.RunPass();
    EXPECT_EQ(hooks.Take().back(), "address-cache 64");
}

// A datagram that the datalink takes and drops (junk, a refusal, the server's own broadcast coming back)
// keeps the worker going as a delivered one does: the next pass follows at once with the rest of the
// batch, and only a pass that took nothing lets the worker wait.
TEST_F(ServerLoopTest, DroppedDatagramKeepsTheWorkerGoing) {
    hooks.incoming = {{}, {}, {1, 0, 0x10, 0x08}};
    EXPECT_TRUE(loop.RunPass());
    EXPECT_TRUE(loop.RunPass());
    EXPECT_THAT(hooks.Take(), ElementsAre("receive 100", "cov-task", "receive 100", "cov-task"));
    EXPECT_TRUE(loop.RunPass());
    EXPECT_THAT(hooks.Take(), ElementsAre("receive 100", "handle 4", "cov-task"));
    EXPECT_FALSE(loop.RunPass());
}

// The transaction timer gets the milliseconds that really passed, whether or not a second turned; it
// runs once at least 10 ms have passed, with all of them.
TEST_F(ServerLoopTest, TransactionTimerCountsMilliseconds) {
    const struct {
        uint64_t advanceMs;
        const char* call; // nullptr: no transaction timer in that pass
    } steps[] = {{900, "transaction 900"}, {100, "transaction 100"}, {4, nullptr},
                 {5, nullptr},             {1, "transaction 10"},    {2500, "transaction 2500"}};
    for (const auto& step : steps) {
        clock.ms += step.advanceMs;
        loop.RunPass();
        std::vector<std::string> transactions;
        for (const std::string& call : hooks.Take())
            if (call.rfind("transaction", 0) == 0)
                transactions.push_back(call);
        if (step.call)
            EXPECT_THAT(transactions, ElementsAre(step.call)) << step.advanceMs;
        else
            EXPECT_THAT(transactions, ::testing::IsEmpty()) << step.advanceMs;
    }
}

TEST_F(ServerLoopTest, ClockThatDoesNotAdvanceRunsNoTimer) {
    for (int i = 0; i < 5; ++i)
        loop.RunPass();
    for (const std::string& call : hooks.Take())
        EXPECT_TRUE(call == "receive 100" || call == "cov-task") << call;
}

} // namespace
