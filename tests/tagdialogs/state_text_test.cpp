// The state-text dialogs: editing through the grid, the CSV files and the limit of 254 pairs.
#include "tag_dialogs_support.h"

#include "dlg_state_text.h"

#include "grid_ctrl.h"
#include "string_table.h"

#include <QApplication>
#include <QFile>
#include <QTest>

namespace {

// Drives the two state-text dialogs through their grid and their CSV files. A constructor fills
// the grid, rows are changed by calls, by an import or by mouse and keys, and accept() copies the
// grid into the result members, so the tests read those only afterwards. Exported bytes are
// compared as they are and then read into a second dialog, which checks writer and reader against
// each other. A file that cannot be opened reads as empty bytes here and so fails the comparison.
QByteArray ReadAll(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class StateTextTest : public TagDialogTest {
protected:
    QString Path(const char* pszName) const { return m_Dir.filePath(QString::fromLatin1(pszName)); }
};

TEST_F(StateTextTest, BinaryTextsRoundTripThroughTheFile) {
    CDlgBinaryText dialog(QStringLiteral("Pump"), QStringLiteral("Off"), QStringLiteral("On"));
    // Row 0 is the heading, so data starts at row 1. The grid shows the values 0 and 1, while the
    // file below numbers the same two rows 1 and 2.
    EXPECT_EQ(dialog.Grid().GetItemText(1, 0), QStringLiteral("0"));
    EXPECT_EQ(dialog.Grid().GetItemText(2, 1), QStringLiteral("On"));
    ASSERT_TRUE(dialog.ExportFile(Path("pump.csv")));
    const QByteArray bytes = ReadAll(Path("pump.csv"));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFvalue,MultistateText\r\n1,Off\r\n2,On\r\n3,\r\n"));
    // The heading and 254 rows, each ended by a line break, make 255; rows without a text are
    // written too.
    EXPECT_EQ(bytes.count('\n'), 255);

    CDlgBinaryText other(QStringLiteral("Valve"), QStringLiteral("a"), QStringLiteral("b"));
    ASSERT_TRUE(other.ImportFile(Path("pump.csv")));
    other.accept();
    EXPECT_EQ(other.m_strInactiveText, QStringLiteral("Off"));
    EXPECT_EQ(other.m_strActiveText, QStringLiteral("On"));

    // Numbers outside 1..2 change nothing; a wrong heading imports nothing; a last line without a line
    // break counts; Latin-1 files read.
    ASSERT_TRUE(WriteFile(QStringLiteral("odd.csv"), "VALUE,multistatetext\n0,x\n255,y\n2, Auf ").size());
    ASSERT_TRUE(other.ImportFile(m_Dir.filePath("odd.csv")));
    // An import into the binary grid changes just the rows named in the file, so Off is left from
    // the file read before.
    EXPECT_EQ(other.Grid().GetItemText(1, 1), QStringLiteral("Off"));
    EXPECT_EQ(other.Grid().GetItemText(2, 1), QStringLiteral("Auf"));
    WriteFile(QStringLiteral("bad.csv"), "value;text\n1,x\n");
    EXPECT_FALSE(other.ImportFile(m_Dir.filePath("bad.csv")));
    // The byte FC alone is not valid UTF-8, so the file is read as Latin-1, where it is the letter
    // that UTF-8 writes as C3 BC.
    WriteFile(QStringLiteral("latin.csv"), "value,MultistateText\r\n1,Gr\xFCn\r\n");
    ASSERT_TRUE(other.ImportFile(m_Dir.filePath("latin.csv")));
    EXPECT_EQ(other.Grid().GetItemText(1, 1), QString::fromUtf8("Gr\xC3\xBCn"));
}

TEST_F(StateTextTest, MultiStateRowsAreAddedDeletedAndReadBack) {
    CDlgMultiStateText dialog(QStringLiteral("Mode"),
                              {QStringLiteral("1"), QStringLiteral("Low"), QStringLiteral("2"),
                               QStringLiteral("High"), QStringLiteral("3")}); // an odd last text is ignored
    CGridCtrl& grid = dialog.Grid();
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(dialog.OnAddRow(), 3);
    // Column 0 is the running number, column 1 the value and column 2 the text.
    grid.SetItemText(3, 1, QStringLiteral(" 7 "));
    grid.SetItemText(3, 2, QStringLiteral(" Auto "));
    // Delete row 2: the numbers are not rewritten; a row added then reads 3 as well.
    grid.SetSelectedRange(2, 1, 2, 2);
    dialog.OnDeleteRow();
    EXPECT_EQ(grid.GetItemText(1, 0) + grid.GetItemText(2, 0), QStringLiteral("13"));
    // The number comes from the position of the row, not from the highest number above it, so 3
    // now stands twice.
    EXPECT_EQ(dialog.OnAddRow(), 3);
    EXPECT_EQ(grid.GetItemText(3, 0), QStringLiteral("3"));

    // Export writes the cells as they stand; OK trims them and drops rows without a value.
    ASSERT_TRUE(dialog.ExportFile(Path("mode.csv")));
    // Column 0 is not exported, and the empty row just added gives a line with a lone comma.
    EXPECT_EQ(ReadAll(Path("mode.csv")),
              QByteArray("\xEF\xBB\xBFvalue,MultistateText\r\n1,Low\r\n 7 , Auto \r\n,\r\n"));
    dialog.accept();
    EXPECT_EQ(dialog.m_StateTexts, QStringList({"1", "Low", "7", "Auto"}));

    // Import replaces every row; a line starting with a comma has one field and is skipped.
    WriteFile(QStringLiteral("in.csv"), "value,MultistateText\n,lost\n4,\n5,Five\n");
    ASSERT_TRUE(dialog.ImportFile(m_Dir.filePath("in.csv")));
    dialog.accept();
    // The line with 4 has a second field, though an empty one, so it is kept as a pair; only the
    // value has to be there.
    EXPECT_EQ(dialog.m_StateTexts, QStringList({"4", "", "5", "Five"}));

    // Delete All asks first.
    ui.answers = {IUiServices::IDNO, IUiServices::IDYES};
    dialog.OnDeleteAll();
    EXPECT_EQ(grid.GetRowCount(), 3);
    dialog.OnDeleteAll();
    EXPECT_EQ(grid.GetRowCount(), 1);
    EXPECT_EQ(MessageIds(), QList<unsigned>({IDS_DELETE_ALL_ROWS, IDS_DELETE_ALL_ROWS}));
}

TEST_F(StateTextTest, MoreThan254PairsAreRefusedNotOverwritten) {
    QStringList texts;
    for (int i = 1; i <= 255; ++i)
        texts << QString::number(i) << QStringLiteral("S%1").arg(i);
    // The constructor takes the first 254 of the 255 pairs and reports by a message that there
    // were more.
    CDlgMultiStateText dialog(QStringLiteral("Big"), texts);
    EXPECT_EQ(MessageIds(), QList<unsigned>{IDS_TOO_MANY_STATE_TEXTS_SHOWN});
    EXPECT_EQ(dialog.Grid().GetRowCount(), 255);
    EXPECT_EQ(dialog.Grid().GetItemText(254, 2), QStringLiteral("S254"));
    // A full grid answers with MAX_STATE_ROWS and gains no row; AddRows() adds none either.
    EXPECT_EQ(dialog.OnAddRow(), MAX_STATE_ROWS);
    dialog.AddRows(3);
    EXPECT_EQ(dialog.Grid().GetRowCount(), 255);

    QByteArray file("value,MultistateText\n");
    for (int i = 1; i <= 255; ++i)
        file += QByteArray::number(i) + ",x\n";
    WriteFile(QStringLiteral("big.csv"), file);
    ui.messages.clear();
    CDlgMultiStateText small(QStringLiteral("Small"), {QStringLiteral("1"), QStringLiteral("One")});
    EXPECT_FALSE(small.ImportFile(m_Dir.filePath("big.csv")));
    EXPECT_EQ(MessageIds(), QList<unsigned>{IDS_TOO_MANY_STATE_TEXTS_FILE});
    // A file over the limit is turned down whole, so the pair from before the import is still
    // there.
    small.accept();
    EXPECT_EQ(small.m_StateTexts, QStringList({"1", "One"}));
}

TEST_F(StateTextTest, BinaryRowsEditedOneAfterTheOtherByMouseAndKeys) {
    CDlgBinaryText dialog(QStringLiteral("Pump"), QStringLiteral("Off"), QStringLiteral("On"));
    dialog.show();
    dialog.activateWindow();
    // The keys below are sent to the focus widget, and Qt has one only while a window of the
    // program is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    CGridCtrl& grid = dialog.Grid();
    auto click = [&grid](int nRow) {
        QRect rect;
        ASSERT_TRUE(grid.GetCellRect(nRow, 1, &rect));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 8, rect.center().y()));
        QApplication::processEvents();
    };
    auto type = [](const QString& strText) {
        for (QChar c : strText) {
            // Looked up again for each key, since a key can open an editor that takes the focus.
            QWidget* pFocus = QApplication::focusWidget();
            ASSERT_NE(pFocus, nullptr);
            QTest::keyClick(pFocus, c.toLatin1());
            QApplication::processEvents();
        }
    };
    // A click on the focused row 1 edits it; row 2, still selected from the set-up, is clicked next.
    click(1);
    type(QStringLiteral("Stop"));
    click(2);
    EXPECT_EQ(grid.GetFocusCell(), CCellPos(2, 1));
    type(QStringLiteral("Run"));
    // Leaves row 2 before OK, so the text typed there is finished by a change of cell.
    click(1);
    dialog.accept();
    // Row 1 already had the focus, so the click opened its text for editing and Stop went behind
    // Off.
    EXPECT_EQ(dialog.m_strInactiveText, QStringLiteral("OffStop"));
    EXPECT_EQ(dialog.m_strActiveText, QStringLiteral("Run")) << "typing into a cell replaces its text";
}

TEST_F(StateTextTest, TextsWithCommasQuotesAndLineBreaksComeBackWhole) {
    const QStringList texts = {QStringLiteral("Running, fast"), QStringLiteral("say \"hi\""),
                               QStringLiteral("two\r\nlines"), QStringLiteral("\"quoted\""), QStringLiteral("plain")};
    QStringList pairs;
    for (qsizetype i = 0; i < texts.size(); ++i)
        pairs << QString::number(i + 1) << texts[i];
    CDlgMultiStateText dialog(QStringLiteral("Mode"), pairs);
    ASSERT_TRUE(dialog.ExportFile(Path("mode.csv")));
    const QByteArray bytes = ReadAll(Path("mode.csv"));
    // A field is put in quotes only where it needs them, and a quote inside it is doubled, so the
    // text say "hi" is written as "say ""hi""".
    EXPECT_TRUE(bytes.contains("\r\n1,\"Running, fast\"\r\n2,\"say \"\"hi\"\"\"\r\n")) << bytes.toStdString();
    // A multi-state file ends with its last pair; unlike the binary one it is not filled up to 254
    // rows.
    EXPECT_TRUE(bytes.endsWith("\r\n5,plain\r\n"));
    CDlgMultiStateText other(QStringLiteral("Other"), {});
    ASSERT_TRUE(other.ImportFile(Path("mode.csv")));
    other.accept();
    EXPECT_EQ(other.m_StateTexts, pairs);

    CDlgBinaryText binary(QStringLiteral("Pump"), texts[1], texts[0]);
    ASSERT_TRUE(binary.ExportFile(Path("pump.csv")));
    CDlgBinaryText back(QStringLiteral("Pump"), QString(), QString());
    ASSERT_TRUE(back.ImportFile(Path("pump.csv")));
    back.accept();
    EXPECT_EQ(back.m_strInactiveText, texts[1]);
    EXPECT_EQ(back.m_strActiveText, texts[0]);
}

TEST_F(StateTextTest, LinesSplitAsBeforeUnlessAFieldIsQuoted) {
    const std::pair<const char*, QStringList> cases[] = {
        {"1,,a,,b", {"1", "a", "b"}},       // empty unquoted fields between commas are dropped
        {",x", {"x"}},                      // so a leading comma leaves one field
        {"4,", {"4", ""}},                  // the last field is always kept
        {"a\"b,c\"", {"a\"b", "c\""}},      // a quote inside an unquoted field is a character
        {"\"\",x", {"", "x"}},              // a quoted empty field keeps its place
        {"1,\"a\rb\"", {"1", "a\rb"}},      // a lone carriage return stays in the text
        {"1,a\rb", {"1", "a\rb"}},
        {"\"1\",\"x,\"\"y\"\"\"", {"1", "x,\"y\""}},
    };
    for (const auto& [pszLine, expected] : cases) {
        std::vector<QStringList> lines;
        // The parser checks the heading itself and does not return it, so one line is expected per
        // case.
        ASSERT_TRUE(ParseStateTextFile(QByteArray("value,MultistateText\r\n") + pszLine + "\r\n", lines));
        ASSERT_EQ(lines.size(), 1u) << pszLine;
        EXPECT_EQ(lines[0], expected) << pszLine;
    }
    std::vector<QStringList> lines;
    ASSERT_TRUE(ParseStateTextFile("value,MultistateText\n1,\"two\nlines\"\n2,b", lines));
    EXPECT_EQ(lines, (std::vector<QStringList>{{"1", "two\nlines"}, {"2", "b"}}));
}

TEST_F(StateTextTest, BinaryRowNumberIsReadFromItsLeadingDigits) {
    CDlgBinaryText dialog(QStringLiteral("Pump"), QStringLiteral("Off"), QStringLiteral("On"));
    // 1a gives row 1. In the second line the blank and the plus sign are passed over, which gives
    // row 2. x1 does not start with a digit and changes nothing.
    WriteFile(QStringLiteral("digits.csv"), "value,MultistateText\n1a,Halt\n +2x,Lauf\nx1,lost\n");
    ASSERT_TRUE(dialog.ImportFile(m_Dir.filePath("digits.csv")));
    EXPECT_EQ(dialog.Grid().GetItemText(1, 1), QStringLiteral("Halt"));
    EXPECT_EQ(dialog.Grid().GetItemText(2, 1), QStringLiteral("Lauf"));
}
