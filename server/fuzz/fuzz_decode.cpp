// Feeds arbitrary octets to every decoder of the tag and value layer. What decodes is encoded again,
// and that encoding must decode to a value that encodes to the same octets.
#include "bacnet_encoding.h"
#include "fuzz_check.h"

#include <array>
#include <cstring>
#include <string>

using namespace tessovane;

namespace {

// decode(in) -> value; encode(value) -> first; decode(first) -> again; encode(again) == first.
template <typename T, typename Decode, typename Encode>
void RoundTrip(InBuffer in, Decode decode, Encode encode) {
    T value{};
    const int used = decode(in, value);
    Check(used <= static_cast<int>(in.size()));
    if (used <= 0)
        return;
    std::array<uint8_t, kMaxApdu> first{};
    const int length = encode(OutBuffer(first), value);
    Check(length > 0);
    T again{};
    Check(decode(InBuffer(first.data(), static_cast<std::size_t>(length)), again) == length);
    std::array<uint8_t, kMaxApdu> second{};
    Check(encode(OutBuffer(second), again) == length);
    Check(std::memcmp(first.data(), second.data(), static_cast<std::size_t>(length)) == 0);
}

// The same with the context tag number `n` bound.
template <typename T> void ContextRoundTrip(InBuffer in, uint8_t n, auto decode, auto encode) {
    RoundTrip<T>(
        in, [=](InBuffer i, T& v) { return decode(i, n, v); },
        [=](OutBuffer o, const T& v) { return encode(o, n, v); });
}

void FuzzValues(InBuffer in) {
    // A list of application values, as a property value carries them.
    std::size_t pos = 0;
    while (pos < in.size()) {
        ApplicationValue value;
        const InBuffer rest = in.subspan(pos);
        const int used = DecodeApplicationValue(rest, value);
        Check(used <= static_cast<int>(rest.size()));
        if (used <= 0) {
            Check(used == 0 || value.tag == ApplicationTag::NotDecoded);
            break;
        }
        RoundTrip<ApplicationValue>(rest, DecodeApplicationValue, EncodeApplicationValue);
        pos += static_cast<std::size_t>(used);
    }
}

void FuzzTags(InBuffer in) {
    TagHeader tag;
    const int headerLength = DecodeTagHeader(in, tag);
    Check(headerLength <= static_cast<int>(in.size()));
    if (headerLength > 0) {
        const int64_t extent = TagExtent(tag, headerLength, in.size());
        Check(extent <= static_cast<int64_t>(in.size()));
        std::array<uint8_t, 8> out{};
        const int written = tag.opening   ? EncodeOpeningTag(out, tag.number)
                            : tag.closing ? EncodeClosingTag(out, tag.number)
                                          : EncodeTag(out, tag.number, tag.context, tag.lengthValueType);
        TagHeader again;
        Check(written > 0 &&
              DecodeTagHeader(InBuffer(out.data(), static_cast<std::size_t>(written)), again) == written);
        Check(again.number == tag.number && again.context == tag.context && again.opening == tag.opening &&
              again.closing == tag.closing && again.lengthValueType == tag.lengthValueType);
    }
    const uint8_t number = in.empty() ? 0 : static_cast<uint8_t>(in[0] >> 4);
    (void)IsContextTag(in, number);
    (void)IsOpeningTag(in, number);
    (void)IsClosingTag(in, number);
    (void)IsAnyOpeningTag(in);
    (void)IsAnyClosingTag(in);
    Check(ValueLength(in) <= static_cast<int>(in.size()));
}

void FuzzPrimitives(InBuffer in) {
    RoundTrip<bool>(in, DecodeApplicationBoolean, EncodeApplicationBoolean);
    RoundTrip<uint32_t>(in, DecodeApplicationUnsigned, EncodeApplicationUnsigned);
    RoundTrip<int32_t>(in, DecodeApplicationSigned, EncodeApplicationSigned);
    RoundTrip<float>(in, DecodeApplicationReal, EncodeApplicationReal);
    RoundTrip<double>(in, DecodeApplicationDouble, EncodeApplicationDouble);
    RoundTrip<OctetString>(in, DecodeApplicationOctetString, EncodeApplicationOctetString);
    RoundTrip<CharacterString>(in, DecodeApplicationCharacterString, EncodeApplicationCharacterString);
    RoundTrip<BitString>(in, DecodeApplicationBitString, EncodeApplicationBitString);
    RoundTrip<uint32_t>(in, DecodeApplicationEnumerated, EncodeApplicationEnumerated);
    RoundTrip<BacnetDate>(in, DecodeApplicationDate, EncodeApplicationDate);
    RoundTrip<BacnetTime>(in, DecodeApplicationTime, EncodeApplicationTime);
    RoundTrip<ObjectId>(in, DecodeApplicationObjectId, EncodeApplicationObjectId);
    RoundTrip<BacnetDateTime>(in, DecodeApplicationDateTime, EncodeApplicationDateTime);
    RoundTrip<DeviceObjectPropertyReference>(in, DecodeDeviceObjectPropertyReference,
                                             EncodeDeviceObjectPropertyReference);
    Check(DecodeApplicationNull(in) <= static_cast<int>(in.size()));

    // Context forms, with the tag number that the data starts with.
    if (in.empty())
        return;
    TagHeader tag;
    if (DecodeTagHeader(in, tag) == 0)
        return;
    const uint8_t n = tag.number;
    Check(DecodeContextNull(in, n) <= static_cast<int>(in.size()));
    ContextRoundTrip<bool>(in, n, DecodeContextBoolean, EncodeContextBoolean);
    ContextRoundTrip<uint32_t>(in, n, DecodeContextUnsigned, EncodeContextUnsigned);
    ContextRoundTrip<int32_t>(in, n, DecodeContextSigned, EncodeContextSigned);
    ContextRoundTrip<float>(in, n, DecodeContextReal, EncodeContextReal);
    ContextRoundTrip<double>(in, n, DecodeContextDouble, EncodeContextDouble);
    ContextRoundTrip<OctetString>(in, n, DecodeContextOctetString, EncodeContextOctetString);
    ContextRoundTrip<CharacterString>(in, n, DecodeContextCharacterString, EncodeContextCharacterString);
    ContextRoundTrip<BitString>(in, n, DecodeContextBitString, EncodeContextBitString);
    ContextRoundTrip<uint32_t>(in, n, DecodeContextEnumerated, EncodeContextEnumerated);
    ContextRoundTrip<BacnetDate>(in, n, DecodeContextDate, EncodeContextDate);
    ContextRoundTrip<BacnetTime>(in, n, DecodeContextTime, EncodeContextTime);
    ContextRoundTrip<ObjectId>(in, n, DecodeContextObjectId, EncodeContextObjectId);
    ContextRoundTrip<BacnetDateTime>(in, n, DecodeContextDateTime, EncodeContextDateTime);
}

void FuzzHostText(InBuffer in) {
    // The octets as a host text under the setting named by the first octet.
    if (in.empty())
        return;
    const std::string text(reinterpret_cast<const char*>(in.data()) + 1, in.size() - 1);
    SetCharacterStringEncoding(in[0] & 1 ? kCharacterSetUcs2 : in[0]);
    CharacterString string;
    const bool fits = InitCharacterString(string, text.c_str());
    Check(string.length <= (string.characterSet == kCharacterSetUcs2 ? kMaxUcs2TextLength : kMaxTextLength));
    Check(fits || string.length == 0);
    (void)CharacterStringPrintable(string);
    (void)CharacterStringEqualsText(&string, text.c_str());
    Check(CharacterStringEquals(&string, &string));
    std::array<uint8_t, kMaxApdu> out{};
    Check(EncodeApplicationCharacterString(out, string) > 0);
    SetCharacterStringEncoding(kCharacterSetAnsi);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const InBuffer in(data, size);
    FuzzTags(in);
    FuzzValues(in);
    FuzzPrimitives(in);
    FuzzHostText(in);
    return 0;
}
