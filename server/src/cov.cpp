/*
 * Keeps the table of change-of-value subscriptions and sends their notifications through a small
 * state machine. HandleSubscribeCov fills or renews a slot and marks it as requested; RunCovTask
 * then walks the table once per phase, handing one slot per call to Step. The phases pass work on
 * through each slot's flags: mark turns an object's change flag into a request, clear resets the
 * object flags, free settles answered or failed invoke ids, and send reads the values and puts out
 * the datagram. Subscribers' addresses sit in a smaller shared table and are released when their
 * last subscription ends. The two atomics are what CovChangeNoted uses to signal the worker from
 * other threads.
 */
#include "cov.h"

#include "bacnet_datalink.h"
#include "bacnet_npdu.h"
#include "device_object.h"
#include "object_type_table.h"
#include "replies.h"

#include <array>
#include <atomic>
#include <cstring>

namespace tessovane {

namespace {

// One subscriber's address, shared by all its subscriptions through their addressIndex. An entry
// has no reference count; ReleaseUnusedAddresses finds out by a scan whether it is still needed.
struct SubscriberAddress {
    bool inUse = false;
    BacnetAddress address;
};

// The numeric order is the running order, because RunCovTask moves on by adding one; send is the
// last and goes back to idle. A new phase has to be placed with that in mind.
enum CovPhase : uint8_t { kPhaseIdle = 0, kPhaseMark = 1, kPhaseClear = 2, kPhaseFree = 3, kPhaseSend = 4 };

std::array<CovSubscription, kCovSubscriptionCount> g_subscriptions;
std::array<SubscriberAddress, kCovAddressCount> g_addresses;
CovPhase g_phase = kPhaseIdle;
// The slot that the next step handles. It stays below kCovSubscriptionCount, which RunCovTask
// relies on when it indexes the table without a check.
unsigned g_index = 0;

// Set by any thread when a monitored value changes or a subscription arrives; taken at the start of a
// cycle, which then runs without waiting for the network.
std::atomic<bool> g_wake{false};
// The wake flag as it was taken at the idle step. It keeps CovTaskBusy true for the whole cycle,
// while a wake that arrives during the cycle stays in g_wake and makes the next cycle a fast one
// too.
bool g_fastCycle = false;
// Cached number of slots in use, so that CovChangeNoted can ask from any thread without touching
// the table, which has no lock.
std::atomic<unsigned> g_activeCount{0};

bool InUse(const CovSubscription& s) {
    return (s.flags & CovSubscription::kInUse) != 0;
}

// Subscribers are the same when network and remote address agree and, on the local network, the MAC.
bool SameSubscriber(const BacnetAddress& a, const BacnetAddress& b) {
    // The lengths are compared first, so the memcmp reads the same number of octets from both
    // sides. Two addresses of length 0 count as equal here.
    if (a.network != b.network || a.length != b.length || std::memcmp(a.address, b.address, a.length) != 0)
        return false;
    // For a remote network the MAC is left out, since it belongs to the router that passed the
    // message on and not to the subscriber.
    return a.network != 0 || (a.macLength == b.macLength && std::memcmp(a.mac, b.mac, a.macLength) == 0);
}

// Recounts the table instead of adjusting the number, so it cannot drift. Code that sets or drops
// kInUse has to call this afterwards.
void CountActive() {
    unsigned count = 0;
    for (const auto& s : g_subscriptions)
        count += InUse(s) ? 1 : 0;
    g_activeCount.store(count);
}

// Frees every address entry that no subscription in use refers to.
void ReleaseUnusedAddresses() {
    for (unsigned a = 0; a < kCovAddressCount; ++a) {
        bool used = false;
        for (const auto& s : g_subscriptions)
            used = used || (InUse(s) && s.addressIndex == a);
        if (!used)
            g_addresses[a] = SubscriberAddress{};
    }
}

// The entry of an equal address, or the first free one; kNoSubscriberAddress when the table is full.
uint8_t AddAddress(const BacnetAddress& address) {
    // The search goes on after the first free entry, because an equal address may still follow.
    // Stopping early would store one subscriber twice and use up the 16 entries.
    int free = -1;
    for (unsigned a = 0; a < kCovAddressCount; ++a) {
        if (g_addresses[a].inUse && SameSubscriber(g_addresses[a].address, address))
            return static_cast<uint8_t>(a);
        if (!g_addresses[a].inUse && free < 0)
            free = static_cast<int>(a);
    }
    if (free < 0)
        return kNoSubscriberAddress;
    g_addresses[static_cast<unsigned>(free)] = SubscriberAddress{true, address};
    return static_cast<uint8_t>(free);
}

// Gives up the wait for an answer and hands the invoke id back, so that the id does not stay taken
// for a subscription that no longer follows it. An id of 0 means that nothing is pending.
void ClearPending(CovSubscription& s) {
    if (s.pendingInvokeId != 0)
        FreeInvokeId(s.pendingInvokeId);
    s.pendingInvokeId = 0;
}

void EndSubscription(CovSubscription& s) {
    ClearPending(s);
    // The flags must be zero before the addresses are scanned: the scan counts slots in use, and
    // this slot would otherwise keep its own address alive. The callers run CountActive
    // themselves.
    s.flags = 0;
    s.addressIndex = kNoSubscriberAddress;
    ReleaseUnusedAddresses();
}

// Whether the subscription has a notification that the send phase would put out now.
bool Sendable(const CovSubscription& s) {
    if (!InUse(s) || !(s.flags & CovSubscription::kRequested) || s.addressIndex == kNoSubscriberAddress)
        return false;
    if (!(s.flags & CovSubscription::kConfirmed))
        return true;
    // An id that has become free means that the earlier notification was answered, even if the
    // free phase has not yet reset pendingInvokeId.
    return s.pendingInvokeId == 0 || InvokeIdFree(s.pendingInvokeId);
}

// Sends the notification of one subscription; true when the datagram went out.
bool SendNotification(CovSubscription& s) {
    Datalink* datalink = CurrentDatalink();
    // Each false from this method leaves kRequested set in Step, so the notification is tried
    // again in a later cycle and is not lost while communication is disabled.
    if (!DccEnabled() || s.addressIndex == kNoSubscriberAddress || !datalink)
        return false;
    const bool confirmed = (s.flags & CovSubscription::kConfirmed) != 0;
    const BacnetAddress destination = g_addresses[s.addressIndex].address;

    CovPropertyValue values[2];
    values[0].next = &values[1];
    values[0].value.tag = values[1].value.tag = ApplicationTag::NotDecoded; // until read
    // The result is not a success sign: rows made by WithCovOperations return the change flag,
    // which the clear phase has usually reset by now. The tags set above tell whether both values
    // were read.
    CovValueList(s.objectType, s.instance, values);
    if (values[0].value.tag == ApplicationTag::NotDecoded ||
        values[1].value.tag == ApplicationTag::NotDecoded)
        return false; // the object went away while its values were read: nothing true to report
    CovNotification notification;
    notification.processId = s.processId;
    notification.initiatingDevice = ObjectId{kObjectTypeDevice, DeviceInstance()};
    notification.monitoredObject = ObjectId{s.objectType, s.instance};
    notification.timeRemaining = s.lifetime;
    notification.values = values;

    NpciData npci = ReplyNpci();
    npci.dataExpectingReply = confirmed;
    uint8_t npdu[kMaxNpdu];
    const BacnetAddress self = datalink->MyAddress();
    const int header = EncodeNpdu(npdu, sizeof npdu, &destination, &self, npci);
    if (header <= 0)
        return false;
    uint8_t invokeId = 0;
    // The id is taken only after the values and the header are ready, so the earlier returns have
    // nothing to give back. An id of 0 means that none is to be had.
    if (confirmed) {
        invokeId = NextInvokeId();
        if (invokeId == 0)
            return false;
    }
    const int apdu = EncodeCovNotification(OutBuffer(npdu).subspan(static_cast<std::size_t>(header)),
                                           confirmed, invokeId, notification);
    const std::size_t length = static_cast<std::size_t>(header + apdu);
    // The test of apdu has to come first, because length has no meaning when the encoding failed.
    // After either failure the invoke id is returned, or each failed attempt would use one up.
    if (apdu <= 0 || datalink->Send(destination, npdu, length) < 0) {
        if (confirmed)
            FreeInvokeId(invokeId);
        return false;
    }
    if (confirmed) {
        // Recorded only once the datagram is out. From here the pending id holds back the next
        // confirmed notification of this subscription until the free phase clears it.
        s.pendingInvokeId = invokeId;
        StoreTransaction(invokeId, destination, npci, npdu, length);
    }
    return true;
}

void Step(CovSubscription& s) {
    if (!InUse(s))
        return;
    switch (g_phase) {
    case kPhaseMark:
        // The request is only ever added here. One left over from an earlier cycle that could not
        // send stays set, whether or not the object changed again.
        if (CovChanged(s.objectType, s.instance))
            s.flags |= CovSubscription::kRequested;
        break;
    case kPhaseClear:
        // Clearing has its own pass because several subscriptions may watch one object. If slots 3
        // and 7 do, clearing during the mark step of slot 3 would hide the change from slot 7.
        if (s.flags & CovSubscription::kRequested)
            CovClear(s.objectType, s.instance);
        break;
    case kPhaseFree:
        // An answered id is already free and is just forgotten, while a failed one must still be
        // released. A failed notification is not repeated, since kRequested was dropped when it
        // was sent; the next change brings a new one.
        if ((s.flags & CovSubscription::kConfirmed) && s.pendingInvokeId != 0) {
            if (InvokeIdFree(s.pendingInvokeId))
                s.pendingInvokeId = 0;
            else if (InvokeIdFailed(s.pendingInvokeId))
                ClearPending(s);
        }
        break;
    case kPhaseSend:
        if (!(s.flags & CovSubscription::kRequested))
            break;
        if (!ObjectValid(s.objectType, s.instance)) {
            // The host freed the slot: there is no value to report, so the notification is dropped. The
            // subscription stays, and reports again once the slot is bound and changes.
            s.flags &= static_cast<uint8_t>(~CovSubscription::kRequested);
            break;
        }
        // One confirmed notification at a time per subscription. The request stays set meanwhile,
        // so three changes during the wait become a single notification with the values read when
        // it is sent.
        if ((s.flags & CovSubscription::kConfirmed) &&
            (s.pendingInvokeId != 0 || !TransactionSlotAvailable()))
            break;
        if (SendNotification(s))
            s.flags &= static_cast<uint8_t>(~CovSubscription::kRequested);
        break;
    case kPhaseIdle:
        break;
    }
}

const ObjectTypeEntry* CovRow(uint32_t objectType, uint32_t instance) {
    const ObjectTypeEntry* row = FindObjectType(objectType);
    // A row without an instance test is treated as having no such object, so the operations below
    // are not called with an unchecked instance.
    if (!row || !row->instanceValid || !row->instanceValid(instance))
        return nullptr;
    return row;
}

} // namespace

bool CovSupported(uint32_t objectType) {
    const ObjectTypeEntry* row = FindObjectType(objectType);
    return row && row->covValueList;
}

bool CovChanged(uint32_t objectType, uint32_t instance) {
    const ObjectTypeEntry* row = CovRow(objectType, instance);
    return row && row->covChanged && row->covChanged(instance);
}

void CovClear(uint32_t objectType, uint32_t instance) {
    if (const ObjectTypeEntry* row = CovRow(objectType, instance); row && row->covClear)
        row->covClear(instance);
}

bool CovValueList(uint32_t objectType, uint32_t instance, CovPropertyValue* list) {
    const ObjectTypeEntry* row = CovRow(objectType, instance);
    return row && row->covValueList && row->covValueList(instance, list);
}

void FillCovValueList(uint32_t objectType, uint32_t instance, CovPropertyValue* list) {
    const uint32_t properties[2] = {kPropPresentValue, kPropStatusFlags};
    for (uint32_t property : properties) {
        // Reached with null when the caller passed a single entry: after the present value, list
        // has moved on to its empty next pointer.
        if (!list)
            return;
        uint8_t buffer[64];
        ReadPropertyData data;
        data.objectType = objectType;
        data.instance = instance;
        data.property = property;
        data.buffer = buffer;
        data.bufferSize = sizeof buffer;
        const int n = ReadPropertyDispatch(data);
        list->propertyId = property;
        list->arrayIndex = kNoArrayIndex;
        list->priority = 0;
        // Starts from a fresh value, so nothing from an earlier use of the entry remains if
        // decoding fails halfway.
        list->value = ApplicationValue{};
        if (n <= 0 || DecodeApplicationValue(InBuffer(buffer, static_cast<std::size_t>(n)), list->value) <= 0)
            list->value.tag = ApplicationTag::NotDecoded; // the object cannot be read (gone)
        if (property == kPropStatusFlags) {
            list->next = nullptr; // the list ends after the status flags
            return;
        }
        list = list->next;
    }
}

void HandleSubscribeCov(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                        const ConfirmedRequestHeader& header) {
    if (RefuseSegmented(source, header))
        return;
    SubscribeCovRequest sub;
    uint32_t code = 0;
    // From here each refusal sends one reply and returns before the table is touched, so a refused
    // request leaves existing subscriptions as they were.
    if (DecodeSubscribeCov(InBuffer(request, length), sub, code) < 0) {
        SendReject(source, header.invokeId, RejectReasonOf(code));
        return;
    }
    if (!ObjectValid(sub.object.type, sub.object.instance)) {
        SendError(source, header.invokeId, kServiceSubscribeCov, kErrorClassObject, kErrorUnknownObject);
        return;
    }
    if (!CovSupported(sub.object.type)) {
        SendError(source, header.invokeId, kServiceSubscribeCov, kErrorClassObject,
                  kErrorOptionalFunctionalityNotSupported);
        return;
    }

    CovSubscription* found = nullptr;
    CovSubscription* free = nullptr;
    for (auto& s : g_subscriptions) {
        if (!InUse(s)) {
            free = free ? free : &s;
            continue;
        }
        // Object, process id and subscriber together form the key, so one device may hold several
        // subscriptions to an object under different process ids. The addressIndex test comes
        // before the lookup because 255 lies outside the address table.
        if (!found && s.objectType == sub.object.type && s.instance == sub.object.instance &&
            s.processId == sub.processId && s.addressIndex != kNoSubscriberAddress &&
            SameSubscriber(g_addresses[s.addressIndex].address, source))
            found = &s;
    }
    constexpr uint32_t kNoSpace = 19; // no-space-to-add-list-element
    if (found) {
        if (sub.cancellation) {
            EndSubscription(*found);
        } else {
            // A renewal drops the wait for an older answer; otherwise the notification requested
            // below would be held back by it.
            ClearPending(*found);
            const uint8_t address = AddAddress(source); // equal to the one it has
            found->addressIndex = address;
            // The flags are rebuilt and not merged, so a renewal can switch between confirmed and
            // unconfirmed. kRequested makes the current values go out without waiting for a
            // change.
            found->flags = static_cast<uint8_t>(CovSubscription::kInUse | CovSubscription::kRequested |
                                                (sub.issueConfirmed ? CovSubscription::kConfirmed : 0));
            found->lifetime = sub.lifetime;
        }
    } else if (!free) {
        SendError(source, header.invokeId, kServiceSubscribeCov, kErrorClassResources, kNoSpace);
        return;
    } else if (!sub.cancellation) {
        // A cancellation that matches nothing skips this branch when a slot is free, and is
        // acknowledged below without any change. The address is obtained before the slot is
        // written, so a full address table leaves the slot unused.
        const uint8_t address = AddAddress(source);
        if (address == kNoSubscriberAddress) {
            SendError(source, header.invokeId, kServiceSubscribeCov, kErrorClassResources, kNoSpace);
            return;
        }
        *free = CovSubscription{};
        free->flags = static_cast<uint8_t>(CovSubscription::kInUse | CovSubscription::kRequested |
                                           (sub.issueConfirmed ? CovSubscription::kConfirmed : 0));
        free->addressIndex = address;
        free->processId = sub.processId;
        free->lifetime = sub.lifetime;
        free->objectType = sub.object.type;
        free->instance = sub.object.instance;
    }
    CountActive();
    // The acknowledgement goes out here, ahead of the first notification, which waits for the send
    // phase of a later step.
    SendSimpleAck(source, header.invokeId, kServiceSubscribeCov);
    g_wake.store(true);
}

void CovLifetimeTimer(uint32_t seconds) {
    bool ended = false;
    for (auto& s : g_subscriptions) {
        // A lifetime of 0 means no limit, so such slots are passed over. For the same reason a
        // slot that counts down to 0 must end in this same call, or it would turn into an
        // unlimited one.
        if (!InUse(s) || s.lifetime == 0)
            continue;
        // The comparison keeps the unsigned subtraction from wrapping: with 10 seconds left, 3
        // elapsed give 7 and 15 elapsed give 0.
        s.lifetime = seconds >= s.lifetime ? 0 : s.lifetime - seconds;
        if (s.lifetime == 0) {
            EndSubscription(s);
            ended = true;
        }
    }
    if (ended)
        CountActive();
}

void RunCovTask() {
    if (g_phase == kPhaseIdle) {
        // Reads and resets the flag in one operation. With a separate load and store, a wake set
        // by another thread between the two would be lost.
        g_fastCycle = g_wake.exchange(false);
        g_index = 0;
        g_phase = kPhaseMark;
        return;
    }
    Step(g_subscriptions[g_index]);
    if (++g_index < kCovSubscriptionCount)
        return;
    g_index = 0;
    g_phase = g_phase == kPhaseSend ? kPhaseIdle : static_cast<CovPhase>(g_phase + 1);
}

// More than a query: it remembers the last communication state and may raise g_wake itself, so it
// is meant for the worker's loop alone.
bool CovTaskBusy() {
    // Notifications held back while communication was disabled go out as soon as it is enabled again.
    static bool wasEnabled = true;
    const bool enabled = DccEnabled();
    if (enabled && !wasEnabled && g_activeCount.load() != 0)
        g_wake.store(true);
    wasEnabled = enabled;
    if (g_fastCycle || g_wake.load())
        return true;
    if (g_activeCount.load() == 0)
        return false; // no subscription, nothing that waits (asked once per received datagram)
    // A notification that waited for the acknowledgement of the one before can go out now.
    for (const auto& s : g_subscriptions)
        if ((s.flags & CovSubscription::kConfirmed) && s.pendingInvokeId != 0 && Sendable(s) &&
            DccEnabled()) {
            // The wake starts a full cycle, whose free phase resets the old id before the send
            // phase looks at it. Requests that wait for a transaction slot without a pending id
            // are not covered here and go out in ordinary cycles.
            g_wake.store(true);
            return true;
        }
    return false;
}

void CovChangeNoted() {
    if (g_activeCount.load() == 0)
        return;
    // The flag is set before the worker is woken, so that it finds the flag when it asks
    // CovTaskBusy.
    g_wake.store(true);
    if (Datalink* datalink = CurrentDatalink())
        datalink->Wake();
}

int EncodeActiveCovSubscriptions(uint8_t* buffer, std::size_t room) {
    std::size_t used = 0;
    for (const auto& s : g_subscriptions) {
        if (!InUse(s))
            continue;
        const BacnetAddress address =
            s.addressIndex != kNoSubscriberAddress ? g_addresses[s.addressIndex].address : BacnetAddress{};
        OctetString mac;
        // A remote subscriber is listed by its address on the remote network, a local one by its
        // MAC.
        if (address.length != 0)
            InitOctetString(mac, address.address, address.length);
        else
            InitOctetString(mac, address.mac, address.macLength);
        const int n = PduWriter(OutBuffer(buffer, room).subspan(used))
                          .Put([](OutBuffer o) { return EncodeOpeningTag(o, 0); })
                          .Put([](OutBuffer o) { return EncodeOpeningTag(o, 0); })
                          .Put([](OutBuffer o) { return EncodeOpeningTag(o, 1); })
                          .Put([&](OutBuffer o) { return EncodeApplicationUnsigned(o, address.network); })
                          .Put([&](OutBuffer o) { return EncodeApplicationOctetString(o, mac); })
                          .Put([](OutBuffer o) { return EncodeClosingTag(o, 1); })
                          .Put([](OutBuffer o) { return EncodeClosingTag(o, 0); })
                          .Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 1, s.processId); })
                          .Put([](OutBuffer o) { return EncodeClosingTag(o, 0); })
                          .Put([](OutBuffer o) { return EncodeOpeningTag(o, 1); })
                          .Put([&](OutBuffer o) {
                              return EncodeContextObjectId(o, 0, ObjectId{s.objectType, s.instance});
                          })
                          .Put([](OutBuffer o) { return EncodeContextEnumerated(o, 1, kPropPresentValue); })
                          .Put([](OutBuffer o) { return EncodeClosingTag(o, 1); })
                          .Put([&](OutBuffer o) {
                              return EncodeContextBoolean(o, 2, (s.flags & CovSubscription::kConfirmed) != 0);
                          })
                          .Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 3, s.lifetime); })
                          .Result();
        // One entry that does not fit fails the whole list, so a client is not given a shortened
        // one. With no subscription the loop writes nothing and the result is 0, which
        // DeviceReadProperty accepts for this property.
        if (n <= 0)
            return -2;
        used += static_cast<std::size_t>(n);
    }
    return static_cast<int>(used);
}

const CovSubscription& CovSubscriptionAt(unsigned index) {
    // The remainder keeps the index inside the table: 130 gives slot 2.
    return g_subscriptions[index % kCovSubscriptionCount];
}

unsigned ActiveCovSubscriptionCount() {
    return g_activeCount.load();
}

void ResetCovSubscriptions() {
    g_subscriptions.fill(CovSubscription{});
    g_addresses.fill(SubscriberAddress{});
    // Phase and index go back together with the table, so the next RunCovTask starts with an idle
    // step and not in the middle of a pass.
    g_phase = kPhaseIdle;
    g_index = 0;
    g_fastCycle = false;
    g_wake.store(false);
    g_activeCount.store(0);
}

} // namespace tessovane
