#include "event_view.h"
#include "main_frame.h"
#include "group_view.h"
#include "tag_view.h"
#include "shell_support.h"
#include "studio_app.h"
#include "studio_document.h"

#include "doc.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSplitter>
#include <QTreeWidget>

#include <gtest/gtest.h>

// The main window with the sample project open: the tree shows the sample's nodes, the tag list the
// tags of a device, the event log the start-up lines. The picture is written to the build folder.
TEST(Screenshot, MainWindowWithTheSampleProject) {
    EnsureApplication();
    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
    // Opened by a name relative to its folder, so that the picture shows no path of this machine.
    const QString strCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(SourceFolder() + "/samples"));
    CStudioApp app;
    const bool bStarted = app.InitInstance({"Sample.omx"}, ProgramFolder_());
    QDir::setCurrent(strCurrent);
    ASSERT_TRUE(bStarted);
    CMainFrame* frame = app.MainFrame();
    frame->showNormal();
    frame->resize(1100, 700);
    QApplication::processEvents();
    // The bars where a user would drag them.
    frame->InnerSplitter()->setSizes({270, 830});
    frame->OuterSplitter()->setSizes({430, 200});

    // Select the first device that has tags.
    CGroupView* tree = frame->GroupView();
    ASSERT_GT(tree->topLevelItemCount(), 0);
    QTreeWidgetItem* device = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it && !device; ++it) {
        CNode* node = tree->ItemNode(*it);
        if (node->GetKind() == NODE_DEVICE && !static_cast<CGroup*>(node)->m_Tags.isEmpty())
            device = *it;
    }
    ASSERT_NE(device, nullptr) << "the sample has a device with tags";
    tree->setCurrentItem(device);
    EXPECT_GT(frame->TagView()->model()->rowCount(), 0);
    frame->EventView()->Flush();
    EXPECT_GT(frame->EventView()->GetRowCount(), 0);
    frame->UpdateCommandUI();
    EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Items:%1").arg(g_nTagCount));
    EXPECT_GT(g_nTagCount, 0);
    QApplication::processEvents();

    const QString dir = QDir(ProgramFolder_()).filePath("../screenshots");
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath("main_window.png");
    ASSERT_TRUE(frame->grab().save(path));
    EXPECT_GT(QFile(path).size(), 1000);
    app.ExitInstance();
}
