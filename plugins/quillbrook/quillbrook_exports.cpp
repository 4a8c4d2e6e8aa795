// The IP_ entry points of the BACnet/IP client library.
#include "bacnet_names.h"
#include "quillbrook_client.h"

// C linkage keeps the plain names, by which a host can look the functions up; default visibility
// exports them even in a build that hides symbols.
#define QUILLBROOK_API extern "C" __attribute__((visibility("default")))

using quillbrook::Client;

// A null or empty address means all interfaces, and a time-out of zero or less becomes 3000 ms. A
// callback set before this call also receives its outcome message.
QUILLBROOK_API int IP_InitSDK(const char* localAddress, int timeoutMs) {
    return Client::Instance().Init(localAddress, timeoutMs) ? 1 : 0;
}

QUILLBROOK_API int IP_UninitSDK() {
    return Client::Instance().Uninit() ? 1 : 0;
}

// Null turns the messages off. The 0 returned then says that no callback is set, not that the call
// failed; the other Enable functions do the same.
QUILLBROOK_API int IP_EnableMessageNotify(BACnetMessageNotifyProc proc) {
    Client::Instance().m_Message = proc;
    return proc ? 1 : 0;
}

// 1 means that the request was broadcast, not that a device answered.
QUILLBROOK_API int IP_WhoIs(int lowInstance, int highInstance) {
    return Client::Instance().WhoIs(lowInstance, highInstance) ? 1 : 0;
}

QUILLBROOK_API int IP_EnableWhoIsNotify(BACnetIAmNotifyProc proc) {
    Client::Instance().m_IAm = proc;
    return proc ? 1 : 0;
}

// 1 means that the request was sent; the value, an error or a time-out is reported later through
// the callbacks.
QUILLBROOK_API int IP_ReadSingleProperty(uint32_t deviceInstance, uint16_t objectType,
                                         uint32_t objectInstance, uint16_t propertyId, int arrayIndex) {
    return Client::Instance().ReadProperty(deviceInstance, objectType, objectInstance, propertyId, arrayIndex)
               ? 1
               : 0;
}

QUILLBROOK_API int IP_ReadMultipleProperties(uint32_t deviceInstance, const char* list) {
    return Client::Instance().ReadMultiple(deviceInstance, list) ? 1 : 0;
}

QUILLBROOK_API int IP_EnableReadPropertyNotify(BACnetReadPropertyNotifyProc proc) {
    Client::Instance().m_Read = proc;
    return proc ? 1 : 0;
}

// Independent of the plain read callback: with both set, each value goes to both.
QUILLBROOK_API int IP_EnableReadPropertyNotifyEx(BACnetReadPropertyNotifyExProc proc) {
    Client::Instance().m_ReadEx = proc;
    return proc ? 1 : 0;
}

// Writing is not offered by this library.
QUILLBROOK_API int IP_WriteProperty(uint32_t, uint16_t, uint32_t, uint16_t, int, int, const char*) {
    // The same 0 with which the other entry points report failure.
    return 0;
}

QUILLBROOK_API const char* IP_DeviceStatusName(int status) {
    return bacnet_client::DeviceStatusName(status);
}

QUILLBROOK_API const char* IP_BACnetErrorCodeName(int code) {
    return bacnet_client::ErrorCodeName(code);
}

QUILLBROOK_API int IP_BACnetPropertyIndex(const char* name, int* number) {
    const int index = bacnet_client::PropertyIndex(name);
    // Written for an unknown name too, so the caller then finds a negative number here; null skips
    // it.
    if (number)
        *number = index;
    return index >= 0 ? 1 : 0;
}

QUILLBROOK_API const char* IP_BACnetPropertyName(int property) {
    return bacnet_client::PropertyName(property);
}

QUILLBROOK_API int IP_BACnetObjectTypeIndex(const char* name, int* number) {
    const int index = bacnet_client::ObjectTypeIndex(name);
    // Follows the same rule as the property lookup: a negative number goes with a return of 0.
    if (number)
        *number = index;
    return index >= 0 ? 1 : 0;
}

QUILLBROOK_API const char* IP_BACnetObjectTypeName(int type) {
    return bacnet_client::ObjectTypeName(type);
}
