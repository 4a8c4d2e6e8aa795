// The studio's main window: the project tree and the tag list side by side above the event log, the
// menu bar, toolbar, accelerators and status bar built from the resource tables, and the routing of
// every command by its numeric id.
//
// Commands: one QAction per command id, shared by the menus, the toolbar and the accelerators. Running
// a command or deciding its state goes through OnCmdMsg: the monitoring gate first, then the active
// pane, the frame, the application, and the other panes. UpdateCommandUI asks every action's state after
// each command, before a menu is shown and on a short timer.
#pragma once

#include "cmd_target.h"

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class CEventView;
class CNode;
class CGroupView;
class CTagView;
class CStudioDocUi;
class IStudioDocument;
class CStudioApp;

class CMainFrame : public QMainWindow, public CCmdTarget {
    Q_OBJECT
public:
    // The ids that pass the gate while monitoring.
    static bool PassesMonitoringGate(unsigned nID);

    CMainFrame(CStudioApp& app, IStudioDocument& document);
    ~CMainFrame() override;

    // Routes a command (pCmdUI null) or its state request through the gate and the targets.
    bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) override;
    // Whether some target that the routing reaches carries the command out.
    bool HasCommandHandler(unsigned nID) const override;
    // The command's state as the menus show it: its rule's answer, and unavailable when no target
    // carries it out. pRuleFound: whether some target's rule answered.
    CCmdUI CommandState(unsigned nID, bool* pRuleFound = nullptr);
    // Runs a command as the menus and the toolbar do; false when it is unavailable or nobody carried it
    // out.
    bool ExecuteCommand(unsigned nID);
    void UpdateCommandUI();
    // Whether Paste would take what the clipboard offers in the pane (the tree or the tag list) at the
    // document's selected node.
    bool CanPasteInPane(const QWidget* pPane) const;

    QAction* CommandAction(unsigned nID) const;
    // Adds the command's action (with its current menu text) to a context menu.
    void AddCommandToMenu(QMenu& menu, unsigned nID);
    // Activates the pane after the sender: tree, tag list, event log, tree.
    void OnNextPane(QWidget* pSender);
    // Reloads menu texts, accelerators, column titles and status texts after a language change.
    void ApplyLanguage();
    void LoadWindowPlacement();
    void SaveWindowPlacement();
    // The monitor-mode switch of status pane 1 (a double-click); refused while monitoring.
    void OnStatusPaneDoubleClick(int nPane);
    // Gives the document its title; the document adds the modified mark and shows it in the window.
    void UpdateTitle();
    // Lists the application's recent files under the File menu.
    void UpdateRecentFileMenu();
    // A discovery job has read a device's objects: the views show the device, the project changed.
    void OnDeviceObjectsRead(CNode* pDevice);

    CGroupView* GroupView() const { return m_pGroupView; }
    CTagView* TagView() const { return m_pTagView; }
    CEventView* EventView() const { return m_pEventView; }
    QSplitter* OuterSplitter() const { return m_pOuter; }
    QSplitter* InnerSplitter() const { return m_pInner; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    QLabel* StatusPane(int nPane) const { return m_pPanes[nPane]; }

protected:
    void showEvent(QShowEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    void CreateActions();
    void BuildMenus();
    void LoadAccelerators();
    void BuildToolBar();
    void CreateStatusBar();
    void RegisterHandlers();
    void SetStatusText(int nPane, const QString& strText);
    void UpdateStatusPanes();
    // The first pane says since when the runtime has not answered while monitoring, and goes back to the
    // idle text once it answers again.
    void UpdateLinkPane();
    QWidget* ActivePane() const;
    // A splitter's restored first size, kept while the splitter still shows what was last applied.
    struct PendingSplit {
        std::optional<int> nSize;
        int nApplied = -1;
    };
    void ApplyPendingSplits();
    static void ApplyPendingSplit(QSplitter* pSplitter, PendingSplit& split);
    static int SplitToSave(const QSplitter* pSplitter, const PendingSplit& split);
    CCmdTarget* ActiveTarget() const;
    template <typename Ask> bool Route(unsigned nID, Ask ask);

    // File commands.
    bool SaveModified();
    bool DoSave(const QString& strPath);
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    void OnOpenRecentFile(int nIndex);
    void OpenProjectFile(const QString& strPath);
    void OpenHelpDocument(unsigned nStringId);
    void OnLanguageSetting();

    CStudioApp& m_App;
    IStudioDocument& m_Document;
    // The document's window services, installed on the document while the frame exists.
    std::unique_ptr<CStudioDocUi> m_pDocUi;
    std::map<unsigned, QAction*> m_Actions;
    QMenu* m_pRecentMenu = nullptr; // the File popup, where the recent files are listed
    QAction* m_pRecentAnchor = nullptr;
    std::vector<QAction*> m_RecentActions;
    QSplitter* m_pOuter = nullptr;
    QSplitter* m_pInner = nullptr;
    CGroupView* m_pGroupView = nullptr;
    CTagView* m_pTagView = nullptr;
    CEventView* m_pEventView = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pPanes[4] = {};
    QPointer<QWidget> m_pLastPane;
    // The restored tree width and upper-row height.
    PendingSplit m_Devices;
    PendingSplit m_Events;
    std::optional<int> m_nShownTagCount;
    std::optional<int> m_nShownCapacity;
    bool m_bInfoShown = false;
    qint64 m_nShownOutage = 0; // the outage the first pane tells of; 0: none
    bool m_bActivated = false;
    bool m_bClosing = false;
};
