// The transaction table of the server's own confirmed requests (invoke ids, retries, time-outs and the
// replies that end them), the address cache behind the device's binding list, and the worker loop
// running without a receive wait while the change-of-value task has work.
#include "cov_test_support.h"

#include "server_thread.h"

#include <gmock/gmock.h>

using namespace tessovane;
using namespace tessovane::test;
using ::testing::ElementsAre;

namespace {

class TransactionTest : public ServiceFixture {
protected:
    // Arms a transaction to Client() whose request is the octets {marker}.
    uint8_t Arm(uint8_t marker) {
        const uint8_t id = NextInvokeId();
        if (id != 0)
            StoreTransaction(id, Client(), ReplyNpci(), &marker, 1);
        return id;
    }

    void Reply(const Bytes& apdu, const BacnetAddress& from) {
        Bytes npdu = Cat({{0x01, 0x00}, apdu});
        HandleNpdu(from, npdu.data(), npdu.size());
    }
};

TEST_F(TransactionTest, InvokeIdsWrapPastZeroAndRunOut) {
    std::vector<uint8_t> ids;
    for (unsigned i = 0; i < kTransactionSlots; ++i)
        ids.push_back(Arm(0x42));
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 255);
    EXPECT_FALSE(TransactionSlotAvailable());
    EXPECT_EQ(NextInvokeId(), 0);
    // A SimpleACK for a service that is not answered so leaves the transaction alone.
    Reply({0x20, 7, 0x03}, Client());
    EXPECT_FALSE(InvokeIdFree(7));
    // The subscriber's acknowledgement frees one; the next id skips those in use and is never 0.
    Reply({0x20, 7, 0x01}, Client());
    EXPECT_TRUE(InvokeIdFree(7));
    EXPECT_EQ(NextInvokeId(), 7);
    FreeInvokeId(255);
    FreeInvokeId(1);
    EXPECT_EQ(NextInvokeId(), 255);
    EXPECT_EQ(NextInvokeId(), 1);
}

TEST_F(TransactionTest, RepliesEndOnlyTheTransactionsOfTheirSender) {
    const BacnetAddress stranger = MacToAddress({127, 0, 0, 66, 0xBA, 0xC0}, 0);
    const BacnetAddress samePortOtherHost = MacToAddress({127, 0, 0, 4, 0xBA, 0xC0}, 0);
    const BacnetAddress routed = [] {
        BacnetAddress a = Client();
        a.network = 5;
        a.length = 1;
        a.address[0] = 9;
        return a;
    }();
    struct Case {
        const char* name;
        Bytes apdu;
    };
    const Case replies[] = {
        {"SimpleACK", {0x20, 0, 0x01}},
        {"Error", {0x50, 0, 0x01, 0x91, 0x05, 0x91, 0x00}},
        {"Reject", {0x60, 0, 0x04}},
        {"Abort", {0x71, 0, 0x00}},
    };
    for (const Case& c : replies) {
        const uint8_t id = Arm(0x42);
        Bytes apdu = c.apdu;
        apdu[1] = id;
        for (const BacnetAddress& from : {stranger, samePortOtherHost, routed}) {
            Reply(apdu, from);
            EXPECT_FALSE(InvokeIdFree(id)) << c.name;
        }
        Reply(apdu, Client());
        EXPECT_TRUE(InvokeIdFree(id)) << c.name;
    }
}

TEST_F(TransactionTest, RetriesThenTimeOut) {
    struct Case {
        uint8_t retries;
        uint16_t timeout;
        uint32_t step;
        std::size_t sends; // repeats before the transaction fails
    };
    const Case cases[] = {{3, 6000, 1000, 3}, {0, 6000, 1000, 0}, {2, 3000, 5000, 2}, {1, 1500, 1000, 1}};
    for (const Case& c : cases) {
        ResetTransactions();
        SetApduRetries(c.retries);
        SetApduTimeout(c.timeout);
        datalink.sent.clear();
        const uint8_t id = Arm(0x42);
        unsigned passes = 0;
        while (!InvokeIdFailed(id) && passes++ < 1000)
            TransactionTimer(c.step);
        EXPECT_EQ(datalink.sent.size(), c.sends) << int(c.retries);
        for (const auto& frame : datalink.sent) {
            EXPECT_EQ(frame.destination, Client());
            EXPECT_THAT(frame.npdu, ElementsAre(0x42));
        }
        // A failed transaction keeps its id until freed; no more sends.
        TransactionTimer(100000);
        EXPECT_EQ(datalink.sent.size(), c.sends);
        EXPECT_FALSE(InvokeIdFree(id));
    }
    SetApduRetries(3);
    SetApduTimeout(6000);
}

TEST_F(TransactionTest, AddressCacheStaysEmptyAndItsTimerIsHarmless) {
    ClearAddressCache();
    // An I-Am refreshes only entries already in use, and no operation creates one.
    Deliver(Cat({{0x10, 0x00, 0xC4}, ObjectIdOctets(8, 77), {0x22, 0x05, 0xC4, 0x91, 0x03, 0x21, 0x07}}),
            false);
    EXPECT_EQ(AddressBindingCount(), 0u);
    AddressCacheTimer(60);
    AddressCacheTimer(86400 * 2);
    EXPECT_EQ(AddressBindingCount(), 0u);
    uint8_t buffer[16];
    EXPECT_EQ(EncodeAddressBindings(buffer, sizeof buffer), 0);
}

// The loop with the real stack behind its hooks except the network: records the receive waits.
class WaitRecordingHooks : public LoopHooks {
public:
    Reception Receive(BacnetAddress&, uint8_t*, std::size_t, unsigned timeoutMs) override {
        waits.push_back(timeoutMs);
        return {};
    }
    std::vector<unsigned> waits;
};

class FixedClock : public ServerClock {
public:
    uint64_t Milliseconds() const override { return 100000; }
};

class SteppedClock : public ServerClock {
public:
    uint64_t Milliseconds() const override { return ms; }
    uint64_t ms = 100000;
};

// A retry leaves once the APDU time-out has passed since the request, counted in milliseconds: a request
// sent late in a second is not retried most of a second early.
TEST_F(TransactionTest, RetryLeavesWhenTheTimeoutHasPassed) {
    SteppedClock clock;
    WaitRecordingHooks hooks;
    ServerLoop loop(clock, hooks);
    loop.Start();
    clock.ms += 900;
    loop.RunPass();
    ASSERT_NE(Arm(0x42), 0);
    datalink.sent.clear();
    const uint64_t sentAt = clock.ms;
    while (datalink.sent.empty() && clock.ms < sentAt + 10000) {
        clock.ms += 10;
        loop.RunPass();
    }
    ASSERT_EQ(datalink.sent.size(), 1u);
    EXPECT_EQ(clock.ms - sentAt, GetApduTimeout());
}

TEST_F(TransactionTest, LoopSkipsTheReceiveWaitOnlyWhileTheCovTaskHasWork) {
    FixedClock clock;
    WaitRecordingHooks hooks;
    ServerLoop loop(clock, hooks);
    loop.Start();
    for (uint32_t i = 0; i < 2 * kCovCycleSteps; ++i)
        loop.RunPass();
    EXPECT_EQ(hooks.waits.back(), ServerLoop::kReceiveWaitMs);
    EXPECT_FALSE(loop.RunPass()); // nothing received, nothing to do: the worker may sleep

    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(5, kAnalogInput, 3, 0, 0)).empty());
    hooks.waits.clear();
    unsigned passes = 0;
    while (datalink.sent.empty() && passes++ < 4 * kCovCycleSteps)
        EXPECT_TRUE(loop.RunPass());
    ASSERT_EQ(datalink.sent.size(), 1u); // the initial notification, without a single wait
    for (unsigned wait : hooks.waits)
        EXPECT_EQ(wait, 0u);
    // Once the work is done the loop waits again.
    for (passes = 0; passes < 2 * kCovCycleSteps && loop.RunPass(); ++passes) {
    }
    EXPECT_EQ(hooks.waits.back(), ServerLoop::kReceiveWaitMs);
    // A host's change wakes it.
    SetAnalogPresentValue(kAnalogInput, 3, 77.0f);
    EXPECT_TRUE(loop.RunPass());
    EXPECT_EQ(hooks.waits.back(), 0u);
}

} // namespace
