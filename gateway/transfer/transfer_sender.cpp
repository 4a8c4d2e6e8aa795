#include "transfer_sender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Closes the socket when the transfer ends, however it ends.
struct CSocket {
    int fd = -1;
    ~CSocket() {
        if (fd >= 0)
            close(fd);
    }
};

// The longest blocking read while an acknowledgement is awaited.
constexpr int kWaitSliceMs = 50;

} // namespace

bool IsBroadcastDestination(uint32_t nAddress, const std::vector<uint32_t>& broadcasts) {
    return nAddress == htonl(INADDR_BROADCAST) ||
           std::find(broadcasts.begin(), broadcasts.end(), nAddress) != broadcasts.end();
}

std::vector<uint32_t> InterfaceBroadcastAddresses() {
    std::vector<uint32_t> broadcasts;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return broadcasts;
    for (const ifaddrs* p = pList; p; p = p->ifa_next) {
        if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET && (p->ifa_flags & IFF_BROADCAST) &&
            p->ifa_broadaddr)
            broadcasts.push_back(reinterpret_cast<const sockaddr_in*>(p->ifa_broadaddr)->sin_addr.s_addr);
    }
    freeifaddrs(pList);
    return broadcasts;
}

ETransferResult SendTransferPackets(const std::string& strAddress,
                                    const std::vector<CTransferPacket>& packets,
                                    const CTransferOptions& options,
                                    const std::function<void(std::size_t, std::size_t)>& progress,
                                    const std::atomic<bool>* pCancel) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(options.nPort);
    if (inet_pton(AF_INET, strAddress.c_str(), &destination.sin_addr) != 1)
        return ETransferResult::SocketFailed;
    if (!FitsTransfer(packets.size()))
        return ETransferResult::TooLarge;
    CSocket sock;
    sock.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    if (sock.fd < 0 || setsockopt(sock.fd, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof nOn) != 0)
        return ETransferResult::SocketFailed;
    // The acknowledgement is waited for in a blocking read that wakes at least every 50 ms, so that a
    // cancel and the time-out are seen; one system call per read keeps the exchange close to what the
    // loopback path allows.
    const int nSliceMs = std::clamp(options.nAckTimeoutMs, 1, kWaitSliceMs);
    const timeval slice{0, static_cast<suseconds_t>(nSliceMs) * 1000};
    if (setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0)
        return ETransferResult::SocketFailed;
    // Replies count only from the gateway: the address and port sent to, or, for a broadcast, the first
    // one that acknowledges the header.
    const bool bBroadcast = IsBroadcastDestination(destination.sin_addr.s_addr, InterfaceBroadcastAddresses());
    std::optional<sockaddr_in> gateway;
    if (!bBroadcast)
        gateway = destination;

    uint8_t reply[5200];
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& bytes = packets[i].bytes;
        if (sendto(sock.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                   sizeof destination) < 0)
            return ETransferResult::NoAcknowledgement;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(options.nAckTimeoutMs);
        // A late or repeated reply to an earlier packet does not acknowledge this one (type and sequence
        // number must be this packet's), so replies left over from earlier packets are simply read past.
        bool bAcknowledged = false;
        while (!bAcknowledged) {
            if (pCancel && *pCancel)
                return ETransferResult::Cancelled;
            sockaddr_in from{};
            socklen_t nFromLength = sizeof from;
            const ssize_t nReceived =
                recvfrom(sock.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &nFromLength);
            if (nReceived <= 0) {
                if (std::chrono::steady_clock::now() >= deadline)
                    return ETransferResult::NoAcknowledgement;
                continue;
            }
            const bool bFromGateway = !gateway || (from.sin_addr.s_addr == gateway->sin_addr.s_addr &&
                                                   from.sin_port == gateway->sin_port);
            if (bFromGateway && IsRefusal(reply, static_cast<std::size_t>(nReceived), packets[i]))
                return ETransferResult::Refused;
            bAcknowledged =
                bFromGateway && IsAcknowledgement(reply, static_cast<std::size_t>(nReceived), packets[i]);
            if (bAcknowledged && !gateway)
                gateway = from;
            if (!bAcknowledged && std::chrono::steady_clock::now() >= deadline)
                return ETransferResult::NoAcknowledgement;
        }
        if (progress)
            progress(i + 1, packets.size());
    }
    return ETransferResult::Succeeded;
}
