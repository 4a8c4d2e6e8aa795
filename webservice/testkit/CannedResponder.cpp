/*
 * Serves connections one after another on a single background thread, which the constructor starts
 * and the destructor joins. Run waits for a connection and hands it to Serve, which reads one
 * request, records it and then acts on the chosen behaviour. The mutex guards the request list,
 * which Requests copies for callers on other threads. The held-open descriptors need no lock,
 * because the destructor touches them only after the join.
 */
#include "testkit/CannedResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace ombrelux::webservice::testkit {

namespace {

// Bounds each wait, so that the loops look at the stop flag about every tenth of a second.
constexpr int kPollMs = 100;
// Limits the reading of one request; as connections are served in turn, a client that stalls
// halfway would otherwise block the ones behind it.
constexpr auto kRequestDeadline = std::chrono::seconds(5);

// A TCP socket bound to host at a free port (listening when listen is set); -1 on failure.
int BindFree(const std::string& host, bool listen, int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listen && ::listen(fd, 16) != 0)) {
        ::close(fd);
        return -1;
    }
    // Binding to port 0 lets the system choose, so the actual port has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

CannedResponder::CannedResponder(std::string reply, Behaviour behaviour, const std::string& host)
    : m_reply(std::move(reply)), m_behaviour(behaviour), m_host(host) {
    m_listener = BindFree(host, true, m_port);
    if (m_listener >= 0)
        m_thread = std::thread([this] { Run(); });
}

CannedResponder::~CannedResponder() {
    m_stop = true;
    // The thread must end before any descriptor is closed: until then it may be polling the
    // listener or adding to the held-open list.
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : m_heldOpen)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

std::string CannedResponder::Endpoint() const {
    return "http://" + m_host + ":" + std::to_string(m_port) + "/soap";
}

std::vector<HttpRequest> CannedResponder::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void CannedResponder::Run() {
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            Serve(connection);
    }
}

void CannedResponder::Serve(int connection) {
    std::string raw;
    auto deadline = std::chrono::steady_clock::now() + kRequestDeadline;
    std::size_t complete = 0;
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        pollfd p{connection, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        raw.append(buffer, static_cast<std::size_t>(n));
        if ((complete = CompleteHttpMessageLength(raw)) != 0)
            break;
    }
    {
        // Recorded before answering, so a client that has its reply finds its request in Requests.
        // A connection that ended early or timed out is recorded too, with an empty request line
        // if its head was incomplete.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(ParseHttpRequest(raw));
    }
    switch (m_behaviour) {
    case Behaviour::Reply:
        for (std::size_t sent = 0; sent < m_reply.size();) {
            // A send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed
            // peer into an error instead of SIGPIPE.
            ssize_t n = ::send(connection, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
        break;
    case Behaviour::NeverAnswer:
        m_heldOpen.push_back(connection);
        break;
    case Behaviour::Close:
        ::close(connection);
        break;
    }
}

std::string UnusedEndpoint(const std::string& host) {
    int port = 0;
    // If binding fails, port stays 0 and the endpoint is still returned, with that port.
    int fd = BindFree(host, false, port);
    if (fd >= 0)
        ::close(fd);
    return "http://" + host + ":" + std::to_string(port) + "/soap";
}

} // namespace ombrelux::webservice::testkit
