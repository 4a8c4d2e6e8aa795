// The server under clients that hold what other calls need: calls that wait in their handler, requests
// that are slow to parse or large, answers that are never taken, more connections than its bound. A
// normal call is still answered, and what no engine can read gets an answer too. Raw clients on
// 127.0.0.1, ours.

#include "XmlDaCalls.h"
#include "XmlDaServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the test files are built as one unit.
namespace server_bounds {

namespace ws = ombrelux::webservice;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:ns1=\"http://opcfoundation.org/webservices/XMLDA/1.0/\"><soap:Body>";
constexpr const char* kEnvelopeEnd = "</soap:Body></soap:Envelope>";

std::string Head(std::size_t nBody, const std::string& extra = {}) {
    return "POST /soap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml; charset=utf-8\r\n" + extra +
           "Content-Length: " + std::to_string(nBody) + "\r\n\r\n";
}

std::string Request(const std::string& bodyContent, const std::string& extra = {}) {
    const std::string body = kEnvelopeStart + bodyContent + kEnvelopeEnd;
    return Head(body.size(), extra) + body;
}

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until the text holds "until" (or the close, for an empty text) or the limit has passed.
std::string ReadUntil(int fd, std::string_view until, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::string received;
    char buffer[65536];
    while (Clock::now() < end && (until.empty() || received.find(until) == std::string::npos)) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

// Whether the server closes the connection within the limit (what it sends first is read past).
bool ClosedWithin(int fd, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    char buffer[4096];
    while (Clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
    return false;
}

std::string StatusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// One call as a client makes it, with short time-outs; its time, or nothing when it failed.
std::optional<Clock::duration> TimedCall(const std::string& endpoint) {
    ws::CallOptions options;
    options.connectTimeout = 3s;
    options.sendTimeout = 3s;
    options.receiveTimeout = 3s;
    const auto start = Clock::now();
    std::optional<ws::MemoryFigures> figures;
    if (ws::GetMemoryInfo(endpoint, figures, options) != SOAP_OK)
        return std::nullopt;
    return Clock::now() - start;
}

// A latch the blocking handlers wait on until the test lets them go.
struct Gate {
    std::mutex lock;
    std::condition_variable wake;
    bool bOpen = false;
    std::atomic<int> nWaiting{0};
    void Wait(std::chrono::seconds limit) {
        ++nWaiting;
        std::unique_lock<std::mutex> guard(lock);
        wake.wait_for(guard, limit, [this] { return bOpen; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> guard(lock);
            bOpen = true;
        }
        wake.notify_all();
    }
};

// Write waits at the gate (a silent device), GetMemoryInfo answers at once, GetConfigFile answers with
// a project of the given size.
ws::XmlDaHandlers Handlers(Gate& gate, std::size_t nProject = 0, std::atomic<int>* pCalls = nullptr) {
    ws::XmlDaHandlers handlers;
    handlers.onWrite = [&gate](struct soap*, const Write&, WriteResponse&) {
        gate.Wait(20s);
        return SOAP_OK;
    };
    handlers.onGetMemoryInfo = [pCalls](struct soap*, const GetMemoryInfo&, GetMemoryInfoResponse&) {
        if (pCalls)
            ++*pCalls;
        return SOAP_OK;
    };
    handlers.onGetConfigFile = [nProject](struct soap* soap, const GetConfigFile&, GetConfigFileResponse& response) {
        response.GetConfigFileResult = soap_new_xsd__base64Binary(soap);
        auto* pBytes = static_cast<unsigned char*>(soap_malloc(soap, nProject + 1));
        std::memset(pBytes, 'p', nProject);
        response.GetConfigFileResult->__ptr = pBytes;
        response.GetConfigFileResult->__size = static_cast<int>(nProject);
        return SOAP_OK;
    };
    return handlers;
}

// Clients that each send their bytes and never read: a few threads keep them going.
class Crowd {
public:
    Crowd(int port, int nClients, const std::string& bytes) : m_bytes(bytes) {
        for (int i = 0; i < nClients; ++i)
            m_fds.push_back(Connect(port));
        constexpr int kThreads = 8;
        for (int t = 0; t < kThreads; ++t)
            m_senders.emplace_back([this, t] {
                for (std::size_t i = static_cast<std::size_t>(t); i < m_fds.size() && !m_bStop; i += kThreads) {
                    if (m_fds[i] >= 0 && SendAll(m_fds[i], m_bytes))
                        ++m_nSent;
                }
            });
    }
    ~Crowd() {
        m_bStop = true;
        for (int fd : m_fds)
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR); // a send still blocked returns
        for (auto& sender : m_senders)
            sender.join();
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    int Sent() const { return m_nSent; }

private:
    const std::string m_bytes;
    std::vector<int> m_fds;
    std::vector<std::thread> m_senders;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nSent{0};
};

// An element with the given number of attributes inside a GetMemoryInfo request.
std::string ManyAttributes(int nAttributes) {
    std::string attributes;
    for (int i = 0; i < nAttributes; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    return Request("<GetMemoryInfo><x" + attributes + "/></GetMemoryInfo>");
}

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

// 128 clients of each hostile kind, then normal calls: each answered within a second (the bound is
// looser for a loaded machine).
TEST(ServerBounds, ANormalCallIsAnsweredBesideHostileClients) {
    const struct {
        const char* pWhat;
        std::string bytes;
    } kKinds[] = {
        {"writes waiting for a silent device", Request("<Write><ItemList><Items ItemName=\"a\"/></ItemList></Write>")},
        {"elements with 40 000 attributes", ManyAttributes(40000)},
        {"requests of almost 4 MiB", Request("<GetMemoryInfo/>" + std::string((std::size_t{4} << 20) - 4096, ' '))},
    };
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.pWhat);
        Gate gate;
        ws::XmlDaServer server(Handlers(gate));
        ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
        {
            Crowd crowd(server.Port(), static_cast<int>(ws::XmlDaServer::kMaxConnections), kind.bytes);
            const auto until = Clock::now() + 20s;
            while (crowd.Sent() < 16 && Clock::now() < until)
                std::this_thread::sleep_for(10ms);
            for (int i = 0; i < 3; ++i) {
                const auto took = TimedCall(server.Endpoint());
                ASSERT_TRUE(took.has_value()) << "call " << i;
                EXPECT_LT(*took, 2s) << "call " << i;
            }
            gate.Open();
        }
    }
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

// What the engine cannot read still gets an answer; empty lines before the request line are passed
// over; a client that waits for "100 Continue" gets it before it sends its body.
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
    constexpr std::size_t kProject = std::size_t{20} << 20; // some 27 MiB as base64: two fit the pool
    static_assert(ws::XmlDaServer::kAnswerPool == std::size_t{64} << 20);
    ws::XmlDaServer server(Handlers(gate, kProject));
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    constexpr int kStalled = 3;
    std::vector<int> fds;
    std::vector<std::string> statuses;
    for (int i = 0; i < kStalled; ++i) {
        fds.push_back(Connect(server.Port()));
        ASSERT_TRUE(SendAll(fds.back(), Request("<GetConfigFile/>")));
        // Only the start of the answer is read: the rest stays with the server.
        statuses.push_back(StatusLine(ReadUntil(fds.back(), "\r\n", 20s)));
    }
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK", "HTTP/1.1 503 Service Unavailable"}));
    EXPECT_TRUE(TimedCall(server.Endpoint()).has_value());
    for (int fd : fds) {
        ReadUntil(fd, "", 20s);
        ::close(fd);
    }
    std::string project;
    EXPECT_EQ(ws::GetConfigFile(server.Endpoint(), project), SOAP_OK);
    EXPECT_EQ(project.size(), kProject);
}

} // namespace server_bounds
