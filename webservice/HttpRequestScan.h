// Tells, from the bytes a connection has received so far, whether they hold a whole HTTP request yet:
// the head up to its empty line, then a body of the Content-Length's size, or chunks up to the last
// one with its trailer; no length and no chunks is a request without body. Empty lines before the request
// line are passed over. The server's event loop hands a request to a worker only once it is whole, and
// refuses it as soon as it is too large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    /// The length of the whole request, once Scan said Complete, counted from the start of what was
    /// received (empty lines before the request line included).
    std::size_t Size() const { return m_nSize; }
    /// Where the request line starts, past the empty lines before it (once the head is whole).
    std::size_t Start() const { return m_nStart; }
    /// The head is whole, has "Expect: 100-continue", and its body has not all arrived yet (the client
    /// waits for "100 Continue" before it sends the body).
    bool AwaitsContinue() const { return m_bExpectsContinue && m_nBodyStart != 0 && m_nSize == 0; }
    /// The whole request's length as its head declares it (a Content-Length), counted as Size() is; 0
    /// while the head is not whole or the body is chunked.
    std::size_t Needed() const { return m_nBodyStart != 0 && !m_bChunked ? m_nBodyStart + m_nContentLength : 0; }
    /// The body's bytes without chunk framing, in pieces, once Scan said Complete.
    std::vector<std::string_view> BodyPieces(std::string_view received) const;

private:
    ERequestScan ScanHead(std::string_view head);
    ERequestScan ScanChunks(std::string_view received);

    std::size_t m_nMaxBytes;
    std::size_t m_nStart = 0;       // past the empty lines before the request line
    bool m_bStarted = false;        // the request line has begun
    bool m_bExpectsContinue = false;
    std::size_t m_nSearchFrom = 0;  // where the search for the end of the head goes on
    std::size_t m_nBodyStart = 0;   // 0 until the head is whole
    bool m_bChunked = false;
    std::size_t m_nContentLength = 0;
    std::size_t m_nChunkAt = 0;     // the start of the next chunk line not yet taken
    bool m_bInTrailer = false;      // the last chunk has been seen: trailer lines up to an empty one
    std::size_t m_nSize = 0;
};

enum class EXmlScan {
    Fits,              // no element carries more than the bound
    TooManyAttributes, // an element carries more attributes (namespace declarations included)
    TooManyElements,   // the body has more elements than the bound
    NotUtf8,           // a byte-order mark of UTF-16 or UTF-32, or a NUL byte: not the UTF-8 the service reads
};

/// Looks over a request body once, before the engine parses it, for what makes that parse slow or
/// large: the engine's work for one element grows with the square of its attributes and namespace
/// declarations, and every element (an item of a Read, say) takes the engine's objects of some hundred
/// bytes, many times its own bytes. Counts the attributes of every start tag (a name after a blank, with
/// or without a value; quoted values are passed over) and the start tags themselves, and stops at the
/// first element with more attributes than the bound, or at the first start tag beyond the bound on
/// elements. Comments, declarations, processing instructions and end tags are passed over up to their
/// '>'. Linear in the bytes, fed in pieces.
class XmlElementScan {
public:
    explicit XmlElementScan(std::size_t nMaxAttributes, std::size_t nMaxElements = SIZE_MAX)
        : m_nMaxAttributes(nMaxAttributes), m_nMaxElements(nMaxElements) {}

    /// The next bytes of the body; the verdict so far (Fits until something else is found; NotUtf8 may
    /// still turn into TooManyAttributes or TooManyElements, which are final).
    EXmlScan Feed(std::string_view bytes);

private:
    enum class EState { Text, Open, Skip, TagName, Blank, Name, Equals, Quoted, Unquoted };

    std::size_t m_nMaxAttributes;
    std::size_t m_nMaxElements;
    std::size_t m_nElements = 0;
    EState m_state = EState::Text;
    char m_quote = 0;
    std::size_t m_nAttributes = 0;
    std::size_t m_nSeen = 0; // bytes fed so far
    unsigned char m_mark[2] = {0, 0}; // the first two
    EXmlScan m_verdict = EXmlScan::Fits;
};

/// Follows an HTTP reply as its bytes arrive and hands out its body's bytes: heads are passed over
/// (interim 1xx answers and their heads too), chunk framing is taken out. For a reader that looks at the
/// body before the engine parses it, without keeping the reply.
class HttpBodyStream {
public:
    /// The next bytes of the reply; appends the body bytes among them to body (cleared first).
    void Feed(std::string_view bytes, std::string& body);

private:
    enum class EState { Head, Body, ChunkSize, ChunkExtension, ChunkData, ChunkEnd, Trailer };

    void HeadLine();

    EState m_state = EState::Head;
    std::string m_line;        // the head line so far (at most a bounded start of it)
    bool m_bFirstLine = true;  // the next head line is a status line
    bool m_bInterim = false;   // this head is of a 1xx answer
    bool m_bChunked = false;
    std::size_t m_nChunkLeft = 0;
    bool m_bSizeTooLarge = false;
};

} // namespace ombrelux::webservice
