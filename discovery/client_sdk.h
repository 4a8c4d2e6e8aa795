// One loaded BACnet client library: its module handle and its entry points, looked up by prefixed name
// ("IP_" for the BACnet/IP library, "MSTP_" for the MS/TP one). Every wrapper tolerates a missing
// entry point: it returns 0 ("" for the name), and the BACnet/IP wrappers log the missing name as an
// error. The BACnet/IP wrappers also log each entry point's name before they call it.
//
// Load and Unload run on the main thread while no worker uses the table; the wrappers may be called
// from any thread.
#pragma once

#include "bacnet_client_sdk.h"

#include <QString>

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class CClientSdk {
public:
    // strPrefix: "IP_" or "MSTP_"; bLogCalls: log each call (the BACnet/IP library's habit).
    CClientSdk(const char* pszPrefix, bool bLogCalls);
    ~CClientSdk();
    CClientSdk(const CClientSdk&) = delete;
    CClientSdk& operator=(const CClientSdk&) = delete;

    // Frees a library loaded before, loads the one at the path and looks up every entry point. 0 (and
    // the path logged as an error) when it cannot be loaded; otherwise 1, with the path logged as
    // information when InitSDK was found and as an error when it was not.
    int Load(const QString& strPath);
    // 0 when nothing is loaded; otherwise frees the library, empties the table and gives 1 when freeing
    // succeeded.
    int Unload();
    bool IsLoaded() const { return m_hModule != nullptr; }

    // InitSDK of the BACnet/IP library: local address (null for none) and reply timeout.
    int InitSDK(const char* pszLocalAddress, int nTimeoutMs);
    // InitSDK of the MS/TP library.
    int InitSDK(const char* pszPort, int nBaudRate, int nDataBits, int nStopBits, int nParity,
                int nFlowControl, int nTimeoutMs, int nMaxMaster, int nTokenWaitMs);
    int UninitSDK();
    int EnableMessageNotify(BACnetMessageNotifyProc proc);
    int WhoIs(int nLow, int nHigh);
    int EnableWhoIsNotify(BACnetIAmNotifyProc proc);
    int ReadSingleProperty(uint32_t nDevice, uint16_t nObjectType, uint32_t nObjectInstance,
                           uint16_t nProperty, int nArrayIndex);
    int ReadMultipleProperties(uint32_t nDevice, const char* pszList);
    int EnableReadPropertyNotifyEx(BACnetReadPropertyNotifyExProc proc);
    // The library's name of a property; "" when the entry is missing or its text is not usable.
    QString BACnetPropertyName(int nProperty);
    // 1 and *pType set when the library knows the object type name; else 0 and *pType -1.
    int BACnetObjectTypeIndex(const char* pszName, int* pType);

    // The module handle and the entry points in table order; null when absent.
    void* m_hModule = nullptr;
    void* m_pfnInitSDK = nullptr;
    BACnetUninitSdkProc m_pfnUninitSDK = nullptr;
    BACnetEnableMessageNotifyProc m_pfnEnableMessageNotify = nullptr;
    BACnetWhoIsProc m_pfnWhoIs = nullptr;
    BACnetEnableWhoIsNotifyProc m_pfnEnableWhoIsNotify = nullptr;
    BACnetReadSinglePropertyProc m_pfnReadSingleProperty = nullptr;
    BACnetReadMultiplePropertiesProc m_pfnReadMultipleProperties = nullptr;
    BACnetEnableReadPropertyNotifyProc m_pfnEnableReadPropertyNotify = nullptr;
    BACnetEnableReadPropertyNotifyExProc m_pfnEnableReadPropertyNotifyEx = nullptr;
    BACnetWritePropertyProc m_pfnWriteProperty = nullptr;
    BACnetNameProc m_pfnDeviceStatusName = nullptr;
    BACnetNameProc m_pfnBACnetErrorCodeName = nullptr;
    BACnetIndexProc m_pfnBACnetPropertyIndex = nullptr;
    BACnetNameProc m_pfnBACnetPropertyName = nullptr;
    BACnetIndexProc m_pfnBACnetObjectTypeIndex = nullptr;
    BACnetNameProc m_pfnBACnetObjectTypeName = nullptr;

private:
    // Logs the call (BACnet/IP) and tells whether the entry point is there.
    bool Enter(bool bPresent, const char* pszName) const;
    void Clear();

    const char* m_pszPrefix;
    bool m_bLogCalls;
};

// The longest text that discovery takes from a library; a longer one is refused.
inline constexpr std::size_t MAX_SDK_TEXT = 2048;
// The text at p when it ends within MAX_SDK_TEXT bytes (UTF-8); otherwise, or for null, false.
bool TakeSdkText(const char* p, QByteArray& text);
