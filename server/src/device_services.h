// The device-management services (DeviceCommunicationControl, ReinitializeDevice, the time
// synchronisations), the notifications and private transfers that the server takes and discards, the
// two passwords as library settings, and the registration of these handlers and of SubscribeCOV and
// ReadRange.
#pragma once

#include "bacnet_apdu.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessovane {

// The passwords that DeviceCommunicationControl and ReinitializeDevice requests must carry. They are
// settings of the library: the environment variables TESSOVANE_DCC_PASSWORD and
// TESSOVANE_REINITIALIZE_PASSWORD replace the built-in defaults when a password is first needed, and the
// setters replace them at run time. They are never logged.
void SetDccPassword(const std::string& password);
void SetReinitializePassword(const std::string& password);

// ReinitializeDevice with the right password: coldstart and warmstart return communication to enable
// without time limit, the other states are accepted without action. False for a wrong password.
bool DeviceReinitialize(uint32_t state, const CharacterString& password);

void HandleDeviceCommunicationControl(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                                      const ConfirmedRequestHeader& header);
void HandleReinitializeDevice(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                              const ConfirmedRequestHeader& header);
void HandleConfirmedCovNotification(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                                    const ConfirmedRequestHeader& header);
void HandleTimeSynchronization(const uint8_t* request, std::size_t length, const BacnetAddress& source);
void HandleUtcTimeSynchronization(const uint8_t* request, std::size_t length, const BacnetAddress& source);
void HandleUnconfirmedCovNotification(const uint8_t* request, std::size_t length,
                                      const BacnetAddress& source);
void HandleUnconfirmedPrivateTransfer(const uint8_t* request, std::size_t length,
                                      const BacnetAddress& source);

// Registers ReadRange, ReinitializeDevice, the time synchronisations, SubscribeCOV, the COV
// notifications, DeviceCommunicationControl and UnconfirmedPrivateTransfer.
void RegisterDeviceServices();

} // namespace tessovane
