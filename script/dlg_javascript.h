// The script editor: the command panel above a Scintilla editing control. OK checks the script and
// stores name, description, cycle and text in the script item.
#pragma once

#include "dlg_resize_base.h"
#include "function_catalogue.h"

#include <set>
#include <vector>

class QPushButton;
class QsciScintillaBase;
class CDlgCommand;
class CScriptItem;

// The styles of the C++ lexer that colours the script.
enum : int {
    SCE_C_DEFAULT = 0,
    SCE_C_COMMENT = 1,
    SCE_C_COMMENTLINE = 2,
    SCE_C_COMMENTDOC = 3,
    SCE_C_NUMBER = 4,
    SCE_C_WORD = 5,
    SCE_C_STRING = 6,
    SCE_C_CHARACTER = 7,
    SCE_C_PREPROCESSOR = 9,
    SCE_C_OPERATOR = 10,
    SCE_C_IDENTIFIER = 11,
    SCE_C_COMMENTLINEDOC = 15,
    SCE_C_WORD2 = 16,
    SCE_C_COMMENTDOCKEYWORD = 17,
    SCE_C_COMMENTDOCKEYWORDERROR = 18,
};

class CDlgJavaScript : public CDlgReSizeBase {
    Q_OBJECT
public:
    // A new script: after OK, m_pScriptItem is a new item that the caller takes over.
    explicit CDlgJavaScript(QWidget* pParent = nullptr);
    // Edits the item in place on OK.
    CDlgJavaScript(CScriptItem* pItem, QWidget* pParent = nullptr);
    ~CDlgJavaScript() override;

    // Gives the editor the focus and inserts the text at the caret, which then stands after it. Line
    // breaks become the editor's.
    void InsertText(const QString& strText);
    QString GetScriptText() const;

    CDlgCommand* CommandPanel() const { return m_wndCommand; }
    QsciScintillaBase* Editor() const { return m_wndEditor; }

    CScriptItem* m_pScriptItem = nullptr;
    std::vector<CScriptFunctionDef> m_arrFunctions;
    std::set<QString> m_setTypes;

public slots:
    void accept() override;

private:
    void OnInitDialog();
    void SetUpEditor();

    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
    CDlgCommand* m_wndCommand = nullptr;
    QsciScintillaBase* m_wndEditor = nullptr;
};
