/*
 * Paints a cell as a block of colour and edits it with a picker widget laid over the cell. Edit
 * creates the picker, registers it as the cell's editor and hands it to the grid. Presses and
 * painting then work on the picker's own copy of the colour, and EndEdit passes that copy back
 * through the grid to FinishEdit. The swatch rectangles set while painting the open picker are the
 * ones the mouse handlers test against. CloseEditor ends the picker without handing a colour over.
 */
#include "grid_colour_cell.h"

#include "grid_cell_types.h"
#include "grid_ctrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

// ---------------------------------------------------------------------------------------------------
// The cell

bool CGridCellColorSingle::Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd) {
    const bool bResult = CGridCell::Draw(pDC, nRow, nCol, rect, bEraseBkgnd);
    // The fill is inset by 2 pixels a side, so a side of 4 or less leaves nothing: a 5 by 5 cell
    // gets a single pixel. Merge state 2 is a cell covered by a merged range, which paints no
    // colour of its own.
    if (bResult && pDC && m_nMergeState != 2 && rect.width() > 4 && rect.height() > 4)
        pDC->fillRect(rect.adjusted(2, 2, -2, -2), m_Colour);
    return bResult;
}

QSize CGridCellColorSingle::GetCellExtent() const {
    return ButtonCellExtent(*this);
}

bool CGridCellColorSingle::Edit(int nRow, int nCol, QRect rect, QPoint, unsigned) {
    CGridCtrl* pGrid = GridWidgetOf(this);
    if (!pGrid)
        return false;
    // A second request while the picker is up counts as success and keeps the existing widget with
    // its current colour.
    if (m_bEditing && GetEditWnd())
        return true;
    m_bEditing = true;
    auto* pPicker = new CColorSingle(pGrid, rect, nRow, nCol, m_Colour);
    Extras().editor = pPicker;
    pGrid->SetActiveEditor(pPicker);
    return true;
}

void CGridCellColorSingle::EndEdit() {
    if (auto* pPicker = qobject_cast<CColorSingle*>(GetEditWnd()))
        pPicker->EndEdit();
}

void CGridCellColorSingle::FinishEdit(int nRow, int nCol, const QColor& clr) {
    // Compared before m_Colour is overwritten. An unchanged colour still ends the edit, but sets
    // no modified mark and sends no notification.
    const bool bChanged = clr != m_Colour;
    m_Colour = clr;
    OnEndEdit();
    if (bChanged && m_pGrid) {
        m_pGrid->SetModified(true, nRow, nCol);
        m_pGrid->SendNotify(nRow, nCol, GVN_ENDLABELEDIT);
        m_pGrid->RedrawCell(nRow, nCol);
    }
}

// ---------------------------------------------------------------------------------------------------
// The picker

const std::array<QColor, CColorSingle::kSwatchCount>& CColorSingle::Palette() {
    // Built once, on the first call. The index of a colour here is also its index in
    // m_SwatchRects, so the order decides where each swatch appears.
    static const std::array<QColor, kSwatchCount> palette = {{
        {0, 255, 128},   {128, 255, 255}, {0, 128, 255},   {255, 128, 192}, {255, 128, 255}, {255, 0, 0},
        {255, 255, 0},   {128, 255, 0},   {0, 255, 64},    {0, 255, 255},   {0, 128, 192},   {128, 128, 192},
        {255, 0, 255},   {128, 64, 64},   {255, 128, 64},  {0, 255, 0},     {0, 128, 128},   {0, 64, 128},
        {128, 128, 255}, {128, 0, 64},    {255, 0, 128},   {128, 0, 0},     {255, 128, 0},   {0, 128, 0},
        {0, 128, 64},    {0, 0, 255},     {0, 0, 160},     {128, 0, 128},   {128, 0, 255},   {64, 0, 0},
        {128, 64, 0},    {0, 64, 0},      {0, 64, 64},     {0, 0, 128},     {0, 0, 64},      {64, 0, 64},
        {64, 0, 128},    {0, 0, 0},       {128, 128, 0},   {128, 128, 64},  {128, 128, 128}, {64, 128, 128},
        {192, 192, 192}, {64, 0, 64},     {255, 255, 255},
    }};
    return palette;
}

CColorSingle::CColorSingle(CGridCtrl* pGrid, const QRect& rect, int nRow, int nCol, const QColor& clr)
    : QWidget(pGrid->viewport()), m_pGrid(pGrid), m_nClosedHeight(rect.height()), m_Position(rect),
      m_nRow(nRow), m_nCol(nCol), m_Colour(clr) {
    setObjectName(QStringLiteral("GridColourPicker"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFont(pGrid->font());
    // The geometry must be set before Measure, which works from the widget's width.
    setGeometry(rect);
    Measure();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    // Focus moving to another widget of the application ends the edit. A null now, as when the
    // whole application loses focus, leaves the picker up. Passing this as context drops the
    // connection with the picker.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now != this && !m_bEnded)
            EndEdit();
    });
}

void CColorSingle::Measure() {
    // A swatch takes 18 pixels across after a 3 pixel margin. A width of 183 gives 10 columns, and
    // rounding up gives (45 + 9) / 10 = 5 rows.
    m_nColumns = std::max(1, (width() - 3) / 18);
    m_nRows = (kSwatchCount + m_nColumns - 1) / m_nColumns;
}

void CColorSingle::Toggle() {
    m_bOpen = !m_bOpen;
    Measure();
    // m_Position keeps the cell's rectangle, so closing restores the first size. With a closed
    // height of 20 and 5 rows the open picker is 95 high.
    setGeometry(m_Position.left(), m_Position.top(), m_Position.width(),
                m_bOpen ? m_nClosedHeight + m_nRows * 15 : m_nClosedHeight);
    raise();
    update();
}

void CColorSingle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Measure();
    QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Base));
    if (m_bOpen)
        r.setHeight(m_nClosedHeight);
    p.setPen(m_bOpen ? QColor(175, 175, 175) : palette().color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QRect preview(QPoint(r.left() + 3, r.top() + 3), QPoint(r.right() - 25, r.bottom() - 3));
    if (preview.width() > 0 && preview.height() > 0)
        p.fillRect(preview, m_Colour);
    QStyleOption option;
    option.initFrom(this);
    option.rect = QRect(QPoint(r.right() - 24 + 3, r.top() + 3), QPoint(r.right() - 3, r.bottom() - 3));
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &p);
    option.rect.adjust(2, 2, -2, -2);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &p);
    if (!m_bOpen || height() < m_nClosedHeight + 2)
        return;
    for (int i = 0; i < kSwatchCount; ++i) {
        const int c = i % m_nColumns, q = i / m_nColumns;
        // With 10 columns, swatch 12 falls in column 2 of the second row: 39 pixels from the left
        // and 15 below the closed height.
        m_SwatchRects[i] = QRect(r.left() + 18 * c + 3, r.top() + m_nClosedHeight + 15 * q, 15, 12);
        p.setPen(Qt::black);
        p.drawRect(m_SwatchRects[i].adjusted(0, 0, -1, -1));
        p.fillRect(m_SwatchRects[i].adjusted(1, 1, -1, -1), Palette()[i]);
    }
    if (m_nHoverSwatch >= 0 && m_nHoverSwatch < kSwatchCount) {
        p.setPen(Qt::black);
        p.drawRect(m_SwatchRects[m_nHoverSwatch].adjusted(-1, -1, 0, 0));
    }
}

void CColorSingle::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton)
        return;
    // Read before Toggle flips it. The press that opens the picker picks nothing, while one on the
    // open picker closes it whether or not it hits a swatch.
    const bool bWasOpen = m_bOpen;
    Toggle();
    if (bWasOpen) {
        for (int i = 0; i < kSwatchCount; ++i)
            if (m_SwatchRects[i].contains(pEvent->position().toPoint())) {
                m_nSelected = i;
                m_Colour = Palette()[i];
                break;
            }
    }
    pEvent->accept();
}

void CColorSingle::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    // Qt reports the second press of a fast pair as a double click, so it has to toggle here to
    // count like a press.
    if (pEvent->button() == Qt::LeftButton)
        Toggle();
}

void CColorSingle::mouseMoveEvent(QMouseEvent* pEvent) {
    if (!m_bOpen)
        return;
    const QPoint pt = pEvent->position().toPoint();
    for (int i = 0; i < kSwatchCount; ++i)
        if (m_SwatchRects[i].contains(pt) && i != m_nHoverSwatch) {
            m_nHoverSwatch = i;
            update();
            break;
        }
}

void CColorSingle::keyPressEvent(QKeyEvent* pEvent) {
    switch (pEvent->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        EndEdit();
        return;
    default:
        QWidget::keyPressEvent(pEvent);
    }
}

void CColorSingle::EndEdit() {
    if (m_bEnded)
        return;
    // Set first, because moving the focus and hiding the widget can raise focusChanged, whose
    // handler would otherwise enter EndEdit again.
    m_bEnded = true;
    QPointer<CGridCtrl> pGrid = m_pGrid;
    if (pGrid && hasFocus())
        pGrid->setFocus(Qt::OtherFocusReason);
    hide();
    // Deletion is deferred because this runs inside the picker's own key and focus handlers.
    deleteLater();
    if (!pGrid)
        return;
    pGrid->EditorClosed(this);
    // The cell is looked up again by position, and the cast skips the hand-over if another kind of
    // cell, or none, is there now.
    if (auto* pCell = dynamic_cast<CGridCellColorSingle*>(pGrid->GetCell(m_nRow, m_nCol)))
        pCell->FinishEdit(m_nRow, m_nCol, m_Colour);
}

void CColorSingle::CloseEditor() {
    // Marks the picker as ended before hiding it, so that the focus change cannot start EndEdit
    // and deliver the colour.
    m_bEnded = true;
    hide();
    deleteLater();
    if (m_pGrid)
        m_pGrid->EditorClosed(this);
}
