/*
 * Carries values between the tag store and the process-wide BACnet object registry. Outward, a
 * tag's text is parsed as a number and set as a VARIANT of the type its object needs. Inward, the
 * library calls plain functions, which reach the running bridge's store, log and write path
 * through file-scope atomic pointers. Start therefore fills those pointers before it registers the
 * callbacks, and Stop ends the server before it clears them.
 */
#include "bacnet_bridge.h"

#include "frame_log.h"
#include "tag.h"
#include "tag_store.h"
#include "write_path.h"

#include <tessovane.h>

#include <QString>

#include <atomic>
#include <cstdio>

namespace {

// Doubles as the claim on the process: null means that no bridge is active, and only the bridge
// stored here may stop the server.
std::atomic<CBacnetBridge*> s_pBridge{nullptr};
std::atomic<CRuntimeTagStore*> s_pTags{nullptr};
std::atomic<CFrameLog*> s_pFrames{nullptr};
std::atomic<CWritePath*> s_pWrites{nullptr};

// The numeric value a VARIANT holds; false for a type without one.
bool VariantNumber(const VARIANT& value, double& d) {
    switch (value.vt) {
    case VT_R4:
        d = value.fltVal;
        return true;
    case VT_R8:
        d = value.dblVal;
        return true;
    case VT_BOOL:
        // VARIANT_TRUE is -1, so a true value is brought to 1 instead of being converted as it
        // stands.
        d = value.boolVal != 0 ? 1 : 0;
        return true;
    case VT_I1:
        d = value.cVal;
        return true;
    case VT_UI1:
        d = value.bVal;
        return true;
    case VT_I2:
        d = value.iVal;
        return true;
    case VT_UI2:
        d = value.uiVal;
        return true;
    case VT_I4:
        d = value.lVal;
        return true;
    case VT_UI4:
        d = value.ulVal;
        return true;
    case VT_INT:
        d = value.intVal;
        return true;
    case VT_UINT:
        d = value.uintVal;
        return true;
    case VT_I8:
        // A double holds whole numbers exactly up to 2^53; larger ones are rounded here.
        d = static_cast<double>(value.llVal);
        return true;
    case VT_UI8:
        d = static_cast<double>(value.ullVal);
        return true;
    default:
        return false;
    }
}

// The tag's value text for a present value of the object type.
std::string ValueText(int nBacnetType, double d) {
    if (IsBinaryType(nBacnetType))
        return d != 0 ? "1" : "0";
    // The cast drops a fraction, so a REAL 3.0 written to a state object becomes "3".
    if (IsMultiStateType(nBacnetType))
        return std::to_string(static_cast<unsigned long long>(d));
    // Seven significant digits hide the noise of a REAL widened to double: 0.1f arrives as
    // 0.100000001490116 and becomes "0.1".
    return QString::number(d, 'g', 7).toStdString();
}

void WriteCallback(int nObjectType, int nInstance, VARIANT* pValue) {
    // Each pointer is loaded once into a local, so that a Stop in between cannot turn it null
    // after the check.
    CRuntimeTagStore* pTags = s_pTags.load();
    CFrameLog* pFrames = s_pFrames.load();
    double d = 0;
    if (!pTags || !pValue || !VariantNumber(*pValue, d))
        return;
    // The device's instance changed (at the start, or a client wrote the device's identifier): the
    // instance is the old one, the value the new one. No tag is written.
    if (nObjectType == OBJECT_DEVICE) {
        if (pFrames)
            pFrames->Add("Information", "BACnet device instance " +
                                            std::to_string(static_cast<unsigned long long>(d)) + " (was " +
                                            std::to_string(nInstance) + ")");
        return;
    }
    const std::string strValue = ValueText(nObjectType, d);
    const std::string strObject = ObjectTypeShortName(nObjectType).toStdString() + " " + std::to_string(nInstance);
    std::string strItemName;
    CWritePath* pWrites = s_pWrites.load();
    if (!pWrites || !pTags->ItemOfObject(nObjectType, nInstance, strItemName)) {
        if (pFrames)
            pFrames->Add("BACnet RX", " WriteProperty " + strObject + ": no tag is mapped there");
        return;
    }
    if (pFrames)
        pFrames->Add("BACnet RX", " WriteProperty " + strObject + " present-value = " + strValue + " -> '" +
                                      strItemName + "'");
    // The client has its answer already; a field that refuses the value is logged, and the object shows
    // the tag's value again.
    pWrites->Write(strItemName, strValue, EWriteSource::Bacnet,
                   [pTags, pFrames, strItemName, strObject](const CWriteResult& result) {
                       // The strings are captured by value because the result may come after this
                       // callback has returned. The store and the log are captured as bare
                       // pointers and must outlive every pending write.
                       if (result.Ok())
                           return;
                       if (pFrames)
                           pFrames->Add("Error", "BACnet write of " + strObject + " ('" + strItemName +
                                                     "') refused: " + result.strResultID + " " + result.strReason);
                       pTags->Republish(strItemName);
                   });
}

void MessageCallback(int nLevel, const char* pszText) {
    if (!pszText)
        return;
    std::fprintf(stderr, "bacnet: %s\n", pszText);
    if (CFrameLog* pFrames = s_pFrames.load())
        pFrames->Add(nLevel == 0 ? "Information" : "Error", pszText);
}

VARIANT PresentValue(const CRuntimeTag& tag, bool& bOk) {
    VARIANT value{};
    const QString strText = QString::fromStdString(tag.strValue).trimmed();
    // Text that is no number gives 0 with bOk false, so the returned value counts only when bOk is
    // true.
    const double d = strText.toDouble(&bOk);
    if (IsBinaryType(tag.nBacnetType)) {
        value.vt = VT_BOOL;
        value.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (IsMultiStateType(tag.nBacnetType)) {
        value.vt = VT_UI4;
        value.ulVal = static_cast<uint32_t>(d);
    } else {
        value.vt = VT_R4;
        value.fltVal = static_cast<float>(d);
    }
    return value;
}

} // namespace

CBacnetBridge::CBacnetBridge(CRuntimeTagStore& tags, CFrameLog& frames, CWritePath& writes)
    : m_Tags(tags), m_Frames(frames), m_Writes(writes) {}

CBacnetBridge::~CBacnetBridge() {
    Stop();
}

void CBacnetBridge::Publish(const CRuntimeTag& tag) {
    bool bOk = false;
    const VARIANT value = PresentValue(tag, bOk);
    // A tag without a numeric text, such as one not read yet, leaves the object's present value as
    // it was.
    if (bOk)
        IP_SetBACnetValueEx(tag.nBacnetType, tag.nInstance, value);
}

void CBacnetBridge::Describe() {
    for (const CRuntimeTag& tag : m_Tags.Tags()) {
        const int nType = tag.nBacnetType;
        const int nInstance = tag.nInstance;
        IP_SetObjectName(nType, nInstance, tag.strName.c_str());
        IP_SetObjectDescription(nType, nInstance, tag.strDescription.c_str());
        if (IsAnalogType(nType))
            IP_SetObjectUnit(nType, nInstance, tag.nUnits);
        if (IsBinaryType(nType)) {
            IP_SetBinaryActiveText(nType, nInstance, tag.strActiveText.c_str());
            IP_SetBinaryInactiveText(nType, nInstance, tag.strInactiveText.c_str());
        }
        if (IsMultiStateType(nType) && !tag.stateTexts.empty()) {
            IP_SetMultistateMaxStates(nType, nInstance, static_cast<unsigned>(tag.stateTexts.size()));
            // BACnet states count from 1, so stateTexts[0] is the text of state 1.
            for (std::size_t i = 0; i < tag.stateTexts.size(); ++i)
                IP_SetMultiStateText(nType, nInstance, static_cast<int>(i + 1), tag.stateTexts[i].c_str());
        }
        Publish(tag);
    }
}

bool CBacnetBridge::Start(int nDeviceInstance, int nPort, const std::string& strDeviceName) {
    CBacnetBridge* pExpected = nullptr;
    // The exchange succeeds only from null, so one of two bridges starting at once wins. A second
    // Start of the running bridge also returns false and leaves its server alone.
    if (!s_pBridge.compare_exchange_strong(pExpected, this))
        return false; // another bridge serves the process's objects
    s_pTags = &m_Tags;
    s_pFrames = &m_Frames;
    s_pWrites = &m_Writes;
    // Names and values are in place before the server starts, so the first client request already
    // finds them.
    Describe();
    IP_EnableMessageNotify(&MessageCallback);
    IP_EnableBACnetWriteNotifyEx(&WriteCallback);
    IP_SetDeviceName(strDeviceName.c_str());
    m_bRunning = IP_StartBACnetServer(nDeviceInstance, nPort) != 0;
    if (!m_bRunning) {
        // The callbacks are taken back before the claim is released, so that they cannot undo the
        // registration of a bridge that starts next.
        IP_EnableBACnetWriteNotifyEx(nullptr);
        IP_EnableMessageNotify(nullptr);
        s_pBridge = nullptr;
    }
    return m_bRunning;
}

void CBacnetBridge::Stop() {
    // Makes Stop harmless when repeated, when called from the destructor after a failed Start, or
    // on a bridge that never held the claim.
    if (s_pBridge.load() != this)
        return;
    IP_StopBACnetServer();
    IP_EnableBACnetWriteNotifyEx(nullptr);
    IP_EnableMessageNotify(nullptr);
    s_pTags = nullptr;
    s_pFrames = nullptr;
    s_pWrites = nullptr;
    s_pBridge = nullptr;
    m_bRunning = false;
}
