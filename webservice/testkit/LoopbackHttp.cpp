/*
 * Builds and takes apart HTTP messages held whole in strings, and wraps SOAP content in an
 * envelope. A reader appends what it receives and calls CompleteHttpMessageLength after each piece
 * until the result is not 0; that function uses ParseHttpRequest on the head alone to learn the
 * body length. Nothing is escaped on the way into an envelope, so callers pass body and header
 * content as ready XML.
 */
#include "testkit/LoopbackHttp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ombrelux::webservice::testkit {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters, as std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string Envelope(std::string_view ns, std::string_view body, std::string_view header) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"";
    out += ns;
    out += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";
    if (!header.empty()) {
        out += "<soap:Header>";
        out += header;
        out += "</soap:Header>";
    }
    out += "<soap:Body>";
    out += body;
    out += "</soap:Body></soap:Envelope>";
    return out;
}

} // namespace

// The name is compared as given, so "Content-Length" finds nothing among the lower-case keys. A
// missing field and an empty one look alike.
std::string HttpRequest::Header(const std::string& lowerCaseName) const {
    auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

HttpRequest ParseHttpRequest(std::string_view raw) {
    HttpRequest request;
    std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string_view::npos)
        return request;
    std::string_view head = raw.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    request.requestLine = std::string(head.substr(0, lineEnd));
    // The head stops before the blank line, so its last line has no line end: the search gives
    // npos, which makes substr take the rest and then ends the loop.
    while (lineEnd != std::string_view::npos) {
        head.remove_prefix(lineEnd + 2);
        lineEnd = head.find("\r\n");
        std::string_view line = head.substr(0, lineEnd);
        std::size_t colon = line.find(':');
        // Only the first colon separates, so "Host: a:80" keeps "a:80" as its value. A line
        // without a colon is skipped, and a repeated name keeps its last value.
        if (colon != std::string_view::npos)
            request.headers[Lower(Trim(line.substr(0, colon)))] = std::string(Trim(line.substr(colon + 1)));
    }
    // Takes everything behind the blank line, whatever Content-Length says.
    request.body = std::string(raw.substr(headEnd + 4));
    return request;
}

std::size_t CompleteHttpMessageLength(std::string_view raw) {
    std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string_view::npos)
        return 0;
    HttpRequest request = ParseHttpRequest(raw.substr(0, headEnd + 4));
    // A missing or non-numeric length counts as 0, which makes the message complete at its blank
    // line.
    std::size_t length = std::strtoul(request.Header("content-length").c_str(), nullptr, 10);
    // With 40 bytes before the blank line and a length of 10, the total is 40 + 4 + 10 = 54; bytes
    // beyond that are not counted.
    std::size_t total = headEnd + 4 + length;
    return raw.size() >= total ? total : 0;
}

std::string HttpReply(int status, std::string_view reason, std::string_view body,
                      std::string_view contentType) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!contentType.empty())
        out += "Content-Type: " + std::string(contentType) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string Soap12Envelope(std::string_view bodyContent, std::string_view headerContent) {
    return Envelope("http://www.w3.org/2003/05/soap-envelope", bodyContent, headerContent);
}

std::string Soap11Envelope(std::string_view bodyContent, std::string_view headerContent) {
    return Envelope("http://schemas.xmlsoap.org/soap/envelope/", bodyContent, headerContent);
}

} // namespace ombrelux::webservice::testkit
