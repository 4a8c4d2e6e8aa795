// The grid's periphery: page layout and printing, paste, cut and delete, drag and drop, cell
// persistence, and the optional cell types with their editors.
#include "grid_bridge_cells.h"
#include "grid_browse_cell.h"
#include "grid_cell_types.h"
#include "grid_colour_cell.h"
#include "grid_ctrl.h"
#include "grid_support.h"

#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Posted events go first because they can queue deferred deletions. Those are then sent by type,
// since processEvents() called outside a running event loop does not deliver them. The last call
// handles whatever the deletions caused. Tests call this after ending an edit, before they look at
// the cell or open another editor.
void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A shown grid of 6 x 4 with one fixed row and column, cells of 80 x 24, recording notifications.
class PeripheryTest : public ::testing::Test {
protected:
    // GridNotify is connected last, so notifications raised while the grid is sized and shown are
    // not recorded. A window that does not become active fails the assertion, and the test body is
    // then not run.
    void SetUp() override {
        EnsureApplication();
        grid = std::make_unique<CGridCtrl>(6, 4, 1, 1);
        for (int col = 0; col < 4; ++col)
            grid->SetColumnWidth(col, 80);
        for (int row = 0; row < 6; ++row)
            grid->SetRowHeight(row, 24);
        // The columns add up to 320 pixels and the rows to 144, so the cells fit in the window and
        // CellPoint can aim at them without scrolling.
        grid->resize(360, 200);
        grid->show();
        grid->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
        // A notification is recorded before the veto is decided, so a vetoed edit still shows up
        // in notes. The vetoed position is read when the signal arrives, which lets a test set it
        // at any time after SetUp.
        QObject::connect(grid.get(), &CGridCtrl::GridNotify,
                         [this](int row, int col, int code, long* pResult) {
                             notes.push_back({code, row, col});
                             if (code == GVN_ENDLABELEDIT && CCellPos(row, col) == vetoed)
                                 *pResult = -1;
                         });
    }
    // Gives a point in viewport coordinates, dx pixels right of the cell's left edge and at half
    // its height. Choose dx to hit a part of the cell: in a cell 80 wide, 6 hits a check box and
    // 70 the button at the right.
    QPoint CellPoint(int row, int col, int dx = 10) const {
        QRect rect;
        EXPECT_TRUE(grid->GetCellRect(row, col, &rect));
        return QPoint(rect.left() + dx, rect.center().y());
    }
    int Count(int code) const {
        return int(std::count_if(notes.begin(), notes.end(),
                                 [code](const NMGRIDCELL& n) { return n.code == code; }));
    }
    // Replaces the cell through a factory and returns a borrowed pointer. The grid owns the cell,
    // so the pointer must not be deleted and is good only while that cell stays in place. It is
    // null if the grid holds some other type there.
    template <class T> T* Put(int row, int col) {
        grid->SetCellType(row, col, [] { return std::unique_ptr<CGridCellBase>(new T); });
        return dynamic_cast<T*>(grid->GetCell(row, col));
    }

    std::unique_ptr<CGridCtrl> grid;
    // Notifications in order of arrival. A test clears the list before a step whose notifications
    // it wants to count alone.
    std::vector<NMGRIDCELL> notes;
    // The cell whose GVN_ENDLABELEDIT is answered with -1, which refuses the new text.
    CCellPos vetoed;
};

// A cell that refuses the text "bad".
class PickyCell : public CGridCell {
public:
    // The comparison is exact, so " bad " would pass here. In the paste test the field has no
    // spaces around it.
    bool ValidateEdit(const QString& text) override { return text != QStringLiteral("bad"); }
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Page layout and printing

TEST(GridPrintLayout, PagesAcrossAndDownHeadersAndFooters) {
    EnsureApplication();
    // rows and cols count the data cells without the headings; down and across are the expected
    // pages in each direction.
    struct Case {
        int rows, colWidth, cols;
        bool paged, fixedEveryPage;
        int down, across;
    } cases[] = {
        // 800 x 600 printer pixels at screen resolution, characters of 8 x 10: a body of 470 pixels
        // (600 less 13 lines) by 640 (800 less 20 characters); rows of 20, one fixed row and column.
        {20, 100, 2, true, false, 1, 1},   {60, 100, 2, true, false, 3, 1}, // 23 + 23 + 14 rows
        {60, 128, 10, true, false, 3, 2},  // twice the content width: 2 pages across
        {60, 128, 10, false, false, 2, 1}, // not paged: one page wide, so a taller page too
        {23, 100, 2, true, true, 2, 1},    // repeated headings take 20 pixels of the body
    };
    // In the first case 20 rows take 400 of the 470 pixels. In the unpaged case the page is 160 +
    // 1280 = 1440 wide, so 1080 high at the same proportions; less 130 for the 13 lines that
    // leaves 950, or 47 rows, and 60 rows need 2 pages. With repeated headings 450 pixels hold 22
    // rows, so the 23rd starts a second page.
    for (const Case& c : cases) {
        // One more row and column than the case names, for the fixed heading row and column.
        CGridCore grid(c.rows + 1, c.cols + 1, 1, 1);
        for (int row = 0; row <= c.rows; ++row)
            grid.SetRowHeight(row, 20);
        for (int col = 0; col <= c.cols; ++col)
            grid.SetColumnWidth(col, c.colWidth);
        grid.SetPagedPrinting(c.paged);
        grid.SetPrintFixedOnEveryPage(c.fixedEveryPage);
        const int pages = grid.LayOutPages(QSize(800, 600), 96, 96, QSize(8, 10));
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.cols << " x " << c.colWidth);
        EXPECT_EQ(grid.GetPagesAcross(), c.across);
        EXPECT_EQ(pages, c.down * c.across);
        // Without paging the page is made as wide as the data: 20 characters of 8 pixels plus the
        // data columns, 160 + 1280 = 1440 in the fourth case. The heading column is not part of
        // the sum.
        if (!c.paged) {
            EXPECT_EQ(grid.GetPageWidth(), 20 * 8 + c.cols * c.colWidth);
        }
    }

    // Where a page starts: page 4 of 2 across is the second page row, second page column.
    CGridCore grid(61, 11, 1, 1);
    for (int row = 0; row < 61; ++row)
        grid.SetRowHeight(row, 20);
    for (int col = 0; col < 11; ++col)
        grid.SetColumnWidth(col, 128);
    // The result is not needed here. The call stores the layout that the page queries below read,
    // so it has to come before them.
    grid.LayOutPages(QSize(800, 600), 96, 96, QSize(8, 10));
    // Pages are numbered from 1, across before down. Five columns of 128 fill the 640 pixels, so
    // page 2 starts at column 6 of the same rows. Page 4 also starts at column 6, but at row 1 +
    // 23 = 24.
    EXPECT_EQ(grid.PageOrigin(1), CCellPos(1, 1));
    EXPECT_EQ(grid.PageOrigin(2), CCellPos(1, 6));
    EXPECT_EQ(grid.PageOrigin(4), CCellPos(24, 6));
    EXPECT_EQ(grid.PageLastRow(1), 23);
    EXPECT_EQ(grid.PageLastCol(1), 5);
    // Column 6 is the first one that no longer fits on page 1.
    EXPECT_EQ(grid.PageMarkerColumn(), 6);
    // A printer of twice the screen's resolution gives the same page at screen scale.
    EXPECT_EQ(grid.LayOutPages(QSize(1600, 1200), 192, 96, QSize(8, 10)), 6);

    EXPECT_EQ(grid.PageFooterText(3), QStringLiteral("Page 3"));
    // The first page number shifts the printed number, not the page index passed in: page 3 prints
    // as 5 + 3 - 1 = 7.
    grid.SetFirstPageNumber(5);
    EXPECT_EQ(grid.PageFooterText(3), QStringLiteral("Page 7"));
    // With page numbers off the footer text is empty, whatever first number was set.
    grid.SetPrintPageNumbers(false);
    EXPECT_EQ(grid.PageFooterText(3), QString());
    EXPECT_EQ(grid.GetHeaderTitle(), QStringLiteral("Grid"));
    EXPECT_TRUE(grid.GetHeaderFooterOnFirstPage());
}

TEST(GridPrintLayout, PrintsToPdfWithTheComputedPageCount) {
    EnsureApplication();
    CGridCtrl grid(121, 4, 1, 1);
    // 121 rows of 22 pixels come to 2662 pixels, to make the output run over more than one page.
    // The heading row gets text too, from column 1 on.
    for (int row = 0; row < 121; ++row) {
        grid.SetRowHeight(row, 22);
        for (int col = 1; col < 4; ++col)
            grid.SetItemText(row, col, QStringLiteral("r%1c%2").arg(row).arg(col));
    }
    // Must be set before printing, because repeated headings take room from the body and so change
    // the page count.
    grid.SetPrintFixedOnEveryPage(true);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("grid.pdf")));
    printer.setPageSize(QPageSize(QPageSize::A4));
    ASSERT_TRUE(grid.Print(&printer));
    EXPECT_GT(grid.GetPageCount(), 1);
    QFile file(printer.outputFileName());
    // Print() has to have finished the document by the time it returns, since the file is read
    // back while the printer object still exists.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    // Counts the page objects in the PDF. The [^s] leaves out the "/Type /Pages" node, which is
    // the page tree and not a page. fromLatin1 maps each byte to one character, so binary streams
    // in the file do no harm to the search.
    const qsizetype pages =
        QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]")));
    EXPECT_EQ(pages, grid.GetPageCount());
    EXPECT_GT(grid.GetPageContentWidth(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Paste, cut, delete, drag and drop

TEST_F(PeripheryTest, PasteGoesThroughValidationAndVetoes) {
    Put<PickyCell>(1, 2);
    grid->SetItemText(1, 2, QStringLiteral("keep"));
    grid->SetItemText(2, 2, QStringLiteral("vetoed"));
    grid->SetItemText(2, 1, QStringLiteral("read-only"));
    grid->SetItemState(2, 1, grid->GetItemState(2, 1) | GVIS_READONLY);
    // Setting the texts may have marked cells as modified. Clearing the flags here makes the
    // GetModified checks below speak of the paste alone.
    grid->SetModified(false);
    // Set after the cell has its text, so the veto meets the paste and not the preparation.
    vetoed = CCellPos(2, 2);
    // The first line goes to (1,1) and (1,2), the second to (2,1), (2,2) and (2,3). Three of the
    // five fields are refused, by validation, by the read-only state and by the veto, and the
    // paste still reports success and carries on with the next field.
    ASSERT_TRUE(grid->PasteTextToGrid({1, 1}, QStringLiteral(" a \tbad\nc\td\textra"), true));
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("a")) << "fields are trimmed";
    EXPECT_TRUE(grid->GetModified(1, 1));
    EXPECT_EQ(grid->GetItemText(1, 2), QStringLiteral("keep")) << "validation refused it";
    EXPECT_FALSE(grid->GetModified(1, 2));
    EXPECT_EQ(grid->GetItemText(2, 1), QStringLiteral("read-only"));
    EXPECT_EQ(grid->GetItemText(2, 2), QStringLiteral("vetoed"));
    EXPECT_EQ(grid->GetItemText(2, 3), QStringLiteral("extra"));
    // The selection covers the whole pasted block, refused cells included. Its width comes from
    // the longest line, so (1,3) is in it although the first line has no field for it.
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 1, 2, 3));
    // Unlike a read-only cell further inside the block, a read-only start cell refuses the whole
    // paste.
    EXPECT_FALSE(grid->PasteTextToGrid({2, 1}, QStringLiteral("x"), true)) << "a read-only start cell";
    // Row 9 does not exist in a grid of 6 rows, so nothing is pasted.
    EXPECT_FALSE(grid->PasteTextToGrid({9, 1}, QStringLiteral("x"), true));

    // Ctrl+V goes to the selection's first cell; hidden columns are passed over.
    grid->SetColumnWidth(2, 0);
    QApplication::clipboard()->setText(QStringLiteral("p\tq"));
    grid->SetFocusCell(3, 1);
    grid->SetSelectedRange(3, 1, 3, 1);
    QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid->GetItemText(3, 1), QStringLiteral("p"));
    // Column 2 has width 0 and uses up no field: "q" lands in column 3 instead of being lost in a
    // cell the user cannot see.
    EXPECT_EQ(grid->GetItemText(3, 3), QStringLiteral("q"));
    EXPECT_EQ(grid->GetItemText(3, 2), QString());
}

// Each text is the cell's own row and column digits, so a wrong cell shows at once in a failed
// check. Rows 1 and 2 serve the Delete key, row 3 the cut and paste back, and (1,3) is left
// untouched for the last step.
TEST_F(PeripheryTest, CutAndDeleteClearOnlyEditableCells) {
    for (int row = 1; row < 4; ++row)
        for (int col = 1; col < 4; ++col)
            grid->SetItemText(row, col, QStringLiteral("%1%2").arg(row).arg(col));
    grid->SetItemState(2, 2, grid->GetItemState(2, 2) | GVIS_READONLY);
    grid->SetFocusCell(1, 1);
    grid->SetSelectedRange(1, 1, 2, 2);
    // The selection holds four cells, one of them read-only. Delete clears the other three and
    // passes over that one without giving up.
    QTest::keyClick(grid.get(), Qt::Key_Delete);
    EXPECT_EQ(grid->GetItemText(1, 1), QString());
    EXPECT_EQ(grid->GetItemText(2, 1), QString());
    EXPECT_EQ(grid->GetItemText(2, 2), QStringLiteral("22")) << "read-only";
    EXPECT_EQ(grid->GetItemText(1, 0), QString()) << "fixed cells are never selected";
    EXPECT_TRUE(grid->GetModified(1, 1));

    grid->SetSelectedRange(3, 1, 3, 3);
    // A cut is a copy followed by a clear. The clipboard has to be filled before the cells are
    // emptied, or it would hold blanks.
    QTest::keyClick(grid.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("31\t32\t33"));
    EXPECT_EQ(grid->GetItemText(3, 2), QString());

    // The text form round trip: the clipboard text pasted back restores the row.
    grid->SetSelectedRange(3, 1, 3, 1);
    // Shift+Insert is the second paste key beside Ctrl+V. One selected cell is enough as a target:
    // the paste spreads over as many columns as the text has fields.
    QTest::keyClick(grid.get(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetItemText(3, 1), QStringLiteral("31"));
    EXPECT_EQ(grid->GetItemText(3, 3), QStringLiteral("33"));

    // The switch for the whole grid takes effect although (1,3) itself is not read-only.
    grid->SetEditable(false);
    grid->SetSelectedRange(1, 3, 1, 3);
    QTest::keyClick(grid.get(), Qt::Key_Delete);
    EXPECT_EQ(grid->GetItemText(1, 3), QStringLiteral("13")) << "a grid that cannot be edited";
}

// The events are built by hand and sent straight to the viewport, so no real drag runs and no
// platform drag support is needed. sendEvent returns after the handlers have run, which is why
// accepted flags and highlights can be checked at once.
TEST_F(PeripheryTest, DropsWithSyntheticEvents) {
    // The events only point at this data and do not take it over, so one object serves all of them
    // and the test deletes it at the end.
    auto* pData = new QMimeData;
    pData->setText(QStringLiteral("x\ty"));
    // Sends one event of the given type and returns whether the grid accepted it. The events live
    // on the stack, which sendEvent allows because it does not queue them.
    auto send = [&](QEvent::Type type, QPoint pt) {
        if (type == QEvent::DragEnter) {
            QDragEnterEvent ev(pt, Qt::CopyAction | Qt::MoveAction, pData, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grid->viewport(), &ev);
            return ev.isAccepted();
        }
        if (type == QEvent::DragMove) {
            QDragMoveEvent ev(pt, Qt::CopyAction | Qt::MoveAction, pData, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grid->viewport(), &ev);
            return ev.isAccepted();
        }
        QDropEvent ev(QPointF(pt), Qt::CopyAction | Qt::MoveAction, pData, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid->viewport(), &ev);
        return ev.isAccepted();
    };
    EXPECT_FALSE(grid->GetDragAndDrop()) << "off by default";
    EXPECT_FALSE(send(QEvent::DragEnter, CellPoint(2, 2)));

    grid->SetDragAndDrop(true);
    grid->SetItemState(4, 2, grid->GetItemState(4, 2) | GVIS_READONLY);
    EXPECT_TRUE(send(QEvent::DragEnter, CellPoint(2, 2)));
    EXPECT_TRUE(send(QEvent::DragMove, CellPoint(2, 2)));
    EXPECT_TRUE(grid->GetCell(2, 2)->IsDropHighlighted());
    EXPECT_TRUE(send(QEvent::DragMove, CellPoint(3, 2)));
    EXPECT_FALSE(grid->GetCell(2, 2)->IsDropHighlighted()) << "one highlighted cell at a time";
    EXPECT_TRUE(grid->GetCell(3, 2)->IsDropHighlighted());
    // A refusal has to do two things: reject the event and take the highlight off the cell left
    // behind, which the check on (3,2) below confirms.
    EXPECT_FALSE(send(QEvent::DragMove, CellPoint(4, 2))) << "a read-only cell refuses";
    EXPECT_FALSE(send(QEvent::DragMove, CellPoint(0, 2))) << "a heading refuses";
    EXPECT_FALSE(grid->GetCell(3, 2)->IsDropHighlighted());
    // A refused move does not end the drag. Back over an editable cell the event is accepted
    // again, as a user would expect when passing a heading.
    EXPECT_TRUE(send(QEvent::DragMove, CellPoint(3, 2)));
    EXPECT_TRUE(send(QEvent::Drop, CellPoint(3, 2)));
    // The dropped text is split like pasted text, starting at the cell under the pointer: "x" goes
    // to (3,2) and "y" to (3,3).
    EXPECT_EQ(grid->GetItemText(3, 2), QStringLiteral("x"));
    EXPECT_EQ(grid->GetItemText(3, 3), QStringLiteral("y"));
    EXPECT_FALSE(grid->GetCell(3, 2)->IsDropHighlighted());
    EXPECT_EQ(grid->GetSelectedCount(), 0) << "a drop leaves nothing selected";
    delete pData;
}

// ---------------------------------------------------------------------------------------------------
// Persistence

namespace {

// Writes the cell into a fresh byte array. The expectation sits in here because storing is meant
// to succeed in all these tests, while Load returns its result so that a test can expect a
// refusal.
QByteArray Store(CGridCellBase& cell) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    EXPECT_TRUE(cell.Serialize(out, true));
    return bytes;
}

bool Load(CGridCellBase& cell, const QByteArray& bytes) {
    QDataStream in(bytes);
    return cell.Serialize(in, false);
}

} // namespace

TEST(GridPersistence, CellRoundTrips) {
    EnsureApplication();
    CGridCore grid(4, 4, 1, 1);
    CGridCellBase* pPlain = grid.GetCell(2, 2);
    pPlain->SetText(QStringLiteral("text"));
    // Takes away the cell's own format. The stored block must then carry the format found through
    // the grid's default cell, since the loading cell may have no grid to ask.
    pPlain->SetFormat(std::nullopt);
    // Two of these flags, focus and selection, belong to the moment and must be dropped on
    // storing. Modified and read-only belong to the cell and must come back.
    pPlain->SetState(pPlain->GetState() | GVIS_FOCUSED | GVIS_SELECTED | GVIS_MODIFIED | GVIS_READONLY);
    // Row 0 is the fixed row, so this cell brings the fixed flags into the stored state.
    CGridCellBase* pColoured = grid.GetCell(0, 1);
    pColoured->SetTextClr(QColor(1, 2, 3));
    pColoured->SetBackClr(QColor(250, 128, 0));
    // Forty letters, to go past the limit of 31 checked further down.
    QFont font(QString(40, u'F'));
    font.setPixelSize(17);
    font.setItalic(true);
    pColoured->SetFont(&font);
    static_cast<CGridCell*>(pColoured)->SetEmptyAllowed(false);

    {
        const QByteArray bytes = Store(*pPlain);
        // The first word is 0x2711, which is 10001, written with its lowest byte first.
        // QDataStream writes big-endian unless told otherwise, so the byte order is part of the
        // file format and must be set on purpose.
        EXPECT_EQ(bytes.left(4), QByteArray::fromHex("11270000")) << "version 10001, little-endian";
        // This cell belongs to no grid, so what it reports after loading comes from the block and
        // not from a grid's defaults.
        CGridCell copy;
        ASSERT_TRUE(Load(copy, bytes));
        EXPECT_EQ(copy.GetText(), QStringLiteral("text"));
        EXPECT_FALSE(copy.GetTextClr().has_value()) << "unset colours stay unset";
        EXPECT_FALSE(copy.GetBackClr().has_value());
        EXPECT_EQ(copy.GetOwnFormat(), grid.GetDefaultCell(false, false)->GetFormat())
            << "the resolved format";
        EXPECT_FALSE(copy.IsFocused()) << "focus and selection are not stored";
        EXPECT_FALSE(copy.IsSelected());
        EXPECT_TRUE(copy.IsReadOnly());
        EXPECT_TRUE(copy.IsModified());
        EXPECT_FALSE(copy.IsDefaultFont()) << "a loaded cell has its own font";
    }
    {
        CGridCell copy;
        ASSERT_TRUE(Load(copy, Store(*pColoured)));
        EXPECT_EQ(copy.GetTextClr(), QColor(1, 2, 3));
        EXPECT_EQ(copy.GetBackClr(), QColor(250, 128, 0));
        EXPECT_TRUE(copy.IsFixed());
        EXPECT_TRUE(copy.IsFixedRow());
        EXPECT_EQ(copy.GetFont()->family().size(), 31) << "face names are cut to 31 characters";
        EXPECT_EQ(copy.GetFont()->pixelSize(), 17);
        EXPECT_TRUE(copy.GetFont()->italic());
        EXPECT_FALSE(copy.GetEmptyAllowed());
    }
    {
        // An unknown version fails and leaves the cell as it was.
        QByteArray bytes = Store(*pPlain);
        // 0x2710 is 10000, one below the version that is accepted. The rest of the block stays
        // valid, so the version alone causes the refusal.
        bytes.replace(0, 4, QByteArray::fromHex("10270000"));
        CGridCell target;
        target.SetText(QStringLiteral("before"));
        EXPECT_FALSE(Load(target, bytes));
        EXPECT_EQ(target.GetText(), QStringLiteral("before"));
        EXPECT_FALSE(target.GetTextClr().has_value());
    }
    {
        // A merge range outside the cell's grid is refused.
        CGridCore big(20, 20);
        big.MergeCells({10, 10, 12, 12}, true);
        const QByteArray bytes = Store(*big.GetCell(10, 10));
        // The range reaches to row and column 12, while this grid has 4 of each. If it were
        // accepted, the cell would refer to cells that do not exist.
        EXPECT_FALSE(Load(*grid.GetCell(1, 1), bytes));
        EXPECT_EQ(grid.GetCell(1, 1)->GetMergeState(), 0);
        // The same bytes load into a cell of the large grid, so the refusal depends on the
        // receiving grid. The range is taken as stored and not moved along with the cell: (15,15)
        // lies outside 10 to 12 and still gets it.
        EXPECT_TRUE(Load(*big.GetCell(15, 15), bytes));
        EXPECT_EQ(big.GetCell(15, 15)->GetMergeRange(), CCellRange(10, 10, 12, 12));
    }
}

TEST(GridPersistence, RefusedBlocksChangeNothingAndFontFieldsAreKept) {
    EnsureApplication();
    CGridCore grid(4, 4);
    CGridCell source;
    source.SetGrid(&grid);
    source.SetText(QStringLiteral("stored"));
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(12);
    source.SetFont(&font);
    const QByteArray block = Store(source);
    // Offsets of the block: height 4, width 8, escapement 12, orientation 16, character set 27, output
    // precision 28 .. pitch and family 31; the merge state follows the face name and the state.
    const qsizetype nMergeState = 32 + 4 + font.family().size() * 2 + 4;
    // Returns a changed copy and leaves the block as it was. The replacement has the length of
    // what it replaces, so the later offsets stay valid. For a family of four letters such as
    // "Sans" nMergeState is 32 + 4 + 8 + 4 = 48.
    auto patched = [&block](qsizetype nOffset, QByteArray bytes) {
        QByteArray copy = block;
        copy.replace(nOffset, bytes.size(), bytes);
        return copy;
    };
    const QByteArray refused[] = {
        patched(4, QByteArray::fromHex("00000080")),          // height INT_MIN
        patched(nMergeState, QByteArray::fromHex("07000000")), // merge state 7
    };
    // The height stands near the front of the block, the merge state behind the font, the face
    // name and the state. Since the second refusal comes so late, a load must read and check the
    // fields before it applies them, or the target would be half changed.
    for (const QByteArray& bytes : refused) {
        CGridCell target;
        target.SetGrid(&grid);
        target.SetText(QStringLiteral("before"));
        target.SetTextClr(QColor(1, 2, 3));
        EXPECT_FALSE(Load(target, bytes));
        EXPECT_EQ(target.GetText(), QStringLiteral("before"));
        EXPECT_EQ(target.GetTextClr(), QColor(1, 2, 3));
        // The stored cell had a font of its own, so a default font here shows that none of the
        // font part was applied.
        EXPECT_TRUE(target.IsDefaultFont());
    }

    // Width, escapement, orientation, character set and the other byte fields come back as they were.
    QByteArray fields = block;
    // Twelve bytes from offset 8 on: width 7, then 0x384 = 900 for both escapement and
    // orientation.
    fields.replace(8, 12, QByteArray::fromHex("070000008403000084030000"));
    // Five bytes at offsets 27 to 31, from the character set to pitch and family, given unlike
    // values so that a mixed-up order would show.
    fields.replace(27, 5, QByteArray::fromHex("8603020431"));
    CGridCell loaded;
    ASSERT_TRUE(Load(loaded, fields));
    // Comparing a second store byte for byte covers all fields at once. QFont has no place for
    // values such as the escapement, so the cell must keep them beside its font.
    EXPECT_EQ(Store(loaded), fields);
}

TEST(GridPersistence, SubclassBlocksRoundTripAndRefuseUnknownVersions) {
    EnsureApplication();
    CGridCore grid(3, 3);
    CGridCellCombo combo;
    combo.SetGrid(&grid);
    combo.SetOptions({QStringLiteral("one"), QStringLiteral("two")}, 1, false);
    CGridCellNumeric numeric;
    numeric.SetGrid(&grid);
    // The limits are passed with the maximum first: 100, then -100. The same order holds for
    // SetDoubleValue and is easily got wrong.
    numeric.SetIntValue(-42, false, 100, -100);
    CGridCellDouble dbl;
    dbl.SetGrid(&grid);
    dbl.SetDoubleValue(2.5, true, 3, 1);
    CGridCellDateTime when;
    when.SetGrid(&grid);
    when.SetFormatStyle(DTS_TIMEFORMAT);
    when.SetTime(QDateTime(QDate(2026, 12, 17), QTime(7, 8, 9)));
    CGridURLCell url;
    url.SetGrid(&grid);
    url.SetLinkColour(QColor(10, 20, 30));
    url.SetAutoLaunchUrl(false);

    // The loading cells have no grid, unlike the ones stored, so the options, limits and colours
    // must come out of the blocks.
    CGridCellCombo combo2;
    ASSERT_TRUE(Load(combo2, Store(combo)));
    EXPECT_EQ(combo2.GetOptions(), combo.GetOptions());
    EXPECT_EQ(combo2.GetStyle(), quint32(CBS_DROPDOWNLIST));
    EXPECT_FALSE(combo2.IsOptionsEditable());
    EXPECT_EQ(combo2.GetText(), QStringLiteral("two"));
    CGridCellNumeric numeric2;
    ASSERT_TRUE(Load(numeric2, Store(numeric)));
    EXPECT_EQ(numeric2.GetIntValue(), -42);
    CGridCellDouble dbl2;
    ASSERT_TRUE(Load(dbl2, Store(dbl)));
    EXPECT_EQ(dbl2.GetDoubleValue(), 2.5);
    CGridCellDateTime when2;
    ASSERT_TRUE(Load(when2, Store(when)));
    EXPECT_EQ(when2.GetText(), QStringLiteral("07:08:09")) << "a time style shows h:m:s";
    // The text shows the time alone, yet the full value with its date survives, so the date is not
    // rebuilt from the text.
    EXPECT_EQ(when2.GetTime(), when.GetTime());
    CGridURLCell url2;
    ASSERT_TRUE(Load(url2, Store(url)));
    EXPECT_EQ(url2.GetLinkColour(), QColor(10, 20, 30));
    EXPECT_FALSE(url2.GetAutoLaunchUrl());

    // The subclass block's version word follows the cell block; 999 there is refused.
    QByteArray bytes = Store(numeric);
    // The numeric part is the last 16 bytes: the version word and 12 bytes after it. Counting from
    // the end avoids depending on the length of the cell part, which varies with face name and
    // text.
    const qsizetype at = bytes.size() - 16;
    bytes.replace(at, 4, QByteArray::fromHex("e7030000"));
    CGridCellNumeric numeric3;
    // Gives the target a value to keep. The cell part in front of the bad version is valid and
    // holds the text of -42, and it must not be applied either.
    numeric3.SetIntValue(7, true, 0, 0);
    EXPECT_FALSE(Load(numeric3, bytes));
    EXPECT_EQ(numeric3.GetIntValue(), 7);
}

// ---------------------------------------------------------------------------------------------------
// Optional cell types

TEST(GridCellTypes, NumberValidation) {
    EnsureApplication();
    // A minimum and maximum of 0 mean no limits, so 42 passes. Digits at the front are enough,
    // hence "12abc" gives 12. An empty text counts as 0: it passes without limits if empty is
    // allowed, but fails for 1 to 10. The smallest int is written as -2147483647 - 1 because
    // 2147483648 does not fit an int literal.
    struct IntCase {
        const char* text;
        bool empty;
        int min, max;
        bool valid;
        int value;
    } ints[] = {
        {"42", false, 0, 0, true, 42},
        {" -7 ", false, 0, 0, true, -7},
        {"+8", false, 0, 0, true, 8},
        {"12abc", false, 0, 0, true, 12},
        {"abc", false, 0, 0, false, 0},
        {"", true, 0, 0, true, 0},
        {"", true, 1, 10, false, 0},
        {"", false, 0, 0, false, 0},
        {"11", false, 1, 10, false, 0},
        {"10", false, 1, 10, true, 10},
        {"99999999999", false, 0, 0, false, 0},
        {"-2147483648", false, 0, 0, true, -2147483647 - 1},
    };
    for (const IntCase& c : ints) {
        CGridCellNumeric cell;
        // SetIntValue also sets the cell's text, so the text under test has to be set after it.
        cell.SetIntValue(0, c.empty, c.max, c.min);
        cell.SetText(QString::fromUtf8(c.text));
        QString message;
        EXPECT_EQ(cell.ValidateText(message), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(cell.GetIntValue(), c.value) << c.text;
            EXPECT_TRUE(message.isEmpty());
        } else {
            EXPECT_FALSE(message.isEmpty());
        }
        // Checked for valid and invalid text alike: validation trims the cell's text but otherwise
        // leaves refused input for the user to correct.
        EXPECT_EQ(cell.GetText(), QString::fromUtf8(c.text).trimmed());
    }
    CGridCellNumeric ranged;
    ranged.SetIntValue(0, true, 10, 1);
    ranged.SetText(QString());
    QString message;
    ranged.ValidateText(message);
    EXPECT_EQ(message, QStringLiteral("Enter an integer between 1 and 10."));

    // The limits may be fractions, so a minimum of 0.5 must not be cut to 0. "1e999" is well
    // formed but too large for a double and is refused, while ".5" and "+3." pass.
    struct DoubleCase {
        const char* text;
        double min, max;
        bool valid;
    } doubles[] = {{"2.5", 0.5, 2, false}, {"1.5", 0.5, 2, true}, {"abc", 0, 0, false}, {"-1e3", 0, 0, true},
                   {"1e999", 0, 0, false}, {".5", 0, 0, true},    {"+3.", 0, 0, true}};
    for (const DoubleCase& c : doubles) {
        CGridCellDouble cell;
        cell.SetDoubleValue(0, false, c.max, c.min);
        cell.SetText(QString::fromUtf8(c.text));
        QString msg;
        EXPECT_EQ(cell.ValidateText(msg), c.valid) << c.text;
    }
    CGridCellDouble dbl;
    dbl.SetDoubleValue(0, false, 2, 0.5);
    dbl.SetText(QStringLiteral("2.5"));
    message.clear();
    dbl.ValidateText(message);
    EXPECT_EQ(message, QStringLiteral("Enter a number between 0.5 and 2."));
    // Zero for both limits lifts the range set above. The text has 15 significant digits, which a
    // double can hold reliably.
    dbl.SetDoubleValue(1.0 / 3.0, false, 0, 0);
    EXPECT_EQ(dbl.GetText(), QStringLiteral("0.333333333333333"));
}

TEST(GridCellTypes, ComboOptionsAndDateFormats) {
    EnsureApplication();
    const QStringList options = {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};
    // Indexes -1 and 3 lie outside the three options and must clear the text. The style follows
    // the editable flag alone.
    struct Case {
        int index;
        bool editable;
        const char* text;
        quint32 style;
    } cases[] = {{-1, true, "", CBS_DROPDOWN},
                 {3, true, "", CBS_DROPDOWN},
                 {0, false, "red", CBS_DROPDOWNLIST},
                 {2, true, "blue", CBS_DROPDOWN}};
    for (const Case& c : cases) {
        CGridCellCombo cell;
        // Old text in the cell shows that an index out of range empties it and does not just leave
        // it alone.
        cell.SetText(QStringLiteral("old"));
        cell.SetOptions(options, c.index, c.editable);
        EXPECT_EQ(cell.GetText(), QString::fromUtf8(c.text)) << c.index;
        EXPECT_EQ(cell.GetStyle(), c.style);
    }
    CGridCellCombo cell;
    cell.SetOptions(options, 1, true);
    cell.SetText(QStringLiteral(" blue "));
    // The lookup ignores the spaces around the text even before validation. ValidateText then
    // stores the trimmed form, as the next checks show.
    EXPECT_EQ(cell.GetIntValue(), 2);
    QString message;
    EXPECT_TRUE(cell.ValidateText(message));
    EXPECT_EQ(cell.GetText(), QStringLiteral("blue"));
    cell.SetText(QStringLiteral("Blue"));
    EXPECT_FALSE(cell.ValidateText(message)) << "case-sensitive";
    // -1 stands for a text that is not among the options.
    EXPECT_EQ(cell.GetIntValue(), -1);
    // Two hundred wide letters would need far more than 200 pixels, so this is the upper limit of
    // the dropped list's width. A short option stays below it.
    EXPECT_EQ(CGridCellCombo::DroppedWidth(QStringList(10, QString(200, u'W')), QFont()), 200);
    EXPECT_LT(CGridCellCombo::DroppedWidth({QStringLiteral("a")}, QFont()), 200);
    CGridCellCustomComboBox custom;
    EXPECT_EQ(custom.GetStyle(), quint32(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED));

    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The cell's text pads month and day with zeros, while the picker's format does not. An
    // unknown style such as 7 gives empty strings for both.
    struct Format {
        quint32 style;
        const char* text;
        const char* picker;
    } formats[] = {{DTS_SHORTDATEFORMAT, "2026-03-04", "yyyy-M-d"},
                   {DTS_LONGDATEFORMAT, "2026-03-04 05:06:07", "yyyy-M-d HH:mm:ss"},
                   {DTS_TIMEFORMAT, "05:06:07", "HH:mm:ss"},
                   {7, "", ""}};
    for (const Format& f : formats) {
        EXPECT_EQ(CGridCellDateTime::TextOf(t, f.style), QString::fromUtf8(f.text));
        EXPECT_EQ(CGridCellDateTime::PickerFormat(f.style), QString::fromUtf8(f.picker));
    }
}

TEST(GridCellTypes, HyperlinksOpenOnlyWebAndMailAddresses) {
    EnsureApplication();
    struct Case {
        const char* link;
        const char* opened;
    } cases[] = {
        {"http://example.com/a", "http://example.com/a"},
        {"https://example.com", "https://example.com"},
        {"mailto:ops@example.com", "mailto:ops@example.com"},
        {"www.example.com", "http://www.example.com"},
        {"ftp://example.com", ""},
        {"file:///etc/passwd", ""},
        {"url:javascript:alert(1)", ""},
        {"telnet:host", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGridURLCell::OpenableUrl(QString::fromUtf8(c.link)).toString(),
                  QString::fromUtf8(c.opened))
            << c.link;
    // HasUrl looks for a link anywhere in the text, so "www" after another word is found.
    EXPECT_TRUE(CGridURLCell::HasUrl(QStringLiteral("see www.x")));
    EXPECT_FALSE(CGridURLCell::HasUrl(QStringLiteral("plain words")));

    // Three words, the second a link: only a click over the second opens it.
    CGridCtrl grid(2, 2, 0, 0);
    grid.SetColumnWidth(1, 400);
    grid.resize(500, 100);
    grid.show();
    auto* pCell = new CGridURLCell;
    // The factory wraps a pointer that already exists, so it can serve for one cell only: a second
    // call would make a second owner of the same object. From here on the grid owns pCell.
    grid.SetCellType(1, 1, [pCell] { return std::unique_ptr<CGridCellBase>(pCell); });
    pCell->SetText(QStringLiteral("see http://example.com now"));
    QImage image(500, 100, QImage::Format_RGB32);
    grid.viewport()->render(&image);
    QList<QUrl> opened;
    // The opener is static and shared by all link cells. Replacing it keeps the test from starting
    // a browser, and because the lambda refers to the local list it is taken out again at the end.
    CGridURLCell::SetUrlOpener([&](const QUrl& url) { opened << url; });
    const double charWidth = double(pCell->GetTextExtent(pCell->GetText()).width()) / pCell->GetText().size();
    // Gives the middle of the character at an index, using the average width, relative to the
    // cell's left edge and not to the grid's. The link covers characters 4 to 21, so index 8 stays
    // well inside it even in a proportional font, and index 1 lies in "see".
    auto at = [&](int index) { return QPoint(int(charWidth * index + charWidth / 2), 5); };
    EXPECT_EQ(pCell->LinkAt(at(1)), QString()) << "over 'see'";
    EXPECT_EQ(pCell->LinkAt(at(8)), QStringLiteral("http://example.com"));
    pCell->OnClick(at(1));
    EXPECT_TRUE(opened.isEmpty());
    pCell->OnClick(at(8));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("http://example.com")));
    EXPECT_EQ(pCell->OnSetCursor(at(8)), Qt::PointingHandCursor);
    EXPECT_EQ(pCell->GetTextClr(), pCell->GetLinkColour()) << "a link is drawn in the link colour";
    // Typing a character opens no editor in a cell that holds a link.
    EXPECT_FALSE(pCell->Edit(1, 1, QRect(), QPoint(), 'x'));
    CGridURLCell::SetUrlOpener(nullptr);
}

TEST_F(PeripheryTest, CheckAndButtonCells) {
    auto* pCheck = Put<CGridCellCheck>(2, 1);
    auto* pClick = Put<CGridCellClick>(3, 1);
    QCoreApplication::processEvents();
    (void)grid->viewport()->grab();
    // A click toggles the check box and notifies.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellPoint(2, 1, 6));
    EXPECT_TRUE(pCheck->GetCheck());
    EXPECT_EQ(Count(GVN_ENDLABELEDIT), 1);
    // A check box has no editor, yet it reports a change with the notification that ends a text
    // edit, so a listener can treat both alike.
    EXPECT_NE(std::find(notes.begin(), notes.end(), NMGRIDCELL{GVN_ENDLABELEDIT, 2, 1}), notes.end());
    EXPECT_TRUE(grid->GetModified(2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellPoint(2, 1, 6));
    EXPECT_FALSE(pCheck->GetCheck());
    // Not in a read-only cell or grid.
    grid->SetItemState(2, 1, grid->GetItemState(2, 1) | GVIS_READONLY);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellPoint(2, 1, 6));
    EXPECT_FALSE(pCheck->GetCheck());
    grid->SetItemState(2, 1, grid->GetItemState(2, 1) & ~GVIS_READONLY);
    // With the read-only flag gone, the grid's own switch alone must stop the toggle.
    grid->SetEditable(false);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellPoint(3, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellPoint(2, 1, 6));
    EXPECT_FALSE(pCheck->GetCheck());
    grid->SetEditable(true);

    // The "..." button: a click on it notifies, a click beside it does not, also on the focus cell.
    EXPECT_EQ(CGridCellClick::ButtonRect(QRect(0, 0, 15, 10)), QRect(0, 1, 14, 8));
    // The button is 20 wide and keeps one pixel free above, below and to the right: in a cell of
    // 80 it covers 59 to 78. In a cell of 15 it shrinks to 14 so as not to stick out at the left.
    // The clicks below use 5, beside the button, and 70, on it.
    EXPECT_EQ(CGridCellClick::ButtonRect(QRect(0, 0, 80, 24)), QRect(59, 1, 20, 22));
    notes.clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellPoint(3, 1, 5));
    EXPECT_EQ(Count(GVN_BUTTONCLICK), 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellPoint(3, 1, 70));
    EXPECT_EQ(Count(GVN_BUTTONCLICK), 1);
    // The cell already has the focus from the click before. This second click must still reach the
    // button and not start an edit, which the check for no active editor confirms.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellPoint(3, 1, 70));
    EXPECT_EQ(Count(GVN_BUTTONCLICK), 2);
    EXPECT_EQ(grid->GetActiveEditor(), nullptr);
    EXPECT_NE(pClick, nullptr);
}

TEST_F(PeripheryTest, ComboDateAndBrowseEditorsEndLikeTheTextEditor) {
    auto* pCombo = Put<CGridCellCombo>(1, 1);
    pCombo->SetOptions({QStringLiteral("alpha"), QStringLiteral("beta")}, 0, true);
    // The point (-1, -1) stands for an edit that did not begin with the mouse. The last argument
    // is the key that began it: a letter replaces the text, while GVK_RETURN further down keeps
    // it.
    grid->OnEditCell(1, 1, QPoint(-1, -1), 'b');
    auto* pList = qobject_cast<CCellDropList*>(grid->GetActiveEditor());
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->count(), 2);
    EXPECT_EQ(pList->currentText(), QStringLiteral("b")) << "the typed letter replaces the text";
    // The edit window is the line edit inside the list, not the list itself, so keys and text go
    // through it.
    EXPECT_EQ(pCombo->GetEditWnd(), pList->lineEdit());
    QTest::keyClicks(pList->lineEdit(), QStringLiteral("eta"));
    QTest::keyClick(pList->lineEdit(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("beta"));
    EXPECT_EQ(grid->GetActiveEditor(), nullptr);
    EXPECT_FALSE(pCombo->IsEditing());

    grid->OnEditCell(1, 1, QPoint(-1, -1), GVK_RETURN);
    pList = qobject_cast<CCellDropList*>(grid->GetActiveEditor());
    ASSERT_NE(pList, nullptr);
    // The text "beta" has four characters, so position 4 is behind the last one.
    EXPECT_EQ(pList->lineEdit()->cursorPosition(), 4) << "Return puts the caret at the end";
    pList->lineEdit()->setText(QStringLiteral("changed"));
    QTest::keyClick(pList->lineEdit(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("beta")) << "Esc restores";

    auto* pDate = Put<CGridCellDateTime>(2, 2);
    pDate->SetFormatStyle(DTS_SHORTDATEFORMAT);
    pDate->SetTime(QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
    grid->SetFocusCell(2, 2);
    grid->OnEditCell(2, 2, QPoint(-1, -1), GVK_LBUTTON);
    auto* pPicker = qobject_cast<CCellDateTimePicker*>(grid->GetActiveEditor());
    ASSERT_NE(pPicker, nullptr);
    EXPECT_EQ(pPicker->displayFormat(), QStringLiteral("yyyy-M-d"));
    pPicker->setDate(QDate(2026, 5, 6));
    // Tab ends the edit with the picker's value and moves the focus one column on.
    QTest::keyClick(pPicker, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(pDate->GetTime().date(), QDate(2026, 5, 6));
    // After an edit the text is in the picker's unpadded format, not the "2026-05-06" that TextOf
    // would give.
    EXPECT_EQ(grid->GetItemText(2, 2), QStringLiteral("2026-5-6"));
    EXPECT_EQ(grid->GetFocusCell(), CCellPos(2, 3)) << "Tab moved on";
    // Ends any edit still running after the move, so that the next part starts without an editor.
    grid->EndEditing();
    Settle();

    auto* pBrowse = Put<CGridCellEditBrowse>(3, 2);
    pBrowse->SetText(QStringLiteral("path"));
    grid->OnEditCell(3, 2, QPoint(-1, -1), GVK_LBUTTON);
    auto* pEdit = qobject_cast<CBrowseButtonEdit*>(grid->GetActiveEditor());
    ASSERT_NE(pEdit, nullptr);
    EXPECT_EQ(pEdit->textMargins().right(), CBrowseButtonEdit::kButtonWidth)
        << "text never runs under the button";
    notes.clear();
    QTest::mouseClick(pEdit->Button(), Qt::LeftButton);
    // One notification in all: the click on the button did not end the edit, or a GVN_ENDLABELEDIT
    // would be in the list as well.
    EXPECT_EQ(notes.size(), 1u);
    // The extra brackets are needed because the macro would otherwise split the braces at their
    // commas.
    EXPECT_EQ(notes.back(), (NMGRIDCELL{GVN_BROWSE, 3, 2}));
    EXPECT_EQ(grid->GetActiveEditor(), pEdit) << "the button keeps the edit running";
    // Setting the text during an edit must reach the open editor, since this is how a handler of
    // GVN_BROWSE passes on its choice. If it went to the cell alone, Return would write the old
    // editor text over it.
    pBrowse->SetText(QStringLiteral("/chosen"));
    EXPECT_EQ(pEdit->text(), QStringLiteral("/chosen"));
    QTest::keyClick(pEdit, Qt::Key_Return);
    Settle();
    EXPECT_EQ(grid->GetActiveEditor(), nullptr);
    EXPECT_EQ(grid->GetItemText(3, 2), QStringLiteral("/chosen"));
}

TEST_F(PeripheryTest, ColourPicker) {
    grid->SetColumnWidth(2, 300);
    auto* pCell = Put<CGridCellColorSingle>(1, 2);
    pCell->SetColour(Qt::white);
    // Setting white may have marked the cell, so the flag is cleared to let the later check speak
    // of the picked colour alone.
    grid->SetModified(false);
    grid->OnEditCell(1, 2, QPoint(-1, -1), GVK_LBUTTON);
    auto* pPicker = qobject_cast<CColorSingle*>(grid->GetActiveEditor());
    ASSERT_NE(pPicker, nullptr);
    EXPECT_EQ(pCell->GetEditWnd(), pPicker);
    // There are 45 swatches, so 16 columns need 3 rows, the last one partly filled. At 15 pixels a
    // row that makes the 45 pixels by which the open picker grows.
    EXPECT_EQ(pPicker->GetColumns(), 16);
    EXPECT_EQ(pPicker->GetRows(), 3);
    const int closed = pPicker->height();
    QTest::mouseClick(pPicker, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(pPicker->IsOpen());
    EXPECT_EQ(pPicker->height(), closed + 45);
    (void)pPicker->grab(); // paints the swatches
    // Asked for while the picker is open, because the swatches are laid out below the closed
    // height.
    const QRect swatch = pPicker->SwatchRect(5);
    QTest::mouseMove(pPicker, swatch.center());
    EXPECT_EQ(pPicker->GetHoverSwatch(), 5);
    QTest::mouseClick(pPicker, Qt::LeftButton, {}, swatch.center());
    EXPECT_FALSE(pPicker->IsOpen());
    EXPECT_EQ(pPicker->GetColour(), CColorSingle::Palette()[5]);
    // Picking a swatch closes the palette but not the edit. The colour reaches the cell when the
    // edit ends.
    grid->EndEditing();
    Settle();
    EXPECT_EQ(pCell->GetColour(), QColor(255, 0, 0));
    EXPECT_TRUE(grid->GetModified(1, 2)) << "a changed colour marks the cell";
    EXPECT_EQ(pCell->GetEditWnd(), nullptr);
    EXPECT_EQ(notes.back(), (NMGRIDCELL{GVN_ENDLABELEDIT, 1, 2}));

    // A narrow picker has one column and does not divide by zero.
    grid->SetColumnWidth(3, 10);
    Put<CGridCellColorSingle>(1, 3);
    grid->OnEditCell(1, 3, QPoint(-1, -1), GVK_LBUTTON);
    pPicker = qobject_cast<CColorSingle*>(grid->GetActiveEditor());
    ASSERT_NE(pPicker, nullptr);
    // Opened directly, since the click point used above, 10 pixels from the left, would fall
    // outside a column 10 pixels wide.
    pPicker->Toggle();
    (void)pPicker->grab();
    EXPECT_EQ(pPicker->GetColumns(), 1);
    // All 45 swatches in one column.
    EXPECT_EQ(pPicker->GetRows(), 45);
    grid->EndEditing();
    Settle();
}

TEST(GridCellTypes, BridgePictures) {
    EnsureApplication();
    const QRect cell(0, 0, 900, 250);
    const QList<QLine> lines = CGridCableCell::BridgeLines(cell);
    ASSERT_EQ(lines.size(), 113);
    EXPECT_EQ(lines[0], QLine(867, 155, 32, 155)) << "the deck";
    EXPECT_EQ(lines[1], QLine(675, 35, 675, 242)) << "the right tower";
    // The centre is at 900 / 2 = 450, so the x values of a mirrored pair add up to 900.
    EXPECT_EQ(lines[58].x1(), 2 * 450 - lines[57].x1()) << "the left half mirrors the right";
    // This stay runs from the right tower, x = 675, down to the deck at y = 155.
    EXPECT_EQ(CGridCableCell::HighlightLines(cell)[0], QLine(675, 42, 460, 155));
    EXPECT_EQ(CGridGraphCell::MarkerCentres(cell).size(), 23);

    // In these coordinates y grows upwards and the deck at rest lies at 15.3. Mode 2 is
    // antisymmetric: where the left side is lifted, the right is lowered, in the side spans as in
    // the main span.
    const QList<QPointF> mode2 = CGridGraphCell::ModeShapeWorld(2);
    EXPECT_GT(mode2[1].y(), 15.3) << "left side span lifted";
    EXPECT_LT(mode2[12].y(), 15.3) << "right side span lowered";
    EXPECT_LT(mode2[4].y(), 15.3) << "x = -178.6 below the deck line";
    EXPECT_GT(mode2[9].y(), 15.3) << "x = 97.6 above it";
    const QList<QPointF> mode1 = CGridGraphCell::ModeShapeWorld(1);
    EXPECT_GT(mode1[12].y(), 15.3);
    for (int i = 4; i <= 10; ++i)
        EXPECT_LT(mode1[i].y(), 15.3) << "one half wave down over the main span";
    // Modes that do not exist leave the deck flat. The comparison is exact because 15.3 must come
    // back without any offset added.
    for (int mode : {7, -1})
        for (const QPointF& p : CGridGraphCell::ModeShapeWorld(mode))
            EXPECT_EQ(p.y(), 15.3);
    EXPECT_EQ(CGridGraphCell::ModeShapePoints(cell, 0)[0], QPoint(32, 122)); // 250 - 127.5, truncated
}

TEST_F(PeripheryTest, EveryCellTypePaints) {
    grid->SetRowCount(13);
    grid->SetColumnWidth(1, 200);
    // The rows take 13 x 40 = 520 of 600 pixels, so rows 1 to 8, which hold the cells under test,
    // are in view and get painted.
    for (int row = 0; row < 13; ++row)
        grid->SetRowHeight(row, 40);
    grid->resize(400, 600);
    Put<CGridCellCheck>(1, 1)->SetCheck(true);
    Put<CGridCellClick>(2, 1);
    Put<CGridCellColorSingle>(3, 1)->SetColour(QColor(0, 0, 255));
    Put<CGridCableCell>(4, 1);
    Put<CGridGraphCell>(5, 1)->SetMode(3);
    QPixmap pixmap(10, 10);
    pixmap.fill(QColor(0, 255, 0));
    Put<CGridImageCell>(6, 1)->SetBitmap(pixmap);
    Put<CGridCellCombo>(7, 1)->SetOptions({QStringLiteral("one")}, 0, true);
    Put<CGridURLCell>(8, 1)->SetText(QStringLiteral("www.example.com"));
    QCoreApplication::processEvents();
    // In this format pixel() returns opaque values, so they can be compared directly with those
    // from qRgb.
    const QImage image = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Looks for at least one pixel of exactly this colour in column 1 of the row. Blended edge
    // pixels do not match, so something must be painted in the pure colour.
    auto has = [&](int row, QRgb colour) {
        QRect rect;
        grid->GetCellRect(row, 1, &rect);
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixel(x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(has(2, qRgb(236, 233, 216))) << "the button face";
    EXPECT_TRUE(has(3, qRgb(0, 0, 255))) << "the colour";
    EXPECT_TRUE(has(4, qRgb(210, 0, 0))) << "the bridge";
    EXPECT_TRUE(has(4, qRgb(0, 0, 255))) << "the highlighted stays";
    EXPECT_TRUE(has(5, qRgb(210, 0, 0))) << "the mode shape";
    EXPECT_TRUE(has(6, qRgb(0, 255, 0))) << "the bitmap";
    QRect checkRect;
    grid->GetCellRect(1, 1, &checkRect);
    const QRect box = static_cast<CGridCellCheck*>(grid->GetCell(1, 1))->CheckRect(checkRect);
    int marked = 0;
    // Counts the pixels on the middle line of the box that differ from the cell's background,
    // sampled three pixels from its right edge. No colour is fixed here, since the look of the box
    // is not what is being tested.
    for (int x = box.left(); x <= box.right(); ++x)
        marked += image.pixel(x, box.center().y()) != image.pixel(checkRect.right() - 3, box.center().y());
    EXPECT_GT(marked, 0) << "the check box";
}
