// The load program that the server benchmarks share: a client that keeps a number of confirmed
// requests in flight against a UDP target and times each answer, bare UDP echoes on the same loopback
// path, and the comparison that drives the server and the echoes in alternating slices, the fastest
// echo of each slice being the limit.
#pragma once

#include "private_loopback.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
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
// answer is at idOffset (7 in the server's replies, 8 in an echoed request). The client itself works in
// batches (one recvmmsg takes every answer that waits, one sendmmsg sends their replacements), so that
// with many requests in flight it costs less per request than any target it measures and the target,
// not the client, sets the rate.
inline Result Load(const char* target, uint16_t port, const std::vector<Bytes>& frames, unsigned inFlight,
                   double seconds, std::size_t idOffset) {
    constexpr unsigned kBatch = 64;
    const int fd = test::BoundUdpSocket("127.0.0.3", 0);
    // An answer missing for 200 ms counts as lost: the receive ends and the window starts again.
    const timeval wait{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to = test::Address(target, port);

    std::vector<Clock::time_point> sentAt(256);
    std::vector<bool> pending(256, false);
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    uint8_t nextId = 0;
    std::size_t next = 0;

    std::vector<Bytes> outgoing(kBatch);
    std::array<iovec, kBatch> sendVectors{};
    std::array<mmsghdr, kBatch> sends{};
    unsigned queued = 0;
    auto queue = [&] {
        while (pending[nextId])
            ++nextId;
        Bytes& frame = outgoing[queued];
        frame = frames[next++ % frames.size()];
        frame[8] = nextId;
        pending[nextId] = true;
        sendVectors[queued] = {frame.data(), frame.size()};
        sends[queued].msg_hdr = {};
        sends[queued].msg_hdr.msg_name = &to;
        sends[queued].msg_hdr.msg_namelen = sizeof to;
        sends[queued].msg_hdr.msg_iov = &sendVectors[queued];
        sends[queued].msg_hdr.msg_iovlen = 1;
        ++queued;
        ++nextId;
    };
    auto flush = [&] {
        const auto now = Clock::now();
        for (unsigned i = 0; i < queued; ++i)
            sentAt[outgoing[i][8]] = now;
        for (unsigned done = 0; done < queued;) {
            const int n = sendmmsg(fd, sends.data() + done, queued - done, 0);
            if (n <= 0)
                break; // a send that fails shows up as a lost answer
            done += static_cast<unsigned>(n);
        }
        queued = 0;
    };
    auto startWindow = [&] {
        std::fill(pending.begin(), pending.end(), false);
        for (unsigned i = 0; i < inFlight; ++i)
            queue();
        flush();
    };

    std::vector<std::array<uint8_t, 1600>> buffers(kBatch);
    std::array<iovec, kBatch> receiveVectors{};
    std::array<mmsghdr, kBatch> receives{};
    startWindow();
    Result result;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        for (unsigned i = 0; i < kBatch; ++i) {
            receiveVectors[i] = {buffers[i].data(), buffers[i].size()};
            receives[i].msg_hdr = {};
            receives[i].msg_hdr.msg_iov = &receiveVectors[i];
            receives[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = recvmmsg(fd, receives.data(), kBatch, MSG_WAITFORONE, nullptr);
        if (n <= 0) { // a lost datagram: start the window again
            ++result.lost;
            startWindow();
            continue;
        }
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            const uint8_t* answer = buffers[static_cast<std::size_t>(i)].data();
            if (receives[static_cast<std::size_t>(i)].msg_len <= idOffset)
                continue;
            const uint8_t id = answer[idOffset];
            if (!pending[id])
                continue;
            pending[id] = false;
            if (answer[6] >= 0x50)
                ++result.refused;
            latencies.push_back(std::chrono::duration<double, std::micro>(now - sentAt[id]).count());
            queue();
        }
        flush();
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

// The length of the server's answer to each request of a load, keyed by the request with its invoke id
// cleared: an echo answers with a datagram of that length (the request, then zeros), so that the
// loopback path and the client carry as many octets for the echo as for the server.
class AnswerLengths {
public:
    // A 64-bit FNV-1a hash of the request with octet 8 (the invoke id) left out: no allocation, a few
    // nanoseconds for the requests of these loads.
    static uint64_t Key(const uint8_t* request, std::size_t length) {
        uint64_t hash = 14695981039346656037ull;
        for (std::size_t i = 0; i < length; ++i) {
            hash ^= i == 8 ? 0 : request[i];
            hash *= 1099511628211ull;
        }
        return hash;
    }
    // Sends every distinct request once to the server and notes the length of its answer; exits when
    // one is not answered within a second.
    void Probe(const char* ip, uint16_t port, const std::vector<Bytes>& frames) {
        const int fd = test::BoundUdpSocket("127.0.0.3", 0);
        const timeval wait{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        uint8_t buffer[1600];
        for (const Bytes& frame : frames) {
            const uint64_t key = Key(frame.data(), frame.size());
            if (m_lengths.count(key))
                continue;
            test::SendDatagram(fd, frame.data(), frame.size(), ip, port);
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::fprintf(stderr, "the server did not answer a request of the load\n");
                std::exit(1);
            }
            m_lengths[key] = static_cast<std::size_t>(n);
        }
        close(fd);
    }
    // The length of the answer to request; its own length when the request was not probed.
    std::size_t Of(const uint8_t* request, std::size_t length) const {
        if (m_lengths.empty())
            return length;
        const auto found = m_lengths.find(Key(request, length));
        return found == m_lengths.end() ? length : found->second;
    }

private:
    std::unordered_map<uint64_t, std::size_t> m_lengths;
};

// A bare UDP echo thread: what the loopback path itself carries for the same frames, with no more
// work per datagram than the server does. Two shapes, since which is faster changes with the machine's
// load: Plain blocks in recvfrom and answers each datagram with sendto; Batched takes up to 16 waiting
// datagrams with one recvmmsg and answers them all with one sendmmsg. Each answer is as long as the
// server's answer to the same request (see AnswerLengths), set by the load program before it measures.
enum class EchoShape { Plain, Batched };

class Echo {
public:
    Echo(const char* ip, uint16_t port, EchoShape shape)
        : m_fd(test::BoundUdpSocket(ip, port)), m_shape(shape) {
        // The receive waits at most 100 ms, so that the thread sees the stop flag.
        const timeval wait{0, 100000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_thread = std::thread([this] { m_shape == EchoShape::Plain ? RunPlain() : RunBatched(); });
    }
    ~Echo() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    // Set while no load runs against this echo.
    void SetAnswerLengths(const AnswerLengths& lengths) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lengths = lengths;
    }

private:
    // The answer to a datagram of n octets in buffer: zeros after the request up to the answer's length.
    std::size_t Answer(uint8_t* buffer, std::size_t n, std::size_t room) {
        const std::size_t length = std::min(m_lengths.Of(buffer, n), room);
        if (length > n)
            std::fill(buffer + n, buffer + length, 0);
        return length;
    }
    void RunPlain() {
        uint8_t buffer[1600];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            sendto(m_fd, buffer, Answer(buffer, static_cast<std::size_t>(n), sizeof buffer), 0,
                   reinterpret_cast<const sockaddr*>(&from), length);
        }
    }
    void RunBatched() {
        constexpr unsigned kBatch = 16;
        static_assert(kBatch > 0);
        std::vector<std::array<uint8_t, 1600>> buffers(kBatch);
        std::array<iovec, kBatch> iov{};
        std::array<sockaddr_in, kBatch> from{};
        std::array<mmsghdr, kBatch> messages{};
        while (!m_stop) {
            for (unsigned i = 0; i < kBatch; ++i) {
                iov[i] = {buffers[i].data(), buffers[i].size()};
                messages[i].msg_hdr = {};
                messages[i].msg_hdr.msg_name = &from[i];
                messages[i].msg_hdr.msg_namelen = sizeof from[i];
                messages[i].msg_hdr.msg_iov = &iov[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = recvmmsg(m_fd, messages.data(), kBatch, MSG_WAITFORONE, nullptr);
            if (n <= 0)
                continue;
            // Each answer is the datagram itself, sent back to where it came from.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int i = 0; i < n; ++i)
                iov[i].iov_len = Answer(buffers[i].data(), messages[i].msg_len, buffers[i].size());
            sendmmsg(m_fd, messages.data(), static_cast<unsigned>(n), 0);
        }
    }
    int m_fd;
    EchoShape m_shape;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex; // m_lengths: set by the load program, read by the echo thread
    AnswerLengths m_lengths;
    std::thread m_thread;
};

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The slices of one target: the mean rate, the median p50 and p99 and the lost datagrams.
inline Result Combined(const std::vector<Result>& slices) {
    Result out;
    std::vector<double> p50, p99, mean;
    for (const Result& r : slices) {
        out.perSecond += r.perSecond / static_cast<double>(slices.size());
        out.lost += r.lost;
        out.refused += r.refused;
        p50.push_back(r.p50Us);
        p99.push_back(r.p99Us);
        mean.push_back(r.meanUs);
    }
    out.p50Us = Median(p50);
    out.p99Us = Median(p99);
    out.meanUs = Median(mean);
    return out;
}

// Where a load goes: the address and port, and where the invoke id sits in an answer (7 in the server's
// replies, 8 in an echoed request).
struct Target {
    const char* name;
    const char* ip;
    uint16_t port;
    std::size_t idOffset;
};

// The plain and the batched echo of every load program, on 127.0.0.4 and 127.0.0.5.
struct Echoes {
    explicit Echoes(uint16_t port)
        : plain("127.0.0.4", port, EchoShape::Plain),
          batched("127.0.0.5", port, EchoShape::Batched), targets{{"plain echo (recvfrom, sendto)",
                                                                   "127.0.0.4", port, 8},
                                                                  {"batched echo (recvmmsg, sendmmsg)",
                                                                   "127.0.0.5", port, 8}} {}
    // The echoes answer each request of frames with as many octets as the server at ip:port does.
    void MatchAnswers(const char* ip, uint16_t port, const std::vector<Bytes>& frames) {
        AnswerLengths lengths;
        lengths.Probe(ip, port, frames);
        plain.SetAnswerLengths(lengths);
        batched.SetAnswerLengths(lengths);
    }
    Echo plain;
    Echo batched;
    std::vector<Target> targets;
};

// The server against the fair limit: slices of a quarter second in which the server and every echo
// take the same load in turn (the order rotating from slice to slice, so that none always follows
// another); the limit of a slice is the fastest echo in it.
struct Comparison {
    Result server;
    std::vector<Result> echoes; // one per echo target
    Result limit;
    double ratio = 0;    // median over the slices of server rate / limit rate
    double p99Ratio = 0; // median over the slices of server p99 / limit p99
    int slices = 0;
};

inline Comparison Compare(const Target& server, const std::vector<Target>& echoes,
                          const std::vector<Bytes>& frames, unsigned inFlight, double seconds) {
    constexpr double kSlice = 0.25;
    Comparison out;
    out.slices = std::max(1, static_cast<int>(seconds / kSlice));
    std::vector<Target> targets = echoes;
    targets.insert(targets.begin(), server);
    std::vector<std::vector<Result>> results(targets.size());
    std::vector<Result> limits;
    std::vector<double> ratios, p99Ratios;
    for (int slice = 0; slice < out.slices; ++slice) {
        std::vector<Result> now(targets.size());
        for (std::size_t k = 0; k < targets.size(); ++k) {
            const std::size_t t = (k + static_cast<std::size_t>(slice)) % targets.size();
            now[t] = Load(targets[t].ip, targets[t].port, frames, inFlight, kSlice, targets[t].idOffset);
        }
        const Result& fastest =
            *std::max_element(now.begin() + 1, now.end(),
                              [](const Result& a, const Result& b) { return a.perSecond < b.perSecond; });
        limits.push_back(fastest);
        ratios.push_back(fastest.perSecond > 0 ? now[0].perSecond / fastest.perSecond : 0);
        p99Ratios.push_back(fastest.p99Us > 0 ? now[0].p99Us / fastest.p99Us : 0);
        for (std::size_t t = 0; t < targets.size(); ++t)
            results[t].push_back(now[t]);
    }
    out.server = Combined(results[0]);
    for (std::size_t t = 1; t < targets.size(); ++t)
        out.echoes.push_back(Combined(results[t]));
    out.limit = Combined(limits);
    out.ratio = Median(ratios);
    out.p99Ratio = Median(p99Ratios);
    return out;
}

inline void PrintLine(const char* name, unsigned inFlight, const Result& r) {
    std::printf("%-36s %2u in flight  %9.0f /s   mean %7.1f us   p50 %7.1f us   p99 %7.1f us%s\n", name,
                inFlight, r.perSecond, r.meanUs, r.p50Us, r.p99Us,
                r.lost ? "   (lost datagrams replaced)" : "");
    if (r.refused)
        std::printf("%-36s %u answers were refusals\n", "", r.refused);
}

// The server's line, each echo's, the limit's and the ratios against the limit.
inline void PrintComparison(const char* serverName, const std::vector<Target>& echoes, unsigned inFlight,
                            const Comparison& c) {
    PrintLine(serverName, inFlight, c.server);
    for (std::size_t i = 0; i < echoes.size(); ++i)
        PrintLine(echoes[i].name, inFlight, c.echoes[i]);
    PrintLine("fastest echo of each slice (limit)", inFlight, c.limit);
    std::printf("%-36s %2u in flight  rate %.2fx the limit, p99 %.2fx the limit's (medians of %d slices)\n",
                "", inFlight, c.ratio, c.p99Ratio, c.slices);
}

} // namespace tessovane::bench
