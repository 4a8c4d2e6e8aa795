// Codecs of the change-of-value, ReadRange and device-management services, and the request records
// they fill. They follow the conventions of bacnet_services.h: decoders return the octets used or a
// DecodeStatus, encoders the octets written (0 when the encoding does not fit).
#pragma once

#include "bacnet_encoding.h"
#include "bacnet_services.h"
#include "bacnet_values.h"

#include <cstddef>
#include <cstdint>

namespace tessovane {

// ---- Change of value ----

// One property value of a COV notification: the property, its array index (-1 none), one value and
// the priority (0 none). Lists are chains through next.
struct CovPropertyValue {
    uint32_t propertyId = 0;
    ArrayIndex arrayIndex = kNoArrayIndex;
    ApplicationValue value;
    uint8_t priority = 0;
    CovPropertyValue* next = nullptr;
};

struct SubscribeCovRequest {
    uint32_t processId = 0;
    ObjectId object;
    bool cancellation = false; // no issue-confirmed-notifications parameter
    bool issueConfirmed = false;
    uint32_t lifetime = 0; // seconds, 0 = no limit
};
// [0] process identifier and [1] object required (else reject invalid-tag); an empty request is
// rejected with missing-required-parameter.
int DecodeSubscribeCov(InBuffer in, SubscribeCovRequest& request, uint32_t& errorCode);

struct CovNotification {
    uint32_t processId = 0;
    ObjectId initiatingDevice{kObjectTypeDevice, 0};
    ObjectId monitoredObject;
    uint32_t timeRemaining = 0;
    CovPropertyValue* values = nullptr;
};
// The whole APDU: a confirmed request (with invokeId) or an unconfirmed one.
int EncodeCovNotification(OutBuffer out, bool confirmed, uint8_t invokeId,
                          const CovNotification& notification);
// The service request; the values go into the caller's chain (one value each), which must be long
// enough. -1 when anything does not decode.
int DecodeCovNotification(InBuffer in, CovNotification& notification, CovPropertyValue* chain);

// ---- Device management ----

struct DccRequest {
    uint32_t timeDuration = 0; // minutes, 0 = no limit
    uint32_t enableDisable = 0;
    CharacterString password; // empty when absent
};
int DecodeDeviceCommunicationControl(InBuffer in, DccRequest& request);

struct ReinitializeRequest {
    uint32_t state = 0;
    CharacterString password; // empty when absent
};
int DecodeReinitializeDevice(InBuffer in, ReinitializeRequest& request);

// An application date followed by an application time.
int DecodeTimeSynchronization(InBuffer in, BacnetDateTime& dateTime);

struct PrivateTransferRequest {
    uint32_t vendorId = 0;
    uint32_t serviceNumber = 0;
    InBuffer parameters; // the octets between opening and closing [2]
};
int DecodeUnconfirmedPrivateTransfer(InBuffer in, PrivateTransferRequest& request);

// ---- ReadRange ----

enum RangeType : uint8_t { kRangeByPosition = 0, kRangeBySequence = 1, kRangeByTime = 2, kRangeAll = 3 };
inline constexpr uint8_t RangeTypeBit(RangeType type) {
    return static_cast<uint8_t>(1u << type);
}
// Result flags of the ReadRange-ACK.
enum : uint8_t { kRangeFirstItem = 1, kRangeLastItem = 2, kRangeMoreItems = 4 };

struct ReadRangeRequest {
    ObjectId object;
    uint32_t property = 0;
    ArrayIndex arrayIndex = kNoArrayIndex;
    RangeType type = kRangeAll;
    uint32_t referenceIndex = 0;    // by position
    uint32_t referenceSequence = 0; // by sequence number
    BacnetDateTime referenceTime;   // by time
    int32_t count = 0;
    // The octets that the reply needs besides its items, counted with the largest encodings of the
    // item count and the first sequence number.
    std::size_t overhead = 0;

    // Filled by the range handler.
    uint8_t resultFlags = 0;
    uint32_t itemCount = 0;
    uint32_t firstSequence = 0;
    uint32_t errorClass = 5; // services
    uint32_t errorCode = 0;  // other
};
int DecodeReadRange(InBuffer in, ReadRangeRequest& request);
// The whole ReadRange-ACK around `items`.
int EncodeReadRangeAck(OutBuffer out, uint8_t invokeId, const ReadRangeRequest& request, const uint8_t* items,
                       std::size_t itemsLength);

// What a property offers ReadRange: the request types (RangeTypeBit), whether an array index is
// accepted, and the handler that writes the items into `out` (octets written) and fills the result
// flags, item count and first sequence number. A null handler leaves the request's error standing.
struct RangeInfo {
    uint8_t requestTypes = 0;
    bool arrayAllowed = false;
    int (*handler)(ReadRangeRequest& request, OutBuffer out) = nullptr;
};

} // namespace tessovane
