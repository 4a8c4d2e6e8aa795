// Raw clients of the web-service server on 127.0.0.1 for the tests of its bounds (ours), and handlers
// that wait as a silent device makes a Write wait.
#pragma once

#include "XmlDaCalls.h"
#include "XmlDaServer.h"
#include "testkit/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

namespace server_bounds {

namespace ws = ombrelux::webservice;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:ns1=\"http://opcfoundation.org/webservices/XMLDA/1.0/\"><soap:Body>";
inline constexpr const char* kEnvelopeEnd = "</soap:Body></soap:Envelope>";

inline std::string Head(std::size_t nBody, const std::string& extra = {}) {
    return "POST /soap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml; charset=utf-8\r\n" + extra +
           "Content-Length: " + std::to_string(nBody) + "\r\n\r\n";
}

inline std::string Request(const std::string& bodyContent, const std::string& extra = {}) {
    const std::string body = kEnvelopeStart + bodyContent + kEnvelopeEnd;
    return Head(body.size(), extra) + body;
}

inline int Connect(int port) {
    return ws::testkit::ConnectLoopback(port);
}
using ws::testkit::SendAll;

// Reads until the text holds "until" (or the close, for an empty text) or the limit has passed.
inline std::string ReadUntil(int fd, std::string_view until, std::chrono::milliseconds limit) {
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
inline bool ClosedWithin(int fd, std::chrono::milliseconds limit) {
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

inline std::string StatusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// One call as a client makes it, with short time-outs; its time, or nothing when it failed.
inline std::optional<Clock::duration> TimedCall(const std::string& endpoint) {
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
inline ws::XmlDaHandlers Handlers(Gate& gate, std::size_t nProject = 0, std::atomic<int>* pCalls = nullptr) {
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
inline std::string ManyAttributes(int nAttributes) {
    std::string attributes;
    for (int i = 0; i < nAttributes; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    return Request("<GetMemoryInfo><x" + attributes + "/></GetMemoryInfo>");
}

// A GetMemoryInfo whose body has nElements elements in all (the envelope's two included).
inline std::string ManyElements(std::size_t nElements) {
    std::string children;
    for (std::size_t i = 3; i < nElements; ++i)
        children += "<x/>";
    return Request("<GetMemoryInfo>" + children + "</GetMemoryInfo>");
}

} // namespace server_bounds
