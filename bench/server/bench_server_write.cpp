// Writes and whole-object reads on loopback, against a plain and a batched UDP echo of the same frames
// driven in alternating slices of a quarter second, the fastest echo of each slice being the limit:
//  - WriteProperty of an analog output's present value, each one told to the host through both write
//    callbacks, with 1 and 16 requests in flight;
//  - ReadPropertyMultiple of every property (ALL) of each object of a device with 1024 objects bound
//    across the nine input, output and value types, one object per request: time per request.
// Runs in a network namespace of its own (root), so nothing leaves the machine.
//
//   bench_server_write [seconds per measurement, default 3]
#include "bench_device.h"
#include "load_support.h"

#include "tessovane.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace tessovane::bench;
using namespace tessovane::test;

namespace {

constexpr uint16_t kServerPort = 47808;
constexpr uint16_t kEchoPort = 47809;

std::atomic<uint64_t> g_plainCalls{0};
std::atomic<uint64_t> g_exCalls{0};

void OnWrite(int, int, int) {
    g_plainCalls.fetch_add(1, std::memory_order_relaxed);
}
void OnWriteEx(int, int, VARIANT*) {
    g_exCalls.fetch_add(1, std::memory_order_relaxed);
}

// A confirmed request in a BVLL frame: BVLL (4), NPCI (2), then the APDU header whose invoke id is
// octet 8. Body is the service request after the service choice.
Bytes Frame(uint8_t service, const Bytes& body) {
    // Sized once and filled in place: growing a vector of ten octets by insertion makes GCC 12 at -O3
    // report a copy past its old end that cannot happen.
    const uint8_t header[] = {0x81, 0x0A, 0, 0, 0x01, 0x04, 0x00, 0x05, 0x00, service};
    Bytes frame(sizeof header + body.size());
    std::copy(std::begin(header), std::end(header), frame.begin());
    std::copy(body.begin(), body.end(), frame.begin() + sizeof header);
    frame[2] = static_cast<uint8_t>(frame.size() >> 8);
    frame[3] = static_cast<uint8_t>(frame.size());
    return frame;
}

Bytes ObjectIdTag(uint32_t type, uint32_t instance) {
    const uint32_t v = type << 22 | instance;
    return {0x0C, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Bytes WritePresentValue(float value) {
    Bytes body = ObjectIdTag(1, 0);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const Bytes rest = {0x19,
                        0x55,
                        0x3E,
                        0x44,
                        static_cast<uint8_t>(bits >> 24),
                        static_cast<uint8_t>(bits >> 16),
                        static_cast<uint8_t>(bits >> 8),
                        static_cast<uint8_t>(bits),
                        0x3F};
    body.insert(body.end(), rest.begin(), rest.end());
    return Frame(15, body);
}

Bytes ReadAll(uint32_t type, uint32_t instance) {
    Bytes body = ObjectIdTag(type, instance);
    const Bytes rest = {0x1E, 0x09, 0x08, 0x1F}; // opening [1], property ALL, closing [1]
    body.insert(body.end(), rest.begin(), rest.end());
    return Frame(14, body);
}

// ReadPropertyMultiple ALL of each object of the device, bound here.
std::vector<Bytes> BindDevice() {
    std::vector<Bytes> reads;
    for (const auto& [type, instance] : BindBenchDevice())
        reads.push_back(ReadAll(type, instance));
    return reads;
}

} // namespace

int main(int argc, char** argv) {
    EnterPrivateLoopback(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
    const std::vector<Bytes> reads = BindDevice();
    IP_EnableBACnetWriteNotify(OnWrite);
    IP_EnableBACnetWriteNotifyEx(OnWriteEx);
    IP_StartBACnetServer(1, kServerPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker opens and announces itself
    Echoes echoes(kEchoPort);
    const Target server{"server", "127.0.0.2", kServerPort, 7};

    std::vector<Bytes> writes;
    for (int i = 0; i < 64; ++i)
        writes.push_back(WritePresentValue(static_cast<float>(i) * 0.5f));

    std::printf(
        "WriteProperty of an analog output's present value with both write callbacks, %.1f s per line\n",
        seconds);
    echoes.MatchAnswers(server.ip, server.port, writes);
    for (unsigned inFlight : {1u, 16u}) {
        const uint64_t before = g_exCalls.load();
        const Comparison c = Compare(server, echoes.targets, writes, inFlight, seconds);
        PrintComparison("server WriteProperty + callbacks", echoes.targets, inFlight, c);
        std::printf("%-36s %2u in flight  %llu writes told to the host\n", "", inFlight,
                    static_cast<unsigned long long>(g_exCalls.load() - before));
    }

    std::printf(
        "ReadPropertyMultiple ALL of one object per request, %zu objects of nine types, %.1f s per line\n",
        reads.size(), seconds);
    echoes.MatchAnswers(server.ip, server.port, reads);
    double oneInFlight = 0;
    for (unsigned inFlight : {1u, 16u}) {
        const Comparison c = Compare(server, echoes.targets, reads, inFlight, seconds);
        PrintComparison("server ReadPropertyMultiple ALL", echoes.targets, inFlight, c);
        std::printf("%-36s %2u in flight  the whole device in %.1f ms", "", inFlight,
                    1000.0 * static_cast<double>(reads.size()) / c.server.perSecond);
        if (inFlight == 1)
            oneInFlight = c.server.perSecond;
        else
            std::printf(", %.2fx the rate with one in flight", c.server.perSecond / oneInFlight);
        std::printf("\n");
    }
    IP_StopBACnetServer();
    return 0;
}
