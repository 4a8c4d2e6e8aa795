#include "studio_app.h"

#include "serial_ports.h"

#include "dialog_helpers.h"
#include "languages.h"
#include "main_frame.h"
#include "profile.h"
#include "studio_document.h"
#include "ui_services.h"

#include "doc.h"
#include "program_folder.h"
#include "string_table.h"
#include "tessovane.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

CStudioApp theApp;

namespace {

const QString RECENT_SECTION = QStringLiteral("Recent File List");

} // namespace

CStudioApp::CStudioApp() {
    m_DocumentFactory = [] { return std::make_unique<CStudioDocument>(); };
    OnCommand(ID_SORT_INSTANCE_NUMBER, [this] { OnSortObjectInstanceNumber(); });
}

CStudioApp::~CStudioApp() = default;

bool CStudioApp::InitInstance(const QStringList& args, const QString& strProgramFolder) {
    KeepCaptionsWhole();
    LoadRecentFileList();
    InitInstanceRegistry();

    m_strAppFolder = QDir::cleanPath(strProgramFolder);
    SetProgramFolder(m_strAppFolder);
    SetLanguageFolder(m_strAppFolder + QStringLiteral("/Lang/"));
    SelectUiLanguage(
        static_cast<LANGID>(GetProfileInt(QStringLiteral("Setting"), QStringLiteral("Language"), 0)));
    // The serial-port setting (profile "Setting" / "SerialPorts", "COM1=/dev/ttyUSB0;COM2=/dev/ttyS0")
    // maps COM ports for the studio (the MS/TP library it loads) and the runtime it starts, which
    // inherits the environment.
    const QString strSerialPorts =
        GetProfileString(QStringLiteral("Setting"), QStringLiteral("SerialPorts"), QString()).trimmed();
    if (!strSerialPorts.isEmpty())
        qputenv(kSerialPortsVariable, strSerialPorts.toLocal8Bit());
    // The monitor mode is the document's to set when it is made (Remote GateWay): the mode last chosen
    // is written to the profile but never read back.
    m_pDocument = m_DocumentFactory();
    m_pMainFrame = std::make_unique<CMainFrame>(*this, *m_pDocument);

    // The project: the one named on the command line; else the last one used when it still exists;
    // else the first project in the program folder; else a new one.
    QString strFile;
    for (const QString& arg : args)
        if (!arg.startsWith(u'-')) {
            strFile = arg;
            break;
        }
    const bool bNamed = !strFile.isEmpty();
    if (!bNamed) {
        if (!m_RecentFiles.isEmpty() && QFileInfo::exists(m_RecentFiles.first())) {
            strFile = m_RecentFiles.first();
        } else {
            const QStringList found =
                QDir(m_strAppFolder).entryList({QStringLiteral("*.omx")}, QDir::Files, QDir::Name);
            if (!found.isEmpty())
                strFile = QDir(m_strAppFolder).filePath(found.first());
        }
    }
    bool bOpened = false;
    if (!strFile.isEmpty()) {
        bOpened = OpenDocumentFile(strFile);
        if (!bOpened) {
            MessageBoxId(m_pMainFrame.get(), IDS_OPEN_PROJECT_FAILED, {strFile}, IUiServices::MB_OK,
                         IUiServices::ICON_ERROR);
            // A project named by the user ends the start; one chosen by the studio gives way to a new one.
            if (bNamed) {
                m_pMainFrame.reset();
                m_pDocument.reset();
                return false;
            }
        }
    }
    if (!bOpened)
        m_pDocument->OnNewDocument();
    m_pMainFrame->UpdateTitle();
    // The first show restores the saved placement (the normal rectangle, the splitters); the studio then
    // starts maximised whatever the saved state was.
    m_pMainFrame->showMaximized();
    m_pMainFrame->showMaximized();
    return true;
}

int CStudioApp::ExitInstance() {
    // The gateway commands ask for a login once in every run.
    WriteProfileInt(QStringLiteral("Setting"), QStringLiteral("Login"), 0);
    // The scanners outlive the frame and the event log; stop them while both are still there.
    for (CDeviceScanner* pScanner : {&m_IpScanner, &m_MstpScanner}) {
        pScanner->Stop();
        pScanner->m_OnObjectsRead = nullptr;
        pScanner->m_OnProgress = nullptr;
    }
    m_pMainFrame.reset();
    m_pDocument.reset();
    // A restart still waiting for a runtime ends here; the runtime itself keeps running.
    m_RuntimeControl.Shutdown();
    return 0;
}

bool CStudioApp::OpenDocumentFile(const QString& strPath) {
    if (!m_pDocument)
        return false;
    QString strError;
    if (!m_pDocument->OnOpenDocument(strPath, &strError))
        return false;
    AddToRecentFileList(m_pDocument->GetPathName());
    SaveRecentFileList();
    if (m_pMainFrame)
        m_pMainFrame->UpdateRecentFileMenu();
    return true;
}

void CStudioApp::LoadRecentFileList() {
    m_RecentFiles.clear();
    for (int i = 1; i <= MAX_RECENT_FILES; ++i) {
        const QString strFile = GetProfileString(RECENT_SECTION, QStringLiteral("File%1").arg(i), QString());
        if (!strFile.isEmpty())
            m_RecentFiles << strFile;
    }
}

void CStudioApp::AddToRecentFileList(const QString& strPath) {
    const QString strFull = QFileInfo(strPath).absoluteFilePath();
    m_RecentFiles.removeAll(strFull);
    m_RecentFiles.prepend(strFull);
    while (m_RecentFiles.size() > MAX_RECENT_FILES)
        m_RecentFiles.removeLast();
}

void CStudioApp::SaveRecentFileList() {
    // Every entry is written, an unused one as an empty text, so that no stale entry stays behind.
    for (int i = 0; i < MAX_RECENT_FILES; ++i)
        WriteProfileString(RECENT_SECTION, QStringLiteral("File%1").arg(i + 1), m_RecentFiles.value(i));
}

void CStudioApp::OnUpdateRecentFileMenu(CCmdUI& ui) const {
    ui.Enable(static_cast<qsizetype>(ui.m_nID - ID_FILE_MRU_FILE1) < m_RecentFiles.size());
}

void CStudioApp::OnSortObjectInstanceNumber() {
    if (!m_pDocument)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CDoc& doc = m_pDocument->Doc();
    doc.UnlinkBACnetObjects();
    doc.RenumberInstances();
    m_pDocument->SetModified(true);
    // The tag list shows the new instances: the selected node is shown again.
    if (CNode* pNode = doc.m_pSelectedNode) {
        static constexpr int hints[] = {HINT_DRIVER_SELECTED, HINT_CHANNEL_SELECTED, HINT_DEVICE_SELECTED,
                                        HINT_GROUP_SELECTED};
        emit doc.UpdateAllViews(hints[pNode->GetKind()], pNode);
    }
    QApplication::restoreOverrideCursor();
}

void CStudioApp::OpenWebPage(const QString& strAddress, int nPort) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    UiServices().OpenUrl(QUrl(QStringLiteral("http://%1:%2").arg(strAddress).arg(nPort)));
    QApplication::restoreOverrideCursor();
}

void CStudioApp::OnFirstActivation() {
    m_MonitorQueue.Start();
}

void CStudioApp::OnFrameClosing() {
    m_MonitorQueue.Stop();
}
