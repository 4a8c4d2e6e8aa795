// The BACnet tag, primitive, value, character-string and date codecs, and the array index as every request
// decoder takes it.
#include "bacnet_encoding.h"
#include "bacnet_services.h"
#include "service_codecs.h"
#include "stack_test_support.h"
#include "write_handlers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace tessovane;

namespace {

using Bytes = std::vector<uint8_t>;

// Two digits make one octet and spaces between octets are skipped, so "82 04 10" gives three
// octets and an empty text gives none. Anything that is not hexadecimal makes std::stoul throw,
// which fails the test.
Bytes Hex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// The character set is passed explicitly, so the result does not depend on the host setting that
// SetCharacterStringEncoding changes. The octets are stored as given, without conversion: a UCS-2
// text must already be written as "\0A\0B". Taking the length from the std::string keeps those
// embedded zeros.
CharacterString Text(const std::string& text, uint8_t characterSet = kCharacterSetAnsi) {
    CharacterString string;
    EXPECT_TRUE(InitCharacterStringAs(string, characterSet, reinterpret_cast<const uint8_t*>(text.data()),
                                      text.size()));
    return string;
}

// For an empty vector data() may be null, so the empty case also checks that a length of 0 is
// accepted with such a pointer.
OctetString Octets(const Bytes& octets) {
    OctetString string;
    EXPECT_TRUE(InitOctetString(string, octets.data(), octets.size()));
    return string;
}

// The count is set first so that clear bits at the end still belong to the string. Each bit in the
// set should lie below it, since SetBit raises the count for a higher one. Bit 0 is the top bit of
// the first octet: Bits(4, {3}) is sent as 82 04 10, four unused bits and then 0x10.
BitString Bits(unsigned used, std::initializer_list<unsigned> set) {
    BitString bits;
    bits.bitsUsed = static_cast<uint8_t>(used);
    for (unsigned bit : set)
        EXPECT_TRUE(SetBit(bits, bit, true));
    return bits;
}

// The weekday is not a parameter because SetDateTime derives it: 1 January 2000 comes out with
// weekday 6, a Saturday, which is the fourth content octet in the encoded date.
BacnetDateTime DateTime(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s, uint8_t hs) {
    BacnetDateTime dateTime;
    SetDateTime(dateTime, y, mo, d, h, mi, s, hs);
    return dateTime;
}

// One encoder call with the octets it must produce, and the matching decoder.
struct CodecCase {
    std::string name;
    std::function<int(OutBuffer)> encode;
    std::function<int(InBuffer, bool& same)> decode; // octets used; whether the value came back
    std::string hex;
};

// Null carries no content, so this empty type lets it go through the same template as the other
// kinds. Two of them compare equal in all cases, so a shortened Null can pass the decoder test
// just by being refused.
struct NoValue {
    bool operator==(const NoValue&) const = default;
};

// The concrete type is hidden behind two std::function objects, so values of all kinds fit in one
// table. T comes from the literal and has to match the decoder's reference parameter: 0u selects
// uint32_t, 0 selects int32_t and 1.0f selects float. The lambdas capture by value because they
// outlive the call that builds the table.
template <typename T, typename Encode, typename Decode>
CodecCase Case(std::string name, T value, Encode encode, Decode decode, std::string hex) {
    return {std::move(name), [=](OutBuffer out) { return encode(out, value); },
            [=](InBuffer in, bool& same) {
                // The decoder gets an empty value, not the expected one, so a decoder that returns
                // the right length but stores nothing is caught wherever the expected value is not
                // itself the empty one.
                T got{};
                const int used = decode(in, got);
                same = got == value;
                return used;
            },
            std::move(hex)};
}

// Application and context forms share their content encoders; the table runs both through both
// directions and through every shortened buffer.
std::vector<CodecCase> CodecCases() {
    // These adapters give the application codecs the two-argument shape that Case calls. The
    // context codecs also need a tag number, so their rows write the lambdas in place with the
    // number fixed.
    const auto appNull = [](OutBuffer o, NoValue) { return EncodeApplicationNull(o); };
    const auto decNull = [](InBuffer i, NoValue&) { return DecodeApplicationNull(i); };
    const auto appBool = [](OutBuffer o, bool v) { return EncodeApplicationBoolean(o, v); };
    const auto decBool = [](InBuffer i, bool& v) { return DecodeApplicationBoolean(i, v); };
    const auto appUns = [](OutBuffer o, uint32_t v) { return EncodeApplicationUnsigned(o, v); };
    const auto decUns = [](InBuffer i, uint32_t& v) { return DecodeApplicationUnsigned(i, v); };
    const auto appSig = [](OutBuffer o, int32_t v) { return EncodeApplicationSigned(o, v); };
    const auto decSig = [](InBuffer i, int32_t& v) { return DecodeApplicationSigned(i, v); };
    const auto appReal = [](OutBuffer o, float v) { return EncodeApplicationReal(o, v); };
    const auto decReal = [](InBuffer i, float& v) { return DecodeApplicationReal(i, v); };
    const auto appDouble = [](OutBuffer o, double v) { return EncodeApplicationDouble(o, v); };
    const auto decDouble = [](InBuffer i, double& v) { return DecodeApplicationDouble(i, v); };
    const auto appOct = [](OutBuffer o, const OctetString& v) { return EncodeApplicationOctetString(o, v); };
    const auto decOct = [](InBuffer i, OctetString& v) { return DecodeApplicationOctetString(i, v); };
    const auto appChar = [](OutBuffer o, const CharacterString& v) {
        return EncodeApplicationCharacterString(o, v);
    };
    const auto decChar = [](InBuffer i, CharacterString& v) {
        return DecodeApplicationCharacterString(i, v);
    };
    const auto appBits = [](OutBuffer o, const BitString& v) { return EncodeApplicationBitString(o, v); };
    const auto decBits = [](InBuffer i, BitString& v) { return DecodeApplicationBitString(i, v); };
    const auto appEnum = [](OutBuffer o, uint32_t v) { return EncodeApplicationEnumerated(o, v); };
    const auto decEnum = [](InBuffer i, uint32_t& v) { return DecodeApplicationEnumerated(i, v); };
    const auto appDate = [](OutBuffer o, const BacnetDate& v) { return EncodeApplicationDate(o, v); };
    const auto decDate = [](InBuffer i, BacnetDate& v) { return DecodeApplicationDate(i, v); };
    const auto appTime = [](OutBuffer o, const BacnetTime& v) { return EncodeApplicationTime(o, v); };
    const auto decTime = [](InBuffer i, BacnetTime& v) { return DecodeApplicationTime(i, v); };
    const auto appOid = [](OutBuffer o, const ObjectId& v) { return EncodeApplicationObjectId(o, v); };
    const auto decOid = [](InBuffer i, ObjectId& v) { return DecodeApplicationObjectId(i, v); };
    const auto appDt = [](OutBuffer o, const BacnetDateTime& v) { return EncodeApplicationDateTime(o, v); };
    const auto decDt = [](InBuffer i, BacnetDateTime& v) { return DecodeApplicationDateTime(i, v); };
    // A reference is a sequence of context-tagged parts numbered 0 to 3, so it has one form and no
    // application or context variant. Its object and property are required, while the array index
    // and device are optional.
    const auto dopr = [](OutBuffer o, const DeviceObjectPropertyReference& v) {
        return EncodeDeviceObjectPropertyReference(o, v);
    };
    const auto decDopr = [](InBuffer i, DeviceObjectPropertyReference& v) {
        return DecodeDeviceObjectPropertyReference(i, v);
    };

    // 29 February 2024 is a Thursday and encodes as 7c 02 1d 04: year 124 after 1900, month 2, day
    // 29, weekday 4. The time below becomes 0d 2d 1e 19, one octet for each field.
    BacnetDate leapDay;
    SetDate(leapDay, 2024, 2, 29);
    const BacnetTime afternoon{13, 45, 30, 25};

    // The integer rows sit on both sides of each change of length, since the shortest form is
    // expected: 255 takes one octet and 256 two. Signed 128 needs 00 80, because 80 alone means
    // -128. The three-octet signed form ends at -8388607; -8388608 takes four. An application
    // boolean keeps its value in the tag octet, 11 or 10. An identifier packs the type above 22
    // instance bits: type 8 with instance 2603 gives 02 00 0a 2b.
    return {
        Case("null", NoValue{}, appNull, decNull, "00"),
        Case("true", true, appBool, decBool, "11"),
        Case("false", false, appBool, decBool, "10"),
        Case("unsigned 0", 0u, appUns, decUns, "21 00"),
        Case("unsigned 255", 255u, appUns, decUns, "21 ff"),
        Case("unsigned 256", 256u, appUns, decUns, "22 01 00"),
        Case("unsigned 65535", 65535u, appUns, decUns, "22 ff ff"),
        Case("unsigned 65536", 65536u, appUns, decUns, "23 01 00 00"),
        Case("unsigned 16777215", 16777215u, appUns, decUns, "23 ff ff ff"),
        Case("unsigned 16777216", 16777216u, appUns, decUns, "24 01 00 00 00"),
        Case("unsigned max", UINT32_MAX, appUns, decUns, "24 ff ff ff ff"),
        Case("signed 0", 0, appSig, decSig, "31 00"),
        Case("signed -1", -1, appSig, decSig, "31 ff"),
        Case("signed 127", 127, appSig, decSig, "31 7f"),
        Case("signed -128", -128, appSig, decSig, "31 80"),
        Case("signed 128", 128, appSig, decSig, "32 00 80"),
        Case("signed -129", -129, appSig, decSig, "32 ff 7f"),
        Case("signed -32768", -32768, appSig, decSig, "32 80 00"),
        Case("signed 32768", 32768, appSig, decSig, "33 00 80 00"),
        Case("signed 8388607", 8388607, appSig, decSig, "33 7f ff ff"),
        Case("signed -8388607", -8388607, appSig, decSig, "33 80 00 01"),
        Case("signed -8388608", -8388608, appSig, decSig, "34 ff 80 00 00"),
        Case("signed 8388608", 8388608, appSig, decSig, "34 00 80 00 00"),
        Case("signed min", INT32_MIN, appSig, decSig, "34 80 00 00 00"),
        Case("real 1", 1.0f, appReal, decReal, "44 3f 80 00 00"),
        Case("real -2.5", -2.5f, appReal, decReal, "44 c0 20 00 00"),
        Case("double 1", 1.0, appDouble, decDouble, "55 08 3f f0 00 00 00 00 00 00"),
        Case("octet string", Octets({1, 2, 3}), appOct, decOct, "63 01 02 03"),
        Case("empty octet string", Octets({}), appOct, decOct, "60"),
        Case("character string", Text("AB"), appChar, decChar, "73 00 41 42"),
        Case("empty character string", Text(""), appChar, decChar, "71 00"),
        Case("ucs-2 string", Text(std::string("\0A\0B", 4), 4), appChar, decChar, "75 05 04 00 41 00 42"),
        Case("bit string of no bits", Bits(0, {}), appBits, decBits, "81 00"),
        Case("status flags out of service", Bits(4, {3}), appBits, decBits, "82 04 10"),
        Case("bits 0 and 3", Bits(4, {0, 3}), appBits, decBits, "82 04 90"),
        Case("bit 9 of 10", Bits(10, {9}), appBits, decBits, "83 06 00 40"),
        Case("bit string of 120 bits", Bits(120, {0, 119}), appBits, decBits,
             "85 10 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 01"),
        Case("enumerated 0", 0u, appEnum, decEnum, "91 00"),
        Case("enumerated 300", 300u, appEnum, decEnum, "92 01 2c"),
        Case("date", leapDay, appDate, decDate, "a4 7c 02 1d 04"),
        Case("wildcard date", WildcardDate(), appDate, decDate, "a4 ff ff ff ff"),
        Case("time", afternoon, appTime, decTime, "b4 0d 2d 1e 19"),
        Case("wildcard time", WildcardTime(), appTime, decTime, "b4 ff ff ff ff"),
        Case("device identifier", ObjectId{8, 2603}, appOid, decOid, "c4 02 00 0a 2b"),
        Case("largest identifier", ObjectId{1023, kMaxInstance}, appOid, decOid, "c4 ff ff ff ff"),
        Case("date-time", DateTime(2000, 1, 1, 0, 0, 0, 0), appDt, decDt, "a4 64 01 01 06 b4 00 00 00 00"),

        Case(
            "context null", NoValue{}, [](OutBuffer o, NoValue) { return EncodeContextNull(o, 3); },
            [](InBuffer i, NoValue&) { return DecodeContextNull(i, 3); }, "38"),
        Case(
            "context boolean", true, [](OutBuffer o, bool v) { return EncodeContextBoolean(o, 3, v); },
            [](InBuffer i, bool& v) { return DecodeContextBoolean(i, 3, v); }, "39 01"),
        Case(
            "context unsigned", 256u, [](OutBuffer o, uint32_t v) { return EncodeContextUnsigned(o, 3, v); },
            [](InBuffer i, uint32_t& v) { return DecodeContextUnsigned(i, 3, v); }, "3a 01 00"),
        Case(
            "context unsigned, tag 20", 5u,
            [](OutBuffer o, uint32_t v) { return EncodeContextUnsigned(o, 20, v); },
            [](InBuffer i, uint32_t& v) { return DecodeContextUnsigned(i, 20, v); }, "f9 14 05"),
        Case(
            "context signed", -1, [](OutBuffer o, int32_t v) { return EncodeContextSigned(o, 0, v); },
            [](InBuffer i, int32_t& v) { return DecodeContextSigned(i, 0, v); }, "09 ff"),
        Case(
            "context real", 1.0f, [](OutBuffer o, float v) { return EncodeContextReal(o, 1, v); },
            [](InBuffer i, float& v) { return DecodeContextReal(i, 1, v); }, "1c 3f 80 00 00"),
        Case(
            "context double", -2.0, [](OutBuffer o, double v) { return EncodeContextDouble(o, 2, v); },
            [](InBuffer i, double& v) { return DecodeContextDouble(i, 2, v); },
            "2d 08 c0 00 00 00 00 00 00 00"),
        Case(
            "context octet string", Octets({9, 8}),
            [](OutBuffer o, const OctetString& v) { return EncodeContextOctetString(o, 4, v); },
            [](InBuffer i, OctetString& v) { return DecodeContextOctetString(i, 4, v); }, "4a 09 08"),
        Case(
            "context character string", Text("AB"),
            [](OutBuffer o, const CharacterString& v) { return EncodeContextCharacterString(o, 2, v); },
            [](InBuffer i, CharacterString& v) { return DecodeContextCharacterString(i, 2, v); },
            "2b 00 41 42"),
        Case(
            "context bit string", Bits(4, {3}),
            [](OutBuffer o, const BitString& v) { return EncodeContextBitString(o, 1, v); },
            [](InBuffer i, BitString& v) { return DecodeContextBitString(i, 1, v); }, "1a 04 10"),
        Case(
            "context enumerated", 85u,
            [](OutBuffer o, uint32_t v) { return EncodeContextEnumerated(o, 1, v); },
            [](InBuffer i, uint32_t& v) { return DecodeContextEnumerated(i, 1, v); }, "19 55"),
        Case(
            "context date", leapDay,
            [](OutBuffer o, const BacnetDate& v) { return EncodeContextDate(o, 0, v); },
            [](InBuffer i, BacnetDate& v) { return DecodeContextDate(i, 0, v); }, "0c 7c 02 1d 04"),
        Case(
            "context time", afternoon,
            [](OutBuffer o, const BacnetTime& v) { return EncodeContextTime(o, 1, v); },
            [](InBuffer i, BacnetTime& v) { return DecodeContextTime(i, 1, v); }, "1c 0d 2d 1e 19"),
        Case(
            "context object identifier", ObjectId{0, 5},
            [](OutBuffer o, const ObjectId& v) { return EncodeContextObjectId(o, 0, v); },
            [](InBuffer i, ObjectId& v) { return DecodeContextObjectId(i, 0, v); }, "0c 00 00 00 05"),
        Case(
            "context date-time", DateTime(2024, 2, 29, 13, 45, 30, 25),
            [](OutBuffer o, const BacnetDateTime& v) { return EncodeContextDateTime(o, 2, v); },
            [](InBuffer i, BacnetDateTime& v) { return DecodeContextDateTime(i, 2, v); },
            "2e a4 7c 02 1d 04 b4 0d 2d 1e 19 2f"),

        Case("reference", DeviceObjectPropertyReference{0, 5, 85, -1, 0xFFFF, 0xFFFFFFFF}, dopr, decDopr,
             "0c 00 00 00 05 19 55"),
        Case("reference with index and device", DeviceObjectPropertyReference{2, 7, 87, 3, 8, 2603}, dopr,
             decDopr, "0c 00 80 00 07 19 57 29 03 3c 02 00 0a 2b"),
    };
}

TEST(EncodingCodecs, EncodersWriteExactOctetsAndNothingBeyondTheirRoom) {
    for (const CodecCase& c : CodecCases()) {
        SCOPED_TRACE(c.name);
        const Bytes expected = Hex(c.hex);
        // Exactly enough room, with guard octets behind the span.
        Bytes buffer(expected.size() + 4, 0xEE);
        // The span ends after the expected octets while the vector goes on for four more. An
        // encoder that ignores its room therefore overwrites the guard, where the last check sees
        // it, instead of foreign memory.
        ASSERT_EQ(c.encode(OutBuffer(buffer.data(), expected.size())), static_cast<int>(expected.size()));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(expected.size())), expected);
        EXPECT_EQ(Bytes(buffer.begin() + static_cast<long>(expected.size()), buffer.end()), Bytes(4, 0xEE));
        // One octet short: refused, the buffer untouched.
        Bytes untouched(expected.size() + 4, 0xEE);
        // Zero is the encoders' refusal. Each row has at least one octet, so the subtraction
        // cannot wrap; for Null the room becomes 0.
        EXPECT_EQ(c.encode(OutBuffer(untouched.data(), expected.size() - 1)), 0);
        // The whole buffer is compared, so an encoder must know that everything fits before it
        // writes its first octet. This matters most for sequences such as the date-time, whose
        // opening tag and date would fit even when the closing tag does not.
        EXPECT_EQ(untouched, Bytes(expected.size() + 4, 0xEE));
    }
}

TEST(EncodingCodecs, DecodersReturnTheValueAndRefuseEveryShortenedInput) {
    for (const CodecCase& c : CodecCases()) {
        SCOPED_TRACE(c.name);
        const Bytes encoded = Hex(c.hex);
        bool same = false;
        // Trailing data after the value is left for the caller.
        Bytes withTail = encoded;
        // 0x21 could begin an unsigned value. A reference without index or device looks at this
        // octet to see whether an optional part follows, and must leave it alone because it is an
        // application tag.
        withTail.push_back(0x21);
        EXPECT_EQ(c.decode(withTail, same), static_cast<int>(encoded.size()));
        EXPECT_TRUE(same);
        for (std::size_t length = 0; length < encoded.size(); ++length) {
            // A heap copy of exactly `length` octets, so that reading past it is caught.
            const Bytes cut(encoded.begin(), encoded.begin() + static_cast<long>(length));
            // Never the whole value; a sequence may end early after its required parts.
            const int used = c.decode(cut, same);
            // The second condition is for the reference with index and device. Cut to 7 of its 14
            // octets it is still a valid reference of object and property, so the decoder returns
            // 7, but the value differs. A decoder that claims more octets than it was given fails
            // in either case.
            EXPECT_TRUE(used <= 0 || (!same && used <= static_cast<int>(length))) << "cut to " << length;
        }
    }
}

TEST(EncodingTags, HeadersOfEveryLengthAndNumberForm) {
    // A length up to 4 sits in the low three bits of the tag octet. Larger ones put 5 there and go
    // on in one octet up to 253, after 254 in two octets, or after 255 in four. Numbers from 15 on
    // fill the high half with ones and take an octet of their own. So context tag 200 with length
    // 300 is fd (number follows, context bit, length follows), c8 for 200, then fe 01 2c for 300.
    struct {
        uint8_t number;
        bool context;
        uint32_t length;
        const char* hex;
    } const cases[] = {
        {0, false, 0, "00"},
        {2, false, 4, "24"},
        {2, false, 5, "25 05"},
        {7, false, 253, "75 fd"},
        {7, false, 254, "75 fe 00 fe"},
        {6, false, 65535, "65 fe ff ff"},
        {6, false, 65536, "65 ff 00 01 00 00"},
        {14, true, 1, "e9"},
        {15, true, 1, "f9 0f"},
        {254, false, 0, "f0 fe"},
        {200, true, 300, "fd c8 fe 01 2c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const Bytes expected = Hex(c.hex);
        Bytes out(expected.size());
        ASSERT_EQ(EncodeTag(out, c.number, c.context, c.length), static_cast<int>(expected.size()));
        EXPECT_EQ(out, expected);
        // The shortest header is one octet, so the smallest room tried here is 0. As with the
        // value encoders, a header that does not fit returns 0.
        EXPECT_EQ(EncodeTag(OutBuffer(out.data(), out.size() - 1), c.number, c.context, c.length), 0);

        TagHeader tag;
        // No row has content behind its header, yet all decode, even the one announcing 65536
        // octets. DecodeTagHeader checks the header alone; whether the content is present is for
        // its caller to check.
        ASSERT_EQ(DecodeTagHeader(expected, tag), static_cast<int>(expected.size()));
        EXPECT_EQ(tag.number, c.number);
        EXPECT_EQ(tag.context, c.context);
        EXPECT_EQ(tag.lengthValueType, c.length);
        EXPECT_FALSE(tag.opening || tag.closing);
        // A header cut at any point gives 0 here, not -1, so a caller of the header decoder has to
        // treat 0 as a failure.
        for (std::size_t length = 0; length < expected.size(); ++length)
            EXPECT_EQ(DecodeTagHeader(InBuffer(expected.data(), length), tag), 0);
    }
}

TEST(EncodingTags, OpeningAndClosingTagsAndTheTagTests) {
    // Opening tags have 6 in the low three bits and closing tags 7, both with the context bit:
    // number 0 opens as 0e and number 3 closes as 3f. From 15 on the number follows in a second
    // octet, as in fe 0f.
    struct {
        uint8_t number;
        bool opening;
        const char* hex;
    } const cases[] = {{0, true, "0e"}, {3, false, "3f"}, {15, true, "fe 0f"}, {254, false, "ff fe"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const Bytes expected = Hex(c.hex);
        Bytes out(expected.size());
        // Both encoders have the same signature, so the row picks the function and one set of
        // checks serves the two forms.
        ASSERT_EQ((c.opening ? EncodeOpeningTag : EncodeClosingTag)(out, c.number),
                  static_cast<int>(expected.size()));
        EXPECT_EQ(out, expected);
        EXPECT_EQ((c.opening ? EncodeOpeningTag : EncodeClosingTag)(OutBuffer(out.data(), out.size() - 1),
                                                                    c.number),
                  0);
        EXPECT_EQ(IsOpeningTag(expected, c.number), c.opening);
        EXPECT_EQ(IsClosingTag(expected, c.number), !c.opening);
        EXPECT_EQ(IsAnyOpeningTag(expected), c.opening);
        EXPECT_EQ(IsAnyClosingTag(expected), !c.opening);
        // The largest number in the table is 254, so adding 1 still fits in the octet and asks for
        // a number that is really different.
        EXPECT_FALSE(IsOpeningTag(expected, static_cast<uint8_t>(c.number + 1)));
        EXPECT_FALSE(IsClosingTag(expected, static_cast<uint8_t>(c.number + 1)));
        // An opening or closing tag has the context bit set but is not a context-tagged value, so
        // asking for its own number must still give false.
        EXPECT_FALSE(IsContextTag(expected, c.number));
    }
    EXPECT_TRUE(IsContextTag(Hex("29 03"), 2));
    EXPECT_FALSE(IsContextTag(Hex("29 03"), 3));
    EXPECT_FALSE(IsContextTag(Hex("21 03"), 2)); // application tag 2
    // The tag tests are used to look ahead for optional parts, so an empty rest has to answer
    // false without being read.
    EXPECT_FALSE(IsContextTag({}, 0));
    EXPECT_FALSE(IsAnyOpeningTag({}));
    // The opening and closing forms do not exist for application tags.
    TagHeader tag;
    EXPECT_EQ(DecodeTagHeader(Hex("26"), tag), 0);
    EXPECT_EQ(DecodeTagHeader(Hex("27"), tag), 0);
    // A number below 15 in the two-octet form is not a tag: the decoders that step over opening and
    // closing tags 0-14 take them as one octet, so accepting it would misparse what follows.
    for (const char* hex : {"fe 03", "ff 01", "f9 02 05", "f1 0e"}) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(DecodeTagHeader(Hex(hex), tag), 0);
        // The number asked for is the second octet, the one the tag claims to have: 3 for "fe 03".
        // A false answer therefore comes from the form of the tag and not from asking for a
        // different number.
        EXPECT_FALSE(IsOpeningTag(Hex(hex), Hex(hex)[1]));
        EXPECT_FALSE(IsClosingTag(Hex(hex), Hex(hex)[1]));
        EXPECT_FALSE(IsContextTag(Hex(hex), Hex(hex)[1]));
    }
}

TEST(EncodingCodecs, ContextDecodersLeaveOtherTagsToTheCaller) {
    // Two failures are kept apart. Zero means that the expected tag is not there, so a caller can
    // take an optional parameter as absent and try the next one. -1 means that the tag is there
    // but its content is wrong, and the request must not be read further.
    uint32_t value = 0;
    EXPECT_EQ(DecodeContextUnsigned(Hex("29 03"), 3, value), 0);       // another tag number
    EXPECT_EQ(DecodeContextUnsigned(Hex("21 03"), 2, value), 0);       // application class
    EXPECT_EQ(DecodeContextUnsigned(Hex("2e 21 03 2f"), 2, value), 0); // opening tag 2
    EXPECT_EQ(DecodeContextUnsigned({}, 2, value), 0);
    EXPECT_EQ(DecodeApplicationUnsigned(Hex("29 03"), value), 0);
    EXPECT_EQ(DecodeContextUnsigned(Hex("2d 05 00 00 00 00 01"), 2, value), -1); // five octets
    bool flag = true;
    EXPECT_EQ(DecodeContextBoolean(Hex("38"), 3, flag), -1); // no content octet
    // The value of an application boolean is the length field of its tag, so 2 in that field is a
    // malformed value and not a length.
    EXPECT_EQ(DecodeApplicationBoolean(Hex("12"), flag), -1);
    EXPECT_EQ(DecodeApplicationNull(Hex("01 00")), -1);
    BacnetDateTime dateTime;
    // The date alone is well formed, but once it has been taken the time is required, so its
    // absence is an error and not "nothing here". In the next line the sequence is complete but
    // closed with tag 3 instead of 2.
    EXPECT_EQ(DecodeApplicationDateTime(Hex("a4 64 01 01 06"), dateTime), -1); // time missing
    EXPECT_EQ(DecodeContextDateTime(Hex("2e a4 64 01 01 06 b4 00 00 00 00 3f"), 2, dateTime), -1);
}

TEST(EncodingValues, EveryKindRoundTripsThroughTheValueLayer) {
    // The first thirteen entries cover the application tags 0 to 12 in order. The last two repeat
    // Unsigned and Signed at 0 and at the largest positive value. Each entry fills the member that
    // its tag names and no other.
    std::vector<ApplicationValue> values(15);
    values[0].tag = ApplicationTag::Null;
    values[1].tag = ApplicationTag::Boolean, values[1].value.boolean = true;
    values[2].tag = ApplicationTag::Unsigned, values[2].value.unsignedValue = 70000;
    values[3].tag = ApplicationTag::Signed, values[3].value.signedValue = -70000;
    values[4].tag = ApplicationTag::Real, values[4].value.real = 21.5f;
    values[5].tag = ApplicationTag::Double, values[5].value.doubleValue = -1e300;
    values[6].tag = ApplicationTag::OctetString, values[6].value.octetString = Octets({0, 255});
    values[7].tag = ApplicationTag::CharacterString, values[7].value.characterString = Text("Zone 1");
    values[8].tag = ApplicationTag::BitString, values[8].value.bitString = Bits(4, {1, 3});
    values[9].tag = ApplicationTag::Enumerated, values[9].value.enumerated = 62;
    values[10].tag = ApplicationTag::Date, values[10].value.date = DateTime(2155, 12, 31, 0, 0, 0, 0).date;
    values[11].tag = ApplicationTag::Time, values[11].value.time = BacnetTime{23, 59, 59, 99};
    values[12].tag = ApplicationTag::ObjectId, values[12].value.objectId = ObjectId{20, 1};
    values[13].tag = ApplicationTag::Unsigned, values[13].value.unsignedValue = 0;
    values[14].tag = ApplicationTag::Signed, values[14].value.signedValue = INT32_MAX;

    // A list of all of them, one after the other, as a property value carries them.
    Bytes apdu(kMaxApdu);
    std::size_t used = 0;
    for (const ApplicationValue& value : values) {
        // Each value gets what is left of the buffer, so the values lie back to back with nothing
        // between them.
        const int n = EncodeApplicationValue(OutBuffer(apdu).subspan(used), value);
        // Zero would mean that nothing was written, and the loop would go on with the value
        // missing from the list, so the test stops at once and names the tag.
        ASSERT_GT(n, 0) << static_cast<int>(value.tag);
        used += static_cast<std::size_t>(n);
    }
    std::size_t pos = 0;
    for (const ApplicationValue& expected : values) {
        ApplicationValue got;
        const int n = DecodeApplicationValue(InBuffer(apdu.data(), used).subspan(pos), got);
        ASSERT_GT(n, 0);
        pos += static_cast<std::size_t>(n);
        // The tag must match before the values are compared, because it decides which member of
        // the value is valid.
        ASSERT_EQ(got.tag, expected.tag);
        EXPECT_FALSE(got.contextSpecific);
        Bytes again(kMaxApdu), first(kMaxApdu);
        // Encoding both values again and comparing the octets works for all kinds alike and leaves
        // out members that the tag does not select. The lengths are compared first, since memcmp
        // looks at that many octets.
        const int a = EncodeApplicationValue(first, expected);
        const int b = EncodeApplicationValue(again, got);
        ASSERT_EQ(a, b);
        EXPECT_EQ(0, std::memcmp(first.data(), again.data(), static_cast<std::size_t>(a)));
    }
    // Together with the zero from the decoder just below, this shows how a reader of a list ends:
    // the lengths add up to the whole buffer, and an empty rest is reported as 0, not as an error.
    EXPECT_EQ(pos, used);
    ApplicationValue rest;
    EXPECT_EQ(DecodeApplicationValue(InBuffer(apdu.data(), used).subspan(pos), rest), 0);

    // The library's own markers: a reference encodes as its sequence, a failed value not at all.
    ApplicationValue reference;
    reference.tag = ApplicationTag::DeviceObjectPropertyReference;
    reference.value.reference = DeviceObjectPropertyReference{0, 5, 85, -1, 0xFFFF, 0xFFFFFFFF};
    Bytes out(32);
    // Seven octets are the identifier with its tag (5) and the property with its tag (2). The
    // index of -1 and the two device markers mean "absent" and add nothing.
    ASSERT_EQ(EncodeApplicationValue(out, reference), 7);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), Hex("0c 00 00 00 05 19 55"));
    ApplicationValue failed;
    failed.tag = ApplicationTag::NotDecoded;
    // A value that failed to decode encodes to nothing, so passing it on cannot put made-up octets
    // on the wire.
    EXPECT_EQ(EncodeApplicationValue(out, failed), 0);
}

TEST(EncodingValues, MalformedValuesAreReportedNotDecoded) {
    // Zero is for input that does not begin with an application tag: nothing at all, a context tag
    // or an opening tag. An application tag with anything wrong behind it gives -1. The 32-bit
    // length of ff ff ff ff is there because adding a header size to it would wrap around and look
    // small. The last bit string has 17 content octets, one for the unused count and 16 of bits,
    // which is 128 bits and more than the 120 allowed.
    struct {
        const char* name;
        const char* hex;
        int result;
    } const cases[] = {
        {"empty", "", 0},
        {"context tag", "09 01", 0},
        {"opening tag", "0e 21 01 0f", 0},
        {"unsigned of five octets", "25 05 01 02 03 04 05", -1},
        {"unsigned of no octets", "20", -1},
        {"enumerated of five octets", "95 05 00 00 00 00 01", -1},
        {"signed of five octets", "35 05 ff ff ff ff ff", -1},
        {"length octet missing", "25", -1},
        {"16-bit length cut", "65 fe 00", -1},
        {"content shorter than its length", "22 01", -1},
        {"huge 32-bit length", "65 ff ff ff ff ff 00", -1},
        {"application opening form", "26", -1},
        {"reserved tag 13", "d1 00", -1},
        {"reserved tag 14", "e1 00", -1},
        {"reserved tag 15", "f1 0f 00", -1},
        {"tag 16 names no type", "f1 10 00", -1},
        {"boolean value 2", "12", -1},
        {"null with content", "01 00", -1},
        {"real of three octets", "43 00 00 00", -1},
        {"double of four octets", "54 00 00 00 00", -1},
        {"date of three octets", "a3 01 02 03", -1},
        {"time of five octets", "b5 05 01 02 03 04 05", -1},
        {"object identifier of three octets", "c3 00 00 01", -1},
        {"character string without a character set", "70", -1},
        {"bit string with 8 unused bits", "82 08 ff", -1},
        {"bit string of no octets but unused bits", "81 03", -1},
        {"bit string of 16 value octets", "85 11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", -1},
        {"empty octet string", "60", 1},
        {"null", "00", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes in = Hex(c.hex);
        ApplicationValue value;
        // The tag starts as a valid type, so NotDecoded afterwards must have been set by the
        // decoder itself.
        value.tag = ApplicationTag::Real;
        EXPECT_EQ(DecodeApplicationValue(in, value), c.result);
        // The resulting tag is checked for malformed values alone. For a result of 0 the test
        // makes no promise about what the value holds.
        if (c.result < 0) {
            EXPECT_EQ(value.tag, ApplicationTag::NotDecoded);
        }
    }
    // A value that does not decode reads as its empty form.
    ApplicationValue value;
    ASSERT_EQ(DecodeApplicationValue(Hex("25 05 01 02 03 04 05"), value), -1);
    EXPECT_EQ(value.value.unsignedValue, 0u);
    ASSERT_EQ(DecodeApplicationValue(Hex("a3 01 02 03"), value), -1);
    EXPECT_EQ(value.value.date, (BacnetDate{0, 0, 0, 0}));
}

TEST(EncodingValues, ValueLengthFindsTheMatchingClosingTag) {
    // The result counts the octets between the opening tag and its closing tag, without either of
    // them. An empty pair gives 0, so failure has to be -1. Nested pairs are stepped over: in 3e
    // 3e 21 05 3f 3f the first 3f closes the inner tag and the length is 4. An application boolean
    // is one octet even though its length field says 1, and treating that as content would swallow
    // the next tag.
    struct {
        const char* hex;
        int length;
    } const cases[] = {
        {"3e 21 05 3f", 2},
        {"3e 3f", 0},
        {"3e 3e 21 05 3f 3f", 4},          // the same number nested
        {"3e 0e 21 05 0f 3f", 4},          // other constructed data inside
        {"3e 11 21 00 3f", 3},             // application boolean has no content octets
        {"3e 39 01 3f", 2},                // context boolean has one
        {"3e 75 05 00 41 42 43 44 3f", 7}, // extended length
        {"fe 14 21 05 ff 14", 2},          // extended tag number
        {"3e 21 05", -1},                  // closing tag missing
        {"21 05", -1},                     // no opening tag
        {"3e 24 01 3f", -1},               // an item runs past the end
        {"3e 25", -1},                     // an item without its length
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        // No tag number is passed; the function takes it from the first tag, which is why the row
        // with number 20 in its own octet needs no special handling.
        EXPECT_EQ(ValueLength(Hex(c.hex)), c.length);
    }
}

TEST(EncodingValues, ReferenceDecoderMarksAbsentPartsAndNeedsObjectAndProperty) {
    DeviceObjectPropertyReference reference;
    // The record is filled with an index and a device type beforehand, so the markers for absent
    // parts must be written by the decoder and cannot be left over from its initial state.
    reference.arrayIndex = 5;
    reference.deviceType = 8;
    ASSERT_EQ(DecodeDeviceObjectPropertyReference(Hex("0c 00 00 00 05 19 55"), reference), 7);
    EXPECT_EQ(reference.arrayIndex, -1);
    EXPECT_EQ(reference.deviceType, 0xFFFF);
    EXPECT_EQ(reference.deviceInstance, 0xFFFFFFFFu);
    // In turn: no object, no property, another tag where the property belongs, an index that
    // announces two octets and has one, and a device identifier cut short. Even the missing object
    // gives -1 and not 0, since the object is not an optional part. A damaged optional part also
    // fails the whole reference instead of counting as absent.
    for (const char* hex : {"19 55", "0c 00 00 00 05", "0c 00 00 00 05 29 03", "0c 00 00 00 05 19 55 2a 00",
                            "0c 00 00 00 05 19 55 3c 02 00"}) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(DecodeDeviceObjectPropertyReference(Hex(hex), reference), -1);
    }
}

// ---- Limits ----

// Every decoder of a request or notification that carries a property array index takes it as the
// unsigned of up to 32 bits that it is on the wire: 2^31 and above stay large, and 4294967295 is an
// index, never "none" (kNoArrayIndex), which only an absent index gives.
TEST(EncodingValues, ArrayIndexesAreUnsignedInEveryDecoder) {
    const Bytes real = {0x44, 0x41, 0x48, 0x00, 0x00};
    // Each decoder, given the context-tagged index (empty: none), gives the index it decoded.
    using Decoder = std::function<ArrayIndex(const Bytes& index)>;
    // -2 differs from each tested index and from the marker for no index, so a request that fails
    // to decode cannot satisfy the comparison that follows.
    auto failed = [](const char* name) {
        ADD_FAILURE() << name << " did not decode";
        return ArrayIndex{-2};
    };
    // The tag is the context number that the index has in that request, 1 or 2. Each function
    // builds the smallest request that its decoder accepts around the index, so a new decoder
    // needs one entry here to be tested with all the indexes.
    const struct {
        const char* name;
        uint8_t tag;
        Decoder decode;
    } decoders[] = {
        {"ReadProperty", 2,
         [&](const Bytes& index) {
             tessovane::ReadPropertyRequest request;
             uint32_t code = 0;
             const Bytes in =
                 test::Cat({test::ContextObjectId(0, 8, 1234), test::ContextUnsigned(1, 76), index});
             return DecodeReadPropertyRequest(in, request, code) > 0 ? request.arrayIndex
                                                                     : failed("ReadProperty");
         }},
        {"ReadPropertyMultiple reference", 1,
         [&](const Bytes& index) {
             uint32_t property = 0, code = 0;
             // The index starts at 0, a valid index, so when none is sent the decoder must store
             // the marker itself.
             ArrayIndex arrayIndex = 0;
             const Bytes in = test::Cat({test::ContextUnsigned(0, 76), index});
             return DecodePropertyReference(in, property, arrayIndex, code) > 0
                        ? arrayIndex
                        : failed("ReadPropertyMultiple");
         }},
        {"WriteProperty", 2,
         [&](const Bytes& index) {
             WritePropertyData data;
             const Bytes in = test::Cat(
                 {test::ContextObjectId(0, 2, 1), test::ContextUnsigned(1, 85), index, {0x3E}, real, {0x3F}});
             return DecodeWritePropertyRequest(in, data) > 0 ? data.arrayIndex : failed("WriteProperty");
         }},
        {"WritePropertyMultiple value", 1,
         [&](const Bytes& index) {
             WritePropertyData data;
             uint32_t code = 0;
             const Bytes in = test::Cat({test::ContextUnsigned(0, 85), index, {0x2E}, real, {0x2F}});
             return DecodeWritePropertyValue(in, data, code) > 0 ? data.arrayIndex
                                                                 : failed("WritePropertyMultiple");
         }},
        {"ReadRange", 2,
         [&](const Bytes& index) {
             ReadRangeRequest request;
             const Bytes in =
                 test::Cat({test::ContextObjectId(0, 20, 1), test::ContextUnsigned(1, 131), index});
             return DecodeReadRange(in, request) > 0 ? request.arrayIndex : failed("ReadRange");
         }},
        {"COV notification value", 1,
         [&](const Bytes& index) {
             CovNotification notification;
             // The caller supplies the room for the decoded values. One element is enough because
             // the notification carries one property.
             CovPropertyValue chain[1];
             const Bytes in = test::Cat({test::ContextUnsigned(0, 7),
                                         test::ContextObjectId(1, 8, 9),
                                         test::ContextObjectId(2, 0, 1),
                                         test::ContextUnsigned(3, 60),
                                         {0x4E},
                                         test::ContextUnsigned(0, 85),
                                         index,
                                         {0x2E},
                                         real,
                                         {0x2F, 0x4F}});
             // The list may be empty even when decoding succeeds, so the pointer is tested before
             // the index is read through it.
             return DecodeCovNotification(in, notification, chain) > 0 && notification.values
                        ? notification.values->arrayIndex
                        : failed("COV notification");
         }},
        {"device object property reference", 2,
         [&](const Bytes& index) {
             DeviceObjectPropertyReference reference;
             const Bytes in =
                 test::Cat({test::ContextObjectId(0, 0, 5), test::ContextUnsigned(1, 85), index});
             return DecodeDeviceObjectPropertyReference(in, reference) > 0 ? reference.arrayIndex
                                                                           : failed("reference");
         }},
    };
    // The values lie on both sides of 2^31 and reach the 32-bit maximum. ArrayIndex must be wider
    // than 32 bits, since it holds 4294967295 and also a separate value for "none".
    const ArrayIndex indexes[] = {0, 1, 255, 65536, 2147483647, 2147483648, 4294967294, 4294967295};
    for (const auto& d : decoders) {
        // An empty fragment leaves the index out of the request altogether, which is different
        // from sending index 0.
        EXPECT_EQ(d.decode({}), kNoArrayIndex) << d.name << ", no index";
        for (const ArrayIndex index : indexes)
            EXPECT_EQ(d.decode(test::ContextUnsigned(d.tag, static_cast<uint32_t>(index))), index)
                << d.name << ", index " << index;
    }
}

TEST(EncodingLimits, CharacterStringsAtTheirLargestSize) {
    const std::string longest(kMaxTextLength, 'x');
    CharacterString string = Text(longest);
    // Header: tag octet, 254, 16-bit length 1470; then character set and text.
    Bytes apdu(kMaxApdu, 0xEE);
    // The buffer holds 1476 octets, so leaving out the first 2 gives exactly the 1474 needed: 4 of
    // header, 1 for the character set and 1469 of text. Leaving out 3 is one octet short and gives
    // 0.
    ASSERT_EQ(EncodeApplicationCharacterString(OutBuffer(apdu).subspan(2), string), 1474);
    EXPECT_EQ(Bytes(apdu.begin() + 2, apdu.begin() + 7), Hex("75 fe 05 be 00"));
    EXPECT_EQ(EncodeApplicationCharacterString(OutBuffer(apdu).subspan(3), string), 0);

    CharacterString decoded;
    EXPECT_EQ(DecodeApplicationCharacterString(InBuffer(apdu).subspan(2), decoded), 1474);
    EXPECT_EQ(decoded, string);

    // One octet more is refused on the way in, out and from the wire.
    const std::string tooLong(kMaxTextLength + 1, 'x');
    EXPECT_FALSE(
        InitCharacterStringAs(string, 0, reinterpret_cast<const uint8_t*>(tooLong.data()), tooLong.size()));
    // A refused text empties the string instead of keeping the earlier one, so a caller that
    // ignores the result does not send an old text.
    EXPECT_EQ(string.length, 0u);
    string.length = kMaxTextLength + 1; // a record filled by hand
    // The encoder has the whole buffer here, and 1475 octets would fit in it, so the refusal comes
    // from the length limit and not from the room.
    EXPECT_EQ(EncodeApplicationCharacterString(apdu, string), 0);
    // 05 bf is 1471: the character set octet and 1470 of text, one more than allowed. The octets
    // are all present, so the decoder must refuse because of the size and not because of missing
    // data.
    Bytes wire = Hex("75 fe 05 bf 00");
    wire.resize(wire.size() + kMaxTextLength + 1, 'x');
    EXPECT_EQ(DecodeApplicationCharacterString(wire, decoded), -1);
    ApplicationValue value;
    EXPECT_EQ(DecodeApplicationValue(wire, value), -1);
}

TEST(EncodingLimits, OctetStringsAtTheirLargestSize) {
    const Bytes largest(kStringCapacity, 0x5A);
    OctetString string = Octets(largest);
    Bytes apdu(kMaxApdu);
    // An octet string has no character set octet, so it holds one octet more than a text, 1470,
    // and reaches the same 1474 with its 4 of header.
    ASSERT_EQ(EncodeApplicationOctetString(OutBuffer(apdu).subspan(2), string), 1474);
    OctetString decoded;
    EXPECT_EQ(DecodeApplicationOctetString(InBuffer(apdu).subspan(2), decoded), 1474);
    EXPECT_EQ(decoded, string);

    const Bytes tooLong(kStringCapacity + 1, 0x5A);
    EXPECT_FALSE(InitOctetString(string, tooLong.data(), tooLong.size()));
    // As with the texts, a refused input leaves the string empty. The length is then set by hand
    // to check that the encoder applies the limit itself: 1475 octets would fit in this buffer.
    EXPECT_EQ(string.length, 0u);
    string.length = kStringCapacity + 1;
    EXPECT_EQ(EncodeApplicationOctetString(apdu, string), 0);
    Bytes wire = Hex("65 fe 05 bf");
    wire.insert(wire.end(), tooLong.begin(), tooLong.end());
    ApplicationValue value;
    EXPECT_EQ(DecodeApplicationValue(wire, value), -1);
    EXPECT_EQ(value.tag, ApplicationTag::NotDecoded);
}

TEST(EncodingLimits, AWriteValueThatFillsAWholeApdu) {
    // Opening [3], the longest character string and closing [3]: exactly the largest APDU.
    Bytes apdu(kMaxApdu);
    // The results are added without a check of their own. If one of the encoders refused and
    // returned 0, the total below would miss kMaxApdu and stop the test.
    std::size_t used = static_cast<std::size_t>(EncodeOpeningTag(apdu, 3));
    used += static_cast<std::size_t>(EncodeApplicationCharacterString(
        OutBuffer(apdu).subspan(used), Text(std::string(kMaxTextLength, 'y'))));
    used += static_cast<std::size_t>(EncodeClosingTag(OutBuffer(apdu).subspan(used), 3));
    ASSERT_EQ(used, kMaxApdu);
    EXPECT_EQ(ValueLength(apdu), static_cast<int>(kMaxApdu - 2));
    // Without the last octet the closing tag is gone. The search must end at the edge of the input
    // with -1 and not read on.
    EXPECT_EQ(ValueLength(InBuffer(apdu).first(kMaxApdu - 1)), -1);
}

TEST(EncodingLimits, BitStringsBeyond120BitsAreRefused) {
    BitString bits;
    // Setting a bit beyond the count extends the string, so bit 119 makes it 120 bits long. Bit
    // 120 is refused, and reading it gives false.
    EXPECT_TRUE(SetBit(bits, 119, true));
    EXPECT_EQ(bits.bitsUsed, 120);
    EXPECT_FALSE(SetBit(bits, 120, true));
    EXPECT_TRUE(GetBit(bits, 119));
    EXPECT_FALSE(GetBit(bits, 120));
    // A count set by hand goes around the check in SetBit. The output has plenty of room, so the 0
    // shows that the encoder tests the count too.
    bits.bitsUsed = 121;
    Bytes out(32);
    EXPECT_EQ(EncodeApplicationBitString(out, bits), 0);
    // Bits beyond the count are never sent.
    BitString stale = Bits(2, {});
    // All eight bits are set in storage but two are in use. The encoder announces 6 unused bits
    // and masks them out, so 0xFF is sent as 0xC0.
    stale.value[0] = 0xFF;
    ASSERT_EQ(EncodeApplicationBitString(out, stale), 3);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), Hex("82 06 c0"));
}

// ---- Character sets ----

class CharacterStringEncodingTest : public ::testing::Test {
protected:
    // The encoding is one setting for the whole process, and other tests build their expected
    // octets with the default.
    void TearDown() override { SetCharacterStringEncoding(kCharacterSetAnsi); }
};

TEST_F(CharacterStringEncodingTest, HostTextsUnderEachSetting) {
    // Code 4 converts the host's UTF-8 to UCS-2 with the high octet first; the other codes keep
    // the octets and change the label alone. For c3 a9 the payload bits join to 00 e9. U+1F600
    // less 0x10000 is 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 give the pair d8
    // 3d, de 00. Where the input is not valid UTF-8, each octet becomes a character of its own, so
    // Latin-1 text survives: e9 gives 00 e9.
    struct {
        const char* name;
        uint8_t encoding;
        std::string text;
        const char* octets;
    } const cases[] = {
        {"ANSI keeps the octets", 0, "AB", "41 42"},
        {"ANSI keeps UTF-8 octets", 0, "\xC3\xA9", "c3 a9"},
        {"other codes label the octets", 3, "AB", "41 42"},
        {"UCS-2 of ASCII", 4, "AB", "00 41 00 42"},
        {"UCS-2 of a two-octet sequence", 4, "\xC3\xA9", "00 e9"},
        {"UCS-2 of a three-octet sequence", 4, "\xE2\x82\xAC", "20 ac"},
        {"UCS-2 outside the basic plane", 4, "\xF0\x9F\x98\x80", "d8 3d de 00"},
        {"UCS-2 of Latin-1 text", 4, "caf\xE9!", "00 63 00 61 00 66 00 e9 00 21"},
        {"UCS-2 of an overlong form", 4, "\xC0\x80", "00 c0 00 80"},
        {"UCS-2 of an encoded surrogate", 4, "\xED\xA0\x80", "00 ed 00 a0 00 80"},
        {"UCS-2 of a cut sequence", 4, "\xE2\x82", "00 e2 00 82"},
        {"UCS-2 of an empty text", 4, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetCharacterStringEncoding(c.encoding);
        CharacterString string;
        ASSERT_TRUE(InitCharacterString(string, c.text.c_str()));
        EXPECT_EQ(string.characterSet, c.encoding);
        EXPECT_EQ(Bytes(string.value, string.value + string.length), Hex(c.octets));
        EXPECT_EQ(string.value[string.length], 0); // zero-filled after the text
    }
}

TEST_F(CharacterStringEncodingTest, TextsTooLongLeaveTheStringEmpty) {
    // The limit of 1469 counts octets after conversion. In UCS-2, 734 characters take 1468 and
    // fit, while 735 would take 1470. A surrogate pair counts as 4, so it fits after 732
    // characters (1464 + 4) and not after 733. Such a text is refused whole, not shortened, so a
    // pair cannot be cut in half.
    struct {
        uint8_t encoding;
        std::string text;
        bool fits;
        uint32_t length;
    } const cases[] = {
        {0, std::string(kMaxTextLength, 'a'), true, 1469},
        {0, std::string(kMaxTextLength + 1, 'a'), false, 0},
        {7, std::string(kMaxTextLength + 1, 'a'), false, 0},
        {4, std::string(734, 'a'), true, 1468},
        {4, std::string(735, 'a'), false, 0},
        {4, std::string(5000, 'a'), false, 0},
        {4, std::string(732, 'a') + "\xF0\x9F\x98\x80", true, 1468}, // a surrogate pair at the end
        {4, std::string(733, 'a') + "\xF0\x9F\x98\x80", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        SetCharacterStringEncoding(c.encoding);
        // The string holds a text beforehand, so a length of 0 shows that a refusal clears it.
        CharacterString string = Text("previous");
        EXPECT_EQ(InitCharacterString(string, c.text.c_str()), c.fits);
        EXPECT_EQ(string.length, c.length);
        // The character set follows the current setting even when the text was refused, so the
        // empty string left behind is still a valid one.
        EXPECT_EQ(string.characterSet, c.encoding);
        if (!c.fits) {
            EXPECT_EQ(string.value[0], 0);
        }
    }
}

// The encoder that the property reads use for host texts gives the octets of the character string that
// InitCharacterString builds, under each setting, for texts that fit, texts too long, and no text.
TEST_F(CharacterStringEncodingTest, HostTextEncoderMatchesTheCharacterString) {
    // These strings are named because the table below keeps their c_str() pointers, which stay
    // valid just as long as the strings do.
    const std::string long1469(kMaxTextLength, 'a'), long1470(kMaxTextLength + 1, 'a');
    const std::string ucs2Fits(734, 'a'), ucs2TooLong(735, 'a');
    const char* texts[] = {nullptr,          "",
                           "Zone 1",         "caf\xE9!",
                           "\xE2\x82\xAC",   "\xF0\x9F\x98\x80",
                           long1469.c_str(), long1470.c_str(),
                           ucs2Fits.c_str(), ucs2TooLong.c_str()};
    // Code 4 is the one that converts. The others take the path that copies the octets, each under
    // its own label.
    for (uint8_t encoding : {0, 3, 4, 7}) {
        SetCharacterStringEncoding(encoding);
        for (const char* text : texts) {
            SCOPED_TRACE(std::to_string(encoding) + ": " +
                         (text ? std::to_string(std::strlen(text)) : "null"));
            CharacterString string;
            // The result is left unchecked on purpose: a text that is too long leaves an empty
            // string, and the direct encoder must then produce that same empty string instead of
            // failing.
            InitCharacterString(string, text);
            std::vector<uint8_t> expected(kMaxApdu + 8), actual(kMaxApdu + 8);
            const int expectedLength = EncodeApplicationCharacterString(OutBuffer(expected), string);
            ASSERT_EQ(EncodeApplicationText(OutBuffer(actual), text), expectedLength);
            // Both buffers start as zeros and are compared in full, so a write beyond the encoded
            // length would show as well.
            EXPECT_EQ(actual, expected);
            // A room one octet short refuses both alike.
            if (expectedLength > 0) {
                EXPECT_EQ(
                    EncodeApplicationText(
                        OutBuffer(actual).first(static_cast<std::size_t>(expectedLength) - 1), text),
                    EncodeApplicationCharacterString(
                        OutBuffer(expected).first(static_cast<std::size_t>(expectedLength) - 1), string));
            }
        }
    }
}

TEST_F(CharacterStringEncodingTest, NullTextAndReceivedStrings) {
    SetCharacterStringEncoding(4);
    EXPECT_EQ(GetCharacterStringEncoding(), 4);
    CharacterString string = Text("previous");
    // No text counts as an empty text and not as a failure: the call succeeds, drops the previous
    // content and labels the string with the current setting.
    EXPECT_TRUE(InitCharacterString(string, nullptr));
    EXPECT_EQ(string.length, 0u);
    EXPECT_EQ(string.characterSet, 4);

    // A received UCS-2 string keeps its octets exactly, odd length and all, whatever the setting.
    CharacterString received;
    ASSERT_EQ(DecodeApplicationCharacterString(Hex("75 06 04 d8 3d 00 41 ff"), received), 8);
    // The length octet 6 covers the character set and five octets of text, and with the two header
    // octets that gives 8. The text includes half of a surrogate pair and an odd octet, which
    // shows that received strings are not checked or converted.
    EXPECT_EQ(received.characterSet, 4);
    EXPECT_EQ(Bytes(received.value, received.value + received.length), Hex("d8 3d 00 41 ff"));
}

TEST(EncodingStrings, ComparisonsAndPrintability) {
    const CharacterString name = Text("Pump");
    const CharacterString ucs2 = Text("Pump", 4);
    const CharacterString empty = Text("");
    // Two strings are equal when character set, length and octets all agree. The same four octets
    // labelled as UCS-2 therefore differ from the ANSI text, and a null pointer counts as an empty
    // string.
    EXPECT_TRUE(CharacterStringEquals(&name, &name));
    EXPECT_FALSE(CharacterStringEquals(&name, &ucs2));
    const CharacterString pumps = Text("Pumps");
    EXPECT_FALSE(CharacterStringEquals(&name, &pumps));
    EXPECT_FALSE(CharacterStringEquals(&name, nullptr));
    EXPECT_TRUE(CharacterStringEquals(&empty, nullptr));
    EXPECT_TRUE(CharacterStringEquals(nullptr, nullptr));

    EXPECT_TRUE(CharacterStringEqualsText(&name, "Pump"));
    EXPECT_FALSE(CharacterStringEqualsText(&name, "pump"));
    EXPECT_FALSE(CharacterStringEqualsText(&name, "Pum"));
    // The octets match the text, but the label says UCS-2, so the comparison with a host text
    // fails.
    EXPECT_FALSE(CharacterStringEqualsText(&ucs2, "Pump"));
    EXPECT_TRUE(CharacterStringEqualsText(nullptr, ""));
    EXPECT_TRUE(CharacterStringEqualsText(&empty, nullptr));
    // Null equals the empty text and no other, so an absent string cannot match a text that has
    // been set.
    EXPECT_FALSE(CharacterStringEqualsText(nullptr, "secret"));

    EXPECT_TRUE(CharacterStringPrintable(name));
    // Octets above 0x7F count as printable, which lets UTF-8 through, while the tab and 0x7F do
    // not. The tab passes under character set 4, so the control character test does not apply
    // there.
    EXPECT_TRUE(CharacterStringPrintable(Text("\xC3\xA9")));
    EXPECT_FALSE(CharacterStringPrintable(Text("a\tb")));
    EXPECT_FALSE(CharacterStringPrintable(Text("a\x7F")));
    EXPECT_TRUE(CharacterStringPrintable(Text("a\tb", 4)));
}

// ---- Dates ----

TEST(EncodingDates, CalendarHelpers) {
    // Days are counted from 1 January 1900 as day 0, and weekdays from Monday as 1. The year 2000
    // starts at 36524, which is 100 * 365 plus 24 leap days, because 1900 has none. 36524 leaves 5
    // when divided by 7, so the weekday is 6. An invalid date gives 0, 0 and weekday 1. The last
    // two are also the results for 1 January 1900, so a caller must ask IsValidDate to tell them
    // apart.
    struct {
        unsigned year, month, day;
        bool valid;
        unsigned dayOfYear;
        uint32_t since1900;
        uint8_t weekday;
    } const cases[] = {
        {1900, 1, 1, true, 1, 0, 1},         {1900, 2, 29, false, 0, 0, 1},
        {1900, 12, 31, true, 365, 364, 1},   {2000, 1, 1, true, 1, 36524, 6},
        {2000, 2, 29, true, 60, 36583, 2},   {2024, 2, 29, true, 60, 45349, 4},
        {2024, 12, 31, true, 366, 45655, 2}, {2023, 2, 29, false, 0, 0, 1},
        {2024, 4, 31, false, 0, 0, 1},       {2024, 13, 1, false, 0, 0, 1},
        {2024, 0, 1, false, 0, 0, 1},        {2024, 1, 0, false, 0, 0, 1},
        {1899, 12, 31, false, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(IsValidDate(c.year, c.month, c.day), c.valid);
        EXPECT_EQ(DayOfYear(c.year, c.month, c.day), c.dayOfYear);
        EXPECT_EQ(DaysSince1900(c.year, c.month, c.day), c.since1900);
        EXPECT_EQ(DayOfWeek(c.year, c.month, c.day), c.weekday);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    // A year that ends a century is a leap year just when 400 divides it, so 1900 and 2000 differ.
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(2023, 2), 28u);
    EXPECT_EQ(DaysInMonth(2024, 2), 29u);
    // A month outside 1 to 12 has 0 days, so comparing a day with this result rejects the month as
    // well.
    EXPECT_EQ(DaysInMonth(2024, 0), 0u);
    EXPECT_EQ(DaysInMonth(2024, 13), 0u);
}

TEST(EncodingDates, Wildcards) {
    BacnetDate date;
    SetDate(date, 2024, 6, 1);
    EXPECT_EQ(date.weekday, 6);
    EXPECT_FALSE(IsWildcard(date));
    EXPECT_TRUE(IsWildcard(WildcardDate()));
    EXPECT_TRUE(IsWildcard(WildcardTime()));
    EXPECT_TRUE(IsWildcard(BacnetDate{2024, 13, 1, 1})); // odd or even months
    EXPECT_TRUE(IsWildcard(BacnetDate{2024, 1, 32, 1})); // last day of month
    // An unspecified weekday alone does not make a date a wildcard, because year, month and day
    // still name one date.
    EXPECT_FALSE(IsWildcard(BacnetDate{2024, 12, 31, 255}));
    for (uint8_t BacnetTime::*field :
         {&BacnetTime::hour, &BacnetTime::minute, &BacnetTime::second, &BacnetTime::hundredths}) {
        // A fresh time in each pass leaves one field unspecified, which shows that any single one
        // is enough, both in the time and in a date-time with a complete date.
        BacnetTime time{1, 2, 3, 4};
        time.*field = 255;
        EXPECT_TRUE(IsWildcard(time));
        EXPECT_TRUE(IsWildcard(BacnetDateTime{BacnetDate{2024, 1, 1, 1}, time}));
    }
    EXPECT_FALSE(IsWildcard(BacnetDateTime{BacnetDate{2024, 1, 1, 1}, BacnetTime{1, 2, 3, 4}}));

    // The wildcard year octet comes back as 2155.
    BacnetDate decoded;
    ASSERT_EQ(DecodeApplicationDate(Hex("a4 ff 01 01 01"), decoded), 5);
    EXPECT_EQ(decoded.year, 2155);
    // Year 2155 and "any year" share one octet and cannot be told apart after decoding, so a date
    // in 2155 counts as a wildcard.
    EXPECT_TRUE(IsWildcard(decoded));
}

TEST(EncodingDates, YearsThatTheYearOctetCanCarry) {
    // Two ranges of years are accepted. 1900 to 2155 is sent less 1900, so 2024 becomes 124. 0 to
    // 255 is taken as the octet itself, so 99 is sent as 99, the same as 1999. Anything between or
    // above would be cut to a wrong octet and is refused with 0.
    struct {
        uint16_t year;
        int result;
        uint8_t octet;
    } const cases[] = {
        {1900, 5, 0},  {2024, 5, 124}, {2155, 5, 255}, {99, 5, 99},  {0, 5, 0},
        {255, 5, 255}, {256, 0, 0},    {1899, 0, 0},   {2156, 0, 0}, {65535, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        Bytes out(5, 0xEE);
        ASSERT_EQ(EncodeApplicationDate(out, BacnetDate{c.year, 1, 2, 3}), c.result);
        if (c.result != 0) {
            EXPECT_EQ(out[1], c.octet);
        } else {
            // The year is checked before anything is written, so a refused date leaves not even
            // its tag behind.
            EXPECT_EQ(out, Bytes(5, 0xEE));
        }
    }
    // A date-time whose date cannot be sent is refused whole.
    Bytes out(16, 0xEE);
    // The complete sequence needs 12 octets and has 16, so the date is the reason for the refusal.
    // The opening tag comes before the date in the sequence and must not be left in the buffer.
    EXPECT_EQ(EncodeContextDateTime(out, 0, BacnetDateTime{BacnetDate{1800, 1, 1, 1}, BacnetTime{}}), 0);
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

} // namespace
