/*
 * Exercises the script editor dialog with its command panel, keypad and pickers. Tests put text
 * into the Scintilla control, press panel buttons or call accept, then compare the text, the caret
 * and the script item. Caret and style positions are byte offsets into UTF-8, so expected values
 * are taken from encoded text and not from character counts. The test environment records messages
 * and shown dialogs and lets a test answer a dialog through a handler, so nothing waits for a
 * user.
 */
#include "dlg_command.h"
#include "dlg_javascript.h"
#include "dlg_js_keyboard.h"
#include "dlg_sel_function.h"
#include "script_test_support.h"

#include "event_log.h"
#include "program_folder.h"
#include "script.h"
#include "string_table.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <Qsci/qsciscintillabase.h>

#include <gtest/gtest.h>

using S = QsciScintillaBase;

namespace {

// Scintilla keeps red in the lowest byte and blue in the third. Rgb(255, 255, 176) gives 0xB0FFFF.
constexpr long Rgb(int r, int g, int b) {
    return r | (g << 8) | (b << 16);
}

// The panel's fields carry their control number in decimal as object name. An unknown number gives
// null, which the callers do not expect.
QLineEdit* Field(CDlgJavaScript& editor, int nID) {
    return editor.CommandPanel()->findChild<QLineEdit*>(QString::number(nID));
}

} // namespace

TEST(ScriptEditor, SaysWhenTheFunctionListCannotBeRead) {
    ScriptTestEnvironment env;
    QTemporaryDir empty; // a program folder without the catalogue
    // Set before the editor is built, because its constructor reads the catalogue. The log is
    // drained first so that only the lines of that constructor are counted.
    SetProgramFolder(empty.path());
    DrainEventLog();
    CDlgJavaScript editor;
    const auto lines = DrainEventLog();
    // Put back before the checks: a failing ASSERT leaves the test at once, and later tests would
    // then run with the empty folder.
    SetProgramFolder(ProgramFolder_());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nLevel, LOG_ERROR);
    EXPECT_TRUE(lines[0].strText.contains(QLatin1String("FunctionConfig.xml"))) << lines[0].strText.toStdString();
}

TEST(ScriptEditor, ColoursTheScriptWithTheJavaScriptAndCatalogueKeywords) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    ASSERT_FALSE(editor.m_arrFunctions.empty()) << "the shipped catalogue is read";
    S* e = editor.Editor();
    EXPECT_EQ(e->SendScintilla(S::SCI_GETCODEPAGE), S::SC_CP_UTF8);
    EXPECT_EQ(e->SendScintilla(S::SCI_GETLEXER), S::SCLEX_CPP);
    EXPECT_EQ(e->SendScintilla(S::SCI_GETMULTIPLESELECTION), 1);
    EXPECT_EQ(e->SendScintilla(S::SCI_GETCARETLINEVISIBLE), 1);
    EXPECT_EQ(e->SendScintilla(S::SCI_GETCARETLINEBACK), Rgb(255, 255, 176));
    EXPECT_EQ(e->SendScintilla(S::SCI_GETMARGINWIDTHN, 0UL), 32);
    // The folder mask occupies the top bits of a 32-bit value, so it is compared as unsigned to
    // keep the sign out of it.
    EXPECT_EQ(static_cast<quint32>(e->SendScintilla(S::SCI_GETMARGINMASKN, 2UL)), S::SC_MASK_FOLDERS);
    EXPECT_EQ(e->SendScintilla(S::SCI_STYLEGETSIZE, static_cast<unsigned long>(S::STYLE_DEFAULT)), 11);

    // The é takes two bytes, which moves everything after it: the word if starts at character 36
    // but at byte 37.
    const QString script = QStringLiteral("var n = 42; // note\nGetDayStr('é');\nif (n) { x = \"s\"; }");
    SetEditorText(e, script);
    // Forces the styling of the whole text; without it the styles read below might not be set yet.
    e->SendScintilla(S::SCI_COLOURISE, 0UL, -1L);
    const QByteArray bytes = script.toUtf8();
    // Gives the style of the first byte of the first place where the part occurs, so a part must
    // be long enough not to match earlier. This is why the identifier is searched as "x =".
    auto styleOf = [&](const char* pszPart) {
        const qsizetype nPos = bytes.indexOf(pszPart);
        EXPECT_GE(nPos, 0) << pszPart;
        return static_cast<int>(e->SendScintilla(S::SCI_GETSTYLEAT, static_cast<unsigned long>(nPos)));
    };
    struct Expect {
        const char* pszPart;
        int nStyle;
        // A negative value leaves the colour unchecked, as for the character literal.
        long fore;
    } expected[] = {
        {"var", SCE_C_WORD, Rgb(0, 0, 128)},
        {"42", SCE_C_NUMBER, Rgb(0, 128, 128)},
        {"// note", SCE_C_COMMENTLINE, Rgb(0, 128, 0)},
        {"GetDayStr", SCE_C_WORD2, Rgb(0, 0, 136)},
        {"'é'", SCE_C_CHARACTER, -1},
        {"\"s\"", SCE_C_STRING, Rgb(128, 0, 128)},
        {"if", SCE_C_WORD, Rgb(0, 0, 128)},
        {"{", SCE_C_OPERATOR, Rgb(128, 128, 0)},
        {"x =", SCE_C_IDENTIFIER, Rgb(0, 0, 0)},
    };
    for (const Expect& x : expected) {
        SCOPED_TRACE(x.pszPart);
        const int nStyle = styleOf(x.pszPart);
        EXPECT_EQ(nStyle, x.nStyle);
        if (x.fore >= 0) {
            EXPECT_EQ(e->SendScintilla(S::SCI_STYLEGETFORE, static_cast<unsigned long>(nStyle)), x.fore);
        }
    }
    EXPECT_EQ(e->SendScintilla(S::SCI_STYLEGETBOLD, static_cast<unsigned long>(SCE_C_WORD)), 1);
    EXPECT_EQ(e->SendScintilla(S::SCI_STYLEGETBOLD, static_cast<unsigned long>(SCE_C_WORD2)), 0);
}

TEST(ScriptEditor, InsertsAtTheCaretAndLeavesTheCaretAfterTheText) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    S* e = editor.Editor();
    SetEditorText(e, QStringLiteral("ab"));
    // Position 1 lies between a and b.
    e->SendScintilla(S::SCI_GOTOPOS, 1UL);
    editor.InsertText(QStringLiteral("€1"));
    // Lands behind the first text only if that insertion moved the caret. The final caret is at
    // byte 6: one for a, three for the euro sign and one for each digit.
    editor.InsertText(QStringLiteral("2"));
    EXPECT_EQ(editor.GetScriptText(), QStringLiteral("a€12b"));
    EXPECT_EQ(EditorCaret(e), QStringLiteral("a€12").toUtf8().size());

    // Each snippet button, with the editor's LF line breaks.
    const struct {
        int nID;
        const char* pszText;
    } snippets[] = {
        {1006, "if()\n{\n\n}"},
        {1007, "else\n{\n\n}"},
        {1008, "else if()\n{\n\n}"},
        {1009, "switch()\n{\ncase :\nbreak;\n}"},
        {1010, "while()\n{\n\n}"},
        {1011, "for()\n{\n\n}"},
        {1012, "var "},
        {1013, "> "},
        {1015, ">= "},
        {1019, "|| "},
        {1020, "// "},
        {1021, "&& "},
        {1026, "| "},
        {1027, "& "},
        {1029, "<< "},
        {1031, "~ "},
        {1032, "; "},
        {1033, "\"\" "},
    };
    for (const auto& s : snippets) {
        SCOPED_TRACE(s.nID);
        // Emptied for each button, so that the text afterwards is the snippet alone.
        SetEditorText(e, QString());
        QPushButton* pButton = editor.CommandPanel()->Button(s.nID);
        ASSERT_NE(pButton, nullptr);
        pButton->click();
        EXPECT_EQ(editor.GetScriptText(), QString::fromUtf8(s.pszText));
    }
    // Every operator button inserts its operator and one blank.
    for (int nID = 1013; nID <= 1032; ++nID) {
        // The first check allows exactly one blank around the operator and the second places it at
        // the end: ">= " has three characters and two when trimmed.
        const QString text = CDlgCommand::SnippetText(nID);
        EXPECT_EQ(text.size() - 1, text.trimmed().size()) << nID;
        EXPECT_TRUE(text.endsWith(u' ')) << nID;
    }
    // In a Qt button text one ampersand marks a shortcut key and two show a single one, so the
    // operator's two need four.
    EXPECT_EQ(editor.CommandPanel()->Button(1021)->text(), QStringLiteral("&&&&")); // shows "&&"
}

TEST(ScriptEditor, KeypadTypesItsCaptions) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    CDlgJSKeyboard keypad(&editor);
    // Seven clicks give eleven characters, so some keys insert more than one. Each text has to
    // land behind the one before it.
    for (int nID : {1089, 1061, 1156, 1164, 1158, 1176, 1147})
        keypad.Button(nID)->click();
    EXPECT_EQ(editor.GetScriptText(), QStringLiteral("12( )&&==!%"));
    // All 27 keys, digits 0 to 9 among them.
    for (int nID : {1088, 1089, 1061, 1072, 1076, 1081, 1086, 1091, 1101, 1106})
        EXPECT_EQ(keypad.Button(nID)->text().size(), 1);
    EXPECT_EQ(keypad.findChildren<QPushButton*>().size(), 27);
}

TEST(ScriptEditor, NewScriptConfirmedWithoutEditsHasTheDefaults) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    ASSERT_NE(editor.m_pScriptItem, nullptr);
    // The editor was given no item, so accept made a new one. The test takes it over and deletes
    // it at the end.
    std::unique_ptr<CScriptItem> item(editor.m_pScriptItem);
    EXPECT_EQ(item->m_strJSName, QStringLiteral("JS1"));
    EXPECT_EQ(item->m_strDescription, QString());
    EXPECT_EQ(item->m_nInterval, 1000);
    EXPECT_EQ(item->m_strScript, QString());
    EXPECT_TRUE(env.ui.messages.empty());
}

TEST(ScriptEditor, ModifyShowsTheItemAndStoresTheEdits) {
    ScriptTestEnvironment env;
    CScriptItem item;
    item.m_strJSName = QStringLiteral("Pumps");
    item.m_strDescription = QStringLiteral("Start the pumps");
    item.m_nInterval = 250;
    // Characters of two and three bytes: the text has 24 characters but 32 bytes, and the caret is
    // expected at 32.
    item.m_strScript = QStringLiteral("// Grüße 温度\nvar a = '€';");
    CDlgJavaScript editor(&item);
    EXPECT_EQ(Field(editor, CDlgCommand::IDC_NAME)->text(), QStringLiteral("Pumps"));
    EXPECT_EQ(Field(editor, CDlgCommand::IDC_DESCRIPTION)->text(), QStringLiteral("Start the pumps"));
    EXPECT_EQ(Field(editor, CDlgCommand::IDC_CYCLE)->text(), QStringLiteral("250"));
    EXPECT_EQ(editor.GetScriptText(), item.m_strScript);
    EXPECT_EQ(EditorCaret(editor.Editor()), item.m_strScript.toUtf8().size());
    // Undo does not take away the stored text.
    editor.Editor()->SendScintilla(S::SCI_UNDO);
    EXPECT_EQ(editor.GetScriptText(), item.m_strScript);

    Field(editor, CDlgCommand::IDC_NAME)->setText(QStringLiteral("Fans"));
    // The largest unsigned 32-bit number. It is compared below through a cast to quint32, so the
    // check holds even if the field is signed and reads as -1.
    Field(editor, CDlgCommand::IDC_CYCLE)->setText(QStringLiteral("4294967295"));
    // Goes to the end of the text, where loading left the caret. The CR LF is stored as a plain
    // LF.
    editor.InsertText(QStringLiteral("\r\nWriteToTag('a.b', '1');"));
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    // An item passed in is changed in place; no new one is made.
    EXPECT_EQ(editor.m_pScriptItem, &item);
    EXPECT_EQ(item.m_strJSName, QStringLiteral("Fans"));
    EXPECT_EQ(static_cast<quint32>(item.m_nInterval), 4294967295u);
    EXPECT_EQ(item.m_strScript, QStringLiteral("// Grüße 温度\nvar a = '€';\nWriteToTag('a.b', '1');"));
}

TEST(ScriptEditor, ReopensShowingTheStartOfTheLines) {
    ScriptTestEnvironment env;
    // Scripts end on a line of their own or on code; both show from the first column.
    for (const char* pszEnd : {"}", "WriteToTag('Modbus.COM1.Boiler.Setpoint', ReadFromTag('Plant.Setpoint'));"}) {
        SCOPED_TRACE(pszEnd);
        CScriptItem item;
        QString strText;
        // arg replaces both markers at once: for 7 the line names value7 and Value7. With the
        // ending there are 61 lines, so the last has index 60.
        for (int i = 0; i < 60; ++i)
            strText += QStringLiteral("var value%1 = ReadFromTag('Modbus.COM1.Boiler.Value%1');\n").arg(i);
        item.m_strScript = strText + QString::fromLatin1(pszEnd);
        CDlgJavaScript editor(&item);
        editor.show();
        // The number of lines on screen and the scroll position are settled only when the window
        // is exposed and its pending events are handled.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        QApplication::processEvents();
        QsciScintillaBase* e = editor.Editor();
        // The caret stands at the end of the last line, which in the second case is long, and yet
        // the view must not be scrolled sideways.
        EXPECT_EQ(e->SendScintilla(S::SCI_GETXOFFSET), 0);
        EXPECT_EQ(EditorCaret(e), item.m_strScript.toUtf8().size()) << "the caret is at the end of the text";
        const long nLastLine = e->SendScintilla(S::SCI_GETLINECOUNT) - 1;
        const long nFirst = e->SendScintilla(S::SCI_GETFIRSTVISIBLELINE);
        EXPECT_LE(nFirst, nLastLine);
        EXPECT_GT(nFirst + e->SendScintilla(S::SCI_LINESONSCREEN), nLastLine) << "the last line is in view";
        editor.reject();
    }
}

TEST(ScriptEditor, OkRefusesAScriptWithErrorsOrABadCycle) {
    ScriptTestEnvironment env;
    CScriptItem item;
    item.m_strScript = QStringLiteral("var a = 1;");
    CDlgJavaScript editor(&item);
    editor.show();
    // The third line lacks its value. The message must name that line and quote it.
    SetEditorText(editor.Editor(), QStringLiteral("var a = 1;\nvar b = 2;\nvar c = ;"));
    editor.accept();
    EXPECT_TRUE(editor.isVisible());
    // Zero is also the value of Rejected, so the visibility check above is what shows that the
    // dialog was not closed.
    EXPECT_EQ(editor.result(), 0);
    ASSERT_EQ(env.ui.messages.size(), 2u);
    EXPECT_EQ(env.ui.messages[0].strText,
              QStringLiteral("SyntaxError: empty expression not allowed:Line:3\nvar c = ;"));
    EXPECT_EQ(env.ui.messages[1].nStringId, static_cast<unsigned>(IDS_SCRIPT_SYNTAX_ERROR));
    EXPECT_EQ(item.m_strScript, QStringLiteral("var a = 1;"));

    // Syntax Check shows the same error and nothing else.
    env.ui.messages.clear();
    // OK adds a second, general message after the error itself; the button gives the error only.
    editor.CommandPanel()->Button(CDlgCommand::IDC_SYNTAX_CHECK)->click();
    ASSERT_EQ(env.ui.messages.size(), 1u);
    EXPECT_TRUE(editor.isVisible());

    // A cycle that is not an unsigned number.
    env.ui.messages.clear();
    // The script is valid now, so a refusal can only come from the cycle.
    SetEditorText(editor.Editor(), QStringLiteral("var c = 3;"));
    // Text, a negative number, 2 to the power of 32, which is one above the largest accepted
    // value, and an empty field.
    for (const char* pszCycle : {"abc", "-5", "4294967296", ""}) {
        SCOPED_TRACE(pszCycle);
        Field(editor, CDlgCommand::IDC_CYCLE)->setText(QString::fromLatin1(pszCycle));
        editor.accept();
        EXPECT_TRUE(editor.isVisible());
        ASSERT_FALSE(env.ui.messages.empty());
        // The messages pile up over the loop, so the last one belongs to this cycle.
        EXPECT_EQ(env.ui.messages.back().nStringId, static_cast<unsigned>(IDS_SCRIPT_CYCLE_NOT_UNSIGNED));
        // Still the default of a new item. A refused OK stores nothing, not even the valid script.
        EXPECT_EQ(item.m_nInterval, 1000);
        EXPECT_EQ(item.m_strScript, QStringLiteral("var a = 1;"));
    }
}

TEST(ScriptEditor, EnterAndEscapeInThePanelKeepTheEditorOpen) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    editor.show();
    QLineEdit* pName = Field(editor, CDlgCommand::IDC_NAME);
    pName->setFocus();
    // In a QDialog, Enter can press the default button and Escape rejects, if the line edit lets
    // the key through to the dialog.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(pName, key);
    EXPECT_TRUE(editor.isVisible());
    // A completed accept would have created an item here.
    EXPECT_EQ(editor.m_pScriptItem, nullptr);
}

TEST(ScriptEditor, InternalTagNeedsAnInstalledPicker) {
    ScriptTestEnvironment env;
    SetVariablePicker(nullptr);
    {
        // Built in a scope of its own with no picker set; the second editor is built after the
        // picker is installed and has the button enabled.
        CDlgJavaScript editor;
        EXPECT_FALSE(editor.CommandPanel()->Button(CDlgCommand::IDC_INTERNAL_TAG)->isEnabled());
    }
    int nCalls = 0;
    // Both calls fill in the result but only the first returns true. The text must therefore
    // appear once, which shows that the return value decides and not the filled string.
    SetVariablePicker([&nCalls](QWidget*, QString& strResult) {
        strResult = QStringLiteral("'Counter'");
        return ++nCalls == 1; // OK the first time, Cancel the second
    });
    CDlgJavaScript editor;
    QPushButton* pButton = editor.CommandPanel()->Button(CDlgCommand::IDC_INTERNAL_TAG);
    EXPECT_TRUE(pButton->isEnabled());
    pButton->click();
    pButton->click();
    EXPECT_EQ(editor.GetScriptText(), QStringLiteral("'Counter'"));
    // The lambda refers to the local counter, so it must not stay installed after this test.
    SetVariablePicker(nullptr);
}

TEST(ScriptEditor, FunctionPickerInsertsTheChosenCall) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    editor.show();
    SetEditorText(editor.Editor(), QStringLiteral("x"));
    // Puts the caret in front of the x, so the call has to appear before it.
    editor.Editor()->SendScintilla(S::SCI_GOTOPOS, 0UL);

    // Cancel leaves the text as it was.
    env.ui.dialogHandler = [](QDialog& dialog) {
        EXPECT_NE(qobject_cast<CDlgSelFunction*>(&dialog), nullptr);
        return int(QDialog::Rejected);
    };
    editor.CommandPanel()->Button(CDlgCommand::IDC_FUNCTION)->click();
    EXPECT_EQ(editor.GetScriptText(), QStringLiteral("x"));

    env.ui.dialogHandler = [](QDialog& dialog) {
        // The cast needs no check, as the first handler has already tested the type of the dialog
        // that this button opens.
        auto& picker = static_cast<CDlgSelFunction&>(dialog);
        picker.Filter(QStringLiteral("GetDayStr"));
        EXPECT_EQ(picker.FunctionList()->topLevelItemCount(), 1);
        picker.FunctionList()->setCurrentItem(picker.FunctionList()->topLevelItem(0));
        picker.accept();
        return picker.result();
    };
    editor.CommandPanel()->Button(CDlgCommand::IDC_FUNCTION)->click();
    // The picker's CR LF has become a single LF, which moves the x to the second line.
    EXPECT_EQ(editor.GetScriptText(), QStringLiteral("GetDayStr();\nx"));
    EXPECT_EQ(env.ui.shownDialogs, (std::vector<QString>{"CDlgSelFunction", "CDlgSelFunction"}));
}
