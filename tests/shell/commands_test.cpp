// Which commands the studio offers and where they are carried out: every enabled menu and toolbar
// command has a target that acts, the log commands reach the event log from any pane, Paste follows the
// clipboard, the node and the pane, and Sort Object Instance Number renumbers the project.
#include "event_view.h"
#include "main_frame.h"
#include "group_view.h"
#include "tag_view.h"
#include "shell_support.h"
#include "studio_app.h"
#include "studio_document.h"

#include "clipboard_io.h"
#include "doc.h"
#include "string_table.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenuBar>
#include <QMimeData>
#include <QToolBar>

#include <gtest/gtest.h>

#include <map>

namespace {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(app.InitInstance({SourceFolder() + "/samples/Sample.omx"}, folder.path()));
        frame = app.MainFrame();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override {
        g_bMonitoring = 0;
        g_bLocalMode = 0;
        QGuiApplication::clipboard()->clear();
        app.Document()->SetModified(false);
        app.ExitInstance();
    }
    CDoc& Doc() { return app.Document()->Doc(); }
    // Makes the pane the active one, as Tab does.
    void Activate(QWidget* pPane) {
        QWidget* pPrevious = pPane == frame->GroupView() ? static_cast<QWidget*>(frame->EventView())
                             : pPane == frame->TagView() ? static_cast<QWidget*>(frame->GroupView())
                                                         : static_cast<QWidget*>(frame->TagView());
        frame->OnNextPane(pPrevious);
    }
    // What the command's rule says, whoever carries it out.
    bool RuleEnables(unsigned nID) {
        CCmdUI ui(nID);
        frame->OnCmdMsg(nID, &ui);
        return ui.m_bEnabled;
    }
    bool Enabled(unsigned nID) {
        frame->UpdateCommandUI();
        return frame->CommandAction(nID)->isEnabled();
    }
    void AddLogRows(int nCount) {
        for (int i = 0; i < nCount; ++i)
            frame->EventView()->AddEvent(0, QStringLiteral("row %1").arg(i));
        frame->EventView()->Flush();
    }
    // Every device and group in tree order, with the drivers and channels on the way.
    std::vector<CNode*> AllNodes() {
        std::vector<CNode*> nodes;
        std::function<void(CNode*)> walk = [&](CNode* pNode) {
            nodes.push_back(pNode);
            if (pNode->GetKind() != NODE_GROUP)
                for (CNode* pChild : pNode->m_Children)
                    walk(pChild);
        };
        for (CNode* pDriver : Doc().m_Drivers)
            walk(pDriver);
        return nodes;
    }

    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
    CStudioApp app;
    CMainFrame* frame = nullptr;
};

void CollectActions(QMenu* pMenu, const QString& strPath, std::vector<std::pair<QString, QAction*>>& out) {
    for (QAction* pAction : pMenu->actions()) {
        if (pAction->isSeparator() || !pAction->isVisible())
            continue;
        const QString strItem = strPath + pAction->text();
        if (pAction->menu())
            CollectActions(pAction->menu(), strItem + " > ", out);
        else
            out.emplace_back(strItem, pAction);
    }
}

TEST(CommandTarget, RuleAndHandlerAnswerApart) {
    struct Target : CCmdTarget {
        Target() {
            OnUpdate(1, [](CCmdUI& ui) { ui.Enable(false); });
            OnCommand(2, [this] { ++nRuns; });
        }
        int nRuns = 0;
    } target;
    CCmdUI ui(1);
    EXPECT_TRUE(target.OnCmdMsg(1, &ui)) << "the rule answers";
    EXPECT_FALSE(ui.m_bEnabled);
    EXPECT_FALSE(target.OnCmdMsg(1, nullptr)) << "a rule alone carries nothing out";
    EXPECT_FALSE(target.HasCommandHandler(1));

    CCmdUI ui2(2);
    EXPECT_FALSE(target.OnCmdMsg(2, &ui2)) << "a handler alone leaves the state to the next target";
    EXPECT_TRUE(target.HasCommandHandler(2));
    EXPECT_TRUE(target.OnCmdMsg(2, nullptr));
    EXPECT_EQ(target.nRuns, 1);
    EXPECT_FALSE(target.HasCommandHandler(3));
}

// Walks the menu bar and the toolbar in many states of the studio: whatever shows enabled must reach a
// target that carries it out. Commands gain handlers as the studio grows; the walk holds for all.
TEST_F(CommandTest, EveryEnabledMenuAndToolbarCommandIsCarriedOut) {
    std::vector<std::pair<QString, QAction*>> actions;
    for (QAction* pTop : frame->menuBar()->actions())
        if (pTop->menu())
            CollectActions(pTop->menu(), pTop->text() + " > ", actions);
    for (QAction* pAction : frame->ToolBar()->actions())
        if (!pAction->isSeparator())
            actions.emplace_back("toolbar " + pAction->toolTip(), pAction);
    ASSERT_GT(actions.size(), 60u);

    int nStates = 0;
    auto check = [&](const char* pszState) {
        ++nStates;
        frame->UpdateCommandUI();
        for (auto& [strPath, pAction] : actions) {
            if (!pAction->isEnabled())
                continue;
            const unsigned nID = pAction->data().toUInt();
            EXPECT_EQ(frame->CommandAction(nID), pAction) << strPath.toStdString() << " is not routed";
            EXPECT_TRUE(frame->HasCommandHandler(nID))
                << pszState << ": " << strPath.toStdString() << " is enabled and does nothing";
        }
    };

    QWidget* panes[] = {frame->GroupView(), frame->TagView(), frame->EventView()};
    for (int nLocal : {0, 1}) {
        g_bLocalMode = nLocal;
        for (int nMonitoring : {0, 1}) {
            g_bMonitoring = nMonitoring;
            for (QWidget* pPane : panes) {
                Activate(pPane);
                Doc().m_pSelectedNode = nullptr;
                check("nothing selected");
                for (CNode* pNode : AllNodes()) {
                    Doc().m_pSelectedNode = pNode;
                    check("a node selected");
                }
            }
        }
    }
    g_bMonitoring = 0;

    // Rows selected in the lists, a modified project, something on the clipboard, an empty project.
    AddLogRows(3);
    frame->EventView()->selectAll();
    frame->TagView()->selectAll();
    app.Document()->SetModified(true);
    auto* pData = new QMimeData;
    pData->setData(g_cfItem, QByteArray(4, '\0'));
    QGuiApplication::clipboard()->setMimeData(pData);
    for (QWidget* pPane : panes) {
        Activate(pPane);
        check("rows selected");
    }
    app.Document()->SetModified(false);
    app.Document()->OnNewDocument();
    check("an empty project");
    EXPECT_GT(nStates, 50);
}

TEST_F(CommandTest, LogCommandsReachTheEventLogFromEveryPane) {
    QWidget* panes[] = {frame->GroupView(), frame->TagView(), frame->EventView()};
    for (QWidget* pPane : panes) {
        SCOPED_TRACE(pPane->objectName().toStdString());
        CEventView& log = *frame->EventView();
        log.OnClearMessages();
        Activate(pPane);
        EXPECT_FALSE(Enabled(ID_CLEAR_MESSAGES)) << "an empty log has nothing to clear";
        EXPECT_FALSE(Enabled(ID_SAVE_LOG));
        AddLogRows(2);

        EXPECT_TRUE(Enabled(ID_LOG_ERRORS_ONLY));
        EXPECT_FALSE(frame->CommandAction(ID_LOG_ERRORS_ONLY)->isChecked());
        EXPECT_TRUE(frame->ExecuteCommand(ID_LOG_ERRORS_ONLY));
        EXPECT_TRUE(log.IsErrorsOnly());
        EXPECT_TRUE(frame->CommandAction(ID_LOG_ERRORS_ONLY)->isChecked());
        EXPECT_TRUE(frame->ExecuteCommand(ID_LOG_ERRORS_ONLY));
        EXPECT_FALSE(log.IsErrorsOnly());

        const std::size_t nDialogs = ui.dialogs.size();
        EXPECT_TRUE(frame->ExecuteCommand(ID_SAVE_LOG));
        EXPECT_EQ(ui.dialogs.size(), nDialogs + 1) << "Save Log asks for the file";

        EXPECT_TRUE(frame->ExecuteCommand(ID_CLEAR_MESSAGES));
        EXPECT_EQ(log.GetRowCount(), 0);
        EXPECT_FALSE(Enabled(ID_CLEAR_MESSAGES));
    }
}

TEST_F(CommandTest, PasteFollowsTheClipboardTheNodeAndThePane) {
    // The sample's nodes by role.
    CNode* pSerialDriver = nullptr;
    CNode* pNetWorkDriver = nullptr;
    for (CNode* pDriver : Doc().m_Drivers)
        (pDriver->GetPluginType() == PLUGIN_NETWORK ? pNetWorkDriver : pSerialDriver) = pDriver;
    ASSERT_TRUE(pSerialDriver && pNetWorkDriver);
    CNode* pSerialChannel = pSerialDriver->m_Children.at(0);
    CNode* pNetWorkChannel = pNetWorkDriver->m_Children.at(0);
    CNode* pDevice = pSerialChannel->m_Children.at(0);
    CNode* pGroup = nullptr;
    for (CNode* pNode : AllNodes())
        if (pNode->GetKind() == NODE_GROUP)
            pGroup = pNode;
    ASSERT_TRUE(pGroup);

    enum Pane { TREE, TAGS };
    struct Case {
        Pane pane;
        CNode* pNode;
        const char* pszFormat;
        bool bEnabled;
    };
    const Case cases[] = {
        {TREE, nullptr, g_cfDriver, true},
        {TREE, nullptr, g_cfDevice, false},
        {TREE, pNetWorkDriver, g_cfDriver, true},
        {TREE, pNetWorkDriver, g_cfNetWork, true},
        {TREE, pNetWorkDriver, g_cfSerialPort, false},
        {TREE, pSerialDriver, g_cfSerialPort, true},
        {TREE, pSerialDriver, g_cfNetWork, false},
        {TREE, pNetWorkChannel, g_cfDevice, true},
        {TREE, pNetWorkChannel, g_cfNetWork, true},
        {TREE, pNetWorkChannel, g_cfSerialPort, false},
        {TREE, pSerialChannel, g_cfSerialPort, true},
        {TREE, pSerialChannel, g_cfGroup, false},
        {TREE, pDevice, g_cfDevice, true},
        {TREE, pDevice, g_cfGroup, true},
        {TREE, pDevice, g_cfItem, true},
        {TREE, pDevice, g_cfDriver, false},
        {TREE, pGroup, g_cfGroup, true},
        {TREE, pGroup, g_cfItem, true},
        {TREE, pGroup, g_cfDevice, false},
        {TAGS, pDevice, g_cfItem, true},
        {TAGS, pGroup, g_cfItem, true},
        {TAGS, pDevice, g_cfGroup, false},
        {TAGS, pSerialChannel, g_cfItem, false},
        {TAGS, nullptr, g_cfItem, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.pane == TREE ? "tree " : "tag list ")
                     << (c.pNode ? c.pNode->m_strName.toStdString() : "none") << " " << c.pszFormat);
        auto* pData = new QMimeData;
        pData->setData(c.pszFormat, QByteArray(4, '\0'));
        QGuiApplication::clipboard()->setMimeData(pData);
        Activate(c.pane == TREE ? static_cast<QWidget*>(frame->GroupView()) : frame->TagView());
        Doc().m_pSelectedNode = c.pNode;
        EXPECT_EQ(RuleEnables(ID_EDIT_PASTE), c.bEnabled);
        EXPECT_EQ(frame->CanPasteInPane(c.pane == TREE ? static_cast<QWidget*>(frame->GroupView())
                                                       : frame->TagView()),
                  c.bEnabled);
    }
    QGuiApplication::clipboard()->clear();
    Activate(frame->GroupView());
    Doc().m_pSelectedNode = nullptr;
    EXPECT_FALSE(RuleEnables(ID_EDIT_PASTE)) << "an empty clipboard offers nothing";
}

TEST_F(CommandTest, SortObjectInstanceNumberNumbersEveryTypeInTreeOrder) {
    // The tags in tree order: a device's own tags, then its groups' tags.
    std::vector<CTag*> tags;
    for (CNode* pNode : AllNodes())
        if (pNode->GetKind() == NODE_DEVICE || pNode->GetKind() == NODE_GROUP)
            for (CTag* pTag : static_cast<CGroup*>(pNode)->m_Tags)
                tags.push_back(pTag);
    ASSERT_GT(tags.size(), 10u);
    // A tag far up its type's range, so that the sort has something to do.
    CTag* pFirst = tags.front();
    pFirst->ReleaseInstance();
    pFirst->m_nBacnetAddr = 900;
    pFirst->AssignInstance();
    ASSERT_EQ(pFirst->m_nBacnetAddr, 900);

    EXPECT_TRUE(Enabled(ID_SORT_INSTANCE_NUMBER));
    EXPECT_TRUE(frame->ExecuteCommand(ID_SORT_INSTANCE_NUMBER));
    EXPECT_TRUE(app.Document()->IsModified());
    std::map<int, int> next;
    for (CTag* pTag : tags) {
        EXPECT_EQ(pTag->m_nBacnetAddr, next[pTag->m_nBacnetType]++) << pTag->GetItemName().toStdString();
        EXPECT_TRUE(pTag->IsRegistered());
    }
}

// The build ships the three help documents in the program folder; each Help command opens its own.
TEST(HelpDocuments, TheBuildShipsThemAndTheHelpMenuOpensThem) {
    TemporaryProfile profile;
    RecordingUiServices ui;
    CStudioApp app;
    ASSERT_TRUE(app.InitInstance({SourceFolder() + "/samples/Sample.omx"}, ProgramFolder_()));
    const struct {
        unsigned nCommand;
        const char* pszFile;
    } documents[] = {{ID_HELP_CONTENTS, "Ombrelux-En.pdf"},
                     {ID_RELEASE_NOTE, "ReleaseNote-En.pdf"},
                     {ID_COMMUNICATION_MANUAL, "CommunicationManual-En.pdf"}};
    for (const auto& d : documents) {
        const QString strPath = ProgramFolder_() + "/Help/" + d.pszFile;
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << d.pszFile;
        EXPECT_TRUE(file.read(5).startsWith("%PDF-")) << d.pszFile;
        EXPECT_GT(file.size(), 2000) << d.pszFile;
        ui.documents.clear();
        EXPECT_TRUE(app.MainFrame()->ExecuteCommand(d.nCommand));
        EXPECT_EQ(ui.documents, std::vector<QString>{strPath});
    }
    EXPECT_TRUE(ui.messages.empty());

    // No program to show PDF files: the message says so and names the file, which is there.
    ui.documentsOpen = false;
    EXPECT_TRUE(app.MainFrame()->ExecuteCommand(ID_HELP_CONTENTS));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_NO_PDF_VIEWER));
    EXPECT_EQ(ui.messages[0].strText.toStdString(),
              "No program to show PDF files was found to open '" + ProgramFolder_().toStdString() +
                  "/Help/Ombrelux-En.pdf'.");
    app.ExitInstance();
}

} // namespace
