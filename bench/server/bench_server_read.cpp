// ReadProperty requests answered per second by one server on loopback, with 1 and with 16 requests in
// flight, and their p50 and p99 latency; in the same run a plain and a batched UDP echo on the same
// loopback path give the limit. Server and echoes are measured in alternating slices of a quarter
// second, so that a change in the machine's load meets all alike; the limit of a slice is its fastest
// echo, and the ratios are the medians of the slices' ratios.
// Runs in a network namespace of its own (root), so nothing leaves the machine.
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

} // namespace

int main(int argc, char** argv) {
    EnterPrivateLoopback(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
    theApp.SetObjectSize(0, 16);
    theApp.SetTagHandle(0, 0, 1);
    theApp.StartServer(1, kServerPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker opens and announces itself
    Echoes echoes(kEchoPort);
    const std::vector<Bytes> requests = {RequestFrame()};
    echoes.MatchAnswers("127.0.0.2", kServerPort, requests);

    std::printf("ReadProperty of one analog input's present value, %.1f s per line\n", seconds);
    for (unsigned inFlight : {1u, 16u}) {
        const Comparison c =
            Compare({"server", "127.0.0.2", kServerPort, 7}, echoes.targets, requests, inFlight, seconds);
        PrintComparison("server ReadProperty", echoes.targets, inFlight, c);
    }
    theApp.StopServer();
    return 0;
}
