// The installed tree: `cmake --install` into a folder of the test's own, then what a user of the
// installation does first: Local PC monitoring starts the installed runtime (in a network namespace of
// its own, since the sample's runtime serves on its fixed port 8080), and the script editor's function
// catalogue is there.
#include "monitor_support.h"

#include "function_catalogue.h"
#include "monitor_commands.h"
#include "runtime_control.h"

#include "program_folder.h"
#include "studio_document.h"
#include "xls_workbook.h"

#include "../server/private_loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace {

class InstalledTree : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        m_pDoc.reset();
        g_pDoc = &m_Document.Doc();
        ASSERT_TRUE(m_Prefix.isValid());
        m_strFolder = QDir(m_Prefix.path()).filePath(QStringLiteral("lib/ombrelux"));
    }
    void TearDown() override {
        m_Runtime.Shutdown();
        g_pDoc = nullptr;
        MonitorTest::TearDown();
    }

    QTemporaryDir m_Prefix;
    QString m_strFolder;
    CStudioDocument m_Document;
    CRuntimeControl m_Runtime;
};

TEST_F(InstalledTree, HoldsTheWholeProgramFolderAndMonitorsInLocalPcMode) {
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(OMBRELUX_BUILD_DIR),
                                            QStringLiteral("--prefix"), m_Prefix.path()});
    ASSERT_TRUE(install.waitForFinished(300000));
    const QString strOutput = QString::fromLocal8Bit(install.readAll());
    ASSERT_EQ(install.exitCode(), 0) << strOutput.toStdString();
    EXPECT_FALSE(strOutput.contains(QLatin1String("Missing"))) << strOutput.toStdString();
    QString strError;

    for (const char* pName : {"ombrelux", "libtessovane.so", "OmbreluxRunTime", "OmbreluxXlsReader",
                              "FunctionConfig.xml", "Sample.omx", "Lang", "Protocol", "Plugin", "Help"})
        EXPECT_TRUE(QFile::exists(QDir(m_strFolder).filePath(QString::fromLatin1(pName)))) << pName;
    // The commands on the PATH lead to the programs of the folder, and the gateway service runs the
    // installed runtime as a gateway.
    for (const char* pName : {"ombrelux", "OmbreluxRunTime"}) {
        const QFileInfo command(QDir(m_Prefix.path()).filePath(QStringLiteral("bin/") + QLatin1String(pName)));
        EXPECT_TRUE(command.isSymLink()) << pName;
        EXPECT_EQ(command.canonicalFilePath(), QFileInfo(QDir(m_strFolder).filePath(QLatin1String(pName))).canonicalFilePath())
            << pName;
    }
    QFile unit(QDir(m_Prefix.path()).filePath(QStringLiteral("lib/systemd/system/ombrelux-gateway.service")));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(unit.readAll())
                    .contains(QStringLiteral("ExecStart=%1/OmbreluxRunTime --gateway ").arg(m_strFolder)));
    QProcess runtime;
    runtime.start(QDir(m_Prefix.path()).filePath(QStringLiteral("bin/OmbreluxRunTime")), {QStringLiteral("--help")});
    ASSERT_TRUE(runtime.waitForFinished(30000));
    EXPECT_EQ(runtime.exitCode(), 0);
    EXPECT_TRUE(runtime.readAllStandardOutput().startsWith("Usage: OmbreluxRunTime"));

    std::vector<CScriptFunctionDef> functions;
    std::set<QString> types;
    EXPECT_TRUE(ReadFunctionConfig(QDir(m_strFolder).filePath(QLatin1StringView(FUNCTION_CONFIG_FILE)), functions,
                                   types));
    EXPECT_FALSE(functions.empty());

    // The installed studio reads .xls tag lists with the reader program beside it.
    SetProgramFolder(m_strFolder);
    EXPECT_EQ(CXlsTable::ReaderProgram(), QDir(m_strFolder).filePath(QStringLiteral("OmbreluxXlsReader")));
    CXlsWorkbook book;
    book.AddSheet(QStringLiteral("Sheet1")).SetText(1, 1, QStringLiteral("Flow"));
    const QString strXls = QDir(m_Profile.path()).filePath(QStringLiteral("tags.xls"));
    ASSERT_TRUE(book.Save(strXls));
    CXlsTable table;
    ASSERT_TRUE(table.Read(strXls, &strError)) << strError.toStdString();
    EXPECT_EQ(table.Cell(1, 1).Text(), QStringLiteral("Flow"));

    // Start Monitor in Local PC mode on a project saved from the installed sample.
    const QString strProject = QDir(m_Profile.path()).filePath(QStringLiteral("Plant.omx"));
    ASSERT_TRUE(QFile::copy(QDir(m_strFolder).filePath(QStringLiteral("Sample.omx")), strProject));
    ASSERT_TRUE(m_Document.OnOpenDocument(strProject, &strError)) << strError.toStdString();
    g_bLocalMode = 1;
    StartMonitor(m_Document, m_Runtime, m_strFolder, [&] { m_Document.OnSaveDocument(strProject, &strError); });
    ASSERT_EQ(g_bMonitoring, 1);
    m_Runtime.WaitIdle();
    const QStringList lines = TakeLogTexts();
    EXPECT_TRUE(lines.contains(QStringLiteral("OmbreluxRunTime is running now!"))) << lines.join('\n').toStdString();
    const std::optional<qint64> nPid = CRuntimeControl::RememberedRuntime(RuntimeProgramPath(m_strFolder));
    ASSERT_TRUE(nPid.has_value());
    StopMonitor(m_Document, m_Runtime);
    m_Runtime.WaitIdle();
    for (int i = 0; i < 400 && CRuntimeControl::ProcessAlive(*nPid); ++i)
        QThread::msleep(50);
    EXPECT_FALSE(CRuntimeControl::ProcessAlive(*nPid));
}

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
