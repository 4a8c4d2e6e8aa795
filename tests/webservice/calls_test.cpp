// The call helpers and the proxy against the stand-in gateway on loopback: what goes out (HTTP head,
// SOAPAction and the action parameter, envelope) and what comes back, UTF-8 text both ways.

#include "XmlDaCalls.h"
#include "XmlDaProxy.h"
#include "XmlDaText.h"
#include "testkit/CannedResponder.h"
#include "testkit/StandInGateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ws = ombrelux::webservice;
using ws::testkit::HttpRequest;
using ws::testkit::StandInGateway;

// Runs the call helpers and the proxy over loopback HTTP, then tries the server wrapper with raw
// sockets. A helper test fills an XmlDaHandlers with lambdas, hands it to a StandInGateway, makes
// its calls, and then checks what the handlers noted, what the caller got back and, in several
// tests, the recorded requests through ExpectRequestOf. The lambdas capture locals by reference,
// so those locals are declared before the gateway or server that uses them and outlive it. The
// server tests start an XmlDaServer on port 0, ask it for the port it got, and use SlowClient
// where a request has to be late, partial, oversized or malformed.
constexpr const char* kActionBase = "http://opcfoundation.org/webservices/XMLDA/1.0/";

// Compared byte for byte with the start of each checked request, so a change in the order of the
// declarations, the quoting or the line break after the XML declaration fails the tests. The
// server tests also build their own requests from it.
constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:ns1=\"http://opcfoundation.org/webservices/XMLDA/1.0/\"><soap:Body>";

// Optional string fields of the messages are pointers, where null means the field is left out.
// Handlers therefore fill them with strings made for the soap context of the request.
std::string* Text(struct soap* soap, std::string_view text) {
    return StandInGateway::NewString(soap, text);
}

// Checks the HTTP head and envelope of one request of operation op.
void ExpectRequestOf(const HttpRequest& request, const std::string& op, const std::string& hostPort) {
    // Puts the operation's name into each failure message below, since this function is called in
    // loops over many operations.
    SCOPED_TRACE(op);
    EXPECT_EQ(request.requestLine, "POST /soap HTTP/1.1");
    EXPECT_EQ(request.Header("host"), hostPort);
    EXPECT_EQ(request.Header("soapaction"), "\"" + std::string(kActionBase) + op + "\"");
    std::string contentType = request.Header("content-type");
    // rfind with position 0 can match only at the very start, so this is a starts-with test. The
    // action parameter may follow at any distance and is looked for separately.
    EXPECT_EQ(contentType.rfind("application/soap+xml; charset=utf-8", 0), 0u) << contentType;
    EXPECT_NE(contentType.find("action=\"" + std::string(kActionBase) + op + "\""), std::string::npos)
        << contentType;
    // The length is compared with the bytes received, so text with umlauts must be counted in
    // UTF-8 bytes, not in characters.
    EXPECT_EQ(request.Header("content-length"), std::to_string(request.body.size()));
    EXPECT_EQ(request.Header("connection"), "close");
    // The SOAP 1.2 envelope under the prefix "soap" with the five namespaces of the binding's table
    // declared in its order, no header, the request element unqualified and without namespace.
    EXPECT_EQ(request.body.rfind(kEnvelopeStart, 0), 0u) << request.body;
    EXPECT_NE(request.body.find("</soap:Body></soap:Envelope>"), std::string::npos) << request.body;
    // SOAP-ENV would be the prefix if the envelope were written with another namespace table than
    // the one expected above.
    EXPECT_EQ(request.body.find("SOAP-ENV"), std::string::npos);
    EXPECT_EQ(request.body.find(":Header"), std::string::npos);
    // Finds the request element as the first child of the Body. The ASSERT leaves only this
    // function on a mismatch, which keeps the at() below from being reached with npos; the calling
    // test goes on.
    const std::size_t element = request.body.find("<soap:Body><" + op);
    ASSERT_NE(element, std::string::npos) << request.body;
    // The text looked for is 12 characters ("<soap:Body><") plus the name, so this is the
    // character right after the name. It must end the name: without the check a request element
    // whose name merely begins with op would pass.
    EXPECT_NE(std::string(" >/").find(request.body.at(element + 12 + op.size())), std::string::npos)
        << request.body;
    // A default namespace would silently move the unqualified request element into it, so none may
    // be declared anywhere in the body.
    EXPECT_EQ(request.body.find("xmlns=\""), std::string::npos);
    // Neither id nor href may appear, so each value is written in place and not as a reference to
    // an element elsewhere in the message.
    EXPECT_EQ(request.body.find(" id=\""), std::string::npos);
    EXPECT_EQ(request.body.find("href="), std::string::npos);
}

// "host:port" of "http://host:port/soap".
std::string HostPort(const std::string& endpoint) {
    const std::size_t start = endpoint.find("//") + 2;
    return endpoint.substr(start, endpoint.find('/', start) - start);
}

// ---------------------------------------------------------------------------------------------
// Every operation travels through the proxy to the service and back.
// ---------------------------------------------------------------------------------------------

TEST(Calls, EveryOperationReachesItsHandler) {
    // The handlers and the test body share served, so each handler adds to it under this lock. The
    // test reads it after the last call has returned.
    std::mutex mutex;
    std::vector<std::string> served;
    ws::XmlDaHandlers handlers;
// Gives each operation a handler that notes its own name and leaves the response empty. The
// leading :: takes the message types from the global namespace, where Read, Write and the others
// are declared.
#define SERVE(op)                                                                                            \
    handlers.on##op = [&](struct soap*, const ::op&, ::op##Response&) {                                      \
        std::lock_guard lock(mutex);                                                                         \
        served.push_back(#op);                                                                               \
        return SOAP_OK;                                                                                      \
    };
    // The list macro applies its argument to each operation, so one added to the list is served
    // and called here without a change to this test.
    OMBRELUX_XMLDA_OPERATIONS(SERVE)
#undef SERVE
    StandInGateway gateway(std::move(handlers), "127.0.0.2");
    ASSERT_TRUE(gateway.Started());
    const std::string endpoint = gateway.Endpoint();

    std::vector<std::string> called;
// Each operation gets a proxy of its own. With null for the endpoint and for the action, the proxy
// has to use the endpoint it was made with and the operation's own action, which ExpectRequestOf
// checks afterwards.
#define CALL(op)                                                                                             \
    {                                                                                                        \
        auto proxy = ws::MakeProxy(endpoint, {});                                                            \
        ::op request;                                                                                        \
        ::op##Response response;                                                                             \
        EXPECT_EQ(proxy->Call##op(nullptr, nullptr, &request, &response), SOAP_OK) << #op;                   \
        called.push_back(#op);                                                                               \
    }
    OMBRELUX_XMLDA_OPERATIONS(CALL)
#undef CALL

    EXPECT_EQ(served, called);
    auto requests = gateway.Requests();
    // An ASSERT, because the loop below indexes both lists with the same i. The calls run one
    // after another, so the request at i belongs to the operation at i.
    ASSERT_EQ(requests.size(), called.size());
    for (std::size_t i = 0; i < called.size(); ++i)
        ExpectRequestOf(requests[i], called[i], HostPort(endpoint));
}

// An operation whose handler was left unset is answered with a server fault. The caller gets the
// fault as its return code and an empty optional.
TEST(Calls, OperationWithoutHandlerFails) {
    StandInGateway gateway(ws::XmlDaHandlers{});
    ASSERT_TRUE(gateway.Started());
    std::optional<ws::MemoryFigures> figures;
    EXPECT_EQ(ws::GetMemoryInfo(gateway.Endpoint(), figures), SOAP_SVR_FAULT);
    EXPECT_FALSE(figures);
}

// ---------------------------------------------------------------------------------------------
// Read and Write.
// ---------------------------------------------------------------------------------------------

TEST(Calls, ReadItemsInBatches) {
    std::mutex mutex;
    std::vector<std::vector<std::string>> batches; // item names per request
    // The outer index is the request and the inner one the item within it, so both the batch sizes
    // and the batch borders can be checked.
    std::vector<std::vector<std::string>> handles;
    std::vector<bool> options;
    ws::XmlDaHandlers handlers;
    handlers.onRead = [&](struct soap* soap, const Read& request, ReadResponse& response) {
        std::lock_guard lock(mutex);
        batches.emplace_back();
        handles.emplace_back();
        // Reduced to one bool per request: true when error text, item time and item name are asked
        // for and diagnostic info and item path are not. A missing Options element also gives
        // false.
        options.push_back(request.Options && request.Options->ReturnErrorText &&
                          request.Options->ReturnItemTime && request.Options->ReturnItemName &&
                          !request.Options->ReturnDiagnosticInfo && !request.Options->ReturnItemPath);
        // The reply is written after the handler has returned, so what it points to is allocated
        // in the soap context and not on the handler's stack.
        response.RItemList = soap_new_ReplyItemList(soap);
        for (const ReadRequestItem* item : request.ItemList->Items) {
            batches.back().push_back(*item->ItemName);
            handles.back().push_back(*item->ClientItemHandle);
            auto* value = soap_new_ItemValue(soap);
            value->ItemName = Text(soap, *item->ItemName);
            // Value is sent as raw XML, so the text is escaped first. The characters <, > and &
            // around the name show that the caller gets it back unescaped exactly once.
            std::string literal = ws::EscapeXmlText("v<" + *item->ItemName + ">&");
            value->Value = StandInGateway::NewLiteral(soap, literal);
            value->Quality = soap_new_OPCQuality(soap);
            value->Quality->QualityField = qualityBits__uncertain;
            // Timestamp is an optional field and therefore a pointer. Its storage comes from the
            // soap context, as it has to last until the reply is written.
            value->Timestamp = static_cast<time_t*>(soap_malloc(soap, sizeof(time_t)));
            *value->Timestamp = 4102444800; // 2100-01-01, beyond 32 bits
            response.RItemList->Items.push_back(value);
        }
        return SOAP_OK;
    };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());

    std::vector<std::string> names;
    // 250 names do not divide evenly into the default batches, so the last request is a short one.
    // The umlaut and the degree sign send multi-byte UTF-8 through an attribute value.
    for (int i = 0; i < 250; ++i)
        names.push_back("Modbus.COM1.Gerät" + std::to_string(i) + ".Temperatur°C");
    std::vector<ws::ItemReading> readings;
    ASSERT_EQ(ws::ReadItems(gateway.Endpoint(), names, readings), SOAP_OK);

    // Without a batch size the helper puts up to 101 items into a request, so 250 names go out as
    // 101, 101 and 48.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 101u);
    EXPECT_EQ(batches[1].size(), 101u);
    EXPECT_EQ(batches[2].size(), 48u);
    // The second request begins with index 101, so no item is repeated or lost at the border
    // between two batches.
    EXPECT_EQ(batches[1].front(), names[101]);
    EXPECT_EQ(options, std::vector<bool>(3, true));
    // A set drops duplicates, so equal sizes mean that the client handles are distinct within a
    // request. Nothing is asked of handles across requests.
    for (const auto& h : handles)
        EXPECT_EQ(std::set<std::string>(h.begin(), h.end()).size(), h.size());
    ASSERT_EQ(readings.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(readings[i].itemName, names[i]);
        EXPECT_EQ(readings[i].value, "v<" + names[i] + ">&");
        // The quality reaches the caller as a number, and 9 is the one for the
        // qualityBits__uncertain set by the handler.
        EXPECT_EQ(readings[i].quality, 9);
        // The time lies beyond 2147483647, the largest signed 32-bit value, so it would come back
        // changed if it passed through one on the way.
        EXPECT_EQ(readings[i].timestamp, 4102444800);
    }
    // Only the first request holds item 0, so the loop ends after one round.
    for (const auto& request : gateway.Requests()) {
        ExpectRequestOf(request, "Read", HostPort(gateway.Endpoint()));
        EXPECT_NE(request.body.find("ItemName=\"Modbus.COM1.Gerät0.Temperatur°C\""), std::string::npos);
        break;
    }

    // All in one request; no request without items.
    batches.clear();
    readings.clear();
    // A batch size of 0 means no splitting: all 250 names go out in one request.
    ASSERT_EQ(ws::ReadItems(gateway.Endpoint(), names, readings, 0), SOAP_OK);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].size(), 250u);
    batches.clear();
    // An empty list of names is a success and sends nothing, so the handler must not have been
    // entered.
    ASSERT_EQ(ws::ReadItems(gateway.Endpoint(), {}, readings), SOAP_OK);
    EXPECT_TRUE(batches.empty());
}

// The number of items asked for selects the reply: one item gets a reply with no list at all, two
// get a list with a bare item, a null entry and an item whose value is written in mixed XML forms.
TEST(Calls, ReadItemsTakesWhatTheReplyHolds) {
    ws::XmlDaHandlers handlers;
    handlers.onRead = [](struct soap* soap, const Read& request, ReadResponse& response) {
        if (request.ItemList->Items.size() == 1)
            return SOAP_OK; // a reply without RItemList
        response.RItemList = soap_new_ReplyItemList(soap);
        auto* bare = soap_new_ItemValue(soap); // no value, no quality, no time
        bare->ItemName = Text(soap, "bare");
        auto* nested = soap_new_ItemValue(soap);
        nested->ItemName = Text(soap, "nested");
        // Holds one CDATA section, where < stands for itself, then a blank and a hexadecimal
        // character reference. 0x41 is the letter A, so the whole decodes to "a<b A".
        nested->Value = StandInGateway::NewLiteral(soap, "<![CDATA[a<b]]> &#x41;");
        response.RItemList->Items = {bare, nullptr, nested};
        return SOAP_OK;
    };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());

    std::vector<ws::ItemReading> readings;
    ASSERT_EQ(ws::ReadItems(gateway.Endpoint(), {"x", "y"}, readings), SOAP_OK);
    // The list has three entries, one of them null. The null one is skipped and does not become an
    // empty reading.
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].itemName, "bare");
    // An item that was answered without a value has an empty text here. That differs from an item
    // whose request failed, which has no value at all.
    EXPECT_EQ(readings[0].value, "");
    EXPECT_EQ(readings[0].quality, 0);
    EXPECT_FALSE(readings[0].timestamp);
    EXPECT_EQ(readings[1].value, "a<b A");

    readings.clear();
    // A reply without a list counts as a success with no readings; the helper does not make up
    // entries for the names it asked for.
    ASSERT_EQ(ws::ReadItems(gateway.Endpoint(), {"x"}, readings), SOAP_OK);
    EXPECT_TRUE(readings.empty());
}

TEST(Calls, ReadItemsGoesOnAfterAFailedBatch) {
    ws::XmlDaHandlers handlers;
    handlers.onRead = [](struct soap* soap, const Read& request, ReadResponse& response) {
        // Each request holds one item here, so looking at the first is enough to make just the
        // request for "b" fail.
        if (*request.ItemList->Items[0]->ItemName == "b")
            return soap_receiver_fault(soap, "device offline", nullptr);
        response.RItemList = soap_new_ReplyItemList(soap);
        for (const ReadRequestItem* item : request.ItemList->Items) {
            auto* value = soap_new_ItemValue(soap);
            value->ItemName = Text(soap, *item->ItemName);
            response.RItemList->Items.push_back(value);
        }
        return SOAP_OK;
    };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());
    // Readings left from an earlier call are replaced; the failed batch's item is there, marked.
    std::vector<ws::ItemReading> readings(5);
    // The batch size of 1 turns three names into three requests. The fault of the second is what
    // the helper returns, although the third still goes out and succeeds.
    EXPECT_EQ(ws::ReadItems(gateway.Endpoint(), {"a", "b", "c"}, readings, 1), SOAP_SVR_FAULT);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0].itemName, "a");
    EXPECT_EQ(readings[0].callResult, SOAP_OK);
    EXPECT_EQ(readings[1].itemName, "b");
    // The code is kept per item as well, because the returned code alone does not tell which of
    // the items were read.
    EXPECT_EQ(readings[1].callResult, SOAP_SVR_FAULT);
    // No value at all, so a failed read cannot be taken for an item whose text is empty.
    EXPECT_FALSE(readings[1].value);
    EXPECT_EQ(readings[2].itemName, "c");
    EXPECT_EQ(readings[2].callResult, SOAP_OK);
    EXPECT_EQ(gateway.Requests().size(), 3u);
}

TEST(Calls, ReadItemsGivesEachItemsResultCode) {
    ws::XmlDaHandlers handlers;
    handlers.onRead = [](struct soap* soap, const Read&, ReadResponse& response) {
        response.RItemList = soap_new_ReplyItemList(soap);
        auto* good = soap_new_ItemValue(soap);
        good->ItemName = Text(soap, "good");
        good->Value = StandInGateway::NewLiteral(soap, "1");
        auto* unknown = soap_new_ItemValue(soap);
        unknown->ItemName = Text(soap, "unknown");
        // Result codes travel as qualified names. The prefix depends on the sender's namespace
        // declarations, so the helper strips it and "ns1:E_UNKNOWNITEMNAME" is compared as
        // "E_UNKNOWNITEMNAME".
        unknown->ResultID = Text(soap, "ns1:E_UNKNOWNITEMNAME");
        response.RItemList->Items = {good, unknown};
        return SOAP_OK;
    };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());
    std::vector<ws::ItemReading> readings;
    ASSERT_EQ(ws::ReadItems(gateway.Endpoint(), {"good", "unknown"}, readings), SOAP_OK);
    ASSERT_EQ(readings.size(), 2u);
    // An item without a ResultID gives an empty text, which stands for no special result.
    EXPECT_EQ(readings[0].resultId, "");
    EXPECT_EQ(readings[1].resultId, "E_UNKNOWNITEMNAME");
    // A call can return SOAP_OK while single items in it failed, so a caller has to test the code
    // of each reading too.
    EXPECT_TRUE(ws::IsErrorResult(readings[1].resultId));
}

TEST(Calls, BrowseHandsBackContinuationMoreElementsAndErrors) {
    ws::XmlDaHandlers handlers;
    handlers.onBrowse = [](struct soap* soap, const Browse& request, BrowseResponse& response) {
        // A first request must leave the continuation point out altogether; null is checked
        // because an empty string would still be sent as an attribute.
        EXPECT_EQ(request.ContinuationPoint, nullptr) << "the request asks for no continuation";
        auto* element = soap_new_BrowseElement(soap);
        element->ItemName = Text(soap, "Plant.Pump1");
        element->IsItem = true;
        // One reply holds an element, a continuation point and an error together. The helper must
        // hand back all three and not drop the elements because of the error.
        response.Elements = {element};
        response.ContinuationPoint = Text(soap, "page-2");
        response.MoreElements = true;
        auto* error = soap_new_OPCError(soap);
        error->ID = Text(soap, "ns1:E_FAIL");
        error->Text = Text(soap, "partly read");
        response.Errors = {error};
        return SOAP_OK;
    };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());
    ws::BrowseReply reply;
    // Three entries are put in beforehand, so a helper that appended would end with four and not
    // one.
    reply.entries.resize(3);
    ASSERT_EQ(ws::BrowseBranch(gateway.Endpoint(), "Plant", reply), SOAP_OK);
    ASSERT_EQ(reply.entries.size(), 1u) << "replaced, not appended to";
    EXPECT_EQ(reply.entries[0].itemName, "Plant.Pump1");
    EXPECT_EQ(reply.continuationPoint, "page-2");
    EXPECT_TRUE(reply.moreElements);
    ASSERT_EQ(reply.errors.size(), 1u);
    EXPECT_EQ(reply.errors[0].id, "E_FAIL");
    EXPECT_EQ(reply.errors[0].text, "partly read");
}

TEST(Calls, WriteItemSendsTheTextAsTyped) {
    // The third value tries to close its own element and open a second item, and the last is
    // empty. Each must arrive as plain text in a single item, equal to what was passed in.
    const std::vector<std::string> values = {
        "21.5", "1 < 2 & 3", "</Value></Items><Items ItemName=\"evil\"><Value>1", "Grüße, 温度", ""};
    std::mutex mutex;
    std::vector<std::string> received;
    ws::XmlDaHandlers handlers;
    handlers.onWrite = [&](struct soap* soap, const Write& request, WriteResponse& response) {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(request.ReturnValuesOnReply);
        EXPECT_TRUE(request.Options && request.Options->ReturnItemTime && request.Options->ReturnItemName);
        EXPECT_EQ(request.ItemList->ItemPath, nullptr);
        // Together with the third value this shows that markup in a value does not add an item to
        // the request.
        EXPECT_EQ(request.ItemList->Items.size(), 1u);
        const ItemValue* item = request.ItemList->Items.at(0);
        EXPECT_EQ(*item->ItemName, "Modbus.COM1.Pumpe.Sollwert");
        // Quality and time are left out, so the write carries nothing but the value.
        EXPECT_EQ(item->Quality, nullptr);
        EXPECT_EQ(item->Timestamp, nullptr);
        // A missing Value is noted as "<null>", which differs from the empty text. The last value
        // "" therefore passes only when its element is there and empty.
        received.push_back(ws::UnescapeXmlText(item->Value ? item->Value : "<null>"));
        response.RItemList = soap_new_ReplyItemList(soap);
        auto* replied = soap_new_ItemValue(soap);
        replied->ItemName = Text(soap, *item->ItemName);
        response.RItemList->Items.push_back(replied);
        return SOAP_OK;
    };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());

    for (const auto& value : values) {
        // Two old entries are replaced by the single one of the reply.
        std::vector<ws::WrittenItem> replied(2);
        ASSERT_EQ(ws::WriteItem(gateway.Endpoint(), "Modbus.COM1.Pumpe.Sollwert", value, replied), SOAP_OK);
        ASSERT_EQ(replied.size(), 1u);
        EXPECT_EQ(replied[0].itemName, "Modbus.COM1.Pumpe.Sollwert");
    }
    EXPECT_EQ(received, values);
    auto requests = gateway.Requests();
    ASSERT_EQ(requests.size(), values.size());
    ExpectRequestOf(requests[0], "Write", HostPort(gateway.Endpoint()));
    // Looks at the bytes sent, as the comparison of received alone would also pass if both sides
    // left the value unescaped in the same way.
    EXPECT_NE(requests[1].body.find("<Value>1 &lt; 2 &amp; 3</Value>"), std::string::npos)
        << requests[1].body;
    EXPECT_EQ(requests[2].body.find("<Items ItemName=\"evil\""), std::string::npos);
}

// A write can be taken only with the result codes of its reply items, so a refused write cannot pass
// for a done one.
template <class Output>
concept WriteFills = requires(Output& replied) { ws::WriteItem("", "", "", replied); };
// The concept asks only whether the call compiles, so no request is made here. An overload of
// WriteItem that fills plain strings would make the second assertion stop the build.
static_assert(WriteFills<std::vector<ws::WrittenItem>>);
static_assert(!WriteFills<std::vector<std::string>>, "no WriteItem that drops the result codes");

// ---------------------------------------------------------------------------------------------
// Browse and the gateway's own operations.
// ---------------------------------------------------------------------------------------------

TEST(Calls, BrowseBranch) {
    ws::XmlDaHandlers handlers;
    handlers.onBrowse = [](struct soap* soap, const Browse& request, BrowseResponse& response) {
        // The whole request is checked at once, and a mismatch is answered with a sender fault.
        // The test then fails at its own ASSERT on the return code of BrowseBranch.
        bool asExpected = request.MaxElementsReturned == 5000 && request.ReturnPropertyValues &&
                          !request.ReturnAllProperties && !request.ReturnErrorText &&
                          request.BrowseFilter == browseFilter__all && request.ItemName &&
                          request.PropertyNames.size() == 3;
        if (!asExpected)
            return soap_sender_fault(soap, "unexpected request", nullptr);
        // ItemName must be present even for the root, where it is the empty string, so the name
        // built here is just "Kanäle". A null pointer was ruled out by the check above.
        auto* branch = soap_new_BrowseElement(soap);
        branch->ItemName = Text(soap, *request.ItemName + "Kanäle");
        branch->HasChildren = true;
        auto* item = soap_new_BrowseElement(soap);
        item->ItemName = Text(soap, "Kanäle.Temperatur");
        item->IsItem = true;
        // The values go out as XML literals, so the description is given already escaped and is
        // expected back as "Außen <Nord>".
        for (auto [name, value] :
             {std::pair{"dataType", "xsd:float"}, std::pair{"accessRights", "readWritable"},
              std::pair{"description", "Außen &lt;Nord&gt;"}}) {
            auto* property = soap_new_ItemProperty(soap);
            property->Name = Text(soap, name);
            property->Value = StandInGateway::NewLiteral(soap, value);
            item->Properties.push_back(property);
        }
        response.Elements = {branch, item};
        return SOAP_OK;
    };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());

    std::vector<ws::BrowseEntry> entries;
    ASSERT_EQ(ws::BrowseBranch(gateway.Endpoint(), "", entries), SOAP_OK);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].itemName, "Kanäle");
    // The handler set only HasChildren on the branch, so isItem must stay false, with no
    // properties made up for it.
    EXPECT_FALSE(entries[0].isItem);
    EXPECT_TRUE(entries[0].properties.empty());
    EXPECT_TRUE(entries[1].isItem);
    ASSERT_EQ(entries[1].properties.size(), 3u);
    EXPECT_EQ(entries[1].properties[0].name, "dataType");
    EXPECT_EQ(entries[1].properties[0].value, "xsd:float");
    EXPECT_EQ(entries[1].properties[1].value, "readWritable");
    EXPECT_EQ(entries[1].properties[2].value, "Außen <Nord>");
    // A copy of the recorded request, so it does not depend on how long the list returned by
    // Requests lives.
    const HttpRequest request = gateway.Requests().at(0);
    ExpectRequestOf(request, "Browse", HostPort(gateway.Endpoint()));
    // Also fixes the order of the three names and that each has an element of its own.
    EXPECT_NE(
        request.body.find("<PropertyNames>dataType</PropertyNames><PropertyNames>accessRights</PropertyNames>"
                          "<PropertyNames>description</PropertyNames>"),
        std::string::npos);
}

TEST(Calls, GatewayOperations) {
    std::mutex mutex;
    std::vector<std::string> seen; // what the handlers saw, one line per request
    // Set to false for a second round, in which the handlers that return something reply without
    // their result element. One gateway serves both rounds.
    std::atomic<bool> withResults = true;
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal. Without it the string would end at the NUL in
    // the middle and "tail" would be lost before the test had begun.
    const std::string project = "<?xml version=\"1.0\"?><Projekt Name=\"Läden\">\0tail"s;
    ws::XmlDaHandlers handlers;
    handlers.onGetAlarmList = [&](struct soap* soap, const GetAlarmList& request,
                                  GetAlarmListResponse& response) {
        std::lock_guard lock(mutex);
        seen.push_back("alarms " + std::to_string(request.nAlarmID));
        if (!withResults)
            return SOAP_OK;
        response.GetAlarmListResult = soap_new_AlarmItemList(soap);
        for (auto [source, message] :
             {std::pair{"TX", "01 03 00 00"}, std::pair{"Info", "Verbindung hergestellt ✓"}}) {
            auto* item = soap_new_AlarmItem(soap);
            item->Source = Text(soap, source);
            item->Message = Text(soap, message);
            // 1709622540 is 2024-03-05 07:09:00 UTC, the time that SetSystemTime sends further
            // down in its XML form.
            item->ActiveTime = 1709622540;
            response.GetAlarmListResult->Items.push_back(item);
        }
        return SOAP_OK;
    };
    handlers.onGetConfigFile = [&](struct soap* soap, const GetConfigFile&, GetConfigFileResponse& response) {
        if (!withResults)
            return SOAP_OK;
        response.GetConfigFileResult = soap_new_xsd__base64Binary(soap);
        // Exactly as many bytes as the project has, with no terminator: the length goes into
        // __size, and so the NUL inside the data does not end it.
        response.GetConfigFileResult->__ptr = static_cast<unsigned char*>(soap_malloc(soap, project.size()));
        std::copy(project.begin(), project.end(), response.GetConfigFileResult->__ptr);
        response.GetConfigFileResult->__size = static_cast<int>(project.size());
        return SOAP_OK;
    };
    handlers.onSetCommand = [&](struct soap*, const SetCommand& request, SetCommandResponse&) {
        std::lock_guard lock(mutex);
        // Tells an absent firmware name from an empty one, as the helper takes an optional string
        // and both forms are called below.
        seen.push_back("command " + (request.szFirmWare ? *request.szFirmWare : std::string("<none>")) + " " +
                       std::to_string(request.nActionID));
        return SOAP_OK;
    };
    handlers.onGetFirmWareInfo = [&](struct soap* soap, const GetFirmWareInfo&,
                                     GetFirmWareInfoResponse& response) {
        if (!withResults)
            return SOAP_OK;
        response.GetFirmWareInfoResult = soap_new_FirmWare(soap);
        response.GetFirmWareInfoResult->Name = Text(soap, "Ombrelux Runtime");
        return SOAP_OK;
    };
    handlers.onGetMemoryInfo = [&](struct soap* soap, const GetMemoryInfo&, GetMemoryInfoResponse& response) {
        if (!withResults)
            return SOAP_OK;
        response.GetMemoryInfoResult = soap_new_Memory(soap);
        response.GetMemoryInfoResult->MemoryLoad = 42;
        // The largest unsigned 32-bit value. It would come back as -1 if it were handled as a
        // signed number on the way.
        response.GetMemoryInfoResult->TotalPhys = 4294967295u;
        response.GetMemoryInfoResult->UsedPhys = 1048576;
        return SOAP_OK;
    };
    handlers.onSetNetWorkParameter = [&](struct soap*, const SetNetWorkParameter& request,
                                         SetNetWorkParameterResponse&) {
        std::lock_guard lock(mutex);
        std::string line = "network";
        // Writes the eight fields of each network in a fixed order, with a dash for a field that
        // was left out, so the test can compare the whole request as one line.
        for (const NetWorkList* list : request.NetWork_)
            for (const NetWork* n : list->Items)
                for (const std::string* field : {n->Name, n->IP, n->Mask, n->Gateway, n->PrimaryDNS,
                                                 n->SecondardDNS, n->PrimaryWINS, n->SecondardWINS})
                    line += " " + (field ? *field : std::string("-"));
        seen.push_back(line);
        return SOAP_OK;
    };
    handlers.onGetSystemTime = [&](struct soap* soap, const GetSystemTime&, GetSystemTimeResponse& response) {
        if (!withResults)
            return SOAP_OK;
        response.GetSystemTimeResult = soap_new_SystemTime(soap);
        response.GetSystemTimeResult->UpdateInterval = 30;
        response.GetSystemTimeResult->DateTime = 4102444800;
        return SOAP_OK;
    };
    handlers.onSetSystemTime = [&](struct soap*, const SetSystemTime& request, SetSystemTimeResponse&) {
        std::lock_guard lock(mutex);
        seen.push_back("time " + std::to_string(request.UpdateInterval) + " " +
                       std::to_string(request.DateTime));
        return SOAP_OK;
    };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());
    const std::string endpoint = gateway.Endpoint();

    std::vector<ws::AlarmEntry> alarms;
    ASSERT_EQ(ws::GetAlarmList(endpoint, 7, alarms), SOAP_OK);
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0].source, "TX");
    EXPECT_EQ(alarms[1].message, "Verbindung hergestellt ✓");
    EXPECT_EQ(alarms[1].activeTime, 1709622540);

    std::string text;
    ASSERT_EQ(ws::GetConfigFile(endpoint, text), SOAP_OK);
    // Compares all bytes, the NUL and what follows it included, after the way through base64 and
    // back.
    EXPECT_EQ(text, project);

    ASSERT_EQ(ws::SetCommand(endpoint, std::string("Ombrelux"), 0), SOAP_OK);
    ASSERT_EQ(ws::SetCommand(endpoint, std::nullopt, 1), SOAP_OK);

    ws::FirmwareInfo firmware;
    ASSERT_EQ(ws::GetFirmWareInfo(endpoint, firmware), SOAP_OK);
    EXPECT_EQ(firmware.name, "Ombrelux Runtime");
    // The handler set only the name, so a field it left out arrives as an empty optional and not
    // as an empty text.
    EXPECT_FALSE(firmware.version);

    std::optional<ws::MemoryFigures> memory;
    ASSERT_EQ(ws::GetMemoryInfo(endpoint, memory), SOAP_OK);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->memoryLoad, 42u);
    EXPECT_EQ(memory->totalPhys, 4294967295u);
    EXPECT_EQ(memory->usedPhys, 1048576u);

    // Four values are passed: address, mask, gateway and first DNS server. The helper adds the
    // name NetWork1 itself and leaves the other three fields out, which gives the three dashes in
    // the expected line.
    ASSERT_EQ(ws::SetNetWorkParameter(endpoint, {"192.0.2.10", "255.255.255.0", "192.0.2.1", "192.0.2.53"}),
              SOAP_OK);

    std::optional<ws::GatewayClock> clock;
    ASSERT_EQ(ws::GetSystemTime(endpoint, clock), SOAP_OK);
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->updateInterval, 30u);
    EXPECT_EQ(clock->dateTime, 4102444800);

    ASSERT_EQ(ws::SetSystemTime(endpoint, 15, 1709622540), SOAP_OK);

    // Nine calls leave five lines, because the handlers that only return something do not write to
    // seen.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "alarms 7", "command Ombrelux 0", "command <none> 1",
                        "network NetWork1 192.0.2.10 255.255.255.0 192.0.2.1 192.0.2.53 - - -",
                        "time 15 1709622540"}));
    // Taken before the second round, so the list holds just the nine requests made so far and its
    // last entry is the SetSystemTime.
    auto requests = gateway.Requests();
    const char* ops[] = {"GetAlarmList",        "GetConfigFile",   "SetCommand",
                         "SetCommand",          "GetFirmWareInfo", "GetMemoryInfo",
                         "SetNetWorkParameter", "GetSystemTime",   "SetSystemTime"};
    ASSERT_EQ(requests.size(), std::size(ops));
    for (std::size_t i = 0; i < std::size(ops); ++i)
        ExpectRequestOf(requests[i], ops[i], HostPort(endpoint));
    // Times go out in UTC with a Z, whatever the time zone of the machine that runs the test.
    EXPECT_NE(requests.back().body.find("DateTime=\"2024-03-05T07:09:00Z\""), std::string::npos);

    // Replies without their result: success with nothing in them.
    withResults = false;
    alarms.clear();
    EXPECT_EQ(ws::GetAlarmList(endpoint, 0, alarms), SOAP_OK);
    EXPECT_TRUE(alarms.empty());
    // text still holds the project from the first round, so finding it empty shows that the helper
    // cleared it. The same goes for firmware, memory and clock below.
    EXPECT_EQ(ws::GetConfigFile(endpoint, text), SOAP_OK);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(ws::GetFirmWareInfo(endpoint, firmware), SOAP_OK);
    EXPECT_FALSE(firmware.name);
    EXPECT_EQ(ws::GetMemoryInfo(endpoint, memory), SOAP_OK);
    EXPECT_FALSE(memory);
    EXPECT_EQ(ws::GetSystemTime(endpoint, clock), SOAP_OK);
    EXPECT_FALSE(clock);
}

// The history helpers replace what their output held: with the reply's content on success, with
// nothing on failure.
TEST(Calls, HistoryHelpersReplaceTheirOutput) {
    // Switches the four handlers between an answer with one entry and a fault, so one gateway
    // serves both rounds of the loop.
    std::atomic<bool> fault = false;
    ws::XmlDaHandlers handlers;
    handlers.onGetBrowseList = [&](struct soap* soap, const GetBrowseList&, GetBrowseListResponse& response) {
        if (fault)
            return soap_receiver_fault(soap, "store unavailable", nullptr);
        response.GetBrowseListResult = soap_new_BrowserItemList(soap);
        auto* item = soap_new_BrowserItem(soap);
        item->ItemName = Text(soap, "Boiler.Temp");
        response.GetBrowseListResult->Items.push_back(item);
        return SOAP_OK;
    };
    handlers.onGetHistoryList = [&](struct soap* soap, const GetHistoryList&, GetHistoryListResponse& response) {
        if (fault)
            return soap_receiver_fault(soap, "store unavailable", nullptr);
        response.GetHistoryListResult = soap_new_HistoryItemList(soap);
        auto* item = soap_new_HistoryItem(soap);
        item->Value = Text(soap, "21.5");
        response.GetHistoryListResult->Items.push_back(item);
        return SOAP_OK;
    };
    // The two delete operations answer with the same type of list but in different response
    // members. The reference to the pointer lets this set either member in place.
    auto doneList = [&](struct soap* soap, TagList*& result) {
        if (fault)
            return soap_receiver_fault(soap, "store unavailable", nullptr);
        result = soap_new_TagList(soap);
        result->Items.push_back("Boiler.Temp");
        return SOAP_OK;
    };
    handlers.onDeleteHistoryList = [&](struct soap* soap, const DeleteHistoryList&,
                                       DeleteHistoryListResponse& response) {
        return doneList(soap, response.DeleteHistoryListResult);
    };
    handlers.onDeleteAllHistory = [&](struct soap* soap, const DeleteAllHistory&,
                                      DeleteAllHistoryResponse& response) {
        return doneList(soap, response.DeleteAllHistoryResult);
    };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());
    const std::string endpoint = gateway.Endpoint();

    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "answering");
        fault = failing;
        // One entry from the reply, or none after a fault. Each list starts with other contents,
        // so neither count can come from a helper that leaves its output alone.
        const std::size_t expected = failing ? 0 : 1;
        std::vector<ws::HistoryTag> tags(3);
        // Comparing the two bools keeps this independent of which error code a fault gives.
        EXPECT_EQ(ws::GetBrowseList(endpoint, tags) != SOAP_OK, failing);
        EXPECT_EQ(tags.size(), expected);
        std::vector<ws::HistoryValue> values(3);
        EXPECT_EQ(ws::GetHistoryList(endpoint, "Boiler.Temp", 0, 100, 10, false, values) != SOAP_OK, failing);
        EXPECT_EQ(values.size(), expected);
        std::vector<std::string> done{"old", "older"};
        EXPECT_EQ(ws::DeleteHistoryList(endpoint, "Boiler.Temp", 0, 100, done) != SOAP_OK, failing);
        EXPECT_EQ(done.size(), expected);
        // Filled again, because the call before has replaced the contents.
        done = {"old", "older"};
        EXPECT_EQ(ws::DeleteAllHistory(endpoint, "Boiler.Temp", done) != SOAP_OK, failing);
        EXPECT_EQ(done.size(), expected);
    }
}

// What a failed call leaves for the caller to tell: a refused connection, a far end that never answers,
// and nothing after a call that succeeded.
TEST(Calls, LastCallFailureTellsRefusedAndTimedOut) {
    // Looks for a port where nothing listens. The port in address is 0, so bind lets the system
    // choose a free one, getsockname reads which it was, and close gives it up again.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd); // nothing listens on the port now
    // sin_port is in network byte order, so it is converted before it is written as decimal text.
    const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/soap";
    std::optional<ws::MemoryFigures> figures;
    EXPECT_NE(ws::GetMemoryInfo(closed, figures), SOAP_OK);
    // Must be read before the next call, which leaves its own outcome in the same place.
    EXPECT_EQ(ws::LastCallFailure().systemError, ECONNREFUSED);

    using ws::testkit::CannedResponder;
    CannedResponder silent(std::string(), CannedResponder::Behaviour::NeverAnswer);
    ASSERT_TRUE(silent.Started());
    // Each of the three time-outs is 300 ms, so the wait for the silent far end stays short.
    const std::chrono::milliseconds quick(300);
    const int rc = ws::GetMemoryInfo(silent.Endpoint(), figures, {quick, quick, quick});
    EXPECT_NE(rc, SOAP_OK);
    // The record holds the same code the helper returned, so a caller that kept only one of them
    // can still match it to the other.
    EXPECT_EQ(ws::LastCallFailure().result, rc);
    EXPECT_TRUE(ws::LastCallFailure().timedOut);

    ws::XmlDaHandlers handlers;
    handlers.onGetMemoryInfo = [](struct soap*, const GetMemoryInfo&, GetMemoryInfoResponse&) { return SOAP_OK; };
    StandInGateway gateway(std::move(handlers));
    ASSERT_TRUE(gateway.Started());
    EXPECT_EQ(ws::GetMemoryInfo(gateway.Endpoint(), figures), SOAP_OK);
    // A success has to replace what the timed-out call left; otherwise an old failure would be
    // reported for a call that went well.
    EXPECT_EQ(ws::LastCallFailure().result, SOAP_OK);
    EXPECT_FALSE(ws::LastCallFailure().timedOut);
}

// ---------------------------------------------------------------------------------------------
// The proxy itself.
// ---------------------------------------------------------------------------------------------

TEST(Calls, ProxyKeepsEndpointAndReplyData) {
    ws::XmlDaHandlers handlers;
    // Both gateways get copies of the handlers, but the copies refer to this one counter. It
    // therefore numbers the calls across both of them.
    int served = 0;
    handlers.onGetFirmWareInfo = [&](struct soap* soap, const GetFirmWareInfo&,
                                     GetFirmWareInfoResponse& response) {
        response.GetFirmWareInfoResult = soap_new_FirmWare(soap);
        response.GetFirmWareInfoResult->Name = Text(soap, "call " + std::to_string(++served));
        return SOAP_OK;
    };
    StandInGateway first(handlers);
    StandInGateway second(handlers, "127.0.0.3");
    ASSERT_TRUE(first.Started() && second.Started());
    const std::string firstEndpoint = first.Endpoint();
    const std::string secondEndpoint = second.Endpoint();

    auto proxy = ws::MakeProxy(firstEndpoint, {});
    GetFirmWareInfo request;
    GetFirmWareInfoResponse one, two;
    // The endpoint given with a call replaces the one the proxy was made with and stays in force:
    // the next call passes null and still reaches the second gateway.
    ASSERT_EQ(proxy->CallGetFirmWareInfo(secondEndpoint.c_str(), nullptr, &request, &one), SOAP_OK);
    // An action given with the call goes into the SOAPAction header in place of the operation's
    // own.
    ASSERT_EQ(proxy->CallGetFirmWareInfo(nullptr, "urn:custom-action", &request, &two), SOAP_OK);
    EXPECT_EQ(first.Requests().size(), 0u);
    ASSERT_EQ(second.Requests().size(), 2u);
    EXPECT_EQ(second.Requests()[1].Header("soapaction"), "\"urn:custom-action\"");
    // The first reply stays readable until the proxy lets go of its data.
    EXPECT_EQ(*one.GetFirmWareInfoResult->Name, "call 1");
    EXPECT_EQ(*two.GetFirmWareInfoResult->Name, "call 2");

    // After the proxy has let go of the reply data it serves further calls.
    proxy->destroy();
    // A new response object, because the pointers in one and two are no longer valid after destroy
    // and must not be read again.
    GetFirmWareInfoResponse three;
    ASSERT_EQ(proxy->CallGetFirmWareInfo(firstEndpoint.c_str(), nullptr, &request, &three), SOAP_OK);
    EXPECT_EQ(*three.GetFirmWareInfoResult->Name, "call 3");
    EXPECT_EQ(first.Requests().size(), 1u);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// The server wrapper.
// ---------------------------------------------------------------------------------------------

TEST(Server, RefusesAnAddressInUse) {
    // Port 0 lets the system choose a free port, which Port then tells, so test runs side by side
    // do not collide.
    ws::XmlDaServer first(ws::XmlDaHandlers{});
    ASSERT_EQ(first.Start("127.0.0.1", 0), SOAP_OK);
    ws::XmlDaServer second(ws::XmlDaHandlers{});
    EXPECT_NE(second.Start("127.0.0.1", first.Port()), SOAP_OK);
    EXPECT_NE(second.Start("192.0.2.1", 0), SOAP_OK); // not an address of this machine
}

TEST(Server, StopsWhileAClientStalls) {
    ws::XmlDaHandlers handlers;
    handlers.onGetMemoryInfo = [](struct soap*, const GetMemoryInfo&, GetMemoryInfoResponse&) {
        return SOAP_OK;
    };
    auto server = std::make_unique<ws::XmlDaServer>(std::move(handlers));
    ASSERT_EQ(server->Start("127.0.0.1", 0), SOAP_OK);
    // A client that sends half a request head and then nothing.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server->Port()));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The head has no blank line at its end, so the server still has to wait for the rest of it.
    const char partial[] = "POST /soap HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The size is reduced by one to leave out the terminating NUL of the array. MSG_NOSIGNAL turns
    // a write to a closed connection into an error return; without it SIGPIPE would end the test
    // program.
    ASSERT_GT(::send(fd, partial, sizeof partial - 1, MSG_NOSIGNAL), 0);
    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    // Stop has to break off the wait for the stalled client and not sit out its request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ::close(fd);
    // A stalled client does not keep later calls out.
    ASSERT_EQ(server->Start("127.0.0.1", 0), SOAP_OK);
    std::optional<ws::MemoryFigures> figures;
    // The endpoint is asked for again, since the second start on port 0 may have been given
    // another port.
    EXPECT_EQ(ws::GetMemoryInfo(server->Endpoint(), figures), SOAP_OK);
}

// A client connected to the server on loopback that sends its request head a line at a time.
class SlowClient {
public:
    // Leaves the outcome in Connected and does not throw, so a test asks that before it sends
    // anything.
    explicit SlowClient(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        m_bConnected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SlowClient() { ::close(m_fd); }
    bool Connected() const { return m_bConnected; }
    // Sends the request line, then a header line every 500 ms until the server closes the connection
    // or until the limit has passed; true when the server closed it.
    bool SendUntilDropped(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Send also looks for a close by the server, so false here means dropped and not just that
        // the bytes did not fit.
        if (!Send("POST /soap HTTP/1.1\r\n"))
            return true;
        while (std::chrono::steady_clock::now() < end) {
            // The pause keeps the client active but slow: some bytes arrive every half second, so
            // it would not be caught by a time-out that merely watches for silence.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!Send("X-Slow: 1\r\n"))
                return true;
        }
        return false;
    }
    // Waits up to the limit for the server to close the connection, reading past what it sends first
    // (an error answer); true when it closed it.
    bool WaitForClose(std::chrono::seconds limit) {
        timeval timeout{static_cast<time_t>(limit.count()), 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                continue;
            // 0 is an orderly close. An error such as a reset counts as a close too, while EAGAIN
            // or EWOULDBLOCK means that the receive time-out ran out. errno is looked at only
            // after a -1.
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    // Reads until the server closes the connection or the limit has passed; what it sent.
    std::string ReadUntilClosed(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string received;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd ready{m_fd, POLLIN, 0};
            // Polls in steps of 100 ms, so the loop comes back to its end time even when nothing
            // arrives.
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // A close and a reset both end the reading, and what came before is kept: a refused
            // client may well get its answer first and then a reset.
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }
    // Sends the bytes, reading nothing; false when the server closed the connection before all went out.
    bool SendAll(const std::string& bytes) {
        // The socket is blocking, so this can wait a long time when the server does not read.
        // Callers that need the answer meanwhile run it in a thread of its own.
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Sends the bytes at once; false when the server has closed the connection.
    bool Send(const std::string& bytes) {
        if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            return false;
        // Looks for a close without waiting: -1 with nothing to read and 1 with a byte both count
        // as open. A byte found here is thrown away, so after Send the server's answer cannot be
        // relied on to be whole.
        char c = 0;
        return ::recv(m_fd, &c, 1, MSG_DONTWAIT) != 0; // 0: the server has closed its end
    }

private:
    int m_fd = -1;
    bool m_bConnected = false;
};

// The empty response is enough where a test asks only whether a call gets through; the caller sees
// SOAP_OK and no figures.
ws::XmlDaHandlers MemoryHandlers() {
    ws::XmlDaHandlers handlers;
    handlers.onGetMemoryInfo = [](struct soap*, const GetMemoryInfo&, GetMemoryInfoResponse&) {
        return SOAP_OK;
    };
    return handlers;
}

// Idle connections (connected, nothing sent) and slow ones (a header line every 500 ms) from the
// same address as the caller, more of them together than the server keeps open: a call still gets
// its answer at once, three times in a row, while they are all there.
TEST(Server, AnswersCallsWhileManyClientsIdleOrSendSlowly) {
    ws::XmlDaServer server(MemoryHandlers());
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    constexpr int kIdle = 200;
    constexpr int kSlow = 50;
    // If the server's bound is raised above 250, the test no longer fills it. This stops the build
    // then, so the numbers are raised along with it.
    static_assert(kIdle + kSlow > static_cast<int>(ws::XmlDaServer::kMaxConnections));

    // Held by pointer, because the destructor closes the socket: a growing vector then moves the
    // pointers and leaves the clients where they are.
    std::vector<std::unique_ptr<SlowClient>> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<SlowClient>(server.Port()));
        ASSERT_TRUE(idle.back()->Connected());
    }
    std::atomic<bool> bStop{false};
    std::vector<std::unique_ptr<SlowClient>> slow;
    std::vector<std::thread> senders;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<SlowClient>(server.Port()));
        ASSERT_TRUE(slow.back()->Connected());
    }
    // i takes the values 0, 10, 20, 30 and 40, which makes five threads with ten clients each. It
    // is captured by value since the loop changes it, while slow is complete by now and can be
    // shared by reference.
    for (int i = 0; i < kSlow; i += 10) // a few threads, each keeping ten slow clients going
        senders.emplace_back([&slow, &bStop, i] {
            // The results are ignored here, as the server may drop such clients to make room, and
            // their threads must go on regardless.
            for (int j = i; j < i + 10; ++j)
                slow[j]->Send("POST /soap HTTP/1.1\r\n");
            while (!bStop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                for (int j = i; j < i + 10; ++j)
                    slow[j]->Send("X-Slow: 1\r\n");
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // all of them are connected and known
    // A call on loopback needs a few milliseconds; the limit allows for a loaded machine and still lies
    // well inside the time the server gives a request (after which the idle ones would be gone anyway).
    ws::CallOptions options;
    options.connectTimeout = std::chrono::milliseconds(1500);
    options.sendTimeout = std::chrono::milliseconds(1500);
    options.receiveTimeout = std::chrono::milliseconds(1500);
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<ws::MemoryFigures> figures;
        // An EXPECT and not an ASSERT: leaving the test here would destroy threads that have not
        // been joined, which ends the whole program.
        EXPECT_EQ(ws::GetMemoryInfo(server.Endpoint(), figures, options), SOAP_OK) << "call " << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "call " << i;
    }
    // The threads see this after their current pause, so the joins take about half a second. They
    // must have ended before slow and its clients go.
    bStop = true;
    for (auto& sender : senders)
        sender.join();
}

// A handler learns the addresses of the connection its request came on (the runtime refuses some
// commands by them); outside a handler there are none.
TEST(Server, HandlersSeeTheAddressesOfTheirRequest) {
    std::optional<std::pair<sockaddr_in, sockaddr_in>> seen;
    ws::XmlDaHandlers handlers;
    handlers.onGetMemoryInfo = [&seen](struct soap*, const GetMemoryInfo&, GetMemoryInfoResponse&) {
        // sockaddr_storage has room for an address of any family. The family is checked before the
        // casts, since only then is the content a sockaddr_in.
        sockaddr_storage peer{}, local{};
        if (ws::XmlDaServer::RequestAddresses(peer, local) && peer.ss_family == AF_INET && local.ss_family == AF_INET)
            seen = {reinterpret_cast<const sockaddr_in&>(peer), reinterpret_cast<const sockaddr_in&>(local)};
        return SOAP_OK;
    };
    ws::XmlDaServer server(std::move(handlers));
    ASSERT_EQ(server.Start("127.0.0.3", 0), SOAP_OK);
    std::optional<ws::MemoryFigures> figures;
    ASSERT_EQ(ws::GetMemoryInfo(server.Endpoint(), figures), SOAP_OK);
    ASSERT_TRUE(seen.has_value());
    // The client's address is chosen by the system, so only its first byte is checked: the address
    // in host order shifted right by 24 bits leaves 127, the loopback network.
    EXPECT_EQ(ntohl(seen->first.sin_addr.s_addr) >> 24, 127u);
    EXPECT_EQ(ntohl(seen->second.sin_addr.s_addr), 0x7f000003u);
    EXPECT_EQ(ntohs(seen->second.sin_port), server.Port());
    sockaddr_storage peer{}, local{};
    // The call is over and this thread is in no handler, so there is no request whose addresses
    // could be given.
    EXPECT_FALSE(ws::XmlDaServer::RequestAddresses(peer, local));
}

// A request of "bytes" bytes in all (head and body), a whole GetMemoryInfo whose body is padded with
// blanks.
std::string MemoryRequestOfSize(std::size_t bytes) {
    const std::string envelopeStart = std::string(kEnvelopeStart);
    const std::string envelopeEnd = "<GetMemoryInfo/></soap:Body></soap:Envelope>";
    const auto head = [](std::size_t nBody) {
        return "POST /soap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
               "Content-Length: " + std::to_string(nBody) + "\r\n\r\n";
    };
    // The head's length depends on the digits of the length it states, so it is worked out twice.
    // For 1000 bytes, the head for 1000 has 113 and gives 887; the head for 887 has 112 and gives
    // 888. 112 + 888 is 1000.
    std::size_t nBody = bytes - head(bytes).size();
    nBody = bytes - head(nBody).size();
    // Blanks between the Body tag and the element do not change the message. bytes must be large
    // enough for the head and both ends of the envelope, as the subtraction is unsigned and would
    // wrap round below that.
    return head(nBody) + envelopeStart + std::string(nBody - envelopeStart.size() - envelopeEnd.size(), ' ') +
           envelopeEnd;
}

// What a client gets for raw request bytes sent at once: the answer's status line, or "" when the
// connection was closed without one.
std::string StatusLineFor(int port, const std::string& request) {
    SlowClient client(port);
    if (!client.Connected())
        return "not connected";
    // Sent from a thread of its own: a refused request is answered before it has all gone out.
    std::thread sender([&client, &request] { client.SendAll(request); });
    // Returns as soon as the server closes the connection; the 20 seconds matter only if it does
    // not.
    const std::string answer = client.ReadUntilClosed(std::chrono::seconds(20));
    // The thread refers to client and request, so it has to end before either goes out of scope.
    sender.join();
    // When nothing came, find gives npos and substr returns the whole text, which is the empty
    // one.
    return answer.substr(0, answer.find("\r\n"));
}

TEST(Server, AnswersRequestsUpToTheirSizeBoundAndRefusesLarger) {
    // Counts how often the handler ran, so a refused request is shown not to have reached it,
    // whatever the status line says.
    std::atomic<int> nCalls{0};
    ws::XmlDaHandlers handlers;
    handlers.onGetMemoryInfo = [&nCalls](struct soap*, const GetMemoryInfo&, GetMemoryInfoResponse&) {
        ++nCalls;
        return SOAP_OK;
    };
    ws::XmlDaServer server(std::move(handlers));
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    constexpr std::size_t kMax = ws::XmlDaServer::kMaxRequestBytes;
    const std::string chunkedBody = std::string(kEnvelopeStart) + "<GetMemoryInfo/></soap:Body></soap:Envelope>";
    // Chunk sizes are written in hexadecimal: the first chunk of the chunked case has 10 bytes and
    // is announced as "a".
    auto hex = [](std::size_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "%zx", n);
        return std::string(text);
    };
    // Each case states the whole request, its status line and the number of handler calls. The
    // bound covers head and body together, so a Content-Length of exactly kMax is already too
    // much. The chunked case splits the body after 10 bytes and puts an extension behind the
    // second size, which must be read past.
    const struct {
        const char* pWhat;
        std::string request;
        const char* pStatus;
        int nCalls;
    } kCases[] = {
        {"small", MemoryRequestOfSize(1000), "HTTP/1.1 200 OK", 1},
        {"at the bound", MemoryRequestOfSize(kMax), "HTTP/1.1 200 OK", 1},
        {"one byte over", MemoryRequestOfSize(kMax + 1), "HTTP/1.1 413 Payload Too Large", 0},
        // Refused on its head, before the body is there.
        {"declares too much",
         "POST /soap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kMax) + "\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large", 0},
        {"chunked", "POST /soap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n" + hex(10) + "\r\n" + chunkedBody.substr(0, 10) + "\r\n" +
                    hex(chunkedBody.size() - 10) + ";x=y\r\n" + chunkedBody.substr(10) + "\r\n0\r\n\r\n",
         "HTTP/1.1 200 OK", 1},
        {"chunks past the bound",
         "POST /soap HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(kMax) + "\r\n",
         "HTTP/1.1 413 Payload Too Large", 0},
        {"length unreadable", "POST /soap HTTP/1.1\r\nContent-Length: 12a\r\n\r\n",
         "HTTP/1.1 400 Bad Request", 0},
        {"two framings",
         "POST /soap HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        // Set back for each case, so the count below belongs to this request alone.
        nCalls = 0;
        EXPECT_EQ(StatusLineFor(server.Port(), c.request), c.pStatus);
        EXPECT_EQ(nCalls, c.nCalls);
    }
}

TEST(Server, DropsARequestThatTakesTooLongOrGrowsTooLarge) {
    ws::XmlDaServer server(MemoryHandlers());
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    SlowClient slow(server.Port());
    ASSERT_TRUE(slow.Connected());
    // A header line arrives every half second, so the server passes only if its deadline runs over
    // the whole request and does not start afresh with each byte. Six times the deadline leaves
    // room for a loaded machine.
    EXPECT_TRUE(slow.SendUntilDropped(ws::XmlDaServer::kRequestDeadline * 6));

    SlowClient large(server.Port());
    ASSERT_TRUE(large.Connected());
    // The server closes the connection, at once or once the request has grown past its limit; the
    // head's send may already see that close. How soon the client's sends notice it depends on the
    // socket buffers and the load, so the client then waits for the close itself.
    bool bDropped = !large.Send("POST /soap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n"
                                "Content-Length: 100000000\r\n\r\n<a>");
    // Sent in blocks of 64 KiB until a send fails or twice the bound has gone out, so the loop
    // ends even if the close is not noticed while sending.
    const std::string block(64 * 1024, 'x');
    for (std::size_t sent = 0; !bDropped && sent < 2 * ws::XmlDaServer::kMaxRequestBytes; sent += block.size())
        bDropped = !large.Send(block);
    // The wait is skipped when a send has already seen the close.
    EXPECT_TRUE(bDropped || large.WaitForClose(std::chrono::seconds(30)));
}

} // namespace
