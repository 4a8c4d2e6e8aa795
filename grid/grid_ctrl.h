// CGridCtrl: the studio's spreadsheet-like table widget. It shows the cells of its CGridCore (rows and
// columns with fixed heading rows and columns that do not scroll) in a scroll area, and answers the
// mouse (selection, heading clicks, dragging dividers, in-place editing), the keyboard, the wheel and its
// scroll bars. Its notifications arrive as the signal GridNotify; a slot that writes a negative value to
// *pResult refuses a GVN_BEGINLABELEDIT (no edit starts) or a GVN_ENDLABELEDIT (the old text comes back).
//
// A dialog that uses the grid sets it up and reads it back only; see docs/architecture.md ("Grid
// control") for the set-up of the state-text dialogs.
#pragma once

#include "grid_core.h"
#include "grid_edit_box.h"
#include "grid_tip_wnd.h"

#include <QAbstractScrollArea>
#include <QPointer>

class QMimeData;
class QPrinter;

class CGridCtrl : public QAbstractScrollArea, public CGridCore {
    Q_OBJECT
public:
    explicit CGridCtrl(QWidget* pParent = nullptr);
    CGridCtrl(int nRows, int nCols, int nFixedRows, int nFixedCols, QWidget* pParent = nullptr);
    ~CGridCtrl() override;

    // --- Editing --------------------------------------------------------------------------------
    // Starts the in-place editor of a cell: nChar is the typed character, GVK_LBUTTON for the mouse and
    // F2, or the key that ended the previous edit.
    virtual void OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar);
    // Ends a running edit now, storing its text. A dialog calls it before it reads the grid on OK.
    virtual void EndEditing();
    bool IsEditing() const { return m_pEditor != nullptr; }
    // The running text editor, or nullptr (also while an editor of another kind runs).
    CGridEditBox* GetEditor() const { return qobject_cast<CGridEditBox*>(m_pEditor.data()); }
    QWidget* GetActiveEditor() const { return m_pEditor.data(); }
    // Cells with editors of their own register them here (EndEditing then ends them) and report
    // their end through OnEditorEnded, or EditorClosed when they end without a text.
    void SetActiveEditor(QWidget* pEditor);
    void EditorClosed(QWidget* pEditor);
    // Reached by the editor when it ends: stores the text; Tab or an arrow or page key moves on and
    // opens the next cell's editor by a queued call.
    void OnEditorEnded(int nRow, int nCol, const QString& text, unsigned nLastKey, bool bShift);

    // --- Clipboard ------------------------------------------------------------------------------
    virtual void OnEditCopy();
    virtual void OnEditSelectAll();
    virtual void OnEditCut();
    virtual void OnEditPaste();
    bool CanCopy() const { return GetSelectedCount() > 0; }
    bool CanCut() const;
    bool CanPaste() const;
    // Where a paste goes: the first cell of the selection, else the focus cell, else the top-left
    // non-fixed cell.
    CCellPos PasteTarget() const;

    // --- Drag and drop (off by default) -------------------------------------------------------------
    void SetDragAndDrop(bool bAllow = true);
    bool GetDragAndDrop() const { return m_bAllowDragAndDrop; }
    // Drags the selection's text; a move empties the source cells the drop did not write.
    virtual void OnBeginDrag();
    CCellPos GetLastDragOverCell() const { return m_LastDragOverCell; }
    bool CanSelectAll() const { return m_bEnableSelection; }

    // --- Heading clicks -------------------------------------------------------------------------
    virtual void OnFixedRowClick(CCellPos& cell);
    virtual void OnFixedColumnClick(CCellPos& cell);

    // --- Drawing --------------------------------------------------------------------------------
    virtual bool OnDraw(QPainter* pDC, const QRect& clip);
    void FillBackground(QPainter* pDC, const QRect& clip);

    // --- Printing -------------------------------------------------------------------------------
    // Prints every page to a printer (a PDF file in tests); false when the printer cannot be opened.
    bool Print(QPrinter* pPrinter);
    // Lays out the pages for a printer; returns the page count.
    virtual int OnBeginPrinting(QPainter* pDC, QPrinter* pPrinter);
    virtual void OnPrint(QPainter* pDC, QPrinter* pPrinter, int nPage);
    virtual void OnEndPrinting(QPainter* pDC, QPrinter* pPrinter);
    virtual void PrintHeader(QPainter* pDC, const QRect& rect);
    virtual void PrintFooter(QPainter* pDC, const QRect& rect, int nPage);
    // Prints a block of cells with their edge lines from a point of the page on.
    void PrintCellBlock(QPainter* pDC, int nFirstRow, int nLastRow, int nFirstCol, int nLastCol,
                        QPoint origin);
    QFont PrinterFont() const;

    // --- Core hooks -----------------------------------------------------------------------------
    long SendNotify(int nRow, int nCol, int nCode) override;
    long SendDispInfo(NMGRIDDISPINFO* pInfo) override;
    void SendCacheHint(const CCellRange& range) override;
    void InvalidateAll() override;
    bool InvalidateCellRect(int nRow, int nCol) override;
    bool InvalidateCellRect(const CCellRange& range) override;
    bool RedrawCell(int nRow, int nCol) override;
    void ResetScrollBars() override;
    bool Scroll(bool bHorz, int nCode, int nTrackPos = 0) override;
    QObject* CreateInPlaceEditor(int nRow, int nCol, QRect rect, quint32 nFormat, const QString& text,
                                 unsigned nFirstChar) override;
    void ReportError(unsigned nStringId) override;
    QFont GetGridFont() const override;

    QSize sizeHint() const override;

signals:
    // Every notification of the grid (codes GVN_...). Connect directly to answer through *pResult.
    void GridNotify(int nRow, int nCol, int nCode, long* pResult);
    // Virtual mode: a record to fill (GVN_GETDISPINFO) or an edited text (GVN_ENDLABELEDIT); connect
    // directly.
    void GridDispInfo(NMGRIDDISPINFO* pInfo, long* pResult);
    // Virtual mode: the range about to be drawn or copied, (-1, -1, -1, -1) when done.
    void GridCacheHint(const CCellRange& range);
    // After a left-button release on a cell (queued).
    void GridCommand();

protected:
    // Pieces of OnDraw: the edge lines of the visible non-fixed cells, and the line where the first
    // printed page's columns end (down to nBottom).
    void DrawEdgeLines(QPainter* pDC, const CCellRange& visible);
    void DrawPageMarker(QPainter* pDC, int nBottom);
    // The next shown row or column in a direction (nStep 1 or -1) for the arrow and Tab keys; -1 when none.
    int NextShownRow(int nRow, int nStep) const;
    int NextShownColumn(int nCol, int nStep) const;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    bool event(QEvent* pEvent) override;
    bool viewportEvent(QEvent* pEvent) override;
    void scrollContentsBy(int, int) override {}
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    // The answer to a drag over a point, drop-highlighting the cell it would go to.
    Qt::DropAction DragOverAction(const QMimeData* pData, QPoint point, Qt::KeyboardModifiers mods);
    void SetDropHighlight(const CCellPos& cell);

    // The navigation keys of the key table; false for keys it does not know.
    bool HandleNavigationKey(int nKey, Qt::KeyboardModifiers modifiers);
    void OnScrollAction(bool bHorz, int nAction);
    void SyncScrollBars();
    void UpdateCursor(int nMode);
    // Shows the cell's whole text over it when it does not fit (title tips on).
    void ShowTitleTip(const CCellPos& cell);
    void HideTitleTip();
    bool PointInCellText(const CCellPos& cell, QPoint point);
    // Finds the column (row) a divider drag or double click at point acts on; -1 for none.
    int DividerColumn(QPoint point) const;
    int DividerRow(QPoint point) const;

    // The cell whose editor runs, wherever it is now; (-1, -1) when none.
    CCellPos FindEditingCell() const;
    // The line editor of the running editor, for cut, copy and paste; nullptr when it has none.
    QLineEdit* EditorLine() const;

    QPointer<QWidget> m_pEditor;
    bool m_bLMouseButtonDown = false;
    QPoint m_LeftClickDownPoint, m_LastMousePoint;
    int m_nSizingIndex = -1;
    int m_nWheelAccumulator = 0;
    bool m_bSyncingBars = false;
    bool m_bAllowDragAndDrop = false;
    CCellPos m_LastDragOverCell;
    QPointer<CGridTipWnd> m_pTitleTip; // a child of the viewport
};
