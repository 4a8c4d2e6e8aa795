/*
 * Builds a panel of fields and buttons that feeds the script editor: snippets and picked names go
 * in through the editor's InsertText, and the syntax check hands the editor's text to the script
 * host. The field values travel through UpdateData, so an owner sets the members and calls it with
 * false to show them, and calls it with true before reading them. The picker of internal variables
 * is one function for the whole program and has to be set before a panel is built.
 */
#include "dlg_command.h"

#include "dlg_browser.h"
#include "dlg_javascript.h"
#include "dlg_js_keyboard.h"
#include "dlg_sel_function.h"
#include "script_host.h"
#include "ui_services.h"

#include "doc.h"
#include "string_table.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

namespace {

QString Tr(const char* pszText) {
    return QCoreApplication::translate("CDlgCommand", pszText);
}

VariablePicker& Picker() {
    static VariablePicker s_Picker;
    return s_Picker;
}

struct Snippet {
    int nID;
    const char* pszCaption; // as a button text: "&&" shows one ampersand
    const char* pszText;
};

constexpr std::array<Snippet, 8> BLOCK_SNIPPETS = {{
    {1006, "if", "if()\r\n{\r\n\r\n}"},
    {1007, "else", "else\r\n{\r\n\r\n}"},
    {1008, "else if", "else if()\r\n{\r\n\r\n}"},
    {1009, "switch", "switch()\r\n{\r\ncase :\r\nbreak;\r\n}"},
    {1010, "while", "while()\r\n{\r\n\r\n}"},
    {1011, "for", "for()\r\n{\r\n\r\n}"},
    {1012, "var", "var "},
    {1033, "\"\"", "\"\" "},
}};

// Buttons 1013 to 1032 in id order; each inserts its operator and a blank.
constexpr std::array<const char*, 20> OPERATORS = {">", "<", ">=", "<=", "+", "==", "||", "//", "&&", "-",
                                                   "*", "/", "=",  "|",  "&", ">>", "<<", "^",  "~",  ";"};

} // namespace

// Panels built earlier keep their "Internal Tag..." button as it was, because the constructor
// reads the picker once to enable it.
void SetVariablePicker(VariablePicker picker) {
    Picker() = std::move(picker);
}

const VariablePicker& GetVariablePicker() {
    return Picker();
}

QString CDlgCommand::SnippetText(int nID) {
    for (const Snippet& s : BLOCK_SNIPPETS)
        if (s.nID == nID)
            return QString::fromUtf8(s.pszText);
    // The id is turned into an index, so OPERATORS needs one entry per id in the range: 1013 gives
    // entry 0, "> ", and 1032 gives entry 19, "; ".
    if (nID >= IDC_FIRST_OPERATOR && nID <= IDC_LAST_OPERATOR)
        return QString::fromUtf8(OPERATORS[static_cast<size_t>(nID - IDC_FIRST_OPERATOR)]) + u' ';
    return {};
}

// Runs while the editor dialog is still being built, before its Scintilla widget exists, so
// nothing here may call InsertText or GetScriptText; the editor pointer is stored now and used
// later, from clicks.
CDlgCommand::CDlgCommand(CDlgJavaScript* pEditor) : QWidget(pEditor), m_pEditor(pEditor) {
    auto* pGrid = new QGridLayout(this);
    pGrid->setContentsMargins(0, 0, 0, 0);

    // Name, description and cycle.
    auto* pFields = new QHBoxLayout;
    auto field = [this, pFields](const char* pszLabel, int nID, int nStretch) {
        auto* pLabel = new QLabel(Tr(pszLabel), this);
        auto* pEdit = new QLineEdit(this);
        pEdit->setObjectName(QString::number(nID));
        pLabel->setBuddy(pEdit);
        pFields->addWidget(pLabel);
        pFields->addWidget(pEdit, nStretch);
        return pEdit;
    };
    m_pName = field("Name:", IDC_NAME, 2);
    m_pDescription = field("Description:", IDC_DESCRIPTION, 4);
    m_pCycle = field("Execute Cycle(ms):", IDC_CYCLE, 1);
    pGrid->addLayout(pFields, 0, 0);

    auto button = [this](int nID, const QString& strCaption) {
        auto* pButton = new QPushButton(strCaption, this);
        pButton->setObjectName(QString::number(nID));
        // In a dialog a push button is auto-default unless told otherwise, and Enter would click
        // the one with the focus.
        pButton->setAutoDefault(false);
        return pButton;
    };
    auto snippet = [this, button](int nID, const QString& strCaption) {
        QPushButton* pButton = button(nID, strCaption);
        connect(pButton, &QPushButton::clicked, this,
                [this, nID] { m_pEditor->InsertText(SnippetText(nID)); });
        return pButton;
    };

    auto* pBlocks = new QHBoxLayout;
    for (const Snippet& s : BLOCK_SNIPPETS)
        pBlocks->addWidget(snippet(s.nID, QString::fromUtf8(s.pszCaption)));
    pBlocks->addStretch();
    pGrid->addLayout(pBlocks, 1, 0);

    auto* pOperators = new QHBoxLayout;
    pOperators->setSpacing(2);
    for (int nID = IDC_FIRST_OPERATOR; nID <= IDC_LAST_OPERATOR; ++nID) {
        QString caption = QString::fromUtf8(OPERATORS[static_cast<size_t>(nID - IDC_FIRST_OPERATOR)]);
        // A single & in a caption marks a shortcut key and is not drawn. The && operator becomes
        // &&&& and shows as &&; the inserted text comes from SnippetText and is not doubled.
        caption.replace(u'&', QStringLiteral("&&"));
        QPushButton* pButton = snippet(nID, caption);
        pButton->setMinimumWidth(34);
        pButton->setMaximumWidth(44);
        pOperators->addWidget(pButton);
    }
    pOperators->addStretch();
    pGrid->addLayout(pOperators, 2, 0);

    auto* pPickers = new QHBoxLayout;
    QPushButton* pKeyboard = button(IDC_KEYBOARD, Tr("KeyBoard..."));
    QPushButton* pFunction = button(IDC_FUNCTION, Tr("Function..."));
    QPushButton* pCheck = button(IDC_SYNTAX_CHECK, Tr("Syntax Check"));
    QPushButton* pInternal = button(IDC_INTERNAL_TAG, Tr("Internal Tag..."));
    QPushButton* pExternal = button(IDC_EXTERNAL_TAG, Tr("External Tag..."));
    for (QPushButton* p : {pKeyboard, pFunction, pCheck, pInternal, pExternal})
        pPickers->addWidget(p);
    pPickers->addStretch();
    pGrid->addLayout(pPickers, 3, 0);
    connect(pKeyboard, &QPushButton::clicked, this, &CDlgCommand::OnKeyboard);
    connect(pFunction, &QPushButton::clicked, this, &CDlgCommand::OnFunction);
    connect(pCheck, &QPushButton::clicked, this, [this] { CheckSyntax(); });
    connect(pInternal, &QPushButton::clicked, this, &CDlgCommand::OnInternalTag);
    connect(pExternal, &QPushButton::clicked, this, &CDlgCommand::OnExternalTag);
    // The variable list can serve as a picker only once the shell has installed it.
    pInternal->setEnabled(static_cast<bool>(GetVariablePicker()));

    m_pHost = std::make_unique<CMyHostProxy>();
    m_pHost->CreateEngine(QStringLiteral("JavaScript"));
    UpdateData(false);
}

// Defined here because the unique_ptr needs the full type of CMyHostProxy to delete it, and the
// header only declares it.
CDlgCommand::~CDlgCommand() = default;

// Object names are the ids as text. The type filter means that the id of an edit field gives null,
// as an unknown id does.
QPushButton* CDlgCommand::Button(int nID) const {
    return findChild<QPushButton*>(QString::number(nID), Qt::FindDirectChildrenOnly);
}

bool CDlgCommand::UpdateData(bool bSave) {
    if (!bSave) {
        m_pName->setText(m_strName);
        m_pDescription->setText(m_strDescription);
        m_pCycle->setText(QString::number(m_dwCycle));
        return true;
    }
    bool bOk = false;
    const QString cycle = m_pCycle->text().trimmed();
    // toUInt would accept a leading plus, so a sign is caught first and bOk stays false. " 250 "
    // is trimmed and gives 250; "+250", an empty field and 4294967296, one past the 32-bit range,
    // are refused.
    const quint32 dwCycle = cycle.startsWith(u'+') || cycle.startsWith(u'-') ? 0 : cycle.toUInt(&bOk);
    if (!bOk) {
        MessageBoxId(this, IDS_SCRIPT_CYCLE_NOT_UNSIGNED, {}, IUiServices::MB_OK, IUiServices::ICON_WARNING);
        m_pCycle->setFocus();
        m_pCycle->selectAll();
        return false;
    }
    // Nothing is stored before the cycle has passed, so a refusal cannot leave a new name beside
    // an old cycle.
    m_strName = m_pName->text();
    m_strDescription = m_pDescription->text();
    m_dwCycle = dwCycle;
    return true;
}

bool CDlgCommand::CheckSyntax() {
    if (!m_pEditor)
        return true;
    const QString text = m_pEditor->GetScriptText();
    if (text.isEmpty())
        return true;
    // The flag tells about the last run, so it is read right after it.
    m_pHost->RunScript(text);
    return m_pHost->m_bLastRunOk;
}

// A key that a field or button leaves unhandled climbs to the panel and then to the dialog, where
// Enter would press OK and Escape would reject; accepting the event here ends that climb.
void CDlgCommand::keyPressEvent(QKeyEvent* pEvent) {
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        pEvent->accept(); // Enter and Escape in the panel close neither it nor the editor
        return;
    default:
        QWidget::keyPressEvent(pEvent);
    }
}

void CDlgCommand::OnKeyboard() {
    CDlgJSKeyboard keyboard(m_pEditor);
    UiServices().ExecDialog(keyboard);
}

void CDlgCommand::OnFunction() {
    CDlgSelFunction picker(m_pEditor);
    UiServices().ExecDialog(picker);
    // The dialog's return code is not looked at: whatever m_strResult holds is inserted, and an
    // empty string leaves the script as it is.
    m_pEditor->InsertText(picker.m_strResult);
}

void CDlgCommand::OnInternalTag() {
    const VariablePicker& picker = GetVariablePicker();
    QString result;
    // Calling an empty std::function throws, so it is tested first.
    if (picker && picker(nullptr, result))
        m_pEditor->InsertText(result);
}

void CDlgCommand::OnExternalTag() {
    if (!g_pDoc)
        return;
    CDlgBrowser browser(*g_pDoc, nullptr);
    // OK with no tag chosen passes an empty string, which adds nothing.
    if (UiServices().ExecDialog(browser) == QDialog::Accepted)
        m_pEditor->InsertText(browser.m_strResult);
}
