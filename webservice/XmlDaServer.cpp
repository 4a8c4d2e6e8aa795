#include "XmlDaServer.h"

#include "soapXmlDaServiceService.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

namespace ombrelux::webservice {

namespace {

// How long the server waits for a connection or for request data before it looks at its stop
// flag again (engine time-outs: negative values are microseconds).
constexpr int kPollTimeout = -200000;
// A connection that stalls this long while sending its request, or reading the answer, is dropped.
constexpr int kRequestTimeout = -800000;

} // namespace

class XmlDaServer::Service final : public XmlDaServiceService {
public:
    explicit Service(XmlDaHandlers handlers)
        : XmlDaServiceService(SOAP_C_UTFSTRING), m_handlers(std::move(handlers)) {
        user = this;
        m_engineRecv = frecv;
        frecv = &Service::RecordingRecv;
        // Each answer is built once in memory and sent with its length, instead of being written twice
        // (a counting pass for Content-Length, then the sending pass).
        soap_set_omode(this, SOAP_IO_STORE);
        bind_flags = SO_REUSEADDR;
        accept_timeout = kPollTimeout;
        recv_timeout = kRequestTimeout;
        send_timeout = kRequestTimeout;
    }

    XmlDaServiceService* copy() override { return nullptr; }

    std::function<void(const std::string&)> observer;

    // Hands the bytes received since the last call to the observer: from an operation once the
    // request has been read (so before the answer leaves), else after the connection is served.
    void DeliverRequest() {
        std::string raw = std::exchange(m_raw, std::string());
        if (observer && !raw.empty())
            observer(raw);
    }
    void ForgetRequest() { m_raw.clear(); }

#define OMBRELUX_XMLDA_SERVE(op)                                                                             \
    int Call##op(::op* request, ::op##Response* response) override {                                         \
        DeliverRequest();                                                                                    \
        if (!m_handlers.on##op)                                                                              \
            return soap_receiver_fault(this, "operation not served: " #op, nullptr);                         \
        static const ::op empty;                                                                             \
        return m_handlers.on##op(this, request ? *request : empty, *response);                               \
    }
    OMBRELUX_XMLDA_OPERATIONS(OMBRELUX_XMLDA_SERVE)
#undef OMBRELUX_XMLDA_SERVE

private:
    static size_t RecordingRecv(struct soap* soap, char* buf, size_t len) {
        auto* self = static_cast<Service*>(soap->user);
        size_t n = self->m_engineRecv(soap, buf, len);
        self->m_raw.append(buf, n);
        return n;
    }

    XmlDaHandlers m_handlers;
    size_t (*m_engineRecv)(struct soap*, char*, size_t) = nullptr;
    std::string m_raw;
};

XmlDaServer::XmlDaServer(XmlDaHandlers handlers)
    : m_service(std::make_unique<Service>(std::move(handlers))) {}

XmlDaServer::~XmlDaServer() {
    Stop();
}

void XmlDaServer::SetRequestObserver(std::function<void(const std::string&)> observer) {
    m_service->observer = std::move(observer);
}

int XmlDaServer::Start(const std::string& host, int port) {
    if (m_thread.joinable())
        return SOAP_OK;
    if (!soap_valid_socket(m_service->bind(host.c_str(), port, 16)))
        return m_service->error ? m_service->error : SOAP_TCP_ERROR;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(m_service->master, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return SOAP_TCP_ERROR;
    if (address.ss_family == AF_INET)
        m_port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    else
        m_port = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    m_host = host;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return SOAP_OK;
}

void XmlDaServer::Stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (soap_valid_socket(m_service->master)) {
        m_service->soap_force_close_socket();
        soap_closesock(m_service.get());
        soap_closesocket(m_service->master);
        m_service->master = SOAP_INVALID_SOCKET;
    }
}

std::string XmlDaServer::Endpoint() const {
    return "http://" + m_host + ":" + std::to_string(m_port) + "/soap";
}

void XmlDaServer::Run() {
    while (!m_stop) {
        if (!soap_valid_socket(m_service->accept()))
            continue; // time-out (or a failed accept): look at the stop flag again
        m_service->ForgetRequest();
        m_service->serve();
        m_service->DeliverRequest();
        m_service->destroy();
    }
}

} // namespace ombrelux::webservice
