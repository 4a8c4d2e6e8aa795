// The binary input, output and value object types: their rows of ObjectTypeTable and the host-side
// operations on their present value, polarity and state texts.
#pragma once

#include "object_access.h"
#include "object_table.h"

#include <cstdint>
#include <string>

namespace tessovane {

// BACnet binary input, output or value (3, 4, 5).
inline bool IsBinaryType(uint32_t objectType) {
    return objectType == kBinaryInput || objectType == kBinaryOutput || objectType == kBinaryValue;
}

const ObjectTypeEntry& BinaryInputTypeEntry();
const ObjectTypeEntry& BinaryOutputTypeEntry();
const ObjectTypeEntry& BinaryValueTypeEntry();

// Host-side operations; objectType is the BACnet type 3, 4 or 5 and a missing slot (or another type)
// changes nothing and gives false, 0 or an empty text.
// Stores the present value (any nonzero value is active). A binary input stores it through its
// polarity and flags a change of value when the stored value changes; a binary output flags one when
// the value differs from the present value.
bool SetBinaryPresentValue(uint32_t objectType, uint32_t instance, uint32_t value);
// The present value, 0 or 1; a binary input's is read through its polarity.
uint32_t GetBinaryPresentValue(uint32_t objectType, uint32_t instance);
// The texts of the two states; an empty text stays empty. False for a null text.
bool SetBinaryActiveText(uint32_t objectType, uint32_t instance, const char* text);
bool SetBinaryInactiveText(uint32_t objectType, uint32_t instance, const char* text);
std::string GetBinaryActiveText(uint32_t objectType, uint32_t instance);
std::string GetBinaryInactiveText(uint32_t objectType, uint32_t instance);

// Change-of-value flag of a binary input or output (the flag stays set until cleared).
bool BinaryCovChanged(uint32_t objectType, uint32_t instance);
void BinaryCovClear(uint32_t objectType, uint32_t instance);

} // namespace tessovane
