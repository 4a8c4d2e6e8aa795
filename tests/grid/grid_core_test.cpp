// The widget-free core of the grid: cells and their defaults, counts, row editing with edge flags and
// merges, selection, geometry, sorting and the text form.
#include "grid_core.h"
#include "grid_support.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// A core that records its notifications.
class RecordingGrid : public CGridCore {
public:
    using CGridCore::CGridCore;
    // The code goes first in a note although it is the last parameter, so expected lists read as
    // {code, row, col}. Returning 0 lets the core carry on; the end-edit test below shows that a
    // negative answer refuses a change. Notifications sent while the base constructor runs do not
    // arrive here, because the override is not yet in place.
    long SendNotify(int nRow, int nCol, int nCode) override {
        notes.push_back({nCode, nRow, nCol});
        return 0;
    }
    // Kept in sending order. Tests clear it after their set-up, so that it holds just the notes of
    // the step under test.
    std::vector<NMGRIDCELL> notes;
};

// The dialog set-up: one fixed row and column, the given columns.
void SetUpLikeStateTextDialog(CGridCore& grid, int nCols) {
    // Each total is set before its fixed count, so the fixed count finds its row or column already
    // there. The one row is the heading, which leaves no data rows: the first appended row gets
    // index 1.
    grid.SetRowCount(1);
    grid.SetFixedRowCount(1);
    grid.SetColumnCount(nCols);
    grid.SetFixedColumnCount(1);
}

// Fixture for tests that need a Qt application object, without which fonts and painters cannot be
// used.
class GridCoreTest : public ::testing::Test {
protected:
    // Runs before each test, so the call is repeated many times within one process.
    void SetUp() override { EnsureApplication(); }
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Cells and their default cells

TEST_F(GridCoreTest, UnsetAttributesResolveThroughTheDefaultCellOfTheirFixedBits) {
    // The arguments are rows, columns, fixed rows, fixed columns. One fixed row and column give
    // cells of all four kinds: corner, heading row, heading column and plain.
    CGridCore grid(3, 3, 1, 1);
    // Pairs a cell with the default it must resolve to. The flags of GetDefaultCell are (fixed
    // row, fixed column), so cell (0, 1) belongs to (true, false).
    struct Case {
        int row, col;
        CGridDefaultCell* def;
    } cases[] = {
        {0, 0, grid.GetDefaultCell(true, true)},
        {0, 1, grid.GetDefaultCell(true, false)},
        {1, 0, grid.GetDefaultCell(false, true)},
        {2, 2, grid.GetDefaultCell(false, false)},
    };
    // Runs from 11 to 14 over the four defaults, with font sizes 18 to 21, so a cell that resolved
    // through the wrong default would show a wrong value.
    int margin = 11;
    for (const Case& c : cases) {
        QFont f(QStringLiteral("DejaVu Sans"), 7 + margin);
        c.def->SetFont(&f); // measures a margin of its own
        // Must follow SetFont, which would otherwise replace this margin by the measured one.
        c.def->SetMargin(margin++);
    }
    // A separate loop: all four defaults are set before the first cell is read, so a default that
    // shared its values with another would be noticed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        CGridCellBase* pCell = grid.GetCell(c.row, c.col);
        EXPECT_EQ(pCell->GetDefaultCell(), c.def);
        EXPECT_EQ(pCell->GetMargin(), *c.def->GetOwnMargin());
        EXPECT_EQ(pCell->GetFont(), c.def->GetFont());
        EXPECT_TRUE(pCell->IsDefaultFont());
        EXPECT_FALSE(pCell->GetTextClr().has_value()) << "unset colours stay unset";
        EXPECT_FALSE(pCell->GetBackClr().has_value());
        // An own value wins over the default.
        pCell->SetMargin(2);
        EXPECT_EQ(pCell->GetMargin(), 2);
    }
    // Read after the cells got their own margin of 2. Had that value been written through to the
    // defaults, all four would now be 2 and the set would hold one entry instead of four.
    const QList<int> distinct = {cases[0].def->GetMargin(), cases[1].def->GetMargin(),
                                 cases[2].def->GetMargin(), cases[3].def->GetMargin()};
    EXPECT_EQ(QSet<int>(distinct.begin(), distinct.end()).size(), 4);
}

TEST_F(GridCoreTest, CellRulesWithoutGridAndOfDefaultCells) {
    // A cell outside a grid has no default to fall back on, so its unset attributes come out as 0
    // or null.
    CGridCell lone;
    EXPECT_EQ(lone.GetFormat(), 0u);
    EXPECT_EQ(lone.GetMargin(), 0);
    EXPECT_EQ(lone.GetFont(), nullptr);
    EXPECT_EQ(lone.GetDefaultCell(), nullptr);

    CGridDefaultCell def;
    EXPECT_TRUE(def.IsReadOnly()) << "a default cell reports the read-only bit";
    // State and data are ignored by a default cell: the selected bit does not stick, the read-only
    // bit stays, and the data remains 0 after storing 7.
    def.SetState(GVIS_SELECTED);
    EXPECT_EQ(def.GetState(), quint32(GVIS_READONLY));
    def.SetData(7);
    EXPECT_EQ(def.GetData(), 0u);
    // The size is there without a grid and without a call to set a font.
    EXPECT_GT(def.GetWidth(), def.GetMargin());
    EXPECT_GT(def.GetHeight(), 0);
}

TEST_F(GridCoreTest, CopyingACellResolvesFormatAndMarginButKeepsItsOwnFlags) {
    CGridCore grid(2, 2);
    CGridCell* pSource = static_cast<CGridCell*>(grid.GetCell(1, 1));
    // Format and margin are unset so that the copy has to take the values in force from the
    // source's default cell. The copy has no grid, so it could not look them up later.
    pSource->SetFormat(std::nullopt);
    pSource->SetMargin(std::nullopt);
    pSource->SetText(QStringLiteral("abc"));
    pSource->SetBackClr(QColor(Qt::red));
    CGridCell copy;
    // Two values that differ from what is checked for a plain copy: the assignment must leave
    // these with the target, while text and colours come from the source.
    copy.SetEmptyAllowed(false);
    copy.SetExtraValue(5);
    copy = *pSource;
    // The own value is read here, not the resolved one, to show that the copy now stores the
    // format itself.
    EXPECT_EQ(copy.GetOwnFormat(), grid.GetDefaultCell(false, false)->GetFormat());
    EXPECT_EQ(copy.GetOwnMargin(), grid.GetDefaultCell(false, false)->GetMargin());
    EXPECT_EQ(copy.GetText(), QStringLiteral("abc"));
    EXPECT_EQ(copy.GetBackClr(), QColor(Qt::red));
    // Unlike format and margin, an unset colour is copied as unset and not filled in from the
    // default.
    EXPECT_FALSE(copy.GetTextClr().has_value());
    EXPECT_FALSE(copy.GetEmptyAllowed());
    EXPECT_EQ(copy.GetExtraValue(), 5);
}

TEST_F(GridCoreTest, DrawRefusesBadInputAndSkipsMergedIntoCells) {
    CGridCore grid(2, 2);
    // Declared before the painter, so it is destroyed after it; a paint device must outlive the
    // painter active on it.
    QImage image(50, 50, QImage::Format_RGB32);
    QPainter painter(&image);
    CGridCellBase* pCell = grid.GetCell(1, 1);
    EXPECT_TRUE(pCell->Draw(&painter, 1, 1, QRect(0, 0, 20, 20)));
    EXPECT_FALSE(pCell->Draw(&painter, 1, 1, QRect(0, 0, 0, 20))) << "zero width";
    // The rectangle is one pixel high, which is refused just like a width of 0.
    EXPECT_FALSE(pCell->Draw(&painter, 1, 1, QRect(0, 0, 20, 1))) << "no height";
    EXPECT_FALSE(pCell->Draw(nullptr, 1, 1, QRect(0, 0, 20, 20)));
    // Merge state 2 marks a cell covered by another cell's merged range; 1 marks the owner and 0
    // an unmerged cell. The next call passes a null painter and an empty rectangle, both refused
    // above, so it succeeds only if the merge state is looked at before the arguments.
    pCell->SetMergeState(2);
    EXPECT_TRUE(pCell->Draw(nullptr, 1, 1, QRect(0, 0, 0, 0))) << "a merged-into cell draws nothing";
    CGridCell lone;
    EXPECT_FALSE(lone.Draw(&painter, 0, 0, QRect(0, 0, 20, 20))) << "no grid";
}

// Records the colour each text is drawn in.
struct TextColourEngine : QPaintEngine {
    // Must return true, or QPainter::begin fails and nothing is recorded.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // State changes are not tracked here; the pen is read from the painter at the moment a text is
    // drawn.
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    // Adds one entry per text item. A text drawn in one piece therefore gives exactly one colour,
    // which the printing test relies on.
    void drawTextItem(const QPointF&, const QTextItem&) override { colours.push_back(painter()->pen().color()); }
    Type type() const override { return User; }
    std::vector<QColor> colours;
};

// A device other than a printer that reports a number of colours.
class TextColourRecorder : public QPaintDevice {
public:
    // The count is handed out by metric() as the number of colours; 2 also turns the reported
    // depth into 1 bit.
    explicit TextColourRecorder(int nColours) : m_nColours(nColours) {}
    // The function is const but must return a pointer through which the engine can be changed,
    // hence the mutable member.
    QPaintEngine* paintEngine() const override { return &m_Engine; }
    const std::vector<QColor>& Colours() const { return m_Engine.colours; }

protected:
    // The colour count is what the printing test varies. The other answers are fixed, plausible
    // values that let a painter start: 400 x 400 pixels at 96 dpi.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 400;
        case PdmNumColors:
            return m_nColours;
        case PdmDepth:
            return m_nColours == 2 ? 1 : 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        // Qt expects the ratio multiplied by its scale constant here, so returning the constant
        // itself means a ratio of 1.
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 100;
        }
    }

private:
    int m_nColours;
    mutable TextColourEngine m_Engine;
};

// Qt's printer in a colour mode, recording its texts' colours; it reports millions of colours in either.
class TextColourPrinter : public QPrinter {
public:
    explicit TextColourPrinter(ColorMode mode) {
        // PDF output means that no installed printer is needed to run the test.
        setOutputFormat(PdfFormat);
        setColorMode(mode);
    }
    // Hands the painter the recorder in place of the printer's own engine, so the drawing ends up
    // in the colour list and no PDF pages are painted. The colour mode is still that of the
    // QPrinter.
    QPaintEngine* paintEngine() const override { return &m_Engine; }
    const std::vector<QColor>& Colours() const { return m_Engine.colours; }

private:
    mutable TextColourEngine m_Engine;
};

TEST_F(GridCoreTest, PrintingOnATwoColourPrinterDarkensTextWithoutBackground) {
    // Each channel gets its own weight and they are not summed to one grey: 60, 59 and 5.5, the
    // last cut to 5. The result is a darker colour, not a neutral one.
    const QColor kText(200, 100, 50), kGreyed(60, 59, 5); // 200 x 0.30, 100 x 0.59, 50 x 0.11
    // nColours: a device of that many colours; 0 and -1: a printer in grey-scale or colour mode.
    constexpr int kGreyPrinter = 0, kColourPrinter = -1;
    struct Case {
        const char* what;
        int nColours;
        bool bShaded;
        std::optional<QColor> ownBack;
        QColor expected;
    };
    // Text is darkened when the output has two colours or is in grey-scale mode, shading is on,
    // and the cell's background is unset or equal to the default white. A yellow background keeps
    // the text colour, and without shading the text is black whatever the cell asks for.
    const Case cases[] = {
        {"two colours, no background", 2, true, std::nullopt, kGreyed},
        {"two colours, the default background", 2, true, QColor(Qt::white), kGreyed},
        {"full colour", 1 << 24, true, std::nullopt, kText},
        {"two colours, a background of its own", 2, true, QColor(Qt::yellow), kText},
        {"not shaded: black", 2, false, std::nullopt, QColor(Qt::black)},
        {"a printer in grey-scale mode", kGreyPrinter, true, std::nullopt, kGreyed},
        {"a printer in colour mode", kColourPrinter, true, std::nullopt, kText},
        {"a printer in grey-scale mode, a background of its own", kGreyPrinter, true, QColor(Qt::yellow), kText},
    };
    for (const Case& c : cases) {
        CGridCore grid(2, 2);
        grid.SetShadedPrintOut(c.bShaded);
        // The default gets the same text colour as the cell, so the outcome depends on the device
        // and the background alone.
        grid.GetDefaultCell(false, false)->SetTextClr(kText);
        // This is the white that the second case's own background has to match to count as no
        // background.
        grid.GetDefaultCell(false, false)->SetBackClr(QColor(Qt::white));
        CGridCellBase* pCell = grid.GetCell(1, 1);
        pCell->SetText(QStringLiteral("abc"));
        // An empty optional leaves the background unset, which is the first of the two ways to
        // have none.
        pCell->SetBackClr(c.ownBack);
        pCell->SetTextClr(kText);
        std::unique_ptr<TextColourRecorder> pDevice;
        std::unique_ptr<TextColourPrinter> pPrinter;
        // Exactly one of the two pointers is filled; the code below picks the device by testing
        // pDevice.
        if (c.nColours > 0)
            pDevice = std::make_unique<TextColourRecorder>(c.nColours);
        else
            pPrinter = std::make_unique<TextColourPrinter>(c.nColours == kGreyPrinter ? QPrinter::GrayScale
                                                                                       : QPrinter::Color);
        {
            // The inner block ends the painting before the colours are read and before the device
            // is destroyed at the end of the loop body.
            QPainter painter;
            ASSERT_TRUE(pDevice ? painter.begin(pDevice.get()) : painter.begin(pPrinter.get())) << c.what;
            EXPECT_TRUE(pCell->PrintCell(&painter, 1, 1, QRect(0, 0, 80, 20))) << c.what;
        }
        const std::vector<QColor>& colours = pDevice ? pDevice->Colours() : pPrinter->Colours();
        // An assertion rather than an expectation, since colours[0] in the next line needs an
        // entry. It also shows that the text is drawn once, not once per colour tried.
        ASSERT_EQ(colours.size(), 1u) << c.what;
        EXPECT_EQ(colours[0], c.expected) << c.what;
    }
}

TEST_F(GridCoreTest, TextExtentAndValidation) {
    CGridCore grid(2, 2);
    CGridCellBase* pCell = grid.GetCell(1, 1);
    const CGridDefaultCell* def = grid.GetDefaultCell(false, false);
    // An empty text still has an extent, that of the default cell, so an empty cell does not
    // shrink to nothing.
    EXPECT_EQ(pCell->GetTextExtent(QString()), QSize(def->GetWidth(), def->GetHeight()));
    const QSize one = pCell->GetTextExtent(QStringLiteral("short"));
    const QSize wide = pCell->GetTextExtent(QStringLiteral("a much longer text"));
    EXPECT_GT(wide.width(), one.width());
    // From here on line breaks count. The first line of the next text is the one measured as wide,
    // so the width must match it while the height grows by the second line.
    pCell->SetFormat(DT_WORDBREAK);
    const QSize twoLines = pCell->GetTextExtent(QStringLiteral("a much longer text\nshort"));
    EXPECT_EQ(twoLines.width(), wide.width()) << "a word-broken text is as wide as its widest line";
    EXPECT_GT(twoLines.height(), wide.height());

    // With empty texts disallowed, blanks and tabs alone count as empty, but blanks around a
    // visible character do not matter.
    struct Case {
        bool emptyAllowed;
        const char* text;
        bool valid;
    } cases[] = {{true, "", true}, {false, "", false}, {false, "  \t ", false}, {false, " x ", true}};
    for (const Case& c : cases) {
        CGridCell cell;
        cell.SetTextEx(QString::fromUtf8(c.text), c.emptyAllowed);
        // Filled beforehand to show that a refusal empties the caller's message instead of leaving
        // the old one standing.
        QString message = QStringLiteral("left over");
        EXPECT_EQ(cell.ValidateText(message), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_TRUE(message.isEmpty());
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Counts and contents

TEST_F(GridCoreTest, CountChangesKeepStateBitsAndEdges) {
    CGridCore grid(1, 3);
    EXPECT_FALSE(grid.GetModified()) << "a new grid is not modified";
    // Asking for more fixed rows than there are rows enlarges the grid: from 1 row to 3.
    ASSERT_TRUE(grid.SetFixedRowCount(3));
    EXPECT_EQ(grid.GetRowCount(), 3);
    // A row that becomes fixed has to mark its cells with both the general fixed bit and the row
    // bit.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(grid.GetItemState(row, 1) & (GVIS_FIXED | GVIS_FIXEDROW),
                  quint32(GVIS_FIXED | GVIS_FIXEDROW));
    ASSERT_TRUE(grid.SetFixedColumnCount(1));
    // Rows 1 and 2 stop being fixed. Cell (2, 0) is still in a fixed column and so keeps the
    // general bit, while (2, 2) loses both. Clearing the general bit without looking at the column
    // would break the first of these.
    ASSERT_TRUE(grid.SetFixedRowCount(1));
    EXPECT_EQ(grid.GetItemState(2, 0) & (GVIS_FIXED | GVIS_FIXEDROW | GVIS_FIXEDCOL),
              quint32(GVIS_FIXED | GVIS_FIXEDCOL))
        << "a cell of a fixed column loses only the fixed-row bit";
    EXPECT_EQ(grid.GetItemState(2, 2) & (GVIS_FIXED | GVIS_FIXEDROW), 0u);

    // Shrinking and growing the columns: new edges are drawn, the former right edge keeps its flag.
    grid.SetVertEdge(1, 2, 3);
    ASSERT_TRUE(grid.SetColumnCount(2));
    EXPECT_EQ(grid.GetVertEdge(1, 2), 3u);
    ASSERT_TRUE(grid.SetColumnCount(4));
    EXPECT_EQ(grid.GetVertEdge(1, 2), 3u);
    EXPECT_EQ(grid.GetVertEdge(1, 3), 1u);
    EXPECT_EQ(grid.GetVertEdge(1, 4), 1u);
    EXPECT_EQ(grid.GetHorzEdge(3, 3), 1u);
    // Horizontal lines need one entry more than there are rows, for the line below the last row.
    // Vertical lines are kept per row.
    EXPECT_EQ(grid.HorzEdgeEntries(), grid.GetRowCount() + 1);
    EXPECT_EQ(grid.VertEdgeEntries(), grid.GetRowCount());

    EXPECT_TRUE(grid.SetItemText(0, 1, QStringLiteral("heading")));
    // A position outside the grid is refused when writing and gives an empty text when reading.
    EXPECT_FALSE(grid.SetItemText(-1, 0, QStringLiteral("x")));
    EXPECT_EQ(grid.GetItemText(9, 9), QString());
    EXPECT_TRUE(grid.GetModified(0, 1));
    grid.SetModified(false);
    EXPECT_FALSE(grid.GetModified(0, 1)) << "clearing the grid's mark clears every cell's";
    EXPECT_FALSE(grid.SetRowCount(-1));
}

TEST_F(GridCoreTest, SizesAndAutoSize) {
    CGridCore grid(3, 3, 1, 1);
    // -1 stands for a column that does not exist; 0 is a valid width and means hidden.
    EXPECT_EQ(grid.GetColumnWidth(7), -1);
    EXPECT_FALSE(grid.SetColumnWidth(1, -1));
    ASSERT_TRUE(grid.SetColumnWidth(1, 0));
    EXPECT_FALSE(grid.AutoSizeColumn(1)) << "a hidden column keeps its size";
    // Made visible again first, since auto-sizing refuses a hidden column.
    ASSERT_TRUE(grid.SetColumnWidth(1, 10));
    grid.SetItemText(2, 1, QStringLiteral("a rather long cell text"));
    ASSERT_TRUE(grid.AutoSizeColumn(1));
    // The long text is the only one in the column, so its extent decides the width.
    EXPECT_EQ(grid.GetColumnWidth(1), grid.GetCell(2, 1)->GetCellExtent().width());

    CGridCore noHeadings(3, 3);
    // With GVS_HEADER only headings are measured. The call succeeds even without any, but the
    // width drops to 0, which hides the column.
    ASSERT_TRUE(noHeadings.AutoSizeColumn(1, GVS_HEADER));
    EXPECT_EQ(noHeadings.GetColumnWidth(1), 0) << "headings only, and there are none";
    EXPECT_EQ(grid.GetFixedColumnWidth(), grid.GetColumnWidth(0));
    // The virtual width counts the fixed column too, not just the part that scrolls.
    EXPECT_EQ(grid.GetVirtualWidth(),
              grid.GetColumnWidth(0) + grid.GetColumnWidth(1) + grid.GetColumnWidth(2));
}

// ---------------------------------------------------------------------------------------------------
// Row editing

TEST_F(GridCoreTest, AppendRowOnTheDialogSetUpSelectsAndNotifies) {
    RecordingGrid grid;
    SetUpLikeStateTextDialog(grid, 2);
    // Drops whatever the set-up sent, because the list is compared as a whole below.
    grid.notes.clear();
    // The result is the index of the new row. With -1 for both arguments column 0 stays empty; the
    // later call with (1, 0) numbers it, including the row added here.
    EXPECT_EQ(grid.AppendRow(-1, -1), 1);
    EXPECT_EQ(grid.GetItemText(1, 0), QString()) << "no numbering";
    // The new row takes its height from the heading row's default cell, not from that of the plain
    // cells.
    EXPECT_EQ(grid.GetRowHeight(1), grid.GetDefaultCell(true, false)->GetHeight());
    EXPECT_TRUE(grid.IsCellSelected(1, 1));
    EXPECT_EQ(grid.GetFocusCell(), CCellPos(1, 1));
    // Full equality fixes the order, selection change before click, and rules out further notes.
    const std::vector<NMGRIDCELL> expected = {{GVN_SELCHANGED, 1, 1}, {GVN_CLICK, 1, 1}};
    EXPECT_EQ(grid.notes, expected);
    EXPECT_EQ(grid.AppendRow(1, 0), 2);
    EXPECT_EQ(grid.GetItemText(1, 0), QStringLiteral("1"));
    EXPECT_EQ(grid.GetItemText(2, 0), QStringLiteral("2"));
}

TEST_F(GridCoreTest, InsertRowPositions) {
    // For three rows with one fixed: 0 would land in the fixed rows and is refused, and so is 3,
    // although it equals the row count. Appending is asked for with -1 and returns 3, the new last
    // index.
    struct Case {
        int at;
        int result;
    } cases[] = {{0, -1}, {3, -1}, {7, -1}, {-1, 3}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        CGridCore grid(3, 2, 1, 1);
        EXPECT_EQ(grid.InsertRow(QStringLiteral("h"), c.at), c.result) << c.at;
        // A refused insertion must leave the count and both edge tables as they were.
        EXPECT_EQ(grid.GetRowCount(), c.result < 0 ? 3 : 4);
        EXPECT_EQ(grid.HorzEdgeEntries(), grid.GetRowCount() + 1);
        EXPECT_EQ(grid.VertEdgeEntries(), grid.GetRowCount());
    }
}

TEST_F(GridCoreTest, EdgeFlagsMoveWithTheirRows) {
    // Row 0 of a grid without fixed rows: the table keeps one entry per row (plus the top edge).
    CGridCore grid(3, 2);
    // Three different values, so that an edge found in the wrong place can be told from the right
    // one.
    grid.SetHorzEdge(0, 0, 4); // top edge of the grid
    grid.SetHorzEdge(2, 1, 2); // bottom of row 1
    grid.SetVertEdge(1, 0, 3); // left of row 1
    // Position 0 is allowed here because the grid has no fixed rows.
    ASSERT_EQ(grid.InsertRow(QString(), 0), 0);
    EXPECT_EQ(grid.HorzEdgeEntries(), 5);
    EXPECT_EQ(grid.GetHorzEdge(0, 0), 4u) << "the top edge stays";
    // The line below old row 1 moves from index 2 to 3 with its row, and the left edge of that row
    // from row 1 to row 2.
    EXPECT_EQ(grid.GetHorzEdge(3, 1), 2u);
    EXPECT_EQ(grid.GetVertEdge(2, 0), 3u);
    // Deleting the inserted row has to undo the shift exactly, leaving 3 + 1 horizontal entries.
    ASSERT_TRUE(grid.DeleteRow(0));
    EXPECT_EQ(grid.GetHorzEdge(2, 1), 2u);
    EXPECT_EQ(grid.GetVertEdge(1, 0), 3u);
    EXPECT_EQ(grid.HorzEdgeEntries(), 4);
}

TEST_F(GridCoreTest, DeleteRowSelectsTheRowThatTakesItsPlace) {
    // The focus expected after deleting row del. Column 1 is the first non-fixed one. For {4, 3}
    // three rows remain and index 3 is gone, so the focus falls back to row 2.
    struct Case {
        int rows, del;
        CCellPos focus;
    } cases[] = {
        {4, 3, {2, 1}},   // the last row: the new last row
        {4, 1, {1, 1}},   // the next row moved up
        {2, 1, {-1, -1}}, // the only non-fixed row: nothing
    };
    for (const Case& c : cases) {
        RecordingGrid grid(c.rows, 3, 1, 1);
        ASSERT_TRUE(grid.DeleteRow(c.del));
        EXPECT_EQ(grid.GetRowCount(), c.rows - 1);
        EXPECT_EQ(grid.GetFocusCell(), c.focus) << c.del;
        // Just the focus cell is selected, not the whole row; with only the heading left there is
        // no selection.
        EXPECT_EQ(grid.GetSelectedCount(), c.focus.row < 0 ? 0 : 1);
    }
    CGridCore grid(2, 2);
    EXPECT_FALSE(grid.DeleteRow(2));
    EXPECT_FALSE(grid.DeleteRow(-1));
    // Deleting a fixed row lowers the fixed count.
    CGridCore fixed(3, 2, 2, 0);
    ASSERT_TRUE(fixed.DeleteRow(0));
    EXPECT_EQ(fixed.GetFixedRowCount(), 1);
}

TEST_F(GridCoreTest, MergedRangesFollowInsertAndDelete) {
    // Tells whether a cell owns a merged range, that is, has merge state 1.
    auto owner = [](const CGridCore& g, int r, int c) { return g.GetCell(r, c)->GetMergeState() == 1; };
    {
        CGridCore grid(6, 3);
        grid.MergeCells({1, 1, 3, 2}, true);
        // Written to a covered cell that is not the owner, to show that its text is kept and
        // appears once it becomes the owner.
        grid.SetItemText(2, 1, QStringLiteral("moves up"));
        // The owner goes with its row. The cell that moves up into (1, 1) takes over, and the
        // range shrinks from rows 1-3 to rows 1-2. Without the handover the remaining cells would
        // point at an owner that no longer exists.
        ASSERT_TRUE(grid.DeleteRow(1)); // the top row of the range
        EXPECT_TRUE(owner(grid, 1, 1));
        EXPECT_EQ(grid.GetItemText(1, 1), QStringLiteral("moves up"));
        EXPECT_EQ(grid.GetCell(1, 1)->GetMergeRange(), CCellRange(1, 1, 2, 2));
        EXPECT_EQ(grid.GetCell(2, 2)->GetMergeState(), 2);
        EXPECT_EQ(grid.GetCell(3, 1)->GetMergeState(), 0);
    }
    {
        CGridCore grid(6, 3);
        grid.MergeCells({1, 1, 3, 2}, true);
        // The new row lies between the first and last row of the range, so its cells in columns 1
        // and 2 become covered cells and the range now spans rows 1-4.
        ASSERT_EQ(grid.InsertRow(QString(), 2), 2); // inside: one row taller
        EXPECT_EQ(grid.GetCell(1, 1)->GetMergeRange(), CCellRange(1, 1, 4, 2));
        EXPECT_EQ(grid.GetCell(2, 2)->GetMergeState(), 2);
        // An insertion above shifts the range without changing its size: rows 1-4 become 2-5, and
        // the old owner position (1, 1) is free again.
        ASSERT_EQ(grid.InsertRow(QString(), 0), 0); // above: moved down
        EXPECT_TRUE(owner(grid, 2, 1));
        EXPECT_EQ(grid.GetCell(2, 1)->GetMergeRange(), CCellRange(2, 1, 5, 2));
        EXPECT_EQ(grid.GetCell(1, 1)->GetMergeState(), 0);
    }
}

TEST_F(GridCoreTest, RangeBorderStyles) {
    // Style 6 over a range with a merged area: every line but those inside the merged area.
    CGridCore grid(5, 5);
    grid.MergeCells({1, 1, 2, 2}, true);
    // Style 1 first clears all lines of the range. A new grid has its lines set to 1, so without
    // this step the ones checked below could be leftovers.
    grid.SetCellRangeBorder({0, 0, 4, 4}, 1);
    grid.SetCellRangeBorder({0, 0, 4, 4}, 6);
    EXPECT_EQ(grid.GetHorzEdge(2, 1), 0u) << "inside the merged area";
    EXPECT_EQ(grid.GetVertEdge(1, 2), 0u);
    EXPECT_EQ(grid.GetHorzEdge(1, 1), 1u) << "its outline";
    EXPECT_EQ(grid.GetVertEdge(2, 3), 1u);
    EXPECT_EQ(grid.GetHorzEdge(4, 4), 1u);

    // Expected lines per style: 2 left, 3 right, 4 top, 5 bottom, 7 the outline, 1 none. The zeros
    // matter as much as the ones, since the lines start at 1: a style replaces the lines of the
    // range rather than adding to them.
    struct Case {
        unsigned style;
        quint32 top, hInner, bottom, left, vInner, right;
    } cases[] = {
        {1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 1, 0, 0}, {3, 0, 0, 0, 0, 0, 1},
        {4, 1, 0, 0, 0, 0, 0}, {5, 0, 0, 1, 0, 0, 0}, {7, 1, 0, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        CGridCore g(4, 4);
        g.SetCellRangeBorder({1, 1, 2, 2}, c.style);
        SCOPED_TRACE(c.style);
        EXPECT_EQ(g.GetHorzEdge(1, 1), c.top);
        EXPECT_EQ(g.GetHorzEdge(2, 1), c.hInner);
        EXPECT_EQ(g.GetHorzEdge(3, 2), c.bottom);
        EXPECT_EQ(g.GetVertEdge(1, 1), c.left);
        EXPECT_EQ(g.GetVertEdge(1, 2), c.vInner);
        EXPECT_EQ(g.GetVertEdge(2, 3), c.right);
        EXPECT_EQ(g.GetHorzEdge(0, 1), 1u) << "outside the range";
    }
}

TEST_F(GridCoreTest, SortingByTextAndByAReplacedCompare) {
    CGridCore grid(5, 2, 1, 0);
    const QStringList texts = {QStringLiteral("pear"), QStringLiteral("apple"), QStringLiteral("fig"),
                               QStringLiteral("10")};
    // Column 1 and the row height both record the original position i, which shows after sorting
    // whether whole rows were moved.
    for (int i = 0; i < texts.size(); ++i) {
        grid.SetItemText(i + 1, 0, texts[i]);
        grid.SetItemText(i + 1, 1, QString::number(i));
        grid.SetRowHeight(i + 1, 20 + i);
    }
    // Reads a column from row 1 down, leaving out the heading row, which sorting must not touch.
    auto column = [&](int col) {
        QStringList out;
        for (int row = 1; row < grid.GetRowCount(); ++row)
            out << grid.GetItemText(row, col);
        return out;
    };
    ASSERT_TRUE(grid.SortItems(0, true));
    EXPECT_EQ(column(0), QStringList({"10", "apple", "fig", "pear"}));
    EXPECT_EQ(column(1), QStringList({"3", "1", "2", "0"})) << "whole rows move";
    // The text 10 was entered last, with i = 3 and so height 20 + 3.
    EXPECT_EQ(grid.GetRowHeight(1), 23) << "heights move with their rows";
    EXPECT_EQ(grid.GetSortColumn(), 0);
    ASSERT_TRUE(grid.SortItems(0, false));
    EXPECT_EQ(column(0), QStringList({"pear", "fig", "apple", "10"}));

    // Orders by length through the sign of the difference: 10 (2), fig (3), pear (4), apple (5).
    // By text, apple would come second, so the last place shows that this function is in use.
    grid.SetCompareFunction([](const CGridCellBase* a, const CGridCellBase* b, qintptr) {
        return a->GetText().size() - b->GetText().size();
    });
    ASSERT_TRUE(grid.SortItems(0, true));
    EXPECT_EQ(column(0).first(), QStringLiteral("10"));
    EXPECT_EQ(column(0).last(), QStringLiteral("apple"));
    EXPECT_FALSE(grid.SortItems(5, true)) << "no such column";
    // The last two arguments limit the sort to rows 2 to 2, which leaves nothing to order.
    EXPECT_FALSE(grid.SortItems(nullptr, 0, true, 0, 2, 2)) << "one row";
}

// ---------------------------------------------------------------------------------------------------
// Selection

TEST_F(GridCoreTest, SelectionCases) {
    CGridCore grid(5, 5, 1, 1);
    // Without a selection the minimum is the row and column count and the maximum is -1. Such an
    // inverted range fails IsValid, so callers have to check before using it.
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(5, 5, -1, -1)) << "nothing selected";
    EXPECT_FALSE(grid.IsValid(grid.GetSelectedCellRange()));

    grid.SetSelectedRange(0, 0, 0, 0);
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 1, 1, 1)) << "fixed bounds are raised";

    grid.MergeCells({2, 2, 3, 3}, true);
    // The start is the fixed end of an extended selection; SelectCells covers everything from
    // there to the given cell. Here that is (1, 1) to (2, 2), and since (2, 2) owns a range
    // reaching (3, 3), nine cells are selected.
    grid.SetSelectionStart({1, 1});
    grid.SelectCells({2, 2});
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 1, 3, 3)) << "widened over the merged range";
    EXPECT_EQ(grid.GetSelectedCount(), 9);

    grid.SetSelectionStart({4, 4});
    grid.SelectCells({3, 3}); // a merged-into cell whose owner lies outside does not widen
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(3, 3, 4, 4));

    // The four cells selected just before are gone as well, as the count of 0 shows.
    grid.SetSelectionStart({-1, -1});
    grid.SelectCells({2, 4});
    EXPECT_EQ(grid.GetSelectedCount(), 0) << "Shift from an unset start selects nothing";

    // From start (1, 2), SelectRows uses the rows alone and takes rows 1-2 over all non-fixed
    // columns; SelectColumns uses the columns alone and takes columns 2-3 over all non-fixed rows.
    grid.SetSelectionStart({1, 2});
    grid.SelectRows({2, 4});
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 1, 2, 4));
    grid.SelectColumns({4, 3});
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 2, 4, 3));

    grid.SelectAllCells();
    // Fixed cells stay out: 4 x 4 of the 5 x 5 cells.
    EXPECT_EQ(grid.GetSelectedCount(), 16);
    grid.ResetSelectedRange();
    EXPECT_EQ(grid.GetSelectedCount(), 0);
    EXPECT_EQ(grid.GetFocusCell(), CCellPos());
}

TEST_F(GridCoreTest, SelectionDoesNotCollidePastSixteenBits) {
    // Row 65537 is 65536 + 1, so its low 16 bits equal those of row 1. If selected cells were
    // keyed by 16-bit rows, the two cells below would count as one.
    CGridCore grid(65540, 2);
    grid.SetSelectedRange(1, 1, 1, 1);
    // Makes the next SetSelectedRange add to the selection instead of replacing it.
    grid.KeepSelectionForExtend(true);
    grid.SetSelectedRange(65537, 1, 65537, 1);
    EXPECT_EQ(grid.GetSelectedCount(), 2);
    EXPECT_TRUE(grid.IsCellSelected(1, 1));
    EXPECT_TRUE(grid.IsCellSelected(65537, 1));
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 1, 65537, 1));
}

TEST_F(GridCoreTest, FocusMovesOutOfTheFixedCellsAndClearsItsBit) {
    CGridCore grid(4, 4, 1, 1);
    // A fixed cell cannot hold the focus, so (0, 0) is moved to the first non-fixed cell.
    grid.SetFocusCell(0, 0);
    EXPECT_EQ(grid.GetFocusCell(), CCellPos(1, 1));
    EXPECT_TRUE(grid.GetCell(1, 1)->IsFocused());
    grid.SetFocusCell(-1, -1);
    EXPECT_FALSE(grid.GetCell(1, 1)->IsFocused());
    grid.SetFocusCell(3, 3);
    // Leaves rows 0 to 2, so the focus at row 3 has to be dropped rather than point outside the
    // grid.
    grid.SetRowCount(3);
    EXPECT_EQ(grid.GetFocusCell(), CCellPos()) << "the focus row went away";
}

// ---------------------------------------------------------------------------------------------------
// Geometry

TEST_F(GridCoreTest, HitTestAndRectanglesWithMerges) {
    CGridCore grid(6, 6, 1, 1);
    // Even sizes make the expected values easy to work out: column c starts at 50c and row r at
    // 20r, and the grid ends at x = 300 and y = 120.
    for (int i = 0; i < 6; ++i) {
        grid.SetColumnWidth(i, 50);
        grid.SetRowHeight(i, 20);
    }
    grid.SetClientArea(QSize(1000, 1000), 15, 15);
    grid.MergeCells({2, 2, 3, 4}, true);
    // A cell starts at its first pixel: (49, 19) is still in (0, 0), (50, 20) is in (1, 1). A
    // point on a covered cell, such as (210, 70) on (3, 4), gives the owner (2, 2). Row and column
    // are found separately: beyond the last column just the column is -1.
    struct Case {
        QPoint pt;
        CCellPos cell;
    } cases[] = {
        {{10, 5}, {0, 0}},   {{60, 5}, {0, 1}},    {{49, 19}, {0, 0}},  {{50, 20}, {1, 1}},
        {{120, 50}, {2, 2}}, {{210, 70}, {2, 2}},  {{260, 70}, {3, 5}}, {{400, 70}, {3, -1}},
        {{-1, 5}, {0, -1}},  {{60, 400}, {-1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.GetCellFromPt(c.pt), c.cell) << c.pt.x() << "," << c.pt.y();

    QRect rect;
    ASSERT_TRUE(grid.GetCellRect(2, 2, &rect));
    EXPECT_EQ(rect, QRect(100, 40, 150, 40)) << "the owner covers its range";
    ASSERT_TRUE(grid.GetCellRect(3, 4, &rect));
    EXPECT_EQ(rect, QRect(200, 60, 50, 20)) << "a merged-into cell has its own rectangle";
    ASSERT_TRUE(grid.GetCellRangeRect({1, 1, 2, 3}, &rect));
    // Row 2 and columns 2-3 cut through the merged area, and the rectangle still ends at the
    // range's own bounds, the inclusive pixel (199, 59).
    EXPECT_EQ(rect, QRect(QPoint(50, 20), QPoint(199, 59)));
    // The result is relative to the cell's top left corner at (100, 40).
    EXPECT_EQ(grid.GetPointClicked(2, 2, QPoint(110, 45)), QPoint(10, 5));
}

TEST_F(GridCoreTest, ScrollRangesAndTheVisiblePart) {
    CGridCore grid(101, 11, 1, 1); // 100 rows and 10 columns of 20 x 50 below the headings
    for (int i = 0; i < 11; ++i)
        grid.SetColumnWidth(i, 50);
    for (int i = 0; i < 101; ++i)
        grid.SetRowHeight(i, 20);
    // The cells need 550 x 2020 pixels, so both bars are shown and each takes its 15 pixels,
    // leaving 300 x 200.
    grid.SetClientArea(QSize(315, 215), 15, 15);
    ASSERT_TRUE(grid.IsVertScrollBarShown());
    ASSERT_TRUE(grid.IsHorzScrollBarShown());
    EXPECT_EQ(grid.GetClientSize(), QSize(300, 200));
    // The headings do not scroll, so a page is 200 - 20 = 180 high and 300 - 50 = 250 wide. The
    // limit is the scrolled length less one page, which puts the last row at the bottom edge.
    EXPECT_EQ(grid.GetScrollPage(false), 180);
    EXPECT_EQ(grid.GetScrollLimit(false), 2000 - 180);
    EXPECT_EQ(grid.GetScrollLimit(true), 500 - 250);

    QRect rect;
    EXPECT_EQ(grid.GetVisibleNonFixedCellRange(&rect), CCellRange(1, 1, 9, 5))
        << "nine rows of 20 fill the 180 pixels below the headings";
    EXPECT_EQ(rect, QRect(0, 0, 300, 200));

    // A line step is the next row or column; hidden ones cost nothing.
    grid.SetRowHeight(1, 0);
    grid.SetClientArea(QSize(315, 215), 15, 15);
    // With row 1 hidden, the row at the top is row 2. One step skips its 20 pixels and brings up
    // row 3; counting the hidden row as a step would leave the position at 0.
    EXPECT_TRUE(grid.Scroll(false, SB_LINEDOWN));
    EXPECT_EQ(grid.GetScrollPos32(false), 20);
    EXPECT_EQ(grid.GetTopleftNonFixedCell(), CCellPos(3, 1));
    EXPECT_TRUE(grid.Scroll(false, SB_LINEUP));
    EXPECT_EQ(grid.GetScrollPos32(false), 0);
    // The return value tells whether the position changed, so a step up from 0 gives false.
    EXPECT_FALSE(grid.Scroll(false, SB_LINEUP));
    EXPECT_TRUE(grid.Scroll(false, SB_PAGEDOWN));
    EXPECT_EQ(grid.GetScrollPos32(false), 180);
    EXPECT_TRUE(grid.Scroll(false, SB_BOTTOM));
    EXPECT_EQ(grid.GetScrollPos32(false), grid.GetScrollLimit(false));
    EXPECT_FALSE(grid.Scroll(false, SB_PAGEDOWN));
    // The position is cut to the limit first, and since it is already there nothing moves. In the
    // same way -5 below becomes 0, which does move.
    EXPECT_FALSE(grid.Scroll(false, SB_THUMBTRACK, 99999)) << "already at the limit";
    EXPECT_TRUE(grid.Scroll(false, SB_THUMBTRACK, -5));
    EXPECT_EQ(grid.GetScrollPos32(false), 0);

    // Everything fits: no bars, no scrolling.
    CGridCore small(3, 3);
    small.SetClientArea(QSize(1000, 1000), 15, 15);
    EXPECT_FALSE(small.IsVertScrollBarShown());
    EXPECT_EQ(small.GetScrollLimit(false), 0);
    // An empty client area changes nothing.
    CGridCore hidden(3, 3);
    // A size of 0 x 0 must not count as too small for the cells, or the bars would appear.
    hidden.SetClientArea(QSize(0, 0), 15, 15);
    EXPECT_FALSE(hidden.IsVertScrollBarShown());
}

TEST_F(GridCoreTest, EnsureVisibleStepsByLines) {
    CGridCore grid(101, 11, 1, 1);
    for (int i = 0; i < 11; ++i)
        grid.SetColumnWidth(i, 50);
    for (int i = 0; i < 101; ++i)
        grid.SetRowHeight(i, 20);
    grid.SetClientArea(QSize(315, 215), 15, 15);
    // Row 50 starts at 1000 and column 8 at 400, both outside the 300 x 200 area, so this scrolls
    // both ways.
    grid.EnsureVisible(50, 8);
    QRect rect;
    ASSERT_TRUE(grid.GetCellRect(50, 8, &rect));
    // 299 and 199 are the last visible pixels, so the cell has to be in view completely.
    EXPECT_LE(rect.right(), 299);
    EXPECT_LE(rect.bottom(), 199);
    EXPECT_TRUE(grid.IsCellVisible(50, 8));
    // Back to the left: one line per visible column, hidden columns cost no line.
    grid.SetColumnWidth(2, 0);
    grid.SetClientArea(QSize(315, 215), 15, 15);
    grid.EnsureVisible(50, 1);
    EXPECT_EQ(grid.GetTopleftNonFixedCell().col, 1);
    EXPECT_TRUE(grid.IsCellVisible(50, 1));
    // Only the column was brought back; the rows remain scrolled down to row 50, which keeps row 1
    // out of sight.
    EXPECT_FALSE(grid.IsCellVisible(1, 1));
}

// ---------------------------------------------------------------------------------------------------
// Text form

TEST_F(GridCoreTest, SelectionTextLeavesOutHiddenRowsAndColumns) {
    CGridCore grid(5, 4, 1, 1);
    // Each text is its row and column number, so the expected strings show directly which cells
    // were taken.
    for (int row = 1; row < 5; ++row)
        for (int col = 1; col < 4; ++col)
            grid.SetItemText(row, col, QStringLiteral("%1%2").arg(row).arg(col));
    // The line feed is dropped in the text form, because there it would end the row.
    grid.SetItemText(1, 2, QStringLiteral("line\nfeed"));
    // Hidden row and column, with -1 for none. A hidden one leaves no empty line or field behind:
    // with column 2 hidden, row 1 is 11 and 13 with one tab between.
    struct Case {
        CCellRange range;
        int hiddenRow, hiddenCol;
        const char* text;
    } cases[] = {
        {{1, 1, 2, 2}, -1, -1, "11\tlinefeed\n21\t22"},
        {{1, 1, 3, 3}, 2, -1, "11\tlinefeed\t13\n31\t32\t33"},
        {{1, 1, 2, 3}, -1, 2, "11\t13\n21\t23"},
        {{1, 1, 1, 1}, 1, -1, ""},
    };
    for (const Case& c : cases) {
        // Sets all sizes anew, so a row or column hidden in one case is shown again in the next.
        for (int i = 0; i < 5; ++i)
            grid.SetRowHeight(i, i == c.hiddenRow ? 0 : 20);
        for (int i = 0; i < 4; ++i)
            grid.SetColumnWidth(i, i == c.hiddenCol ? 0 : 50);
        grid.SetSelectedRange(c.range);
        EXPECT_EQ(grid.GetSelectionText(), QString::fromUtf8(c.text));
    }
    // Unselected cells inside the range give empty fields.
    grid.SetRowHeight(1, 20);
    grid.SetSelectedRange(1, 1, 1, 1);
    grid.KeepSelectionForExtend(true);
    grid.SetSelectedRange(2, 3, 2, 3);
    // The two selected cells span rows 1-2 and columns 1-3, so each line has three fields, with
    // the unselected ones empty.
    EXPECT_EQ(grid.GetSelectionText(), QStringLiteral("11\t\t\n\t\t23"));
    grid.ResetSelectedRange();
    EXPECT_EQ(grid.GetSelectionText(), QString());
}

TEST_F(GridCoreTest, ParsingTheTextForm) {
    // A tab ends a field rather than starting one, so a trailing tab adds nothing: a, tab, tab
    // gives two fields, not three. A line feed does start a new line, even an empty one at the
    // end, and an empty text is one line without fields.
    struct Case {
        const char* text;
        QList<QStringList> lines;
    } cases[] = {
        {"a\tb\nc\td", {{"a", "b"}, {"c", "d"}}},
        {"a\tb\t", {{"a", "b"}}},
        {"a\t\tb", {{"a", "", "b"}}},
        {"a\t\t", {{"a", ""}}},
        {"x\n", {{"x"}, {}}},
        {"", {{}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGridCore::ParseGridText(QString::fromUtf8(c.text)), c.lines) << c.text;
    // Round trip of a selection.
    CGridCore grid(3, 3);
    grid.SetItemText(0, 0, QStringLiteral("a"));
    grid.SetItemText(1, 2, QStringLiteral("f"));
    grid.SelectAllCells();
    const QList<QStringList> lines = CGridCore::ParseGridText(grid.GetSelectionText());
    ASSERT_EQ(lines.size(), 3);
    // Read with value(), which gives an empty text for a missing field. Row 0 is written as a and
    // two tabs and comes back with two fields for three columns, so trailing empty cells can be
    // absent.
    EXPECT_EQ(lines[0].value(0), QStringLiteral("a"));
    EXPECT_EQ(lines[1].value(2), QStringLiteral("f"));
}

TEST_F(GridCoreTest, EndEditStoresValidatedTextAndHonoursTheVeto) {
    // Records like its base, but can also refuse the end of an edit.
    struct VetoGrid : RecordingGrid {
        using RecordingGrid::RecordingGrid;
        long answer = 0;
        // Only the end-edit note gets the chosen answer; the others get 0, so the veto cannot
        // disturb them.
        long SendNotify(int r, int c, int code) override {
            RecordingGrid::SendNotify(r, c, code);
            return code == GVN_ENDLABELEDIT ? answer : 0;
        }
    };
    VetoGrid grid(3, 3, 1, 1);
    grid.SetItemText(1, 1, QStringLiteral("old"));
    // Storing the old text marked the cell and the grid as modified; both marks are cleared so
    // that the checks below see the edits alone.
    grid.SetModified(false);
    grid.notes.clear();
    grid.OnEndEditCell(1, 1, QStringLiteral("old"));
    EXPECT_TRUE(grid.notes.empty()) << "an unchanged text sends nothing";
    // A negative answer refuses the edit: the old text stays, and neither the cell nor the grid is
    // marked.
    grid.answer = -1;
    grid.OnEndEditCell(1, 1, QStringLiteral("new"));
    EXPECT_EQ(grid.GetItemText(1, 1), QStringLiteral("old")) << "refused";
    EXPECT_FALSE(grid.GetModified(1, 1));
    EXPECT_FALSE(grid.GetModified());
    grid.answer = 0;
    grid.OnEndEditCell(1, 1, QStringLiteral("new"));
    EXPECT_EQ(grid.GetItemText(1, 1), QStringLiteral("new"));
    EXPECT_TRUE(grid.GetModified(1, 1));
    EXPECT_TRUE(grid.GetModified());
}

TEST_F(GridCoreTest, VirtualModeAsksForEveryCell) {
    RecordingGrid grid(5, 3, 1, 1);
    grid.SetItemText(2, 2, QStringLiteral("real"));
    grid.SetVirtualMode(true);
    EXPECT_EQ(grid.GetRowCount(), 0) << "switching empties the grid";
    // The counts have to be set again after the switch, the total before the fixed count as in the
    // dialog set-up.
    grid.SetRowCount(5);
    grid.SetColumnCount(3);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    EXPECT_EQ(grid.GetRowHeight(3), grid.GetDefaultCell(false, false)->GetHeight());
    // Keeps a copy of each record as it arrived, before the callback fills in the text.
    std::vector<GV_ITEM> asked;
    grid.SetCallbackFunc(
        [&](GV_ITEM* pItem, qintptr lParam) {
            EXPECT_EQ(lParam, 7);
            // Must come before the text is assigned, or the check for an empty text at the start
            // would fail.
            asked.push_back(*pItem);
            pItem->strText = QStringLiteral("%1,%2").arg(pItem->row).arg(pItem->col);
            return true;
        },
        7);
    EXPECT_EQ(grid.GetItemText(3, 2), QStringLiteral("3,2"));
    // A plain cell that is neither selected nor focused is asked for with no state bits; format
    // and state are filled in by the grid before the call.
    EXPECT_EQ(asked.back().state, 0u);
    EXPECT_EQ(asked.back().nFormat, grid.GetDefaultCell(false, false)->GetFormat());
    EXPECT_TRUE(asked.back().strText.isEmpty()) << "the record starts with an empty text";
    // The returned text does not matter here; the call is made for the record it passes to the
    // callback.
    grid.GetItemText(0, 1);
    EXPECT_EQ(asked.back().state, quint32(GVIS_FIXED | GVIS_FIXEDROW));
    grid.GetItemText(2, 0);
    EXPECT_EQ(asked.back().state, quint32(GVIS_FIXED | GVIS_FIXEDCOL));

    grid.SetFocusCell(2, 2);
    grid.SetSelectedRange(1, 1, 2, 2);
    EXPECT_EQ(grid.GetSelectedCount(), 4);
    EXPECT_TRUE(grid.IsCellSelected(2, 2));
    grid.GetItemText(2, 2);
    // The grid itself keeps selection and focus in virtual mode and reports them to the callback
    // as state bits.
    EXPECT_EQ(asked.back().state, quint32(GVIS_SELECTED | GVIS_FOCUSED));
    EXPECT_EQ(grid.GetSelectionText(), QStringLiteral("1,1\t1,2\n2,1\t2,2"));

    // Changes to single cells and sorting are refused, as the contents belong to the callback.
    // Inserting and deleting rows is still accepted.
    EXPECT_FALSE(grid.SetItemText(1, 1, QStringLiteral("x")));
    EXPECT_FALSE(grid.SetItemBkColour(1, 1, QColor(Qt::red)));
    EXPECT_FALSE(grid.SortItems(1, true));
    EXPECT_FALSE(grid.SetCellType(1, 1, [] { return std::unique_ptr<CGridCellBase>(new CGridCell); }));
    EXPECT_EQ(grid.InsertRow(QString(), 2), 2);
    EXPECT_TRUE(grid.DeleteRow(2));

    // Back in normal mode the counts are set anew, and texts are stored in the grid again instead
    // of being asked for.
    grid.SetVirtualMode(false);
    grid.SetRowCount(2);
    grid.SetColumnCount(2);
    EXPECT_TRUE(grid.SetItemText(1, 1, QStringLiteral("real again")));
    EXPECT_EQ(grid.GetItemText(1, 1), QStringLiteral("real again"));
}
