// The script methods' view of OmbreluxRunTime: tags through the runtime's tag store, writes through its
// write path as the web service's and BACnet clients' (a field tag's write goes to its channel; the script
// does not wait for the field, whose refusal is logged with the script's name), SaveToDB through the history role, BACnet objects through Tessovane
// and the tags mapped to them, log lines in the frame log, LaunchApp only with --allow-launch-app.
// Called on the script runner's thread.
#pragma once

#include "script_services.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct CRuntimeContext;
class CHistoryRole;
class CScriptWake;

// The field's refusals of the scripts' writes, by script and tag: each is logged once until it changes
// (another refusal, or the tag written). Any thread (the field's answers come from its channels).
class CScriptWriteRefusals {
public:
    // True when the outcome (empty: written; else the result and reason) differs from the last one.
    bool Changed(const std::string& strScript, const std::string& strItemName, const std::string& strOutcome);

private:
    std::mutex m_Lock;
    std::map<std::pair<std::string, std::string>, std::string> m_Last; // refused ones only
};

class CRuntimeScriptServices final : public CScriptServices {
public:
    // pHistory: where SaveToDB records (none: SaveToDB only checks the tag).
    CRuntimeScriptServices(CRuntimeContext& context, CHistoryRole* pHistory, CScriptWake& wake);
    ~CRuntimeScriptServices() override;

    bool ReadTag(const std::string& strItemName, CScriptTagValue& value) override;
    EScriptWrite WriteTag(const std::string& strItemName, const std::string& strValue,
                          const std::string& strScript) override;
    bool SaveToHistory(const std::string& strItemName) override;
    bool GetBacnetValue(int nObjectType, int nInstance, double& dValue, std::string& strWhy) override;
    EScriptWrite SetBacnetValue(int nObjectType, int nInstance, const std::string& strValue,
                                const std::string& strScript, std::string& strWhy) override;
    void Log(EScriptLog level, const std::string& strText) override;
    EScriptLaunch LaunchApp(const std::string& strCommandLine, std::string& strWhy) override;
    void Sleep(std::chrono::milliseconds duration) override;

private:
    // The item name of the tag at the object, or why there is none.
    bool ObjectItem(int nObjectType, int nInstance, std::string& strItemName, std::string& strWhy) const;

    CRuntimeContext& m_Context;
    CHistoryRole* m_pHistory;
    CScriptWake& m_Wake;
    std::vector<pid_t> m_Programs; // started by LaunchApp, not yet ended
    std::shared_ptr<CScriptWriteRefusals> m_pRefusals = std::make_shared<CScriptWriteRefusals>();
};
