// What a BACnet/IP client asks of its UDP sockets and of the addresses it learns, with the server
// library's rules: the receive buffer every socket asks for, and which addresses are one station (a
// device's address is taken only from a datagram that came from one).
#pragma once

#include "bacnet_client_codec.h"
#include "bacnet_datalink.h"

namespace bacnet_client {

// The receive buffer each socket asks for (as the server library's sockets do): room for the datagrams
// that come while the client is busy, so that a burst of broadcasts does not push answers out.
inline constexpr int kReceiveBufferBytes = tessovane::BipDatalink::kReceiveBufferBytes;

// Asks for kReceiveBufferBytes on the socket; returns what the system granted, in octets of data.
int AskReceiveBuffer(int fd);
// The line a client logs when a socket was granted less than it asked for.
std::string ReceiveBufferText(int granted);

// The host's subnet network and broadcast addresses, read when a client opens, and the rule that a
// device's address is one station: not any of them, not the any or limited broadcast address, not
// multicast or reserved, not port 0.
class CStationRule {
public:
    // Reads the host's interfaces; false (nothing but the fixed addresses refused) when they cannot be read.
    bool ReadHost() { return m_Subnets.ReadHost(); }
    bool IsStation(const BipMac& mac) const { return tessovane::IsStationAddress(mac, m_Subnets); }

private:
    tessovane::SubnetAddresses m_Subnets;
};

} // namespace bacnet_client
