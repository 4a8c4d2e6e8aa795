// The server's framing of requests: where a request ends, what makes it too large or unreadable, the
// same verdict however the bytes arrive.

#include "HttpRequestScan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ws = ombrelux::webservice;
using ws::ERequestScan;

constexpr std::size_t kBound = 200;

struct Case {
    const char* pWhat;
    std::string bytes;
    ERequestScan state;
    std::size_t nSize; // of a complete request
};

const Case kCases[] = {
    {"no body", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", ERequestScan::Complete, 27},
    {"bare line feeds", "POST / HTTP/1.1\nContent-Length: 3\n\nabc", ERequestScan::Complete, 38},
    {"length, name in any case", "POST / HTTP/1.1\r\ncontent-LENGTH:  4 \r\n\r\nabcd", ERequestScan::Complete, 44},
    {"bytes after the request", "POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nxPOST", ERequestScan::Complete, 39},
    {"body not all there", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcd", ERequestScan::Incomplete, 0},
    {"head not all there", "POST / HTTP/1.1\r\nContent-Length: 5\r\n", ERequestScan::Incomplete, 0},
    {"same length twice", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", ERequestScan::Complete, 58},
    {"chunks with extension and trailer",
     "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;a=b\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
     ERequestScan::Complete, 87},
    {"last chunk without its empty line", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n",
     ERequestScan::Incomplete, 0},
    {"declared over the bound", "POST / HTTP/1.1\r\nContent-Length: 190\r\n\r\n", ERequestScan::TooLarge, 0},
    {"declared length that overflows", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
     ERequestScan::TooLarge, 0},
    {"chunk over the bound", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n",
     ERequestScan::TooLarge, 0},
    {"head never ends", "POST / HTTP/1.1\r\nX: " + std::string(kBound, 'x'), ERequestScan::TooLarge, 0},
    {"length with a letter", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", ERequestScan::Malformed, 0},
    {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", ERequestScan::Malformed, 0},
    {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx", ERequestScan::Malformed, 0},
    {"length and chunks", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     ERequestScan::Malformed, 0},
    {"other transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", ERequestScan::Malformed, 0},
    {"header without colon", "POST / HTTP/1.1\r\nHost a\r\n\r\n", ERequestScan::Malformed, 0},
    {"folded header line", "POST / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", ERequestScan::Malformed, 0},
    {"empty request line", "\r\n\r\n", ERequestScan::Malformed, 0},
    {"chunk without its line end", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
     ERequestScan::Malformed, 0},
    {"chunk size not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ERequestScan::Malformed, 0},
};

TEST(HttpRequestScan, FindsTheEndOrTheFaultHoweverTheBytesArrive) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        for (std::size_t nStep : {c.bytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
            SCOPED_TRACE(nStep);
            ws::HttpRequestScan scan(kBound);
            ERequestScan state = ERequestScan::Incomplete;
            for (std::size_t n = 0; state == ERequestScan::Incomplete && n < c.bytes.size();) {
                n = std::min(c.bytes.size(), n + nStep);
                state = scan.Scan(std::string_view(c.bytes).substr(0, n));
            }
            EXPECT_EQ(static_cast<int>(state), static_cast<int>(c.state));
            if (c.state == ERequestScan::Complete) {
                EXPECT_EQ(scan.Size(), c.nSize);
            }
        }
    }
}

TEST(HttpRequestScan, ARequestOfExactlyTheBoundIsWholeAndOneByteMoreIsTooLarge) {
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: ";
    for (std::size_t nTotal : {kBound, kBound + 1}) {
        const std::size_t nBody = nTotal - head.size() - 7; // 3 digits, then "\r\n\r\n"
        const std::string request = head + std::to_string(nBody) + "\r\n\r\n" + std::string(nBody, 'x');
        ASSERT_EQ(request.size(), nTotal);
        ws::HttpRequestScan scan(kBound);
        EXPECT_EQ(static_cast<int>(scan.Scan(request)),
                  static_cast<int>(nTotal <= kBound ? ERequestScan::Complete : ERequestScan::TooLarge));
    }
}

} // namespace
