/*
 * Computes an MD5 digest from a message that may arrive in pieces of any size. Update collects the
 * bytes into blocks of 64 and Transform mixes each full block into the four state words; Final
 * pads the message, appends its bit length and writes the state out. The bit count in m_Count also
 * tells how full m_Buffer is, so the two must change together. The constructor and Final both
 * leave the object ready for the first Update of a message.
 */
#include "md5_hasher.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint32_t RotateLeft(uint32_t x, int n) {
    // n must lie between 1 and 31, as a shift by 32 is undefined; the amounts in kShift do.
    // RotateLeft(0x80000001, 4) gives 0x00000018.
    return (x << n) | (x >> (32 - n));
}

// The sine-derived constants of the 64 steps.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Shift amounts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Step I of the 64: a := b + ((a + F(b, c, d) + x[k] + T[I]) <<< s), with the round's function F, word
// index k and shift s known at compile time, so that the whole transform unrolls.
template <int I> inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t* x) {
    constexpr int nRound = I / 16;
    // Rounds 0 and 1 are bitwise choices written without a NOT: round 0 takes the bit of c where b
    // is 1 and that of d elsewhere, round 1 the bit of b where d is 1 and that of c elsewhere.
    uint32_t f;
    if constexpr (nRound == 0)
        f = d ^ (b & (c ^ d));
    else if constexpr (nRound == 1)
        f = c ^ (d & (b ^ c));
    else if constexpr (nRound == 2)
        f = b ^ c ^ d;
    else
        f = c ^ (b | ~d);
    // Each round reads all 16 words once, in its own order. Step 17, for example, is in round 1
    // and takes word (5 * 17 + 1) % 16 = 6 with shift kShift[1][1] = 9.
    constexpr int k = nRound == 0   ? I
                      : nRound == 1 ? (5 * I + 1) % 16
                      : nRound == 2 ? (3 * I + 5) % 16
                                    : (7 * I) % 16;
    a = b + RotateLeft(a + f + kT[I] + x[k], kShift[nRound][I % 4]);
}

// Four steps, the roles of the state words turning by one each step.
template <int I>
inline void FourSteps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
    // After four steps each word is back in its first role, so the next group can be called with
    // the same argument order.
    Step<I>(a, b, c, d, x);
    Step<I + 1>(d, a, b, c, x);
    Step<I + 2>(c, d, a, b, x);
    Step<I + 3>(b, c, d, a, x);
}

void Encode(uint8_t* pOut, const uint32_t* pIn, size_t nWords) {
    // Low byte first, whatever the machine's byte order: 0x67452301 is written as 01 23 45 67.
    for (size_t i = 0; i < nWords; ++i) {
        pOut[4 * i] = static_cast<uint8_t>(pIn[i]);
        pOut[4 * i + 1] = static_cast<uint8_t>(pIn[i] >> 8);
        pOut[4 * i + 2] = static_cast<uint8_t>(pIn[i] >> 16);
        pOut[4 * i + 3] = static_cast<uint8_t>(pIn[i] >> 24);
    }
}

template <std::size_t... G>
inline void Steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x,
                  std::index_sequence<G...>) {
    (FourSteps<4 * static_cast<int>(G)>(a, b, c, d, x), ...);
}

} // namespace

CMd5Hasher::CMd5Hasher() {
    Init();
}

CMd5Hasher::~CMd5Hasher() = default;

void CMd5Hasher::Init() {
    m_State[0] = 0x67452301;
    m_State[1] = 0xefcdab89;
    m_State[2] = 0x98badcfe;
    m_State[3] = 0x10325476;
    m_Count[0] = m_Count[1] = 0;
    std::memset(m_Buffer, 0, sizeof m_Buffer);
    std::memset(m_Padding, 0, sizeof m_Padding);
    // Padding is one set bit followed by zeros, so only the first byte differs from 0.
    m_Padding[0] = 0x80;
}

void CMd5Hasher::Update(const void* pData, size_t nLength) {
    const auto* pBytes = static_cast<const uint8_t*>(pData);
    // Bytes waiting in m_Buffer: after 100 bytes the count is 800 bits, and 100 & 0x3f is 36.
    size_t nIndex = (m_Count[0] >> 3) & 0x3f;
    // Both halves are joined so that a carry out of the low word reaches the high one.
    const uint64_t nBits = (static_cast<uint64_t>(m_Count[1]) << 32 | m_Count[0]) + (uint64_t(nLength) << 3);
    m_Count[0] = static_cast<uint32_t>(nBits);
    m_Count[1] = static_cast<uint32_t>(nBits >> 32);

    const size_t nPartLength = 64 - nIndex;
    size_t i = 0;
    if (nLength >= nPartLength) {
        std::memcpy(m_Buffer + nIndex, pBytes, nPartLength);
        Transform(m_Buffer);
        // Whole blocks are hashed straight from the caller's memory. With 10 bytes waiting and 200
        // arriving, 54 fill the buffer, the blocks at 54 and 118 follow, and the last 18 bytes are
        // kept.
        for (i = nPartLength; i + 63 < nLength; i += 64)
            Transform(pBytes + i);
        nIndex = 0;
    }
    if (nLength > i)
        std::memcpy(m_Buffer + nIndex, pBytes + i, nLength - i);
}

void CMd5Hasher::Final(uint8_t digest[16]) {
    uint8_t bits[8];
    // The length must be encoded before the padding goes in, because Update counts the padding
    // too.
    Encode(bits, m_Count, 2);
    const size_t nIndex = (m_Count[0] >> 3) & 0x3f;
    // Pads to 56 bytes within a block, leaving 8 for the length, and adds at least one byte: 55
    // waiting bytes need 1, while 56 need 64 and spill into another block.
    const size_t nPadLength = nIndex < 56 ? 56 - nIndex : 120 - nIndex;
    uint8_t padding[64];
    std::memcpy(padding, m_Padding, sizeof padding);
    Update(padding, nPadLength);
    Update(bits, 8);
    Encode(digest, m_State, 4);

    // Nothing of the message stays behind in the object.
    std::memset(m_State, 0, sizeof m_State);
    std::memset(m_Count, 0, sizeof m_Count);
    std::memset(m_Buffer, 0, sizeof m_Buffer);
    Init();
}

void CMd5Hasher::Transform(const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;

    uint32_t a = m_State[0], b = m_State[1], c = m_State[2], d = m_State[3];
    Steps(a, b, c, d, x, std::make_index_sequence<16>());
    // Adding to the old state chains this block to the ones before it.
    m_State[0] += a;
    m_State[1] += b;
    m_State[2] += c;
    m_State[3] += d;
}
