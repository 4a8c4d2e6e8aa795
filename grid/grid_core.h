// The widget-free core of the grid control: cells in rows and columns with leading fixed (heading) rows
// and columns, row heights and column widths, a line flag for every cell edge, merged ranges, the
// selection and the focus cell, row editing and sorting, the geometry of the scrolled view, and the text
// form of a selection. CGridCtrl (grid_ctrl.h) puts it on the screen; everything it decides is here, so
// it can be checked without a window.
//
// Geometry: the fixed rows and columns stay at the top and left; the rest scrolls by whole rows and
// columns, the scroll positions being pixel offsets into the non-fixed part. Rectangles are QRects in
// viewport pixels (right and bottom inclusive).
#pragma once

#include "grid_cell.h"
#include "grid_types.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;

// Compares two cells for sorting: negative, zero or positive like a string comparison.
using GridCompareFunc = std::function<int(const CGridCellBase*, const CGridCellBase*, qintptr)>;
// Makes the cell object for a new position.
using GridCellFactory = std::function<std::unique_ptr<CGridCellBase>()>;

class CGridCore {
public:
    CGridCore(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0);
    virtual ~CGridCore();
    CGridCore(const CGridCore&) = delete;
    CGridCore& operator=(const CGridCore&) = delete;

    // --- Structure -------------------------------------------------------------------------------
    bool SetRowCount(int nRows);
    bool SetColumnCount(int nCols);
    bool SetFixedRowCount(int nFixedRows);
    bool SetFixedColumnCount(int nFixedCols);
    bool DeleteAllItems();
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }

    // The cell class: the grid makes every new cell with it (default CGridCell). Cells made before keep
    // their type.
    void SetCellFactory(GridCellFactory factory) { m_CellFactory = std::move(factory); }
    template <class T> void SetDefaultCellType() {
        m_CellFactory = [] { return std::unique_ptr<CGridCellBase>(new T); };
    }
    virtual CGridCellBase* CreateCell(int nRow, int nCol);
    virtual void DestroyCell(int nRow, int nCol);
    // Replaces the cell at a position by one of the current cell class, keeping text and look.
    bool SetCellType(int nRow, int nCol, GridCellFactory factory);

    // --- Cells and contents ----------------------------------------------------------------------
    CGridCellBase* GetCell(int nRow, int nCol) const;
    CGridDefaultCell* GetDefaultCell(bool bFixedRow, bool bFixedCol) const;
    bool SetItemText(int nRow, int nCol, const QString& text);
    QString GetItemText(int nRow, int nCol) const;
    bool SetItemState(int nRow, int nCol, quint32 state);
    quint32 GetItemState(int nRow, int nCol) const;
    bool SetItemData(int nRow, int nCol, quintptr data);
    quintptr GetItemData(int nRow, int nCol) const;
    bool SetItemBkColour(int nRow, int nCol, std::optional<QColor> clr);
    bool SetItemFgColour(int nRow, int nCol, std::optional<QColor> clr);
    bool SetItemFormat(int nRow, int nCol, quint32 nFormat);
    bool IsItemEditing(int nRow, int nCol) const;
    bool IsCellEditable(int nRow, int nCol) const;
    bool IsCellEditable(const CCellPos& cell) const { return IsCellEditable(cell.row, cell.col); }
    bool IsCellFixed(int nRow, int nCol) const;
    bool IsValid(int nRow, int nCol) const;
    bool IsValid(const CCellPos& cell) const { return IsValid(cell.row, cell.col); }
    bool IsValid(const CCellRange& range) const;
    void SetModified(bool bModified = true, int nRow = -1, int nCol = -1);
    bool GetModified(int nRow = -1, int nCol = -1) const;

    // --- Virtual mode -----------------------------------------------------------------------------
    // In virtual mode the grid holds no cells: every cell access asks the callback (or, without one,
    // the owner through SendDispInfo with GVN_GETDISPINFO) for the contents of the position, starting
    // from the defaults of its default cell, its selection, fixed and focus bits and an empty text.
    // Cell setters, sorting and cell types do nothing there. Switching the mode empties the grid.
    using GridCallback = std::function<bool(GV_ITEM*, qintptr)>;
    void SetVirtualMode(bool bVirtual);
    bool GetVirtualMode() const { return m_bVirtualMode; }
    void SetCallbackFunc(GridCallback callback, qintptr lParam) {
        m_pfnCallback = std::move(callback);
        m_lParam = lParam;
    }
    // Hands a record to the owner (code GVN_GETDISPINFO, or GVN_ENDLABELEDIT with an edited text).
    virtual long SendDispInfo(NMGRIDDISPINFO* pInfo);
    // Tells the owner which range is about to be drawn or copied; (-1, -1, -1, -1) when done.
    virtual void SendCacheHint(const CCellRange& range);

    // --- Settings ---------------------------------------------------------------------------------
    void SetBackgroundColor(const QColor& clr) { m_crWindowColour = clr, InvalidateAll(); }
    QColor GetBackgroundColor() const { return m_crWindowColour; }
    void SetGridLineColor(const QColor& clr) { m_crGridLineColour = clr, InvalidateAll(); }
    QColor GetGridLineColor() const { return m_crGridLineColour; }
    void SetGridLines(int nWhichLines) { m_nGridLines = nWhichLines, InvalidateAll(); }
    int GetGridLines() const { return m_nGridLines; }
    void SetEditable(bool b = true) { m_bEditable = b; }
    bool IsEditable() const { return m_bEditable; }
    void SetListMode(bool b = true) { m_bListMode = b; }
    bool GetListMode() const { return m_bListMode; }
    void SetSingleRowSelection(bool b = true) { m_bSingleRowSelection = b; }
    void SetSingleColSelection(bool b = true) { m_bSingleColSelection = b; }
    void EnableSelection(bool b = true) { m_bEnableSelection = b; }
    bool IsSelectable() const { return m_bEnableSelection; }
    void SetFixedColumnSelection(bool b) { m_bFixedColumnSelection = b; }
    void SetFixedRowSelection(bool b) { m_bFixedRowSelection = b; }
    void SetHeaderSort(bool b = true) { m_bSortOnClick = b; }
    void EnableTitleTips(bool b = true) { m_bTitleTips = b; }
    bool GetTitleTips() const { return m_bTitleTips; }
    void SetRowResize(bool b = true) { m_bAllowRowResize = b; }
    void SetColumnResize(bool b = true) { m_bAllowColumnResize = b; }
    void SetTrackFocusCell(bool b = true) { m_bTrackFocusCell = b; }
    bool GetTrackFocusCell() const { return m_bTrackFocusCell; }
    void SetFrameFocusCell(bool b = true) { m_bFrameFocus = b; }
    bool GetFrameFocusCell() const { return m_bFrameFocus; }
    void SetAutoSizeStyle(unsigned nStyle = GVS_BOTH) { m_nAutoSizeColumnStyle = nStyle; }
    void SetHandleTabKey(bool b = true) { m_bHandleTabKey = b; }
    void SetHiddenColUnhide(bool b = true) { m_bHiddenColUnhide = b; }
    void SetHiddenRowUnhide(bool b = true) { m_bHiddenRowUnhide = b; }
    void EnableHiddenColUnhide(bool b = true) { m_bAllowColHide = b; }
    void EnableHiddenRowUnhide(bool b = true) { m_bAllowRowHide = b; }
    // Images that cells show by index (GetImage); empty: no images.
    void SetImageList(const QList<QPixmap>& images) { m_ImageList = images; }
    const QList<QPixmap>& GetImageList() const { return m_ImageList; }
    // Wheel lines per notch; -1 scrolls by pages.
    void SetWheelScrollLines(int n) { m_nRowsPerWheelNotch = n; }
    // Whether printed cells keep their colours and backgrounds.
    void SetShadedPrintOut(bool b = true) { m_bShadedPrintOut = b; }
    bool GetShadedPrintOut() const { return m_bShadedPrintOut; }
    int GetWheelScrollLines() const { return m_nRowsPerWheelNotch; }

    // System colours the default cells start with; the widget sets them from its palette.
    struct SystemColours {
        QColor windowText{Qt::black}, window{Qt::white}, buttonFace{0xF0, 0xF0, 0xF0},
            buttonShadow{0xA0, 0xA0, 0xA0};
        QColor highlight{0x33, 0x99, 0xFF}, highlightText{Qt::white};
        QColor light{Qt::white}, shadow{0x69, 0x69, 0x69}, darkShadow{Qt::black};
    };
    void SetSystemColours(const SystemColours& colours);
    const SystemColours& GetSystemColours() const { return m_SysColours; }

    // --- Sizes ------------------------------------------------------------------------------------
    int GetRowHeight(int nRow) const;
    int GetColumnWidth(int nCol) const;
    bool SetRowHeight(int nRow, int height);
    bool SetColumnWidth(int nCol, int width);
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    int GetVirtualHeight() const;
    int GetVirtualWidth() const;
    bool AutoSizeColumn(int nCol, unsigned nStyle = 0, bool bResetScroll = true);
    bool AutoSizeRow(int nRow, bool bResetScroll = true);
    QSize GetTextExtent(int nRow, int nCol, const QString& text) const;

    // --- View: client area, scroll positions and the visible part ---------------------------------
    // The area the grid has (viewport plus any shown scroll bars) and the thickness of a scroll bar.
    void SetClientArea(QSize size, int nScrollBarWidth, int nScrollBarHeight);
    QSize GetClientSize() const { return m_ClientSize; } // the viewport: area less shown bars
    bool IsHorzScrollBarShown() const { return m_bHorzShown; }
    bool IsVertScrollBarShown() const { return m_bVertShown; }
    // The largest scroll position of a bar (0 when the bar is hidden).
    int GetScrollLimit(bool bHorz) const { return bHorz ? m_nHScrollMax : m_nVScrollMax; }
    // The page (visible non-fixed extent) of a bar.
    int GetScrollPage(bool bHorz) const;
    virtual void ResetScrollBars();
    int GetScrollPos32(bool bHorz) const { return bHorz ? m_nHScrollPos : m_nVScrollPos; }
    bool SetScrollPos32(bool bHorz, int nPos);
    // Carries out a scroll action (SB_...); true when the position changed. nTrackPos serves
    // SB_THUMBTRACK and SB_THUMBPOSITION.
    virtual bool Scroll(bool bHorz, int nCode, int nTrackPos = 0);
    // The position a scroll action would lead to, without taking it.
    int ScrollTarget(bool bHorz, int nCode, int nTrackPos = 0) const;
    CCellPos GetTopleftNonFixedCell(bool bForce = false) const;
    CCellRange GetVisibleNonFixedCellRange(QRect* pRect = nullptr, bool bForce = false) const;

    bool GetCellOrigin(int nRow, int nCol, QPoint* p) const;
    bool GetCellRect(int nRow, int nCol, QRect* pRect) const;
    bool GetCellRect(const CCellPos& cell, QRect* pRect) const {
        return GetCellRect(cell.row, cell.col, pRect);
    }
    bool GetCellRangeRect(const CCellRange& range, QRect* pRect) const;
    CCellPos GetCellFromPt(QPoint point, bool bAllowFixedCellCheck = true) const;
    QPoint GetPointClicked(int nRow, int nCol, QPoint point) const;
    bool IsCellVisible(int nRow, int nCol) const;
    bool IsCellVisible(const CCellPos& cell) const { return IsCellVisible(cell.row, cell.col); }
    // Scrolls by lines until the cell is visible.
    virtual void EnsureVisible(int nRow, int nCol);
    void EnsureVisible(const CCellPos& cell) { EnsureVisible(cell.row, cell.col); }
    // Whether a viewport point lies on a row or column divider of the fixed cells.
    bool MouseOverRowResizeArea(QPoint point) const;
    bool MouseOverColumnResizeArea(QPoint point) const;

    // --- Selection and focus ----------------------------------------------------------------------
    bool IsCellSelected(int nRow, int nCol) const;
    bool IsCellSelected(const CCellPos& cell) const { return IsCellSelected(cell.row, cell.col); }
    void SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool bForceRepaint = false,
                          bool bSelectCells = true);
    void SetSelectedRange(const CCellRange& range, bool bForceRepaint = false, bool bSelectCells = true) {
        SetSelectedRange(range.nMinRow, range.nMinCol, range.nMaxRow, range.nMaxCol, bForceRepaint,
                         bSelectCells);
    }
    void SelectAllCells();
    void SelectColumns(CCellPos cell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectRows(CCellPos cell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectCells(CCellPos cell, bool bForceRedraw = false, bool bSelectCells = true);
    void OnSelecting(const CCellPos& cell);
    void ResetSelectedRange();
    CCellRange GetSelectedCellRange() const;
    int GetSelectedCount() const { return int(m_SelectedCellMap.size()); }
    CCellPos SetFocusCell(int nRow, int nCol);
    CCellPos SetFocusCell(const CCellPos& cell) { return SetFocusCell(cell.row, cell.col); }
    CCellPos GetFocusCell() const { return m_idCurrentCell; }
    void SetSelectionStart(const CCellPos& cell) { m_SelectionStartCell = cell; }
    CCellPos GetSelectionStart() const { return m_SelectionStartCell; }
    int GetMouseMode() const { return m_MouseMode; }
    void SetMouseMode(int nMode) { m_MouseMode = nMode; }
    // Keeps the current selection so that the next selection adds to it (Ctrl held).
    void KeepSelectionForExtend(bool bKeep);

    // --- Row editing, merging, sorting ------------------------------------------------------------
    int InsertRow(const QString& strHeading, int nRow = -1);
    bool DeleteRow(int nRow);
    int AppendRow(int nNumberFromRow = -1, int nNumberColumn = -1);
    void NumberRows(int nStartRow, int nCol);
    void SetItemNumber(int nRow, int nCol, int nValue);
    bool SortItems(int nCol, bool bAscending, qintptr lParam = 0);
    bool SortItems(const GridCompareFunc& compare, int nCol, bool bAscending, qintptr lParam = 0);
    bool SortItems(const GridCompareFunc& compare, int nCol, bool bAscending, qintptr lParam, int nLow,
                   int nHigh);
    void SetCompareFunction(GridCompareFunc compare) { m_pfnCompare = std::move(compare); }
    void SetSortColumn(int nCol);
    int GetSortColumn() const { return m_nSortColumn; }
    bool GetSortAscending() const { return m_bAscending; }
    void MergeCells(const CCellRange& range, bool bMerge);
    void SetCellRangeBorder(const CCellRange& range, unsigned nStyle);
    // Line flags: the line along the top of row nRow in column nCol (nRow == row count: the bottom
    // edge), and the line along the left of column nCol in row nRow (nCol == column count: the right
    // edge). 0 no line; 1 to 4 a line of that width; more draws as 4.
    quint32 GetHorzEdge(int nRow, int nCol) const;
    quint32 GetVertEdge(int nRow, int nCol) const;
    bool SetHorzEdge(int nRow, int nCol, quint32 nFlag);
    bool SetVertEdge(int nRow, int nCol, quint32 nFlag);
    int HorzEdgeEntries() const { return int(m_HorzEdges.size()); }
    int VertEdgeEntries() const { return int(m_VertEdges.size()); }

    // --- Text form -------------------------------------------------------------------------------
    // The selection as text: a line per row (LF between lines), a Tab between the fields; unselected
    // cells of the range give empty fields, rows and columns of size 0 are left out, and line feeds in
    // cell texts are dropped. Empty when nothing is selected.
    QString GetSelectionText() const;
    // Splits a text of that form into lines of fields. A final empty field after the last Tab of a line
    // is not a field.
    static QList<QStringList> ParseGridText(const QString& text);
    // Writes a text of that form into the grid from a cell on: each field, trimmed, goes into the cell
    // at its line and field (rows and columns of size 0 are passed over) through the same path as a
    // typed text (validation, the end-edit veto, the modified mark); fixed and read-only cells are left
    // alone. Selects the pasted range (bSelectPastedCells) or clears the selection. False when the cell
    // is outside the grid or not editable.
    bool PasteTextToGrid(CCellPos cell, const QString& text, bool bSelectPastedCells = true);
    // Empties the editable selected cells through the typed-text path; fixed and read-only cells keep
    // their text. The cells written by the last paste are spared when bSparePasted is set.
    virtual void CutSelectedText(bool bSparePasted = false);
    // Stores a text in a cell as an edit would: an unchanged text does nothing; a text that fails
    // validation or that the parent refuses leaves the cell as it was. True when the text was stored.
    bool StoreEditedText(int nRow, int nCol, const QString& text);

    // --- Printing: settings and page layout --------------------------------------------------------
    // Margins in lines (header, footer, top, bottom, gap) and characters (left, right); a negative
    // value keeps that setting.
    void SetPrintMarginInfo(int nHeader, int nFooter, int nLeft, int nRight, int nTop, int nBottom, int nGap);
    void SetHeaderTitle(const QString& text) { m_strPrintTitle = text; }
    QString GetHeaderTitle() const { return m_strPrintTitle; }
    void SetHeaderRightText(const QString& text) { m_strPrintRight = text; }
    void SetFooterText(const QString& text) { m_strFooterLeft = text; }
    QString GetFooterText() const { return m_strFooterLeft; }
    void SetPrintPageNumbers(bool b) { m_bPrintPageNumbers = b; }
    void SetFirstPageNumber(int n) { m_nFirstPageNumber = n; }
    void SetHeaderFooterOnFirstPage(bool b) { m_bHeaderFooterOnFirst = b; }
    bool GetHeaderFooterOnFirstPage() const { return m_bHeaderFooterOnFirst; }
    // Paged printing: pages at screen scale, across and down, and the page-width marker on the screen.
    // Otherwise the whole width fits one page.
    void SetPagedPrinting(bool b) { m_bPagedPrinting = b; }
    bool GetPagedPrinting() const { return m_bPagedPrinting; }
    // Repeats the fixed rows and columns on every page.
    void SetPrintFixedOnEveryPage(bool b) { m_bPrintFixedOnEveryPage = b; }
    bool GetPrintFixedOnEveryPage() const { return m_bPrintFixedOnEveryPage; }

    // Lays the grid out on pages: the printable area of the printer in its pixels and its resolution,
    // the screen resolution, and the printer font's character size (in screen pixels). Returns the page
    // count.
    int LayOutPages(QSize printerPixels, int nPrinterDpi, int nScreenDpi, QSize charSize);
    int GetPageCount() const { return m_nPageCount; }
    int GetPagesAcross() const { return m_nPagesAcross; }
    int GetPagesDown() const { return m_nPageCount / std::max(1, m_nPagesAcross); }
    int GetPageWidth() const { return m_nPageWidth; }
    int GetPaperHeight() const { return m_nPaperHeight; }
    int GetPageHeight() const { return m_nPageHeight; }
    // The width of a page's columns; 0 until a print job has laid out pages.
    int GetPageContentWidth() const { return m_nPageContentWidth; }
    // The first non-fixed row and column printed on a page (1-based).
    CCellPos PageOrigin(int nPage) const;
    // The rows (columns) of the body of a page: from its first one while they fit.
    int PageLastRow(int nFirstRow) const;
    int PageLastCol(int nFirstCol) const;
    // The texts of a page's header and footer.
    QString PageFooterText(int nPage) const;
    // The first non-fixed column the page-width marker stands before (the column count when none).
    int PageMarkerColumn() const;

    // --- Notifications and hooks the widget provides ---------------------------------------------
    // Sends a notification to whoever listens; the answer (0 when nobody does).
    virtual long SendNotify(int nRow, int nCol, int nCode);
    virtual void InvalidateAll() {}
    virtual bool InvalidateCellRect(int nRow, int nCol);
    virtual bool InvalidateCellRect(const CCellRange& range);
    // Draws one cell now (the widget schedules a repaint of it).
    virtual bool RedrawCell(int nRow, int nCol);
    // Opens the in-place editor of a cell; the editor object or nullptr.
    virtual QObject* CreateInPlaceEditor(int nRow, int nCol, QRect rect, quint32 nFormat, const QString& text,
                                         unsigned nFirstChar);
    // Reports a failure message by string id (the widget shows it).
    virtual void ReportError(unsigned nStringId);
    // The font all cells fall back to when their default cell has none.
    virtual QFont GetGridFont() const;

    // End-of-edit protocol: stores an edited text (kept when it is unchanged, validated, not vetoed)
    // and ends the cell's edit.
    virtual void OnEndEditCell(int nRow, int nCol, const QString& text);
    virtual bool ValidateEdit(int nRow, int nCol, const QString& text);

protected:
    // Marks the rows (bRows) or columns [nFrom, nTo) fixed, or takes the mark off; a cell that gains or
    // loses its fixed look drops its own colours.
    void SetFixedBand(bool bRows, int nFrom, int nTo, bool bFixed);
    // Selects and focuses the row's first non-fixed cell, scrolled into view, with the notifications of a
    // click there: where a row just inserted or deleted leaves the user.
    void SelectRowStart(int nRow);
    void RedrawHeadings(const CCellPos& cell, const CCellPos& other);
    // A line step: the new scroll position of a line up / line down.
    int LineStep(bool bHorz, bool bForward, int nPos) const;
    void SortRange(const GridCompareFunc& compare, int nCol, bool bAscending, qintptr lParam, int nLow,
                   int nHigh);
    void SwapRows(int a, int b);
    static quint64 SelectionKey(int nRow, int nCol) { return (quint64(quint32(nCol)) << 32) | quint32(nRow); }

    // Cells
    std::vector<std::vector<std::unique_ptr<CGridCellBase>>> m_RowData;
    std::vector<int> m_arRowHeights;
    std::vector<int> m_arColWidths;
    std::vector<std::vector<quint32>> m_HorzEdges; // rows + 1 entries of (columns) flags
    std::vector<std::vector<quint32>> m_VertEdges; // rows entries of (columns + 1) flags
    int m_nRows = 0, m_nFixedRows = 0, m_nCols = 0, m_nFixedCols = 0;
    GridCellFactory m_CellFactory;
    std::unique_ptr<CGridDefaultCell> m_cellDefault, m_cellFixedColDef, m_cellFixedRowDef,
        m_cellFixedRowColDef;
    QList<QPixmap> m_ImageList;

    // Settings
    SystemColours m_SysColours;
    QColor m_crWindowColour{0xA0, 0xA0, 0xA0};
    QColor m_crGridLineColour{0xC0, 0xC0, 0xC0};
    int m_nGridLines = GVL_BOTH;
    bool m_bEditable = true;
    bool m_bModified = false;
    bool m_bListMode = false;
    bool m_bSingleRowSelection = false;
    bool m_bSingleColSelection = false;
    bool m_bAllowDraw = true;
    bool m_bEnableSelection = true;
    bool m_bFixedColumnSelection = true;
    bool m_bFixedRowSelection = true;
    bool m_bSortOnClick = false;
    bool m_bHandleTabKey = true;
    bool m_bTitleTips = true;
    bool m_bHiddenColUnhide = true;
    bool m_bHiddenRowUnhide = true;
    bool m_bAllowColHide = true;
    bool m_bAllowRowHide = true;
    bool m_bTrackFocusCell = true;
    bool m_bFrameFocus = true;
    unsigned m_nAutoSizeColumnStyle = GVS_BOTH;
    bool m_bAllowRowResize = true;
    bool m_bAllowColumnResize = true;
    int m_nResizeCaptureRange = 3;
    int m_nRowsPerWheelNotch = 3;
    bool m_bShadedPrintOut = true;

    // View
    QSize m_AreaSize;
    int m_nBarWidth = 0, m_nBarHeight = 0;
    QSize m_ClientSize;
    bool m_bHorzShown = false, m_bVertShown = false;
    int m_nHScrollPos = 0, m_nVScrollPos = 0;
    int m_nHScrollMax = 0, m_nVScrollMax = 0;
    mutable CCellPos m_idTopLeftCell;
    mutable bool m_bTopLeftValid = false;

    // Selection and focus
    int m_MouseMode = MOUSE_NOTHING;
    CCellPos m_LeftClickDownCell, m_SelectionStartCell, m_idCurrentCell;
    QHash<quint64, CCellPos> m_SelectedCellMap, m_PrevSelectedCellMap;

    // Sorting
    bool m_bAscending = true;
    int m_nSortColumn = -1;
    GridCompareFunc m_pfnCompare;

    // Cells written by the last paste (a move by drag and drop spares them when it cuts the source).
    QList<CCellPos> m_LastPasted;

    // Virtual mode
    bool m_bVirtualMode = false;
    GridCallback m_pfnCallback;
    qintptr m_lParam = 0;
    mutable std::unique_ptr<CGridCell> m_pVirtualCell;

    // Printing
    QString m_strPrintTitle, m_strPrintRight{QStringLiteral(" ")}, m_strFooterLeft;
    bool m_bPrintPageNumbers = true;
    int m_nFirstPageNumber = 1;
    bool m_bHeaderFooterOnFirst = true;
    bool m_bPagedPrinting = true;
    bool m_bPrintFixedOnEveryPage = false;
    int m_nHeaderHeight = 6, m_nFooterHeight = 5, m_nLeftMargin = 16, m_nRightMargin = 4, m_nTopMargin = 2,
        m_nBottomMargin = 2, m_nGap = 1;
    QSize m_CharSize;
    int m_nPageWidth = 0, m_nPaperHeight = 0, m_nPageHeight = 0, m_nPageContentWidth = 0;
    int m_nPageCount = 0, m_nPagesAcross = 1;
};
