// Feeds whole UDP datagrams to the server's receive path: the BVLL checks, the network layer, the
// application-layer dispatch and every registered handler, with a datalink that takes the replies.
#include "bacnet_datalink.h"
#include "bacnet_npdu.h"
#include "server_app.h"
#include "service_handlers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace tessovane;

const BipMac kSelf{127, 0, 0, 2, 0xBA, 0xC0};
const BipMac kSender{127, 0, 0, 3, 0xBA, 0xC0};
const BipMac kBroadcast{127, 255, 255, 255, 0xBA, 0xC0};

// This device's subnet 127.0.0.0/8 and a second interface's 10.38.0.0/24.
SubnetAddresses HostSubnets() {
    auto ip = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        const uint8_t octets[4] = {a, b, c, d};
        uint32_t address = 0;
        std::memcpy(&address, octets, 4);
        return address;
    };
    return SubnetAddresses(
        {{ip(127, 0, 0, 2), ip(255, 0, 0, 0), 0}, {ip(10, 38, 0, 1), ip(255, 255, 255, 0), 0}});
}

// Takes every reply. A reply that outgrows the largest NPDU is a fault, and so is any broadcast but
// the I-Am and I-Have that answer Who-Is and Who-Has: a request must not make the server flood.
class SinkDatalink : public Datalink {
public:
    int Send(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length) override {
        if (length > kMaxNpdu)
            std::abort();
        const bool broadcast = destination.network == kBroadcastNetwork || destination.macLength == 0 ||
                               (destination.network != 0 && destination.length == 0);
        if (broadcast) {
            BacnetAddress source, target;
            NpciData npci;
            const int header = DecodeNpdu(npdu, length, source, target, npci);
            const bool announcement = header > 0 && length >= static_cast<std::size_t>(header) + 2 &&
                                      npdu[header] == 0x10 &&
                                      (npdu[header + 1] == 0 || npdu[header + 1] == 1);
            if (!announcement)
                std::abort();
        }
        return static_cast<int>(length);
    }
    Reception Receive(BacnetAddress&, uint8_t*, std::size_t, unsigned) override { return {}; }
    BacnetAddress MyAddress() const override { return MacToAddress(kSelf, 0); }
    BacnetAddress BroadcastAddress() const override { return MacToAddress(kBroadcast, kBroadcastNetwork); }
};

bool SetUpServer() {
    static SinkDatalink datalink;
    for (int type : {0, 1, 2, 3, 4, 5, 13, 14, 19}) {
        theApp.SetObjectSize(type, 4);
        theApp.SetTagHandle(type, 1, 1);
        theApp.SetTagHandle(type, 3, 1);
    }
    theApp.SetObjectName(0, 1, "Zone");
    {
        ObjectDbLock lock(theApp.Objects());
        RegisterServiceHandlers();
    }
    SetCurrentDatalink(&datalink);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = SetUpServer();
    (void)ready;
    uint8_t buffer[kDatagramBufferSize];
    if (size > sizeof buffer)
        return 0; // the socket drops datagrams that do not fit its buffer
    std::memcpy(buffer, data, size);
    static const SubnetAddresses subnets = HostSubnets();
    // The same datagram from a sender made of its octets 4-9: whatever the sender, nothing goes back to
    // one that is not a single station (a network or broadcast address of the host, the limited
    // broadcast, a multicast or any address, or port 0), nor to this device itself.
    if (size >= 10) {
        BipMac sender{};
        std::memcpy(sender.data(), data + 4, 6);
        uint32_t address = 0;
        std::memcpy(&address, sender.data(), 4);
        const bool station = address != 0 && sender[0] < 224 && !(sender[4] == 0 && sender[5] == 0) &&
                             !subnets.Contains(address) && sender != kSelf;
        if (!station &&
            DecodeBvll(buffer, size, sender, kSelf, subnets, sizeof buffer).action != BvllVerdict::Drop)
            std::abort();
    }
    const BvllVerdict verdict = DecodeBvll(buffer, size, kSender, kSelf, subnets, sizeof buffer);
    // A forwarded NPDU is answered to its original source, which is one station and not this device.
    if (verdict.action == BvllVerdict::Deliver && size >= 10 && buffer[1] == kForwardedNpdu) {
        uint32_t original = 0;
        std::memcpy(&original, verdict.source.data(), 4);
        if (original == 0 || verdict.source[0] >= 224 || subnets.Contains(original) ||
            verdict.source == kSelf || (verdict.source[4] == 0 && verdict.source[5] == 0))
            std::abort();
    }
    if (verdict.action != BvllVerdict::Deliver)
        return 0;
    if (verdict.npduOffset + verdict.npduLength > size)
        std::abort();
    std::memmove(buffer, buffer + verdict.npduOffset, verdict.npduLength);
    HandleNpdu(MacToAddress(verdict.source, 0), buffer, verdict.npduLength);
    return 0;
}
