#include "mstp_master.h"

#include <algorithm>

namespace mstp {

namespace {

// How long after its own frame has left the line an echo of it (an adapter that hears itself) may
// still arrive.
constexpr Duration kEchoMargin = std::chrono::milliseconds(20);

bool IsReplyType(EFrameType type) {
    return type == EFrameType::DataNotExpectingReply || type == EFrameType::TestResponse;
}

bool ExpectsReply(EFrameType type) {
    return type == EFrameType::DataExpectingReply || type == EFrameType::TestRequest;
}

} // namespace

CMstpMaster::CMstpMaster(const CMstpConfig& config, ILine& line, IMstpUser& user, TimePoint now)
    : m_Config(config), m_Line(line), m_User(user),
      m_tBit(std::max<Duration::rep>(1, 1000000 / std::max<uint32_t>(config.nBaud, 1))),
      m_nMaxMaster(std::min(std::max(config.nMaxMaster, config.nMac), kMaxMasterAddress)),
      m_eState(config.bListen ? EState::Listen : EState::Idle), m_nThisStation(config.nMac),
      m_nNextStation(config.nMac), m_nPollStation(config.nMac), m_Start(now), m_LastOctet(now), m_TxEnd(now),
      m_EchoUntil(now) {
    // 60 bit times is the shortest allowed frame abort.
    m_Config.tFrameAbort = std::max(m_Config.tFrameAbort, m_tBit * 60);
    m_TxBuffer.reserve(kMaxFrame);
}

TimePoint CMstpMaster::LastActivity() const {
    return std::max(m_LastOctet, m_TxEnd);
}

Duration CMstpMaster::Silence(TimePoint now) const {
    const TimePoint last = LastActivity();
    return now > last ? std::chrono::duration_cast<Duration>(now - last) : Duration::zero();
}

TimePoint CMstpMaster::TurnaroundEnd() const {
    return std::max(m_LastOctet + Turnaround(), m_TxEnd);
}

void CMstpMaster::OnOctets(std::span<const uint8_t> octets, TimePoint now, TimePoint emptyAt) {
    for (uint8_t octet : octets) {
        // The gap before the octet: at least until the line was last seen empty, which is before `now`
        // when the reader came late (the octets of one read have no gap between them).
        if (m_Receiver.InFrame() && std::min(emptyAt, now) - m_LastOctet >= m_Config.tFrameAbort &&
            m_Receiver.Abort())
            HandleInvalid(now);
        m_LastOctet = now;
        ++m_nEventCount;
        const EFrameState state = m_Receiver.Feed(octet);
        if (state != EFrameState::Pending)
            OnFrame(state, now);
    }
}

void CMstpMaster::OnFrame(EFrameState state, TimePoint now) {
    const CMstpFrame& frame = m_Receiver.Frame();
    switch (state) {
    case EFrameState::Complete:
        HandleValid(frame, now);
        break;
    case EFrameState::Skipped:
        // A longer frame of a type this node does not use (extended or proprietary) is traffic
        // between others; one of the basic types cannot be that long.
        if (static_cast<uint8_t>(frame.eType) > static_cast<uint8_t>(EFrameType::ReplyPostponed) &&
            frame.nDestination != m_nThisStation)
            HandleValid(frame, now);
        else
            HandleInvalid(now);
        break;
    case EFrameState::BadHeader:
    case EFrameState::BadData:
        HandleInvalid(now);
        break;
    case EFrameState::Pending:
        break;
    }
}

void CMstpMaster::Refuse(uint8_t address) {
    m_eState = EState::Refused;
    m_User.OnEvent(EMstpEvent::DuplicateMac, address);
}

void CMstpMaster::HandleInvalid(TimePoint now) {
    (void)now;
    m_User.OnEvent(EMstpEvent::InvalidFrame, 0);
    switch (m_eState) {
    case EState::WaitForReply:
        // The answer came garbled: the request is the layer above's to send again.
        m_User.OnEvent(EMstpEvent::ReplyTimeout, m_nReplyFrom);
        m_nFrameCount = m_Config.nMaxInfoFrames;
        m_eState = EState::DoneWithToken;
        break;
    case EState::PollForMaster:
        m_bInvalidFrame = true;
        break;
    case EState::PassToken:
    case EState::NoToken:
        // Somebody is sending, if garbled: the token is in use.
        EnterIdle();
        break;
    default:
        break;
    }
}

void CMstpMaster::EnterIdle() {
    m_eState = EState::Idle;
    m_bAnswerPoll = false;
}

void CMstpMaster::HandleValid(const CMstpFrame& frame, TimePoint now) {
    // 255 is no station: a frame that claims it as its source is noise or a broken node, and acting on
    // it would take a token, a poll or a request from nobody. Its octets still count as traffic.
    if (frame.nSource == kBroadcast)
        return;
    if (frame.nSource == m_nThisStation) {
        if (now <= m_EchoUntil && m_eState != EState::Listen) {
            // Its own frame heard back: not traffic of another node.
            const std::size_t octets = FrameOctets(frame.data.size());
            m_nEventCount = m_nEventCount > octets ? m_nEventCount - static_cast<unsigned>(octets) : 0;
            return;
        }
        // One frame could be noise that passed the header CRC (one in 256 garbled headers does); a node
        // with the same address sends again within a rotation.
        if (m_eState != EState::Refused) {
            if (m_bSighted && now - m_Sighted <= m_Config.tDuplicateWindow)
                Refuse(frame.nSource);
            m_bSighted = true;
            m_Sighted = now;
        }
        return;
    }
    switch (m_eState) {
    case EState::Refused:
        return;
    case EState::Listen: {
        if (m_bSighted && now - m_Sighted <= m_Config.tDuplicateWindow)
            return;
        // A whole rotation seen without this node's address in it, or a master polling this address
        // (a master in the ring with it would have it as successor, not poll it): it joins.
        const bool bRotation =
            frame.eType == EFrameType::Token && !m_TokenSenders.insert(frame.nSource).second;
        const bool bPolled = frame.eType == EFrameType::PollForMaster && frame.nDestination == m_nThisStation;
        if (bRotation || bPolled) {
            EnterIdle();
            HandleInIdle(frame, now);
        }
        return;
    }
    case EState::Idle:
        HandleInIdle(frame, now);
        return;
    case EState::WaitForReply:
        if (frame.nDestination == m_nThisStation && IsReplyType(frame.eType)) {
            m_User.OnData(frame);
            m_eState = EState::DoneWithToken;
            return;
        }
        if (frame.nDestination == m_nThisStation && frame.eType == EFrameType::ReplyPostponed) {
            m_User.OnEvent(EMstpEvent::Postponed, frame.nSource);
            m_eState = EState::DoneWithToken;
            return;
        }
        // Another node sends: the token is elsewhere, and the answer will not come in this wait.
        m_User.OnEvent(EMstpEvent::ReplyTimeout, m_nReplyFrom);
        EnterIdle();
        HandleInIdle(frame, now);
        return;
    case EState::PollForMaster:
        // Only the station polled can answer: a reply from another address (garbled, or a node that
        // answers polls it was not sent) would make that address the successor.
        if (frame.nDestination == m_nThisStation && frame.eType == EFrameType::ReplyToPollForMaster &&
            frame.nSource == m_nPollStation) {
            m_bSoleMaster = false;
            m_nNextStation = frame.nSource;
            m_bPollAnswered = true;
            m_User.OnEvent(EMstpEvent::NewSuccessor, frame.nSource);
            return;
        }
        EnterIdle();
        HandleInIdle(frame, now);
        return;
    case EState::PassToken:
    case EState::NoToken:
        // The next station uses the token, or another master has made one.
        EnterIdle();
        HandleInIdle(frame, now);
        return;
    case EState::UseToken:
    case EState::DoneWithToken:
    case EState::AnswerDataRequest:
        // Nothing is expected from others while this node holds the line; but data for it is taken: an
        // answer that comes after its wait ended (a slow node, a token sent again) is still the answer.
        if ((frame.eType == EFrameType::DataNotExpectingReply &&
             (frame.nDestination == m_nThisStation || frame.nDestination == kBroadcast)) ||
            (ExpectsReply(frame.eType) && frame.nDestination == kBroadcast))
            m_User.OnData(frame);
        return;
    }
}

void CMstpMaster::HandleInIdle(const CMstpFrame& frame, TimePoint now) {
    (void)now;
    const bool bToMe = frame.nDestination == m_nThisStation;
    switch (frame.eType) {
    case EFrameType::Token:
        if (!bToMe)
            return;
        m_nFrameCount = 0;
        m_bSoleMaster = false;
        m_eState = EState::UseToken;
        if (!m_bJoined) {
            m_bJoined = true;
            m_User.OnEvent(EMstpEvent::Joined, frame.nSource);
        }
        return;
    case EFrameType::PollForMaster:
        if (bToMe) {
            m_bAnswerPoll = true;
            m_nPollFrom = frame.nSource;
        }
        return;
    case EFrameType::DataNotExpectingReply:
        if (bToMe || frame.nDestination == kBroadcast)
            m_User.OnData(frame);
        return;
    case EFrameType::TestResponse:
        if (bToMe)
            m_User.OnData(frame);
        return;
    case EFrameType::DataExpectingReply:
    case EFrameType::TestRequest:
        if (bToMe) {
            m_Request = frame;
            m_eState = EState::AnswerDataRequest;
        } else if (frame.nDestination == kBroadcast) {
            // Nobody answers a broadcast: it is taken as data that expects no reply.
            m_User.OnData(frame);
        }
        return;
    default:
        return;
    }
}

void CMstpMaster::Send(EFrameType type, uint8_t destination, std::span<const uint8_t> data, TimePoint now) {
    m_TxBuffer.clear();
    if (!EncodeFrame(type, destination, m_nThisStation, data, m_TxBuffer))
        return;
    m_Line.Send(m_TxBuffer);
    m_TxEnd = std::max(now, m_TxEnd) + OctetTime() * static_cast<Duration::rep>(m_TxBuffer.size());
    m_EchoUntil = m_TxEnd + kEchoMargin;
}

void CMstpMaster::SendToken(TimePoint now) {
    Send(EFrameType::Token, m_nNextStation, {}, now);
    m_nRetryCount = 0;
    m_nEventCount = 0;
    m_eState = EState::PassToken;
}

void CMstpMaster::SendPoll(uint8_t address, TimePoint now) {
    m_nPollStation = address;
    Send(EFrameType::PollForMaster, address, {}, now);
    m_nRetryCount = 0;
    m_nEventCount = 0;
    m_bInvalidFrame = false;
    m_bPollAnswered = false;
    m_eState = EState::PollForMaster;
}

TimePoint CMstpMaster::Run(TimePoint now) {
    if (m_Receiver.InFrame() && now - m_LastOctet >= m_Config.tFrameAbort && m_Receiver.Abort())
        HandleInvalid(now);
    TimePoint wake = now + std::chrono::seconds(1);
    // Transitions that need no wait follow each other at once; a bound keeps a fault from spinning.
    for (int i = 0; i < 256; ++i)
        if (!Step(now, wake))
            break;
    if (m_Receiver.InFrame())
        wake = std::min(wake, m_LastOctet + m_Config.tFrameAbort);
    return wake;
}

// One transition; false when the node waits (until `wake` at the latest).
bool CMstpMaster::Step(TimePoint now, TimePoint& wake) {
    switch (m_eState) {
    case EState::Refused:
        return false;
    case EState::Listen:
        return StepListen(now, wake);
    case EState::Idle:
        return StepIdle(now, wake);
    case EState::NoToken:
        return StepNoToken(now, wake);
    case EState::UseToken:
        return StepUseToken(now, wake);
    case EState::WaitForReply:
        return StepWaitForReply(now, wake);
    case EState::DoneWithToken:
        return StepDoneWithToken(now, wake);
    case EState::PassToken:
        return StepPassToken(now, wake);
    case EState::PollForMaster:
        return StepPollForMaster(now, wake);
    case EState::AnswerDataRequest:
        return StepAnswerDataRequest(now, wake);
    }
    return false;
}

// Waits until `until`: a deadline already passed means the node waits for the frame on the line to end
// (Run adds the frame abort time for that).
bool CMstpMaster::WaitFor(TimePoint now, TimePoint& wake, TimePoint until) {
    if (until > now)
        wake = std::min(wake, until);
    return false;
}

bool CMstpMaster::StepListen(TimePoint now, TimePoint& wake) {
    if (m_bSighted && now - m_Sighted <= m_Config.tDuplicateWindow)
        return WaitFor(now, wake,
                       m_Sighted + m_Config.tDuplicateWindow); // joins only once the sighting is old
    if (Silence(now) >= m_Config.tNoToken || now - m_Start >= m_Config.tListen) {
        EnterIdle();
        return true;
    }
    return WaitFor(now, wake, std::min(LastActivity() + m_Config.tNoToken, m_Start + m_Config.tListen));
}

bool CMstpMaster::StepIdle(TimePoint now, TimePoint& wake) {
    if (m_bAnswerPoll) {
        if (now < TurnaroundEnd())
            return WaitFor(now, wake, TurnaroundEnd());
        m_bAnswerPoll = false;
        Send(EFrameType::ReplyToPollForMaster, m_nPollFrom, {}, now);
        return true;
    }
    if (Silence(now) >= m_Config.tNoToken) {
        m_eState = EState::NoToken;
        m_nEventCount = 0;
        return true;
    }
    return WaitFor(now, wake, LastActivity() + m_Config.tNoToken);
}

bool CMstpMaster::StepNoToken(TimePoint now, TimePoint& wake) {
    if (m_nEventCount > kNminOctets && !m_Receiver.InFrame()) {
        EnterIdle();
        return true;
    }
    const Duration slot = m_Config.tNoToken + m_Config.tSlot * m_nThisStation;
    if (Silence(now) < slot)
        return WaitFor(now, wake, LastActivity() + slot);
    // Nobody has made a token in the slots before this node's: it makes one.
    m_User.OnEvent(EMstpEvent::LostToken, m_nThisStation);
    m_nNextStation = m_nThisStation;
    m_nTokenCount = 0;
    SendPoll(Following(m_nThisStation), now);
    return true;
}

bool CMstpMaster::StepUseToken(TimePoint now, TimePoint& wake) {
    if (now < TurnaroundEnd())
        return WaitFor(now, wake, TurnaroundEnd());
    CMstpFrame frame;
    if (!m_User.NextFrame(frame)) {
        m_nFrameCount = m_Config.nMaxInfoFrames;
        m_eState = EState::DoneWithToken;
        return true;
    }
    Send(frame.eType, frame.nDestination, frame.data, now);
    ++m_nFrameCount;
    const bool bWait =
        (frame.eType == EFrameType::DataExpectingReply || frame.eType == EFrameType::TestRequest) &&
        frame.nDestination != kBroadcast;
    m_nReplyFrom = frame.nDestination;
    m_eState = bWait ? EState::WaitForReply : EState::DoneWithToken;
    return true;
}

bool CMstpMaster::StepWaitForReply(TimePoint now, TimePoint& wake) {
    if (Silence(now) >= m_Config.tReplyTimeout && !m_Receiver.InFrame()) {
        m_User.OnEvent(EMstpEvent::ReplyTimeout, m_nReplyFrom);
        m_nFrameCount = m_Config.nMaxInfoFrames;
        m_eState = EState::DoneWithToken;
        return true;
    }
    return WaitFor(now, wake, LastActivity() + m_Config.tReplyTimeout);
}

bool CMstpMaster::StepDoneWithToken(TimePoint now, TimePoint& wake) {
    if (m_nFrameCount < m_Config.nMaxInfoFrames) {
        m_eState = EState::UseToken;
        return true;
    }
    if (now < TurnaroundEnd())
        return WaitFor(now, wake, TurnaroundEnd());
    if (m_nTokenCount < kNpoll - 1 && m_bSoleMaster) {
        // Nobody to pass the token to: use it again.
        ++m_nTokenCount;
        m_nFrameCount = 0;
        m_eState = EState::UseToken;
        wake = now; // the caller reads the line between two rounds
        return false;
    }
    if (m_nNextStation == m_nThisStation && !m_bSoleMaster) {
        // No successor known (the polls were cut short by other traffic): look for one, never
        // passing the token to itself.
        m_nTokenCount = 1;
        SendPoll(Following(m_nThisStation), now);
        return true;
    }
    if (m_nNextStation != m_nThisStation &&
        ((m_nTokenCount < kNpoll - 1 && !m_bSoleMaster) || m_nNextStation == Following(m_nThisStation))) {
        ++m_nTokenCount;
        SendToken(now);
        return true;
    }
    if (Following(m_nPollStation) != m_nNextStation) {
        // Maintenance: poll the next address between this node and its successor.
        SendPoll(Following(m_nPollStation), now);
        return true;
    }
    if (!m_bSoleMaster) {
        m_nPollStation = m_nThisStation;
        m_nTokenCount = 1;
        SendToken(now);
        return true;
    }
    m_nTokenCount = 1;
    m_nNextStation = m_nThisStation;
    SendPoll(Following(m_nThisStation), now);
    return true;
}

bool CMstpMaster::StepPassToken(TimePoint now, TimePoint& wake) {
    if (m_nEventCount > kNminOctets && !m_Receiver.InFrame()) {
        EnterIdle();
        return true;
    }
    if (Silence(now) < m_Config.tUsageTimeout || m_Receiver.InFrame())
        return WaitFor(now, wake, LastActivity() + m_Config.tUsageTimeout);
    if (m_nRetryCount < kNretryToken) {
        Send(EFrameType::Token, m_nNextStation, {}, now);
        ++m_nRetryCount;
        m_nEventCount = 0;
        return true;
    }
    {
        // The successor is gone: look for a new one after it.
        const uint8_t next = Following(m_nNextStation);
        m_nNextStation = m_nThisStation;
        m_nTokenCount = 0;
        if (next == m_nThisStation) {
            m_bSoleMaster = true;
            m_User.OnEvent(EMstpEvent::SoleMaster, m_nThisStation);
            m_nFrameCount = 0;
            m_eState = EState::UseToken;
            return true;
        }
        SendPoll(next, now);
    }
    return true;
}

bool CMstpMaster::StepPollForMaster(TimePoint now, TimePoint& wake) {
    if (m_bPollAnswered) {
        if (now < TurnaroundEnd())
            return WaitFor(now, wake, TurnaroundEnd());
        m_bPollAnswered = false;
        m_nPollStation = m_nThisStation;
        m_nTokenCount = 0;
        SendToken(now);
        return true;
    }
    if (!m_bInvalidFrame && (Silence(now) < m_Config.tUsageTimeout || m_Receiver.InFrame()))
        return WaitFor(now, wake, LastActivity() + m_Config.tUsageTimeout);
    if (now < TurnaroundEnd())
        return WaitFor(now, wake, TurnaroundEnd());
    m_bInvalidFrame = false;
    if (m_bSoleMaster) {
        m_nFrameCount = 0;
        m_eState = EState::UseToken;
        return true;
    }
    if (m_nNextStation != m_nThisStation) {
        SendToken(now);
        return true;
    }
    if (Following(m_nPollStation) != m_nThisStation) {
        SendPoll(Following(m_nPollStation), now);
        return true;
    }
    m_bSoleMaster = true;
    m_User.OnEvent(EMstpEvent::SoleMaster, m_nThisStation);
    m_nFrameCount = 0;
    m_eState = EState::UseToken;
    return true;
}

bool CMstpMaster::StepAnswerDataRequest(TimePoint now, TimePoint& wake) {
    if (now < TurnaroundEnd())
        return WaitFor(now, wake, TurnaroundEnd());
    const CMstpFrame request = std::move(m_Request);
    EnterIdle();
    if (request.eType == EFrameType::TestRequest) {
        Send(EFrameType::TestResponse, request.nSource, request.data, now);
        return true;
    }
    std::vector<uint8_t> reply;
    if (m_User.OnRequest(request, reply))
        Send(EFrameType::DataNotExpectingReply, request.nSource, reply, now);
    else
        Send(EFrameType::ReplyPostponed, request.nSource, {}, now);
    return true;
}

} // namespace mstp
