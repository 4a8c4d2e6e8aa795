// The history dialogs against the history role of the runtime on 127.0.22.N: the tag list
// fetch, the query list's commands, the values in a time range in several time zones, the deletions,
// the export, and results that arrive after their dialog has gone.
#include "history_support.h"
#include "../gateway/login_wait.h"

#include "dlg_bar_chart.h"
#include "dlg_history.h"
#include "event_log.h"
#include "history_fetch.h"
#include "profile.h"
#include "string_table.h"
#include "xls_workbook.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPrintDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// The parse result is dereferenced without a check, so pass a text that parses as a date and time.
// The seconds it yields are compared directly with what the dialogs send and what the gateway
// received.
int64_t At(const char* pszText) {
    return *ParseWallClock(pszText);
}

// The text must have exactly the form "yyyy-MM-dd HH:mm:ss"; any other gives an invalid QDateTime.
// SetRange uses just its date and time parts.
QDateTime WallClock(const char* pszText) {
    return QDateTime::fromString(QString::fromLatin1(pszText), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The texts of one column of a table, top to bottom.
QStringList Column(const QTableWidget* pList, int nColumn) {
    QStringList texts;
    // item() returns null for a cell that was never filled, so each row of the table needs an item
    // in the column asked for.
    for (int nRow = 0; nRow < pList->rowCount(); ++nRow)
        texts << pList->item(nRow, nColumn)->text();
    return texts;
}

// The same for a tree used as a flat list: top-level items are read and children are not.
QStringList Column(const QTreeWidget* pList, int nColumn) {
    QStringList texts;
    for (int nRow = 0; nRow < pList->topLevelItemCount(); ++nRow)
        texts << pList->topLevelItem(nRow)->text(nColumn);
    return texts;
}

// The pickers are found by object name: 1274 and 1275 are the start's date and time, 1276 and 1277
// the end's. A dialog without them would give a null pointer here.
void SetRange(QDialog& dialog, const char* pszStart, const char* pszEnd) {
    const QDateTime start = WallClock(pszStart), end = WallClock(pszEnd);
    dialog.findChild<QDateEdit*>(QStringLiteral("1274"))->setDate(start.date());
    dialog.findChild<QTimeEdit*>(QStringLiteral("1275"))->setTime(start.time());
    dialog.findChild<QDateEdit*>(QStringLiteral("1276"))->setDate(end.date());
    dialog.findChild<QTimeEdit*>(QStringLiteral("1277"))->setTime(end.time());
}

// The date and time are joined as UTC because UTC skips no hour. A picker showing 02:30 on a day
// when the local clock jumps from 02:00 to 03:00 thus still compares equal to 02:30.
QDateTime ShownEnd(QDialog& dialog) {
    return QDateTime(dialog.findChild<QDateEdit*>(QStringLiteral("1276"))->date(),
                     dialog.findChild<QTimeEdit*>(QStringLiteral("1277"))->time(), Qt::UTC);
}

// The start's counterpart of ShownEnd, in UTC for the same reason. The deletion dialog can be
// asked too, as its pickers carry the same names.
QDateTime ShownStart(QDialog& dialog) {
    return QDateTime(dialog.findChild<QDateEdit*>(QStringLiteral("1274"))->date(),
                     dialog.findChild<QTimeEdit*>(QStringLiteral("1275"))->time(), Qt::UTC);
}

// Reading empties the log, so a call returns the lines written since the previous drain, and a
// second call straight after it finds none. Comparing the whole vector therefore also proves that
// nothing else was logged.
std::vector<std::pair<int, QString>> LogLines() {
    std::vector<std::pair<int, QString>> lines;
    for (const CEventLogLine& line : DrainEventLog())
        lines.emplace_back(line.nLevel, line.strText);
    return lines;
}

// Builds the expected message from the string table itself, so that a test checks which message
// was used and what was put into it, not its wording. Each "%s" in the string gets the same text.
QString WithText(unsigned nStringId, const QString& strText) {
    return LoadString(nStringId).replace(QLatin1String("%s"), strText);
}

class HistoryDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its temporary settings folder.
        ASSERT_TRUE(m_Profile.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // setPath affects only QSettings objects created afterwards, so it has to come before the
        // first profile access of the test.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Profile.path());
        // Drops lines left over from before this test, which would otherwise turn up in its first
        // LogLines.
        DrainEventLog();
    }
    void TearDown() override {
        // Calls still running are waited for first, because one that ends may still write a log
        // line; the drain after it then takes that line too. The temporary profile is removed
        // later, with the fixture.
        WaitForFetches();
        DrainEventLog();
    }

    // Makes an item without asking the gateway for its tag list. The type is Float whatever the
    // name, so use it where the name alone matters.
    CHistoryTagItemPtr Item(const char* pszName) {
        return std::make_shared<CHistoryTagItem>(CHistoryTagItem{QString::fromLatin1(pszName), "Float", ""});
    }

    // gtest builds a new fixture for each test, so a range saved by one test is gone in the next;
    // the folder is deleted with this member.
    QTemporaryDir m_Profile;
    // The handler a test sets is given each dialog that the code would run modally, and the number
    // it returns stands for the dialog's result. The members shown, ids, texts and asked grow over
    // the whole test unless a test clears them.
    RecordingUi m_Ui;
};

TEST_F(HistoryDialogs, TagListFetchesTheTagsAndAddsTheChosenOnes) {
    HistoryStandIn gateway("127.0.22.1");
    CDlgSQLHistoryQuery query;
    CDlgSQLBrowseList browse(&query);
    // Holds right after construction because the answer arrives through the event loop, which has
    // not run yet; WaitFor below lets it in.
    EXPECT_TRUE(browse.IsFetching());
    EXPECT_FALSE(browse.AddButton()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !browse.IsFetching(); }));
    ASSERT_EQ(browse.List()->count(), 2);
    EXPECT_EQ(browse.List()->item(0)->text(), "Pump.Flow");
    EXPECT_EQ(browse.List()->item(1)->text(), "Pump.Run");
    EXPECT_EQ(browse.Status()->text(), "2 history tags");

    // Add Tag acts only on a selected row; a double click adds too, and a tag may be added twice.
    browse.OnAddTag();
    EXPECT_EQ(query.List()->topLevelItemCount(), 0);
    browse.List()->setCurrentRow(1);
    EXPECT_TRUE(browse.AddButton()->isEnabled());
    browse.AddButton()->click();
    browse.List()->setCurrentRow(0);
    emit browse.List()->itemDoubleClicked(browse.List()->item(0));
    browse.AddButton()->click();
    // Traces the three additions: the button with row 1 current adds Pump.Run, the double click on
    // row 0 adds Pump.Flow, and the button adds Pump.Flow again. Changing the current row adds
    // nothing by itself.
    EXPECT_EQ(Column(query.List(), 0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(query.List(), 1), (QStringList{"Pump.Run", "Pump.Flow", "Pump.Flow"}));
    EXPECT_EQ(Column(query.List(), 2), (QStringList{"Boolean", "Float", "Float"}));
    EXPECT_EQ(Column(query.List(), 3), (QStringList{"Pump running", "Flow of pump 1", "Flow of pump 1"}));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(HistoryDialogs, TagListShowsAnEmptyAnswerAndAFailedCall) {
    {
        // The empty seed text gives a gateway without tags. That is a successful answer, so the
        // status counts 0 tags and shows no failure.
        HistoryStandIn gateway("127.0.22.2", "");
        CDlgSQLHistoryQuery query;
        CDlgSQLBrowseList browse(&query);
        ASSERT_TRUE(WaitFor([&] { return !browse.IsFetching(); }));
        EXPECT_EQ(browse.List()->count(), 0);
        EXPECT_EQ(browse.Status()->text(), "0 history tags");
        browse.OnAddTag();
        EXPECT_FALSE(browse.AddButton()->isEnabled());
        EXPECT_EQ(query.List()->topLevelItemCount(), 0);
    }
    HistoryStandIn gateway("127.0.22.2");
    const QString strEndpoint = QStringLiteral("http://%1/soap").arg(gateway.Doc().m_strGatewayIP);
    // Set before the dialog is made, since the constructor already sends the request. This dialog
    // also has no query list as its parent, which the fetch does not need.
    gateway.Role().Knobs().bFault = true;
    CDlgSQLBrowseList browse;
    ASSERT_TRUE(WaitFor([&] { return !browse.IsFetching(); }));
    EXPECT_EQ(browse.List()->count(), 0);
    EXPECT_EQ(browse.Status()->text(), WithText(IDS_WEB_SERVICE_FAILED, strEndpoint));
    // The log line also says why.
    EXPECT_EQ(LogLines(), (std::vector<std::pair<int, QString>>{
                              {LOG_ERROR, WithText(IDS_WEB_SERVICE_FAILED, strEndpoint) +
                                              " (the far end answered with a fault: history store unavailable)"}}));
    // The message of the longest endpoint, wider than the list, is shown whole under it.
    browse.show();
    QLabel* pStatus = browse.Status();
    pStatus->setText(WithText(IDS_WEB_SERVICE_FAILED, QStringLiteral("http://255.255.255.255:65535/soap")));
    // Makes the next two checks mean something: if the text fitted on one line, a label that
    // cannot wrap would pass as well.
    ASSERT_GT(pStatus->fontMetrics().horizontalAdvance(pStatus->text()), pStatus->width());
    EXPECT_TRUE(pStatus->wordWrap());
    // heightForWidth is the height the wrapped text needs at the label's present width; more than
    // the actual height would cut off the last line.
    EXPECT_LE(pStatus->heightForWidth(pStatus->width()), pStatus->height());
}

TEST_F(HistoryDialogs, QueryListCommandsFollowTheSelection) {
    HistoryStandIn gateway("127.0.22.3");
    CDlgSQLHistoryQuery query;
    // Returns the states in a fixed order. The first command is available at any time, while the
    // other three need a selected row, as the expectations before and after the selection show.
    auto enabled = [&] {
        std::vector<bool> states;
        for (unsigned nID : {32790u, 32794u, 32792u, 32795u})
            states.push_back(query.IsCommandEnabled(nID));
        return states;
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false}));
    // A disabled command is refused by RunCommand itself, not just greyed out in the menu: it
    // returns false and no dialog is shown.
    EXPECT_FALSE(query.RunCommand(CDlgSQLHistoryQuery::ID_DELETE_RAW_HISTORY));
    EXPECT_TRUE(m_Ui.shown.empty());
    for (const char* pszName : {"Pump.Run", "Pump.Flow", "Pump.Run", "Pump.Flow"})
        query.AddTag(Item(pszName));

    // The context menu shows the four commands with the same states.
    QMenu menu;
    query.BuildContextMenu(menu);
    QStringList texts;
    for (QAction* pAction : menu.actions())
        if (!pAction->isSeparator())
            texts << pAction->text() + (pAction->isEnabled() ? "" : " (off)");
    EXPECT_EQ(texts, (QStringList{"Browse History Tags...", "Remove History Tags (off)",
                                  "View Raw History Data... (off)", "Delete Raw Histroy Data... (off)"}));

    // Rows 2 and 4 selected (in that order of clicks): the commands take the first row, 2.
    query.List()->topLevelItem(3)->setSelected(true);
    query.List()->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
    QString strDeleteTitle;
    // Rejecting the deletion dialog leaves the gateway's samples as they are; the view step below
    // counts on them.
    m_Ui.handler = [&](QDialog& dialog) {
        strDeleteTitle = dialog.windowTitle();
        return int(QDialog::Rejected);
    };
    // True means that the command ran, even though its dialog was rejected.
    EXPECT_TRUE(query.RunCommand(CDlgSQLHistoryQuery::ID_DELETE_RAW_HISTORY));
    EXPECT_EQ(strDeleteTitle, "Delete History Data - Pump.Flow");

    // View Raw: the range dialog starts at 100 points without bounds; after OK the values of row 2.
    std::vector<QString> rows;
    // One handler serves both dialogs of the command in turn. The range dialog must end as
    // accepted, through its OK button "1", or the value list would not follow.
    m_Ui.handler = [&](QDialog& dialog) {
        if (dialog.objectName() == QLatin1String("DlgReadHistory")) {
            EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->text(), "100");
            EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("1000"))->isChecked());
            SetRange(dialog, "2026-03-29 02:00:00", "2026-03-29 03:00:00");
            dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
            return dialog.result();
        }
        // The cast is unchecked and relies on the value list being the one other dialog that this
        // command shows. A further dialog in the command would need a branch of its own above.
        auto& values = static_cast<CDlgSQLDataValues&>(dialog);
        EXPECT_TRUE(WaitFor([&] { return !values.IsFetching(); }));
        const QStringList shown = Column(values.List(), 2);
        rows.assign(shown.begin(), shown.end());
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(query.RunCommand(CDlgSQLHistoryQuery::ID_VIEW_RAW_HISTORY));
    // The list still starts with the deletion dialog of the previous step, as nothing cleared it.
    EXPECT_EQ(m_Ui.shown, (std::vector<QString>{"DlgSQLDelete", "DlgReadHistory", "DlgSQLDataValues"}));
    // Both ends of the range belong to it: 2.5 was recorded at 02:00, 3.5 at 02:30 and 4.5 at
    // 03:00.
    EXPECT_EQ(rows, (std::vector<QString>{"2.5", "3.5", "4.5"}));

    // Remove takes every selected row; the numbers count the rows that stay.
    EXPECT_TRUE(query.RunCommand(CDlgSQLHistoryQuery::ID_REMOVE_HISTORY_TAGS));
    // Of Run, Flow, Run, Flow the selected rows 2 and 4 go; the old rows 1 and 3 stay and are
    // renumbered 1 and 2.
    EXPECT_EQ(Column(query.List(), 0), (QStringList{"1", "2"}));
    EXPECT_EQ(Column(query.List(), 1), (QStringList{"Pump.Run", "Pump.Run"}));
    // The selection went with the removed rows, so the commands that need one are off again.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false}));
    query.AddTag(Item("Pump.Flow"));
    // A new row is numbered from the rows present: two stayed, so it gets 3, although four had
    // been added before.
    EXPECT_EQ(Column(query.List(), 0), (QStringList{"1", "2", "3"}));

    // Browse runs the tag list with the query dialog as its parent.
    m_Ui.handler = [&](QDialog& dialog) {
        // The parent matters beyond ownership: it is the query list that Add Tag of the tag list
        // fills.
        EXPECT_EQ(dialog.parent(), &query);
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(query.RunCommand(CDlgSQLHistoryQuery::ID_BROWSE_HISTORY_TAGS));
    EXPECT_EQ(m_Ui.shown.back(), "DlgSQLBrowseList");
}

TEST_F(HistoryDialogs, ReadRangeKeepsItsFieldsAndChecksThePointCount) {
    // The profile's range sets the pickers; a text that is no date-time leaves them.
    WriteProfileString("History", "StartTime", "2026-03-29 02:30:00");
    WriteProfileString("History", "EndTime", "yesterday");
    {
        CDlgReadHistory range(0);
        EXPECT_EQ(range.windowTitle(), "Read History Data Points");
        EXPECT_EQ(ShownStart(range), QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC));
        // With an end that cannot be parsed the picker keeps its default, around now. One day of
        // difference is allowed because midnight may pass between the dialog's clock and this one.
        EXPECT_LE(std::abs(ShownEnd(range).date().daysTo(QDate::currentDate())), 1);
    }
    CDlgReadHistory processed(1);
    EXPECT_EQ(processed.windowTitle(), "Read Processed Data Points");
    // The constructor's argument chooses the kind of read: 1 is the processed one, which has no
    // choice of bounds.
    EXPECT_FALSE(processed.findChild<QCheckBox*>(QStringLiteral("1000"))->isEnabled());

    struct Case {
        const char* pszPoints;
        bool bAccepted;
    };
    // The count must be a whole number from 1 to 1000. The cases take both limits, their
    // neighbours 0 and 1001, two texts that are no number, and one with blanks around it, which
    // are trimmed.
    const Case cases[] = {{"0", false}, {"1001", false}, {"ten", false}, {"", false},
                          {"1", true},  {"1000", true},  {" 250 ", true}};
    for (const Case& c : cases) {
        // Cleared for each case so that the comparison below sees the messages of this case alone.
        m_Ui.ids.clear();
        CDlgReadHistory range(0);
        SetRange(range, "2026-03-29 01:00:00", "2026-03-29 04:00:00");
        range.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QString::fromLatin1(c.pszPoints));
        range.findChild<QCheckBox*>(QStringLiteral("1000"))->setChecked(true);
        range.findChild<QPushButton*>(QStringLiteral("1"))->click();
        EXPECT_EQ(range.result() == QDialog::Accepted, c.bAccepted) << c.pszPoints;
        // Refused input gives exactly one message and leaves the dialog unaccepted; accepted input
        // gives none.
        EXPECT_EQ(m_Ui.ids,
                  c.bAccepted ? std::vector<unsigned>{} : std::vector<unsigned>{IDS_ENTER_INTEGER_RANGE})
            << c.pszPoints;
        if (c.bAccepted) {
            EXPECT_EQ(range.m_nMaxPoints, QString::fromLatin1(c.pszPoints).trimmed().toInt());
            EXPECT_TRUE(range.m_bBounds);
            EXPECT_EQ(WallClockSeconds(range.m_Start), At("2026-03-29 01:00:00"));
            EXPECT_EQ(WallClockSeconds(range.m_End), At("2026-03-29 04:00:00"));
        }
    }
    // Accepting stored the range in the same text form in which it is read, in place of the 02:30
    // and the "yesterday" written at the start.
    EXPECT_EQ(GetProfileString("History", "StartTime", ""), "2026-03-29 01:00:00");
    EXPECT_EQ(GetProfileString("History", "EndTime", ""), "2026-03-29 04:00:00");
}

// The times travel as the local wall-clock time without a zone shift: whatever the zone of the studio,
// 02:00 to 03:00 finds the values the gateway recorded at 02:00 to 03:00 on its own clock, also in the
// hour that a change to summer time skips; "Current Time" is the local clock.
TEST_F(HistoryDialogs, RangeIsTheLocalWallClockInEveryTimeZone) {
    HistoryStandIn gateway("127.0.22.4");
    const QByteArray savedZone = qgetenv("TZ");
    // In POSIX zone texts the sign counts westward, so IST-5:30 is ahead of UTC. M3.5.0 is the
    // last Sunday of March, which in 2026 is the 29th: CET skips 02:00 to 03:00 on the very day
    // asked for. On that day the third and fifth zones are already, or still, on summer time.
    const char* zones[] = {"UTC0", "IST-5:30", "NST+3:30NDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3",
                           "CHAST-12:45CHADT,M9.5.0/2:45,M4.1.0/3:45"};
    for (const char* pszZone : zones) {
        SCOPED_TRACE(pszZone);
        qputenv("TZ", pszZone);
        // The C library takes over a changed TZ at tzset; without it, localtime_r could go on
        // using the zone of the previous round.
        tzset();

        CDlgReadHistory range(0);
        SetRange(range, "2026-03-29 02:00:00", "2026-03-29 03:00:00");
        range.findChild<QPushButton*>(QStringLiteral("1"))->click();
        ASSERT_EQ(range.result(), QDialog::Accepted);
        CDlgSQLDataValues values(Item("Pump.Flow"), WallClockSeconds(range.m_Start),
                                 WallClockSeconds(range.m_End), range.m_nMaxPoints, range.m_bBounds);
        ASSERT_TRUE(WaitFor([&] { return !values.IsFetching(); }));
        const auto seen = gateway.Role().LastQuery();
        ASSERT_TRUE(seen);
        // The seconds must be the same in each round. A conversion to UTC on the way would move
        // them by the zone's offset, 5 h 30 min for IST.
        EXPECT_EQ(seen->nStart, At("2026-03-29 02:00:00"));
        EXPECT_EQ(seen->nEnd, At("2026-03-29 03:00:00"));
        EXPECT_EQ(Column(values.List(), 1),
                  (QStringList{"2026-03-29 02:00:00", "2026-03-29 02:30:00", "2026-03-29 03:00:00"}));

        // The range read back from the profile is the one chosen, also inside a skipped hour.
        WriteProfileString("History", "StartTime", "2026-03-29 02:30:00");
        CDlgReadHistory again(0);
        EXPECT_EQ(ShownStart(again), QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC));
        // Just the start was rewritten above, so this end is the one that OK stored earlier in the
        // round.
        EXPECT_EQ(ShownEnd(again), QDateTime(QDate(2026, 3, 29), QTime(3, 0), Qt::UTC));

        again.OnCurrentTime();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Adding the zone's offset to the UTC seconds gives the local wall clock counted as if it
        // were UTC, the way ShownEnd reads the pickers; for IST-5:30 that is 19800 s more. Three
        // seconds allow for the time between the two clock readings.
        EXPECT_LE(std::abs(WallClockSeconds(ShownEnd(again)) - (now + local.tm_gmtoff)), 3);
    }
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing. An unset TZ has to be removed again, as an empty one is a different setting.
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
}

TEST_F(HistoryDialogs, DataListShowsOnlyItsOwnItemAndTheBounds) {
    HistoryStandIn gateway("127.0.22.5");
    // Makes the answer carry a value of another item too, which the list has to leave out.
    gateway.Role().Knobs().bOtherItemMixedIn = true;
    CDlgSQLDataValues values(Item("Pump.Flow"), At("2026-03-29 02:10:00"), At("2026-03-29 03:10:00"), 100,
                             true);
    EXPECT_FALSE(values.findChild<QPushButton*>(QStringLiteral("1004"))->isEnabled())
        << "nothing to export yet";
    ASSERT_TRUE(WaitFor([&] { return !values.IsFetching(); }));
    EXPECT_EQ(Column(values.List(), 0), (QStringList{"1", "2", "3", "4"}));
    // With bounds the nearest sample outside each end comes too: 02:10 to 03:10 holds 02:30 and
    // 03:00, and the bounds add 02:00 and 04:00. The rows are numbered after filtering, so the
    // other item leaves no gap.
    EXPECT_EQ(Column(values.List(), 1), (QStringList{"2026-03-29 02:00:00", "2026-03-29 02:30:00",
                                                     "2026-03-29 03:00:00", "2026-03-29 04:00:00"}));
    EXPECT_EQ(Column(values.List(), 2), (QStringList{"2.5", "3.5", "4.5", "5.5"}));
    EXPECT_EQ(Column(values.List(), 3), (QStringList{"Bad", "Good", "Good", "Good"}));
    EXPECT_EQ(values.Records().size(), 5u) << "the other item's value is received, not shown";
    EXPECT_EQ(values.Status()->text(), "4 values");
    const auto seen = gateway.Role().LastQuery();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->strItemName, "Pump.Flow");
    EXPECT_EQ(seen->nNumValues, 100);
    EXPECT_TRUE(seen->bIncludeBounds);
    EXPECT_TRUE(values.findChild<QPushButton*>(QStringLiteral("1004"))->isEnabled());

    // One value is counted in the singular (it read "1 values").
    CDlgSQLDataValues one(Item("Pump.Flow"), At("2026-03-29 02:20:00"), At("2026-03-29 02:40:00"), 100, false);
    ASSERT_TRUE(WaitFor([&] { return !one.IsFetching(); }));
    // Without bounds 02:20 to 02:40 holds the sample of 02:30 alone.
    EXPECT_EQ(Column(one.List(), 1), (QStringList{"2026-03-29 02:30:00"}));
    EXPECT_EQ(one.Status()->text(), "1 value");
}

TEST_F(HistoryDialogs, BarGraphAndPrintTakeTheShownRows) {
    HistoryStandIn gateway("127.0.22.10");
    gateway.Role().Knobs().bOtherItemMixedIn = true;
    CDlgSQLDataValues values(Item("Pump.Flow"), At("2026-03-29 02:00:00"), At("2026-03-29 03:00:00"), 100,
                             false);
    auto* pBarGraph = values.findChild<QPushButton*>(QStringLiteral("1011"));
    auto* pPrint = values.findChild<QPushButton*>(QStringLiteral("1010"));
    EXPECT_FALSE(pBarGraph->isEnabled());
    EXPECT_FALSE(pPrint->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !values.IsFetching(); }));
    ASSERT_TRUE(pBarGraph->isEnabled());
    ASSERT_TRUE(pPrint->isEnabled());

    std::vector<std::pair<QString, QString>> bars;
    bool bPrintDialog = false;
    // The handler sees both the chart and the print dialog. qobject_cast gives null for the wrong
    // type, so each click fills in its own result, and the flag keeps a hit once it is set.
    m_Ui.handler = [&](QDialog& dialog) {
        if (auto* pChart = qobject_cast<CDlgBarChart*>(&dialog))
            for (const CBarChartItem& item : pChart->VisibleItems())
                bars.emplace_back(item.m_strValue, item.m_strTime);
        bPrintDialog = bPrintDialog || qobject_cast<QPrintDialog*>(&dialog) != nullptr;
        return int(QDialog::Rejected);
    };
    pBarGraph->click();
    EXPECT_EQ(bars, (std::vector<std::pair<QString, QString>>{{"2.5", "2026-03-29 02:00:00"},
                                                              {"3.5", "2026-03-29 02:30:00"},
                                                              {"4.5", "2026-03-29 03:00:00"}}))
        << "the other item's value is no bar";
    pPrint->click();
    EXPECT_TRUE(bPrintDialog) << "Print List asks for the printer";
}

TEST_F(HistoryDialogs, ExportWritesTheListAsAWorkbook) {
    HistoryStandIn gateway("127.0.22.6");
    CDlgSQLDataValues values(Item("Pump.Flow"), At("2026-03-29 00:00:00"), At("2026-03-29 02:00:00"), 100,
                             false);
    ASSERT_TRUE(WaitFor([&] { return !values.IsFetching(); }));
    QTemporaryDir folder;
    m_Ui.strFileAnswer = folder.filePath("history.xls");
    values.findChild<QPushButton*>(QStringLiteral("1004"))->click();
    ASSERT_EQ(m_Ui.asked.size(), 1u);
    EXPECT_TRUE(m_Ui.asked[0].bSave);
    EXPECT_TRUE(m_Ui.asked[0].bOverwritePrompt);
    EXPECT_EQ(m_Ui.asked[0].strDefaultExt, "xls");
    EXPECT_EQ(m_Ui.asked[0].strFilter, "All Files(*.xls)|*.xls||");
    EXPECT_TRUE(m_Ui.ids.empty());

    CXlsTable table;
    QString strError;
    ASSERT_TRUE(table.Read(m_Ui.strFileAnswer, &strError)) << strError.toStdString();
    const std::vector<QStringList> expected = {{"ID", "Timestamp", "Value", "Quality"},
                                               {"1", "2026-03-29 01:00:00", "1.5", "Good"},
                                               {"2", "2026-03-29 02:00:00", "2.5", "Bad"}};
    // The heading and two samples: 00:00 to 02:00 holds 01:00 and 02:00, the end included.
    ASSERT_EQ(table.RowCount(), 3);
    for (int nRow = 0; nRow < 3; ++nRow)
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            // Numbers and times are written as text cells too, so the sheet holds exactly the
            // texts of the list.
            EXPECT_EQ(table.Cell(nRow, nColumn).kind, CXlsCell::TEXT) << nRow << ',' << nColumn;
            EXPECT_EQ(table.Cell(nRow, nColumn).strText, expected[nRow][nColumn]) << nRow << ',' << nColumn;
        }

    // A place that cannot be written: the message names it and no file is left.
    m_Ui.strFileAnswer = folder.filePath("missing/history.xls");
    values.OnExportExcel();
    EXPECT_EQ(m_Ui.ids, std::vector<unsigned>{IDS_EXPORT_FAILED});
    EXPECT_EQ(m_Ui.texts.back(), WithText(IDS_EXPORT_FAILED, m_Ui.strFileAnswer));
    EXPECT_FALSE(QFile::exists(m_Ui.strFileAnswer));
    // Cancelling the file dialog writes nothing.
    m_Ui.strFileAnswer.clear();
    values.OnExportExcel();
    // Still the one message of the failed export before; cancelling adds none.
    EXPECT_EQ(m_Ui.ids.size(), 1u);
}

TEST_F(HistoryDialogs, DeleteSendsARangeOrClearsAndLogsTheOutcome) {
    struct Case {
        const char* pszName;
        bool bClear;
        bool bFault;
        std::vector<std::string> remaining;
        std::pair<int, unsigned> logged;
    };
    // The range 02:00 to 03:00 includes both ends, so 2.5, 3.5 and 4.5 go while 1.5 (01:00) and
    // 5.5 (04:00) stay. Clearing leaves nothing, and a refused call leaves all five.
    const Case cases[] = {
        {"range", false, false, {"1.5", "5.5"}, {LOG_INFORMATION, IDS_DELETE_HISTORY_SUCCEED}},
        {"clear", true, false, {}, {LOG_INFORMATION, IDS_CLEAR_HISTORY_SUCCEED}},
        {"range refused",
         false,
         true,
         {"1.5", "2.5", "3.5", "4.5", "5.5"},
         {LOG_ERROR, IDS_DELETE_HISTORY_FAILED}},
        {"clear refused",
         true,
         true,
         {"1.5", "2.5", "3.5", "4.5", "5.5"},
         {LOG_ERROR, IDS_CLEAR_HISTORY_FAILED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        HistoryStandIn gateway("127.0.22.7");
        gateway.Role().Knobs().bFault = c.bFault;
        // The dialog takes its range from a profile section of its own, which must be filled
        // before it is constructed.
        WriteProfileString("DeleteHistory", "StartTime", "2026-03-29 02:00:00");
        WriteProfileString("DeleteHistory", "EndTime", "2026-03-29 03:00:00");
        CDlgSQLDelete dialog("Pump.Flow");
        EXPECT_EQ(ShownStart(dialog), QDateTime(QDate(2026, 3, 29), QTime(2, 0), Qt::UTC));
        if (c.bClear) {
            // click() also emits clicked, as a user's click does; setChecked() would emit toggled
            // alone.
            dialog.findChild<QCheckBox*>(QStringLiteral("1013"))->click();
            for (const char* pszPicker : {"1274", "1275", "1276", "1277"})
                EXPECT_FALSE(dialog.findChild<QWidget*>(QString::fromLatin1(pszPicker))->isEnabled());
            EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("1011"))->isEnabled());
        }
        auto* pDelete = dialog.findChild<QPushButton*>(QStringLiteral("1"));
        pDelete->click();
        // The click returns while the call is still under way, and its end is delivered by the
        // event loop. So the button can be checked here, before WaitFor lets the answer in.
        EXPECT_TRUE(dialog.IsDeleting());
        EXPECT_FALSE(pDelete->isEnabled()) << "one deletion at a time";
        ASSERT_TRUE(WaitFor([&] { return !dialog.IsDeleting(); }));
        EXPECT_TRUE(pDelete->isEnabled());
        // This test does not show the dialog, so the check rests on the result: 0 means that the
        // deletion did not accept it.
        EXPECT_TRUE(dialog.isVisible() || dialog.result() == 0) << "the dialog stays open";

        std::vector<std::string> remaining;
        // Looks into the gateway's store itself, so that a success in the log without a deletion
        // would be noticed.
        for (const CHistorySample& sample : gateway.Role().Store().Samples("Pump.Flow"))
            remaining.push_back(sample.strValue);
        EXPECT_EQ(remaining, c.remaining);
        // A refusal names the endpoint and the reason.
        const QString strSuffix =
            c.bFault ? QStringLiteral(" (http://%1/soap: the far end answered with a fault: history store unavailable)")
                           .arg(gateway.Doc().m_strGatewayIP)
                     : QString();
        // One line for each deletion. The message has room for the tag's name only, so a refusal
        // appends the endpoint together with the reason.
        EXPECT_EQ(LogLines(), (std::vector<std::pair<int, QString>>{
                                  {c.logged.first, WithText(c.logged.second, "Pump.Flow") + strSuffix}}));
        // The range goes to the data list's keys also when the whole history was cleared.
        EXPECT_EQ(GetProfileString("History", "StartTime", ""), "2026-03-29 02:00:00");
        EXPECT_EQ(GetProfileString("History", "EndTime", ""), "2026-03-29 03:00:00");
    }
}

// A dialog closed while its call is on its way: the call is cut short at once and nothing of it is left
// running, while the dialog still open gets its answer. A deletion cut short is logged as failed: the
// studio cannot know whether the gateway carried it out.
TEST_F(HistoryDialogs, ClosingADialogCutsItsCallShort) {
    HistoryStandIn gateway("127.0.22.8");
    // Short enough that the stand-in, which serves one request after another, still answers the open
    // dialog within its time-out after the three requests cut short.
    gateway.Role().Knobs().nAnswerDelayMs = 300;
    auto* pClosed = new CDlgSQLDataValues(Item("Pump.Flow"), 0, At("2030-01-01 00:00:00"), 100, false);
    auto* pBrowse = new CDlgSQLBrowseList;
    auto* pDelete = new CDlgSQLDelete("Pump.Flow");
    // With the box ticked the call clears the whole history, so its log line below is the one
    // about clearing.
    pDelete->findChild<QCheckBox*>(QStringLiteral("1013"))->click();
    pDelete->OnDelete();
    CDlgSQLDataValues open(Item("Pump.Run"), 0, At("2030-01-01 00:00:00"), 100, false);
    // No events were processed since the calls began, so none of the three dialogs can have
    // received an answer before it is deleted.
    delete pClosed;
    delete pBrowse;
    delete pDelete;
    // Checked without waiting: deleting a dialog ends its call before the destructor returns,
    // which leaves the call of the open dialog.
    EXPECT_EQ(RunningHistoryFetches(), 1);
    ASSERT_TRUE(WaitForFetches());
    ASSERT_FALSE(open.IsFetching());
    // The gateway has no samples of Pump.Run, so an empty list and "0 values" are its genuine
    // answer, not a failure.
    EXPECT_EQ(open.List()->rowCount(), 0);
    EXPECT_EQ(open.Status()->text(), "0 values");
    // The two reads cut short log nothing, and neither does the empty answer. The deletion's line
    // carries no reason, since no answer came to give one.
    EXPECT_EQ(LogLines(), (std::vector<std::pair<int, QString>>{
                              {LOG_ERROR, WithText(IDS_CLEAR_HISTORY_FAILED, "Pump.Flow")}}));
}

TEST_F(HistoryDialogs, QueryHistoryAsksForTheLoginFirst) {
    // The login is not part of the fixture, so it is reset before the test and again at its end.
    ResetLogin();
    SetAccount(EAccount::Administrator, QStringLiteral("admin"), QStringLiteral("Adm-Pass"), 1000);
    // Rejects the login and would accept anything else. If the command went on regardless, a
    // second dialog would show up in the list below.
    m_Ui.handler = [](QDialog& dialog) { return dialog.objectName() == QLatin1String("DlgLogin") ? 0 : 1; };
    OnQueryHistory(nullptr);
    EXPECT_EQ(m_Ui.shown, std::vector<QString>{"DlgLogin"}) << "no login, no history";
    m_Ui.handler = [](QDialog& dialog) {
        if (dialog.objectName() == QLatin1String("DlgLogin")) {
            dialog.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("admin"));
            dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("Adm-Pass"));
            dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
            // The login is checked in the background after OK, so the dialog's result is not
            // settled until this wait is over.
            WaitForLoginCheck(dialog);
        }
        return dialog.result();
    };
    OnQueryHistory(nullptr);
    // The first entry is left from the refused attempt; the second attempt adds the login and then
    // the query list.
    EXPECT_EQ(m_Ui.shown, (std::vector<QString>{"DlgLogin", "DlgLogin", "DlgSQLHistoryQuery"}));
    ResetLogin();
}

} // namespace

namespace {

// Shown first, so that the layout has given the widgets their sizes before the picture is taken.
void Shoot(QWidget& dialog, const char* pszFile) {
    dialog.show();
    ShootPicture(dialog, pszFile);
}

TEST_F(HistoryDialogs, PicturesOfTheDialogs) {
    // If the variable is not set, the path is relative to the current directory, and the assertion
    // below stops the test when the file is not there.
    QFile seed(
        QDir(qEnvironmentVariable("OMBRELUX_SOURCE_DIR")).filePath(QStringLiteral("samples/History.tsv")));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    // Kept in a variable of its own, declared before the gateway, so that the pointer handed over
    // below stays valid for as long as the gateway lives.
    const QByteArray seedText = seed.readAll();
    HistoryStandIn gateway("127.0.22.9", seedText.constData());

    CDlgSQLHistoryQuery query;
    CDlgSQLBrowseList browse(&query);
    ASSERT_TRUE(WaitFor([&] { return !browse.IsFetching(); }));
    // Adds three tags and leaves out row 2, which is then selected for the picture; the sample
    // file therefore needs at least four tags.
    for (int nRow : {0, 1, 3}) {
        browse.List()->setCurrentRow(nRow);
        browse.OnAddTag();
    }
    browse.List()->setCurrentRow(2);
    Shoot(browse, "history_taglist.png");
    query.List()->topLevelItem(0)->setSelected(true);
    Shoot(query, "history_query.png");

    // The range dialog reads the profile in its constructor, so the keys are written first.
    WriteProfileString("History", "StartTime", "2026-12-16 06:00:00");
    WriteProfileString("History", "EndTime", "2026-12-16 18:00:00");
    CDlgReadHistory range(0);
    Shoot(range, "history_read_range.png");

    CDlgSQLDataValues values(query.Items().front(), At("2026-12-16 06:00:00"), At("2026-12-16 18:00:00"), 100,
                             false);
    ASSERT_TRUE(WaitFor([&] { return !values.IsFetching(); }));
    // This count rests on the sample file: adding or removing samples of its first tag between
    // 06:00 and 18:00 on that day changes it.
    EXPECT_EQ(values.List()->rowCount(), 25);
    values.List()->selectRow(11);
    Shoot(values, "history_data_list.png");

    WriteProfileString("DeleteHistory", "StartTime", "2026-12-16 00:00:00");
    WriteProfileString("DeleteHistory", "EndTime", "2026-12-16 06:00:00");
    CDlgSQLDelete remove(query.Items().front()->ItemName);
    Shoot(remove, "history_delete.png");
}

} // namespace
