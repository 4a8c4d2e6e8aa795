/*
 * Edits one script in a dialog: the item's fields and text are copied into the command panel and
 * the Scintilla widget on opening, and copied back only by an accept that passes both checks. The
 * panel reaches the text through InsertText and GetScriptText, which convert between QString and
 * the UTF-8 bytes that Scintilla counts positions in. The function catalogue has to be read before
 * SetUpEditor runs, as its method names become a keyword list.
 */
#include "dlg_javascript.h"

#include "dlg_command.h"
#include "ui_services.h"

#include "event_log.h"
#include "program_folder.h"
#include "script.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>

#include <Qsci/qsciscintillabase.h>

namespace {

using S = QsciScintillaBase;

QString Tr(const char* pszText) {
    return QCoreApplication::translate("CDlgJavaScript", pszText);
}

// A colour as Scintilla takes it: red in the low byte.
constexpr long Rgb(int r, int g, int b) {
    // Rgb(255, 255, 176), for example, gives 0xB0FFFF: blue ends up in the high byte.
    return r | (g << 8) | (b << 16);
}

// Scintilla splits the list at blanks, so each line but the last must end with one, or the words
// on both sides of the break would join.
constexpr char JS_KEYWORDS[] =
    "abstract boolean break byte case catch char class const continue debugger default delete do double "
    "else enum export extends final finally float for function goto if implements import in instanceof "
    "int interface long native new package private protected public return short static super switch "
    "synchronized this throw throws transient try typeof var void volatile while with";

constexpr int MARGIN = 8;

} // namespace

// Without an item the panel shows its own defaults, the name JS1 and a cycle of 1000.
CDlgJavaScript::CDlgJavaScript(QWidget* pParent) : CDlgJavaScript(nullptr, pParent) {}

CDlgJavaScript::CDlgJavaScript(CScriptItem* pItem, QWidget* pParent)
    : CDlgReSizeBase(pParent), m_pScriptItem(pItem) {
    setObjectName(QStringLiteral("CDlgJavaScript"));
    setWindowTitle(Tr("JavaScript"));
    OnInitDialog();
}

CDlgJavaScript::~CDlgJavaScript() = default;

void CDlgJavaScript::OnInitDialog() {
    const QString strCatalogue = QDir(ProgramFolder()).filePath(QLatin1StringView(FUNCTION_CONFIG_FILE));
    // A catalogue that cannot be read is only logged: the dialog still opens and the script can be
    // edited.
    if (!ReadFunctionConfig(strCatalogue, m_arrFunctions, m_setTypes))
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_FUNCTION_LIST_NOT_READ), {strCatalogue}));

    m_pOK = new QPushButton(Tr("OK"), this);
    m_pOK->setObjectName(QStringLiteral("1"));
    m_pOK->setDefault(true);
    m_pCancel = new QPushButton(Tr("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    connect(m_pOK, &QPushButton::clicked, this, &CDlgJavaScript::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CDlgJavaScript::reject);

    m_wndCommand = new CDlgCommand(this);
    m_wndCommand->setObjectName(QStringLiteral("1003"));
    m_wndEditor = new QsciScintillaBase(this);
    m_wndEditor->setObjectName(QStringLiteral("1004"));
    m_wndEditor->setFocusPolicy(Qt::StrongFocus);
    // From here on lengths and positions are in UTF-8 bytes, not characters: é counts as two.
    m_wndEditor->SendScintilla(S::SCI_SETCODEPAGE, S::SC_CP_UTF8);
    // The editor's line breaks are LF, which is also what the project file gives back.
    m_wndEditor->SendScintilla(S::SCI_SETEOLMODE, S::SC_EOL_LF);

    // Panel on top, OK and Cancel at its right, the editor below.
    const QSize panel = m_wndCommand->sizeHint();
    const int nButtonWidth = qMax(90, m_pOK->sizeHint().width());
    const int nButtonHeight = m_pOK->sizeHint().height();
    // Three margins, the panel and the button column must fit side by side: a panel of 900 and a
    // button of 90 need 24 + 900 + 90 = 1014. A sum below 860 gives 860, and the panel takes up
    // the extra width.
    const int nWidth = qMax(860, MARGIN * 3 + panel.width() + nButtonWidth);
    const int nHeight = 640;
    resize(nWidth, nHeight);
    m_wndCommand->setGeometry(MARGIN, MARGIN, nWidth - 3 * MARGIN - nButtonWidth, panel.height());
    m_pOK->setGeometry(nWidth - MARGIN - nButtonWidth, MARGIN, nButtonWidth, nButtonHeight);
    m_pCancel->setGeometry(nWidth - MARGIN - nButtonWidth, MARGIN * 2 + nButtonHeight, nButtonWidth,
                           nButtonHeight);
    const int nEditorTop = MARGIN * 2 + panel.height();
    m_wndEditor->setGeometry(MARGIN, nEditorTop, nWidth - 2 * MARGIN, nHeight - nEditorTop - MARGIN);

    InitAnchors();
    AddAnchor(m_wndCommand, 0, 1);
    AddAnchor(m_wndEditor, 0, 3);
    AddHorizontalSplitter(m_wndCommand, m_wndEditor);
    AddAnchor(m_pOK, 3, 0);
    AddAnchor(m_pCancel, 3, 0);

    SetUpEditor();

    if (m_pScriptItem) {
        m_wndCommand->m_strName = m_pScriptItem->m_strJSName;
        m_wndCommand->m_strDescription = m_pScriptItem->m_strDescription;
        m_wndCommand->m_dwCycle = static_cast<quint32>(m_pScriptItem->m_nInterval);
        m_wndCommand->UpdateData(false);
        const QByteArray text = m_pScriptItem->m_strScript.toUtf8();
        // Takes the length in bytes, which is why it comes from the encoded text and not from
        // m_strScript.
        m_wndEditor->SendScintilla(S::SCI_APPENDTEXT, static_cast<unsigned long>(text.size()),
                                   text.constData());
        // The stored text is where an edit starts: undo stops there.
        m_wndEditor->SendScintilla(S::SCI_EMPTYUNDOBUFFER);
        // The length is also the position after the last byte, so the caret goes to the end of the
        // script.
        m_wndEditor->SendScintilla(S::SCI_GOTOPOS, m_wndEditor->SendScintilla(S::SCI_GETLENGTH));
        // The lines show from their start, wherever the caret is: the editor is not laid out yet, so
        // bringing the caret into view would scroll sideways by the width it does not have.
        m_wndEditor->SendScintilla(S::SCI_SETXOFFSET, 0UL);
    }
    m_wndEditor->setFocus();
}

void CDlgJavaScript::SetUpEditor() {
    QsciScintillaBase* e = m_wndEditor;
    e->SendScintilla(S::SCI_SETLEXER, S::SCLEX_CPP);
    e->SendScintilla(S::SCI_SETLEXERLANGUAGE, 0UL, "cpp");
    e->SendScintilla(S::SCI_SETKEYWORDS, 0UL, JS_KEYWORDS);
    QStringList methods;
    for (const CScriptFunctionDef& f : m_arrFunctions)
        methods << f.m_strMethod;
    // Keyword list 1 is drawn in the style SCE_C_WORD2, list 0 in SCE_C_WORD. With no functions in
    // the catalogue the list is empty and their names show as plain identifiers.
    e->SendScintilla(S::SCI_SETKEYWORDS, 1UL, methods.join(u' ').toUtf8().constData());
    e->SendScintilla(S::SCI_STYLECLEARALL);

    e->SendScintilla(S::SCI_STYLESETFORE, S::STYLE_DEFAULT, Rgb(0, 0, 0));
    e->SendScintilla(S::SCI_STYLESETBACK, S::STYLE_DEFAULT, Rgb(255, 255, 255));
    e->SendScintilla(S::SCI_STYLESETSIZE, S::STYLE_DEFAULT, 11);
    e->SendScintilla(S::SCI_STYLESETFONT, S::STYLE_DEFAULT, "Verdana");

    auto style = [e](int nStyle, long colour) {
        e->SendScintilla(S::SCI_STYLESETFORE, static_cast<unsigned long>(nStyle), colour);
        e->SendScintilla(S::SCI_STYLESETBACK, static_cast<unsigned long>(nStyle), Rgb(255, 255, 255));
    };
    const long comment = Rgb(0, 128, 0);
    style(SCE_C_DEFAULT, Rgb(0, 0, 0));
    style(SCE_C_COMMENT, comment);
    style(SCE_C_COMMENTLINE, comment);
    style(SCE_C_COMMENTDOC, comment);
    style(SCE_C_COMMENTLINEDOC, comment);
    style(SCE_C_COMMENTDOCKEYWORD, comment);
    style(SCE_C_COMMENTDOCKEYWORDERROR, comment);
    style(SCE_C_NUMBER, Rgb(0, 128, 128));
    style(SCE_C_WORD, Rgb(0, 0, 128));
    style(SCE_C_WORD2, Rgb(0, 0, 136));
    // The two keyword blues differ by only 8 in one channel, so bold is what sets the language's
    // words apart from the catalogue's functions.
    e->SendScintilla(S::SCI_STYLESETBOLD, SCE_C_WORD, 1L);
    style(SCE_C_STRING, Rgb(128, 0, 128));
    style(SCE_C_IDENTIFIER, Rgb(0, 0, 0));
    style(SCE_C_PREPROCESSOR, Rgb(128, 0, 0));
    style(SCE_C_OPERATOR, Rgb(128, 128, 0));

    e->SendScintilla(S::SCI_SETCARETLINEVISIBLE, 1UL);
    e->SendScintilla(S::SCI_SETCARETLINEBACK, Rgb(255, 255, 176));

    // Margin 0 is Scintilla's line number margin by default and stays hidden until it is given a
    // width.
    e->SendScintilla(S::SCI_SETMARGINWIDTHN, 0UL, 32L);
    e->SendScintilla(S::SCI_SETMARGINSENSITIVEN, 2UL, 1L);
    e->SendScintilla(S::SCI_SETMARGINTYPEN, 2UL, static_cast<long>(S::SC_MARGIN_SYMBOL));
    e->SendScintilla(S::SCI_SETMARGINMASKN, 2UL, static_cast<long>(S::SC_MASK_FOLDERS));
    e->SendScintilla(S::SCI_SETPROPERTY, "fold", "1");

    auto marker = [e](int nMarker, int nSymbol, long fore, long back) {
        e->SendScintilla(S::SCI_MARKERDEFINE, static_cast<unsigned long>(nMarker),
                         static_cast<long>(nSymbol));
        e->SendScintilla(S::SCI_MARKERSETFORE, static_cast<unsigned long>(nMarker), fore);
        e->SendScintilla(S::SCI_MARKERSETBACK, static_cast<unsigned long>(nMarker), back);
    };
    const long white = Rgb(255, 255, 255), black = Rgb(0, 0, 0);
    marker(S::SC_MARKNUM_FOLDEROPEN, S::SC_MARK_MINUS, white, Rgb(0, 0, 255));
    marker(S::SC_MARKNUM_FOLDER, S::SC_MARK_PLUS, white, black);
    for (int n : {S::SC_MARKNUM_FOLDERSUB, S::SC_MARKNUM_FOLDERTAIL, S::SC_MARKNUM_FOLDEREND,
                  S::SC_MARKNUM_FOLDEROPENMID, S::SC_MARKNUM_FOLDERMIDTAIL})
        marker(n, S::SC_MARK_EMPTY, white, black);

    // With several selections, InsertText works at the caret of the main one.
    e->SendScintilla(S::SCI_SETMULTIPLESELECTION, 1UL);
}

// Inserts at the caret and leaves selected text in place rather than replacing it.
void CDlgJavaScript::InsertText(const QString& strText) {
    m_wndEditor->setFocus();
    QString text = strText;
    // CR LF pairs go first; the other way round each pair would turn into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QByteArray bytes = text.toUtf8();
    const long nPos = m_wndEditor->SendScintilla(S::SCI_GETCURRENTPOS);
    m_wndEditor->SendScintilla(S::SCI_INSERTTEXT, static_cast<unsigned long>(nPos), bytes.constData());
    // SCI_INSERTTEXT does not carry the caret past the new text. The "if" snippet is 12 characters
    // with CR LF but 9 bytes with LF, so a caret at 20 goes to 29.
    m_wndEditor->SendScintilla(S::SCI_GOTOPOS, static_cast<unsigned long>(nPos + bytes.size()));
}

QString CDlgJavaScript::GetScriptText() const {
    const long nLength = m_wndEditor->SendScintilla(S::SCI_GETLENGTH);
    // The extra byte holds the closing NUL that SCI_GETTEXT writes and is cut off again. For "a=1"
    // that is a buffer of 4 and a result of 3; an empty editor gives an empty string.
    QByteArray bytes(nLength + 1, '\0');
    m_wndEditor->SendScintilla(S::SCI_GETTEXT, static_cast<unsigned long>(nLength + 1), bytes.data());
    bytes.truncate(nLength);
    return QString::fromUtf8(bytes);
}

void CDlgJavaScript::accept() {
    // The script is checked before the cycle, so with errors in both the user hears of the script
    // first. Either failure returns with the dialog open and the item untouched.
    if (!m_wndCommand->CheckSyntax()) {
        MessageBoxId(this, IDS_SCRIPT_SYNTAX_ERROR);
        return;
    }
    if (!m_wndCommand->UpdateData(true))
        return;
    // Created only now, so a new script that is cancelled leaves no item behind.
    if (!m_pScriptItem)
        m_pScriptItem = new CScriptItem;
    m_pScriptItem->m_strJSName = m_wndCommand->m_strName;
    m_pScriptItem->m_strDescription = m_wndCommand->m_strDescription;
    m_pScriptItem->m_nInterval = static_cast<int>(m_wndCommand->m_dwCycle);
    m_pScriptItem->m_strScript = GetScriptText();
    CDlgReSizeBase::accept();
}
