// The in-memory BACnet value and address records that property reads and writes pass around, the
// library's limits, the character-string helpers (every host text reaches BACnet through
// InitCharacterString) and the date and time helpers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tessovane {

// Limits that the whole library works with.
inline constexpr std::size_t kMaxApdu = 1476;           // every reply is built against this bound
inline constexpr std::size_t kMaxNpdu = 1502;           // transmit buffer after the BVLL header
inline constexpr std::size_t kStringCapacity = 1470;    // value area of character and octet strings
inline constexpr std::size_t kMaxTextLength = 1469;     // longest text in a CharacterString
inline constexpr std::size_t kMaxUcs2TextLength = 1468; // longest UCS-2 text built from host text
inline constexpr std::size_t kBitStringOctets = 15;
inline constexpr unsigned kMaxBits = kBitStringOctets * 8;
inline constexpr std::size_t kMaxMacLength = 7;

// Character sets of a character string.
inline constexpr uint8_t kCharacterSetAnsi = 0;
inline constexpr uint8_t kCharacterSetUcs2 = 4;

// Wildcard ("any") values of dates and times.
inline constexpr uint16_t kAnyYear = 2155;
inline constexpr uint8_t kAny = 255;

// Application tag numbers, plus the library's two markers.
enum class ApplicationTag : uint8_t {
    Null = 0,
    Boolean = 1,
    Unsigned = 2,
    Signed = 3,
    Real = 4,
    Double = 5,
    OctetString = 6,
    CharacterString = 7,
    BitString = 8,
    Enumerated = 9,
    Date = 10,
    Time = 11,
    ObjectId = 12,
    NotDecoded = 16,                    // a value that did not decode
    DeviceObjectPropertyReference = 23, // encoded as that constructed sequence
};

struct CharacterString {
    uint32_t length = 0; // octets of text
    uint8_t characterSet = kCharacterSetAnsi;
    uint8_t value[kStringCapacity] = {}; // zero-filled after the text

    static constexpr std::size_t Capacity() { return kMaxTextLength; }
    bool operator==(const CharacterString&) const = default;
};

struct OctetString {
    uint32_t length = 0;
    uint8_t value[kStringCapacity] = {};

    bool operator==(const OctetString&) const = default;
};

// Bit n is the least significant bit of value[n / 8] shifted by n % 8; the codecs turn each octet
// around so that the wire carries bit 0 in the most significant position.
struct BitString {
    uint8_t bitsUsed = 0;
    uint8_t value[kBitStringOctets] = {};

    bool operator==(const BitString&) const = default;
};

struct BacnetDate {
    uint16_t year = kAnyYear; // full year; 2155 = any
    uint8_t month = kAny;     // 1-12
    uint8_t day = kAny;       // 1-31
    uint8_t weekday = kAny;   // 1 Monday .. 7 Sunday

    bool operator==(const BacnetDate&) const = default;
};

struct BacnetTime {
    uint8_t hour = kAny;
    uint8_t minute = kAny;
    uint8_t second = kAny;
    uint8_t hundredths = kAny;

    bool operator==(const BacnetTime&) const = default;
};

struct BacnetDateTime {
    BacnetDate date;
    BacnetTime time;

    bool operator==(const BacnetDateTime&) const = default;
};

struct ObjectId {
    uint16_t type = 0;     // 10 bits on the wire
    uint32_t instance = 0; // 22 bits on the wire

    bool operator==(const ObjectId&) const = default;
};

inline constexpr uint16_t kObjectTypeDevice = 8;
inline constexpr uint32_t kMaxInstance = 4194303;

// A property's array index as a request carries it (an unsigned of up to 32 bits), or kNoArrayIndex when
// it names none: wider than 32 bits, so that every index that can arrive, 4294967295 included, stays
// apart from "none".
using ArrayIndex = int64_t;
inline constexpr ArrayIndex kNoArrayIndex = -1;

struct DeviceObjectPropertyReference {
    uint16_t objectType = 0;
    uint32_t objectInstance = 0;
    uint32_t propertyId = 0;
    ArrayIndex arrayIndex = kNoArrayIndex;
    uint16_t deviceType = 0xFFFF;         // 8 = a device identifier is present
    uint32_t deviceInstance = 0xFFFFFFFF; // 0xFFFFFFFF when absent

    bool operator==(const DeviceObjectPropertyReference&) const = default;
};

struct BacnetAddress {
    uint8_t macLength = 0;
    uint8_t mac[kMaxMacLength] = {}; // BACnet/IP: IPv4 address and UDP port, network order
    uint16_t network = 0;            // 0 = local, 65535 = global broadcast
    uint8_t length = 0;              // remote address length
    uint8_t address[kMaxMacLength] = {};

    bool operator==(const BacnetAddress&) const = default;
};

// One decoded or to-be-encoded value; lists are chains of caller-owned records.
struct ApplicationValue {
    bool contextSpecific = false; // read from a context tag
    uint8_t contextTag = 0;
    ApplicationTag tag = ApplicationTag::Null;
    union Data {
        Data() : unsignedValue(0) {}
        bool boolean;
        uint32_t unsignedValue;
        int32_t signedValue;
        float real;
        double doubleValue;
        OctetString octetString;
        CharacterString characterString;
        BitString bitString;
        uint32_t enumerated;
        BacnetDate date;
        BacnetTime time;
        ObjectId objectId;
        DeviceObjectPropertyReference reference;
    } value;
    ApplicationValue* next = nullptr;
};

// The character set with which every character string is built from host text (default 0).
void SetCharacterStringEncoding(uint8_t encoding);
uint8_t GetCharacterStringEncoding();

// Fills `string` from a zero-terminated host text under the CharacterStringEncoding setting. With
// UCS-2 (4) the text is read as UTF-8 (bytes that are not valid UTF-8 as Latin-1) and stored as
// big-endian UTF-16; with any other code the octets are copied and labelled with that code. A null
// text gives an empty string. A text too long for the string leaves it empty and returns false.
bool InitCharacterString(CharacterString& string, const char* text);
// Fills `string` with `length` octets as given; more than kMaxTextLength leaves it empty, false.
bool InitCharacterStringAs(CharacterString& string, uint8_t characterSet, const uint8_t* octets,
                           std::size_t length);
// Length, character set and octets equal; a null string equals an empty one.
bool CharacterStringEquals(const CharacterString* a, const CharacterString* b);
// Character set 0 and the octets of `text`; a null string or text counts as empty.
bool CharacterStringEqualsText(const CharacterString* string, const char* text);
// True for every character set but 0; for 0 when no octet is a control character (below 32 or 127).
bool CharacterStringPrintable(const CharacterString& string);

// Fills `string` with `length` octets; more than kStringCapacity leaves it empty and returns false.
bool InitOctetString(OctetString& string, const uint8_t* octets, std::size_t length);

// Bits of a BitString; SetBit grows bitsUsed to cover `bit` and refuses bits beyond kMaxBits.
bool SetBit(BitString& bits, unsigned bit, bool value);
bool GetBit(const BitString& bits, unsigned bit);

// Calendar helpers; 1900-01-01 is a Monday (weekday 1).
bool IsLeapYear(unsigned year);
unsigned DaysInMonth(unsigned year, unsigned month); // 0 for a month outside 1-12
bool IsValidDate(unsigned year, unsigned month, unsigned day);
unsigned DayOfYear(unsigned year, unsigned month, unsigned day);           // 0 for an invalid date
uint32_t DaysSince1900(unsigned year, unsigned month, unsigned day);       // 0 for an invalid date
uint8_t DayOfWeek(unsigned year, unsigned month, unsigned day);            // 1 Monday .. 7 Sunday
void SetDate(BacnetDate& date, uint16_t year, uint8_t month, uint8_t day); // computes the weekday
void SetDateTime(BacnetDateTime& dateTime, uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                 uint8_t minute, uint8_t second, uint8_t hundredths);
bool IsWildcard(const BacnetDate& date);
bool IsWildcard(const BacnetTime& time);
bool IsWildcard(const BacnetDateTime& dateTime);
inline BacnetDate WildcardDate() {
    return BacnetDate{};
}
inline BacnetTime WildcardTime() {
    return BacnetTime{};
}

} // namespace tessovane
