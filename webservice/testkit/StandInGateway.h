// A stand-in gateway for tests: the web-service server on 127.0.0.x at a free port, answering with
// the canned answers of its handlers and keeping every request it received.
#pragma once

#include "XmlDaServer.h"
#include "testkit/LoopbackHttp.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelux::webservice::testkit {

class StandInGateway {
public:
    /// Starts serving at once; Started() tells whether the address could be bound.
    explicit StandInGateway(XmlDaHandlers handlers, const std::string& host = "127.0.0.1");
    ~StandInGateway();

    bool Started() const { return m_started; }
    std::string Endpoint() const { return m_server.Endpoint(); }

    /// The requests received so far, in arrival order.
    std::vector<HttpRequest> Requests() const;

    /// Texts and literal content for canned answers, allocated in the request's context.
    static std::string* NewString(struct soap* soap, std::string_view text);
    static char* NewLiteral(struct soap* soap, std::string_view content);

private:
    XmlDaServer m_server;
    mutable std::mutex m_mutex;
    std::vector<HttpRequest> m_requests;
    bool m_started = false;
};

} // namespace ombrelux::webservice::testkit
