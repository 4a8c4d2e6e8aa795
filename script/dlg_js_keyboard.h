// The keypad of the script editor: digits and operators that type into the script at the caret.
#pragma once

#include <QDialog>

class QPushButton;
class CDlgJSKeyboard;
class CDlgJavaScript;

class CDlgJSKeyboard : public QDialog {
    Q_OBJECT
public:
    explicit CDlgJSKeyboard(CDlgJavaScript* pEditor);

    // The button of a control id (1061 to 1176), or null.
    QPushButton* Button(int nID) const;
    // The text a button types: its caption as shown.
    static QString ButtonText(int nID);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    // A press on the keypad's body moves it as its caption bar would.
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    CDlgJavaScript* m_pEditor;
};
