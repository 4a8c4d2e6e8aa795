/*
 * Keeps no number of its own: the edit's text is the value, which GetValue parses in the current
 * radix and SetValue formats back. Characters are checked in the key and paste handlers, which
 * beep, and again in the validator behind them. The range and evenness wait for the loss of focus,
 * so a half-typed number may lie outside the limits. The spin button watches its buddy through an
 * event filter and steps it through the same GetValue and SetValue pair. Reading is not free of
 * effects: an empty field becomes "0".
 */
#include "num_edit_ctrl.h"

#include "ui_services.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A text made only of the radix's characters is acceptable; this also guards the ways of changing the
// text that bypass the key and paste handling (dropping text, pasting the selection).
class CRadixValidator : public QValidator {
public:
    // The edit owns the validator as its parent. The radix is looked up through the reference at
    // each check, so a change of radix needs no new validator.
    explicit CRadixValidator(CNumEditCtrl& edit) : QValidator(&edit), m_Edit(edit) {}
    State validate(QString& strText, int&) const override {
        for (QChar c : strText)
            if (c.unicode() >= 32 && !m_Edit.IsValidChar(c))
                return Invalid;
        // An empty text is acceptable too, so the user can clear the field before typing a new
        // number.
        return Acceptable;
    }

private:
    CNumEditCtrl& m_Edit;
};

int DigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    // Larger than the bases used here, so a digit loop stops at the first foreign character: "19"
    // in base 8 gives 1.
    return 99;
}

// Where the digits start after leading blanks and an optional sign; bNegative tells a minus sign.
qsizetype SkipBlanksAndSign(const QString& strText, bool& bNegative) {
    qsizetype i = 0;
    while (i < strText.size() && strText[i].isSpace())
        ++i;
    bNegative = false;
    if (i < strText.size() && (strText[i] == u'-' || strText[i] == u'+'))
        bNegative = strText[i++] == u'-';
    return i;
}

// Digits in a base after optional blanks and a sign, as the C scan functions read them; unsigned bases
// wrap like a 32-bit unsigned number.
int ParseUnsigned(const QString& strText, int nBase) {
    bool bNegative = false;
    qsizetype i = SkipBlanksAndSign(strText, bNegative);
    if (nBase == 16 && i + 1 < strText.size() && strText[i] == u'0' &&
        (strText[i + 1] == u'x' || strText[i + 1] == u'X'))
        i += 2;
    // Unsigned arithmetic makes overflow well defined: "FFFFFFFF" in base 16 comes back as -1, and
    // a ninth digit pushes the highest one out.
    std::uint32_t nValue = 0;
    for (; i < strText.size() && DigitValue(strText[i]) < nBase; ++i)
        nValue =
            nValue * static_cast<std::uint32_t>(nBase) + static_cast<std::uint32_t>(DigitValue(strText[i]));
    if (bNegative)
        nValue = 0u - nValue;
    return static_cast<int>(nValue);
}

// A signed decimal number as a 32-bit conversion reads it: a value beyond the type stops at its ends.
int ParseSigned(const QString& strText) {
    bool bNegative = false;
    qsizetype i = SkipBlanksAndSign(strText, bNegative);
    std::int64_t nValue = 0;
    // The cap at 2^32 lies beyond both ends of int, yet is small enough that the next
    // multiplication by ten fits 64 bits. "99999999999" thus ends at 2147483647 after the clamp.
    for (; i < strText.size() && DigitValue(strText[i]) < 10; ++i)
        nValue = std::min<std::int64_t>(nValue * 10 + DigitValue(strText[i]), std::int64_t(1) << 32);
    if (bNegative)
        nValue = -nValue;
    return static_cast<int>(
        std::clamp<std::int64_t>(nValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// ---- CNumEditCtrl

CNumEditCtrl::CNumEditCtrl(QWidget* pParent) : QLineEdit(pParent) {
    setValidator(new CRadixValidator(*this));
}

// The value must be read under the old radix before the switch: "255" then becomes "FF" in hex.
// Assigning m_nRadix alone would keep the digits and change what they mean.
void CNumEditCtrl::SetRadix(int nRadix) {
    const int nValue = GetValue();
    m_nRadix = nRadix;
    SetValue(nValue);
}

bool CNumEditCtrl::IsValidChar(QChar c) const {
    const char16_t u = c.unicode();
    // Control characters belong to every radix, which lets editing keys and the validator pass
    // them.
    if (u < 32)
        return true;
    switch (m_nRadix) {
    case RADIX_OCTAL:
        return u >= '0' && u <= '7';
    case RADIX_UNSIGNED:
        return u >= '0' && u <= '9';
    case RADIX_HEX:
        return DigitValue(c) < 16;
    case RADIX_SIGNED:
        return (u >= '0' && u <= '9') || u == '-';
    default:
        return false;
    }
}

int CNumEditCtrl::GetValue() {
    // The "0" goes through SetOwnText, so reading an empty field also clears the raw-text flag and
    // emits the edit's change signal.
    if (text().isEmpty())
        SetOwnText(QStringLiteral("0"));
    switch (m_nRadix) {
    case RADIX_OCTAL:
        return ParseUnsigned(text(), 8);
    case RADIX_HEX:
        return ParseUnsigned(text(), 16);
    default:
        return ParseSigned(text());
    }
}

void CNumEditCtrl::SetValue(int nValue) {
    // The radices other than signed show the 32-bit pattern: -1 is "FFFFFFFF" in hex and
    // "37777777777" in octal.
    const auto nBits = static_cast<std::uint32_t>(nValue);
    QString strText;
    switch (m_nRadix) {
    case RADIX_OCTAL:
        strText = QString::number(nBits, 8);
        break;
    case RADIX_UNSIGNED:
        strText = QString::number(nBits);
        break;
    case RADIX_HEX:
        strText = QString::number(nBits, 16).toUpper();
        break;
    case RADIX_SIGNED:
        strText = QString::number(nValue);
        break;
    default:
        break;
    }
    // Setting the same text again would move the cursor and drop the selection and the undo
    // history. The raw-text flag also stays as it is in that case.
    if (strText != text())
        SetOwnText(strText);
}

void CNumEditCtrl::SetOwnText(const QString& strText) {
    // Cleared before setText, which emits textChanged at once: a slot that calls WindowText must
    // already get the number.
    m_bRawText = 0;
    setText(strText);
}

void CNumEditCtrl::SetWindowText(const QString& strText) {
    // The outside text is decimal whatever the radix: "255" shows as "FF" in hex, and a text
    // without leading digits gives 0.
    SetValue(ParseSigned(strText));
}

QString CNumEditCtrl::WindowText() {
    if (m_bRawText)
        return text();
    // A negative value comes out as its unsigned pattern, so -1 reads "4294967295".
    return QString::number(static_cast<std::uint32_t>(GetValue()));
}

// One bad character refuses the whole text, as does a clipboard without text. Read-only is not
// tested here; that is left to the callers.
void CNumEditCtrl::PasteChecked() {
    const QMimeData* pData = QApplication::clipboard()->mimeData();
    const QString strText = pData && pData->hasText() ? pData->text() : QString();
    const bool bValid = !strText.isEmpty() && std::all_of(strText.begin(), strText.end(),
                                                          [this](QChar c) { return IsValidChar(c); });
    if (!bValid) {
        UiServices().Beep();
        return;
    }
    insert(strText);
}

// The range starts as 0 to 0, so until SetRange is called each value ends up as 0 here.
void CNumEditCtrl::ApplyLimits() {
    const int nValue = GetValue();
    // Odd values go down: 7 becomes 6 and -3 becomes -4. The test is against 0 because the
    // remainder of a negative odd number is -1.
    if (m_bEvenOnly && nValue % 2 != 0)
        SetValue(nValue - 1);
    if (nValue > m_dMaximum)
        SetValue(static_cast<int>(m_dMaximum));
    if (!(nValue >= m_dMinimum))
        SetValue(static_cast<int>(m_dMinimum));
    selectAll();
}

void CNumEditCtrl::keyPressEvent(QKeyEvent* pEvent) {
    // Handled before QLineEdit sees the key, since its own paste would skip the beep and the check
    // of the whole text.
    if (pEvent->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            PasteChecked();
        pEvent->accept();
        return;
    }
    const QString strText = pEvent->text();
    // Keys without text, control characters such as Backspace, and Ctrl combinations go on to
    // QLineEdit unchecked.
    if (!strText.isEmpty() && strText[0].unicode() >= 32 && !(pEvent->modifiers() & Qt::ControlModifier)) {
        for (QChar c : strText)
            if (!IsValidChar(c)) {
                UiServices().Beep();
                pEvent->accept();
                return;
            }
        m_bRawText = 0;
    }
    QLineEdit::keyPressEvent(pEvent);
}

void CNumEditCtrl::focusOutEvent(QFocusEvent* pEvent) {
    // The base class may emit editingFinished here, so its slots run before the limits are
    // applied. ApplyLimits comes last so that its selection stays.
    QLineEdit::focusOutEvent(pEvent);
    ApplyLimits();
}

void CNumEditCtrl::contextMenuEvent(QContextMenuEvent* pEvent) {
    QMenu* pMenu = createStandardContextMenu();
    // The menu's Paste goes through the same check as the key.
    for (QAction* pAction : pMenu->actions())
        if (pAction->objectName() == QLatin1String("edit-paste")) {
            // Without this, Qt's own paste slot would run as well and insert the text beside the
            // checked one.
            disconnect(pAction, &QAction::triggered, nullptr, nullptr);
            connect(pAction, &QAction::triggered, this, &CNumEditCtrl::PasteChecked);
        }
    // popup returns at once and the menu belongs to this code, so it has to delete itself when it
    // closes.
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->popup(pEvent->globalPos());
}

// ---- CNumSpinButton

CNumSpinButton::CNumSpinButton(QWidget* pParent) : QWidget(pParent) {
    auto makeArrow = [this](Qt::ArrowType arrow, int nDelta) {
        auto* pButton = new QToolButton(this);
        pButton->setArrowType(arrow);
        pButton->setAutoRepeat(true);
        // A click on an arrow leaves the focus in the field; otherwise each click would trigger
        // the limits of the edit.
        pButton->setFocusPolicy(Qt::NoFocus);
        pButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        pButton->setFixedWidth(18);
        connect(pButton, &QToolButton::clicked, this, [this, nDelta] { Step(nDelta); });
        return pButton;
    };
    m_pUp = makeArrow(Qt::UpArrow, 1);
    m_pDown = makeArrow(Qt::DownArrow, -1);
    m_pUp->setObjectName(QStringLiteral("up"));
    m_pDown->setObjectName(QStringLiteral("down"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(m_pUp);
    pLayout->addWidget(m_pDown);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void CNumSpinButton::SetBuddy(QWidget* pBuddy) {
    if (m_pBuddy)
        m_pBuddy->removeEventFilter(this);
    m_pBuddy = pBuddy;
    if (m_pBuddy) {
        m_pBuddy->installEventFilter(this);
        // Later changes arrive as events, but the present state has to be copied once.
        setEnabled(m_pBuddy->isEnabled());
    }
}

void CNumSpinButton::Step(int nDelta) {
    auto* pEdit = qobject_cast<CNumEditCtrl*>(m_pBuddy.data());
    const int nCurrent = pEdit ? pEdit->GetValue() : 0;
    // Computed as a double so that a step near the ends of int cannot overflow. From 95 with step
    // 10 and a range of 0 to 100, 105 wraps to 0, not to 5.
    double e = nCurrent + static_cast<double>(m_nStep) * nDelta;
    // The tolerance is a billionth of the larger number, at least 1e-9: for a bound of 100 it is
    // about 1e-7, so 101 is outside.
    auto tolerance = [&e](double dBound) { return std::max(1e-9, std::fabs(1e-9 * std::max(e, dBound))); };
    if (nDelta < 0 && (m_dMinimum - e) > tolerance(m_dMinimum))
        e = m_bWrap ? m_dMaximum : m_dMinimum;
    else if (nDelta >= 0 && (e - m_dMaximum) > tolerance(m_dMaximum))
        e = m_bWrap ? m_dMinimum : m_dMaximum;
    if (pEdit) {
        pEdit->SetValue(static_cast<int>(e));
        if (pEdit->hasFocus())
            pEdit->selectAll();
    }
}

bool CNumSpinButton::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == m_pBuddy) {
        switch (pEvent->type()) {
        case QEvent::KeyPress: {
            const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
            if (nKey == Qt::Key_Up || nKey == Qt::Key_Down) {
                Step(nKey == Qt::Key_Up ? 1 : -1);
                // Swallows the key so that the edit does not handle it too; the other events are
                // only observed and go on to the buddy.
                return true;
            }
            break;
        }
        case QEvent::EnabledChange:
            setEnabled(m_pBuddy->isEnabled());
            break;
        // Sent when the buddy itself is shown or hidden within its parent, so the arrows follow it
        // even while the window is not on screen.
        case QEvent::ShowToParent:
            show();
            break;
        case QEvent::HideToParent:
            hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}
