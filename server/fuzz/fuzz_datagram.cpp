// Feeds whole UDP datagrams to the server's receive path: the BVLL checks, the network layer, the
// application-layer dispatch and every registered handler, with a datalink that takes the replies.
#include "bacnet_datalink.h"
#include "bacnet_npdu.h"
#include "server_app.h"
#include "service_handlers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace tessovane;

const BipMac kSelf{127, 0, 0, 2, 0xBA, 0xC0};
const BipMac kSender{127, 0, 0, 3, 0xBA, 0xC0};

// Takes every reply; a reply that outgrows the largest NPDU is a fault.
class SinkDatalink : public Datalink {
public:
    int Send(const BacnetAddress&, const uint8_t*, std::size_t length) override {
        if (length > kMaxNpdu)
            std::abort();
        return static_cast<int>(length);
    }
    std::size_t Receive(BacnetAddress&, uint8_t*, std::size_t, unsigned) override { return 0; }
    BacnetAddress MyAddress() const override { return MacToAddress(kSelf, 0); }
    BacnetAddress BroadcastAddress() const override {
        return MacToAddress({127, 255, 255, 255, 0xBA, 0xC0}, kBroadcastNetwork);
    }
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
    const BvllVerdict verdict = DecodeBvll(buffer, size, kSender, kSelf, sizeof buffer);
    if (verdict.action != BvllVerdict::Deliver)
        return 0;
    if (verdict.npduOffset + verdict.npduLength > size)
        std::abort();
    std::memmove(buffer, buffer + verdict.npduOffset, verdict.npduLength);
    ObjectDbLock lock(theApp.Objects());
    HandleNpdu(MacToAddress(verdict.source, 0), buffer, verdict.npduLength);
    return 0;
}
