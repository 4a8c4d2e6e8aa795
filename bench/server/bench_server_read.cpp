// ReadProperty requests answered per second by one server on loopback, with 1 and with 16 requests in
// flight, and their p50 and p99 latency; in the same run a bare UDP echo on the same loopback path
// gives the physical limit. Runs in a network namespace of its own (root), so nothing leaves the
// machine.
//
//   bench_server_read [seconds per measurement, default 3]
#include "load_support.h"

#include "server_app.h"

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
    for (unsigned inFlight : {1u, 16u}) {
        const Result server = Load("127.0.0.2", kServerPort, requests, inFlight, seconds, 7);
        const Result limit = Load("127.0.0.4", kEchoPort, requests, inFlight, seconds, 8);
        Print("server ReadProperty", inFlight, server);
        Print("UDP echo (limit)", inFlight, limit);
        std::printf("%-28s %2u in flight  %9.0f%% of the echo rate (goal: at least 50%%)\n", "", inFlight,
                    100.0 * server.perSecond / limit.perSecond);
    }
    theApp.StopServer();
    return 0;
}
