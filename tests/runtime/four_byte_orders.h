// The eight 4-byte orders of the device dialog, by index, with the registers each puts a DWord
// 16909060 (0x01020304), a Long -19088744 (0xFEDCBA98) and a Float -1234.567 (0xC49A5225) in: the
// label names the value's octets off the wire, 4 the most significant; worked out by hand. The unit
// tables of the value codec and the test against a Modbus slave share them.
#pragma once

#include <cstdint>

struct CFourByteOrderCase {
    const char* pszOrder;
    std::uint16_t dword[2], nLong[2], fFloat[2];
};

inline constexpr CFourByteOrderCase kFourByteOrderCases[] = {
    {"4321", {0x0102, 0x0304}, {0xFEDC, 0xBA98}, {0xC49A, 0x5225}},
    {"4312", {0x0102, 0x0403}, {0xFEDC, 0x98BA}, {0xC49A, 0x2552}},
    {"3421", {0x0201, 0x0304}, {0xDCFE, 0xBA98}, {0x9AC4, 0x5225}},
    {"3412", {0x0201, 0x0403}, {0xDCFE, 0x98BA}, {0x9AC4, 0x2552}},
    {"2143", {0x0304, 0x0102}, {0xBA98, 0xFEDC}, {0x5225, 0xC49A}},
    {"2134", {0x0304, 0x0201}, {0xBA98, 0xDCFE}, {0x5225, 0x9AC4}},
    {"1243", {0x0403, 0x0102}, {0x98BA, 0xFEDC}, {0x2552, 0xC49A}},
    {"1234", {0x0403, 0x0201}, {0x98BA, 0xDCFE}, {0x2552, 0x9AC4}},
};
