#include "runtime_script_services.h"

#include "launch_command.h"
#include "script_runner.h"

#include "frame_log.h"
#include "history_role.h"
#include "runtime_options.h"
#include "runtime_role.h"
#include "tag_store.h"
#include "write_path.h"

#include "tag.h"

#include <tessovane.h>

CRuntimeScriptServices::CRuntimeScriptServices(CRuntimeContext& context, CHistoryRole* pHistory,
                                               CScriptWake& wake)
    : m_Context(context), m_pHistory(pHistory), m_Wake(wake) {}

CRuntimeScriptServices::~CRuntimeScriptServices() {
    ReapPrograms(m_Programs); // those still running go on; their exits are the system's to collect
}

bool CRuntimeScriptServices::ReadTag(const std::string& strItemName, CScriptTagValue& value) {
    CTagReading reading;
    if (!m_Context.tags.Read(strItemName, reading))
        return false;
    value.strValue = std::move(reading.strValue);
    value.nQuality = reading.nQuality;
    value.nDataType = reading.nDataType;
    return true;
}

namespace {

// Set on the script's thread while it hands a write to the write path: a result that comes back before
// Submit returns (a channel that refuses the write at once) is the script's to see, not a later answer
// of the field's. Completions from a channel's worker find it null there.
thread_local std::optional<CWriteResult>* t_pResultNow = nullptr;

EScriptWrite ScriptWriteOf(const std::string& strResultID) {
    if (strResultID.empty())
        return EScriptWrite::Written;
    if (strResultID == kUnknownItemResult)
        return EScriptWrite::NoSuchTag;
    if (strResultID == kBadTypeResult || strResultID == kWriteRange)
        return EScriptWrite::BadValue;
    return EScriptWrite::Refused;
}

} // namespace

bool CScriptWriteRefusals::Changed(const std::string& strScript, const std::string& strItemName,
                                   const std::string& strOutcome) {
    std::lock_guard guard(m_Lock);
    const auto key = std::make_pair(strScript, strItemName);
    auto it = m_Last.find(key);
    if (strOutcome.empty()) {
        if (it == m_Last.end())
            return false;
        m_Last.erase(it);
        return true;
    }
    if (it != m_Last.end() && it->second == strOutcome)
        return false;
    m_Last[key] = strOutcome;
    return true;
}

EScriptWrite CRuntimeScriptServices::WriteTag(const std::string& strItemName, const std::string& strValue,
                                              const std::string& strScript) {
    // The field's answer comes on the channel's worker, long after the script has gone on: a refusal is
    // logged with the script's name, once until it changes (a script writes in every cycle).
    CFrameLog* pFrames = &m_Context.frames;
    std::shared_ptr<CScriptWriteRefusals> pRefusals = m_pRefusals;
    auto report = [pFrames, pRefusals, strScript, strItemName, strValue](const CWriteResult& result) {
        const std::string strOutcome =
            result.Ok() ? std::string()
                        : result.strResultID + (result.strReason.empty() ? std::string() : " (" + result.strReason + ")");
        if (!pRefusals->Changed(strScript, strItemName, strOutcome) || result.Ok())
            return;
        pFrames->AddEvent("Error", "Script '" + strScript + "': WriteToTag '" + strItemName + "' = '" + strValue +
                                  "' refused by the field: " + strOutcome);
    };
    auto onField = [report](const CWriteResult& result) {
        if (t_pResultNow) {
            *t_pResultNow = result;
            return;
        }
        report(result);
    };
    std::optional<CWriteResult> resultNow; // the field's answer when it came before Submit returned
    t_pResultNow = &resultNow;
    const std::optional<CWriteResult> stored =
        m_Context.writes.Submit(strItemName, strValue, EWriteSource::Script, std::move(onField));
    t_pResultNow = nullptr;
    if (stored)
        return ScriptWriteOf(stored->strResultID);
    if (!resultNow)
        return EScriptWrite::Written; // on its way to the field
    // A device known to be offline is the field's state, not the script's error: logged, and the
    // script goes on as after a refusal that comes later.
    if (resultNow->Ok() || resultNow->strReason == kWriteDeviceOffline) {
        report(*resultNow);
        return EScriptWrite::Written;
    }
    return ScriptWriteOf(resultNow->strResultID);
}

bool CRuntimeScriptServices::SaveToHistory(const std::string& strItemName) {
    if (m_pHistory)
        return m_pHistory->SaveNow(strItemName);
    CTagReading reading;
    return m_Context.tags.Read(strItemName, reading);
}

bool CRuntimeScriptServices::ObjectItem(int nObjectType, int nInstance, std::string& strItemName,
                                        std::string& strWhy) const {
    const std::string strObject = ObjectTypeShortName(nObjectType).toStdString() + " " + std::to_string(nInstance);
    if (!m_Context.options.bBacnet) {
        strWhy = "the runtime serves no BACnet objects (started with --no-bacnet)";
        return false;
    }
    if (!IsAnalogType(nObjectType) && !IsBinaryType(nObjectType) && !IsMultiStateType(nObjectType)) {
        strWhy = "no BACnet object type " + std::to_string(nObjectType);
        return false;
    }
    if (!m_Context.tags.ItemOfObject(nObjectType, nInstance, strItemName)) {
        strWhy = "no object " + strObject;
        return false;
    }
    return true;
}

bool CRuntimeScriptServices::GetBacnetValue(int nObjectType, int nInstance, double& dValue, std::string& strWhy) {
    std::string strItemName;
    if (!ObjectItem(nObjectType, nInstance, strItemName, strWhy))
        return false;
    VARIANT value{};
    IP_GetBACnetValueEx(nObjectType, nInstance, &value);
    switch (value.vt) {
    case VT_R4:
        dValue = value.fltVal;
        return true;
    case VT_UI1:
        dValue = value.bVal;
        return true;
    case VT_UI4:
        dValue = value.ulVal;
        return true;
    default:
        strWhy = "no present value at " + ObjectTypeShortName(nObjectType).toStdString() + " " +
                 std::to_string(nInstance);
        return false;
    }
}

EScriptWrite CRuntimeScriptServices::SetBacnetValue(int nObjectType, int nInstance, const std::string& strValue,
                                                    const std::string& strScript, std::string& strWhy) {
    std::string strItemName;
    if (!ObjectItem(nObjectType, nInstance, strItemName, strWhy))
        return EScriptWrite::NoSuchTag;
    // As a BACnet client's write: the tag mapped there takes the value, and the object follows it.
    const EScriptWrite result = WriteTag(strItemName, strValue, strScript);
    if (result != EScriptWrite::Written)
        strWhy = "'" + strValue + "' is no value of " + ObjectTypeShortName(nObjectType).toStdString() + " " +
                 std::to_string(nInstance) + " ('" + strItemName + "')";
    return result;
}

void CRuntimeScriptServices::Log(EScriptLog level, const std::string& strText) {
    // A script's error is logged once until it changes: an event for the service's journal too. Its
    // own lines (OutputDebugString) stay in the frame log.
    if (level == EScriptLog::Information)
        m_Context.frames.Add("Information", strText);
    else
        m_Context.frames.AddEvent("Error", strText);
}

EScriptLaunch CRuntimeScriptServices::LaunchApp(const std::string& strCommandLine, std::string& strWhy) {
    if (m_Context.options.launchPrograms.empty()) {
        strWhy = "scripts may start programs only when the runtime's owner names them with "
                 "--allow-launch-app=PROG";
        return EScriptLaunch::Refused;
    }
    ReapPrograms(m_Programs);
    std::vector<std::string> args;
    pid_t nPid = 0;
    if (!SplitCommandLine(strCommandLine, args, strWhy))
        return EScriptLaunch::Failed;
    // Only the programs the owner named, matched by the file they resolve to (a link or another PATH
    // entry of the same name does not pass), and that very file is started.
    std::string strResolved;
    std::vector<std::string> allowed;
    for (const QString& strAllowed : m_Context.options.launchPrograms)
        allowed.push_back(strAllowed.toStdString());
    if (!IsAllowedProgram(args.front(), allowed, strResolved, strWhy))
        return EScriptLaunch::Refused;
    if (!StartProgram(args, nPid, strWhy, strResolved))
        return EScriptLaunch::Failed;
    m_Programs.push_back(nPid);
    strWhy = "process " + std::to_string(nPid);
    return EScriptLaunch::Started;
}

void CRuntimeScriptServices::Sleep(std::chrono::milliseconds duration) {
    m_Wake.SleepUntil(CScriptWake::Clock::now() + duration);
}
