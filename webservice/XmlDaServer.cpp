// The server's threads: one event loop owns the listening socket and every connection (accept, read,
// send, time-outs, the bounds on connections and on the bytes they hold), and workers turn whole
// requests into answers with the generated service, one request per worker thread. A connection goes
// Reading -> Working (its request is with a worker) -> Writing -> Lingering (answer sent, what the client
// still sends is dropped) -> closed.
#include "XmlDaServer.h"

#include "HttpRequestScan.h"
#include "soapXmlDaServiceService.h"

#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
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
// A connection's first read: the whole of a small request (the studio's calls), in a block from the heap.
constexpr std::size_t kFirstBlock = 16 * 1024;
// Connections accepted before the loop looks at the data of those it has again.
constexpr int kAcceptBurst = 16;
// Once this many bytes of requests and answers went through the workers and none are held any more, the
// loop hands the freed memory back to the system, at most once per pause.
constexpr std::size_t kTrimAfter = std::size_t{8} << 20;
constexpr std::chrono::seconds kTrimPause{1};
// What the engine writes first when a request's head has "Expect: 100-continue": the event loop has
// already answered it (or had the whole body), so it is not sent a second time.
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Blocks of at least this size are pages mapped for them alone: those of large requests and answers,
// which the heap would keep (see Bytes). Smaller ones, some 16 KiB for each of at most a few hundred
// connections, come from the heap, which is quicker for the many small calls.
constexpr std::size_t kPageBlock = std::size_t{32} << 10;

// The bytes of a request or an answer. A large block is mapped for itself: its pages take memory only
// once written, and go back to the system as soon as it is freed (a block from the heap stays with the
// heap of the thread that took it, up to the runtime's trim threshold of 64 MB at its top, whatever
// malloc_trim is told). Never zero-filled, so reading into it writes each byte once.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::string_view text) { Append(text.data(), text.size()); }
    Bytes(Bytes&& other) noexcept { Swap(other); }
    Bytes& operator=(Bytes&& other) noexcept {
        Bytes(std::move(other)).Swap(*this);
        return *this;
    }
    ~Bytes() { Free(); }

    char* data() { return m_p; }
    const char* data() const { return m_p; }
    std::size_t size() const { return m_nSize; }
    std::size_t capacity() const { return m_nCapacity; }
    bool empty() const { return m_nSize == 0; }
    operator std::string_view() const { return {m_p, m_nSize}; }

    // Room for n bytes in all; false when no memory can be had.
    bool Reserve(std::size_t n) {
        if (n <= m_nCapacity)
            return true;
        void* p = n < kPageBlock ? std::malloc(n)
                                 : ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (!p || p == MAP_FAILED)
            return false;
        const std::size_t nSize = m_nSize;
        if (nSize != 0)
            std::memcpy(p, m_p, nSize);
        Free();
        m_p = static_cast<char*>(p);
        m_nSize = nSize;
        m_nCapacity = n;
        return true;
    }
    bool Append(const char* p, std::size_t n) {
        if (m_nSize + n > m_nCapacity && !Reserve(std::max(m_nSize + n, 2 * m_nCapacity)))
            return false;
        if (n != 0)
            std::memcpy(m_p + m_nSize, p, n);
        m_nSize += n;
        return true;
    }
    // After bytes were written past size() into the capacity.
    void SetSize(std::size_t n) { m_nSize = n; }
    void EraseFront(std::size_t n) {
        if (n == 0)
            return;
        std::memmove(m_p, m_p + n, m_nSize - n);
        m_nSize -= n;
    }

private:
    void Swap(Bytes& other) noexcept {
        std::swap(m_p, other.m_p);
        std::swap(m_nSize, other.m_nSize);
        std::swap(m_nCapacity, other.m_nCapacity);
    }
    void Free() {
        if (m_nCapacity >= kPageBlock)
            ::munmap(m_p, m_nCapacity);
        else
            std::free(m_p);
        m_p = nullptr;
        m_nSize = m_nCapacity = 0;
    }

    char* m_p = nullptr;
    std::size_t m_nSize = 0;
    std::size_t m_nCapacity = 0;
};

Bytes PlainAnswer(const char* pStatus, const std::string& text, const char* pExtraHead = "") {
    const std::string answer = std::string("HTTP/1.1 ") + pStatus + "\r\n" + pExtraHead +
                               "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                               std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    return Bytes(answer);
}

Bytes BusyAnswer(const std::string& text) {
    return PlainAnswer("503 Service Unavailable", text, "Retry-After: 1\r\n");
}

// Why a whole request is not given to the engine, or "" when it may be.
Bytes RefusalOf(std::string_view request) {
    HttpRequestScan scan(request.size());
    if (scan.Scan(request) != ERequestScan::Complete)
        return {};
    XmlElementScan elements(XmlDaServer::kMaxAttributes, XmlDaServer::kMaxElements);
    EXmlScan verdict = EXmlScan::Fits;
    for (const std::string_view piece : scan.BodyPieces(request)) {
        verdict = elements.Feed(piece);
        if (verdict != EXmlScan::Fits)
            break;
    }
    switch (verdict) {
    case EXmlScan::TooManyAttributes:
        return PlainAnswer("400 Bad Request", "An element may carry at most " +
                                                  std::to_string(XmlDaServer::kMaxAttributes) +
                                                  " attributes and namespace declarations.\n");
    case EXmlScan::TooManyElements:
        return PlainAnswer("413 Payload Too Large", "A request may carry at most " +
                                                        std::to_string(XmlDaServer::kMaxElements) + " elements.\n");
    case EXmlScan::NotUtf8:
        return PlainAnswer("400 Bad Request", "The request body must be XML in UTF-8.\n");
    case EXmlScan::Fits:
        break;
    }
    return {};
}

} // namespace

// How an operation's handler takes its turn to build the answer.
enum class ETurn {
    Shared, // within one of the kBuilders turns
    After,  // after the handler: it waits for the field (a Write waits for its items' outcome)
    Alone,  // within a turn, and one at a time: its answer is the whole project
};
template <typename Operation>
constexpr ETurn kTurn = ETurn::Shared;
template <>
constexpr ETurn kTurn<::Write> = ETurn::After;
template <>
constexpr ETurn kTurn<::GetConfigFile> = ETurn::Alone;

// The addresses of the connection whose request a worker serves, while it serves it.
struct RequestEnds {
    sockaddr_storage peer{};
    sockaddr_storage local{};
};
thread_local const RequestEnds* t_pServing = nullptr;

// What the workers share: the handlers, the observer (called one at a time), and the turns to build an
// answer.
struct XmlDaServer::Shared {
    XmlDaHandlers handlers;
    std::function<void(const std::string&)> observer;
    std::mutex observerLock;
    std::mutex buildLock;
    std::condition_variable buildWake;
    int nBuilding = 0;
    bool bBuildingAlone = false; // an answer of ETurn::Alone is being made
};

// The generated service on one worker: it reads a whole request from memory and writes its answer to
// memory, never to a socket.
class XmlDaServer::Service final : public XmlDaServiceService {
public:
    explicit Service(std::shared_ptr<Shared> shared)
        : XmlDaServiceService(SOAP_C_UTFSTRING), m_shared(std::move(shared)) {
        user = this;
        frecv = &Service::ReadRequest;
        fsend = &Service::WriteAnswer;
        // The answer goes to m_answer through fsend; the stream is never written, but with neither a
        // socket nor a stream the engine would write a CGI head ("Status: 200 OK") instead of an HTTP one.
        os = &m_noStream;
        // Each answer is built once in memory with its length, instead of being written twice (a
        // counting pass for Content-Length, then the sending pass).
        soap_set_omode(this, SOAP_IO_STORE);
    }

    XmlDaServiceService* copy() override { return nullptr; }

    // The answer (HTTP head and body) to a whole request.
    Bytes Answer(std::string_view request) {
        if (m_shared->observer) {
            std::lock_guard<std::mutex> guard(m_shared->observerLock);
            m_shared->observer(std::string(request));
        }
        if (Bytes refusal = RefusalOf(request); !refusal.empty())
            return refusal;
        m_request = request;
        m_nRead = 0;
        m_answer = Bytes();
        m_bBuilding = false;
        m_bAlone = false;
        serve();
        destroy();
        if (m_bBuilding) {
            {
                std::lock_guard<std::mutex> guard(m_shared->buildLock);
                --m_shared->nBuilding;
                if (m_bAlone)
                    m_shared->bBuildingAlone = false;
            }
            m_shared->buildWake.notify_all();
        }
        m_request = {};
        Bytes answer = std::move(m_answer);
        m_answer = Bytes();
        if (std::string_view(answer).substr(0, kContinue.size()) == kContinue)
            answer.EraseFront(kContinue.size());
        // The engine gives no answer to what it cannot read at all (a body in another encoding, a broken
        // head): the client is told so instead of seeing its connection closed.
        if (answer.empty())
            return PlainAnswer("400 Bad Request", "The request cannot be read.\n");
        return answer;
    }

    // An answer is in memory from its handler on (a project, a history), and twice while the engine
    // writes it: the handler runs within one of the kBuilders turns, so that only a few answers are made
    // and held at once however many callers wait, and the project (GetConfigFile) is made one at a time.
    // A Write's handler waits for the field and its answer is small: it takes its turn after the
    // handler, so that the wait holds up no other call.
#define OMBRELUX_XMLDA_SERVE(op)                                                                             \
    int Call##op(::op* request, ::op##Response* response) override {                                         \
        if constexpr (kTurn<::op> != ETurn::After)                                                           \
            TakeBuildTurn(kTurn<::op> == ETurn::Alone);                                                      \
        static const ::op empty;                                                                             \
        const int nResult = m_shared->handlers.on##op                                                        \
                                ? m_shared->handlers.on##op(this, request ? *request : empty, *response)    \
                                : soap_receiver_fault(this, "operation not served: " #op, nullptr);          \
        if constexpr (kTurn<::op> == ETurn::After)                                                           \
            TakeBuildTurn(false);                                                                            \
        return nResult;                                                                                      \
    }
    OMBRELUX_XMLDA_OPERATIONS(OMBRELUX_XMLDA_SERVE)
#undef OMBRELUX_XMLDA_SERVE

private:
    // Waits for one of the kBuilders turns; Answer gives it back once the answer is written.
    // bAlone: and until no other such answer is being made.
    void TakeBuildTurn(bool bAlone) {
        std::unique_lock<std::mutex> lock(m_shared->buildLock);
        m_shared->buildWake.wait(lock, [&] {
            return m_shared->nBuilding < kBuilders && !(bAlone && m_shared->bBuildingAlone);
        });
        ++m_shared->nBuilding;
        m_bBuilding = true;
        if (bAlone)
            m_shared->bBuildingAlone = m_bAlone = true;
    }

    static size_t ReadRequest(struct soap* soap, char* buf, size_t len) {
        auto* self = static_cast<Service*>(soap->user);
        const std::size_t n = std::min(len, self->m_request.size() - self->m_nRead);
        std::memcpy(buf, self->m_request.data() + self->m_nRead, n);
        self->m_nRead += n;
        return n;
    }

    static int WriteAnswer(struct soap* soap, const char* s, size_t n) {
        Bytes& answer = static_cast<Service*>(soap->user)->m_answer;
        // The head comes first and says the body's length: room for both at once, so that a large
        // answer is not held in a block of up to twice its size.
        if (answer.empty()) {
            const std::string_view head(s, n);
            const std::size_t end = head.find("\r\n\r\n");
            const std::size_t field = head.substr(0, end).find("Content-Length: ");
            if (end != std::string_view::npos && field != std::string_view::npos) {
                const std::size_t nBody = std::strtoull(head.data() + field + 16, nullptr, 10);
                if (nBody <= (std::size_t{1} << 30))
                    answer.Reserve(end + 4 + nBody);
            }
        }
        return answer.Append(s, n) ? SOAP_OK : SOAP_EOM;
    }

    std::shared_ptr<Shared> m_shared;
    std::string_view m_request;
    std::size_t m_nRead = 0;
    Bytes m_answer;
    bool m_bBuilding = false;
    bool m_bAlone = false; // its turn is that of the one ETurn::Alone answer
    std::ostringstream m_noStream;
};

class XmlDaServer::Loop {
public:
    // Takes the listening socket over; starts nothing when no wake-up descriptor can be had.
    Loop(std::shared_ptr<Shared> shared, int listenFd) : m_shared(std::move(shared)), m_listenFd(listenFd) {
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wakeFd < 0)
            return;
        m_nStarting = kWorkers;
        for (int i = 0; i < kWorkers; ++i)
            StartWorker();
        m_largeWorker = std::thread([this] { WorkLarge(); });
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
            m_largeWake.notify_all();
            for (auto& [id, worker] : m_threads)
                worker.join();
            m_threads.clear();
            m_largeWorker.join();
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
        Bytes in;
        HttpRequestScan scan{kMaxRequestBytes};
        bool bContinueSent = false;
        bool bWaitsForBytes = false;  // its request needs more of the request pool than is left
        Bytes out;
        std::size_t nSent = 0;
        std::size_t nRequestCharge = 0; // of the request pool
        std::size_t nAnswerCharge = 0;  // of the answer pool
        Clock::time_point deadline;   // of the phase (not used while Working)
        Clock::time_point lastActive; // the last byte received or sent
    };

    struct Job {
        std::uint64_t id = 0;
        Bytes request;
        RequestEnds ends;
        Clock::time_point queued;
    };

    struct Done {
        std::uint64_t id = 0;
        Bytes answer;
    };

    using Connections = std::map<std::uint64_t, Connection>;

    static std::size_t Beyond(std::size_t nBytes) { return nBytes > kConnectionAllowance ? nBytes - kConnectionAllowance : 0; }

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
            JoinRetired();
            fds.clear();
            ids.clear();
            const bool bAccepting = !m_bStopping && now >= m_acceptPausedUntil;
            fds.push_back({m_wakeFd, POLLIN, 0});
            fds.push_back({bAccepting ? m_listenFd : -1, POLLIN, 0});
            Clock::time_point next = std::min(now + std::chrono::seconds(1), flushEnd);
            if (!bAccepting && !m_bStopping)
                next = std::min(next, m_acceptPausedUntil);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                for (const std::deque<Job>* pJobs : {&m_jobs, &m_largeJobs})
                    if (!pJobs->empty())
                        next = std::min(next, pJobs->front().queued + kWorkerWait);
            }
            for (auto& [id, connection] : m_connections) {
                if (connection.phase == EPhase::Working)
                    continue;
                next = std::min(next, connection.deadline);
                if (connection.bWaitsForBytes)
                    continue;
                fds.push_back({connection.fd, static_cast<short>(connection.phase == EPhase::Writing ? POLLOUT : POLLIN), 0});
                ids.push_back(id);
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
            RefuseLongWaiting(now);
            for (auto it = m_connections.begin(); it != m_connections.end();)
                it = it->second.phase != EPhase::Working && now >= it->second.deadline ? Close(it) : std::next(it);
            ReadWaitingForBytes(now);
            GiveMemoryBack(now);
        }
    }

    void Release(Connection& connection) {
        m_nRequestHeld -= connection.nRequestCharge;
        m_nAnswerHeld -= connection.nAnswerCharge;
        connection.nRequestCharge = 0;
        connection.nAnswerCharge = 0;
    }

    Connections::iterator Close(Connections::iterator it) {
        Release(it->second);
        if (it->second.phase == EPhase::Working)
            --m_nWorking; // only while stopping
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
            // Connections whose request is with a worker do not count: requests that wait (for the
            // field, say) never keep a new caller out.
            if (m_connections.size() - m_nWorking >= kMaxConnections)
                DropLongestIdle();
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

    // Makes room for nMore bytes after what the connection holds, charging the request pool for what
    // lies beyond the connection's allowance; false when the pool (or the memory) cannot give it now.
    bool Reserve(Connection& connection, std::size_t nMore) {
        const std::size_t nNeeded = connection.in.size() + nMore;
        const std::size_t nCharge = Beyond(nNeeded);
        if (nCharge > connection.nRequestCharge && m_nRequestHeld - connection.nRequestCharge + nCharge > kRequestPool)
            return false;
        // What the head declared, at once (pages not yet written take no memory), else by doubling.
        const std::size_t nDeclared = connection.scan.Needed();
        if (nNeeded > connection.in.capacity() &&
            !connection.in.Reserve(nDeclared >= nNeeded ? nDeclared : std::max(nNeeded, 2 * connection.in.capacity())))
            return false;
        m_nRequestHeld = m_nRequestHeld - connection.nRequestCharge + nCharge;
        connection.nRequestCharge = nCharge;
        return true;
    }

    void Receive(Connections::iterator it, Clock::time_point now) {
        Connection& connection = it->second;
        bool bEnded = false;
        connection.bWaitsForBytes = false;
        ERequestScan state = connection.scan.Scan(connection.in);
        // Never more than one byte past the bound (that byte tells a request that is too large), nor past
        // the length the head declared.
        while (state == ERequestScan::Incomplete) {
            const std::size_t nHad = connection.in.size();
            std::size_t nBlock =
                std::min(connection.in.capacity() == 0 ? kFirstBlock : kReadBlock, kMaxRequestBytes + 1 - nHad);
            if (connection.scan.Needed() > nHad)
                nBlock = std::min(nBlock, connection.scan.Needed() - nHad);
            if (nBlock == 0)
                break; // not expected: the scan tells a request that has all it declared, or too much
            if (!Reserve(connection, nBlock)) {
                connection.bWaitsForBytes = true;
                m_bSomeWaitForBytes = true;
                break;
            }
            const ssize_t n = ::recv(connection.fd, connection.in.data() + nHad, nBlock, 0);
            if (n > 0) {
                connection.in.SetSize(nHad + static_cast<std::size_t>(n));
                connection.lastActive = now;
                state = connection.scan.Scan(connection.in);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            bEnded = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        // Charged for what it holds, not for the block it read into last.
        const std::size_t nCharge = Beyond(connection.in.size());
        m_nRequestHeld = m_nRequestHeld - connection.nRequestCharge + nCharge;
        connection.nRequestCharge = nCharge;
        switch (state) {
        case ERequestScan::Complete: {
            connection.bWaitsForBytes = false;
            connection.in.SetSize(connection.scan.Size());
            connection.in.EraseFront(connection.scan.Start());
            if (m_nWorking >= kMaxCalls) {
                StartAnswer(it, BusyAnswer("Too many calls are in progress.\n"), now);
                return;
            }
            connection.phase = EPhase::Working;
            ++m_nWorking;
            // The engine's objects of a request take many times its bytes (some hundred bytes for each
            // element): requests beyond the allowance or of many elements are served one at a time, on a
            // thread of their own, so that the memory one of them freed is what the next one takes (each
            // thread's allocations come from a pool of its own, which keeps what was freed in it). An
            // element starts with '<': counting those is quick, and never fewer than the elements.
            const std::string_view body(connection.in);
            const bool bLarge = connection.in.size() > kConnectionAllowance ||
                                static_cast<std::size_t>(std::count(body.begin(), body.end(), '<')) > kSmallElements;
            bool bStart = false;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                (bLarge ? m_largeJobs : m_jobs)
                    .push_back({it->first, std::exchange(connection.in, Bytes()), connection.ends, now});
                // A thread for every request: one that waits for the field holds up no other call.
                bStart = !bLarge && m_jobs.size() > m_nIdle + m_nStarting && m_threads.size() + m_nStarting < kMaxCalls;
                m_nStarting += bStart ? 1 : 0;
            }
            (bLarge ? m_largeWake : m_jobWake).notify_one();
            if (bStart)
                StartWorker();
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
            if (bEnded) {
                Close(it); // the client went away before its request was whole
                return;
            }
            // A client that asked waits for this before it sends its body.
            if (connection.scan.AwaitsContinue() && !connection.bContinueSent) {
                connection.bContinueSent = true;
                [[maybe_unused]] const ssize_t n =
                    ::send(connection.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            return;
        }
    }

    // Reads the connections that waited for request bytes, oldest first, while the pool has room.
    void ReadWaitingForBytes(Clock::time_point now) {
        if (!m_bSomeWaitForBytes)
            return;
        m_bSomeWaitForBytes = false;
        std::vector<std::uint64_t> waiting;
        for (auto& [id, connection] : m_connections)
            if (connection.phase == EPhase::Reading && connection.bWaitsForBytes)
                waiting.push_back(id);
        for (const std::uint64_t id : waiting) {
            const auto it = m_connections.find(id);
            if (it != m_connections.end() && it->second.phase == EPhase::Reading)
                Receive(it, now);
        }
    }

    // Once no request is with the workers and the connections hold no bytes of the pools, after many
    // bytes went through or workers ended, the freed memory goes back to the system (the allocator would
    // keep it for the process); at most once a second.
    void GiveMemoryBack(Clock::time_point now) {
        if ((m_nSinceTrim < kTrimAfter && !m_bWorkersEnded) || m_nRequestHeld != 0 || m_nAnswerHeld != 0 ||
            m_nWorking != 0 || now - m_lastTrim < kTrimPause)
            return;
        m_nSinceTrim = 0;
        m_bWorkersEnded = false;
        m_lastTrim = now;
        ::malloc_trim(0);
    }

    void StartAnswer(Connections::iterator it, Bytes answer, Clock::time_point now) {
        Connection& connection = it->second;
        connection.in = Bytes();
        m_nRequestHeld -= connection.nRequestCharge;
        connection.nRequestCharge = 0;
        connection.bWaitsForBytes = false;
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
        connection.out = Bytes();
        Release(connection);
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
            Connection& connection = it->second;
            --m_nWorking;
            m_nSinceTrim += connection.nRequestCharge + answer.answer.size();
            // The request's bytes were held until its worker let go of them.
            m_nRequestHeld -= connection.nRequestCharge;
            connection.nRequestCharge = 0;
            const std::size_t nCharge = Beyond(answer.answer.size());
            if (nCharge != 0 && m_nAnswerHeld != 0 && m_nAnswerHeld + nCharge > kAnswerPool) {
                answer.answer = BusyAnswer("Too many large answers are waiting to be taken.\n");
            } else {
                connection.nAnswerCharge = nCharge;
                m_nAnswerHeld += nCharge;
            }
            StartAnswer(it, std::move(answer.answer), now);
        }
    }

    // Answers the requests that have waited too long for a worker thread (none could be started).
    void RefuseLongWaiting(Clock::time_point now) {
        std::vector<std::uint64_t> refused;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (std::deque<Job>* pJobs : {&m_jobs, &m_largeJobs}) {
                while (!pJobs->empty() && now >= pJobs->front().queued + kWorkerWait) {
                    refused.push_back(pJobs->front().id);
                    pJobs->pop_front();
                }
            }
        }
        for (const std::uint64_t id : refused) {
            const auto it = m_connections.find(id);
            if (it == m_connections.end())
                continue;
            --m_nWorking;
            StartAnswer(it, BusyAnswer("No worker was free for the request.\n"), now);
        }
    }

    // Starts a worker counted in m_nStarting, without m_lock (a thread may take a while to start). One
    // that cannot be started leaves the request waiting for a thread that comes free.
    void StartWorker() {
        std::uint64_t id = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            id = m_nextWorkerId++;
        }
        std::thread worker;
        try {
            worker = std::thread([this, id] { Work(id); });
        } catch (const std::system_error&) {
        }
        std::lock_guard<std::mutex> guard(m_lock);
        --m_nStarting;
        if (worker.joinable())
            m_threads.emplace(id, std::move(worker));
    }

    // Joins the workers that ended after being idle (they have left Work, or are about to).
    void JoinRetired() {
        std::vector<std::thread> retired;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const std::uint64_t id : m_retired) {
                const auto it = m_threads.find(id);
                if (it != m_threads.end()) {
                    retired.push_back(std::move(it->second));
                    m_threads.erase(it);
                }
            }
            m_retired.clear();
        }
        for (std::thread& worker : retired)
            worker.join();
        // A worker's engine context goes with it (some 200 KB): workers started for a crowd of waiting
        // requests end after the last answer went, and what they free is given back too.
        if (!retired.empty())
            m_bWorkersEnded = true;
    }

    void Work(std::uint64_t id) {
        // The engine context lives on this thread alone.
        auto pService = std::make_unique<Service>(m_shared);
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            ++m_nIdle;
            const bool bWork = m_jobWake.wait_for(lock, kWorkerIdle, [this] { return m_bWorkersStop || !m_jobs.empty(); });
            --m_nIdle;
            if (m_bWorkersStop)
                return;
            if (!bWork) {
                // Idle for long: threads beyond the few always there end (their engine context with them).
                if (m_threads.size() - m_retired.size() > static_cast<std::size_t>(kWorkers)) {
                    m_retired.push_back(id);
                    lock.unlock();
                    pService.reset();
                    Wake();
                    return;
                }
                continue;
            }
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            Serve(*pService, job, lock);
        }
    }

    void WorkLarge() {
        Service service(m_shared);
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_largeWake.wait(lock, [this] { return m_bWorkersStop || !m_largeJobs.empty(); });
            if (m_bWorkersStop)
                return;
            Job job = std::move(m_largeJobs.front());
            m_largeJobs.pop_front();
            Serve(service, job, lock);
        }
    }

    // Serves a job taken under the lock, without it.
    void Serve(Service& service, Job& job, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        t_pServing = &job.ends;
        Bytes answer = service.Answer(job.request);
        t_pServing = nullptr;
        job.request = Bytes(); // let go of the request's bytes before the loop counts them free
        lock.lock();
        m_done.push_back({job.id, std::move(answer)});
        Wake();
    }

    std::shared_ptr<Shared> m_shared;
    int m_listenFd;
    int m_wakeFd = -1;
    std::atomic<bool> m_bStopping{false};
    // The loop thread's own.
    Connections m_connections;
    std::uint64_t m_nextId = 1;
    Clock::time_point m_acceptPausedUntil;
    std::size_t m_nWorking = 0;     // connections in EPhase::Working
    std::size_t m_nRequestHeld = 0; // of kRequestPool
    std::size_t m_nAnswerHeld = 0;  // of kAnswerPool
    std::size_t m_nSinceTrim = 0;   // request and answer bytes since memory was last given back
    bool m_bWorkersEnded = false;   // workers have ended since memory was last given back
    Clock::time_point m_lastTrim;
    bool m_bSomeWaitForBytes = false;
    // Shared with the workers, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_jobWake;
    std::deque<Job> m_jobs;
    std::condition_variable m_largeWake;
    std::deque<Job> m_largeJobs; // beyond the connection allowance, for m_largeWorker
    std::vector<Done> m_done;
    bool m_bWorkersStop = false;
    std::size_t m_nIdle = 0;
    std::size_t m_nStarting = 0; // workers being started
    std::uint64_t m_nextWorkerId = 1;
    std::map<std::uint64_t, std::thread> m_threads;
    std::vector<std::uint64_t> m_retired;
    std::thread m_largeWorker;
    std::thread m_loopThread;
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
