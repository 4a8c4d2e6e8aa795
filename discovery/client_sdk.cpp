/*
 * Opens a BACnet client library at run time and keeps the addresses of its functions, so that the
 * program does not link against it. Load fills the table of pointers by name and Unload empties it
 * again. In between, the wrappers ask Enter whether their pointer is set, which also does the
 * logging, and then call into the library. Text that the library hands back goes through
 * TakeSdkText, which limits its length and copies it.
 */
#include "client_sdk.h"

#include "event_log.h"

#include <QByteArray>
#include <QFile>

#include <dlfcn.h>

#include <cstring>

CClientSdk::CClientSdk(const char* pszPrefix, bool bLogCalls)
    : m_pszPrefix(pszPrefix), m_bLogCalls(bLogCalls) {}

CClientSdk::~CClientSdk() {
    Unload();
}

// Resets the handle together with the pointers, because after dlclose they may point into unmapped
// code. An entry point added to the class needs a line here as well as in Load.
void CClientSdk::Clear() {
    m_hModule = nullptr;
    m_pfnInitSDK = nullptr;
    m_pfnUninitSDK = nullptr;
    m_pfnEnableMessageNotify = nullptr;
    m_pfnWhoIs = nullptr;
    m_pfnEnableWhoIsNotify = nullptr;
    m_pfnReadSingleProperty = nullptr;
    m_pfnReadMultipleProperties = nullptr;
    m_pfnEnableReadPropertyNotify = nullptr;
    m_pfnEnableReadPropertyNotifyEx = nullptr;
    m_pfnWriteProperty = nullptr;
    m_pfnDeviceStatusName = nullptr;
    m_pfnBACnetErrorCodeName = nullptr;
    m_pfnBACnetPropertyIndex = nullptr;
    m_pfnBACnetPropertyName = nullptr;
    m_pfnBACnetObjectTypeIndex = nullptr;
    m_pfnBACnetObjectTypeName = nullptr;
}

int CClientSdk::Load(const QString& strPath) {
    Unload();
    // RTLD_NOW resolves the library's own undefined functions here, so a missing dependency fails
    // this load and not some later call. RTLD_LOCAL keeps its symbols out of the lookup for
    // libraries loaded afterwards.
    void* hModule = dlopen(QFile::encodeName(strPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!hModule) {
        LogEvent(LOG_ERROR, strPath);
        return 0;
    }
    m_hModule = hModule;
    // Joins prefix and name, so "IP_" and "WhoIs" look up "IP_WhoIs". dlsym gives null for a name
    // the library does not export, and that null is what the wrappers test. The cast takes its
    // type from the member passed in, so one lambda serves every signature.
    auto find = [&](auto& pfn, const char* pszName) {
        const QByteArray name = QByteArray(m_pszPrefix) + pszName;
        pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(dlsym(m_hModule, name.constData()));
    };
    find(m_pfnInitSDK, "InitSDK");
    find(m_pfnUninitSDK, "UninitSDK");
    find(m_pfnEnableMessageNotify, "EnableMessageNotify");
    find(m_pfnWhoIs, "WhoIs");
    find(m_pfnEnableWhoIsNotify, "EnableWhoIsNotify");
    find(m_pfnReadSingleProperty, "ReadSingleProperty");
    find(m_pfnReadMultipleProperties, "ReadMultipleProperties");
    find(m_pfnEnableReadPropertyNotify, "EnableReadPropertyNotify");
    find(m_pfnEnableReadPropertyNotifyEx, "EnableReadPropertyNotifyEx");
    find(m_pfnWriteProperty, "WriteProperty");
    find(m_pfnDeviceStatusName, "DeviceStatusName");
    find(m_pfnBACnetErrorCodeName, "BACnetErrorCodeName");
    find(m_pfnBACnetPropertyIndex, "BACnetPropertyIndex");
    find(m_pfnBACnetPropertyName, "BACnetPropertyName");
    find(m_pfnBACnetObjectTypeIndex, "BACnetObjectTypeIndex");
    find(m_pfnBACnetObjectTypeName, "BACnetObjectTypeName");
    LogEvent(m_pfnInitSDK ? LOG_INFORMATION : LOG_ERROR, strPath);
    return 1;
}

int CClientSdk::Unload() {
    if (!m_hModule)
        return 0;
    // The table is cleared whether or not dlclose succeeds, so the handle is given up either way
    // and a second Unload returns 0.
    const int nResult = dlclose(m_hModule) == 0 ? 1 : 0;
    Clear();
    return nResult;
}

// With m_bLogCalls off, a missing entry point leaves no trace in the log; the caller sees only the
// 0 result.
bool CClientSdk::Enter(bool bPresent, const char* pszName) const {
    if (!m_bLogCalls)
        return bPresent;
    LogEvent(bPresent ? LOG_INFORMATION : LOG_ERROR,
             QString::fromLatin1(m_pszPrefix) + QLatin1String(pszName));
    return bPresent;
}

int CClientSdk::InitSDK(const char* pszLocalAddress, int nTimeoutMs) {
    if (!Enter(m_pfnInitSDK != nullptr, "InitSDK"))
        return 0;
    // The pointer is stored as void* because the two libraries take different parameters under the
    // same base name, and the overload decides the cast. Nothing checks that choice: the caller
    // must use the overload that fits the library loaded.
    return reinterpret_cast<BACnetIpInitSdkProc>(m_pfnInitSDK)(pszLocalAddress, nTimeoutMs);
}

int CClientSdk::InitSDK(const char* pszPort, int nBaudRate, int nDataBits, int nStopBits, int nParity,
                        int nFlowControl, int nTimeoutMs, int nMaxMaster, int nTokenWaitMs) {
    if (!Enter(m_pfnInitSDK != nullptr, "InitSDK"))
        return 0;
    return reinterpret_cast<BACnetMstpInitSdkProc>(m_pfnInitSDK)(pszPort, nBaudRate, nDataBits, nStopBits,
                                                                 nParity, nFlowControl, nTimeoutMs,
                                                                 nMaxMaster, nTokenWaitMs);
}

int CClientSdk::UninitSDK() {
    // A missing UninitSDK is not worth an error line: there is nothing to shut down.
    if (!m_pfnUninitSDK)
        return 0;
    // The pointer is known to be set at this point, so Enter is called for its log line alone.
    Enter(m_pfnUninitSDK != nullptr, "UninitSDK");
    return m_pfnUninitSDK();
}

int CClientSdk::EnableMessageNotify(BACnetMessageNotifyProc proc) {
    return Enter(m_pfnEnableMessageNotify != nullptr, "EnableMessageNotify") ? m_pfnEnableMessageNotify(proc)
                                                                             : 0;
}

int CClientSdk::WhoIs(int nLow, int nHigh) {
    return Enter(m_pfnWhoIs != nullptr, "WhoIs") ? m_pfnWhoIs(nLow, nHigh) : 0;
}

int CClientSdk::EnableWhoIsNotify(BACnetIAmNotifyProc proc) {
    return Enter(m_pfnEnableWhoIsNotify != nullptr, "EnableWhoIsNotify") ? m_pfnEnableWhoIsNotify(proc) : 0;
}

int CClientSdk::ReadSingleProperty(uint32_t nDevice, uint16_t nObjectType, uint32_t nObjectInstance,
                                   uint16_t nProperty, int nArrayIndex) {
    return Enter(m_pfnReadSingleProperty != nullptr, "ReadSingleProperty")
               ? m_pfnReadSingleProperty(nDevice, nObjectType, nObjectInstance, nProperty, nArrayIndex)
               : 0;
}

int CClientSdk::ReadMultipleProperties(uint32_t nDevice, const char* pszList) {
    return Enter(m_pfnReadMultipleProperties != nullptr, "ReadMultipleProperties")
               ? m_pfnReadMultipleProperties(nDevice, pszList)
               : 0;
}

int CClientSdk::EnableReadPropertyNotifyEx(BACnetReadPropertyNotifyExProc proc) {
    return Enter(m_pfnEnableReadPropertyNotifyEx != nullptr, "EnableReadPropertyNotifyEx")
               ? m_pfnEnableReadPropertyNotifyEx(proc)
               : 0;
}

QString CClientSdk::BACnetPropertyName(int nProperty) {
    if (!Enter(m_pfnBACnetPropertyName != nullptr, "BACnetPropertyName"))
        return QString();
    QByteArray text;
    if (!TakeSdkText(m_pfnBACnetPropertyName(nProperty), text))
        return QString();
    return QString::fromUtf8(text);
}

int CClientSdk::BACnetObjectTypeIndex(const char* pszName, int* pType) {
    if (pType)
        *pType = -1;
    if (!Enter(m_pfnBACnetObjectTypeIndex != nullptr, "BACnetObjectTypeIndex"))
        return 0;
    // The library writes into a local, so whatever it leaves there on failure does not reach the
    // caller, who gets -1.
    int nType = -1;
    const int nResult = m_pfnBACnetObjectTypeIndex(pszName, &nType);
    if (pType)
        *pType = nResult ? nType : -1;
    return nResult;
}

bool TakeSdkText(const char* p, QByteArray& text) {
    text.clear();
    if (!p)
        return false;
    // Looks one byte past the limit to tell a text that just fits from one that is too long: 2048
    // bytes give 2048 and pass, while anything longer gives 2049 and is refused. No byte beyond
    // that is read, even when the terminator is missing.
    const std::size_t nLength = strnlen(p, MAX_SDK_TEXT + 1);
    if (nLength > MAX_SDK_TEXT)
        return false;
    text = QByteArray(p, static_cast<qsizetype>(nLength));
    return true;
}
