// Change-of-value reporting of one server on loopback: the delay from a host's change of a present
// value to the subscriber's receipt of the notification, with 1 and with 100 subscriptions (p50 and
// p99), and the worker's CPU use while idle with 1024 bound objects and 100 subscriptions. Runs in a
// network namespace of its own (root), so nothing leaves the machine.
//
//   bench_server_cov [changes per measurement, default 300] [idle seconds, default 5]
#include "private_loopback.h"

#include "bacnet_npdu.h"
#include "server_app.h"
#include "service_codecs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tessovane;
using namespace tessovane::test;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Measures a BACnet server running inside this same process: the main thread is both the host that
// changes values and the client that hears of them, while requests and notifications pass through
// UDP sockets. Subscriptions come first, their initial notifications are read away, then one
// change at a time goes straight into theApp and is timed until its datagram arrives. Sharing a
// process lets one steady clock time both ends and lets the process CPU clock cover the server.
// Subscriptions add up from pass to pass, and the idle measurement uses those left by the last.
constexpr uint16_t kServerPort = 47808;
constexpr int kObjects = 1024;

// Acknowledgements and notifications arrive on the same socket, so each wait throws away the
// datagrams it does not look for.
class Subscriber {
public:
    Subscriber() : m_fd(BoundUdpSocket("127.0.0.3", 0)) {}
    ~Subscriber() { close(m_fd); }

    // SubscribeCOV (unconfirmed, no time limit) of analog input `instance` with process `instance`;
    // true when acknowledged.
    bool Subscribe(uint32_t instance) {
        // An object identifier holds the type in its upper 10 bits and the instance in the lower
        // 22; type 0, analog input, leaves just the instance, so 99 gives the octets 00 00 00 63.
        const uint32_t id = instance & 0x3FFFFF;
        Bytes frame = {0x81,
                       0x0A,
                       0x00,
                       0x00,
                       0x01,
                       0x04,
                       0x00,
                       0x05,
                       static_cast<uint8_t>(instance),
                       0x05,
                       0x0A,
                       static_cast<uint8_t>(instance >> 8),
                       static_cast<uint8_t>(instance),
                       0x1C,
                       static_cast<uint8_t>(id >> 24),
                       static_cast<uint8_t>(id >> 16),
                       static_cast<uint8_t>(id >> 8),
                       static_cast<uint8_t>(id),
                       0x29,
                       0x00,
                       0x39,
                       0x00};
        // The frame has 22 octets, so the length fits the low octet and octet 2 stays 0.
        frame[3] = static_cast<uint8_t>(frame.size());
        SendDatagram(m_fd, frame.data(), frame.size(), "127.0.0.2", kServerPort);
        const auto end = Clock::now() + std::chrono::seconds(2);
        uint8_t buffer[1600];
        while (Clock::now() < end) {
            const ssize_t n = Receive(buffer, sizeof buffer, 100);
            // Behind 4 octets of BVLL and 2 of NPDU, octet 6 is the PDU type (0x20, SimpleACK) and
            // octet 8 the service (5, SubscribeCOV). The invoke id in octet 7 is not compared, so
            // only one request may be outstanding. An initial notification that comes first is
            // skipped.
            if (n >= 9 && buffer[6] == 0x20 && buffer[8] == 0x05)
                return true;
        }
        return false;
    }

    // Waits up to ms for the notification of `instance`; false on time-out.
    bool AwaitNotification(uint32_t instance, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        uint8_t buffer[1600];
        while (Clock::now() < end) {
            const ssize_t n = Receive(buffer, sizeof buffer, 50);
            // Also catches the -1 of a quiet 50 ms; the loop then checks the deadline again.
            if (n < 6)
                continue;
            BacnetAddress source, destination;
            NpciData npci;
            const int header =
                DecodeNpdu(buffer + 4, static_cast<std::size_t>(n) - 4, source, destination, npci);
            if (header < 0)
                continue;
            const uint8_t* apdu = buffer + 4 + header;
            const std::size_t length = static_cast<std::size_t>(n) - 4 - static_cast<std::size_t>(header);
            // 0x10 0x02 is an unconfirmed request carrying UnconfirmedCOVNotification.
            if (length < 2 || apdu[0] != 0x10 || apdu[1] != 0x02)
                continue;
            // Two linked entries, for the present value and the status flags that an analog input
            // reports.
            auto values = std::make_unique<CovPropertyValue[]>(2);
            values[0].next = &values[1];
            CovNotification note;
            if (DecodeCovNotification(InBuffer(apdu + 2, length - 2), note, values.get()) > 0 &&
                note.monitoredObject.instance == instance)
                return true;
        }
        return false;
    }

    // Returns once 300 ms pass without a datagram, so steady traffic would keep it reading.
    void Drain() {
        uint8_t buffer[1600];
        while (Receive(buffer, sizeof buffer, 300) > 0) {
        }
    }

private:
    ssize_t Receive(uint8_t* buffer, std::size_t size, int ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return -1;
        return recv(m_fd, buffer, size, 0);
    }
    int m_fd;
};

ValueCell FloatCell(float value) {
    ValueCell cell;
    // Copies the float's bits, not its number; ValueCell must not be larger than a float.
    std::memcpy(&cell, &value, sizeof cell);
    return cell;
}

struct Delays {
    double p50Us = 0, p99Us = 0;
    unsigned missed = 0;
};

// Changes the value of one subscribed object after another (by more than the increment) and times
// each notification.
Delays MeasureDelays(Subscriber& subscriber, uint32_t subscriptions, unsigned changes) {
    std::vector<double> delays;
    Delays result;
    for (unsigned i = 0; i < changes; ++i) {
        const uint32_t instance = i % subscriptions;
        const auto start = Clock::now();
        // Each object's value grows by the number of subscriptions per round: with 100, instance 5
        // gets 6, then 106.
        theApp.SetBACnetValue(0, static_cast<int>(instance), FloatCell(static_cast<float>(i + 1)));
        // A missed change is counted but adds no delay, so the percentiles cover received
        // notifications only.
        if (!subscriber.AwaitNotification(instance, 2000)) {
            ++result.missed;
            continue;
        }
        delays.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // changes arrive one by one
    }
    std::sort(delays.begin(), delays.end());
    if (!delays.empty()) {
        result.p50Us = delays[delays.size() / 2];
        // With 300 delays this is index 297, and p50 is index 150; the index stays below the size
        // for any non-empty list.
        result.p99Us = delays[delays.size() * 99 / 100];
    }
    return result;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    // Must precede every socket, since a socket belongs to the namespace it was created in.
    EnterPrivateLoopback(argc, argv);
    const unsigned changes = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 300;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 5.0;

    setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
    theApp.SetObjectSize(0, kObjects);
    for (int i = 0; i < kObjects; ++i)
        theApp.SetTagHandle(0, i, static_cast<TagHandle>(i + 1));
    theApp.StartServer(1, kServerPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker opens and announces itself

    Subscriber subscriber;
    std::printf("Change of a present value to the receipt of its notification, %u changes per line\n",
                changes);
    uint32_t subscribed = 0;
    for (uint32_t count : {1u, 100u}) {
        // Continues from the earlier pass: the first subscribes instance 0, the second adds 1 to
        // 99.
        for (; subscribed < count; ++subscribed)
            if (!subscriber.Subscribe(subscribed)) {
                std::fprintf(stderr, "SubscribeCOV %u was not acknowledged\n", subscribed);
                return 1;
            }
        subscriber.Drain(); // the initial notifications
        const Delays d = MeasureDelays(subscriber, count, changes);
        std::printf("%3u subscriptions   p50 %8.1f us   p99 %8.1f us   missed %u   (goal: p50 <= 5 ms, p99 "
                    "<= 50 ms)\n",
                    count, d.p50Us, d.p99Us, d.missed);
    }

    // Late notifications and their handling should not count as idle load.
    subscriber.Drain();
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = Clock::now();
    // The main thread sleeps here, so the CPU time measured is practically the server's own.
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf(
        "idle worker, %d bound objects, %u subscriptions: %.3f%% of one core over %.1f s (goal: < 1%%)\n",
        kObjects, subscribed, 100.0 * cpu / wall, wall);
    theApp.StopServer();
    return 0;
}
