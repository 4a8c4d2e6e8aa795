// Feeds arbitrary NPDUs, as MS/TP frames bring them, to the MS/TP client's reader of replies and to the
// rule that matches an answer to its request. What it reads must hold together: a segmented
// acknowledgement or a confirmed request carries the invoke id of its APDU; an answer taken for a
// ReadProperty of one element carries exactly that element; an answer taken for a ReadPropertyMultiple
// carries only properties that were asked for. The NPDU read alone is what the datagram codec reads of it
// behind an original-unicast BVLL header.
#include "bacnet_client_npdu.h"
#include "fuzz_check.h"
#include "same_received.h"

using namespace bacnet_client;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size + 4 <= 0xFFFF) {
        Datagram datagram = {0x81, kOriginalUnicast, static_cast<uint8_t>((size + 4) >> 8),
                             static_cast<uint8_t>((size + 4) & 0xFF)};
        datagram.insert(datagram.end(), data, data + size);
        static Received kept; // as a poll loop keeps it, from the input before
        DecodeNpduAsDatagram(data, size, true, kept);
        Check(SameReceived(kept, DecodeDatagram(datagram.data(), datagram.size(), BipMac{})));
    }
    const CNpduMessage message = ReadNpdu(data, size);
    if (message.kind != CNpduMessage::Other) {
        Check(size >= 5);
        Check(message.received.kind == Received::Ignored);
        return 0;
    }
    const Received& received = message.received;
    if (received.kind != Received::ReadAck)
        Check(received.values.empty() && received.propertyErrors.empty());
    const std::vector<PropertyRef> element = {{8, 1234, 76}};
    if (received.kind == Received::ReadAck && Answers(received, element, 12, 3)) {
        Check(received.values.size() == 1);
        Check(received.values[0].arrayIndex == 3 && received.values[0].propertyId == 76);
    }
    const std::vector<PropertyRef> names = {{2, 1, 77}, {2, 1, 28}, {2, 2, 77}};
    if (received.kind == Received::ReadAck && Answers(received, names, 14, -1))
        for (const PropertyValue& value : received.values) {
            bool asked = false;
            for (const PropertyRef& ref : names)
                asked = asked ||
                        (ref.objectType == value.objectType && ref.objectInstance == value.objectInstance &&
                         ref.propertyId == value.propertyId);
            Check(asked && value.arrayIndex == -1);
        }
    return 0;
}
