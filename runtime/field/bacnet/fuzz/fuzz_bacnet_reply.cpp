// Whatever arrives while the BACnet client driver waits for an answer: the first octets choose the
// request in flight (service, invoke id, objects asked for) and whether the NPDU comes from its
// station, the rest is the NPDU. An answer taken must be one the request can have.
#include "bacnet_replies.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    static constexpr std::uint8_t kServices[] = {12, 14, 15};
    CBacnetRequest request;
    request.station.nLength = 6;
    request.station.octets = {127, 0, 0, 2, 0xBA, 0xC0};
    request.nService = kServices[data[0] % std::size(kServices)];
    request.nInvokeId = data[1];
    const int nObjects = 1 + data[2] % 4;
    for (int i = 0; i < nObjects; ++i)
        request.refs.push_back({static_cast<std::uint16_t>(i % 3), static_cast<std::uint32_t>(data[3] + i), 85});
    CBacnetInbound inbound;
    inbound.source = request.station;
    if (data[0] & 0x80)
        inbound.source.octets[3] = 3;
    inbound.npdu.assign(data + 4, data + size);
    bacnet_client::Received received;
    const EBacnetInbound kind = ReadBacnetInbound(inbound, &request, received);
    if (kind == EBacnetInbound::Answer || kind == EBacnetInbound::Segmented) {
        Check(inbound.source == request.station);
        Check(received.invokeId == request.nInvokeId || kind == EBacnetInbound::Segmented);
    }
    if (kind == EBacnetInbound::Answer && received.kind == bacnet_client::Received::ReadAck)
        for (const bacnet_client::PropertyValue& value : received.values) {
            bool bAsked = false;
            for (const bacnet_client::PropertyRef& ref : request.refs)
                bAsked |= ref.objectType == value.objectType && ref.objectInstance == value.objectInstance;
            Check(bAsked);
        }
    // Waiting for an I-Am, nothing but an I-Am counts.
    const EBacnetInbound alone = ReadBacnetInbound(inbound, nullptr, received);
    Check(alone == EBacnetInbound::IAm || alone == EBacnetInbound::Other);
    return 0;
}
