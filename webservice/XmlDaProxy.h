// The proxy of the gateway web service as every call of the studio sets it up.
#pragma once

#include "HttpRequestScan.h"
#include "XmlDaCalls.h"
#include "XmlDaOperations.h"
#include "soapXmlDaServiceProxy.h"

#include <memory>
#include <sstream>
#include <string>

namespace ombrelux::webservice {

/// The namespace table of the binding, in this order: the SOAP 1.2 envelope under the prefix "soap"
/// (SOAP 1.1 accepted on input), the SOAP encoding, the schema instance and the schema namespaces
/// (any dated form accepted on input) and the OPC XML-DA 1.0 namespace of the service; its first
/// entry makes every request SOAP 1.2. Every request is written under it.
extern const Namespace kXmlDaNamespaces[];

/// The generated proxy, writing its requests under kXmlDaNamespaces: "soap:Envelope" with a
/// declaration for every entry, "soap:Body" and the request element, no header.
///
/// The engine's own readers of the envelope, the header, the body and the fault name the envelope
/// namespace by the prefix "SOAP-ENV" and find it through the table in force, so a reply is read under
/// the engine's table, which lists the same namespaces in the same order with "SOAP-ENV" in place of
/// "soap". Namespaces are matched by their names, never by the prefix a peer chose, so replies with
/// any prefix (SOAP-ENV, soap, env ...) are read alike.
///
/// A request is written once into memory and goes out after its HTTP head in one send with its
/// Content-Length, so no counting pass is needed and the peer gets it whole.
class XmlDaProxy final : public XmlDaServiceProxy {
public:
    using XmlDaServiceProxy::XmlDaServiceProxy;

#define OMBRELUX_XMLDA_PROXY_CALL(op)                                                                        \
    int send_Call##op(const char* endpointUrl, const char* action, ::op* request) override;                  \
    int recv_Call##op(::op##Response* response) override;
    OMBRELUX_XMLDA_OPERATIONS(OMBRELUX_XMLDA_PROXY_CALL)
#undef OMBRELUX_XMLDA_PROXY_CALL

    /// Calls with the canceller can be cut short from another thread (see CallCanceller).
    void SetCanceller(std::shared_ptr<CallCanceller> canceller, std::chrono::milliseconds connectTimeout);

    /// Looks at each reply's body as it arrives, before the engine parses it, and fails the call (with
    /// SOAP_EOF, as a closed connection) at an element with more attributes than the server takes
    /// (XmlDaServer::kMaxAttributes): the engine's parse of one element takes time with their square.
    void RefuseSlowReplies();

private:
    static SOAP_SOCKET OpenCancellable(struct soap* soap, const char* endpoint, const char* host, int port);
    static int CloseCancellable(struct soap* soap, SOAP_SOCKET socket);

    template <class Serialize, class Put>
    int SendRequest(const char* endpointUrl, const char* action, const char* defaultAction,
                    Serialize&& serialize, Put&& put);

    static size_t ReceiveReply(struct soap* soap, char* buf, size_t len);

    std::ostringstream m_message;
    size_t (*m_receive)(struct soap*, char*, size_t) = nullptr;
    HttpBodyStream m_replyStream;
    XmlElementScan m_replyElements{0};
    std::string m_replyBody;
    std::shared_ptr<CallCanceller> m_canceller;
    std::chrono::milliseconds m_connectTimeout{0};
    int (*m_close)(struct soap*, SOAP_SOCKET) = nullptr;
};

/// Puts the engine's table in force on context, as the proxy does before it reads a reply.
void UseReplyNamespaces(struct soap* context);

/// A proxy for one call to endpoint (the text must outlive the proxy): strings are UTF-8 both
/// ways, reply elements are matched by their local names whatever namespace or prefix the peer
/// gives them, and connect, send and receive are bounded by the time-outs of options.
std::unique_ptr<XmlDaProxy> MakeProxy(const std::string& endpoint, const CallOptions& options);

} // namespace ombrelux::webservice
