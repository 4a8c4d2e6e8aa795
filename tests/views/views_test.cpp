// The project tree and the tag list in the studio, on the sample project: what they show, how they
// follow the document, and every command they carry.
#include "dlg_device.h"
#include "dlg_group.h"
#include "dlg_tag.h"
#include "dlg_update_interval.h"
#include "event_view.h"
#include "group_view.h"
#include "icons.h"
#include "main_frame.h"
#include "shell_support.h"
#include "studio_app.h"
#include "studio_document.h"
#include "tag_view.h"

#include "clipboard.h"
#include "clipboard_io.h"
#include "doc.h"
#include "profile.h"
#include "program_folder.h"
#include "string_table.h"
#include "tag_list_file.h"
#include "text_helpers.h"
#include "xls_workbook.h"

#include "testkit/StandInGateway.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Readable test output for texts.
void PrintTo(const QString& text, std::ostream* pOut) {
    *pOut << '"' << text.toStdString() << '"';
}

namespace {

// Keeps the order of the tags it is given, so the sort tests can compare its result directly with
// an ordered list of names.
QStringList Texts(const std::vector<CTag*>& tags) {
    QStringList names;
    for (const CTag* pTag : tags)
        names << pTag->m_strName;
    return names;
}

// The studio on the sample project, shown, with a temporary profile and program folder.
class ViewsTest : public ::testing::Test {
protected:
    // Each test starts a studio of its own. The application object has to exist before the
    // clipboard is touched, because QGuiApplication owns the clipboard. A failed ASSERT here makes
    // gtest skip the test body, while TearDown still runs.
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(folder.isValid());
        // The clipboard outlives a single test. Content left from an earlier one would switch
        // Paste on where a test expects it off.
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(app.InitInstance({SourceFolder() + "/samples/Sample.omx"}, ProgramFolder_()));
        frame = app.MainFrame();
        ASSERT_NE(frame, nullptr);
        frame->resize(1100, 700);
        frame->show();
        // Lets the show and resize events through, so that the panes have their real geometry
        // before a test asks for item rectangles or sends mouse clicks.
        QApplication::processEvents();
        tree = frame->GroupView();
        tags = frame->TagView();
        doc = &app.Document()->Doc();
    }
    void TearDown() override {
        // The flag is global and outlives the fixture. A test that stops at a failed ASSERT while
        // monitoring would otherwise hand it on to the next one.
        g_bMonitoring = 0;
        // Most tests leave the document changed. The flag goes down before ExitInstance, so that
        // the studio closes with nothing marked as unsaved.
        app.Document()->SetModified(false);
        app.ExitInstance();
        QGuiApplication::clipboard()->clear();
    }

    // The tree item of a node named by its path of names ("Modbus/COM1/Boiler").
    QTreeWidgetItem* Item(const QString& strPath) {
        QTreeWidgetItem* pItem = nullptr;
        // Goes down one level per part: for "Modbus/COM1" it looks for Modbus among the top-level
        // items, then for COM1 among its children. The comparison is exact, letter case included,
        // and the first match among the siblings wins.
        for (const QString& strName : strPath.split(u'/')) {
            QTreeWidgetItem* pFound = nullptr;
            const int nCount = pItem ? pItem->childCount() : tree->topLevelItemCount();
            for (int i = 0; i < nCount && !pFound; ++i) {
                QTreeWidgetItem* pChild = pItem ? pItem->child(i) : tree->topLevelItem(i);
                if (pChild->text(0) == strName)
                    pFound = pChild;
            }
            // A missing part at any level ends the search with null. Tests use this both ways: to
            // see that a node has arrived and that one has gone.
            if (!pFound)
                return nullptr;
            pItem = pFound;
        }
        return pItem;
    }
    // Selects the node and makes the tree the active pane, so that a command run next acts on the
    // node and not on tags. An unknown path is recorded as a failure and gives null, but the test
    // goes on.
    CNode* Select(const QString& strPath) {
        QTreeWidgetItem* pItem = Item(strPath);
        EXPECT_NE(pItem, nullptr) << strPath.toStdString();
        if (!pItem)
            return nullptr;
        tree->setCurrentItem(pItem);
        // OnNextPane takes the pane being left. The order is tree, tag list, event view and back
        // to the tree, so leaving the event view activates the tree and leaving the tree, as
        // ActivateTagList does, activates the tag list.
        frame->OnNextPane(frame->EventView()); // the tree is the active pane
        return tree->ItemNode(pItem);
    }
    void ActivateTagList() { frame->OnNextPane(tree); }
    // The actions hold the state of their last update. Without UpdateCommandUI the answer could
    // belong to an earlier selection or clipboard.
    bool Enabled(unsigned nID) {
        frame->UpdateCommandUI();
        return frame->CommandAction(nID)->isEnabled();
    }
    // The tree as indented lines.
    QStringList TreeLines() {
        QStringList lines;
        // The iterator visits a parent before its children, so the lines come out in the order
        // shown on screen. The indent is two spaces per ancestor: Boiler has two, Modbus and COM1,
        // and gets four.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            int nDepth = 0;
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
                ++nDepth;
            lines << QString(nDepth * 2, u' ') + (*it)->text(0);
        }
        return lines;
    }
    QStringList ShownNames() { return Texts(tags->Model().ShownTags()); }
    // Replaces the selection with the named rows. The focus moves only when strCurrent is given,
    // so a test can set selection and focus apart from each other.
    void SelectRows(const QStringList& names, const QString& strCurrent = {}) {
        tags->clearSelection();
        for (const QString& strName : names) {
            const int nRow = RowOf(strName);
            // The index names column 0 only; the Rows flag widens it to the full row, and Select
            // adds to the rows chosen so far in this loop.
            tags->selectionModel()->select(tags->Model().index(nRow, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // NoUpdate moves the current cell without changing the rows selected above.
        if (!strCurrent.isEmpty())
            tags->selectionModel()->setCurrentIndex(tags->Model().index(RowOf(strCurrent), 0),
                                                    QItemSelectionModel::NoUpdate);
    }
    // The row is that of the present sort order and goes stale with the next sort, paste or
    // import, so tests ask for it again instead of keeping it. An unknown name gives -1.
    int RowOf(const QString& strName) {
        for (int i = 0; i < tags->Model().rowCount(); ++i)
            if (tags->Model().TagAt(i)->m_strName == strName)
                return i;
        return -1;
    }
    // The point is relative to the viewport, which is why the tests send their clicks to
    // tags->viewport() and not to the view itself.
    QPoint CellCenter(int nRow, int nColumn) {
        return tags->visualRect(tags->Model().index(nRow, nColumn)).center();
    }

    // Members are built in this order and destroyed in reverse. The profile, the recording
    // services and the folder therefore exist before app and are still there while it is
    // destroyed.
    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
    CStudioApp app;
    // These four point into objects reached through app, and the fixture frees none of them. They
    // are null until SetUp fills them.
    CMainFrame* frame = nullptr;
    CGroupView* tree = nullptr;
    CTagView* tags = nullptr;
    CDoc* doc = nullptr;
};

// The seven tags of Boiler itself, without those of its group Pumps, in the order the list has
// before any header is clicked.
const QStringList BOILER_BY_NAME = {"Burner", "Flame",      "ReturnTemp", "Setpoint",
                                    "Stage",  "StatusWord", "SupplyTemp"};

// ---- project tree

TEST_F(ViewsTest, TreeShowsTheSampleAndTheTagListFollowsTheSelection) {
    EXPECT_EQ(TreeLines(),
              QStringList({"BACnet", "  Network", "    Controller", "      Schedule", "Modbus", "  COM1",
                           "    Boiler", "      Pumps", "    Chiller", "OPC", "  Server", "    Plant"}));
    // The first item is selected: a driver shows no tags.
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    // The tree and the document each hold a selection; the tag list and the commands depend on the
    // two staying equal.
    EXPECT_EQ(doc->m_pSelectedNode, tree->ItemNode(tree->topLevelItem(0)));
    EXPECT_TRUE(tree->currentItem()->font(0).bold());
    EXPECT_EQ(tags->Model().rowCount(), 0);

    // Boiler shows 7 rows although its group Pumps holds 3 more, so a count of 10 would mean that
    // the list had gone down into groups. Channels and drivers hold no tags and show none.
    const struct {
        const char* path;
        int rows;
    } cases[] = {{"Modbus/COM1/Boiler", 7},
                 {"Modbus/COM1/Boiler/Pumps", 3},
                 {"Modbus/COM1", 0},
                 {"BACnet/Network/Controller", 4},
                 {"OPC", 0}};
    for (const auto& c : cases) {
        CNode* pNode = Select(QString::fromLatin1(c.path));
        EXPECT_EQ(doc->m_pSelectedNode, pNode) << c.path;
        EXPECT_EQ(tags->Model().rowCount(), c.rows) << c.path << ": a device lists its own tags only";
        EXPECT_TRUE(tree->currentItem()->font(0).bold()) << c.path;
    }
    // Controller was selected, and so bold, in the fourth case. Checking it after the move to OPC
    // shows that the bold face is also taken away again.
    EXPECT_FALSE(Item("BACnet/Network/Controller")->font(0).bold()) << "only the selection is bold";
}

TEST_F(ViewsTest, CutADeviceAndPasteItOnAChannel) {
    // The total is compared relative to its start value: the cut takes 7 own tags, 3 of Pumps and
    // 1 status tag, 11 in all. The paste brings back 10, which leaves the total one short.
    const int nCount = g_nTagCount;
    Select("Modbus/COM1/Boiler");
    ASSERT_TRUE(Enabled(ID_EDIT_CUT));
    ASSERT_TRUE(frame->ExecuteCommand(ID_EDIT_CUT));
    EXPECT_EQ(Item("Modbus/COM1/Boiler"), nullptr);
    EXPECT_NE(tags->Model().rowCount(), 7);
    EXPECT_EQ(g_nTagCount, nCount - 11) << "its own tags, those of its group and the status tag";
    // Each kind of content has its own clipboard format. Here it must be the device format,
    // because Paste is offered according to what the clipboard holds and what is selected.
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(g_cfDevice)));

    // The cut has taken away the selected node, so the target has to be chosen before the paste.
    Select("Modbus/COM1");
    ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
    ASSERT_TRUE(frame->ExecuteCommand(ID_EDIT_PASTE));
    QTreeWidgetItem* pBoiler = Item("Modbus/COM1/Boiler");
    ASSERT_NE(pBoiler, nullptr);
    EXPECT_NE(Item("Modbus/COM1/Boiler/Pumps"), nullptr) << "the device comes back with its groups";
    EXPECT_EQ(tree->currentItem(), pBoiler);
    EXPECT_EQ(tags->Model().rowCount(), 7);
    EXPECT_EQ(g_nTagCount, nCount - 1) << "the status tag comes back with the next save";
    EXPECT_TRUE(app.Document()->IsModified());
}

TEST_F(ViewsTest, PasteTargetsAllowedAndRefused) {
    // A node may be pasted on a parent that takes its kind, or on a node of its own kind, where it
    // becomes a sibling: Boiler copied onto Chiller lands in COM1. A channel must also suit the
    // driver: Network goes to OPC but not to Modbus. A taken name gets a number or the next one,
    // so Boiler gives Boiler1 and COM1 gives COM2, while Pumps keeps its name under Chiller, where
    // it is free.
    const struct {
        const char* copy;
        const char* target;
        const char* added; // the new node's path, or empty when the paste is refused
    } cases[] = {
        {"Modbus/COM1/Boiler", "Modbus/COM1", "Modbus/COM1/Boiler1"},
        {"Modbus/COM1/Boiler", "Modbus/COM1/Chiller", "Modbus/COM1/Boiler1"},
        {"Modbus/COM1/Boiler", "Modbus", ""},
        {"Modbus/COM1/Boiler", "Modbus/COM1/Boiler/Pumps", ""},
        {"Modbus/COM1/Boiler/Pumps", "Modbus/COM1/Chiller", "Modbus/COM1/Chiller/Pumps"},
        {"Modbus/COM1/Boiler/Pumps", "Modbus/COM1/Boiler/Pumps", "Modbus/COM1/Boiler/Pumps1"},
        {"Modbus/COM1/Boiler/Pumps", "Modbus/COM1", ""},
        {"Modbus/COM1", "Modbus", "Modbus/COM2"},
        {"Modbus/COM1", "OPC", ""},
        {"BACnet/Network", "OPC/Server", "OPC/Network"},
        {"BACnet/Network", "Modbus/COM1", ""},
    };
    for (const auto& c : cases) {
        Select(QString::fromLatin1(c.copy));
        ASSERT_TRUE(frame->ExecuteCommand(ID_EDIT_COPY)) << c.copy;
        Select(QString::fromLatin1(c.target));
        // The first character of an empty text is 0, so an empty path in the table means that the
        // paste is refused.
        const bool bAllowed = *c.added != 0;
        EXPECT_EQ(Enabled(ID_EDIT_PASTE), bAllowed) << c.copy << " on " << c.target;
        if (!bAllowed)
            continue;
        ASSERT_TRUE(frame->ExecuteCommand(ID_EDIT_PASTE));
        QTreeWidgetItem* pAdded = Item(QString::fromLatin1(c.added));
        ASSERT_NE(pAdded, nullptr) << c.copy << " on " << c.target << "\n"
                                   << TreeLines().join(u'\n').toStdString();
        // The paste leaves the new node selected. The delete that follows takes no path and relies
        // on this; with another node selected it would remove part of the sample.
        EXPECT_EQ(tree->currentItem(), pAdded) << c.added;
        // Take it out again, so that every case starts from the sample.
        ASSERT_TRUE(frame->ExecuteCommand(ID_DELETE));
        EXPECT_EQ(Item(QString::fromLatin1(c.added)), nullptr);
    }
}

TEST_F(ViewsTest, NewGroupAndPropertiesOpenTheNodeDialogs) {
    // Plays the user for every dialog the studio opens. OnOK is called as the button would, so the
    // dialog's own checks run, and result() tells whether they passed. A dialog of another kind is
    // rejected.
    ui.dialogHandler = [](QDialog& dialog) {
        auto* pGroup = qobject_cast<CDlgGroup*>(&dialog);
        if (!pGroup)
            return int(QDialog::Rejected);
        // One handler serves both steps of the test: IsNew is true for the group being created and
        // false when Properties opens an existing one.
        pGroup->m_pName->setText(pGroup->IsNew() ? QStringLiteral("Fans") : QStringLiteral("Circulation"));
        pGroup->OnOK();
        return pGroup->result();
    };
    Select("Modbus/COM1/Boiler");
    ASSERT_TRUE(Enabled(ID_NEW_GROUP));
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_GROUP));
    ASSERT_NE(Item("Modbus/COM1/Boiler/Fans"), nullptr);
    EXPECT_EQ(tree->currentItem(), Item("Modbus/COM1/Boiler/Fans"));

    Select("Modbus/COM1/Boiler/Pumps");
    // Creating Fans has already marked the document as changed. The flag is cleared so that the
    // check below can only be met by the rename.
    app.Document()->SetModified(false);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_NE(Item("Modbus/COM1/Boiler/Circulation"), nullptr) << TreeLines().join(u'\n').toStdString();
    EXPECT_TRUE(app.Document()->IsModified());
    // Nothing selected: no properties.
    doc->SelectNode(nullptr);
    // The selection is taken away through the document, not the tree, and the command has to
    // notice that too.
    EXPECT_FALSE(Enabled(ID_PROPERTIES));
}

TEST_F(ViewsTest, SiblingsFollowTheirNamesLetterCaseAsideAlsoAfterARename) {
    // Used up from the front, one name per dialog: the first three name new groups, Zeta then
    // renames beta, and Zone renames the device Boiler.
    QStringList names = {"beta", "Alpha", "gamma", "Zeta", "Zone"};
    ui.dialogHandler = [&names](QDialog& dialog) {
        // takeFirst needs a non-empty list. One dialog more than planned is rejected here instead
        // of reading past the names.
        if (names.isEmpty())
            return int(QDialog::Rejected);
        if (auto* pGroup = qobject_cast<CDlgGroup*>(&dialog)) {
            pGroup->m_pName->setText(names.takeFirst());
            pGroup->OnOK();
        } else if (auto* pDevice = qobject_cast<CDlgDevice*>(&dialog)) {
            pDevice->m_pName->setText(names.takeFirst());
            pDevice->OnOK();
        }
        return dialog.result();
    };
    for (int i = 0; i < 3; ++i) {
        // Creating a group selects it, so the device has to be selected again before the next New
        // Group.
        Select("Modbus/COM1/Boiler");
        ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_GROUP));
    }
    // Looks the parent up by its path at each call, so no item pointer is kept across a rename
    // that may move or replace items.
    auto children = [this](const QString& strPath) {
        QStringList texts;
        for (int i = 0; i < Item(strPath)->childCount(); ++i)
            texts << Item(strPath)->child(i)->text(0);
        return texts;
    };
    // Plain character order would put capitals first and give Alpha, Pumps, beta, gamma. With
    // letter case set aside, beta and gamma come before Pumps.
    EXPECT_EQ(children("Modbus/COM1/Boiler"), QStringList({"Alpha", "beta", "gamma", "Pumps"}));

    // Renamed through Properties, a group and a device take their new places; the device keeps its
    // groups shown and the renamed node stays selected.
    Select("Modbus/COM1/Boiler/beta");
    QTest::keyClick(tree, Qt::Key_Return);
    // beta becomes Zeta and moves from second to last place, so the rename has to sort the
    // siblings again and not just change the text.
    EXPECT_EQ(children("Modbus/COM1/Boiler"), QStringList({"Alpha", "gamma", "Pumps", "Zeta"}));
    EXPECT_EQ(tree->currentItem(), Item("Modbus/COM1/Boiler/Zeta"));
    Select("Modbus/COM1/Boiler");
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(children("Modbus/COM1"), QStringList({"Chiller", "Zone"}));
    EXPECT_EQ(tree->currentItem(), Item("Modbus/COM1/Zone"));
    // A tree item taken out and put back at a new place loses its expanded state in Qt, so a move
    // has to restore it.
    EXPECT_TRUE(Item("Modbus/COM1/Zone")->isExpanded());
    EXPECT_EQ(tags->Model().rowCount(), 7);
}

TEST_F(ViewsTest, MonitoringChangesTheDriverIconsAndOnlyEnterOpensProperties) {
    doc->SetGatewayIP("127.0.0.1:9"); // nothing answers there
    // QIcon has no comparison of its own, so the icons are drawn at 16 by 16 and compared pixel by
    // pixel.
    auto icon = [](const QIcon& i) { return i.pixmap(16, 16).toImage(); };
    // True when each driver shows the given image, 0 at rest and 1 while monitoring. The count at
    // the end keeps a tree without drivers from passing, since the loop would then find no
    // difference.
    auto driverIcons = [&](int nImage) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (icon(tree->topLevelItem(i)->icon(0)) != icon(TreeIcon(nImage)))
                return false;
        return tree->topLevelItemCount() == 3;
    };
    EXPECT_TRUE(driverIcons(0));
    ASSERT_TRUE(frame->ExecuteCommand(ID_START_MONITOR));
    ASSERT_TRUE(g_bMonitoring);
    EXPECT_TRUE(driverIcons(1));

    // While monitoring a double-click opens nothing; Enter opens the dialog with monitoring paused, in
    // the tree as in the tag list.
    std::vector<int> monitoringInDialog;
    // Records the monitoring flag at the moment a dialog opens, which cannot be seen afterwards
    // because monitoring has resumed by then. Rejecting leaves the project unchanged.
    ui.dialogHandler = [&](QDialog&) {
        monitoringInDialog.push_back(g_bMonitoring);
        return int(QDialog::Rejected);
    };
    Select("Modbus/COM1/Boiler");
    const QPoint item = tree->visualItemRect(tree->currentItem()).center();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, item);
    ActivateTagList();
    SelectRows({"Burner"}, "Burner");
    QTest::mouseDClick(tags->viewport(), Qt::LeftButton, {}, CellCenter(RowOf("Burner"), 0));
    // Covers both double-clicks so far, the one on the device and the one on the tag Burner.
    EXPECT_TRUE(ui.shownDialogs.empty());
    QTest::keyClick(tags, Qt::Key_Return);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(ui.shownDialogs.size(), 2u);
    // One entry for the tag list and one for the tree, both 0: monitoring was paused while each
    // dialog was open, although the flag is set again below.
    EXPECT_EQ(monitoringInDialog, std::vector<int>({0, 0}));
    EXPECT_TRUE(g_bMonitoring) << "monitoring goes on after the dialog";

    ASSERT_TRUE(frame->ExecuteCommand(ID_STOP_MONITOR));
    EXPECT_TRUE(driverIcons(0));
    // Not monitoring, the double-click opens the dialog.
    QTest::mouseDClick(tags->viewport(), Qt::LeftButton, {}, CellCenter(RowOf("Burner"), 0));
    // The list of dialogs runs through the whole test: two came from Enter, and this double-click
    // adds the third.
    EXPECT_EQ(ui.shownDialogs.size(), 3u);
}

TEST_F(ViewsTest, PastingADriverOfAPluginInUseIsRefused) {
    Select("Modbus");
    ASSERT_TRUE(frame->ExecuteCommand(ID_EDIT_COPY));
    Select("OPC");
    // Unlike the targets that switch Paste off, this one leaves the command on. The refusal comes
    // when the paste runs, as a message.
    ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
    frame->ExecuteCommand(ID_EDIT_PASTE);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_DRIVER_EXISTS));
    EXPECT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(g_cfDriver)))
        << "a refused paste leaves the clipboard alone";
}

TEST_F(ViewsTest, DeleteRemovesTheNodeWithItsTags) {
    const int nCount = g_nTagCount;
    Select("Modbus/COM1/Boiler/Pumps");
    ASSERT_TRUE(frame->ExecuteCommand(ID_DELETE));
    EXPECT_EQ(Item("Modbus/COM1/Boiler/Pumps"), nullptr);
    // Pumps holds three tags, and they leave the global count together with their group.
    EXPECT_EQ(g_nTagCount, nCount - 3);
    // Looks at the document's own device and not at the tree, since an item could vanish from the
    // tree while its group stayed in the project.
    EXPECT_EQ(static_cast<CDevice*>(tree->ItemNode(Item("Modbus/COM1/Boiler")))->m_Children.size(), 0);
    // Nothing selected any more: the commands of a selection are off.
    doc->SelectNode(nullptr);
    EXPECT_FALSE(Enabled(ID_DELETE));
    EXPECT_FALSE(Enabled(ID_EDIT_COPY));
}

TEST_F(ViewsTest, ChannelExportListsGroupTagsBeforeEachDevicesOwn) {
    Select("Modbus/COM1");
    const QString strCsv = folder.filePath("COM1.csv");
    // A queued name answers a file dialog in place of the user, so it has to be in the list before
    // the command that opens the dialog.
    ui.fileNames.push_back(strCsv);
    ASSERT_TRUE(Enabled(ID_EXPORT_EXCEL));
    EXPECT_FALSE(Enabled(ID_IMPORT_EXCEL)) << "a channel imports nothing";
    ASSERT_TRUE(frame->ExecuteCommand(ID_EXPORT_EXCEL));
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_TRUE(ui.dialogs[0].bSave);
    EXPECT_EQ(ui.dialogs[0].strFileName, QStringLiteral("COM1"));
    EXPECT_EQ(ui.dialogs[0].strTitle, LoadString(IDS_EXPORT_TO_EXCEL));
    // The files are compared byte for byte, so a change in separators, line ends, text encoding or
    // tag order shows up as a failure.
    QFile written(strCsv), golden(SourceFolder() + "/tests/views/data/com1_export.csv");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), golden.readAll());

    // The sheet names each tag by its export name: the project has three drivers.
    const QString strXls = folder.filePath("COM1.xls");
    ui.fileNames.push_back(strXls);
    ASSERT_TRUE(frame->ExecuteCommand(ID_EXPORT_EXCEL));
    CXlsTable table;
    ASSERT_TRUE(table.Read(strXls));
    // Eleven tags and one row above them: 3 of Pumps, 7 of Boiler itself and 1 of Chiller. Rows
    // count from 0, so the first tag is in row 1 and the last, Load, in row 11.
    ASSERT_EQ(table.RowCount(), 12);
    EXPECT_EQ(table.Cell(1, 1).Text(), QStringLiteral("Modbus.COM1.Boiler.Pumps.PumpFault"));
    EXPECT_EQ(table.Cell(11, 1).Text(), QStringLiteral("Modbus.COM1.Chiller.Load"));

    // A file that cannot be written is reported.
    ui.fileNames.push_back(folder.filePath("missing/COM1.xls"));
    // The folder "missing" does not exist, so the file cannot be created there.
    frame->ExecuteCommand(ID_EXPORT_EXCEL);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_EXPORT_FAILED));
}

// Import from Excel reads the workbook off the main thread behind a wait dialog: a workbook is imported
// into the selected group, and one the reader refuses is reported and changes nothing.
TEST_F(ViewsTest, ImportFromExcelReadsTheWorkbookThenImports) {
    Select("Modbus/COM1/Boiler/Pumps");
    auto* pPumps = static_cast<CGroup*>(tree->ItemNode(Item("Modbus/COM1/Boiler/Pumps")));
    // The pointer is used again after the import, which works because an import changes a tag of
    // the same name in place instead of replacing it.
    CTag* pTag = pPumps->FindTagByName("PumpFault");
    ASSERT_NE(pTag, nullptr);
    const QString strXls = folder.filePath("Pumps.xls");
    ui.fileNames.push_back(strXls);
    ASSERT_TRUE(frame->ExecuteCommand(ID_EXPORT_EXCEL));
    const QString strDescription = pTag->m_strDescription;
    // Changed after the export, so the old text now exists only in the workbook and in
    // strDescription. Getting it back proves that the import wrote to the tag.
    pTag->m_strDescription = QStringLiteral("changed after the export");
    ui.fileNames.push_back(strXls);
    ASSERT_TRUE(frame->ExecuteCommand(ID_IMPORT_EXCEL));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(pTag->m_strDescription, strDescription);

    const QString strBroken = folder.filePath("broken.xls");
    QFile broken(strBroken);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // 4096 equal bytes under the name of a workbook: the file opens and is not empty, but its
    // content is no workbook.
    broken.write(QByteArray(4096, 'x'));
    // Closing writes out what is still buffered; the import would otherwise find a shorter file.
    broken.close();
    pTag->m_strDescription = QStringLiteral("kept");
    ui.fileNames.push_back(strBroken);
    // The command reports that it was carried out even though the import fails. The failure is
    // seen in the message and in the unchanged tag.
    ASSERT_TRUE(frame->ExecuteCommand(ID_IMPORT_EXCEL));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_IMPORT_FAILED));
    EXPECT_EQ(pTag->m_strDescription, QStringLiteral("kept"));
}

// No command acts on the project while a workbook is read, also before the wait dialog shows: Del on the
// group and closing the window 20 ms into the import are refused, and the import fills the group. A group
// that goes meanwhile by other means than the user's input is found gone: nothing is imported, one line
// says so. (The reader is slowed by a program beside the studio that waits before it runs the real one.)
TEST_F(ViewsTest, ImportTakesNoInputWhileTheWorkbookIsRead) {
    // Asked for before the program folder is switched below, since the script has to start the
    // real reader and not itself.
    const QString strReader = CXlsTable::ReaderProgram();
    QTemporaryDir slowFolder;
    ASSERT_TRUE(slowFolder.isValid());
    // The script carries the reader's own file name, so the studio finds it in the new program
    // folder and starts it in the reader's place.
    QFile slow(slowFolder.filePath(QString::fromLatin1(CXlsTable::READER_PROGRAM)));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    // Waits 0.6 seconds and then becomes the real reader with the same arguments, so its output
    // and exit code reach the studio unchanged. The input sent after 20 ms falls well inside this
    // wait.
    slow.write("#!/bin/sh\nsleep 0.6\nexec '" + strReader.toUtf8() + "' \"$@\"\n");
    slow.close();
    // A file written through QFile is not executable by default, and the system would refuse to
    // start the script.
    slow.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString strPumps = QStringLiteral("Modbus/COM1/Boiler/Pumps");
    const QString strXls = folder.filePath("Pumps.xls");
    Select(strPumps);
    // The workbook is written once, with the tag's original description, and both rounds below
    // read it.
    ui.fileNames.push_back(strXls);
    ASSERT_TRUE(frame->ExecuteCommand(ID_EXPORT_EXCEL));
    // The folder is a setting of the whole process. The old value is kept and put back at the end,
    // because later tests look for their programs there.
    const QString strProgramFolder = ProgramFolder();
    SetProgramFolder(slowFolder.path());

    enum class Meanwhile { UserDeletesAndCloses, GroupRemoved };
    // The order matters: the first round leaves the group in place, while the second removes it
    // for good.
    for (const Meanwhile meanwhile : {Meanwhile::UserDeletesAndCloses, Meanwhile::GroupRemoved}) {
        SCOPED_TRACE(meanwhile == Meanwhile::UserDeletesAndCloses ? "Del and close" : "group removed");
        Select(strPumps);
        auto* pPumps = static_cast<CGroup*>(tree->ItemNode(Item(strPumps)));
        CTag* pTag = pPumps->FindTagByName("PumpFault");
        ASSERT_NE(pTag, nullptr);
        const QString strDescription = pTag->m_strDescription;
        pTag->m_strDescription = QStringLiteral("changed after the export");
        tree->setFocus();
        // Both flags start with the value that fails, false here and true for bClosed, so a timer
        // that did not fire in time could not let the test pass.
        bool bDuringRead = false;
        bool bClosed = true;
        // Set before the command, because ExecuteCommand returns only when the import is over; the
        // timer fires in the event loop that runs meanwhile. The lambda refers to variables of
        // this round, which are still alive then.
        QTimer::singleShot(20, frame, [&] {
            bDuringRead = frame->findChild<QWidget*>(QStringLiteral("WorkbookReadProgress")) != nullptr;
            if (meanwhile == Meanwhile::UserDeletesAndCloses) {
                QTest::keyClick(tree, Qt::Key_Delete);
                bClosed = frame->close();
            } else {
                // Goes straight to the document, past the block on user input. pPumps and pTag are
                // not used after this; the checks for this round look the group up by its path.
                doc->DeleteGroup(pPumps);
            }
        });
        ui.fileNames.push_back(strXls);
        ASSERT_TRUE(frame->ExecuteCommand(ID_IMPORT_EXCEL));
        EXPECT_TRUE(bDuringRead) << "the input came while the workbook was read";
        // Flushed first, so that lines still waiting in the event view are in its model when it is
        // searched.
        frame->EventView()->Flush();
        QStringList gone;
        for (const CEventEntry& entry : frame->EventView()->Model().Entries())
            if (entry.m_strText.startsWith(QStringLiteral("Nothing was imported")))
                gone << entry.m_strText;
        if (meanwhile == Meanwhile::UserDeletesAndCloses) {
            EXPECT_FALSE(bClosed);
            EXPECT_TRUE(frame->isVisible());
            ASSERT_NE(Item(strPumps), nullptr) << "Del was refused";
            EXPECT_EQ(pTag->m_strDescription, strDescription) << "the import filled the group";
            EXPECT_TRUE(gone.isEmpty());
        } else {
            EXPECT_EQ(Item(strPumps), nullptr);
            // Comparing the whole list also checks that the line appears once. The group is named
            // by its full path with the closing dot.
            EXPECT_EQ(gone, QStringList{FormatMessage(LoadString(IDS_IMPORT_TARGET_GONE),
                                                      {QStringLiteral("Modbus.COM1.Boiler.Pumps.")})});
        }
    }
    SetProgramFolder(strProgramFolder);
    // Covers both rounds: neither the refused input nor the vanished group brings up a message
    // box, and the event line is the only notice.
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ViewsTest, TreeContextMenuByNodeKind) {
    using V = std::vector<unsigned>;
    const unsigned S = CGroupView::SEPARATOR;
    // The closing part shared by the menus of all node kinds. The table gives just the part above
    // it.
    const V edit = {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_DELETE, S, ID_PROPERTIES};
    // Takes the head by value and appends to that copy, so the entries of the table can be written
    // in place.
    auto with = [&](V head) {
        head.insert(head.end(), edit.begin(), edit.end());
        return head;
    };
    // The differences between the kinds: a channel exports but does not import, a group offers no
    // New Group because groups do not nest, and of the two devices here just the OPC one can scan
    // for tags.
    const struct {
        const char* path;
        V commands;
    } cases[] = {
        {"Modbus", with({ID_NEW_CHANNEL, S})},
        {"Modbus/COM1", with({ID_NEW_DEVICE, S, ID_EXPORT_EXCEL, S})},
        {"Modbus/COM1/Boiler", with({ID_NEW_GROUP, S, ID_NEW_TAG, S, ID_EXPORT_EXCEL, ID_IMPORT_EXCEL, S})},
        {"OPC/Server/Plant",
         with({ID_NEW_GROUP, S, ID_NEW_TAG, S, ID_SCAN_TAGS, S, ID_EXPORT_EXCEL, ID_IMPORT_EXCEL, S})},
        {"Modbus/COM1/Boiler/Pumps", with({ID_NEW_TAG, S, ID_EXPORT_EXCEL, ID_IMPORT_EXCEL, S})},
    };
    for (const auto& c : cases) {
        QTreeWidgetItem* pItem = Item(QString::fromLatin1(c.path));
        // The rectangle of an item scrolled out of sight would not give a point that hits it.
        tree->scrollToItem(pItem);
        // Asks for the commands without opening a menu, which would wait for the user. The call
        // still selects the node under the point, as a real right click does.
        EXPECT_EQ(tree->ContextMenuCommands(tree->visualItemRect(pItem).center()), c.commands) << c.path;
        EXPECT_EQ(tree->currentItem(), pItem) << c.path << ": the right click selects";
    }
    // Room below the last node: the upper row as high as the window allows.
    QSplitter* pOuter = frame->OuterSplitter();
    pOuter->setSizes({pOuter->height() - 60, 60});
    // The new sizes have to take effect before the viewport's height is read for the point below.
    QApplication::processEvents();
    const QPoint empty(5, tree->viewport()->height() - 5);
    ASSERT_EQ(tree->itemAt(empty), nullptr);
    EXPECT_EQ(tree->ContextMenuCommands(empty), V({ID_NEW_DRIVER, S, ID_START_MONITOR, ID_STOP_MONITOR}));
    Select("Modbus");
    // With a driver on the clipboard, the empty area also offers Paste, since a driver goes to the
    // top level and needs no target node.
    frame->ExecuteCommand(ID_EDIT_COPY);
    EXPECT_EQ(tree->ContextMenuCommands(empty),
              V({ID_NEW_DRIVER, S, ID_START_MONITOR, ID_STOP_MONITOR, S, ID_EDIT_PASTE}));
}

TEST_F(ViewsTest, ScanTagsBrowsesTheOpcServerIntoTheDevice) {
    namespace ws = ombrelux::webservice;
    ws::XmlDaHandlers handlers;
    // The server answers the first request, which names no item, with one float item. A request
    // for anything below it gets an empty answer, so the browse comes to an end.
    handlers.onBrowse = [](struct soap* soap, const Browse& request, BrowseResponse& response) {
        if (request.ItemName && !request.ItemName->empty())
            return SOAP_OK;
        // Memory from the soap_new functions belongs to the soap context, which frees it together
        // with the answer, so nothing is deleted here.
        auto* pElement = soap_new_BrowseElement(soap);
        pElement->ItemName = ws::testkit::StandInGateway::NewString(soap, "Plant.Line1.Temp");
        pElement->IsItem = true;
        auto* pType = soap_new_ItemProperty(soap);
        pType->Name = ws::testkit::StandInGateway::NewString(soap, "dataType");
        pType->Value = ws::testkit::StandInGateway::NewLiteral(soap, "xsd:float");
        pElement->Properties.push_back(pType);
        response.Elements.push_back(pElement);
        return SOAP_OK;
    };
    ws::testkit::StandInGateway server(std::move(handlers));
    auto* pPlant = static_cast<CDevice*>(Select("OPC/Server/Plant"));
    // The channel names the host, its Port the server's port (as the sample's channel does).
    const std::string strEndpoint = server.Endpoint(); // http://127.0.0.1:<port>/soap
    // The last colon is the one before the port; the first belongs to "http:". stoi then stops at
    // the slash, so "8080/soap" would give 8080.
    const std::size_t nColon = strEndpoint.rfind(':');
    auto* pChannel = static_cast<CNetWorkChannel*>(pPlant->GetChannel());
    pChannel->m_strIP = QStringLiteral("127.0.0.1");
    pChannel->m_nPort = std::stoi(strEndpoint.substr(nColon + 1));
    const qsizetype nBefore = pPlant->m_Tags.size();
    ASSERT_TRUE(Enabled(ID_SCAN_TAGS));
    ASSERT_TRUE(frame->ExecuteCommand(ID_SCAN_TAGS));
    ASSERT_EQ(pPlant->m_Tags.size(), nBefore + 1);
    // The dot separates the parts of a tag's path, so the dots of the server's item name become
    // stars in the tag's name. The address keeps the server's own spelling, which is needed to
    // find the item there.
    const CTag* pTag = pPlant->FindTagByName("Plant*Line1*Temp");
    ASSERT_NE(pTag, nullptr);
    EXPECT_EQ(pTag->m_strAddress, QStringLiteral("Plant.Line1.Temp"));
    EXPECT_GE(tags->Model().RowOf(pTag), 0) << "the tag list shows the scanned tag";
    EXPECT_TRUE(app.Document()->IsModified());

    // A Modbus device has no scan; a BACnet device has the discovery that the main frame brings.
    Select("Modbus/COM1/Boiler");
    EXPECT_FALSE(Enabled(ID_SCAN_TAGS));
    Select("BACnet/Network/Controller");
    EXPECT_TRUE(Enabled(ID_SCAN_TAGS));
    // For a BACnet device the command depends on the handler alone: without one it is off, and
    // with one it passes on the selected device.
    tree->SetDiscoveryHandler(nullptr);
    EXPECT_FALSE(Enabled(ID_SCAN_TAGS));
    CDevice* pDiscovered = nullptr;
    tree->SetDiscoveryHandler([&](CDevice& device) { pDiscovered = &device; });
    ASSERT_TRUE(frame->ExecuteCommand(ID_SCAN_TAGS));
    EXPECT_EQ(pDiscovered, tree->ItemNode(Item("BACnet/Network/Controller")));
}

// ---- tag list

TEST_F(ViewsTest, TagListSortsByHeaderClicks) {
    Select("Modbus/COM1/Boiler");
    // A click on a new column keeps the present direction, and a second click on the same column
    // turns it. So {2} lists the larger addresses first, while {0, 2} turns the direction on the
    // name column and then shows the addresses the other way round.
    const struct {
        std::vector<int> clicks;
        QStringList names;
    } cases[] = {
        {{}, BOILER_BY_NAME},
        {{0}, {"SupplyTemp", "StatusWord", "Stage", "Setpoint", "ReturnTemp", "Flame", "Burner"}},
        // Numbers: the larger first at order 0; the address 220.3 of a bit counts as a number.
        {{2}, {"StatusWord", "Stage", "Setpoint", "ReturnTemp", "SupplyTemp", "Flame", "Burner"}},
        {{0, 2}, {"Burner", "Flame", "SupplyTemp", "ReturnTemp", "Setpoint", "Stage", "StatusWord"}},
        {{10}, {"Setpoint", "Burner", "Stage", "Flame", "ReturnTemp", "StatusWord", "SupplyTemp"}},
        {{10, 10}, {"SupplyTemp", "StatusWord", "ReturnTemp", "Flame", "Stage", "Burner", "Setpoint"}},
        // Data types: Float, then the two Words (StatusWord is a bit of one), then the Booleans.
        {{3}, {"ReturnTemp", "Setpoint", "SupplyTemp", "Stage", "StatusWord", "Burner", "Flame"}},
    };
    QHeaderView* pHeader = tags->horizontalHeader();
    for (const auto& c : cases) {
        // Back to the names in ascending order, so that no case inherits the column or direction
        // of the one before.
        tags->Model().SortRows(0, 0);
        for (int nColumn : c.clicks)
            QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, {},
                              QPoint(pHeader->sectionViewportPosition(nColumn) + 5, pHeader->height() / 2));
        EXPECT_EQ(ShownNames(), c.names) << ::testing::PrintToString(c.clicks);
    }
}

// The sample's bit tag is a shape the tag dialog makes: a Word with bit 3 of its register. Opened and
// accepted unchanged, it keeps its type, its bit and no scaling, with no refusal.
TEST_F(ViewsTest, TheSamplesBitTagIsOneTheTagDialogKeeps) {
    CTag* pTag = doc->ResolveTagPath(QStringLiteral("Modbus.COM1.Boiler.StatusWord"));
    ASSERT_NE(pTag, nullptr);
    {
        // The dialog is built without being run, so OnOK is called by hand. Its own scope ends its
        // life before the tag's fields are checked.
        CDlgTag dialog(pTag, frame);
        EXPECT_EQ(dialog.m_cbDataType->currentText(), QStringLiteral("Word  (2Byte, 0~65535)"));
        // isHidden and not isVisible: the dialog is not on screen, so isVisible would be false for
        // all of its controls.
        EXPECT_FALSE(dialog.m_pMaskValue->isHidden());
        EXPECT_TRUE(dialog.m_pMaskValue->isChecked());
        // One entry for each bit of a 16-bit word; the current entry 3 is the tag's bit.
        EXPECT_EQ(dialog.m_cbBit->count(), 16);
        EXPECT_EQ(dialog.m_cbBit->currentText(), QStringLiteral("3"));
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(pTag->m_nDataType, 2);
    EXPECT_EQ(pTag->m_bEnableSubAddr, 1);
    EXPECT_EQ(pTag->m_nSubAddress, 3);
    EXPECT_EQ(pTag->m_bEnableScaling, 0);
    // The text joins the register and the bit: register 220, bit 3.
    EXPECT_EQ(pTag->GetAddressText(), QStringLiteral("220.3"));
}

TEST_F(ViewsTest, SelectionAndFocusStayWithTheirTags) {
    Select("Modbus/COM1/Boiler");
    SelectRows({"Flame", "Stage"}, "Stage");
    // Two different columns, so the direction stays as it was. By address with the larger first,
    // Stage comes before Flame, and the selected tags are returned in the order shown, not in the
    // order they were selected.
    tags->Model().OnColumnClick(8);
    tags->Model().OnColumnClick(2);
    EXPECT_EQ(Texts(tags->GetSelectedTags()), QStringList({"Stage", "Flame"}));
    EXPECT_EQ(tags->Model().TagAt(tags->currentIndex().row())->m_strName, QStringLiteral("Stage"));

    // A copied tag pasted into the same device: the rows selected before stay selected.
    SelectRows({"Flame"});
    ActivateTagList();
    ASSERT_TRUE(frame->ExecuteCommand(ID_EDIT_COPY));
    // A row other than the copied one is selected before the paste. If the paste moved the
    // selection to the new tag, or back to Flame, the last check would fail.
    SelectRows({"Stage"}, "Stage");
    ASSERT_TRUE(frame->ExecuteCommand(ID_EDIT_PASTE));
    EXPECT_EQ(tags->Model().rowCount(), 8);
    EXPECT_EQ(Texts(tags->GetSelectedTags()), QStringList({"Stage"}));
}

TEST_F(ViewsTest, TagCommandsFollowTheSelectionAndTheClipboard) {
    Select("Modbus/COM1/Boiler");
    ActivateTagList();
    // Delete, Copy and Cut depend on the selected rows alone, and Paste on the clipboard alone.
    // The last case separates the two: no row is selected, yet Paste is on.
    const struct {
        const char* state;
        QStringList rows;
        bool tagsOnClipboard;
        bool edit, paste;
    } cases[] = {
        {"nothing selected", {}, false, false, false},
        {"one row", {"Flame"}, false, true, false},
        {"two rows, tags on the clipboard", {"Flame", "Stage"}, true, true, true},
        {"nothing selected, tags on the clipboard", {}, true, false, true},
    };
    for (const auto& c : cases) {
        QGuiApplication::clipboard()->clear();
        if (c.tagsOnClipboard) {
            // Filled directly and not through Copy, because the command needs a selected row and
            // would tie the two conditions together.
            std::vector<CTag*> one = {tags->Model().TagAt(0)};
            ASSERT_TRUE(CopyTagsToClipboard(one));
        }
        SelectRows(c.rows);
        for (unsigned nID : {ID_DELETE, ID_EDIT_COPY, ID_EDIT_CUT})
            EXPECT_EQ(Enabled(nID), c.edit) << c.state << " " << nID;
        EXPECT_EQ(Enabled(ID_EDIT_PASTE), c.paste) << c.state;
        // Always there for a device; Properties for a selected row, Batch Modify after a right click.
        EXPECT_TRUE(Enabled(ID_EXPORT_EXCEL)) << c.state;
        EXPECT_TRUE(Enabled(ID_IMPORT_EXCEL)) << c.state;
        EXPECT_TRUE(Enabled(ID_UPDATE_INTERVAL)) << c.state;
        EXPECT_TRUE(Enabled(ID_NEW_TAG)) << c.state;
        EXPECT_EQ(Enabled(ID_PROPERTIES), c.edit) << c.state;
        EXPECT_FALSE(Enabled(ID_BATCH_MODIFY)) << c.state;
    }
    // A channel shows no tags: export goes to the tree's channel export, import is off.
    Select("Modbus/COM1");
    ActivateTagList();
    EXPECT_TRUE(Enabled(ID_EXPORT_EXCEL));
    EXPECT_FALSE(Enabled(ID_IMPORT_EXCEL));
    EXPECT_FALSE(Enabled(ID_EDIT_PASTE));
}

TEST_F(ViewsTest, CopyCutPasteAndDeleteTags) {
    Select("Modbus/COM1/Boiler");
    ActivateTagList();
    SelectRows({"Burner", "Setpoint"});
    ASSERT_TRUE(frame->ExecuteCommand(ID_EDIT_CUT));
    EXPECT_EQ(ShownNames(), QStringList({"Flame", "ReturnTemp", "Stage", "StatusWord", "SupplyTemp"}));

    // Select makes the tree the active pane, so the tag list has to be activated again. Otherwise
    // the paste and the delete below would go to the node.
    Select("Modbus/COM1/Boiler/Pumps");
    ActivateTagList();
    ASSERT_TRUE(frame->ExecuteCommand(ID_EDIT_PASTE));
    EXPECT_EQ(ShownNames(), QStringList({"Burner", "PumpFault", "PumpMode", "PumpSpeed", "Setpoint"}));
    auto* pPumps = static_cast<CGroup*>(doc->m_pSelectedNode);
    // The three tags of Pumps and the two that were cut from Boiler.
    EXPECT_EQ(pPumps->m_Tags.size(), 5);

    SelectRows({"PumpMode"});
    ASSERT_TRUE(frame->ExecuteCommand(ID_DELETE));
    EXPECT_EQ(ShownNames(), QStringList({"Burner", "PumpFault", "PumpSpeed", "Setpoint"}));
    EXPECT_EQ(pPumps->m_Tags.size(), 4);

    // Damaged clipboard data adds nothing and stays where it is.
    auto* pData = new QMimeData;
    // The length is given because the data holds zero bytes, at which a plain C string would end:
    // 4 bytes and the 7 letters make 11.
    pData->setData(QString::fromLatin1(g_cfItem), QByteArray("\x05\x00\x00\x00garbage", 11));
    // The clipboard takes ownership of pData, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(pData);
    frame->ExecuteCommand(ID_EDIT_PASTE);
    EXPECT_EQ(pPumps->m_Tags.size(), 4);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(g_cfItem)));
}

TEST_F(ViewsTest, TagContextMenuAndHeaderRightClick) {
    Select("Modbus/COM1/Boiler");
    using V = std::vector<unsigned>;
    const unsigned S = CTagView::SEPARATOR;
    const V rows = {ID_NEW_TAG, S, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_DELETE};
    auto with = [&](V tail) {
        V all = rows;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // Column 0 can be edited for many tags at once and column 4 cannot, so the same row offers
    // Batch Modify in the first and leaves it out in the second.
    EXPECT_EQ(tags->ContextMenuCommands(CellCenter(1, 0)), with({S, ID_BATCH_MODIFY, S, ID_PROPERTIES}));
    EXPECT_EQ(tags->MenuColumn(), 0);
    EXPECT_EQ(tags->SelectedCount(), 1) << "the right click selects its row";
    EXPECT_EQ(tags->ContextMenuCommands(CellCenter(1, 4)), with({S, ID_PROPERTIES}));
    EXPECT_EQ(tags->MenuColumn(), 4);
    // While monitoring, a writable digital tag offers its two writes.
    g_bMonitoring = 1;
    EXPECT_EQ(tags->ContextMenuCommands(CellCenter(RowOf("Burner"), 7)),
              with({S, ID_BATCH_MODIFY, S, ID_PROPERTIES, S, ID_TAG_SET_1, ID_TAG_SET_0}));
    // A number is written through one command that takes a value, where the Boolean Burner has a
    // separate command for 1 and for 0.
    EXPECT_EQ(tags->ContextMenuCommands(CellCenter(RowOf("Setpoint"), 9)),
              with({S, ID_PROPERTIES, S, ID_TAG_SET_VALUE}));
    g_bMonitoring = 0;
    const QPoint below(5, tags->viewport()->height() - 3);
    EXPECT_EQ(tags->ContextMenuCommands(below), V({ID_NEW_TAG}));
    EXPECT_EQ(tags->SelectedCount(), 0);

    // The header: a batch edit of the whole column, for the editable columns of a non-empty list.
    std::vector<std::pair<int, bool>> edits;
    // Replaces the real editor with a record of the column and of whether only the selected rows
    // are meant.
    tags->SetBatchEditHandler(
        [&](CTagView&, int nColumn, bool bSelected) { edits.emplace_back(nColumn, bSelected); });
    for (int nColumn = 0; nColumn < CTagView::COLUMN_COUNT; ++nColumn)
        tags->OnHeaderRightClick(nColumn);
    // Runs what the header clicks may have left in the event queue before the record is compared.
    QApplication::processEvents();
    // The clicks went over all columns, but just these six can be edited. False stands for the
    // whole column and not the selected rows.
    EXPECT_EQ(edits, (std::vector<std::pair<int, bool>>{
                         {0, false}, {1, false}, {2, false}, {3, false}, {7, false}, {8, false}}));
    // Batch Modify edits the selected rows in the column of the last right click.
    tags->ContextMenuCommands(CellCenter(2, 3));
    ActivateTagList();
    ASSERT_TRUE(Enabled(ID_BATCH_MODIFY));
    edits.clear();
    ASSERT_TRUE(frame->ExecuteCommand(ID_BATCH_MODIFY));
    EXPECT_EQ(edits, (std::vector<std::pair<int, bool>>{{3, true}}));
    // The remembered column is used up by the command. With -1 there is none, and it takes another
    // right click to set one.
    EXPECT_EQ(tags->MenuColumn(), -1);

    Select("Modbus/COM1");
    edits.clear();
    tags->OnHeaderRightClick(0);
    // An edit that was still to come would arrive here, so the empty record means more than that
    // nothing had happened yet.
    QApplication::processEvents();
    EXPECT_TRUE(edits.empty()) << "an empty list has nothing to edit";
}

TEST_F(ViewsTest, ToolTipsOnlyForCutOffCells) {
    auto* pBoiler = static_cast<CDevice*>(Select("Modbus/COM1/Boiler"));
    pBoiler->m_Tags.at(0)->m_strDescription = QString(200, u'x');
    // The description was changed in the tag itself, past the model, so the view has to be told.
    tags->Model().RefreshAll();
    // The first tag of the device is not necessarily in the first row, because the list is sorted.
    const int nRow = tags->Model().RowOf(pBoiler->m_Tags.at(0));
    const QModelIndex description = tags->Model().index(nRow, CTagModel::COL_DESCRIPTION);
    tags->setColumnWidth(CTagModel::COL_DESCRIPTION, 120);
    // The text of 200 characters does not fit 120 pixels, so there is a tip, but the tip itself is
    // limited to 79 characters.
    EXPECT_EQ(tags->CellToolTip(description), QString(79, u'x'));
    const QModelIndex name = tags->Model().index(nRow, CTagModel::COL_NAME);
    tags->setColumnWidth(CTagModel::COL_NAME, 300);
    // The same cell is tried at two widths: at 300 the name fits and the tip is empty, at 30 it is
    // cut off and the tip gives it in full.
    EXPECT_EQ(tags->CellToolTip(name), QString());
    tags->setColumnWidth(CTagModel::COL_NAME, 30);
    EXPECT_EQ(tags->CellToolTip(name), pBoiler->m_Tags.at(0)->m_strName);
}

TEST_F(ViewsTest, NoHeadingIsCutOffAtTheDefaultWidths) {
    // Measured in the header's own font. The width must be larger than the bare text, since the
    // text has no margin counted in.
    const QFontMetrics metrics(tags->horizontalHeader()->font());
    for (int i = 0; i < CTagView::COLUMN_COUNT; ++i)
        EXPECT_GT(tags->columnWidth(i), metrics.horizontalAdvance(CTagModel::ColumnTitle(i))) << i;
}

TEST_F(ViewsTest, ExportAndImportTheShownTags) {
    Select("Modbus/COM1/Boiler");
    ActivateTagList();
    const QString strPath = folder.filePath("Boiler.xls");
    ui.fileNames.push_back(strPath);
    ASSERT_TRUE(frame->ExecuteCommand(ID_EXPORT_EXCEL));
    EXPECT_EQ(ui.dialogs.back().strFileName, QStringLiteral("Boiler"));

    // The workbook goes into another device, which has none of these names. The seven tags are
    // therefore added beside Chiller's own Load, which makes eight.
    Select("Modbus/COM1/Chiller");
    ActivateTagList();
    ui.fileNames.push_back(strPath);
    ASSERT_TRUE(frame->ExecuteCommand(ID_IMPORT_EXCEL));
    EXPECT_EQ(ui.dialogs.back().strTitle, LoadString(IDS_IMPORT_FROM_EXCEL));
    EXPECT_FALSE(ui.dialogs.back().bSave);
    EXPECT_EQ(ShownNames(), QStringList({"Burner", "Flame", "Load", "ReturnTemp", "Setpoint", "Stage",
                                         "StatusWord", "SupplyTemp"}));

    // Through the tree as well; a file that cannot be read is reported.
    Select("Modbus/COM1/Chiller");
    ui.fileNames.push_back(folder.filePath("missing.csv"));
    ASSERT_TRUE(frame->ExecuteCommand(ID_IMPORT_EXCEL));
    // One message in the whole test: the successful import before this reported nothing.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_IMPORT_FAILED));
    EXPECT_EQ(tags->Model().rowCount(), 8);
}

TEST_F(ViewsTest, UpdateIntervalDialogKeepsItsRangeAndTheProfile) {
    CDlgUpdateInterval low(100);
    // A start value below the range is raised to its lower end, so 100 becomes 250.
    EXPECT_EQ(low.m_pEdit->text(), QStringLiteral("250"));
    CDlgUpdateInterval dialog(1000);
    dialog.m_pEdit->setText(QStringLiteral("20000"));
    dialog.accept();
    // accept checks the number first. 20000 is above 10000, so the dialog is not accepted and the
    // message names both limits.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_ENTER_INTEGER_RANGE));
    EXPECT_EQ(ui.messages[0].strText, QStringLiteral("Please enter an integer between 250 and 10000."));

    // Through the command: the new period is announced and kept.
    int nAnnounced = 0;
    QObject::connect(tags, &CTagView::UpdateIntervalChanged, [&](int n) { nAnnounced = n; });
    ui.dialogHandler = [](QDialog& dialog) {
        auto* pDialog = qobject_cast<CDlgUpdateInterval*>(&dialog);
        if (!pDialog)
            return int(QDialog::Rejected);
        pDialog->m_pEdit->setText(QStringLiteral("750"));
        pDialog->accept();
        return pDialog->result();
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_UPDATE_INTERVAL));
    EXPECT_EQ(nAnnounced, 750);
    EXPECT_EQ(tags->UpdateInterval(), 750);
    // The default of 0 differs from the expected value, so a period that was not written to the
    // profile could not pass.
    EXPECT_EQ(GetProfileInt(QStringLiteral("Item View"), QStringLiteral("Update Interval"), 0), 750);
}

// ---- the tag model alone

TEST(TagModel, SortIsAStrictOrderOverMixedAddresses) {
    // The model works on plain pointers and does not own the tags. Being declared first, owned is
    // destroyed last, after the model that points into it.
    std::vector<std::unique_ptr<CTag>> owned;
    std::vector<CTag*> rows;
    // Each tag's name repeats its address, so the list of names shows how the addresses were
    // sorted. The set mixes numbers, texts and an empty address.
    for (const char* pszAddress : {"9", "abc", "10", "x1", "", "2"}) {
        owned.push_back(std::make_unique<CTag>());
        owned.back()->m_strName = QString::fromLatin1(pszAddress);
        owned.back()->m_strAddress = QString::fromLatin1(pszAddress);
        rows.push_back(owned.back().get());
    }
    CTagModel model;
    model.SetTags(rows);
    // Numbers come before texts and are compared by value, so 10 stands before 9, which a
    // comparison as text would turn round. Texts follow in alphabetical order, the empty one
    // first. Keeping the two groups apart prevents circles in which no order would be right.
    model.SortRows(CTagModel::COL_ADDRESS, 0);
    EXPECT_EQ(Texts(model.ShownTags()), QStringList({"10", "9", "2", "", "abc", "x1"}));
    // The other direction is the exact reverse, texts and the empty address included, so numbers
    // do not stay on top.
    model.SortRows(CTagModel::COL_ADDRESS, 1);
    EXPECT_EQ(Texts(model.ShownTags()), QStringList({"x1", "abc", "", "2", "9", "10"}));
}

} // namespace
