// Query History in Local PC mode, as a user runs it: the local runtime that keeps the history runs only
// while monitoring, so the command is offered then (and not before), and its dialogs browse the
// runtime's history tags and read a tag's values from it. The studio starts the real runtime program on
// the fixed port of the sample: the test runs in a network namespace of its own.
#include "../server/private_loopback.h"
#include "../gateway/login_wait.h"
#include "../shell/shell_support.h"

#include "accounts.h"
#include "dlg_history.h"
#include "gateway_link.h"
#include "group_view.h"
#include "main_frame.h"
#include "monitor_commands.h"
#include "runtime_control.h"
#include "studio_app.h"
#include "studio_document.h"

#include "doc.h"
#include "profile.h"
#include "string_ids.h"
#include "string_table.h"
#include "tag.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Before the application starts: the program runs again inside a network namespace of its own (its
// command line read back from the system), then on the offscreen platform.
bool EnterNamespace() {
    QFile commandLine(QStringLiteral("/proc/self/cmdline"));
    if (!commandLine.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> parts = commandLine.readAll().split('\0');
    std::vector<QByteArray> args(parts.begin(), parts.end() - (parts.size() > 1 && parts.back().isEmpty() ? 1 : 0));
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    tessovane::test::EnterPrivateLoopback(static_cast<int>(args.size()), argv.data());
    return false;
}
const bool g_bInNamespace = (InstallPlatformSetup(&EnterNamespace), true);

// Pumps events until pred() holds (at most 30 s).
bool Eventually(const std::function<bool()>& pred) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > 30000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

const QString kSetpoint = QStringLiteral("Modbus.COM1.Boiler.Setpoint"); // a tag with history

TEST(HistoryInLocalPcMode, QueryHistoryWhileMonitoringBrowsesAndReadsTheLocalRuntime) {
    TemporaryProfile profile;
    RecordingUiServices ui;
    InitInstanceRegistry();
    const QString strProject = QDir(profile.Folder()).filePath(QStringLiteral("Plant.omx"));
    ASSERT_TRUE(QFile::copy(SourceFolder() + QStringLiteral("/samples/Sample.omx"), strProject));
    ASSERT_TRUE(SetAccount(EAccount::Administrator, QStringLiteral("admin"), QStringLiteral("Adm-Pass"), 1000));
    ResetLogin();
    WriteProfileString(QStringLiteral("History"), QStringLiteral("StartTime"), QStringLiteral("2000-01-01 00:00:00"));
    WriteProfileString(QStringLiteral("History"), QStringLiteral("EndTime"), QStringLiteral("2100-01-01 00:00:00"));

    CStudioApp app;
    ASSERT_TRUE(app.InitInstance({strProject}, ProgramFolder_()));
    CMainFrame* pFrame = app.MainFrame();
    pFrame->show();
    QApplication::processEvents();
    if (!app.m_MonitorQueue.IsRunning())
        app.OnFirstActivation(); // the offscreen platform may not activate windows
    auto enabled = [pFrame](unsigned nID) {
        pFrame->UpdateCommandUI();
        return pFrame->CommandAction(nID)->isEnabled();
    };
    g_bLocalMode = 1;
    EXPECT_FALSE(enabled(ID_QUERY_HISTORY)) << "no local runtime runs to be asked";

    // The boiler's tags in the list, so that the monitor shows when the runtime answers.
    CGroupView* pTree = pFrame->GroupView();
    for (QTreeWidgetItemIterator it(pTree); *it; ++it)
        if (pTree->ItemNode(*it)->m_strName == QLatin1String("Boiler"))
            pTree->setCurrentItem(*it);
    ui.dialogHandler = [](QDialog& dialog) { return int(dialog.result()); };
    // Whatever fails, the runtime the studio starts does not outlive the test.
    const QString strRuntime = RuntimeProgramPath(ProgramFolder_());
    struct CRuntimeReaper {
        QString strProgram;
        ~CRuntimeReaper() {
            if (const std::optional<qint64> nPid = CRuntimeControl::RememberedRuntime(strProgram))
                ::kill(static_cast<pid_t>(*nPid), SIGKILL);
        }
    } reaper{strRuntime};
    ASSERT_TRUE(pFrame->ExecuteCommand(ID_START_MONITOR));
    // The runtime serves on the sample's web-server port (8080).
    ASSERT_TRUE(Eventually([] { return CRuntimeControl::PortAnswers(8080); })) << "the local runtime answers";
    EXPECT_TRUE(enabled(ID_QUERY_HISTORY)) << "offered while the local runtime runs";

    QStringList offered;
    int nValues = -1;
    QString strValuesStatus;
    ui.shownDialogs.clear();
    ui.dialogHandler = [&](QDialog& dialog) -> int {
        const QString strName = dialog.objectName();
        if (strName == QLatin1String("DlgLogin")) {
            dialog.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("admin"));
            dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("Adm-Pass"));
            dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
            WaitForLoginCheck(dialog);
            return dialog.result();
        }
        if (strName == QLatin1String("DlgSQLHistoryQuery")) {
            auto& query = static_cast<CDlgSQLHistoryQuery&>(dialog);
            EXPECT_TRUE(query.RunCommand(CDlgSQLHistoryQuery::ID_BROWSE_HISTORY_TAGS));
            if (query.List()->topLevelItemCount() > 0) {
                query.List()->topLevelItem(0)->setSelected(true);
                EXPECT_TRUE(query.RunCommand(CDlgSQLHistoryQuery::ID_VIEW_RAW_HISTORY));
            }
            return QDialog::Rejected;
        }
        if (strName == QLatin1String("DlgSQLBrowseList")) {
            auto& browse = static_cast<CDlgSQLBrowseList&>(dialog);
            EXPECT_TRUE(Eventually([&] { return !browse.IsFetching(); }));
            for (int nRow = 0; nRow < browse.List()->count(); ++nRow)
                offered << browse.List()->item(nRow)->text();
            // The set point when it is offered, else the first tag.
            browse.List()->setCurrentRow(std::max(0, static_cast<int>(offered.indexOf(kSetpoint))));
            browse.OnAddTag();
            return QDialog::Rejected;
        }
        if (strName == QLatin1String("DlgReadHistory")) {
            static_cast<CDlgReadHistory&>(dialog).OnOK();
            return dialog.result();
        }
        if (strName == QLatin1String("DlgSQLDataValues")) {
            auto& values = static_cast<CDlgSQLDataValues&>(dialog);
            EXPECT_TRUE(Eventually([&] { return !values.IsFetching(); }));
            nValues = values.List()->rowCount();
            strValuesStatus = values.Status()->text();
            return QDialog::Rejected;
        }
        return QDialog::Rejected;
    };
    ASSERT_TRUE(pFrame->ExecuteCommand(ID_QUERY_HISTORY));
    EXPECT_EQ(ui.shownDialogs, (std::vector<QString>{"DlgLogin", "DlgSQLHistoryQuery", "DlgSQLBrowseList",
                                                     "DlgReadHistory", "DlgSQLDataValues"}));
    EXPECT_FALSE(offered.isEmpty()) << "the runtime offers the project's history tags";
    // The values were read (how many the runtime has recorded by now depends on its field devices).
    EXPECT_GE(nValues, 0);
    EXPECT_TRUE(strValuesStatus.startsWith(QString::number(nValues) + QLatin1Char(' ')))
        << strValuesStatus.toStdString() << ": the count of the values read, not a failure";

    ui.dialogHandler = [](QDialog& dialog) { return int(dialog.result()); };
    const std::optional<qint64> nRuntime = CRuntimeControl::RememberedRuntime(strRuntime);
    ASSERT_TRUE(nRuntime.has_value());
    ASSERT_TRUE(pFrame->ExecuteCommand(ID_STOP_MONITOR));
    app.m_RuntimeControl.WaitIdle();
    EXPECT_TRUE(Eventually([&] { return !CRuntimeControl::ProcessAlive(*nRuntime); })) << "the runtime still runs";
    EXPECT_FALSE(enabled(ID_QUERY_HISTORY)) << "the runtime has stopped";
    // In Remote GateWay mode the gateway is asked, as before.
    g_bLocalMode = 0;
    EXPECT_TRUE(enabled(ID_QUERY_HISTORY));
    ResetLogin();
    app.Document()->SetModified(false);
    app.ExitInstance();
}

} // namespace
