#include "HttpRequestScan.h"

#include <algorithm>

namespace ombrelux::webservice {

namespace {

// A chunk-size or trailer line longer than this is refused, so that a line that never ends is not
// searched again with every byte that arrives.
constexpr std::size_t kMaxChunkLine = 8192;

std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Reads digits of base 10 or 16; false for no digit, another character, or a value above nLimit
// (bAbove tells the latter apart).
bool ReadNumber(std::string_view text, int nBase, std::size_t nLimit, std::size_t& nValue, bool& bAbove) {
    bAbove = false;
    if (text.empty())
        return false;
    std::size_t n = 0;
    for (const char c : text) {
        int nDigit = -1;
        if (c >= '0' && c <= '9')
            nDigit = c - '0';
        else if (nBase == 16 && c >= 'a' && c <= 'f')
            nDigit = c - 'a' + 10;
        else if (nBase == 16 && c >= 'A' && c <= 'F')
            nDigit = c - 'A' + 10;
        if (nDigit < 0)
            return false;
        if (static_cast<std::size_t>(nDigit) > nLimit ||
            n > (nLimit - static_cast<std::size_t>(nDigit)) / static_cast<std::size_t>(nBase)) {
            bAbove = true; // the remaining characters are not looked at: the request is refused anyway
            return false;
        }
        n = n * static_cast<std::size_t>(nBase) + static_cast<std::size_t>(nDigit);
    }
    nValue = n;
    return true;
}

} // namespace

ERequestScan HttpRequestScan::Scan(std::string_view received) {
    // Nothing past the first byte over the bound is looked at, so the verdict on a request that is too
    // large does not depend on how much more of it arrived in one piece.
    received = received.substr(0, m_nMaxBytes + 1);
    ERequestScan state = ERequestScan::Incomplete;
    // Empty lines before the request line are passed over (a client may end its previous message with
    // one more line end than it declared).
    while (!m_bStarted && m_nStart < received.size()) {
        if (received[m_nStart] == '\n') {
            ++m_nStart;
        } else if (received[m_nStart] == '\r' && m_nStart + 1 < received.size() && received[m_nStart + 1] == '\n') {
            m_nStart += 2;
        } else if (received[m_nStart] == '\r' && m_nStart + 1 == received.size()) {
            break; // its line feed has not arrived yet
        } else {
            m_bStarted = true;
            m_nSearchFrom = m_nStart;
        }
    }
    if (!m_bStarted)
        return received.size() > m_nMaxBytes ? ERequestScan::TooLarge : ERequestScan::Incomplete;
    if (m_nBodyStart == 0) {
        // The head ends at the first empty line ("\r\n" or a bare "\n").
        std::size_t i = m_nSearchFrom;
        for (;;) {
            const std::size_t nl = received.find('\n', i);
            if (nl == std::string_view::npos) {
                m_nSearchFrom = received.size();
                break;
            }
            if (nl + 1 < received.size() && received[nl + 1] == '\n') {
                m_nBodyStart = nl + 2;
            } else if (nl + 2 < received.size() && received[nl + 1] == '\r' && received[nl + 2] == '\n') {
                m_nBodyStart = nl + 3;
            } else if (nl + 2 >= received.size()) {
                m_nSearchFrom = nl; // the line after it has not arrived whole
                break;
            } else {
                i = nl + 1;
                continue;
            }
            state = ScanHead(received.substr(m_nStart, m_nBodyStart - m_nStart));
            if (state != ERequestScan::Incomplete)
                return state;
            m_nChunkAt = m_nBodyStart;
            break;
        }
    }
    if (m_nBodyStart != 0) {
        if (m_bChunked) {
            state = ScanChunks(received);
        } else if (received.size() - m_nBodyStart >= m_nContentLength) {
            m_nSize = m_nBodyStart + m_nContentLength;
            state = ERequestScan::Complete;
        }
    }
    if (state == ERequestScan::Complete)
        return m_nSize > m_nMaxBytes ? ERequestScan::TooLarge : state;
    if (state == ERequestScan::Incomplete && received.size() > m_nMaxBytes)
        return ERequestScan::TooLarge;
    return state;
}

ERequestScan HttpRequestScan::ScanHead(std::string_view head) {
    if (head.size() > m_nMaxBytes)
        return ERequestScan::TooLarge;
    bool bFirst = true;
    bool bLength = false;
    while (!head.empty()) {
        const std::size_t nl = head.find('\n');
        const std::string_view line = WithoutCr(head.substr(0, nl));
        head.remove_prefix(nl + 1);
        if (bFirst) {
            bFirst = false;
            if (line.empty() || line.front() == ' ' || line.front() == '\t')
                return ERequestScan::Malformed;
            continue;
        }
        if (line.empty())
            break; // the empty line that ends the head
        const std::size_t colon = line.find(':');
        // No name, a name with a blank (or a folded line): no request that we can frame.
        if (colon == std::string_view::npos || colon == 0 ||
            line.substr(0, colon).find_first_of(" \t") != std::string_view::npos)
            return ERequestScan::Malformed;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trimmed(line.substr(colon + 1));
        if (SameName(name, "Content-Length")) {
            std::size_t n = 0;
            bool bAbove = false;
            if (!ReadNumber(value, 10, m_nMaxBytes, n, bAbove))
                return bAbove ? ERequestScan::TooLarge : ERequestScan::Malformed;
            if (bLength && n != m_nContentLength)
                return ERequestScan::Malformed;
            bLength = true;
            m_nContentLength = n;
        } else if (SameName(name, "Expect")) {
            m_bExpectsContinue = SameName(value, "100-continue");
        } else if (SameName(name, "Transfer-Encoding")) {
            // Only chunked framing tells where a body without a length ends.
            if (!SameName(value, "chunked"))
                return ERequestScan::Malformed;
            m_bChunked = true;
        }
    }
    // Both framings at once: which one the sender meant is not ours to guess.
    if (bLength && m_bChunked)
        return ERequestScan::Malformed;
    if (!m_bChunked && m_nContentLength > m_nMaxBytes - std::min(m_nMaxBytes, m_nBodyStart))
        return ERequestScan::TooLarge;
    return ERequestScan::Incomplete;
}

ERequestScan HttpRequestScan::ScanChunks(std::string_view received) {
    for (;;) {
        if (m_nChunkAt > m_nMaxBytes)
            return ERequestScan::TooLarge;
        const std::size_t nl = received.find('\n', m_nChunkAt);
        if (nl == std::string_view::npos)
            return received.size() - m_nChunkAt > kMaxChunkLine ? ERequestScan::Malformed : ERequestScan::Incomplete;
        if (nl - m_nChunkAt > kMaxChunkLine)
            return ERequestScan::Malformed;
        const std::string_view line = WithoutCr(received.substr(m_nChunkAt, nl - m_nChunkAt));
        if (m_bInTrailer) {
            m_nChunkAt = nl + 1;
            if (line.empty()) {
                m_nSize = m_nChunkAt;
                return ERequestScan::Complete;
            }
            continue;
        }
        std::size_t nChunk = 0;
        bool bAbove = false;
        if (!ReadNumber(Trimmed(line.substr(0, line.find(';'))), 16, m_nMaxBytes, nChunk, bAbove))
            return bAbove ? ERequestScan::TooLarge : ERequestScan::Malformed;
        if (nChunk == 0) {
            m_bInTrailer = true;
            m_nChunkAt = nl + 1;
            continue;
        }
        const std::size_t nDataEnd = nl + 1 + nChunk;
        if (nDataEnd > m_nMaxBytes)
            return ERequestScan::TooLarge;
        if (received.size() <= nDataEnd)
            return ERequestScan::Incomplete;
        if (received[nDataEnd] == '\n') {
            m_nChunkAt = nDataEnd + 1;
        } else if (received[nDataEnd] == '\r') {
            if (received.size() <= nDataEnd + 1)
                return ERequestScan::Incomplete;
            if (received[nDataEnd + 1] != '\n')
                return ERequestScan::Malformed;
            m_nChunkAt = nDataEnd + 2;
        } else {
            return ERequestScan::Malformed;
        }
    }
}

std::vector<std::string_view> HttpRequestScan::BodyPieces(std::string_view received) const {
    std::vector<std::string_view> pieces;
    if (m_nSize == 0 || m_nSize > received.size())
        return pieces;
    if (!m_bChunked) {
        pieces.push_back(received.substr(m_nBodyStart, m_nContentLength));
        return pieces;
    }
    // The chunk lines were checked by Scan: a size, maybe an extension, then the data and its line end.
    std::size_t at = m_nBodyStart;
    while (at < m_nSize) {
        const std::size_t nl = received.find('\n', at);
        if (nl == std::string_view::npos)
            break;
        std::size_t nChunk = 0;
        bool bAbove = false;
        const std::string_view line = WithoutCr(received.substr(at, nl - at));
        if (!ReadNumber(Trimmed(line.substr(0, line.find(';'))), 16, m_nMaxBytes, nChunk, bAbove) || nChunk == 0)
            break;
        pieces.push_back(received.substr(nl + 1, nChunk));
        at = nl + 1 + nChunk;
        at += received[at] == '\r' ? 2 : 1;
    }
    return pieces;
}

EXmlScan XmlElementScan::Feed(std::string_view bytes) {
    if (m_verdict == EXmlScan::TooManyAttributes || m_verdict == EXmlScan::TooManyElements)
        return m_verdict;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // A byte-order mark of UTF-16 (either order; also the start of UTF-32's). Text without one has NUL
    // bytes in UTF-16 wherever it is plain ASCII.
    for (std::size_t i = 0; m_nSeen + i < 2 && i < bytes.size(); ++i)
        m_mark[m_nSeen + i] = static_cast<unsigned char>(bytes[i]);
    if (m_nSeen < 2 && m_nSeen + bytes.size() >= 2 &&
        ((m_mark[0] == 0xFF && m_mark[1] == 0xFE) || (m_mark[0] == 0xFE && m_mark[1] == 0xFF)))
        m_verdict = EXmlScan::NotUtf8;
    m_nSeen += bytes.size();
    // Attributes are still counted in what is not UTF-8: a reader that goes on with it is still bounded.
    for (const char c : bytes) {
        if (c == '\0')
            m_verdict = EXmlScan::NotUtf8;
        switch (m_state) {
        case EState::Text:
            if (c == '<')
                m_state = EState::Open;
            break;
        case EState::Open:
            // "<!" (comments, declarations, character data), "<?" and "</" end at their '>'; their
            // contents are no attributes. Anything else starts an element's name.
            m_state = c == '!' || c == '?' || c == '/' ? EState::Skip : c == '>' ? EState::Text : EState::TagName;
            m_nAttributes = 0;
            if (m_state == EState::TagName && ++m_nElements > m_nMaxElements)
                return m_verdict = EXmlScan::TooManyElements;
            break;
        case EState::Skip:
            if (c == '>')
                m_state = EState::Text;
            break;
        case EState::Quoted:
            if (c == m_quote)
                m_state = EState::Blank;
            break;
        case EState::Equals:
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = EState::Quoted;
            } else if (c == '>') {
                m_state = EState::Text;
            } else if (!blank(c)) {
                m_state = EState::Unquoted;
            }
            break;
        case EState::TagName:
        case EState::Name:
        case EState::Unquoted:
        case EState::Blank:
            if (c == '>') {
                m_state = EState::Text;
            } else if (c == '=' && m_state != EState::Unquoted) {
                m_state = EState::Equals;
            } else if (blank(c)) {
                m_state = EState::Blank;
            } else if (m_state == EState::Blank && c != '/') {
                // A name after a blank: one more attribute or namespace declaration.
                if (++m_nAttributes > m_nMaxAttributes)
                    return m_verdict = EXmlScan::TooManyAttributes;
                m_state = EState::Name;
            }
            break;
        }
    }
    return m_verdict;
}

void HttpBodyStream::HeadLine() {
    const std::string_view line = WithoutCr(m_line);
    if (m_bFirstLine) {
        m_bFirstLine = false;
        // "HTTP/1.1 100 Continue": another head follows.
        const std::size_t blank = line.find(' ');
        m_bInterim = blank != std::string_view::npos && line.size() > blank + 1 && line[blank + 1] == '1';
        return;
    }
    if (line.empty()) {
        m_bFirstLine = true;
        if (!m_bInterim)
            m_state = m_bChunked ? EState::ChunkSize : EState::Body;
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameName(Trimmed(line.substr(0, colon)), "Transfer-Encoding")) {
        // The last coding is "chunked" (names in any case).
        const std::string_view value = Trimmed(line.substr(colon + 1));
        m_bChunked = value.size() >= 7 && SameName(value.substr(value.size() - 7), "chunked");
    }
}

void HttpBodyStream::Feed(std::string_view bytes, std::string& body) {
    body.clear();
    while (!bytes.empty()) {
        switch (m_state) {
        case EState::Head: {
            const std::size_t nl = bytes.find('\n');
            const std::string_view part = bytes.substr(0, nl);
            // Only the start of a long line matters (its name); the rest is passed over.
            m_line.append(part.substr(0, std::min(part.size(), kMaxChunkLine - std::min(m_line.size(), kMaxChunkLine))));
            if (nl == std::string_view::npos)
                return;
            bytes.remove_prefix(nl + 1);
            HeadLine();
            m_line.clear();
            break;
        }
        case EState::Body:
            body.append(bytes);
            return;
        case EState::ChunkSize: {
            const char c = bytes.front();
            bytes.remove_prefix(1);
            int nDigit = -1;
            if (c >= '0' && c <= '9')
                nDigit = c - '0';
            else if (c >= 'a' && c <= 'f')
                nDigit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                nDigit = c - 'A' + 10;
            if (nDigit >= 0) {
                m_bSizeTooLarge = m_bSizeTooLarge || m_nChunkLeft > (std::size_t{1} << 40);
                m_nChunkLeft = m_nChunkLeft * 16 + static_cast<std::size_t>(nDigit);
            } else if (c == '\n') {
                m_state = m_bSizeTooLarge ? EState::Trailer : m_nChunkLeft == 0 ? EState::Trailer : EState::ChunkData;
            } else {
                m_state = EState::ChunkExtension; // ";name=value", blanks, a carriage return
            }
            break;
        }
        case EState::ChunkExtension: {
            const std::size_t nl = bytes.find('\n');
            if (nl == std::string_view::npos)
                return;
            bytes.remove_prefix(nl + 1);
            m_state = m_bSizeTooLarge || m_nChunkLeft == 0 ? EState::Trailer : EState::ChunkData;
            break;
        }
        case EState::ChunkData: {
            const std::size_t n = std::min(m_nChunkLeft, bytes.size());
            body.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            m_nChunkLeft -= n;
            if (m_nChunkLeft == 0)
                m_state = EState::ChunkEnd;
            break;
        }
        case EState::ChunkEnd: {
            // The line end after the data, then the next chunk's size.
            const std::size_t nl = bytes.find('\n');
            if (nl == std::string_view::npos)
                return;
            bytes.remove_prefix(nl + 1);
            m_state = EState::ChunkSize;
            break;
        }
        case EState::Trailer:
            return; // the body has ended
        }
    }
}

} // namespace ombrelux::webservice
