/*
 * Checks that the interface language follows the profile's choice and the language files in a
 * folder, and falls back to English. The table test fills a temporary folder, points the language
 * code at it, selects a language and compares the current language, a loaded string and the list
 * of languages found. The second test starts the whole studio, changes the language in its dialog
 * and reads the frame's texts. The selected language is state of the process, not of a test, so
 * both reset it before and after use.
 */
#include "event_view.h"
#include "languages.h"
#include "main_frame.h"
#include "profile.h"
#include "shell_support.h"
#include "studio_app.h"

#include "string_table.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// A program folder whose Lang folder holds the given language files.
struct LangCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files; // source .qm, name in Lang/
    bool bLangFolder;
    // Windows language identifiers: 1031 German, 1033 English, 1036 French. 0 stands for a profile
    // in which nothing was chosen yet.
    int nProfileLanguage;
    int nExpectedLanguage;
    const char* expectedReady;
    // Expected in exactly this order. It can name a language that is not usable: the French case
    // lists 1036, yet selecting 1036 ends in 1033.
    std::vector<int> available;
};

class Languages : public ::testing::TestWithParam<LangCase> {
protected:
    void SetUp() override {
        EnsureApplication();
        // The default locale is fixed so that code asking Qt for it gets the same answer on every
        // machine.
        QLocale::setDefault(QLocale::c());
        ResetLanguages();
    }
    void TearDown() override { ResetLanguages(); }
};

QString BuiltLanguage(const char* pszName) {
    // The French file comes from the test data, the others from the Lang folder of the build.
    // Wrapping the name in a QByteArray compares the characters, not the pointers.
    if (QByteArray(pszName) == "fr_FR")
        return QStringLiteral(TEST_DATA_DIR "/fr_FR.qm");
    return QDir(ProgramFolder_()).filePath(QStringLiteral("Lang/%1.qm").arg(pszName));
}

} // namespace

TEST_P(Languages, SelectsTheInterfaceLanguage) {
    const LangCase& c = GetParam();
    QTemporaryDir folder;
    // QFile::copy creates no folders, so Lang must exist before the files are copied. A case
    // without it still passes the path on below, which tests a folder that is missing.
    if (c.bLangFolder) {
        ASSERT_TRUE(QDir(folder.path()).mkdir("Lang"));
    }
    for (auto& [from, to] : c.files)
        ASSERT_TRUE(QFile::copy(BuiltLanguage(from), folder.filePath(QStringLiteral("Lang/") + to))) << from;
    SetLanguageFolder(folder.path() + "/Lang/");
    SelectUiLanguage(static_cast<LANGID>(c.nProfileLanguage));
    EXPECT_EQ(GetUiLanguage(), c.nExpectedLanguage) << c.what;
    EXPECT_EQ(LoadString(AFX_IDS_IDLEMESSAGE), QString::fromUtf8(c.expectedReady)) << c.what;
    std::vector<LANGID> available;
    GetAvailableLanguages(available);
    // The vector is rebuilt with int elements to match the table's type, and the comparison covers
    // order as well as content.
    EXPECT_EQ(std::vector<int>(available.begin(), available.end()), c.available) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Languages,
    ::testing::Values(
        LangCase{"no Lang folder", {}, false, 0, 1033, "Ready", {}},
        LangCase{"German chosen and present",
                 {{"de_DE", "de_DE.qm"}, {"en_US", "en_US.qm"}},
                 true,
                 1031,
                 1031,
                 "Bereit",
                 {1031, 1033}},
        LangCase{
            "file name differs in letter case", {{"de_DE", "DE_de.qm"}}, true, 1031, 1031, "Bereit", {1031}},
        LangCase{"German chosen, file missing: English",
                 {{"en_US", "en_US.qm"}},
                 true,
                 1031,
                 1033,
                 "Ready",
                 {1033}},
        LangCase{"a file without the marker is not used",
                 {{"fr_FR", "fr_FR.qm"}},
                 true,
                 1036,
                 1033,
                 "Ready",
                 {1036}},
        LangCase{"first run: nothing chosen",
                 {{"de_DE", "de_DE.qm"}, {"en_US", "en_US.qm"}},
                 true,
                 0,
                 1033,
                 "Ready",
                 {1031, 1033}}));

TEST(LanguageSetting, DialogChangesTheLanguageAndTheFrameFollows) {
    EnsureApplication();
    TemporaryProfile profile;
    RecordingUiServices ui;
    ResetLanguages();
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("Lang"));
    for (const char* name : {"de_DE", "en_US"})
        ASSERT_TRUE(
            QFile::copy(BuiltLanguage(name), folder.filePath(QStringLiteral("Lang/%1.qm").arg(name))));
    // Written before the start, so that the studio comes up in English by an explicit choice and
    // the dialog has 1033 preselected.
    WriteProfileInt("Setting", "Language", 1033);
    CStudioApp app;
    ASSERT_TRUE(app.InitInstance({}, folder.path()));
    CMainFrame* frame = app.MainFrame();
    EXPECT_EQ(frame->menuBar()->actions().first()->text(), "&File");

    {
        CDlgLanguage dialog(frame);
        ASSERT_EQ(dialog.m_pList->count(), 2);
        EXPECT_EQ(dialog.m_pList->currentData().toInt(), 1033);
        dialog.OnDefault(); // English already: nothing changes
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // The entry is found by its language identifier, so the test does not depend on the order
        // of the list.
        dialog.m_pList->setCurrentIndex(dialog.m_pList->findData(1031));
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(GetUiLanguage(), 1031);
    // The default of -99 is no language, so a missing entry cannot pass for the saved choice.
    EXPECT_EQ(GetProfileInt("Setting", "Language", -99), 1031);
    // The dialog has changed the language and the profile by now; the frame's texts are checked
    // only after this call.
    frame->ApplyLanguage();
    EXPECT_EQ(frame->menuBar()->actions().first()->text(), "&Datei");
    EXPECT_EQ(frame->CommandAction(ID_FILE_NEW)->text(), "&Neu\tStrg+N");
    EXPECT_EQ(frame->CommandAction(ID_FILE_NEW)->statusTip(), "Ein neues Projekt anlegen");
    // Only the shortcut's display is translated: the text says Strg+N while the key sequence stays
    // Ctrl+N.
    EXPECT_TRUE(frame->CommandAction(ID_FILE_NEW)->shortcuts().contains(QKeySequence("Ctrl+N")));
    EXPECT_TRUE(frame->StatusPane(2)->text().startsWith("Gültige Elemente:"));
    EXPECT_EQ(frame->StatusPane(0)->text(), "Bereit");
    EXPECT_EQ(frame->EventView()->model()->headerData(0, Qt::Horizontal).toString(), "Datum");
    app.ExitInstance();
    ResetLanguages();
}
