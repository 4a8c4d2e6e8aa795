// A server of the gateway web service on one address and port, with one handler per operation.
// The runtime stand-in serves the studio through it, and the test kit's stand-in gateway is one.
#pragma once

#include "XmlDaOperations.h"
#include "soapH.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ombrelux::webservice {

/// A copy of text in the request's engine context (freed with it), for a response to point to; null
/// when the context is out of memory.
inline std::string* NewSoapString(struct soap* soap, std::string_view text) {
    std::string* p = soap_new_std__string(soap);
    if (p)
        p->assign(text);
    return p;
}

/// Handlers of the operations. A handler gets the engine context of the request (allocate what the
/// response points to in it: NewSoapString(soap, text), soap_new_ItemValue(soap), soap_strdup ...),
/// the request and the response to fill, and returns SOAP_OK or a fault set with
/// soap_sender_fault / soap_receiver_fault. An operation without a handler answers with a receiver
/// fault. Requests are received and answered on a small pool of threads, so that a client that sends
/// slowly holds up no other; the handlers themselves run one at a time.
struct XmlDaHandlers {
#define OMBRELUX_XMLDA_HANDLER(op) std::function<int(struct soap*, const ::op&, ::op##Response&)> on##op;
    OMBRELUX_XMLDA_OPERATIONS(OMBRELUX_XMLDA_HANDLER)
#undef OMBRELUX_XMLDA_HANDLER
};

class XmlDaServer {
public:
    /// Connections served at the same time; further ones wait in the listen queue.
    static constexpr int kWorkers = 4;
    /// A request must have arrived whole within this time and size, else its connection is dropped.
    static constexpr std::chrono::seconds kRequestDeadline{5};
    static constexpr std::size_t kMaxRequestBytes = std::size_t{4} << 20;

    explicit XmlDaServer(XmlDaHandlers handlers);
    ~XmlDaServer();
    XmlDaServer(const XmlDaServer&) = delete;
    XmlDaServer& operator=(const XmlDaServer&) = delete;

    /// Binds to host (an IPv4 address) and port (0: a free port) and starts serving on threads of
    /// its own. Returns 0, or the engine's code when the address cannot be bound.
    int Start(const std::string& host, int port);
    /// Stops serving and joins the thread; seen within a second, also during a stalled request.
    void Stop();

    int Port() const { return m_port; }
    /// "http://host:port/soap"
    std::string Endpoint() const;

    /// Called with the raw bytes of every request (HTTP head and body), before its answer is sent, one
    /// call at a time. Set before Start.
    void SetRequestObserver(std::function<void(const std::string&)> observer);

private:
    class Service;
    struct Shared;
    void Accept();
    void Work(Service& service);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Service> m_listener;
    std::vector<std::unique_ptr<Service>> m_workers;
    std::string m_host;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    std::vector<std::thread> m_workThreads;
    std::mutex m_queueLock;
    std::condition_variable m_queueWake;
    std::deque<int> m_pending; // accepted sockets not yet taken by a worker
};

} // namespace ombrelux::webservice
