/*
 * Runs the main frame on a loaded project and checks how commands reach the user: menu texts,
 * keys, toolbar, availability, status panes, window placement and closing. Command state is
 * pulled, not pushed: a test changes the document or one of the global flags, UpdateCommandUI
 * carries the result into the actions, and the action is read afterwards. ExecuteCommand respects
 * the same availability and returns false for a refused command. Questions and file dialogs take
 * their answers from queues in the recording services, which also keep the messages in order.
 */
#include "event_view.h"
#include "main_frame.h"
#include "monitor_client.h"
#include "profile.h"
#include "group_view.h"
#include "languages.h"
#include "menu_table.h"
#include "tag_view.h"
#include "shell_support.h"
#include "studio_app.h"
#include "studio_document.h"

#include "doc.h"
#include "string_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <set>

namespace {

// The studio started on the sample project, with a temporary profile and program folder.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(folder.isValid());
        // The sample is opened in place, not copied, so the tests here save only through Save As
        // into the temporary folder.
        sample = SourceFolder() + "/samples/Sample.omx";
        ASSERT_TRUE(QFile::exists(sample));
        ASSERT_TRUE(app.InitInstance({sample}, folder.path()));
        frame = app.MainFrame();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override {
        // Both flags are process globals that outlive the fixture. They are reset here as well as
        // in the tests, since a failed ASSERT leaves a test early.
        g_bMonitoring = 0;
        g_bLocalMode = 0;
        app.Document()->SetModified(false);
        app.ExitInstance();
    }
    // Refreshes first, because an action keeps the state of the last update. An unknown command
    // fails the test and counts as disabled instead of being dereferenced.
    bool Enabled(unsigned nID) {
        frame->UpdateCommandUI();
        QAction* pAction = frame->CommandAction(nID);
        EXPECT_NE(pAction, nullptr) << nID;
        return pAction && pAction->isEnabled();
    }
    // What the command's rule says, whether or not a target carries the command out yet.
    bool RuleEnables(unsigned nID) {
        // With a CCmdUI passed along, the call asks for the command's state instead of carrying it
        // out. The answer is read from the CCmdUI, not from the action.
        CCmdUI ui(nID);
        frame->OnCmdMsg(nID, &ui);
        return ui.m_bEnabled;
    }
    bool Checked(unsigned nID) {
        frame->UpdateCommandUI();
        return frame->CommandAction(nID)->isChecked();
    }

    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
    QString sample;
    CStudioApp app;
    CMainFrame* frame = nullptr;
};

struct MenuItem {
    const char* path; // popup texts and the item text, joined by " > "
    // Literal numbers, so a renumbered command constant fails the comparison. An id may occur
    // twice (32787 and 32776 stand under Device and under Group), so only the path identifies an
    // item.
    unsigned id;
};

// Every item of the menu bar, in order.
const MenuItem MENU[] = {
    {"&File > &New\tCtrl+N", 57600},
    {"&File > &Open...\tCtrl+O", 57601},
    {"&File > &Save\tCtrl+S", 57603},
    {"&File > Save &As...", 57604},
    {"&File > Recent File", 57616},
    {"&File > E&xit", 57665},
    {"&Edit > New Driver...", 32779},
    {"&Edit > New Channel...", 32771},
    {"&Edit > New &Device...\tCtrl+D", 32772},
    {"&Edit > New Group...", 32780},
    {"&Edit > New Tag...", 32773},
    {"&Edit > Cu&t\tCtrl+X", 57635},
    {"&Edit > &Copy\tCtrl+C", 57634},
    {"&Edit > &Paste\tCtrl+V", 57637},
    {"&Edit > &Delete\tDel", 32775},
    {"&Edit > Batch Modify...", 32788},
    {"&Edit > Pr&operties...", 32774},
    {"&View > Item &Update Interval...", 32810},
    {"&View > Internal Tag...", 32802},
    {"&View > JS Script Editor...", 32822},
    {"&View > &Clear Messages", 32781},
    {"&View > Log &Errors Only", 32782},
    {"&View > Show Frame", 32794},
    {"&View > Frame Display Mode > HEX", 32812},
    {"&View > Frame Display Mode > ASCII", 32813},
    {"&View > Save Log...", 32811},
    {"&View > Bad Value > Unchanged", 32797},
    {"&View > Bad Value > Reset 0", 32795},
    {"&View > Language Setting...", 32817},
    {"&View > &Toolbar", 59392},
    {"&View > &Status Bar", 59393},
    {"&Tools > Monitor Mode > Local PC", 32818},
    {"&Tools > Monitor Mode > Remote GateWay", 32819},
    {"&Tools > Start Monitor", 32777},
    {"&Tools > Stop Monitor", 32778},
    {"&Tools > Device > Scan Tags", 32796},
    {"&Tools > Device > Export EXCEL...", 32787},
    {"&Tools > Device > Import EXCEL...", 32776},
    {"&Tools > Group > Export EXCEL...", 32787},
    {"&Tools > Group > Import EXCEL...", 32776},
    {"&Tools > Tag > Set 0", 32804},
    {"&Tools > Tag > Set 1", 32803},
    {"&Tools > Tag > Set Value...", 32805},
    {"BACnet Server > BACnet IP Setting...", 32784},
    {"BACnet Server > BACnet MSTP Setting...", 32835},
    {"BACnet Server > Sort Object Instance Number", 32793},
    {"BACnet Server > BACnet Characters Encoding > UTF-8", 32791},
    {"BACnet Server > BACnet Characters Encoding > Unicode", 32789},
    {"Web Server > Web Server...", 32785},
    {"Gateway > Setting...", 32821},
    {"Gateway > Download...", 32786},
    {"Gateway > Upload...", 32820},
    {"Gateway > Query History...", 63200},
    {"&Help > &Help Contents", 32783},
    {"&Help > Release Note...", 32814},
    {"&Help > Communication Manual...", 32816},
    {"&Help > &About Ombrelux...", 57664},
};

// Walks a popup depth first and appends its leaf items with their full path and the id kept in the
// action's data. A popup itself gives no entry, only a prefix: "&View > " becomes "&View > Bad
// Value > ", and its first item "&View > Bad Value > Unchanged".
void CollectMenu(QMenu* pMenu, const QString& prefix, std::vector<std::pair<QString, unsigned>>& out) {
    for (QAction* pAction : pMenu->actions()) {
        // The expected table lists neither separators nor hidden items; letting one through would
        // shift the comparisons after it.
        if (pAction->isSeparator() || !pAction->isVisible())
            continue;
        if (pAction->menu())
            CollectMenu(pAction->menu(), prefix + pAction->text() + " > ", out);
        else
            out.emplace_back(prefix + pAction->text(), pAction->data().toUInt());
    }
}

} // namespace

TEST_F(FrameTest, MenusToolbarAcceleratorsAndStatusBarCarryTheirIdsAndTexts) {
    std::vector<std::pair<QString, unsigned>> items;
    for (QAction* pTop : frame->menuBar()->actions())
        CollectMenu(pTop->menu(), pTop->text() + " > ", items);
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(items.size(), std::size(MENU));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The recent-file entry lists the project opened at start.
        if (MENU[i].id == ID_FILE_MRU_FILE1) {
            EXPECT_EQ(items[i].first,
                      "&File > &1 " + QDir::toNativeSeparators(QFileInfo(sample).absoluteFilePath()));
        } else {
            EXPECT_EQ(items[i].first, QString::fromUtf8(MENU[i].path));
        }
        EXPECT_EQ(items[i].second, MENU[i].id) << MENU[i].path;
    }

    const unsigned toolbar[] = {57600, 57601, 57603, 0,     32779, 32771, 32772, 32780,
                                32773, 32774, 0,     57635, 57634, 57637, 32775, 0,
                                32822, 0,     32777, 32778, 0,     32821, 32786, 32820};
    const QList<QAction*> buttons = frame->ToolBar()->actions();
    ASSERT_EQ(buttons.size(), static_cast<qsizetype>(std::size(toolbar)));
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (toolbar[i] == 0) {
            EXPECT_TRUE(buttons[i]->isSeparator()) << i;
        } else {
            EXPECT_EQ(buttons[i]->data().toUInt(), toolbar[i]) << i;
            EXPECT_FALSE(buttons[i]->icon().isNull()) << toolbar[i];
            EXPECT_FALSE(buttons[i]->toolTip().isEmpty()) << toolbar[i];
        }
    }
    EXPECT_FALSE(frame->ToolBar()->isMovable());

    const std::pair<unsigned, const char*> keys[] = {
        {57634, "Ctrl+C"},   {57634, "Ctrl+Ins"},  {57635, "Shift+Del"},     {57635, "Ctrl+X"},
        {57637, "Ctrl+V"},   {57637, "Shift+Ins"}, {57643, "Alt+Backspace"}, {57643, "Ctrl+Z"},
        {57600, "Ctrl+N"},   {57601, "Ctrl+O"},    {57603, "Ctrl+S"},        {57680, "F6"},
        {57681, "Shift+F6"}, {32775, "Del"},       {32772, "Ctrl+D"}};
    std::size_t nBound = 0;
    for (auto& [id, key] : keys) {
        QAction* pAction = frame->CommandAction(id);
        ASSERT_NE(pAction, nullptr) << id;
        EXPECT_TRUE(pAction->shortcuts().contains(QKeySequence(key))) << id << " " << key;
    }
    // All 15 pairs were looked up above, so a total of 15 over the frame's actions rules out a
    // further key.
    for (QAction* pAction : frame->actions())
        nBound += pAction->shortcuts().size();
    EXPECT_EQ(nBound, std::size(keys)) << "nothing is bound beyond the table";

    EXPECT_EQ(frame->CommandAction(ID_NEW_CHANNEL)->statusTip(), "Add Serial Port, NetWork etc.");
    EXPECT_EQ(frame->CommandAction(ID_NEW_CHANNEL)->toolTip(), "New Channel");
    frame->UpdateCommandUI();
    EXPECT_EQ(frame->StatusPane(0)->text(), "Ready");
    EXPECT_EQ(frame->StatusPane(1)->text().toStdString(),
              QStringLiteral("Total Items:%1").arg(g_nTagCount).toStdString());
    EXPECT_EQ(frame->StatusPane(2)->text(), "Valid Items:1024");
    EXPECT_EQ(frame->StatusPane(3)->text(), LoadString(IDS_STATUS_INFORMATION));
}

// The key a menu item shows after its tab, in the portable form (the German menus show "Strg+D" for
// Ctrl+D and "Entf" for Del).
QKeySequence ShownKey(const QString& strItem) {
    // Takes what follows the first tab and puts German key names into portable form: "Strg+D"
    // gives "Ctrl+D" and "Umschalt+Entf" gives "Shift+Del". English names pass unchanged.
    QString strKey = strItem.section(u'\t', 1);
    static const std::pair<const char*, const char*> GERMAN_KEYS[] = {
        {"Strg", "Ctrl"}, {"Umschalt", "Shift"}, {"Entf", "Del"}, {"Einfg", "Ins"}};
    for (const auto& [pszShown, pszPortable] : GERMAN_KEYS)
        strKey.replace(QLatin1String(pszShown), QLatin1String(pszPortable));
    return QKeySequence(strKey, QKeySequence::PortableText);
}

TEST_F(FrameTest, EveryKeyAMenuShowsIsInTheAcceleratorTableInBothLanguages) {
    // Keys are compared as portable strings paired with their command id, so a menu item showing
    // another command's key fails too.
    std::set<std::pair<unsigned, QString>> table;
    const auto* pTable =
        ombrelux::resources::FindMenuTable(ombrelux::resources::MenuTable::Accelerators, IDR_ACCEL_128);
    ASSERT_NE(pTable, nullptr);
    for (std::size_t n = 0; n < pTable->count; ++n)
        table.emplace(pTable->entries[n].id,
                      QKeySequence(QString::fromUtf8(pTable->entries[n].text)).toString(QKeySequence::PortableText));

    // Collects the menu again on each call, because ApplyLanguage changes the item texts between
    // the two runs.
    auto check = [&](const char* pszLanguage) {
        std::vector<std::pair<QString, unsigned>> items;
        for (QAction* pTop : frame->menuBar()->actions())
            CollectMenu(pTop->menu(), pTop->text() + " > ", items);
        int nShown = 0;
        for (const auto& [strItem, nID] : items) {
            if (!strItem.contains(u'\t'))
                continue;
            ++nShown;
            const QKeySequence key = ShownKey(strItem);
            EXPECT_TRUE(table.count({nID, key.toString(QKeySequence::PortableText)}))
                << pszLanguage << ": " << strItem.toStdString() << " shows a key that is not in the table";
            EXPECT_TRUE(frame->CommandAction(nID)->shortcuts().contains(key))
                << pszLanguage << ": " << strItem.toStdString();
        }
        // New, Open, Save, Device, Cut, Copy, Paste and Delete show a key. Without the count,
        // menus that had lost their key texts would pass with nothing checked.
        EXPECT_EQ(nShown, 8) << pszLanguage;
    };
    check("English");
    ResetLanguages();
    SetLanguageFolder(ProgramFolder_() + "/Lang/");
    SelectUiLanguage(1031);
    // 1031 is the Windows language id for German. If selecting it failed, the second run would
    // silently check the English menus again.
    ASSERT_EQ(GetUiLanguage(), 1031);
    frame->ApplyLanguage();
    check("German");
    // The language is process-wide state, so it is put back before the next test.
    ResetLanguages();
    frame->ApplyLanguage();
}

TEST_F(FrameTest, CtrlDOpensTheNewDeviceDialogOnAChannel) {
    CGroupView* tree = frame->GroupView();
    // COM1 sits under the second top-level node. The name is checked, so a rearranged sample stops
    // the test here.
    QTreeWidgetItem* pChannel = tree->topLevelItem(1)->child(0);
    ASSERT_EQ(pChannel->text(0), "COM1");
    tree->setCurrentItem(pChannel);
    // Qt lets a window's shortcut fire only while that window is active and the action is enabled,
    // hence the wait and the refresh before the key is sent.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    tree->setFocus();
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->CommandAction(ID_NEW_DEVICE)->isEnabled());
    QTest::keyClick(tree, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(ui.shownDialogs, std::vector<QString>{"DlgDevice"});
}

TEST_F(FrameTest, MonitoringGateLeavesOnlyTheEightCommands) {
    // With no tags Start Monitor is refused in any case, which would hide the effect of the flag.
    ASSERT_GT(g_nTagCount, 0);
    frame->EventView()->AddEvent(0, "a row");
    frame->EventView()->Flush();
    EXPECT_TRUE(RuleEnables(ID_START_MONITOR));
    EXPECT_FALSE(Enabled(ID_STOP_MONITOR));

    g_bMonitoring = 1;
    const QString strTotal = frame->StatusPane(1)->text();
    const std::set<unsigned> passing = {32778, 32781, 32794, 32802, 32803, 32804, 32805, 32811};
    frame->UpdateCommandUI();
    // Only refusals are checked for the whole table. A command that passes the gate still follows
    // its own rule, so three of the eight are asserted separately below.
    for (const MenuItem& item : MENU) {
        QAction* pAction = frame->CommandAction(item.id);
        if (!passing.count(item.id)) {
            EXPECT_FALSE(pAction->isEnabled()) << item.path;
        }
    }
    EXPECT_TRUE(RuleEnables(ID_STOP_MONITOR));
    EXPECT_TRUE(Enabled(ID_CLEAR_MESSAGES));
    EXPECT_TRUE(Enabled(ID_SAVE_LOG));
    EXPECT_FALSE(frame->ExecuteCommand(ID_FILE_NEW)) << "a refused command is not carried out";
    // Changes what the pane would show, so a refresh that still wrote it would be noticed; the
    // second call restores the count.
    AdjustTagCount(1);
    frame->UpdateCommandUI();
    EXPECT_EQ(frame->StatusPane(1)->text(), strTotal) << "status panes keep their texts";
    AdjustTagCount(-1);

    g_bMonitoring = 0;
    for (unsigned nID : {ID_FILE_NEW, ID_FILE_OPEN, ID_APP_EXIT, ID_SORT_INSTANCE_NUMBER})
        EXPECT_TRUE(Enabled(nID)) << nID;
    EXPECT_TRUE(RuleEnables(ID_START_MONITOR));
    EXPECT_FALSE(RuleEnables(ID_STOP_MONITOR));
}

TEST_F(FrameTest, AvailabilityFollowsModeTagsAndSelection) {
    struct Case {
        // Value for g_bLocalMode; the fields after bTags are the answers expected for that mode
        // and tag state.
        int nLocal;
        bool bTags;
        bool bWebServer, bDownload, bSetting, bUpload, bStart, bSort;
    };
    const Case cases[] = {
        {1, true, true, false, false, false, true, true},
        {0, true, false, true, true, true, true, true},
        {0, false, false, true, true, false, false, false},
    };
    const int nTags = g_nTagCount;
    for (const Case& c : cases) {
        // Read across the three cases: Web Server needs local mode, Download and Setting need
        // remote mode, Start and Sort need tags, and Upload needs both remote mode and tags.
        g_bLocalMode = c.nLocal;
        // AdjustTagCount adds a difference, so the negated count brings the total to 0. It stays
        // there for later rows, so cases without tags have to come last.
        if (!c.bTags)
            AdjustTagCount(-g_nTagCount);
        EXPECT_EQ(RuleEnables(ID_WEB_SERVER), c.bWebServer) << c.nLocal;
        EXPECT_EQ(RuleEnables(ID_DOWNLOAD), c.bDownload);
        EXPECT_EQ(RuleEnables(ID_GATEWAY_SETTING), c.bSetting);
        EXPECT_EQ(RuleEnables(ID_UPLOAD), c.bUpload);
        EXPECT_EQ(RuleEnables(ID_START_MONITOR), c.bStart);
        EXPECT_EQ(RuleEnables(ID_SORT_INSTANCE_NUMBER), c.bSort);
        EXPECT_EQ(Checked(ID_MODE_LOCAL_PC), c.nLocal == 1);
        EXPECT_EQ(Checked(ID_MODE_REMOTE_GATEWAY), c.nLocal == 0);
    }
    AdjustTagCount(nTags - g_nTagCount);

    // Export on a channel, not on a driver; each new-node command under the node kind above it.
    CDoc& doc = app.Document()->Doc();
    CNode* pDriver = doc.m_Drivers.at(0);
    // The rules read the selected node from the document, so setting it there is enough and the
    // tree is left alone.
    doc.m_pSelectedNode = pDriver;
    EXPECT_TRUE(Enabled(ID_NEW_CHANNEL));
    EXPECT_FALSE(Enabled(ID_NEW_DEVICE));
    EXPECT_FALSE(Enabled(ID_EXPORT_EXCEL));
    ASSERT_FALSE(pDriver->m_Children.isEmpty());
    doc.m_pSelectedNode = pDriver->m_Children.at(0);
    EXPECT_TRUE(Enabled(ID_NEW_DEVICE));
    EXPECT_FALSE(Enabled(ID_NEW_CHANNEL));
    EXPECT_TRUE(Enabled(ID_EXPORT_EXCEL));
    EXPECT_FALSE(Enabled(ID_NEW_TAG));

    // Save follows the modified flag, Save As the drivers; the document's switches change the project.
    EXPECT_FALSE(Enabled(ID_FILE_SAVE));
    EXPECT_TRUE(Checked(ID_FRAME_HEX));
    // The display mode is stored in the project, so this one command both moves the check mark and
    // enables Save.
    EXPECT_TRUE(frame->ExecuteCommand(ID_FRAME_ASCII));
    EXPECT_TRUE(Checked(ID_FRAME_ASCII));
    EXPECT_FALSE(Checked(ID_FRAME_HEX));
    EXPECT_TRUE(Enabled(ID_FILE_SAVE));
    EXPECT_TRUE(Enabled(ID_FILE_SAVE_AS));
    EXPECT_TRUE(frame->ExecuteCommand(ID_MODE_LOCAL_PC));
    EXPECT_EQ(g_bLocalMode, 1);
    g_bMonitoring = 1;
    EXPECT_FALSE(frame->ExecuteCommand(ID_MODE_REMOTE_GATEWAY)) << "not while monitoring";
    EXPECT_EQ(g_bLocalMode, 1);
    g_bMonitoring = 0;
}

// Show Frame shows its switch as a check mark, also while monitoring (when the runtime's lines are
// what the user looks for).
TEST_F(FrameTest, ShowFrameShowsItsSwitchAsACheckMark) {
    for (const int nMonitoring : {0, 1}) {
        g_bMonitoring = nMonitoring;
        // The first state is not assumed: two executions per round return to it, so the check
        // after the loop still sees the default.
        const bool bBefore = Checked(ID_SHOW_FRAME);
        EXPECT_TRUE(frame->ExecuteCommand(ID_SHOW_FRAME)) << nMonitoring;
        EXPECT_NE(Checked(ID_SHOW_FRAME), bBefore) << nMonitoring;
        EXPECT_TRUE(frame->ExecuteCommand(ID_SHOW_FRAME)) << nMonitoring;
        EXPECT_EQ(Checked(ID_SHOW_FRAME), bBefore) << nMonitoring;
    }
    g_bMonitoring = 0;
    EXPECT_TRUE(Checked(ID_SHOW_FRAME)) << "on by default";
}

TEST_F(FrameTest, StatusPaneDoubleClickSwitchesTheModeUnlessMonitoring) {
    // Local mode starts at 0, and each accepted double click flips it: 0 to 1 here, back to 0 by
    // the mouse event below.
    frame->OnStatusPaneDoubleClick(1);
    EXPECT_EQ(g_bLocalMode, 1);
    EXPECT_TRUE(Checked(ID_MODE_LOCAL_PC));
    // The fallback -99 differs from the expected value, so a missing profile entry fails.
    EXPECT_EQ(GetProfileInt("Setting", "LocalMode", -99), 1);
    g_bMonitoring = 1;
    frame->OnStatusPaneDoubleClick(1);
    EXPECT_EQ(g_bLocalMode, 1) << "refused while monitoring";
    g_bMonitoring = 0;
    // A real mouse event also covers the way from the pane's label to the handler, which the
    // direct calls skip.
    QTest::mouseDClick(frame->StatusPane(1), Qt::LeftButton);
    EXPECT_EQ(g_bLocalMode, 0);
    QTest::mouseDClick(frame->StatusPane(3), Qt::LeftButton);
    ASSERT_EQ(ui.urls.size(), 1u);
    EXPECT_EQ(ui.urls[0].toString(), LoadString(IDS_WEB_ADDRESS));
}

TEST_F(FrameTest, PlacementIsSavedAndRestored) {
    QApplication::processEvents(); // the window system's answer to the start-up's maximising
    frame->showNormal();
    QApplication::processEvents();
    frame->setGeometry(40, 50, 700, 500);
    QApplication::processEvents();
    frame->InnerSplitter()->setSizes({150, 500});
    frame->OuterSplitter()->setSizes({300, 150});
    frame->ToolBar()->hide();
    // Splitters fit requested sizes to the room they have, so the sizes they settled on are read
    // back and compared, not 150 and 300.
    const int nDevices = frame->InnerSplitter()->sizes()[0];
    const int nEvents = frame->OuterSplitter()->sizes()[0];
    frame->SaveWindowPlacement();
    {
        auto value = [](const char* key) { return GetProfileInt("Main Window", key, -99); };
        EXPECT_EQ(value("State"), 0);
        EXPECT_EQ(value("cx"), 700);
        EXPECT_EQ(value("cy"), 500);
        EXPECT_EQ(value("Devices"), nDevices);
        EXPECT_EQ(value("Events"), nEvents);
        EXPECT_EQ(value("Toolbar"), 0);
        EXPECT_EQ(value("Status Bar"), 1);
    }
    // Bar and inner splitter are moved away from the saved state, as otherwise a load that did
    // nothing would pass for them.
    frame->ToolBar()->show();
    frame->InnerSplitter()->setSizes({300, 350});
    frame->LoadWindowPlacement();
    QApplication::processEvents();
    EXPECT_EQ(frame->geometry().size(), QSize(700, 500));
    EXPECT_EQ(frame->InnerSplitter()->sizes()[0], nDevices);
    EXPECT_EQ(frame->OuterSplitter()->sizes()[0], nEvents);
    EXPECT_TRUE(frame->ToolBar()->isVisible()) << "a zero leaves the bar as it is";

    frame->showMaximized();
    QApplication::processEvents();
    frame->SaveWindowPlacement();
    // State is 1 when maximised and 0 when normal. The size written remains the normal one, so
    // that leaving the maximised state has a size to return to.
    EXPECT_EQ(GetProfileInt("Main Window", "State", -99), 1);
    EXPECT_EQ(GetProfileInt("Main Window", "cx", -99), 700) << "the normal size stays as saved";
}

// Counts the writes the queue sends.
class CountingClient : public IMonitorClient {
public:
    int Read(const std::string&, const std::vector<std::string>&,
             std::vector<ombrelux::webservice::ItemReading>&) override {
        return 1;
    }
    int GetAlarmList(const std::string&, int, std::vector<ombrelux::webservice::AlarmEntry>&) override {
        return 1;
    }
    int Write(const std::string&, const std::string&, const std::string&,
              std::vector<ombrelux::webservice::WrittenItem>&) override {
        ++nWrites;
        return 0;
    }
    // Atomic, because the test polls it while the queue may be writing from its own thread.
    std::atomic<int> nWrites{0};
};

TEST_F(FrameTest, CloseCancelledAtTheSaveQuestionKeepsTheWriteQueue) {
    ASSERT_TRUE(app.m_MonitorQueue.IsRunning());
    app.Document()->SetModified(true);
    ui.answers.push_back(IUiServices::IDCANCEL);
    // close() returns false when the close event is refused. Stopping the queue before the
    // question was answered would show below as a queue that no longer runs.
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, IDS_SAVE_CHANGES);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(app.m_MonitorQueue.IsRunning());
    CountingClient client;
    // The queue gets only a pointer, so the client has to live until the write is sent; the wait
    // below and the stopped queue at the end see to that.
    app.m_MonitorQueue.AddWriteRequest("Modbus.COM1.Boiler.Setpoint", "21", &client);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.nWrites == 1; }, 20000)) << "the write is sent";

    // A close that goes on stops the queue.
    ui.answers.push_back(IUiServices::IDNO);
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(app.m_MonitorQueue.IsRunning());
}

TEST_F(FrameTest, FileCommandsOpenSaveAndRememberProjects) {
    CDoc& doc = app.Document()->Doc();
    const qsizetype nDrivers = doc.m_Drivers.size();
    ASSERT_GT(nDrivers, 0);
    ASSERT_GT(frame->GroupView()->topLevelItemCount(), 0) << "the tree shows the project";

    // Save As a copy, then New (asks nothing: nothing changed), then open the copy from the recent list.
    const QString strCopy = folder.path() + "/copy.omx";
    ui.fileNames.push_back(strCopy);
    EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
    ASSERT_TRUE(QFile::exists(strCopy));
    // The newest project comes first, in the list and as File1 in the profile, with its absolute
    // path.
    EXPECT_EQ(app.m_RecentFiles.first(), QFileInfo(strCopy).absoluteFilePath());
    EXPECT_EQ(GetProfileString("Recent File List", "File1", ""), QFileInfo(strCopy).absoluteFilePath());
    EXPECT_TRUE(frame->windowTitle().startsWith("copy - Ombrelux"));

    frame->ExecuteCommand(ID_FILE_NEW);
    EXPECT_TRUE(doc.m_Drivers.isEmpty());
    EXPECT_EQ(frame->GroupView()->topLevelItemCount(), 0);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(Enabled(ID_FILE_MRU_FILE1));
    frame->ExecuteCommand(ID_FILE_MRU_FILE1);
    EXPECT_EQ(doc.m_Drivers.size(), nDrivers);
    EXPECT_EQ(app.Document()->GetPathName(), QFileInfo(strCopy).absoluteFilePath());

    // A modified project asks before it is replaced; Cancel keeps it.
    app.Document()->SetModified(true);
    ui.answers.push_back(IUiServices::IDCANCEL);
    frame->ExecuteCommand(ID_FILE_NEW);
    // Messages are not cleared in this test, so each later failure expects one more and looks at
    // the last index.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, IDS_SAVE_CHANGES);
    EXPECT_EQ(doc.m_Drivers.size(), nDrivers);

    // A file that cannot be read is reported and the project stays.
    app.Document()->SetModified(false);
    QFile bad(folder.path() + "/bad.omx");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Well-formed XML under another root element, so it is the content and not the syntax that is
    // refused.
    bad.write("<NotAProject/>");
    bad.close();
    ui.fileNames.push_back(bad.fileName());
    frame->ExecuteCommand(ID_FILE_OPEN);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].nStringId, IDS_OPEN_PROJECT_FAILED);
    EXPECT_EQ(doc.m_Drivers.size(), nDrivers);

    // Help documents come from the program folder's Help folder; this one has none, which is reported.
    frame->ExecuteCommand(ID_HELP_CONTENTS);
    EXPECT_TRUE(ui.documents.empty());
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[2].nStringId, IDS_HELP_DOCUMENT_MISSING);
    // The message names the full path, joined from the folder given to InitInstance, so the user
    // can see where the document was expected.
    EXPECT_TRUE(ui.messages[2].strText.contains(QDir(folder.path()).filePath("Help/Ombrelux-En.pdf")));
}
