// The seam between the BACnet client driver and its data link: the driver builds and reads NPDUs
// (network header and APDU); a transport carries them to and from stations of one network. BACnet/IP
// (bip_transport.h) puts them into UDP datagrams behind their BVLL header; an MS/TP transport puts them
// into frames of the token-passing bus. A transport is used only by its channel's worker thread, like
// the driver that owns it.
#pragma once

#include "field_driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A station's address on the transport's network: 6 octets on BACnet/IP (IPv4 address and UDP port in
// network order), 1 on MS/TP. Length 0 stands for the local broadcast.
struct CBacnetMac {
    std::array<std::uint8_t, 6> octets{};
    std::uint8_t nLength = 0;

    bool IsBroadcast() const { return nLength == 0; }
    bool operator==(const CBacnetMac& other) const {
        return nLength == other.nLength &&
               std::equal(octets.begin(), octets.begin() + nLength, other.octets.begin());
    }
};

// An NPDU that came in and the station it came from.
struct CBacnetInbound {
    CBacnetMac source;
    std::vector<std::uint8_t> npdu;
};

class CBacnetTransport {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~CBacnetTransport() = default;

    // Opens the link of the channel. Ok, or NotOpen with a log line that says why.
    virtual EFieldResult Open(const CChannelConfig& config, CFieldLog& log) = 0;
    virtual void Close() = 0;
    // The largest APDU the link carries (1476 on BACnet/IP, 480 on MS/TP).
    virtual std::size_t MaxApdu() const = 0;
    // Where the channel itself says the devices are (a BACnet/IP channel naming a unicast address and
    // port); none when devices are found by Who-Is.
    virtual std::optional<CBacnetMac> ChannelStation() const = 0;
    // Sends an NPDU to a station, or to all of the network for a broadcast address. False when the
    // link refused it (the link is gone: the driver reports PortLost).
    virtual bool Send(const CBacnetMac& to, std::span<const std::uint8_t> npdu) = 0;
    // Waits until the deadline for the next NPDU. False on time-out; also false with bLost set when the
    // link went away.
    virtual bool Receive(CBacnetInbound& inbound, Clock::time_point deadline, bool& bLost) = 0;
    // Whether the address names one station, as a device's address must: not a broadcast, nor (on
    // BACnet/IP) a network or broadcast address of this machine's subnets, multicast, any address or port 0.
    virtual bool IsStation(const CBacnetMac& mac) const = 0;
    // The address as log lines show it ("127.0.0.1:47809", "MAC 5").
    virtual std::string Describe(const CBacnetMac& mac) const = 0;
};
