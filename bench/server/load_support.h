// The load program that the server benchmarks share: a client that keeps a number of confirmed
// requests in flight against a UDP target and times each answer, and a bare UDP echo on the same
// loopback path that gives the limit of the path in the same run.
#pragma once

#include "private_loopback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <thread>
#include <vector>

namespace tessovane::bench {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Result {
    double perSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    double meanUs = 0;
    unsigned lost = 0;
    unsigned refused = 0; // Error, Reject or Abort answers
};

// Keeps `inFlight` requests outstanding against target for `seconds` from 127.0.0.3; request n is
// frames[n % size], a confirmed request in a BVLL frame whose invoke id is octet 8. The invoke id of an
// answer is at idOffset (7 in the server's replies, 8 in an echoed request).
inline Result Load(const char* target, uint16_t port, const std::vector<Bytes>& frames, unsigned inFlight,
                   double seconds, std::size_t idOffset) {
    const int fd = test::BoundUdpSocket("127.0.0.3", 0);
    std::vector<Clock::time_point> sentAt(256);
    std::vector<bool> pending(256, false);
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    uint8_t nextId = 0;
    std::size_t next = 0;
    Bytes frame;
    auto send = [&] {
        while (pending[nextId])
            ++nextId;
        frame = frames[next++ % frames.size()];
        frame[8] = nextId;
        pending[nextId] = true;
        sentAt[nextId] = Clock::now();
        test::SendDatagram(fd, frame.data(), frame.size(), target, port);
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
        if (poll(&p, 1, 200) <= 0) { // a lost datagram: start the window again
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
        if (buffer[6] >= 0x50)
            ++result.refused;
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
        double sum = 0;
        for (double l : latencies)
            sum += l;
        result.meanUs = sum / static_cast<double>(latencies.size());
    }
    return result;
}

// A bare UDP echo on 127.0.0.4: what the loopback path itself carries for the same frames.
class Echo {
public:
    explicit Echo(uint16_t port)
        : m_fd(test::BoundUdpSocket("127.0.0.4", port)), m_thread([this] { Run(); }) {}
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

} // namespace tessovane::bench
