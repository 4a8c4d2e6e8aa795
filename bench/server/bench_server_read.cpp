// ReadProperty requests answered per second by one server on loopback, with 1 and with 16 requests in
// flight, and their p50 and p99 latency; in the same run a bare UDP echo on the same loopback path
// gives the physical limit. Server and echo are measured in alternating slices of a quarter second, so
// that a change in the machine's load meets both alike; the ratio is the median of the slices' ratios.
// Runs in a network namespace of its own (root), so nothing leaves the machine.
//
//   bench_server_read [seconds per measurement, default 3]
#include "load_support.h"

#include "server_app.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace tessovane;
using namespace tessovane::bench;
using namespace tessovane::test;

namespace {

constexpr uint16_t kServerPort = 47808;
constexpr uint16_t kEchoPort = 47809;

// The request of the load: a ReadProperty of analog input 0's present value in a BVLL frame; octet
// 8 (the invoke id) is set per request.
Bytes RequestFrame() {
    return {0x81, 0x0A, 0x00, 0x11, 0x01, 0x04, 0x00, 0x05, 0x00,
            0x0C, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x19, 0x55};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The slices of one target: the mean rate, the median p50 and p99 and the lost datagrams.
Result Combined(const std::vector<Result>& slices) {
    Result out;
    std::vector<double> p50, p99;
    for (const Result& r : slices) {
        out.perSecond += r.perSecond / static_cast<double>(slices.size());
        out.lost += r.lost;
        p50.push_back(r.p50Us);
        p99.push_back(r.p99Us);
    }
    out.p50Us = Median(p50);
    out.p99Us = Median(p99);
    return out;
}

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
    Echo echo(kEchoPort);
    const std::vector<Bytes> requests = {RequestFrame()};

    std::printf("ReadProperty of one analog input's present value, %.1f s per line\n", seconds);
    const int slices = std::max(1, static_cast<int>(seconds / 0.25));
    for (unsigned inFlight : {1u, 16u}) {
        std::vector<Result> server, limit;
        std::vector<double> ratios;
        for (int i = 0; i < slices; ++i) {
            // Alternate which goes first, so that neither always follows the other.
            const bool serverFirst = i % 2 == 0;
            Result a = Load(serverFirst ? "127.0.0.2" : "127.0.0.4", serverFirst ? kServerPort : kEchoPort,
                            requests, inFlight, 0.25, serverFirst ? 7 : 8);
            Result b = Load(serverFirst ? "127.0.0.4" : "127.0.0.2", serverFirst ? kEchoPort : kServerPort,
                            requests, inFlight, 0.25, serverFirst ? 8 : 7);
            if (!serverFirst)
                std::swap(a, b);
            server.push_back(a);
            limit.push_back(b);
            ratios.push_back(b.perSecond > 0 ? a.perSecond / b.perSecond : 0);
        }
        Print("server ReadProperty", inFlight, Combined(server));
        Print("UDP echo (limit)", inFlight, Combined(limit));
        std::printf(
            "%-28s %2u in flight  %9.0f%% of the echo rate (median of %d slices; goal: at least 80%%)\n", "",
            inFlight, 100.0 * Median(ratios), slices);
    }
    theApp.StopServer();
    return 0;
}
