// A server of the gateway web service on one address and port, with one handler per operation.
// The runtime serves the studio through it, and the test kit's stand-in gateway is one.
#pragma once

#include "XmlDaOperations.h"
#include "soapH.h"

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
/// fault. The handlers run on the server's worker threads, several at once (one per request): a handler
/// that waits (for the field) holds up no other call, and handlers guard what they share themselves.
struct XmlDaHandlers {
#define OMBRELUX_XMLDA_HANDLER(op) std::function<int(struct soap*, const ::op&, ::op##Response&)> on##op;
    OMBRELUX_XMLDA_OPERATIONS(OMBRELUX_XMLDA_HANDLER)
#undef OMBRELUX_XMLDA_HANDLER
};

/// One thread owns every connection: it accepts them, reads requests as their bytes arrive and sends
/// the answers, never waiting on any one client. Only a whole request goes to a worker, which parses it,
/// runs the handler and builds the answer in memory; so a client that connects and sends nothing, or
/// sends a byte at a time, holds up no worker and no other client. One request per connection (the
/// answer says "Connection: close").
class XmlDaServer {
public:
    /// Worker threads always there. More start while requests wait for one (up to kMaxCalls), and
    /// those end again after kWorkerIdle without work. Large requests (more than kConnectionAllowance
    /// bytes or kSmallElements elements) go to one worker of their own, one at a time (the engine's
    /// objects take many times a request's bytes).
    static constexpr int kWorkers = 4;
    /// Requests with the workers at once (being parsed, handled or answered, or waiting for a thread).
    /// A whole request beyond it is answered "503 Service Unavailable" at once.
    static constexpr std::size_t kMaxCalls = 256;
    static constexpr std::chrono::seconds kWorkerIdle{10};
    /// A whole request that has waited this long for a worker thread is answered "503 Service
    /// Unavailable".
    static constexpr std::chrono::seconds kWorkerWait{2};
    /// Connections open at once that are receiving their request or sending their answer (those whose
    /// request is with a worker are bounded by kMaxCalls). A new one beyond it closes the connection
    /// that has been idle longest (nothing received or sent for the longest time), so that idle clients
    /// cannot keep a caller out.
    static constexpr std::size_t kMaxConnections = 128;
    /// A request must have arrived whole within this time, and its answer must have been taken within
    /// it, else the connection is dropped.
    static constexpr std::chrono::seconds kRequestDeadline{5};
    /// The largest request, head and body. A larger one is answered "413 Payload Too Large" as soon as
    /// it shows its size (its Content-Length, or the bytes received). A Read of all items of a device
    /// larger than this goes out in parts (ReadAllItems).
    static constexpr std::size_t kMaxRequestBytes = std::size_t{1} << 20;
    /// Elements (start tags) of one request body: the engine's objects of one element (an item of a
    /// Read, say) take some hundred bytes, many times the element's own bytes. A request with more is
    /// answered "413 Payload Too Large" before it is parsed. A Read then carries some 9 990 items at most.
    static constexpr std::size_t kMaxElements = 10000;
    /// Requests of at most this many elements (and kConnectionAllowance bytes) are small: they go to the
    /// workers at once. The studio's Reads of 101 items are small.
    static constexpr std::size_t kSmallElements = 512;
    /// Attributes and namespace declarations one element may carry; a request with an element that
    /// carries more is answered "400 Bad Request" before it is parsed (the parse of one element takes
    /// time with the square of its attributes).
    static constexpr std::size_t kMaxAttributes = 64;
    /// Bytes of request and of answer that every connection may hold on its own.
    static constexpr std::size_t kConnectionAllowance = std::size_t{64} << 10;
    /// Request bytes beyond the allowances, for all connections together. A connection whose request
    /// needs more than is left is not read until some comes free (its deadline still runs).
    static constexpr std::size_t kRequestPool = std::size_t{8} << 20;
    /// Answer bytes beyond the allowances, for all connections together. An answer that does not fit
    /// while others are held is replaced by "503 Service Unavailable"; one answer alone always goes out,
    /// however large (the project of GetConfigFile).
    static constexpr std::size_t kAnswerPool = std::size_t{16} << 20;
    /// Answers made and built at once: a handler runs within such a turn (a Write's, which waits for the
    /// field, before it), as its answer is in memory from then on, twice while the engine writes it.
    static constexpr int kBuilders = 4;

    explicit XmlDaServer(XmlDaHandlers handlers);
    ~XmlDaServer();
    XmlDaServer(const XmlDaServer&) = delete;
    XmlDaServer& operator=(const XmlDaServer&) = delete;

    /// Binds to host (an IPv4 address or name; empty: every address) and port (0: a free port) and
    /// starts serving on threads of its own. Returns 0, or SOAP_TCP_ERROR when the address cannot be
    /// bound; StartError() then says why.
    int Start(const std::string& host, int port);
    /// Why the last Start failed, as "address:port: reason", and the system's error number (0 for a
    /// host name that cannot be resolved); empty and 0 after a successful Start.
    const std::string& StartError() const { return m_startError; }
    int StartErrno() const { return m_startErrno; }
    /// Stops serving and joins the threads; seen at once, also while clients stall. A handler that is
    /// running is waited for.
    void Stop();

    int Port() const { return m_port; }
    /// "http://host:port/soap"
    std::string Endpoint() const;

    /// For a handler: the addresses of the connection whose request the calling thread serves (the
    /// peer's and this end's); false outside a handler.
    static bool RequestAddresses(sockaddr_storage& peer, sockaddr_storage& local);

    /// Called with the raw bytes of every whole request (HTTP head and body), before its answer is
    /// built, one call at a time. Set before Start.
    void SetRequestObserver(std::function<void(const std::string&)> observer);

private:
    class Service;
    class Loop;
    struct Shared;

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Loop> m_loop;
    std::string m_host;
    std::string m_startError;
    int m_startErrno = 0;
    int m_port = 0;
};

} // namespace ombrelux::webservice
