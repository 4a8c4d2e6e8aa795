// ReadProperty requests answered per second by one server on loopback, with 1 and with 16 requests in
// flight, and their p50 and p99 latency; in the same run a bare UDP echo on the same loopback path
// gives the physical limit. Runs in a network namespace of its own (root), so nothing leaves the
// machine.
//
//   bench_server_read [seconds per measurement, default 3]
#include "private_loopback.h"

#include "server_app.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tessovane;
using namespace tessovane::test;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kServerPort = 47808;
constexpr uint16_t kEchoPort = 47809;

sockaddr_in Address(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

int BoundSocket(const char* ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = Address(ip, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

// The request of the load: a ReadProperty of analog input 0's present value in a BVLL frame; octet
// 8 (the invoke id) is set per request.
Bytes RequestFrame() {
    return {0x81, 0x0A, 0x00, 0x11, 0x01, 0x04, 0x00, 0x05, 0x00,
            0x0C, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x19, 0x55};
}

struct Result {
    double perSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    unsigned lost = 0;
};

// Keeps `inFlight` requests outstanding against target for `seconds`; the invoke id of a reply is at
// idOffset (octet 7 of the server's ReadProperty-ACK frame, octet 8 of the echoed request).
Result Load(const char* target, uint16_t port, unsigned inFlight, double seconds, std::size_t idOffset) {
    const int fd = BoundSocket("127.0.0.3", 0);
    const sockaddr_in to = Address(target, port);
    Bytes frame = RequestFrame();
    std::vector<Clock::time_point> sentAt(256);
    std::vector<bool> pending(256, false);
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    uint8_t nextId = 0;
    auto send = [&] {
        while (pending[nextId])
            ++nextId;
        frame[8] = nextId;
        pending[nextId] = true;
        sentAt[nextId] = Clock::now();
        sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ++nextId;
    };
    for (unsigned i = 0; i < inFlight; ++i)
        send();
    Result result;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    uint8_t buffer[1600];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) { // a lost datagram: send a replacement
            ++result.lost;
            std::fill(pending.begin(), pending.end(), false);
            for (unsigned i = 0; i < inFlight; ++i)
                send();
            continue;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= static_cast<ssize_t>(idOffset))
            continue;
        const uint8_t id = buffer[idOffset];
        if (!pending[id])
            continue;
        pending[id] = false;
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sentAt[id]).count());
        send();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    std::sort(latencies.begin(), latencies.end());
    result.perSecond = static_cast<double>(latencies.size()) / elapsed;
    if (!latencies.empty()) {
        result.p50Us = latencies[latencies.size() / 2];
        result.p99Us = latencies[latencies.size() * 99 / 100];
    }
    return result;
}

// A bare UDP echo: what the loopback path itself can carry.
class Echo {
public:
    Echo() : m_fd(BoundSocket("127.0.0.4", kEchoPort)), m_thread([this] { Run(); }) {}
    ~Echo() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }

private:
    void Run() {
        uint8_t buffer[1600];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0)
                sendto(m_fd, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from),
                       length);
        }
    }
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void Print(const char* name, unsigned inFlight, const Result& r) {
    std::printf("%-28s %2u in flight  %10.0f /s   p50 %7.1f us   p99 %7.1f us%s\n", name, inFlight,
                r.perSecond, r.p50Us, r.p99Us, r.lost ? "   (lost datagrams replaced)" : "");
}

} // namespace

int main(int argc, char** argv) {
    EnterPrivateLoopback(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
    theApp.SetObjectSize(0, 16);
    theApp.SetTagHandle(0, 0, 1);
    theApp.StartServer(1, kServerPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker opens and announces itself
    Echo echo;

    std::printf("ReadProperty of one analog input's present value, %.1f s per line\n", seconds);
    for (unsigned inFlight : {1u, 16u}) {
        const Result server = Load("127.0.0.2", kServerPort, inFlight, seconds, 7);
        const Result limit = Load("127.0.0.4", kEchoPort, inFlight, seconds, 8);
        Print("server ReadProperty", inFlight, server);
        Print("UDP echo (limit)", inFlight, limit);
        std::printf("%-28s %2u in flight  %9.0f%% of the echo rate (goal: at least 50%%)\n", "", inFlight,
                    100.0 * server.perSecond / limit.perSecond);
    }
    theApp.StopServer();
    return 0;
}
