// Runs a socket test or load program inside a network namespace of its own: main() calls
// EnterPrivateLoopback first, which starts the program again under `unshare -n` with the loopback
// interface up and carrying 127.0.0.2 besides 127.0.0.1, so that the test's broadcasts never leave the
// machine. Also the UDP sockets that the tests and load programs talk to the server with.
#pragma once

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tessovane::test {

inline void EnterPrivateLoopback(int argc, char** argv) {
    if (const char* inside = std::getenv("TESSOVANE_IN_NETNS"); inside && std::string(inside) == "1")
        return;
    setenv("TESSOVANE_IN_NETNS", "1", 1);
    std::vector<char*> args = {
        const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("sh"),
        const_cast<char*>("-c"),
        const_cast<char*>("ip link set lo up && ip addr add 127.0.0.2/8 dev lo && exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    std::perror("unshare (a private network namespace needs root)");
    std::exit(1);
}

inline sockaddr_in Address(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A UDP socket bound to ip:port (0: any port), with SO_REUSEADDR so that it can sit beside the server's
// sockets, and SO_BROADCAST when asked. The socket is kept when the bind fails; bound tells.
inline int OpenUdpSocket(const char* ip, uint16_t port, bool& bound, bool broadcast = false) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (broadcast)
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in a = Address(ip, port);
    bound = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    return fd;
}

// The same for a load program, which cannot go on without it: exits when the bind fails.
inline int BoundUdpSocket(const char* ip, uint16_t port) {
    bool bound = false;
    const int fd = OpenUdpSocket(ip, port, bound);
    if (!bound) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

inline void SendDatagram(int fd, const uint8_t* data, std::size_t size, const char* ip, uint16_t port) {
    const sockaddr_in to = Address(ip, port);
    sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The receive buffers (octets of data: half of what SO_RCVBUF counts) of this process's UDP sockets
// bound to ip:port.
inline std::vector<int> ReceiveBuffersOf(const char* ip, uint16_t port) {
    const sockaddr_in wanted = Address(ip, port);
    std::vector<int> sizes;
    for (int fd = 0; fd < 1024; ++fd) {
        int type = 0;
        socklen_t length = sizeof type;
        sockaddr_in bound{};
        socklen_t boundLength = sizeof bound;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0 || bound.sin_family != AF_INET ||
            bound.sin_port != wanted.sin_port || bound.sin_addr.s_addr != wanted.sin_addr.s_addr)
            continue;
        int counted = 0;
        length = sizeof counted;
        getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &counted, &length);
        sizes.push_back(counted / 2);
    }
    return sizes;
}

} // namespace tessovane::test
