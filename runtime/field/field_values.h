// Raw field data <-> tag values: register images decoded by data type with the device's swaps, the
// tag's scaling (Conversion) applied both ways, and the value text the tag store keeps. Pure functions,
// any thread.
//
// Register order: a value of several registers comes high register first (Modbus's usual order);
// DWordSwap puts the low register first for DWord and Long, FloatSwap for Float, and for a Double
// reverses the four. WordSwap swaps the two bytes inside every register, before the rest.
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

// The mask of a point's bit inside its register as it is on the wire (WordSwap applied).
std::uint16_t WireBitMask(const CPollPoint& point, const CDeviceConfig& device);

// The value text of a raw value for a point (and the scaling); false when it cannot be decoded (a type
// that has no register form, a Text where a number is due). Booleans give "0" or "1"; integer types
// their integer; Float, Double and scaled values up to 7 (Double 15) significant digits.
bool DecodeFieldValue(const CPollPoint& point, const CDeviceConfig& device, const CFieldScaling& scaling,
                      const CRawValue& raw, std::string& strValue);

enum class EEncodeResult { Ok, BadType, Range };
// The raw value to write for a value text (the inverse of DecodeFieldValue). eKind is what the driver
// takes: Words (register images for the point's data type; Boolean: the bit, for a bit register or a
// bit inside a register), Bit, Number or Text. BadType for a text that is no number; Range for a
// number the data type cannot hold (300000 as a Word).
EEncodeResult EncodeFieldValue(const CPollPoint& point, const CDeviceConfig& device,
                               const CFieldScaling& scaling, CRawValue::EKind eKind,
                               const std::string& strValue, CRawValue& raw);
