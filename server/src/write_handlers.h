// WriteProperty and WritePropertyMultiple: the codecs of their requests and replies, and their
// handlers. Each write reaches its object through WritePropertyDispatch; a write that stores the
// present value of an output or value object tells the host before the reply goes out.
#pragma once

#include "bacnet_apdu.h"
#include "bacnet_services.h"
#include "object_access.h"

#include <cstddef>
#include <cstdint>

namespace tessovane {

// WriteProperty request: [0] object identifier, [1] property, optional [2] array index, [3] the value
// between its tags (copied into data.value), optional [4] priority (16 when absent). Octets used or
// kDecodeBadTag (also for a value longer than one APDU), kDecodeMissingClosing or kDecodeBadPriority.
int DecodeWritePropertyRequest(InBuffer in, WritePropertyData& data);

// WritePropertyMultiple request, one object's write access list at a time: its head ([0] object
// identifier followed by opening [1]) and each property value ([0] property, optional [1] array index,
// [2] the value between its tags, optional [3] priority). Octets used or kDecodeReject with errorCode.
int DecodeWriteAccessHead(InBuffer in, ObjectId& object, uint32_t& errorCode);
int DecodeWritePropertyValue(InBuffer in, WritePropertyData& data, uint32_t& errorCode);

// WritePropertyMultiple-Error: the error of the first write that failed and the object, property and
// array index of that write.
int EncodeWritePropertyMultipleError(OutBuffer out, uint8_t invokeId, const WritePropertyData& failed);

void HandleWriteProperty(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                         const ConfirmedRequestHeader& header);
void HandleWritePropertyMultiple(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                                 const ConfirmedRequestHeader& header);

} // namespace tessovane
