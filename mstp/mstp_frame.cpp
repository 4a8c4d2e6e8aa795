/*
 * Builds MS/TP frames octet by octet and names their types. EncodeFrame runs HeaderCrc over the
 * five header octets and DataCrc over the data, starting each from its initial value and sending
 * the complement of the result.
 */
#include "mstp_frame.h"

namespace mstp {

// The octet is folded in, then eight shifts each apply the bit-reversed polynomial when a 1 drops
// out. From 0xFF, the octet 0x00 gives 0x55.
uint8_t HeaderCrc(uint8_t crc, uint8_t octet) {
    crc ^= octet;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x81) : static_cast<uint8_t>(crc >> 1);
    return crc;
}

uint16_t DataCrc(uint16_t crc, uint8_t octet) {
    crc ^= octet;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

bool EncodeFrame(EFrameType type, uint8_t destination, uint8_t source, std::span<const uint8_t> data,
                 std::vector<uint8_t>& out) {
    // Checked before anything is appended, so a refusal leaves out as it was.
    if (data.size() > kMaxData)
        return false;
    // The length goes high octet first: 501 is sent as 01 F5.
    const uint8_t header[5] = {static_cast<uint8_t>(type), destination, source,
                               static_cast<uint8_t>(data.size() >> 8),
                               static_cast<uint8_t>(data.size() & 0xFF)};
    out.reserve(out.size() + FrameOctets(data.size()));
    out.push_back(kPreamble1);
    out.push_back(kPreamble2);
    uint8_t headerCrc = kHeaderCrcInitial;
    for (uint8_t octet : header) {
        out.push_back(octet);
        headerCrc = HeaderCrc(headerCrc, octet);
    }
    // The complement makes a receiver that runs its CRC over this octet too end at
    // kHeaderCrcRemainder.
    out.push_back(static_cast<uint8_t>(~headerCrc));
    // A frame without data ends here after eight octets, with no data CRC.
    if (data.empty())
        return true;
    uint16_t dataCrc = kDataCrcInitial;
    for (uint8_t octet : data) {
        out.push_back(octet);
        dataCrc = DataCrc(dataCrc, octet);
    }
    dataCrc = static_cast<uint16_t>(~dataCrc);
    // Low octet first, unlike the length; the receiver's CRC reaches kDataCrcRemainder only in
    // this order.
    out.push_back(static_cast<uint8_t>(dataCrc & 0xFF));
    out.push_back(static_cast<uint8_t>(dataCrc >> 8));
    return true;
}

const char* FrameTypeName(uint8_t type) {
    static const char* const kNames[] = {"Token",
                                         "Poll For Master",
                                         "Reply To Poll For Master",
                                         "Test Request",
                                         "Test Response",
                                         "BACnet Data Expecting Reply",
                                         "BACnet Data Not Expecting Reply",
                                         "Reply Postponed"};
    // The names are indexed by the type value, so their order must match EFrameType; 8 and above
    // fall outside the table.
    return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "unknown frame type";
}

} // namespace mstp
