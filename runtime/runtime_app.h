// OmbreluxRunTime: loads a project, serves it to the studio through the gateway web service with the
// roles it is built with, and runs until it is told to stop (SetCommand from the studio, or a
// termination signal).
#pragma once

#include "frame_log.h"
#include "runtime_options.h"
#include "runtime_role.h"
#include "tag_store.h"
#include "write_path.h"

#include "XmlDaServer.h"
#include "doc.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CRuntimeApp {
public:
    explicit CRuntimeApp(CRuntimeOptions options);
    ~CRuntimeApp();
    CRuntimeApp(const CRuntimeApp&) = delete;
    CRuntimeApp& operator=(const CRuntimeApp&) = delete;

    // Loads the project named by the options (or the first of strProgramFolder). False with the reason.
    bool Load(const QString& strProgramFolder, QString& strError);
    // Adds a role; call after Load and before Start. The context lives as long as the application.
    void AddRole(std::unique_ptr<CRuntimeRole> pRole) { m_Roles.push_back(std::move(pRole)); }
    CRuntimeContext& Context() { return m_Context; }
    // Starts the roles and the web service. False with the reason (a port held by another program
    // among them); nothing keeps running then.
    bool Start(QString& strError);
    // Asks Run to return; any thread, also a signal-watching one.
    void RequestStop();
    // Asks Run to take the project text over (any thread; a later text replaces one not yet taken).
    void RequestTakeOver(std::string strProject);
    // Saves the text as the project file and runs it: the roles stop what belongs to the old project,
    // the document and the tags are loaded again (the tags still there keep their values), the roles
    // start again. False with the reason; the old project keeps running then. Main thread.
    bool TakeOver(const std::string& strProject, QString& strError);
    // Waits until a stop is requested, then stops the web service and the roles.
    void Run();
    void Stop();
    bool StopRequested() const { return m_bStop; }
    int WebPort() const { return m_Server ? m_Server->Port() : 0; }

private:
    CRuntimeOptions m_Options;
    CDoc m_Doc;
    CRuntimeTagStore m_Tags;
    CFrameLog m_Frames;
    CWritePath m_Writes{m_Tags};
    CRuntimeContext m_Context;
    std::vector<std::unique_ptr<CRuntimeRole>> m_Roles;
    std::unique_ptr<ombrelux::webservice::XmlDaServer> m_Server;
    bool m_bStarted = false;
    std::atomic<bool> m_bStop{false};
    std::mutex m_StopLock; // also guards m_pPending
    std::condition_variable m_StopWake;
    std::unique_ptr<std::string> m_pPending; // a project to take over
};
