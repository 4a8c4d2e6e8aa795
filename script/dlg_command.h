// The command panel above the script editor: name, description and execution cycle of the script, the
// buttons that insert code snippets, the pickers, and the syntax check through the script host.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class CDlgJavaScript;
class CMyHostProxy;

// The picker of internal variables: shows the variable list as a picker and, on OK, gives the quoted
// variable name. The shell installs it; while none is installed the panel's "Internal Tag..." is off.
using VariablePicker = std::function<bool(QWidget* pParent, QString& strResult)>;
void SetVariablePicker(VariablePicker picker);
const VariablePicker& GetVariablePicker();

class CDlgCommand : public QWidget {
    Q_OBJECT
public:
    // Control ids, kept as the buttons' object names.
    enum : int {
        IDC_IF = 1006,
        IDC_VAR = 1012,
        IDC_FIRST_OPERATOR = 1013,
        IDC_LAST_OPERATOR = 1032,
        IDC_QUOTES = 1033,
        IDC_NAME = 1034,
        IDC_KEYBOARD = 1035,
        IDC_FUNCTION = 1036,
        IDC_SYNTAX_CHECK = 1037,
        IDC_INTERNAL_TAG = 1038,
        IDC_EXTERNAL_TAG = 1039,
        IDC_DESCRIPTION = 1051,
        IDC_CYCLE = 1052,
    };

    // The snippet text of a snippet button (1006 to 1033); empty for other ids.
    static QString SnippetText(int nID);

    explicit CDlgCommand(CDlgJavaScript* pEditor);
    ~CDlgCommand() override;

    // Dialog-data exchange: shows the members (bSave false) or takes them from the fields (true); false,
    // with a message and the members unchanged, when the cycle is not an unsigned number.
    bool UpdateData(bool bSave);
    // Checks the editor's script: true when it is empty or has no error; every error has been shown.
    bool CheckSyntax();

    QPushButton* Button(int nID) const;

    QString m_strName = QStringLiteral("JS1");
    QString m_strDescription;
    quint32 m_dwCycle = 1000;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void OnKeyboard();
    void OnFunction();
    void OnInternalTag();
    void OnExternalTag();

    CDlgJavaScript* m_pEditor;
    std::unique_ptr<CMyHostProxy> m_pHost;
    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pDescription = nullptr;
    QLineEdit* m_pCycle = nullptr;
};
