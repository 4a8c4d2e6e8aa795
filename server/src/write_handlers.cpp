/*
 * Turns the two write requests into calls of WritePropertyDispatch and answers with an
 * acknowledgement, error, reject or abort. The decoders walk a request with a running count of the
 * octets used and fill one WritePropertyData, which also brings the error class and code back when
 * a write is refused. HandleWriteProperty decodes the whole request before it writes.
 * HandleWritePropertyMultiple decodes and writes in turn, value by value, so a reject for a
 * malformed later part can follow writes that have already been made.
 */
#include "write_handlers.h"

#include "object_type_table.h"
#include "replies.h"

#include <cstring>

namespace tessovane {

namespace {

constexpr uint8_t kMaxPriority = 16;

// Copies the value between an opening tag n at the start of in and its closing tag into data. Gives
// the octets of both tags and the value, -1 when the closing tag is missing, -2 when the value is
// longer than one APDU.
int CopyTaggedValue(InBuffer in, WritePropertyData& data) {
    const int length = ValueLength(in);
    if (length < 0)
        return -1;
    // A negative length has to be ruled out before the cast, which would turn it into a huge size.
    // This bound is what keeps the memcpy inside data.value.
    if (static_cast<std::size_t>(length) > sizeof data.value)
        return -2;
    // Starts one octet in, past the opening tag. A value of 5 octets is taken from in[1] to in[5]
    // and the result is 7; an empty value copies nothing and gives 2.
    std::memcpy(data.value, in.data() + 1, static_cast<std::size_t>(length));
    data.valueLength = static_cast<std::size_t>(length);
    return length + 2; // the opening and the closing tag take one octet each
}

// An optional context array index: octets used (0 when absent) or -1.
int DecodeOptionalIndex(InBuffer in, uint8_t tag, ArrayIndex& arrayIndex) {
    // Set before the tag is looked at, so an absent index leaves a defined value and the 0
    // returned adds nothing to the caller's count.
    arrayIndex = kNoArrayIndex;
    if (!IsContextTag(in, tag))
        return 0;
    uint32_t index = 0;
    const int n = DecodeContextUnsigned(in, tag, index);
    // The tag has been seen by now, so 0 octets is a failure too; passed on as 0 it would read as
    // an absent index.
    if (n <= 0)
        return -1;
    arrayIndex = index;
    return n;
}

// An optional context priority: octets used (0 when absent, priority 16), -1 on a bad tag, -2 for a
// priority outside 1-16.
int DecodeOptionalPriority(InBuffer in, uint8_t tag, uint8_t& priority) {
    priority = kMaxPriority;
    if (!IsContextTag(in, tag))
        return 0;
    uint32_t value = 0;
    const int n = DecodeContextUnsigned(in, tag, value);
    if (n <= 0)
        return -1;
    // Compared while still 32 bits wide: cast first, 257 would become 1 and pass as a valid
    // priority.
    if (value == 0 || value > kMaxPriority)
        return -2;
    priority = static_cast<uint8_t>(value);
    return n;
}

// Both value decoders start here, so an array index or priority from one value cannot carry over
// to the next one decoded into the same structure. The object type and instance are left alone,
// and the value octets stay but count for nothing with a length of 0. The error pair starts as
// unknown object.
void ResetRequest(WritePropertyData& data) {
    data.property = 0;
    data.arrayIndex = kNoArrayIndex;
    data.valueLength = 0;
    data.priority = kMaxPriority;
    data.errorClass = kErrorClassObject;
    data.errorCode = kErrorUnknownObject;
}

} // namespace

int DecodeWritePropertyRequest(InBuffer in, WritePropertyData& data) {
    ResetRequest(data);
    ObjectId object;
    int n = DecodeContextObjectId(in, 0, object);
    if (n <= 0)
        return kDecodeBadTag;
    std::size_t used = static_cast<std::size_t>(n);
    data.objectType = object.type;
    data.instance = object.instance;
    n = DecodeContextEnumerated(in.subspan(used), 1, data.property);
    if (n <= 0)
        return kDecodeBadTag;
    used += static_cast<std::size_t>(n);
    // Optional parts may give 0, so only a negative result is an error here, while the required
    // parts above also fail on 0.
    n = DecodeOptionalIndex(in.subspan(used), 2, data.arrayIndex);
    if (n < 0)
        return kDecodeBadTag;
    used += static_cast<std::size_t>(n);
    // CopyTaggedValue skips its first octet without looking at it, so the opening tag has to be
    // confirmed first.
    if (!IsOpeningTag(in.subspan(used), 3))
        return kDecodeBadTag;
    n = CopyTaggedValue(in.subspan(used), data);
    if (n == -1)
        return kDecodeMissingClosing;
    // What is left is -2, a value too long for the buffer, which is reported as a bad tag.
    if (n < 0)
        return kDecodeBadTag;
    used += static_cast<std::size_t>(n);
    n = DecodeOptionalPriority(in.subspan(used), 4, data.priority);
    if (n == -2)
        return kDecodeBadPriority;
    if (n < 0)
        return kDecodeBadTag;
    // With an object identifier of 5 octets, a property of 2, no index, a 5-octet value between
    // its tags and a priority of 2, used runs 5, 7, 7, 14 and the result is 16.
    return static_cast<int>(used + static_cast<std::size_t>(n));
}

int DecodeWriteAccessHead(InBuffer in, ObjectId& object, uint32_t& errorCode) {
    return DecodeAccessHead(in, 5, object, errorCode);
}

int DecodeWritePropertyValue(InBuffer in, WritePropertyData& data, uint32_t& errorCode) {
    ResetRequest(data);
    // Set ahead of the decoding so that each early return already carries a reason: no octets at
    // all means a missing parameter, anything else a bad tag.
    errorCode = in.empty() ? kErrorRejectMissingRequiredParameter : kErrorRejectInvalidTag;
    int n = DecodeContextEnumerated(in, 0, data.property);
    if (n <= 0)
        return kDecodeReject;
    std::size_t used = static_cast<std::size_t>(n);
    errorCode = kErrorRejectInvalidTag;
    n = DecodeOptionalIndex(in.subspan(used), 1, data.arrayIndex);
    if (n < 0)
        return kDecodeReject;
    used += static_cast<std::size_t>(n);
    if (!IsOpeningTag(in.subspan(used), 2))
        return kDecodeReject;
    n = CopyTaggedValue(in.subspan(used), data);
    if (n < 0)
        return kDecodeReject;
    used += static_cast<std::size_t>(n);
    n = DecodeOptionalPriority(in.subspan(used), 3, data.priority);
    // Unlike in DecodeWritePropertyRequest, a priority outside its range is not told apart here:
    // it is rejected as an invalid tag, like a value that is too long or not closed.
    if (n < 0)
        return kDecodeReject;
    errorCode = 0;
    return static_cast<int>(used + static_cast<std::size_t>(n));
}

int EncodeWritePropertyMultipleError(OutBuffer out, uint8_t invokeId, const WritePropertyData& failed) {
    const uint8_t head[] = {kPduError, invokeId, kServiceWritePropertyMultiple};
    if (out.size() < sizeof head)
        return 0;
    std::memcpy(out.data(), head, sizeof head);
    std::size_t used = sizeof head;
    // Adds an encoder's octets to used, or gives false when it wrote none. The && chain below
    // depends on this: each subspan is taken only after the put before it has moved used, and the
    // first failure stops the rest.
    const auto put = [&](int n) {
        if (n <= 0)
            return false;
        used += static_cast<std::size_t>(n);
        return true;
    };
    const ObjectId object{static_cast<uint16_t>(failed.objectType), failed.instance};
    // Context 0 encloses the error class and code, context 1 the object, property and, if the
    // write had one, the array index.
    const bool ok =
        put(EncodeOpeningTag(out.subspan(used), 0)) &&
        put(EncodeApplicationEnumerated(out.subspan(used), failed.errorClass)) &&
        put(EncodeApplicationEnumerated(out.subspan(used), failed.errorCode)) &&
        put(EncodeClosingTag(out.subspan(used), 0)) && put(EncodeOpeningTag(out.subspan(used), 1)) &&
        put(EncodeContextObjectId(out.subspan(used), 0, object)) &&
        put(EncodeContextEnumerated(out.subspan(used), 1, failed.property)) &&
        (failed.arrayIndex == kNoArrayIndex ||
         put(EncodeContextUnsigned(out.subspan(used), 2, static_cast<uint32_t>(failed.arrayIndex)))) &&
        put(EncodeClosingTag(out.subspan(used), 1));
    return ok ? static_cast<int>(used) : 0;
}

void HandleWriteProperty(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                         const ConfirmedRequestHeader& header) {
    if (RefuseSegmented(source, header))
        return;
    WritePropertyData data;
    // Every decoding failure, a bad priority included, ends in the same abort; the particular code
    // is not passed on.
    if (DecodeWritePropertyRequest(InBuffer(request, length), data) < 0) {
        SendAbort(source, header.invokeId, 0); // reason other
        return;
    }
    if (!WritePropertyDispatch(data)) {
        SendError(source, header.invokeId, kServiceWriteProperty, data.errorClass, data.errorCode);
        return;
    }
    SendSimpleAck(source, header.invokeId, kServiceWriteProperty);
}

void HandleWritePropertyMultiple(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                                 const ConfirmedRequestHeader& header) {
    if (RefuseSegmented(source, header))
        return;
    const InBuffer in(request, length);
    WritePropertyData data;
    uint32_t code = 0;
    std::size_t offset = 0;
    // The test comes last so that an empty request still reaches DecodeWriteAccessHead instead of
    // being acknowledged unread.
    do {
        ObjectId object;
        int n = DecodeWriteAccessHead(in.subspan(offset), object, code);
        if (n < 0)
            return SendReject(source, header.invokeId, RejectReasonOf(code));
        offset += static_cast<std::size_t>(n);
        while (!IsClosingTag(in.subspan(offset), 1)) {
            n = DecodeWritePropertyValue(in.subspan(offset), data, code);
            if (n < 0)
                return SendReject(source, header.invokeId, RejectReasonOf(code));
            offset += static_cast<std::size_t>(n);
            // The value decoder knows nothing of the object, so the head's identifier is filled in
            // for the dispatch and for the error reply, which names the object from data.
            data.objectType = object.type;
            data.instance = object.instance;
            // Each value is written at once; the first refusal ends the request, and what was written
            // before it stays written.
            if (!WritePropertyDispatch(data)) {
                // Large enough for the longest error: 3 octets of head, 4 enclosing tags and five
                // fields of at most 5 octets each make 32.
                uint8_t apdu[48];
                return SendApdu(source, apdu,
                                EncodeWritePropertyMultipleError(OutBuffer(apdu), header.invokeId, data));
            }
        }
        ++offset; // the closing tag [1]
    } while (offset < length);
    SendSimpleAck(source, header.invokeId, kServiceWritePropertyMultiple);
}

} // namespace tessovane
