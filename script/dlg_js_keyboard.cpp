/*
 * Builds a grid of push buttons from one constant table and types a button's text into the script
 * editor when it is clicked. The control id links the parts: it is the button's object name, by
 * which Button finds it, and the key by which ButtonText finds the text. The keypad keeps no text
 * of its own; each click goes straight to the editor's InsertText.
 */
#include "dlg_js_keyboard.h"

#include "dlg_javascript.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include <array>

namespace {

// The id has to be unique in the table, since ButtonText takes the first match, and row and column
// are grid cells counted from 0.
struct Key {
    int nID;
    const char* pszText;
    int nRow, nColumn;
};

// A calculator's layout: digits on the left, arithmetic beside them, comparisons and logic below.
constexpr std::array<Key, 27> KEYS = {{
    {1091, "7", 0, 0},  {1101, "8", 0, 1},  {1106, "9", 0, 2}, {1144, "/", 0, 3},  {1151, "(", 0, 4},
    {1076, "4", 1, 0},  {1081, "5", 1, 1},  {1086, "6", 1, 2}, {1142, "*", 1, 3},  {1153, ")", 1, 4},
    {1089, "1", 2, 0},  {1061, "2", 2, 1},  {1072, "3", 2, 2}, {1139, "-", 2, 3},  {1156, "( )", 2, 4},
    {1088, "0", 3, 0},  {1147, "%", 3, 1},  {1176, "!", 3, 2}, {1112, "+", 3, 3},  {1158, "==", 3, 4},
    {1166, ">", 4, 0},  {1168, ">=", 4, 1}, {1171, "<", 4, 2}, {1174, "<=", 4, 3}, {1160, "!=", 4, 4},
    {1162, "||", 5, 0}, {1164, "&&", 5, 1},
}};

} // namespace

QString CDlgJSKeyboard::ButtonText(int nID) {
    for (const Key& k : KEYS)
        if (k.nID == nID)
            return QString::fromLatin1(k.pszText);
    // An id outside the table gives an empty string.
    return {};
}

CDlgJSKeyboard::CDlgJSKeyboard(CDlgJavaScript* pEditor) : QDialog(pEditor), m_pEditor(pEditor) {
    setObjectName(QStringLiteral("CDlgJSKeyboard"));
    setWindowTitle(QCoreApplication::translate("CDlgJSKeyboard", "KeyBoard"));
    auto* pGrid = new QGridLayout(this);
    pGrid->setSpacing(4);
    for (const Key& k : KEYS) {
        QString caption = QString::fromLatin1(k.pszText);
        // Qt takes a single ampersand in a caption as a shortcut mark. The text "&&" becomes
        // "&&&&" here and shows as "&&"; the typed text comes from the table and is not doubled.
        caption.replace(u'&', QStringLiteral("&&"));
        auto* pButton = new QPushButton(caption, this);
        pButton->setObjectName(QString::number(k.nID));
        pButton->setAutoDefault(false);
        // A click on a key does not move the keyboard focus to the button.
        pButton->setFocusPolicy(Qt::NoFocus);
        pButton->setFixedSize(48, 32);
        const int nID = k.nID;
        connect(pButton, &QPushButton::clicked, this, [this, nID] {
            if (m_pEditor)
                m_pEditor->InsertText(ButtonText(nID));
        });
        pGrid->addWidget(pButton, k.nRow, k.nColumn);
    }
    pGrid->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* CDlgJSKeyboard::Button(int nID) const {
    return findChild<QPushButton*>(QString::number(nID), Qt::FindDirectChildrenOnly);
}

void CDlgJSKeyboard::keyPressEvent(QKeyEvent* pEvent) {
    // Both Enter keys close the keypad as accepted; other keys get the dialog's usual treatment,
    // such as Escape.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CDlgJSKeyboard::mousePressEvent(QMouseEvent* pEvent) {
    // The window handle is null until the native window exists; then the press goes to the base
    // class.
    if (pEvent->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        pEvent->accept();
        return;
    }
    QDialog::mousePressEvent(pEvent);
}
