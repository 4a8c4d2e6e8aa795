// Start Monitor and Stop Monitor on the studio's document, and the runtime control's checks, without a
// runtime (the end-to-end test starts real ones).
#include "monitor_support.h"

#include "../discovery/child_process.h"

#include "monitor_commands.h"
#include "runtime_control.h"

#include "profile.h"
#include "studio_document.h"
#include "tag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

class CommandsTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        m_pDoc.reset(); // the studio document makes its own
        m_pDocument = std::make_unique<CStudioDocument>();
        QString strError;
        ASSERT_TRUE(m_pDocument->Doc().LoadProjectText(MakeProject(2), &strError));
        m_pDocument->SetModified(false);
    }
    void TearDown() override {
        m_Runtime.Shutdown();
        m_pDocument.reset();
        MonitorTest::TearDown();
    }
    std::unique_ptr<CStudioDocument> m_pDocument;
    CRuntimeControl m_Runtime;
    int m_nSaves = 0;
};

} // namespace

TEST_F(CommandsTest, RemoteStartNeitherSavesNorStartsAndStopResetsValues) {
    g_bLocalMode = 0;
    g_nFrameLogPosition = 7;
    StartMonitor(*m_pDocument, m_Runtime, m_Profile.path(), [this] { ++m_nSaves; });
    EXPECT_EQ(g_bMonitoring, 1);
    EXPECT_EQ(g_nFrameLogPosition, 0);
    EXPECT_EQ(m_nSaves, 0);
    EXPECT_FALSE(m_pDocument->IsModified());
    CTag* pTag = m_pDocument->Doc().ResolveTagPath(QStringLiteral("Drv.Net.Dev.T0001"));
    pTag->SetValue(QStringLiteral("5"), QUALITY_GOOD, QStringLiteral("2026-01-01 00:00:00"));
    StopMonitor(*m_pDocument, m_Runtime);
    m_Runtime.WaitIdle();
    EXPECT_EQ(g_bMonitoring, 0);
    EXPECT_EQ(pTag->GetQuality(), QUALITY_UNCERTAIN);
    EXPECT_TRUE(pTag->GetTimestamp().isEmpty());
    EXPECT_EQ(pTag->GetRawValue(), "5");
}

TEST_F(CommandsTest, LocalStartThatCannotSaveStartsNothingAndStaysModified) {
    g_bLocalMode = 1;
    StartMonitor(*m_pDocument, m_Runtime, m_Profile.path(), [this] { ++m_nSaves; });
    m_Runtime.WaitIdle();
    EXPECT_EQ(m_nSaves, 2); // asked twice
    EXPECT_EQ(g_bMonitoring, 0);
    EXPECT_TRUE(m_pDocument->IsModified());
    EXPECT_EQ(TakeLogTexts(LOG_ERROR), QStringList{"The project was not saved; monitoring was not started!"});
}

TEST_F(CommandsTest, LocalStartWithoutARuntimeProgramSaysSo) {
    g_bLocalMode = 1;
    m_pDocument->Doc().Settings().m_nWhichPort = 1;
    const QString strPath = QDir(m_Profile.path()).filePath(QStringLiteral("p.omx"));
    StartMonitor(*m_pDocument, m_Runtime, m_Profile.path(), [this, &strPath] {
        ++m_nSaves;
        QString strError;
        m_pDocument->OnSaveDocument(strPath, &strError);
    });
    m_Runtime.WaitIdle();
    EXPECT_EQ(m_nSaves, 1);
    EXPECT_EQ(g_bMonitoring, 1);
    EXPECT_FALSE(m_pDocument->IsModified());
    const QStringList errors = TakeLogTexts(LOG_ERROR);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("OmbreluxRunTime' does not exist")))
        << errors[0].toStdString();
}

TEST_F(CommandsTest, ARememberedProcessIsOursOnlyWhenItStillRunsTheRuntime) {
    const QString strProgram = RuntimeProgramPath(m_Profile.path());
    QFile::copy(QStringLiteral("/bin/true"), strProgram);
    const qint64 nSelf = getpid();
    const auto nStart = CRuntimeControl::ProcessStartTime(nSelf);
    ASSERT_TRUE(nStart.has_value());
    // This test process is alive with the recorded start time, but runs another program: never ours.
    WriteProfileString(QStringLiteral("RunTime"), QStringLiteral("ProcessId"), QString::number(nSelf));
    WriteProfileString(QStringLiteral("RunTime"), QStringLiteral("StartTime"), QString::number(*nStart));
    WriteProfileString(QStringLiteral("RunTime"), QStringLiteral("Program"),
                       QFileInfo(strProgram).canonicalFilePath());
    EXPECT_FALSE(CRuntimeControl::RememberedRuntime(strProgram).has_value());
    // Nor a process whose start time differs (the id was reused).
    WriteProfileString(QStringLiteral("RunTime"), QStringLiteral("StartTime"), QString::number(*nStart + 1));
    EXPECT_FALSE(CRuntimeControl::RememberedRuntime(strProgram).has_value());
    EXPECT_FALSE(CRuntimeControl::ProcessStartTime(-1).has_value());
}

// Local PC mode with the project's port held by a second runtime (a gateway, which refuses the stop
// command): the studio does not log a stop that did not happen, starts nothing, names the program that
// holds the port and says what to do, and monitors nothing. Once the port is free the runtime it starts
// is monitored until it ends, and its end is logged and switches monitoring off.
TEST_F(CommandsTest, LocalStartWithThePortHeldByASecondRuntimeMonitorsNothing) {
    const QString strProgramDir = QString::fromLocal8Bit(qgetenv("OMBRELUX_PROGRAM_DIR"));
    const QString strProgram = RuntimeProgramPath(strProgramDir);
    const QString strProject = QDir(m_Profile.path()).filePath(QStringLiteral("Plant.omx"));
    ASSERT_TRUE(QFile::copy(QDir(strProgramDir).filePath(QStringLiteral("Sample.omx")), strProject));
    QFile::setPermissions(strProject, QFile::ReadOwner | QFile::WriteOwner);
    QString strError;
    ASSERT_TRUE(m_pDocument->OnOpenDocument(strProject, &strError)) << strError.toStdString();
    const int nPort = 8080; // the sample's web-server port
    ChildProcess holder;
    ASSERT_TRUE(holder.Start(strProgram, {QStringLiteral("--gateway"), QStringLiteral("--no-bacnet"),
                                          QStringLiteral("--port"), QString::number(nPort), strProject}));
    for (int i = 0; i < 400 && !CRuntimeControl::PortAnswers(nPort); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(CRuntimeControl::PortAnswers(nPort));

    std::atomic<int> nDown{0};
    m_Runtime.SetOnDown([&nDown] { ++nDown; });
    m_Runtime.SetTimeouts({std::chrono::milliseconds(1000), std::chrono::milliseconds(20000), std::chrono::milliseconds(50)});
    g_bLocalMode = 1;
    auto start = [&] {
        StartMonitor(*m_pDocument, m_Runtime, strProgramDir, [&] { m_pDocument->OnSaveDocument(strProject, &strError); });
        m_Runtime.WaitIdle();
    };
    start();
    EXPECT_FALSE(g_bLocalRuntimeUp);
    EXPECT_EQ(nDown, 1);
    // One line: neither "OmbreluxRunTime is stop!" nor "... is running now!".
    const QStringList lines = TakeLogTexts().filter(QStringLiteral("OmbreluxRunTime"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("Port 8080 is held by another program (OmbreluxRunTime, process %1); "
                                                "OmbreluxRunTime was not started and monitoring is off! To monitor "
                                                "that program choose Remote GateWay mode; to run this project here "
                                                "choose another web-server port.")
                                     .arg(holder.Pid())});
    EXPECT_FALSE(holder.Wait(0)); // still running

    // With the port free the runtime the studio starts answers and is monitored...
    holder.Signal(SIGTERM);
    ASSERT_TRUE(holder.Wait(10000));
    g_bMonitoring = 0;
    start();
    EXPECT_TRUE(g_bLocalRuntimeUp);
    EXPECT_EQ(TakeLogTexts().filter(QStringLiteral("OmbreluxRunTime")),
              (QStringList{"OmbreluxRunTime is stop!", "OmbreluxRunTime is running now!"}));
    const std::optional<qint64> nPid = CRuntimeControl::RememberedRuntime(strProgram);
    ASSERT_TRUE(nPid.has_value());
    // ...until it ends.
    ::kill(static_cast<pid_t>(*nPid), SIGKILL);
    for (int i = 0; i < 400 && nDown < 2; ++i)
        QThread::msleep(50);
    EXPECT_EQ(nDown, 2);
    EXPECT_FALSE(g_bLocalRuntimeUp);
    EXPECT_EQ(TakeLogTexts(LOG_ERROR),
              QStringList{QStringLiteral("OmbreluxRunTime (process %1) has ended; monitoring is off! Start Monitor "
                                         "starts it again.")
                              .arg(*nPid)});
    // A stop told by the studio is no end to report.
    start();
    ASSERT_TRUE(g_bLocalRuntimeUp);
    StopMonitor(*m_pDocument, m_Runtime);
    m_Runtime.WaitIdle();
    const std::optional<qint64> nThird = CRuntimeControl::RememberedRuntime(strProgram);
    for (int i = 0; i < 400 && nThird && CRuntimeControl::ProcessAlive(*nThird); ++i)
        QThread::msleep(50);
    QThread::msleep(300);
    EXPECT_EQ(nDown, 2);
    EXPECT_EQ(TakeLogTexts(LOG_ERROR), QStringList());
}
