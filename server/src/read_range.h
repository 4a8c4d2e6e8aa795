// ReadRange: the confirmed handler, the range rules shared by the list properties, and the device's
// range information (its address-binding list).
#pragma once

#include "bacnet_apdu.h"
#include "service_codecs.h"

#include <cstddef>
#include <cstdint>

namespace tessovane {

void HandleReadRange(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                     const ConfirmedRequestHeader& header);

// The positions (1-based, oldest first) that a by-position or all request asks of a list of `records`
// items; false when it asks for none.
bool PositionRange(const ReadRangeRequest& request, uint32_t records, uint32_t& first, uint32_t& last);

// The device's range information: device-address-binding by position; other list properties unknown.
bool DeviceRangeInfo(ReadRangeRequest& request, RangeInfo& info);

} // namespace tessovane
