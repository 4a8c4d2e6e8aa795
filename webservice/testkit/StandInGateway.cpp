/*
 * Runs an XmlDaServer with the caller's handlers and records each raw request its observer
 * receives, in parsed form. A mutex guards the list between the observer and Requests.
 */
#include "testkit/StandInGateway.h"

namespace ombrelux::webservice::testkit {

StandInGateway::StandInGateway(XmlDaHandlers handlers, const std::string& host)
    : m_server(std::move(handlers)) {
    // Set before the start, so that the first request is recorded too.
    m_server.SetRequestObserver([this](const std::string& raw) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(ParseHttpRequest(raw));
    });
    m_started = m_server.Start(host, 0) == SOAP_OK;
}

StandInGateway::~StandInGateway() {
    // The server is declared first and so destroyed last, after the mutex and list its observer
    // uses; it must be stopped while they still exist.
    m_server.Stop();
}

std::vector<HttpRequest> StandInGateway::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string* StandInGateway::NewString(struct soap* soap, std::string_view text) {
    return NewSoapString(soap, text);
}

char* StandInGateway::NewLiteral(struct soap* soap, std::string_view content) {
    return soap_strdup(soap, std::string(content).c_str());
}

} // namespace ombrelux::webservice::testkit
