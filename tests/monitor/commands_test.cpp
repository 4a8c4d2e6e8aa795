// Start Monitor and Stop Monitor on the studio's document, and the runtime control's checks, without a
// runtime (the end-to-end test starts real ones).
#include "monitor_support.h"

#include "monitor_commands.h"
#include "runtime_control.h"

#include "profile.h"
#include "studio_document.h"
#include "tag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
