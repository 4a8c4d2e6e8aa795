// A dialog that sets the grid up as the state-text dialogs do (one fixed row and column, white
// background, column widths and headings, rows added with AppendRow(-1, -1) and numbered by the
// dialog, rows deleted from the selection), driven end to end by mouse and keyboard.
#include "grid_ctrl.h"
#include "grid_edit_box.h"
#include "grid_support.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Hosts the grid in a small dialog that edits value and text pairs, then plays a whole session on
// it with mouse and keyboard. The constructor sets up the grid and fills one row per pair; the
// buttons append rows or delete the selected ones. accept() ends an open edit and collects the
// rows into m_Pairs, which the test compares at the end. The steps of the session build on each
// other, so row numbers in later steps depend on earlier additions and deletions.
class StateTextDialog : public QDialog {
public:
    explicit StateTextDialog(const QStringList& pairs) {
        setWindowTitle(QStringLiteral("Edit Multistate Text"));
        auto* pLayout = new QVBoxLayout(this);
        // The layout makes the dialog the parent of m_Grid. The member is destroyed before the
        // QDialog base and takes itself off the child list then, so it is not deleted twice.
        pLayout->addWidget(&m_Grid);
        auto* pButtons = new QHBoxLayout;
        m_pAddRow = new QPushButton(QStringLiteral("Add Row"));
        m_pDeleteRow = new QPushButton(QStringLiteral("Delete Row"));
        pButtons->addWidget(m_pAddRow);
        pButtons->addWidget(m_pDeleteRow);
        pButtons->addStretch();
        auto* pBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        pButtons->addWidget(pBox);
        pLayout->addLayout(pButtons);
        // accept is virtual, so this connection reaches the override below although it names
        // QDialog::accept.
        connect(pBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(pBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_pAddRow, &QPushButton::clicked, this, [this] { AddRow(); });
        connect(m_pDeleteRow, &QPushButton::clicked, this, [this] { DeleteRow(); });

        // The set-up, in this order.
        m_Grid.SetRowCount(1);
        m_Grid.SetFixedRowCount(1);
        m_Grid.SetColumnCount(3);
        m_Grid.SetFixedColumnCount(1);
        m_Grid.SetBackgroundColor(Qt::white);
        const char* headings[] = {"Status", "Value", "Multistate Text"};
        const int widths[] = {50, 50, 200};
        for (int col = 0; col < 3; ++col) {
            m_Grid.SetColumnWidth(col, widths[col]);
            m_Grid.SetItemText(0, col, QString::fromUtf8(headings[col]));
        }
        // i + 1 keeps the second index in range; with three strings only the first two are used
        // and the odd one is left out.
        for (int i = 0; i + 1 < pairs.size(); i += 2) {
            const int row = AddRow();
            m_Grid.SetItemText(row, 1, pairs[i]);
            m_Grid.SetItemText(row, 2, pairs[i + 1]);
        }
        resize(420, 300);
    }

    // Returns the index of the new row. At 255 rows, the heading included, nothing is appended and
    // the index of the last row, 254, comes back.
    int AddRow() {
        if (m_Grid.GetRowCount() > 254)
            return 254;
        const int row = m_Grid.AppendRow(-1, -1);
        // The number is the index at the time of adding and is not updated when rows above are
        // deleted.
        m_Grid.SetItemText(row, 0, QString::number(row));
        return row;
    }
    void DeleteRow() {
        const CCellRange range = m_Grid.GetSelectedCellRange();
        // From the bottom up, since deleting a row moves the ones below it: for rows 3 to 5 it
        // deletes 5, 4, 3 and each index still fits.
        for (int row = range.GetMaxRow(); row >= range.GetMinRow(); --row)
            m_Grid.DeleteRow(row);
    }
    void accept() override {
        m_Grid.EndEditing(); // an open edit is stored before the grid is read
        // Without this a second accept would append the pairs again.
        m_Pairs.clear();
        for (int row = 1; row < m_Grid.GetRowCount(); ++row) {
            const QString value = m_Grid.GetItemText(row, 1).trimmed();
            // A row with a blank value is skipped together with its text.
            if (!value.isEmpty())
                m_Pairs << value << m_Grid.GetItemText(row, 2).trimmed();
        }
        // Comes last, so that m_Pairs is complete when the accepted signal goes out.
        QDialog::accept();
    }

    CGridCtrl m_Grid;
    QPushButton* m_pAddRow;
    QPushButton* m_pDeleteRow;
    QStringList m_Pairs;
};

// Eight pixels in from the left is inside even the 50 pixel columns.
QPoint CellPoint(CGridCtrl& grid, int row, int col) {
    QRect rect;
    EXPECT_TRUE(grid.GetCellRect(row, col, &rect));
    return QPoint(rect.left() + 8, rect.center().y());
}

// Runs queued calls first, then deferred deletes, then the remaining events, so that a newly
// opened editor is in place and a finished one is gone.
void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

TEST(GridDialog, StateTextDialogSetUpEditedEndToEnd) {
    EnsureApplication();
    StateTextDialog dlg(
        {QStringLiteral("0"), QStringLiteral("Off"), QStringLiteral("1"), QStringLiteral("On")});
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    CGridCtrl& grid = dlg.m_Grid;
    // The heading and one row for each of the two pairs.
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(grid.GetItemText(2, 0), QStringLiteral("2"));
    EXPECT_EQ(grid.GetFocusCell(), CCellPos(2, 1)) << "the last appended row is focused";

    // Add Row three times; the last one is selected and focused.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(dlg.m_pAddRow, Qt::LeftButton);
    ASSERT_EQ(grid.GetRowCount(), 6);
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(5, 1, 5, 1));

    // Type into row 3: value, Tab, text, Return.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellPoint(grid, 3, 1));
    EXPECT_EQ(grid.GetFocusCell(), CCellPos(3, 1));
    QTest::keyClicks(&grid, QStringLiteral("2"));
    ASSERT_TRUE(grid.IsEditing());
    // Stores the 2 and moves to the text column, where an editor opens after Settle.
    QTest::keyClick(grid.GetEditor(), Qt::Key_Tab);
    Settle();
    ASSERT_TRUE(grid.IsEditing());
    QTest::keyClicks(grid.GetEditor(), QStringLiteral("Fault "));
    QTest::keyClick(grid.GetEditor(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(grid.GetItemText(3, 1), QStringLiteral("2"));
    EXPECT_EQ(grid.GetItemText(3, 2), QStringLiteral("Fault "));

    // Change row 1's text by a click on the focus cell, then delete row 2 through the selection.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellPoint(grid, 1, 2));
    // The first click has given the cell the focus; this one opens its editor.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellPoint(grid, 1, 2));
    ASSERT_TRUE(grid.IsEditing());
    // A click leaves the caret at the end, so without selecting first the new word would be
    // appended to Off.
    grid.GetEditor()->selectAll();
    QTest::keyClicks(grid.GetEditor(), QStringLiteral("Stopped"));
    QTest::keyClick(grid.GetEditor(), Qt::Key_Return);
    Settle();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellPoint(grid, 2, 1));
    QTest::mouseClick(dlg.m_pDeleteRow, Qt::LeftButton);
    ASSERT_EQ(grid.GetRowCount(), 5);
    EXPECT_EQ(grid.GetItemText(1, 0), QStringLiteral("1"));
    // The row numbered 2 is gone and the one numbered 3 has taken its place at index 2.
    EXPECT_EQ(grid.GetItemText(2, 0), QStringLiteral("3")) << "numbers are not rewritten";
    EXPECT_EQ(grid.GetFocusCell(), CCellPos(2, 1)) << "the row that moved up is selected";
    // Delete Row with nothing selected deletes nothing.
    grid.ResetSelectedRange();
    QTest::mouseClick(dlg.m_pDeleteRow, Qt::LeftButton);
    EXPECT_EQ(grid.GetRowCount(), 5);

    // Start an edit in the last row and accept the dialog while it is open: the text is kept.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellPoint(grid, 4, 1));
    QTest::keyClicks(&grid, QStringLiteral("7"));
    ASSERT_TRUE(grid.IsEditing());
    QTest::keyClick(grid.GetEditor(), Qt::Key_Tab);
    Settle();
    QTest::keyClicks(grid.GetEditor(), QStringLiteral("Typed"));
    Settle();

    // The picture is saved only when this variable is set, so an ordinary run writes no files.
    const QString programDir = qEnvironmentVariable("OMBRELUX_PROGRAM_DIR");
    if (!programDir.isEmpty()) {
        const QString dir = QDir(programDir).filePath("../screenshots");
        // Saving an image does not create directories, so the path is made first.
        QDir().mkpath(dir);
        EXPECT_TRUE(dlg.grab().save(QDir(dir).filePath("grid_state_text_dialog.png")));
    }

    // The editor holding Typed is still open here.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Row 3 was added but never filled, so it is left out, and the blank behind Fault is trimmed.
    const QStringList expected = {"0", "Stopped", "2", "Fault", "7", "Typed"};
    EXPECT_EQ(dlg.m_Pairs, expected);
}
