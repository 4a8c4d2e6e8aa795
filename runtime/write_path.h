// The one way a value is written in the runtime, whoever writes it: the web service's Write, a BACnet
// client's write (Tessovane's write callback through the bridge) and the project's scripts. A tag of a
// field device goes to its channel's worker (ahead of its polls, in order per tag), which reports what
// the field answered; an internal variable, a status tag or a tag whose driver the runtime does not run
// is stored at once. The result is the web service's item result code (empty when written).
//
// Any thread. A completion runs on the channel's worker (or on the caller's thread for a value stored
// at once) and must not wait for other writes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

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

// Where the writes of field tags go (the field engine, while it runs).
class CFieldWriter {
public:
    virtual ~CFieldWriter() = default;
    // Takes the write when the item is a tag of a field device the writer runs; false otherwise
    // (done is not called then). done is called exactly once for a taken write.
    virtual bool Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
                       WriteCompletion done) = 0;
};

class CWritePath {
public:
    explicit CWritePath(CRuntimeTagStore& tags) : m_Tags(tags) {}

    // The field engine puts itself in while it runs and takes itself out (null) before it stops; the
    // call waits for writes that are being handed to it.
    void SetFieldWriter(CFieldWriter* pWriter);

    // Writes; done (may be empty) gets the result.
    void Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
               WriteCompletion done);
    // Writes without waiting for the field: the result when the value was stored at once (an internal
    // variable, an unknown item, a text that is no value of the tag); nothing when the field writer took
    // the write, whose result then goes to onField (from the channel's worker, or from here when the
    // writer refuses it at once because it is stopping).
    std::optional<CWriteResult> Submit(const std::string& strItemName, const std::string& strValue,
                                       EWriteSource source, WriteCompletion onField);
    // Writes and waits for the result, at most nLimit (then E_TIMEDOUT; the write may still happen).
    CWriteResult WriteAndWait(const std::string& strItemName, const std::string& strValue, EWriteSource source,
                              std::chrono::milliseconds nLimit = std::chrono::seconds(10));

private:
    CRuntimeTagStore& m_Tags;
    std::shared_mutex m_WriterLock;
    CFieldWriter* m_pWriter = nullptr;
};
