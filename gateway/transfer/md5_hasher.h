// The MD5 message digest (RFC 1321). The upload sends the digest of the project text with it, so that
// the gateway can check what it received.
#pragma once

#include <cstddef>
#include <cstdint>

class CMd5Hasher {
public:
    CMd5Hasher();
    virtual ~CMd5Hasher();
    CMd5Hasher(const CMd5Hasher&) = delete;
    CMd5Hasher& operator=(const CMd5Hasher&) = delete;

    // Starts a new message.
    void Init();
    // Adds bytes to the message.
    void Update(const void* pData, size_t nLength);
    // Writes the 16 digest bytes and starts a new message, so the object is ready for the next one.
    void Final(uint8_t digest[16]);

private:
    void Transform(const uint8_t block[64]);

    uint32_t m_State[4];
    uint32_t m_Count[2]; // bits hashed so far, low word first
    uint8_t m_Buffer[64];
    uint8_t m_Padding[64];
};
