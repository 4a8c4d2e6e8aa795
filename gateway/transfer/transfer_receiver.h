// The receiving side of the project transfer, as a gateway runs it: one transfer at a time, taken from
// the address and port that sent its header. While it runs, packets of other addresses are ignored (also
// a header) until the transfer ends or has heard nothing from its sender for the idle time, which every
// packet of the transfer renews. A header from the sender's own address (a retry of a cancelled or
// failed upload comes from a new port) takes over at once. At the end packet the text is kept only when
// its length and digest match the header and it reads as a project. Plain state without sockets, so that
// every datagram's effect can be checked directly.
#pragma once

#include "md5_hasher.h"
#include "transfer_packets.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The address (network order) and port (host order) a datagram came from.
struct CTransferPeer {
    uint32_t nAddress = 0;
    uint16_t nPort = 0;
    bool operator==(const CTransferPeer&) const = default;
};

enum class EReceiveEvent {
    None,        // nothing worth telling (a packet of the running transfer, or one that was ignored)
    Started,     // a header began a transfer
    TooLarge,    // a header announced more than the largest project
    Mismatch,    // the end packet found the length or the digest wrong
    NotAProject, // the end packet found a text that does not read as a project
    Received,    // the end packet completed a project
};

struct CReceiveStep {
    std::vector<uint8_t> ack; // the reply to send to the datagram's sender; empty: none
    EReceiveEvent event = EReceiveEvent::None;
};

class CTransferReceiver {
public:
    using Clock = std::chrono::steady_clock;
    // A transfer whose sender has been silent this long is abandoned: shorter than the 5 s the sender
    // waits for an acknowledgement, so that a sender that gave up finds the gateway free again.
    static constexpr std::chrono::seconds kIdleTimeout{4};

    // isProject tells whether a complete text reads as a project; without one every text does.
    explicit CTransferReceiver(std::function<bool(const std::string&)> isProject = {})
        : m_IsProject(std::move(isProject)) {}

    CReceiveStep Handle(const uint8_t* pBytes, std::size_t nLength, const CTransferPeer& from, Clock::time_point now);
    // Digests the chunk taken last. A gateway calls it once the acknowledgement is out, so that the
    // digest is worked on while the sender sends the next packet; the next datagram settles it anyway.
    void Settle();
    // The text of the last completed transfer, moved out (empty when none is waiting).
    std::string TakeProject() { return std::exchange(m_strCompleted, std::string()); }
    bool Receiving(Clock::time_point now) const { return m_bReceiving && now - m_LastHeard < kIdleTimeout; }

private:
    CReceiveStep OnHeader(const CReceivedPacket& packet, const CTransferPeer& from, Clock::time_point now);
    CReceiveStep OnData(const CReceivedPacket& packet);
    CReceiveStep OnEnd(const CReceivedPacket& packet);

    std::function<bool(const std::string&)> m_IsProject;
    bool m_bReceiving = false;
    CTransferPeer m_Sender;
    Clock::time_point m_LastHeard;
    uint32_t m_nExpected = 0;
    uint8_t m_Digest[16] = {};
    uint16_t m_nNextSequence = 0;
    std::string m_strIncoming;
    CMd5Hasher m_Hasher;         // of the chunks taken so far, but for the last m_nUnhashed bytes
    std::size_t m_nUnhashed = 0;
    std::string m_strCompleted;
};
