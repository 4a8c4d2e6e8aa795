// The MS/TP master node: the state machine of a master station on an RS-485 line (token passing,
// Poll For Master, answers and Reply Postponed, lost-token recovery), with a listening phase before it
// joins, in which a node that already sends with this node's address makes it refuse to join.
//
// It owns no thread, port or clock: the caller hands it received octets and the time they arrived
// (OnOctets), runs it (Run, which says when it next needs to run) and gives it an ILine to send on and
// an IMstpUser that takes received BACnet data, answers requests and supplies the frames to send while
// this node holds the token. All calls come from one thread (CMstpPort's, or a test's).
#pragma once

#include "mstp_frame.h"
#include "mstp_receiver.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace mstp {

using MstpClock = std::chrono::steady_clock;
using TimePoint = MstpClock::time_point;
using Duration = std::chrono::microseconds;

// Where the node's frames go: the port, or a test's fake.
class ILine {
public:
    virtual ~ILine() = default;
    virtual void Send(std::span<const uint8_t> octets) = 0;
};

enum class EMstpEvent {
    Joined,       // the first token reached this node: it is in the ring
    SoleMaster,   // no other master answered the polls
    NewSuccessor, // another master answered a Poll For Master and is the next station now
    LostToken,    // the line was silent for Tno_token: this node makes a new token
    ReplyTimeout, // a request it sent to `address` got no answer within Treply_timeout, or a garbled one
    Postponed,    // a request it sent was answered with Reply Postponed
    DuplicateMac, // another node sends with this node's address: the node keeps off the line
    InvalidFrame, // a frame with a wrong CRC, or cut off
};

// The layer above the data link.
class IMstpUser {
public:
    virtual ~IMstpUser() = default;
    // BACnet data (Data Not Expecting Reply, to this node or to all), a Test Response to this node, or a
    // Data Expecting Reply or Test Request to all (255), which nobody answers: data that expects no reply.
    virtual void OnData(const CMstpFrame& frame) = 0;
    // A Data Expecting Reply to this node: true with the reply's data to send it at once, false to
    // answer with Reply Postponed (the reply then goes out as a frame of NextFrame).
    virtual bool OnRequest(const CMstpFrame& frame, std::vector<uint8_t>& reply) = 0;
    // The next frame to send while this node holds the token (its source is filled in); false when
    // nothing waits.
    virtual bool NextFrame(CMstpFrame& frame) = 0;
    virtual void OnEvent(EMstpEvent event, uint8_t address) = 0;
};

struct CMstpConfig {
    uint8_t nMac = 0;         // this station, 0..127
    uint8_t nMaxMaster = 127; // the highest address polled for masters
    uint8_t nMaxInfoFrames = 1;
    uint32_t nBaud = 38400;
    // Waits for a node to use a token or answer a poll; the standard allows 20..100 ms, 30 leaves room
    // for the receive latency of USB adapters.
    Duration tUsageTimeout = std::chrono::milliseconds(30);
    Duration tReplyTimeout = std::chrono::milliseconds(255); // 255..300 ms
    Duration tNoToken = std::chrono::milliseconds(500);
    Duration tSlot = std::chrono::milliseconds(10);
    // A frame whose octets stop for this long is dropped (60 bit times at least, 100 ms at most;
    // adapters that pass octets on in 16 ms batches need more than the minimum).
    Duration tFrameAbort = std::chrono::milliseconds(30);
    // Before joining, the node listens until it has seen a token pass twice from the same master, a
    // master polls its address, or the line stayed silent for tNoToken, at most this long.
    Duration tListen = std::chrono::milliseconds(3000);
    bool bListen = true; // false joins at once (tests of the state machine alone)
    // A second frame with this node's address as source within this time means another node has it.
    Duration tDuplicateWindow = std::chrono::seconds(10);
};

class CMstpMaster {
public:
    enum class EState {
        Listen,
        Refused,
        Idle,
        UseToken,
        WaitForReply,
        DoneWithToken,
        PassToken,
        NoToken,
        PollForMaster,
        AnswerDataRequest,
    };

    CMstpMaster(const CMstpConfig& config, ILine& line, IMstpUser& user, TimePoint now);

    // Octets received from the line at `now` (the time they were read). `emptyAt` is the last time the
    // line was seen with nothing waiting before them: a thread that wakes late reads octets long after
    // they came, so only the silence until emptyAt is certain, and only that cuts off a frame
    // (Tframe_abort). The first form is for a reader that saw them come (tests, fuzzing).
    void OnOctets(std::span<const uint8_t> octets, TimePoint now, TimePoint emptyAt);
    void OnOctets(std::span<const uint8_t> octets, TimePoint now) { OnOctets(octets, now, now); }
    // Runs the state machine; the time by which it must run again at the latest.
    TimePoint Run(TimePoint now);

    EState State() const { return m_eState; }
    uint8_t NextStation() const { return m_nNextStation; }
    bool IsSoleMaster() const { return m_bSoleMaster; }
    // The time one octet takes on the line (start bit, eight data bits, stop bit).
    Duration OctetTime() const { return m_tBit * 10; }

    // The required silences at this baud rate.
    Duration Turnaround() const { return m_tBit * 40; }

private:
    static constexpr unsigned kNpoll = 50;
    static constexpr unsigned kNretryToken = 1;
    static constexpr unsigned kNminOctets = 4;

    void OnFrame(EFrameState state, TimePoint now);
    void HandleValid(const CMstpFrame& frame, TimePoint now);
    void HandleInIdle(const CMstpFrame& frame, TimePoint now);
    void HandleInvalid(TimePoint now);
    void Refuse(uint8_t address);
    void Send(EFrameType type, uint8_t destination, std::span<const uint8_t> data, TimePoint now);
    void SendToken(TimePoint now);
    void SendPoll(uint8_t address, TimePoint now);
    void EnterIdle();
    Duration Silence(TimePoint now) const;
    TimePoint LastActivity() const;
    TimePoint TurnaroundEnd() const;
    uint8_t Following(uint8_t address) const {
        return static_cast<uint8_t>((address + 1) % (m_nMaxMaster + 1));
    }
    bool Step(TimePoint now, TimePoint& wake);
    // The transitions of each state (Step dispatches): true when one was made, false when the node waits.
    static bool WaitFor(TimePoint now, TimePoint& wake, TimePoint until);
    bool StepListen(TimePoint now, TimePoint& wake);
    bool StepIdle(TimePoint now, TimePoint& wake);
    bool StepNoToken(TimePoint now, TimePoint& wake);
    bool StepUseToken(TimePoint now, TimePoint& wake);
    bool StepWaitForReply(TimePoint now, TimePoint& wake);
    bool StepDoneWithToken(TimePoint now, TimePoint& wake);
    bool StepPassToken(TimePoint now, TimePoint& wake);
    bool StepPollForMaster(TimePoint now, TimePoint& wake);
    bool StepAnswerDataRequest(TimePoint now, TimePoint& wake);

    CMstpConfig m_Config;
    ILine& m_Line;
    IMstpUser& m_User;
    CMstpReceiver m_Receiver;
    Duration m_tBit;
    uint8_t m_nMaxMaster;

    EState m_eState;
    uint8_t m_nThisStation;
    uint8_t m_nNextStation;
    uint8_t m_nPollStation;
    unsigned m_nTokenCount = kNpoll;
    unsigned m_nFrameCount = 0;
    unsigned m_nRetryCount = 0;
    unsigned m_nEventCount = 0;
    bool m_bSoleMaster = false;
    bool m_bJoined = false;
    bool m_bInvalidFrame = false; // seen while polling: ends the poll at once
    bool m_bPollAnswered = false; // a Reply To Poll For Master came: pass the token to it
    bool m_bAnswerPoll = false;   // a Poll For Master to this node waits for its reply
    uint8_t m_nPollFrom = 0;
    uint8_t m_nReplyFrom = 0;         // where the request being waited for went
    CMstpFrame m_Request;             // the Data Expecting Reply being answered
    std::set<uint8_t> m_TokenSenders; // while listening
    bool m_bSighted = false;          // a frame from this node's address was seen (at m_Sighted)
    TimePoint m_Sighted;

    TimePoint m_Start;
    TimePoint m_LastOctet; // the last octet received
    TimePoint m_TxEnd;     // when this node's last frame has left the line
    TimePoint m_EchoUntil; // frames of this node's address until then are its own, echoed by the adapter
    std::vector<uint8_t> m_TxBuffer;
};

} // namespace mstp
