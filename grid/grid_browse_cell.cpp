/*
 * A text cell with its own editor class. Edit creates the editor, records it in the cell and makes
 * it the grid's active one; the button leads through Browse to the grid's notification. SetText
 * updates the stored text and, if a browse editor is running, what it shows.
 */
#include "grid_browse_cell.h"

#include "grid_cell_types.h"
#include "grid_ctrl.h"

void CGridCellEditBrowse::SetText(const QString& text) {
    CGridCell::SetText(text);
    if (auto* pEditor = qobject_cast<CBrowseButtonEdit*>(GetEditWnd()))
        pEditor->setText(text);
}

QSize CGridCellEditBrowse::GetCellExtent() const {
    return ButtonCellExtent(*this);
}

bool CGridCellEditBrowse::Edit(int nRow, int nCol, QRect rect, QPoint, unsigned nChar) {
    CGridCtrl* pGrid = GridWidgetOf(this);
    if (!pGrid)
        return false;
    // A second call during an edit passes the character on instead of making another editor.
    if (m_bEditing && GetEditWnd()) {
        if (auto* pEditor = dynamic_cast<IGridEditor*>(GetEditWnd()))
            pEditor->SendChar(nChar);
        return true;
    }
    m_bEditing = true;
    auto* pEditor = new CBrowseButtonEdit(pGrid, rect, nRow, nCol, GetText(), nChar);
    Extras().editor = pEditor;
    pGrid->SetActiveEditor(pEditor);
    return true;
}

CBrowseButtonEdit::CBrowseButtonEdit(CGridCtrl* pGrid, const QRect& rect, int nRow, int nCol,
                                     const QString& text, unsigned nFirstChar)
    : CGridEditBox(pGrid, rect, Qt::AlignLeft, nRow, nCol, text, nFirstChar),
      m_pButton(new QToolButton(this)) {
    setObjectName(QStringLiteral("GridBrowseEdit"));
    m_pButton->setText(QStringLiteral("..."));
    m_pButton->setFocusPolicy(Qt::NoFocus); // pressing it keeps the edit running
    m_pButton->setCursor(Qt::ArrowCursor);
    // Keeps the typed text from running underneath the button.
    setTextMargins(0, 0, kButtonWidth, 0);
    m_pButton->setGeometry(width() - kButtonWidth - 1, 1, kButtonWidth, height() - 2);
    m_pButton->show();
    connect(m_pButton, &QToolButton::clicked, this, &CBrowseButtonEdit::Browse);
}

void CBrowseButtonEdit::resizeEvent(QResizeEvent* pEvent) {
    CGridEditBox::resizeEvent(pEvent);
    // The button is placed by hand, not by a layout, so each resize has to move it back to the
    // right edge.
    m_pButton->setGeometry(width() - kButtonWidth - 1, 1, kButtonWidth, height() - 2);
}

void CBrowseButtonEdit::Browse() {
    if (CGridCtrl* pGrid = Grid())
        pGrid->SendNotify(GetRow(), GetCol(), GVN_BROWSE);
}
