// Raw field data <-> tag value texts (see field_values.h for the register order and the scaling).
#include "field_values.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

std::uint16_t SwapBytes(std::uint16_t w, bool bSwap) {
    return bSwap ? static_cast<std::uint16_t>((w >> 8) | (w << 8)) : w;
}

bool RegistersReversed(const CPollPoint& point, const CDeviceConfig& device) {
    switch (point.nDataType) {
    case kTypeDWord:
    case kTypeLong:
        return device.bDWordSwap;
    case kTypeFloat:
    case kTypeDouble:
        return device.bFloatSwap;
    default:
        return false;
    }
}

// The point's registers high first, bytes in order.
std::array<std::uint16_t, 4> ValueOrder(const CPollPoint& point, const CDeviceConfig& device,
                                        const std::array<std::uint16_t, 4>& wire) {
    const int nWords = WordsOfType(point.nDataType);
    std::array<std::uint16_t, 4> words{};
    for (int i = 0; i < nWords; ++i)
        words[i] = SwapBytes(wire[i], device.bWordSwap);
    if (RegistersReversed(point, device))
        std::reverse(words.begin(), words.begin() + nWords);
    return words;
}

// The inverse: registers high first to the order on the wire.
std::array<std::uint16_t, 4> WireOrder(const CPollPoint& point, const CDeviceConfig& device,
                                       std::array<std::uint16_t, 4> words) {
    const int nWords = WordsOfType(point.nDataType);
    if (RegistersReversed(point, device))
        std::reverse(words.begin(), words.begin() + nWords);
    for (int i = 0; i < nWords; ++i)
        words[i] = SwapBytes(words[i], device.bWordSwap);
    return words;
}

double Scaled(const CFieldScaling& s, double dRaw) {
    const double dRawSpan = s.dMaxRaw - s.dMinRaw;
    if (dRawSpan == 0)
        return dRaw + s.dBias;
    return (dRaw - s.dMinRaw) * (s.dMaxEng - s.dMinEng) / dRawSpan + s.dMinEng + s.dBias;
}

double Unscaled(const CFieldScaling& s, double dEng) {
    const double dEngSpan = s.dMaxEng - s.dMinEng;
    const double dRawSpan = s.dMaxRaw - s.dMinRaw;
    if (dRawSpan == 0 || dEngSpan == 0)
        return dEng - s.dBias;
    return (dEng - s.dBias - s.dMinEng) * dRawSpan / dEngSpan + s.dMinRaw;
}

std::string Number(double d, int nDigits) {
    char buffer[64];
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
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    return result.ec == std::errc() && result.ptr == digits.data() + digits.size() && !digits.empty();
}

bool InRange(double d, double dMin, double dMax) {
    return std::isfinite(d) && d >= dMin && d <= dMax;
}

} // namespace

std::uint16_t WireBitMask(const CPollPoint& point, const CDeviceConfig& device) {
    return SwapBytes(static_cast<std::uint16_t>(1u << (point.nBit & 15)), device.bWordSwap);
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
        const std::array<std::uint16_t, 4> w = ValueOrder(point, device, raw.words);
        switch (point.nDataType) {
        case kTypeBoolean:
            d = point.nBit >= 0 ? (w[0] >> (point.nBit & 15)) & 1 : (w[0] != 0);
            break;
        case kTypeWord:
            d = w[0];
            break;
        case kTypeShort:
            d = static_cast<std::int16_t>(w[0]);
            break;
        case kTypeDWord:
            d = static_cast<double>(std::uint32_t{w[0]} << 16 | w[1]);
            break;
        case kTypeLong:
            d = static_cast<std::int32_t>(std::uint32_t{w[0]} << 16 | w[1]);
            break;
        case kTypeFloat:
            d = std::bit_cast<float>(std::uint32_t{w[0]} << 16 | w[1]);
            bInteger = false;
            break;
        case kTypeDouble:
            d = std::bit_cast<double>(std::uint64_t{w[0]} << 48 | std::uint64_t{w[1]} << 32 |
                                      std::uint64_t{w[2]} << 16 | w[3]);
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
    if (point.nDataType == kTypeBoolean) {
        strValue = d != 0 ? "1" : "0";
        return true;
    }
    if (scaling.bEnabled) {
        d = Scaled(scaling, d);
        bInteger = false;
    }
    if (bInteger && InRange(d, -9.2e18, 9.2e18) && d == std::floor(d))
        strValue = Integer(static_cast<long long>(d));
    else
        strValue = Number(d, point.nDataType == kTypeDouble ? 15 : 7);
    return true;
}

EEncodeResult EncodeFieldValue(const CPollPoint& point, const CDeviceConfig& device,
                               const CFieldScaling& scaling, CRawValue::EKind eKind,
                               const std::string& strValue, CRawValue& raw) {
    raw = CRawValue{};
    raw.eKind = eKind;
    if (eKind == CRawValue::EKind::Text) {
        raw.strText = strValue;
        return EEncodeResult::Ok;
    }
    double d = 0;
    if (!ParseNumber(strValue, d))
        return EEncodeResult::BadType;
    if (point.nDataType == kTypeBoolean) {
        raw.bBit = d != 0;
        raw.words = WireOrder(point, device, {static_cast<std::uint16_t>(raw.bBit ? 1 : 0)});
        raw.dNumber = raw.bBit ? 1 : 0;
        return EEncodeResult::Ok;
    }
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
    std::array<std::uint16_t, 4> w{};
    const double dRounded = std::nearbyint(d);
    switch (point.nDataType) {
    case kTypeWord:
        if (!InRange(dRounded, 0, 65535))
            return EEncodeResult::Range;
        w[0] = static_cast<std::uint16_t>(dRounded);
        break;
    case kTypeShort:
        if (!InRange(dRounded, -32768, 32767))
            return EEncodeResult::Range;
        w[0] = static_cast<std::uint16_t>(static_cast<std::int16_t>(dRounded));
        break;
    case kTypeDWord:
    case kTypeLong: {
        const bool bSigned = point.nDataType == kTypeLong;
        if (!InRange(dRounded, bSigned ? -2147483648.0 : 0, bSigned ? 2147483647.0 : 4294967295.0))
            return EEncodeResult::Range;
        const auto n = bSigned ? static_cast<std::uint32_t>(static_cast<std::int32_t>(dRounded))
                               : static_cast<std::uint32_t>(dRounded);
        w[0] = static_cast<std::uint16_t>(n >> 16);
        w[1] = static_cast<std::uint16_t>(n);
        break;
    }
    case kTypeFloat: {
        if (!InRange(d, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()))
            return EEncodeResult::Range;
        const auto n = std::bit_cast<std::uint32_t>(static_cast<float>(d));
        w[0] = static_cast<std::uint16_t>(n >> 16);
        w[1] = static_cast<std::uint16_t>(n);
        break;
    }
    case kTypeDouble: {
        if (!std::isfinite(d))
            return EEncodeResult::Range;
        const auto n = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 4; ++i)
            w[i] = static_cast<std::uint16_t>(n >> (48 - 16 * i));
        break;
    }
    default:
        return EEncodeResult::BadType;
    }
    raw.words = WireOrder(point, device, w);
    raw.dNumber = d;
    return EEncodeResult::Ok;
}
