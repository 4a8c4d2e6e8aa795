/*
 * Builds the BACnet/IP datagrams a client sends and reads received ones back into a Received. An
 * encoder checks its ranges, writes the APDU into a stack buffer through a PduWriter and hands it
 * to Frame, which puts the network and BVLL headers in front. In the other direction
 * DecodeDatagram checks the BVLL header, DecodeNetworkMessage chooses a reader by PDU type, and
 * the acknowledgement readers append to the value and error lists. The kind is set only after a
 * message has been read through, so one that stops halfway stays Ignored. Nothing is kept between
 * calls: callers own the Datagram or Received and may pass the same one again to reuse its room.
 */
#include "bacnet_client_codec.h"

#include "bacnet_apdu.h"
#include "bacnet_encoding.h"
#include "bacnet_names.h"
#include "bacnet_npdu.h"
#include "bacnet_services.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bacnet_client {

using namespace tessovane;

namespace {

// First octet of a BVLL header, written by Frame and demanded by DecodeDatagram.
constexpr uint8_t kBvllType = 0x81;
constexpr uint8_t kOriginalBroadcast = 0x0B;
// A forwarded frame has six more octets, the original source address, between its BVLL header and
// the NPDU.
constexpr uint8_t kForwarded = 0x04;
constexpr uint8_t kMaxApduCode1476 = 0x05; // max segments 0 (unspecified), max APDU 1476

// Wraps an APDU in the network header and the BVLL header, into frame (empty when it cannot be built).
void Frame(const uint8_t* apdu, std::size_t length, bool broadcast, bool expectingReply, Datagram& frame) {
    // Cleared before the first return, so that a frame kept from an earlier request cannot pass
    // for this one when building fails.
    frame.clear();
    if (length == 0)
        return;
    uint8_t npci[32];
    NpciData data;
    data.dataExpectingReply = expectingReply;
    const int headerLength = EncodeNpdu(npci, sizeof npci, nullptr, nullptr, data);
    if (headerLength <= 0)
        return;
    // The BVLL length field counts its own four octets too: a network header of 2 and an APDU of
    // 17 octets give 4 + 2 + 17 = 23, written high octet first as 00 17.
    const std::size_t total = 4 + static_cast<std::size_t>(headerLength) + length;
    // One allocation at most, and none when a kept frame already has the room.
    frame.reserve(total);
    frame.push_back(kBvllType);
    frame.push_back(broadcast ? kOriginalBroadcast : kOriginalUnicast);
    frame.push_back(static_cast<uint8_t>(total >> 8));
    frame.push_back(static_cast<uint8_t>(total & 0xFF));
    frame.insert(frame.end(), npci, npci + headerLength);
    frame.insert(frame.end(), apdu, apdu + length);
}

Datagram Frame(const uint8_t* apdu, std::size_t length, bool broadcast, bool expectingReply) {
    Datagram frame;
    Frame(apdu, length, broadcast, expectingReply, frame);
    return frame;
}

// The confirmed-request header: no segmentation, 1476 octets accepted.
PduWriter& ConfirmedHeader(PduWriter& writer, uint8_t invokeId, uint8_t service) {
    // The service parameters must follow these four octets directly, so the same writer is
    // returned for the caller to chain them. The invoke id comes third here, but second in the
    // acknowledgements, errors, rejects and aborts that are read below.
    return writer.Octet(kPduConfirmedRequest).Octet(kMaxApduCode1476).Octet(invokeId).Octet(service);
}

// Appends two digits for each octet, high half first and without separators: 0A FF becomes 0AFF.
void AppendHex(std::string& text, const uint8_t* octets, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < length; ++i) {
        text += kDigits[octets[i] >> 4];
        text += kDigits[octets[i] & 0x0F];
    }
}

// UTF-8 of one code point below 0x10000.
void AppendUtf8(std::string& text, uint32_t cp) {
    // The lead octet tells the length and each later octet carries six bits. E9 takes two octets:
    // C0 | 3 = C3 and 80 | 29 = A9. 20AC takes three: E2 82 AC.
    if (cp < 0x80) {
        text += static_cast<char>(cp);
    } else if (cp < 0x800) {
        text += static_cast<char>(0xC0 | (cp >> 6));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (cp >> 12));
        text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string CharacterText(const CharacterString& string) {
    std::string text = "\"";
    if (string.characterSet == kCharacterSetUcs2) {
        // Two octets make one character, high octet first. Testing i + 1 leaves out a single octet
        // at the end: a length of 5 gives two characters.
        for (uint32_t i = 0; i + 1 < string.length; i += 2)
            AppendUtf8(text, static_cast<uint32_t>(string.value[i]) << 8 | string.value[i + 1]);
    } else {
        // Octets as given (UTF-8 or the device's 8-bit set); a zero octet would end the C text early.
        for (uint32_t i = 0; i < string.length; ++i)
            text += string.value[i] != 0 ? static_cast<char>(string.value[i]) : ' ';
    }
    text += '"';
    return text;
}

// The arguments go through C varargs unchecked, so each must have the type its conversion names;
// this is why callers cast small fields to unsigned and float to double. A text longer than 95
// characters is cut, as snprintf keeps the last place for the terminating zero.
std::string Format(const char* format, auto... args) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Gives 0 for tags that have no number, such as strings, dates and null, so a reader must look at
// applicationTag to tell these from a real 0. The 32-bit integers fit a double without loss.
double NumberOf(const ApplicationValue& value) {
    switch (value.tag) {
    case ApplicationTag::Boolean:
        return value.value.boolean ? 1 : 0;
    case ApplicationTag::Unsigned:
        return value.value.unsignedValue;
    case ApplicationTag::Signed:
        return value.value.signedValue;
    case ApplicationTag::Real:
        return static_cast<double>(value.value.real);
    case ApplicationTag::Double:
        return value.value.doubleValue;
    case ApplicationTag::Enumerated:
        return value.value.enumerated;
    default:
        return 0;
    }
}

// The text is for display and can say less than the number does: %g keeps six significant digits,
// so 1234567 as a real becomes 1.23457e+06. An enumerated value is given as its number, not as a
// name.
std::string TextOf(const ApplicationValue& value) {
    switch (value.tag) {
    case ApplicationTag::Null:
        return "NULL";
    case ApplicationTag::Boolean:
        return value.value.boolean ? "TRUE" : "FALSE";
    case ApplicationTag::Unsigned:
        return Format("%u", value.value.unsignedValue);
    case ApplicationTag::Signed:
        return Format("%d", value.value.signedValue);
    case ApplicationTag::Real:
        return Format("%g", static_cast<double>(value.value.real));
    case ApplicationTag::Double:
        return Format("%g", value.value.doubleValue);
    case ApplicationTag::OctetString: {
        std::string text;
        AppendHex(text, value.value.octetString.value, value.value.octetString.length);
        return text;
    }
    case ApplicationTag::CharacterString:
        return CharacterText(value.value.characterString);
    case ApplicationTag::BitString: {
        std::string text = "{";
        // Bits are listed from bit 0 upwards, with a comma before each one but the first; with no
        // bits used the text is {}.
        for (unsigned bit = 0; bit < value.value.bitString.bitsUsed; ++bit) {
            if (bit)
                text += ',';
            text += GetBit(value.value.bitString, bit) ? "true" : "false";
        }
        return text + "}";
    }
    case ApplicationTag::Enumerated:
        return Format("%u", value.value.enumerated);
    // Month and day have no leading zeros, unlike the fields of a time below.
    case ApplicationTag::Date: {
        const BacnetDate& d = value.value.date;
        return Format("%u-%u-%u", static_cast<unsigned>(d.year), static_cast<unsigned>(d.month),
                      static_cast<unsigned>(d.day));
    }
    case ApplicationTag::Time: {
        const BacnetTime& t = value.value.time;
        return Format("%02u:%02u:%02u.%02u", static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
                      static_cast<unsigned>(t.second), static_cast<unsigned>(t.hundredths));
    }
    case ApplicationTag::ObjectId:
        return Format("(%s, %u)", bacnet_client::ObjectTypeName(value.value.objectId.type),
                      value.value.objectId.instance);
    default:
        return {};
    }
}

// Reads the application values between an opening tag n (at the start of `in`) and its closing tag
// into `out`, each with the given head. The octets used up to and including the closing tag, or -1.
int ReadValues(InBuffer in, uint8_t number, const PropertyValue& head, std::vector<PropertyValue>& out,
               bool valueTexts) {
    // Values are appended to out as they are read, so a return of -1 can leave some of them there.
    // The caller that reports the failure must clear the list, as DecodeNetworkMessage does.
    if (!IsOpeningTag(in, number))
        return -1;
    const int inner = ValueLength(in);
    if (inner < 0)
        return -1;
    // The opening tag takes one octet, as the tag numbers used here (3 and 4) are small. With 5
    // octets inside, the values lie at 1 to 5, end is 6, the closing tag stands there and 7 is
    // returned. An empty list adds no item and returns 2.
    std::size_t used = 1;
    const std::size_t end = 1 + static_cast<std::size_t>(inner);
    while (used < end) {
        ApplicationValue value;
        // The span stops before the closing tag, so a value whose length runs past it cannot take
        // in octets that belong to the next result.
        const int n = DecodeApplicationValue(in.subspan(used, end - used), value);
        if (n <= 0 || value.tag == ApplicationTag::NotDecoded)
            return -1; // a context-tagged (constructed) value or a malformed one: not a plain value
        // An array or list read as a whole gives one item per element, all with the same head;
        // only their order in the list tells the elements apart.
        PropertyValue& item = out.emplace_back(head);
        item.applicationTag = static_cast<int>(value.tag);
        if (valueTexts)
            item.text = TextOf(value);
        item.number = NumberOf(value);
        used += static_cast<std::size_t>(n);
    }
    if (!IsClosingTag(in.subspan(end), number))
        return -1;
    return static_cast<int>(end + 1);
}

// Reads the parts in their fixed order: object [0], property [1], an optional array index [2] and
// the values in [3]. Each step moves used on by what the decoder consumed.
bool DecodeReadPropertyAck(InBuffer in, Received& received, bool valueTexts) {
    ObjectId object;
    uint32_t property = 0;
    std::size_t used = 0;
    int n = DecodeContextObjectId(in, 0, object);
    if (n <= 0)
        return false;
    used += static_cast<std::size_t>(n);
    n = DecodeContextEnumerated(in.subspan(used), 1, property);
    if (n <= 0)
        return false;
    used += static_cast<std::size_t>(n);
    PropertyValue head;
    head.objectType = object.type;
    head.objectInstance = object.instance;
    head.propertyId = property;
    uint32_t index = 0;
    // Negative means malformed, 0 that the index is absent, and more the octets it took. When
    // absent, arrayIndex stays -1, which differs from index 0, the element that holds the size of
    // a BACnet array.
    n = DecodeContextUnsigned(in.subspan(used), 2, index);
    if (n < 0)
        return false;
    if (n > 0) {
        head.arrayIndex = index;
        used += static_cast<std::size_t>(n);
    }
    n = ReadValues(in.subspan(used), 3, head, received.values, valueTexts);
    // The acknowledgement must end with the closing tag; octets left over make the whole of it
    // unreadable.
    return n > 0 && used + static_cast<std::size_t>(n) == in.size();
}

// What one result of a ReadPropertyMultiple acknowledgement answers: a property of an object (an
// element of it, or the whole with index -1).
struct AnsweredProperty {
    uint16_t objectType = 0;
    uint32_t objectInstance = 0;
    uint32_t propertyId = 0;
    int64_t arrayIndex = -1;
    // The defaulted comparison goes through the members in the order they are declared, and
    // ReadMultipleResults and the sort rely on that order. The whole property (-1) comes before
    // its element 0.
    auto operator<=>(const AnsweredProperty&) const = default;
};

// The octets of an object's results in a ReadPropertyMultiple acknowledgement when they are the one
// value of one property as a poll reads it, each a single octet: [0] object identifier (0C and 4
// octets), opening [1] (1E), [2] property identifier of one octet (29 pp), opening [4] (4E), an
// unsigned, signed or ENUMERATED value of 1 to 4 octets or a REAL, closing [4] (4F), closing [1] (1F).
// Their length, with the value read into value as the general reading below reads it; 0 for any other
// shape (read the general way then).
std::size_t PlainResult(InBuffer in, ApplicationValue& value) {
    // 13 octets is the shortest form, with a value of one octet: the tag at 9, the value at 10, 4F
    // at 11 and 1F at 12. The size is tested first, so the fixed positions can be read.
    if (in.size() < 13 || in[0] != 0x0C || in[5] != 0x1E || in[6] != 0x29 || in[8] != 0x4E)
        return 0;
    const auto tag = static_cast<ApplicationTag>(in[9] >> 4);
    // With the class bit counted in, a context tag gives 8 or more and fails the test for 4 below.
    // An extended length, marked by 5, fails it too.
    const std::size_t length = in[9] & 0x0F; // the class bit (context) set is no application value
    // The size test must come before the two closing tags are read, since 11 + length is the last
    // octet touched.
    if (length < 1 || length > 4 || in.size() < 12 + length || in[10 + length] != 0x4F || in[11 + length] != 0x1F)
        return 0;
    // The value is sent high octet first: 01 2C becomes 300.
    uint32_t bits = 0;
    for (std::size_t i = 0; i < length; ++i)
        bits = bits << 8 | in[10 + i];
    switch (tag) {
    case ApplicationTag::Unsigned:
        value.value.unsignedValue = bits;
        break;
    case ApplicationTag::Enumerated:
        value.value.enumerated = bits;
        break;
    case ApplicationTag::Signed: {
        // The value is moved to the top of the 32 bits and back down as a signed number, which
        // copies its sign bit: the single octet FE shifts by 24 to FE000000 and returns as -2.
        // Four octets shift by 0.
        const unsigned unused = 32 - 8 * static_cast<unsigned>(length); // sign extension
        value.value.signedValue = static_cast<int32_t>(bits << unused) >> unused;
        break;
    }
    // A real has four octets; any other length is left to the general reading to judge.
    case ApplicationTag::Real:
        if (length != 4)
            return 0;
        value.value.real = std::bit_cast<float>(bits);
        break;
    default:
        return 0;
    }
    value.tag = tag;
    return 12 + length;
}

// Reads the results of a ReadPropertyMultiple acknowledgement into received. ascending: each result
// answers a property after the one before it (in the order of object type, instance, property, index);
// answered, when given, gets what each result answers.
bool ReadMultipleResults(InBuffer in, Received& received, bool valueTexts, bool& ascending,
                         std::vector<AnsweredProperty>* answered) {
    // Goes through the results by offset. Each turn of the loop starts at the object identifier of
    // a result and either consumes that object's whole result or returns false, which can leave
    // items already appended.
    std::size_t used = 0;
    ascending = true;
    bool first = true;
    AnsweredProperty last;
    while (used < in.size()) {
        ApplicationValue plainValue;
        // The short form is tried anew for each object, so one object with several properties or a
        // string value goes the general way without slowing down the others.
        if (const std::size_t plain = PlainResult(in.subspan(used), plainValue)) {
            const uint8_t* octets = in.data() + used;
            // The object identifier packs the type into the upper 10 bits and the instance into
            // the lower 22: octets 00 80 00 05 give type 2, instance 5.
            const uint32_t raw = static_cast<uint32_t>(octets[1]) << 24 | static_cast<uint32_t>(octets[2]) << 16 |
                                 static_cast<uint32_t>(octets[3]) << 8 | octets[4];
            const AnsweredProperty property{static_cast<uint16_t>(raw >> 22), raw & kMaxInstance, octets[7], -1};
            // The comparison is strict, so an equal neighbour also clears the flag and a true
            // result rules out duplicates. The first result is exempt because last still holds its
            // defaults, which type 0, instance 0, property 0 would equal.
            ascending = ascending && (first || last < property);
            first = false;
            last = property;
            if (answered)
                answered->push_back(property);
            PropertyValue& item = received.values.emplace_back();
            item.objectType = property.objectType;
            item.objectInstance = property.objectInstance;
            item.propertyId = property.propertyId;
            item.applicationTag = static_cast<int>(plainValue.tag);
            if (valueTexts)
                item.text = TextOf(plainValue);
            item.number = NumberOf(plainValue);
            used += plain;
            continue;
        }
        ObjectId object;
        int n = DecodeContextObjectId(in.subspan(used), 0, object);
        if (n <= 0 || !IsOpeningTag(in.subspan(used + static_cast<std::size_t>(n)), 1))
            return false;
        used += static_cast<std::size_t>(n) + 1;
        // One object can answer several properties before its closing [1]. The head is made anew
        // for each, so an array index does not carry over to the next property.
        while (!IsClosingTag(in.subspan(used), 1)) {
            PropertyValue head;
            head.objectType = object.type;
            head.objectInstance = object.instance;
            n = DecodeContextEnumerated(in.subspan(used), 2, head.propertyId);
            if (n <= 0)
                return false;
            used += static_cast<std::size_t>(n);
            uint32_t index = 0;
            // The index has context tag 3 here, where a ReadProperty acknowledgement uses 2.
            n = DecodeContextUnsigned(in.subspan(used), 3, index);
            if (n < 0)
                return false;
            if (n > 0) {
                head.arrayIndex = index;
                used += static_cast<std::size_t>(n);
            }
            const AnsweredProperty property{head.objectType, head.objectInstance, head.propertyId, head.arrayIndex};
            ascending = ascending && (first || last < property);
            first = false;
            last = property;
            if (answered)
                answered->push_back(property);
            if (IsOpeningTag(in.subspan(used), 4)) {
                n = ReadValues(in.subspan(used), 4, head, received.values, valueTexts);
            } else if (IsOpeningTag(in.subspan(used), 5)) {
                uint32_t errorClass = 0, errorCode = 0;
                // The error class is read only to find where the code starts; it is not kept in
                // the item. If it fails, b is -1 and the test below stops before a is used as an
                // offset.
                const int a = DecodeApplicationEnumerated(in.subspan(used + 1), errorClass);
                const int b = a > 0 ? DecodeApplicationEnumerated(in.subspan(used + 1 + a), errorCode) : -1;
                if (b <= 0 || !IsClosingTag(in.subspan(used + 1 + a + b), 5))
                    return false;
                // The two tags plus both values: with a class and a code of two octets each, 1 + 2
                // + 2 + 1 = 6.
                n = 1 + a + b + 1;
                // The description is made even without valueTexts, which governs the texts of
                // values only.
                PropertyValue& error = received.propertyErrors.emplace_back(head);
                error.errorCode = errorCode;
                error.text =
                    Format("(%s, %u) %s: %s", bacnet_client::ObjectTypeName(object.type), object.instance,
                           bacnet_client::PropertyName(static_cast<int>(head.propertyId)),
                           bacnet_client::ErrorCodeName(static_cast<int>(errorCode)));
            } else {
                return false;
            }
            if (n <= 0)
                return false;
            used += static_cast<std::size_t>(n);
        }
        ++used; // the closing [1]
    }
    return true;
}

// A ReadPropertyMultiple acknowledgement that answers no property twice. Results in ascending order
// (a poll's answer, in the order of its request) answer each property once; others are read again for
// what they answer, which sorted brings a property answered twice next to itself.
bool DecodeReadPropertyMultipleAck(InBuffer in, Received& received, bool valueTexts) {
    bool ascending = true;
    if (!ReadMultipleResults(in, received, valueTexts, ascending, nullptr))
        return false;
    // An acknowledgement with no results at all also ends here, read successfully with both lists
    // empty.
    if (ascending)
        return true;
    std::vector<AnsweredProperty> answered;
    // The second reading appends like the first, so without clearing each value would be listed
    // twice. Its result needs no test, as the same octets have just been read through.
    received.values.clear();
    received.propertyErrors.clear();
    ReadMultipleResults(in, received, valueTexts, ascending, &answered);
    std::sort(answered.begin(), answered.end());
    // For example, answers for A, B, A sort to A, A, B, and the equal neighbours make the reading
    // fail. The received lists keep the order of the acknowledgement, since only the copies in
    // answered are sorted.
    return std::adjacent_find(answered.begin(), answered.end()) == answered.end();
}

bool ParseNumber(const char*& p, long long& value) {
    // strtoll would skip blanks and take a sign, so the first character must be a digit. Values
    // are therefore never negative, and the caller needs to test upper limits only.
    if (*p < '0' || *p > '9')
        return false;
    // strtoll sets errno when a number overflows but does not reset it, so an old error would
    // otherwise count against this number. On failure p stays where it was.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(p, &end, 10);
    if (errno != 0 || end == p)
        return false;
    p = end;
    return true;
}

} // namespace

Datagram EncodeWhoIs(int32_t low, int32_t high) {
    uint8_t apdu[16];
    // The qualified name calls the library's APDU encoder rather than this function.
    const int length = tessovane::EncodeWhoIs(OutBuffer(apdu), low, high);
    // No reply is marked as expected: an I-Am comes back as an unconfirmed request of its own,
    // without an invoke id.
    return Frame(apdu, static_cast<std::size_t>(length), true, false);
}

Datagram EncodeReadProperty(uint8_t invokeId, uint16_t objectType, uint32_t objectInstance,
                            uint16_t propertyId, int32_t arrayIndex) {
    // The limits are those of the packed object identifier, 10 bits of type and 22 of instance.
    if (objectType > 1023 || objectInstance > kMaxInstance)
        return {};
    uint8_t apdu[32];
    PduWriter writer{OutBuffer(apdu)};
    ConfirmedHeader(writer, invokeId, kServiceReadProperty)
        .Put([&](OutBuffer o) {
            return EncodeContextObjectId(o, 0, ObjectId{objectType, objectInstance});
        })
        .Put([&](OutBuffer o) { return EncodeContextEnumerated(o, 1, propertyId); });
    // Index 0 is sent like any other; only a negative one leaves the parameter out.
    if (arrayIndex >= 0)
        writer.Put(
            [&](OutBuffer o) { return EncodeContextUnsigned(o, 2, static_cast<uint32_t>(arrayIndex)); });
    return Frame(apdu, static_cast<std::size_t>(writer.Result()), false, true);
}

Datagram EncodeReadPropertyMultiple(uint8_t invokeId, const std::vector<PropertyRef>& refs) {
    Datagram datagram;
    EncodeReadPropertyMultiple(invokeId, refs, datagram);
    return datagram;
}

void EncodeReadPropertyMultiple(uint8_t invokeId, std::span<const PropertyRef> refs, Datagram& datagram) {
    datagram.clear();
    if (refs.empty())
        return;
    uint8_t apdu[kMaxApdu];
    PduWriter writer{OutBuffer(apdu)};
    ConfirmedHeader(writer, invokeId, kServiceReadPropertyMultiple);
    // Refs are compared with their direct neighbours only. In A, A, B, A the first two share a
    // list and the last A opens a second one, so callers should group references by object. A
    // reference should not be repeated either: an acknowledgement that answers a property twice is
    // refused by DecodeReadPropertyMultipleAck.
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const PropertyRef& ref = refs[i];
        // One reference out of range gives up the whole request. The datagram is filled only at
        // the end, so it is still empty here.
        if (ref.objectType > 1023 || ref.objectInstance > kMaxInstance)
            return;
        const bool first = i == 0 || refs[i - 1].objectType != ref.objectType ||
                           refs[i - 1].objectInstance != ref.objectInstance;
        // The test for the end comes first, so refs[i + 1] is read only where it exists. Each list
        // opened by first is closed by the last reference of the same run.
        const bool last = i + 1 == refs.size() || refs[i + 1].objectType != ref.objectType ||
                          refs[i + 1].objectInstance != ref.objectInstance;
        if (first)
            writer
                .Put([&](OutBuffer o) {
                    return EncodeContextObjectId(o, 0, ObjectId{ref.objectType, ref.objectInstance});
                })
                .Put([](OutBuffer o) { return EncodeOpeningTag(o, 1); });
        writer.Put([&](OutBuffer o) { return EncodeContextEnumerated(o, 0, ref.propertyId); });
        if (last)
            writer.Put([](OutBuffer o) { return EncodeClosingTag(o, 1); });
    }
    Frame(apdu, static_cast<std::size_t>(writer.Result()), false, true, datagram);
}

Datagram EncodeWriteProperty(uint8_t invokeId, uint16_t objectType, uint32_t objectInstance,
                             uint16_t propertyId, int applicationTag, double number, uint8_t priority) {
    if (objectType > 1023 || objectInstance > kMaxInstance || priority > 16)
        return {};
    // Whole without a conversion to an integer, which is undefined for a number beyond its range; the
    // ranges below refuse infinities, and not a number is never whole.
    const bool whole = number == std::trunc(number);
    uint8_t apdu[48];
    PduWriter writer{OutBuffer(apdu)};
    ConfirmedHeader(writer, invokeId, kServiceWriteProperty)
        .Put([&](OutBuffer o) { return EncodeContextObjectId(o, 0, ObjectId{objectType, objectInstance}); })
        .Put([&](OutBuffer o) { return EncodeContextEnumerated(o, 1, propertyId); })
        .Put([](OutBuffer o) { return EncodeOpeningTag(o, 3); });
    // A refused value returns with the opening [3] already written; this does no harm because the
    // buffer is local and has not been framed. The number is ignored for null.
    switch (static_cast<ApplicationTag>(applicationTag)) {
    case ApplicationTag::Null:
        writer.Put([](OutBuffer o) { return EncodeApplicationNull(o); });
        break;
    case ApplicationTag::Unsigned:
    case ApplicationTag::Enumerated:
        // Tested before the writer converts the number, since a double outside the range of
        // uint32_t must not be cast to it. A fraction is refused, not rounded: 2.5 gives an empty
        // datagram.
        if (!whole || number < 0 || number > 4294967295.0)
            return {};
        writer.Put([&](OutBuffer o) {
            const auto n = static_cast<uint32_t>(number);
            return applicationTag == static_cast<int>(ApplicationTag::Unsigned) ? EncodeApplicationUnsigned(o, n)
                                                                                 : EncodeApplicationEnumerated(o, n);
        });
        break;
    case ApplicationTag::Signed:
        if (!whole || number < -2147483648.0 || number > 2147483647.0)
            return {};
        writer.Put([&](OutBuffer o) { return EncodeApplicationSigned(o, static_cast<int32_t>(number)); });
        break;
    case ApplicationTag::Real:
        // The limit is the largest finite float. The test is negated so that not a number, for
        // which every comparison is false, is refused along with the infinities.
        if (!(std::fabs(number) <= 3.4028234663852886e38))
            return {};
        writer.Put([&](OutBuffer o) { return EncodeApplicationReal(o, static_cast<float>(number)); });
        break;
    case ApplicationTag::Double:
        if (!std::isfinite(number))
            return {};
        writer.Put([&](OutBuffer o) { return EncodeApplicationDouble(o, number); });
        break;
    // Booleans, strings, dates and the other tags have no form here and give an empty datagram.
    default:
        return {};
    }
    writer.Put([](OutBuffer o) { return EncodeClosingTag(o, 3); });
    if (priority != 0)
        writer.Put([&](OutBuffer o) { return EncodeContextUnsigned(o, 4, priority); });
    // A negative writer result becomes length 0, for which Frame leaves the datagram empty.
    return Frame(apdu, static_cast<std::size_t>(std::max(writer.Result(), 0)), false, true);
}

bool ParsePropertyList(const char* text, std::vector<PropertyRef>& refs) {
    // Groups are added as they are completed, so after a return of false refs may hold those
    // before the bad one. Use it only after true.
    refs.clear();
    if (!text)
        return false;
    const char* p = text;
    long long numbers[3];
    int filled = 0;
    while (*p) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        long long value = 0;
        // A number must end at a blank or at the end of the text, so 12,3 and 12x are refused, as
        // is a tab between numbers.
        if (!ParseNumber(p, value) || (*p != ' ' && *p != '\0'))
            return false;
        numbers[filled++] = value;
        // Resetting filled with each complete group also keeps the index into numbers below 3.
        if (filled == 3) {
            if (numbers[0] > 1023 || numbers[1] > kMaxInstance || numbers[2] > 0xFFFF)
                return false;
            refs.push_back(PropertyRef{static_cast<uint16_t>(numbers[0]), static_cast<uint32_t>(numbers[1]),
                                       static_cast<uint16_t>(numbers[2])});
            filled = 0;
        }
    }
    // Numbers left over from an unfinished group fail, and so does a text of blanks only.
    return filled == 0 && !refs.empty();
}

void Received::Clear() {
    // The lists are moved out first because assigning a new Received would give up their room.
    // This way other fields, later ones included, return to their defaults without being named
    // here.
    std::vector<PropertyValue> keptValues = std::move(values);
    std::vector<PropertyValue> keptErrors = std::move(propertyErrors);
    keptValues.clear();
    keptErrors.clear();
    *this = Received{};
    values = std::move(keptValues);
    propertyErrors = std::move(keptErrors);
}

namespace {

// Reads the NPDU of a datagram that came as an original unicast or broadcast (or forwarded) into
// received, whose source and BVLL function are set.
void DecodeNetworkMessage(const uint8_t* data, std::size_t length, bool valueTexts, Received& received) {
    BacnetAddress source, destination;
    NpciData npci;
    const int header = DecodeNpdu(data, length, source, destination, npci);
    // Messages between routers carry no APDU, so there is nothing to read for a client.
    if (header <= 0 || npci.networkLayerMessage)
        return;
    if (destination.network != 0 && destination.network != kBroadcastNetwork)
        return; // meant for a device behind a router
    const InBuffer apdu(data + static_cast<std::size_t>(header), length - static_cast<std::size_t>(header));
    if (apdu.empty())
        return;
    // The upper four bits hold the PDU type; the lower ones are flags, such as the segmented bit
    // tested below.
    const uint8_t type = apdu[0] & 0xF0;
    if (type == kPduUnconfirmedRequest) {
        if (apdu.size() < 2 || apdu[1] != kServiceIAm)
            return;
        IAmData iAm;
        // The I-Am must use up all that follows its two leading octets, PDU type and service
        // choice; a remainder makes it Ignored.
        if (DecodeIAm(apdu.subspan(2), iAm) != static_cast<int>(apdu.size() - 2))
            return;
        received.kind = Received::IAm;
        received.deviceInstance = iAm.deviceInstance;
        received.maxApdu = iAm.maxApdu;
        received.segmentation = iAm.segmentation;
        received.vendorId = iAm.vendorId;
        return;
    }
    if (type == kPduComplexAck) {
        if (apdu.size() < 3 || (apdu[0] & 0x08) != 0) // segmented replies are not asked for
            return;
        // Set before the results are read and left in place if that fails, so the kind must be
        // looked at before these two are relied on.
        received.invokeId = apdu[1];
        received.service = apdu[2];
        bool ok = false;
        if (apdu[2] == kServiceReadProperty)
            ok = DecodeReadPropertyAck(apdu.subspan(3), received, valueTexts);
        else if (apdu[2] == kServiceReadPropertyMultiple)
            ok = DecodeReadPropertyMultipleAck(apdu.subspan(3), received, valueTexts);
        if (ok) {
            received.kind = Received::ReadAck;
        } else {
            // The readers append as they go, and a failure halfway leaves values that must not
            // reach the caller.
            received.values.clear();
            received.propertyErrors.clear();
        }
        return;
    }
    if (type == kPduSimpleAck) {
        if (apdu.size() != 3)
            return;
        received.invokeId = apdu[1];
        received.service = apdu[2];
        received.kind = Received::SimpleAck;
        return;
    }
    if (type == kPduError) {
        if (apdu.size() < 3)
            return;
        received.invokeId = apdu[1];
        received.service = apdu[2];
        // Class and code follow each other as application-tagged enumerated values. Octets after
        // the code are tolerated, unlike in the acknowledgements.
        const int a = DecodeApplicationEnumerated(apdu.subspan(3), received.errorClass);
        if (a <= 0 || DecodeApplicationEnumerated(apdu.subspan(3 + static_cast<std::size_t>(a)),
                                                  received.errorCode) <= 0)
            return;
        received.kind = Received::Error;
        return;
    }
    if (type == kPduReject || type == kPduAbort) {
        if (apdu.size() < 3)
            return;
        // Reject and abort have no service octet, so service stays 0; the third octet is the
        // reason, kept in errorCode.
        received.invokeId = apdu[1];
        received.errorCode = apdu[2];
        received.kind = type == kPduReject ? Received::Reject : Received::Abort;
    }
}

} // namespace

Received DecodeDatagram(const uint8_t* data, std::size_t length, const BipMac& sender, bool valueTexts) {
    Received received;
    DecodeDatagram(data, length, sender, valueTexts, received);
    return received;
}

void DecodeDatagram(const uint8_t* data, std::size_t length, const BipMac& sender, bool valueTexts,
                    Received& received) {
    received.Clear();
    // The length is tested first because the four header octets are read right after. The length
    // field must equal the size received, so a datagram cut short or with octets added is Ignored.
    if (length < 4 || data[0] != kBvllType || (static_cast<std::size_t>(data[2]) << 8 | data[3]) != length)
        return;
    std::size_t offset = 4;
    received.source = sender;
    received.bvllFunction = data[1];
    if (data[1] == kForwarded) {
        if (length < 10)
            return;
        // The sender is then the relaying station, so the source is replaced by the original
        // address in octets 4 to 9. The NPDU starts at 10.
        std::memcpy(received.source.data(), data + 4, 6);
        offset = 10;
    } else if (data[1] != kOriginalUnicast && data[1] != kOriginalBroadcast) {
        return;
    }
    DecodeNetworkMessage(data + offset, length - offset, valueTexts, received);
}

void DecodeNpduAsDatagram(const uint8_t* npdu, std::size_t length, bool valueTexts, Received& received) {
    received.Clear();
    // The four octets stand for the BVLL header that is absent here, which makes 65531 the longest
    // NPDU accepted.
    if (length + 4 > 0xFFFF) // beyond what a datagram's length field can say
        return;
    received.bvllFunction = kOriginalUnicast;
    DecodeNetworkMessage(npdu, length, valueTexts, received);
}

} // namespace bacnet_client
