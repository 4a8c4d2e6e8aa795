// A line edit for one integer in a chosen radix, with limits applied when it loses the focus, and an
// up-down control that steps such an edit.
//
// CNumEditCtrl lets through only the characters of its radix (typed or pasted; anything else beeps and
// changes nothing). On leaving the field the value is made even when asked and limited to the range.
// Text set from outside (SetWindowText) is read as a decimal number and shown in the radix; text read
// from outside (WindowText) is the value in unsigned decimal unless the raw-text flag is set.
//
// CNumSpinButton steps its buddy by its step and wraps around at the ends of the range (the arrows
// beside the field, or Up and Down in the field).
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

class CNumEditCtrl : public QLineEdit {
    Q_OBJECT
public:
    enum Radix { RADIX_OCTAL = 0, RADIX_UNSIGNED = 1, RADIX_HEX = 2, RADIX_SIGNED = 3 };

    explicit CNumEditCtrl(QWidget* pParent = nullptr);

    // The text parsed in the radix; an empty text is first replaced by "0".
    int GetValue();
    // Shows the value in the radix; the text is set only when it differs.
    void SetValue(int nValue);
    // Text from outside: read as a decimal number and shown in the radix.
    void SetWindowText(const QString& strText);
    // Text as seen from outside: the raw text when the raw-text flag is set, else the value in unsigned
    // decimal.
    QString WindowText();
    // Whether a printable character belongs to the radix.
    bool IsValidChar(QChar c) const;
    // Pastes the clipboard's text when every character of it is valid; otherwise beeps.
    void PasteChecked();
    // Makes the value even (when asked) and limits it to the range; then selects the text.
    void ApplyLimits();
    // Whether the value lies in the range.
    bool InRange(int nValue) const { return nValue >= m_dMinimum && nValue <= m_dMaximum; }

    void SetRange(double dMinimum, double dMaximum) {
        m_dMinimum = dMinimum;
        m_dMaximum = dMaximum;
    }
    void SetRadix(int nRadix);

    double m_dMinimum = 0;
    double m_dMaximum = 0;
    int m_bRawText = 0;
    int m_nRadix = RADIX_UNSIGNED;
    int m_bEvenOnly = 0;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    // Sets the control's own text (the raw-text flag is cleared).
    void SetOwnText(const QString& strText);
};

class CNumSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit CNumSpinButton(QWidget* pParent = nullptr);

    // The field that the arrows step; Up and Down pressed in it step as well.
    void SetBuddy(QWidget* pBuddy);
    QWidget* Buddy() const { return m_pBuddy; }
    // One step of nDelta (positive: up). Wraps at the ends when the wrap flag is set, else stops there.
    void Step(int nDelta);

    double m_dMinimum = 0;
    double m_dMaximum = 0;
    int m_nStep = 1;
    bool m_bWrap = true;

protected:
    // Arrow keys in the buddy step; the arrows follow the buddy's enabled and shown state.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QPointer<QWidget> m_pBuddy;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
};
