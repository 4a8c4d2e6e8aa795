// The MS/TP transport: the node's thread fills the inbound queue and sends lost requests again; the
// channel's worker sends and receives.
#include "mstp_transport.h"

#include "bacnet_driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Carries BACnet NPDUs over an MS/TP node that runs on its own thread. Send queues a frame at the
// port; once the port reports it sent, OnSent remembers a confirmed request so that OnEvent can
// queue it again after a reply timeout. OnData puts arriving NPDUs into m_Inbound and wakes
// Receive. m_Lock guards the queue, the flags and the remembered request, and it is released
// before calls into the port or the log.
constexpr std::uint8_t kExpectingReply = 0x04; // the NPDU control octet's bit for a confirmed request

} // namespace

// Stops the node's thread while the lock, the queue and the condition variable still exist. They
// are declared after m_Port and so are destroyed before it.
CMstpTransport::~CMstpTransport() {
    Close();
}

EFieldResult CMstpTransport::Open(const CChannelConfig& config, CFieldLog& log) {
    // A running node is stopped first, because its callbacks read the log pointer, channel name
    // and time-out set below without taking m_Lock.
    Close();
    m_pLog = &log;
    m_strChannel = config.strName;
    // Never less than 300 ms: a channel set to 100 still gets 300. OnSent uses it as the time
    // within which a lost request may be repeated.
    m_tTimeout = std::chrono::milliseconds(std::max(config.nTimeoutMs, 300));
    int nMac = bacnet_client::kDefaultMstpMac;
    std::string strError;
    if (!bacnet_client::OwnMstpMac(nMac, strError)) {
        log.Error(m_strChannel + ": " + strError);
        return EFieldResult::NotOpen;
    }
    if (config.nDataBits != 8 || config.nParity != 0 || config.nStopCode != 0) {
        log.Error(m_strChannel + ": MS/TP needs 8 data bits, no parity and one stop bit");
        return EFieldResult::NotOpen;
    }
    if (config.strDevice.empty()) {
        log.Error(m_strChannel + ": COM" + std::to_string(config.nComPort) + " has no device file");
        return EFieldResult::NotOpen;
    }
    mstp::CMstpConfig node;
    node.nMac = static_cast<std::uint8_t>(nMac);
    node.nMaxMaster = mstp::kMaxMasterAddress;
    node.nBaud = static_cast<std::uint32_t>(config.nBaud);
    {
        // Cleared before Start, since callbacks can come as soon as the node runs; clearing later
        // could wipe a frame or a failure already reported.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Inbound.clear();
        m_bLost = m_bRefused = m_bAwaiting = false;
        m_LastRequest.clear();
    }
    std::string strReason;
    if (m_Port.Start(config.strDevice, node, *this, strReason) != ESerialResult::Ok) {
        log.Error(m_strChannel + ": " + strReason);
        return EFieldResult::NotOpen;
    }
    log.Info(m_strChannel + ": MS/TP master " + std::to_string(nMac) + " on " + config.strDevice + " at " +
             std::to_string(config.nBaud) + " bit/s, listening before it joins");
    return EFieldResult::Ok;
}

void CMstpTransport::Close() {
    // Called without m_Lock, as a callback still under way may need that lock to finish.
    m_Port.Stop(); // no call from the node's thread after this
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Inbound.clear();
    m_LastRequest.clear();
    m_bAwaiting = false;
}

bool CMstpTransport::Send(const CBacnetMac& to, std::span<const std::uint8_t> npdu) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // After a line failure or an address conflict nothing more is queued until Open clears the
        // flags.
        if (m_bLost || m_bRefused)
            return false;
    }
    mstp::CMstpFrame frame;
    // The size test protects npdu[1]. An NPDU starting 01 04 to MAC 5 expects a reply; the same
    // bytes sent to all stations do not, as no single station would answer.
    const bool bConfirmed = npdu.size() > 1 && (npdu[1] & kExpectingReply) && !to.IsBroadcast();
    frame.eType = bConfirmed ? mstp::EFrameType::DataExpectingReply : mstp::EFrameType::DataNotExpectingReply;
    frame.nDestination = to.IsBroadcast() ? mstp::kBroadcast : to.octets[0];
    frame.data.assign(npdu.begin(), npdu.end());
    // True means queued only; the frame leaves later, and OnSent tells when.
    return m_Port.Queue(std::move(frame));
}

bool CMstpTransport::Receive(CBacnetInbound& inbound, Clock::time_point deadline, bool& bLost) {
    std::unique_lock<std::mutex> guard(m_Lock);
    // The condition covers false wake-ups and frames that came before the wait began.
    m_Arrived.wait_until(guard, deadline, [this] { return !m_Inbound.empty() || m_bLost; });
    // NPDUs that arrived before the line failed are still handed out, one a call, with bLost
    // already true.
    bLost = m_bLost;
    if (m_Inbound.empty())
        return false;
    inbound = std::move(m_Inbound.front());
    m_Inbound.pop_front();
    return true;
}

std::string CMstpTransport::Describe(const CBacnetMac& mac) const {
    return mac.IsBroadcast() ? std::string("all stations") : "MAC " + std::to_string(mac.octets[0]);
}

// ---- the node's thread

void CMstpTransport::OnSent(const mstp::CMstpFrame& frame) {
    // Unconfirmed frames leave the remembered request and its retry count alone.
    if (frame.eType != mstp::EFrameType::DataExpectingReply)
        return;
    std::lock_guard<std::mutex> guard(m_Lock);
    // A repeated request passes here too, with the same data and destination, and so keeps its
    // count and deadline. Otherwise each repeat would renew its own allowance.
    if (frame.data != m_LastRequest || frame.nDestination != m_nLastTo) {
        // A new request: its retries run within the channel's time-out from now.
        m_LastRequest = frame.data;
        m_nLastTo = frame.nDestination;
        m_nResent = 0;
        m_LastSentUntil = Clock::now() + m_tTimeout;
    }
    // Set for repeats as well, because OnEvent cleared it when it queued them.
    m_bAwaiting = true;
}

void CMstpTransport::OnData(const mstp::CMstpFrame& frame) {
    // BACnet data, or a Data Expecting Reply to all, which the data link leaves unanswered.
    const bool bAnswer = frame.eType == mstp::EFrameType::DataNotExpectingReply;
    if (!bAnswer && frame.eType != mstp::EFrameType::DataExpectingReply)
        return;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Any such frame from the station asked ends the wait for a reply; the NPDU's content is
        // not compared with the request. Frames from other stations change nothing.
        if (bAnswer && frame.nSource == m_nLastTo)
            m_bAwaiting = false;
        if (m_Inbound.size() >= kMaxInbound)
            m_Inbound.pop_front(); // the worker is far behind: the oldest has lost its use
        CBacnetInbound inbound;
        inbound.source.octets[0] = frame.nSource;
        inbound.source.nLength = 1;
        inbound.npdu = frame.data;
        m_Inbound.push_back(std::move(inbound));
    }
    // Notified after the lock is released, so the worker does not wake only to block on it.
    m_Arrived.notify_one();
}

bool CMstpTransport::OnRequest(const mstp::CMstpFrame& frame, std::vector<std::uint8_t>& reply) {
    // This station serves nothing on the line: a confirmed request to it is rejected at once.
    return bacnet_client::RefuseConfirmedRequest(frame.data.data(), frame.data.size(), reply);
}

void CMstpTransport::OnEvent(mstp::EMstpEvent event, std::uint8_t address) {
    switch (event) {
    case mstp::EMstpEvent::ReplyTimeout: {
        mstp::CMstpFrame frame;
        unsigned nResent = 0;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            // Drops a timeout that no longer concerns the remembered request: one already answered
            // or postponed, one from another station, or one past its retry count or time.
            if (!m_bAwaiting || address != m_nLastTo || m_LastRequest.empty() ||
                !bacnet_client::MayAskAgain(m_nResent, m_LastSentUntil, Clock::now()))
                return;
            // Stays false until OnSent sees the repeat leave, so a second timeout before then
            // cannot queue it twice.
            m_bAwaiting = false;
            nResent = ++m_nResent;
            frame.eType = mstp::EFrameType::DataExpectingReply;
            frame.nDestination = m_nLastTo;
            frame.data = m_LastRequest;
        }
        if (m_Port.Queue(std::move(frame), mstp::CMstpPort::EQueue::First) && m_pLog)
            m_pLog->Info(m_strChannel + ": no answer from MAC " + std::to_string(address) +
                         " came through on the line: asked again (" + std::to_string(nResent) + " of " +
                         std::to_string(kLineRetries) + ")");
        return;
    }
    case mstp::EMstpEvent::Postponed: {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bAwaiting = false; // the device answers on its own token
        return;
    }
    case mstp::EMstpEvent::Joined:
        if (m_pLog)
            m_pLog->Info(m_strChannel + ": MS/TP master joined the token ring (token from " +
                         std::to_string(address) + ")");
        return;
    case mstp::EMstpEvent::SoleMaster:
        if (m_pLog)
            m_pLog->Info(m_strChannel + ": the MS/TP master is the only master on the line");
        return;
    case mstp::EMstpEvent::DuplicateMac: {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            // From here on Send returns false, so no further requests are queued under the
            // disputed address.
            m_bRefused = true;
        }
        if (m_pLog)
            m_pLog->Error(m_strChannel + ": MS/TP address " + std::to_string(address) +
                          " is used by another node: this master keeps off the line (set another address "
                          "in OMBRELUX_MSTP_MAC)");
        m_Arrived.notify_one();
        return;
    }
    default:
        return;
    }
}

void CMstpTransport::OnLineError(int error) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Changed under the lock so that Receive cannot miss it between testing its condition and
        // going to sleep.
        m_bLost = true;
    }
    if (m_pLog)
        m_pLog->Error(m_strChannel + ": the MS/TP line failed: " + std::strerror(error));
    m_Arrived.notify_one();
}

// Each driver made by the factory owns a new transport, so channels share neither node nor queue.
void RegisterBacnetMstpDriver() {
    RegisterFieldDriver(kBacnetMstpPluginName,
                        [] { return std::make_unique<CBacnetDriver>(std::make_unique<CMstpTransport>()); });
}
