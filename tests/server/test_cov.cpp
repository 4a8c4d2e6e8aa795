// Change-of-value reporting on a recording datalink: SubscribeCOV and its refusals, lifetimes, the COV
// task with its notifications (unconfirmed and confirmed with retries), communication control, the
// active-cov-subscriptions list and when the task keeps the worker from waiting.
#include "cov_test_support.h"

#include "bacnet_encoding.h"
#include "service_codecs.h"

#include <gmock/gmock.h>

using namespace tessovane;
using namespace tessovane::test;
using ::testing::ElementsAreArray;

namespace {

// A decoded notification with its two values.
struct Notification {
    bool confirmed = false;
    uint8_t invokeId = 0;
    CovNotification body;
    CovPropertyValue values[2];
    float presentValue = 0;
};

bool Parse(const Bytes& apdu, Notification& n) {
    std::size_t head = 0;
    if (apdu.size() > 4 && apdu[0] == 0x00 && apdu[3] == 1) {
        n.confirmed = true;
        n.invokeId = apdu[2];
        head = 4;
    } else if (apdu.size() > 2 && apdu[0] == 0x10 && apdu[1] == 2) {
        head = 2;
    } else {
        return false;
    }
    n.values[0].next = &n.values[1];
    if (DecodeCovNotification(InBuffer(apdu).subspan(head), n.body, n.values) <= 0)
        return false;
    n.presentValue = n.values[0].value.value.real;
    return true;
}

std::vector<Notification> Notifications(const std::vector<Bytes>& sent) {
    std::vector<Notification> out;
    for (const Bytes& apdu : sent) {
        Notification n;
        if (Parse(apdu, n))
            out.push_back(n);
    }
    return out;
}

class CovTest : public ServiceFixture {};

TEST_F(CovTest, SubscribeCovAnswersAndRefusals) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
    };
    const Case cases[] = {
        {"analog input", SubscribeCovRequestOctets(1, kAnalogInput, 3, 0, 60), SimpleAckOf(5)},
        {"analog output", SubscribeCovRequestOctets(1, kAnalogOutput, 1, 1, 0), SimpleAckOf(5)},
        {"analog value has no change reporting", SubscribeCovRequestOctets(1, kAnalogValue, 0, 0, 0),
         ErrorOf(5, 1, 45)},
        {"unbound analog input", SubscribeCovRequestOctets(1, kAnalogInput, 4, 0, 0), ErrorOf(5, 1, 31)},
        {"unknown type", SubscribeCovRequestOctets(1, 200, 0, 0, 0), ErrorOf(5, 1, 31)},
        {"cancellation of an unknown subscription", SubscribeCovRequestOctets(9, kAnalogInput, 3, -1, -1),
         SimpleAckOf(5)},
        {"empty request", ConfirmedHeader(5), {0x60, 0x01, 5}},
        {"process identifier in the wrong tag",
         Cat({ConfirmedHeader(5), ContextUnsigned(1, 1)}),
         {0x60, 0x01, 4}},
        {"segmented", Cat({{0x08, 0x05, 0x01, 0x00, 0x04, 0x05}, ContextUnsigned(0, 1)}), {0x71, 0x01, 4}},
    };
    for (const Case& c : cases)
        EXPECT_THAT(Ask(c.request), ElementsAreArray(c.reply)) << c.name;
    EXPECT_EQ(ActiveCovSubscriptionCount(), 2u);
}

TEST_F(CovTest, ResubscriptionReplacesAndCancellationRemoves) {
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(7, kAnalogInput, 3, 0, 300)).empty());
    RunCovCycle();
    ASSERT_EQ(Notifications(Sent()).size(), 1u); // the initial notification

    // Same process, object and address: no second entry, new lifetime and kind, new initial notification.
    ASSERT_THAT(Ask(SubscribeCovRequestOctets(7, kAnalogInput, 3, 1, 0)), ElementsAreArray(SimpleAckOf(5)));
    EXPECT_EQ(ActiveCovSubscriptionCount(), 1u);
    EXPECT_EQ(CovSubscriptionAt(0).lifetime, 0u);
    RunCovCycle();
    const auto sent = Notifications(Sent());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].confirmed);

    // Another process of the same client is another subscription.
    ASSERT_THAT(Ask(SubscribeCovRequestOctets(8, kAnalogInput, 3, 0, 0)), ElementsAreArray(SimpleAckOf(5)));
    EXPECT_EQ(ActiveCovSubscriptionCount(), 2u);
    ASSERT_THAT(Ask(SubscribeCovRequestOctets(7, kAnalogInput, 3, -1, 60)), ElementsAreArray(SimpleAckOf(5)));
    EXPECT_EQ(ActiveCovSubscriptionCount(), 1u);
    // The freed confirmed notification is no longer outstanding.
    EXPECT_TRUE(TransactionSlotAvailable());
}

TEST_F(CovTest, TablesRefuseWhenFull) {
    // 16 subscriber addresses; the 17th client is refused, a known one still subscribes.
    for (uint8_t client = 0; client < 17; ++client) {
        const BacnetAddress source = MacToAddress({127, 0, 1, client, 0xBA, 0xC0}, 0);
        const Bytes apdu = SubscribeCovRequestOctets(1, kAnalogInput, 3, 0, 0);
        Bytes npdu = Cat({{0x01, 0x04}, apdu});
        datalink.sent.clear();
        HandleNpdu(source, npdu.data(), npdu.size());
        ASSERT_EQ(datalink.sent.size(), 1u);
        EXPECT_THAT(datalink.sent[0].Apdu(),
                    ElementsAreArray(client < 16 ? SimpleAckOf(5) : ErrorOf(5, 3, 19)))
            << int(client);
    }
    // 128 subscriptions in all: the 129th, and a cancellation then, are refused.
    const BacnetAddress known = MacToAddress({127, 0, 1, 0, 0xBA, 0xC0}, 0);
    auto askFrom = [&](const Bytes& apdu) {
        Bytes npdu = Cat({{0x01, 0x04}, apdu});
        datalink.sent.clear();
        HandleNpdu(known, npdu.data(), npdu.size());
        return datalink.sent.size() == 1 ? datalink.sent[0].Apdu() : Bytes{};
    };
    for (uint32_t process = 100; ActiveCovSubscriptionCount() < kCovSubscriptionCount; ++process)
        ASSERT_THAT(askFrom(SubscribeCovRequestOctets(process, kAnalogInput, 7, 0, 0)),
                    ElementsAreArray(SimpleAckOf(5)));
    EXPECT_THAT(askFrom(SubscribeCovRequestOctets(1, kAnalogInput, 7, 0, 0)),
                ElementsAreArray(ErrorOf(5, 3, 19)));
    EXPECT_THAT(askFrom(SubscribeCovRequestOctets(1, kAnalogInput, 7, -1, -1)),
                ElementsAreArray(ErrorOf(5, 3, 19)));
    // An existing one is still replaced.
    EXPECT_THAT(askFrom(SubscribeCovRequestOctets(100, kAnalogInput, 7, 1, 0)),
                ElementsAreArray(SimpleAckOf(5)));
}

TEST_F(CovTest, LifetimesRunDownWithTheTimer) {
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(1, kAnalogInput, 3, 0, 60)).empty());
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(2, kAnalogInput, 3, 0, 0)).empty());
    CovLifetimeTimer(59);
    EXPECT_EQ(ActiveCovSubscriptionCount(), 2u);
    EXPECT_EQ(CovSubscriptionAt(0).lifetime, 1u);
    CovLifetimeTimer(5); // a pass late by a few seconds still ends it
    EXPECT_EQ(ActiveCovSubscriptionCount(), 1u);
    CovLifetimeTimer(1000000);
    EXPECT_EQ(ActiveCovSubscriptionCount(), 1u); // lifetime 0 never ends by time
}

TEST_F(CovTest, ChangesBeyondTheIncrementAreReportedOnce) {
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(5, kAnalogInput, 3, 0, 120)).empty());
    RunCovCycle();
    auto sent = Notifications(Sent());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].confirmed);
    EXPECT_EQ(sent[0].body.processId, 5u);
    EXPECT_EQ(sent[0].body.initiatingDevice, (ObjectId{kObjectTypeDevice, kTestDevice}));
    EXPECT_EQ(sent[0].body.monitoredObject, (ObjectId{kAnalogInput, 3}));
    EXPECT_EQ(sent[0].body.timeRemaining, 120u);
    EXPECT_EQ(sent[0].values[0].propertyId, kPropPresentValue);
    EXPECT_EQ(sent[0].values[1].propertyId, kPropStatusFlags);
    EXPECT_EQ(sent[0].values[1].value.tag, ApplicationTag::BitString);

    struct Step {
        float value;
        bool reported;
    };
    // Increment 0.01: measured from the last reported value, not from the last value.
    const Step steps[] = {{0.005f, false}, {0.009f, false}, {0.5f, true}, {0.505f, false}, {0.2f, true}};
    for (const Step& step : steps) {
        SetAnalogPresentValue(kAnalogInput, 3, step.value);
        RunCovCycle();
        sent = Notifications(Sent());
        ASSERT_EQ(sent.size(), step.reported ? 1u : 0u) << step.value;
        if (step.reported) {
            EXPECT_FLOAT_EQ(sent[0].presentValue, step.value);
        }
    }
    // Changes of other objects reach nobody.
    SetAnalogPresentValue(kAnalogInput, 7, 50.0f);
    RunCovCycle();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CovTest, ConfirmedNotificationIsRepeatedUntilAnsweredByItsSubscriber) {
    SetApduRetries(3);
    SetApduTimeout(6000);
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(5, kAnalogInput, 3, 1, 0)).empty());
    RunCovCycle();
    auto sent = Notifications(Sent());
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].confirmed);
    const uint8_t invokeId = sent[0].invokeId;

    // A change while unanswered waits for the answer.
    SetAnalogPresentValue(kAnalogInput, 3, 5.0f);
    RunCovCycle();
    EXPECT_TRUE(Sent().empty());
    // An acknowledgement from another device does not end the transaction.
    const Bytes ack = {0x20, invokeId, 0x01};
    Bytes npdu = Cat({{0x01, 0x00}, ack});
    HandleNpdu(MacToAddress({127, 0, 0, 9, 0xBA, 0xC0}, 0), npdu.data(), npdu.size());
    EXPECT_FALSE(InvokeIdFree(invokeId));
    // The retries: three more sends 6 s apart, the same octets each time.
    for (int retry = 0; retry < 3; ++retry) {
        TransactionTimer(5000);
        EXPECT_TRUE(datalink.sent.empty());
        TransactionTimer(1000);
        ASSERT_EQ(datalink.sent.size(), 1u) << retry;
        EXPECT_EQ(Notifications(Sent())[0].invokeId, invokeId);
    }
    TransactionTimer(6000);
    EXPECT_TRUE(datalink.sent.empty());
    EXPECT_TRUE(InvokeIdFailed(invokeId));
    // The task notices the failure and the waiting change goes out with a new transaction.
    RunCovCycle();
    sent = Notifications(Sent());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].presentValue, 5.0f);
    // The subscriber's own acknowledgement ends it.
    Deliver(Bytes{0x20, sent[0].invokeId, 0x01}, false);
    EXPECT_TRUE(InvokeIdFree(sent[0].invokeId));
}

TEST_F(CovTest, NothingGoesOutWhileCommunicationIsDisabled) {
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(5, kAnalogInput, 3, 0, 0)).empty());
    for (DccState state : {kDccDisable, kDccDisableInitiation}) {
        SetDcc(state, 0);
        SetAnalogPresentValue(kAnalogInput, 3, state == kDccDisable ? 10.0f : 20.0f);
        RunCovCycle();
        EXPECT_TRUE(Sent().empty()) << int(state);
    }
    // The held-back notification does not keep the worker busy while communication stays disabled ...
    for (uint32_t i = 0; CovTaskBusy() && i < 4 * kCovCycleSteps; ++i)
        RunCovTask();
    EXPECT_FALSE(CovTaskBusy());
    // ... and goes out at once when it is enabled again.
    SetDcc(kDccEnable, 0);
    EXPECT_TRUE(CovTaskBusy());
    for (uint32_t i = 0; CovTaskBusy() && i < 4 * kCovCycleSteps; ++i)
        RunCovTask();
    const auto sent = Notifications(Sent());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].presentValue, 20.0f);
}

// Every outgoing service that DeviceCommunicationControl stops, in both of its states: confirmed and
// unconfirmed notifications, the retries of a confirmed one already under way, I-Have and Who-Is. The
// I-Am that answers a Who-Is is the one announcement that still goes out in disable-initiation.
TEST_F(CovTest, CommunicationControlStopsEveryServiceTheServerInitiates) {
    SetApduRetries(3);
    SetApduTimeout(6000);
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(5, kAnalogInput, 3, 1, 0)).empty());
    RunCovCycle();
    const auto first = Notifications(Sent());
    ASSERT_EQ(first.size(), 1u) << "the confirmed notification under way";
    for (DccState state : {kDccDisable, kDccDisableInitiation}) {
        SCOPED_TRACE(int(state));
        SetDcc(state, 0);
        TransactionTimer(6000);
        EXPECT_TRUE(Sent().empty()) << "a retry is not sent";
        SetAnalogPresentValue(kAnalogInput, 7, state == kDccDisable ? 10.0f : 20.0f);
        EXPECT_EQ(Ask(SubscribeCovRequestOctets(6, kAnalogInput, 7, 0, 0)).empty(), state == kDccDisable);
        RunCovCycle();
        EXPECT_TRUE(Sent().empty()) << "no notification, confirmed or not";
        SendWhoIs(0, 100);
        SendIHave(kTestDevice, ObjectId{kAnalogInput, 3}, CharacterString{});
        EXPECT_TRUE(Sent().empty()) << "no Who-Is, no I-Have";
    }
    // The retries counted while disabled: the transaction fails in its time (its notification is dropped;
    // the next change sends a new one). After enable the held-back notification of the subscription made
    // in disable-initiation goes out.
    TransactionTimer(6000);
    TransactionTimer(6000);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(InvokeIdFailed(first[0].invokeId));
    SetDcc(kDccEnable, 0);
    for (uint32_t i = 0; CovTaskBusy() && i < 4 * kCovCycleSteps; ++i)
        RunCovTask();
    RunCovCycle();
    const auto sent = Notifications(Sent());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.monitoredObject, (ObjectId{kAnalogInput, 7}));
}

// A notification whose slot the host freed before it went out (here the initial one of a new
// subscription) is not sent with made-up values; once the slot is bound again its changes are reported.
TEST_F(CovTest, FreedSlotSendsNoNotification) {
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(5, kAnalogInput, 7, 0, 0)).empty());
    theApp.SetTagHandle(kAnalogInput, 7, 0);
    RunCovCycle();
    RunCovCycle();
    EXPECT_TRUE(Sent().empty());
    theApp.SetTagHandle(kAnalogInput, 7, 1);
    SetAnalogPresentValue(kAnalogInput, 7, 45.0f);
    RunCovCycle();
    const auto sent = Notifications(Sent());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].presentValue, 45.0f);
}

TEST_F(CovTest, ActiveSubscriptionsListAndItsBound) {
    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(300, kAnalogOutput, 1, 1, 90)).empty());
    uint8_t buffer[kMaxApdu];
    const int n = EncodeActiveCovSubscriptions(buffer, sizeof buffer);
    const BacnetAddress client = Client();
    const Bytes expected = Cat({{0x0E, 0x0E, 0x1E, 0x21, 0x00, 0x65, 0x06},
                                Bytes(client.mac, client.mac + 6),
                                {0x1F, 0x0F, 0x1A, 0x01, 0x2C, 0x0F, 0x1E},
                                ContextObjectId(0, kAnalogOutput, 1),
                                {0x19, 0x55, 0x1F, 0x29, 0x01, 0x39, 90}});
    ASSERT_GT(n, 0);
    EXPECT_THAT(Bytes(buffer, buffer + n), ElementsAreArray(expected));
    EXPECT_EQ(EncodeActiveCovSubscriptions(buffer, expected.size() - 1), -2);

    // Through ReadProperty of the device.
    const Bytes reply = Ask(test::ReadPropertyRequest(8, kTestDevice, 152));
    ASSERT_GT(reply.size(), expected.size());
    EXPECT_TRUE(std::search(reply.begin(), reply.end(), expected.begin(), expected.end()) != reply.end());
}

TEST_F(CovTest, TaskKeepsTheWorkerBusyOnlyWhileItHasWork) {
    RunCovCycle();
    EXPECT_FALSE(CovTaskBusy());
    // A change without subscribers does not wake anyone.
    SetAnalogPresentValue(kAnalogInput, 3, 3.0f);
    EXPECT_FALSE(CovTaskBusy());

    ASSERT_FALSE(Ask(SubscribeCovRequestOctets(5, kAnalogInput, 3, 1, 0)).empty());
    EXPECT_TRUE(CovTaskBusy());
    uint32_t steps = 0;
    while (CovTaskBusy() && steps < 10 * kCovCycleSteps) {
        RunCovTask();
        ++steps;
    }
    // A wake finishes the cycle under way and runs one whole cycle more.
    EXPECT_LE(steps, 2 * kCovCycleSteps);
    EXPECT_EQ(Notifications(Sent()).size(), 1u);

    // A change while the notification is unanswered: one cycle takes it, then the task waits quietly
    // for the acknowledgement instead of spinning.
    SetAnalogPresentValue(kAnalogInput, 3, 9.0f);
    EXPECT_TRUE(CovTaskBusy());
    for (steps = 0; CovTaskBusy() && steps < 10 * kCovCycleSteps; ++steps)
        RunCovTask();
    EXPECT_LE(steps, 2 * kCovCycleSteps);
    EXPECT_TRUE(Sent().empty());
    // The acknowledgement lets the waiting change go out at once.
    Deliver(Bytes{0x20, CovSubscriptionAt(0).pendingInvokeId, 0x01}, false);
    EXPECT_TRUE(CovTaskBusy());
    for (steps = 0; CovTaskBusy() && steps < 10 * kCovCycleSteps; ++steps)
        RunCovTask();
    const auto sent = Notifications(Sent());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].presentValue, 9.0f);
}

TEST(CovCodecs, NotificationRoundTripAndBrokenInput) {
    CovPropertyValue values[2];
    values[0].next = &values[1];
    values[0].propertyId = kPropPresentValue;
    values[0].value.tag = ApplicationTag::Real;
    values[0].value.value.real = 1.5f;
    values[1].propertyId = kPropStatusFlags;
    values[1].value.tag = ApplicationTag::BitString;
    SetBit(values[1].value.value.bitString, 3, true);
    CovNotification n;
    n.processId = 77;
    n.initiatingDevice = ObjectId{kObjectTypeDevice, 12};
    n.monitoredObject = ObjectId{kAnalogInput, 3};
    n.timeRemaining = 30;
    n.values = values;
    uint8_t apdu[128];
    const int length = EncodeCovNotification(OutBuffer(apdu), true, 9, n);
    ASSERT_GT(length, 4);
    EXPECT_THAT(Bytes(apdu, apdu + 4), ElementsAreArray({0x00, 0x05, 9, 1}));

    CovPropertyValue out[2];
    out[0].next = &out[1];
    CovNotification back;
    const InBuffer body(apdu + 4, static_cast<std::size_t>(length - 4));
    ASSERT_EQ(DecodeCovNotification(body, back, out), length - 4);
    EXPECT_EQ(back.processId, 77u);
    EXPECT_EQ(back.monitoredObject, n.monitoredObject);
    EXPECT_FLOAT_EQ(out[0].value.value.real, 1.5f);
    EXPECT_TRUE(GetBit(out[1].value.value.bitString, 3));

    // A chain too short, a cut notification, and an initiating object that is not a device.
    EXPECT_LT(DecodeCovNotification(body, back, &out[1]), 0);
    for (std::size_t cut = 0; cut < body.size(); ++cut)
        EXPECT_LT(DecodeCovNotification(body.first(cut), back, out), 0) << cut;
    n.initiatingDevice = ObjectId{kAnalogInput, 12};
    const int other = EncodeCovNotification(OutBuffer(apdu), false, 0, n);
    EXPECT_LT(DecodeCovNotification(InBuffer(apdu + 2, static_cast<std::size_t>(other - 2)), back, out), 0);
}

} // namespace
