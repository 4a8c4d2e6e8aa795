/*
 * Drives the started application through its document and main frame and checks what the user
 * would notice: the window title, messages and the override cursor. Dialog answers and file names
 * are queued in the recording services before the command that consumes them, and what was
 * reported is read back afterwards. The fixture tests work on a project copied to a temporary
 * folder. The two plain tests build the services or the frame themselves, so that they can destroy
 * them mid-test and look at what remains.
 */
#include "doc_ui_impl.h"
#include "main_frame.h"
#include "shell_support.h"
#include "studio_app.h"
#include "studio_document.h"

#include "doc.h"
#include "string_table.h"

#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

Qt::CursorShape OverrideShape() {
    // Null means that no override is set. The blank shape stands in for it, which no test expects,
    // so a missing cursor fails a comparison instead of being dereferenced.
    const QCursor* pCursor = QApplication::overrideCursor();
    return pCursor ? pCursor->shape() : Qt::BlankCursor;
}

// The studio started on a copy of the sample project in a temporary program folder.
class DocUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        project = folder.path() + "/Sample.omx";
        ASSERT_TRUE(QFile::copy(SourceFolder() + "/samples/Sample.omx", project));
        ASSERT_TRUE(app.InitInstance({project}, folder.path()));
        frame = app.MainFrame();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override {
        app.Document()->SetModified(false);
        app.ExitInstance();
    }

    // Members are destroyed in reverse order, so the application goes before the folder, the
    // recording services and the profile it ran with.
    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
    QString project;
    CStudioApp app;
    CMainFrame* frame = nullptr;
};

TEST_F(DocUiTest, TitleFollowsTheModifiedMark) {
    CDoc& doc = app.Document()->Doc();
    ASSERT_NE(doc.Ui(), nullptr) << "the frame installs the window services";
    EXPECT_EQ(frame->windowTitle(), "Sample - Ombrelux");

    // An edit marks the title; the edit dialogs count as cancelled and change nothing.
    EXPECT_TRUE(doc.OnCommand(ID_FRAME_ASCII));
    EXPECT_EQ(frame->windowTitle(), "Sample * - Ombrelux");
    doc.SetModified(true);
    EXPECT_EQ(frame->windowTitle(), "Sample * - Ombrelux") << "the mark is added once";
    const qsizetype nDrivers = doc.m_Drivers.size();
    EXPECT_EQ(doc.NewDriver(), nullptr);
    EXPECT_EQ(doc.m_Drivers.size(), nDrivers);

    // Saving clears the mark; the saved file's name becomes the title.
    EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(frame->windowTitle(), "Sample - Ombrelux");
    doc.DeleteDriver(doc.GetDriver(0));
    EXPECT_EQ(frame->windowTitle(), "Sample * - Ombrelux");
    ui.fileNames.push_back(folder.path() + "/copy.omx");
    EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
    EXPECT_EQ(frame->windowTitle(), "copy - Ombrelux");

    // A new project after a modified one (not saved) starts unmarked.
    doc.SetModified(true);
    // New asks about the unsaved change first, and this answer lets it go on without writing the
    // file.
    ui.answers.push_back(IUiServices::IDNO);
    EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_NEW));
    EXPECT_EQ(frame->windowTitle(), LoadString(IDS_UNTITLED) + " - Ombrelux");
    doc.SetModified(true);
    EXPECT_EQ(frame->windowTitle(), LoadString(IDS_UNTITLED) + " * - Ombrelux");
}

TEST_F(DocUiTest, DocumentMessagesReachTheUiServices) {
    CDoc& doc = app.Document()->Doc();
    ASSERT_FALSE(doc.m_Drivers.isEmpty());
    QByteArray bytes;
    const QString strFormat = CDoc::CopyNode(*doc.GetDriver(0), bytes);
    ASSERT_FALSE(strFormat.isEmpty());
    QMimeData data;
    data.setData(strFormat, bytes);
    // Start-up may have recorded messages; the count below must cover the paste alone.
    ui.messages.clear();

    // A second driver of the same plug-in is refused with a message.
    const qsizetype nDrivers = doc.m_Drivers.size();
    EXPECT_FALSE(doc.Paste(data));
    EXPECT_EQ(doc.m_Drivers.size(), nDrivers);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_DRIVER_EXISTS));
    EXPECT_EQ(ui.messages[0].strText, LoadString(IDS_DRIVER_EXISTS));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the paste's wait cursor is gone";
}

TEST_F(DocUiTest, DocumentWorkLeavesNoWaitCursor) {
    CDoc& doc = app.Document()->Doc();
    QString strError;
    // The failing open is included because its early way out must release the cursor too. One
    // check at the end covers all four calls, since a cursor left on Qt's override stack stays
    // there.
    EXPECT_FALSE(app.Document()->OnOpenDocument(folder.path() + "/missing.omx", &strError));
    EXPECT_TRUE(app.Document()->OnSaveDocument(folder.path() + "/saved.omx", &strError));
    EXPECT_TRUE(app.Document()->OnOpenDocument(folder.path() + "/saved.omx", &strError));
    doc.DeleteContents();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(DocUi, WaitCursorNestsAndNeverTakesAnotherOne) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    QWidget window;
    QApplication::setOverrideCursor(Qt::CrossCursor); // someone else's
    {
        // The inner scope ends before the test does, so the destructor's own clean-up can be
        // checked.
        CStudioDocUi docUi(window);
        docUi.BeginWaitCursor();
        docUi.BeginWaitCursor();
        EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
        docUi.EndWaitCursor();
        EXPECT_EQ(OverrideShape(), Qt::WaitCursor) << "still inside the outer wait";
        docUi.EndWaitCursor();
        EXPECT_EQ(OverrideShape(), Qt::CrossCursor);
        // The depth is already 0 here. Restoring anyway would pop the cross cursor, because Qt's
        // override cursors form one application-wide stack.
        docUi.EndWaitCursor();
        EXPECT_EQ(OverrideShape(), Qt::CrossCursor) << "an unmatched end takes nothing away";

        docUi.BeginWaitCursor();
        docUi.BeginWaitCursor();
        EXPECT_EQ(docUi.WaitCursorDepth(), 2);
    }
    EXPECT_EQ(OverrideShape(), Qt::CrossCursor) << "waits still open end with the services";
    // One restore empties the stack only if the destructor popped both open waits and nothing
    // else.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(DocUi, FrameRemovesItsServicesWhenItGoes) {
    TemporaryProfile profile;
    RecordingUiServices ui;
    CStudioApp app;
    // Declared outside the frame's scope, so it outlives the frame that installed services in it.
    CStudioDocument document;
    {
        CMainFrame frame(app, document);
        EXPECT_NE(document.Doc().Ui(), nullptr);
        document.Doc().SetModified(true);
        EXPECT_EQ(frame.windowTitle(), LoadString(IDS_UNTITLED) + " * - Ombrelux");
    }
    // The frame has to take its pointer back, as the document goes on being used below.
    EXPECT_EQ(document.Doc().Ui(), nullptr);
    // The document goes on headless: no window is touched.
    document.Doc().SetModified(false);
    EXPECT_EQ(document.Doc().NewDriver(), nullptr);
}

} // namespace
