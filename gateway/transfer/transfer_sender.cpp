#include "transfer_sender.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

bool IsBroadcast(in_addr_t address) {
    return (ntohl(address) & 0xff) == 0xff;
}

} // namespace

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
    CSocket sock;
    sock.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    if (sock.fd < 0 || setsockopt(sock.fd, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof nOn) != 0)
        return ETransferResult::SocketFailed;
    const bool bBroadcast = IsBroadcast(destination.sin_addr.s_addr);

    uint8_t reply[5200];
    auto drain = [&] {
        while (recv(sock.fd, reply, sizeof reply, MSG_DONTWAIT) > 0) {
        }
    };
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // A late or repeated reply to an earlier packet does not acknowledge this one.
        drain();
        const auto& bytes = packets[i].bytes;
        if (sendto(sock.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                   sizeof destination) < 0)
            return ETransferResult::NoAcknowledgement;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(options.nAckTimeoutMs);
        bool bAcknowledged = false;
        while (!bAcknowledged) {
            if (pCancel && *pCancel)
                return ETransferResult::Cancelled;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return ETransferResult::NoAcknowledgement;
            pollfd descriptor{sock.fd, POLLIN, 0};
            if (poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count(), 50))) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t nFromLength = sizeof from;
            const ssize_t nReceived =
                recvfrom(sock.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &nFromLength);
            if (nReceived <= 0)
                continue;
            if (!bBroadcast && from.sin_addr.s_addr != destination.sin_addr.s_addr)
                continue;
            bAcknowledged = IsAcknowledgement(reply, static_cast<std::size_t>(nReceived), packets[i]);
        }
        if (progress)
            progress(i + 1, packets.size());
    }
    return ETransferResult::Succeeded;
}
