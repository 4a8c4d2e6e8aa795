// The studio's application object: the start-up that opens the first project, the recent files, the
// application-level commands and the exit. The one instance is theApp; main() constructs the
// QApplication, then calls InitInstance and, after the event loop, ExitInstance.
#pragma once

#include "cmd_target.h"
#include "device_scanner.h"
#include "monitor_queue.h"
#include "runtime_control.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CMainFrame;
class IStudioDocument;

class CStudioApp : public CCmdTarget {
public:
    static constexpr int MAX_RECENT_FILES = 4;

    CStudioApp();
    ~CStudioApp() override;

    // Start-up. args: the command line without the program name; strProgramFolder: the folder of the
    // program (Lang/, Help/ and the projects found at first start lie there). False when the studio
    // cannot start.
    bool InitInstance(const QStringList& args, const QString& strProgramFolder);
    int ExitInstance();

    // Opens a project into the document and remembers it; false (and the project unchanged) on failure.
    bool OpenDocumentFile(const QString& strPath);
    void AddToRecentFileList(const QString& strPath);
    // Writes the recent files to the profile at once.
    void SaveRecentFileList();
    void LoadRecentFileList();
    void OnUpdateRecentFileMenu(CCmdUI& ui) const;
    // Frees every tag's instance and numbers them again in tree order; the project is then modified.
    void OnSortObjectInstanceNumber();
    // Opens the gateway's web page in the desktop's browser.
    void OpenWebPage(const QString& strAddress, int nPort);

    // Called by the main frame: its first activation, and a close that has been confirmed.
    void OnFirstActivation();
    void OnFrameClosing();

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    IStudioDocument* Document() const { return m_pDocument.get(); }

    QString m_strAppFolder;
    QStringList m_RecentFiles;
    // BACnet device discovery through the two client libraries; idle until the first Scan Tags.
    CDeviceScanner m_IpScanner{SCANNER_KIND_IP};
    CDeviceScanner m_MstpScanner{SCANNER_KIND_MSTP};
    // The write queue of the monitor (its thread runs from the frame's first activation to its close),
    // and the start and stop of the local runtime.
    CMonitorQueue m_MonitorQueue;
    CRuntimeControl m_RuntimeControl;
    // Makes the document; tests may give their own.
    std::function<std::unique_ptr<IStudioDocument>()> m_DocumentFactory;

private:
    std::unique_ptr<IStudioDocument> m_pDocument;
    std::unique_ptr<CMainFrame> m_pMainFrame;
};

extern CStudioApp theApp;
