#include "XmlDaProxy.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>

#include <chrono>
#include <utility>

namespace ombrelux::webservice {

const Namespace kXmlDaNamespaces[] = {
    {"soap", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns1", "http://opcfoundation.org/webservices/XMLDA/1.0/", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

namespace {

constexpr const char* kDefaultEndpoint = "http://127.0.0.1/soap";
#define OMBRELUX_XMLDA_ACTION_BASE "http://opcfoundation.org/webservices/XMLDA/1.0/"

// The engine takes positive time-outs as seconds and negative ones as microseconds.
int EngineTimeout(std::chrono::milliseconds t) {
    if (t.count() <= 0)
        return 0;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(t).count();
    return us >= 2000000000 ? static_cast<int>(t.count() / 1000) : -static_cast<int>(us);
}

// Body elements are matched by their local names: once the envelope and its header have been read
// with namespaces checked, the rest of the reply is read ignoring them.
int ReadBodyByLocalNames(struct soap* soap) {
    soap->mode |= SOAP_XML_IGNORENS;
    return SOAP_OK;
}

constexpr std::chrono::milliseconds kConnectStep{200};
// As many as the server takes (XmlDaServer::kMaxAttributes).
constexpr std::size_t kMaxReplyAttributes = 64;

// Connects to host:port with one attempt per address, polling the attempt in steps of kConnectStep and
// checking the canceller between them, until the connect time-out (none: no limit). The socket is set
// up as the engine's own connect leaves it: no delay for small writes, non-blocking when the call has
// send or receive time-outs (the engine then waits for each read and write itself). -1 on failure,
// with the engine's error set.
int ConnectInSteps(struct soap* soap, const char* host, int port, const CallCanceller& canceller,
                   std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pFound = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host, service.c_str(), &hints, &pFound); rc != 0) {
        soap_set_receiver_error(soap, ::gai_strerror(rc), "get host by name failed in tcp_connect()", SOAP_TCP_ERROR);
        return -1;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> found(pFound, ::freeaddrinfo);
    int nError = ECONNREFUSED;
    bool bTimedOut = false;
    for (const addrinfo* pAddress = pFound; pAddress && !bTimedOut; pAddress = pAddress->ai_next) {
        const int fd = ::socket(pAddress->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            nError = errno;
            continue;
        }
        bool bConnected = ::connect(fd, pAddress->ai_addr, pAddress->ai_addrlen) == 0;
        if (!bConnected && errno != EINPROGRESS) {
            nError = errno;
            ::close(fd);
            continue;
        }
        while (!bConnected) {
            if (canceller.IsCancelled()) {
                ::close(fd);
                soap_set_receiver_error(soap, "Timeout", "connect cancelled or timed out", SOAP_TCP_ERROR);
                return -1;
            }
            std::chrono::milliseconds step = kConnectStep;
            if (timeout.count() > 0) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    bTimedOut = true;
                    break;
                }
                step = std::min(step, left);
            }
            pollfd pending{fd, POLLOUT, 0};
            const int nReady = ::poll(&pending, 1, static_cast<int>(step.count()));
            if (nReady < 0 && errno != EINTR) {
                nError = errno;
                break;
            }
            if (nReady <= 0)
                continue;
            int nSocketError = 0;
            socklen_t nLength = sizeof nSocketError;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &nSocketError, &nLength) != 0)
                nSocketError = errno;
            if (nSocketError != 0) {
                nError = nSocketError; // refused, no route: this address has answered
                break;
            }
            bConnected = true;
        }
        if (!bConnected) {
            ::close(fd);
            continue;
        }
        const int nOn = 1;
        if (pAddress->ai_family == AF_INET || pAddress->ai_family == AF_INET6)
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
        if (soap->send_timeout == 0 && soap->recv_timeout == 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    if (bTimedOut) {
        soap->errnum = 0;
        soap_set_receiver_error(soap, "Timeout", "connect cancelled or timed out", SOAP_TCP_ERROR);
    } else {
        soap->errnum = nError;
        soap_set_receiver_error(soap, ::strerror(nError), "connect failed in tcp_connect()", SOAP_TCP_ERROR);
    }
    return -1;
}

} // namespace

template <class Serialize, class Put>
int XmlDaProxy::SendRequest(const char* endpointUrl, const char* action, const char* defaultAction,
                            Serialize&& serialize, Put&& put) {
    struct soap* soap = this;
    if (endpointUrl)
        soap_endpoint = endpointUrl;
    if (!soap_endpoint)
        soap_endpoint = kDefaultEndpoint;
    if (!action)
        action = defaultAction;
    soap_begin(soap);
    // Each reply is looked at from its start.
    m_replyStream = HttpBodyStream();
    m_replyElements = XmlElementScan(kMaxReplyAttributes);
    soap_set_namespaces(soap, kXmlDaNamespaces);
    soap_set_version(soap, 2);
    soap->encodingStyle = nullptr; // literal
    std::forward<Serialize>(serialize)();

    // The message, written once into memory in pieces of the engine's buffer.
    m_message.str(std::string());
    const soap_mode io = soap->omode & SOAP_IO;
    soap->omode = (soap->omode & ~SOAP_IO) | SOAP_IO_BUFFER;
    soap->os = &m_message;
    int rc = soap_begin_send(soap);
    if (rc == SOAP_OK) {
        soap->part = SOAP_IN_ENVELOPE;
        if (soap_element_begin_out(soap, "soap:Envelope", 0, nullptr))
            rc = soap->error;
    }
    if (rc == SOAP_OK) {
        soap->part = SOAP_IN_BODY;
        if (soap_element_begin_out(soap, "soap:Body", 0, nullptr) || std::forward<Put>(put)() ||
            soap_element_end_out(soap, "soap:Body"))
            rc = soap->error;
        soap->part = SOAP_END_BODY;
    }
    if (rc == SOAP_OK) {
        if (soap_element_end_out(soap, "soap:Envelope") || soap_send_raw(soap, "\r\n", 2) ||
            soap_end_send(soap))
            rc = soap->error;
        soap->part = SOAP_END_ENVELOPE;
    }
    soap->os = nullptr;
    if (rc == SOAP_OK) {
        // Its HTTP head and the message go out together through the engine's buffer, the length known.
        const std::string message = m_message.str();
        soap->count = message.size();
        if (soap_connect(soap, soap_endpoint, action) ||
            soap_send_raw(soap, message.data(), message.size()) || soap_end_send(soap))
            rc = soap_closesock(soap);
    }
    soap->omode = (soap->omode & ~SOAP_IO) | io;
    return rc;
}

void UseReplyNamespaces(struct soap* context) {
    soap_set_namespaces(context, ::namespaces);
}

#define OMBRELUX_XMLDA_PROXY_CALL(op)                                                                        \
    int XmlDaProxy::send_Call##op(const char* endpointUrl, const char* action, ::op* request) {              \
        struct __ns1__Call##op wrapper;                                                                      \
        wrapper.op##_ = request;                                                                             \
        return SendRequest(                                                                                  \
            endpointUrl, action, OMBRELUX_XMLDA_ACTION_BASE #op,                                             \
            [&] { soap_serialize___ns1__Call##op(this, &wrapper); },                                         \
            [&] { return soap_put___ns1__Call##op(this, &wrapper, "-ns1:Call" #op, ""); });                  \
    }                                                                                                        \
    int XmlDaProxy::recv_Call##op(::op##Response* response) {                                                \
        UseReplyNamespaces(this);                                                                            \
        return XmlDaServiceProxy::recv_Call##op(response);                                                   \
    }
OMBRELUX_XMLDA_OPERATIONS(OMBRELUX_XMLDA_PROXY_CALL)
#undef OMBRELUX_XMLDA_PROXY_CALL

void CallCanceller::Cancel() {
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR); // the blocked connect, send or receive returns at once
}

bool CallCanceller::IsCancelled() const {
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

bool CallCanceller::Attach(int socket) {
    std::lock_guard lock(m_lock);
    if (m_cancelled)
        return false;
    m_socket = socket;
    return true;
}

void CallCanceller::Detach(int socket) {
    std::lock_guard lock(m_lock);
    if (m_socket == socket)
        m_socket = -1;
}

void XmlDaProxy::SetCanceller(std::shared_ptr<CallCanceller> canceller, std::chrono::milliseconds connectTimeout) {
    m_canceller = std::move(canceller);
    m_connectTimeout = connectTimeout;
    m_close = fclosesocket;
    fopen = OpenCancellable;
    fclosesocket = CloseCancellable;
}

// The connect of a cancellable call: one connection attempt (to each address of the host in turn),
// waited for in short steps so that a cancel ends the wait within one step, up to the connect time-out.
// (Starting a connect anew at each step would never reach a peer whose round trip is longer than a
// step.) The connection is then attached to the canceller; it is detached before it is closed, so a
// cancel never shuts down a descriptor that has been reused.
SOAP_SOCKET XmlDaProxy::OpenCancellable(struct soap* soap, const char*, const char* host, int port) {
    auto* self = static_cast<XmlDaProxy*>(soap);
    soap->error = SOAP_OK;
    soap->errnum = 0;
    const int socket = ConnectInSteps(soap, host, port, *self->m_canceller, self->m_connectTimeout);
    if (socket < 0)
        return SOAP_INVALID_SOCKET;
    if (self->m_canceller->Attach(socket))
        return socket;
    ::close(socket);
    soap_set_receiver_error(soap, "Timeout", "connect cancelled or timed out", SOAP_TCP_ERROR);
    return SOAP_INVALID_SOCKET;
}

int XmlDaProxy::CloseCancellable(struct soap* soap, SOAP_SOCKET socket) {
    auto* self = static_cast<XmlDaProxy*>(soap);
    self->m_canceller->Detach(socket);
    return self->m_close(soap, socket);
}

void XmlDaProxy::RefuseSlowReplies() {
    if (frecv != &XmlDaProxy::ReceiveReply) {
        m_receive = frecv;
        frecv = &XmlDaProxy::ReceiveReply;
    }
}

size_t XmlDaProxy::ReceiveReply(struct soap* soap, char* buf, size_t len) {
    auto* self = static_cast<XmlDaProxy*>(soap);
    const size_t n = self->m_receive(soap, buf, len);
    self->m_replyStream.Feed(std::string_view(buf, n), self->m_replyBody);
    if (self->m_replyElements.Feed(self->m_replyBody) == EXmlScan::TooManyAttributes) {
        soap_set_receiver_error(soap, "reply refused", "an element of the reply carries too many attributes",
                                SOAP_EOF);
        return 0;
    }
    return n;
}

std::unique_ptr<XmlDaProxy> MakeProxy(const std::string& endpoint, const CallOptions& options) {
    auto proxy = std::make_unique<XmlDaProxy>(endpoint.c_str(), SOAP_C_UTFSTRING);
    soap_set_namespaces(proxy.get(), kXmlDaNamespaces);
    // The envelope and the SOAP header are read with their namespaces checked; the Body by local
    // names, so that peers that qualify their elements with a prefix (some SOAP stacks do) are read
    // like the unqualified and default-namespace forms.
    proxy->fheader = ReadBodyByLocalNames;
    proxy->RefuseSlowReplies();
    proxy->connect_timeout = EngineTimeout(options.connectTimeout);
    proxy->send_timeout = EngineTimeout(options.sendTimeout);
    proxy->recv_timeout = EngineTimeout(options.receiveTimeout);
    if (options.canceller)
        proxy->SetCanceller(options.canceller, options.connectTimeout);
    return proxy;
}

} // namespace ombrelux::webservice
