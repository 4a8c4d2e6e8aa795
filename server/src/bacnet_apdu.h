// The application layer: dispatch of every received APDU by PDU type and service choice, the
// DeviceCommunicationControl state, the transaction table of the server's own confirmed requests, the
// device-address cache, the APDU timeout and retry settings, and the error-code-to-reason tables.
#pragma once

#include "bacnet_npdu.h"
#include "bacnet_values.h"

#include <cstddef>
#include <cstdint>

namespace tessovane {

inline constexpr unsigned kConfirmedServiceCount = 30;
inline constexpr unsigned kUnconfirmedServiceCount = 11;

// Confirmed service choices.
enum ConfirmedService : uint8_t {
    kServiceConfirmedCovNotification = 1,
    kServiceSubscribeCov = 5,
    kServiceAtomicReadFile = 6,
    kServiceReadProperty = 12,
    kServiceReadPropertyMultiple = 14,
    kServiceWriteProperty = 15,
    kServiceWritePropertyMultiple = 16,
    kServiceDeviceCommunicationControl = 17,
    kServiceConfirmedPrivateTransfer = 18,
    kServiceReinitializeDevice = 20,
    kServiceReadRange = 26,
};

// Unconfirmed service choices.
enum UnconfirmedService : uint8_t {
    kServiceIAm = 0,
    kServiceIHave = 1,
    kServiceUnconfirmedCovNotification = 2,
    kServiceUnconfirmedPrivateTransfer = 4,
    kServiceTimeSynchronization = 6,
    kServiceWhoHas = 7,
    kServiceWhoIs = 8,
    kServiceUtcTimeSynchronization = 9,
};

// PDU types (high nibble of the first APDU octet).
enum PduType : uint8_t {
    kPduConfirmedRequest = 0x00,
    kPduUnconfirmedRequest = 0x10,
    kPduSimpleAck = 0x20,
    kPduComplexAck = 0x30,
    kPduSegmentAck = 0x40,
    kPduError = 0x50,
    kPduReject = 0x60,
    kPduAbort = 0x70,
};

struct ConfirmedRequestHeader {
    uint8_t segmentedMessage = 0;
    uint8_t moreFollows = 0;
    uint8_t segmentedResponseAccepted = 0;
    uint32_t maxSegments = 0; // decoded count
    uint32_t maxApdu = 0;     // decoded octets
    uint8_t invokeId = 0;
    uint8_t sequenceNumber = 0;
    uint8_t proposedWindowSize = 0;
};

using ConfirmedHandler = void (*)(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                                  const ConfirmedRequestHeader& header);
using UnconfirmedHandler = void (*)(const uint8_t* request, std::size_t length, const BacnetAddress& source);
// Handlers of replies to the server's own confirmed requests (none is registered by the server).
using AckHandler = void (*)(const uint8_t* data, std::size_t length, const BacnetAddress& source,
                            uint8_t invokeId);
using ErrorHandler = void (*)(const BacnetAddress& source, uint8_t invokeId, uint32_t errorClass,
                              uint32_t errorCode);
using RejectAbortHandler = void (*)(const BacnetAddress& source, uint8_t invokeId, uint8_t reason);

// Dispatches one APDU received from source.
void HandleApdu(const BacnetAddress& source, const uint8_t* apdu, std::size_t length);

void SetConfirmedHandler(unsigned service, ConfirmedHandler handler);     // ignored for 30 and above
void SetUnconfirmedHandler(unsigned service, UnconfirmedHandler handler); // ignored for 11 and above
void SetUnrecognizedServiceHandler(ConfirmedHandler handler);
void SetSimpleAckHandler(unsigned service, AckHandler handler);
void SetComplexAckHandler(unsigned service, AckHandler handler);
void SetErrorHandler(unsigned service, ErrorHandler handler);
void SetRejectHandler(RejectAbortHandler handler);
void SetAbortHandler(RejectAbortHandler handler);
// Forgets every registered handler.
void ClearServiceHandlers();

// Bit n of the BACnetServicesSupported bit string (0-39): a handler for that service is registered.
bool ServiceSupported(unsigned bit);

// Max-APDU and max-segments codes of a confirmed-request header.
uint32_t DecodeMaxApdu(uint8_t code);     // 0-5: 50, 128, 206, 480, 1024, 1476; others 0
uint32_t DecodeMaxSegments(uint8_t code); // 0: 0, 1-7: 2 .. 64, 65 (more than 64)
uint8_t EncodeMaxApdu(uint32_t octets);   // the smallest code whose size is not smaller; above 1476: 0
uint8_t EncodeMaxSegments(uint32_t count);

// Decodes the header of a confirmed request: the octets before the service request (the service choice
// included), or -1 when the APDU is too short.
int DecodeConfirmedRequestHeader(const uint8_t* apdu, std::size_t length, ConfirmedRequestHeader& header,
                                 uint8_t& service);

// The error codes that stand for an Abort or a Reject, and the reasons they map to.
enum ErrorCodeForReason : uint32_t {
    kErrorAbortBufferOverflow = 51,
    kErrorAbortInvalidApduInThisState = 52,
    kErrorAbortPreemptedByHigherPriorityTask = 53,
    kErrorAbortSegmentationNotSupported = 54,
    kErrorAbortProprietary = 55,
    kErrorRejectBufferOverflow = 59,
    kErrorRejectInconsistentParameters = 60,
    kErrorRejectInvalidParameterDataType = 61,
    kErrorRejectInvalidTag = 62,
    kErrorRejectMissingRequiredParameter = 63,
    kErrorRejectParameterOutOfRange = 64,
    kErrorRejectTooManyArguments = 65,
    kErrorRejectUndefinedEnumeration = 66,
    kErrorRejectUnrecognizedService = 67,
    kErrorRejectProprietary = 68,
};
uint8_t AbortReasonOf(uint32_t errorCode);
uint8_t RejectReasonOf(uint32_t errorCode);

// Settings, readable and writable as device properties.
uint16_t GetApduTimeout();
void SetApduTimeout(uint16_t milliseconds);
uint8_t GetApduRetries();
void SetApduRetries(uint8_t retries);

// ---- DeviceCommunicationControl ----
enum DccState : uint8_t { kDccEnable = 0, kDccDisable = 1, kDccDisableInitiation = 2 };
bool DccEnabled();
bool DccDisabled();
bool DccInitiationDisabled();
bool SetDcc(unsigned state, uint32_t minutes); // false for a state above 2
void DccTimer(uint32_t seconds);
uint32_t DccSecondsLeft();

// ---- Transactions of the server's own confirmed requests ----
inline constexpr unsigned kTransactionSlots = 255;
uint8_t NextInvokeId(); // a free invoke id, reserved; 0 when every slot is in use
void StoreTransaction(uint8_t invokeId, const BacnetAddress& destination, const NpciData& npci,
                      const uint8_t* npdu, std::size_t length);
void TransactionTimer(uint32_t milliseconds);
void FreeInvokeId(uint8_t invokeId);
bool InvokeIdFree(uint8_t invokeId);
bool InvokeIdFailed(uint8_t invokeId);
bool TransactionSlotAvailable();
// Starts the invoke ids at 1 again (every datalink open); the table itself outlives a stop and a start.
void ResetInvokeIds();
// Empties the table and starts the invoke ids at 1 again.
void ResetTransactions();

// ---- Device-address cache ----
void ClearAddressCache();
void UpdateAddressBinding(uint32_t deviceInstance, uint32_t maxApdu, const BacnetAddress& address);
unsigned AddressBindingCount();
// Appends the binding list; the octets written, or -1 when it does not fit.
int EncodeAddressBindings(uint8_t* out, std::size_t size);
// The items of a ReadRange (by position or all) of the binding list, as many as fit in size octets;
// fills the request's result flags and item count.
struct ReadRangeRequest;
int ReadRangeAddressBindings(ReadRangeRequest& request, uint8_t* out, std::size_t size);
void AddressCacheTimer(uint32_t seconds);

} // namespace tessovane
