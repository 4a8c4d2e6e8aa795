/*
 * Encodes each short reply into a small stack buffer and hands it, with the encoder's result as
 * length, to SendApdu, the one place here that calls SendPdu.
 */
#include "replies.h"

#include "bacnet_datalink.h"
#include "bacnet_services.h"

namespace tessovane {

void SendApdu(const BacnetAddress& destination, const uint8_t* apdu, int length) {
    // The test comes before the cast, which would turn a negative encoder result into a huge
    // length.
    if (length > 0)
        SendPdu(destination, ReplyNpci(), apdu, static_cast<std::size_t>(length));
}

void SendSimpleAck(const BacnetAddress& destination, uint8_t invokeId, uint8_t service) {
    uint8_t apdu[3];
    SendApdu(destination, apdu, EncodeSimpleAck(OutBuffer(apdu), invokeId, service));
}

void SendAbort(const BacnetAddress& destination, uint8_t invokeId, uint8_t reason) {
    uint8_t apdu[3];
    SendApdu(destination, apdu, EncodeAbortPdu(OutBuffer(apdu), invokeId, reason));
}

void SendReject(const BacnetAddress& destination, uint8_t invokeId, uint8_t reason) {
    uint8_t apdu[3];
    SendApdu(destination, apdu, EncodeRejectPdu(OutBuffer(apdu), invokeId, reason));
}

void SendError(const BacnetAddress& destination, uint8_t invokeId, uint8_t service, uint32_t errorClass,
               uint32_t errorCode) {
    // Three header octets and two enumerated values of at most five octets each need 13.
    uint8_t apdu[16];
    SendApdu(destination, apdu, EncodeErrorPdu(OutBuffer(apdu), invokeId, service, errorClass, errorCode));
}

bool RefuseSegmented(const BacnetAddress& source, const ConfirmedRequestHeader& header) {
    if (!header.segmentedMessage)
        return false;
    // This Abort is the request's reply, so a handler that gets true must return without sending
    // another.
    SendAbort(source, header.invokeId, AbortReasonOf(kErrorAbortSegmentationNotSupported));
    return true;
}

} // namespace tessovane
