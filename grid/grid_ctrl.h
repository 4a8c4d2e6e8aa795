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

#include <QAbstractScrollArea>
#include <QPointer>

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
    CGridEditBox* GetEditor() const { return m_pEditor; }
    // Reached by the editor when it ends: stores the text; Tab or an arrow or page key moves on and
    // opens the next cell's editor by a queued call.
    void OnEditorEnded(int nRow, int nCol, const QString& text, unsigned nLastKey, bool bShift);

    // --- Clipboard ------------------------------------------------------------------------------
    virtual void OnEditCopy();
    virtual void OnEditSelectAll();
    virtual void CutSelectedText();
    bool CanCopy() const { return GetSelectedCount() > 0; }
    bool CanSelectAll() const { return m_bEnableSelection; }

    // --- Heading clicks -------------------------------------------------------------------------
    virtual void OnFixedRowClick(CCellPos& cell);
    virtual void OnFixedColumnClick(CCellPos& cell);

    // --- Drawing --------------------------------------------------------------------------------
    virtual bool OnDraw(QPainter* pDC, const QRect& clip);
    void FillBackground(QPainter* pDC, const QRect& clip);

    // --- Core hooks -----------------------------------------------------------------------------
    long SendNotify(int nRow, int nCol, int nCode) override;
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
    // After a left-button release on a cell (queued).
    void GridCommand();

protected:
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

    // The navigation keys of the key table; false for keys it does not know.
    bool HandleNavigationKey(int nKey, Qt::KeyboardModifiers modifiers);
    void OnScrollAction(bool bHorz, int nAction);
    void SyncScrollBars();
    void UpdateCursor(int nMode);
    void ShowTitleTip(const CCellPos& cell);
    bool PointInCellText(const CCellPos& cell, QPoint point);
    // Finds the column (row) a divider drag or double click at point acts on; -1 for none.
    int DividerColumn(QPoint point) const;
    int DividerRow(QPoint point) const;

    QPointer<CGridEditBox> m_pEditor;
    bool m_bLMouseButtonDown = false;
    QPoint m_LeftClickDownPoint, m_LastMousePoint;
    int m_nSizingIndex = -1;
    int m_nWheelAccumulator = 0;
    bool m_bSyncingBars = false;
};
