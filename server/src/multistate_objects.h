// The multi-state input, output and value object types: their rows of ObjectTypeTable and the
// host-side operations on their present value, number of states and state texts.
#pragma once

#include "object_access.h"
#include "object_table.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessovane {

// BACnet multi-state input, output or value (13, 14, 19).
inline bool IsMultiStateType(uint32_t objectType) {
    return objectType == kMultiStateInput || objectType == kMultiStateOutput ||
           objectType == kMultiStateValue;
}

const ObjectTypeEntry& MultiStateInputTypeEntry();
const ObjectTypeEntry& MultiStateOutputTypeEntry();
const ObjectTypeEntry& MultiStateValueTypeEntry();

// Host-side operations; objectType is the BACnet type 13, 14 or 19. A missing slot (or another type)
// changes nothing.
// Stores a state from 1 to the number of states; any other gives false and changes nothing.
bool SetMultiStatePresentValue(uint32_t objectType, uint32_t instance, uint32_t state);
// The state number; 1 for a missing slot.
uint32_t GetMultiStatePresentValue(uint32_t objectType, uint32_t instance);
// The number of states (the length of the state-text list); 0 for a missing slot.
uint32_t GetNumberOfStates(uint32_t objectType, uint32_t instance);
// Cuts the state-text list or lengthens it with empty texts; 0 counts as 1. The present value is not
// touched, also when it is above the new number of states: host and library keep the same value.
bool SetNumberOfStates(uint32_t objectType, uint32_t instance, uint32_t count);
// The text of state 1 to the number of states; false for a null text or a state outside.
bool SetStateText(uint32_t objectType, uint32_t instance, uint32_t state, const char* text);
std::optional<std::string> GetStateText(uint32_t objectType, uint32_t instance, uint32_t state);

} // namespace tessovane
