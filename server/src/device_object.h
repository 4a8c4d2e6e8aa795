// The device object that the library implements itself: its settings and properties, and the device
// instance with its announcement to the host.
#pragma once

#include "object_access.h"

#include <cstdint>
#include <string>

namespace tessovane {

inline constexpr uint32_t kDefaultDeviceInstance = 260001;
// The vendor identifier that the device reports when the deployment sets none: a placeholder that is
// assigned to no maker. A deployment sets its registered number in TESSOVANE_VENDOR_IDENTIFIER.
inline constexpr uint16_t kDefaultVendorIdentifier = 65535;
inline constexpr std::size_t kDeviceNameCapacity = 32;

// The device's row of ObjectTypeTable.
const ObjectTypeEntry& DeviceTypeEntry();

// Validates, announces to the host (type 8, old instance, new instance) and stores the device
// instance; the database revision rises by one. An instance above 4194303 is refused and changes nothing.
bool SetDeviceInstance(uint32_t instance);
uint32_t DeviceInstance();
bool IsDeviceInstance(uint32_t instance);
uint32_t DatabaseRevision();

// The host's text for the device name (at most 32 octets, longer names are cut); it becomes the
// device's object name at the next server start. False for a null name.
bool SetDeviceNameText(const char* name);
std::string DeviceNameText();
// Builds the device object name from the host text (every server start).
void BuildDeviceObjectName();

// The vendor identifier setting: the text of TESSOVANE_VENDOR_IDENTIFIER (read when the library is
// loaded), a decimal number from 0 to 65535; no text or any other text gives kDefaultVendorIdentifier.
uint16_t VendorIdentifierSetting(const char* text);
void SetVendorIdentifier(uint16_t vendorId);
uint16_t VendorIdentifierOf();

// Settings that a client's write changes (worker thread). The object name holds until the next server
// start rebuilds it from the host text; storing a different one raises the database revision (true).
bool SetDeviceObjectName(const CharacterString& name);
void SetDeviceModelName(std::string text);
void SetDeviceDescription(std::string text);
void SetDeviceLocation(std::string text);
void SetDeviceSystemStatus(uint8_t status);

} // namespace tessovane
