/*
 * Prepares the program folder and instance registry for a test, and reads or replaces a Scintilla
 * control's text through its messages, which count bytes, not characters.
 */
#include "script_test_support.h"

#include "program_folder.h"
#include "tag.h"

#include <Qsci/qsciscintillabase.h>

ScriptTestEnvironment::ScriptTestEnvironment() {
    SetProgramFolder(ProgramFolder_());
    InitInstanceRegistry();
}

ScriptTestEnvironment::~ScriptTestEnvironment() {
    // Clears the folder so that it does not outlast the test.
    SetProgramFolder(QString());
}

QString EditorText(QsciScintillaBase* pEditor) {
    const long nLength = pEditor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // SCI_GETTEXT also writes a closing zero, hence the extra byte.
    QByteArray bytes(nLength + 1, '\0');
    pEditor->SendScintilla(QsciScintillaBase::SCI_GETTEXT, static_cast<unsigned long>(nLength + 1),
                           bytes.data());
    bytes.truncate(nLength);
    return QString::fromUtf8(bytes);
}

long EditorCaret(QsciScintillaBase* pEditor) {
    return pEditor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
}

void SetEditorText(QsciScintillaBase* pEditor, const QString& strText) {
    pEditor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, strText.toUtf8().constData());
}
