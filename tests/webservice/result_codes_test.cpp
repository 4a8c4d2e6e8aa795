// Result codes of a call against canned replies: faults, HTTP statuses, broken and silent peers.

#include "XmlDaCalls.h"
#include "XmlDaProxy.h"
#include "XmlDaServer.h"
#include "testkit/CannedResponder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace {

namespace ws = ombrelux::webservice;
using ws::testkit::CannedResponder;
using ws::testkit::HttpReply;
using ws::testkit::Soap11Envelope;
using ws::testkit::Soap12Envelope;

// A whole HTTP reply with status 500 that carries a SOAP 1.2 fault. With an empty subcode the
// Subcode element is left out altogether. The reason holds a letter outside ASCII, so a row that
// compares the fault text also checks that UTF-8 comes through unchanged.
std::string Soap12Fault(const std::string& code, const std::string& subcode = {}) {
    std::string sub =
        subcode.empty() ? "" : "<soap:Subcode><soap:Value>" + subcode + "</soap:Value></soap:Subcode>";
    return HttpReply(
        500, "Internal Server Error",
        Soap12Envelope("<soap:Fault><soap:Code><soap:Value>" + code + "</soap:Value>" + sub +
                       "</soap:Code><soap:Reason><soap:Text xml:lang=\"en\">Gerät antwortet nicht"
                       "</soap:Text></soap:Reason></soap:Fault>"));
}

// The SOAP 1.1 form of the same fault: faultcode and faultstring are flat and without prefix, and
// the content type is text/xml, which SOAP 1.1 uses where 1.2 has application/soap+xml.
std::string Soap11Fault(const std::string& code) {
    return HttpReply(
        500, "Internal Server Error",
        Soap11Envelope("<soap:Fault><faultcode>" + code +
                       "</faultcode><faultstring>Gerät antwortet nicht</faultstring></soap:Fault>"),
        "text/xml; charset=utf-8");
}

// The successful answer shared by tests below. They compare TotalPhys with 2048 to see that the
// body was read and not merely accepted.
const std::string kMemory =
    "<GetMemoryInfoResponse><GetMemoryInfoResult MemoryLoad=\"12\" TotalPhys=\"2048\" "
    "UsedPhys=\"1024\"/></GetMemoryInfoResponse>";

// The engine's code for some broken replies is its own choice (an HTTP status or a parse error);
// what matters is that the call fails.
constexpr int kAnyFailure = -1000;

// One canned reply and what the call must make of it. The name becomes part of the gtest name, so
// it has to be unique in the table and made of letters and digits.
struct CodeCase {
    const char* name;
    std::string reply;
    int rc;
    const char* faultString; // expected fault text, or null when not checked
};

class ResultCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ResultCodes, OfOneCall) {
    const CodeCase& c = GetParam();
    CannedResponder responder(c.reply);
    ASSERT_TRUE(responder.Started());
    // Declared before the proxy and therefore destroyed after it, whatever the proxy keeps of the
    // address.
    const std::string endpoint = responder.Endpoint();
    auto proxy = ws::MakeProxy(endpoint, {});
    // The message class of the global namespace. The function of the same name lives in ws and has
    // to be called with its namespace, as further down.
    GetMemoryInfo request;
    GetMemoryInfoResponse response;
    // Null for endpoint and action: the call goes to the endpoint the proxy was made with.
    const int rc = proxy->CallGetMemoryInfo(nullptr, nullptr, &request, &response);
    if (c.rc == kAnyFailure)
        EXPECT_NE(rc, SOAP_OK);
    else
        EXPECT_EQ(rc, c.rc);
    // SOAP_OK alone could hide a reply whose content was skipped, so one figure is compared. The
    // pointer is asserted first, because a reply without the result element leaves it null.
    if (c.rc == SOAP_OK) {
        ASSERT_NE(response.GetMemoryInfoResult, nullptr);
        EXPECT_EQ(response.GetMemoryInfoResult->TotalPhys, 2048u);
    }
    if (c.faultString) {
        ASSERT_NE(proxy->soap_fault_string(), nullptr);
        EXPECT_STREQ(proxy->soap_fault_string(), c.faultString);
    }
    // One call sends one request, in the failing rows too: nothing is repeated behind the caller's
    // back.
    EXPECT_EQ(responder.Requests().size(), 1u);
}

// Receiver in SOAP 1.2 and Server in 1.1 give SOAP_SVR_FAULT, Sender and Client SOAP_CLI_FAULT,
// and a fault code without a result of its own gives SOAP_FAULT. A fault counts under status 200
// as well. Without a SOAP reply the HTTP status is returned, 404 for plain text and even 200 for
// an empty body, so 200 is a failure here. TruncatedReply names no length and stops after 120
// characters of the envelope, so the cut shows in the XML and not in the HTTP framing.
INSTANTIATE_TEST_SUITE_P(
    CannedReplies, ResultCodes,
    ::testing::Values(
        CodeCase{"Soap12Success", HttpReply(200, "OK", Soap12Envelope(kMemory)), SOAP_OK, nullptr},
        CodeCase{"Soap11Success", HttpReply(200, "OK", Soap11Envelope(kMemory), "text/xml; charset=utf-8"),
                 SOAP_OK, nullptr},
        CodeCase{"ReceiverFault", Soap12Fault("soap:Receiver", "ns9:Busy"), SOAP_SVR_FAULT,
                 "Gerät antwortet nicht"},
        CodeCase{"SenderFault", Soap12Fault("soap:Sender"), SOAP_CLI_FAULT, "Gerät antwortet nicht"},
        CodeCase{"MustUnderstandFault", Soap12Fault("soap:MustUnderstand"), SOAP_MUSTUNDERSTAND, nullptr},
        CodeCase{"VersionMismatchFault", Soap12Fault("soap:VersionMismatch"), SOAP_VERSIONMISMATCH, nullptr},
        CodeCase{"OtherFaultCode", Soap12Fault("soap:DataEncodingUnknown"), SOAP_FAULT, nullptr},
        CodeCase{"Soap11ServerFault", Soap11Fault("soap:Server"), SOAP_SVR_FAULT, "Gerät antwortet nicht"},
        CodeCase{"Soap11ClientFault", Soap11Fault("soap:Client"), SOAP_CLI_FAULT, "Gerät antwortet nicht"},
        CodeCase{"FaultInA200Reply",
                 HttpReply(200, "OK",
                           Soap12Envelope("<soap:Fault><soap:Code><soap:Value>soap:Receiver"
                                          "</soap:Value></soap:Code></soap:Fault>")),
                 SOAP_SVR_FAULT, nullptr},
        CodeCase{"NotFound", HttpReply(404, "Not Found", "no such service", "text/plain"), 404, nullptr},
        CodeCase{"OkWithoutBody", HttpReply(200, "OK", "", ""), 200, nullptr},
        CodeCase{
            "MustUnderstandHeaderEntry",
            HttpReply(200, "OK",
                      Soap12Envelope(kMemory, "<x:Session xmlns:x=\"urn:x\" soap:mustUnderstand=\"true\">1"
                                              "</x:Session>")),
            SOAP_MUSTUNDERSTAND, nullptr},
        CodeCase{"HeaderEntryWithoutMustUnderstand",
                 HttpReply(200, "OK", Soap12Envelope(kMemory, "<x:Session xmlns:x=\"urn:x\">1</x:Session>")),
                 SOAP_OK, nullptr},
        CodeCase{"UnexpectedBodyElement", HttpReply(200, "OK", Soap12Envelope("<SomethingElse/>")),
                 kAnyFailure, nullptr},
        CodeCase{"EnvelopeOfOtherNamespace",
                 HttpReply(200, "OK",
                           "<e:Envelope xmlns:e=\"urn:x\"><e:Body>" + kMemory + "</e:Body></e:Envelope>"),
                 kAnyFailure, nullptr},
        CodeCase{"MalformedXml", HttpReply(200, "OK", Soap12Envelope("<GetMemoryInfoResponse><a></b>")),
                 kAnyFailure, nullptr},
        CodeCase{"TruncatedReply",
                 "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nConnection: close\r\n\r\n" +
                     Soap12Envelope(kMemory).substr(0, 120),
                 kAnyFailure, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResultCodesOfPeers, RefusedConnection) {
    // An endpoint without a listener, tried through the ws function and then through a proxy,
    // which also gives access to the fault text.
    const std::string endpoint = ws::testkit::UnusedEndpoint("127.0.0.4");
    std::optional<ws::MemoryFigures> figures;
    EXPECT_EQ(ws::GetMemoryInfo(endpoint, figures), SOAP_TCP_ERROR);
    auto proxy = ws::MakeProxy(endpoint, {});
    GetMemoryInfo request;
    GetMemoryInfoResponse response;
    ASSERT_EQ(proxy->CallGetMemoryInfo(nullptr, nullptr, &request, &response), SOAP_TCP_ERROR);
    // No peer has sent a fault here, so the text comes from the client side. It must be there and
    // not be empty for a caller who wants to show it.
    ASSERT_NE(proxy->soap_fault_string(), nullptr);
    EXPECT_STRNE(proxy->soap_fault_string(), "");
}

TEST(ResultCodesOfPeers, ReplyWithoutResponseElementFails) {
    // For an answer without content the response element itself is the sign of success: an empty
    // Body gives SOAP_NO_TAG, while the bare element is SOAP_OK, even with stray text in it.
    struct Case {
        const char* body;
        int rc;
    } cases[] = {{"", SOAP_NO_TAG},
                 {"<SetCommandResponse/>", SOAP_OK},
                 {"<SetCommandResponse>x</SetCommandResponse>", SOAP_OK}};
    for (const auto& c : cases) {
        CannedResponder responder(HttpReply(200, "OK", Soap12Envelope(c.body)));
        ASSERT_TRUE(responder.Started());
        EXPECT_EQ(ws::SetCommand(responder.Endpoint(), std::nullopt, 1), c.rc) << c.body;
    }
    // The same empty Body for a call that has figures to hand back: it fails with the same code
    // instead of returning success without figures.
    CannedResponder responder(HttpReply(200, "OK", Soap12Envelope("")));
    std::optional<ws::MemoryFigures> figures;
    EXPECT_EQ(ws::GetMemoryInfo(responder.Endpoint(), figures), SOAP_NO_TAG);
}

TEST(ResultCodesOfPeers, ClosedWithoutReply) {
    // The peer closes without sending a byte. The result is SOAP_EOF, which the timeout in the
    // next test gives too, so the code alone does not tell a caller which of the two happened.
    CannedResponder responder("", CannedResponder::Behaviour::Close);
    ASSERT_TRUE(responder.Started());
    std::optional<ws::MemoryFigures> figures;
    EXPECT_EQ(ws::GetMemoryInfo(responder.Endpoint(), figures), SOAP_EOF);
}

TEST(ResultCodesOfPeers, SilentPeerTimesOut) {
    CannedResponder responder("", CannedResponder::Behaviour::NeverAnswer);
    ASSERT_TRUE(responder.Started());
    ws::CallOptions options;
    // A short limit of its own, so that waiting for the silent peer costs the test little time.
    options.receiveTimeout = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    std::vector<ws::ItemReading> readings;
    // The batch size is passed so that the options can follow it.
    EXPECT_EQ(ws::ReadItems(responder.Endpoint(), {"a"}, readings, ws::kReadBatchSize, options), SOAP_EOF);
    // The call returned on its own, well before the test's limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The request did get out and only the answer was missing. A count of one also shows that the
    // timeout did not start a second attempt.
    ASSERT_EQ(responder.Requests().size(), 1u);
    EXPECT_NE(responder.Requests()[0].body.find("ItemName=\"a\""), std::string::npos);
}

// Replies are read whatever prefix the peer gives the envelope namespace; a request is written as
// SOAP 1.2 under the prefix "soap" also after a SOAP 1.1 reply on the same proxy.
TEST(ResultCodesOfPeers, ReplyEnvelopeUnderAnyPrefix) {
    constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
    constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
    // Takes prefix and namespace apart from each other, so that one prefix can stand for either
    // SOAP version: both SOAP-ENV and soap appear below with 1.2 and with 1.1.
    const auto envelope = [](const std::string& prefix, const char* ns, const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + prefix + ":Envelope xmlns:" + prefix + "=\"" +
               ns + "\"><" + prefix + ":Body>" + body + "</" + prefix + ":Body></" + prefix + ":Envelope>";
    };
    // The fault code is a qualified name inside element text, so it carries the envelope's prefix
    // as well. The reader has to understand Receiver under whatever prefix was declared.
    const auto fault12 = [](const std::string& prefix) {
        return "<" + prefix + ":Fault><" + prefix + ":Code><" + prefix + ":Value>" + prefix + ":Receiver</" +
               prefix + ":Value></" + prefix + ":Code><" + prefix + ":Reason><" + prefix + ":Text>busy</" +
               prefix + ":Text></" + prefix + ":Reason></" + prefix + ":Fault>";
    };
    struct Case {
        const char* prefix;
        const char* ns;
        bool fault;
        int rc;
    } cases[] = {
        {"SOAP-ENV", kSoap12, false, SOAP_OK},   {"soap", kSoap12, false, SOAP_OK},
        {"env", kSoap12, false, SOAP_OK},        {"SOAP-ENV", kSoap11, false, SOAP_OK},
        {"soap", kSoap11, false, SOAP_OK},       {"SOAP-ENV", kSoap12, true, SOAP_SVR_FAULT},
        {"soap", kSoap12, true, SOAP_SVR_FAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " " + c.ns);
        const std::string body = c.fault ? fault12(c.prefix) : kMemory;
        CannedResponder responder(HttpReply(c.fault ? 500 : 200, c.fault ? "Internal Server Error" : "OK",
                                            envelope(c.prefix, c.ns, body)));
        ASSERT_TRUE(responder.Started());
        const std::string endpoint = responder.Endpoint();
        auto proxy = ws::MakeProxy(endpoint, {});
        // Two calls on one proxy. The second request matters most: it is written after a reply
        // with another prefix or SOAP version was read, and may not take over either.
        for (int call = 0; call < 2; ++call) {
            // New message objects for each call, so the first answer cannot pass for the second.
            GetMemoryInfo request;
            GetMemoryInfoResponse response;
            EXPECT_EQ(proxy->CallGetMemoryInfo(nullptr, nullptr, &request, &response), c.rc);
            if (c.rc == SOAP_OK) {
                ASSERT_NE(response.GetMemoryInfoResult, nullptr);
                EXPECT_EQ(response.GetMemoryInfoResult->TotalPhys, 2048u);
            } else {
                EXPECT_STREQ(proxy->soap_fault_string(), "busy");
            }
        }
        const auto requests = responder.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // The envelope has to start right after the first line end, that is after a line with the
        // XML declaration. If there were no line end, find would give npos and adding 1 would wrap
        // to 0, so the envelope would have to stand at the very start. A missing envelope gives
        // npos and fails.
        for (const auto& request : requests)
            EXPECT_EQ(request.body.find("<soap:Envelope xmlns:soap=\"" + std::string(kSoap12) + "\""),
                      request.body.find('\n') + 1)
                << request.body;
    }
}

TEST(ResultCodesOfPeers, DefaultTimeoutsAreSet) {
    // No call is made here. In gSOAP a timeout of 0 means waiting without limit, so all three must
    // differ from 0 or a silent peer could block a caller for good. Negative values are valid too,
    // as gSOAP reads them as microseconds, hence the comparison with 0 only.
    auto proxy = ws::MakeProxy("http://127.0.0.1/soap", {});
    EXPECT_NE(proxy->connect_timeout, 0);
    EXPECT_NE(proxy->send_timeout, 0);
    EXPECT_NE(proxy->recv_timeout, 0);
}

} // namespace

namespace {

// A reply whose parse would take seconds is refused as it arrives: an element with more attributes than
// the bound fails the call at once (40 000 took the engine 3.4 s), whether the reply comes with a length
// or in chunks; one at the bound is read.
TEST(ResultCodesOfPeers, ReplyWithTooManyAttributesInOneElementFailsAtOnce) {
    // The result element carries MemoryLoad besides the nAttributes made here, so it has
    // nAttributes + 1 in all, and kMax - 1 gives exactly the bound.
    const auto memoryReply = [](int nAttributes) {
        std::string attributes;
        // The number makes each name different, since XML does not allow the same attribute twice
        // in one element.
        for (int i = 0; i < nAttributes; ++i)
            attributes += " a" + std::to_string(i) + "=\"\"";
        return Soap12Envelope("<GetMemoryInfoResponse><GetMemoryInfoResult MemoryLoad=\"12\"" + attributes +
                              "/></GetMemoryInfoResponse>");
    };
    // Sends the body in chunks of 1000 bytes, cut without regard to the XML, so that names and
    // values are split between chunks.
    const auto chunked = [](const std::string& body) {
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (std::size_t i = 0; i < body.size(); i += 1000) {
            const std::string piece = body.substr(i, 1000);
            char size[32];
            // For a full chunk the size is 3e8, followed by an extension with a quote that is not
            // closed. If the framing were not taken out before the count, that quote would seem to
            // open a value and hide the attributes after it.
            std::snprintf(size, sizeof size, "%zx;e=\"", piece.size());
            reply += std::string(size) + "\r\n" + piece + "\r\n";
        }
        return reply + "0\r\n\r\n";
    };
    // Replies are measured with the server's constant, so the rows at the bound move with it when
    // it changes.
    const std::size_t kMax = ws::XmlDaServer::kMaxAttributes;
    const struct {
        const char* pWhat;
        std::string reply;
        bool bRead;
    } kCases[] = {
        {"at the bound", HttpReply(200, "OK", memoryReply(static_cast<int>(kMax) - 1)), true},
        {"at the bound, in chunks", chunked(memoryReply(static_cast<int>(kMax) - 1)), true},
        {"40 000", HttpReply(200, "OK", memoryReply(40000)), false},
        {"40 000 in chunks whose extensions hold quotes", chunked(memoryReply(40000)), false},
        {"after an interim answer", "HTTP/1.1 100 Continue\r\n\r\n" + HttpReply(200, "OK", memoryReply(40000)), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        CannedResponder responder(c.reply);
        ASSERT_TRUE(responder.Started());
        const auto start = std::chrono::steady_clock::now();
        std::optional<ws::MemoryFigures> figures;
        const int rc = ws::GetMemoryInfo(responder.Endpoint(), figures);
        // For the caller a refused reply looks like a connection that ended early: it gets
        // SOAP_EOF and no code that names the bound.
        EXPECT_EQ(rc, c.bRead ? SOAP_OK : SOAP_EOF);
        // The time is part of the rule: a right code after a long parse would still be a failure.
        // It includes the connection and the sending of the reply.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

} // namespace
