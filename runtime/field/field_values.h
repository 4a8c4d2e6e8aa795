// Raw field data <-> tag values: register images decoded by data type with the device's byte orders,
// the tag's scaling (Conversion) applied both ways, and the value text the tag store keeps. Pure
// functions, any thread.
//
// Byte orders, as the device dialog names them: a 4-byte order's digits name the value's octets (4 the
// most significant, 1 the least) in the order they come off the wire, the first register's high byte
// first. "4321" is Modbus's usual order (high register first, high byte first); "2143" puts the low
// register first; "3412" swaps the bytes of each register; "4312" swaps only those of the second
// register. DWordSwap orders DWord and Long values, FloatSwap Float values; WordSwap ("21" high byte
// first, "12" low byte first) orders 2-byte values (Word, Short, Boolean) only.
// A Double (four registers) takes its order from FloatSwap by where that puts the most significant octet:
// in the second register ("2143", "2134", "1243", "1234"), the four registers come low first; second in
// its register ("3421", "3412", "2134", "1234"), the two bytes of every register are swapped.
//
// A bit (EnableSubAddr on a Word, Short, DWord or Long; a Boolean too, as older projects hold it) is bit
// n of the value as decoded with these orders (bit 0 the least significant): it reads 0 or 1 and is
// written alone, in the register and the byte where the order puts it; a write of anything but 0 or 1
// to it is out of range (a Boolean takes any number, not 0 being 1). A bit ignores the tag's scaling.
//
// Scaling: engineering = (raw - MinRaw) * (MaxEng - MinEng) / (MaxRaw - MinRaw) + MinEng + Bias, and the
// inverse for writes; a raw range of zero width adds only the bias.
#pragma once

#include "field_driver.h"

#include <cstdint>
#include <string>

struct CFieldScaling {
    bool bEnabled = false;
    double dBias = 0, dMinEng = 0, dMaxEng = 1000.0, dMinRaw = 0, dMaxRaw = 10.0;
};

// Registers a value of the data type takes (Double 4, DWord, Long and Float 2, others 1).
int WordsOfType(int nDataType);

// The labels of the 4-byte orders by their index (DWordSwap, FloatSwap), and of the 2-byte ones (WordSwap).
inline constexpr const char* kFourByteOrders[8] = {"4321", "4312", "3421", "3412", "2143", "2134", "1243", "1234"};
inline constexpr const char* kTwoByteOrders[2] = {"21", "12"};

// Whether a data type can carry a bit (Boolean, Word, Short, DWord, Long), and how many bits it has
// (16 for Boolean, Word and Short, 32 for DWord and Long, 0 for the others).
int BitsOfType(int nDataType);

// Why the point cannot be read with the device's settings: an order index that names no order, or a
// bit beyond the data type's bits; empty when it can.
std::string PointSettingsError(const CPollPoint& point, const CDeviceConfig& device);

// Where a point's bit is on the wire: the register of the value that holds it (from the value's first)
// and its mask in that register.
struct CWireBit {
    int nOffset = 0;
    std::uint16_t nMask = 0;
};
CWireBit WireBitOf(const CPollPoint& point, const CDeviceConfig& device);

// The value text of a raw value for a point (and the scaling); false when it cannot be decoded (a type
// that has no register form, a Text where a number is due). Booleans give "0" or "1"; integer types
// their integer; Float, Double and scaled values up to 7 (Double 15) significant digits.
bool DecodeFieldValue(const CPollPoint& point, const CDeviceConfig& device, const CFieldScaling& scaling,
                      const CRawValue& raw, std::string& strValue);

enum class EEncodeResult { Ok, BadType, Range };
// The raw value to write for a value text (the inverse of DecodeFieldValue). eKind is what the driver
// takes: Words (register images for the point's data type; for a point with a bit, the value with only
// that bit, and bBit), Bit, Number or Text. BadType for a text that is no number; Range for a number
// the data type cannot hold (300000 as a Word), or anything but 0 or 1 for a bit.
EEncodeResult EncodeFieldValue(const CPollPoint& point, const CDeviceConfig& device,
                               const CFieldScaling& scaling, CRawValue::EKind eKind,
                               const std::string& strValue, CRawValue& raw);
