// The BACnet client's messages as NPDUs: MS/TP frames carry the NPDU itself, B/IP datagrams carry it
// behind a 4-octet BVLL header. The requests are built and the replies read by the datagram codec (one
// encoding for every client); this file takes the BVLL header off and puts one on, and holds the rules
// of a confirmed request that every client follows: which answer fits a request, refusing segmented
// answers and the confirmed requests sent to a client, and the MS/TP node's own address.
#pragma once

#include "bacnet_client_codec.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bacnet_client {

using Npdu = std::vector<uint8_t>;

inline constexpr uint8_t kAbortSegmentationNotSupported = 4;
inline constexpr uint8_t kRejectUnrecognizedService = 9;

Npdu WhoIsNpdu(int32_t low, int32_t high);
Npdu ReadPropertyNpdu(uint8_t invokeId, uint16_t objectType, uint32_t objectInstance, uint16_t propertyId,
                      int32_t arrayIndex);
Npdu ReadPropertyMultipleNpdu(uint8_t invokeId, const std::vector<PropertyRef>& refs);
// The same into an NPDU kept from request to request (its room stays); empty when it cannot be built.
void ReadPropertyMultipleNpdu(uint8_t invokeId, std::span<const PropertyRef> refs, Npdu& npdu);
Npdu WritePropertyNpdu(uint8_t invokeId, uint16_t objectType, uint32_t objectInstance, uint16_t propertyId,
                       int applicationTag, double number, uint8_t priority);
// An Abort of the client side (server bit clear) for the answer with invokeId.
Npdu ClientAbortNpdu(uint8_t invokeId, uint8_t reason);
// A Reject of a confirmed request sent to this client.
Npdu RejectNpdu(uint8_t invokeId, uint8_t reason);

// What an NPDU received from the line carries. Segmented: a segmented ComplexAck (not read; invoke
// id and service set). ConfirmedRequest: a request to this node (invoke id set).
struct CNpduMessage {
    enum Kind { Other, Segmented, ConfirmedRequest } kind = Other;
    Received received; // kind Other: I-Am, acknowledgements, Error, Reject, Abort or Ignored
    uint8_t invokeId = 0;
    uint8_t service = 0;
};
CNpduMessage ReadNpdu(const uint8_t* npdu, std::size_t length);
// Reads an NPDU with the datagram codec, as if it came as an original unicast (see DecodeDatagram; the
// codec's form of it reads into a Received kept from answer to answer).
Received DecodeNpduAsDatagram(const uint8_t* npdu, std::size_t length, bool valueTexts = true);

// Whether an answer (acknowledgement, Error, Reject, Abort) fits a confirmed request of the service for
// refs (ReadProperty: one reference and its array index): the same service, and every value and error
// of an acknowledgement for a property that was asked for (an element read by index carries one value).
// An empty refs answers nothing (no request asks for nothing).
bool Answers(const Received& reply, std::span<const PropertyRef> refs, uint8_t service, int32_t arrayIndex);

// Takes the invoke id of a new confirmed request to a device: the first from next on that no request in
// flight holds (inFlight: a map or set by invoke id), so none is reused while its request waits; next
// moves past it. Null when taken; else why the request cannot go out, as a message format with the
// device instance (%u): the device is not bound, or all 256 invoke ids are in flight.
template <class InFlight>
const char* TakeInvokeId(bool bound, const InFlight& inFlight, uint8_t& next, uint8_t& id) {
    if (!bound)
        return "Device %u is not bound: no I-Am received";
    if (inFlight.size() >= 256)
        return "No free invoke id for device %u";
    while (inFlight.count(next))
        ++next;
    id = next++;
    return nullptr;
}

// The reply to an NPDU that a station sends this client as a confirmed request: a client serves no
// service, so the request is rejected (unrecognized service). False for anything else, which is not
// answered.
bool RefuseConfirmedRequest(const uint8_t* npdu, std::size_t length, Npdu& reply);

// The node's own MS/TP address: OMBRELUX_MSTP_MAC (0..127), kDefaultMstpMac when unset or empty. False
// with the error text when it is set to anything else.
inline constexpr int kDefaultMstpMac = 126;
inline constexpr int kMaxMstpMaster = 127;
bool OwnMstpMac(int& mac, std::string& error);

// Whether a confirmed request whose answer was lost on the line is asked for again: at most kLineRetries
// times (resent counts those already sent again), while its time-out (until) has not run out.
inline constexpr unsigned kLineRetries = 3;
inline bool MayAskAgain(unsigned resent, std::chrono::steady_clock::time_point until,
                        std::chrono::steady_clock::time_point now) {
    return resent < kLineRetries && now < until;
}

} // namespace bacnet_client
