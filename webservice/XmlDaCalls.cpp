/*
 * Wraps each remote call of the service in a function that returns the engine's result code and
 * copies what the caller needs into plain structures. An operation builds its request from local
 * objects that the request only points to, then gives CallOnce two lambdas: one sends the request,
 * the other copies the reply. CallOnce owns the proxy for that single call, so the copy must leave
 * no pointer into the reply behind. It also records the outcome per thread, and LastCallFailure
 * must be asked on that same thread before its next call. Reads of many items are split into
 * several requests above this layer.
 */
#include "XmlDaCalls.h"

#include "XmlDaProxy.h"
#include "XmlDaServer.h"
#include "XmlDaText.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string_view>
#include <utility>

namespace ombrelux::webservice {

// The casts between the two types further down would cut times after January 2038 on a platform
// with a 32-bit time_t; there the build stops instead.
static_assert(sizeof(time_t) == sizeof(UnixTime), "times are held as 64-bit values");

namespace {

// A missing element and an empty one look the same to callers: both become an empty string. The
// text is copied because the original belongs to the reply.
std::string TextOf(const std::string* s) {
    return s ? *s : std::string();
}

// The local part of a qualified name as the engine hands it over ("prefix:name" or "\"uri\":name").
std::string LocalName(const std::string* qname) {
    if (!qname)
        return {};
    // The last colon counts, because a quoted URI has colons of its own: "\"urn:a:b\":E_FAIL"
    // gives "E_FAIL". A name without a colon is returned whole.
    std::size_t colon = qname->rfind(':');
    return colon == std::string::npos ? *qname : qname->substr(colon + 1);
}

// Whether the context created an object of the given type while reading the reply.
bool ReadObjectOfType(const struct soap* soap, long type) {
    // The engine links the objects it allocated for a context into this list, each with its type
    // number. The list belongs to the context, so the question must be put while the proxy is
    // still alive.
    for (const soap_clist* entry = soap->clist; entry; entry = entry->next)
        if (entry->type == type)
            return true;
    return false;
}

// Each thread has its own record, so calls on different threads don't overwrite each other's
// outcome. After a read split into several requests it describes the last request, which need not
// be the one whose code was returned.
thread_local CallFailure t_lastFailure;

// Keeps what the engine knows of a failed call for LastCallFailure. The engine names a connect that ran
// out of time "Timeout" in its fault text; a receive that ran out of time ends the reply like a closed
// connection, told apart by the time the call took.
void NoteResult(const struct soap* proxy, int rc, const CallOptions& options,
                std::chrono::steady_clock::duration elapsed) {
    // The record starts afresh even on success, so nothing of an earlier failure on this thread
    // remains.
    t_lastFailure = CallFailure{rc};
    if (rc == SOAP_OK)
        return;
    t_lastFailure.systemError = proxy->errnum;
    // The accessor wants a non-const context. Both pointer levels are tested before use, since a
    // failure need not have a fault text.
    const char* const* faultString = soap_faultstring(const_cast<struct soap*>(proxy));
    // With a receive timeout of 10 s, an end of file after 10.2 s counts as timed out, and one
    // after 3 s as a closed connection. A timeout of zero turns this second test off.
    t_lastFailure.timedOut = (faultString && *faultString && std::string_view(*faultString) == "Timeout") ||
                             (rc == SOAP_EOF && options.receiveTimeout.count() > 0 && elapsed >= options.receiveTimeout);
    // Only the fault codes keep a text, copied because it belongs to the context. For other codes
    // the fault stays as a fresh record has it.
    if ((rc == SOAP_FAULT || rc == SOAP_CLI_FAULT || rc == SOAP_SVR_FAULT) && faultString && *faultString)
        t_lastFailure.fault = *faultString;
}

// One call of one operation on a proxy of its own: call(proxy, response) sends the request and
// reads the reply; on success copy(response) takes what the caller needs before the proxy dies.
template <class Response, class Call, class Copy>
int CallOnce(const std::string& endpoint, const CallOptions& options, Call&& call, Copy&& copy) {
    // The clock starts before the proxy is made, so the elapsed time covers the whole exchange and
    // not just the wait for the reply.
    const auto started = std::chrono::steady_clock::now();
    // Declared before the response and so destroyed after it: the objects that the response points
    // to belong to this proxy's context.
    auto proxy = MakeProxy(endpoint, options);
    Response response;
    int rc = std::forward<Call>(call)(*proxy, &response);
    // The engine takes a Body without the response element as an empty response; a reply that
    // says nothing is no success (a write would be logged as done).
    if (rc == SOAP_OK && !ReadObjectOfType(proxy.get(), response.soap_type()))
        rc = SOAP_NO_TAG;
    // This comes after the check for an empty reply, so that the recorded code equals the returned
    // one, and before the copy, so that copying doesn't count towards the elapsed time.
    NoteResult(proxy.get(), rc, options, std::chrono::steady_clock::now() - started);
    // A failed call never reaches the copy, so outputs stay as the operation prepared them, which
    // is cleared in most cases below.
    if (rc == SOAP_OK)
        std::forward<Copy>(copy)(response);
    return rc;
}

// Options of the monitor's Read and the write queue's Write: item times and names returned.
RequestOptions MonitorOptions() {
    RequestOptions options;
    options.ReturnItemTime = true;
    // OPC XML-DA servers return names only on request, and the readings and written items take
    // their names from the reply.
    options.ReturnItemName = true;
    return options;
}

// Appends to readings without clearing them, so that ReadInParts can gather several requests in
// one list. On failure nothing is appended.
int ReadBatch(const std::string& endpoint, const std::string* first, std::size_t count,
              std::vector<ItemReading>& readings, const CallOptions& options) {
    RequestOptions requestOptions = MonitorOptions();
    // These three vectors get their full size at once and must not grow afterwards: the request
    // holds addresses of their elements, which a reallocation would leave dangling.
    std::vector<std::string> names(first, first + count);
    std::vector<std::string> handles(count);
    std::vector<ReadRequestItem> items(count);
    ReadRequestItemList itemList;
    for (std::size_t i = 0; i < count; ++i) {
        // The handle is the position within this request and starts from 0 again in the next one.
        // The copy below identifies readings by the replied name, not by this handle.
        handles[i] = std::to_string(i);
        items[i].ItemName = &names[i];
        items[i].ClientItemHandle = &handles[i];
        itemList.Items.push_back(&items[i]);
    }
    Read request;
    request.Options = &requestOptions;
    request.ItemList = &itemList;
    // The lambdas capture locals by reference. That holds because CallOnce runs both before it
    // returns.
    return CallOnce<ReadResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, ReadResponse* response) {
            return proxy.CallRead(nullptr, nullptr, &request, response);
        },
        [&](const ReadResponse& response) {
            // A reply without an item list still counts as success and simply adds no readings.
            if (!response.RItemList)
                return;
            for (const ItemValue* item : response.RItemList->Items) {
                if (!item)
                    continue;
                ItemReading reading;
                reading.itemName = TextOf(item->ItemName);
                // The value arrives as XML text, so its escapes are undone here. Without a value
                // or a timestamp the reading keeps its default for that field.
                if (item->Value)
                    reading.value = UnescapeXmlText(item->Value);
                // A reply without a quality is reported as 0.
                reading.quality = item->Quality ? static_cast<int>(item->Quality->QualityField) : 0;
                if (item->Timestamp)
                    reading.timestamp = static_cast<UnixTime>(*item->Timestamp);
                // Empty when the server gave no result code for the item. This is separate from
                // callResult, which ReadInParts sets when the whole request failed.
                reading.resultId = LocalName(item->ResultID);
                readings.push_back(std::move(reading));
            }
        });
}

} // namespace

namespace {

// Reads the items in requests of the items from one position up to the one nextEnd gives for it.
template <typename NextEnd>
int ReadInParts(const std::string& endpoint, const std::vector<std::string>& itemNames,
                std::vector<ItemReading>& readings, const CallOptions& options, NextEnd nextEnd) {
    // Cleared before the loop, so an empty name list yields no readings, makes no call and returns
    // SOAP_OK.
    readings.clear();
    int firstFailure = SOAP_OK;
    // nextEnd must return a position above at and no higher than the list's size: returning at
    // itself would loop forever. Seven items in parts of three are read as 0 to 3, 3 to 6 and 6 to
    // 7.
    for (std::size_t at = 0, end = 0; at < itemNames.size(); at = end) {
        end = nextEnd(at);
        const std::size_t count = end - at;
        // A failed part doesn't end the loop; the parts after it are still tried. With an
        // unreachable server each part may therefore wait out its own timeout.
        int rc = ReadBatch(endpoint, itemNames.data() + at, count, readings, options);
        if (rc == SOAP_OK)
            continue;
        // Only the first failure is returned, even when later parts succeed or fail with another
        // code. The readings of each failed part carry the code of their own request.
        if (firstFailure == SOAP_OK)
            firstFailure = rc;
        // The items of the failed request, so that the caller sees which ones went unread.
        for (std::size_t i = at; i < end; ++i) {
            ItemReading failed;
            failed.itemName = itemNames[i];
            failed.callResult = rc;
            readings.push_back(std::move(failed));
        }
    }
    return firstFailure;
}

// What a Read request of ReadBatch takes at most besides its items (head, envelope, options), and per
// item besides its name (its element, the name's attribute, its handle).
constexpr std::size_t kReadRequestFrame = 4096;
constexpr std::size_t kReadItemFrame = 64;
// Elements of a Read request besides its items (envelope, header, body, the call, options, item list).
constexpr std::size_t kReadRequestElements = 16;

// The bytes a name takes in an attribute at most: what is escaped takes up to six.
std::size_t EscapedSize(const std::string& name) {
    // An upper bound rather than the exact size: "A&B" counts as 3 + 5 = 8 bytes, while "A&amp;B"
    // takes 7. The worst case is a six-byte escape such as "&quot;". Bytes of UTF-8 sequences
    // count as one each.
    std::size_t n = name.size();
    for (const char c : name)
        if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || static_cast<unsigned char>(c) < 0x20)
            n += 5;
    return n;
}

} // namespace

int ReadItems(const std::string& endpoint, const std::vector<std::string>& itemNames,
              std::vector<ItemReading>& readings, std::size_t batchSize, const CallOptions& options) {
    // A batch size of 0 means the whole list in one request. The lower bound of 1 keeps the size
    // positive for an empty list.
    if (batchSize == 0)
        batchSize = std::max<std::size_t>(itemNames.size(), 1);
    // Taking the minimum with what remains, instead of adding first and comparing later, keeps a
    // huge batch size from overflowing. Ten items in batches of four end at 4, 8 and 10.
    return ReadInParts(endpoint, itemNames, readings, options,
                       [&](std::size_t at) { return at + std::min(batchSize, itemNames.size() - at); });
}

int ReadAllItems(const std::string& endpoint, const std::vector<std::string>& itemNames,
                 std::vector<ItemReading>& readings, const CallOptions& options) {
    // Both bounds derive from what XmlDaServer accepts, less the fixed part of a request, so a
    // change of the server's limits carries over here. An item counts as one element because its
    // name and handle are attributes.
    constexpr std::size_t kMaxItems = XmlDaServer::kMaxElements - kReadRequestElements;
    constexpr std::size_t kMaxBytes = XmlDaServer::kMaxRequestBytes - kReadRequestFrame;
    return ReadInParts(endpoint, itemNames, readings, options, [&](std::size_t at) {
        // At least one item a request, whatever its size: a server that takes it answers it.
        std::size_t end = at + 1;
        // The first item is not compared with the byte bound, so an item that exceeds it travels
        // alone instead of stopping the loop in ReadInParts.
        std::size_t nBytes = kReadItemFrame + EscapedSize(itemNames[at]);
        while (end < itemNames.size() && end - at < kMaxItems) {
            // The size is added before the test, but end moves only after it, so the item that
            // goes over the bound opens the next request. If the bound were 1000 bytes and each
            // item took 300, the fourth would make 1200 and the request would hold three.
            nBytes += kReadItemFrame + EscapedSize(itemNames[end]);
            if (nBytes > kMaxBytes)
                break;
            ++end;
        }
        return end;
    });
}

// SOAP_OK means that the server answered, not that it took the value. The result code of each
// replied item tells that, and repliedItems stays empty if the reply has no list.
int WriteItem(const std::string& endpoint, const std::string& itemName, const std::string& value,
              std::vector<WrittenItem>& repliedItems, const CallOptions& options) {
    repliedItems.clear();
    RequestOptions requestOptions = MonitorOptions();
    std::string name = itemName;
    // The value goes out as XML text, the counterpart of the unescaping in ReadBatch, so a value
    // such as "a<b" must be escaped first. The item points into this string's buffer, which
    // therefore has to live until the call ends. An empty value gives a pointer to empty text, not
    // a null one.
    std::string literal = EscapeXmlText(value);
    ItemValue item;
    item.ItemName = &name;
    item.Value = literal.data();
    WriteRequestItemList itemList;
    itemList.Items.push_back(&item);
    Write request;
    request.Options = &requestOptions;
    request.ItemList = &itemList;
    return CallOnce<WriteResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, WriteResponse* response) {
            return proxy.CallWrite(nullptr, nullptr, &request, response);
        },
        [&](const WriteResponse& response) {
            if (!response.RItemList)
                return;
            for (const ItemValue* replied : response.RItemList->Items)
                if (replied)
                    repliedItems.push_back({TextOf(replied->ItemName), LocalName(replied->ResultID)});
        });
}

namespace {

// Whether the text is a host with an optional port: a name or IPv4 address of letters, digits, dots,
// hyphens and underscores, or an IPv6 address in brackets; then ":" and a port 1..65535.
bool IsHostAndPort(std::string_view text, bool& hasPort) {
    // Meaningful to the caller only when the function returns true: a port out of range sets it
    // and is still refused.
    hasPort = false;
    std::size_t end = 0;
    if (!text.empty() && text.front() == '[') {
        end = text.find(']');
        // An end of 1 is the empty pair "[]". Only the characters between the brackets are
        // checked, not whether they form a valid address. For "[::1]:8080" the bracket is at 4,
        // and the port text starts at 5.
        if (end == std::string_view::npos || end == 1 ||
            text.substr(1, end - 1).find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return false;
        ++end;
    } else {
        // Without a colon find gives npos, which the minimum turns into the text's length, so the
        // whole text is the host.
        end = std::min(text.find(':'), text.size());
        if (end == 0)
            return false;
        // The cast matters: passing isalnum a negative char is undefined behaviour.
        for (const char c : text.substr(0, end))
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
                return false;
    }
    if (end == text.size())
        return true;
    const std::string_view port = text.substr(end);
    // A colon and one to five digits. The length limit keeps the number at 99999 or less, so stoi
    // can't throw for overflow. Text after a closing bracket that doesn't start with a colon is
    // refused here too.
    if (port.size() < 2 || port.size() > 6 || port.front() != ':' ||
        port.substr(1).find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int number = std::stoi(std::string(port.substr(1)));
    hasPort = true;
    return number >= 1 && number <= 65535;
}

// Whether the text is a path of a URL: "/" and then no blanks or controls.
bool IsUrlPath(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return false;
    // Compared as unsigned, since bytes of UTF-8 sequences would be negative where char is signed
    // and would be refused as controls.
    for (const char c : path)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    return true;
}

} // namespace

// Turns what the user entered into a URL, or returns an empty string if it can't be one. With port
// 8080, "plc1" gets the scheme http, ":8080" and the path "/soap", while "plc1:81/da" keeps its
// own port and path.
std::string ChannelEndpoint(const std::string& address, int port) {
    const std::size_t begin = address.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    // A character that is not blank exists at this point, so the search from the end can't fail.
    const std::string text = address.substr(begin, address.find_last_not_of(" \t") + 1 - begin);
    bool hasPort = false;
    if (const std::size_t scheme = text.find("://"); scheme != std::string::npos) {
        // A URL as it stands, when it is one of the schemes the engine speaks.
        std::string lower = text.substr(0, scheme);
        // Only this copy is lowered for the comparison; the address is returned in its original
        // case.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string_view rest = std::string_view(text).substr(scheme + 3);
        // A URL may end after its host. It is then returned without a path: neither "/soap" nor
        // the port argument is added to a full URL.
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        if ((lower != "http" && lower != "https") || !IsHostAndPort(rest.substr(0, slash), hasPort) ||
            (slash < rest.size() && !IsUrlPath(rest.substr(slash))))
            return {};
        return text;
    }
    // Only an address without a slash gets the default path. "plc1/" keeps "/" as its path, and
    // "/da" has an empty host and is refused.
    const std::size_t slash = text.find('/');
    const std::string host = text.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/soap" : text.substr(slash);
    // "http//host" is a scheme mistyped, not a host "http" with the path "//host".
    if (!IsHostAndPort(host, hasPort) || !IsUrlPath(path) || path.starts_with("//"))
        return {};
    // A port in the address wins over the argument. With an argument of zero or less no port is
    // written, which leaves HTTP's default.
    return "http://" + host + (hasPort || port <= 0 ? std::string() : ":" + std::to_string(port)) + path;
}

// Returned by value, so the caller's copy is not changed by later calls on the thread.
CallFailure LastCallFailure() {
    return t_lastFailure;
}

// Takes the code with or without its prefix, so it works on the raw name and on the results of
// LocalName alike. Success codes such as "S_CLAMP" and an empty result give false.
bool IsErrorResult(const std::string& resultId) {
    std::size_t colon = resultId.rfind(':');
    std::string_view local(resultId);
    if (colon != std::string::npos)
        local.remove_prefix(colon + 1);
    return local.starts_with("E_");
}

// Sends one request and does not follow the continuation point: a branch with more elements than
// one reply holds comes back partial, with moreElements and continuationPoint set for the caller.
int BrowseBranch(const std::string& endpoint, const std::string& branchItemName, BrowseReply& reply,
                 const CallOptions& options) {
    reply = BrowseReply();
    std::string name = branchItemName;
    Browse request;
    // The name is sent even when empty, which in OPC XML-DA asks for the root.
    request.ItemName = &name;
    request.MaxElementsReturned = 5000;
    request.ReturnPropertyValues = true;
    request.PropertyNames = {"dataType", "accessRights", "description"};
    return CallOnce<BrowseResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, BrowseResponse* response) {
            return proxy.CallBrowse(nullptr, nullptr, &request, response);
        },
        [&](const BrowseResponse& response) {
            for (const BrowseElement* element : response.Elements) {
                if (!element)
                    continue;
                BrowseEntry entry;
                entry.itemName = TextOf(element->ItemName);
                entry.isItem = element->IsItem;
                for (const ItemProperty* property : element->Properties) {
                    if (!property)
                        continue;
                    entry.properties.push_back(
                        {LocalName(property->Name),
                         property->Value ? UnescapeXmlText(property->Value) : std::string()});
                }
                reply.entries.push_back(std::move(entry));
            }
            reply.continuationPoint = TextOf(response.ContinuationPoint);
            reply.moreElements = response.MoreElements;
            // Errors inside a reply don't change the result code, so a caller must look at this
            // list even after SOAP_OK.
            for (const OPCError* error : response.Errors)
                if (error)
                    reply.errors.push_back({LocalName(error->ID), TextOf(error->Text)});
        });
}

// For callers that need only the entries: continuation point and errors are dropped, so a partial
// list can't be told from a full one here. On failure entries ends up empty, because the other
// overload resets the reply first.
int BrowseBranch(const std::string& endpoint, const std::string& branchItemName,
                 std::vector<BrowseEntry>& entries, const CallOptions& options) {
    BrowseReply reply;
    const int rc = BrowseBranch(endpoint, branchItemName, reply, options);
    entries = std::move(reply.entries);
    return rc;
}

// The request type shares its name with this function, which hides it inside the namespace; the
// leading "::" reaches the engine's type. Several functions below do the same.
int GetAlarmList(const std::string& endpoint, int alarmsTaken, std::vector<AlarmEntry>& entries,
                 const CallOptions& options) {
    entries.clear();
    ::GetAlarmList request;
    request.nAlarmID = alarmsTaken;
    return CallOnce<GetAlarmListResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, GetAlarmListResponse* response) {
            return proxy.CallGetAlarmList(nullptr, nullptr, &request, response);
        },
        [&](const GetAlarmListResponse& response) {
            if (!response.GetAlarmListResult)
                return;
            for (const AlarmItem* item : response.GetAlarmListResult->Items)
                if (item)
                    entries.push_back({TextOf(item->Source), TextOf(item->Message), item->ActiveTime});
        });
}

int GetConfigFile(const std::string& endpoint, std::string& projectText, const CallOptions& options) {
    projectText.clear();
    ::GetConfigFile request;
    return CallOnce<GetConfigFileResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, GetConfigFileResponse* response) {
            return proxy.CallGetConfigFile(nullptr, nullptr, &request, response);
        },
        [&](const GetConfigFileResponse& response) {
            const xsd__base64Binary* data = response.GetConfigFileResult;
            // The length is taken from the reply, so zero bytes in the data are kept. Missing or
            // empty data leaves projectText empty although the call succeeded.
            if (data && data->__ptr && data->__size > 0)
                projectText.assign(reinterpret_cast<const char*>(data->__ptr),
                                   static_cast<std::size_t>(data->__size));
        });
}

int SetCommand(const std::string& endpoint, const std::optional<std::string>& firmware, int actionId,
               const CallOptions& options) {
    std::string firmwareName = firmware.value_or(std::string());
    ::SetCommand request;
    // No firmware is sent as a null pointer, and an empty name as a pointer to empty text, so the
    // two stay distinct in the request. The string is a local of this function because it must
    // outlive the call.
    request.szFirmWare = firmware ? &firmwareName : nullptr;
    request.nActionID = actionId;
    return CallOnce<SetCommandResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, SetCommandResponse* response) {
            return proxy.CallSetCommand(nullptr, nullptr, &request, response);
        },
        [](const SetCommandResponse&) {});
}

int GetFirmWareInfo(const std::string& endpoint, FirmwareInfo& info, const CallOptions& options) {
    info = {};
    ::GetFirmWareInfo request;
    return CallOnce<GetFirmWareInfoResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, GetFirmWareInfoResponse* response) {
            return proxy.CallGetFirmWareInfo(nullptr, nullptr, &request, response);
        },
        [&](const GetFirmWareInfoResponse& response) {
            // Each field is optional in the reply. What is missing stays empty from the reset
            // above, also when the call returns SOAP_OK.
            if (const FirmWare* firmware = response.GetFirmWareInfoResult) {
                if (firmware->Name)
                    info.name = *firmware->Name;
                if (firmware->Version)
                    info.version = *firmware->Version;
            }
        });
}

int GetMemoryInfo(const std::string& endpoint, std::optional<MemoryFigures>& figures,
                  const CallOptions& options) {
    // Stays without a value both when the call fails and when a successful reply has no figures,
    // so callers must test it besides the result code.
    figures.reset();
    ::GetMemoryInfo request;
    return CallOnce<GetMemoryInfoResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, GetMemoryInfoResponse* response) {
            return proxy.CallGetMemoryInfo(nullptr, nullptr, &request, response);
        },
        [&](const GetMemoryInfoResponse& response) {
            if (const Memory* memory = response.GetMemoryInfoResult)
                figures = MemoryFigures{memory->MemoryLoad, memory->TotalPhys, memory->UsedPhys};
        });
}

int SetNetWorkParameter(const std::string& endpoint, const NetworkSettings& settings,
                        const CallOptions& options) {
    // The name is fixed, so the settings address just the entry called "NetWork1".
    std::string name = "NetWork1";
    std::string ip = settings.ip, mask = settings.mask, gateway = settings.gateway, dns = settings.primaryDns;
    NetWork network;
    network.Name = &name;
    network.IP = &ip;
    network.Mask = &mask;
    network.Gateway = &gateway;
    network.PrimaryDNS = &dns;
    NetWorkList list;
    list.Items.push_back(&network);
    ::SetNetWorkParameter request;
    // The request holds a list of lists, here one list with one network. Both are held by address
    // and must live until CallOnce returns.
    request.NetWork_.push_back(&list);
    return CallOnce<SetNetWorkParameterResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, SetNetWorkParameterResponse* response) {
            return proxy.CallSetNetWorkParameter(nullptr, nullptr, &request, response);
        },
        [](const SetNetWorkParameterResponse&) {});
}

int GetSystemTime(const std::string& endpoint, std::optional<GatewayClock>& clock,
                  const CallOptions& options) {
    clock.reset();
    ::GetSystemTime request;
    return CallOnce<GetSystemTimeResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, GetSystemTimeResponse* response) {
            return proxy.CallGetSystemTime(nullptr, nullptr, &request, response);
        },
        [&](const GetSystemTimeResponse& response) {
            // As with the memory figures, a successful reply may lack the result, and clock then
            // has no value.
            if (const SystemTime* time = response.GetSystemTimeResult)
                clock = GatewayClock{time->UpdateInterval, static_cast<UnixTime>(time->DateTime)};
        });
}

int SetSystemTime(const std::string& endpoint, int updateInterval, UnixTime dateTime,
                  const CallOptions& options) {
    ::SetSystemTime request;
    request.UpdateInterval = updateInterval;
    request.DateTime = static_cast<time_t>(dateTime);
    // The reply carries nothing that is copied, so the result code is the only outcome: SOAP_OK
    // says that the expected response element arrived.
    return CallOnce<SetSystemTimeResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, SetSystemTimeResponse* response) {
            return proxy.CallSetSystemTime(nullptr, nullptr, &request, response);
        },
        [](const SetSystemTimeResponse&) {});
}

int GetBrowseList(const std::string& endpoint, std::vector<HistoryTag>& tags, const CallOptions& options) {
    tags.clear();
    ::GetBrowseList request;
    request.nBrowserID = 0;
    return CallOnce<GetBrowseListResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, GetBrowseListResponse* response) {
            return proxy.CallGetBrowseList(nullptr, nullptr, &request, response);
        },
        [&](const GetBrowseListResponse& response) {
            // No list in the reply gives an empty tags with SOAP_OK, the same as a list without
            // items.
            if (!response.GetBrowseListResult)
                return;
            for (const BrowserItem* item : response.GetBrowseListResult->Items)
                if (item)
                    tags.push_back({TextOf(item->ItemName), TextOf(item->DataType), TextOf(item->Unit),
                                    TextOf(item->Description)});
        });
}

int GetHistoryList(const std::string& endpoint, const std::string& itemName, UnixTime startTime,
                   UnixTime endTime, int numValues, bool includeBounds, std::vector<HistoryValue>& values,
                   const CallOptions& options) {
    values.clear();
    std::string name = itemName;
    HistoryQuery query;
    query.ItemName = &name;
    // The range and the count go out as given: a start after the end is not caught here but left
    // to the service.
    query.StartTime = static_cast<time_t>(startTime);
    query.EndTime = static_cast<time_t>(endTime);
    query.NumValues = numValues;
    query.IncludeBounds = includeBounds;
    ::GetHistoryList request;
    request.History.push_back(&query);
    return CallOnce<GetHistoryListResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, GetHistoryListResponse* response) {
            return proxy.CallGetHistoryList(nullptr, nullptr, &request, response);
        },
        [&](const GetHistoryListResponse& response) {
            if (!response.GetHistoryListResult)
                return;
            // Null entries are skipped, so values can hold fewer items than the reply's list.
            // Value, quality and time are handed on as the service's text, without conversion.
            for (const HistoryItem* item : response.GetHistoryListResult->Items)
                if (item)
                    values.push_back({TextOf(item->ItemName), TextOf(item->DataType), TextOf(item->Value),
                                      TextOf(item->Quality), TextOf(item->TimeStamp)});
        });
}

// The range is not checked before the request is sent. doneItems holds the names that the service
// replied with, not the name asked for, and stays empty when the reply has no result.
int DeleteHistoryList(const std::string& endpoint, const std::string& itemName, UnixTime startTime,
                      UnixTime endTime, std::vector<std::string>& doneItems, const CallOptions& options) {
    doneItems.clear();
    std::string name = itemName;
    SQLQuery query;
    query.ItemName = &name;
    query.StartTime = static_cast<time_t>(startTime);
    query.EndTime = static_cast<time_t>(endTime);
    ::DeleteHistoryList request;
    request.SQL.push_back(&query);
    return CallOnce<DeleteHistoryListResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, DeleteHistoryListResponse* response) {
            return proxy.CallDeleteHistoryList(nullptr, nullptr, &request, response);
        },
        [&](const DeleteHistoryListResponse& response) {
            if (response.DeleteHistoryListResult)
                doneItems = response.DeleteHistoryListResult->Items;
        });
}

// Unlike DeleteHistoryList it sends no time range, only the name. An empty name is sent as empty
// text and not refused here.
int DeleteAllHistory(const std::string& endpoint, const std::string& itemName,
                     std::vector<std::string>& doneItems, const CallOptions& options) {
    doneItems.clear();
    std::string name = itemName;
    ::DeleteAllHistory request;
    request.ItemName = &name;
    return CallOnce<DeleteAllHistoryResponse>(
        endpoint, options,
        [&](XmlDaServiceProxy& proxy, DeleteAllHistoryResponse* response) {
            return proxy.CallDeleteAllHistory(nullptr, nullptr, &request, response);
        },
        [&](const DeleteAllHistoryResponse& response) {
            if (response.DeleteAllHistoryResult)
                doneItems = response.DeleteAllHistoryResult->Items;
        });
}

} // namespace ombrelux::webservice
