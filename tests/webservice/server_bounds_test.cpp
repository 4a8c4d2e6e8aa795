// The server under clients that hold what other calls need: calls that wait in their handler, answers
// that are never taken, more connections than its bound; and what no engine can read gets an answer.
// Raw clients on 127.0.0.1, ours (RawClients.h).

#include "RawClients.h"

#include <gtest/gtest.h>

#include <algorithm>

// A namespace of its own: the test files are built as one unit.
namespace server_bounds {

// A handler that waits for the field holds up no other call: the calls' handlers run at once.
TEST(ServerBounds, AWaitingHandlerHoldsUpNoOtherCall) {
    Gate gate;
    ws::XmlDaServer server(Handlers(gate));
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    const int fd = Connect(server.Port());
    ASSERT_TRUE(SendAll(fd, Request("<Write><ItemList><Items ItemName=\"a\"/></ItemList></Write>")));
    while (gate.nWaiting == 0)
        std::this_thread::sleep_for(1ms);
    const auto took = TimedCall(server.Endpoint());
    ASSERT_TRUE(took.has_value());
    EXPECT_LT(*took, 1500ms);
    gate.Open();
    EXPECT_EQ(StatusLine(ReadUntil(fd, "\r\n", 10s)), "HTTP/1.1 200 OK");
    ::close(fd);
}

// A request that waits for a worker has a deadline: large requests are served one at a time, so one
// whose handler waits keeps the next large one waiting, which is answered 503 after kWorkerWait; small
// calls go on meanwhile.
TEST(ServerBounds, ARequestWaitingForAWorkerIsAnsweredBusyAfterItsDeadline) {
    Gate gate;
    ws::XmlDaServer server(Handlers(gate));
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    const std::string padding(ws::XmlDaServer::kConnectionAllowance, ' ');
    const int waiting = Connect(server.Port());
    ASSERT_TRUE(SendAll(waiting, Request("<Write><ItemList><Items ItemName=\"a\"/></ItemList></Write>" + padding)));
    while (gate.nWaiting == 0)
        std::this_thread::sleep_for(1ms);
    const int next = Connect(server.Port());
    const auto start = Clock::now();
    ASSERT_TRUE(SendAll(next, Request("<GetMemoryInfo/>" + padding)));
    EXPECT_TRUE(TimedCall(server.Endpoint()).has_value());
    const std::string answer = ReadUntil(next, "\r\n", 20s);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 503 Service Unavailable");
    EXPECT_GE(Clock::now() - start, ws::XmlDaServer::kWorkerWait);
    gate.Open();
    EXPECT_EQ(StatusLine(ReadUntil(waiting, "\r\n", 10s)), "HTTP/1.1 200 OK");
    ::close(next);
    ::close(waiting);
}

// The bound on open connections holds: with all its connections idle, one more closes the one idle
// longest, and only it.
TEST(ServerBounds, ConnectionsBeyondTheBoundCloseTheLongestIdle) {
    Gate gate;
    ws::XmlDaServer server(Handlers(gate));
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    std::vector<int> idle;
    for (std::size_t i = 0; i < ws::XmlDaServer::kMaxConnections; ++i) {
        idle.push_back(Connect(server.Port()));
        ASSERT_GE(idle.back(), 0);
        std::this_thread::sleep_for(1ms); // each idle longer than the next
    }
    // Accepted in order: once this call is answered, the server has seen every idle one before it.
    ASSERT_TRUE(TimedCall(server.Endpoint()).has_value());
    // Well within the time a request may take, after which the others would be closed too.
    static_assert(ws::XmlDaServer::kRequestDeadline >= 4s);
    EXPECT_TRUE(ClosedWithin(idle.front(), 2s));
    char c = 0;
    int nOpen = 0;
    for (std::size_t i = 1; i < idle.size(); ++i)
        nOpen += ::recv(idle[i], &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    EXPECT_EQ(nOpen, static_cast<int>(idle.size()) - 1);
    for (int fd : idle)
        ::close(fd);
}

// What the engine cannot read still gets an answer, and what would take too much of it (too many
// attributes on one element, too many elements) is refused before it is parsed; empty lines before the
// request line are passed over; a client that waits for "100 Continue" gets it before it sends its body.
TEST(ServerBounds, AnswersWhatItCannotParseAndWhatWaitsForContinue) {
    Gate gate;
    std::atomic<int> nCalls{0};
    ws::XmlDaServer server(Handlers(gate, 0, &nCalls));
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    std::string utf16 = "\xff\xfe";
    for (const char c : std::string(kEnvelopeStart) + "<GetMemoryInfo/>" + kEnvelopeEnd)
        utf16 += std::string{c, '\0'};
    const struct {
        const char* pWhat;
        std::string request;
        const char* pStatus;
        int nCalls;
    } kCases[] = {
        {"UTF-16 body", Head(utf16.size()) + utf16, "HTTP/1.1 400 Bad Request", 0},
        {"no XML at all", Head(5) + "hello", "HTTP/1.1 400 Bad Request", 0},
        {"empty lines first", "\r\n\r\n" + Request("<GetMemoryInfo/>"), "HTTP/1.1 200 OK", 1},
        {"attributes at the bound", ManyAttributes(ws::XmlDaServer::kMaxAttributes), "HTTP/1.1 200 OK", 1},
        {"one attribute more", ManyAttributes(ws::XmlDaServer::kMaxAttributes + 1), "HTTP/1.1 400 Bad Request", 0},
        {"elements at the bound", ManyElements(ws::XmlDaServer::kMaxElements), "HTTP/1.1 200 OK", 1},
        {"one element more", ManyElements(ws::XmlDaServer::kMaxElements + 1), "HTTP/1.1 413 Payload Too Large", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        nCalls = 0;
        const int fd = Connect(server.Port());
        ASSERT_TRUE(SendAll(fd, c.request));
        EXPECT_EQ(StatusLine(ReadUntil(fd, "", 10s)), c.pStatus);
        EXPECT_EQ(nCalls, c.nCalls);
        ::close(fd);
    }

    const std::string request = Request("<GetMemoryInfo/>", "Expect: 100-continue\r\n");
    const std::size_t nHead = request.find("\r\n\r\n") + 4;
    const int fd = Connect(server.Port());
    ASSERT_TRUE(SendAll(fd, request.substr(0, nHead)));
    EXPECT_EQ(ReadUntil(fd, "\r\n\r\n", 10s), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(SendAll(fd, request.substr(nHead)));
    const std::string answer = ReadUntil(fd, "", 10s);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos); // not twice
    ::close(fd);
}

// Answers that are not taken are held only up to a bound together: beyond it the next large one is
// "503 Service Unavailable" and small ones still go out; once taken, a large one goes out again.
TEST(ServerBounds, AnswersNotTakenAreHeldUpToABound) {
    Gate gate;
    // Some 0.4 of the pool as base64: two fit the pool, three do not.
    constexpr std::size_t kProject = ws::XmlDaServer::kAnswerPool * 3 / 10;
    static_assert(2 * kProject * 4 / 3 < ws::XmlDaServer::kAnswerPool && 3 * kProject * 4 / 3 > ws::XmlDaServer::kAnswerPool);
    ws::XmlDaServer server(Handlers(gate, kProject));
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    constexpr int kStalled = 3;
    std::vector<int> fds;
    std::vector<std::string> statuses;
    // All at once, so that the answers come within the time a client has to take one.
    for (int i = 0; i < kStalled; ++i) {
        fds.push_back(Connect(server.Port()));
        ASSERT_TRUE(SendAll(fds.back(), Request("<GetConfigFile/>")));
    }
    // Only the start of each answer is read: the rest stays with the server.
    for (int fd : fds)
        statuses.push_back(StatusLine(ReadUntil(fd, "\r\n", 20s)));
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK", "HTTP/1.1 503 Service Unavailable"}));
    EXPECT_TRUE(TimedCall(server.Endpoint()).has_value());
    for (int fd : fds) {
        ReadUntil(fd, "", 20s);
        ::close(fd);
    }
    // Building megabytes of answer takes its time under ThreadSanitizer on a busy machine: this call
    // waits longer than the studio's 10 s for its first byte.
    ws::CallOptions patient;
    patient.receiveTimeout = 120s;
    std::string project;
    EXPECT_EQ(ws::GetConfigFile(server.Endpoint(), project, patient), SOAP_OK);
    EXPECT_EQ(project.size(), kProject);
}

// An answer is in memory from its handler on: only as many handlers run as answers may be built at once
// (a Write, which waits on the field, excepted), and the project's (GetConfigFile) one at a time, so that
// many callers of a large answer cannot each have theirs made and held while they wait to be written.
TEST(ServerBounds, OnlyAsManyHandlersRunAsAnswersAreBuilt) {
    const struct {
        const char* request;
        int nAtOnce;
    } cases[] = {{"<GetMemoryInfo/>", ws::XmlDaServer::kBuilders}, {"<GetConfigFile/>", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Gate gate;
        ws::XmlDaHandlers handlers;
        handlers.onGetMemoryInfo = [&gate](struct soap*, const GetMemoryInfo&, GetMemoryInfoResponse&) {
            gate.Wait(20s);
            return SOAP_OK;
        };
        handlers.onGetConfigFile = [&gate](struct soap*, const GetConfigFile&, GetConfigFileResponse&) {
            gate.Wait(20s);
            return SOAP_OK;
        };
        ws::XmlDaServer server(handlers);
        ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
        constexpr int kCallers = 16;
        std::vector<int> fds;
        for (int i = 0; i < kCallers; ++i) {
            fds.push_back(Connect(server.Port()));
            ASSERT_TRUE(SendAll(fds.back(), Request(c.request)));
        }
        for (int i = 0; i < 1000 && gate.nWaiting < c.nAtOnce; ++i)
            std::this_thread::sleep_for(10ms);
        // The others would have come within this time, had they not waited for a turn.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(gate.nWaiting, c.nAtOnce);
        gate.Open();
        for (int fd : fds) {
            EXPECT_EQ(StatusLine(ReadUntil(fd, "\r\n", 20s)), "HTTP/1.1 200 OK");
            ::close(fd);
        }
        EXPECT_EQ(gate.nWaiting, kCallers);
    }
}

} // namespace server_bounds
