// A server of the gateway web service on one address and port, with one handler per operation.
// The runtime stand-in serves the studio through it, and the test kit's stand-in gateway is one.
#pragma once

#include "XmlDaOperations.h"
#include "soapH.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ombrelux::webservice {

/// Handlers of the operations. A handler gets the engine context of the request (allocate what the
/// response points to in it: soap_new_std__string(soap), soap_new_ItemValue(soap), soap_strdup ...),
/// the request and the response to fill, and returns SOAP_OK or a fault set with
/// soap_sender_fault / soap_receiver_fault. An operation without a handler answers with a receiver
/// fault. Handlers run on the server's thread, one request at a time.
struct XmlDaHandlers {
#define OMBRELUX_XMLDA_HANDLER(op) std::function<int(struct soap*, const ::op&, ::op##Response&)> on##op;
    OMBRELUX_XMLDA_OPERATIONS(OMBRELUX_XMLDA_HANDLER)
#undef OMBRELUX_XMLDA_HANDLER
};

class XmlDaServer {
public:
    explicit XmlDaServer(XmlDaHandlers handlers);
    ~XmlDaServer();
    XmlDaServer(const XmlDaServer&) = delete;
    XmlDaServer& operator=(const XmlDaServer&) = delete;

    /// Binds to host (an IPv4 address) and port (0: a free port) and starts serving on a thread of
    /// its own. Returns 0, or the engine's code when the address cannot be bound.
    int Start(const std::string& host, int port);
    /// Stops serving and joins the thread; seen within a second, also during a stalled request.
    void Stop();

    int Port() const { return m_port; }
    /// "http://host:port/soap"
    std::string Endpoint() const;

    /// Called on the server's thread with the raw bytes of every request (HTTP head and body), before
    /// its answer is sent. Set before Start.
    void SetRequestObserver(std::function<void(const std::string&)> observer);

private:
    class Service;
    void Run();

    std::unique_ptr<Service> m_service;
    std::string m_host;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace ombrelux::webservice
