// A role of OmbreluxRunTime: a part of the far end that the studio talks to. The runtime program is one
// role (tag values through Read, Write and GetAlarmList, the stop command, the BACnet objects); the
// gateway's own operations (project transfer, configuration file, settings, history) are further roles
// in files of their own. Each role adds the web-service operations it serves and claims the
// SetCommand actions it carries out; the runtime application starts and stops them around the web
// service.
#pragma once

#include "XmlDaServer.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

class CDoc;
class CFrameLog;
class CRuntimeTagStore;
class CWritePath;
struct CRuntimeOptions;

// What every role may use. The document holds the loaded project (read only after loading).
struct CRuntimeContext {
    CDoc& doc;
    CRuntimeTagStore& tags;
    CFrameLog& frames;
    // The one way to write a tag (web service, BACnet clients, scripts): field tags go to the field.
    CWritePath& writes;
    const CRuntimeOptions& options;
    // Asks the runtime to end (after the answer in progress has gone out).
    std::function<void()> requestStop;
    // Asks the runtime to take a project over (its text, already checked): saved as the project file
    // and run at once, on the runtime's main thread. Any thread.
    std::function<void(std::string)> takeOverProject;
};

// SetCommand actions by addressee (szFirmWare) and action number. A handler runs on the web
// service's thread and returns SOAP_OK or a fault.
class CCommandTable {
public:
    using Handler = std::function<int(struct soap*)>;
    void Add(const std::string& strFirmware, int nAction, Handler handler) {
        m_Handlers[{strFirmware, nAction}] = std::move(handler);
    }
    // The handler for the command; null when no role claims it.
    const Handler* Find(const std::string& strFirmware, int nAction) const {
        auto it = m_Handlers.find({strFirmware, nAction});
        return it == m_Handlers.end() ? nullptr : &it->second;
    }

private:
    std::map<std::pair<std::string, int>, Handler> m_Handlers;
};

class CRuntimeRole {
public:
    virtual ~CRuntimeRole() = default;
    // Fills the handlers of the operations the role serves and claims its commands. Called once,
    // before the web service starts; a role must not take an operation another role serves.
    virtual void AddHandlers(ombrelux::webservice::XmlDaHandlers& handlers, CCommandTable& commands) = 0;
    // Called before the web service starts serving; false ends the runtime, and StartError says why
    // (empty: no reason known).
    virtual bool Start() { return true; }
    virtual std::string StartError() const { return {}; }
    // Called after the web service has stopped serving.
    virtual void Stop() {}
    // Around a project taken over while running (main thread): before the document and the tag store
    // change (in the reverse order of the roles), and after (in their order).
    virtual void ProjectChanging() {}
    virtual void ProjectChanged() {}
};
