/*
 * Converts values between their in-memory form and BACnet's tagged binary encoding. An encoder
 * turns a value into big-endian content octets, checks that header and content both fit, then
 * writes them; it returns the octets written, or 0 when it refuses. The tagged decoders go the
 * other way: parse the header, match class and number, bound the content by the input, then hand
 * it to a content decoder. They return the octets consumed, with 0 generally meaning that a
 * different tag is present and -1 that the data is malformed. No state is kept between calls, so
 * callers advance through a message by the returned lengths.
 */
#include "bacnet_encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tessovane {

namespace {

// The first octet of a tag holds the number in its high four bits, the class in this bit (set for
// context, clear for application) and a three-bit length, value or type field below it.
constexpr uint8_t kContextBit = 0x08;
// A high nibble of 15 means that the real number follows in a second octet, so 15 itself already
// needs the two-octet form.
constexpr uint8_t kExtendedNumber = 15;
// In the three-bit field, 0 to 4 stand for themselves and 5 announces a separate length. Since 6
// and 7 mark opening and closing tags, a content length of 5 or more can't be put there directly.
constexpr uint8_t kExtendedLength = 5;
constexpr uint8_t kOpening = 6;
constexpr uint8_t kClosing = 7;

constexpr uint8_t Number(ApplicationTag tag) {
    return static_cast<uint8_t>(tag);
}

// Counts the octets WriteTagHeader will produce, so that room can be checked before anything is
// written. The thresholds in both functions must stay the same. Length 4 adds nothing, 253 adds
// one octet, 254 adds three and 65536 adds five.
int TagHeaderLength(uint8_t number, uint32_t length) {
    int size = number >= kExtendedNumber ? 2 : 1;
    if (length > 4)
        size += length <= 253 ? 1 : length <= 65535 ? 3 : 5;
    return size;
}

// Writes a tag header whose room has been checked.
int WriteTagHeader(uint8_t* out, uint8_t number, bool context, uint32_t lengthValueType) {
    // The caller must have made room for TagHeaderLength octets, as no bound is checked here.
    // Application tag 2 with length 2 gives 22 hex; context tag 20 with length 300 gives FD 14 FE
    // 01 2C.
    int pos = 0;
    const uint8_t numberBits = number >= kExtendedNumber ? 0xF0 : static_cast<uint8_t>(number << 4);
    const uint8_t lvtBits = static_cast<uint8_t>(lengthValueType <= 4 ? lengthValueType : kExtendedLength);
    out[pos++] = static_cast<uint8_t>(numberBits | (context ? kContextBit : 0) | lvtBits);
    if (number >= kExtendedNumber)
        out[pos++] = number;
    // Lengths up to 253 take one octet. The values 254 and 255 are markers for a 16-bit or 32-bit
    // length after them, which is why a length of 254 already needs the longer form.
    if (lengthValueType > 4) {
        if (lengthValueType <= 253) {
            out[pos++] = static_cast<uint8_t>(lengthValueType);
        } else if (lengthValueType <= 65535) {
            out[pos++] = 254;
            out[pos++] = static_cast<uint8_t>(lengthValueType >> 8);
            out[pos++] = static_cast<uint8_t>(lengthValueType);
        } else {
            out[pos++] = 255;
            for (int shift = 24; shift >= 0; shift -= 8)
                out[pos++] = static_cast<uint8_t>(lengthValueType >> shift);
        }
    }
    return pos;
}

// A tag with its content `head` followed by `body`, when all of it fits into `out`.
int EncodeTagged(OutBuffer out, uint8_t number, bool context, InBuffer head, InBuffer body = {}) {
    // The two parts let a character string put its character set octet before the text without
    // joining them in a temporary buffer first.
    const std::size_t contentLength = head.size() + body.size();
    const std::size_t total =
        static_cast<std::size_t>(TagHeaderLength(number, static_cast<uint32_t>(contentLength))) +
        contentLength;
    // The header length above was computed from a narrowed content length, so the first test is
    // needed to refuse contents whose length doesn't fit 32 bits. Both tests come before any
    // write, so a refusal leaves the buffer unchanged.
    if (contentLength > UINT32_MAX || total > out.size())
        return 0;
    int pos = WriteTagHeader(out.data(), number, context, static_cast<uint32_t>(contentLength));
    // An empty view may carry a null pointer, which memcpy must not be given even for zero octets.
    if (!head.empty())
        std::memcpy(out.data() + pos, head.data(), head.size());
    pos += static_cast<int>(head.size());
    if (!body.empty())
        std::memcpy(out.data() + pos, body.data(), body.size());
    return pos + static_cast<int>(body.size());
}

// Big-endian octets of a value: a small array and the count used.
struct Octets {
    // Eight octets are enough for the widest content built here, a double.
    std::array<uint8_t, 8> data{};
    std::size_t size = 0;

    // The view points into this object. Calls such as UnsignedOctets(value).span() as an argument
    // work because the temporary lives until the whole call expression ends; keeping the view
    // longer would leave it dangling.
    InBuffer span() const { return InBuffer(data.data(), size); }
};

// Takes the low `size` octets of the value, most significant first; `size` must not exceed 8. For
// 0x012C and size 2 the shifts are 8 and then 0, giving 01 2C.
Octets BigEndian(uint64_t value, std::size_t size) {
    Octets octets;
    octets.size = size;
    for (std::size_t i = 0; i < size; ++i)
        octets.data[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    return octets;
}

// Picks the shortest form without leading zero octets, but never less than one octet: 0 becomes
// 00, 255 becomes FF and 256 becomes 01 00.
Octets UnsignedOctets(uint32_t value) {
    const std::size_t size = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
    return BigEndian(value, size);
}

// Shortens a two's complement value only while the top bit of the first octet sent still shows the
// sign. The value 200 takes two octets, 00 C8, because C8 alone would be read back as -56.
Octets SignedOctets(int32_t value) {
    std::size_t size = 4;
    if (value >= -128 && value <= 127)
        size = 1;
    else if (value >= -32768 && value <= 32767)
        size = 2;
    else if (value >= -8388607 && value <= 8388607)
        size = 3;
    // The cast keeps the two's complement bits, and the octets dropped by a smaller size are mere
    // copies of the sign. For -2 this leaves FE.
    return BigEndian(static_cast<uint32_t>(value), size);
}

// Needed in both directions because a BitString keeps bit 0 in the lowest bit of its first octet,
// while the wire sends it in the highest: 01 hex becomes 80 hex.
uint8_t ReverseBits(uint8_t octet) {
    uint8_t result = 0;
    for (int i = 0; i < 8; ++i) {
        result = static_cast<uint8_t>((result << 1) | (octet & 1));
        octet >>= 1;
    }
    return result;
}

// Unused-bits octet followed by the value octets in wire bit order; empty when `value` is invalid.
bool BitStringOctets(const BitString& value, std::array<uint8_t, kBitStringOctets + 1>& content,
                     std::size_t& size) {
    // A refusal leaves `content` and `size` as they were. The limit also keeps the loop below
    // within both arrays.
    if (value.bitsUsed > kMaxBits)
        return false;
    // Rounds up to whole octets. Ten bits need 2 octets with 6 bits unused, and zero bits need
    // none, so the content is then the single octet 00.
    const std::size_t octets = (value.bitsUsed + 7u) / 8u;
    const unsigned unused = static_cast<unsigned>(octets * 8 - value.bitsUsed);
    content[0] = static_cast<uint8_t>(unused);
    for (std::size_t i = 0; i < octets; ++i) {
        uint8_t octet = value.value[i];
        // The mask is applied before the reversal, when the unused bits are still at the high end.
        // With 6 unused bits it is 03, which keeps the two bits in use.
        if (i + 1 == octets && unused != 0)
            octet &= static_cast<uint8_t>(0xFFu >> unused); // clear the bits beyond bitsUsed
        content[i + 1] = ReverseBits(octet);
    }
    size = octets + 1;
    return true;
}

// Accepts a year either in full or as an offset from 1900, so 2024 and 124 both give 124. Years
// from 256 to 1899 and above 2155 fit neither reading and are refused. Month, day and weekday pass
// through unchecked, so special values in them reach the wire as they are.
bool DateOctets(const BacnetDate& value, Octets& octets) {
    uint8_t year = 0;
    if (value.year >= 1900 && value.year <= 1900 + 255)
        year = static_cast<uint8_t>(value.year - 1900);
    else if (value.year < 256)
        year = static_cast<uint8_t>(value.year); // already counted from 1900
    else
        return false;
    octets.data = {year, value.month, value.day, value.weekday};
    octets.size = 4;
    return true;
}

// The fields are copied without a range check, which lets values outside the clock range through
// unchanged.
Octets TimeOctets(const BacnetTime& value) {
    Octets octets;
    octets.data = {value.hour, value.minute, value.second, value.hundredths};
    octets.size = 4;
    return octets;
}

// Packs the type into the top ten bits and the instance into the low 22. Type 8 with instance 1234
// gives 020004D2 hex. The mask stops an oversized instance from spilling into the type bits.
uint32_t ObjectIdValue(const ObjectId& value) {
    return (static_cast<uint32_t>(value.type) << 22) | (value.instance & kMaxInstance);
}

// Encoders of each primitive with the tag number and class given; shared by both forms.
int EncodeBoolean(OutBuffer out, uint8_t number, bool context, bool value) {
    // An application boolean has no content: its value sits in the header's length field. The
    // context form can't do this and carries one content octet, so the same value differs in size
    // between the two.
    if (!context)
        return EncodeTag(out, number, false, value ? 1 : 0);
    const uint8_t octet = value ? 1 : 0;
    return EncodeTagged(out, number, true, InBuffer(&octet, 1));
}

int EncodeOctetString(OutBuffer out, uint8_t number, bool context, const OctetString& value) {
    // The stored length is checked before a view is made from it, so a damaged length can't cause
    // a read past the string's array.
    if (value.length > kStringCapacity)
        return 0;
    return EncodeTagged(out, number, context, InBuffer(value.value, value.length));
}

int EncodeCharacterString(OutBuffer out, uint8_t number, bool context, const CharacterString& value) {
    if (value.length > kMaxTextLength)
        return 0;
    // The character set octet counts as content, so the encoded length is one more than the text
    // length, and an empty text still has one octet of content.
    return EncodeTagged(out, number, context, InBuffer(&value.characterSet, 1),
                        InBuffer(value.value, value.length));
}

int EncodeBitString(OutBuffer out, uint8_t number, bool context, const BitString& value) {
    std::array<uint8_t, kBitStringOctets + 1> content{};
    std::size_t size = 0;
    if (!BitStringOctets(value, content, size))
        return 0;
    return EncodeTagged(out, number, context, InBuffer(content.data(), size));
}

int EncodeDate(OutBuffer out, uint8_t number, bool context, const BacnetDate& value) {
    Octets octets;
    // A year that can't be expressed ends the encoding here, before the output buffer is touched.
    if (!DateOctets(value, octets))
        return 0;
    return EncodeTagged(out, number, context, octets.span());
}

// Copies a composite encoding built in `scratch` when it fits, so that a refused encoding leaves
// the caller's buffer untouched.
int CopyOut(OutBuffer out, InBuffer encoded) {
    // An empty encoding counts as a failure, so 0 keeps its single meaning of nothing written.
    if (encoded.empty() || encoded.size() > out.size())
        return 0;
    std::memcpy(out.data(), encoded.data(), encoded.size());
    return static_cast<int>(encoded.size());
}

// Finds tag `number` of the given class at the start of `in` and gives its content. Returns the
// octets of the tag and its content, 0 when `in` is empty or starts with another tag, -1 when the
// data is cut short.
int FindTag(InBuffer in, bool context, uint8_t number, TagHeader& tag, InBuffer& content) {
    if (in.empty())
        return 0;
    // A header that can't be parsed is an error even if the caller is only trying for an optional
    // element, as nothing after it could be located either.
    const int headerLength = DecodeTagHeader(in, tag);
    if (headerLength == 0)
        return -1;
    // Opening and closing tags are also a mismatch: they share the context class and number range
    // but have no primitive content. Returning 0 lets a caller try another tag at the same
    // position.
    if (tag.context != context || tag.number != number || tag.opening || tag.closing)
        return 0;
    // The declared length is compared with what is really there before the content view is cut,
    // because subspan itself must be given a range inside the input.
    const int64_t extent = TagExtent(tag, headerLength, in.size());
    if (extent < 0)
        return -1;
    content =
        in.subspan(static_cast<std::size_t>(headerLength), static_cast<std::size_t>(extent - headerLength));
    return static_cast<int>(extent);
}

// Joins the tag search with a content decoder, which must accept or refuse the whole content. With
// a result of 0 the value isn't touched; with -1 from the content decoder it may already have been
// reset or partly written.
template <typename T, typename ContentDecoder>
int DecodeTagged(InBuffer in, bool context, uint8_t number, T& value, ContentDecoder decode) {
    TagHeader tag;
    InBuffer content;
    const int used = FindTag(in, context, number, tag, content);
    if (used <= 0)
        return used;
    return decode(content, value) ? used : -1;
}

int DecodeNull(InBuffer in, bool context, uint8_t number) {
    TagHeader tag;
    InBuffer content;
    const int used = FindTag(in, context, number, tag, content);
    if (used <= 0)
        return used;
    // A null has no content, so a matching tag with a non-zero length is malformed rather than
    // absent.
    return tag.lengthValueType == 0 ? used : -1;
}

// Mirrors EncodeBoolean: an application value is read from the header, a context value from its
// content. FindTag already leaves the content of an application boolean empty.
int DecodeBoolean(InBuffer in, bool context, uint8_t number, bool& value) {
    TagHeader tag;
    InBuffer content;
    const int used = FindTag(in, context, number, tag, content);
    if (used <= 0)
        return used;
    value = false;
    if (!context) {
        // Here the field is the value and not a length, so only 0 and 1 are meaningful.
        if (tag.lengthValueType > 1)
            return -1;
        value = tag.lengthValueType == 1;
        return used;
    }
    if (content.size() != 1)
        return -1;
    // Any non-zero octet reads as true, though the encoder sends only 1.
    value = content[0] != 0;
    return used;
}

// Reads a date directly followed by a time, both with application tags. A missing date gives 0, as
// nothing has been matched yet.
int DecodeDateTime(InBuffer in, BacnetDateTime& value) {
    const int dateLength = DecodeApplicationDate(in, value.date);
    if (dateLength <= 0)
        return dateLength;
    const int timeLength =
        DecodeApplicationTime(in.subspan(static_cast<std::size_t>(dateLength)), value.time);
    // Once the date is there the time is mandatory, so even a merely different tag is an error at
    // this point.
    if (timeLength <= 0)
        return -1;
    return dateLength + timeLength;
}

// These tags bracket constructed data and carry no length, so the low three bits hold the form.
// Number 3 gives 3E to open and 3F to close; number 20 gives FE 14 and FF 14.
int EncodeOpeningOrClosing(OutBuffer out, uint8_t number, uint8_t form) {
    const std::size_t size = number >= kExtendedNumber ? 2 : 1;
    if (size > out.size())
        return 0;
    const uint8_t numberBits = number >= kExtendedNumber ? 0xF0 : static_cast<uint8_t>(number << 4);
    out[0] = static_cast<uint8_t>(numberBits | kContextBit | form);
    if (size == 2)
        out[1] = number;
    return static_cast<int>(size);
}

} // namespace

// ---- Tags ----

int EncodeTag(OutBuffer out, uint8_t number, bool context, uint32_t lengthValueType) {
    // The field is written as given and no content follows. A caller that passes a length must add
    // that many octets itself.
    if (static_cast<std::size_t>(TagHeaderLength(number, lengthValueType)) > out.size())
        return 0;
    return WriteTagHeader(out.data(), number, context, lengthValueType);
}

int EncodeOpeningTag(OutBuffer out, uint8_t number) {
    return EncodeOpeningOrClosing(out, number, kOpening);
}

int EncodeClosingTag(OutBuffer out, uint8_t number) {
    return EncodeOpeningOrClosing(out, number, kClosing);
}

// Parses the header alone and returns its size, or 0 when it is cut short or invalid. The content
// may still run past the input, so a caller must also ask TagExtent before using the length.
int DecodeTagHeader(InBuffer in, TagHeader& tag) {
    // Resetting first means that a failed parse leaves no fields of an earlier tag; loops that
    // reuse one header depend on this.
    tag = TagHeader{};
    if (in.empty())
        return 0;
    std::size_t pos = 1;
    tag.number = static_cast<uint8_t>(in[0] >> 4);
    if (tag.number == kExtendedNumber) {
        // Numbers 0-14 always travel in the first octet; their two-octet form is not a valid encoding,
        // and the decoders that step over an opening or closing tag n (n < 15) take it as one octet.
        if (in.size() < 2 || in[1] < kExtendedNumber)
            return 0;
        tag.number = in[pos++];
    }
    tag.context = (in[0] & kContextBit) != 0;
    const uint8_t lvt = in[0] & 0x07;
    if (lvt == kOpening || lvt == kClosing) {
        // Opening and closing exist only in the context class, so the same bits in an application
        // tag are invalid.
        if (!tag.context)
            return 0;
        tag.opening = lvt == kOpening;
        tag.closing = lvt == kClosing;
        // The stored 6 or 7 is a form and not a length. TagExtent must test the opening and
        // closing flags before adding this field.
        tag.lengthValueType = lvt;
        return static_cast<int>(pos);
    }
    if (lvt != kExtendedLength) {
        tag.lengthValueType = lvt;
        return static_cast<int>(pos);
    }
    if (pos >= in.size())
        return 0;
    const uint8_t first = in[pos++];
    // Up to 253 the octet is the length itself; 254 and 255 say that two or four more octets hold
    // it. For FE 01 2C the loop below builds 1 and then 300.
    std::size_t extra = first == 254 ? 2 : first == 255 ? 4 : 0;
    if (extra == 0) {
        tag.lengthValueType = first;
        return static_cast<int>(pos);
    }
    // Subtracting keeps the test free of overflow: `pos` can't exceed the input size here.
    if (in.size() - pos < extra)
        return 0;
    uint32_t length = 0;
    for (std::size_t i = 0; i < extra; ++i)
        length = (length << 8) | in[pos++];
    tag.lengthValueType = length;
    return static_cast<int>(pos);
}

// Gives the octets of header and content together, or -1 when the input holds fewer. `available`
// must be counted from the start of the tag, not from the end of its header.
int64_t TagExtent(const TagHeader& tag, int headerLength, std::size_t available) {
    // With 64 bits, the largest 32-bit length plus the header can't wrap round and pass the check
    // below.
    uint64_t extent = static_cast<uint64_t>(headerLength);
    // For these tags the length field holds a form or a truth value. Adding it would make an
    // application boolean of true swallow the first octet of the next element.
    const bool noContent =
        tag.opening || tag.closing || (!tag.context && tag.number == Number(ApplicationTag::Boolean));
    if (!noContent)
        extent += tag.lengthValueType;
    if (extent > available)
        return -1;
    return static_cast<int64_t>(extent);
}

// Like the other peeking tests below, this consumes nothing and looks at the header only. It is
// false for empty or malformed input, and a true result doesn't promise that the content is
// complete.
bool IsContextTag(InBuffer in, uint8_t number) {
    TagHeader tag;
    return DecodeTagHeader(in, tag) != 0 && tag.context && !tag.opening && !tag.closing &&
           tag.number == number;
}

bool IsOpeningTag(InBuffer in, uint8_t number) {
    TagHeader tag;
    return DecodeTagHeader(in, tag) != 0 && tag.opening && tag.number == number;
}

bool IsClosingTag(InBuffer in, uint8_t number) {
    TagHeader tag;
    return DecodeTagHeader(in, tag) != 0 && tag.closing && tag.number == number;
}

bool IsAnyOpeningTag(InBuffer in) {
    TagHeader tag;
    return DecodeTagHeader(in, tag) != 0 && tag.opening;
}

bool IsAnyClosingTag(InBuffer in) {
    TagHeader tag;
    return DecodeTagHeader(in, tag) != 0 && tag.closing;
}

// ---- Primitive encoders ----

int EncodeApplicationNull(OutBuffer out) {
    return EncodeTag(out, Number(ApplicationTag::Null), false, 0);
}
int EncodeApplicationBoolean(OutBuffer out, bool value) {
    return EncodeBoolean(out, Number(ApplicationTag::Boolean), false, value);
}
int EncodeApplicationUnsigned(OutBuffer out, uint32_t value) {
    // Zero still takes one content octet, since UnsignedOctets never returns an empty result.
    return EncodeTagged(out, Number(ApplicationTag::Unsigned), false, UnsignedOctets(value).span());
}
int EncodeApplicationSigned(OutBuffer out, int32_t value) {
    return EncodeTagged(out, Number(ApplicationTag::Signed), false, SignedOctets(value).span());
}
int EncodeApplicationReal(OutBuffer out, float value) {
    // bit_cast keeps the exact bit pattern, including NaN payloads and negative zero, and
    // BigEndian makes the octet order independent of the host.
    return EncodeTagged(out, Number(ApplicationTag::Real), false,
                        BigEndian(std::bit_cast<uint32_t>(value), 4).span());
}
int EncodeApplicationDouble(OutBuffer out, double value) {
    return EncodeTagged(out, Number(ApplicationTag::Double), false,
                        BigEndian(std::bit_cast<uint64_t>(value), 8).span());
}
int EncodeApplicationOctetString(OutBuffer out, const OctetString& value) {
    return EncodeOctetString(out, Number(ApplicationTag::OctetString), false, value);
}
int EncodeApplicationCharacterString(OutBuffer out, const CharacterString& value) {
    return EncodeCharacterString(out, Number(ApplicationTag::CharacterString), false, value);
}
int EncodeApplicationText(OutBuffer out, const char* text) {
    // The character set is a setting read at each call, so the same text may be encoded
    // differently after that setting changes.
    const uint8_t encoding = GetCharacterStringEncoding();
    // This set can't be sent as the text's own octets, so the text goes through a CharacterString
    // first.
    if (encoding == kCharacterSetUcs2) {
        CharacterString string;
        InitCharacterString(string, text);
        return EncodeApplicationCharacterString(out, string);
    }
    // The text's own octets, or no text when it is longer than a character string holds.
    std::size_t length = text != nullptr ? strnlen(text, kMaxTextLength + 1) : 0;
    if (length > kMaxTextLength)
        length = 0;
    return EncodeTagged(out, Number(ApplicationTag::CharacterString), false, InBuffer(&encoding, 1),
                        InBuffer(reinterpret_cast<const uint8_t*>(text), length));
}
int EncodeApplicationBitString(OutBuffer out, const BitString& value) {
    return EncodeBitString(out, Number(ApplicationTag::BitString), false, value);
}
int EncodeApplicationEnumerated(OutBuffer out, uint32_t value) {
    return EncodeTagged(out, Number(ApplicationTag::Enumerated), false, UnsignedOctets(value).span());
}
int EncodeApplicationDate(OutBuffer out, const BacnetDate& value) {
    return EncodeDate(out, Number(ApplicationTag::Date), false, value);
}
int EncodeApplicationTime(OutBuffer out, const BacnetTime& value) {
    return EncodeTagged(out, Number(ApplicationTag::Time), false, TimeOctets(value).span());
}
int EncodeApplicationObjectId(OutBuffer out, const ObjectId& value) {
    return EncodeTagged(out, Number(ApplicationTag::ObjectId), false,
                        BigEndian(ObjectIdValue(value), 4).span());
}
int EncodeApplicationDateTime(OutBuffer out, const BacnetDateTime& value) {
    // Date and time each take one header octet and four content octets, which fills these ten
    // exactly. Building both here first means that the caller gets the pair or nothing.
    std::array<uint8_t, 10> scratch{};
    const int dateLength = EncodeApplicationDate(scratch, value.date);
    if (dateLength == 0)
        return 0;
    const int timeLength =
        EncodeApplicationTime(OutBuffer(scratch).subspan(static_cast<std::size_t>(dateLength)), value.time);
    return CopyOut(out, InBuffer(scratch.data(), static_cast<std::size_t>(dateLength + timeLength)));
}

int EncodeContextNull(OutBuffer out, uint8_t tag) {
    return EncodeTag(out, tag, true, 0);
}
int EncodeContextBoolean(OutBuffer out, uint8_t tag, bool value) {
    return EncodeBoolean(out, tag, true, value);
}
int EncodeContextUnsigned(OutBuffer out, uint8_t tag, uint32_t value) {
    // The context number replaces the type in the tag, so the receiver must know from the position
    // what it decodes. Tag 1 with value 300 gives 1A 01 2C.
    return EncodeTagged(out, tag, true, UnsignedOctets(value).span());
}
int EncodeContextSigned(OutBuffer out, uint8_t tag, int32_t value) {
    return EncodeTagged(out, tag, true, SignedOctets(value).span());
}
int EncodeContextReal(OutBuffer out, uint8_t tag, float value) {
    return EncodeTagged(out, tag, true, BigEndian(std::bit_cast<uint32_t>(value), 4).span());
}
int EncodeContextDouble(OutBuffer out, uint8_t tag, double value) {
    return EncodeTagged(out, tag, true, BigEndian(std::bit_cast<uint64_t>(value), 8).span());
}
int EncodeContextOctetString(OutBuffer out, uint8_t tag, const OctetString& value) {
    return EncodeOctetString(out, tag, true, value);
}
int EncodeContextCharacterString(OutBuffer out, uint8_t tag, const CharacterString& value) {
    return EncodeCharacterString(out, tag, true, value);
}
int EncodeContextBitString(OutBuffer out, uint8_t tag, const BitString& value) {
    return EncodeBitString(out, tag, true, value);
}
int EncodeContextEnumerated(OutBuffer out, uint8_t tag, uint32_t value) {
    return EncodeTagged(out, tag, true, UnsignedOctets(value).span());
}
int EncodeContextDate(OutBuffer out, uint8_t tag, const BacnetDate& value) {
    return EncodeDate(out, tag, true, value);
}
int EncodeContextTime(OutBuffer out, uint8_t tag, const BacnetTime& value) {
    return EncodeTagged(out, tag, true, TimeOctets(value).span());
}
int EncodeContextObjectId(OutBuffer out, uint8_t tag, const ObjectId& value) {
    return EncodeTagged(out, tag, true, BigEndian(ObjectIdValue(value), 4).span());
}
int EncodeContextDateTime(OutBuffer out, uint8_t tag, const BacnetDateTime& value) {
    // Sized for the ten inner octets plus opening and closing tags of two octets each, needed once
    // the number is 15 or more.
    std::array<uint8_t, 14> scratch{};
    const OutBuffer buffer(scratch);
    int pos = EncodeOpeningTag(buffer, tag);
    const int inner = EncodeApplicationDateTime(buffer.subspan(static_cast<std::size_t>(pos)), value);
    // Zero can only come from a year that can't be encoded, as the scratch buffer has room for the
    // rest.
    if (inner == 0)
        return 0;
    pos += inner;
    pos += EncodeClosingTag(buffer.subspan(static_cast<std::size_t>(pos)), tag);
    return CopyOut(out, InBuffer(scratch.data(), static_cast<std::size_t>(pos)));
}

// ---- Content decoders ----

bool DecodeUnsignedContent(InBuffer content, uint32_t& value) {
    // More than four octets are refused even when the leading ones are zero, while shorter forms
    // with leading zeros are accepted: 00 05 reads as 5.
    value = 0;
    if (content.empty() || content.size() > 4)
        return false;
    for (uint8_t octet : content)
        value = (value << 8) | octet;
    return true;
}

bool DecodeSignedContent(InBuffer content, int32_t& value) {
    value = 0;
    if (content.empty() || content.size() > 4)
        return false;
    // Starting with all ones makes a short negative number keep its sign as octets are shifted in:
    // FE gives FFFFFFFE, which is -2. With four octets the starting value is shifted out
    // completely.
    uint32_t bits = (content[0] & 0x80) ? UINT32_MAX : 0; // sign extension
    for (uint8_t octet : content)
        bits = (bits << 8) | octet;
    value = static_cast<int32_t>(bits);
    return true;
}

bool DecodeRealContent(InBuffer content, float& value) {
    // Only the exact size is valid, since a floating-point value has no shortened form.
    value = 0.0f;
    if (content.size() != 4)
        return false;
    uint32_t bits = 0;
    for (uint8_t octet : content)
        bits = (bits << 8) | octet;
    value = std::bit_cast<float>(bits);
    return true;
}

bool DecodeDoubleContent(InBuffer content, double& value) {
    value = 0.0;
    if (content.size() != 8)
        return false;
    uint64_t bits = 0;
    for (uint8_t octet : content)
        bits = (bits << 8) | octet;
    value = std::bit_cast<double>(bits);
    return true;
}

bool DecodeOctetStringContent(InBuffer content, OctetString& value) {
    // The outcome of InitOctetString decides whether the content is accepted, and an empty content
    // is passed on like any other.
    return InitOctetString(value, content.data(), content.size());
}

bool DecodeCharacterStringContent(InBuffer content, CharacterString& value) {
    // Even an empty text must carry its character set octet, so content without one is malformed.
    // It is also tested first because content[0] can't be read otherwise.
    if (content.empty()) {
        InitCharacterStringAs(value, kCharacterSetAnsi, nullptr, 0);
        return false;
    }
    return InitCharacterStringAs(value, content[0], content.data() + 1, content.size() - 1);
}

// Undoes BitStringOctets. The content 06 FF C0 has two value octets with 6 unused bits: they
// reverse to FF and 03, and bitsUsed becomes 16 - 6 = 10.
bool DecodeBitStringContent(InBuffer content, BitString& value) {
    value = BitString{};
    if (content.empty() || content.size() > kBitStringOctets + 1)
        return false;
    const std::size_t octets = content.size() - 1;
    const unsigned unused = content[0];
    // An unused count without any value octet must be refused here, since the masking below would
    // otherwise index before the start of the array.
    if (unused > 7 || (octets == 0 && unused != 0))
        return false;
    for (std::size_t i = 0; i < octets; ++i)
        value.value[i] = ReverseBits(content[i + 1]);
    // After the reversal the unused bits lie at the high end. Clearing them discards whatever the
    // sender left there, so equal bit strings are stored equally.
    if (unused != 0)
        value.value[octets - 1] &= static_cast<uint8_t>(0xFFu >> unused);
    value.bitsUsed = static_cast<uint8_t>(octets * 8 - unused);
    return true;
}

bool DecodeDateContent(InBuffer content, BacnetDate& value) {
    if (content.size() != 4) {
        value = BacnetDate{0, 0, 0, 0};
        return false;
    }
    // The year is always stored in full: 124 becomes 2024, and 255 becomes 2155, which DateOctets
    // turns back into 255. The other fields are kept as received, without a calendar check.
    value = BacnetDate{static_cast<uint16_t>(content[0] + 1900), content[1], content[2], content[3]};
    return true;
}

bool DecodeTimeContent(InBuffer content, BacnetTime& value) {
    if (content.size() != 4) {
        value = BacnetTime{0, 0, 0, 0};
        return false;
    }
    value = BacnetTime{content[0], content[1], content[2], content[3]};
    return true;
}

bool DecodeObjectIdContent(InBuffer content, ObjectId& value) {
    value = ObjectId{};
    uint32_t raw = 0;
    // The size needs its own test because DecodeUnsignedContent also accepts one to three octets.
    if (content.size() != 4 || !DecodeUnsignedContent(content, raw))
        return false;
    // Splits the value at bit 22, the reverse of ObjectIdValue: 020004D2 hex gives type 8 and
    // instance 1234.
    value.type = static_cast<uint16_t>(raw >> 22);
    value.instance = raw & kMaxInstance;
    return true;
}

// ---- Tagged decoders ----

int DecodeApplicationNull(InBuffer in) {
    return DecodeNull(in, false, Number(ApplicationTag::Null));
}
int DecodeApplicationBoolean(InBuffer in, bool& value) {
    return DecodeBoolean(in, false, Number(ApplicationTag::Boolean), value);
}
int DecodeApplicationUnsigned(InBuffer in, uint32_t& value) {
    // Unsigned and enumerated values share one content format and differ only in the tag number
    // looked for.
    return DecodeTagged(in, false, Number(ApplicationTag::Unsigned), value, DecodeUnsignedContent);
}
int DecodeApplicationSigned(InBuffer in, int32_t& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::Signed), value, DecodeSignedContent);
}
int DecodeApplicationReal(InBuffer in, float& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::Real), value, DecodeRealContent);
}
int DecodeApplicationDouble(InBuffer in, double& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::Double), value, DecodeDoubleContent);
}
int DecodeApplicationOctetString(InBuffer in, OctetString& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::OctetString), value, DecodeOctetStringContent);
}
int DecodeApplicationCharacterString(InBuffer in, CharacterString& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::CharacterString), value,
                        DecodeCharacterStringContent);
}
int DecodeApplicationBitString(InBuffer in, BitString& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::BitString), value, DecodeBitStringContent);
}
int DecodeApplicationEnumerated(InBuffer in, uint32_t& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::Enumerated), value, DecodeUnsignedContent);
}
int DecodeApplicationDate(InBuffer in, BacnetDate& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::Date), value, DecodeDateContent);
}
int DecodeApplicationTime(InBuffer in, BacnetTime& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::Time), value, DecodeTimeContent);
}
int DecodeApplicationObjectId(InBuffer in, ObjectId& value) {
    return DecodeTagged(in, false, Number(ApplicationTag::ObjectId), value, DecodeObjectIdContent);
}
int DecodeApplicationDateTime(InBuffer in, BacnetDateTime& value) {
    return DecodeDateTime(in, value);
}

int DecodeContextNull(InBuffer in, uint8_t tag) {
    return DecodeNull(in, true, tag);
}
int DecodeContextBoolean(InBuffer in, uint8_t tag, bool& value) {
    return DecodeBoolean(in, true, tag, value);
}
int DecodeContextUnsigned(InBuffer in, uint8_t tag, uint32_t& value) {
    // Context tags don't say what type they hold. The caller chooses it by the function called,
    // and only the content's size or format can reveal a wrong choice.
    return DecodeTagged(in, true, tag, value, DecodeUnsignedContent);
}
int DecodeContextSigned(InBuffer in, uint8_t tag, int32_t& value) {
    return DecodeTagged(in, true, tag, value, DecodeSignedContent);
}
int DecodeContextReal(InBuffer in, uint8_t tag, float& value) {
    return DecodeTagged(in, true, tag, value, DecodeRealContent);
}
int DecodeContextDouble(InBuffer in, uint8_t tag, double& value) {
    return DecodeTagged(in, true, tag, value, DecodeDoubleContent);
}
int DecodeContextOctetString(InBuffer in, uint8_t tag, OctetString& value) {
    return DecodeTagged(in, true, tag, value, DecodeOctetStringContent);
}
int DecodeContextCharacterString(InBuffer in, uint8_t tag, CharacterString& value) {
    return DecodeTagged(in, true, tag, value, DecodeCharacterStringContent);
}
int DecodeContextBitString(InBuffer in, uint8_t tag, BitString& value) {
    return DecodeTagged(in, true, tag, value, DecodeBitStringContent);
}
int DecodeContextEnumerated(InBuffer in, uint8_t tag, uint32_t& value) {
    return DecodeTagged(in, true, tag, value, DecodeUnsignedContent);
}
int DecodeContextDate(InBuffer in, uint8_t tag, BacnetDate& value) {
    return DecodeTagged(in, true, tag, value, DecodeDateContent);
}
int DecodeContextTime(InBuffer in, uint8_t tag, BacnetTime& value) {
    return DecodeTagged(in, true, tag, value, DecodeTimeContent);
}
int DecodeContextObjectId(InBuffer in, uint8_t tag, ObjectId& value) {
    return DecodeTagged(in, true, tag, value, DecodeObjectIdContent);
}
int DecodeContextDateTime(InBuffer in, uint8_t tag, BacnetDateTime& value) {
    TagHeader header;
    // The header is parsed directly because FindTag treats opening tags as a mismatch. Empty input
    // counts as absent, but a damaged header is an error.
    const int opening = DecodeTagHeader(in, header);
    if (opening == 0)
        return in.empty() ? 0 : -1;
    if (!header.opening || header.number != tag)
        return 0;
    std::size_t pos = static_cast<std::size_t>(opening);
    const int inner = DecodeDateTime(in.subspan(pos), value);
    // Past the matching opening tag nothing is optional any more, so an absent date is an error
    // here instead of 0.
    if (inner <= 0)
        return -1;
    pos += static_cast<std::size_t>(inner);
    if (!IsClosingTag(in.subspan(pos), tag))
        return -1;
    // The size of the closing tag can be derived from its number because DecodeTagHeader accepts
    // just one form for each number.
    return static_cast<int>(pos) + (tag >= kExtendedNumber ? 2 : 1);
}

// ---- Values ----

int EncodeApplicationValue(OutBuffer out, const ApplicationValue& value) {
    // The tag decides which member is read, so it must agree with the member that was last filled
    // in.
    const auto& v = value.value;
    switch (value.tag) {
    case ApplicationTag::Null:
        return EncodeApplicationNull(out);
    case ApplicationTag::Boolean:
        return EncodeApplicationBoolean(out, v.boolean);
    case ApplicationTag::Unsigned:
        return EncodeApplicationUnsigned(out, v.unsignedValue);
    case ApplicationTag::Signed:
        return EncodeApplicationSigned(out, v.signedValue);
    case ApplicationTag::Real:
        return EncodeApplicationReal(out, v.real);
    case ApplicationTag::Double:
        return EncodeApplicationDouble(out, v.doubleValue);
    case ApplicationTag::OctetString:
        return EncodeApplicationOctetString(out, v.octetString);
    case ApplicationTag::CharacterString:
        return EncodeApplicationCharacterString(out, v.characterString);
    case ApplicationTag::BitString:
        return EncodeApplicationBitString(out, v.bitString);
    case ApplicationTag::Enumerated:
        return EncodeApplicationEnumerated(out, v.enumerated);
    case ApplicationTag::Date:
        return EncodeApplicationDate(out, v.date);
    case ApplicationTag::Time:
        return EncodeApplicationTime(out, v.time);
    case ApplicationTag::ObjectId:
        return EncodeApplicationObjectId(out, v.objectId);
    case ApplicationTag::DeviceObjectPropertyReference:
        // Not a single application-tagged element like the others: this writes a series of
        // context-tagged fields, which DecodeApplicationValue can't read back.
        return EncodeDeviceObjectPropertyReference(out, v.reference);
    case ApplicationTag::NotDecoded:
        // A value that was never decoded has nothing to send and falls through to the 0 for
        // failure.
        break;
    }
    return 0;
}

int DecodeApplicationValue(InBuffer in, ApplicationValue& value) {
    // A context tag names no type, so it is left to the caller. This test comes before any
    // assignment, so a result of 0 leaves the value as it was.
    if (in.empty() || (in[0] & kContextBit) != 0)
        return 0;
    value.contextSpecific = false;
    value.contextTag = 0;
    // The tag stays at NotDecoded until the content has been accepted, so after an error the value
    // can't pass for one of the type that failed.
    value.tag = ApplicationTag::NotDecoded;
    TagHeader tag;
    const int headerLength = DecodeTagHeader(in, tag);
    if (headerLength == 0)
        return -1;
    const int64_t extent = TagExtent(tag, headerLength, in.size());
    if (extent < 0)
        return -1;
    const InBuffer content =
        in.subspan(static_cast<std::size_t>(headerLength), static_cast<std::size_t>(extent - headerLength));
    auto& v = value.value;
    bool decoded = false;
    switch (static_cast<ApplicationTag>(tag.number)) {
    case ApplicationTag::Null:
        // Null and Boolean are judged by the header field alone, since neither has content to
        // decode.
        decoded = tag.lengthValueType == 0;
        break;
    case ApplicationTag::Boolean:
        decoded = tag.lengthValueType <= 1;
        v.boolean = tag.lengthValueType == 1;
        break;
    case ApplicationTag::Unsigned:
        decoded = DecodeUnsignedContent(content, v.unsignedValue);
        break;
    case ApplicationTag::Signed:
        decoded = DecodeSignedContent(content, v.signedValue);
        break;
    case ApplicationTag::Real:
        decoded = DecodeRealContent(content, v.real);
        break;
    case ApplicationTag::Double:
        decoded = DecodeDoubleContent(content, v.doubleValue);
        break;
    case ApplicationTag::OctetString:
        decoded = DecodeOctetStringContent(content, v.octetString);
        break;
    case ApplicationTag::CharacterString:
        decoded = DecodeCharacterStringContent(content, v.characterString);
        break;
    case ApplicationTag::BitString:
        decoded = DecodeBitStringContent(content, v.bitString);
        break;
    case ApplicationTag::Enumerated:
        decoded = DecodeUnsignedContent(content, v.enumerated);
        break;
    case ApplicationTag::Date:
        decoded = DecodeDateContent(content, v.date);
        break;
    case ApplicationTag::Time:
        decoded = DecodeTimeContent(content, v.time);
        break;
    case ApplicationTag::ObjectId:
        decoded = DecodeObjectIdContent(content, v.objectId);
        break;
    default:
        break; // 13-15 are reserved, higher numbers name no application type
    }
    if (!decoded)
        return -1;
    value.tag = static_cast<ApplicationTag>(tag.number);
    return static_cast<int>(extent);
}

// Measures the data between an opening tag at the start and its matching closing tag, without
// either of them. For 3E 09 05 3F the result is 2; an empty pair gives 0, and a missing closing
// tag gives -1.
int ValueLength(InBuffer in) {
    TagHeader tag;
    const int openingLength = DecodeTagHeader(in, tag);
    if (openingLength == 0 || !tag.opening)
        return -1;
    // Saved because `tag` is overwritten by each header read in the loop.
    const uint8_t outer = tag.number;
    unsigned depth = 1;
    std::size_t pos = static_cast<std::size_t>(openingLength);
    while (pos < in.size()) {
        const InBuffer rest = in.subspan(pos);
        const int headerLength = DecodeTagHeader(rest, tag);
        if (headerLength == 0)
            return -1;
        // Only pairs with the outer number are counted, as only these could be mistaken for the
        // end. In 3E 3E 3F 3F the depth goes 2, 1, 0, so the last octet closes the value.
        if (tag.number == outer && tag.opening) {
            // The order of the tests in the next condition matters: the depth is lowered only for
            // a closing tag with the outer number.
            ++depth;
        } else if (tag.number == outer && tag.closing && --depth == 0) {
            return static_cast<int>(pos) - openingLength;
        }
        // Skips content as a block, so octets inside it that look like a closing tag are never
        // read as one. An extent is at least one octet, so the loop always advances.
        const int64_t extent = TagExtent(tag, headerLength, rest.size());
        if (extent < 0)
            return -1;
        pos += static_cast<std::size_t>(extent);
    }
    return -1;
}

int EncodeDeviceObjectPropertyReference(OutBuffer out, const DeviceObjectPropertyReference& value) {
    // At most four fields are written, each with one header octet and up to four content octets,
    // so 20 octets is the most used. The inner encoders therefore don't run out of room, and only
    // CopyOut has to check the caller's buffer.
    std::array<uint8_t, 24> scratch{};
    const OutBuffer buffer(scratch);
    std::size_t pos = 0;
    pos += static_cast<std::size_t>(
        EncodeContextObjectId(buffer, 0, ObjectId{value.objectType, value.objectInstance}));
    pos += static_cast<std::size_t>(EncodeContextEnumerated(buffer.subspan(pos), 1, value.propertyId));
    // Both remaining fields are optional and simply left out when not set. Their distinct tag
    // numbers let the decoder tell which one is present.
    if (value.arrayIndex != kNoArrayIndex)
        pos += static_cast<std::size_t>(
            EncodeContextUnsigned(buffer.subspan(pos), 2, static_cast<uint32_t>(value.arrayIndex)));
    if (value.deviceType == kObjectTypeDevice)
        pos += static_cast<std::size_t>(
            EncodeContextObjectId(buffer.subspan(pos), 3, ObjectId{value.deviceType, value.deviceInstance}));
    return CopyOut(out, InBuffer(scratch.data(), pos));
}

int DecodeDeviceObjectPropertyReference(InBuffer in, DeviceObjectPropertyReference& value) {
    value = DeviceObjectPropertyReference{};
    ObjectId object;
    int used = DecodeContextObjectId(in, 0, object);
    // The object identifier and property are mandatory, so their absence is an error and not the
    // usual 0. Empty input therefore also gives -1.
    if (used <= 0)
        return -1;
    std::size_t pos = static_cast<std::size_t>(used);
    value.objectType = object.type;
    value.objectInstance = object.instance;
    used = DecodeContextEnumerated(in.subspan(pos), 1, value.propertyId);
    if (used <= 0)
        return -1;
    pos += static_cast<std::size_t>(used);
    uint32_t index = 0;
    // Where the index is absent the position stays put, and the device field is tried on the same
    // octets. The fields must come in ascending tag order, as each search looks only at the
    // current position.
    used = DecodeContextUnsigned(in.subspan(pos), 2, index);
    if (used < 0)
        return -1;
    if (used > 0) {
        value.arrayIndex = index;
        pos += static_cast<std::size_t>(used);
    }
    ObjectId device;
    used = DecodeContextObjectId(in.subspan(pos), 3, device);
    if (used < 0)
        return -1;
    if (used > 0) {
        value.deviceType = device.type;
        value.deviceInstance = device.instance;
        pos += static_cast<std::size_t>(used);
    }
    // Octets after the last recognised field are not an error; the returned length lets the caller
    // continue from there. Fields that were absent keep the defaults set at the start.
    return static_cast<int>(pos);
}

} // namespace tessovane
