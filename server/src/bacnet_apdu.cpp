/*
 * Sorts received APDUs by the type nibble and calls the handlers registered in one table, with the
 * DeviceCommunicationControl state deciding which requests get through. The same file-level state
 * tracks the server's own confirmed requests: NextInvokeId reserves a slot, StoreTransaction fills
 * it with the sent packet, TransactionTimer resends it until the retries run out, and a reply from
 * the peer or a call of FreeInvokeId releases it. The address cache keeps device bindings that age
 * by a timer and can be listed whole or by range. The three timer functions do nothing by
 * themselves; the caller passes in the time that has elapsed.
 */
#include "bacnet_apdu.h"

#include "bacnet_datalink.h"
#include "bacnet_encoding.h"
#include "object_access.h"
#include "read_range.h"
#include "replies.h"

#include <array>
#include <cstring>
#include <exception>

namespace tessovane {

namespace {

// Indexed by service choice. A null entry means no handler, and ServiceSupported derives its
// answers from the same entries, so registering a handler also changes the services reported as
// supported.
struct Handlers {
    std::array<ConfirmedHandler, kConfirmedServiceCount> confirmed{};
    std::array<UnconfirmedHandler, kUnconfirmedServiceCount> unconfirmed{};
    ConfirmedHandler unrecognized = nullptr;
    std::array<AckHandler, kConfirmedServiceCount> simpleAck{};
    std::array<AckHandler, kConfirmedServiceCount> complexAck{};
    std::array<ErrorHandler, kConfirmedServiceCount> error{};
    RejectAbortHandler reject = nullptr;
    RejectAbortHandler abort = nullptr;
};
Handlers g_handlers;

// Confirmed services whose acknowledgement is a SimpleACK, and those answered by a ComplexACK.
constexpr uint32_t kSimpleAckServices =
    (1u << 0) | (1u << 1) | (1u << 2) | (1u << 5) | (1u << 8) | (1u << 9) | (1u << 11) | (1u << 15) |
    (1u << 16) | (1u << 17) | (1u << 19) | (1u << 20) | (1u << 22) | (1u << 25) | (1u << 27) | (1u << 28);
// Together the two masks cover choices 0 to 29 with no overlap, so an acknowledgement of the wrong
// kind for its service is recognisable. A service added to the count needs its bit in exactly one
// of them.
constexpr uint32_t kComplexAckServices = (1u << 3) | (1u << 4) | (1u << 6) | (1u << 7) | (1u << 10) |
                                         (1u << 12) | (1u << 13) | (1u << 14) | (1u << 18) | (1u << 21) |
                                         (1u << 23) | (1u << 24) | (1u << 26) | (1u << 29);

// In milliseconds. With 3 retries a request is sent up to four times and counts as failed after
// about 4 * 6000 = 24000 ms.
uint16_t g_apduTimeout = 6000;
uint8_t g_apduRetries = 3;

DccState g_dccState = kDccEnable;
// 0 means that no countdown runs: either communication is enabled, or it was restricted without a
// time limit.
uint32_t g_dccSecondsLeft = 0;

// The invoke id and the state are read together. A nonzero id with state 0 is either reserved and
// not stored yet, or out of retries; in both cases the slot stays taken until the id is freed.
struct ClientTransaction {
    uint8_t retryCount = 0;
    uint16_t timer = 0;
    uint8_t invokeId = 0; // 0 = slot free
    uint8_t state = 0;    // 0 idle, 1 awaiting confirmation
    BacnetAddress destination;
    NpciData npci;
    uint8_t pdu[kMaxNpdu] = {};
    uint16_t length = 0;
};
std::array<ClientTransaction, kTransactionSlots> g_transactions;
// Where the search for the next id begins. It stays within 1 to 255, because 0 marks a free slot.
uint8_t g_nextInvokeId = 1;

// An entry that waits for a binding has no usable address yet, so it is left out of the count and
// of the encoded lists.
struct AddressCacheEntry {
    uint8_t flags = 0; // bit 0 in use, bit 1 waiting for a binding, bit 2 static
    uint32_t deviceInstance = 0;
    uint32_t maxApdu = 0;
    BacnetAddress address;
    uint32_t timeToLive = 0;
};
constexpr uint8_t kCacheInUse = 0x01, kCacheWaiting = 0x02, kCacheStatic = 0x04;
std::array<AddressCacheEntry, 255> g_addressCache;

ClientTransaction* SlotOf(uint8_t invokeId) {
    // Free slots carry id 0, so without this test a search for 0 would return a free slot as if it
    // were a transaction.
    if (invokeId == 0)
        return nullptr;
    for (auto& t : g_transactions)
        if (t.invokeId == invokeId)
            return &t;
    return nullptr;
}

// Steps through 1 to 255 and wraps past 0: 254 gives 255, and 255 gives 1.
uint8_t AfterInvokeId(uint8_t id) {
    return id == 255 ? 1 : static_cast<uint8_t>(id + 1);
}

// A reply ends the transaction of its invoke id only when it comes from the peer the request went
// to: another device cannot cancel a confirmed notification by guessing its invoke id.
void FreeInvokeIdOfReply(uint8_t invokeId, const BacnetAddress& source) {
    const ClientTransaction* t = SlotOf(invokeId);
    if (!t)
        return;
    const BacnetAddress& d = t->destination;
    // The lengths are compared before the octets, so both addresses are read over the same length.
    // The MAC counts only for a peer on the local network (0); for a remote peer the network
    // number and the remote address identify it, whichever router delivered the reply.
    const bool samePeer = d.network == source.network && d.length == source.length &&
                          std::memcmp(d.address, source.address, d.length) == 0 &&
                          (d.network != 0 || (d.macLength == source.macLength &&
                                              std::memcmp(d.mac, source.mac, d.macLength) == 0));
    if (samePeer)
        FreeInvokeId(invokeId);
}

void HandleUnconfirmed(const BacnetAddress& source, const uint8_t* apdu, std::size_t length) {
    if (length < 2)
        return;
    const uint8_t service = apdu[1];
    // While disabled, every unconfirmed request is dropped; with only initiation disabled, Who-Is
    // still gets through so that the device can be found.
    if (g_dccState == kDccDisable || (g_dccState == kDccDisableInitiation && service != kServiceWhoIs))
        return;
    if (service >= kUnconfirmedServiceCount || !g_handlers.unconfirmed[service])
        return;
    try {
        g_handlers.unconfirmed[service](apdu + 2, length - 2, source);
    } catch (const std::exception&) {
        // Only an exhausted memory throws: an unconfirmed request is dropped, as any it cannot serve.
    }
}

void HandleConfirmed(const BacnetAddress& source, const uint8_t* apdu, std::size_t length) {
    ConfirmedRequestHeader header;
    uint8_t service = 0;
    const int used = DecodeConfirmedRequestHeader(apdu, length, header, service);
    if (used < 0)
        return;
    // These two services stay reachable while communication is disabled; otherwise no peer could
    // enable it again or restart the device. Disabled initiation does not restrict confirmed
    // requests at all.
    if (g_dccState == kDccDisable && service != kServiceDeviceCommunicationControl &&
        service != kServiceReinitializeDevice)
        return;
    // The range test comes first because the service octet can hold up to 255 while the table has
    // 30 entries. Unknown and unregistered services share the fallback handler, and without one
    // the request gets no answer.
    ConfirmedHandler handler = service < kConfirmedServiceCount ? g_handlers.confirmed[service] : nullptr;
    if (!handler)
        handler = g_handlers.unrecognized;
    if (!handler)
        return;
    try {
        handler(apdu + used, length - static_cast<std::size_t>(used), source, header);
    } catch (const std::exception&) {
        // Only an exhausted memory throws (a handler that builds a list or a large record): the request
        // still gets its one answer, and the worker and the host process go on.
        SendAbort(source, header.invokeId, AbortReasonOf(kErrorOther));
    }
}

} // namespace

// The caller has already checked the PDU type. For example 00 05 01 0C is an unsegmented request
// with max-segments code 0, max-APDU code 5 (1476 octets), invoke id 1 and service 12
// (ReadProperty), and 4 is returned.
int DecodeConfirmedRequestHeader(const uint8_t* apdu, std::size_t length, ConfirmedRequestHeader& header,
                                 uint8_t& service) {
    header = ConfirmedRequestHeader{};
    if (!apdu || length < 4)
        return -1;
    header.segmentedMessage = (apdu[0] & 0x08) ? 1 : 0;
    header.moreFollows = (apdu[0] & 0x04) ? 1 : 0;
    header.segmentedResponseAccepted = (apdu[0] & 0x02) ? 1 : 0;
    header.maxSegments = DecodeMaxSegments(static_cast<uint8_t>((apdu[1] >> 4) & 0x07));
    header.maxApdu = DecodeMaxApdu(apdu[1] & 0x0F);
    header.invokeId = apdu[2];
    // A segmented request carries the sequence number and the window size before the service
    // choice, which moves the choice from octet 3 to octet 5 and makes the header 6 octets long.
    if (header.segmentedMessage) {
        if (length < 6)
            return -1;
        header.sequenceNumber = apdu[3];
        header.proposedWindowSize = apdu[4];
        service = apdu[5];
        return 6;
    }
    service = apdu[3];
    return 4;
}

void HandleApdu(const BacnetAddress& source, const uint8_t* apdu, std::size_t length) {
    if (!apdu || length == 0)
        return;
    const uint8_t type = apdu[0] & 0xF0;
    switch (type) {
    case kPduConfirmedRequest:
        HandleConfirmed(source, apdu, length);
        return;
    case kPduUnconfirmedRequest:
        HandleUnconfirmed(source, apdu, length);
        return;
    case kPduSimpleAck:
    case kPduComplexAck: {
        if (length < 3)
            return;
        const uint8_t invokeId = apdu[1];
        const uint8_t service = apdu[2];
        const uint32_t set = type == kPduSimpleAck ? kSimpleAckServices : kComplexAckServices;
        // The count is tested first, which also keeps the shift below 32 bits. A mismatched
        // acknowledgement, such as a SimpleACK for ReadProperty (12), is ignored and leaves the
        // transaction waiting for its retry.
        if (service >= kConfirmedServiceCount || !(set & (1u << service)))
            return;
        const auto& table = type == kPduSimpleAck ? g_handlers.simpleAck : g_handlers.complexAck;
        if (table[service])
            table[service](apdu + 3, length - 3, source, invokeId);
        // Released after the handler has run, so the id cannot be handed out again while the
        // handler still works with it. A missing handler does not prevent the release.
        FreeInvokeIdOfReply(invokeId, source);
        return;
    }
    case kPduError: {
        if (length < 3)
            return;
        const uint8_t invokeId = apdu[1];
        const uint8_t service = apdu[2];
        InBuffer rest(apdu + 3, length - 3);
        // The error of a private transfer is wrapped in context tag 0; stepping over the one-octet
        // opening tag leaves the error class at the front, as for the other services.
        if (service == kServiceConfirmedPrivateTransfer && IsOpeningTag(rest, 0))
            rest = rest.subspan(1);
        // Both stay 0 when they cannot be decoded. The code is read only if the class was, because
        // its position depends on the octets the class used.
        uint32_t errorClass = 0, errorCode = 0;
        const int a = DecodeApplicationEnumerated(rest, errorClass);
        if (a > 0)
            DecodeApplicationEnumerated(rest.subspan(static_cast<std::size_t>(a)), errorCode);
        // An error with a service choice outside the table reaches no handler but can still end
        // the transaction below.
        if (service < kConfirmedServiceCount && g_handlers.error[service])
            g_handlers.error[service](source, invokeId, errorClass, errorCode);
        FreeInvokeIdOfReply(invokeId, source);
        return;
    }
    case kPduReject:
    case kPduAbort: {
        if (length < 3)
            return;
        const RejectAbortHandler handler = type == kPduReject ? g_handlers.reject : g_handlers.abort;
        if (handler)
            handler(source, apdu[1], apdu[2]);
        FreeInvokeIdOfReply(apdu[1], source);
        return;
    }
    default:
        return; // segment acknowledgements and undefined types
    }
}

void SetConfirmedHandler(unsigned service, ConfirmedHandler handler) {
    if (service < kConfirmedServiceCount)
        g_handlers.confirmed[service] = handler;
}

void SetUnconfirmedHandler(unsigned service, UnconfirmedHandler handler) {
    if (service < kUnconfirmedServiceCount)
        g_handlers.unconfirmed[service] = handler;
}

void SetUnrecognizedServiceHandler(ConfirmedHandler handler) {
    g_handlers.unrecognized = handler;
}
void SetSimpleAckHandler(unsigned service, AckHandler handler) {
    if (service < kConfirmedServiceCount)
        g_handlers.simpleAck[service] = handler;
}
void SetComplexAckHandler(unsigned service, AckHandler handler) {
    if (service < kConfirmedServiceCount)
        g_handlers.complexAck[service] = handler;
}
void SetErrorHandler(unsigned service, ErrorHandler handler) {
    if (service < kConfirmedServiceCount)
        g_handlers.error[service] = handler;
}
void SetRejectHandler(RejectAbortHandler handler) {
    g_handlers.reject = handler;
}
void SetAbortHandler(RejectAbortHandler handler) {
    g_handlers.abort = handler;
}
void ClearServiceHandlers() {
    g_handlers = Handlers{};
}

bool ServiceSupported(unsigned bit) {
    // Bits 0-25 are the confirmed service choices 0-25; 26-35 the unconfirmed choices 0-9 in order
    // (i-Am, i-Have, COV notification, event notification, private transfer, text message, time
    // synchronisation, who-Has, who-Is); 36 UTC time synchronisation; 35 readRange; 37-39 the confirmed
    // choices 27-29 and the unconfirmed 10.
    switch (bit) {
    case 26:
        return g_handlers.unconfirmed[kServiceIAm] != nullptr;
    case 27:
        return g_handlers.unconfirmed[kServiceIHave] != nullptr;
    case 28:
        return g_handlers.unconfirmed[kServiceUnconfirmedCovNotification] != nullptr;
    case 29:
        return g_handlers.unconfirmed[3] != nullptr;
    case 30:
        return g_handlers.unconfirmed[kServiceUnconfirmedPrivateTransfer] != nullptr;
    case 31:
        return g_handlers.unconfirmed[5] != nullptr;
    case 32:
        return g_handlers.unconfirmed[kServiceTimeSynchronization] != nullptr;
    case 33:
        return g_handlers.unconfirmed[kServiceWhoHas] != nullptr;
    case 34:
        return g_handlers.unconfirmed[kServiceWhoIs] != nullptr;
    // Bits 26 to 34 stand for the unconfirmed choice bit - 26 (34 is who-Is, choice 8). ReadRange
    // breaks that run, so bit 36 stands for unconfirmed choice 9.
    case 35:
        return g_handlers.confirmed[kServiceReadRange] != nullptr;
    case 36:
        return g_handlers.unconfirmed[kServiceUtcTimeSynchronization] != nullptr;
    case 37:
        return g_handlers.confirmed[27] != nullptr; // lifeSafetyOperation
    case 38:
        return g_handlers.confirmed[28] != nullptr; // subscribeCOVProperty
    case 39:
        return g_handlers.confirmed[29] != nullptr; // getEventInformation
    default:
        // Bits above 39 also land here and give false without indexing the table.
        return bit < 26 && g_handlers.confirmed[bit] != nullptr;
    }
}

uint32_t DecodeMaxApdu(uint8_t code) {
    static constexpr uint32_t sizes[] = {50, 128, 206, 480, 1024, 1476};
    return code < 6 ? sizes[code] : 0;
}

uint32_t DecodeMaxSegments(uint8_t code) {
    static constexpr uint32_t counts[] = {0, 2, 4, 8, 16, 32, 64, 65};
    return code < 8 ? counts[code] : 0;
}

// Takes the first size that holds the value: 300 gives code 3 (480). A value above 1476 falls
// through to code 0, which decodes as 50.
uint8_t EncodeMaxApdu(uint32_t octets) {
    for (uint8_t code = 0; code < 6; ++code)
        if (octets <= DecodeMaxApdu(code))
            return code;
    return 0;
}

// Rounds up to the next count in the table: 3 gives code 2 (4 segments). Everything above 64 gives
// code 7, and 0, meaning unspecified, keeps its own code.
uint8_t EncodeMaxSegments(uint32_t count) {
    if (count == 0)
        return 0;
    for (uint8_t code = 1; code < 8; ++code)
        if (count <= DecodeMaxSegments(code))
            return code;
    return 7;
}

// An error code that stands for no abort gives reason 0 (other).
uint8_t AbortReasonOf(uint32_t errorCode) {
    switch (errorCode) {
    case kErrorAbortBufferOverflow:
        return 1;
    case kErrorAbortInvalidApduInThisState:
        return 2;
    case kErrorAbortPreemptedByHigherPriorityTask:
        return 3;
    case kErrorAbortSegmentationNotSupported:
        return 4;
    case kErrorAbortProprietary:
        return 64;
    default:
        return 0;
    }
}

// The reject codes are consecutive and in the order of the reasons, so the reason is an offset: 59
// gives 1 and 67 gives 9. Inserting a code into that range would shift the reasons after it.
uint8_t RejectReasonOf(uint32_t errorCode) {
    if (errorCode >= kErrorRejectBufferOverflow && errorCode <= kErrorRejectUnrecognizedService)
        return static_cast<uint8_t>(errorCode - kErrorRejectBufferOverflow + 1);
    return errorCode == kErrorRejectProprietary ? 64 : 0;
}

uint16_t GetApduTimeout() {
    return g_apduTimeout;
}
// Requests already waiting finish their current countdown; the new value applies from their next
// retry.
void SetApduTimeout(uint16_t milliseconds) {
    g_apduTimeout = milliseconds;
}
uint8_t GetApduRetries() {
    return g_apduRetries;
}
// Read whenever a countdown runs out, so it also affects requests that are already waiting.
void SetApduRetries(uint8_t retries) {
    g_apduRetries = retries;
}

bool DccEnabled() {
    return g_dccState == kDccEnable;
}
bool DccDisabled() {
    return g_dccState == kDccDisable;
}
bool DccInitiationDisabled() {
    return g_dccState == kDccDisableInitiation;
}
uint32_t DccSecondsLeft() {
    return g_dccSecondsLeft;
}

bool SetDcc(unsigned state, uint32_t minutes) {
    if (state > kDccDisableInitiation)
        return false;
    g_dccState = static_cast<DccState>(state);
    // 5 minutes become 300 seconds. With 0 minutes no countdown starts, and the state holds until
    // the next SetDcc.
    g_dccSecondsLeft = state == kDccEnable ? 0 : minutes * 60;
    return true;
}

// Communication is enabled again once the elapsed time reaches what is left. The early return
// keeps a restriction without a time limit from being lifted on the first tick.
void DccTimer(uint32_t seconds) {
    if (g_dccSecondsLeft == 0)
        return;
    if (seconds >= g_dccSecondsLeft) {
        g_dccState = kDccEnable;
        g_dccSecondsLeft = 0;
    } else {
        g_dccSecondsLeft -= seconds;
    }
}

// Reserves the id at once, so two calls in a row give different ids. The caller must then store
// the request or free the id, or the slot stays taken.
uint8_t NextInvokeId() {
    ClientTransaction* free = nullptr;
    for (auto& t : g_transactions)
        if (t.invokeId == 0) {
            free = &t;
            break;
        }
    if (!free)
        return 0;
    // This ends because a slot is free: at most 254 of the 255 possible ids are in use, so one is
    // left to find.
    while (SlotOf(g_nextInvokeId))
        g_nextInvokeId = AfterInvokeId(g_nextInvokeId);
    const uint8_t id = g_nextInvokeId;
    free->invokeId = id;
    free->state = 0;
    free->timer = g_apduTimeout;
    g_nextInvokeId = AfterInvokeId(g_nextInvokeId);
    return id;
}

// Keeps a copy of the complete packet so that a retry can send it again without encoding it anew.
// It needs an id from NextInvokeId; an unknown id is ignored.
void StoreTransaction(uint8_t invokeId, const BacnetAddress& destination, const NpciData& npci,
                      const uint8_t* npdu, std::size_t length) {
    ClientTransaction* t = SlotOf(invokeId);
    // A packet too large for the slot is not stored. Its id then stays reserved in state 0, which
    // InvokeIdFailed reports as a failure.
    if (!t || length > sizeof t->pdu)
        return;
    t->state = 1;
    t->retryCount = 0;
    t->timer = g_apduTimeout;
    std::memcpy(t->pdu, npdu, length);
    t->length = static_cast<uint16_t>(length);
    t->npci = npci;
    t->destination = destination;
}

void TransactionTimer(uint32_t milliseconds) {
    for (auto& t : g_transactions) {
        if (t.invokeId == 0 || t.state != 1)
            continue;
        // Stops at 0 instead of wrapping when the tick is longer than the time left. Any excess is
        // dropped, so one call causes at most one retry per transaction.
        t.timer = milliseconds >= t.timer ? 0 : static_cast<uint16_t>(t.timer - milliseconds);
        if (t.timer != 0)
            continue;
        if (t.retryCount < g_apduRetries) {
            t.timer = g_apduTimeout;
            ++t.retryCount;
            // A retry is sent like the first try: not while DeviceCommunicationControl disables it (the
            // retry still counts, so the request fails in its time and the task sends a new one).
            Datalink* datalink = CurrentDatalink();
            if (datalink && g_dccState == kDccEnable)
                datalink->Send(t.destination, t.pdu, t.length);
        } else {
            t.state = 0; // the invoke id stays reserved and now counts as failed
        }
    }
}

// Only the id and the state are reset; the old packet and address stay in the slot until
// StoreTransaction overwrites them. An id not in use is ignored.
void FreeInvokeId(uint8_t invokeId) {
    if (ClientTransaction* t = SlotOf(invokeId)) {
        t->state = 0;
        t->invokeId = 0;
    }
}

bool InvokeIdFree(uint8_t invokeId) {
    return SlotOf(invokeId) == nullptr;
}

// Also true for an id that is reserved but not stored yet, so ask only after StoreTransaction. A
// freed id gives false, which is how success differs from failure.
bool InvokeIdFailed(uint8_t invokeId) {
    const ClientTransaction* t = SlotOf(invokeId);
    return t && t->state == 0;
}

bool TransactionSlotAvailable() {
    for (const auto& t : g_transactions)
        if (t.invokeId == 0)
            return true;
    return false;
}

// Ids still held by transactions are not handed out twice, because NextInvokeId skips those in
// use.
void ResetInvokeIds() {
    g_nextInvokeId = 1;
}

void ResetTransactions() {
    for (auto& t : g_transactions)
        t = ClientTransaction{};
    g_nextInvokeId = 1;
}

void ClearAddressCache() {
    for (auto& e : g_addressCache)
        e = AddressCacheEntry{};
}

// Refreshes entries that already exist for the device; an instance without an entry is ignored and
// adds none.
void UpdateAddressBinding(uint32_t deviceInstance, uint32_t maxApdu, const BacnetAddress& address) {
    for (auto& e : g_addressCache) {
        if (!(e.flags & kCacheInUse) || e.deviceInstance != deviceInstance)
            continue;
        e.address = address;
        e.maxApdu = maxApdu;
        // From here on the entry counts as bound and appears in the lists.
        e.flags &= static_cast<uint8_t>(~kCacheWaiting);
        // One day in seconds. Static entries do not age, so their time is left alone.
        if (!(e.flags & kCacheStatic))
            e.timeToLive = 86400;
    }
}

unsigned AddressBindingCount() {
    unsigned count = 0;
    for (const auto& e : g_addressCache)
        if ((e.flags & kCacheInUse) && !(e.flags & kCacheWaiting))
            ++count;
    return count;
}

namespace {

// Must stay the same test as in AddressBindingCount: ReadRange relates its positions to that
// count, and a difference would shift the range and the last-item flag.
bool Bound(const AddressCacheEntry& e) {
    return (e.flags & kCacheInUse) && !(e.flags & kCacheWaiting);
}

// One binding: the device identifier, the network number and the MAC (the remote address when there
// is one); the octets written, or 0 when it does not fit.
int EncodeAddressBinding(const AddressCacheEntry& e, OutBuffer out) {
    OctetString mac;
    // A remote address length of 0 means that the device is on the local network, where the MAC
    // alone identifies it.
    if (e.address.length != 0)
        InitOctetString(mac, e.address.address, e.address.length);
    else
        InitOctetString(mac, e.address.mac, e.address.macLength);
    const int a = EncodeApplicationObjectId(out, ObjectId{kObjectTypeDevice, e.deviceInstance});
    // Each part is encoded only if the one before it fitted, so a failure passes through as 0 and
    // no offset is built from a failed result.
    const int b =
        a > 0 ? EncodeApplicationUnsigned(out.subspan(static_cast<std::size_t>(a)), e.address.network) : 0;
    const int c = b > 0 ? EncodeApplicationOctetString(out.subspan(static_cast<std::size_t>(a + b)), mac) : 0;
    return c > 0 ? a + b + c : 0;
}

} // namespace

// An empty cache gives 0, which is a valid empty list and differs from the -1 for a list that does
// not fit.
int EncodeAddressBindings(uint8_t* out, std::size_t size) {
    std::size_t used = 0;
    for (const auto& e : g_addressCache) {
        if (!Bound(e))
            continue;
        const int n = EncodeAddressBinding(e, OutBuffer(out + used, size - used));
        if (n <= 0)
            return -1;
        used += static_cast<std::size_t>(n);
    }
    return static_cast<int>(used);
}

// Positions count from 1 over the bound entries in table order. A range that selects nothing
// returns 0 with no flags and no items.
int ReadRangeAddressBindings(ReadRangeRequest& request, uint8_t* out, std::size_t size) {
    request.resultFlags = 0;
    request.itemCount = 0;
    uint32_t first = 0, last = 0;
    if (!PositionRange(request, AddressBindingCount(), first, last))
        return 0;
    std::size_t used = 0;
    uint32_t position = 0;
    for (const auto& e : g_addressCache) {
        // The order matters: entries that are not bound are skipped before the position is
        // advanced, so they take up no position.
        if (!Bound(e) || ++position < first)
            continue;
        if (position > last)
            break;
        const int n = EncodeAddressBinding(e, OutBuffer(out + used, size - used));
        // A full buffer is no error here: the complete items so far are kept, and the flag tells
        // the requester to ask for the rest.
        if (n <= 0) {
            request.resultFlags |= kRangeMoreItems;
            break;
        }
        used += static_cast<std::size_t>(n);
        ++request.itemCount;
    }
    if (request.itemCount != 0) {
        if (first == 1)
            request.resultFlags |= kRangeFirstItem;
        // With 4 bindings and a range starting at 3, two items give 3 + 2 - 1 = 4 and set the
        // flag; if only one fitted, 3 is not 4 and it stays clear.
        if (first + request.itemCount - 1 == AddressBindingCount())
            request.resultFlags |= kRangeLastItem;
    }
    return static_cast<int>(used);
}

// Entries still waiting for a binding age as well; static ones are skipped.
void AddressCacheTimer(uint32_t seconds) {
    for (auto& e : g_addressCache) {
        if (!(e.flags & kCacheInUse) || (e.flags & kCacheStatic))
            continue;
        // An entry whose time exactly equals the tick drops to 0 and survives until the next
        // nonzero tick. Comparing before subtracting keeps the unsigned time from wrapping.
        if (e.timeToLive < seconds)
            e = AddressCacheEntry{};
        else
            e.timeToLive -= seconds;
    }
}

} // namespace tessovane
