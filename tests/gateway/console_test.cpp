/*
 * Runs real child processes through RunConsoleCommand and CConsoleCollector, then drives the ping
 * dialog with a script in place of the real program. Script and test meet at a file named by an
 * environment variable: the test creates it to let the script run to its end, so the state before
 * that can be checked without relying on timing. Every test first calls App(), directly or through
 * the fixture, because widgets need a QApplication to exist.
 */
#include "console_process.h"
#include "dlg_ping.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QApplication& App() {
    // QApplication keeps references to argc and argv, so they must live as long as it does. It is
    // made on the first call and never deleted, so its destructor does not run while the program
    // exits.
    static int argc = 1;
    static char name[] = "gateway_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* pApp = new QApplication(argc, argv);
    return *pApp;
}

QString Sh(const QString& strScript) {
    return RunConsoleCommand(QStringLiteral("/bin/sh"), {"-c", strScript});
}

TEST(ConsoleRunner, CollectsLongOutputWholeAndInOrder) {
    App();
    // Far more than one pipe read, so the text arrives in many pieces.
    QString strExpected;
    // With the line ends this makes 9*2 + 90*3 + 900*4 + 4001*5 = 23893 characters.
    for (int i = 1; i <= 5000; ++i)
        strExpected += QString::number(i) + QLatin1Char('\n');
    EXPECT_EQ(Sh(QStringLiteral("seq 1 5000")), strExpected);
}

TEST(ConsoleRunner, CollectsStandardOutputAndErrorAndDecodesSplitCharacters) {
    App();
    const QString strText = Sh(QStringLiteral("echo out; echo err >&2"));
    EXPECT_TRUE(strText.contains(QLatin1String("out\n"))) << strText.toStdString();
    EXPECT_TRUE(strText.contains(QLatin1String("err\n"))) << strText.toStdString();
    // The two bytes of one UTF-8 character in two writes with a pause between them.
    if (QStringDecoder(QStringDecoder::System).name() == QLatin1String("UTF-8")) {
        // The octal bytes 303 251 are C3 A9, the UTF-8 form of the expected character. Decoding
        // each piece by itself would give replacement characters instead.
        EXPECT_EQ(Sh(QStringLiteral("printf '\\303'; sleep 0.05; printf '\\251'")), QStringLiteral("\u00e9"));
    }
}

TEST(ConsoleRunner, AProgramThatCannotStartGivesItsMessageAlone) {
    App();
    CConsoleCollector collector;
    EXPECT_FALSE(collector.Start(QStringLiteral("/nonexistent/ping"), {"-c", "4", "127.0.0.1"}));
    EXPECT_FALSE(collector.IsRunning());
    // Stop after a failed start must add nothing to the text, which is then compared whole.
    collector.Stop();
    EXPECT_EQ(collector.Text(), QStringLiteral("Unable to start /nonexistent/ping -c 4 127.0.0.1\n"));
    EXPECT_EQ(RunConsoleCommand(QStringLiteral("/nonexistent/x"), {}),
              QStringLiteral("Unable to start /nonexistent/x\n"));
}

TEST(ConsoleRunner, ArgumentsReachTheProgramAsTheyAreAndStopEndsARunningChild) {
    App();
    // Shell characters in an argument are text, not commands.
    EXPECT_EQ(RunConsoleCommand(QStringLiteral("/bin/echo"), {"127.0.0.1;", "$(id)", "|", "x"}),
              QStringLiteral("127.0.0.1; $(id) | x\n"));

    CConsoleCollector collector;
    ASSERT_TRUE(collector.Start(QStringLiteral("/bin/sleep"), {"30"}));
    EXPECT_TRUE(collector.IsRunning());
    collector.Stop();
    // The child would sleep for 30 seconds; it must be gone by the time Stop returns.
    EXPECT_FALSE(collector.IsRunning());
}

class PingDialog : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(m_Dir.isValid());
        m_strGo = m_Dir.filePath(QStringLiteral("go"));
        // Set before any StartPing, since a child gets its environment when it starts.
        qputenv("OMBRELUX_PING_GO", m_strGo.toLocal8Bit());
        m_strSaved = PingProgram();
        SetPingProgram(QStringLiteral(GATEWAY_TEST_DATA "/ping_stand_in.sh"));
    }
    void TearDown() override { SetPingProgram(m_strSaved); }

    QTemporaryDir m_Dir;
    QString m_strGo;
    QString m_strSaved;
};

TEST_F(PingDialog, ShowsTheOutputAsItComes) {
    CDlgPing dialog(QString(), nullptr);
    dialog.StartPing(QStringLiteral("127.0.0.7"));
    // The first line is shown while the program still runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Output().contains(QLatin1String("PING")); }, 5000));
    EXPECT_TRUE(dialog.IsPinging());
    EXPECT_EQ(dialog.Output(), QStringLiteral("PING -c 4 -- 127.0.0.7\n"));
    // The temporary QFile creates the file and closes it again at the end of the statement, which
    // releases the script.
    QFile(m_strGo).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsPinging(); }, 5000));
    // qWait keeps the event loop going, so that output still queued can reach the dialog before it
    // is read.
    QTest::qWait(20);
    EXPECT_TRUE(dialog.Output().contains(QLatin1String("reply from 127.0.0.7\n")));
    EXPECT_TRUE(dialog.Output().contains(QLatin1String("done\n")));
}

TEST_F(PingDialog, ClosingTheDialogEndsAPingThatStillRuns) {
    auto pDialog = std::make_unique<CDlgPing>(QString(), nullptr);
    pDialog->StartPing(QStringLiteral("127.0.0.7"));
    ASSERT_TRUE(pDialog->IsPinging());
    pDialog.reset(); // must not wait for the stand-in, which never ends by itself here
    SUCCEED();
}

TEST(PingSystem, PingsTheLoopbackAddress) {
    App();
    const QString strPing = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (strPing.isEmpty())
        GTEST_SKIP() << "no ping installed";
    const QString strText = RunConsoleCommand(strPing, PingArguments(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(strText.contains(QLatin1String("127.0.0.1"))) << strText.toStdString();
}

} // namespace
