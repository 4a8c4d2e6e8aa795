/*
 * Formats message lines into a fixed buffer and fans a decoded reply out to the host's callbacks.
 * DeliverReply sends all its message lines through HostMessage, which wraps HostMessageV; that one
 * formats the text and calls the host. Nothing here keeps state or takes a lock.
 */
#include "host_calls.h"

#include "bacnet_names.h"

#include <cstdarg>
#include <cstdio>

namespace quillbrook {

void HostMessageV(BACnetMessageNotifyProc proc, int level, const char* format, va_list args) {
    if (!proc)
        return;
    // vsnprintf cuts longer text and still terminates it, so at most 319 characters reach the
    // host.
    char text[320];
    std::vsnprintf(text, sizeof text, format, args);
    proc(0, level, text);
}

void HostMessage(BACnetMessageNotifyProc proc, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    HostMessageV(proc, level, format, args);
    va_end(args);
}

void DeliverReply(const Received& received, uint32_t device, BACnetReadPropertyNotifyExProc readEx,
                  BACnetReadPropertyNotifyProc read, BACnetMessageNotifyProc message) {
    if (received.kind == Received::ReadAck) {
        // One ReadAck can carry both errors and values, so both loops run, errors first.
        for (const PropertyValue& error : received.propertyErrors)
            HostMessage(message, 1, "Device %u: %s", device, error.text.c_str());
        // With both callbacks set, each value is reported twice, first to readEx. The text
        // pointers lead into received.
        for (const PropertyValue& value : received.values) {
            // A matched reply carries the index its request asked for (an int) or none.
            if (readEx)
                readEx(received.invokeId, device, value.objectType, value.objectInstance,
                       static_cast<int>(value.propertyId), static_cast<int>(value.arrayIndex), value.applicationTag,
                       value.text.c_str());
            if (read)
                read(device, value.objectType, value.objectInstance, static_cast<int>(value.propertyId),
                     value.text.c_str());
        }
    } else if (received.kind == Received::Error) {
        HostMessage(message, 1, "Device %u: error class %u, %s (invoke id %u)", device, received.errorClass,
                    bacnet_client::ErrorCodeName(static_cast<int>(received.errorCode)), received.invokeId);
    } else {
        // Whatever is not a Reject is worded as an abort here, so callers pass only the four reply
        // kinds.
        HostMessage(message, 1, "Device %u: %s, reason %u (invoke id %u)", device,
                    received.kind == Received::Reject ? "reject" : "abort", received.errorCode,
                    received.invokeId);
    }
}

} // namespace quillbrook
