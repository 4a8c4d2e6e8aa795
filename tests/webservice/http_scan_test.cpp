// The server's framing of requests: where a request ends, what makes it too large or unreadable, the
// same verdict however the bytes arrive.

#include "HttpRequestScan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ws = ombrelux::webservice;
using ws::ERequestScan;

// The size bound that each request scan in these tests is given, small enough for a short text to
// pass it. The table relies on the number: a head of 40 bytes that declares 190 more makes 230,
// which is over 200. It also keeps the body length in the exact-bound test at three digits.
constexpr std::size_t kBound = 200;

// One text and the verdict it must get. Size and start are both offsets from the first byte given,
// so empty lines before the request count in them: 3 bytes of line ends before a request of 18
// bytes give start 3 and size 21.
struct Case {
    const char* pWhat;
    std::string bytes;
    ERequestScan state;
    std::size_t nSize;      // of a complete request
    std::size_t nStart = 0; // where its request line starts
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
    {"empty lines before the request line", "\r\n\nGET / HTTP/1.1\r\n\r\n", ERequestScan::Complete, 21, 3},
    {"only empty lines so far", "\r\n\r\n", ERequestScan::Incomplete, 0},
    {"empty lines past the bound", std::string(kBound + 1, '\n'), ERequestScan::TooLarge, 0},
    {"request line after a blank", "\r\n GET / HTTP/1.1\r\n\r\n", ERequestScan::Malformed, 0},
    {"chunk without its line end", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
     ERequestScan::Malformed, 0},
    {"chunk size not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ERequestScan::Malformed, 0},
};

TEST(HttpRequestScan, FindsTheEndOrTheFaultHoweverTheBytesArrive) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        // The whole text at once, then steps that split line ends, header names and chunk sizes at
        // different places. The verdict may not depend on where a read happens to stop.
        for (std::size_t nStep : {c.bytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
            SCOPED_TRACE(nStep);
            // The scan keeps its result between calls, so each step size starts with a new one.
            ws::HttpRequestScan scan(kBound);
            ERequestScan state = ERequestScan::Incomplete;
            // Ends at the first verdict other than Incomplete, or when the bytes run out. A fault
            // may thus be found before the last byte is given, while a row that expects Incomplete
            // must still have it after all of them.
            for (std::size_t n = 0; state == ERequestScan::Incomplete && n < c.bytes.size();) {
                n = std::min(c.bytes.size(), n + nStep);
                // Scan gets everything received so far, not just the new bytes: the view begins at
                // the first byte each time and grows by nStep. In the row with bytes after the
                // request, steps of 7 have reached 42 bytes when the request is whole, and the
                // size must still be 39.
                state = scan.Scan(std::string_view(c.bytes).substr(0, n));
            }
            EXPECT_EQ(static_cast<int>(state), static_cast<int>(c.state));
            // Size and start have a meaning for a whole request; the other rows hold 0 there and
            // are not compared.
            if (c.state == ERequestScan::Complete) {
                EXPECT_EQ(scan.Size(), c.nSize);
                EXPECT_EQ(scan.Start(), c.nStart);
            }
        }
    }
}

TEST(HttpRequestScan, ARequestOfExactlyTheBoundIsWholeAndOneByteMoreIsTooLarge) {
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: ";
    // Both sides of the limit. The bound is inclusive: 200 bytes are a whole request, 201 are too
    // large even though every byte of them is there.
    for (std::size_t nTotal : {kBound, kBound + 1}) {
        // The head is 33 bytes and the 7 are the digits and the two line ends, so a total of 200
        // leaves a body of 160 and 201 one of 161. This holds while the body length has three
        // digits: with a bound under 140 or over 1038 the 7 would be wrong.
        const std::size_t nBody = nTotal - head.size() - 7; // 3 digits, then "\r\n\r\n"
        const std::string request = head + std::to_string(nBody) + "\r\n\r\n" + std::string(nBody, 'x');
        // Catches a changed head or bound that breaks the sum above; the test would then check
        // some other size than the limit.
        ASSERT_EQ(request.size(), nTotal);
        ws::HttpRequestScan scan(kBound);
        EXPECT_EQ(static_cast<int>(scan.Scan(request)),
                  static_cast<int>(nTotal <= kBound ? ERequestScan::Complete : ERequestScan::TooLarge));
    }
}

// A client that sends "Expect: 100-continue" waits for the interim answer before its body: the scan
// tells so once the head is whole and until the body is.
TEST(HttpRequestScan, TellsAHeadThatAwaitsContinue) {
    // The heads come without body bytes, so all four scans stay Incomplete and the flag alone
    // differs. Name and value of the header match in any case. The third row has the header line
    // but not the empty line after it: seeing the header is not enough.
    const struct {
        const char* pWhat;
        std::string head;
        bool bAwaits;
    } kCases[] = {
        {"asked", "POST / HTTP/1.1\r\nexpect: 100-Continue\r\nContent-Length: 3\r\n\r\n", true},
        {"not asked", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\n", false},
        {"head not whole", "POST / HTTP/1.1\r\nExpect: 100-continue\r\n", false},
        {"chunked", "POST / HTTP/1.1\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        ws::HttpRequestScan scan(kBound);
        EXPECT_EQ(static_cast<int>(scan.Scan(c.head)), static_cast<int>(ERequestScan::Incomplete));
        EXPECT_EQ(scan.AwaitsContinue(), c.bAwaits);
    }
    // Head and body in one call, as from a client that did not wait for the interim answer.
    ws::HttpRequestScan whole(kBound);
    ASSERT_EQ(static_cast<int>(whole.Scan("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\nx")),
              static_cast<int>(ERequestScan::Complete));
    EXPECT_FALSE(whole.AwaitsContinue()); // the body is there: nothing to wait for
}

TEST(HttpRequestScan, BodyPiecesLeaveTheChunkFramingOut) {
    // The body holds what could mislead a reader of chunks: an extension with a quote that is not
    // closed, a chunk whose last byte is a blank, a chunk with bare line feeds and a trailer. What
    // must be left is a piece of 3 bytes and one of 2, with the blank between them kept.
    const std::string request =
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;a=\"\r\n<a \r\n2\nb>\n0\r\nX: 1\r\n\r\n";
    ws::HttpRequestScan scan(kBound);
    ASSERT_EQ(static_cast<int>(scan.Scan(request)), static_cast<int>(ERequestScan::Complete));
    std::string body;
    // The pieces are views and BodyPieces is given the same text that was scanned, so that text
    // has to live until the last piece is read. They are asked for after the scan has said
    // Complete.
    for (const std::string_view piece : scan.BodyPieces(request))
        body += piece;
    EXPECT_EQ(body, "<a b>");
}

// A reply's body as a reader sees it arriving: heads (an interim one too) passed over, chunk framing
// (sizes, extensions that hold quotes, line ends, the trailer) taken out, however the bytes arrive.
TEST(HttpBodyStream, HandsOutTheBodyHoweverTheBytesArrive) {
    // The interim row has neither length nor chunks after its second head, so the rest of the
    // reply is the body. In the chunked row A stands for 10 bytes, and neither the quote in the
    // extension nor the less-than sign in the trailer may reach the body. The last row has a head
    // line of 20 003 bytes, which must be passed over all the same.
    const struct {
        const char* pWhat;
        std::string reply;
        std::string body;
    } kCases[] = {
        {"with a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<a/>x", "<a/>x"},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nab", "ab"},
        {"after an interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n<b/>", "<b/>"},
        {"chunks", "HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked\r\n\r\n3;q=\"\r\n<a \r\nA\r\nb='1'/>xyz\r\n0\r\nT: <\r\n\r\n",
         "<a b='1'/>xyz"},
        {"a head line longer than kept", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'x') + "\r\n\r\nz", "z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        for (std::size_t nStep : {c.reply.size(), std::size_t{1}, std::size_t{4}}) {
            ws::HttpBodyStream stream;
            std::string body;
            std::string piece;
            // Unlike Scan above, Feed gets just the new bytes, and each of them once. For the last
            // step substr shortens the view by itself.
            for (std::size_t i = 0; i < c.reply.size(); i += nStep) {
                // Feed must replace what piece held, not add to it: piece lives outside the loop
                // and is appended to the body after each call, so a rest from the call before
                // would show up twice.
                stream.Feed(std::string_view(c.reply).substr(i, nStep), piece);
                body += piece;
            }
            EXPECT_EQ(body, c.body) << nStep;
        }
    }
}

// What one element carries, counted before the engine parses the body: attributes and namespace
// declarations of start tags, with and without values; nothing inside values, end tags, comments,
// declarations and processing instructions.
TEST(XmlElementScan, CountsWhatOneStartTagCarries) {
    // In the first row both elements have exactly three, and the namespace declaration counts as
    // one of them. The UTF-16 rows give their length, 8 bytes with a mark and 6 without, since a
    // plain literal would end at its first zero byte.
    constexpr std::size_t kMax = 3;
    const struct {
        const char* pWhat;
        std::string body;
        ws::EXmlScan verdict;
    } kCases[] = {
        {"at the bound", "<a x=\"1\" xmlns:p='u' y = \"2\"/><b c='1' d='2' e='3'>t</b>", ws::EXmlScan::Fits},
        {"one over", "<a x=\"1\" xmlns:p='u' y='2' z='3'/>", ws::EXmlScan::TooManyAttributes},
        {"without values", "<a b c d e>", ws::EXmlScan::TooManyAttributes},
        {"without blanks between", "<a b='1'c='2'd='3'e='4'>", ws::EXmlScan::TooManyAttributes},
        {"unquoted values", "<a b=1 c=2 d=3 e=4>", ws::EXmlScan::TooManyAttributes},
        {"a quote inside an unquoted value hides nothing", "<a b=x' c d e '>", ws::EXmlScan::TooManyAttributes},
        {"blanks and '>' in quoted values", "<a b=' x y z > w' c=\"p q r\">", ws::EXmlScan::Fits},
        {"counted per element", "<a b c d><e f g h/></a>", ws::EXmlScan::Fits},
        {"text, end tags and comments", "<a>x = y z w</a x y z w><!-- a b c d --><?p a b c d?>", ws::EXmlScan::Fits},
        {"UTF-16 with its mark", std::string("\xff\xfe<\0a\0>\0", 8), ws::EXmlScan::NotUtf8},
        {"UTF-16 the other way", std::string("\xfe\xff\0<\0a\0>", 8), ws::EXmlScan::NotUtf8},
        {"UTF-16 without mark", std::string("<\0a\0>\0", 6), ws::EXmlScan::NotUtf8},
        {"a mark alone", "\xff\xfe<a/>", ws::EXmlScan::NotUtf8},
        {"UTF-8 with its mark", "\xef\xbb\xbf<a b='\xc3\xa4'/>", ws::EXmlScan::Fits},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        for (std::size_t nStep : {c.body.size(), std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(nStep);
            ws::XmlElementScan scan(kMax);
            ws::EXmlScan verdict = ws::EXmlScan::Fits;
            // Feeding goes on after a refusal and the last verdict is the one compared, so a
            // refusal has to hold until the end of the body.
            for (std::size_t i = 0; i < c.body.size(); i += nStep)
                verdict = scan.Feed(std::string_view(c.body).substr(i, nStep));
            EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(c.verdict));
        }
    }
}

// The elements of a body, counted before the engine parses it: start tags (empty elements too), not end
// tags, comments, declarations and processing instructions; past the bound the verdict is final.
TEST(XmlElementScan, CountsTheStartTagsOfTheBody) {
    // In the first row a, b and c make three, while the d inside the quoted value does not count.
    // In the third row a, b and c reach the bound again, so counting the declaration, the comment,
    // the DOCTYPE, an end tag or the empty angle brackets would give a fourth and fail.
    constexpr std::size_t kMaxElements = 3;
    const struct {
        const char* pWhat;
        std::string body;
        ws::EXmlScan verdict;
    } kCases[] = {
        {"at the bound", "<a><b/><c x='<d>'>t</c></a>", ws::EXmlScan::Fits},
        {"one over", "<a><b/><c/><d/></a>", ws::EXmlScan::TooManyElements},
        {"only start tags count", "<?xml v?><!-- <x> --><!DOCTYPE a><a></a><b/><c></c><>", ws::EXmlScan::Fits},
        {"final over what is not UTF-8", std::string("\xff\xfe<a/><b/><c/><d/>"), ws::EXmlScan::TooManyElements},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        for (std::size_t nStep : {c.body.size(), std::size_t{1}, std::size_t{2}}) {
            SCOPED_TRACE(nStep);
            // The attribute bound of 8 is out of reach for these rows, so the element count
            // decides. In the last row the text starts with bytes that are not UTF-8, yet the
            // fourth element makes the verdict TooManyElements: counting goes on after such bytes
            // and its result takes precedence.
            ws::XmlElementScan scan(8, kMaxElements);
            ws::EXmlScan verdict = ws::EXmlScan::Fits;
            for (std::size_t i = 0; i < c.body.size(); i += nStep)
                verdict = scan.Feed(std::string_view(c.body).substr(i, nStep));
            EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(c.verdict));
        }
    }
}

} // namespace
