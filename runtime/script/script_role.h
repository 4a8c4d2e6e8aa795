// The script role of OmbreluxRunTime: runs the project's scripts, each at its own cycle, on the script
// runner's thread from the runtime's start to its stop. A project taken over (an upload) replaces the
// scripts at once; the tags, and so the internal variables, are the tag store's and keep their values.
#pragma once

#include "runtime_script_services.h"
#include "script_runner.h"

#include "runtime_role.h"

#include <memory>
#include <vector>

class CDoc;
class CHistoryRole;

// The scripts of a project as the engine takes them.
std::vector<CScriptSource> ProjectScripts(const CDoc& doc);

class CScriptRole : public CRuntimeRole {
public:
    // pHistory: the history SaveToDB records in (may be null).
    CScriptRole(CRuntimeContext& context, CHistoryRole* pHistory, CScriptLimits limits = {});
    ~CScriptRole() override;

    void AddHandlers(ombrelux::webservice::XmlDaHandlers&, CCommandTable&) override {}
    bool Start() override;
    void Stop() override;
    // A project taken over: its scripts replace those running before their next run (the old ones run
    // no more; the internal variables still there keep their values in the tag store).
    void ProjectChanged() override { TakeOver(m_Context.doc); }

    // Any thread: the project's scripts replace those running.
    void TakeOver(const CDoc& doc);
    const CScriptRunner& Runner() const { return m_Runner; }

private:
    CRuntimeContext& m_Context;
    CScriptWake m_Wake;
    CRuntimeScriptServices m_Services;
    CScriptRunner m_Runner;
};
