/*
 * Runs the life of the program: load a project, start the roles and then the web server, wait, and
 * shut down. Other threads never act on the project directly. They leave a stop flag or a project
 * text under m_StopLock and wake Run, which does the work on its own thread. Load settles
 * m_Options.strProject, the file that each later take-over writes and reopens. Roles start in the
 * order they were added and stop in reverse, after the server.
 */
#include "runtime_app.h"

#include "folder_search.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

using ombrelux::webservice::XmlDaHandlers;
using ombrelux::webservice::XmlDaServer;

// m_Context is built from the other members and so must stay declared after them in the class. Its
// two callbacks capture this, so the object must stay at one address.
CRuntimeApp::CRuntimeApp(CRuntimeOptions options)
    : m_Options(std::move(options)),
      m_Context{m_Doc, m_Tags, m_Frames, m_Writes, m_Options, [this] { RequestStop(); },
                [this](std::string strProject) { RequestTakeOver(std::move(strProject)); }} {}

CRuntimeApp::~CRuntimeApp() {
    Stop();
}

bool CRuntimeApp::Load(const QString& strProgramFolder, QString& strError) {
    QString strProject = m_Options.strProject;
    if (strProject.isEmpty()) {
        const QStringList projects =
            QDir(strProgramFolder).entryList({QStringLiteral("*.omx")}, QDir::Files, QDir::Name);
        // Holds for a gateway too: with no name given and none found, there would be no file name
        // to save an upload under.
        if (projects.isEmpty()) {
            strError = QStringLiteral("no project file given, and none in %1").arg(strProgramFolder);
            return false;
        }
        strProject = QDir(strProgramFolder).filePath(projects.first());
    }
    // Only a missing file lets a gateway start empty. One that exists but cannot be opened still
    // fails below.
    if (m_Options.bGateway && !QFileInfo::exists(strProject)) {
        // A gateway installed without a project: it serves no tags until the first upload, which is
        // saved under this name.
        m_Options.strProject = strProject;
        m_Tags.Load(m_Doc);
        m_Frames.Add("Information", QStringLiteral("No project at %1 yet: the gateway runs empty until a project "
                                                   "is uploaded")
                                        .arg(strProject)
                                        .toStdString());
        std::fprintf(stderr, "OmbreluxRunTime: no project at %s yet: the gateway runs empty until a project is "
                             "uploaded\n", qPrintable(strProject));
        return true;
    }
    if (!m_Doc.OpenProjectFile(strProject, &strError)) {
        strError = QStringLiteral("%1: %2").arg(strProject, strError);
        return false;
    }
    // Set only once the file has opened, so a failed load leaves the options as they were.
    m_Options.strProject = strProject;
    m_Tags.Load(m_Doc);
    m_Frames.Add("Information", QStringLiteral("Project '%1' loaded: %2 tags")
                                    .arg(QFileInfo(strProject).fileName())
                                    .arg(m_Tags.Count())
                                    .toStdString());
    return true;
}

bool CRuntimeApp::Start(QString& strError) {
    XmlDaHandlers handlers;
    CCommandTable commands;
    for (auto& pRole : m_Roles)
        pRole->AddHandlers(handlers, commands);
    // SetCommand goes to the role that claims the addressee and action.
    auto pCommands = std::make_shared<CCommandTable>(std::move(commands));
    handlers.onSetCommand = [pCommands](struct soap* soap, const SetCommand& request, SetCommandResponse&) {
        const std::string strFirmware = request.szFirmWare ? *request.szFirmWare : std::string();
        const CCommandTable::Handler* pHandler = pCommands->Find(strFirmware, request.nActionID);
        if (!pHandler)
            return soap_sender_fault(soap, "command not supported", nullptr);
        return (*pHandler)(soap);
    };
    for (std::size_t i = 0; i < m_Roles.size(); ++i) {
        if (!m_Roles[i]->Start()) {
            // Only the roles before the failed one are stopped, last first: if role 2 fails, role
            // 1 stops and then role 0.
            for (std::size_t j = i; j-- > 0;)
                m_Roles[j]->Stop();
            const std::string strReason = m_Roles[i]->StartError();
            strError = strReason.empty() ? QStringLiteral("a part of the runtime could not be started")
                                         : QString::fromStdString(strReason);
            return false;
        }
    }
    const int nPort = RuntimeWebPort(m_Options, m_Doc.Settings().m_nWhichPort);
    m_Server = std::make_unique<XmlDaServer>(std::move(handlers));
    if (m_Server->Start(m_Options.strAddress.toStdString(), nPort) != SOAP_OK) {
        const std::string& strReason = m_Server->StartError();
        strError = WebServiceBindError(m_Options.strAddress, nPort, m_Server->StartErrno(),
                                       QString::fromStdString(strReason.substr(strReason.rfind(": ") + 2)));
        m_Server.reset();
        // m_bStarted is still false here, so Stop would do nothing. The roles have to be unwound
        // by hand.
        for (std::size_t j = m_Roles.size(); j-- > 0;)
            m_Roles[j]->Stop();
        return false;
    }
    m_bStarted = true;
    m_Frames.Add(
        "Information",
        QStringLiteral("Serving on %1").arg(QString::fromStdString(m_Server->Endpoint())).toStdString());
    return true;
}

void CRuntimeApp::RequestStop() {
    {
        // Without the lock, the flag could be set between Run's check and its sleep, and the
        // wake-up would be lost.
        std::lock_guard<std::mutex> guard(m_StopLock);
        m_bStop = true;
    }
    m_StopWake.notify_all();
}

void CRuntimeApp::RequestTakeOver(std::string strProject) {
    {
        std::lock_guard<std::mutex> guard(m_StopLock);
        m_pPending = std::make_unique<std::string>(std::move(strProject));
    }
    m_StopWake.notify_all();
}

void CRuntimeApp::Run() {
    while (true) {
        std::unique_ptr<std::string> pProject;
        {
            std::unique_lock<std::mutex> lock(m_StopLock);
            // The condition is tested before sleeping, so a request made before Run was entered is
            // not missed.
            m_StopWake.wait(lock, [this] { return m_bStop.load() || m_pPending; });
            // Tested first: a stop wins over a project that is waiting, which is then dropped.
            if (m_bStop)
                break;
            // Taken out under the lock and handled after its release, so a new upload can be
            // queued during a take-over. The next pass picks it up.
            pProject = std::move(m_pPending);
        }
        QString strError;
        if (!TakeOver(*pProject, strError))
            m_Frames.Add("Error", "The uploaded project was not taken over: " + strError.toStdString());
    }
    Stop();
}

bool CRuntimeApp::TakeOver(const std::string& strProject, QString& strError) {
    // Saved first: a gateway that restarts runs its last project.
    QSaveFile file(m_Options.strProject);
    // QSaveFile replaces the target only in commit, so a short or failed write leaves the previous
    // project file in place.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(strProject.data(), static_cast<qint64>(strProject.size())) != static_cast<qint64>(strProject.size()) ||
        !file.commit()) {
        strError = QStringLiteral("cannot save %1: %2").arg(m_Options.strProject, file.errorString());
        return false;
    }
    // The roles let go before the document is reloaded, as they work on the same document and tags
    // through the context.
    for (std::size_t j = m_Roles.size(); j-- > 0;)
        m_Roles[j]->ProjectChanging();
    const bool bLoaded = m_Doc.OpenProjectFile(m_Options.strProject, &strError);
    if (bLoaded)
        m_Tags.Load(m_Doc);
    // Also runs when loading failed, so each role that got ProjectChanging gets its matching
    // ProjectChanged.
    for (auto& pRole : m_Roles)
        pRole->ProjectChanged();
    if (!bLoaded)
        return false;
    m_Frames.Add("Information", QStringLiteral("Project '%1' taken over: %2 tags")
                                    .arg(QFileInfo(m_Options.strProject).fileName())
                                    .arg(m_Tags.Count())
                                    .toStdString());
    return true;
}

void CRuntimeApp::Stop() {
    if (!m_bStarted)
        return;
    // Cleared first, so the destructor's call after Run has already stopped everything does
    // nothing.
    m_bStarted = false;
    // The answer to a stop command goes out before the server stops: Stop waits for the request.
    m_Server->Stop();
    // The roles go last because the server's handlers came from them and may use them until it has
    // stopped.
    for (std::size_t j = m_Roles.size(); j-- > 0;)
        m_Roles[j]->Stop();
}
