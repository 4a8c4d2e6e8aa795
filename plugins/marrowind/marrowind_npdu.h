// The BACnet messages of the MS/TP client as NPDUs: MS/TP frames carry the NPDU itself, B/IP datagrams
// carry it behind a 4-octet BVLL header. The requests are built and the replies read by the BACnet/IP
// client's codec (one encoding for both libraries); this file only takes the BVLL header off and puts
// one on, and adds what MS/TP needs beyond it: refusing segmented answers and confirmed requests.
#pragma once

#include "quillbrook_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace marrowind {

using Npdu = std::vector<uint8_t>;
using quillbrook::PropertyRef;
using quillbrook::PropertyValue;
using quillbrook::Received;

inline constexpr uint8_t kAbortSegmentationNotSupported = 4;
inline constexpr uint8_t kRejectUnrecognizedService = 9;

Npdu WhoIsNpdu(int32_t low, int32_t high);
Npdu ReadPropertyNpdu(uint8_t invokeId, uint16_t objectType, uint32_t objectInstance, uint16_t propertyId,
                      int32_t arrayIndex);
Npdu ReadPropertyMultipleNpdu(uint8_t invokeId, const std::vector<PropertyRef>& refs);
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

// Whether an answer (acknowledgement, Error, Reject, Abort) fits a confirmed request of the service for
// refs (ReadProperty: one reference and its array index): the same service, and every value and error
// of an acknowledgement for a property that was asked for (an element read by index carries one value).
bool Answers(const Received& reply, const std::vector<PropertyRef>& refs, uint8_t service,
             int32_t arrayIndex);

} // namespace marrowind
