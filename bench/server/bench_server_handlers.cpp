// The server's own work per request, without the network: ReadPropertyMultiple ALL of one object per
// request over a device with 1024 objects bound across the nine input, output and value types (as in
// bench_server_write), handed to HandleNpdu in a loop with a datalink that only counts the answers. Prints
// the time per request, the mean answer length and a hash of the answers to the first walk of the device
// (FNV-1a over their octets), which shows that a change to the server left the answers as they were.
//
//   bench_server_handlers [requests, default 300000]
#include "bench_device.h"

#include "bacnet_datalink.h"
#include "bacnet_npdu.h"
#include "server_app.h"
#include "service_handlers.h"
#include "tessovane.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tessovane;

namespace {

// Takes the answers and counts their octets.
class CountingDatalink final : public Datalink {
public:
    int Send(const BacnetAddress&, const uint8_t* npdu, std::size_t length) override {
        if (answers < hashed)
            for (std::size_t i = 0; i < length; ++i)
                hash = (hash ^ npdu[i]) * 1099511628211ull;
        ++answers;
        octets += length;
        return static_cast<int>(length);
    }
    Reception Receive(BacnetAddress&, uint8_t*, std::size_t, unsigned) override { return {}; }
    BacnetAddress MyAddress() const override { return MacToAddress({127, 0, 0, 2, 0xBA, 0xC0}, 0); }
    BacnetAddress BroadcastAddress() const override {
        return MacToAddress({127, 255, 255, 255, 0xBA, 0xC0}, kBroadcastNetwork);
    }
    std::size_t answers = 0;
    std::size_t octets = 0;
    std::size_t hashed = 0; // how many answers, from the first, go into the hash
    uint64_t hash = 14695981039346656037ull;
};

// The NPDUs of the load: ReadPropertyMultiple ALL of each object of the device, bound here.
std::vector<std::vector<uint8_t>> BindDevice() {
    std::vector<std::vector<uint8_t>> requests;
    for (const auto& [type, instance] : bench::BindBenchDevice()) {
        const uint32_t id = type << 22 | instance;
        requests.push_back({0x01, 0x04, 0x00, 0x05, 0x01, 0x0E, 0x0C, static_cast<uint8_t>(id >> 24),
                            static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
                            static_cast<uint8_t>(id), 0x1E, 0x09, 0x08, 0x1F});
    }
    return requests;
}

} // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 300000;
    const auto requests = BindDevice();
    {
        ObjectDbLock lock(theApp.Objects());
        RegisterServiceHandlers();
    }
    CountingDatalink datalink;
    datalink.hashed = requests.size();
    SetCurrentDatalink(&datalink);
    const BacnetAddress client = MacToAddress({127, 0, 0, 3, 0xBA, 0xC0}, 0);
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < count; ++n) {
        const auto& npdu = requests[static_cast<std::size_t>(n) % requests.size()];
        HandleNpdu(client, npdu.data(), npdu.size());
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    SetCurrentDatalink(nullptr);
    std::printf("ReadPropertyMultiple ALL, %zu objects: %.3f us per request, answers of %.0f octets (NPDU) "
                "on average, %zu answers, hash of the first %zu %016llx\n",
                requests.size(), us / static_cast<double>(count),
                static_cast<double>(datalink.octets) / static_cast<double>(datalink.answers),
                datalink.answers, datalink.hashed, static_cast<unsigned long long>(datalink.hash));
    return 0;
}
