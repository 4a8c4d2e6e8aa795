// The server's threads: one event loop owns the listening socket and every connection (accept, read,
// send, time-outs, the bound on connections), and a few workers turn whole requests into answers with
// the generated service. A connection goes Reading -> Working (its request is with a worker) ->
// Writing -> Lingering (answer sent, what the client still sends is dropped) -> closed.
#include "XmlDaServer.h"

#include "HttpRequestScan.h"
#include "soapXmlDaServiceService.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace ombrelux::webservice {

namespace {

using Clock = std::chrono::steady_clock;

// After its answer has gone out, a connection reads and drops what the client still sends for this long
// before it closes, so that the close does not reset a connection whose answer is still on its way.
constexpr std::chrono::milliseconds kLinger{1000};
// On Stop, answers being built or sent get this long to go out.
constexpr std::chrono::milliseconds kStopFlush{1000};
// When no descriptor is left for a new connection and none can be freed, accepting pauses this long.
constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr std::size_t kReadBlock = 64 * 1024;
// Connections accepted before the loop looks at the data of those it has again.
constexpr int kAcceptBurst = 16;

std::string PlainAnswer(const char* pStatus, const std::string& text) {
    return std::string("HTTP/1.1 ") + pStatus + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}

} // namespace

// The addresses of the connection whose request a worker serves, while it serves it.
struct RequestEnds {
    sockaddr_storage peer{};
    sockaddr_storage local{};
};
thread_local const RequestEnds* t_pServing = nullptr;

// What the workers share: the handlers and the observer, called one at a time.
struct XmlDaServer::Shared {
    XmlDaHandlers handlers;
    std::function<void(const std::string&)> observer;
    std::mutex handlerLock;
};

// The generated service on one worker: it reads a whole request from memory and writes its answer to
// memory, never to a socket.
class XmlDaServer::Service final : public XmlDaServiceService {
public:
    explicit Service(std::shared_ptr<Shared> shared)
        : XmlDaServiceService(SOAP_C_UTFSTRING), m_shared(std::move(shared)) {
        user = this;
        frecv = &Service::ReadRequest;
        // The answer goes to a stream: with neither a socket nor a stream the engine would write a CGI
        // head ("Status: 200 OK") instead of an HTTP one.
        os = &m_answer;
        // Each answer is built once in memory with its length, instead of being written twice (a
        // counting pass for Content-Length, then the sending pass).
        soap_set_omode(this, SOAP_IO_STORE);
    }

    XmlDaServiceService* copy() override { return nullptr; }

    // The answer (HTTP head and body) to a whole request; empty when the engine gave none.
    std::string Answer(const std::string& request) {
        if (m_shared->observer) {
            std::lock_guard<std::mutex> guard(m_shared->handlerLock);
            m_shared->observer(request);
        }
        m_pRequest = &request;
        m_nRead = 0;
        m_answer.str(std::string());
        serve();
        destroy();
        m_pRequest = nullptr;
        std::string answer = m_answer.str();
        m_answer.str(std::string());
        return answer;
    }

#define OMBRELUX_XMLDA_SERVE(op)                                                                             \
    int Call##op(::op* request, ::op##Response* response) override {                                         \
        std::lock_guard<std::mutex> guard(m_shared->handlerLock);                                            \
        if (!m_shared->handlers.on##op)                                                                      \
            return soap_receiver_fault(this, "operation not served: " #op, nullptr);                         \
        static const ::op empty;                                                                             \
        return m_shared->handlers.on##op(this, request ? *request : empty, *response);                       \
    }
    OMBRELUX_XMLDA_OPERATIONS(OMBRELUX_XMLDA_SERVE)
#undef OMBRELUX_XMLDA_SERVE

private:
    static size_t ReadRequest(struct soap* soap, char* buf, size_t len) {
        auto* self = static_cast<Service*>(soap->user);
        const std::size_t n = std::min(len, self->m_pRequest->size() - self->m_nRead);
        std::memcpy(buf, self->m_pRequest->data() + self->m_nRead, n);
        self->m_nRead += n;
        return n;
    }

    std::shared_ptr<Shared> m_shared;
    const std::string* m_pRequest = nullptr;
    std::size_t m_nRead = 0;
    std::ostringstream m_answer;
};

class XmlDaServer::Loop {
public:
    // Takes the listening socket over; starts nothing when no wake-up descriptor can be had.
    Loop(std::shared_ptr<Shared> shared, int listenFd) : m_shared(std::move(shared)), m_listenFd(listenFd) {
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wakeFd < 0)
            return;
        for (int i = 0; i < kWorkers; ++i)
            m_workers.emplace_back([this] { Work(); });
        m_loopThread = std::thread([this] { Run(); });
    }

    ~Loop() { Stop(); }

    bool Started() const { return m_wakeFd >= 0; }

    // Stops accepting and reading, lets the answers of requests already read go out (within
    // kStopFlush), then ends the threads and closes every connection.
    void Stop() {
        if (m_loopThread.joinable()) {
            m_bStopping = true;
            Wake();
            m_loopThread.join();
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_bWorkersStop = true;
            }
            m_jobWake.notify_all();
            for (auto& worker : m_workers)
                worker.join();
            m_workers.clear();
        }
        for (auto& [id, connection] : m_connections)
            ::close(connection.fd);
        m_connections.clear();
        for (int* pFd : {&m_listenFd, &m_wakeFd}) {
            if (*pFd >= 0)
                ::close(std::exchange(*pFd, -1));
        }
    }

private:
    enum class EPhase { Reading, Working, Writing, Lingering };

    struct Connection {
        int fd = -1;
        RequestEnds ends;
        EPhase phase = EPhase::Reading;
        std::string in;
        HttpRequestScan scan{kMaxRequestBytes};
        std::string out;
        std::size_t nSent = 0;
        Clock::time_point deadline;   // of the phase (not used while Working)
        Clock::time_point lastActive; // the last byte received or sent
    };

    struct Job {
        std::uint64_t id = 0;
        std::string request;
        RequestEnds ends;
    };

    struct Done {
        std::uint64_t id = 0;
        std::string answer;
    };

    using Connections = std::map<std::uint64_t, Connection>;

    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }

    void Run() {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        Clock::time_point flushEnd = Clock::time_point::max();
        for (;;) {
            Clock::time_point now = Clock::now();
            if (m_bStopping && flushEnd == Clock::time_point::max()) {
                flushEnd = now + kStopFlush;
                // Nothing new: only the answers of requests already read still go out.
                for (auto it = m_connections.begin(); it != m_connections.end();)
                    it = it->second.phase == EPhase::Working || it->second.phase == EPhase::Writing
                             ? std::next(it)
                             : Close(it);
            }
            if (m_bStopping && (now >= flushEnd || m_connections.empty()))
                return;
            fds.clear();
            ids.clear();
            const bool bAccepting = !m_bStopping && now >= m_acceptPausedUntil;
            fds.push_back({m_wakeFd, POLLIN, 0});
            fds.push_back({bAccepting ? m_listenFd : -1, POLLIN, 0});
            Clock::time_point next = std::min(now + std::chrono::seconds(1), flushEnd);
            if (!bAccepting && !m_bStopping)
                next = std::min(next, m_acceptPausedUntil);
            for (auto& [id, connection] : m_connections) {
                if (connection.phase == EPhase::Working)
                    continue;
                fds.push_back({connection.fd, static_cast<short>(connection.phase == EPhase::Writing ? POLLOUT : POLLIN), 0});
                ids.push_back(id);
                next = std::min(next, connection.deadline);
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
            if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // not expected; do not spin
            now = Clock::now();
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
                TakeAnswers(now);
            }
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (fds[i + 2].revents == 0)
                    continue;
                const auto it = m_connections.find(ids[i]);
                if (it != m_connections.end())
                    Serve(it, now);
            }
            if (fds[1].revents != 0)
                AcceptAll(now);
            for (auto it = m_connections.begin(); it != m_connections.end();)
                it = it->second.phase != EPhase::Working && now >= it->second.deadline ? Close(it) : std::next(it);
        }
    }

    Connections::iterator Close(Connections::iterator it) {
        ::close(it->second.fd);
        return m_connections.erase(it);
    }

    // Closes the connection that has gone longest without a byte either way, of those no worker has;
    // false when there is none.
    bool DropLongestIdle() {
        auto oldest = m_connections.end();
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->second.phase != EPhase::Working &&
                (oldest == m_connections.end() || it->second.lastActive < oldest->second.lastActive))
                oldest = it;
        }
        if (oldest == m_connections.end())
            return false;
        Close(oldest);
        return true;
    }

    void AcceptAll(Clock::time_point now) {
        // A few at a time, then the connections' data again: a flood of new connections cannot push out
        // a connection whose request arrives meanwhile before it has been read.
        for (int nAccepted = 0; nAccepted < kAcceptBurst; ++nAccepted) {
            RequestEnds ends;
            socklen_t nPeer = sizeof ends.peer;
            const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&ends.peer), &nPeer,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && DropLongestIdle())
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    m_acceptPausedUntil = now + kAcceptPause;
                return;
            }
            if (m_connections.size() >= kMaxConnections && !DropLongestIdle()) {
                ::close(fd); // every connection has its request with a worker
                continue;
            }
            // An answer leaves in one send; the last part of it must not wait for an acknowledgement.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            socklen_t nLocal = sizeof ends.local;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &nLocal);
            const auto it = m_connections.emplace(m_nextId++, Connection{}).first;
            Connection& connection = it->second;
            connection.fd = fd;
            connection.ends = ends;
            connection.deadline = now + kRequestDeadline;
            connection.lastActive = now;
            // A client usually sends its request right after connecting, so it is often whole by now:
            // taken at once, it goes to a worker before the rest of a burst of connections could push
            // its connection out as the longest-idle.
            Receive(it, now);
        }
    }

    void Serve(Connections::iterator it, Clock::time_point now) {
        Connection& connection = it->second;
        switch (connection.phase) {
        case EPhase::Reading:
            Receive(it, now);
            break;
        case EPhase::Writing:
            SendSome(it, now);
            break;
        case EPhase::Lingering: {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::recv(connection.fd, buffer, sizeof buffer, 0)) > 0) {
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                Close(it);
            break;
        }
        case EPhase::Working:
            break;
        }
    }

    void Receive(Connections::iterator it, Clock::time_point now) {
        Connection& connection = it->second;
        bool bEnded = false;
        // Never more than one byte past the bound: that byte tells a request that is too large.
        while (connection.in.size() <= kMaxRequestBytes) {
            const std::size_t nHad = connection.in.size();
            connection.in.resize(nHad + std::min(kReadBlock, kMaxRequestBytes + 1 - nHad));
            const ssize_t n = ::recv(connection.fd, connection.in.data() + nHad, connection.in.size() - nHad, 0);
            connection.in.resize(nHad + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (n > 0) {
                connection.lastActive = now;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            bEnded = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        switch (connection.scan.Scan(connection.in)) {
        case ERequestScan::Complete: {
            connection.in.resize(connection.scan.Size());
            connection.phase = EPhase::Working;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_jobs.push_back({it->first, std::exchange(connection.in, std::string()), connection.ends});
            }
            m_jobWake.notify_one();
            return;
        }
        case ERequestScan::TooLarge:
            StartAnswer(it, PlainAnswer("413 Payload Too Large",
                                        "A request may have at most " + std::to_string(kMaxRequestBytes) + " bytes.\n"),
                        now);
            return;
        case ERequestScan::Malformed:
            StartAnswer(it, PlainAnswer("400 Bad Request", "The request's framing cannot be read.\n"), now);
            return;
        case ERequestScan::Incomplete:
            if (bEnded)
                Close(it); // the client went away before its request was whole
            return;
        }
    }

    void StartAnswer(Connections::iterator it, std::string answer, Clock::time_point now) {
        Connection& connection = it->second;
        connection.in = std::string();
        connection.out = std::move(answer);
        connection.nSent = 0;
        connection.phase = EPhase::Writing;
        connection.deadline = now + kRequestDeadline;
        SendSome(it, now);
    }

    void SendSome(Connections::iterator it, Clock::time_point now) {
        Connection& connection = it->second;
        while (connection.nSent < connection.out.size()) {
            const ssize_t n = ::send(connection.fd, connection.out.data() + connection.nSent,
                                     connection.out.size() - connection.nSent, MSG_NOSIGNAL);
            if (n > 0) {
                connection.nSent += static_cast<std::size_t>(n);
                connection.lastActive = now;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return; // the rest when the socket takes more
            } else {
                Close(it);
                return;
            }
        }
        ::shutdown(connection.fd, SHUT_WR);
        connection.out = std::string();
        connection.phase = EPhase::Lingering;
        connection.deadline = now + kLinger;
    }

    void TakeAnswers(Clock::time_point now) {
        std::vector<Done> done;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            done.swap(m_done);
        }
        for (Done& answer : done) {
            const auto it = m_connections.find(answer.id);
            if (it == m_connections.end())
                continue;
            if (answer.answer.empty())
                Close(it);
            else
                StartAnswer(it, std::move(answer.answer), now);
        }
    }

    void Work() {
        // The engine context lives on this thread alone.
        Service service(m_shared);
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_jobWake.wait(lock, [this] { return m_bWorkersStop || !m_jobs.empty(); });
                if (m_bWorkersStop)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            t_pServing = &job.ends;
            std::string answer = service.Answer(job.request);
            t_pServing = nullptr;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_done.push_back({job.id, std::move(answer)});
            }
            Wake();
        }
    }

    std::shared_ptr<Shared> m_shared;
    int m_listenFd;
    int m_wakeFd = -1;
    std::atomic<bool> m_bStopping{false};
    // The loop thread's own.
    Connections m_connections;
    std::uint64_t m_nextId = 1;
    Clock::time_point m_acceptPausedUntil;
    // Shared with the workers, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_jobWake;
    std::deque<Job> m_jobs;
    std::vector<Done> m_done;
    bool m_bWorkersStop = false;
    std::thread m_loopThread;
    std::vector<std::thread> m_workers;
};

XmlDaServer::XmlDaServer(XmlDaHandlers handlers) : m_shared(std::make_shared<Shared>()) {
    m_shared->handlers = std::move(handlers);
}

XmlDaServer::~XmlDaServer() {
    Stop();
}

void XmlDaServer::SetRequestObserver(std::function<void(const std::string&)> observer) {
    m_shared->observer = std::move(observer);
}

int XmlDaServer::Start(const std::string& host, int port) {
    if (m_loop)
        return SOAP_OK;
    const std::string where = (host.empty() ? std::string("*") : host) + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* pAddresses = nullptr;
    const int nResolved =
        ::getaddrinfo(host.empty() ? nullptr : host.c_str(), std::to_string(port).c_str(), &hints, &pAddresses);
    if (nResolved != 0) {
        m_startErrno = 0;
        m_startError = where + ": " + ::gai_strerror(nResolved);
        return SOAP_TCP_ERROR;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    bool bBound = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                  ::bind(fd, pAddresses->ai_addr, pAddresses->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
    const int nError = errno;
    ::freeaddrinfo(pAddresses);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (bBound && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        bBound = false;
    if (!bBound) {
        m_startErrno = nError;
        m_startError = where + ": " + std::strerror(nError);
        if (fd >= 0)
            ::close(fd);
        return SOAP_TCP_ERROR;
    }
    m_port = ntohs(address.sin_port);
    m_host = host;
    m_startError.clear();
    m_startErrno = 0;
    m_loop = std::make_unique<Loop>(m_shared, fd);
    if (!m_loop->Started()) {
        m_startErrno = errno;
        m_startError = where + ": no event descriptor: " + std::strerror(m_startErrno);
        m_loop.reset();
        return SOAP_TCP_ERROR;
    }
    return SOAP_OK;
}

void XmlDaServer::Stop() {
    if (m_loop) {
        m_loop->Stop();
        m_loop.reset();
    }
}

bool XmlDaServer::RequestAddresses(sockaddr_storage& peer, sockaddr_storage& local) {
    if (!t_pServing)
        return false;
    peer = t_pServing->peer;
    local = t_pServing->local;
    return true;
}

std::string XmlDaServer::Endpoint() const {
    return "http://" + m_host + ":" + std::to_string(m_port) + "/soap";
}

} // namespace ombrelux::webservice
