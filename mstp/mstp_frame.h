// MS/TP frames as they travel on the RS-485 line: the two preamble octets 0x55 0xFF, frame type,
// destination and source address, data length (two octets, most significant first), header CRC-8,
// then, when the length is not zero, the data and its CRC-16 (least significant octet first).
// Pure functions, used by the master node, the receiver and the simulated bus of the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mstp {

enum class EFrameType : uint8_t {
    Token = 0,
    PollForMaster = 1,
    ReplyToPollForMaster = 2,
    TestRequest = 3,
    TestResponse = 4,
    DataExpectingReply = 5,
    DataNotExpectingReply = 6,
    ReplyPostponed = 7,
};

inline constexpr uint8_t kPreamble1 = 0x55;
inline constexpr uint8_t kPreamble2 = 0xFF;
inline constexpr uint8_t kBroadcast = 255;
// Masters use the addresses 0..127; slaves may use up to 254.
inline constexpr uint8_t kMaxMasterAddress = 127;
// The largest data field of the frame types 0..7 (an NPDU of a 480-octet APDU).
inline constexpr std::size_t kMaxData = 501;
inline constexpr std::size_t kHeaderLength = 8; // preamble, five header octets, header CRC
inline constexpr std::size_t kMaxFrame = kHeaderLength + kMaxData + 2;
// What a receiver's running CRCs hold after a correct header or data field with its CRC octets.
inline constexpr uint8_t kHeaderCrcRemainder = 0x55;
inline constexpr uint16_t kDataCrcRemainder = 0xF0B8;
inline constexpr uint8_t kHeaderCrcInitial = 0xFF;
inline constexpr uint16_t kDataCrcInitial = 0xFFFF;

// One step of the header CRC (polynomial x^8 + x^7 + 1, least significant bit first).
uint8_t HeaderCrc(uint8_t crc, uint8_t octet);
// One step of the data CRC (CRC-CCITT, x^16 + x^12 + x^5 + 1, least significant bit first).
uint16_t DataCrc(uint16_t crc, uint8_t octet);

// A received or queued frame.
struct CMstpFrame {
    EFrameType eType = EFrameType::Token;
    uint8_t nDestination = 0;
    uint8_t nSource = 0;
    std::vector<uint8_t> data;
};

// The frame's octets, appended to out; false (out unchanged) when the data is longer than kMaxData.
bool EncodeFrame(EFrameType type, uint8_t destination, uint8_t source, std::span<const uint8_t> data,
                 std::vector<uint8_t>& out);
// The octets a frame with `dataLength` data octets takes on the line.
constexpr std::size_t FrameOctets(std::size_t dataLength) {
    return kHeaderLength + (dataLength ? dataLength + 2 : 0);
}

// Readable name of a frame type, for logs.
const char* FrameTypeName(uint8_t type);

} // namespace mstp
