/*
 * Opens a blocking TCP connection to the loopback address and writes bytes to it unchanged. The
 * caller owns the descriptor from ConnectLoopback and has to close it; SendAll leaves it open even
 * when it fails.
 */
#include "RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace ombrelux::webservice::testkit {

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        // A send may accept only part of the bytes; dropping that part lets the next round
        // continue behind it.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace ombrelux::webservice::testkit
