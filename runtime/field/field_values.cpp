// Raw field data <-> tag value texts (see field_values.h for the byte orders, bits and the scaling).
#include "field_values.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace {

// An order index as stored; one outside the labels is refused before any value is decoded (see
// PointSettingsError) and reads as the first order here.
int OrderIndex(int nIndex, int nCount) {
    return nIndex >= 0 && nIndex < nCount ? nIndex : 0;
}

// The octets (bytes) a value of the data type has on the wire: 2 for the one-register types, 4 for
// DWord, Long and Float, 8 for Double.
int OctetsOfType(int nDataType) {
    return 2 * WordsOfType(nDataType);
}

// The order index that applies to the point's data type.
int OrderOfPoint(const CPollPoint& point, const CDeviceConfig& device) {
    // The count passed to OrderIndex bounds the label table the index is later used in: 8
    // four-byte orders, or 2 for one-register types. A Double also takes a FloatSwap index, which
    // DoubleOrder reads differently from OctetAt.
    switch (point.nDataType) {
    case kTypeDWord:
    case kTypeLong:
        return OrderIndex(device.nDWordSwap, 8);
    case kTypeFloat:
    case kTypeDouble:
        return OrderIndex(device.nFloatSwap, 8);
    default:
        return OrderIndex(device.nWordSwap, 2);
    }
}

// The value octet (0 the least significant) that wire byte k carries for a 2- or 4-byte value. Wire
// byte 2i is register i's high byte, 2i + 1 its low byte.
int OctetAt(int nOctets, int nOrder, int k) {
    if (nOctets == 2)
        return nOrder == 1 ? k : 1 - k; // "12": the low octet first
    // The digit at position k names the octet, counted from 1. With "2143", wire byte 0 (the first
    // register's high byte) gives '2' - '1' = 1, so it carries bits 8 to 15 of the value.
    return kFourByteOrders[nOrder][k] - '1';
}

std::uint8_t WireByte(const std::array<std::uint16_t, 4>& wire, int k) {
    return static_cast<std::uint8_t>(k % 2 == 0 ? wire[k / 2] >> 8 : wire[k / 2] & 0xFF);
}

void SetWireByte(std::array<std::uint16_t, 4>& wire, int k, std::uint8_t nByte) {
    // Only the addressed half of the register is replaced, so the bytes of a value can be set in
    // any sequence without disturbing each other.
    std::uint16_t& w = wire[k / 2];
    w = k % 2 == 0 ? static_cast<std::uint16_t>((w & 0x00FF) | nByte << 8)
                   : static_cast<std::uint16_t>((w & 0xFF00) | nByte);
}

// A 2- or 4-byte value from its registers on the wire, and back.
std::uint32_t FromWire(const std::array<std::uint16_t, 4>& wire, int nOctets, int nOrder) {
    // Each wire byte is shifted to the place of its octet. Registers 0x5678, 0x1234 with "2143"
    // put 0x56 at octet 1, 0x78 at 0, 0x12 at 3 and 0x34 at 2, which gives 0x12345678. The byte is
    // widened to 32 bits first because octet 3 shifts by 24.
    std::uint32_t n = 0;
    for (int k = 0; k < nOctets; ++k)
        n |= std::uint32_t{WireByte(wire, k)} << (8 * OctetAt(nOctets, nOrder, k));
    return n;
}

std::array<std::uint16_t, 4> ToWire(std::uint32_t n, int nOctets, int nOrder) {
    // Registers past the value's octets stay 0. As FromWire uses the same OctetAt mapping, the two
    // undo each other for a given order.
    std::array<std::uint16_t, 4> wire{};
    for (int k = 0; k < nOctets; ++k)
        SetWireByte(wire, k, static_cast<std::uint8_t>(n >> (8 * OctetAt(nOctets, nOrder, k))));
    return wire;
}

// A Double by its FloatSwap order: the registers low first when the order puts the most significant
// octet in the second register, the bytes of each register swapped when it puts it second in its
// register.
struct CDoubleOrder {
    bool bRegistersReversed;
    bool bBytesSwapped;
};
CDoubleOrder DoubleOrder(int nOrder) {
    // k is the wire position of the most significant octet: k / 2 is its register, k % 2 its byte.
    // "3412" has k = 1, so only the bytes are swapped; "1243" has k = 2, so only the registers are
    // reversed; "2134" has k = 3, so both are.
    const int k = static_cast<int>(std::string_view(kFourByteOrders[nOrder]).find('4'));
    return {k >= 2, k % 2 == 1};
}

std::uint16_t SwapBytes(std::uint16_t w, bool bSwap) {
    return bSwap ? static_cast<std::uint16_t>((w >> 8) | (w << 8)) : w;
}

std::uint64_t DoubleFromWire(const std::array<std::uint16_t, 4>& wire, int nOrder) {
    const CDoubleOrder order = DoubleOrder(nOrder);
    std::uint64_t n = 0;
    // i counts the value's 16-bit parts from the most significant down. For 1.0
    // (0x3FF0000000000000) the part 0x3FF0 is taken from register 0 with "4321" and from register
    // 3 with "2143".
    for (int i = 0; i < 4; ++i)
        n = n << 16 | SwapBytes(wire[order.bRegistersReversed ? 3 - i : i], order.bBytesSwapped);
    return n;
}

std::array<std::uint16_t, 4> DoubleToWire(std::uint64_t n, int nOrder) {
    const CDoubleOrder order = DoubleOrder(nOrder);
    std::array<std::uint16_t, 4> wire{};
    for (int i = 0; i < 4; ++i)
        wire[order.bRegistersReversed ? 3 - i : i] =
            SwapBytes(static_cast<std::uint16_t>(n >> (48 - 16 * i)), order.bBytesSwapped);
    return wire;
}

// Whether the point is a bit of a register image (a register protocol's value with a bit).
bool IsRegisterBit(const CPollPoint& point) {
    // A negative nBit means the point has no bit. Types for which BitsOfType gives 0 fail the
    // second test, so a bit number on a Float is ignored and the whole value is used.
    return point.nBit >= 0 && point.nBit < BitsOfType(point.nDataType);
}

double Scaled(const CFieldScaling& s, double dRaw) {
    const double dRawSpan = s.dMaxRaw - s.dMinRaw;
    // A raw range of zero width would divide by zero, so only the bias is applied. Nothing is
    // clamped: with the default ranges a raw 2.5 gives 250, and a raw 12 gives 1200.
    if (dRawSpan == 0)
        return dRaw + s.dBias;
    return (dRaw - s.dMinRaw) * (s.dMaxEng - s.dMinEng) / dRawSpan + s.dMinEng + s.dBias;
}

double Unscaled(const CFieldScaling& s, double dEng) {
    const double dEngSpan = s.dMaxEng - s.dMinEng;
    const double dRawSpan = s.dMaxRaw - s.dMinRaw;
    // The inverse divides by the engineering span, so that one must not be zero either; in both
    // cases only the bias is taken off. With the default ranges 250 gives 2.5 again.
    if (dRawSpan == 0 || dEngSpan == 0)
        return dEng - s.dBias;
    return (dEng - s.dBias - s.dMinEng) * dRawSpan / dEngSpan + s.dMinRaw;
}

std::string Number(double d, int nDigits) {
    char buffer[64];
    // The general format drops trailing zeros and turns to an exponent for large numbers: with 7
    // digits 250.0 gives "250" and 1234567890 gives "1.234568e+09". to_chars writes no terminator,
    // so the string is built from the end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, nDigits);
    return std::string(buffer, result.ptr);
}

std::string Integer(long long n) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    return std::string(buffer, result.ptr);
}

// A number text (C locale whatever the process's; "true" and "false" for booleans).
bool ParseNumber(const std::string& strText, double& d) {
    std::size_t nBegin = 0, nEnd = strText.size();
    while (nBegin < nEnd && std::isspace(static_cast<unsigned char>(strText[nBegin])))
        ++nBegin;
    while (nEnd > nBegin && std::isspace(static_cast<unsigned char>(strText[nEnd - 1])))
        --nEnd;
    const std::string_view text(strText.data() + nBegin, nEnd - nBegin);
    // Only the text's side is folded to lower case, so the word passed in must be lower case
    // already.
    auto equalsNoCase = [&](std::string_view word) {
        return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    if (equalsNoCase("true")) {
        d = 1;
        return true;
    }
    if (equalsNoCase("false")) {
        d = 0;
        return true;
    }
    // from_chars takes no leading plus sign, so it is removed first.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    // The whole text must be used up: "12abc" and an empty text are refused. "inf" and "nan" do
    // parse, which is why the encoder still checks for finite values.
    return result.ec == std::errc() && result.ptr == digits.data() + digits.size() && !digits.empty();
}

bool InRange(double d, double dMin, double dMax) {
    return std::isfinite(d) && d >= dMin && d <= dMax;
}

} // namespace

int BitsOfType(int nDataType) {
    switch (nDataType) {
    case kTypeBoolean:
    case kTypeWord:
    case kTypeShort:
        return 16;
    case kTypeDWord:
    case kTypeLong:
        return 32;
    default:
        return 0;
    }
}

// Only the order setting that the point's data type uses is checked, so a bad FloatSwap does not
// stop the device's Word points.
std::string PointSettingsError(const CPollPoint& point, const CDeviceConfig& device) {
    auto order = [](const char* pszName, int nIndex, int nCount) {
        if (nIndex >= 0 && nIndex < nCount)
            return std::string();
        return std::string(pszName) + " " + std::to_string(nIndex) + " names no byte order (0 to " +
               std::to_string(nCount - 1) + ")";
    };
    std::string strError;
    switch (point.nDataType) {
    case kTypeBoolean:
    case kTypeWord:
    case kTypeShort:
        strError = order("WordSwap", device.nWordSwap, 2);
        break;
    case kTypeDWord:
    case kTypeLong:
        strError = order("DWordSwap", device.nDWordSwap, 8);
        break;
    case kTypeFloat:
    case kTypeDouble:
        strError = order("FloatSwap", device.nFloatSwap, 8);
        break;
    default:
        break;
    }
    // An order error is reported ahead of a bit error. Bit 20 is refused on a Word (16 bits) but
    // passes on a DWord (32 bits); a negative bit, meaning none, passes for every type.
    if (strError.empty() && point.nBit >= BitsOfType(point.nDataType) && BitsOfType(point.nDataType) > 0)
        strError = "bit " + std::to_string(point.nBit) + " is beyond the " +
                   std::to_string(BitsOfType(point.nDataType)) + " bits of its data type";
    return strError;
}

CWireBit WireBitOf(const CPollPoint& point, const CDeviceConfig& device) {
    if (!IsRegisterBit(point))
        return {};
    // The place is found by encoding a value with only this bit set and looking for the register
    // that is not 0, so it follows the same orders as decoding. Bit 0 of a DWord gives register 1,
    // mask 0x0001 with "4321", but register 1, mask 0x0100 with "3412".
    const std::array<std::uint16_t, 4> wire =
        ToWire(std::uint32_t{1} << point.nBit, OctetsOfType(point.nDataType), OrderOfPoint(point, device));
    for (int i = 0; i < WordsOfType(point.nDataType); ++i)
        if (wire[i] != 0)
            return {i, wire[i]};
    return {};
}

int WordsOfType(int nDataType) {
    switch (nDataType) {
    case kTypeDWord:
    case kTypeLong:
    case kTypeFloat:
        return 2;
    case kTypeDouble:
        return 4;
    default:
        return 1;
    }
}

bool DecodeFieldValue(const CPollPoint& point, const CDeviceConfig& device, const CFieldScaling& scaling,
                      const CRawValue& raw, std::string& strValue) {
    if (raw.eKind == CRawValue::EKind::Text) {
        if (point.nDataType != kTypeString && point.nDataType != kTypeTime)
            return false;
        strValue = raw.strText;
        return true;
    }
    if (point.nDataType == kTypeString || point.nDataType == kTypeTime) {
        if (raw.eKind != CRawValue::EKind::Number)
            return false;
        strValue = Number(raw.dNumber, 15);
        return true;
    }
    double d = 0;
    // Tells whether d is still a whole number taken from a bit or an integer register image; it
    // chooses the text form at the end.
    bool bInteger = true;
    switch (raw.eKind) {
    case CRawValue::EKind::Bit:
        d = raw.bBit ? 1 : 0;
        break;
    case CRawValue::EKind::Number:
        d = raw.dNumber;
        bInteger = false;
        break;
    case CRawValue::EKind::Words: {
        const int nOrder = OrderOfPoint(point, device);
        if (point.nDataType == kTypeDouble) {
            d = std::bit_cast<double>(DoubleFromWire(raw.words, nOrder));
            bInteger = false;
            break;
        }
        const std::uint32_t n = FromWire(raw.words, OctetsOfType(point.nDataType), nOrder);
        // Returns before the scaling is reached, since a bit is not scaled. The shift works on the
        // value with its byte order already resolved, so 0x0005 has bit 2 set.
        if (IsRegisterBit(point)) {
            strValue = (n >> point.nBit) & 1 ? "1" : "0";
            return true;
        }
        switch (point.nDataType) {
        case kTypeBoolean:
            d = n != 0;
            break;
        case kTypeWord:
            d = n;
            break;
        case kTypeShort:
            // The cast gives the sign back: 0xFFFF becomes -1. Long does the same with 32 bits.
            d = static_cast<std::int16_t>(n);
            break;
        case kTypeDWord:
            d = n;
            break;
        case kTypeLong:
            d = static_cast<std::int32_t>(n);
            break;
        case kTypeFloat:
            d = std::bit_cast<float>(n);
            bInteger = false;
            break;
        default:
            return false;
        }
        break;
    }
    case CRawValue::EKind::Text:
        return false;
    }
    // Booleans leave before the scaling too; any value other than 0 reads as "1".
    if (point.nDataType == kTypeBoolean) {
        strValue = d != 0 ? "1" : "0";
        return true;
    }
    if (scaling.bEnabled) {
        d = Scaled(scaling, d);
        bInteger = false;
    }
    // The bounds lie within long long, so the cast is defined. A scaled value takes the other
    // branch even when it comes out whole.
    if (bInteger && InRange(d, -9.2e18, 9.2e18) && d == std::floor(d))
        strValue = Integer(static_cast<long long>(d));
    else
        strValue = Number(d, point.nDataType == kTypeDouble ? 15 : 7);
    return true;
}

EEncodeResult EncodeFieldValue(const CPollPoint& point, const CDeviceConfig& device,
                               const CFieldScaling& scaling, CRawValue::EKind eKind,
                               const std::string& strValue, CRawValue& raw) {
    // Clears whatever an earlier use left in raw. On a failure it may hold only part of a value,
    // so the result has to be checked before raw is used.
    raw = CRawValue{};
    raw.eKind = eKind;
    if (eKind == CRawValue::EKind::Text) {
        raw.strText = strValue;
        return EEncodeResult::Ok;
    }
    double d = 0;
    if (!ParseNumber(strValue, d))
        return EEncodeResult::BadType;
    const int nOrder = OrderOfPoint(point, device);
    // Comes before the Boolean and scaling steps, so a Boolean with a bit is written at that bit
    // and not as 1. For a 0 the words keep the zeros from the reset.
    if (eKind == CRawValue::EKind::Words && IsRegisterBit(point)) {
        // The value with only this bit, or none: what the driver's mask carries.
        if (point.nDataType != kTypeBoolean && d != 0 && d != 1)
            return EEncodeResult::Range;
        raw.bBit = d != 0;
        raw.dNumber = raw.bBit ? 1 : 0;
        if (raw.bBit)
            raw.words = ToWire(std::uint32_t{1} << point.nBit, OctetsOfType(point.nDataType), nOrder);
        return EEncodeResult::Ok;
    }
    if (point.nDataType == kTypeBoolean) {
        raw.bBit = d != 0;
        // All three forms are filled, whichever kind was asked for. With WordSwap "12" a true goes
        // out as 0x0100.
        raw.words = ToWire(raw.bBit ? 1 : 0, 2, nOrder);
        raw.dNumber = raw.bBit ? 1 : 0;
        return EEncodeResult::Ok;
    }
    // The range checks below therefore apply to the raw value, not to the number the client wrote.
    if (scaling.bEnabled)
        d = Unscaled(scaling, d);
    if (eKind == CRawValue::EKind::Number) {
        raw.dNumber = d;
        return std::isfinite(d) ? EEncodeResult::Ok : EEncodeResult::Range;
    }
    if (eKind == CRawValue::EKind::Bit) {
        raw.bBit = d != 0;
        return EEncodeResult::Ok;
    }
    // Rounded before the range check: 65535.4 fits a Word, 65535.6 becomes 65536 and does not. In
    // the default rounding mode halves go to the even number, so 2.5 gives 2 and 3.5 gives 4.
    // Float and Double use the unrounded d.
    const double dRounded = std::nearbyint(d);
    std::uint32_t n = 0;
    switch (point.nDataType) {
    case kTypeWord:
        if (!InRange(dRounded, 0, 65535))
            return EEncodeResult::Range;
        n = static_cast<std::uint16_t>(dRounded);
        break;
    case kTypeShort:
        if (!InRange(dRounded, -32768, 32767))
            return EEncodeResult::Range;
        // Goes through the signed type because converting a negative double straight to an
        // unsigned type is undefined; -1 becomes 0xFFFF. Long does the same below.
        n = static_cast<std::uint16_t>(static_cast<std::int16_t>(dRounded));
        break;
    case kTypeDWord:
    case kTypeLong: {
        const bool bSigned = point.nDataType == kTypeLong;
        if (!InRange(dRounded, bSigned ? -2147483648.0 : 0, bSigned ? 2147483647.0 : 4294967295.0))
            return EEncodeResult::Range;
        n = bSigned ? static_cast<std::uint32_t>(static_cast<std::int32_t>(dRounded)) : static_cast<std::uint32_t>(dRounded);
        break;
    }
    case kTypeFloat:
        // Checked before narrowing, as converting a double beyond float's range is undefined.
        if (!InRange(d, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()))
            return EEncodeResult::Range;
        n = std::bit_cast<std::uint32_t>(static_cast<float>(d));
        break;
    case kTypeDouble:
        if (!std::isfinite(d))
            return EEncodeResult::Range;
        // Four registers do not fit the 32-bit n, so a Double builds its own words and returns
        // here.
        raw.words = DoubleToWire(std::bit_cast<std::uint64_t>(d), nOrder);
        raw.dNumber = d;
        return EEncodeResult::Ok;
    default:
        return EEncodeResult::BadType;
    }
    raw.words = ToWire(n, OctetsOfType(point.nDataType), nOrder);
    // Holds the value after unscaling but before rounding, so it can differ from the words: 2.5
    // for a Word whose register carries 2.
    raw.dNumber = d;
    return EEncodeResult::Ok;
}
