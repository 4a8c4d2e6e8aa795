// The project transfer to a gateway over UDP: a header packet with the length and MD5 digest of the
// project text, data packets of at most 1018 bytes and an end packet, each acknowledged before the next
// one is sent. Numbers on the wire are big-endian. Used by the studio's upload and by the gateway role of
// the runtime, which receives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The gateway listens for the transfer on this UDP port.
inline constexpr uint16_t kTransferPort = 21818;
// The largest chunk of the project text in one data packet.
inline constexpr std::size_t kMaxChunk = 1018;
inline constexpr std::size_t kHeaderSize = 36;
inline constexpr std::size_t kDataHeaderSize = 5;
inline constexpr uint8_t kHeaderType = 1;
inline constexpr uint8_t kDataType = 2;
inline constexpr uint8_t kEndType = 3;
// Byte 3 of an acknowledgement, and of the gateway's refusal (of a header announcing too much, or of a
// completed transfer whose length, digest or text is wrong).
inline constexpr uint8_t kAckMark = 6;
inline constexpr uint8_t kNakMark = 0x15;
// Sequence numbers are 16 bits and the end packet's is the number of data packets + 1, so a transfer
// carries at most 65534 data packets.
inline constexpr std::size_t kMaxTransferBytes = std::size_t{65534} * kMaxChunk;
// The name the header carries, without terminator.
inline constexpr char kTransferName[] = "DriverManager";

// One datagram of the transfer.
struct CTransferPacket {
    std::vector<uint8_t> bytes;
    uint16_t sequence = 0;
};

// An owned copy of the project bytes with their MD5 digest.
class CDigestBuffer {
public:
    // Copies the bytes and computes their digest; an empty block leaves the buffer empty (digest zero).
    bool SetData(const void* pData, std::size_t nLength);
    // Digests the block again; false for an empty buffer.
    bool ComputeDigest();
    const std::vector<uint8_t>& Data() const { return m_Data; }
    uint32_t Size() const { return static_cast<uint32_t>(m_Data.size()); }
    const uint8_t* Digest() const { return m_Digest; }

private:
    std::vector<uint8_t> m_Data;
    uint8_t m_Digest[16] = {};
};

// Each packet's sequence number is the number of packets already in the list.
CTransferPacket MakeHeaderPacket(const std::vector<CTransferPacket>& packets, const CDigestBuffer& buffer);
CTransferPacket MakeDataPacket(const std::vector<CTransferPacket>& packets, const uint8_t* pBytes,
                               std::size_t nLength);
CTransferPacket MakeEndPacket(const std::vector<CTransferPacket>& packets);
// Header, ceil(L / 1018) data packets and the end packet of a project text.
std::vector<CTransferPacket> BuildTransferPackets(const CDigestBuffer& buffer);

// Whether a reply acknowledges the packet: at least 4 bytes, byte 0 the packet's type, bytes 1-2 its
// sequence number and byte 3 the acknowledgement mark. A late or repeated reply to another packet does
// not count, so a transfer is never taken as done before the gateway has answered its end packet.
bool IsAcknowledgement(const uint8_t* pBytes, std::size_t nLength, const CTransferPacket& packet);
// Whether a reply is the gateway's refusal of the packet: as an acknowledgement, with the refusal mark.
bool IsRefusal(const uint8_t* pBytes, std::size_t nLength, const CTransferPacket& packet);
std::vector<uint8_t> MakeAcknowledgement(uint8_t nType, uint16_t nSequence, uint8_t nMark = kAckMark);

// A packet as the receiver reads it; nullopt for a datagram that is none of the three.
struct CReceivedPacket {
    uint8_t type = 0;
    uint16_t sequence = 0;
    uint32_t length = 0;             // header: the length of the project text
    uint8_t digest[16] = {};         // header
    const uint8_t* pChunk = nullptr; // data
    std::size_t nChunk = 0;          // data
};
std::optional<CReceivedPacket> ParseTransferPacket(const uint8_t* pBytes, std::size_t nLength);
