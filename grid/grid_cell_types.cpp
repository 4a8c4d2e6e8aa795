/*
 * Draws, edits, validates and serializes the special cells of the grid. A cell's Edit creates an
 * editor widget on the grid's viewport and registers it with both the cell and the grid; the
 * editor ends once, guarded by its m_bEnded flag, and hands text, last key and shift state back
 * through FinishEditor. Draw also records position or geometry that the check box, button and link
 * cells need later to interpret a click, so a cell must have been drawn before clicks on it work.
 * The Serialize methods handle the base cell's data first, then a version word and their own
 * fields.
 */
#include "grid_cell_types.h"

#include "grid_ctrl.h"
#include "grid_editor_keys.h"
#include "string_ids.h"
#include "string_table.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDataStream>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <cmath>

namespace {

// The current style's scroll bar width in pixels serves as the common size for check boxes and
// drop-down buttons and for the extra room in cell extents.
int ScrollExtent() {
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// Whether w is container or lies inside it (popups included, whose parent is the container).
bool IsInside(const QWidget* w, const QWidget* container) {
    // The walk starts at w itself, so a container counts as inside itself. A null w skips the loop
    // and counts as outside.
    for (; w; w = w->parentWidget())
        if (w == container)
            return true;
    return false;
}

// The end of an editor: the grid takes the focus back, the editor goes, the grid stores the text.
void FinishEditor(QWidget* pEditor, CGridCtrl* pGrid, int nRow, int nCol, const QString& text, unsigned nKey,
                  bool bShift) {
    // Focus returns to the grid only if the editor still holds it; when the user has clicked
    // another widget, that widget keeps it. This comes before hide(), because Qt moves the focus
    // on by itself when a focused widget is hidden. The focus change fires focusChanged, so
    // callers must set m_bEnded before they get here.
    if (pGrid && IsInside(QApplication::focusWidget(), pEditor))
        pGrid->setFocus(Qt::OtherFocusReason);
    pEditor->hide();
    // Deletion is deferred because this runs inside the editor's own event handlers; deleting it
    // at once would destroy an object whose methods are still on the call stack.
    pEditor->deleteLater();
    if (pGrid)
        pGrid->OnEditorEnded(nRow, nCol, text, nKey, bShift);
}

// Returns a reference to one function-local object, so SetUrlOpener can replace the opener by
// plain assignment for every link cell of the process.
std::function<void(const QUrl&)>& UrlOpener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

// A number cell's check of its trimmed text: empty where allowed (the value becomes 0), else the number
// that parse reads from its start, inside [min, max] when a range is set (both 0: none). A failure adds
// the failure text to the message and keeps the value.
template <typename T, typename Parse>
bool ReadRangedNumber(const QString& text, bool bEmptyAllowed, T min, T max, Parse parse,
                      const QString& failure, T& value, QString& message) {
    // The 0 stands when empty text is accepted, since parse is then skipped. That 0 still goes
    // through the range check: with a range of 1 to 10, empty text fails even where it is allowed.
    T v = 0;
    if (!(bEmptyAllowed && text.isEmpty()) && !parse(text, v)) {
        message += failure;
        return false;
    }
    // One nonzero bound is enough to switch the range on, so 0 to 100 is checked. Both bounds are
    // inclusive.
    if ((max != 0 || min != 0) && (v < min || v > max)) {
        message += failure;
        return false;
    }
    // The caller's value is written only after both checks have passed, so rejected text leaves
    // the last good number in place.
    value = v;
    return true;
}

// A number cell's value and range behind the cell's own fields, version 1000, each number as Stored.
template <typename Stored, typename T>
bool SerializeRangedNumber(QDataStream& ar, bool bStoring, T& value, T& max, T& min) {
    if (bStoring) {
        // The order is value, max, min, and the reading branch below must keep to it. Stored fixes
        // the width in the stream independently of the member's type.
        ar << quint32(1000) << Stored(value) << Stored(max) << Stored(min);
        return ar.status() == QDataStream::Ok;
    }
    quint32 version = 0;
    ar >> version;
    // An unknown version marks the stream as corrupt as well as returning false, so code that
    // looks only at the stream status also notices the failure.
    if (version != 1000) {
        ar.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    // Reading goes into locals first; a stream that ends too early then leaves value, max and min
    // unchanged instead of half replaced.
    Stored stored = 0, storedMax = 0, storedMin = 0;
    ar >> stored >> storedMax >> storedMin;
    if (ar.status() != QDataStream::Ok)
        return false;
    value = stored;
    max = storedMax;
    min = storedMin;
    return true;
}

} // namespace

CGridCtrl* GridWidgetOf(const CGridCellBase* pCell) {
    return dynamic_cast<CGridCtrl*>(pCell->GetGrid());
}

// The qualified call to CGridCell::GetCellExtent bypasses virtual dispatch. The combo and date
// cells override GetCellExtent by calling this function, so a virtual call would recurse without
// end.
QSize ButtonCellExtent(const CGridCell& cell) {
    const QSize size = cell.CGridCell::GetCellExtent();
    return {size.width() + ScrollExtent(), std::max(size.height(), ScrollExtent())};
}

// ---------------------------------------------------------------------------------------------------
// Check box

bool CGridCellCheck::SetCheck(bool bChecked) {
    // Sets the state from code and returns the previous one. Unlike OnClick it neither checks
    // whether the cell is editable, nor marks the grid as modified, nor sends a notification.
    const bool bOld = m_bChecked;
    m_bChecked = bChecked;
    if (CGridCtrl* pGrid = GridWidgetOf(this))
        pGrid->InvalidateAll();
    return bOld;
}

// The side is limited by both the scroll bar width and the cell height. With a scroll bar of 17
// and a cell 20 high, min(17, 18) - 2 gives 15, and the box starts (20 - 15) / 2 = 2 pixels below
// the top. For very low cells the side is clamped to 0.
QRect CGridCellCheck::CheckRect(const QRect& cell) const {
    const int s = std::max(0, std::min(ScrollExtent(), cell.height() - 2) - 2);
    return QRect(cell.left() + GetMargin(), cell.top() + (cell.height() - s) / 2, s, s);
}

bool CGridCellCheck::Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd) {
    // OnClick receives only a point, so the row, column and rectangle it needs are remembered here
    // at each drawing.
    m_nRow = nRow;
    m_nCol = nCol;
    m_Rect = rect;
    const bool bResult = CGridCell::Draw(pDC, nRow, nCol, rect, bEraseBkgnd);
    if (bResult && pDC && m_nMergeState != 2) {
        QStyleOptionButton option;
        option.rect = CheckRect(rect);
        option.state = QStyle::State_Enabled | (m_bChecked ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, pDC);
    }
    return bResult;
}

// Moves the text to the right of the box: with a margin of 3 and a scroll bar of 17 it starts 23
// pixels further in. The clamp to the right edge keeps the left side from passing it in a narrow
// cell.
bool CGridCellCheck::GetTextRect(QRect& rect) {
    const bool bResult = CGridCell::GetTextRect(rect);
    rect.setLeft(std::min(rect.left() + ScrollExtent() + 2 * GetMargin(), rect.right()));
    return bResult;
}

QSize CGridCellCheck::GetCellExtent() const {
    const QSize size = CGridCell::GetCellExtent();
    const int extra = ScrollExtent() + 2 * GetMargin();
    return {size.width() + extra, size.height() + extra};
}

void CGridCellCheck::OnClick(QPoint point) {
    // The point is relative to the cell's corner, so it is shifted into the coordinates of m_Rect.
    // The whole cell reacts, not just the box. Before the first Draw m_Rect is null and contains
    // no point.
    if (!m_Rect.contains(point + m_Rect.topLeft()))
        return;
    CGridCore* pGrid = GetGrid();
    // A read-only cell, or a cell of a grid that cannot be edited, keeps its state.
    if (!pGrid || !pGrid->IsCellEditable(m_nRow, m_nCol))
        return;
    // The state changes before the grid is marked and notified, so a handler of GVN_ENDLABELEDIT
    // that calls GetCheck gets the new value.
    m_bChecked = !m_bChecked;
    pGrid->SetModified(true, m_nRow, m_nCol);
    pGrid->InvalidateAll();
    pGrid->SendNotify(m_nRow, m_nCol, GVN_ENDLABELEDIT);
}

// ---------------------------------------------------------------------------------------------------
// "..." button

QRect CGridCellClick::ButtonRect(const QRect& cell) {
    // QRect's right and bottom are inclusive. A cell at x 0 with width 100 ends at 99, so the
    // button ends at 98 and starts at 79, which makes it 20 pixels wide. In a cell 20 pixels wide
    // or less the button takes the full width but for the last column.
    QRect button(QPoint(cell.left(), cell.top() + 1), QPoint(cell.right() - 1, cell.bottom() - 1));
    if (cell.width() > 20)
        button.setLeft(button.right() - 19);
    return button;
}

bool CGridCellClick::Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd) {
    const bool bResult = CGridCell::Draw(pDC, nRow, nCol, rect, bEraseBkgnd);
    m_nRow = nRow;
    m_nCol = nCol;
    if (!pDC || m_nMergeState == 2)
        return bResult;
    const QRect button = ButtonRect(rect);
    // The painter is shared with the drawing of other cells, so the pen and font set below must be
    // undone by restore().
    pDC->save();
    pDC->fillRect(button, QColor(236, 233, 216));
    // White along the top and left and grey along the bottom and right give the button its raised
    // look. The right and bottom lines come last and so own the shared corners.
    pDC->fillRect(QRect(button.left(), button.top(), button.width(), 1), Qt::white);
    pDC->fillRect(QRect(button.left(), button.top(), 1, button.height()), Qt::white);
    pDC->fillRect(QRect(button.left(), button.bottom(), button.width(), 1), QColor(110, 110, 110));
    pDC->fillRect(QRect(button.right(), button.top(), 1, button.height()), QColor(110, 110, 110));
    pDC->setPen(Qt::black);
    pDC->setFont(EffectiveFont());
    pDC->drawText(button, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("..."));
    pDC->restore();
    // Stored relative to the cell's corner because OnClick gets its point in that form. For a cell
    // at x 200 with width 100 the button is drawn from 279 and stored as starting at 79.
    m_ButtonRect = button.translated(-rect.topLeft());
    return bResult;
}

// Takes the base class's text rectangle and ends it one pixel before the button that ButtonRect
// computes for it: a rectangle from 0 to 99 ends at 78. When the button fills the width, the right
// edge is held at the left one instead of passing it.
bool CGridCellClick::GetTextRect(QRect& rect) {
    CGridCell::GetTextRect(rect);
    rect.setRight(std::max(rect.left(), ButtonRect(rect).left() - 1));
    return true;
}

void CGridCellClick::OnClick(QPoint point) {
    if (m_ButtonRect.contains(point) && GetGrid())
        GetGrid()->SendNotify(m_nRow, m_nCol, GVN_BUTTONCLICK);
}

// ---------------------------------------------------------------------------------------------------
// Drop-down lists

CGridCellCombo::CGridCellCombo() : m_dwStyle(CBS_DROPDOWN) {}

// The style is replaced as a whole, so a SetStyle call has to come after this one to last. An
// index outside the options, such as -1, clears the text.
void CGridCellCombo::SetOptions(const QStringList& options, int nSelected, bool bEditable) {
    m_Strings = options;
    m_bEditable = bEditable;
    m_dwStyle = bEditable ? CBS_DROPDOWN : CBS_DROPDOWNLIST;
    SetText(nSelected >= 0 && nSelected < options.size() ? options[nSelected] : QString());
}

// Returns the text field of the open list, or nullptr when there is no such editor or the style
// has no field to type in. The low four bits of the style hold the kind of list; other flags are
// masked off.
QObject* CGridCellCombo::GetEditWnd() const {
    auto* pList = qobject_cast<CCellDropList*>(CGridCell::GetEditWnd());
    if (!pList || (m_dwStyle & 0x0F) == CBS_DROPDOWNLIST)
        return nullptr;
    return pList->lineEdit();
}

// There are three ways to draw: an editable cell at rest gets an arrow button, a cell being edited
// is drawn without its text, and the remaining cases use the plain text cell.
bool CGridCellCombo::Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd) {
    if (m_bEditable && m_pGrid && m_pGrid->IsCellEditable(nRow, nCol) && !m_bEditing && pDC &&
        m_nMergeState != 2) {
        const int cx = ScrollExtent(), cy = ScrollExtent();
        // The button is a square of the scroll bar's width and appears only if the cell is larger
        // in both directions; otherwise control falls through to the plain drawing.
        if (cy < rect.width() && cy < rect.height()) {
            // Draw the cell first, then the button over its right end.
            QRect textArea = rect;
            // With a right edge of 99 and a button of 17, the text area ends at 82 and the button
            // covers 83 to 99, so the two never overlap.
            textArea.setRight(rect.right() - cx);
            const bool bResult = CGridCell::Draw(pDC, nRow, nCol, textArea, bEraseBkgnd);
            QStyleOptionButton option;
            option.rect = QRect(rect.right() - cx + 1, rect.top(), cx, cy);
            option.state = QStyle::State_Enabled | QStyle::State_Raised;
            QApplication::style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, pDC);
            option.rect.adjust(3, 3, -3, -3);
            QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, pDC);
            return bResult;
        }
    }
    if (m_bEditing) {
        // No text under the open list.
        const QString text = m_strText;
        // The base class paints m_strText, so it is emptied for the call and put back before
        // returning. An early exit between the two steps would lose the cell's content.
        m_strText.clear();
        const bool bResult = CGridCell::Draw(pDC, nRow, nCol, rect, bEraseBkgnd);
        m_strText = text;
        return bResult;
    }
    return CGridCell::Draw(pDC, nRow, nCol, rect, bEraseBkgnd);
}

// Without a grid widget there is no viewport to hold the editor, so the edit is refused. The list
// shows itself and takes the focus in its constructor; storing it in Extras().editor is what lets
// GetEditWnd and EndEdit find it afterwards.
bool CGridCellCombo::Edit(int nRow, int nCol, QRect rect, QPoint, unsigned nChar) {
    CGridCtrl* pGrid = GridWidgetOf(this);
    if (!pGrid)
        return false;
    m_bEditing = true;
    auto* pList = new CCellDropList(pGrid, rect, m_dwStyle, nRow, nCol, m_Strings, GetText(), nChar, false);
    Extras().editor = pList;
    pGrid->SetActiveEditor(pList);
    return true;
}

void CGridCellCombo::EndEdit() {
    // The base version of GetEditWnd is called on purpose: the override returns nullptr for a list
    // without a text field, and such an editor could then not be ended from here.
    if (auto* pEditor = dynamic_cast<IGridEditor*>(CGridCell::GetEditWnd()))
        pEditor->EndEdit();
}

// The trimmed text is written back even if the check fails. The comparison is case sensitive, so
// "red" does not match an option "Red".
bool CGridCellCombo::ValidateText(QString& message) {
    SetText(GetText().trimmed());
    if (m_Strings.contains(GetText()))
        return true;
    message += QString();
    return false;
}

// When an option occurs twice, the index of its first occurrence is returned.
int CGridCellCombo::GetIntValue() const {
    return int(m_Strings.indexOf(GetText().trimmed()));
}

// With a widest text of 80 pixels, a scroll bar of 17 and a "0" of 7 the result is 104. An empty
// list of options yields just the width of the "0".
int CGridCellCombo::DroppedWidth(const QStringList& options, const QFont& font) {
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& option : options)
        widest = std::max(widest, fm.horizontalAdvance(option) + ScrollExtent());
    return std::min(widest + fm.horizontalAdvance(u'0'), 200);
}

bool CGridCellCombo::Serialize(QDataStream& ar, bool bStoring) {
    if (!CGridCell::Serialize(ar, bStoring))
        return false;
    if (bStoring) {
        // The option count precedes the strings, because the reader needs it to know where the
        // list ends.
        ar << quint32(1000) << quint32(m_dwStyle) << qint32(m_bEditable) << quint32(m_Strings.size());
        for (const QString& option : m_Strings)
            ar << option;
        return ar.status() == QDataStream::Ok;
    }
    quint32 version = 0, style = 0, count = 0;
    qint32 editable = 0;
    ar >> version;
    if (version != 1000) {
        ar.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    ar >> style >> editable >> count;
    QStringList options;
    // The status test stops the loop as soon as the data runs out, so a damaged count cannot keep
    // it appending empty options. The fields are assigned only after the whole list has been read.
    for (quint32 i = 0; i < count && ar.status() == QDataStream::Ok; ++i) {
        QString option;
        ar >> option;
        options << option;
    }
    if (ar.status() != QDataStream::Ok)
        return false;
    m_dwStyle = style;
    m_bEditable = editable != 0;
    m_Strings = options;
    return true;
}

CGridCellCustomComboBox::CGridCellCustomComboBox() {
    m_dwStyle = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED;
}

// Always opens a list without a text field, so the first key has no effect and GVK_LBUTTON is
// passed in its place. The owner-draw flag of the style alone decides whether the items show
// images.
bool CGridCellCustomComboBox::Edit(int nRow, int nCol, QRect rect, QPoint, unsigned) {
    CGridCtrl* pGrid = GridWidgetOf(this);
    if (!pGrid)
        return false;
    m_bEditing = true;
    auto* pList = new CCellDropList(pGrid, rect, CBS_DROPDOWNLIST, nRow, nCol, m_Strings, GetText(),
                                    GVK_LBUTTON, (m_dwStyle & CBS_OWNERDRAWFIXED) != 0);
    Extras().editor = pList;
    pGrid->SetActiveEditor(pList);
    return true;
}

// Builds, fills, shows and focuses the list in one go. It is a child of the viewport, so rect is
// in viewport coordinates. The initial text is kept because Escape restores it.
CCellDropList::CCellDropList(CGridCtrl* pGrid, const QRect& rect, quint32 dwStyle, int nRow, int nCol,
                             const QStringList& items, const QString& initText, unsigned nFirstChar,
                             bool bImages)
    : QComboBox(pGrid->viewport()), m_pGrid(pGrid), m_strInitText(initText), m_nRow(nRow), m_nCol(nCol) {
    setObjectName(QStringLiteral("GridDropList"));
    // The mask removes flags above the kind of list: 0x13, a drop-down list with the owner-draw
    // flag, becomes 3 and is still recognized as having no text field.
    const bool bEditField = (dwStyle & 0x0F) != CBS_DROPDOWNLIST;
    setEditable(bEditField);
    // Without this, pressing Return in an editable combo box would add the typed text to its
    // items.
    setInsertPolicy(QComboBox::NoInsert);
    setFont(pGrid->font());
    setMaxVisibleItems(4);
    const QList<QPixmap>& images = pGrid->GetImageList();
    for (int i = 0; i < items.size(); ++i) {
        // Item i takes image i; items beyond the end of the image list show their text only.
        if (bImages && i < images.size())
            addItem(QIcon(images[i]), items[i]);
        else
            addItem(items[i]);
    }
    view()->setMinimumWidth(CGridCellCombo::DroppedWidth(items, font()));
    setGeometry(rect);
    const int index = findText(initText);
    if (index >= 0)
        setCurrentIndex(index);
    else if (bEditField)
        setEditText(initText);
    show();
    setFocus(Qt::OtherFocusReason);
    if (bEditField) {
        // The text field is a widget of its own, so key events delivered to it reach HandleKey
        // only through this filter.
        lineEdit()->installEventFilter(this);
        // The key that opened the editor decides the starting state: a click or Return puts the
        // caret at the end, Backspace also deletes the last character, and a navigation key
        // selects the whole text.
        switch (nFirstChar) {
        case GVK_LBUTTON:
        case GVK_RETURN:
            lineEdit()->end(false);
            break;
        case GVK_BACK:
            lineEdit()->end(false);
            lineEdit()->backspace();
            break;
        case GVK_PRIOR:
        case GVK_NEXT:
        case GVK_END:
        case GVK_HOME:
        case GVK_LEFT:
        case GVK_UP:
        case GVK_RIGHT:
        case GVK_DOWN:
            lineEdit()->selectAll();
            break;
        default:
            // Selecting first makes the typed character replace the old text: typing "x" over
            // "abc" leaves "x".
            lineEdit()->selectAll();
            SendChar(nFirstChar);
            break;
        }
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A null widget means that the application as a whole has lost the focus; the editor then
        // stays open. The open popup counts as inside the editor, so using the list does not end
        // the edit.
        if (now && !IsInside(now, this))
            FocusLost();
    });
    // The list opens once the editor is on the screen.
    QTimer::singleShot(0, this, [this] {
        // The timer fires only once control is back in the event loop, and by then the edit may
        // already have ended or the window become inactive, hence the checks.
        if (!m_bEnded && isVisible() && window()->isActiveWindow())
            showPopup();
    });
}

// Feeds a character into the text field, replacing any selection. Codes below 32 other than
// Backspace are dropped, and a list without a text field ignores the call.
void CCellDropList::SendChar(unsigned nChar) {
    if (QLineEdit* pEdit = lineEdit()) {
        if (nChar == GVK_BACK)
            pEdit->backspace();
        else if (nChar >= 32)
            pEdit->insert(QString(QChar(char16_t(nChar))));
    }
}

// Returns true when the key is used up and must not reach the combo box. It is shared by event,
// eventFilter and keyPressEvent, so a key acts alike whichever widget receives it.
bool CCellDropList::HandleKey(QKeyEvent* pEvent) {
    const int key = pEvent->key();
    const bool bCtrl = pEvent->modifiers() & Qt::ControlModifier;
    if (pEvent->modifiers() & Qt::AltModifier)
        return true;
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !bCtrl) {
        // Qt reports Shift+Tab as Key_Backtab, so that key counts as Tab with shift held.
        EndWithKey(GVK_TAB, key == Qt::Key_Backtab || (pEvent->modifiers() & Qt::ShiftModifier));
        return true;
    }
    // Movement keys end the edit and are passed on to the grid. With Ctrl held they stay with the
    // combo box.
    if (const unsigned move = MoveKeyOf(key); move && !bCtrl) {
        EndWithKey(move);
        return true;
    }
    if (key == Qt::Key_Escape) {
        // EndEdit sends whatever the editor shows, so the initial text must be restored before
        // EndWithKey. Setting the edit text covers a typed value that is not an option; selecting
        // the index covers a list without a text field.
        setEditText(m_strInitText);
        const int index = findText(m_strInitText);
        if (index >= 0)
            setCurrentIndex(index);
        EndWithKey(GVK_ESCAPE);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EndWithKey(GVK_RETURN);
        return true;
    }
    return false;
}

bool CCellDropList::event(QEvent* pEvent) {
    if (IsShortcutKey(pEvent))
        return true;
    // Qt treats Tab as a focus move inside QWidget::event, before keyPressEvent is called, so it
    // has to be caught here to end the edit with GVK_TAB.
    if (QKeyEvent* pKey = TabKeyPress(pEvent); pKey && HandleKey(pKey))
        return true;
    return QComboBox::event(pEvent);
}

bool CCellDropList::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == lineEdit()) {
        if (IsShortcutKey(pEvent))
            return true;
        if (pEvent->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(pEvent)))
            return true;
    }
    return QComboBox::eventFilter(pWatched, pEvent);
}

void CCellDropList::keyPressEvent(QKeyEvent* pEvent) {
    if (!HandleKey(pEvent))
        QComboBox::keyPressEvent(pEvent);
}

void CCellDropList::focusOutEvent(QFocusEvent* pEvent) {
    // The edit is not ended here. The focusChanged connection does that, as it knows which widget
    // receives the focus and can tell the editor's own popup from a foreign one.
    QComboBox::focusOutEvent(pEvent);
}

void CCellDropList::FocusLost() {
    if (!m_bEnded)
        EndEdit();
}

void CCellDropList::EndWithKey(unsigned nKey, bool bShift) {
    // The key and shift state must be set before EndEdit, which forwards them to the grid. An edit
    // ended by loss of focus reports the initial key 0.
    m_nLastChar = nKey;
    m_bShift = bShift;
    EndEdit();
}

void CCellDropList::EndEdit() {
    if (m_bEnded)
        return;
    // Set before anything else, because hiding the popup and moving the focus can call back into
    // FocusLost. The flag makes sure the grid receives the text only once.
    m_bEnded = true;
    hidePopup();
    FinishEditor(this, m_pGrid, m_nRow, m_nCol, currentText(), m_nLastChar, m_bShift);
}

// Drops the editor without storing its text: the grid gets EditorClosed instead of OnEditorEnded.
// Setting m_bEnded first keeps the focus change caused by hide() from ending the edit normally.
void CCellDropList::CloseEditor() {
    m_bEnded = true;
    hide();
    deleteLater();
    if (m_pGrid)
        m_pGrid->EditorClosed(this);
}

// ---------------------------------------------------------------------------------------------------
// Date and time

CGridCellDateTime::CGridCellDateTime() : m_cTime(QDateTime::currentDateTime()) {}

// The style is compared as a whole value, and one that matches no case gives an empty string,
// which SetTime takes as a sign to leave the text alone.
QString CGridCellDateTime::TextOf(const QDateTime& time, quint32 dwStyle) {
    switch (dwStyle) {
    case DTS_SHORTDATEFORMAT:
        return time.toString(QStringLiteral("yyyy-MM-dd"));
    case DTS_LONGDATEFORMAT:
        return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case DTS_TIMEFORMAT:
        return time.toString(QStringLiteral("HH:mm:ss"));
    default:
        return {};
    }
}

// Month and day carry no leading zeros here: 5 March 2024 appears as 2024-3-5 in the picker, while
// TextOf gives 2024-03-05.
QString CGridCellDateTime::PickerFormat(quint32 dwStyle) {
    switch (dwStyle) {
    case DTS_SHORTDATEFORMAT:
        return QStringLiteral("yyyy-M-d");
    case DTS_LONGDATEFORMAT:
        return QStringLiteral("yyyy-M-d HH:mm:ss");
    case DTS_TIMEFORMAT:
        return QStringLiteral("HH:mm:ss");
    default:
        return {};
    }
}

void CGridCellDateTime::SetTime(const QDateTime& time) {
    m_cTime = time;
    const QString text = TextOf(time, m_dwStyle);
    if (!text.isEmpty())
        SetText(text);
}

QObject* CGridCellDateTime::GetEditWnd() const {
    return CGridCell::GetEditWnd();
}

bool CGridCellDateTime::Edit(int nRow, int nCol, QRect rect, QPoint, unsigned nChar) {
    CGridCtrl* pGrid = GridWidgetOf(this);
    if (!pGrid)
        return false;
    m_bEditing = true;
    // The picker starts from m_cTime, not from the cell's text, so a value set by SetText alone
    // does not show up in it.
    auto* pPicker = new CCellDateTimePicker(pGrid, rect, m_dwStyle, nRow, nCol, m_cTime, nChar);
    Extras().editor = pPicker;
    pGrid->SetActiveEditor(pPicker);
    return true;
}

void CGridCellDateTime::EndEdit() {
    if (auto* pEditor = dynamic_cast<IGridEditor*>(CGridCell::GetEditWnd()))
        pEditor->EndEdit();
}

bool CGridCellDateTime::Serialize(QDataStream& ar, bool bStoring) {
    if (!CGridCell::Serialize(ar, bStoring))
        return false;
    if (bStoring) {
        // The value is stored as a moment in milliseconds since the epoch, without a time zone,
        // and comes back as local time.
        ar << quint32(1000) << qint64(m_cTime.toMSecsSinceEpoch()) << quint32(m_dwStyle);
        return ar.status() == QDataStream::Ok;
    }
    quint32 version = 0, style = 0;
    qint64 msecs = 0;
    ar >> version;
    if (version != 1000) {
        ar.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    ar >> msecs >> style;
    if (ar.status() != QDataStream::Ok)
        return false;
    // The style must be in place before SetTime, which uses it to format the cell's text.
    m_dwStyle = style;
    SetTime(QDateTime::fromMSecsSinceEpoch(msecs));
    return true;
}

CCellDateTimePicker::CCellDateTimePicker(CGridCtrl* pGrid, const QRect& rect, quint32 dwStyle, int nRow,
                                         int nCol, const QDateTime& time, unsigned nFirstChar)
    : QDateTimeEdit(time, pGrid->viewport()), m_pGrid(pGrid), m_nRow(nRow), m_nCol(nCol) {
    setObjectName(QStringLiteral("GridDateTimePicker"));
    const QString format = CGridCellDateTime::PickerFormat(dwStyle);
    // A style without a format of its own keeps the default display format of QDateTimeEdit.
    if (!format.isEmpty())
        setDisplayFormat(format);
    setFont(pGrid->font());
    setGeometry(rect);
    show();
    setFocus(Qt::OtherFocusReason);
    // A click, Return or a navigation key only opens the picker; another key counts as the first
    // typed character. The range test relies on the navigation codes lying together between
    // GVK_PRIOR and GVK_DOWN.
    if (nFirstChar != GVK_LBUTTON && nFirstChar != GVK_RETURN &&
        !(nFirstChar >= GVK_PRIOR && nFirstChar <= GVK_DOWN))
        SendChar(nFirstChar);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && !IsInside(now, this) && !m_bEnded)
            EndEdit();
    });
}

void CCellDateTimePicker::SendChar(unsigned nChar) {
    if (nChar < 32)
        return;
    const QString text = QString(QChar(char16_t(nChar)));
    // The made-up event carries only text and goes straight to the base class, so it cannot
    // trigger the keys by which this class ends the edit.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QDateTimeEdit::keyPressEvent(&press);
}

bool CCellDateTimePicker::event(QEvent* pEvent) {
    if (IsShortcutKey(pEvent))
        return true;
    if (QKeyEvent* pKey = TabKeyPress(pEvent)) {
        keyPressEvent(pKey);
        return true;
    }
    return QDateTimeEdit::event(pEvent);
}

void CCellDateTimePicker::keyPressEvent(QKeyEvent* pEvent) {
    const int key = pEvent->key();
    const bool bCtrl = pEvent->modifiers() & Qt::ControlModifier;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        EndWithKey(GVK_TAB, key == Qt::Key_Backtab || (pEvent->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EndWithKey(GVK_RETURN);
        return;
    }
    if (key == Qt::Key_Escape) {
        EndWithKey(GVK_ESCAPE);
        return;
    }
    // While m_bExitOnArrows is false, plain movement keys stay with the picker, which uses them to
    // change sections and values, and Ctrl is needed to leave. In the drop-down list Ctrl has the
    // opposite effect.
    if (const unsigned move = MoveKeyOf(key); move && (m_bExitOnArrows || bCtrl)) {
        EndWithKey(move);
        return;
    }
    QDateTimeEdit::keyPressEvent(pEvent);
}

void CCellDateTimePicker::focusOutEvent(QFocusEvent* pEvent) {
    QDateTimeEdit::focusOutEvent(pEvent);
}

void CCellDateTimePicker::EndWithKey(unsigned nKey, bool bShift) {
    m_nLastChar = nKey;
    m_bShift = bShift;
    EndEdit();
}

void CCellDateTimePicker::EndEdit() {
    if (m_bEnded)
        return;
    m_bEnded = true;
    // The cell gets the exact value before FinishEditor reports the text, so GetTime is already up
    // to date when OnEditorEnded runs. The cast skips the step if the position now holds a cell of
    // another type.
    if (m_pGrid)
        if (auto* pCell = dynamic_cast<CGridCellDateTime*>(m_pGrid->GetCell(m_nRow, m_nCol)))
            pCell->SetPicked(dateTime());
    FinishEditor(this, m_pGrid, m_nRow, m_nCol, text(), m_nLastChar, m_bShift);
}

void CCellDateTimePicker::CloseEditor() {
    m_bEnded = true;
    hide();
    deleteLater();
    if (m_pGrid)
        m_pGrid->EditorClosed(this);
}

// ---------------------------------------------------------------------------------------------------
// Numbers

QString CGridCellDouble::FormatNumber(double d) {
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 becomes "0.3". Large values switch to
    // exponent form, such as "1e+20".
    return QString::number(d, 'g', 15);
}

// Note the order of the bounds, max before min. The value is not compared with them here; only
// ValidateText does that.
void CGridCellDouble::SetDoubleValue(double dValue, bool bEmptyAllowed, double dMax, double dMin) {
    m_dValue = dValue;
    m_bEmptyAllowed = bEmptyAllowed;
    m_dMax = dMax;
    m_dMin = dMin;
    SetText(FormatNumber(dValue));
}

bool CGridCellDouble::ValidateText(QString& message) {
    SetText(GetText().trimmed());
    const bool bRange = m_dMax != 0.0 || m_dMin != 0.0;
    const QString failure =
        bRange ? LoadString(IDS_GRID_NEED_NUMBER_RANGE).arg(FormatNumber(m_dMin), FormatNumber(m_dMax))
               : LoadString(IDS_GRID_NEED_NUMBER);
    auto parse = [](const QString& text, double& v) {
        // The pattern is anchored at the start only, so trailing text is ignored: "12.5 kg" gives
        // 12.5 and "3e" gives 3. A lone "." does not match, and "1e400" matches but is rejected as
        // too large for a double.
        static const QRegularExpression number(
            QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?"));
        const QRegularExpressionMatch match = number.match(text);
        bool bOk = false;
        if (match.hasMatch())
            v = match.captured(0).toDouble(&bOk);
        return bOk && std::isfinite(v);
    };
    return ReadRangedNumber(GetText(), m_bEmptyAllowed, m_dMin, m_dMax, parse, failure, m_dValue, message);
}

bool CGridCellDouble::Serialize(QDataStream& ar, bool bStoring) {
    if (!CGridCell::Serialize(ar, bStoring))
        return false;
    return SerializeRangedNumber<double>(ar, bStoring, m_dValue, m_dMax, m_dMin);
}

void CGridCellNumeric::SetIntValue(int nValue, bool bEmptyAllowed, int nMax, int nMin) {
    m_nValue = nValue;
    m_bEmptyAllowed = bEmptyAllowed;
    m_nMax = nMax;
    m_nMin = nMin;
    SetText(QString::number(nValue));
}

bool CGridCellNumeric::Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nChar) {
    static const QRegularExpression accepted(QStringLiteral("[+-]?\\d*"));
    // A first key that cannot start a number only opens the editor.
    const bool bPrintable = nChar >= 32 && nChar != GVK_LBUTTON;
    if (bPrintable && !m_bEditing && !QChar(char16_t(nChar)).isDigit() && nChar != '+' && nChar != '-')
        nChar = ' ';
    if (!CGridCell::Edit(nRow, nCol, rect, point, nChar))
        return false;
    // The validator is attached after the base class has opened the editor, so it does not see the
    // first key; that is why the key is checked above. Edit can be called again while editing,
    // hence the test for an existing validator. The line edit owns the validator and deletes it.
    if (auto* pEdit = qobject_cast<QLineEdit*>(CGridCell::GetEditWnd()); pEdit && !pEdit->validator())
        pEdit->setValidator(new QRegularExpressionValidator(accepted, pEdit));
    return true;
}

bool CGridCellNumeric::ValidateText(QString& message) {
    SetText(GetText().trimmed());
    const bool bRange = m_nMax != 0 || m_nMin != 0;
    const QString failure = bRange ? LoadString(IDS_GRID_NEED_INTEGER_RANGE).arg(m_nMin).arg(m_nMax)
                                   : LoadString(IDS_GRID_NEED_INTEGER);
    auto parse = [](const QString& text, int& v) {
        // Only the leading integer counts: "12abc" and "12.7" both give 12. A number such as
        // 3000000000 matches the pattern but does not fit an int, so it fails.
        static const QRegularExpression number(QStringLiteral("^[+-]?\\d+"));
        const QRegularExpressionMatch match = number.match(text);
        bool bOk = false;
        if (match.hasMatch())
            v = match.captured(0).toInt(&bOk); // false when the number overflows
        return bOk;
    };
    return ReadRangedNumber(GetText(), m_bEmptyAllowed, m_nMin, m_nMax, parse, failure, m_nValue, message);
}

bool CGridCellNumeric::Serialize(QDataStream& ar, bool bStoring) {
    if (!CGridCell::Serialize(ar, bStoring))
        return false;
    return SerializeRangedNumber<qint32>(ar, bStoring, m_nValue, m_nMax, m_nMin);
}

// ---------------------------------------------------------------------------------------------------
// Bitmap

bool CGridImageCell::Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd) {
    if (m_Bitmap.isNull() || !pDC || m_nMergeState == 2)
        return CGridCell::Draw(pDC, nRow, nCol, rect, bEraseBkgnd);
    // The bitmap is stretched to the target without regard to its proportions: a cell of 100 by 40
    // shows it at 90 by 30.
    pDC->drawPixmap(QRect(rect.left() + 5, rect.top() + 5, rect.width() - 10, rect.height() - 10), m_Bitmap);
    return true;
}

bool CGridImageCell::PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect) {
    Draw(pDC, nRow, nCol, rect, true);
    return true;
}

bool CGridImageCell::Serialize(QDataStream& ar, bool bStoring) {
    if (!CGridCell::Serialize(ar, bStoring))
        return false;
    if (bStoring) {
        // The version word is all that follows the base data, and it must be read back even though
        // it carries nothing, or the next item in the stream would start four bytes too early.
        // Loading leaves m_Bitmap as it was.
        ar << quint32(1000);
        return ar.status() == QDataStream::Ok;
    }
    quint32 version = 0;
    ar >> version; // the bitmap is not stored; the word is read and its value ignored
    return ar.status() == QDataStream::Ok;
}

// ---------------------------------------------------------------------------------------------------
// Hyperlink

namespace {
const char* const kUrlPrefixes[] = {
    "www.", "http:", "mailto:", "ftp:", "https:", "news:", "gopher:", "telnet:", "url:", "file:", "ftp."};
}

CGridURLCell::CGridURLCell() : m_clrUrl(QApplication::palette().color(QPalette::Highlight)) {}

// Looks for a prefix anywhere in the text, not just at its start, and is case sensitive, so
// "HTTP:" alone is not found.
bool CGridURLCell::HasUrl(const QString& text) {
    for (const char* prefix : kUrlPrefixes)
        if (text.contains(QLatin1String(prefix)))
            return true;
    return false;
}

bool CGridURLCell::Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd) {
    // The colour has to be set before the base class paints the text. m_Rect is kept for LinkAt,
    // which finds no link until the cell has been drawn once.
    if (HasUrl(GetText()))
        SetTextClr(m_clrUrl);
    m_Rect = rect;
    return CGridCell::Draw(pDC, nRow, nCol, rect, bEraseBkgnd);
}

// Turns a point into a word in three steps: test whether it lies over the text, convert its x into
// a character index by the average character width, then cut out the word around that index. The
// index is therefore approximate with proportional fonts.
QString CGridURLCell::LinkAt(QPoint point) const {
    const QString text = GetText();
    if (text.isEmpty() || m_Rect.isNull())
        return {};
    const int w = GetTextExtent(text).width();
    const int left = m_Rect.left(), right = m_Rect.left() + m_Rect.width();
    const int centre = (left + right) / 2;
    const quint32 f = GetFormat();
    const int xAbs = point.x() + left;
    const bool bOver = ((f & DT_RIGHT) && xAbs >= right - w) ||
                       ((f & DT_CENTER) && centre - w / 2 <= xAbs && xAbs <= centre + w / 2) ||
                       xAbs <= left + w;
    if (!bOver)
        return {};
    const double charWidth = double(w) / text.size();
    double x = point.x();
    const int cellWidth = m_Rect.width();
    // Makes x relative to the start of the text. In a cell 200 wide with a text of 80, right
    // alignment subtracts 120, so 150 becomes 30; centring subtracts 60, so 100 becomes 40.
    if (f & DT_RIGHT) {
        x -= cellWidth - w;
        if (x <= 0)
            return {};
    } else if (f & DT_CENTER) {
        const int o = (cellWidth - w) / 2;
        x -= o;
        if (x <= 0 || x > o + w)
            return {};
    }
    // Take "send mailto:x now", 17 characters over 85 pixels, so 5 each: x 37 gives index 7, the
    // next space is at 13, and the part after the last space before it is "mailto:x". A point on a
    // space picks the word before that space.
    const int i = int(x / charWidth);
    const int end = int(text.indexOf(u' ', i));
    QString word = end < 0 ? text : text.left(end);
    word = word.mid(word.lastIndexOf(u' ') + 1);
    return HasUrl(word) ? word : QString();
}

QUrl CGridURLCell::OpenableUrl(const QString& link) {
    QString address = link;
    // Without a scheme QUrl would take the word for a relative address, and the scheme test below
    // would reject it.
    if (address.startsWith(QLatin1String("www.")))
        address.prepend(QLatin1String("http://"));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // HasUrl knows more prefixes than are opened: a "file:" or "ftp:" word is coloured and found
    // by LinkAt but yields an empty URL here, so a click on it does nothing.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto")))
        return {};
    return url;
}

void CGridURLCell::SetUrlOpener(std::function<void(const QUrl&)> opener) {
    UrlOpener() = std::move(opener);
}

void CGridURLCell::OnClick(QPoint point) {
    if (!m_bLaunchUrl)
        return;
    // A point beside a link needs no separate test: LinkAt returns an empty string, which
    // OpenableUrl turns into an empty URL. An opener set to an empty function switches opening
    // off.
    const QUrl url = OpenableUrl(LinkAt(point));
    if (!url.isEmpty() && UrlOpener())
        UrlOpener()(url);
}

Qt::CursorShape CGridURLCell::OnSetCursor(QPoint point) {
    return LinkAt(point).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor;
}

bool CGridURLCell::Serialize(QDataStream& ar, bool bStoring) {
    if (!CGridCell::Serialize(ar, bStoring))
        return false;
    if (bStoring) {
        // Red goes into the lowest byte, then green, then blue: red 255, green 128, blue 0 gives
        // 255 + 128 * 256 = 33023. Alpha is not stored, so a loaded colour is opaque.
        const quint32 ref =
            quint32(m_clrUrl.red()) | (quint32(m_clrUrl.green()) << 8) | (quint32(m_clrUrl.blue()) << 16);
        ar << quint32(1000) << ref << qint32(m_bLaunchUrl);
        return ar.status() == QDataStream::Ok;
    }
    quint32 version = 0, ref = 0;
    qint32 launch = 0;
    ar >> version;
    if (version != 1000) {
        ar.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    ar >> ref >> launch;
    if (ar.status() != QDataStream::Ok)
        return false;
    m_clrUrl = QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
    m_bLaunchUrl = launch != 0;
    return true;
}
