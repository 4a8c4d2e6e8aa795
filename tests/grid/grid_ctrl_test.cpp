// The grid widget driven as a user drives it: mouse, keyboard, wheel, in-place editing, copying, and
// what it paints.
#include "grid_ctrl.h"
#include "grid_edit_box.h"
#include "grid_support.h"
#include "grid_tip_wnd.h"

#include <QClipboard>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Sends synthetic mouse, key and wheel events to a real, shown grid and checks the cells, focus,
// selection, notifications and pixels that result. The fixture builds a fresh grid of 6 rows and 4
// columns for each test, with row 0 and column 0 fixed, columns 80 pixels wide and rows 24 high,
// so coordinates can be worked out by hand. GridNotify signals are logged in notes, and veto is
// the answer given to the two label-edit notifications. The next editor opens from a queued call,
// so a test runs Settle before it looks for that editor.
class GridCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        grid = std::make_unique<CGridCtrl>(6, 4, 1, 1);
        for (int col = 0; col < 4; ++col)
            grid->SetColumnWidth(col, 80);
        for (int row = 0; row < 6; ++row)
            grid->SetRowHeight(row, 24);
        // The cells take 4 * 80 = 320 by 6 * 24 = 144 pixels, which leaves spare room to the right
        // and below. Tests that scroll add rows or columns first.
        grid->resize(360, 200);
        grid->show();
        grid->activateWindow();
        // Key and focus steps need an active window. A fatal failure here keeps the test body from
        // running at all.
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
        // Connected only after the window is up, so notes holds nothing from the set-up above. The
        // slot runs directly inside the grid's emit, so the grid can read *pResult as soon as the
        // emit returns.
        QObject::connect(grid.get(), &CGridCtrl::GridNotify,
                         [this](int row, int col, int code, long* pResult) {
                             // The braces fill code, row and col in that order, whereas the signal
                             // passes row, col and then code.
                             notes.push_back({code, row, col});
                             if (code == GVN_BEGINLABELEDIT || code == GVN_ENDLABELEDIT)
                                 *pResult = veto;
                         });
    }

    // Gives a viewport point at mid-height of the cell, dx pixels in from its left edge and so
    // clear of the dividers. For cell (1, 1), at x 80..159 and y 24..47, that is (90, 35).
    QPoint CellPoint(int row, int col, int dx = 10) const {
        QRect rect;
        EXPECT_TRUE(grid->GetCellRect(row, col, &rect));
        return QPoint(rect.left() + dx, rect.center().y());
    }
    // Mouse events go to the viewport, because that is the widget of a scroll area that receives
    // them, not the grid object itself.
    void Click(int row, int col, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, CellPoint(row, col));
    }
    // Counts since the fixture was built, unless the test has cleared notes in between.
    int Count(int code) const {
        return int(std::count_if(notes.begin(), notes.end(),
                                 [code](const NMGRIDCELL& n) { return n.code == code; }));
    }
    // Asked afresh each time: every edit may have its own editor object, so a pointer kept across
    // a Settle could dangle.
    CGridEditBox* Editor() const { return grid->GetEditor(); }
    // Lets queued calls (the next editor, deferred deletes) run.
    static void Settle() {
        QCoreApplication::sendPostedEvents();
        // Deferred deletes must be requested by type, since processEvents leaves them waiting when
        // no event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<CGridCtrl> grid;
    std::vector<NMGRIDCELL> notes;
    // 0 lets an edit go on, -1 refuses it.
    long veto = 0;
};

} // namespace

// A click edits a cell only if the cell already has the focus, so two clicks are needed. The
// second is split into press and release to show which half opens the editor.
TEST_F(GridCtrlTest, ClickOnTheFocusCellTextOpensTheEditorOnRelease) {
    grid->SetItemText(1, 1, QStringLiteral("abc"));
    Click(1, 1);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(1, 1));
    EXPECT_TRUE(grid->IsCellSelected(1, 1));
    EXPECT_EQ(Editor(), nullptr) << "the first click only focuses";
    EXPECT_GE(Count(GVN_CELLPRESSED), 1);
    EXPECT_GE(Count(GVN_CLICK), 1);

    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, CellPoint(1, 1));
    EXPECT_EQ(Editor(), nullptr) << "not on the press";
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, CellPoint(1, 1));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), QStringLiteral("abc"));
    // The caret stands behind the last of the three characters and nothing is selected, so typing
    // would add to the text instead of replacing it.
    EXPECT_EQ(Editor()->cursorPosition(), 3);
    EXPECT_FALSE(Editor()->hasSelectedText());
    EXPECT_TRUE(grid->IsItemEditing(1, 1));
    // One notification covers both clicks, so the first did not even ask for an edit.
    EXPECT_EQ(Count(GVN_BEGINLABELEDIT), 1);
}

// Each step starts from the selection left by the one before, so the steps cannot be reordered
// freely.
TEST_F(GridCtrlTest, ClicksSelectRowsColumnsAndRanges) {
    Click(2, 1);
    Click(3, 2, Qt::ShiftModifier);
    // The plain click is the anchor and the Shift click the opposite corner, which gives 2 * 2 = 4
    // cells.
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(2, 1, 3, 2));
    Click(5, 3, Qt::ControlModifier);
    // The 4 cells of the range plus (5, 3) make 5. The count is checked because these cells no
    // longer form one rectangle.
    EXPECT_EQ(grid->GetSelectedCount(), 5) << "Ctrl adds to the selection";
    Click(4, 0);
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(4, 1, 4, 3)) << "a fixed-column click selects the row";
    Click(0, 2);
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 2, 5, 2)) << "a fixed-row click selects the column";
    Click(0, 0);
    // 5 non-fixed rows times 3 non-fixed columns; the headings are not counted.
    EXPECT_EQ(grid->GetSelectedCount(), 15) << "the corner selects all";
    // Dragging extends the selection.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, CellPoint(1, 1));
    // The press has set the anchor at (1, 1); this move with the button held carries the other
    // corner to (2, 3).
    QTest::mouseMove(grid->viewport(), CellPoint(2, 3));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, CellPoint(2, 3));
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 1, 2, 3));
    // A right click on a heading focuses the first non-fixed cell of that row.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, CellPoint(3, 0));
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(3, 1));
    // The notification names the heading that was clicked, (3, 0), although the focus went to (3,
    // 1).
    EXPECT_EQ(notes.back(), (NMGRIDCELL{GVN_RCLICK, 3, 0}));
}

// Tries the three ways an edit can be refused, then the same key with none of them in force.
TEST_F(GridCtrlTest, F2DoesNothingOnReadOnlyOrVetoedCells) {
    grid->SetFocusCell(1, 1);
    // The flag is added to the present state, so the other state bits of the cell stay as they
    // are.
    grid->SetItemState(1, 1, grid->GetItemState(1, 1) | GVIS_READONLY);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr) << "read-only";

    grid->SetFocusCell(2, 2);
    veto = -1;
    QTest::keyClick(grid.get(), Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr) << "vetoed";
    // The vetoed cell asked once and the read-only one not at all: read-only is settled before the
    // owner is consulted.
    EXPECT_EQ(Count(GVN_BEGINLABELEDIT), 1);

    veto = 0;
    grid->SetEditable(false);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr) << "the grid is not editable";
    grid->SetEditable(true);
    // Same key and same cell as in the refusals above, which shows that those came from the veto
    // and the editable flag and not from a lost key press.
    QTest::keyClick(grid.get(), Qt::Key_F2);
    EXPECT_NE(Editor(), nullptr);
}

TEST_F(GridCtrlTest, TabEndsTheEditAndOpensTheNextCellWithItsTextSelected) {
    grid->SetItemText(1, 1, QStringLiteral("a"));
    grid->SetItemText(1, 2, QStringLiteral("bcd"));
    // Clears the modified state, so that the check on (1, 1) below can only be met by the edit
    // itself.
    grid->SetModified(false);
    grid->SetFocusCell(1, 1);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    // F2 puts the caret at the end, so the typed letter is appended: a becomes ax.
    QTest::keyClicks(Editor(), QStringLiteral("x"));
    QTest::keyClick(Editor(), Qt::Key_Tab);
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("ax"));
    EXPECT_TRUE(grid->GetModified(1, 1));
    EXPECT_EQ(Count(GVN_ENDLABELEDIT), 1);
    // The focus moves within the key press, but the next editor opens from a queued call, hence
    // the Settle before Editor is looked at again.
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(1, 2));
    EXPECT_FALSE(grid->IsItemEditing(1, 1));
    Settle();
    ASSERT_NE(Editor(), nullptr) << "editing continues in the next cell";
    EXPECT_EQ(Editor()->GetCol(), 2);
    // After Tab the whole text is selected, so typing replaces it, unlike after F2.
    EXPECT_EQ(Editor()->selectedText(), QStringLiteral("bcd"));

    // Tab in the last column goes to the first cell of the next row; Return ends without moving.
    QTest::keyClick(Editor(), Qt::Key_Tab);
    // Each Tab needs its own Settle, or the next key would have no editor to go to. The first goes
    // from (1, 2) to (1, 3), the second wraps to (2, 1), past the fixed column.
    Settle();
    QTest::keyClick(Editor(), Qt::Key_Tab);
    Settle();
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(2, 1));
    QTest::keyClick(Editor(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(2, 1));

    // Tab in the last cell of the last row changes nothing.
    grid->SetFocusCell(5, 3);
    // No editor is open now, so the key goes to the grid, which handles Tab by the same rule of
    // moving cell by cell.
    QTest::keyClick(grid.get(), Qt::Key_Tab);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(5, 3));
    QTest::keyClick(grid.get(), Qt::Key_Backtab);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(5, 2));
}

TEST_F(GridCtrlTest, EscRestoresAndSendsNoEndNotification) {
    grid->SetItemText(1, 1, QStringLiteral("keep"));
    grid->SetFocusCell(1, 1);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), QStringLiteral("lost"));
    QTest::keyClick(Editor(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("keep"));
    // An owner that stores texts on the end notification therefore hears nothing of a cancelled
    // edit.
    EXPECT_EQ(Count(GVN_ENDLABELEDIT), 0);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(1, 1));
}

// Each case opens an editor on the text abc with a different first key, then checks the text, the
// selection and the caret.
TEST_F(GridCtrlTest, TheFirstKeyDecidesWhatTheEditorStartsWith) {
    struct Case {
        // Either a character code or one of the GVK_ key codes; both travel in the same parameter
        // of OnEditCell.
        unsigned key;
        const char* text;
        const char* selected;
        int cursor;
    } cases[] = {
        {'x', "x", "", 1},          {GVK_BACK, "ab", "", 2},    {GVK_LBUTTON, "abc", "", 3},
        {GVK_RETURN, "abc", "", 3}, {GVK_TAB, "abc", "abc", 3}, {GVK_DOWN, "abc", "abc", 3},
        {' ', "abc", "abc", 3},     {0x4E2D, "\u4E2D", "", 1},
    };
    // A character replaces the text; GVK_BACK drops the last letter, so abc becomes ab with the
    // caret at 2; GVK_LBUTTON and GVK_RETURN keep the text with the caret at its end; GVK_TAB,
    // GVK_DOWN and a space select it whole. The last case shows that a character outside ASCII is
    // taken just as x is.
    grid->SetItemText(1, 1, QStringLiteral("abc"));
    for (const Case& c : cases) {
        // The cases share the same check lines, so the trace tells which key failed.
        SCOPED_TRACE(c.key);
        // Calling this directly hands over an exact first key, with no focus or key event in
        // between.
        grid->OnEditCell(1, 1, QPoint(-1, -1), c.key);
        ASSERT_NE(Editor(), nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(Editor()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(Editor()->selectedText(), QString::fromUtf8(c.selected));
        EXPECT_EQ(Editor()->cursorPosition(), c.cursor);
        // Cancelling keeps the cell at abc, which the next case relies on.
        QTest::keyClick(Editor(), Qt::Key_Escape);
        Settle();
        EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("abc"));
    }
    // Typing on the grid starts an edit with that character.
    grid->SetFocusCell(2, 2);
    QTest::keyClicks(grid.get(), QStringLiteral("q"));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), QStringLiteral("q"));
}

// How an edit began decides what the arrows do. One started by typing ends and moves on; one
// opened with F2 behaves like a clicked one and keeps the arrows for its caret.
TEST_F(GridCtrlTest, ArrowsEndATypedEditButMoveTheCaretInAClickedOne) {
    grid->SetFocusCell(1, 1);
    QTest::keyClicks(grid.get(), QStringLiteral("t"));
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClick(Editor(), Qt::Key_Down);
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("t"));
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(2, 1));
    Settle();
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->GetRow(), 2);
    // The Down key has opened an editor in row 2 by itself; it is closed here so that the second
    // half starts without one.
    QTest::keyClick(Editor(), Qt::Key_Escape);
    Settle();

    grid->SetItemText(3, 1, QStringLiteral("abc"));
    grid->SetFocusCell(3, 1);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClick(Editor(), Qt::Key_Left);
    EXPECT_NE(Editor(), nullptr) << "the caret moves";
    // From 3, behind the last letter, to 2.
    EXPECT_EQ(Editor()->cursorPosition(), 2);
    QTest::keyClick(Editor(), Qt::Key_Right, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(3, 2)) << "Ctrl with an arrow ends the edit";
}

TEST_F(GridCtrlTest, EditorWidensUpToTheRightEdgeOnly) {
    grid->SetFocusCell(1, 3);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    const int start = Editor()->width();
    // Column 3 starts at x = 240 in a grid 360 wide, so the editor has at most 120 pixels. Sixty
    // wide letters need far more, so the limit must take effect.
    QTest::keyClicks(Editor(), QString(60, u'w'));
    EXPECT_GT(Editor()->width(), start);
    // QRect::right() is the last pixel inside the rectangle, so the limit is the viewport width
    // less 1.
    EXPECT_LE(Editor()->geometry().right(), grid->viewport()->width() - 1);
    // Alt+key types nothing.
    const QString before = Editor()->text();
    QTest::keyClick(Editor(), Qt::Key_Z, Qt::AltModifier);
    EXPECT_EQ(Editor()->text(), before);
}

TEST_F(GridCtrlTest, FocusLossEndsTheEditAndKeepsTheText) {
    grid->SetFocusCell(1, 1);
    QTest::keyClicks(grid.get(), QStringLiteral("kept"));
    ASSERT_NE(Editor(), nullptr);
    // The press on the viewport takes the keyboard focus from the editor. That alone ends the
    // edit, and the typed text is stored as Return would store it.
    Click(3, 2);
    Settle();
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("kept"));
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(3, 2));
}

TEST_F(GridCtrlTest, DraggingAndDoubleClickingADivider) {
    // Column 1 spans x 80..159; its divider is at its right edge.
    const QPoint divider(158, 10);
    // y = 10 lies in the fixed row, 0..23, where column dividers can be grabbed.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, divider);
    EXPECT_EQ(grid->GetMouseMode(), MOUSE_SIZING_COL);
    QTest::mouseMove(grid->viewport(), QPoint(200, 10));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(200, 10));
    // The width is the pointer position less the column's left edge, 200 - 80 = 120. Adding the 42
    // pixels moved since the press would give 122.
    EXPECT_EQ(grid->GetColumnWidth(1), 120);
    EXPECT_EQ(grid->GetMouseMode(), MOUSE_NOTHING);

    // Dragged to the left of the column's left edge: hidden.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(198, 10));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
    // The pointer is at 40 and the column starts at 80; the negative result is held at 0.
    EXPECT_EQ(grid->GetColumnWidth(1), 0);

    // Rows: the divider below row 2 in the fixed column.
    const int y = 3 * 24 - 1;
    // y is 71, the last pixel of row 2, which covers 48..71; x = 20 keeps the press in the fixed
    // column.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(20, y));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * 24 + 40));
    // Released at y = 88, and 88 less the row's top edge at 48 gives 40.
    EXPECT_EQ(grid->GetRowHeight(2), 40);

    // A double click on a divider sizes the column to its widest cell.
    grid->SetColumnWidth(1, 80);
    grid->SetItemText(4, 2, QStringLiteral("a text that is wider than eighty pixels"));
    // Columns 0 and 1 are 80 wide again, so column 2 covers 160..239 and its divider is at the
    // right end of that.
    QTest::mouseMove(grid->viewport(), QPoint(238, 10));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(238, 10));
    // The expected width is asked from the cell, so the test holds with whatever font is
    // installed.
    EXPECT_EQ(grid->GetColumnWidth(2), grid->GetCell(4, 2)->GetCellExtent().width());
}

TEST_F(GridCtrlTest, WheelNotchesAndFractions) {
    // 60 rows of 24 pixels are 1440 in all, so no step below, at most 10 rows down, runs into the
    // end.
    grid->SetRowCount(60);
    for (int row = 0; row < 60; ++row)
        grid->SetRowHeight(row, 24);
    // Set here so that the result does not depend on the wheel setting of the desktop.
    grid->SetWheelScrollLines(3);
    // Fills only the angle delta and leaves the pixel delta empty, as a plain mouse wheel does.
    // 120 is one notch, and a negative value turns the wheel towards the user, which scrolls down.
    auto wheel = [this](int delta) {
        const QPointF pos(100, 100);
        QWheelEvent ev(pos, grid->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(grid->viewport(), &ev);
    };
    wheel(-120);
    EXPECT_EQ(grid->GetScrollPos32(false), 3 * 24) << "one notch down: three lines";
    wheel(-240);
    // Two notches in one event count as two: 3 + 6 = 9 lines.
    EXPECT_EQ(grid->GetScrollPos32(false), 9 * 24);
    wheel(120);
    EXPECT_EQ(grid->GetScrollPos32(false), 6 * 24);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 6 * 24) << "the bar follows";
    // Quarter notches add up to lines instead of being dropped.
    for (int i = 0; i < 4; ++i)
        wheel(-30);
    // -30 is a quarter notch, or 0.75 of a line. Four of them make 3 whole lines, from 6 to 9.
    EXPECT_EQ(grid->GetScrollPos32(false), 9 * 24);
    wheel(-20);
    EXPECT_EQ(grid->GetScrollPos32(false), 9 * 24) << "half a line waits";
    wheel(-20);
    // Each -20 is 20 / 120 * 3 = 0.5 of a line; the kept half and this one make the tenth line.
    EXPECT_EQ(grid->GetScrollPos32(false), 10 * 24);
}

TEST_F(GridCtrlTest, KeyboardMovesAndScrolls) {
    grid->SetRowCount(60);
    for (int row = 0; row < 60; ++row)
        grid->SetRowHeight(row, 24);
    grid->SetFocusCell(1, 1);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(2, 2));
    // A plain arrow replaces the selection with the new focus cell.
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(2, 2, 2, 2));
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(2, 2, 3, 2)) << "Shift extends";
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(59, 3));
    EXPECT_TRUE(grid->IsCellVisible(59, 3));
    QRect rect;
    ASSERT_TRUE(grid->GetCellRect(59, 3, &rect));
    // IsCellVisible is backed up by the rectangle: the last row must end inside the viewport, not
    // be cut at its lower edge.
    EXPECT_LE(rect.bottom(), grid->viewport()->height() - 1);
    QTest::keyClick(grid.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(1, 1));
    EXPECT_EQ(grid->GetScrollPos32(false), 0);
    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    EXPECT_GT(grid->GetScrollPos32(false), 0);
    // How far a page goes depends on the viewport height, so only the direction and the visibility
    // are checked.
    EXPECT_GT(grid->GetFocusCell().row, 1);
    EXPECT_TRUE(grid->IsCellVisible(grid->GetFocusCell()));
    QTest::keyClick(grid.get(), Qt::Key_Up);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    // One Left key more than needed: the focus stays in column 1.
    EXPECT_EQ(grid->GetFocusCell().col, 1) << "never into the fixed column";
}

TEST_F(GridCtrlTest, CopyPutsTheSelectionOnTheClipboard) {
    grid->SetItemText(1, 1, QStringLiteral("a"));
    grid->SetItemText(1, 2, QStringLiteral("b"));
    grid->SetItemText(2, 1, QStringLiteral("c"));
    grid->SetItemText(2, 2, QStringLiteral("d"));
    // A known text makes an untouched clipboard distinguishable from an emptied one.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    grid->SetFocusCell(1, 1);
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    // Setting the focus cell from code does not select it, so Ctrl+C finds nothing to copy and
    // leaves the clipboard alone.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before")) << "nothing selected";
    grid->SetSelectedRange(1, 1, 2, 2);
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    // Tabs part the columns and a newline parts the rows, with none after the last row.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a\tb\nc\td"));
    // Emptied so that Ctrl+Insert has to fill it anew.
    QApplication::clipboard()->clear();
    QTest::keyClick(grid.get(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a\tb\nc\td"));
    QTest::keyClick(grid.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->GetSelectedCount(), 15);
}

TEST_F(GridCtrlTest, ScrollBarStepsAreTheNextColumnOrRow) {
    grid->SetColumnCount(12);
    for (int col = 0; col < 12; ++col)
        grid->SetColumnWidth(col, 40 + col * 10);
    // The widths run 40, 50, 60 and so on up to 150, 1140 in all against a grid 360 wide, so the
    // bar is needed.
    QScrollBar* pBar = grid->horizontalScrollBar();
    ASSERT_TRUE(pBar->isVisible());
    pBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid->GetScrollPos32(true), 50) << "the width of column 1";
    // Column 1 is scrolled out whole, so column 2 now follows the fixed column, whose 40 pixels do
    // not count towards the position.
    EXPECT_EQ(grid->GetTopleftNonFixedCell().col, 2);
    pBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid->GetScrollPos32(true), 50 + 60);
    pBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // A step back undoes the width of the column it brings in, 60, not a constant amount.
    EXPECT_EQ(grid->GetScrollPos32(true), 50);
    pBar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(grid->GetScrollPos32(true), grid->GetScrollLimit(true));
}

// ---------------------------------------------------------------------------------------------------
// What the grid paints

namespace {

// Pending events run first, so that the picture shows the latest state. The fixed format lets
// pixels be compared directly with qRgb values, whose alpha is 255.
QImage Render(CGridCtrl& grid) {
    QCoreApplication::processEvents();
    return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts matching pixels on one vertical line, both ends included. Across a horizontal edge that
// gives the thickness of the edge.
int CountColumn(const QImage& image, int x, int y0, int y1, QRgb colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        n += image.pixel(x, y) == colour;
    return n;
}

} // namespace

// Edges carry their own width per cell. SetHorzEdge names the row below the line, so row 3 means
// the bottom edge of row 2.
TEST_F(GridCtrlTest, EdgeLinesHaveTheirWidthsAndFixedCellsHaveNone) {
    const QRgb red = qRgb(255, 0, 0);
    grid->SetGridLineColor(QColor(red));
    grid->SetBackgroundColor(Qt::white);
    // Bottom edges of row 2 in columns 1..3: widths 1, 2 and 7 (drawn as 4); row 3, column 1: none.
    grid->SetHorzEdge(3, 1, 1);
    grid->SetHorzEdge(3, 2, 2);
    grid->SetHorzEdge(3, 3, 7);
    grid->SetHorzEdge(4, 1, 0);
    grid->SetGridLines(GVL_NONE); // the flags decide, not the mode
    const QImage image = Render(*grid);
    const int bottom = 3 * 24 - 1; // last pixel row of row 2
    // x = 120 is the middle of column 1, away from vertical edges, and y runs 66..76 around the
    // edge at 71.
    EXPECT_EQ(CountColumn(image, 80 + 40, bottom - 5, bottom + 5, red), 1);
    EXPECT_EQ(CountColumn(image, 160 + 40, bottom - 5, bottom + 5, red), 2);
    EXPECT_EQ(CountColumn(image, 240 + 40, bottom - 5, bottom + 5, red), 4);
    // The bottom edge of row 3 is at 3 * 24 + 23 = 95, and the strip 90..100 lies around it.
    EXPECT_EQ(CountColumn(image, 80 + 40, bottom + 19, bottom + 29, red), 0) << "flag 0";
    // No red in the fixed column or the fixed row.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_NE(image.pixel(x, y), red) << x << "," << y;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < 24; ++y)
            ASSERT_NE(image.pixel(x, y), red) << x << "," << y;
}

TEST_F(GridCtrlTest, BackgroundRightOfAndBelowTheCells) {
    grid->SetRowCount(3);
    grid->SetColumnCount(3);
    grid->SetBackgroundColor(QColor(0, 0, 255));
    // The cells end at x = 240 and y = 72, and the grid is 360 by 200, so there is bare background
    // on both sides.
    QImage image = Render(*grid);
    ASSERT_GT(image.width(), 3 * 80 + 10);
    ASSERT_GT(image.height(), 3 * 24 + 10);
    EXPECT_EQ(image.pixel(3 * 80 + 5, 10), qRgb(0, 0, 255)) << "right of the columns";
    EXPECT_EQ(image.pixel(20, 3 * 24 + 5), qRgb(0, 0, 255)) << "below the rows";
    // The far corner shows that the fill reaches the last pixel.
    EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), qRgb(0, 0, 255));
    grid->SetBackgroundColor(Qt::white);
    image = Render(*grid);
    EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(3 * 80 + 5, 3 * 24 + 5), qRgb(255, 255, 255));
}

TEST_F(GridCtrlTest, TheHeadingsOfTheFocusCellAreHighlighted) {
    CGridCore::SystemColours colours = grid->GetSystemColours();
    // Two colours that are easy to tell apart, so that one pixel shows which way a heading's edge
    // is drawn.
    colours.light = QColor(250, 250, 250);
    colours.shadow = QColor(10, 200, 10);
    grid->SetSystemColours(colours);
    grid->SetFocusCell(2, 2);
    const QImage image = Render(*grid);
    const QRgb sunken = colours.shadow.rgb(), raised = colours.light.rgb();
    // The top edge of a heading: sunken for the focus row and column, raised for the others.
    EXPECT_EQ(image.pixel(20, 2 * 24), sunken) << "row heading of the focus row";
    EXPECT_EQ(image.pixel(2 * 80 + 20, 0), sunken) << "column heading of the focus column";
    EXPECT_EQ(image.pixel(20, 3 * 24), raised);
    EXPECT_EQ(image.pixel(3 * 80 + 20, 0), raised);
    // The focus cell itself is framed in the text colour.
    EXPECT_EQ(image.pixel(2 * 80 + 20, 2 * 24), grid->GetSystemColours().windowText.rgb());
}

TEST_F(GridCtrlTest, AnEditFollowsItsCellWhenRowsMoveAndEndsWithADeletedOne) {
    grid->SetItemText(3, 1, QStringLiteral("three"));
    grid->SetFocusCell(3, 1);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), QStringLiteral("!"));
    ASSERT_EQ(grid->InsertRow(QString(), 1), 1); // the edited cell moves to row 4
    // The editor was opened on row 3, and the text must still land in the row that its cell has
    // moved to.
    grid->EndEditing();
    Settle();
    EXPECT_EQ(grid->GetItemText(4, 1), QStringLiteral("three!"));
    EXPECT_EQ(grid->GetItemText(3, 1), QString());
    EXPECT_FALSE(grid->IsItemEditing(4, 1));

    grid->SetFocusCell(2, 1);
    QTest::keyClicks(grid.get(), QStringLiteral("gone"));
    ASSERT_TRUE(grid->IsEditing());
    ASSERT_TRUE(grid->DeleteRow(2));
    Settle();
    EXPECT_FALSE(grid->IsEditing()) << "the editor went with its cell";
    // Looks through the whole column, because the text could otherwise have ended up in the row
    // that moved up into place 2.
    for (int row = 0; row < grid->GetRowCount(); ++row)
        EXPECT_NE(grid->GetItemText(row, 1), QStringLiteral("gone"));
}

// In virtual mode the grid asks for texts through GridDispInfo and hands edited ones back the same
// way. The test plays the owner and answers v plus the row number.
TEST_F(GridCtrlTest, VirtualModeDrawsAndEditsThroughTheOwner) {
    grid->SetVirtualMode(true);
    grid->SetRowCount(40);
    grid->SetColumnCount(3);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    for (int col = 0; col < 3; ++col)
        grid->SetColumnWidth(col, 80);
    std::vector<CCellRange> hints;
    std::vector<GV_ITEM> ended;
    QObject::connect(grid.get(), &CGridCtrl::GridDispInfo, [&](NMGRIDDISPINFO* pInfo, long*) {
        if (pInfo->code == GVN_GETDISPINFO)
            pInfo->item.strText = QStringLiteral("v%1").arg(pInfo->item.row);
        else if (pInfo->code == GVN_ENDLABELEDIT)
            ended.push_back(pInfo->item);
    });
    QObject::connect(grid.get(), &CGridCtrl::GridCacheHint,
                     [&](const CCellRange& range) { hints.push_back(range); });
    (void)grid->viewport()->grab();
    ASSERT_GE(hints.size(), 2u);
    // A paint sends a hint with the rows it is about to draw, starting behind the fixed row, and
    // then one of -1 throughout to mark the end.
    EXPECT_EQ(hints[0].GetMinRow(), 1);
    EXPECT_EQ(hints[1], CCellRange(-1, -1, -1, -1));
    EXPECT_EQ(grid->GetItemText(7, 1), QStringLiteral("v7"));

    grid->SetFocusCell(3, 1);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), QStringLiteral("v3"));
    QTest::keyClicks(Editor(), QStringLiteral("x"));
    QTest::keyClick(Editor(), Qt::Key_Return);
    Settle();
    // The edited text is handed over once and stored by the owner, not by the grid.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].row, 3);
    EXPECT_EQ(ended[0].col, 1);
    EXPECT_EQ(ended[0].strText, QStringLiteral("v3x"));
    EXPECT_EQ(Editor(), nullptr);
}

// While the tip holds the pointer the window system hands it the wheel, as an X server does under the
// pointer grab: the wheel goes on to the grid beneath, which scrolls as it does over a cell that fits.
TEST_F(GridCtrlTest, TheWheelOverTheTitleTipScrollsTheGridBeneath) {
    grid->SetRowCount(40);
    grid->SetItemText(1, 1, QStringLiteral("A text far wider than its column"));
    auto* pTip = grid->viewport()->findChild<CGridTipWnd*>(QStringLiteral("TitleTip"));
    ASSERT_NE(pTip, nullptr);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(1, 1));
    // The pointer first crosses a cell without a long text, so that the next move enters (1, 1)
    // from outside and brings up the tip.
    QTest::mouseMove(grid->viewport(), CellPoint(1, 2));
    QTest::mouseMove(grid->viewport(), CellPoint(1, 1));
    ASSERT_TRUE(pTip->isVisible());
    const int nBefore = grid->verticalScrollBar()->value();
    const QPointF global = grid->viewport()->mapToGlobal(QPointF(CellPoint(1, 1)));
    // The event carries the position in the tip's own coordinates and on the screen; the second is
    // what places it over the grid.
    QWheelEvent wheel(pTip->mapFromGlobal(global), global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pTip, &wheel);
    EXPECT_FALSE(pTip->isVisible());
    EXPECT_GT(grid->verticalScrollBar()->value(), nBefore);
}

// Follows one tip through showing, moving, clicking and double clicking. The tip is a window of
// its own that covers the cell, so what the mouse does on it must be passed on.
TEST_F(GridCtrlTest, TitleTipLiesOverACutCellAndPassesTheMouseOn) {
    const QString strLong = QStringLiteral("A text far wider than its column");
    const QString strOther = QStringLiteral("Another text that does not fit either");
    grid->SetItemText(1, 1, strLong);
    grid->SetItemText(1, 2, QStringLiteral("ab"));
    grid->SetItemText(1, 3, strOther);
    QFont bold = grid->font();
    bold.setBold(true);
    // The tip has to take over the font and the colours of its cell; the bold font and the tinted
    // background make that visible in the checks below.
    grid->GetCell(1, 1)->SetFont(&bold);
    grid->SetItemFgColour(1, 1, QColor(200, 0, 0));
    grid->SetItemBkColour(1, 1, QColor(255, 255, 160));
    auto* pTip = grid->viewport()->findChild<CGridTipWnd*>(QStringLiteral("TitleTip"));
    ASSERT_NE(pTip, nullptr);
    const auto Global = [this](QPoint point) { return grid->viewport()->mapToGlobal(point); };
    const auto OnTip = [&](QPoint point) { return pTip->mapFromGlobal(Global(point)); };
    // A slow machine still makes two presses a double click.
    struct DoubleClickTime {
        // Read before the constructor body changes the setting, and put back by the destructor
        // even when an ASSERT leaves the test early.
        int nOld = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        DoubleClickTime() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(60000); }
        ~DoubleClickTime() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(nOld); }
    } doubleClickTime;
    // The pointer enters with no button held, whatever earlier tests left in the test mouse's state.
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(1, 1));

    QTest::mouseMove(grid->viewport(), CellPoint(1, 2));
    EXPECT_FALSE(pTip->isVisible()) << "a text that fits has no tip";

    QTest::mouseMove(grid->viewport(), CellPoint(1, 1));
    ASSERT_TRUE(pTip->isVisible());
    QRect cell;
    ASSERT_TRUE(grid->GetCellRect(1, 1, &cell));
    // The tip's geometry is in screen coordinates, so the cell corner is mapped from the viewport
    // before they are compared.
    EXPECT_EQ(pTip->geometry().topLeft(), Global(cell.topLeft()));
    EXPECT_EQ(pTip->height(), cell.height());
    EXPECT_GT(pTip->width(), QFontMetrics(bold).horizontalAdvance(strLong));
    EXPECT_EQ(pTip->Text(), strLong);
    EXPECT_TRUE(pTip->font().bold());
    const QImage picture = pTip->grab().toImage();
    // A point close to the top right corner, where the text does not reach and the background
    // shows.
    EXPECT_EQ(picture.pixelColor(picture.width() - 3, 2), QColor(255, 255, 160));
    EXPECT_EQ(QWidget::mouseGrabber(), pTip) << "the tip holds the mouse while the pointer is on the cell";

    QTest::mouseMove(pTip, OnTip(CellPoint(1, 1, 40)));
    EXPECT_TRUE(pTip->isVisible()) << "a move inside the cell keeps the tip";

    // A move off the cell reaches the grid: the next cut cell gets its own tip.
    QTest::mouseMove(pTip, OnTip(CellPoint(1, 3)));
    ASSERT_TRUE(pTip->isVisible());
    EXPECT_EQ(pTip->Text(), strOther);

    // A click goes to the cell beneath.
    notes.clear();
    QTest::mouseClick(pTip, Qt::LeftButton, {}, OnTip(CellPoint(1, 3)));
    EXPECT_FALSE(pTip->isVisible());
    EXPECT_NE(QWidget::mouseGrabber(), pTip);
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(1, 3));
    // Passed on once: the press must not arrive both from the tip and from the grid.
    EXPECT_EQ(Count(GVN_CELLPRESSED), 1);

    // A second press on the tip of the same cell is a double click there: the editor opens.
    QTest::mouseMove(grid->viewport(), CellPoint(1, 2));
    QTest::mouseMove(grid->viewport(), CellPoint(1, 3));
    ASSERT_TRUE(pTip->isVisible());
    QTest::mousePress(pTip, Qt::LeftButton, {}, OnTip(CellPoint(1, 3)));
    // The press hides the tip, so the release arrives at the viewport.
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, CellPoint(1, 3));
    Settle();
    // The click above was the first press of the pair, which is why the long double-click time is
    // needed.
    EXPECT_EQ(Count(GVN_DBLCLICK), 1);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), strOther);
}
