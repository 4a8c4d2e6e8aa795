// What both BACnet client libraries (BACnet/IP and MS/TP) hand to their host: message lines and the
// replies matched to their requests, through the callbacks the host registered. Called on the library's
// own thread; a callback that is not set is skipped.
#pragma once

#include "bacnet_client_sdk.h"
#include "bacnet_client_codec.h"

#include <cstdarg>
#include <cstdint>

namespace quillbrook {

// The BACnet client's codec and request rules, by their names here too.
using namespace bacnet_client;

// A line for the host's log, formatted as printf does (cut at 320 characters).
void HostMessage(BACnetMessageNotifyProc proc, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void HostMessageV(BACnetMessageNotifyProc proc, int level, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// A reply matched to its request: a read's values to the read callbacks and the property errors it
// carries as message lines; an error, reject or abort as a message line.
void DeliverReply(const Received& received, uint32_t device, BACnetReadPropertyNotifyExProc readEx,
                  BACnetReadPropertyNotifyProc read, BACnetMessageNotifyProc message);

} // namespace quillbrook
