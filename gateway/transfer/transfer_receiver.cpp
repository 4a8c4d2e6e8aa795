/*
 * Takes a transfer datagram by datagram and answers each with a reply and an event. Handle drops
 * what does not parse or comes from the wrong sender, then passes the packet on: OnHeader resets
 * the state, OnData appends in sequence and OnEnd checks the whole text. Digesting runs one chunk
 * behind: OnData only notes the chunk's size, and Settle feeds it to the hasher later.
 */
#include "transfer_receiver.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kReserveLimit = std::size_t{4} << 20;

} // namespace

CReceiveStep CTransferReceiver::Handle(const uint8_t* pBytes, std::size_t nLength, const CTransferPeer& from,
                                       Clock::time_point now) {
    // Must come before OnData can overwrite m_nUnhashed, or the previous chunk would be missing
    // from the digest.
    Settle();
    const auto packet = ParseTransferPacket(pBytes, nLength);
    if (!packet)
        return {};
    if (Receiving(now) && !(from == m_Sender) &&
        !(packet->type == kHeaderType && from.nAddress == m_Sender.nAddress))
        return {}; // another sender while a transfer runs: only its own address may start afresh
    if (packet->type == kHeaderType)
        return OnHeader(*packet, from, now);
    // Once the idle time has passed, data cannot revive the transfer; a new header is needed.
    if (!Receiving(now))
        return {};
    m_LastHeard = now;
    return packet->type == kDataType ? OnData(*packet) : OnEnd(*packet);
}

CReceiveStep CTransferReceiver::OnHeader(const CReceivedPacket& packet, const CTransferPeer& from,
                                         Clock::time_point now) {
    // The running transfer is dropped before the length is checked, so a refused header ends it
    // too.
    m_bReceiving = false;
    m_strIncoming.clear();
    // The bytes it counted were just cleared; a later Settle would otherwise read outside the
    // text.
    m_nUnhashed = 0;
    if (packet.length > kMaxTransferBytes)
        return {MakeAcknowledgement(kHeaderType, packet.sequence, kNakMark), EReceiveEvent::TooLarge};
    m_bReceiving = true;
    m_Sender = from;
    m_LastHeard = now;
    m_nExpected = packet.length;
    std::memcpy(m_Digest, packet.digest, sizeof m_Digest);
    m_nNextSequence = 1;
    m_Hasher.Init();
    // Room for a usual project at once; an announced length is only a claim of the sender's.
    m_strIncoming.reserve(std::min<std::size_t>(packet.length, kReserveLimit));
    return {MakeAcknowledgement(kHeaderType, packet.sequence), EReceiveEvent::Started};
}

CReceiveStep CTransferReceiver::OnData(const CReceivedPacket& packet) {
    // With 3 expected, packet 3 is appended if it stays within the announced length. A repeated 2
    // is acknowledged again but not appended, since its first reply may have been lost; 1 or 4
    // gets no answer.
    const bool bNext =
        packet.sequence == m_nNextSequence && m_strIncoming.size() + packet.nChunk <= m_nExpected;
    if (bNext) {
        m_strIncoming.append(reinterpret_cast<const char*>(packet.pChunk), packet.nChunk);
        m_nUnhashed = packet.nChunk;
        ++m_nNextSequence;
    } else if (packet.sequence == 0 || packet.sequence + 1 != m_nNextSequence) {
        return {}; // neither the next packet nor a repeat of the last data packet (0 is the header's)
    }
    return {MakeAcknowledgement(kDataType, packet.sequence), EReceiveEvent::None};
}

CReceiveStep CTransferReceiver::OnEnd(const CReceivedPacket& packet) {
    // The end packet counts only when every data packet before it was taken: after three of them
    // it must carry 4.
    if (packet.sequence != m_nNextSequence)
        return {};
    Settle();
    m_bReceiving = false;
    uint8_t digest[16];
    m_Hasher.Final(digest);
    std::string strText = std::exchange(m_strIncoming, std::string());
    if (strText.size() != m_nExpected || std::memcmp(digest, m_Digest, sizeof digest) != 0)
        return {MakeAcknowledgement(kEndType, packet.sequence, kNakMark), EReceiveEvent::Mismatch};
    if (m_IsProject && !m_IsProject(strText))
        return {MakeAcknowledgement(kEndType, packet.sequence, kNakMark), EReceiveEvent::NotAProject};
    // Replaces an earlier project that nobody has taken yet.
    m_strCompleted = std::move(strText);
    return {MakeAcknowledgement(kEndType, packet.sequence), EReceiveEvent::Received};
}

void CTransferReceiver::Settle() {
    if (m_nUnhashed == 0)
        return;
    // The waiting chunk is the tail of the text: with 2036 bytes held and 1018 waiting, hashing
    // starts at offset 1018.
    m_Hasher.Update(reinterpret_cast<const uint8_t*>(m_strIncoming.data()) + m_strIncoming.size() - m_nUnhashed,
                    m_nUnhashed);
    m_nUnhashed = 0;
}
