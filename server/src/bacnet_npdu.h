// The network layer: the NPCI header of every NPDU, and the entry through which the server loop hands
// each received NPDU to the application layer. The server is a non-routing device on its local network.
#pragma once

#include "bacnet_values.h"

#include <cstddef>
#include <cstdint>

namespace tessovane {

inline constexpr uint16_t kBroadcastNetwork = 65535;
inline constexpr uint16_t kNotNetworkMessage = 256;

// The decoded or to-be-encoded network header.
struct NpciData {
    uint8_t protocolVersion = 1;
    bool dataExpectingReply = false;
    bool networkLayerMessage = false;
    uint16_t messageType = kNotNetworkMessage; // for network-layer messages
    uint16_t vendorId = 0;                     // for proprietary network-layer messages (128 and above)
    uint8_t priority = 0;                      // 0 normal .. 3 life safety
    uint8_t hopCount = 255;
};

// The header of a reply or an unconfirmed message: no reply expected, normal priority, hop count 255.
inline NpciData ReplyNpci() {
    return NpciData{};
}

// Writes the header for `destination` (may be null: local) from `source` (may be null: this device)
// into out; the header length, or 0 when it does not fit.
int EncodeNpdu(uint8_t* out, std::size_t size, const BacnetAddress* destination, const BacnetAddress* source,
               const NpciData& npci);

// Reads the header of an NPDU of `length` octets. `source` keeps what the datalink gave it unless the
// header names a source network; `destination` gets DNET/DADR or stays local (network 0). Gives the header
// length, or -1 when an address is longer than 7 octets, the header runs past the data, or the source
// cannot be replied to as one station (SNET 0 or 65535, or SLEN 0).
int DecodeNpdu(const uint8_t* npdu, std::size_t length, BacnetAddress& source, BacnetAddress& destination,
               NpciData& npci);

// Checks the network header of a received NPDU and hands its APDU to the application layer when it is
// meant for this device; everything else is dropped.
void HandleNpdu(const BacnetAddress& source, const uint8_t* npdu, std::size_t length);

} // namespace tessovane
