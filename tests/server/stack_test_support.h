// Helpers of the protocol-stack tests: a datalink that records what the server sends, and builders of
// request octets.
#pragma once

#include "bacnet_datalink.h"
#include "bacnet_npdu.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tessovane::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The four octets of an object identifier.
inline Bytes ObjectIdOctets(uint32_t type, uint32_t instance) {
    const uint32_t v = type << 22 | (instance & 0x3FFFFF);
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// A context tag n with an unsigned or enumerated value in the fewest octets.
inline Bytes ContextUnsigned(uint8_t tag, uint32_t value) {
    Bytes content;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (value >> shift || !content.empty() || shift == 0)
            content.push_back(static_cast<uint8_t>(value >> shift));
    Bytes out{static_cast<uint8_t>(tag << 4 | 0x08 | content.size())};
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes ContextObjectId(uint8_t tag, uint32_t type, uint32_t instance) {
    return Cat({{static_cast<uint8_t>(tag << 4 | 0x08 | 4)}, ObjectIdOctets(type, instance)});
}

// A confirmed request header: no segmentation, max-APDU code as given (5 = 1476 octets).
inline Bytes ConfirmedHeader(uint8_t service, uint8_t invokeId = 1, uint8_t maxApduCode = 5) {
    return {0x00, maxApduCode, invokeId, service};
}

inline Bytes ReadPropertyRequest(uint32_t type, uint32_t instance, uint32_t property, int64_t index = -1,
                                 uint8_t maxApduCode = 5) {
    Bytes out = Cat({ConfirmedHeader(12, 1, maxApduCode), ContextObjectId(0, type, instance),
                     ContextUnsigned(1, property)});
    if (index >= 0)
        out = Cat({out, ContextUnsigned(2, static_cast<uint32_t>(index))});
    return out;
}

// A datalink that keeps every NPDU the server sends.
class RecordingDatalink : public Datalink {
public:
    struct Frame {
        BacnetAddress destination;
        Bytes npdu;
        // The APDU after the network header.
        Bytes Apdu() const {
            BacnetAddress source, destination;
            NpciData npci;
            const int header = DecodeNpdu(npdu.data(), npdu.size(), source, destination, npci);
            return header < 0 ? Bytes{} : Bytes(npdu.begin() + header, npdu.end());
        }
    };

    int Send(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length) override {
        sent.push_back({destination, Bytes(npdu, npdu + length)});
        return static_cast<int>(length);
    }
    Reception Receive(BacnetAddress&, uint8_t*, std::size_t, unsigned) override { return {}; }
    BacnetAddress MyAddress() const override { return MacToAddress({127, 0, 0, 2, 0xBA, 0xC0}, 0); }
    BacnetAddress BroadcastAddress() const override {
        return MacToAddress({127, 255, 255, 255, 0xBA, 0xC0}, kBroadcastNetwork);
    }

    std::vector<Frame> sent;
};

// The requester of the tests.
inline BacnetAddress Client() {
    return MacToAddress({127, 0, 0, 3, 0xBA, 0xC0}, 0);
}

// Hands one APDU to the network layer as a local NPDU from Client().
inline void Deliver(const Bytes& apdu, bool expectingReply = true) {
    Bytes npdu{0x01, static_cast<uint8_t>(expectingReply ? 0x04 : 0x00)};
    npdu.insert(npdu.end(), apdu.begin(), apdu.end());
    HandleNpdu(Client(), npdu.data(), npdu.size());
}

} // namespace tessovane::test
