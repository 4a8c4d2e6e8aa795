// Call helpers of the gateway web service: one function per operation that the studio calls.
//
// Each helper builds its own XmlDaServiceProxy for one call, sends the request to the endpoint
// (an HTTP URL such as "http://192.0.2.1/soap"), copies what the caller needs out of the reply into
// plain values before the proxy is destroyed, and returns 0 on success or the engine's result code
// (1, 2, 8, 12 or 39 for a SOAP fault, 28 when no connection could be made, -1 when the connection
// ended or timed out before the reply was complete, an HTTP status such as 404, ...). Every output
// argument is replaced, never appended to: it is emptied when the call starts and filled from a reply
// that succeeded (ReadItems also says which items a failed request carried).
//
// Every call is bounded by the time-outs of CallOptions, so a gateway that accepts a connection
// and never answers cannot block the calling thread for good.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrelux::webservice {

/// Lets another thread cut calls short (a window that closes while its call is on its way). Cancel
/// shuts down the connection of the call in progress, so that the call fails at once, and makes every
/// later call with this canceller fail without a connection. Share it between the calling thread and the
/// one that may cancel.
class CallCanceller {
public:
    void Cancel();
    bool IsCancelled() const;
    /// Used by the proxy: the connection of the call in progress; false (and nothing kept) when the
    /// canceller has been cancelled already.
    bool Attach(int socket);
    void Detach(int socket);

private:
    mutable std::mutex m_lock;
    int m_socket = -1;
    bool m_cancelled = false;
};

struct CallOptions {
    std::chrono::milliseconds connectTimeout{5000};  ///< to open the TCP connection
    std::chrono::milliseconds sendTimeout{10000};    ///< longest stall while sending the request
    std::chrono::milliseconds receiveTimeout{10000}; ///< longest stall while waiting for reply data
    std::shared_ptr<CallCanceller> canceller;        ///< none: the call runs until it ends or times out
};

/// Largest number of items in one Read request of the tag list's poll.
inline constexpr std::size_t kReadBatchSize = 101;

/// Seconds since 1970-01-01 00:00:00 UTC.
using UnixTime = std::int64_t;

struct ItemReading {
    std::string itemName;
    std::optional<std::string> value; ///< the value as text; empty when the reply carried none (nil)
    int quality = 0;                  ///< position in the OPC quality table (0 bad, 14 good); 0 when absent
    std::optional<UnixTime> timestamp;
    std::string
        resultId; ///< the local part of the item's result code (e.g. "E_UNKNOWNITEMNAME"); empty when absent
    int callResult =
        0; ///< the engine's code of a failed request that carried the item (then nothing else is set)
};

/// Reads the current values of the items, in requests of at most batchSize items each (0: all in
/// one request); no request goes out without items. Every batch is sent even when an earlier one
/// failed; readings receives the items of the reply of each batch that succeeded and, for a batch that
/// failed, each of its item names with callResult set to the failure. The result is that of the first
/// failed batch, or 0.
int ReadItems(const std::string& endpoint, const std::vector<std::string>& itemNames,
              std::vector<ItemReading>& readings, std::size_t batchSize = kReadBatchSize,
              const CallOptions& options = {});

/// Reads the current values of all the items in as few requests as a server of this system takes (its
/// bounds on a request's bytes and elements, XmlDaServer): one request for all but very large lists.
/// Failures as ReadItems: every part is sent, a failed part's items come back with callResult set, and
/// the result is that of the first failed part, or 0.
int ReadAllItems(const std::string& endpoint, const std::vector<std::string>& itemNames,
                 std::vector<ItemReading>& readings, const CallOptions& options = {});

struct WrittenItem {
    std::string itemName; ///< empty when the reply item carries none
    std::string resultId; ///< the local part of the item's result code (e.g. "E_BADTYPE"); empty when absent
};

/// Writes one value, given as plain text (it is escaped on the wire). repliedItems receives every item
/// of the reply with its result code: a write the far end refused comes back as a success of the call
/// with an error result on its item (see IsErrorResult).
int WriteItem(const std::string& endpoint, const std::string& itemName, const std::string& value,
              std::vector<WrittenItem>& repliedItems, const CallOptions& options = {});

/// The endpoint of an OPC XML-DA client channel, whose address field names the server: a text with a
/// scheme ("http://10.0.0.7:8080/soap") as it stands; a host with or without a port ("10.0.0.7:81",
/// "opc.plant.local") as "http://<host>[:<port>]/soap", the channel's port added when the text names
/// none (a port of 0 adds nothing). Empty for an empty text and for a text that is no such address (a
/// scheme other than http and https, a host with blanks or other signs, a port that is no number from 1
/// to 65535, a path with blanks): nothing is guessed from it.
std::string ChannelEndpoint(const std::string& address, int port);

/// What is known of the calling thread's last failed call beyond its result code.
struct CallFailure {
    int result = 0;       ///< the helper's result; 0 after a call that succeeded
    int systemError = 0;  ///< the system's error number of a connection that failed (ECONNREFUSED ...), or 0
    bool timedOut = false; ///< the connection or the reply took longer than the call's time-out
    std::string fault;     ///< the fault text of a SOAP fault the far end answered with, else empty
};
/// The details of the calling thread's last call through a helper.
CallFailure LastCallFailure();

/// Whether a result code reports a failure: OPC XML-DA error codes begin with "E_" (after any
/// namespace prefix); success and warning codes begin with "S_".
bool IsErrorResult(const std::string& resultId);

struct BrowseProperty {
    std::string name;  ///< the local part of the property's name, e.g. "dataType"
    std::string value; ///< as text
};

struct BrowseEntry {
    std::string itemName;
    bool isItem = false;
    std::vector<BrowseProperty> properties;
};

struct BrowseError {
    std::string id;   ///< the local part of the error's code
    std::string text; ///< empty when the reply gives none
};

/// What a Browse reply holds besides its elements.
struct BrowseReply {
    std::vector<BrowseEntry> entries;
    std::string continuationPoint; ///< where a further Browse would go on; empty when none was given
    bool moreElements = false;     ///< the server has more elements than it returned
    std::vector<BrowseError> errors;
};

/// Lists the children of one branch (an empty name for the top), with the properties dataType,
/// accessRights and description and their values, at most 5000 elements. The request asks for no
/// continuation; the reply's continuation point, more-elements flag and errors are handed back.
int BrowseBranch(const std::string& endpoint, const std::string& branchItemName, BrowseReply& reply,
                 const CallOptions& options = {});
/// The same, giving the elements only.
int BrowseBranch(const std::string& endpoint, const std::string& branchItemName,
                 std::vector<BrowseEntry>& entries, const CallOptions& options = {});

struct AlarmEntry {
    std::string source;
    std::string message;
    UnixTime activeTime = 0;
};

/// Fetches the entries of the gateway's alarm and frame list after the first alarmsTaken entries.
/// An absent list gives no entries.
int GetAlarmList(const std::string& endpoint, int alarmsTaken, std::vector<AlarmEntry>& entries,
                 const CallOptions& options = {});

/// Fetches the gateway's project file: its bytes exactly (empty when the reply holds none).
int GetConfigFile(const std::string& endpoint, std::string& projectText, const CallOptions& options = {});

/// Asks the far end to carry out a numbered action; firmware, when given, names the addressee.
int SetCommand(const std::string& endpoint, const std::optional<std::string>& firmware, int actionId,
               const CallOptions& options = {});

struct FirmwareInfo {
    std::optional<std::string> name;
    std::optional<std::string> version;
};

/// Reads the firmware identity; both members stay empty when the reply holds no firmware record.
int GetFirmWareInfo(const std::string& endpoint, FirmwareInfo& info, const CallOptions& options = {});

struct MemoryFigures {
    unsigned memoryLoad = 0; ///< percent
    unsigned totalPhys = 0;  ///< bytes
    unsigned usedPhys = 0;   ///< bytes
};

/// Reads the memory figures; figures stays empty when the reply holds none.
int GetMemoryInfo(const std::string& endpoint, std::optional<MemoryFigures>& figures,
                  const CallOptions& options = {});

struct NetworkSettings {
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string primaryDns;
};

/// Sends the settings of the gateway's network interface "NetWork1".
int SetNetWorkParameter(const std::string& endpoint, const NetworkSettings& settings,
                        const CallOptions& options = {});

struct GatewayClock {
    unsigned updateInterval = 0; ///< minutes
    UnixTime dateTime = 0;
};

/// Reads the gateway's clock; clock stays empty when the reply holds none.
int GetSystemTime(const std::string& endpoint, std::optional<GatewayClock>& clock,
                  const CallOptions& options = {});

/// Sets the gateway's clock (dateTime as written on the wire, with the suffix Z) and its
/// time-update interval in minutes.
int SetSystemTime(const std::string& endpoint, int updateInterval, UnixTime dateTime,
                  const CallOptions& options = {});

struct HistoryTag {
    std::string itemName;
    std::string dataType;
    std::string unit;
    std::string description;
};

/// Lists the items that have a history (browse identifier 0). An absent list gives no items; an
/// empty entry of the list is skipped.
int GetBrowseList(const std::string& endpoint, std::vector<HistoryTag>& tags, const CallOptions& options = {});

struct HistoryValue {
    std::string itemName;
    std::string dataType;
    std::string value;
    std::string quality;
    std::string timeStamp;
};

/// Reads the recorded values of one item from startTime to endTime (written on the wire with the
/// suffix Z), at most numValues of them, with the bounding values when includeBounds is set. An
/// absent list gives no values; an empty entry of the list is skipped.
int GetHistoryList(const std::string& endpoint, const std::string& itemName, UnixTime startTime,
                   UnixTime endTime, int numValues, bool includeBounds, std::vector<HistoryValue>& values,
                   const CallOptions& options = {});

/// Deletes the recorded values of one item from startTime to endTime; doneItems receives the item
/// names the far end reports as done.
int DeleteHistoryList(const std::string& endpoint, const std::string& itemName, UnixTime startTime,
                      UnixTime endTime, std::vector<std::string>& doneItems, const CallOptions& options = {});

/// Clears the whole history of one item; doneItems receives the item names the far end reports as
/// cleared.
int DeleteAllHistory(const std::string& endpoint, const std::string& itemName,
                     std::vector<std::string>& doneItems, const CallOptions& options = {});

} // namespace ombrelux::webservice
