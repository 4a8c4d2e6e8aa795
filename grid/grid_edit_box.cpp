/*
 * Runs a one-line text editor laid over a grid cell. The constructor fills and shows it and treats
 * the opening key; after that, key presses either edit the text or end the edit. Keys and loss of
 * focus end it through EndEdit, which hands text and key to the grid, while CloseEditor ends it
 * without a text. Both share m_bEnded, so the grid hears of one end only.
 */
#include "grid_edit_box.h"

#include "grid_ctrl.h"
#include "grid_editor_keys.h"

#include <QKeyEvent>

// An editor opened with GVK_LBUTTON keeps the arrow and page keys for itself unless Ctrl is held;
// after any other opening key they leave the cell.
CGridEditBox::CGridEditBox(CGridCtrl* pGrid, const QRect& rect, Qt::Alignment alignment, int nRow, int nCol,
                           const QString& strInitText, unsigned nFirstChar)
    : QLineEdit(pGrid->viewport()), m_pGrid(pGrid), m_nRow(nRow), m_nCol(nCol), m_strInitText(strInitText),
      m_bExitOnArrows(nFirstChar != GVK_LBUTTON), m_Rect(rect) {
    setObjectName(QStringLiteral("GridEditBox"));
    setFrame(false);
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(shadow); padding: 0px 1px; }"));
    setAlignment(alignment | Qt::AlignVCenter);
    setFont(pGrid->font());
    setGeometry(rect);
    setText(strInitText);
    show();
    setFocus(Qt::OtherFocusReason);
    switch (nFirstChar) {
    case GVK_LBUTTON:
    case GVK_RETURN:
        end(false);
        break;
    case GVK_BACK:
        end(false);
        backspace();
        break;
    case GVK_TAB:
    case ' ':
    case GVK_PRIOR:
    case GVK_NEXT:
    case GVK_END:
    case GVK_HOME:
    case GVK_LEFT:
    case GVK_UP:
    case GVK_RIGHT:
    case GVK_DOWN:
        // The opening key is not inserted, not even a space; the old text stays selected, so the
        // next typed character replaces it.
        selectAll();
        break;
    default:
        // The typed character replaces the text.
        selectAll();
        insert(QString(QChar(char16_t(nFirstChar))));
        GrowToText();
        break;
    }
}

void CGridEditBox::SendChar(unsigned nChar) {
    // Other control codes are dropped: 13 inserts nothing, 65 inserts "A".
    if (nChar == GVK_BACK)
        backspace();
    else if (nChar >= 32)
        insert(QString(QChar(char16_t(nChar))));
    GrowToText();
}

bool CGridEditBox::event(QEvent* pEvent) {
    // The editor wants every key: Tab, Return and Esc end the edit instead of moving through a dialog.
    if (IsShortcutKey(pEvent))
        return true;
    // Tab is taken here because QWidget::event would use it to move the focus before keyPressEvent
    // saw it.
    if (QKeyEvent* pKey = TabKeyPress(pEvent)) {
        keyPressEvent(pKey);
        return true;
    }
    return QLineEdit::event(pEvent);
}

void CGridEditBox::keyPressEvent(QKeyEvent* pEvent) {
    const Qt::KeyboardModifiers mods = pEvent->modifiers();
    const int key = pEvent->key();
    if (mods & Qt::AltModifier) {
        pEvent->accept(); // Alt+key does nothing in the editor
        return;
    }
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        EndWithKey(GVK_TAB, key == Qt::Key_Backtab || (mods & Qt::ShiftModifier));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EndWithKey(GVK_RETURN);
        return;
    case Qt::Key_Escape:
        // Escape ends like other keys, so the grid receives the initial text again.
        setText(m_strInitText);
        EndWithKey(GVK_ESCAPE);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (m_bExitOnArrows || (mods & Qt::ControlModifier)) {
            EndWithKey(MoveKeyOf(key));
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(pEvent);
    if (!pEvent->text().isEmpty())
        GrowToText();
}

void CGridEditBox::focusOutEvent(QFocusEvent* pEvent) {
    QLineEdit::focusOutEvent(pEvent);
    // A popup, such as the context menu, takes the focus only for a while, so the edit goes on.
    if (pEvent->reason() != Qt::PopupFocusReason)
        EndEdit();
}

void CGridEditBox::GrowToText() {
    if (!m_pGrid)
        return;
    const int width = fontMetrics().horizontalAdvance(text() + QStringLiteral("  ")) + 4;
    if (width <= m_Rect.width())
        return;
    // The box only grows, up to the viewport's edge: with left 100, width 80 and a needed 120,
    // right becomes 220, or 199 in a viewport 200 wide.
    const int right = std::min(m_Rect.left() + width, m_pGrid->viewport()->width() - 1);
    if (right > m_Rect.right()) {
        m_Rect.setRight(right);
        setGeometry(m_Rect);
    }
}

void CGridEditBox::EndWithKey(unsigned nKey, bool bShift) {
    m_nLastChar = nKey;
    m_bShift = bShift;
    EndEdit();
}

void CGridEditBox::EndEdit() {
    if (m_bEnded)
        return;
    // Set first, since moving the focus or hiding re-enters through focusOutEvent.
    m_bEnded = true;
    const QString strText = text();
    QPointer<CGridCtrl> pGrid = m_pGrid;
    if (pGrid && hasFocus())
        pGrid->setFocus(Qt::OtherFocusReason);
    hide();
    // Deletion waits for the event loop because this may run inside the editor's own event
    // handler.
    deleteLater();
    if (pGrid)
        pGrid->OnEditorEnded(m_nRow, m_nCol, strText, m_nLastChar, m_bShift);
}

void CGridEditBox::CloseEditor() {
    if (m_bEnded)
        return;
    m_bEnded = true;
    hide();
    deleteLater();
    if (m_pGrid)
        m_pGrid->EditorClosed(this);
}
