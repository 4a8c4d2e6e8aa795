// Tells, from the bytes a connection has received so far, whether they hold a whole HTTP request yet:
// the head up to its empty line, then a body of the Content-Length's size, or chunks up to the last
// one with its trailer; no length and no chunks is a request without body. The server's event loop
// hands a request to a worker only once it is whole, and refuses it as soon as it is too large.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrelux::webservice {

enum class ERequestScan {
    Incomplete, // more bytes are needed
    Complete,   // Size() bytes from the start are the whole request
    TooLarge,   // the request is (or declares itself) larger than the bound
    Malformed,  // a head or chunk line that no request can have
};

class HttpRequestScan {
public:
    explicit HttpRequestScan(std::size_t nMaxBytes) : m_nMaxBytes(nMaxBytes) {}

    /// Looks at what has been received (the same buffer each time, grown at its end). Each byte is
    /// looked at about once over all calls, however the bytes arrive.
    ERequestScan Scan(std::string_view received);
    /// The length of the whole request, once Scan said Complete.
    std::size_t Size() const { return m_nSize; }

private:
    ERequestScan ScanHead(std::string_view head);
    ERequestScan ScanChunks(std::string_view received);

    std::size_t m_nMaxBytes;
    std::size_t m_nSearchFrom = 0;  // where the search for the end of the head goes on
    std::size_t m_nBodyStart = 0;   // 0 until the head is whole
    bool m_bChunked = false;
    std::size_t m_nContentLength = 0;
    std::size_t m_nChunkAt = 0;     // the start of the next chunk line not yet taken
    bool m_bInTrailer = false;      // the last chunk has been seen: trailer lines up to an empty one
    std::size_t m_nSize = 0;
};

} // namespace ombrelux::webservice
