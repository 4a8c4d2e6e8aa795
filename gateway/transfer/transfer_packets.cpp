/*
 * Builds the datagrams of a transfer and reads them back, along with their replies.
 * BuildTransferPackets turns a digested text into the ordered list of header, data and end
 * packets; ParseTransferPacket is the receiver's counterpart and accepts a datagram only when its
 * size fits its type exactly. Sequence numbers come from the length of the list so far, so packets
 * must be made and appended in sending order.
 */
#include "transfer_packets.h"

#include "md5_hasher.h"

#include <algorithm>
#include <cstring>

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t n) {
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
}

uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint16_t NextSequence(const std::vector<CTransferPacket>& packets) {
    // The header gets 0 and the first data packet 1. The cast loses nothing up to
    // kMaxTransferBytes, where the end packet gets 65535.
    return static_cast<uint16_t>(packets.size());
}

} // namespace

bool CDigestBuffer::SetData(const void* pData, std::size_t nLength) {
    // The old bytes go first, so pData must not point into this buffer's own data.
    m_Data.clear();
    std::memset(m_Digest, 0, sizeof m_Digest);
    if (nLength == 0)
        return true;
    const auto* pBytes = static_cast<const uint8_t*>(pData);
    m_Data.assign(pBytes, pBytes + nLength);
    ComputeDigest();
    return true;
}

bool CDigestBuffer::ComputeDigest() {
    if (m_Data.empty())
        return false;
    CMd5Hasher hasher;
    hasher.Update(m_Data.data(), m_Data.size());
    hasher.Final(m_Digest);
    return true;
}

CTransferPacket MakeHeaderPacket(const std::vector<CTransferPacket>& packets, const CDigestBuffer& buffer) {
    CTransferPacket packet;
    packet.sequence = NextSequence(packets);
    auto& out = packet.bytes;
    out.reserve(kHeaderSize);
    out.push_back(kHeaderType);
    PutU16(out, packet.sequence);
    const uint32_t nLength = buffer.Size();
    // Bytes 3 to 6, high byte first: a length of 2500 is sent as 00 00 09 C4. The digest follows
    // at 7 and the name at 23, which makes 36 bytes in all.
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        out.push_back(static_cast<uint8_t>(nLength >> nShift));
    out.insert(out.end(), buffer.Digest(), buffer.Digest() + 16);
    out.insert(out.end(), kTransferName, kTransferName + sizeof kTransferName - 1);
    return packet;
}

CTransferPacket MakeDataPacket(const std::vector<CTransferPacket>& packets, const uint8_t* pBytes,
                               std::size_t nLength) {
    CTransferPacket packet;
    packet.sequence = NextSequence(packets);
    auto& out = packet.bytes;
    out.reserve(kDataHeaderSize + nLength);
    out.push_back(kDataType);
    PutU16(out, packet.sequence);
    // The length field has 16 bits, so a chunk must stay below 65536 bytes; BuildTransferPackets
    // passes at most kMaxChunk.
    PutU16(out, static_cast<uint16_t>(nLength));
    out.insert(out.end(), pBytes, pBytes + nLength);
    return packet;
}

CTransferPacket MakeEndPacket(const std::vector<CTransferPacket>& packets) {
    CTransferPacket packet;
    packet.sequence = NextSequence(packets);
    packet.bytes = {kEndType};
    PutU16(packet.bytes, packet.sequence);
    // A zero length gives the end packet the same five bytes as a data header, and the parser
    // insists on them.
    PutU16(packet.bytes, 0);
    return packet;
}

std::vector<CTransferPacket> BuildTransferPackets(const CDigestBuffer& buffer) {
    std::vector<CTransferPacket> packets;
    const auto& data = buffer.Data();
    // Room for the header, the end packet and a partly filled last chunk. 2500 bytes give 2 + 3 =
    // 5 packets: the header, chunks of 1018, 1018 and 464 bytes, and the end, numbered 0 to 4.
    packets.reserve(data.size() / kMaxChunk + 3);
    packets.push_back(MakeHeaderPacket(packets, buffer));
    for (std::size_t nOffset = 0; nOffset < data.size(); nOffset += kMaxChunk)
        packets.push_back(
            MakeDataPacket(packets, data.data() + nOffset, std::min(kMaxChunk, data.size() - nOffset)));
    packets.push_back(MakeEndPacket(packets));
    return packets;
}

bool IsAcknowledgement(const uint8_t* pBytes, std::size_t nLength, const CTransferPacket& packet) {
    // The length is tested first because the later conditions read up to byte 3.
    return nLength >= 4 && !packet.bytes.empty() && pBytes[0] == packet.bytes[0] &&
           GetU16(pBytes + 1) == packet.sequence && pBytes[3] == kAckMark;
}

bool IsRefusal(const uint8_t* pBytes, std::size_t nLength, const CTransferPacket& packet) {
    return nLength >= 4 && !packet.bytes.empty() && pBytes[0] == packet.bytes[0] &&
           GetU16(pBytes + 1) == packet.sequence && pBytes[3] == kNakMark;
}

std::vector<uint8_t> MakeAcknowledgement(uint8_t nType, uint16_t nSequence, uint8_t nMark) {
    std::vector<uint8_t> ack{nType};
    PutU16(ack, nSequence);
    ack.push_back(nMark);
    return ack;
}

std::optional<CReceivedPacket> ParseTransferPacket(const uint8_t* pBytes, std::size_t nLength) {
    if (nLength < kDataHeaderSize)
        return std::nullopt;
    CReceivedPacket packet;
    packet.type = pBytes[0];
    packet.sequence = GetU16(pBytes + 1);
    switch (packet.type) {
    case kHeaderType:
        // The size test comes first, so that the name comparison at byte 23 stays inside the
        // datagram.
        if (nLength != kHeaderSize || std::memcmp(pBytes + 23, kTransferName, sizeof kTransferName - 1) != 0)
            return std::nullopt;
        packet.length =
            uint32_t(pBytes[3]) << 24 | uint32_t(pBytes[4]) << 16 | uint32_t(pBytes[5]) << 8 | pBytes[6];
        std::memcpy(packet.digest, pBytes + 7, 16);
        return packet;
    case kDataType:
        packet.nChunk = GetU16(pBytes + 3);
        // The stated chunk length must account for the whole datagram: a chunk of 464 needs
        // exactly 469 bytes. Empty chunks are rejected.
        if (packet.nChunk == 0 || packet.nChunk > kMaxChunk || nLength != kDataHeaderSize + packet.nChunk)
            return std::nullopt;
        // Points into the caller's datagram, not to a copy, so it is valid only as long as those
        // bytes are.
        packet.pChunk = pBytes + kDataHeaderSize;
        return packet;
    case kEndType:
        if (nLength != kDataHeaderSize || GetU16(pBytes + 3) != 0)
            return std::nullopt;
        return packet;
    default:
        return std::nullopt;
    }
}
