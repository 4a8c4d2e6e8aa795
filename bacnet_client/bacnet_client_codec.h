// The BACnet client's frames on BACnet/IP: the datagrams it sends (Who-Is, ReadProperty,
// ReadPropertyMultiple, WriteProperty, each in its BVLL and network header) and the reading of the
// datagrams it receives (I-Am, the acknowledgements of both reads, Error, Reject and Abort). Both client
// plug-ins and the runtime's BACnet drivers build on it; the BACnet encoding itself is the server
// library's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bacnet_client {

using Datagram = std::vector<uint8_t>;
// A B/IP address: IPv4 address and UDP port, network order, as the 6 octets of the BACnet MAC.
using BipMac = std::array<uint8_t, 6>;

inline constexpr uint8_t kOriginalUnicast = 0x0A;
inline constexpr int kServiceReadProperty = 12;
inline constexpr int kServiceReadPropertyMultiple = 14;
inline constexpr int kServiceWriteProperty = 15;

// One property that a ReadPropertyMultiple asks for.
struct PropertyRef {
    uint16_t objectType = 0;
    uint32_t objectInstance = 0;
    uint16_t propertyId = 0;
};

// Who-Is as a local broadcast; limits outside 0..4194303 send an unlimited Who-Is. Empty when the
// frame cannot be built.
Datagram EncodeWhoIs(int32_t low, int32_t high);
// A confirmed ReadProperty; arrayIndex -1 for none.
Datagram EncodeReadProperty(uint8_t invokeId, uint16_t objectType, uint32_t objectInstance,
                            uint16_t propertyId, int32_t arrayIndex);
// A confirmed ReadPropertyMultiple; consecutive references to one object share one read access
// list. Empty when the list is empty or the request does not fit in one APDU.
Datagram EncodeReadPropertyMultiple(uint8_t invokeId, const std::vector<PropertyRef>& refs);
// The same into a datagram kept from request to request (its room stays): a poll loop builds its
// requests without allocating. Empty when it cannot be built.
void EncodeReadPropertyMultiple(uint8_t invokeId, std::span<const PropertyRef> refs, Datagram& datagram);

// A confirmed WriteProperty of one primitive value: applicationTag 2 (unsigned), 3 (signed), 4 (real),
// 5 (double) or 9 (enumerated) with the number, 0 (null) to relinquish; priority 1..16, or 0 for none.
// Empty when the value does not fit its tag.
Datagram EncodeWriteProperty(uint8_t invokeId, uint16_t objectType, uint32_t objectInstance,
                             uint16_t propertyId, int applicationTag, double number, uint8_t priority);

// Parses the list text of ReadMultipleProperties: blank-separated decimal numbers in groups of three.
// False when a number is malformed or out of range, or the count is not a multiple of three.
bool ParsePropertyList(const char* text, std::vector<PropertyRef>& refs);

// One property value read from an acknowledgement, or one property the device reports an error for.
struct PropertyValue {
    uint16_t objectType = 0;
    uint32_t objectInstance = 0;
    uint32_t propertyId = 0;
    int64_t arrayIndex = -1; // the element (an unsigned 0..4294967295), or -1 for the whole property
    int applicationTag = 0;
    std::string text; // the value as text, or the error's description
    double number = 0; // the value of a boolean, unsigned, signed, real, double or enumerated
    uint32_t errorCode = 0; // an error's code
};

// What a received datagram carries.
struct Received {
    enum Kind { Ignored, IAm, ReadAck, SimpleAck, Error, Reject, Abort } kind = Ignored;
    BipMac source{};          // the B/IP source (of a forwarded NPDU: its original source)
    uint8_t bvllFunction = 0; // how it came: original unicast, original broadcast or forwarded
    uint8_t invokeId = 0;
    uint8_t service = 0;
    // IAm
    uint32_t deviceInstance = 0;
    uint32_t maxApdu = 0;
    uint32_t segmentation = 0;
    uint32_t vendorId = 0;
    // ReadAck: every value, and every property that the device reports an error for (a
    // ReadPropertyMultiple acknowledgement that answers one property twice is not read)
    std::vector<PropertyValue> values;
    std::vector<PropertyValue> propertyErrors;
    // Error, Reject, Abort
    uint32_t errorClass = 0;
    uint32_t errorCode = 0; // the reason for Reject and Abort

    // Back to Ignored with nothing read; the lists keep their room for the next reading.
    void Clear();
};

// Reads one datagram received from `sender`. Anything it cannot read completely is Ignored. Without
// valueTexts the values of an acknowledgement carry their numbers only (a poll has no use for the texts).
Received DecodeDatagram(const uint8_t* data, std::size_t length, const BipMac& sender, bool valueTexts = true);
// The same into `received` (cleared first), whose lists keep their room from an earlier reading: a poll
// loop reads answer after answer without allocating.
void DecodeDatagram(const uint8_t* data, std::size_t length, const BipMac& sender, bool valueTexts,
                    Received& received);
// An NPDU (what follows the BVLL header) read as DecodeDatagram reads an original unicast of it from no
// sender, into `received` (cleared first); bacnet_client_npdu.h has the form that returns it.
void DecodeNpduAsDatagram(const uint8_t* npdu, std::size_t length, bool valueTexts, Received& received);

} // namespace bacnet_client
