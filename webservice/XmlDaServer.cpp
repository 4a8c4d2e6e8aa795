#include "XmlDaServer.h"

#include "soapXmlDaServiceService.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace ombrelux::webservice {

namespace {

// How long the server waits for a connection, or a worker for request data, before it looks at its
// stop flag again (engine time-outs: negative values are microseconds).
constexpr int kPollTimeout = -200000;
constexpr std::chrono::milliseconds kPollStep{200};
// A connection that stalls this long while reading the answer is dropped.
constexpr int kSendTimeout = -800000;

} // namespace

// What every connection of one server shares: the handlers and the observer, called one at a time.
struct XmlDaServer::Shared {
    XmlDaHandlers handlers;
    std::function<void(const std::string&)> observer;
    std::mutex handlerLock;
};

class XmlDaServer::Service final : public XmlDaServiceService {
public:
    Service(std::shared_ptr<Shared> shared, const std::atomic<bool>& stop)
        : XmlDaServiceService(SOAP_C_UTFSTRING), m_shared(std::move(shared)), m_stop(stop) {
        user = this;
        m_engineRecv = frecv;
        frecv = &Service::BoundedRecv;
        // Each answer is built once in memory and sent with its length, instead of being written twice
        // (a counting pass for Content-Length, then the sending pass).
        soap_set_omode(this, SOAP_IO_STORE);
        bind_flags = SO_REUSEADDR;
        accept_timeout = kPollTimeout;
        recv_timeout = kPollTimeout;
        send_timeout = kSendTimeout;
        // A client that has gone away makes a send fail, never raise SIGPIPE.
        socket_flags = MSG_NOSIGNAL;
    }

    XmlDaServiceService* copy() override { return nullptr; }

    // Serves the request of an accepted connection and closes it.
    void ServeConnection(int fd) {
        socket = fd;
        m_raw.clear();
        m_received = 0;
        m_deadline = std::chrono::steady_clock::now() + kRequestDeadline;
        serve();
        {
            std::lock_guard<std::mutex> guard(m_shared->handlerLock);
            DeliverRequest();
        }
        destroy();
        soap_force_closesock(this);
    }

#define OMBRELUX_XMLDA_SERVE(op)                                                                             \
    int Call##op(::op* request, ::op##Response* response) override {                                         \
        std::lock_guard<std::mutex> guard(m_shared->handlerLock);                                            \
        DeliverRequest();                                                                                    \
        if (!m_shared->handlers.on##op)                                                                      \
            return soap_receiver_fault(this, "operation not served: " #op, nullptr);                         \
        static const ::op empty;                                                                             \
        return m_shared->handlers.on##op(this, request ? *request : empty, *response);                       \
    }
    OMBRELUX_XMLDA_OPERATIONS(OMBRELUX_XMLDA_SERVE)
#undef OMBRELUX_XMLDA_SERVE

private:
    // Hands the bytes received since the last call to the observer: from an operation once the
    // request has been read (so before the answer leaves), else after the connection is served.
    void DeliverRequest() {
        std::string raw = std::exchange(m_raw, std::string());
        if (m_shared->observer && !raw.empty())
            m_shared->observer(raw);
    }

    // The engine's receive, within the request's deadline and size: waits for data in short steps (so
    // a stop is seen), and ends the request (0 bytes) once the deadline has passed or the request has
    // grown beyond its largest size. The engine's own time-out bounds only each receive.
    static size_t BoundedRecv(struct soap* soap, char* buf, size_t len) {
        auto* self = static_cast<Service*>(soap->user);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (self->m_stop || now >= self->m_deadline || self->m_received >= kMaxRequestBytes)
                return 0;
            const auto wait = std::min<std::chrono::steady_clock::duration>(self->m_deadline - now, kPollStep);
            pollfd ready{soap->socket, POLLIN, 0};
            const int nReady =
                ::poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
            if (nReady > 0)
                break;
            if (nReady < 0 && errno != EINTR)
                return 0;
        }
        const size_t n =
            self->m_engineRecv(soap, buf, std::min(len, kMaxRequestBytes - self->m_received));
        self->m_received += n;
        self->m_raw.append(buf, n);
        return n;
    }

    std::shared_ptr<Shared> m_shared;
    const std::atomic<bool>& m_stop;
    size_t (*m_engineRecv)(struct soap*, char*, size_t) = nullptr;
    std::string m_raw;
    std::size_t m_received = 0;
    std::chrono::steady_clock::time_point m_deadline;
};

XmlDaServer::XmlDaServer(XmlDaHandlers handlers) : m_shared(std::make_shared<Shared>()) {
    m_shared->handlers = std::move(handlers);
    m_listener = std::make_unique<Service>(m_shared, m_stop);
    for (int i = 0; i < kWorkers; ++i)
        m_workers.push_back(std::make_unique<Service>(m_shared, m_stop));
}

XmlDaServer::~XmlDaServer() {
    Stop();
}

void XmlDaServer::SetRequestObserver(std::function<void(const std::string&)> observer) {
    m_shared->observer = std::move(observer);
}

int XmlDaServer::Start(const std::string& host, int port) {
    if (m_acceptThread.joinable())
        return SOAP_OK;
    if (!soap_valid_socket(m_listener->bind(host.c_str(), port, 16)))
        return m_listener->error ? m_listener->error : SOAP_TCP_ERROR;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(m_listener->master, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return SOAP_TCP_ERROR;
    if (address.ss_family == AF_INET)
        m_port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    else
        m_port = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    m_host = host;
    m_stop = false;
    for (auto& pWorker : m_workers)
        m_workThreads.emplace_back([this, &service = *pWorker] { Work(service); });
    m_acceptThread = std::thread([this] { Accept(); });
    return SOAP_OK;
}

void XmlDaServer::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_stop = true;
    }
    m_queueWake.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (auto& thread : m_workThreads)
        thread.join();
    m_workThreads.clear();
    for (int fd : m_pending)
        ::close(fd);
    m_pending.clear();
    if (soap_valid_socket(m_listener->master)) {
        soap_closesocket(m_listener->master);
        m_listener->master = SOAP_INVALID_SOCKET;
    }
}

std::string XmlDaServer::Endpoint() const {
    return "http://" + m_host + ":" + std::to_string(m_port) + "/soap";
}

void XmlDaServer::Accept() {
    while (!m_stop) {
        {
            // Accept only while a worker can take the connection soon; others wait in the listen queue.
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_queueWake.wait_for(lock, kPollStep, [this] {
                return m_stop || m_pending.size() < static_cast<std::size_t>(kWorkers);
            });
            if (m_stop || m_pending.size() >= static_cast<std::size_t>(kWorkers))
                continue;
        }
        if (!soap_valid_socket(m_listener->accept()))
            continue; // time-out (or a failed accept): look at the stop flag again
        const int fd = m_listener->socket;
        m_listener->socket = SOAP_INVALID_SOCKET;
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_pending.push_back(fd);
        }
        m_queueWake.notify_all();
    }
}

void XmlDaServer::Work(Service& service) {
    for (;;) {
        int fd = -1;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_queueWake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_stop)
                return;
            fd = m_pending.front();
            m_pending.pop_front();
        }
        m_queueWake.notify_all();
        service.ServeConnection(fd);
    }
}

} // namespace ombrelux::webservice
