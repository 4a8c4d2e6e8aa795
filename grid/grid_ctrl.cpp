/*
 * Joins the grid core to Qt: events from the viewport and scroll bars become calls on the core,
 * and the core's state is painted back. Nearly all mouse work turns on m_MouseMode: a press or
 * hover picks a mode, moves act on it, and the release finishes it and goes back to MOUSE_NOTHING.
 * The core holds the scroll position; SyncScrollBars copies it to the bars. OnEditCell asks a cell
 * to open an editor, m_pEditor tracks it, and OnEditorEnded takes the text back, moves the focus
 * and queues the next edit. Owners take part through signals, some of which carry an answer back.
 */
#include "grid_ctrl.h"

#include "grid_edit_box.h"
#include "string_table.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace {

// Reads the Active colour group whatever state the widget is in, so the grid keeps its colours
// when its window loses the focus.
CGridCore::SystemColours ColoursOf(const QPalette& pal) {
    CGridCore::SystemColours c;
    c.windowText = pal.color(QPalette::Active, QPalette::Text);
    c.window = pal.color(QPalette::Active, QPalette::Base);
    c.buttonFace = pal.color(QPalette::Active, QPalette::Button);
    c.buttonShadow = pal.color(QPalette::Active, QPalette::Dark);
    c.highlight = pal.color(QPalette::Active, QPalette::Highlight);
    c.highlightText = pal.color(QPalette::Active, QPalette::HighlightedText);
    c.light = pal.color(QPalette::Active, QPalette::Light);
    c.shadow = pal.color(QPalette::Active, QPalette::Mid);
    c.darkShadow = pal.color(QPalette::Active, QPalette::Shadow);
    return c;
}

// A line of a given width along x (horizontal) or y (vertical) at coordinate 'at', centred on it.
void FillLine(QPainter* p, bool bHorz, int at, int from, int to, int width, const QColor& clr) {
    // An empty or reversed span, or a width of 0, draws nothing.
    if (to <= from || width <= 0)
        return;
    // Integer halving puts the odd pixel of an even width before the centre: at 10, width 1 covers
    // pixel 10, width 2 covers 9 and 10, width 3 covers 9 to 11 and width 4 covers 8 to 11.
    const int start = at - width / 2;
    if (bHorz)
        p->fillRect(QRect(from, start, to - from, width), clr);
    else
        p->fillRect(QRect(start, from, width, to - from), clr);
}

} // namespace

CGridCtrl::CGridCtrl(QWidget* pParent) : CGridCtrl(0, 0, 0, 0, pParent) {}

// Colours and default fonts are in place before any rows or columns exist. The totals are set
// before the fixed counts because fixed rows and columns are the first ones within those totals,
// not extra ones.
CGridCtrl::CGridCtrl(int nRows, int nCols, int nFixedRows, int nFixedCols, QWidget* pParent)
    : QAbstractScrollArea(pParent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    // Without tracking, Qt reports moves only while a button is held, and the hover part of
    // mouseMoveEvent (divider cursors, title tips) would not run.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // Tells Qt not to clear the viewport before a paint. Whatever is not painted may show old
    // pixels, so FillBackground has to cover the clip before the cells are drawn.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_nRowsPerWheelNotch = QApplication::wheelScrollLines();
    SetSystemColours(ColoursOf(palette()));
    const QFont f = font();
    // There are four default cells, picked by two flags: in a fixed row, in a fixed column. All
    // four need the font.
    for (bool r : {false, true})
        for (bool c : {false, true})
            GetDefaultCell(r, c)->SetFont(&f);
    for (QScrollBar* pBar : {horizontalScrollBar(), verticalScrollBar()}) {
        const bool bHorz = pBar == horizontalScrollBar();
        // Qt emits actionTriggered after moving the slider but before the value follows, so
        // OnScrollAction can still correct the position.
        connect(pBar, &QScrollBar::actionTriggered, this,
                [this, bHorz](int action) { OnScrollAction(bHorz, action); });
        // The final value of the bar reaches the core here. Values that SyncScrollBars sets are
        // skipped, since they came from the core in the first place.
        connect(pBar, &QScrollBar::valueChanged, this, [this, bHorz](int value) {
            if (m_bSyncingBars)
                return;
            if (value != GetScrollPos32(bHorz)) {
                SetScrollPos32(bHorz, value);
                InvalidateAll();
            }
        });
    }
    // The bars start hidden and Qt's own as-needed rule is not used: SyncScrollBars shows each bar
    // when the core says so.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pTitleTip = new CGridTipWnd(viewport());
    SetRowCount(nRows);
    SetColumnCount(nCols);
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);
    // Cleared last, after the calls that set the size, so that a newly built grid counts as
    // unmodified.
    m_bModified = false;
}

CGridCtrl::~CGridCtrl() {
    // The editor must not report to a grid that is going away.
    if (m_pEditor) {
        if (auto* pEditor = dynamic_cast<IGridEditor*>(m_pEditor.data()))
            pEditor->CloseEditor();
        // The pointer is read again after CloseEditor. If the editor has reported through
        // EditorClosed by then, it is null, and deleting null does nothing.
        delete m_pEditor.data();
    }
}

QSize CGridCtrl::sizeHint() const {
    return {400, 250};
}

QFont CGridCtrl::GetGridFont() const {
    return font();
}

// ---------------------------------------------------------------------------------------------------
// Core hooks

long CGridCtrl::SendNotify(int nRow, int nCol, int nCode) {
    // Listeners answer by writing through a pointer to this local, so they must be connected
    // directly: a queued slot would run after the local is gone. With no listener the answer is 0.
    // OnEditCell takes a negative answer as a refusal.
    long result = 0;
    emit GridNotify(nRow, nCol, nCode, &result);
    return result;
}

// Answers come back as in SendNotify. The structure belongs to the caller and is to be used only
// during the call; OnEditorEnded passes one from its stack.
long CGridCtrl::SendDispInfo(NMGRIDDISPINFO* pInfo) {
    long result = 0;
    emit GridDispInfo(pInfo, &result);
    return result;
}

void CGridCtrl::SendCacheHint(const CCellRange& range) {
    emit GridCacheHint(range);
}

void CGridCtrl::InvalidateAll() {
    // update() only queues a repaint, so several calls within one handler end in a single
    // paintEvent.
    if (viewport())
        viewport()->update();
}

bool CGridCtrl::InvalidateCellRect(int nRow, int nCol) {
    QRect rect;
    if (!m_bAllowDraw || !IsValid(nRow, nCol) || !IsCellVisible(nRow, nCol) ||
        !GetCellRect(nRow, nCol, &rect))
        return false;
    // The extra pixel on the right and at the bottom takes in edge lines, which can reach one
    // pixel past the cell (see DrawEdgeLines).
    viewport()->update(rect.adjusted(0, 0, 1, 1));
    return true;
}

bool CGridCtrl::InvalidateCellRect(const CCellRange& range) {
    if (!m_bAllowDraw || !IsValid(range))
        return false;
    // Cut to the non-fixed cells now in view, so that a huge range does not ask for a rectangle
    // far larger than the window.
    const CCellRange visible = range.Intersect(GetVisibleNonFixedCellRange());
    QRect rect;
    if (!GetCellRangeRect(visible, &rect))
        return false;
    viewport()->update(rect.adjusted(-1, -1, 1, 1));
    return true;
}

bool CGridCtrl::RedrawCell(int nRow, int nCol) {
    if (!m_bAllowDraw)
        return false;
    // Merged ranges and edge lines may cross the cell: repaint the whole view, which is cheap.
    InvalidateAll();
    // The repaint is requested even for a position outside the grid; the result only says whether
    // the position was valid.
    return IsValid(nRow, nCol);
}

// The core works out limits and positions first, then the bars copy them. The other order would
// show the old values.
void CGridCtrl::ResetScrollBars() {
    CGridCore::ResetScrollBars();
    SyncScrollBars();
}

bool CGridCtrl::Scroll(bool bHorz, int nCode, int nTrackPos) {
    const bool bChanged = CGridCore::Scroll(bHorz, nCode, nTrackPos);
    if (bChanged)
        SyncScrollBars();
    return bChanged;
}

void CGridCtrl::SyncScrollBars() {
    if (!horizontalScrollBar())
        return;
    // Keeps the valueChanged handler out while the bars are half updated. With a bar at 500 and a
    // new limit of 300, setRange alone moves the value to 300 and emits the signal, which would
    // otherwise overwrite the core's position before setValue is reached.
    m_bSyncingBars = true;
    setHorizontalScrollBarPolicy(IsHorzScrollBarShown() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(IsVertScrollBarShown() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    for (bool bHorz : {true, false}) {
        QScrollBar* pBar = bHorz ? horizontalScrollBar() : verticalScrollBar();
        pBar->setRange(0, GetScrollLimit(bHorz));
        // Steps are kept at 1 or more, so that a bar still moves when the page or the default cell
        // has size 0.
        pBar->setPageStep(std::max(1, GetScrollPage(bHorz)));
        pBar->setSingleStep(bHorz ? std::max(1, m_cellDefault->GetWidth())
                                  : std::max(1, m_cellDefault->GetHeight()));
        // Comes after setRange, because QScrollBar limits a value to the range it has at that
        // moment.
        pBar->setValue(GetScrollPos32(bHorz));
    }
    m_bSyncingBars = false;
}

// Handles a user action on a bar. The editor is ended and the tip hidden first, as both lie over a
// cell that is about to move. The action becomes an SB_ code, the same set for both directions, so
// SB_LINEDOWN also means one column to the right. The resulting position reaches the core through
// valueChanged.
void CGridCtrl::OnScrollAction(bool bHorz, int nAction) {
    EndEditing();
    HideTitleTip();
    QScrollBar* pBar = bHorz ? horizontalScrollBar() : verticalScrollBar();
    int nCode;
    switch (nAction) {
    case QAbstractSlider::SliderSingleStepAdd:
        nCode = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        nCode = SB_LINEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        nCode = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        nCode = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderToMinimum:
        nCode = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        nCode = SB_BOTTOM;
        break;
    case QAbstractSlider::SliderMove:
        nCode = SB_THUMBTRACK;
        break;
    default:
        return;
    }
    // The bar has already moved its slider by its own step; put it where the grid's step leads.
    pBar->setSliderPosition(ScrollTarget(bHorz, nCode, pBar->sliderPosition()));
}

QObject* CGridCtrl::CreateInPlaceEditor(int nRow, int nCol, QRect rect, quint32 nFormat, const QString& text,
                                        unsigned nFirstChar) {
    Qt::Alignment alignment = Qt::AlignLeft;
    // Right is tested before centre, so it wins if both flags are set; with neither flag the text
    // goes to the left.
    if (nFormat & DT_RIGHT)
        alignment = Qt::AlignRight;
    else if (nFormat & DT_CENTER)
        alignment = Qt::AlignHCenter;
    // Stored here so that EndEditing, EditorLine and the destructor can reach the open editor.
    m_pEditor = new CGridEditBox(this, rect, alignment, nRow, nCol, text, nFirstChar);
    return m_pEditor.data();
}

void CGridCtrl::ReportError(unsigned nStringId) {
    // The message box runs its own event loop, so paints and timers can reach the grid before this
    // returns.
    QMessageBox::warning(this, QApplication::applicationDisplayName(), LoadString(nStringId));
}

// ---------------------------------------------------------------------------------------------------
// Drawing

void CGridCtrl::paintEvent(QPaintEvent* pEvent) {
    QPainter painter(viewport());
    OnDraw(&painter, pEvent->rect());
}

void CGridCtrl::FillBackground(QPainter* pDC, const QRect& clip) {
    const int F = GetFixedColumnWidth(), H = GetFixedRowHeight();
    QRect visible;
    GetVisibleNonFixedCellRange(&visible);
    // cr and cb lie one past the last pixel. QRect::right() and bottom() would give the last pixel
    // itself, one less, hence the sum of start and size.
    const int cl = clip.left(), ct = clip.top(), cr = clip.left() + clip.width(),
              cb = clip.top() + clip.height();
    // Width and height are used as coordinates here: the x and y at which the cells end, measured
    // from the view's top left corner with the fixed part included.
    const int vr = visible.width(), vb = visible.height();
    auto colour = [this](bool r, bool c) {
        const CGridDefaultCell* pCell = GetDefaultCell(r, c);
        // A default cell without a colour of its own falls back to the system colours: the button
        // face if it is fixed in either direction, the window colour if not.
        return pCell->GetBackClr().value_or(r || c ? m_SysColours.buttonFace : m_SysColours.window);
    };
    auto fill = [pDC](int l, int t, int r, int b, const QColor& clr) {
        if (r > l && b > t)
            pDC->fillRect(QRect(l, t, r - l, b - t), clr);
    };
    if (cl < F && ct < H)
        fill(cl, ct, F, H, colour(true, true));
    if (cl < F && ct < vb)
        fill(cl, std::max(ct, H), F, vb, colour(false, true));
    if (ct < H && F < cr && cl < vr)
        fill(F - 1, ct, vr, H, colour(true, false));
    const int il = std::max({cl, F, 0}), it = std::max({ct, H, 0}), ir = std::min(cr, vr),
              ib = std::min(cb, vb);
    fill(il, it, ir, ib, colour(false, false));
    // The strip right of the cells takes the full height of the clip, and the strip below them
    // stops at vr, so the two do not overlap in the bottom right corner.
    if (vr < cr)
        fill(vr, ct, cr, cb, m_crWindowColour);
    if (vb < cb && cl < vr)
        fill(cl, vb, vr, cb, m_crWindowColour);
}

// Paints in layers: background, corner cells, fixed columns, fixed rows, other cells, edge lines,
// page marker, divider band. Later layers cover earlier ones, so the order matters. Returns false
// without painting while drawing is switched off.
bool CGridCtrl::OnDraw(QPainter* pDC, const QRect& clip) {
    if (!m_bAllowDraw)
        return false;
    FillBackground(pDC, clip);
    const int nFixedRowHeight = GetFixedRowHeight(), nFixedColWidth = GetFixedColumnWidth();
    QRect visibleRect;
    const CCellRange visible = GetVisibleNonFixedCellRange(&visibleRect);
    // The owner learns which cells are coming before the first GetCell of this pass, so it can
    // fetch them together.
    if (m_bVirtualMode)
        SendCacheHint(visible);
    // These are the last pixels inside the clip, so tests against them use the last pixel of a
    // cell too: a row at y 40 with height 20 ends at 59 and is skipped when the clip starts at 60.
    const int clipBottom = clip.bottom(), clipRight = clip.right();

    auto drawCell = [&](int row, int col, const QRect& rect) {
        CGridCellBase* pCell = GetCell(row, col);
        if (!pCell)
            return;
        // The position is set on each draw, so that Draw does not work with coordinates from an
        // earlier place in the grid.
        pCell->SetCoords(row, col);
        pCell->Draw(pDC, row, col, rect, false);
    };

    // Corner cells.
    int y = 0;
    for (int row = 0; row < m_nFixedRows; ++row) {
        const int h = m_arRowHeights[row];
        if (h == 0)
            continue;
        int x = 0;
        for (int col = 0; col < m_nFixedCols; ++col) {
            const int w = m_arColWidths[col];
            if (w == 0)
                continue;
            drawCell(row, col, QRect(x, y, w, h));
            x += w;
        }
        y += h;
    }
    // The cells of rows [nRowFrom, nRowTo] by columns [nColFrom, nColTo], laid out from (nLeft0, nTop0),
    // that meet the clip; hidden rows and columns take no room.
    auto drawBlock = [&](int nRowFrom, int nRowTo, int nTop0, int nColFrom, int nColTo, int nLeft0) {
        // nTop moves on even for rows above the clip, since the place of each row follows from the
        // sizes of those before it. The loop can stop at the first row that starts below the clip.
        int nTop = nTop0;
        for (int row = nRowFrom; row <= nRowTo; ++row) {
            const int h = m_arRowHeights[row];
            if (h == 0)
                continue;
            if (nTop > clipBottom)
                break;
            if (nTop + h - 1 >= clip.top()) {
                int nLeft = nLeft0;
                for (int col = nColFrom; col <= nColTo; ++col) {
                    const int w = m_arColWidths[col];
                    if (w == 0)
                        continue;
                    if (nLeft > clipRight)
                        break;
                    if (nLeft + w - 1 >= clip.left())
                        drawCell(row, col, QRect(nLeft, nTop, w, h));
                    nLeft += w;
                }
            }
            nTop += h;
        }
    };
    // Fixed columns of the visible rows, then fixed rows of the visible columns.
    drawBlock(visible.nMinRow, visible.nMaxRow, nFixedRowHeight, 0, m_nFixedCols - 1, 0);
    drawBlock(0, m_nFixedRows - 1, 0, visible.nMinCol, visible.nMaxCol, nFixedColWidth);
    // Non-fixed cells; a merge owner is drawn over its whole range, merged-into cells not at all.
    y = nFixedRowHeight;
    for (int row = visible.nMinRow; row <= visible.nMaxRow; ++row) {
        const int h = m_arRowHeights[row];
        if (h == 0)
            continue;
        if (y > clipBottom)
            break;
        if (y + h - 1 >= clip.top()) {
            int x = nFixedColWidth;
            for (int col = visible.nMinCol; col <= visible.nMaxCol; ++col) {
                const int w = m_arColWidths[col];
                if (w == 0)
                    continue;
                if (x > clipRight)
                    break;
                CGridCellBase* pCell = GetCell(row, col);
                // The owner is drawn without the left clip test used for plain cells: its own
                // column may end before the clip while the merged range reaches into it.
                if (pCell && pCell->GetMergeState() == 1) {
                    QRect rect;
                    GetCellRect(row, col, &rect);
                    // Only the size comes from the merged rectangle; the position is the running x
                    // and y of this loop.
                    drawCell(row, col, QRect(x, y, rect.width(), rect.height()));
                } else if (pCell && pCell->GetMergeState() != 2 && x + w - 1 >= clip.left()) {
                    drawCell(row, col, QRect(x, y, w, h));
                }
                x += w;
            }
        }
        y += h;
    }

    // Drawn after the cells, whose backgrounds would otherwise cover the lines.
    DrawEdgeLines(pDC, visible);
    if (m_bPagedPrinting && m_nPageContentWidth > 0)
        DrawPageMarker(pDC, visibleRect.height());

    // A range of -1s names no cell and closes the pass that the first hint opened.
    if (m_bVirtualMode)
        SendCacheHint({-1, -1, -1, -1});

    // The band that follows a divider being dragged.
    if (m_MouseMode == MOUSE_SIZING_COL)
        pDC->fillRect(QRect(m_LastMousePoint.x() - 1, 0, 2, viewport()->height()), m_SysColours.windowText);
    else if (m_MouseMode == MOUSE_SIZING_ROW)
        pDC->fillRect(QRect(0, m_LastMousePoint.y() - 1, viewport()->width(), 2), m_SysColours.windowText);
    return true;
}

// The edge lines of the visible non-fixed cells.
void CGridCtrl::DrawEdgeLines(QPainter* pDC, const CCellRange& visible) {
    int y = GetFixedRowHeight();
    for (int row = visible.nMinRow; row <= visible.nMaxRow; ++row) {
        const int h = m_arRowHeights[row];
        if (h == 0)
            continue;
        int x = GetFixedColumnWidth();
        for (int col = visible.nMinCol; col <= visible.nMaxCol; ++col) {
            const int w = m_arColWidths[col];
            if (w == 0)
                continue;
            // Horizontal edges are indexed by the line above a row, so the line under row 2 is
            // m_HorzEdges[3], and the table needs one row more than the grid. The value is the
            // thickness: 0 means no line, and more than 4 is drawn as 4. A line of 4 centred on
            // the last pixel y + h - 1 covers y + h - 3 to y + h, one pixel into the next row.
            if (const quint32 flag = m_HorzEdges[row + 1][col])
                FillLine(pDC, true, y + h - 1, x, x + w, int(std::min<quint32>(flag, 4)), m_crGridLineColour);
            // The same scheme turned round: column col has its right edge at index col + 1.
            if (const quint32 flag = m_VertEdges[row][col + 1])
                FillLine(pDC, false, x + w - 1, y, y + h, int(std::min<quint32>(flag, 4)),
                         m_crGridLineColour);
            x += w;
        }
        y += h;
    }
}

// The page-width marker: where the first page's columns end, once a print job has laid out pages.
void CGridCtrl::DrawPageMarker(QPainter* pDC, int nBottom) {
    const int nFixedRowHeight = GetFixedRowHeight(), nFixedColWidth = GetFixedColumnWidth();
    const int marked = PageMarkerColumn();
    int x = nFixedColWidth;
    // Adds up the columns from the first scrolled-in one to the marked one. With the view starting
    // at column 3, the mark at 6 and widths of 50, the line stands 150 pixels right of the fixed
    // columns.
    for (int col = GetTopleftNonFixedCell().col; col < marked && col < m_nCols; ++col)
        x += m_arColWidths[col];
    // When the view is scrolled to the marked column or past it, nothing was added and no marker
    // is drawn.
    if (x > nFixedColWidth) {
        pDC->save();
        // A pen of width 0 is cosmetic: one pixel wide whatever the painter's scale.
        pDC->setPen(QPen(QColor(0, 255, 255), 0, Qt::DotLine));
        pDC->drawLine(x - 1, nFixedRowHeight, x - 1, nBottom);
        pDC->restore();
    }
}

// ---------------------------------------------------------------------------------------------------
// Size, fonts, colours

void CGridCtrl::resizeEvent(QResizeEvent* pEvent) {
    // The editor was placed for the old layout, so it is ended before the sizes change.
    EndEditing();
    QAbstractScrollArea::resizeEvent(pEvent);
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // contentsRect() leaves out the frame but still includes the room of the scroll bars. The core
    // gets that size plus the thickness of each bar and can decide which bars to show; the
    // viewport size would already depend on that decision.
    SetClientArea(contentsRect().size(), extent, extent);
}

void CGridCtrl::changeEvent(QEvent* pEvent) {
    QAbstractScrollArea::changeEvent(pEvent);
    // The new font goes to the default cells alone; fonts set on single cells are not touched
    // here.
    if (pEvent->type() == QEvent::FontChange) {
        const QFont f = font();
        for (bool r : {false, true})
            for (bool c : {false, true})
                GetDefaultCell(r, c)->SetFont(&f);
        InvalidateAll();
    } else if (pEvent->type() == QEvent::PaletteChange) {
        SetSystemColours(ColoursOf(palette()));
    }
}

// ---------------------------------------------------------------------------------------------------
// Mouse

void CGridCtrl::UpdateCursor(int nMode) {
    switch (nMode) {
    case MOUSE_OVER_ROW_DIVIDE:
    case MOUSE_SIZING_ROW:
        viewport()->setCursor(Qt::SizeVerCursor);
        break;
    case MOUSE_OVER_COL_DIVIDE:
    case MOUSE_SIZING_COL:
        viewport()->setCursor(Qt::SizeHorCursor);
        break;
    default:
        viewport()->setCursor(Qt::ArrowCursor);
        break;
    }
}

// Tells a click on a cell's text from one elsewhere in the cell, which decides whether a click may
// start an edit. False for a missing cell or one without a rectangle.
bool CGridCtrl::PointInCellText(const CCellPos& cell, QPoint point) {
    CGridCellBase* pCell = GetCell(cell.row, cell.col);
    QRect rect;
    if (!pCell || !GetCellRect(cell, &rect))
        return false;
    // Narrows the rectangle in place from the whole cell to its text.
    pCell->GetTextRect(rect);
    return rect.contains(point);
}

// Finds the column that a divider drag will resize, or -1. A divider belongs to the column on its
// left: with a capture range of 3 and column 4 starting at x 200, a point at 201 gives column 3,
// while a point near the right end of column 4 gives 4 itself.
int CGridCtrl::DividerColumn(QPoint point) const {
    const CCellPos cell = GetCellFromPt(point);
    QPoint origin;
    if (!IsValid(cell) || !GetCellOrigin(0, cell.col, &origin))
        return -1;
    int col = cell.col;
    if (point.x() - origin.x() < m_nResizeCaptureRange && col > 0) {
        --col;
        // Hidden columns between the divider and the last shown one are passed over, unless they
        // may be pulled open, in which case the nearest hidden one is sized. If the columns down
        // to 0 are all hidden, the result is -1.
        if (!m_bHiddenColUnhide)
            while (col >= 0 && m_arColWidths[col] == 0)
                --col;
    }
    return col;
}

// The counterpart of DividerColumn for rows, measured down from the top of the row under the
// point.
int CGridCtrl::DividerRow(QPoint point) const {
    const CCellPos cell = GetCellFromPt(point);
    QPoint origin;
    if (!IsValid(cell) || !GetCellOrigin(cell.row, 0, &origin))
        return -1;
    int row = cell.row;
    if (point.y() - origin.y() < m_nResizeCaptureRange && row > 0) {
        --row;
        if (!m_bHiddenRowUnhide)
            while (row >= 0 && m_arRowHeights[row] == 0)
                --row;
    }
    return row;
}

// Starts whatever the left button is going to do. Focus and selection change at once, while edits,
// drags and divider moves are only prepared here and carried out by mouseMoveEvent or
// mouseReleaseEvent.
void CGridCtrl::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::RightButton) {
        pEvent->accept(); // acted on at the release
        return;
    }
    if (pEvent->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(pEvent);
        return;
    }
    const QPoint point = pEvent->position().toPoint();
    const bool bCtrl = pEvent->modifiers() & Qt::ControlModifier;
    const bool bShift = pEvent->modifiers() & Qt::ShiftModifier;
    setFocus(Qt::MouseFocusReason);
    m_LeftClickDownPoint = point;
    m_bLMouseButtonDown = true;
    // Kept until the release, which reports the click for this cell even if the pointer has moved
    // on. A press outside the cells leaves it invalid, and then no GridCommand is sent.
    m_LeftClickDownCell = GetCellFromPt(point);
    if (!IsValid(m_LeftClickDownCell))
        return;
    SendNotify(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_CELLPRESSED);
    // With Shift the selection keeps its starting cell and grows from there; if there is none yet,
    // the focus cell serves. Without Shift the pressed cell becomes the new start.
    if (bShift) {
        if (!IsValid(m_SelectionStartCell))
            m_SelectionStartCell = m_idCurrentCell;
    } else {
        m_SelectionStartCell = m_LeftClickDownCell;
    }
    EndEditing();
    if (CGridCellBase* pCell = GetCell(m_LeftClickDownCell.row, m_LeftClickDownCell.col))
        pCell->OnClickDown(GetPointClicked(m_LeftClickDownCell.row, m_LeftClickDownCell.col, point));
    const bool bInText = PointInCellText(m_LeftClickDownCell, point);

    // A click on the text of the cell that already has the focus leads to editing, so the first
    // click selects and the second edits. The editor waits for the release, because the press may
    // still turn into a drag.
    if (m_LeftClickDownCell == m_idCurrentCell && !bCtrl && bInText) {
        if (IsCellEditable(m_LeftClickDownCell)) {
            m_MouseMode = MOUSE_PREPARE_EDIT;
            return;
        }
    }
    if (IsCellSelected(m_LeftClickDownCell)) {
        // Handled here in full: the return comes before any selecting mode is set, so moving the
        // mouse afterwards does not stretch the selection.
        if (bCtrl) {
            SetFocusCell(m_LeftClickDownCell);
            if (m_bListMode)
                SelectRows(m_LeftClickDownCell, true, false);
            else
                SelectCells(m_LeftClickDownCell, true, false);
            return;
        }
        // The cell clicked becomes the focus cell, so that what is typed next goes into it and not into
        // the cell that had the focus before (a selection may hold cells other than the focus cell).
        if (!IsCellFixed(m_LeftClickDownCell.row, m_LeftClickDownCell.col))
            SetFocusCell(m_LeftClickDownCell);
        // The selection stays as it is for now, since it is what would be dragged. If no drag
        // follows, the release reduces it.
        if (m_bAllowDragAndDrop)
            m_MouseMode = MOUSE_PREPARE_DRAG;
    } else if (m_MouseMode != MOUSE_OVER_ROW_DIVIDE && m_MouseMode != MOUSE_OVER_COL_DIVIDE) {
        // Reached for unselected cells away from a divider; pressing a divider leaves the focus
        // alone. Fixed cells do not take the focus, so pressing one clears it.
        if (!IsCellFixed(m_LeftClickDownCell.row, m_LeftClickDownCell.col))
            SetFocusCell(m_LeftClickDownCell);
        else
            SetFocusCell(-1, -1);
    }

    // Hovering normally sets the divider modes beforehand. This covers a press that had no move
    // before it.
    if (m_MouseMode == MOUSE_NOTHING) {
        if (m_bAllowColumnResize && MouseOverColumnResizeArea(point))
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        else if (m_bAllowRowResize && MouseOverRowResizeArea(point))
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        UpdateCursor(m_MouseMode);
    }

    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE) {
        m_nSizingIndex = DividerColumn(point);
        if (m_nSizingIndex < 0) {
            m_MouseMode = MOUSE_NOTHING;
            return;
        }
        m_MouseMode = MOUSE_SIZING_COL;
        m_LastMousePoint = point;
        InvalidateAll();
    } else if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        m_nSizingIndex = DividerRow(point);
        if (m_nSizingIndex < 0) {
            m_MouseMode = MOUSE_NOTHING;
            return;
        }
        m_MouseMode = MOUSE_SIZING_ROW;
        m_LastMousePoint = point;
        InvalidateAll();
    } else if (m_MouseMode != MOUSE_PREPARE_DRAG) {
        // The owner hears of the change before the selection moves; GVN_SELCHANGED follows at the
        // release.
        SendNotify(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING);
        KeepSelectionForExtend(bCtrl);
        // Rows are tested first, so a corner cell counts as a click on a fixed row, and
        // OnFixedRowClick tells it apart.
        if (m_LeftClickDownCell.row < m_nFixedRows) {
            OnFixedRowClick(m_LeftClickDownCell);
        } else if (m_LeftClickDownCell.col < m_nFixedCols) {
            OnFixedColumnClick(m_LeftClickDownCell);
        } else {
            // The mode is set before OnSelecting, which is passed the cell but not the kind of
            // selection.
            m_MouseMode = m_bListMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
            OnSelecting(m_LeftClickDownCell);
        }
    }
    m_LastMousePoint = point;
}

void CGridCtrl::OnFixedRowClick(CCellPos& cell) {
    if (!IsValid(cell))
        return;
    if (m_bSortOnClick) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A second click on the sort column reverses the order; another column starts ascending.
        // After sorting column 2 upwards, clicking 2 sorts it downwards and clicking 3 sorts 3
        // upwards.
        SortItems(cell.col, cell.col == m_nSortColumn ? !m_bAscending : true);
        InvalidateAll();
        // Override cursors form a stack, so each set needs its restore; a return added between the
        // two would leave the wait cursor on.
        QApplication::restoreOverrideCursor();
    }
    if (m_bFixedRowSelection) {
        m_MouseMode = cell.col < m_nFixedCols ? MOUSE_SELECT_ALL : MOUSE_SELECT_COL;
        OnSelecting(cell);
    }
}

void CGridCtrl::OnFixedColumnClick(CCellPos& cell) {
    if (!IsValid(cell) || !m_bFixedColumnSelection)
        return;
    // Presses on corner cells go to OnFixedRowClick, so a call from mousePressEvent ends in
    // MOUSE_SELECT_ROW.
    m_MouseMode = cell.row < m_nFixedRows ? MOUSE_SELECT_ALL : MOUSE_SELECT_ROW;
    OnSelecting(cell);
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* pEvent) {
    const QPoint point = pEvent->position().toPoint();
    // Qt keeps sending moves after the pointer leaves the view with the button down. Only a drag
    // or a divider being sized still follows them.
    if (!viewport()->rect().contains(point) && m_MouseMode != MOUSE_DRAGGING &&
        m_MouseMode != MOUSE_SIZING_COL && m_MouseMode != MOUSE_SIZING_ROW)
        return;
    const CCellPos cell = GetCellFromPt(point);
    if (m_bLMouseButtonDown && m_MouseMode != MOUSE_NOTHING) {
        switch (m_MouseMode) {
        case MOUSE_SELECT_ALL:
        case MOUSE_SELECT_COL:
        case MOUSE_SELECT_ROW:
        case MOUSE_SELECT_CELLS:
            // Moves within the focus cell are skipped, so the selection is not worked out again
            // for each pixel.
            if (IsValid(cell) && !(cell == m_idCurrentCell)) {
                OnSelecting(cell);
                // The focus goes along into fixed cells only while whole rows or columns are being
                // selected.
                if (!IsCellFixed(cell.row, cell.col) || m_MouseMode == MOUSE_SELECT_COL ||
                    m_MouseMode == MOUSE_SELECT_ROW)
                    SetFocusCell(cell);
            }
            break;
        case MOUSE_SIZING_ROW:
        case MOUSE_SIZING_COL:
            // Only the band follows the mouse; the row or column gets its new size at the release.
            m_LastMousePoint = point;
            InvalidateAll();
            break;
        case MOUSE_PREPARE_EDIT:
        case MOUSE_PREPARE_DRAG:
            // A jitter below the drag distance is still a click.
            if ((point - m_LeftClickDownPoint).manhattanLength() >= QApplication::startDragDistance()) {
                // Also turns a prepared edit into a drag. If OnBeginDrag declines, the mode stays
                // here, and the release treats the press as a plain click and opens no editor.
                m_MouseMode = MOUSE_PREPARE_DRAG;
                OnBeginDrag();
            }
            break;
        default:
            break;
        }
        m_LastMousePoint = point;
        return;
    }
    if (pEvent->buttons() == Qt::NoButton) {
        if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        } else if (m_MouseMode != MOUSE_NOTHING) {
            m_MouseMode = MOUSE_NOTHING;
        }
        // Sets the plain cursor first; the cell under the pointer may then replace it with its
        // own.
        UpdateCursor(m_MouseMode);
        if (m_MouseMode == MOUSE_NOTHING && IsValid(cell)) {
            if (CGridCellBase* pCell = GetCell(cell.row, cell.col)) {
                pCell->OnMouseOver();
                viewport()->setCursor(pCell->OnSetCursor(GetPointClicked(cell.row, cell.col, point)));
            }
            ShowTitleTip(cell);
        }
    }
    m_LastMousePoint = point;
}

void CGridCtrl::ShowTitleTip(const CCellPos& cell) {
    CGridCellBase* pCell = GetCell(cell.row, cell.col);
    QRect rect;
    // No tip over a cell being edited, as it would cover the editor.
    if (!m_bTitleTips || !pCell || pCell->IsEditing() || !GetCellRect(cell, &rect))
        return;
    const QString text = pCell->GetTipText();
    QRect textRect = rect;
    if (text.isEmpty() || !pCell->GetTipTextRect(textRect))
        return;
    // Laid over the cell as the cell draws itself: its font and its colours.
    const CGridCellBase* pDefault = pCell->GetDefaultCell();
    const std::optional<QColor> textClr = pCell->GetTextClr() ? pCell->GetTextClr()
                                          : pDefault           ? pDefault->GetTextClr()
                                                               : std::nullopt;
    const std::optional<QColor> backClr = pCell->GetBackClr() ? pCell->GetBackClr()
                                          : pDefault           ? pDefault->GetBackClr()
                                                               : std::nullopt;
    const QFont font = pCell->GetFont() ? *pCell->GetFont() : GetGridFont();
    m_pTitleTip->Show(textRect, text, 0, &rect, &font, textClr, backClr);
}

void CGridCtrl::HideTitleTip() {
    if (m_pTitleTip)
        m_pTitleTip->Hide();
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* pEvent) {
    const QPoint point = pEvent->position().toPoint();
    if (pEvent->button() == Qt::RightButton) {
        EndEditing();
        const CCellPos cell = GetCellFromPt(point);
        if (!IsValid(cell)) {
            SendNotify(-1, -1, GVN_RCLICK);
            return;
        }
        SetFocusCell(-1, -1);
        // A right click on a fixed cell puts the focus on the nearest non-fixed one: with one
        // fixed row, a click at row 0, column 3 focuses row 1, column 3. The cell's handler and
        // the notification still get the cell that was clicked.
        SetFocusCell(std::max(cell.row, m_nFixedRows), std::max(cell.col, m_nFixedCols));
        if (CGridCellBase* pCell = GetCell(cell.row, cell.col))
            pCell->OnRClick(GetPointClicked(cell.row, cell.col, point));
        SendNotify(cell.row, cell.col, GVN_RCLICK);
        return;
    }
    if (pEvent->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(pEvent);
        return;
    }
    m_bLMouseButtonDown = false;
    if (CGridCellBase* pCell = GetCell(m_LeftClickDownCell.row, m_LeftClickDownCell.col))
        pCell->OnClickUp(point);

    switch (m_MouseMode) {
    case MOUSE_PREPARE_EDIT:
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col,
                   GetPointClicked(m_idCurrentCell.row, m_idCurrentCell.col, point), GVK_LBUTTON);
        break;
    // The pointer was released before a drag began, so this was a click inside a selection, and
    // the selection is now reduced.
    case MOUSE_PREPARE_DRAG:
        if (CGridCellBase* pCell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
            pCell->OnClick(GetPointClicked(m_idCurrentCell.row, m_idCurrentCell.col, point));
        SendNotify(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_CLICK);
        SendNotify(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING);
        ResetSelectedRange();
        SendNotify(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
        break;
    case MOUSE_SIZING_COL: {
        QPoint origin;
        // A click on the divider without any movement leaves the width as it is.
        if (point != m_LeftClickDownPoint && GetCellOrigin(0, m_nSizingIndex, &origin)) {
            const int nMin = m_bAllowColHide ? 0 : 1;
            // The width runs from the column's left edge to the pointer. With the edge at 200, a
            // release at 260 gives 60; one at 190 gives -10, which is raised to 1, or to 0 where
            // columns may be hidden.
            SetColumnWidth(m_nSizingIndex, std::max(point.x() - origin.x(), nMin));
        }
        m_MouseMode = MOUSE_NOTHING;
        ResetScrollBars();
        InvalidateAll();
        break;
    }
    case MOUSE_SIZING_ROW: {
        QPoint origin;
        if (point != m_LeftClickDownPoint && GetCellOrigin(m_nSizingIndex, 0, &origin)) {
            const int nMin = m_bAllowRowHide ? 0 : 1;
            SetRowHeight(m_nSizingIndex, std::max(point.y() - origin.y(), nMin));
        }
        m_MouseMode = MOUSE_NOTHING;
        ResetScrollBars();
        InvalidateAll();
        break;
    }
    default:
        SendNotify(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
        if (CGridCellBase* pCell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
            pCell->OnClick(GetPointClicked(m_idCurrentCell.row, m_idCurrentCell.col, point));
        SendNotify(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_CLICK);
        break;
    }
    m_MouseMode = MOUSE_NOTHING;
    UpdateCursor(m_MouseMode);
    // Queued, so listeners run after this handler has returned and the mode is back at
    // MOUSE_NOTHING.
    if (IsValid(m_LeftClickDownCell))
        QMetaObject::invokeMethod(this, &CGridCtrl::GridCommand, Qt::QueuedConnection);
}

// Qt sends this in place of the second press, so m_LeftClickDownCell still comes from the first
// click. The second release follows as usual and goes through mouseReleaseEvent.
void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(pEvent);
        return;
    }
    const QPoint point = pEvent->position().toPoint();
    const CCellPos cell = GetCellFromPt(point);
    if (!IsValid(cell))
        return;
    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE || (m_bAllowColumnResize && MouseOverColumnResizeArea(point))) {
        int col = DividerColumn(point);
        // DividerColumn may name a hidden column when those can be pulled open. Automatic sizing
        // goes back to the nearest shown one instead.
        while (col >= 0 && m_arColWidths[col] == 0)
            --col;
        if (col >= 0) {
            AutoSizeColumn(col, m_nAutoSizeColumnStyle);
            InvalidateAll();
        }
    } else if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE || (m_bAllowRowResize && MouseOverRowResizeArea(point))) {
        int row = DividerRow(point);
        while (row >= 0 && m_arRowHeights[row] == 0)
            --row;
        if (row >= 0) {
            AutoSizeRow(row);
            InvalidateAll();
        }
    } else if (m_MouseMode == MOUSE_NOTHING) {
        const bool bInText = PointInCellText(cell, point);
        if (!IsCellFixed(cell.row, cell.col) && bInText && (IsValid(m_LeftClickDownCell) || m_bListMode))
            OnEditCell(cell.row, cell.col, GetPointClicked(cell.row, cell.col, point), GVK_LBUTTON);
        if (CGridCellBase* pCell = GetCell(cell.row, cell.col))
            pCell->OnDblClick(GetPointClicked(cell.row, cell.col, point));
        SendNotify(cell.row, cell.col, GVN_DBLCLICK);
    }
}

void CGridCtrl::wheelEvent(QWheelEvent* pEvent) {
    const int delta = pEvent->angleDelta().y();
    if (delta == 0) {
        pEvent->ignore();
        return;
    }
    const CCellPos cell = GetCellFromPt(pEvent->position().toPoint());
    // The cell under the pointer may use the wheel itself, and then the grid does not scroll.
    if (CGridCellBase* pCell = GetCell(cell.row, cell.col);
        pCell && pCell->OnMouseWheel(pEvent->modifiers(), delta)) {
        pEvent->accept();
        return;
    }
    // Deltas below one notch (touchpads, fine wheels) add up until they make a whole line or page.
    const bool bPages = m_nRowsPerWheelNotch == -1;
    // A notch is 120 units. At 3 lines per notch, a delta of 120 gives 360 and so 3 lines; deltas
    // of 15 add 45 each, and the third makes 135: one line, with 15 carried over. Division rounds
    // towards 0, so the other direction works alike. A setting of -1 means a page per notch.
    m_nWheelAccumulator += bPages ? delta : delta * m_nRowsPerWheelNotch;
    const int n = m_nWheelAccumulator / 120;
    m_nWheelAccumulator -= n * 120;
    EndEditing();
    for (int i = 0; i < std::abs(n); ++i)
        Scroll(false, n > 0 ? (bPages ? SB_PAGEUP : SB_LINEUP) : (bPages ? SB_PAGEDOWN : SB_LINEDOWN));
    pEvent->accept();
}

bool CGridCtrl::viewportEvent(QEvent* pEvent) {
    // Only when nothing is going on: a divider being dragged keeps its cursor outside the view.
    if (pEvent->type() == QEvent::Leave && m_MouseMode == MOUSE_NOTHING)
        UpdateCursor(MOUSE_NOTHING);
    return QAbstractScrollArea::viewportEvent(pEvent);
}

// ---------------------------------------------------------------------------------------------------
// Keyboard

bool CGridCtrl::event(QEvent* pEvent) {
    // The grid takes Tab and Shift+Tab (without Ctrl) for moving between cells.
    if (pEvent->type() == QEvent::KeyPress && m_bHandleTabKey) {
        // QWidget::event would use Tab to move the keyboard focus to another widget, so these keys
        // are passed to keyPressEvent before it sees them.
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        if ((pKey->key() == Qt::Key_Tab || pKey->key() == Qt::Key_Backtab) &&
            !(pKey->modifiers() & Qt::ControlModifier)) {
            keyPressEvent(pKey);
            return true;
        }
    }
    return QAbstractScrollArea::event(pEvent);
}

// Tries clipboard shortcuts, then navigation, then typed characters that open an editor; the rest
// goes to the base class. Without a valid focus cell all keys go there, shortcuts included.
void CGridCtrl::keyPressEvent(QKeyEvent* pEvent) {
    HideTitleTip();
    if (!IsValid(m_idCurrentCell)) {
        QAbstractScrollArea::keyPressEvent(pEvent);
        return;
    }
    const Qt::KeyboardModifiers mods = pEvent->modifiers();
    const int key = pEvent->key();
    if ((mods & Qt::ShiftModifier) && key == Qt::Key_Insert) {
        OnEditPaste();
        return;
    }
    if (mods & Qt::ControlModifier) {
        if (key == Qt::Key_C || key == Qt::Key_Insert) {
            OnEditCopy();
            return;
        }
        if (key == Qt::Key_V) {
            OnEditPaste();
            return;
        }
        if (key == Qt::Key_X) {
            OnEditCut();
            return;
        }
        if (key == Qt::Key_A) {
            OnEditSelectAll();
            return;
        }
    }
    if (HandleNavigationKey(key, mods)) {
        pEvent->accept();
        return;
    }
    const QString text = pEvent->text();
    if (!text.isEmpty() && !(mods & Qt::ControlModifier) && m_MouseMode == MOUSE_NOTHING) {
        const unsigned c = text.at(0).unicode();
        // Printable characters open the editor, and of the control characters only Backspace and
        // Return do. The character goes along, so the editor can start from what was typed.
        if (c != GVK_ESCAPE && !(c == GVK_TAB && m_bHandleTabKey) &&
            (c >= 32 || c == GVK_BACK || c == GVK_RETURN)) {
            OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), c);
            pEvent->accept();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(pEvent);
}

// Works out the target cell for a key, then selects, focuses and shows it. True means the key was
// used, even if there was nowhere to go, so an arrow key at the edge does not reach the parent
// widget. OnEditorEnded also calls it, to move on after an edit.
bool CGridCtrl::HandleNavigationKey(int nKey, Qt::KeyboardModifiers modifiers) {
    const bool bCtrl = modifiers & Qt::ControlModifier;
    const bool bShift = modifiers & Qt::ShiftModifier;
    const bool bTab = nKey == Qt::Key_Tab || nKey == Qt::Key_Backtab;
    // Qt usually reports Shift+Tab as Key_Backtab; both forms are accepted.
    const bool bBackTab = nKey == Qt::Key_Backtab || (nKey == Qt::Key_Tab && bShift);
    CCellPos next = m_idCurrentCell;
    bool bChangeLine = false;
    auto firstVisibleCol = [this] {
        int c = m_nFixedCols;
        // Stops at the last column even if that is hidden too, so the result stays within the
        // grid.
        while (c < m_nCols - 1 && m_arColWidths[c] == 0)
            ++c;
        return c;
    };
    auto lastVisibleCol = [this] {
        int c = m_nCols - 1;
        while (c > m_nFixedCols && m_arColWidths[c] == 0)
            --c;
        return c;
    };

    if ((nKey == Qt::Key_Right || nKey == Qt::Key_Tab) && !bBackTab) {
        if (const int c = NextShownColumn(next.col, 1); c >= 0) {
            next.col = c;
        } else if (bTab) {
            // Tab runs on into the next shown row, while the right arrow stops at the last column.
            // On the last cell of the last row Tab finds no row and the focus stays.
            if (const int r = NextShownRow(next.row, 1); r >= 0) {
                next = CCellPos(r, firstVisibleCol());
                bChangeLine = true;
            }
        }
    } else if (nKey == Qt::Key_Left || bBackTab) {
        if (const int c = NextShownColumn(next.col, -1); c >= 0) {
            next.col = c;
        } else if (bBackTab) {
            if (const int r = NextShownRow(next.row, -1); r >= 0) {
                next = CCellPos(r, lastVisibleCol());
                bChangeLine = true;
            }
        }
    } else if (nKey == Qt::Key_Up) {
        if (const int r = NextShownRow(next.row, -1); r >= 0)
            next.row = r;
    } else if (nKey == Qt::Key_Down) {
        if (const int r = NextShownRow(next.row, 1); r >= 0)
            next.row = r;
    } else if (nKey == Qt::Key_PageUp) {
        const int before = GetTopleftNonFixedCell().row;
        Scroll(false, SB_PAGEUP);
        const int moved = before - GetTopleftNonFixedCell().row;
        // The focus moves by as many rows as the view did, keeping its place on screen: if the top
        // row goes from 40 to 20, row 45 becomes 25. If the view could not scroll, the focus goes
        // to the first non-fixed row.
        next.row = moved > 0 ? std::max(next.row - moved, m_nFixedRows) : m_nFixedRows;
    } else if (nKey == Qt::Key_PageDown) {
        const int before = GetTopleftNonFixedCell().row;
        Scroll(false, SB_PAGEDOWN);
        const int moved = GetTopleftNonFixedCell().row - before;
        next.row = moved > 0 ? std::min(next.row + moved, m_nRows - 1) : m_nRows - 1;
    } else if (nKey == Qt::Key_Home) {
        Scroll(true, SB_TOP);
        next.col = firstVisibleCol();
        if (bCtrl) {
            Scroll(false, SB_TOP);
            next.row = m_nFixedRows;
            while (next.row < m_nRows - 1 && m_arRowHeights[next.row] == 0)
                ++next.row;
        }
    } else if (nKey == Qt::Key_End) {
        Scroll(true, SB_BOTTOM);
        next.col = lastVisibleCol();
        if (bCtrl) {
            Scroll(false, SB_BOTTOM);
            next.row = m_nRows - 1;
            while (next.row > m_nFixedRows && m_arRowHeights[next.row] == 0)
                --next.row;
        }
    } else if (nKey == Qt::Key_Delete) {
        CutSelectedText();
        return true;
    } else if (nKey == Qt::Key_F2) {
        // The mouse handlers pass the same code, so F2 opens the editor as a click does, not as a
        // typed character would.
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), GVK_LBUTTON);
        return true;
    } else {
        return false;
    }

    if (next == m_idCurrentCell || !IsValid(next))
        return true;
    if (m_MouseMode == MOUSE_NOTHING) {
        KeepSelectionForExtend(false);
        // The keyboard borrows the mouse's selecting mode for the call to OnSelecting and resets
        // it right after. Left set, it would stop typed characters from opening an editor.
        m_MouseMode = m_bListMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
        // Shift with an arrow keeps the start and extends the selection. In Shift+Tab it only
        // gives the direction, so there the start moves along.
        if (!bShift || bTab)
            m_SelectionStartCell = next;
        SendNotify(next.row, next.col, GVN_SELCHANGING);
        OnSelecting(next);
        SendNotify(next.row, next.col, GVN_SELCHANGED);
        SendNotify(next.row, next.col, GVN_CELLPRESSED);
        m_MouseMode = MOUSE_NOTHING;
    }
    SetFocusCell(next);
    if (!IsCellVisible(next)) {
        // After a change of line the view goes one row on and to the far side: back to the left
        // end for Tab, to the right end for Shift+Tab.
        if (bTab && bChangeLine) {
            Scroll(false, bBackTab ? SB_LINEUP : SB_LINEDOWN);
            Scroll(true, bBackTab ? SB_BOTTOM : SB_TOP);
        } else if (nKey == Qt::Key_Left || bBackTab) {
            Scroll(true, SB_LINEUP);
        } else if (nKey == Qt::Key_Right || bTab) {
            Scroll(true, SB_LINEDOWN);
        } else if (nKey == Qt::Key_Up) {
            Scroll(false, SB_LINEUP);
        } else if (nKey == Qt::Key_Down) {
            Scroll(false, SB_LINEDOWN);
        }
    }
    // One line step may fall short, for instance with a tall row or a focus cell that was scrolled
    // away; this covers the rest.
    EnsureVisible(next);
    InvalidateAll();
    return true;
}

namespace {

// The first line after (nStep 1) or before (nStep -1) n whose size is not 0; -1 when there is none before
// nCount or, going back, at or after nFixed.
int NextShown(const std::vector<int>& sizes, int nFixed, int nCount, int n, int nStep) {
    const auto inside = [&](int i) { return nStep > 0 ? i < nCount : i >= nFixed; };
    int i = n + nStep;
    while (inside(i) && sizes[i] == 0)
        i += nStep;
    return inside(i) ? i : -1;
}

} // namespace

int CGridCtrl::NextShownRow(int nRow, int nStep) const {
    return NextShown(m_arRowHeights, m_nFixedRows, m_nRows, nRow, nStep);
}

int CGridCtrl::NextShownColumn(int nCol, int nStep) const {
    return NextShown(m_arColWidths, m_nFixedCols, m_nCols, nCol, nStep);
}

// ---------------------------------------------------------------------------------------------------
// Editing

void CGridCtrl::OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar) {
    HideTitleTip();
    if (!IsCellEditable(nRow, nCol))
        return;
    // Scrolls first, so that the rectangle fetched below is the cell's final place; the editor is
    // laid out on it.
    EnsureVisible(nRow, nCol);
    QRect rect;
    if (!IsCellVisible(nRow, nCol) || !GetCellRect(nRow, nCol, &rect))
        return;
    if (SendNotify(nRow, nCol, GVN_BEGINLABELEDIT) < 0)
        return;
    // Looked up after the notification, because a listener may have changed the grid.
    if (CGridCellBase* pCell = GetCell(nRow, nCol))
        pCell->Edit(nRow, nCol, rect, point, nChar);
}

void CGridCtrl::EndEditing() {
    // The cast gives null both when no editor is open and when the widget has no IGridEditor part,
    // so callers need not check first.
    if (auto* pEditor = dynamic_cast<IGridEditor*>(m_pEditor.data()))
        pEditor->EndEdit();
}

// Searches row by row, up to the whole grid, so OnEditorEnded tries the known position first. The
// default position returned when nothing is found must be checked with IsValid.
CCellPos CGridCtrl::FindEditingCell() const {
    for (int row = 0; row < m_nRows; ++row)
        for (int col = 0; col < m_nCols; ++col)
            if (const CGridCellBase* pCell = GetCell(row, col); pCell && pCell->IsEditing())
                return {row, col};
    return {};
}

QLineEdit* CGridCtrl::EditorLine() const {
    if (auto* pEdit = qobject_cast<QLineEdit*>(m_pEditor.data()))
        return pEdit;
    if (auto* pCombo = qobject_cast<QComboBox*>(m_pEditor.data()))
        return pCombo->lineEdit();
    return nullptr;
}

void CGridCtrl::SetActiveEditor(QWidget* pEditor) {
    m_pEditor = pEditor;
}

void CGridCtrl::EditorClosed(QWidget* pEditor) {
    // The comparison keeps a late report from an old editor from clearing a newer one.
    if (m_pEditor == pEditor)
        m_pEditor = nullptr;
}

void CGridCtrl::OnEditorEnded(int nRow, int nCol, const QString& text, unsigned nLastKey, bool bShift) {
    m_pEditor = nullptr; // the ending editor deletes itself later
    if (m_bVirtualMode) {
        // The grid holds no text: the owner gets the edited one.
        if (m_pVirtualCell)
            m_pVirtualCell->OnEndEdit();
        NMGRIDDISPINFO info;
        info.code = GVN_ENDLABELEDIT;
        info.item.row = nRow;
        info.item.col = nCol;
        info.item.strText = text;
        // The key that ended the edit goes to the owner. In virtual mode the focus does not move
        // on from here.
        info.item.lParam = nLastKey;
        SendDispInfo(&info);
        InvalidateAll();
        return;
    }
    // Rows inserted, deleted or sorted while the editor ran have moved its cell: find where it is now.
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    if (!pCell || !pCell->IsEditing()) {
        const CCellPos moved = FindEditingCell();
        if (!IsValid(moved))
            return; // the cell is gone; its text with it
        nRow = moved.row;
        nCol = moved.col;
    }
    // The text is handed over before the focus moves, while nRow and nCol still name the edited
    // cell.
    OnEndEditCell(nRow, nCol, text);
    int key = 0;
    switch (nLastKey) {
    case GVK_TAB:
        key = bShift ? Qt::Key_Backtab : Qt::Key_Tab;
        break;
    case GVK_PRIOR:
        key = Qt::Key_PageUp;
        break;
    case GVK_NEXT:
        key = Qt::Key_PageDown;
        break;
    case GVK_END:
        key = Qt::Key_End;
        break;
    case GVK_HOME:
        key = Qt::Key_Home;
        break;
    case GVK_LEFT:
        key = Qt::Key_Left;
        break;
    case GVK_UP:
        key = Qt::Key_Up;
        break;
    case GVK_RIGHT:
        key = Qt::Key_Right;
        break;
    case GVK_DOWN:
        key = Qt::Key_Down;
        break;
    // Any other key, Return for example, ends the edit and leaves the focus where it is.
    default:
        return;
    }
    HandleNavigationKey(key, bShift ? Qt::ShiftModifier : Qt::NoModifier);
    // The next editor opens after the old one has finished its own event handling.
    QMetaObject::invokeMethod(
        this,
        [this, nLastKey] {
            // By the time this runs another editor may have opened, and that one is kept. The call
            // is dropped if the grid has been destroyed, since the grid is its context object.
            if (!m_pEditor)
                OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), nLastKey);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------------
// Clipboard

void CGridCtrl::OnEditCopy() {
    // While an editor is open, the clipboard commands work on its text and not on the selected
    // cells.
    if (QLineEdit* pEdit = EditorLine()) {
        pEdit->copy();
        return;
    }
    if (!IsValid(GetSelectedCellRange()))
        return;
    QApplication::clipboard()->setText(GetSelectionText());
}

void CGridCtrl::OnEditSelectAll() {
    SendNotify(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING);
    SelectAllCells();
    SendNotify(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
}

void CGridCtrl::OnEditCut() {
    if (!m_bEditable)
        return;
    if (QLineEdit* pEdit = EditorLine()) {
        pEdit->cut();
        return;
    }
    if (!IsValid(GetSelectedCellRange()))
        return;
    // Copied before CutSelectedText empties the cells.
    QApplication::clipboard()->setText(GetSelectionText());
    CutSelectedText();
}

// Picks the top left of the selection, then the focus cell, then the first scrolled-in cell. The
// result may still be invalid in an empty grid, so the caller checks it.
CCellPos CGridCtrl::PasteTarget() const {
    const CCellRange range = GetSelectedCellRange();
    if (IsValid(range))
        return range.GetTopLeft();
    if (IsValid(m_idCurrentCell))
        return m_idCurrentCell;
    return GetTopleftNonFixedCell();
}

void CGridCtrl::OnEditPaste() {
    if (!m_bEditable)
        return;
    if (QLineEdit* pEdit = EditorLine()) {
        pEdit->paste();
        return;
    }
    const CCellPos target = PasteTarget();
    const QMimeData* pData = QApplication::clipboard()->mimeData();
    if (!IsValid(target) || !pData || !pData->hasText())
        return;
    PasteTextToGrid(target, pData->text(), true);
}

bool CGridCtrl::CanCut() const {
    return m_bEditable && GetSelectedCount() > 0;
}

bool CGridCtrl::CanPaste() const {
    const QMimeData* pData = QApplication::clipboard()->mimeData();
    return IsValid(m_idCurrentCell) && IsCellEditable(m_idCurrentCell) && pData && pData->hasText();
}

// ---------------------------------------------------------------------------------------------------
// Drag and drop

void CGridCtrl::SetDragAndDrop(bool bAllow) {
    m_bAllowDragAndDrop = bAllow;
    // A scroll area receives its drag events through the viewport, so that is the widget that has
    // to accept drops.
    viewport()->setAcceptDrops(bAllow);
}

void CGridCtrl::OnBeginDrag() {
    if (!m_bAllowDragAndDrop || !IsValid(GetSelectedCellRange()))
        return;
    // A copy, because a drop on this same grid can change the selection while exec() is running.
    const QList<CCellPos> source = m_SelectedCellMap.values();
    const CCellRange range = GetSelectedCellRange();
    SendNotify(range.nMinRow, range.nMinCol, GVN_BEGINDRAG);
    m_MouseMode = MOUSE_DRAGGING;
    // exec() runs its own event loop and the release of the button goes to the drag, so
    // mouseReleaseEvent cannot be relied on to clear this.
    m_bLMouseButtonDown = false;
    auto* pData = new QMimeData;
    pData->setText(GetSelectionText());
    auto* pDrag = new QDrag(this);
    // The drag object takes over the data, and Qt disposes of the drag itself once it has
    // finished.
    pDrag->setMimeData(pData);
    m_LastPasted.clear();
    const Qt::DropAction action = pDrag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    m_MouseMode = MOUSE_NOTHING;
    // If cells (2,1) and (3,1) are dropped on (3,1), the drop writes (3,1) and (4,1); only (2,1)
    // is emptied here, and the moved text in (3,1) stays.
    if (action == Qt::MoveAction) {
        // The source cells lose their text, except those the drop has just written.
        for (const CCellPos& cell : source)
            if (IsCellEditable(cell) && !IsCellFixed(cell.row, cell.col) && !m_LastPasted.contains(cell))
                StoreEditedText(cell.row, cell.col, QString());
    }
}

// Keeps the highlight on one cell at most by clearing the old one first. A default position clears
// it altogether.
void CGridCtrl::SetDropHighlight(const CCellPos& cell) {
    if (cell == m_LastDragOverCell)
        return;
    if (CGridCellBase* pOld = GetCell(m_LastDragOverCell.row, m_LastDragOverCell.col))
        pOld->SetState(pOld->GetState() & ~GVIS_DROPHILITED);
    m_LastDragOverCell = cell;
    if (CGridCellBase* pNew = GetCell(cell.row, cell.col))
        pNew->SetState(pNew->GetState() | GVIS_DROPHILITED);
    InvalidateAll();
}

// Says what a drop at this point would do and moves the highlight to match, so asking has a
// visible effect. Ctrl makes it a copy, otherwise it is a move.
Qt::DropAction CGridCtrl::DragOverAction(const QMimeData* pData, QPoint point, Qt::KeyboardModifiers mods) {
    if (!m_bAllowDragAndDrop || !m_bEditable || !pData || !pData->hasText()) {
        SetDropHighlight({});
        return Qt::IgnoreAction;
    }
    const CCellPos cell = GetCellFromPt(point);
    if (!IsValid(cell) || IsCellFixed(cell.row, cell.col) || !IsCellEditable(cell)) {
        SetDropHighlight({});
        return Qt::IgnoreAction;
    }
    SetDropHighlight(cell);
    return (mods & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
}

void CGridCtrl::dragEnterEvent(QDragEnterEvent* pEvent) {
    const Qt::DropAction action =
        DragOverAction(pEvent->mimeData(), pEvent->position().toPoint(), pEvent->modifiers());
    if (m_bAllowDragAndDrop && pEvent->mimeData()->hasText()) {
        // Accept the drag as a whole even over a cell that refuses, so moves over the grid are reported.
        pEvent->setDropAction(action == Qt::IgnoreAction ? Qt::MoveAction : action);
        pEvent->accept();
    } else {
        pEvent->ignore();
    }
}

void CGridCtrl::dragMoveEvent(QDragMoveEvent* pEvent) {
    const Qt::DropAction action =
        DragOverAction(pEvent->mimeData(), pEvent->position().toPoint(), pEvent->modifiers());
    if (action == Qt::IgnoreAction) {
        pEvent->ignore();
        return;
    }
    pEvent->setDropAction(action);
    pEvent->accept();
}

void CGridCtrl::dragLeaveEvent(QDragLeaveEvent* pEvent) {
    SetDropHighlight({});
    pEvent->accept();
}

void CGridCtrl::dropEvent(QDropEvent* pEvent) {
    m_MouseMode = MOUSE_NOTHING;
    // Saved first, because DragOverAction below may change m_LastDragOverCell. The drop goes ahead
    // only if its point is still over the cell that was highlighted.
    const CCellPos target = m_LastDragOverCell;
    const Qt::DropAction action =
        DragOverAction(pEvent->mimeData(), pEvent->position().toPoint(), pEvent->modifiers());
    SetDropHighlight({});
    // The paste comes last in the condition, so it runs only when the other tests have passed. On
    // failure the event is ignored, and a drag from this grid then keeps its source text.
    if (action == Qt::IgnoreAction || !(GetCellFromPt(pEvent->position().toPoint()) == target) ||
        !PasteTextToGrid(target, pEvent->mimeData()->text(), false)) {
        pEvent->ignore();
        return;
    }
    // This action is what QDrag::exec returns to the source; for a move, OnBeginDrag then empties
    // the source cells.
    pEvent->setDropAction(action);
    pEvent->accept();
}
