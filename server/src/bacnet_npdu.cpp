/*
 * Turns an NpciData and its addresses into the octets of a network header and back, and passes the
 * APDU behind a received header to HandleApdu. Both directions walk the fields in one order, and
 * the control octet tells which optional parts follow, so a change to the layout has to be made on
 * both sides. HandleNpdu gives DecodeNpdu a copy of the datalink source, which a routed source in
 * the header replaces.
 */
#include "bacnet_npdu.h"

#include "bacnet_apdu.h"

#include <cstring>

namespace tessovane {

namespace {

// Bits of the second header octet; its low two bits hold the priority. A normal-priority request
// to a remote network that expects a reply has 0x20 | 0x04 = 0x24.
constexpr uint8_t kControlNetworkMessage = 0x80;
constexpr uint8_t kControlDestination = 0x20;
constexpr uint8_t kControlSource = 0x08;
constexpr uint8_t kControlExpectingReply = 0x04;

} // namespace

// All lengths are added up and checked before the first write, so a failing call leaves the buffer
// as it was.
int EncodeNpdu(uint8_t* out, std::size_t size, const BacnetAddress* destination, const BacnetAddress* source,
               const NpciData& npci) {
    const bool hasDestination = destination && destination->network != 0;
    const bool hasSource = source && source->network != 0 && source->length != 0;
    std::size_t need = 2;
    // Two octets of network number, one of length, the address, and one for the hop count written
    // further down. With a 6-octet destination address and nothing else the header takes 2 + 3 + 6
    // + 1 = 12 octets.
    if (hasDestination)
        need += 3 + destination->length + 1;
    if (hasSource)
        need += 3 + source->length;
    if (npci.networkLayerMessage)
        need += npci.messageType >= 128 ? 3 : 1;
    if (!out || size < need || (hasDestination && destination->length > kMaxMacLength) ||
        (hasSource && source->length > kMaxMacLength))
        return 0;

    std::size_t n = 0;
    out[n++] = npci.protocolVersion;
    uint8_t control = npci.priority & 0x03;
    if (npci.networkLayerMessage)
        control |= kControlNetworkMessage;
    if (hasDestination)
        control |= kControlDestination;
    if (hasSource)
        control |= kControlSource;
    if (npci.dataExpectingReply)
        control |= kControlExpectingReply;
    out[n++] = control;
    if (hasDestination) {
        out[n++] = static_cast<uint8_t>(destination->network >> 8);
        out[n++] = static_cast<uint8_t>(destination->network);
        out[n++] = destination->length;
        std::memcpy(out + n, destination->address, destination->length);
        n += destination->length;
    }
    if (hasSource) {
        out[n++] = static_cast<uint8_t>(source->network >> 8);
        out[n++] = static_cast<uint8_t>(source->network);
        out[n++] = source->length;
        std::memcpy(out + n, source->address, source->length);
        n += source->length;
    }
    if (hasDestination)
        out[n++] = npci.hopCount;
    if (npci.networkLayerMessage) {
        out[n++] = static_cast<uint8_t>(npci.messageType);
        if (npci.messageType >= 128) {
            out[n++] = static_cast<uint8_t>(npci.vendorId >> 8);
            out[n++] = static_cast<uint8_t>(npci.vendorId);
        }
    }
    return static_cast<int>(n);
}

// After -1 the outputs may be partly filled, and source may already be the routed one if a later
// field was cut short; use them only with a non-negative result.
int DecodeNpdu(const uint8_t* npdu, std::size_t length, BacnetAddress& source, BacnetAddress& destination,
               NpciData& npci) {
    npci = NpciData{};
    destination = BacnetAddress{};
    if (!npdu || length < 2)
        return -1;
    std::size_t n = 0;
    // The version is stored unchecked here; HandleNpdu compares it with 1 before it decodes.
    npci.protocolVersion = npdu[n++];
    const uint8_t control = npdu[n++];
    npci.networkLayerMessage = (control & kControlNetworkMessage) != 0;
    npci.dataExpectingReply = (control & kControlExpectingReply) != 0;
    npci.priority = control & 0x03;

    // Reads a network number, an address length and the address that follows.
    auto readAddress = [&](uint16_t& network, uint8_t& addressLength, uint8_t* address) {
        // n never passes length, since each advance follows a check, so this subtraction cannot
        // wrap.
        if (length - n < 3)
            return false;
        network = static_cast<uint16_t>(npdu[n] << 8 | npdu[n + 1]);
        addressLength = npdu[n + 2];
        n += 3;
        if (addressLength > kMaxMacLength || length - n < addressLength)
            return false;
        std::memcpy(address, npdu + n, addressLength);
        n += addressLength;
        return true;
    };

    if (control & kControlDestination) {
        if (!readAddress(destination.network, destination.length, destination.address))
            return -1;
    }
    if (control & kControlSource) {
        BacnetAddress routed = source; // replies go to the router's MAC with DNET/DADR set
        if (!readAddress(routed.network, routed.length, routed.address))
            return -1;
        // A reply goes back to SNET/SADR. The broadcast network, network 0 (no network) and an empty
        // address would turn it into a broadcast or lose the station, so such a source is refused.
        if (routed.network == 0 || routed.network == kBroadcastNetwork || routed.length == 0)
            return -1;
        source = routed;
    }
    // The hop count belongs to the destination but stands behind the source, so it can be read
    // only after both addresses.
    if (control & kControlDestination) {
        if (n >= length)
            return -1;
        npci.hopCount = npdu[n++];
    }
    if (npci.networkLayerMessage) {
        if (n >= length)
            return -1;
        npci.messageType = npdu[n++];
        if (npci.messageType >= 128) {
            if (length - n < 2)
                return -1;
            npci.vendorId = static_cast<uint16_t>(npdu[n] << 8 | npdu[n + 1]);
            n += 2;
        }
    }
    // Offset of the APDU. The global broadcast header 01 20 FF FF 00 FF has network 65535, an
    // empty address and hop count 255, and gives 6.
    return static_cast<int>(n);
}

void HandleNpdu(const BacnetAddress& source, const uint8_t* npdu, std::size_t length) {
    if (!npdu || length < 2 || npdu[0] != 1)
        return;
    BacnetAddress from = source;
    BacnetAddress destination;
    NpciData npci;
    const int header = DecodeNpdu(npdu, length, from, destination, npci);
    if (header < 0 || npci.networkLayerMessage || static_cast<std::size_t>(header) > length)
        return;
    if (destination.network != 0 && destination.network != kBroadcastNetwork)
        return; // for another network: this device does not route
    HandleApdu(from, npdu + header, length - static_cast<std::size_t>(header));
}

} // namespace tessovane
