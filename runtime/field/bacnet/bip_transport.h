// BACnet/IP as the BACnet client driver's transport: NPDUs in UDP datagrams behind the 4-octet BVLL
// header (Original-Unicast-NPDU to a station, Original-Broadcast-NPDU to the network).
//
// Ports: the runtime's own BACnet server holds the BACnet port (47808) of the machine, so the client
// sends from a UDP port of its own that the system picks; a device answers a request to the address
// and port it came from. To hear I-Am broadcasts while it looks for devices by Who-Is, the client also
// listens on the channel's port (the network's BACnet port) with address reuse beside the server, bound
// to the channel's directed broadcast address: that socket takes the broadcasts only, and every unicast
// to the port still reaches the server (or a device) on this machine. A channel naming the limited
// broadcast (255.255.255.255, 0.0.0.0 or nothing) listens on the wildcard address instead.
//
// The channel's IP text: a unicast IPv4 address names the station of its devices (with the channel's
// Port); a broadcast address (x.x.x.255, 255.255.255.255), 0.0.0.0 or an empty text means that devices
// are found by Who-Is broadcast to it on the channel's Port. A fifth dotted field (the studio's local
// address index for discovery) is ignored here.
//
// Only Original-Unicast and Original-Broadcast datagrams are taken, with the UDP sender as source:
// the client registers with no BBMD, so a Forwarded-NPDU's claimed origin is nothing it can check.
#pragma once

#include "bacnet_client_udp.h"
#include "bacnet_transport.h"

#include <cstdint>

class CBipTransport final : public CBacnetTransport {
public:
    CBipTransport() = default;
    ~CBipTransport() override;
    CBipTransport(const CBipTransport&) = delete;
    CBipTransport& operator=(const CBipTransport&) = delete;

    EFieldResult Open(const CChannelConfig& config, CFieldLog& log) override;
    void Close() override;
    std::size_t MaxApdu() const override { return 1476; }
    std::optional<CBacnetMac> ChannelStation() const override;
    bool Send(const CBacnetMac& to, std::span<const std::uint8_t> npdu) override;
    bool Receive(CBacnetInbound& inbound, Clock::time_point deadline, bool& bLost) override;
    bool IsStation(const CBacnetMac& mac) const override;
    std::string Describe(const CBacnetMac& mac) const override;

    // The UDP port the client sends from (for tests and log lines); 0 when closed.
    std::uint16_t LocalPort() const { return m_nLocalPort; }

private:
    int m_nSocket = -1;          // the client's own port: requests out, answers in
    int m_nBroadcastSocket = -1; // the channel's port, wildcard address: I-Am broadcasts (Who-Is mode)
    std::uint16_t m_nLocalPort = 0;
    std::uint32_t m_nTarget = 0;  // the channel's address, network order
    std::uint16_t m_nPort = 47808; // the channel's port
    bool m_bDirect = false;        // the channel names a unicast address
    bacnet_client::CStationRule m_Stations; // this machine's subnets when the channel opened
};

// Parses the channel's IP text into an IPv4 address (network order): four dotted decimal fields, a fifth
// ignored; an empty text is 0.0.0.0. False for anything else.
bool ParseChannelAddress(const std::string& strText, std::uint32_t& nAddress);
