// Pieces of HTTP and SOAP shared by the loopback test kit.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ombrelux::webservice::testkit {

/// One HTTP request as it arrived: its request line, its header fields (names in lower case) and
/// its body.
struct HttpRequest {
    std::string requestLine;
    std::map<std::string, std::string> headers;
    std::string body;

    /// The value of a header field, or an empty text.
    std::string Header(const std::string& lowerCaseName) const;
};

/// Splits raw request bytes; a request without a complete head gives an empty request line.
HttpRequest ParseHttpRequest(std::string_view raw);

/// Number of bytes of the first complete HTTP message (head and Content-Length body) in raw, or 0
/// when it is not complete yet.
std::size_t CompleteHttpMessageLength(std::string_view raw);

/// A whole HTTP/1.1 reply with Content-Length and "Connection: close".
std::string HttpReply(int status, std::string_view reason, std::string_view body,
                      std::string_view contentType = "application/soap+xml; charset=utf-8");

/// A SOAP 1.2 envelope (prefix "soap", with "xsi" and "xsd" declared) around the body content.
std::string Soap12Envelope(std::string_view bodyContent, std::string_view headerContent = {});

/// A SOAP 1.1 envelope (prefix "soap", with "xsi" and "xsd" declared) around the body content.
std::string Soap11Envelope(std::string_view bodyContent, std::string_view headerContent = {});

} // namespace ombrelux::webservice::testkit
