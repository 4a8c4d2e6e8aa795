// The server among other traffic on its port, in a network namespace of its own (root).
//
// 1. ReadProperty with 1 request in flight (the load client of load_support.h on 127.0.0.3) alone, then
//    beside 2 000 datagrams per second that the datalink drops (a 1-octet datagram, a BVLC-Result, a
//    frame of another BVLL type, in turn) sent from 127.0.0.6, then beside 1 000 broadcast Who-Is per
//    second from 127.0.0.6 (each answered with an I-Am broadcast that comes back to the server). The
//    three take turns in slices of a quarter second; each ratio is the median over the slices of the
//    rate beside the traffic against the rate alone.
// 2. How long a broadcast waits: a broadcast Who-Is from a socket on the server's port (which hears the
//    broadcasts there) timed until the server's I-Am is heard, one at a time with a random pause of 2-8 ms between them, while the load client sends 0, 150
//    or 300 ReadProperty per second at an even pace; p50, p99 and the worst.
//
//   bench_server_traffic [seconds per ratio, default 3] [Who-Is per latency line, default 400]
#include "load_support.h"

#include "server_app.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <poll.h>
#include <random>
#include <thread>
#include <time.h>
#include <vector>

using namespace tessovane;
using namespace tessovane::bench;
using namespace tessovane::test;

namespace {

constexpr uint16_t kServerPort = 47808;

Bytes ReadRequest() {
    return {0x81, 0x0A, 0x00, 0x11, 0x01, 0x04, 0x00, 0x05, 0x00,
            0x0C, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x19, 0x55};
}
const Bytes kWhoIs = {0x81, 0x0B, 0x00, 0x08, 0x01, 0x00, 0x10, 0x08};

// Sends frames (in turn) to ip:port at `perSecond` on an even pace from a socket of its own bound to
// `from`, until destroyed; what comes back is read and thrown away.
class PacedSender {
public:
    PacedSender(const char* from, const char* ip, std::vector<Bytes> frames, double perSecond)
        : m_frames(std::move(frames)), m_ip(ip), m_perSecond(perSecond) {
        bool bound = false;
        m_fd = OpenUdpSocket(from, 0, bound, true);
        if (!bound) {
            std::perror("bind");
            std::exit(1);
        }
        if (perSecond > 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~PacedSender() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_fd);
    }

private:
    void Run() {
        const long stepNs = static_cast<long>(1e9 / m_perSecond);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        uint8_t sink[1600];
        for (std::size_t n = 0; !m_stop; ++n) {
            const Bytes& frame = m_frames[n % m_frames.size()];
            SendDatagram(m_fd, frame.data(), frame.size(), m_ip, kServerPort);
            while (recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
            next.tv_nsec += stepNs;
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }
    std::vector<Bytes> m_frames;
    const char* m_ip;
    double m_perSecond;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// ReadProperty requests with invoke ids that count up, for the paced load.
std::vector<Bytes> ReadRequests() {
    std::vector<Bytes> frames;
    for (int id = 0; id < 256; ++id) {
        Bytes frame = ReadRequest();
        frame[8] = static_cast<uint8_t>(id);
        frames.push_back(frame);
    }
    return frames;
}

void JunkRatios(double seconds) {
    const std::vector<Bytes> requests = {ReadRequest()};
    const std::vector<Bytes> junk = {{0x81}, {0x81, 0x00, 0x00, 0x06, 0x00, 0x00}, {0x82, 0x0A, 0x00, 0x08, 0x01, 0x00, 0x10, 0x08}};
    constexpr double kSlice = 0.25;
    const int slices = std::max(1, static_cast<int>(seconds / kSlice));
    std::vector<Result> alone, withJunk, withWhoIs;
    std::vector<double> junkRatios, whoIsRatios;
    for (int slice = 0; slice < slices; ++slice) {
        Result r[3];
        for (int k = 0; k < 3; ++k) {
            const int which = (k + slice) % 3;
            if (which == 0) {
                r[0] = Load("127.0.0.2", kServerPort, requests, 1, kSlice, 7);
            } else if (which == 1) {
                PacedSender sender("127.0.0.6", "127.0.0.2", junk, 2000);
                r[1] = Load("127.0.0.2", kServerPort, requests, 1, kSlice, 7);
            } else {
                PacedSender sender("127.0.0.6", "127.255.255.255", {kWhoIs}, 1000);
                r[2] = Load("127.0.0.2", kServerPort, requests, 1, kSlice, 7);
            }
        }
        alone.push_back(r[0]);
        withJunk.push_back(r[1]);
        withWhoIs.push_back(r[2]);
        junkRatios.push_back(r[0].perSecond > 0 ? r[1].perSecond / r[0].perSecond : 0);
        whoIsRatios.push_back(r[0].perSecond > 0 ? r[2].perSecond / r[0].perSecond : 0);
    }
    std::printf("ReadProperty, 1 in flight, %.1f s per line in slices of %.2f s\n", seconds, kSlice);
    PrintLine("alone", 1, Combined(alone));
    PrintLine("beside 2 000 dropped datagrams/s", 1, Combined(withJunk));
    PrintLine("beside 1 000 broadcast Who-Is/s", 1, Combined(withWhoIs));
    std::printf("junk ratio (rate beside / rate alone, median of %d slices): dropped datagrams %.2f, "
                "Who-Is %.2f\n\n",
                slices, Median(junkRatios), Median(whoIsRatios));
}

void WakeLatency(int samples) {
    // The prober hears broadcasts on the port beside the server's own sockets.
    bool bound = false;
    const int fd = OpenUdpSocket("0.0.0.0", kServerPort, bound, true);
    if (!bound) {
        std::perror("bind");
        std::exit(1);
    }
    std::mt19937 random(38);
    std::uniform_int_distribution<int> pauseUs(2000, 8000);
    std::printf("broadcast Who-Is until the I-Am is heard, %d per line\n", samples);
    for (double rate : {0.0, 150.0, 300.0}) {
        PacedSender load("127.0.0.3", "127.0.0.2", ReadRequests(), rate);
        std::vector<double> latencies;
        unsigned unanswered = 0;
        uint8_t buffer[1600];
        while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            const auto sent = Clock::now();
            SendDatagram(fd, kWhoIs.data(), kWhoIs.size(), "127.255.255.255", kServerPort);
            bool heard = false;
            while (!heard) {
                const auto left = std::chrono::milliseconds(200) - (Clock::now() - sent);
                pollfd p{fd, POLLIN, 0};
                if (left.count() <= 0 ||
                    poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1) <= 0)
                    break;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                // The server's I-Am (its own address, APDU 0x10 0x00); the prober's Who-Is comes back too.
                heard = n > 13 && from.sin_addr.s_addr == htonl(0x7F000002) && buffer[1] == 0x0B &&
                        buffer[10] == 0x10 && buffer[11] == 0x00;
            }
            if (heard)
                latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            else
                ++unanswered;
        }
        std::sort(latencies.begin(), latencies.end());
        const auto at = [&](double q) {
            return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
        };
        std::printf("Who-Is -> I-Am beside %3.0f ReadProperty/s   p50 %8.1f us   p99 %8.1f us   worst %8.1f us%s\n",
                    rate, at(0.5), at(0.99), latencies.empty() ? 0.0 : latencies.back(),
                    unanswered ? "   (some unanswered within 200 ms)" : "");
        if (unanswered)
            std::printf("%u Who-Is unanswered\n", unanswered);
    }
    close(fd);
}

} // namespace

int main(int argc, char** argv) {
    EnterPrivateLoopback(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int samples = argc > 2 ? std::atoi(argv[2]) : 400;

    setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
    theApp.SetObjectSize(0, 16);
    theApp.SetTagHandle(0, 0, 1);
    theApp.StartServer(1, kServerPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker opens and announces itself

    JunkRatios(seconds);
    WakeLatency(samples);
    theApp.StopServer();
    return 0;
}
