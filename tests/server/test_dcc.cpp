// DeviceCommunicationControl and its durations, ReinitializeDevice with its password setting, the time
// synchronisations reaching the host, the notifications the server takes and discards, and the
// services the device reports as supported.
#include "cov_test_support.h"

#include "device_services.h"

#include <gmock/gmock.h>

using namespace tessovane;
using namespace tessovane::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Negative minutes leave out parameter 0, so -1 asks for no duration at all while 0 sends an
// explicit zero. A null password leaves out parameter 2. The state goes out unchecked, which lets
// a case send a value such as 3.
Bytes DccOctets(int64_t minutes, uint32_t state, const char* password, uint8_t invokeId = 1) {
    Bytes out = ConfirmedHeader(17, invokeId);
    if (minutes >= 0)
        out = Cat({out, ContextUnsigned(0, static_cast<uint32_t>(minutes))});
    out = Cat({out, ContextUnsigned(1, state)});
    if (password)
        out = Cat({out, ContextText(2, password)});
    return out;
}

Bytes ReinitializeOctets(uint32_t state, const char* password) {
    Bytes out = Cat({ConfirmedHeader(20), ContextUnsigned(0, state)});
    if (password)
        out = Cat({out, ContextText(1, password)});
    return out;
}

// The passwords are set here so that each test knows which request must be refused. They differ
// from each other, so a service that compared against the other one's password would fail.
class DeviceServicesTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        SetDccPassword("secret12");
        SetReinitializePassword("reset");
    }
    void TearDown() override {
        // The communication state lives outside the fixture. A test that ends with the device
        // restricted, as the disable-initiation steps do, would otherwise carry that into the next
        // test.
        SetDcc(kDccEnable, 0);
        ServiceFixture::TearDown();
    }
};

// The rows run in order against one state that is not reset between them. The refused requests
// come first, and kDccEnable after each shows that it changed nothing. The last row is sent while
// the device is disabled, so it also proves that an enable request still gets through.
TEST_F(DeviceServicesTest, CommunicationControlRequests) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
        DccState state;
        // Zero stands both for "enabled" and for "restricted without limit", so it says little
        // without the state beside it. Two minutes give 120; an enable request with 10 minutes
        // still gives 0.
        uint32_t secondsLeft;
    };
    // "secret13" has the right length and differs in the last character, and "secret1" is the
    // right text cut short, so neither a prefix comparison nor a length check alone would pass.
    const Case cases[] = {
        {"wrong password", DccOctets(5, kDccDisable, "secret13"), ErrorOf(17, 4, 26), kDccEnable, 0},
        {"no password", DccOctets(5, kDccDisable, nullptr), ErrorOf(17, 4, 26), kDccEnable, 0},
        {"password of another length", DccOctets(5, kDccDisable, "secret1"), ErrorOf(17, 4, 26), kDccEnable,
         0},
        {"enable-disable 3", DccOctets(5, 3, "secret12"), {0x60, 0x01, 8}, kDccEnable, 0},
        {"no enable-disable",
         Cat({ConfirmedHeader(17), ContextUnsigned(0, 5)}),
         {0x71, 0x01, 0},
         kDccEnable,
         0},
        {"disable-initiation for 2 minutes", DccOctets(2, kDccDisableInitiation, "secret12"), SimpleAckOf(17),
         kDccDisableInitiation, 120},
        {"disable without limit", DccOctets(-1, kDccDisable, "secret12"), SimpleAckOf(17), kDccDisable, 0},
        {"enable", DccOctets(10, kDccEnable, "secret12"), SimpleAckOf(17), kDccEnable, 0},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(Ask(c.request), ElementsAreArray(c.reply)) << c.name;
        // Both queries are needed: under disable-initiation each of them is false.
        EXPECT_EQ(DccEnabled(), c.state == kDccEnable) << c.name;
        EXPECT_EQ(DccDisabled(), c.state == kDccDisable) << c.name;
        EXPECT_EQ(DccSecondsLeft(), c.secondsLeft) << c.name;
    }
}

TEST_F(DeviceServicesTest, DisableSilencesTheServerUntilItEnds) {
    ASSERT_THAT(Ask(DccOctets(1, kDccDisable, "secret12")), ElementsAreArray(SimpleAckOf(17)));
    EXPECT_TRUE(Ask(test::ReadPropertyRequest(0, 3, 85)).empty());
    datalink.sent.clear();
    Deliver(Bytes{0x10, 0x08}, false); // Who-Is
    EXPECT_TRUE(datalink.sent.empty());
    // ReinitializeDevice still answers; with a wrong password it changes nothing.
    EXPECT_THAT(Ask(ReinitializeOctets(1, "wrong")), ElementsAreArray(ErrorOf(20, 4, 26)));
    EXPECT_TRUE(DccDisabled());

    // The minute runs out at the first timer pass at or after 60 s.
    DccTimer(59);
    // One of the 60 seconds is left here. The next pass takes 3 more, 62 in all, and the remainder
    // must end at 0 instead of wrapping below it.
    EXPECT_TRUE(DccDisabled());
    DccTimer(3);
    EXPECT_TRUE(DccEnabled());
    EXPECT_EQ(DccSecondsLeft(), 0u);
    EXPECT_FALSE(Ask(test::ReadPropertyRequest(0, 3, 85)).empty());

    // disable-initiation answers Who-Is and requests but ignores Who-Has and TimeSynchronization.
    ASSERT_THAT(Ask(DccOctets(0, kDccDisableInitiation, "secret12")), ElementsAreArray(SimpleAckOf(17)));
    EXPECT_FALSE(Ask(test::ReadPropertyRequest(0, 3, 85)).empty());
    datalink.sent.clear();
    Deliver(Bytes{0x10, 0x08}, false);
    EXPECT_EQ(datalink.sent.size(), 1u);
    datalink.sent.clear();
    // This Who-Has names the object that the reads address, by its identifier in context tag 2.
    Deliver(Cat({{0x10, 0x07}, ContextObjectId(2, 0, 3)}), false);
    EXPECT_TRUE(datalink.sent.empty());
    // A duration of 0 minutes sets no timer, so even 1000000 seconds, over eleven days, do not end
    // the restriction.
    DccTimer(1000000);
    EXPECT_TRUE(DccInitiationDisabled()) << "no time limit";
}

TEST_F(DeviceServicesTest, ReinitializeDevice) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
        bool enablesCommunication;
    };
    const Case cases[] = {
        {"warmstart, wrong password", ReinitializeOctets(1, "resex"), ErrorOf(20, 4, 26), false},
        {"coldstart without password", ReinitializeOctets(0, nullptr), ErrorOf(20, 4, 26), false},
        {"state 7", ReinitializeOctets(7, "reset"), {0x60, 0x01, 8}, false},
        {"no state", ConfirmedHeader(20), {0x71, 0x01, 0}, false},
        {"startbackup", ReinitializeOctets(2, "reset"), SimpleAckOf(20), false},
        {"warmstart", ReinitializeOctets(1, "reset"), SimpleAckOf(20), true},
        {"coldstart", ReinitializeOctets(0, "reset"), SimpleAckOf(20), true},
    };
    for (const Case& c : cases) {
        // Each row starts disabled again, because an accepted warmstart or coldstart enables
        // communication. Startbackup is acknowledged too but leaves the device disabled.
        SetDcc(kDccDisable, 10);
        EXPECT_THAT(Ask(c.request), ElementsAreArray(c.reply)) << c.name;
        EXPECT_EQ(DccEnabled(), c.enablesCommunication) << c.name;
    }
}

// The handler is a plain function and can capture nothing, so it leaves its arguments here.
// Clearing the vector first lets a test tell "not called" from an old call.
std::vector<int> g_timeSync;
int RecordTimeSync(int year, int month, int day, int weekday, int hour, int minute, int second,
                   int hundredths) {
    g_timeSync = {year, month, day, weekday, hour, minute, second, hundredths};
    return 0;
}

TEST_F(DeviceServicesTest, TimeSynchronizationReachesTheHost) {
    theApp.EnableTimeSyncNotify(RecordTimeSync);
    g_timeSync.clear();
    // 2025-03-14 (a Friday) 08:30:15.50.
    Deliver(Bytes{0x10, 0x06, 0xA4, 125, 3, 14, 5, 0xB4, 8, 30, 15, 50}, false);
    // The year octet counts from 1900: 125 arrives as 2025, and the unspecified 255 below as 2155.
    EXPECT_THAT(g_timeSync, ElementsAre(2025, 3, 14, 5, 8, 30, 15, 50));
    // Unspecified fields arrive as they are; without the time nothing is called.
    Deliver(Bytes{0x10, 0x06, 0xA4, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4, 0xFF, 0xFF, 0xFF, 0xFF}, false);
    EXPECT_THAT(g_timeSync, ElementsAre(2155, 255, 255, 255, 255, 255, 255, 255));
    g_timeSync.clear();
    Deliver(Bytes{0x10, 0x06, 0xA4, 125, 3, 14, 5}, false);
    // UTC time synchronisation is not passed on.
    Deliver(Bytes{0x10, 0x09, 0xA4, 125, 3, 14, 5, 0xB4, 8, 30, 15, 50}, false);
    EXPECT_TRUE(g_timeSync.empty());
    EXPECT_TRUE(datalink.sent.empty());
    // The handler is registered on the global application object and would outlive this test.
    theApp.EnableTimeSyncNotify(nullptr);
}

TEST_F(DeviceServicesTest, NotificationsFromOthersAreAcknowledgedAndDiscarded) {
    const Bytes body = Cat({ContextUnsigned(0, 1),
                            ContextObjectId(1, 8, 99),
                            ContextObjectId(2, 0, 1),
                            ContextUnsigned(3, 0),
                            {0x4E, 0x09, 0x55, 0x2E, 0x44, 0x41, 0x20, 0, 0, 0x2F, 0x4F}});
    EXPECT_THAT(Ask(Cat({ConfirmedHeader(1), body})), ElementsAreArray(SimpleAckOf(1)));
    // Without its last octet the body lacks the closing tag of the value list. The notification is
    // thus decoded to its end before it is acknowledged, although its values are discarded.
    EXPECT_THAT(Ask(Cat({ConfirmedHeader(1), Bytes(body.begin(), body.end() - 1)})),
                ElementsAre(0x71, 0x01, 0));
    datalink.sent.clear();
    Deliver(Cat({{0x10, 0x02}, body}), false);
    Deliver(Cat({{0x10, 0x04}, ContextUnsigned(0, 260), ContextUnsigned(1, 7), {0x2E, 0x21, 0x01, 0x2F}}),
            false);
    EXPECT_TRUE(datalink.sent.empty());
}

TEST_F(DeviceServicesTest, ServicesSupportedAreExactlyTheRegisteredOnes) {
    std::vector<unsigned> bits;
    // The loop runs past the highest expected bit, 36, so a service reported by mistake fails as
    // well as a missing one.
    for (unsigned bit = 0; bit < 40; ++bit)
        if (ServiceSupported(bit))
            bits.push_back(bit);
    EXPECT_THAT(bits, ElementsAre(1, 5, 12, 14, 15, 16, 17, 20, 26, 27, 28, 30, 32, 33, 34, 35, 36));
}

} // namespace
