/*
 * Turns host text and raw octets into fixed-size BACnet value records, compares them, and does the
 * calendar arithmetic behind dates. The string initialisers empty and zero the record first and
 * set its length last, so a refused input leaves an empty string. InitCharacterString consults the
 * process-wide encoding setting, which decides between copying octets and converting to UTF-16.
 * The date functions build on one another: month length gives validity, validity guards the day
 * counts, and the day count gives the weekday.
 */
#include "bacnet_values.h"

#include <cstring>

namespace tessovane {

namespace {

// Relaxed ordering is enough because the byte stands alone: no other data is published through it.
std::atomic<uint8_t> g_characterStringEncoding{kCharacterSetAnsi};

// The whole array is zeroed because the defaulted operator== compares every octet, so leftovers
// past the text would make equal strings differ.
void ClearCharacterString(CharacterString& string, uint8_t characterSet) {
    string.length = 0;
    string.characterSet = characterSet;
    std::memset(string.value, 0, sizeof string.value);
}

// Reads one UTF-8 sequence at `text[i]` (of `length` octets) into `codePoint`; returns its octet
// count, or 0 when the octets there are not well-formed UTF-8 (overlong forms and surrogates too).
std::size_t ReadUtf8(const uint8_t* text, std::size_t length, std::size_t i, uint32_t& codePoint) {
    const uint8_t lead = text[i];
    std::size_t count = 0;
    uint8_t low = 0x80, high = 0xBF; // allowed range of the second octet
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        codePoint = lead & 0x0F;
        // After 0xE0 a second octet below 0xA0 would be an overlong form, and after 0xED one above
        // 0x9F would give a surrogate, 0xD800 to 0xDFFF.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        codePoint = lead & 0x07;
        // After 0xF0 a second octet below 0x90 is overlong, and after 0xF4 one above 0x8F would
        // pass 0x10FFFF, the last code point.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Needs i below length, as in FillUcs2's loop; otherwise the unsigned difference would wrap.
    if (length - i < count)
        return 0;
    for (std::size_t k = 1; k < count; ++k) {
        const uint8_t octet = text[i + k];
        const uint8_t min = k == 1 ? low : 0x80;
        const uint8_t max = k == 1 ? high : 0xBF;
        if (octet < min || octet > max)
            return 0;
        // Each further octet adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (octet & 0x3F);
    }
    return count;
}

// Host text (UTF-8, Latin-1 for stray octets) to big-endian UTF-16 of at most kMaxUcs2TextLength.
bool FillUcs2(CharacterString& string, const uint8_t* text, std::size_t length) {
    std::size_t out = 0;
    auto put = [&](uint32_t unit) {
        // 1468 octets hold 734 units; the test precedes both writes, so a unit is never half
        // stored.
        if (out + 2 > kMaxUcs2TextLength)
            return false;
        string.value[out++] = static_cast<uint8_t>(unit >> 8);
        string.value[out++] = static_cast<uint8_t>(unit);
        return true;
    };
    for (std::size_t i = 0; i < length;) {
        uint32_t codePoint = 0;
        std::size_t used = ReadUtf8(text, length, i, codePoint);
        if (used == 0) {
            // A stray octet becomes the code point of the same number, so a lone 0xE9 gives
            // U+00E9, and reading resumes at the next octet.
            codePoint = text[i];
            used = 1;
        }
        i += used;
        bool fits = true;
        if (codePoint < 0x10000) {
            fits = put(codePoint);
        } else {
            // Code points above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, which
            // splits into 0xD83D and 0xDE00.
            codePoint -= 0x10000;
            fits = put(0xD800 | (codePoint >> 10)) && put(0xDC00 | (codePoint & 0x3FF));
        }
        if (!fits)
            return false;
    }
    string.length = static_cast<uint32_t>(out);
    return true;
}

} // namespace

void SetCharacterStringEncoding(uint8_t encoding) {
    g_characterStringEncoding.store(encoding, std::memory_order_relaxed);
}

uint8_t GetCharacterStringEncoding() {
    return g_characterStringEncoding.load(std::memory_order_relaxed);
}

bool InitCharacterString(CharacterString& string, const char* text) {
    // Read once, so a concurrent change of the setting cannot mix label and conversion.
    const uint8_t encoding = GetCharacterStringEncoding();
    ClearCharacterString(string, encoding);
    if (text == nullptr)
        return true;
    const auto* octets = reinterpret_cast<const uint8_t*>(text);
    if (encoding == kCharacterSetUcs2) {
        // Longer texts cannot fit even as one octet per UTF-16 unit; stop reading early.
        const std::size_t length = strnlen(text, kMaxUcs2TextLength * 2 + 1);
        // Length alone does not decide: 735 ASCII characters pass this bound but need 1470 octets,
        // and FillUcs2 refuses them.
        if (length <= kMaxUcs2TextLength * 2 && FillUcs2(string, octets, length))
            return true;
        // FillUcs2 may have stored units before it ran out of room.
        ClearCharacterString(string, encoding);
        return false;
    }
    // Looking one octet past the limit tells a text of exactly 1469 from a longer one without
    // scanning the rest.
    const std::size_t length = strnlen(text, kMaxTextLength + 1);
    if (length > kMaxTextLength)
        return false;
    std::memcpy(string.value, octets, length);
    string.length = static_cast<uint32_t>(length);
    return true;
}

bool InitCharacterStringAs(CharacterString& string, uint8_t characterSet, const uint8_t* octets,
                           std::size_t length) {
    ClearCharacterString(string, characterSet);
    if (length > kMaxTextLength || (octets == nullptr && length != 0))
        return false;
    if (length != 0)
        std::memcpy(string.value, octets, length);
    string.length = static_cast<uint32_t>(length);
    return true;
}

bool CharacterStringEquals(const CharacterString* a, const CharacterString* b) {
    const uint32_t lengthA = a != nullptr ? a->length : 0;
    const uint32_t lengthB = b != nullptr ? b->length : 0;
    if (lengthA != lengthB)
        return false;
    // Two present empty strings must still share a character set; a null one matches either way.
    if (lengthA == 0)
        return a == nullptr || b == nullptr || a->characterSet == b->characterSet;
    // Equal nonzero lengths prove both pointers non-null here; the capacity test keeps memcmp
    // inside the arrays.
    if (lengthA > kStringCapacity || a->characterSet != b->characterSet)
        return false;
    return std::memcmp(a->value, b->value, lengthA) == 0;
}

bool CharacterStringEqualsText(const CharacterString* string, const char* text) {
    // A text longer than the capacity counts as 1471 and so matches no string.
    const std::size_t textLength = text != nullptr ? strnlen(text, kStringCapacity + 1) : 0;
    if (string == nullptr)
        return textLength == 0;
    if (string->characterSet != kCharacterSetAnsi || string->length != textLength ||
        string->length > kStringCapacity)
        return false;
    return textLength == 0 || std::memcmp(string->value, text, textLength) == 0;
}

bool CharacterStringPrintable(const CharacterString& string) {
    if (string.characterSet != kCharacterSetAnsi)
        return true;
    const std::size_t length = string.length < kStringCapacity ? string.length : kStringCapacity;
    for (std::size_t i = 0; i < length; ++i) {
        if (string.value[i] < 32 || string.value[i] == 127)
            return false;
    }
    return true;
}

bool InitOctetString(OctetString& string, const uint8_t* octets, std::size_t length) {
    string.length = 0;
    std::memset(string.value, 0, sizeof string.value);
    if (length > kStringCapacity || (octets == nullptr && length != 0))
        return false;
    if (length != 0)
        std::memcpy(string.value, octets, length);
    string.length = static_cast<uint32_t>(length);
    return true;
}

bool SetBit(BitString& bits, unsigned bit, bool value) {
    if (bit >= kMaxBits)
        return false;
    if (bit >= bits.bitsUsed)
        bits.bitsUsed = static_cast<uint8_t>(bit + 1);
    // Bit 10 is octet 1, mask 0x04.
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    if (value)
        bits.value[bit / 8] |= mask;
    else
        bits.value[bit / 8] &= static_cast<uint8_t>(~mask);
    return true;
}

bool GetBit(const BitString& bits, unsigned bit) {
    // bitsUsed can hold up to 255, so kMaxBits guards the array too.
    if (bit >= bits.bitsUsed || bit >= kMaxBits)
        return false;
    return (bits.value[bit / 8] >> (bit % 8)) & 1u;
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 0 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(unsigned year, unsigned month, unsigned day) {
    const unsigned days = DaysInMonth(year, month);
    return year >= 1900 && days != 0 && day >= 1 && day <= days;
}

unsigned DayOfYear(unsigned year, unsigned month, unsigned day) {
    if (!IsValidDate(year, month, day))
        return 0;
    // 1 March 2024 gives 1 + 31 + 29 = 61.
    unsigned result = day;
    for (unsigned m = 1; m < month; ++m)
        result += DaysInMonth(year, m);
    return result;
}

uint32_t DaysSince1900(unsigned year, unsigned month, unsigned day) {
    if (!IsValidDate(year, month, day))
        return 0;
    uint32_t days = 0;
    for (unsigned y = 1900; y < year; ++y)
        days += IsLeapYear(y) ? 366 : 365;
    return days + DayOfYear(year, month, day) - 1;
}

uint8_t DayOfWeek(unsigned year, unsigned month, unsigned day) {
    // 1 January 1901 is day 365, and 365 % 7 + 1 = 2, a Tuesday. An invalid date counts as day 0
    // and gives 1.
    return static_cast<uint8_t>(DaysSince1900(year, month, day) % 7 + 1);
}

void SetDate(BacnetDate& date, uint16_t year, uint8_t month, uint8_t day) {
    date.year = year;
    date.month = month;
    date.day = day;
    date.weekday = DayOfWeek(year, month, day);
}

void SetDateTime(BacnetDateTime& dateTime, uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                 uint8_t minute, uint8_t second, uint8_t hundredths) {
    SetDate(dateTime.date, year, month, day);
    dateTime.time = BacnetTime{hour, minute, second, hundredths};
}

bool IsWildcard(const BacnetDate& date) {
    // Months above 12 and days from 32 count as wildcards, not just 255; the weekday is not looked
    // at.
    return date.year == kAnyYear || date.month > 12 || date.day >= 32;
}

bool IsWildcard(const BacnetTime& time) {
    return time.hour == kAny || time.minute == kAny || time.second == kAny || time.hundredths == kAny;
}

bool IsWildcard(const BacnetDateTime& dateTime) {
    return IsWildcard(dateTime.date) || IsWildcard(dateTime.time);
}

} // namespace tessovane
