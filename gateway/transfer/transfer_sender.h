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

enum class ETransferResult { Succeeded, NoAcknowledgement, SocketFailed, Cancelled };

// Sends the packets to strAddress (a dotted IPv4 address; a broadcast address is allowed). The
// acknowledgement is read as soon as it arrives; replies from another address than the one sent to are
// ignored, except for a broadcast address. progress(sent, total) is called after each acknowledged
// packet on the sending thread; pCancel, when set, ends the transfer within 50 ms.
ETransferResult SendTransferPackets(const std::string& strAddress,
                                    const std::vector<CTransferPacket>& packets,
                                    const CTransferOptions& options,
                                    const std::function<void(std::size_t, std::size_t)>& progress = {},
                                    const std::atomic<bool>* pCancel = nullptr);
