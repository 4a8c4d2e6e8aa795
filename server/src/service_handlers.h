// The service handlers that the dispatcher runs, and the unconfirmed messages that the server sends
// on its own. Every confirmed request ends in exactly one reply; unconfirmed requests never get an
// error reply.
#pragma once

#include "bacnet_apdu.h"

#include <cstddef>
#include <cstdint>

namespace tessovane {

void HandleReadProperty(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                        const ConfirmedRequestHeader& header);
void HandleReadPropertyMultiple(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                                const ConfirmedRequestHeader& header);
void HandleUnrecognizedService(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                               const ConfirmedRequestHeader& header);

void HandleWhoIs(const uint8_t* request, std::size_t length, const BacnetAddress& source);
void HandleWhoHas(const uint8_t* request, std::size_t length, const BacnetAddress& source);
void HandleIAm(const uint8_t* request, std::size_t length, const BacnetAddress& source);
void HandleIHave(const uint8_t* request, std::size_t length, const BacnetAddress& source);

// I-Am of this device to the broadcast address (in every communication state).
void SendIAm();
// Who-Is to the broadcast address, only while communication is enabled.
void SendWhoIs(int32_t low, int32_t high);
// I-Have to the broadcast address, only while communication is enabled.
void SendIHave(uint32_t deviceInstance, const ObjectId& object, const CharacterString& name);

// Sets up the object database and the service dispatch (every worker start).
void RegisterServiceHandlers();

} // namespace tessovane
