// The studio as a user drives it, against the runtime in this process (Remote GateWay mode,
// gateway 127.0.0.1 with the runtime's port): Start Monitor, live values in the tag list, the frame
// log in the event log, Set 1 and Set Value through the write queue, Stop Monitor. The picture of the
// list with live values and frames is written to the build folder.
#include "../shell/shell_support.h"

#include "event_view.h"
#include "group_view.h"
#include "languages.h"
#include "main_frame.h"
#include "runtime_app.h"
#include "runtime_program_role.h"
#include "studio_app.h"
#include "studio_document.h"
#include "tag_view.h"

#include "doc.h"
#include "event_log.h"
#include "string_table.h"
#include "tag.h"
#include "tag_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace {

// Pumps events until pred() holds (at most 20 s).
bool Eventually(const std::function<bool()>& pred) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > 20000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QString Cell(CTagView& view, const QString& strTag, int nColumn) {
    for (int nRow = 0; nRow < view.Model().rowCount(); ++nRow)
        if (view.Model().TagAt(nRow)->m_strName == strTag)
            return view.Model().data(view.Model().index(nRow, nColumn)).toString();
    return QStringLiteral("<no row>");
}

void SelectRow(CTagView& view, const QString& strTag) {
    for (int nRow = 0; nRow < view.Model().rowCount(); ++nRow)
        if (view.Model().TagAt(nRow)->m_strName == strTag)
            view.selectRow(nRow);
}

} // namespace

TEST(LiveTagListTest, MonitorShowsLiveValuesFramesAndWrites) {
    TemporaryProfile profile;
    RecordingUiServices ui;
    InitInstanceRegistry();
    const QString strProject = QDir(profile.Folder()).filePath(QStringLiteral("Plant.omx"));
    ASSERT_TRUE(QFile::copy(SourceFolder() + QStringLiteral("/samples/Sample.omx"), strProject));

    // The gateway: the runtime on a free port, web service only.
    CRuntimeOptions options;
    options.strProject = strProject;
    options.nWebPort = 0;
    options.bBacnet = false;
    CRuntimeApp runtime(options);
    QString strError;
    ASSERT_TRUE(runtime.Load(QString(), strError)) << strError.toStdString();
    runtime.AddRole(std::make_unique<CRuntimeProgramRole>(runtime.Context()));
    ASSERT_TRUE(runtime.Start(strError)) << strError.toStdString();
    // No field engine runs here: the devices' tags are given their values as read, which a device's tag
    // has not before it is read (the runtime shows it Uncertain until then).
    CRuntimeTagStore& tags = runtime.Context().tags;
    std::vector<CFieldUpdate> readings;
    for (const CRuntimeTag& tag : tags.Tags())
        if (!tag.bHasValue)
            readings.push_back({*tags.IndexOf(tag.strItemName), true, tag.strValue, QUALITY_GOOD, tag.nTime});
    ASSERT_FALSE(readings.empty());
    tags.ApplyFieldValues(readings);
    InitInstanceRegistry(); // the studio's own registry (the runtime took its slots first)

    CStudioApp app;
    ASSERT_TRUE(app.InitInstance({strProject}, ProgramFolder_()));
    CMainFrame* pFrame = app.MainFrame();
    pFrame->showNormal();
    pFrame->resize(1280, 760);
    pFrame->activateWindow();
    QApplication::processEvents();
    if (!app.m_MonitorQueue.IsRunning())
        app.OnFirstActivation(); // the offscreen platform may not activate windows
    CDoc& doc = app.Document()->Doc();
    doc.SetGatewayIP(QStringLiteral("127.0.0.1:%1").arg(runtime.WebPort()));
    ASSERT_EQ(g_bLocalMode, 0);

    // The boiler's tags in the list.
    CGroupView* pTree = pFrame->GroupView();
    for (QTreeWidgetItemIterator it(pTree); *it; ++it)
        if (pTree->ItemNode(*it)->m_strName == QLatin1String("Boiler"))
            pTree->setCurrentItem(*it);
    CTagView& view = *pFrame->TagView();
    ASSERT_GT(view.Model().rowCount(), 0);
    EXPECT_EQ(Cell(view, "Setpoint", CTagModel::COL_QUALITY), "Uncertain");

    ASSERT_TRUE(pFrame->ExecuteCommand(ID_START_MONITOR));
    ASSERT_TRUE(Eventually([&] { return Cell(view, "Setpoint", CTagModel::COL_QUALITY) == "Good"; }));
    EXPECT_FALSE(Cell(view, "Setpoint", CTagModel::COL_TIMESTAMP).isEmpty());
    EXPECT_EQ(Cell(view, "Setpoint", CTagModel::COL_UPDATE_COUNT), "1");

    // Set 1 on a writable digital tag, Set Value on a writable analog one.
    view.setFocus();
    SelectRow(view, "Burner");
    pFrame->UpdateCommandUI();
    EXPECT_TRUE(pFrame->ExecuteCommand(ID_TAG_SET_1));
    SelectRow(view, "Setpoint");
    view.Live().m_AskValue = [](CTag&, QString& strValue) {
        strValue = QStringLiteral("21.5");
        return true;
    };
    EXPECT_TRUE(pFrame->ExecuteCommand(ID_TAG_SET_VALUE));
    ASSERT_TRUE(Eventually([&] { return Cell(view, "Setpoint", CTagModel::COL_VALUE).startsWith("21.5"); }));
    ASSERT_TRUE(Eventually([&] { return Cell(view, "Burner", CTagModel::COL_VALUE).startsWith("1"); }));
    EXPECT_EQ(Cell(view, "Setpoint", CTagModel::COL_UPDATE_COUNT), "2");

    // The runtime's frames of the two writes reach the event log as received frames.
    CEventView& events = *pFrame->EventView();
    ASSERT_TRUE(Eventually([&] {
        events.Flush();
        for (const CEventEntry& entry : events.Model().Entries())
            if (entry.m_strText.contains("Write 'Modbus.COM1.Boiler.Setpoint'"))
                return entry.m_nKind == LOG_FRAME_RECEIVED;
        return false;
    }));
    QApplication::processEvents();
    const QString strDir = QDir(ProgramFolder_()).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(strDir);
    const QString strPath = QDir(strDir).filePath(QStringLiteral("monitor_live.png"));
    ASSERT_TRUE(pFrame->grab().save(strPath));

    // The runtime goes: the values stay, and the list and the status bar say that they are not current,
    // in either language.
    runtime.Stop();
    ASSERT_TRUE(Eventually([&] { return Cell(view, "Setpoint", CTagModel::COL_QUALITY) == "Good, not current"; }))
        << Cell(view, "Setpoint", CTagModel::COL_QUALITY).toStdString();
    // The column's default width shows the longest quality text whole, in either language.
    const auto qualityFits = [&view] {
        const QString strText = Cell(view, "Setpoint", CTagModel::COL_QUALITY);
        const QRect cell = view.visualRect(view.Model().index(0, CTagModel::COL_QUALITY));
        return view.fontMetrics().horizontalAdvance(strText) + 8 <= cell.width();
    };
    EXPECT_TRUE(qualityFits()) << view.columnWidth(CTagModel::COL_QUALITY);
    EXPECT_TRUE(Cell(view, "Setpoint", CTagModel::COL_VALUE).startsWith("21.5"));
    pFrame->UpdateCommandUI();
    EXPECT_TRUE(pFrame->StatusPane(0)->text().startsWith("No answer since ")) << pFrame->StatusPane(0)->text().toStdString();
    QApplication::processEvents();
    ASSERT_TRUE(pFrame->grab().save(QDir(strDir).filePath(QStringLiteral("monitor_not_current.png"))));
    ASSERT_TRUE(LoadLanguageDll(QDir(ProgramFolder_()).filePath(QStringLiteral("Lang")) + QLatin1Char('/'), 0x0407));
    pFrame->ApplyLanguage();
    pFrame->UpdateCommandUI();
    ASSERT_TRUE(Eventually([&] { return Cell(view, "Setpoint", CTagModel::COL_QUALITY) == "Gut, nicht aktuell"; }));
    EXPECT_TRUE(qualityFits()) << view.columnWidth(CTagModel::COL_QUALITY);
    EXPECT_TRUE(pFrame->StatusPane(0)->text().startsWith("Keine Antwort seit ")) << pFrame->StatusPane(0)->text().toStdString();
    QApplication::processEvents();
    ASSERT_TRUE(pFrame->grab().save(QDir(strDir).filePath(QStringLiteral("monitor_not_current_de.png"))));
    FreeLanguageDll();
    pFrame->ApplyLanguage();

    ASSERT_TRUE(pFrame->ExecuteCommand(ID_STOP_MONITOR));
    EXPECT_EQ(g_bMonitoring, 0);
    EXPECT_EQ(Cell(view, "Setpoint", CTagModel::COL_QUALITY), "Uncertain");
    EXPECT_TRUE(Cell(view, "Setpoint", CTagModel::COL_VALUE).startsWith("21.5"));
    pFrame->UpdateCommandUI();
    EXPECT_EQ(pFrame->StatusPane(0)->text(), LoadString(AFX_IDS_IDLEMESSAGE));
    app.ExitInstance();
    runtime.Stop();
}
