#include "md5_hasher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const uint8_t digest[16]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string strHex;
    for (int i = 0; i < 16; ++i) {
        strHex += kDigits[digest[i] >> 4];
        strHex += kDigits[digest[i] & 15];
    }
    return strHex;
}

std::string Digest(CMd5Hasher& hasher, const std::string& strMessage) {
    hasher.Update(strMessage.data(), strMessage.size());
    uint8_t digest[16];
    hasher.Final(digest);
    return Hex(digest);
}

struct RfcCase {
    const char* pMessage;
    const char* pDigest;
};

// The test suite of RFC 1321, appendix A.5.
const RfcCase kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Hasher, ReproducesTheRfcSuiteWithOneObjectForAllMessages) {
    // One object for the whole suite: Final leaves it ready for the next message.
    CMd5Hasher hasher;
    for (const RfcCase& c : kRfcSuite)
        EXPECT_EQ(Digest(hasher, c.pMessage), c.pDigest) << '"' << c.pMessage << '"';
}

TEST(Md5Hasher, GivesTheSameDigestWhateverThePiecesTheMessageComesIn) {
    // Lengths around the block (64) and padding (56) limits, in pieces that cross block boundaries.
    for (size_t nLength : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 4099u}) {
        std::string strMessage(nLength, '\0');
        for (size_t i = 0; i < nLength; ++i)
            strMessage[i] = static_cast<char>(i * 7 + 3);
        CMd5Hasher whole;
        const std::string strExpected = Digest(whole, strMessage);
        for (size_t nPiece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
            CMd5Hasher hasher;
            for (size_t i = 0; i < nLength; i += nPiece)
                hasher.Update(strMessage.data() + i, std::min(nPiece, nLength - i));
            uint8_t digest[16];
            hasher.Final(digest);
            EXPECT_EQ(Hex(digest), strExpected) << "length " << nLength << ", pieces of " << nPiece;
        }
    }
    // A million 'a', fed in pieces: the count of bits grows past what fits one 32-bit word of bytes.
    CMd5Hasher hasher;
    const std::string strChunk(1000, 'a');
    for (int i = 0; i < 1000; ++i)
        hasher.Update(strChunk.data(), strChunk.size());
    uint8_t digest[16];
    hasher.Final(digest);
    EXPECT_EQ(Hex(digest), "7707d6ae4e027c70eea2a935c2296f21");
}

} // namespace
