// The sending side of the project transfer: one packet at a time, each acknowledged before the next
// one goes out (stop-and-wait). A packet without an acknowledgement within the time-out ends the
// transfer; nothing is sent again.
#pragma once

#include "transfer_packets.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct CTransferOptions {
    uint16_t nPort = kTransferPort;
    int nAckTimeoutMs = 5000;
};

// Refused: the gateway answered a packet with its refusal (the transfer ends at once).
enum class ETransferResult { Succeeded, NoAcknowledgement, SocketFailed, Cancelled, TooLarge, Refused };

// Whether a transfer of this many packets can be numbered by 16-bit sequence numbers.
inline bool FitsTransfer(std::size_t nPackets) {
    return nPackets <= std::size_t{65536};
}

// Whether an address (network order) is the limited broadcast address or one of the broadcast addresses.
bool IsBroadcastDestination(uint32_t nAddress, const std::vector<uint32_t>& broadcasts);
// The broadcast addresses (network order) of this machine's IPv4 interfaces.
std::vector<uint32_t> InterfaceBroadcastAddresses();

// Sends the packets to strAddress (a dotted IPv4 address; a broadcast address of an interface is
// allowed). Packets that 16-bit sequence numbers cannot number are refused before anything is sent. The
// acknowledgement is read as soon as it arrives; a reply counts only from the address and port sent to,
// or, for a broadcast, from the one that acknowledged the header. progress(sent, total) is called after each acknowledged
// packet on the sending thread; pCancel, when set, ends the transfer within 50 ms.
ETransferResult SendTransferPackets(const std::string& strAddress,
                                    const std::vector<CTransferPacket>& packets,
                                    const CTransferOptions& options,
                                    const std::function<void(std::size_t, std::size_t)>& progress = {},
                                    const std::atomic<bool>* pCancel = nullptr);
