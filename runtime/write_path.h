// The one way a value is written in the runtime, whoever writes it: the web service's Write, a BACnet
// client's write (Tessovane's write callback through the bridge) and the project's scripts. A tag of a
// field device goes to its channel's worker (ahead of its polls, in order per tag), which reports what
// the field answered; an internal variable, a status tag or a tag whose driver the runtime does not run
// is stored at once. The result is the web service's item result code (empty when written).
//
// A caller that waits has a deadline: a field write not yet sent when its caller is told it failed is
// never sent afterwards; one on the wire by then is the device's to take (the answer says so, and the
// device's real answer is logged by the channel when it comes).
//
// Any thread. A completion runs on the channel's worker (or on the caller's thread for a value stored
// at once) and must not wait for other writes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

class CRuntimeTagStore;

enum class EWriteSource { WebService, Bacnet, Script };

// The item result codes of a refused write (OPC XML-DA's).
inline constexpr const char* kWriteUnknownItem = "E_UNKNOWNITEMNAME";
inline constexpr const char* kWriteBadType = "E_BADTYPE";
inline constexpr const char* kWriteRange = "E_RANGE";
inline constexpr const char* kWriteReadOnly = "E_READONLY";
inline constexpr const char* kWriteTimedOut = "E_TIMEDOUT";
inline constexpr const char* kWriteFailed = "E_FAIL";

struct CWriteResult {
    std::string strResultID; // empty: written
    std::string strReason;   // for a log line: what the field answered ("illegal data address")
    bool Ok() const { return strResultID.empty(); }
};
using WriteCompletion = std::function<void(const CWriteResult&)>;

// What a waiting caller and the channel carrying its write share: whether the write may still be sent.
class CWriteTicket {
public:
    enum class EState { Waiting, OnWire, Dropped, Answered, Late };
    // The channel, just before the write goes on the wire: false when the caller has given up (the write
    // is dropped, never sent).
    bool Send() {
        EState expected = EState::Waiting;
        return m_State.compare_exchange_strong(expected, EState::OnWire);
    }
    // The channel, when the device answered: true when the caller gave up while the write was on the
    // wire (its real outcome is then the log's to tell).
    bool Answered() { return m_State.exchange(EState::Answered) == EState::Late; }
    // The caller, at its deadline: Dropped (not sent, and never will be), Late (on the wire: the device
    // may take it) or Answered (the result is on its way).
    EState GiveUp() {
        EState expected = EState::Waiting;
        if (m_State.compare_exchange_strong(expected, EState::Dropped))
            return EState::Dropped;
        expected = EState::OnWire;
        if (m_State.compare_exchange_strong(expected, EState::Late))
            return EState::Late;
        return expected;
    }

private:
    std::atomic<EState> m_State{EState::Waiting};
};
using WriteTicket = std::shared_ptr<CWriteTicket>;

// The reason of a write refused because its device is known to be offline.
inline constexpr const char* kWriteDeviceOffline = "device offline";
// The reasons a waiting caller gets at its deadline.
inline constexpr const char* kWriteNotSent = "no result in time; not sent";
inline constexpr const char* kWriteMayBeTaken = "sent, no answer in time: the device may have taken it";

// Where the writes of field tags go (the field engine, while it runs).
class CFieldWriter {
public:
    virtual ~CFieldWriter() = default;
    // Takes the write when the item is a tag of a field device the writer runs; false otherwise
    // (done is not called then). done is called exactly once for a taken write. A ticket (a caller that
    // waits) is asked before the write is sent.
    virtual bool Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
                       WriteCompletion done, WriteTicket pTicket) = 0;
};

class CWritePath {
public:
    explicit CWritePath(CRuntimeTagStore& tags) : m_Tags(tags) {}

    // The field engine puts itself in while it runs, and a writer that refuses its tags at once while it
    // does not (starting, stopping, a project taken over); null: field tags are stored as written. The
    // call waits for writes that are being handed to the writer before.
    void SetFieldWriter(CFieldWriter* pWriter);

    // Writes; done (may be empty) gets the result.
    void Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
               WriteCompletion done);
    // Writes without waiting for the field: the result when the value was stored at once (an internal
    // variable, an unknown item, a text that is no value of the tag); nothing when the field writer took
    // the write, whose result then goes to onField (from the channel's worker, or from here when the
    // writer refuses it at once because it is stopping).
    std::optional<CWriteResult> Submit(const std::string& strItemName, const std::string& strValue,
                                       EWriteSource source, WriteCompletion onField, WriteTicket pTicket = {});
    // Writes and waits for the result, at most nLimit: then E_TIMEDOUT, with kWriteNotSent (the write
    // is dropped) or kWriteMayBeTaken (it was on the wire).
    CWriteResult WriteAndWait(const std::string& strItemName, const std::string& strValue, EWriteSource source,
                              std::chrono::milliseconds nLimit = std::chrono::seconds(8));
    // Hands all the items (name, value) to their channels at once and waits once, at most nLimit for all
    // of them together; the results in the items' order.
    std::vector<CWriteResult> WriteAllAndWait(const std::vector<std::pair<std::string, std::string>>& items,
                                              EWriteSource source, std::chrono::milliseconds nLimit);

private:
    CRuntimeTagStore& m_Tags;
    std::shared_mutex m_WriterLock;
    CFieldWriter* m_pWriter = nullptr;
};
