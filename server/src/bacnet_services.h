// Codecs of the service requests and acknowledgements that the server answers or sends, and the PDU
// encoders that every handler shares.
//
// Decoders take the service request (the octets after the service choice) and return the octets used
// or a negative status; with kDecodeReject they also leave the error code whose Reject reason the
// handler sends (invalid-tag, missing-required-parameter or too-many-arguments).
#pragma once

#include "bacnet_encoding.h"
#include "bacnet_values.h"

#include <cstddef>
#include <cstdint>

namespace tessovane {

enum DecodeStatus : int {
    kDecodeBadTag = -1,         // a tag was not where it must be
    kDecodeMissingClosing = -2, // a closing tag is missing
    kDecodeReject = -3,         // reject with the error code left by the decoder
    kDecodeBadPriority = -5,    // a write priority outside 1-16
};

// Special property identifiers of ReadPropertyMultiple and the ones the handlers treat apart.
enum : uint32_t {
    kPropertyAll = 8,
    kPropertyRequired = 105,
    kPropertyOptional = 80,
};

inline constexpr int32_t kNoLimit = -1;

// Appends encodings one after another; an encoding that does not fit spoils the whole (Result() is 0).
class PduWriter {
public:
    explicit PduWriter(OutBuffer out) : m_out(out) {}
    template <class F> PduWriter& Put(F&& encode) {
        if (m_ok) {
            const int n = encode(m_out.subspan(m_used));
            if (n <= 0)
                m_ok = false;
            else
                m_used += static_cast<std::size_t>(n);
        }
        return *this;
    }
    PduWriter& Octet(uint8_t value);
    PduWriter& Bytes(const uint8_t* data, std::size_t length);
    int Result() const { return m_ok ? static_cast<int>(m_used) : 0; }

private:
    OutBuffer m_out;
    std::size_t m_used = 0;
    bool m_ok = true;
};

// ---- PDU encoders ----
int EncodeSimpleAck(OutBuffer out, uint8_t invokeId, uint8_t service);
int EncodeErrorPdu(OutBuffer out, uint8_t invokeId, uint8_t service, uint32_t errorClass, uint32_t errorCode);
int EncodeRejectPdu(OutBuffer out, uint8_t invokeId, uint8_t reason);
// Every Abort that the server sends has the server bit set (0x71).
int EncodeAbortPdu(OutBuffer out, uint8_t invokeId, uint8_t reason, bool server = true);
int EncodeComplexAckHeader(OutBuffer out, uint8_t invokeId, uint8_t service);

// ---- ReadProperty ----
struct ReadPropertyRequest {
    ObjectId object;
    uint32_t property = 0;
    ArrayIndex arrayIndex = kNoArrayIndex;
};
int DecodeReadPropertyRequest(InBuffer in, ReadPropertyRequest& request, uint32_t& errorCode);
// Complex-ACK header, [0] object, [1] property, [2] index unless none, opening [3]; the caller appends
// the value and the closing [3].
int EncodeReadPropertyAckHead(OutBuffer out, uint8_t invokeId, const ReadPropertyRequest& request);

// ---- ReadPropertyMultiple ----
// The head of one object's read access list: [0] object identifier followed by opening [1].
int DecodeReadAccessHead(InBuffer in, ObjectId& object, uint32_t& errorCode);
// The head of one object's read or write access list; a rest of no more than tooShort octets misses a
// required parameter.
int DecodeAccessHead(InBuffer in, std::size_t tooShort, ObjectId& object, uint32_t& errorCode);
// One property reference: [0] property, optional [1] array index.
int DecodePropertyReference(InBuffer in, uint32_t& property, ArrayIndex& arrayIndex, uint32_t& errorCode);
// Pieces of the ReadPropertyMultiple-ACK after its complex-ACK header.
int EncodeReadAccessResultHead(OutBuffer out, const ObjectId& object);             // [0] + opening [1]
int EncodePropertyReference(OutBuffer out, uint32_t property, ArrayIndex arrayIndex); // [2] + [3]
int EncodeAccessError(OutBuffer out, uint32_t errorClass, uint32_t errorCode); // opening [5] .. closing [5]

// ---- Who-Is / I-Am / Who-Has / I-Have ----
// Limits are -1 when absent; a received limit above 4194303 counts as 0. The encoder writes them only
// when both lie in 0..4194303.
int EncodeWhoIs(OutBuffer out, int32_t low, int32_t high);
int DecodeWhoIs(InBuffer in, int32_t& low, int32_t& high);

struct IAmData {
    uint32_t deviceInstance = 0;
    uint32_t maxApdu = 0;
    uint32_t segmentation = 3;
    uint32_t vendorId = 0;
};
int EncodeIAm(OutBuffer out, const IAmData& data);
int DecodeIAm(InBuffer in, IAmData& data);

struct WhoHasRequest {
    int32_t low = kNoLimit;
    int32_t high = kNoLimit;
    bool byName = false;
    ObjectId object;
    CharacterString name;
};
int DecodeWhoHas(InBuffer in, WhoHasRequest& request);

struct IHaveData {
    ObjectId device;
    ObjectId object;
    CharacterString name;
};
int EncodeIHave(OutBuffer out, const IHaveData& data);
int DecodeIHave(InBuffer in, IHaveData& data);

} // namespace tessovane
