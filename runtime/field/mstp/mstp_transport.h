// BACnet MS/TP under the BACnet client driver: one master node (mstp/CMstpPort, its own thread) on the
// channel's serial line. Send queues a frame for the node's next token: Data Expecting Reply for a
// confirmed request (the NPDU's expecting-reply bit), Data Not Expecting Reply otherwise, to the
// station's MAC address or to all (255). What the node receives for this station goes to a queue that
// Receive waits on, on the channel's worker. An answer the line loses (the node saw none within
// Treply_timeout, a garbled one, or another node sending instead) brings the request out again, ahead of
// others, up to kLineRetries times within the channel's time-out: the application layer's retries,
// which the driver above does not make.
//
// The node's own address is OMBRELUX_MSTP_MAC (0..127, default 126), as for the studio's MS/TP library;
// it polls for masters up to 127 and listens before it joins, refusing an address another node uses
// (with a log line). The line runs 8 data bits, no parity and one stop bit at the channel's baud rate.
#pragma once

#include "bacnet_client_npdu.h"
#include "bacnet_transport.h"
#include "mstp_port.h"

#include <condition_variable>
#include <deque>
#include <mutex>

inline constexpr char kBacnetMstpPluginName[] = "BACnetMSTP";

class CMstpTransport final : public CBacnetTransport, private mstp::IMstpPortUser {
public:
    static constexpr unsigned kLineRetries = bacnet_client::kLineRetries;
    static constexpr std::size_t kMaxInbound = 256; // NPDUs waiting for the worker; more are dropped

    CMstpTransport() = default;
    ~CMstpTransport() override;

    EFieldResult Open(const CChannelConfig& config, CFieldLog& log) override;
    void Close() override;
    // The largest APDU an MS/TP frame carries (501 octets of data, less the network header).
    std::size_t MaxApdu() const override { return 480; }
    std::optional<CBacnetMac> ChannelStation() const override { return std::nullopt; }
    bool Send(const CBacnetMac& to, std::span<const std::uint8_t> npdu) override;
    bool Receive(CBacnetInbound& inbound, Clock::time_point deadline, bool& bLost) override;
    bool IsStation(const CBacnetMac& mac) const override { return mac.nLength == 1 && mac.octets[0] != 255; }
    std::string Describe(const CBacnetMac& mac) const override;


private:
    // Port thread.
    void OnData(const mstp::CMstpFrame& frame) override;
    bool OnRequest(const mstp::CMstpFrame& frame, std::vector<std::uint8_t>& reply) override;
    void OnEvent(mstp::EMstpEvent event, std::uint8_t address) override;
    void OnLineError(int error) override;
    void OnSent(const mstp::CMstpFrame& frame) override;

    mstp::CMstpPort m_Port;
    CFieldLog* m_pLog = nullptr;
    std::string m_strChannel;
    std::chrono::milliseconds m_tTimeout{1000};

    std::mutex m_Lock; // all below
    std::condition_variable m_Arrived;
    std::deque<CBacnetInbound> m_Inbound;
    bool m_bLost = false;
    bool m_bRefused = false;
    // The confirmed request on the line last, sent again when its answer is lost.
    std::vector<std::uint8_t> m_LastRequest;
    std::uint8_t m_nLastTo = 0;
    unsigned m_nResent = 0;
    Clock::time_point m_LastSentUntil; // it is sent again only until then
    bool m_bAwaiting = false;
};

// Registers the "BACnetMSTP" driver: the BACnet client driver on this transport.
void RegisterBacnetMstpDriver();
