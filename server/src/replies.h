// The replies of the confirmed-service handlers: each goes back to the requester with the reply
// network header. Every confirmed request ends in exactly one of them.
#pragma once

#include "bacnet_apdu.h"

#include <cstdint>

namespace tessovane {

// Sends an encoded APDU with the network header of a reply (no reply expected); nothing when its
// encoding failed (length 0 or below).
void SendApdu(const BacnetAddress& destination, const uint8_t* apdu, int length);

void SendSimpleAck(const BacnetAddress& destination, uint8_t invokeId, uint8_t service);
void SendAbort(const BacnetAddress& destination, uint8_t invokeId, uint8_t reason);
void SendReject(const BacnetAddress& destination, uint8_t invokeId, uint8_t reason);
void SendError(const BacnetAddress& destination, uint8_t invokeId, uint8_t service, uint32_t errorClass,
               uint32_t errorCode);

// Segmented requests are refused with an Abort (segmentation-not-supported): this device neither sends
// nor receives segments. True when the request was refused.
bool RefuseSegmented(const BacnetAddress& source, const ConfirmedRequestHeader& header);

} // namespace tessovane
