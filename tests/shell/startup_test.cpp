/*
 * Starts the studio under different conditions and checks which project it opens and what state it
 * leaves behind. The table test varies the program folder, the recent file and the command line;
 * the other tests cover the login flag, a broken project and the gateway mode. Each test sets up a
 * temporary profile and recording UI services first, writes the settings the start should find,
 * and only then calls InitInstance.
 */
#include "languages.h"
#include "main_frame.h"
#include "profile.h"
#include "group_view.h"
#include "tag_view.h"
#include "shell_support.h"
#include "studio_app.h"
#include "studio_document.h"

#include "doc.h"
#include "string_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The cases together fix the order of choice: command line, then an existing recent file, then the
// first project by name in the program folder, then a new project.
struct StartCase {
    const char* what;
    std::vector<const char*> folderProjects; // copies of the sample in the program folder
    const char* recent1;                     // profile's first recent file ("" none; "gone": deleted file)
    const char* commandLine;                 // "" none; a name in the program folder
    const char* expectOpened;                // file name opened, "" for a new project
};

class StartUp : public ::testing::TestWithParam<StartCase> {};

} // namespace

TEST_P(StartUp, ChoosesTheProject) {
    EnsureApplication();
    const StartCase& c = GetParam();
    TemporaryProfile profile;
    RecordingUiServices ui;
    // The recent file lives in a second folder, so opening it cannot be confused with finding a
    // project in the program folder.
    QTemporaryDir folder, elsewhere;
    const QString sample = SourceFolder() + "/samples/Sample.omx";
    // One case copies B.omx before A.omx and expects A.omx, so the order of creation does not
    // decide.
    for (const char* name : c.folderProjects)
        ASSERT_TRUE(QFile::copy(sample, QDir(folder.path()).filePath(name)));
    ASSERT_TRUE(QFile::copy(sample, elsewhere.filePath("Other.omx")));
    // Deleted.omx is never created; the profile then names a file that does not exist.
    if (QByteArray(c.recent1) == "gone")
        WriteProfileString("Recent File List", "File1", elsewhere.filePath("Deleted.omx"));
    else if (*c.recent1)
        WriteProfileString("Recent File List", "File1", elsewhere.filePath(c.recent1));
    QStringList args;
    if (*c.commandLine)
        args << QDir(folder.path()).filePath(c.commandLine);

    ResetLanguages();
    // Declared after the profile and the UI services, so it is destroyed before them and can still
    // use both while it goes.
    CStudioApp app;
    ASSERT_TRUE(app.InitInstance(args, folder.path())) << c.what;
    const QString strOpened = app.Document()->GetPathName();
    if (*c.expectOpened) {
        EXPECT_EQ(QFileInfo(strOpened).fileName(), c.expectOpened) << c.what;
        EXPECT_FALSE(app.Document()->Doc().m_Drivers.isEmpty()) << c.what;
        // An opened project heads the recent list however it was chosen. With Other.omx in the
        // profile and Named.omx on the command line, Named.omx comes first.
        EXPECT_EQ(app.m_RecentFiles.value(0), strOpened) << c.what;
    } else {
        EXPECT_TRUE(strOpened.isEmpty()) << c.what;
        EXPECT_TRUE(app.Document()->Doc().m_Drivers.isEmpty()) << c.what;
        EXPECT_EQ(app.MainFrame()->GroupView()->topLevelItemCount(), 0);
    }
    // The File menu lists the recent files, or an unavailable placeholder when there are none.
    QAction* pRecent = app.MainFrame()->CommandAction(ID_FILE_MRU_FILE1);
    app.MainFrame()->UpdateCommandUI();
    // The branch follows the list itself, not the table, since a case that opens nothing may still
    // have had an entry in the profile.
    if (app.m_RecentFiles.isEmpty()) {
        EXPECT_EQ(pRecent->text(), "Recent File");
        EXPECT_FALSE(pRecent->isEnabled());
    } else {
        EXPECT_EQ(pRecent->text(), "&1 " + QDir::toNativeSeparators(app.m_RecentFiles.first()));
        EXPECT_TRUE(pRecent->isEnabled());
    }
    // A deleted recent file is passed over silently: those cases expect no message either.
    EXPECT_TRUE(ui.messages.empty()) << c.what;
    EXPECT_TRUE(app.MainFrame()->isVisible());
    EXPECT_EQ(GetUiLanguage(), 1033) << "no Lang folder: English";
    app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartUp,
    ::testing::Values(
        StartCase{"first run, empty profile, empty folder", {}, "", "", ""},
        StartCase{
            "first run, projects in the folder: the first by name", {"B.omx", "A.omx"}, "", "", "A.omx"},
        StartCase{"recent file exists", {"A.omx"}, "Other.omx", "", "Other.omx"},
        StartCase{"recent file deleted: the folder's project", {"A.omx"}, "gone", "", "A.omx"},
        StartCase{"recent file deleted, empty folder: new", {}, "gone", "", ""},
        StartCase{
            "command line wins over the recent file", {"Named.omx"}, "Other.omx", "Named.omx", "Named.omx"}));

TEST(StartUpRuns, LoginFlagIsResetAndAnUnreadableChoiceGivesWay) {
    EnsureApplication();
    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
    // The second run starts with the profile the first one left, so the reset is checked across a
    // restart too.
    for (int nRun = 0; nRun < 2; ++nRun) {
        CStudioApp app;
        ASSERT_TRUE(app.InitInstance({}, folder.path()));
        WriteProfileInt("Setting", "Login", 1); // the run logged in
        app.ExitInstance();
        EXPECT_EQ(GetProfileInt("Setting", "Login", -99), 0) << nRun;
    }

    // A broken project found by the studio itself is reported and a new project starts; the same file
    // named on the command line ends the start.
    QFile bad(QDir(folder.path()).filePath("Broken.omx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not xml");
    bad.close();
    {
        CStudioApp app;
        ASSERT_TRUE(app.InitInstance({}, folder.path()));
        // Asserted, not just expected, because the next line reads the first message.
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].nStringId, IDS_OPEN_PROJECT_FAILED);
        EXPECT_TRUE(app.Document()->GetPathName().isEmpty());
        app.ExitInstance();
    }
    CStudioApp app;
    // The same recorder serves both starts, so the count below is two: one message from the start
    // that went on and one from this start, which fails and leaves no main frame.
    EXPECT_FALSE(app.InitInstance({bad.fileName()}, folder.path()));
    EXPECT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(app.MainFrame(), nullptr);
}

TEST(StartUpRuns, EveryRunStartsInRemoteGatewayModeWhateverTheLastRunChose) {
    EnsureApplication();
    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
    WriteProfileInt("Setting", "LocalMode", 1); // the last run chose Local PC
    // The mode does not hang on the order in which the start-up makes the document.
    auto pDocument = std::make_unique<CStudioDocument>();
    CStudioApp app;
    // Hands over the document made above, before the application existed. The pointer is moved
    // out, so the factory can deliver only once; a second call would return null.
    app.m_DocumentFactory = [&pDocument]() -> std::unique_ptr<IStudioDocument> { return std::move(pDocument); };
    ASSERT_TRUE(app.InitInstance({}, folder.path()));
    EXPECT_EQ(g_bLocalMode, 0);
    app.MainFrame()->UpdateCommandUI();
    EXPECT_TRUE(app.MainFrame()->CommandAction(ID_MODE_REMOTE_GATEWAY)->isChecked());
    EXPECT_FALSE(app.MainFrame()->CommandAction(ID_MODE_LOCAL_PC)->isChecked());
    app.ExitInstance();
    // The mode is a global that outlives the application object, so it is put back for the tests
    // that follow.
    g_bLocalMode = 0;
}
