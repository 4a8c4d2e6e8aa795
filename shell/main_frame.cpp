#include "main_frame.h"

#include "dlg_history.h"
#include "dlg_javascript_list.h"
#include "doc_ui_impl.h"
#include "event_view.h"
#include "gateway_link.h"
#include "option_sheet.h"
#include "group_view.h"
#include "icons.h"
#include "languages.h"
#include "menu_table.h"
#include "monitor_commands.h"
#include "profile.h"
#include "scan_progress.h"
#include "server_commands.h"
#include "studio_app.h"
#include "tag_dialogs.h"
#include "studio_document.h"
#include "tag_view.h"
#include "ui_services.h"

#include "clipboard.h"
#include "doc.h"
#include "event_log.h"
#include "string_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <cmath>

using ombrelux::resources::FindMenuTable;
using ombrelux::resources::kMenuContext;
using ombrelux::resources::MenuEntry;
using ombrelux::resources::MenuTable;

namespace {

constexpr int ITEM_CAPACITY = 1024;
constexpr int UPDATE_INTERVAL_MS = 200;
const QString PLACEMENT_SECTION = QStringLiteral("Main Window");
constexpr unsigned MRU_FIRST = ID_FILE_MRU_FILE1;
constexpr unsigned MRU_LAST = 57631;

// The commands with a check mark.
bool IsCheckCommand(unsigned nID) {
    switch (nID) {
    case ID_LOG_ERRORS_ONLY:
    case ID_SHOW_FRAME:
    case ID_ENCODING_UNICODE:
    case ID_ENCODING_UTF8:
    case ID_BAD_VALUE_RESET:
    case ID_BAD_VALUE_UNCHANGED:
    case ID_FRAME_HEX:
    case ID_FRAME_ASCII:
    case ID_MODE_LOCAL_PC:
    case ID_MODE_REMOTE_GATEWAY:
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR:
        return true;
    default:
        return false;
    }
}

QString MenuText(const char* pszEnglish) {
    return QCoreApplication::translate(kMenuContext, pszEnglish);
}

} // namespace

bool CMainFrame::PassesMonitoringGate(unsigned nID) {
    switch (nID) {
    case ID_STOP_MONITOR:
    case ID_CLEAR_MESSAGES:
    case ID_SHOW_FRAME:
    case ID_INTERNAL_TAG:
    case ID_TAG_SET_1:
    case ID_TAG_SET_0:
    case ID_TAG_SET_VALUE:
    case ID_SAVE_LOG:
        return true;
    case ID_QUERY_HISTORY:
        // In Local PC mode the runtime that keeps the history runs only while monitoring.
        return g_bLocalMode != 0;
    default:
        return false;
    }
}

CMainFrame::CMainFrame(CStudioApp& app, IStudioDocument& document) : m_App(app), m_Document(document) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(ResourceIcon("ombrelux"));

    m_pOuter = new QSplitter(Qt::Vertical, this);
    m_pOuter->setObjectName(QStringLiteral("OuterSplitter"));
    m_pInner = new QSplitter(Qt::Horizontal, m_pOuter);
    m_pInner->setObjectName(QStringLiteral("InnerSplitter"));
    m_pGroupView = new CGroupView(m_pInner);
    m_pTagView = new CTagView(m_pInner);
    m_pTagView->SetMonitorQueue(&app.m_MonitorQueue);
    m_pEventView = new CEventView(m_pOuter);
    m_pOuter->addWidget(m_pInner);
    m_pOuter->addWidget(m_pEventView);
    m_pOuter->setChildrenCollapsible(false);
    m_pInner->setChildrenCollapsible(false);
    // When the window changes size, the tag list and the event log take the difference; the tree keeps
    // its width and the upper row its height.
    m_pInner->setStretchFactor(0, 0);
    m_pInner->setStretchFactor(1, 1);
    m_pOuter->setStretchFactor(0, 0);
    m_pOuter->setStretchFactor(1, 1);
    m_pInner->installEventFilter(this);
    m_pOuter->installEventFilter(this);
    setCentralWidget(m_pOuter);
    m_pGroupView->SetDocument(&document);
    m_pTagView->SetDocument(&document);
    m_pGroupView->SetTagView(m_pTagView);
    m_pGroupView->SetDiscoveryHandler([this](CDevice& device) { ScanBACnetDevice(*this, m_App, device); });

    CreateActions();
    BuildMenus();
    LoadAccelerators();
    BuildToolBar();
    CreateStatusBar();
    RegisterHandlers();

    // Client area proportions before the saved placement applies: tree and tag list halves of the
    // width, three quarters of the height above the event log.
    m_pInner->setSizes({1, 1});
    m_pOuter->setSizes({3, 1});

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* pNow) {
        for (QWidget* p = pNow; p; p = p->parentWidget())
            if (p == m_pGroupView || p == m_pTagView || p == m_pEventView) {
                m_pLastPane = p;
                break;
            }
    });
    auto* pTimer = new QTimer(this);
    connect(pTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    pTimer->start(UPDATE_INTERVAL_MS);
    connect(&document.Doc(), &CDoc::UpdateAllViews, this, [this] { UpdateTitle(); });
    // The session ends: only the placement is saved.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { SaveWindowPlacement(); });
    setAcceptDrops(true);
    m_pDocUi = std::make_unique<CStudioDocUi>(*this);
    document.Doc().SetUi(m_pDocUi.get());
    UpdateTitle();
    UpdateCommandUI();
}

CMainFrame::~CMainFrame() {
    InstallVariablePicker(nullptr);
    if (m_Document.Doc().Ui() == m_pDocUi.get())
        m_Document.Doc().SetUi(nullptr);
}

// ---- actions, menus, accelerators, toolbar, status bar

void CMainFrame::CreateActions() {
    auto make = [this](unsigned nID) {
        if (m_Actions.count(nID))
            return;
        auto* pAction = new QAction(this);
        pAction->setObjectName(QString::number(nID));
        pAction->setData(nID);
        pAction->setCheckable(IsCheckCommand(nID));
        connect(pAction, &QAction::triggered, this, [this, nID] { ExecuteCommand(nID); });
        m_Actions[nID] = pAction;
    };
    for (std::size_t i = 0; i < ombrelux::resources::kMenuTableCount; ++i) {
        const MenuTable& t = ombrelux::resources::kMenuTables[i];
        if (t.id != IDR_MENU_128)
            continue;
        for (std::size_t n = 0; n < t.count; ++n)
            if (t.entries[n].kind == 'I' || t.entries[n].kind == 'K' || t.entries[n].kind == 'B')
                make(t.entries[n].id);
    }
    for (unsigned nID = MRU_FIRST; nID < MRU_FIRST + CStudioApp::MAX_RECENT_FILES; ++nID)
        make(nID);
    // Commands reached by keys only still need an action on the window.
    for (auto& [nID, pAction] : m_Actions)
        addAction(pAction);
}

void CMainFrame::BuildMenus() {
    menuBar()->clear();
    const MenuTable* pTable = FindMenuTable(MenuTable::Menu, IDR_MENU_128);
    if (!pTable)
        return;
    std::vector<QMenu*> stack;
    for (std::size_t n = 0; n < pTable->count; ++n) {
        const MenuEntry& e = pTable->entries[n];
        switch (e.kind) {
        case 'P': {
            QMenu* pMenu = stack.empty() ? menuBar()->addMenu(MenuText(e.text))
                                         : stack.back()->addMenu(MenuText(e.text));
            pMenu->setObjectName(QString::fromUtf8(e.text));
            connect(pMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
            stack.push_back(pMenu);
            break;
        }
        case 'E':
            stack.pop_back();
            break;
        case 'S':
            stack.back()->addSeparator();
            break;
        case 'I': {
            QAction* pAction = m_Actions.at(e.id);
            pAction->setText(MenuText(e.text));
            if (e.id == MRU_FIRST) {
                m_pRecentMenu = stack.back();
                m_pRecentAnchor = pAction;
                m_RecentActions.clear();
                for (unsigned nID = MRU_FIRST; nID < MRU_FIRST + CStudioApp::MAX_RECENT_FILES; ++nID) {
                    m_RecentActions.push_back(m_Actions.at(nID));
                    stack.back()->addAction(m_Actions.at(nID));
                }
            } else {
                stack.back()->addAction(pAction);
            }
            break;
        }
        default:
            break;
        }
    }
    for (auto& [nID, pAction] : m_Actions) {
        const QString strPrompt = LoadString(nID);
        pAction->setStatusTip(strPrompt.section(u'\n', 0, 0));
        QString strTip = strPrompt.section(u'\n', 1, 1);
        if (strTip.isEmpty())
            strTip = pAction->text().section(u'\t', 0, 0).remove(u'&');
        pAction->setToolTip(strTip);
    }
    UpdateRecentFileMenu();
}

void CMainFrame::LoadAccelerators() {
    for (auto& [nID, pAction] : m_Actions)
        pAction->setShortcuts({});
    const MenuTable* pTable = FindMenuTable(MenuTable::Accelerators, IDR_ACCEL_128);
    if (!pTable) {
        LogEvent(LOG_ERROR, QStringLiteral("LoadAccelTable(MAKEINTRESOURCE(IDR_MAINFRAME) %1\n").arg(0));
        return;
    }
    for (std::size_t n = 0; n < pTable->count; ++n) {
        const MenuEntry& e = pTable->entries[n];
        auto it = m_Actions.find(e.id);
        if (it == m_Actions.end())
            continue;
        QList<QKeySequence> keys = it->second->shortcuts();
        keys << QKeySequence(QString::fromUtf8(e.text), QKeySequence::PortableText);
        it->second->setShortcuts(keys);
    }
}

void CMainFrame::BuildToolBar() {
    m_pToolBar = new QToolBar(this);
    m_pToolBar->setObjectName(QStringLiteral("Toolbar"));
    m_pToolBar->setMovable(false);
    m_pToolBar->setFloatable(false);
    m_pToolBar->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    const MenuTable* pTable = FindMenuTable(MenuTable::Toolbar, IDR_TOOLBAR_128);
    for (std::size_t n = 0; pTable && n < pTable->count; ++n) {
        const MenuEntry& e = pTable->entries[n];
        if (e.kind == 'S') {
            m_pToolBar->addSeparator();
        } else if (e.kind == 'B') {
            QAction* pAction = m_Actions.at(e.id);
            pAction->setIcon(ResourceIcon(e.icon));
            m_pToolBar->addAction(pAction);
        }
    }
}

namespace {

// A status-bar pane: as wide as its text (at least its initial width) when there is room; in a narrow
// window it gives way down to a small minimum and shortens its text with an ellipsis, so that no two
// panes draw over each other.
class CStatusPane : public QLabel {
public:
    CStatusPane(int nWidth, QWidget* pParent) : QLabel(pParent), m_nWidth(nWidth) {}
    void SetWidth(int nWidth) {
        m_nWidth = nWidth;
        updateGeometry();
    }
    // The text's width in the pane's font, whole pixels up: a width rounded to the nearest pixel can be
    // a fraction short of the text, which then loses its end to an ellipsis.
    int TextWidth() const { return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))); }
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        return {std::max(m_nWidth, TextWidth() + m.left() + m.right() + 2 * margin()),
                QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {MIN_WIDTH, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        painter.drawText(r, static_cast<int>(alignment()), DisplayedText(r.width()));
    }

public:
    // The text as drawn in a width: whole, or cut with an ellipsis when it does not fit.
    QString DisplayedText(int nWidth) const {
        return TextWidth() <= nWidth ? text() : fontMetrics().elidedText(text(), Qt::ElideRight, nWidth);
    }

private:
    static constexpr int MIN_WIDTH = 16;
    int m_nWidth;
};

} // namespace

void CMainFrame::CreateStatusBar() {
    static constexpr int widths[4] = {0, 64, 64, 400};
    for (int i = 0; i < 4; ++i) {
        m_pPanes[i] = new CStatusPane(widths[i], this);
        m_pPanes[i]->setObjectName(QString::number(i));
        if (i == 0) {
            statusBar()->addWidget(m_pPanes[i], 1);
        } else {
            m_pPanes[i]->installEventFilter(this);
            statusBar()->addPermanentWidget(m_pPanes[i]);
        }
    }
    m_pPanes[0]->setText(LoadString(AFX_IDS_IDLEMESSAGE));
}

void CMainFrame::SetStatusText(int nPane, const QString& strText) {
    // The pane is sized to the text (the pane gives way only when the window is too narrow).
    auto* pPane = static_cast<CStatusPane*>(m_pPanes[nPane]);
    pPane->SetWidth(0);
    pPane->setText(strText);
}

void CMainFrame::UpdateStatusPanes() {
    if (g_nTagCount != m_nShownTagCount) {
        m_nShownTagCount = g_nTagCount;
        SetStatusText(1, QString::asprintf(LoadString(IDS_TOTAL_ITEMS).toUtf8().constData(), g_nTagCount));
    }
    if (ITEM_CAPACITY != m_nShownCapacity) {
        m_nShownCapacity = ITEM_CAPACITY;
        SetStatusText(2, QString::asprintf(LoadString(IDS_VALID_ITEMS).toUtf8().constData(), ITEM_CAPACITY));
    }
    if (!m_bInfoShown) {
        m_bInfoShown = true;
        SetStatusText(3, LoadString(IDS_STATUS_INFORMATION));
    }
}

void CMainFrame::UpdateRecentFileMenu() {
    if (!m_pRecentMenu)
        return;
    const QStringList& files = m_App.m_RecentFiles;
    for (std::size_t i = 0; i < m_RecentActions.size(); ++i) {
        QAction* pAction = m_RecentActions[i];
        const auto n = static_cast<qsizetype>(i);
        if (n < files.size()) {
            pAction->setText(QStringLiteral("&%1 %2").arg(n + 1).arg(QDir::toNativeSeparators(files[n])));
            pAction->setVisible(true);
        } else {
            // Without recent files the first entry stays as the placeholder, unavailable.
            pAction->setText(MenuText("Recent File"));
            pAction->setVisible(i == 0 && files.isEmpty());
        }
    }
}

QAction* CMainFrame::CommandAction(unsigned nID) const {
    auto it = m_Actions.find(nID);
    return it == m_Actions.end() ? nullptr : it->second;
}

void CMainFrame::AddCommandToMenu(QMenu& menu, unsigned nID) {
    if (QAction* pAction = CommandAction(nID))
        menu.addAction(pAction);
}

// ---- routing

QWidget* CMainFrame::ActivePane() const {
    return m_pLastPane ? m_pLastPane.data() : m_pGroupView;
}

namespace {

// The commands that act on the active pane's selection: only that pane carries them out, so that the
// selection the rule looked at is the one acted on.
bool ActsOnActivePane(unsigned nID) {
    switch (nID) {
    case ID_PROPERTIES:
    case ID_DELETE:
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
        return true;
    default:
        return false;
    }
}

} // namespace

CCmdTarget* CMainFrame::ActiveTarget() const {
    QWidget* pActive = ActivePane();
    if (pActive == m_pTagView)
        return m_pTagView;
    if (pActive == m_pEventView)
        return m_pEventView;
    return m_pGroupView;
}

// The gate first; then the active pane, the frame, the application and, unless the command acts on the
// active pane's selection, the other panes.
template <typename Ask> bool CMainFrame::Route(unsigned nID, Ask ask) {
    if (g_bMonitoring && isVisible() && !PassesMonitoringGate(nID))
        return false;
    CCmdTarget* pActive = ActiveTarget();
    if (ask(*pActive) || ask(static_cast<CCmdTarget&>(*this)) || ask(static_cast<CCmdTarget&>(m_App)))
        return true;
    if (ActsOnActivePane(nID))
        return false;
    for (CCmdTarget* pPane : {static_cast<CCmdTarget*>(m_pGroupView), static_cast<CCmdTarget*>(m_pTagView),
                              static_cast<CCmdTarget*>(m_pEventView)})
        if (pPane != pActive && ask(*pPane))
            return true;
    return false;
}

bool CMainFrame::OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) {
    return Route(nID, [this, nID, pCmdUI](CCmdTarget& target) {
        return &target == static_cast<CCmdTarget*>(this) ? CCmdTarget::OnCmdMsg(nID, pCmdUI)
                                                         : target.OnCmdMsg(nID, pCmdUI);
    });
}

bool CMainFrame::HasCommandHandler(unsigned nID) const {
    // Asking changes nothing; the routing is shared with OnCmdMsg.
    auto* pThis = const_cast<CMainFrame*>(this);
    return pThis->Route(nID, [pThis, nID](CCmdTarget& target) {
        return &target == static_cast<CCmdTarget*>(pThis) ? pThis->CCmdTarget::HasCommandHandler(nID)
                                                          : target.HasCommandHandler(nID);
    });
}

CCmdUI CMainFrame::CommandState(unsigned nID, bool* pRuleFound) {
    CCmdUI ui(nID);
    const bool bRule = OnCmdMsg(nID, &ui);
    if (pRuleFound)
        *pRuleFound = bRule;
    if (!HasCommandHandler(nID))
        ui.Enable(false);
    return ui;
}

bool CMainFrame::ExecuteCommand(unsigned nID) {
    // A command that is unavailable now (a key pressed while monitoring) is not carried out.
    if (!CommandState(nID).m_bEnabled)
        return false;
    const bool bDone = OnCmdMsg(nID, nullptr);
    UpdateCommandUI();
    return bDone;
}

void CMainFrame::UpdateCommandUI() {
    for (auto& [nID, pAction] : m_Actions) {
        bool bRule = false;
        const CCmdUI ui = CommandState(nID, &bRule);
        pAction->setEnabled(ui.m_bEnabled);
        // A check mark that no rule answers for (a command refused while monitoring) stays as it was.
        if (pAction->isCheckable() && bRule)
            pAction->setChecked(ui.m_nCheck != 0);
    }
    // The status panes are state requests too, and the gate keeps their last texts while monitoring.
    if (!(g_bMonitoring && isVisible()))
        UpdateStatusPanes();
    UpdateLinkPane();
}

void CMainFrame::UpdateLinkPane() {
    const qint64 nSince = g_bMonitoring ? m_pTagView->Live().Monitor().Link().FailingSince() : 0;
    if (nSince == m_nShownOutage)
        return;
    m_nShownOutage = nSince;
    m_pPanes[0]->setText(nSince ? CMonitorLink::NotCurrentText(nSince) : LoadString(AFX_IDS_IDLEMESSAGE));
}

bool CMainFrame::CanPasteInPane(const QWidget* pPane) const {
    return CanPasteFromClipboard(m_Document.Doc(), pPane == m_pTagView);
}

void CMainFrame::RegisterHandlers() {
    auto always = [](CCmdUI& ui) { ui.Enable(true); };
    OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
    OnUpdate(ID_FILE_NEW, always);
    OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    OnUpdate(ID_FILE_OPEN, always);
    OnCommand(ID_FILE_SAVE, [this] { OnFileSave(); });
    OnUpdate(ID_FILE_SAVE, [this](CCmdUI& ui) { ui.Enable(m_Document.IsModified()); });
    OnCommand(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    OnUpdate(ID_FILE_SAVE_AS, [this](CCmdUI& ui) { ui.Enable(!m_Document.Doc().m_Drivers.isEmpty()); });
    for (unsigned nID = MRU_FIRST; nID <= MRU_LAST; ++nID) {
        const int nIndex = static_cast<int>(nID - MRU_FIRST);
        OnCommand(nID, [this, nIndex] { OnOpenRecentFile(nIndex); });
        OnUpdate(nID, [this](CCmdUI& ui) { m_App.OnUpdateRecentFileMenu(ui); });
    }
    OnCommand(ID_APP_EXIT, [this] { close(); });
    OnUpdate(ID_APP_EXIT, always);
    OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(this); });
    OnUpdate(ID_APP_ABOUT, always);
    OnCommand(ID_BACNET_IP_SETTING, [this] { OnBacnetIpSetting(this, m_Document.Doc()); });
    OnUpdate(ID_BACNET_IP_SETTING, always);
    OnCommand(ID_BACNET_MSTP_SETTING, [this] { OnBacnetMstpSetting(this, m_Document.Doc()); });
    OnUpdate(ID_BACNET_MSTP_SETTING, always);
    OnCommand(ID_WEB_SERVER, [this] { OnWebServer(this, m_Document.Doc()); });

    // New, Properties, Export, Import and Scan Tags are decided and carried out by the project tree and
    // the tag list for their own selection. The rule below answers while the event log is the active
    // pane, where only the event log carries the selection commands out.
    auto bySelection = [this](CCmdUI& ui) {
        QWidget* pPane = ActivePane();
        if (pPane == m_pTagView)
            ui.Enable(m_pTagView->SelectedCount() > 0);
        else if (pPane == m_pEventView)
            ui.Enable(m_pEventView->selectionModel() && m_pEventView->selectionModel()->hasSelection());
        else
            ui.Enable(m_Document.Doc().m_pSelectedNode != nullptr);
    };
    for (unsigned nID : {ID_PROPERTIES, ID_DELETE, ID_EDIT_COPY, ID_EDIT_CUT})
        OnUpdate(nID, bySelection);
    OnCommand(ID_START_MONITOR, [this] {
        if (g_bLocalMode) {
            // The local runtime serves BACnet on this machine: discovery stops first.
            StopDiscoveryScans(m_App);
            QThread::msleep(50);
        }
        StartMonitor(m_Document, m_App.m_RuntimeControl, m_App.m_strAppFolder, [this] { OnFileSave(); });
    });
    OnCommand(ID_STOP_MONITOR, [this] { StopMonitor(m_Document, m_App.m_RuntimeControl); });
    // The runtime of Local PC mode could not be started or has ended (its worker logged why): monitoring
    // goes off, on the window thread; the application outlives the control's worker.
    m_App.m_RuntimeControl.SetOnDown([pApp = &m_App] {
        QMetaObject::invokeMethod(
            qApp,
            [pApp] {
                CMainFrame* pFrame = pApp->MainFrame();
                if (pFrame && g_bMonitoring && g_bLocalMode && !g_bLocalRuntimeUp) {
                    pFrame->m_Document.Doc().OnStopMonitor();
                    pFrame->UpdateCommandUI();
                }
            },
            Qt::QueuedConnection);
    });
    OnUpdate(ID_START_MONITOR, [](CCmdUI& ui) { ui.Enable(!g_bMonitoring && g_nTagCount > 0); });
    OnUpdate(ID_STOP_MONITOR, [](CCmdUI& ui) { ui.Enable(g_bMonitoring != 0); });
    OnUpdate(ID_SORT_INSTANCE_NUMBER, [](CCmdUI& ui) { ui.Enable(g_nTagCount > 0); });
    auto hasRows = [this](CCmdUI& ui) { ui.Enable(m_pEventView->GetRowCount() > 0); };
    OnUpdate(ID_CLEAR_MESSAGES, hasRows);
    OnUpdate(ID_SAVE_LOG, hasRows);
    OnUpdate(ID_LOG_ERRORS_ONLY, [this](CCmdUI& ui) { ui.SetCheck(m_pEventView->IsErrorsOnly()); });
    OnUpdate(ID_WEB_SERVER, [](CCmdUI& ui) { ui.Enable(g_bLocalMode != 0); });
    auto remote = [](CCmdUI& ui) { ui.Enable(!g_bMonitoring && !g_bLocalMode); };
    OnUpdate(ID_DOWNLOAD, remote);
    OnUpdate(ID_GATEWAY_SETTING, remote);
    OnCommand(ID_GATEWAY_SETTING, [this] { OnGatewaySetting(this, m_Document); });
    OnUpdate(ID_UPLOAD, [](CCmdUI& ui) { ui.Enable(!g_bMonitoring && !g_bLocalMode && g_nTagCount > 0); });
    OnCommand(ID_UPLOAD, [this] { OnUpload(this, m_Document, [this] { OnFileSave(); }); });
    OnCommand(ID_DOWNLOAD, [this] {
        OnDownload(this, m_Document, [this] { OnFileSave(); }, [this] {
            if (!SaveModified())
                return false;
            const bool bNew = m_Document.OnNewDocument();
            UpdateTitle();
            return bNew;
        });
        UpdateTitle();
    });
    OnCommand(ID_QUERY_HISTORY, [this] { OnQueryHistory(this); });
    // The history is asked of the gateway, or in Local PC mode of the local runtime, which runs while
    // monitoring (the gate above lets the command through then).
    OnUpdate(ID_QUERY_HISTORY, [](CCmdUI& ui) { ui.Enable(!g_bLocalMode || g_bMonitoring); });
    OnUpdate(ID_ENCODING_UNICODE, [this](CCmdUI& ui) { ui.SetCheck(m_Document.Doc().m_bUnicode != 0); });
    OnUpdate(ID_ENCODING_UTF8, [this](CCmdUI& ui) { ui.SetCheck(m_Document.Doc().m_bUnicode == 0); });
    OnUpdate(ID_BAD_VALUE_RESET, [this](CCmdUI& ui) { ui.SetCheck(m_Document.Doc().m_bResetValue != 0); });
    OnUpdate(ID_BAD_VALUE_UNCHANGED,
             [this](CCmdUI& ui) { ui.SetCheck(m_Document.Doc().m_bResetValue == 0); });
    OnUpdate(ID_FRAME_HEX, [this](CCmdUI& ui) { ui.SetCheck(m_Document.Doc().m_bShowASCII == 0); });
    OnUpdate(ID_FRAME_ASCII, [this](CCmdUI& ui) { ui.SetCheck(m_Document.Doc().m_bShowASCII != 0); });
    OnUpdate(ID_MODE_LOCAL_PC, [](CCmdUI& ui) { ui.SetCheck(g_bLocalMode != 0); });
    OnUpdate(ID_MODE_REMOTE_GATEWAY, [](CCmdUI& ui) { ui.SetCheck(g_bLocalMode == 0); });
    // Paste: what the clipboard offers against the active pane and the selected node; the event log's
    // answer is left to the default.
    OnUpdate(ID_EDIT_PASTE, [this](CCmdUI& ui) {
        QWidget* pPane = ActivePane();
        if (pPane != m_pEventView)
            ui.Enable(CanPasteInPane(pPane));
    });

    // The document's own switches.
    for (unsigned nID : {ID_FRAME_HEX, ID_FRAME_ASCII, ID_BAD_VALUE_UNCHANGED, ID_BAD_VALUE_RESET,
                         ID_ENCODING_UNICODE, ID_ENCODING_UTF8, ID_MODE_LOCAL_PC, ID_MODE_REMOTE_GATEWAY})
        OnCommand(nID, [this, nID] { m_Document.Doc().OnCommand(nID); });

    // The internal-tag list, its picker for the script editor and the tag list's batch edit.
    OnCommand(ID_INTERNAL_TAG,
              [this] { RunInternalTagList(m_Document.Doc(), this, &m_pTagView->Live().Monitor()); });
    OnUpdate(ID_INTERNAL_TAG, always);
    InstallVariablePicker(&m_Document.Doc());
    m_pTagView->SetBatchEditHandler([this](CTagView& view, int nColumn, bool bSelectedOnly) {
        RunTagListBatchEdit(m_Document.Doc(), view, nColumn, bSelectedOnly);
    });

    OnCommand(ID_HELP_CONTENTS, [this] { OpenHelpDocument(IDS_HELP_CONTENTS_FILE); });
    OnCommand(ID_RELEASE_NOTE, [this] { OpenHelpDocument(IDS_RELEASE_NOTE_FILE); });
    OnCommand(ID_COMMUNICATION_MANUAL, [this] { OpenHelpDocument(IDS_COMMUNICATION_MANUAL_FILE); });
    OnCommand(ID_LANGUAGE_SETTING, [this] { OnLanguageSetting(); });
    OnCommand(ID_JS_SCRIPT_EDITOR, [this] {
        CDlgJavaScriptList list(m_Document.Doc(), this);
        UiServices().ExecDialog(list);
    });
    OnUpdate(ID_JS_SCRIPT_EDITOR, always);
    OnCommand(ID_VIEW_TOOLBAR, [this] { m_pToolBar->setVisible(!m_pToolBar->isVisible()); });
    OnUpdate(ID_VIEW_TOOLBAR, [this](CCmdUI& ui) { ui.SetCheck(!m_pToolBar->isHidden()); });
    OnCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
    OnUpdate(ID_VIEW_STATUS_BAR, [this](CCmdUI& ui) { ui.SetCheck(!statusBar()->isHidden()); });
    OnCommand(ID_NEXT_PANE, [this] { OnNextPane(ActivePane()); });
    OnCommand(ID_PREV_PANE, [this] {
        // Two steps forward of three is one step back.
        OnNextPane(ActivePane());
        OnNextPane(ActivePane());
    });
}

void CMainFrame::OnNextPane(QWidget* pSender) {
    QWidget* pNext = nullptr;
    if (pSender == m_pGroupView)
        pNext = m_pTagView;
    else if (pSender == m_pTagView)
        pNext = m_pEventView;
    else if (pSender == m_pEventView)
        pNext = m_pGroupView;
    if (pNext) {
        pNext->setFocus(Qt::TabFocusReason);
        m_pLastPane = pNext;
    }
}

void CMainFrame::OpenHelpDocument(unsigned nStringId) {
    const QString strPath =
        QDir(m_App.m_strAppFolder).filePath(QStringLiteral("Help/") + LoadString(nStringId));
    // A document that is missing, or that no program of the desktop shows, is reported, not passed over.
    if (!QFileInfo(strPath).isFile()) {
        MessageBoxId(this, IDS_HELP_DOCUMENT_MISSING, {QDir::toNativeSeparators(strPath)}, IUiServices::MB_OK,
                     IUiServices::ICON_ERROR);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool bOpened = UiServices().OpenDocument(strPath);
    QApplication::restoreOverrideCursor();
    if (!bOpened)
        MessageBoxId(this, IDS_NO_PDF_VIEWER, {QDir::toNativeSeparators(strPath)}, IUiServices::MB_OK,
                     IUiServices::ICON_ERROR);
}

void CMainFrame::OnLanguageSetting() {
    CDlgLanguage dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        ApplyLanguage();
}

void CMainFrame::ApplyLanguage() {
    BuildMenus();
    LoadAccelerators();
    m_pTagView->RelabelColumns();
    m_pEventView->RelabelColumns();
    m_pPanes[0]->setText(LoadString(AFX_IDS_IDLEMESSAGE));
    m_nShownOutage = 0;
    m_nShownTagCount.reset();
    m_nShownCapacity.reset();
    m_bInfoShown = false;
    UpdateStatusPanes();
    UpdateTitle();
}

void CMainFrame::OnStatusPaneDoubleClick(int nPane) {
    if (nPane == 1) {
        if (g_bMonitoring)
            return; // the mode cannot change under a running monitor
        g_bLocalMode = g_bLocalMode ? 0 : 1;
        WriteProfileInt(QStringLiteral("Setting"), QStringLiteral("LocalMode"), g_bLocalMode);
        UpdateCommandUI();
    } else if (nPane == 3) {
        UiServices().OpenUrl(QUrl(LoadString(IDS_WEB_ADDRESS)));
    }
}

bool CMainFrame::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::Resize && (pWatched == m_pInner || pWatched == m_pOuter))
        ApplyPendingSplits();
    if (pEvent->type() == QEvent::MouseButtonDblClick) {
        for (int i = 1; i < 4; ++i)
            if (pWatched == m_pPanes[i])
                OnStatusPaneDoubleClick(i);
    }
    return QMainWindow::eventFilter(pWatched, pEvent);
}

void CMainFrame::OnDeviceObjectsRead(CNode* pDevice) {
    emit m_Document.Doc().UpdateAllViews(HINT_DEVICE_SELECTED, pDevice);
    m_Document.SetModified(true);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (pEvent->mimeData()->hasUrls())
        pEvent->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* pEvent) {
    for (const QUrl& url : pEvent->mimeData()->urls())
        if (url.isLocalFile()) {
            pEvent->acceptProposedAction();
            OpenProjectFile(url.toLocalFile());
            return;
        }
}

// ---- placement

void CMainFrame::LoadWindowPlacement() {
    auto value = [](const char* pszKey, int nDefault) {
        return GetProfileInt(PLACEMENT_SECTION, QString::fromLatin1(pszKey), nDefault);
    };
    const QSize screen = this->screen() ? this->screen()->availableGeometry().size() : QSize(800, 600);
    const int x = value("x", 10), y = value("y", 10);
    const int cx = value("cx", screen.width() / 2);
    const int cy = value("cy", screen.height() / 2);
    const int nState = value("State", 0);
    if (value("Toolbar", 1) != 0)
        m_pToolBar->show();
    if (value("Status Bar", 1) != 0)
        statusBar()->show();
    // The tree's width and the upper row's height hold whatever size the window takes on its way to the
    // saved state (the window system may answer a maximise later): they are applied on every resize of
    // their splitter until something else changes them (the user drags a bar).
    m_Devices = {std::max(10, value("Devices", cx / 3)), -1};
    m_Events = {std::max(10, value("Events", cy / 2)), -1};
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    // The rectangle inside the frame, as saved: the window manager adds its frame only after the window
    // is shown, so a frame corner cannot be placed exactly here.
    setGeometry(x, y, cx, cy);
    layout()->activate(); // the splitters take their new size before they are divided
    ApplyPendingSplits();
    if (nState == -1)
        showMinimized();
    else if (nState == 1)
        showMaximized();
}

void CMainFrame::ApplyPendingSplits() {
    ApplyPendingSplit(m_pInner, m_Devices);
    ApplyPendingSplit(m_pOuter, m_Events);
}

// The first pane gets the restored size, the second the rest of the splitter without its handle.
void CMainFrame::ApplyPendingSplit(QSplitter* pSplitter, PendingSplit& split) {
    if (!split.nSize)
        return;
    if (split.nApplied >= 0 && pSplitter->sizes().value(0) != split.nApplied) {
        split.nSize.reset(); // changed since: the new size stands
        return;
    }
    const int nTotal =
        (pSplitter->orientation() == Qt::Horizontal ? pSplitter->width() : pSplitter->height()) -
        pSplitter->handleWidth();
    if (nTotal <= 0)
        return;
    pSplitter->setSizes({*split.nSize, std::max(0, nTotal - *split.nSize)});
    split.nApplied = pSplitter->sizes().value(0);
}

int CMainFrame::SplitToSave(const QSplitter* pSplitter, const PendingSplit& split) {
    // A restored size that nothing has changed is written as it was read, even when the window is too
    // small to show it now.
    const int nNow = pSplitter->sizes().value(0);
    return split.nSize && nNow == split.nApplied ? *split.nSize : nNow;
}

void CMainFrame::SaveWindowPlacement() {
    auto write = [](const char* pszKey, int nValue) {
        WriteProfileInt(PLACEMENT_SECTION, QString::fromLatin1(pszKey), nValue);
    };
    if (isMinimized()) {
        write("State", -1);
    } else if (isMaximized()) {
        write("State", 1);
    } else {
        write("State", 0);
        const QRect r = geometry(); // inside the frame, as it is restored
        write("x", r.x());
        write("y", r.y());
        write("cx", r.width());
        write("cy", r.height());
    }
    write("Devices", SplitToSave(m_pInner, m_Devices));
    write("Events", SplitToSave(m_pOuter, m_Events));
    write("Toolbar", m_pToolBar->isHidden() ? 0 : 1);
    write("Status Bar", statusBar()->isHidden() ? 0 : 1);
}

void CMainFrame::showEvent(QShowEvent* pEvent) {
    QMainWindow::showEvent(pEvent);
    if (!m_bActivated) {
        m_bActivated = true;
        LoadWindowPlacement();
        m_App.OnFirstActivation();
    }
}

void CMainFrame::closeEvent(QCloseEvent* pEvent) {
    SaveWindowPlacement();
    if (!SaveModified()) {
        pEvent->ignore();
        return;
    }
    m_App.OnFrameClosing();
    pEvent->accept();
}

// ---- file commands

void CMainFrame::UpdateTitle() {
    m_Document.Doc().SetTitle(m_Document.GetTitle());
}

bool CMainFrame::SaveModified() {
    if (!m_Document.IsModified())
        return true;
    switch (MessageBoxId(this, IDS_SAVE_CHANGES, {m_Document.GetTitle()}, IUiServices::MB_YESNOCANCEL,
                         IUiServices::ICON_QUESTION)) {
    case IUiServices::IDYES:
        if (m_Document.GetPathName().isEmpty()) {
            OnFileSaveAs();
            return !m_Document.IsModified();
        }
        return DoSave(m_Document.GetPathName());
    case IUiServices::IDNO:
        return true;
    default:
        return false;
    }
}

bool CMainFrame::DoSave(const QString& strPath) {
    QString strError;
    if (!m_Document.OnSaveDocument(strPath, &strError)) {
        MessageBoxId(this, IDS_SAVE_PROJECT_FAILED, {strPath}, IUiServices::MB_OK, IUiServices::ICON_ERROR);
        return false;
    }
    m_App.AddToRecentFileList(m_Document.GetPathName());
    m_App.SaveRecentFileList();
    UpdateRecentFileMenu();
    UpdateTitle();
    return true;
}

void CMainFrame::OnFileNew() {
    if (!SaveModified())
        return;
    m_Document.OnNewDocument();
    UpdateTitle();
}

void CMainFrame::OnFileOpen() {
    IUiServices::FileDialog dialog;
    dialog.strDefaultExt = QStringLiteral("omx");
    dialog.strFilter = LoadString(IDS_PROJECT_FILTER);
    const QString strPath = UiServices().AskFileName(this, dialog);
    if (!strPath.isEmpty())
        OpenProjectFile(strPath);
}

void CMainFrame::OpenProjectFile(const QString& strPath) {
    if (!SaveModified())
        return;
    if (!m_App.OpenDocumentFile(strPath))
        MessageBoxId(this, IDS_OPEN_PROJECT_FAILED, {strPath}, IUiServices::MB_OK, IUiServices::ICON_ERROR);
    UpdateRecentFileMenu();
    UpdateTitle();
}

void CMainFrame::OnOpenRecentFile(int nIndex) {
    if (nIndex < m_App.m_RecentFiles.size())
        OpenProjectFile(m_App.m_RecentFiles[nIndex]);
}

void CMainFrame::OnFileSave() {
    if (m_Document.GetPathName().isEmpty())
        OnFileSaveAs();
    else
        DoSave(m_Document.GetPathName());
}

void CMainFrame::OnFileSaveAs() {
    IUiServices::FileDialog dialog;
    dialog.bSave = true;
    dialog.strDefaultExt = QStringLiteral("omx");
    dialog.strFilter = LoadString(IDS_PROJECT_FILTER);
    dialog.strFileName =
        m_Document.GetPathName().isEmpty() ? m_Document.GetTitle() : m_Document.GetPathName();
    dialog.bOverwritePrompt = true;
    const QString strPath = UiServices().AskFileName(this, dialog);
    if (!strPath.isEmpty())
        DoSave(strPath);
}
