// Feeds arbitrary datagrams to the BACnet/IP client's reader of what devices send it (I-Am and the
// answers to its reads). What it reads must hold together: nothing half-read, the sender kept unless
// the frame names its original source, and every text bounded by the datagram. A reading into a
// Received kept from the input before (as a poll loop reads answer after answer) is the fresh reading.
#include "bacnet_client_codec.h"
#include "fuzz_check.h"
#include "same_received.h"

using namespace bacnet_client;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const BipMac sender = {127, 0, 0, 2, 0xBA, 0xC0};
    const Received received = DecodeDatagram(data, size, sender);
    static Received kept;
    DecodeDatagram(data, size, sender, true, kept);
    Check(SameReceived(kept, received));
    if (received.kind != Received::ReadAck)
        Check(received.values.empty() && received.propertyErrors.empty());
    if (received.kind == Received::Ignored)
        return 0;
    Check(size >= 4 && data[0] == 0x81);
    Check(received.bvllFunction == data[1]);
    if (received.bvllFunction != 0x04)
        Check(received.source == sender);
    // A value text grows at most to six characters a bit of the datagram ("false," of a bit string).
    for (const PropertyValue& value : received.values)
        Check(value.text.size() <= 48 * size + 96);
    if (received.kind == Received::IAm)
        Check(received.deviceInstance <= 4194303);
    return 0;
}
