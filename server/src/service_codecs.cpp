/*
 * Translates service parameters between their tagged octets and request records. The decoders walk
 * the input with a Reader and give the number of octets used, or a negative code; after a failure
 * the record may be partly filled and must not be used. Required items go through Take, while
 * optional ones call the decoder directly, where 0 means absent and a negative result means
 * malformed. The encoders chain their items through a PduWriter and return its result.
 * DecodeReadRange also works out how much room the reply of EncodeReadRangeAck needs around its
 * items.
 */
#include "service_codecs.h"

#include "bacnet_apdu.h"

namespace tessovane {

namespace {

// Reads tagged items one after another; any failure spoils the rest.
class Reader {
public:
    explicit Reader(InBuffer in) : m_in(in) {}
    // m_used must stay within the input, as subspan requires; so advance only by lengths that a
    // decoder has reported for this same rest.
    InBuffer Rest() const { return m_in.subspan(m_used); }
    bool AtEnd() const { return m_used >= m_in.size(); }
    std::size_t Used() const { return m_used; }
    // Runs decode on the rest; true when it read something (n > 0).
    template <class F> bool Take(F&& decode) {
        const int n = decode(Rest());
        // An absent item (0) fails just like a malformed one, and the position stays where it was.
        if (n <= 0)
            return false;
        m_used += static_cast<std::size_t>(n);
        return true;
    }
    void Advance(int n) { m_used += static_cast<std::size_t>(n); }
    // Consumes the one tag octet only when it is there, so a caller can try several tags in turn
    // at the same position.
    bool Opening(uint8_t tag) { return Skip(IsOpeningTag(Rest(), tag)); }
    bool Closing(uint8_t tag) { return Skip(IsClosingTag(Rest(), tag)); }

private:
    bool Skip(bool present) {
        if (present)
            ++m_used;
        return present;
    }
    InBuffer m_in;
    std::size_t m_used = 0;
};

// The octets of the tag that carries value as an unsigned (or enumerated) in context tag `tag`.
std::size_t ContextUnsignedSize(uint8_t tag, uint32_t value) {
    // A tag number below 15 takes one octet and the value one to four: 85 needs 2 octets in all,
    // 300 needs 3.
    uint8_t scratch[8];
    return static_cast<std::size_t>(EncodeContextUnsigned(OutBuffer(scratch), tag, value));
}

} // namespace

int DecodeSubscribeCov(InBuffer in, SubscribeCovRequest& request, uint32_t& errorCode) {
    request = SubscribeCovRequest{};
    if (in.empty()) {
        errorCode = kErrorRejectMissingRequiredParameter;
        return kDecodeReject;
    }
    // Set in advance for every refusal below and cleared only once the whole request has been
    // accepted.
    errorCode = kErrorRejectInvalidTag;
    Reader r(in);
    if (!r.Take([&](InBuffer b) { return DecodeContextUnsigned(b, 0, request.processId); }) ||
        !r.Take([&](InBuffer b) { return DecodeContextObjectId(b, 1, request.object); }))
        return kDecodeReject;
    // Whether this is a cancellation depends on tag 2 alone: a request that ends after the two
    // identifiers stays one, and a decoded tag 2 makes it a subscription.
    request.cancellation = true;
    if (!r.AtEnd()) {
        const int n = DecodeContextBoolean(r.Rest(), 2, request.issueConfirmed);
        if (n < 0)
            return kDecodeReject;
        if (n > 0) {
            request.cancellation = false;
            r.Advance(n);
        }
    }
    if (!r.AtEnd()) {
        const int n = DecodeContextUnsigned(r.Rest(), 3, request.lifetime);
        // Unlike at tag 2, a result of 0 is refused: octets remain, and they belong to neither
        // optional item.
        if (n <= 0)
            return kDecodeReject;
        r.Advance(n);
    }
    if (!r.AtEnd())
        return kDecodeReject;
    errorCode = 0;
    return static_cast<int>(r.Used());
}

int EncodeCovNotification(OutBuffer out, bool confirmed, uint8_t invokeId,
                          const CovNotification& notification) {
    PduWriter w(out);
    // The invoke id goes out only in the confirmed form; the unconfirmed header has no place for
    // it.
    if (confirmed)
        w.Octet(kPduConfirmedRequest).Octet(0x05).Octet(invokeId).Octet(kServiceConfirmedCovNotification);
    else
        w.Octet(kPduUnconfirmedRequest).Octet(kServiceUnconfirmedCovNotification);
    // Context tags 0 to 3 carry the fixed fields and tag 4 encloses the property list. Inside the
    // list the numbering starts again at 0 for each property.
    w.Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 0, notification.processId); })
        .Put([&](OutBuffer o) { return EncodeContextObjectId(o, 1, notification.initiatingDevice); })
        .Put([&](OutBuffer o) { return EncodeContextObjectId(o, 2, notification.monitoredObject); })
        .Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 3, notification.timeRemaining); })
        .Put([](OutBuffer o) { return EncodeOpeningTag(o, 4); });
    for (const CovPropertyValue* v = notification.values; v; v = v->next) {
        w.Put([&](OutBuffer o) { return EncodeContextEnumerated(o, 0, v->propertyId); });
        if (v->arrayIndex != kNoArrayIndex)
            w.Put([&](OutBuffer o) {
                return EncodeContextUnsigned(o, 1, static_cast<uint32_t>(v->arrayIndex));
            });
        w.Put([](OutBuffer o) { return EncodeOpeningTag(o, 2); });
        // A property may hold several application values in a row; all of them go between the same
        // pair of tags 2.
        for (const ApplicationValue* value = &v->value; value; value = value->next)
            w.Put([&](OutBuffer o) { return EncodeApplicationValue(o, *value); });
        w.Put([](OutBuffer o) { return EncodeClosingTag(o, 2); });
        // Priority 0 stands for no priority and is left out, which matches the decoder, where an
        // absent tag 3 leaves the field at its reset value.
        if (v->priority != 0)
            w.Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 3, v->priority); });
    }
    return w.Put([](OutBuffer o) { return EncodeClosingTag(o, 4); }).Result();
}

// The caller supplies the value records already linked through next, and their number limits how
// many properties are accepted. On success notification.values points into that chain, so the
// chain must outlive the notification.
int DecodeCovNotification(InBuffer in, CovNotification& notification, CovPropertyValue* chain) {
    notification = CovNotification{};
    Reader r(in);
    // The items are required in tag order, and the initiating object must be a device.
    if (!r.Take([&](InBuffer b) { return DecodeContextUnsigned(b, 0, notification.processId); }) ||
        !r.Take([&](InBuffer b) { return DecodeContextObjectId(b, 1, notification.initiatingDevice); }) ||
        notification.initiatingDevice.type != kObjectTypeDevice ||
        !r.Take([&](InBuffer b) { return DecodeContextObjectId(b, 2, notification.monitoredObject); }) ||
        !r.Take([&](InBuffer b) { return DecodeContextUnsigned(b, 3, notification.timeRemaining); }) ||
        !r.Opening(4))
        return kDecodeBadTag;
    CovPropertyValue* value = chain;
    // Input that breaks off before closing tag 4 does not loop on: the next required item fails to
    // decode.
    while (!r.Closing(4)) {
        if (!value)
            return kDecodeBadTag; // more values than the chain holds
        // Resetting the record would also clear its link and lose the rest of the chain, so the
        // link is kept aside and put back.
        CovPropertyValue* const next = value->next;
        *value = CovPropertyValue{};
        value->next = next;
        if (!r.Take([&](InBuffer b) { return DecodeContextEnumerated(b, 0, value->propertyId); }))
            return kDecodeBadTag;
        uint32_t index = 0;
        const int n = DecodeContextUnsigned(r.Rest(), 1, index);
        if (n < 0)
            return kDecodeBadTag;
        if (n > 0) {
            value->arrayIndex = index;
            r.Advance(n);
        }
        // Only one application value per property is accepted here, since closing tag 2 has to
        // follow the first one directly.
        if (!r.Opening(2) || !r.Take([&](InBuffer b) { return DecodeApplicationValue(b, value->value); }) ||
            !r.Closing(2))
            return kDecodeBadTag;
        uint32_t priority = 0;
        const int p = DecodeContextUnsigned(r.Rest(), 3, priority);
        // Tested before the narrowing below, which would turn 256 into 0, the mark for no
        // priority.
        if (p < 0 || priority > 255)
            return kDecodeBadTag;
        if (p > 0) {
            value->priority = static_cast<uint8_t>(priority);
            r.Advance(p);
        }
        // Set after the first complete property, so an empty list leaves values null.
        if (!notification.values)
            notification.values = chain;
        value = value->next;
    }
    return r.AtEnd() ? static_cast<int>(r.Used()) : kDecodeBadTag;
}

int DecodeDeviceCommunicationControl(InBuffer in, DccRequest& request) {
    request.timeDuration = 0;
    request.enableDisable = 0;
    // The password is optional, so it is emptied first; otherwise a reused record would keep the
    // one from an earlier request.
    InitCharacterString(request.password, nullptr);
    Reader r(in);
    uint32_t duration = 0;
    const int n = DecodeContextUnsigned(in, 0, duration);
    // The duration must fit 16 bits: 65535 is accepted and 65536 refused. An absent duration and
    // an explicit 0 both leave timeDuration at 0.
    if (n < 0 || duration > 0xFFFF)
        return kDecodeBadTag;
    if (n > 0) {
        request.timeDuration = duration;
        r.Advance(n);
    }
    if (!r.Take([&](InBuffer b) { return DecodeContextEnumerated(b, 1, request.enableDisable); }))
        return kDecodeBadTag;
    if (!r.AtEnd() &&
        !r.Take([&](InBuffer b) { return DecodeContextCharacterString(b, 2, request.password); }))
        return kDecodeBadTag;
    return r.AtEnd() ? static_cast<int>(r.Used()) : kDecodeBadTag;
}

// Follows the pattern of DecodeDeviceCommunicationControl without a duration: the state is
// required, the password may be missing, and nothing may follow.
int DecodeReinitializeDevice(InBuffer in, ReinitializeRequest& request) {
    request.state = 0;
    InitCharacterString(request.password, nullptr);
    Reader r(in);
    if (!r.Take([&](InBuffer b) { return DecodeContextEnumerated(b, 0, request.state); }))
        return kDecodeBadTag;
    if (!r.AtEnd() &&
        !r.Take([&](InBuffer b) { return DecodeContextCharacterString(b, 1, request.password); }))
        return kDecodeBadTag;
    return r.AtEnd() ? static_cast<int>(r.Used()) : kDecodeBadTag;
}

int DecodeTimeSynchronization(InBuffer in, BacnetDateTime& dateTime) {
    const int n = DecodeApplicationDateTime(in, dateTime);
    // Folds 0, a value of another kind, into the error code. Octets after the date and time are
    // not refused; the caller can compare the result with its input length.
    return n > 0 ? n : kDecodeBadTag;
}

int DecodeUnconfirmedPrivateTransfer(InBuffer in, PrivateTransferRequest& request) {
    request = PrivateTransferRequest{};
    Reader r(in);
    if (!r.Take([&](InBuffer b) { return DecodeContextUnsigned(b, 0, request.vendorId); }) ||
        !r.Take([&](InBuffer b) { return DecodeContextUnsigned(b, 1, request.serviceNumber); }))
        return kDecodeBadTag;
    // The parameters may be missing altogether; the field then stays as the reset left it.
    if (r.AtEnd())
        return static_cast<int>(r.Used());
    const int inner = ValueLength(r.Rest());
    if (inner < 0 || !IsOpeningTag(r.Rest(), 2))
        return kDecodeBadTag;
    // Cuts out what lies between the tags, without copying: with inner = 4 the view covers octets
    // 1 to 4 and the reader moves on by 6, both tags included. The request is valid only as long
    // as the input buffer.
    request.parameters = r.Rest().subspan(1, static_cast<std::size_t>(inner));
    r.Advance(inner + 2);
    return r.AtEnd() ? static_cast<int>(r.Used()) : kDecodeBadTag;
}

int DecodeReadRange(InBuffer in, ReadRangeRequest& request) {
    request = ReadRangeRequest{};
    Reader r(in);
    if (!r.Take([&](InBuffer b) { return DecodeContextObjectId(b, 0, request.object); }) ||
        !r.Take([&](InBuffer b) { return DecodeContextEnumerated(b, 1, request.property); }))
        return kDecodeBadTag;
    uint32_t index = 0;
    const int n = DecodeContextUnsigned(r.Rest(), 2, index);
    if (n < 0)
        return kDecodeBadTag;
    if (n > 0) {
        request.arrayIndex = index;
        r.Advance(n);
    }
    auto count = [&](InBuffer b) { return DecodeApplicationSigned(b, request.count); };
    // At most one of the three range forms is taken. With none of them the type keeps its value
    // from the reset, and any octets left over are refused below.
    if (r.Opening(3)) {
        request.type = kRangeByPosition;
        if (!r.Take([&](InBuffer b) { return DecodeApplicationUnsigned(b, request.referenceIndex); }) ||
            !r.Take(count) || !r.Closing(3))
            return kDecodeBadTag;
    } else if (r.Opening(6)) {
        request.type = kRangeBySequence;
        if (!r.Take([&](InBuffer b) { return DecodeApplicationUnsigned(b, request.referenceSequence); }) ||
            !r.Take(count) || !r.Closing(6))
            return kDecodeBadTag;
    } else if (r.Opening(7)) {
        request.type = kRangeByTime;
        if (!r.Take([&](InBuffer b) { return DecodeApplicationDateTime(b, request.referenceTime); }) ||
            !r.Take(count) || !r.Closing(7))
            return kDecodeBadTag;
    }
    if (!r.AtEnd())
        return kDecodeBadTag;
    // Header 3, object identifier 5, property, array index, result flags 3, item count at most 5,
    // the item tags 2 and, by sequence number or by time, the first sequence number at most 5.
    request.overhead = 3 + 5 + ContextUnsignedSize(1, request.property) + 3 + 5 + 2;
    if (request.arrayIndex != kNoArrayIndex)
        request.overhead += ContextUnsignedSize(2, static_cast<uint32_t>(request.arrayIndex));
    if (request.type == kRangeBySequence || request.type == kRangeByTime)
        request.overhead += 5;
    return static_cast<int>(r.Used());
}

int EncodeReadRangeAck(OutBuffer out, uint8_t invokeId, const ReadRangeRequest& request, const uint8_t* items,
                       std::size_t itemsLength) {
    BitString flags;
    SetBit(flags, 0, (request.resultFlags & kRangeFirstItem) != 0);
    SetBit(flags, 1, (request.resultFlags & kRangeLastItem) != 0);
    SetBit(flags, 2, (request.resultFlags & kRangeMoreItems) != 0);
    PduWriter w(out);
    w.Put([&](OutBuffer o) { return EncodeComplexAckHeader(o, invokeId, kServiceReadRange); })
        .Put([&](OutBuffer o) { return EncodeContextObjectId(o, 0, request.object); })
        .Put([&](OutBuffer o) { return EncodeContextEnumerated(o, 1, request.property); });
    if (request.arrayIndex != kNoArrayIndex)
        w.Put([&](OutBuffer o) {
            return EncodeContextUnsigned(o, 2, static_cast<uint32_t>(request.arrayIndex));
        });
    // The items arrive already encoded and are copied unchanged between the tags 5, so itemCount
    // must agree with what the handler wrote.
    w.Put([&](OutBuffer o) { return EncodeContextBitString(o, 3, flags); })
        .Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 4, request.itemCount); })
        .Put([](OutBuffer o) { return EncodeOpeningTag(o, 5); })
        .Bytes(items, itemsLength)
        .Put([](OutBuffer o) { return EncodeClosingTag(o, 5); });
    // An empty result has no first item to number. The condition stays within the one that
    // reserved five octets in DecodeReadRange.
    if (request.itemCount != 0 && (request.type == kRangeBySequence || request.type == kRangeByTime))
        w.Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 6, request.firstSequence); });
    return w.Result();
}

} // namespace tessovane
