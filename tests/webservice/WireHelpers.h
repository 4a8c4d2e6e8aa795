// Writing and reading single messages and types of the gateway web service through string streams,
// with the same engine settings as a call.
#pragma once

#include "XmlDaProxy.h"
#include "testkit/LoopbackHttp.h"

#include <sstream>
#include <string>
#include <string_view>

namespace wire {

/// An engine context set up as every call sets up its proxy.
inline std::unique_ptr<XmlDaServiceProxy> Context() {
    static const std::string endpoint = "http://127.0.0.1:1/soap";
    return ombrelux::webservice::MakeProxy(endpoint, {});
}

/// The content of the SOAP Body when obj is written as the request element tag.
template <class T> std::string Body(const T& obj, const char* tag) {
    auto ctx = Context();
    std::ostringstream os;
    ctx->os = &os;
    ctx->encodingStyle = nullptr;
    soap_begin_send(ctx.get());
    if (soap_envelope_begin_out(ctx.get()) || soap_body_begin_out(ctx.get()) ||
        obj.soap_out(ctx.get(), tag, -1, "") || soap_body_end_out(ctx.get()) ||
        soap_envelope_end_out(ctx.get()) || soap_end_send(ctx.get()))
        return "error " + std::to_string(ctx->error);
    ctx->os = nullptr;
    std::string out = os.str();
    std::size_t start = out.find("Body>");
    std::size_t envelopeEnd = out.rfind("</");
    std::size_t end = out.rfind("</", envelopeEnd - 1);
    return out.substr(start + 5, end - start - 5);
}

/// Reads obj from the element tag in the Body of envelope (a whole SOAP message) within ctx, as the
/// proxy reads a reply; returns 0 or the engine's code.
template <class T> int ReadEnvelope(struct soap* ctx, const std::string& envelope, const char* tag, T& obj) {
    ombrelux::webservice::UseReplyNamespaces(ctx);
    std::istringstream in(envelope);
    ctx->is = &in;
    obj.soap_default(ctx);
    int rc = SOAP_OK;
    if (soap_begin_recv(ctx) || soap_envelope_begin_in(ctx) || soap_recv_header(ctx) ||
        soap_body_begin_in(ctx) || !obj.soap_get(ctx, tag, "") || soap_body_end_in(ctx) ||
        soap_envelope_end_in(ctx) || soap_end_recv(ctx))
        rc = ctx->error;
    ctx->is = nullptr;
    return rc;
}

/// Reads obj from the element tag given as SOAP 1.2 Body content.
template <class T> int Read(struct soap* ctx, std::string_view bodyContent, const char* tag, T& obj) {
    return ReadEnvelope(ctx, ombrelux::webservice::testkit::Soap12Envelope(bodyContent), tag, obj);
}

} // namespace wire
