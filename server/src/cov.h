// Change-of-value reporting: the subscription table, the SubscribeCOV handler, the lifetime timer, the
// COV task that the server loop advances one step per pass, the notifications it sends (confirmed ones
// through the transaction table) and the device's active-cov-subscriptions list.
//
// Everything but CovChangeNoted runs on the worker thread. A cycle of the task is 513 steps (idle, then
// mark, clear, free and send over the 128 subscriptions). While the task has work (a value changed, a
// subscription arrived, a queued notification can go out) it reports itself busy, and the worker then
// runs its passes without waiting for the network, so that a change reaches the subscribers within
// milliseconds; a server with nothing to report waits as usual.
#pragma once

#include "bacnet_apdu.h"
#include "object_access.h"
#include "service_codecs.h"

#include <cstddef>
#include <cstdint>

namespace tessovane {

inline constexpr unsigned kCovSubscriptionCount = 128;
inline constexpr unsigned kCovAddressCount = 16;
inline constexpr uint8_t kNoSubscriberAddress = 255;
inline constexpr uint32_t kCovCycleSteps = 1 + 4 * kCovSubscriptionCount;

struct CovSubscription {
    enum : uint8_t { kInUse = 1, kConfirmed = 2, kRequested = 4 };
    uint8_t flags = 0;
    uint8_t addressIndex = kNoSubscriberAddress;
    uint8_t pendingInvokeId = 0; // an unanswered confirmed notification
    uint32_t processId = 0;
    uint32_t lifetime = 0; // seconds left; 0 = no limit
    uint16_t objectType = 0;
    uint32_t instance = 0;
};

// The confirmed handler of SubscribeCOV.
void HandleSubscribeCov(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                        const ConfirmedRequestHeader& header);
void CovLifetimeTimer(uint32_t seconds);
// One step of the task.
void RunCovTask();
// The value of active-cov-subscriptions: the octets written, or -2 when the list does not fit in room.
int EncodeActiveCovSubscriptions(uint8_t* buffer, std::size_t room);

// Any thread: a monitored value has changed; wakes the worker when anyone subscribes.
void CovChangeNoted();
// Worker: the task has work to do and the loop should not wait for the network.
bool CovTaskBusy();

// The change-of-value operations of an object, through its row of ObjectTypeTable after an
// instance-valid test (false / nothing for an object that does not exist or has none).
bool CovSupported(uint32_t objectType);
bool CovChanged(uint32_t objectType, uint32_t instance);
void CovClear(uint32_t objectType, uint32_t instance);
bool CovValueList(uint32_t objectType, uint32_t instance, CovPropertyValue* list);
// The value list that every input and output type reports: present-value as a read gives it, then the
// status flags; with one entry only the first. A value that cannot be read (the object is gone) is
// left with the tag NotDecoded, and no notification is sent with it. For the COV value-list operation
// of their rows.
void FillCovValueList(uint32_t objectType, uint32_t instance, CovPropertyValue* list);

// A row with the change-of-value operations of an input or output type whose change flag `changed`
// reads and `clear` clears.
template <uint32_t Type, bool (*Changed)(uint32_t, uint32_t), void (*Clear)(uint32_t, uint32_t)>
ObjectTypeEntry WithCovOperations(ObjectTypeEntry row) {
    row.covChanged = [](uint32_t instance) { return Changed(Type, instance); };
    row.covClear = [](uint32_t instance) { Clear(Type, instance); };
    row.covValueList = [](uint32_t instance, CovPropertyValue* list) {
        FillCovValueList(Type, instance, list);
        return Changed(Type, instance);
    };
    return row;
}

// For tests and the device: the table as it stands, and a clean table.
const CovSubscription& CovSubscriptionAt(unsigned index);
unsigned ActiveCovSubscriptionCount();
void ResetCovSubscriptions();

} // namespace tessovane
