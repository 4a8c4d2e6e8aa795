// The MSTP_ entry points of the MS/TP client library: a master node on a serial line
// (marrowind_client), or the scripted stand-in when a test has put a fixture in place (marrowind_sim),
// chosen by InitSDK.
#include "bacnet_names.h"
#include "marrowind_client.h"
#include "marrowind_sim.h"

#include <atomic>

// extern "C" keeps the names unmangled, so a host can look them up by plain name; the visibility
// attribute exports them even from a build that hides symbols by default.
#define MARROWIND_API extern "C" __attribute__((visibility("default")))

using marrowind::CMstpClient;
using marrowind::Simulator;

namespace {

// False until the first InitSDK, so a call made before it goes to the serial client. It is atomic
// because one thread may run InitSDK while another is in a request.
std::atomic<bool> g_bScripted{false};

} // namespace

MARROWIND_API int MSTP_InitSDK(const char* port, int baudRate, int dataBits, int stopBits, int parity,
                               int flowControl, int timeoutMs, int maxMaster, int tokenWaitMs) {
    // The choice is made afresh at each InitSDK; a fixture put in place or taken away later has no
    // effect on the requests until the next one.
    const bool bScripted = marrowind::ScriptedBusSelected();
    // Whichever ran before stops first.
    if (!(bScripted ? CMstpClient::Instance().Uninit() : Simulator::Instance().Uninit()))
        return 0;
    // Set only once the side not chosen has stopped. If that side refuses, as the simulator does
    // when called from its own callback, InitSDK returns 0 and the requests keep going to the side
    // that was running.
    g_bScripted = bScripted;
    if (bScripted)
        return Simulator::Instance().Init(port, baudRate, dataBits, stopBits, parity, flowControl, timeoutMs,
                                          maxMaster, tokenWaitMs)
                   ? 1
                   : 0;
    // The flag stays as set even when Init fails, so later requests go to the side that was
    // chosen, not back to the previous one.
    return CMstpClient::Instance().Init(port, baudRate, dataBits, stopBits, parity, flowControl, timeoutMs,
                                        maxMaster, tokenWaitMs)
               ? 1
               : 0;
}

MARROWIND_API int MSTP_UninitSDK() {
    // Stops the side the flag names and leaves the flag alone. With the simulator a second call
    // does no harm: stopping one that is not running also gives 1.
    return (g_bScripted ? Simulator::Instance().Uninit() : CMstpClient::Instance().Uninit()) ? 1 : 0;
}

MARROWIND_API int MSTP_EnableMessageNotify(BACnetMessageNotifyProc proc) {
    // Stored on both sides, so the host may register before InitSDK has chosen one, and the
    // callback still applies after a later switch. The other Enable functions work the same way.
    Simulator::Instance().m_Message = proc;
    CMstpClient::Instance().m_Message = proc;
    // Tells whether a callback is now in place: a null proc removes it and returns 0, which is not
    // a failure.
    return proc ? 1 : 0;
}

MARROWIND_API int MSTP_WhoIs(int lowInstance, int highInstance) {
    return (g_bScripted ? Simulator::Instance().WhoIs(lowInstance, highInstance)
                        : CMstpClient::Instance().WhoIs(lowInstance, highInstance))
               ? 1
               : 0;
}

MARROWIND_API int MSTP_EnableWhoIsNotify(BACnetIAmNotifyProc proc) {
    Simulator::Instance().m_IAm = proc;
    CMstpClient::Instance().m_IAm = proc;
    return proc ? 1 : 0;
}

MARROWIND_API int MSTP_ReadSingleProperty(uint32_t deviceInstance, uint16_t objectType,
                                          uint32_t objectInstance, uint16_t propertyId, int arrayIndex) {
    // With the simulator, 1 means only that the request was taken. The value, or a message such as
    // unknown-property, comes later through the callbacks, on the simulator's thread.
    return (g_bScripted ? Simulator::Instance().ReadProperty(deviceInstance, objectType, objectInstance,
                                                             propertyId, arrayIndex)
                        : CMstpClient::Instance().ReadProperty(deviceInstance, objectType, objectInstance,
                                                               propertyId, arrayIndex))
               ? 1
               : 0;
}

MARROWIND_API int MSTP_ReadMultipleProperties(uint32_t deviceInstance, const char* list) {
    return (g_bScripted ? Simulator::Instance().ReadMultiple(deviceInstance, list)
                        : CMstpClient::Instance().ReadMultiple(deviceInstance, list))
               ? 1
               : 0;
}

MARROWIND_API int MSTP_EnableReadPropertyNotify(BACnetReadPropertyNotifyProc proc) {
    Simulator::Instance().m_Read = proc;
    CMstpClient::Instance().m_Read = proc;
    return proc ? 1 : 0;
}

MARROWIND_API int MSTP_EnableReadPropertyNotifyEx(BACnetReadPropertyNotifyExProc proc) {
    Simulator::Instance().m_ReadEx = proc;
    CMstpClient::Instance().m_ReadEx = proc;
    return proc ? 1 : 0;
}

// Writing is not offered by this library.
MARROWIND_API int MSTP_WriteProperty(uint32_t, uint16_t, uint32_t, uint16_t, int, int, const char*) {
    return 0;
}

MARROWIND_API const char* MSTP_DeviceStatusName(int status) {
    return bacnet_client::DeviceStatusName(status);
}

MARROWIND_API const char* MSTP_BACnetErrorCodeName(int code) {
    return bacnet_client::ErrorCodeName(code);
}

MARROWIND_API int MSTP_BACnetPropertyIndex(const char* name, int* number) {
    // A negative index means the name is unknown. It is still written to number, so the caller
    // finds a negative value there together with the result 0; number may be null when only the
    // yes or no matters.
    const int index = bacnet_client::PropertyIndex(name);
    if (number)
        *number = index;
    return index >= 0 ? 1 : 0;
}

MARROWIND_API const char* MSTP_BACnetPropertyName(int property) {
    return bacnet_client::PropertyName(property);
}

MARROWIND_API int MSTP_BACnetObjectTypeIndex(const char* name, int* number) {
    const int index = bacnet_client::ObjectTypeIndex(name);
    if (number)
        *number = index;
    return index >= 0 ? 1 : 0;
}

MARROWIND_API const char* MSTP_BACnetObjectTypeName(int type) {
    return bacnet_client::ObjectTypeName(type);
}
