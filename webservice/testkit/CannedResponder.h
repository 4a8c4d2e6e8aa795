// A canned-reply HTTP responder for tests: listens on 127.0.0.x at a free port, reads each request
// whole, keeps it, and answers every connection the same way: with fixed reply bytes, not at all
// (the connection stays open until the responder stops), or by closing the connection.
#pragma once

#include "testkit/LoopbackHttp.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ombrelux::webservice::testkit {

class CannedResponder {
public:
    enum class Behaviour { Reply, NeverAnswer, Close };

    /// Starts at once; Started() tells whether the address could be bound.
    explicit CannedResponder(std::string reply, Behaviour behaviour = Behaviour::Reply,
                             const std::string& host = "127.0.0.1");
    ~CannedResponder();
    CannedResponder(const CannedResponder&) = delete;
    CannedResponder& operator=(const CannedResponder&) = delete;

    bool Started() const { return m_listener >= 0; }
    int Port() const { return m_port; }
    std::string Endpoint() const;

    /// The requests received so far, in arrival order.
    std::vector<HttpRequest> Requests() const;

private:
    void Run();
    void Serve(int connection);

    std::string m_reply;
    Behaviour m_behaviour;
    std::string m_host;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<HttpRequest> m_requests;
    std::vector<int> m_heldOpen;
};

/// A local address on which nothing listens: a port that was free a moment ago.
std::string UnusedEndpoint(const std::string& host = "127.0.0.1");

} // namespace ombrelux::webservice::testkit
