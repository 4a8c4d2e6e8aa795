// The script methods' view of OmbreluxRunTime: tags through the runtime's tag store, writes through its
// write path as the web service's and BACnet clients' (a field tag's write goes to its channel; the script
// does not wait for the field, whose refusal is logged with the script's name), SaveToDB through the history role, BACnet objects through Tessovane
// and the tags mapped to them, log lines in the frame log, LaunchApp only with --allow-launch-app.
// Called on the script runner's thread.
#pragma once

#include "script_services.h"

#include <sys/types.h>
#include <vector>

struct CRuntimeContext;
class CHistoryRole;
class CScriptWake;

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
};
