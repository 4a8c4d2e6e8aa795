// Feeds the server's request framing with random bytes, arriving in random pieces: the verdict must not
// depend on how the bytes were split, and a whole request lies within what was received and the bound.
// The body of a whole request then goes through the element scan, whole and in the same pieces: the same
// verdict either way. The bytes as a reply, whole and in pieces, give the same body.
#include "HttpRequestScan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kBound = 1024;
constexpr std::size_t kMaxAttributes = 4;
constexpr std::size_t kMaxElements = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte chooses the piece size.
    const std::size_t nStep = 1 + data[0] % 64;
    const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);

    using namespace ombrelux::webservice;
    {
        HttpBodyStream wholeReply;
        HttpBodyStream splitReply;
        std::string body;
        std::string splitBody;
        std::string piece;
        wholeReply.Feed(all, body);
        for (std::size_t i = 0; i < all.size(); i += nStep) {
            splitReply.Feed(all.substr(i, nStep), piece);
            splitBody += piece;
        }
        if (body != splitBody || body.size() > all.size())
            std::abort();
    }
    HttpRequestScan whole(kBound);
    const ERequestScan once = whole.Scan(all);

    HttpRequestScan pieces(kBound);
    ERequestScan state = ERequestScan::Incomplete;
    std::size_t n = 0;
    while (state == ERequestScan::Incomplete && n < all.size()) {
        n = std::min(all.size(), n + nStep);
        state = pieces.Scan(all.substr(0, n));
    }
    if (state == ERequestScan::Complete) {
        if (pieces.Size() > n || pieces.Size() > kBound || pieces.Start() >= pieces.Size())
            std::abort();
        // Complete on a prefix: the whole input holds the same request.
        if (once != ERequestScan::Complete || whole.Size() != pieces.Size() || whole.Start() != pieces.Start())
            std::abort();
        const std::string_view request = all.substr(0, pieces.Size());
        XmlElementScan elements(kMaxAttributes, kMaxElements);
        XmlElementScan split(kMaxAttributes, kMaxElements);
        EXmlScan verdict = EXmlScan::Fits;
        EXmlScan splitVerdict = EXmlScan::Fits;
        std::size_t nBody = 0;
        for (const std::string_view piece : pieces.BodyPieces(request)) {
            if (piece.data() < request.data() || piece.data() + piece.size() > request.data() + request.size())
                std::abort();
            nBody += piece.size();
            verdict = elements.Feed(piece);
            for (std::size_t i = 0; i < piece.size(); i += nStep)
                splitVerdict = split.Feed(piece.substr(i, nStep));
        }
        if (verdict != splitVerdict || nBody > pieces.Size())
            std::abort();
    } else if (state != once) {
        std::abort();
    }
    return 0;
}
