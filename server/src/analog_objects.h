// The analog input, output and value object types: their rows of ObjectTypeTable and the host-side
// operations on their present value and units.
#pragma once

#include "object_access.h"

#include <cstdint>

namespace tessovane {

const ObjectTypeEntry& AnalogInputTypeEntry();
const ObjectTypeEntry& AnalogOutputTypeEntry();
const ObjectTypeEntry& AnalogValueTypeEntry();

// Host-side operations; objectType is the BACnet type 0, 1 or 2. Storing a present value of an analog
// input or output runs the change-of-value test first. A missing slot changes nothing (false) and reads
// 0.0.
bool SetAnalogPresentValue(uint32_t objectType, uint32_t instance, float value);
float GetAnalogPresentValue(uint32_t objectType, uint32_t instance);
bool SetAnalogUnits(uint32_t objectType, uint32_t instance, uint32_t units); // the low 16 bits are kept

// Whether an analog input or output has a change of value to report (the flag stays set until cleared).
bool AnalogCovChanged(uint32_t objectType, uint32_t instance);
// The change has been reported.
void AnalogCovClear(uint32_t objectType, uint32_t instance);

} // namespace tessovane
