// The BACnet names that both client libraries give for numbers: object types, property identifiers,
// device status, error codes. Lookups are lock-free over constant tables, so any thread may call them.
#pragma once

#include <cstdint>

namespace bacnet_client {

// The standard name of a number, or a text of the form "proprietary-<n>" for a number not in the table.
// The returned text lives as long as the library.
const char* ObjectTypeName(int type);
const char* PropertyName(int property);
const char* DeviceStatusName(int status);
const char* ErrorCodeName(int code);

// The number of a standard name (exact, lower case with hyphens), or -1.
int ObjectTypeIndex(const char* name);
int PropertyIndex(const char* name);

} // namespace bacnet_client
