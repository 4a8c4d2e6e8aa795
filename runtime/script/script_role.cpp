/*
 * Copies the project's scripts out of the document and hands them to the script runner, at the
 * start and again when a project is taken over. The destructor stops the runner.
 */
#include "script_role.h"

#include "frame_log.h"

#include "doc.h"
#include "script.h"

std::vector<CScriptSource> ProjectScripts(const CDoc& doc) {
    std::vector<CScriptSource> scripts;
    for (const CScriptItem* pItem : doc.m_Scripts)
        scripts.push_back({pItem->m_strJSName.toStdString(), pItem->m_strScript.toStdString(), pItem->m_nInterval});
    return scripts;
}

// The services and the runner share one wake object, so a stop ends a script's Sleep as well as
// the runner's own wait.
CScriptRole::CScriptRole(CRuntimeContext& context, CHistoryRole* pHistory, CScriptLimits limits)
    : m_Context(context), m_Services(context, pHistory, m_Wake), m_Runner(m_Services, m_Wake, limits) {}

CScriptRole::~CScriptRole() {
    Stop();
}

bool CScriptRole::Start() {
    std::vector<CScriptSource> scripts = ProjectScripts(m_Context.doc);
    // Counted now, because the list is moved away before the log line is written.
    const std::size_t nCount = scripts.size();
    if (!m_Runner.Start(std::move(scripts))) {
        m_Context.frames.Add("Error", "The scripts could not be started");
        return false;
    }
    m_Context.frames.Add("Information", "Scripts running: " + std::to_string(nCount));
    return true;
}

void CScriptRole::Stop() {
    m_Runner.Stop();
}

void CScriptRole::TakeOver(const CDoc& doc) {
    std::vector<CScriptSource> scripts = ProjectScripts(doc);
    m_Context.frames.Add("Information", "Scripts replaced: " + std::to_string(scripts.size()));
    m_Runner.Replace(std::move(scripts));
}
