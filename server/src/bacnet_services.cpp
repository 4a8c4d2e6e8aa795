/*
 * Builds and parses PDUs and their parts for property access and for device and object discovery.
 * Encoders give PduWriter one step per field; a step gets a span and returns the octets it wrote,
 * or 0 when the field does not fit. Decoders count the octets used and pass the rest to the next
 * codec. The Who-Is, I-Am and I-Have encoders write the PDU type and service choice first, while
 * their decoders start at the first tag after these two octets.
 */
#include "bacnet_services.h"

#include "bacnet_apdu.h"

#include <cstring>

namespace tessovane {

namespace {

// Decodes an optional context unsigned limit; gives the octets used (0 when absent) or -1.
// A limit above the largest instance counts as 0.
int DecodeLimit(InBuffer in, uint8_t tag, int32_t& limit) {
    uint32_t value = 0;
    const int n = DecodeContextUnsigned(in, tag, value);
    // The comparison is unsigned and comes before the cast, so 4294967295 gives 0 and not a
    // negative limit. An absent limit leaves the caller's value alone.
    if (n > 0)
        limit = value <= kMaxInstance ? static_cast<int32_t>(value) : 0;
    return n;
}

} // namespace

PduWriter& PduWriter::Octet(uint8_t value) {
    return Put([value](OutBuffer o) {
        if (o.empty())
            return 0;
        o[0] = value;
        return 1;
    });
}

PduWriter& PduWriter::Bytes(const uint8_t* data, std::size_t length) {
    // Nothing to copy is no failure, but a step that returned 0 would read as one, so empty data
    // has to leave before Put.
    if (length == 0)
        return *this;
    return Put([&](OutBuffer o) {
        if (o.size() < length)
            return 0;
        std::memcpy(o.data(), data, length);
        return static_cast<int>(length);
    });
}

int EncodeSimpleAck(OutBuffer out, uint8_t invokeId, uint8_t service) {
    return PduWriter(out).Octet(kPduSimpleAck).Octet(invokeId).Octet(service).Result();
}

// The class goes out before the code. With values up to 255 each takes a tag octet and one content
// octet, so the PDU is 3 + 2 + 2 = 7 octets long.
int EncodeErrorPdu(OutBuffer out, uint8_t invokeId, uint8_t service, uint32_t errorClass,
                   uint32_t errorCode) {
    return PduWriter(out)
        .Octet(kPduError)
        .Octet(invokeId)
        .Octet(service)
        .Put([&](OutBuffer o) { return EncodeApplicationEnumerated(o, errorClass); })
        .Put([&](OutBuffer o) { return EncodeApplicationEnumerated(o, errorCode); })
        .Result();
}

int EncodeRejectPdu(OutBuffer out, uint8_t invokeId, uint8_t reason) {
    return PduWriter(out).Octet(kPduReject).Octet(invokeId).Octet(reason).Result();
}

int EncodeAbortPdu(OutBuffer out, uint8_t invokeId, uint8_t reason, bool server) {
    // Bit 0 of the first octet tells the receiver that the abort comes from the server side of the
    // transaction.
    return PduWriter(out).Octet(server ? kPduAbort | 1 : kPduAbort).Octet(invokeId).Octet(reason).Result();
}

int EncodeComplexAckHeader(OutBuffer out, uint8_t invokeId, uint8_t service) {
    return PduWriter(out).Octet(kPduComplexAck).Octet(invokeId).Octet(service).Result();
}

int DecodeReadPropertyRequest(InBuffer in, ReadPropertyRequest& request, uint32_t& errorCode) {
    request = ReadPropertyRequest{};
    // Set ahead of each stage to the reason that a reject in that stage reports; 0 only on
    // success.
    errorCode = kErrorRejectMissingRequiredParameter;
    // The shortest request is a 5-octet object identifier, tag included, and a 2-octet property,
    // which makes 7.
    if (in.size() < 7)
        return kDecodeReject;
    errorCode = kErrorRejectInvalidTag;
    std::size_t used = 0;
    int n = DecodeContextObjectId(in, 0, request.object);
    if (n <= 0)
        return kDecodeReject;
    used += static_cast<std::size_t>(n);
    n = DecodeContextEnumerated(in.subspan(used), 1, request.property);
    if (n <= 0)
        return kDecodeReject;
    used += static_cast<std::size_t>(n);
    if (used < in.size()) {
        uint32_t index = 0;
        n = DecodeContextUnsigned(in.subspan(used), 2, index);
        if (n < 0)
            return kDecodeReject; // a [2] whose content is cut short
        // Another tag gives 0 here: it stays unused and is then rejected as one argument too many.
        if (n > 0) {
            request.arrayIndex = index;
            used += static_cast<std::size_t>(n);
        }
    }
    if (used < in.size()) {
        errorCode = kErrorRejectTooManyArguments;
        return kDecodeReject;
    }
    errorCode = 0;
    return static_cast<int>(used);
}

// Ends with tag 3 open: the caller appends the property value and the closing tag. With a property
// up to 255 and no index the head takes 3 + 5 + 2 + 1 = 11 octets.
int EncodeReadPropertyAckHead(OutBuffer out, uint8_t invokeId, const ReadPropertyRequest& request) {
    PduWriter w(out);
    w.Put([&](OutBuffer o) { return EncodeComplexAckHeader(o, invokeId, kServiceReadProperty); })
        .Put([&](OutBuffer o) { return EncodeContextObjectId(o, 0, request.object); })
        .Put([&](OutBuffer o) { return EncodeContextEnumerated(o, 1, request.property); });
    if (request.arrayIndex != kNoArrayIndex)
        w.Put([&](OutBuffer o) {
            return EncodeContextUnsigned(o, 2, static_cast<uint32_t>(request.arrayIndex));
        });
    return w.Put([](OutBuffer o) { return EncodeOpeningTag(o, 3); }).Result();
}

int DecodeReadAccessHead(InBuffer in, ObjectId& object, uint32_t& errorCode) {
    // Four octets or fewer count as a missing parameter; five can hold the object identifier, so
    // from there on an absent opening tag counts as an invalid tag.
    return DecodeAccessHead(in, 4, object, errorCode);
}

int DecodeAccessHead(InBuffer in, std::size_t tooShort, ObjectId& object, uint32_t& errorCode) {
    if (in.size() <= tooShort) {
        errorCode = kErrorRejectMissingRequiredParameter;
        return kDecodeReject;
    }
    errorCode = kErrorRejectInvalidTag;
    const int n = DecodeContextObjectId(in, 0, object);
    // The test for n <= 0 has to come first, because -1 cast to an unsigned offset would lie far
    // outside the data.
    if (n <= 0 || !IsOpeningTag(in.subspan(static_cast<std::size_t>(n)), 1))
        return kDecodeReject;
    errorCode = 0;
    return n + 1;
}

int DecodePropertyReference(InBuffer in, uint32_t& property, ArrayIndex& arrayIndex, uint32_t& errorCode) {
    arrayIndex = kNoArrayIndex;
    int n = DecodeContextEnumerated(in, 0, property);
    if (n <= 0) {
        // An empty or malformed reference counts as a missing parameter, and a different tag as an
        // invalid one.
        errorCode = n < 0 || in.empty() ? kErrorRejectMissingRequiredParameter : kErrorRejectInvalidTag;
        return kDecodeReject;
    }
    std::size_t used = static_cast<std::size_t>(n);
    uint32_t index = 0;
    // Without tag 1 this gives 0 and the rest is left to the caller; unlike in
    // DecodeReadPropertyRequest, octets after the reference are no error.
    n = DecodeContextUnsigned(in.subspan(used), 1, index);
    if (n < 0) {
        errorCode = kErrorRejectMissingRequiredParameter;
        return kDecodeReject;
    }
    if (n > 0) {
        arrayIndex = index;
        used += static_cast<std::size_t>(n);
    }
    errorCode = 0;
    return static_cast<int>(used);
}

int EncodeReadAccessResultHead(OutBuffer out, const ObjectId& object) {
    return PduWriter(out)
        .Put([&](OutBuffer o) { return EncodeContextObjectId(o, 0, object); })
        .Put([](OutBuffer o) { return EncodeOpeningTag(o, 1); })
        .Result();
}

// Writes tags 2 and 3, not the tags 0 and 1 that DecodePropertyReference reads, so the two are not
// a round trip.
int EncodePropertyReference(OutBuffer out, uint32_t property, ArrayIndex arrayIndex) {
    // The short path gives the same octets as the general one: 2 << 4 | 8 | 1 = 0x29, so property
    // 85 becomes 29 55. With less than two octets of room the general path reports the failure.
    if (property <= 0xFF && arrayIndex == kNoArrayIndex && out.size() >= 2) {
        out[0] = 0x29; // context tag 2, one octet: the most frequent reference, written directly
        out[1] = static_cast<uint8_t>(property);
        return 2;
    }
    PduWriter w(out);
    w.Put([&](OutBuffer o) { return EncodeContextEnumerated(o, 2, property); });
    if (arrayIndex != kNoArrayIndex)
        w.Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 3, static_cast<uint32_t>(arrayIndex)); });
    return w.Result();
}

int EncodeAccessError(OutBuffer out, uint32_t errorClass, uint32_t errorCode) {
    return PduWriter(out)
        .Put([](OutBuffer o) { return EncodeOpeningTag(o, 5); })
        .Put([&](OutBuffer o) { return EncodeApplicationEnumerated(o, errorClass); })
        .Put([&](OutBuffer o) { return EncodeApplicationEnumerated(o, errorCode); })
        .Put([](OutBuffer o) { return EncodeClosingTag(o, 5); })
        .Result();
}

int EncodeWhoIs(OutBuffer out, int32_t low, int32_t high) {
    PduWriter w(out);
    w.Octet(kPduUnconfirmedRequest).Octet(kServiceWhoIs);
    const auto inRange = [](int32_t v) { return v >= 0 && static_cast<uint32_t>(v) <= kMaxInstance; };
    // The limits go out as a pair or not at all. With low -1 and high 100 neither is written,
    // which asks every device.
    if (inRange(low) && inRange(high)) {
        w.Put([&](OutBuffer o) {
             return EncodeContextUnsigned(o, 0, static_cast<uint32_t>(low));
         }).Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 1, static_cast<uint32_t>(high)); });
    }
    return w.Result();
}

int DecodeWhoIs(InBuffer in, int32_t& low, int32_t& high) {
    low = high = kNoLimit;
    if (in.empty())
        return 0;
    // Data is present, so both limits are required and an absent one fails too. 09 00 19 64 gives
    // 0 to 100 and returns 4.
    const int a = DecodeLimit(in, 0, low);
    if (a <= 0)
        return kDecodeBadTag;
    const int b = DecodeLimit(in.subspan(static_cast<std::size_t>(a)), 1, high);
    if (b <= 0)
        return kDecodeBadTag;
    return a + b;
}

// The caller supplies just the instance; the object type is fixed to device. The vendor id is cut
// to 16 bits, the range DecodeIAm accepts.
int EncodeIAm(OutBuffer out, const IAmData& data) {
    return PduWriter(out)
        .Octet(kPduUnconfirmedRequest)
        .Octet(kServiceIAm)
        .Put([&](OutBuffer o) {
            return EncodeApplicationObjectId(o, ObjectId{kObjectTypeDevice, data.deviceInstance});
        })
        .Put([&](OutBuffer o) { return EncodeApplicationUnsigned(o, data.maxApdu); })
        .Put([&](OutBuffer o) { return EncodeApplicationEnumerated(o, data.segmentation); })
        .Put([&](OutBuffer o) { return EncodeApplicationUnsigned(o, data.vendorId & 0xFFFF); })
        .Result();
}

// Fields are stored as they are read, so after kDecodeBadTag the first ones may already be
// overwritten.
int DecodeIAm(InBuffer in, IAmData& data) {
    std::size_t used = 0;
    ObjectId device;
    int n = DecodeApplicationObjectId(in, device);
    if (n <= 0 || device.type != kObjectTypeDevice)
        return kDecodeBadTag;
    data.deviceInstance = device.instance;
    used += static_cast<std::size_t>(n);
    n = DecodeApplicationUnsigned(in.subspan(used), data.maxApdu);
    if (n <= 0)
        return kDecodeBadTag;
    used += static_cast<std::size_t>(n);
    n = DecodeApplicationEnumerated(in.subspan(used), data.segmentation);
    if (n <= 0 || data.segmentation >= 4)
        return kDecodeBadTag;
    used += static_cast<std::size_t>(n);
    n = DecodeApplicationUnsigned(in.subspan(used), data.vendorId);
    if (n <= 0 || data.vendorId >= 65536)
        return kDecodeBadTag;
    return static_cast<int>(used) + n;
}

int DecodeWhoHas(InBuffer in, WhoHasRequest& request) {
    request = WhoHasRequest{};
    std::size_t used = 0;
    // The limits are optional, but tag 0 makes tag 1 required.
    if (IsContextTag(in, 0)) {
        const int a = DecodeLimit(in, 0, request.low);
        if (a <= 0)
            return kDecodeBadTag;
        used += static_cast<std::size_t>(a);
        const int b = DecodeLimit(in.subspan(used), 1, request.high);
        if (b <= 0)
            return kDecodeBadTag;
        used += static_cast<std::size_t>(b);
    }
    const InBuffer rest = in.subspan(used);
    int n = DecodeContextObjectId(rest, 2, request.object);
    // Only an absent tag 2 leads to the name; a malformed object identifier gives -1 and must not
    // be taken as a search by name.
    if (n == 0) {
        n = DecodeContextCharacterString(rest, 3, request.name);
        request.byName = n > 0;
    }
    if (n <= 0)
        return kDecodeBadTag;
    return static_cast<int>(used) + n;
}

int EncodeIHave(OutBuffer out, const IHaveData& data) {
    return PduWriter(out)
        .Octet(kPduUnconfirmedRequest)
        .Octet(kServiceIHave)
        .Put([&](OutBuffer o) { return EncodeApplicationObjectId(o, data.device); })
        .Put([&](OutBuffer o) { return EncodeApplicationObjectId(o, data.object); })
        .Put([&](OutBuffer o) { return EncodeApplicationCharacterString(o, data.name); })
        .Result();
}

int DecodeIHave(InBuffer in, IHaveData& data) {
    std::size_t used = 0;
    int n = DecodeApplicationObjectId(in, data.device);
    // The first identifier has to name a device; the second may be of any type.
    if (n <= 0 || data.device.type != kObjectTypeDevice)
        return kDecodeBadTag;
    used += static_cast<std::size_t>(n);
    n = DecodeApplicationObjectId(in.subspan(used), data.object);
    if (n <= 0)
        return kDecodeBadTag;
    used += static_cast<std::size_t>(n);
    n = DecodeApplicationCharacterString(in.subspan(used), data.name);
    if (n <= 0)
        return kDecodeBadTag;
    return static_cast<int>(used) + n;
}

} // namespace tessovane
