/*
 * Follows log lines from the logging call to the list, the clipboard and the saved file. LogEvent
 * and AddEvent leave a line pending, Flush turns the pending lines into rows, and the tests call
 * Flush themselves, so they need not wait for a timer. The log is shared by the whole process and
 * also takes lines while no view exists, which is why the fixture drains it before and after each
 * test.
 */
#include "event_view.h"
#include "shell_support.h"

#include "event_log.h"
#include "string_table.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace {

class EventViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets and the clipboard need the application object, so it has to exist before a test
        // creates a view.
        EnsureApplication();
        DrainEventLog(); // lines of earlier tests
    }
    void TearDown() override { DrainEventLog(); }
    TemporaryProfile profile;
    RecordingUiServices ui;
};

QStringList Texts(const CEventView& view) {
    QStringList texts;
    for (const CEventEntry& e : view.Model().Entries())
        texts << e.m_strText;
    return texts;
}

} // namespace

TEST_F(EventViewTest, LinesFromSeveralThreadsKeepTheirOrderUpToTheCap) {
    CEventView view;
    // Four threads log 300 lines each between two flushes; each thread's lines stay in order.
    constexpr int THREADS = 4, LINES = 300;
    // 4 x 300 gives 1200 lines against a cap of 1024 rows, so this one flush has to drop the 176
    // oldest. The last line of each thread has at least 299 lines before it and therefore survives
    // in any interleaving.
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < LINES; ++i)
                LogEvent(i % 3 == 0 ? LOG_ERROR : LOG_INFORMATION, QStringLiteral("t%1 %2").arg(t).arg(i));
        });
    for (std::thread& th : threads)
        th.join();
    view.Flush();
    const QStringList texts = Texts(view);
    ASSERT_EQ(texts.size(), static_cast<qsizetype>(CEventView::MAX_ROWS));
    std::vector<int> last(THREADS, -1);
    for (const QString& s : texts) {
        const int t = s.section(u' ', 0, 0).mid(1).toInt(), i = s.section(u' ', 1, 1).toInt();
        EXPECT_GT(i, last[t]) << s.toStdString();
        last[t] = i;
    }
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(last[t], LINES - 1) << "the newest line of each thread is shown";

    // A burst beyond the cap in later ticks: the oldest rows leave, the newest stay, in order.
    for (int i = 0; i < 1500; ++i)
        view.AddEvent(LOG_INFORMATION, QStringLiteral("b %1").arg(i));
    view.Flush();
    // 1500 - 1024 = 476: every row of the first part is pushed out, and so are b 0 to b 475.
    ASSERT_EQ(view.GetRowCount(), 1024);
    EXPECT_EQ(Texts(view).first(), "b 476");
    EXPECT_EQ(Texts(view).last(), "b 1499");
}

TEST_F(EventViewTest, ErrorsOnlyDropsOtherLinesAtOnceAndPersists) {
    {
        CEventView view;
        LogEvent(LOG_INFORMATION, "before");
        view.OnLogErrorsOnly(); // the line logged before the switch is still shown
        EXPECT_TRUE(view.IsErrorsOnly());
        LogEvent(LOG_INFORMATION, "info");
        LogEvent(LOG_FRAME_SENT, "sent");
        LogEvent(LOG_ERROR, "error");
        view.AddEvent(LOG_FRAME_RECEIVED, "received");
        view.Flush();
        // Switching off and flushing again would bring the refused lines back if they had only
        // been hidden or held pending.
        view.OnLogErrorsOnly();
        view.Flush();
        EXPECT_EQ(Texts(view), QStringList({"before", "error"}));
        // Switched on once more, so that the value left in the profile differs from the initial
        // off state.
        view.OnLogErrorsOnly();
    }
    CEventView again;
    EXPECT_TRUE(again.IsErrorsOnly()) << "the switch is kept in the profile";
}

TEST_F(EventViewTest, ClearKeepsPendingLinesAndCopyTakesTheTextOnly) {
    CEventView view;
    view.AddEvent(LOG_INFORMATION, "one");
    view.Flush();
    view.AddEvent(LOG_ERROR, "two");
    view.OnClearMessages();
    EXPECT_EQ(view.GetRowCount(), 0);
    view.Flush();
    EXPECT_EQ(Texts(view), QStringList({"two"}));

    // A known text tells an untouched clipboard from one overwritten with an empty copy.
    QApplication::clipboard()->setText("unchanged");
    view.OnEditCopy(); // nothing selected: nothing copied
    EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");
    view.selectionModel()->select(view.model()->index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.OnEditCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), "two");
}

TEST_F(EventViewTest, SaveLogWritesUtf16LinesAndReportsAFileThatCannotBeWritten) {
    CEventView view;
    view.AddEvent(LOG_INFORMATION, "first");
    // The two UTF-8 bytes are one letter, U+00E4, which the file has to hold as a single UTF-16
    // unit. The next entry contains a comma, which is written without quoting.
    view.AddEvent(LOG_ERROR, QString::fromUtf8("zweite \xc3\xa4 line"));
    view.AddEvent(LOG_FRAME_SENT, "01 03, 00");
    view.Flush();
    view.AddEvent(LOG_INFORMATION, "pending lines are not written");

    const QString strPath = profile.Folder() + "/saved.log";
    ui.fileNames.push_back(strPath);
    view.OnSaveLog();
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_TRUE(ui.dialogs[0].bSave);
    EXPECT_EQ(ui.dialogs[0].strDefaultExt, "log");
    EXPECT_EQ(ui.dialogs[0].strFileName, "Ombrelux");
    EXPECT_EQ(ui.dialogs[0].strTitle, "Save Log");
    EXPECT_EQ(ui.dialogs[0].strFilter, "Log Files (*.log)|*.log|All files (*.*)|*.*|");
    EXPECT_TRUE(ui.messages.empty());

    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 2);
    // FF FE is the little-endian byte order mark; the text starts after it, two bytes to a unit.
    EXPECT_EQ(bytes.left(2), QByteArray("\xff\xfe", 2));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last line end
    EXPECT_TRUE(lines[3].isEmpty());
    const QStringList expected{"first", QString::fromUtf8("zweite \xc3\xa4 line"), "01 03, 00"};
    for (int i = 0; i < 3; ++i) {
        const CEventEntry& e = view.Model().Entries()[static_cast<std::size_t>(i)];
        EXPECT_EQ(lines[i], CEventListModel::DateText(e.m_Time) + "," + CEventListModel::TimeText(e.m_Time) +
                                "," + expected[i]);
        // The regional date and the time with seconds fit the list's text buffer.
        EXPECT_FALSE(CEventListModel::DateText(e.m_Time).isEmpty());
        EXPECT_FALSE(CEventListModel::DateText(e.m_Time).contains(u'#'));
        EXPECT_EQ(CEventListModel::TimeText(e.m_Time).count(u':'), 2);
    }

    // A folder that does not exist: reported with its path, nothing written.
    const QString strBad = profile.Folder() + "/missing/dir/saved.log";
    ui.fileNames.push_back(strBad);
    view.OnSaveLog();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, IDS_SAVE_LOG_FAILED);
    EXPECT_TRUE(ui.messages[0].strText.contains(strBad));
    EXPECT_FALSE(QFile::exists(strBad));

    // Cancel writes nothing and says nothing.
    view.OnSaveLog();
    // No file name is queued any more, which counts as Cancel; the one message is still that of
    // the failed save.
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(EventViewTest, LoggingWithoutAViewIsKeptBoundedAndHarmless) {
    std::thread logger([] {
        for (int i = 0; i < 3000; ++i)
            LogEvent(LOG_INFORMATION, QStringLiteral("n %1").arg(i));
    });
    {
        // How many lines the view catches depends on timing, so only the size of the log is
        // asserted, after the join.
        CEventView view; // created and destroyed while another thread logs
        view.Flush();
    }
    logger.join();
    EXPECT_LE(DrainEventLog().size(), EVENT_LOG_CAPACITY);
}
