/*
 * Drives the script list and the editor it opens, from sorting and enabling commands to changing,
 * saving and reloading the document. The tests call the dialogs' handlers directly instead of
 * sending mouse events. Where a command opens a modal dialog, env.ui.dialogHandler plays the user
 * and returns the dialog's result, so it must be set before that command is called. Each test then
 * compares the visible rows or the document's own scripts with what it expects.
 */
#include "dlg_javascript.h"
#include "dlg_javascript_list.h"
#include "script_test_support.h"

#include "main_frame.h"
#include "studio_app.h"
#include "studio_document.h"

#include "doc.h"
#include "script.h"
#include "string_table.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <Qsci/qsciscintillabase.h>

#include <gtest/gtest.h>

namespace {

// The document holds the very pointer that is returned, so a test can keep it and see later
// changes to the script.
CScriptItem* AddScript(CDoc& doc, const char* pszName, const char* pszDescription, quint32 dwInterval,
                       const char* pszText = "") {
    auto* pItem = new CScriptItem;
    pItem->m_strJSName = QString::fromUtf8(pszName);
    pItem->m_strDescription = QString::fromUtf8(pszDescription);
    // 3000000000 does not fit a signed int and wraps to -1294967296. The list is expected to show
    // 3000000000 again, so it has to read the field as unsigned.
    pItem->m_nInterval = static_cast<int>(dwInterval);
    pItem->m_strScript = QString::fromUtf8(pszText);
    doc.m_Scripts.Add(pItem);
    return pItem;
}

// Reads the rows from top to bottom as shown, so the result reveals the current sort order, not
// the order in the document.
QStringList Column(QTreeWidget* pList, int nColumn) {
    QStringList texts;
    for (int i = 0; i < pList->topLevelItemCount(); ++i)
        texts << pList->topLevelItem(i)->text(nColumn);
    return texts;
}

// False both when the dialog does not handle the command and when it handles it but leaves it
// disabled.
bool CommandEnabled(CDlgJavaScriptList& list, unsigned nID) {
    CCmdUI ui(nID);
    return list.OnCmdMsg(nID, &ui) && ui.m_bEnabled;
}

} // namespace

TEST(ScriptList, ListsSortsAndEnablesItsCommands) {
    ScriptTestEnvironment env;
    CDoc doc;
    // Names, descriptions and cycles each sort these three rows differently, so sorting by the
    // wrong column is noticed.
    AddScript(doc, "beta", "b", 100);
    AddScript(doc, "Alpha", "c", 3000000000u);
    AddScript(doc, "gamma", "a", 2000);
    CDlgJavaScriptList list(doc);
    EXPECT_EQ(Column(list.List(), 0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(list.List(), 1), (QStringList{"beta", "Alpha", "gamma"}));
    EXPECT_EQ(Column(list.List(), 3), (QStringList{"100", "3000000000", "2000"}));

    // The cycle column starts with the longest cycle; a second click reverses; another column keeps the
    // direction.
    list.OnColumnClick(3);
    // The order also shows an unsigned comparison: as a signed number the largest cycle would be
    // negative and come last.
    EXPECT_EQ(Column(list.List(), 3), (QStringList{"3000000000", "2000", "100"}));
    // The first column numbers the visible rows, so it stays 1, 2, 3 however the scripts are
    // sorted.
    EXPECT_EQ(Column(list.List(), 0), (QStringList{"1", "2", "3"}));
    list.OnColumnClick(3);
    EXPECT_EQ(Column(list.List(), 3), (QStringList{"100", "2000", "3000000000"}));
    // The kept direction reads the other way round for text: the state that put the shortest cycle
    // first now puts c before a.
    list.OnColumnClick(2);
    EXPECT_EQ(Column(list.List(), 2), (QStringList{"c", "b", "a"}));
    list.OnColumnClick(2);
    EXPECT_EQ(Column(list.List(), 2), (QStringList{"a", "b", "c"}));
    // A new list starts unsorted.
    CDlgJavaScriptList other(doc);
    // Both values are static, so building a second list also resets the sort state of the first.
    EXPECT_EQ(CDlgJavaScriptList::s_nSortColumn, 0);
    EXPECT_EQ(CDlgJavaScriptList::s_bDescending, 0);

    list.List()->clearSelection();
    EXPECT_TRUE(CommandEnabled(list, ID_NEW_JS_SCRIPT));
    EXPECT_FALSE(CommandEnabled(list, ID_MODIFY_JS_SCRIPT));
    EXPECT_FALSE(CommandEnabled(list, ID_DELETE_JS_SCRIPT));
    list.List()->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(CommandEnabled(list, ID_MODIFY_JS_SCRIPT));
    EXPECT_TRUE(CommandEnabled(list, ID_DELETE_JS_SCRIPT));
}

TEST(ScriptList, NewModifyAndDeleteChangeTheDocument) {
    ScriptTestEnvironment env;
    CDoc doc;
    CScriptItem* pFirst = AddScript(doc, "JS1", "", 1000, "var a = 1;");
    CDlgJavaScriptList list(doc);

    // New: cancelled, then confirmed with a name and a text; two scripts may share a name.
    env.ui.dialogHandler = [](QDialog&) { return int(QDialog::Rejected); };
    list.OnNewScript();
    EXPECT_EQ(doc.m_Scripts.size(), 1);
    EXPECT_FALSE(doc.IsModified());
    // The cast relies on the editor being the dialog that was opened; the names compared further
    // down confirm it. The text reaches the script through accept, and result then returns what
    // accept has set.
    env.ui.dialogHandler = [](QDialog& dialog) {
        auto& editor = static_cast<CDlgJavaScript&>(dialog);
        SetEditorText(editor.Editor(), QStringLiteral("GetTimeStr();"));
        editor.accept();
        return editor.result();
    };
    list.OnNewScript();
    ASSERT_EQ(doc.m_Scripts.size(), 2);
    // The handler enters no name, so JS1 is the name offered by default, although the first script
    // already has it.
    EXPECT_EQ(doc.m_Scripts.at(1)->m_strJSName, QStringLiteral("JS1"));
    EXPECT_EQ(doc.m_Scripts.at(1)->m_strScript, QStringLiteral("GetTimeStr();"));
    EXPECT_EQ(Column(list.List(), 0), (QStringList{"1", "2"}));
    EXPECT_TRUE(doc.IsModified());

    // Modify the first selected row in place.
    doc.SetModified(false);
    list.List()->clearSelection();
    list.OnModifyScript(); // nothing selected: nothing happens
    list.List()->topLevelItem(0)->setSelected(true);
    env.ui.dialogHandler = [](QDialog& dialog) {
        auto& editor = static_cast<CDlgJavaScript&>(dialog);
        // The expected text below has this after the existing line, so the insertion point must be
        // at the end when the editor opens.
        editor.InsertText(QStringLiteral("\nvar b = 2;"));
        editor.accept();
        return editor.result();
    };
    list.OnModifyScript();
    EXPECT_EQ(pFirst->m_strScript, QStringLiteral("var a = 1;\nvar b = 2;"));
    EXPECT_TRUE(doc.IsModified());
    // Two new scripts and one change make three dialogs; had the call without a selection opened
    // one, there would be a fourth.
    EXPECT_EQ(env.ui.shownDialogs,
              (std::vector<QString>{"CDlgJavaScript", "CDlgJavaScript", "CDlgJavaScript"}));

    // Delete every selected row; without a selection the list is rebuilt and the project still marked.
    list.List()->topLevelItem(0)->setSelected(true);
    // Deselected by name, so that the deletion takes only the first row whatever selection the
    // steps before have left.
    list.List()->topLevelItem(1)->setSelected(false);
    list.OnDeleteScript();
    ASSERT_EQ(doc.m_Scripts.size(), 1);
    EXPECT_EQ(doc.m_Scripts.at(0)->m_strScript, QStringLiteral("GetTimeStr();"));
    EXPECT_EQ(Column(list.List(), 0), QStringList{"1"});
    doc.SetModified(false);
    list.List()->clearSelection();
    list.OnDeleteScript();
    EXPECT_EQ(doc.m_Scripts.size(), 1);
    EXPECT_TRUE(doc.IsModified());
}

TEST(ScriptList, OpensFromTheMainFrame) {
    ScriptTestEnvironment env;
    QTemporaryDir folder;
    CStudioApp app;
    ASSERT_TRUE(app.InitInstance({SourceFolder() + "/samples/Sample.omx"}, folder.path()));
    CMainFrame* frame = app.MainFrame();
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->CommandAction(ID_JS_SCRIPT_EDITOR)->isEnabled());
    // No list can have -1 rows, so the comparison at the end fails if the handler was never
    // called.
    int nRows = -1;
    env.ui.dialogHandler = [&](QDialog& dialog) {
        // Counted inside the handler, while the dialog is sure to exist.
        nRows = static_cast<CDlgJavaScriptList&>(dialog).List()->topLevelItemCount();
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(frame->ExecuteCommand(ID_JS_SCRIPT_EDITOR));
    EXPECT_EQ(env.ui.shownDialogs, std::vector<QString>{"CDlgJavaScriptList"});
    EXPECT_EQ(nRows, app.Document()->Doc().m_Scripts.size());
    app.ExitInstance();
}

TEST(ScriptList, ProjectFileKeepsScriptsByteForByte) {
    ScriptTestEnvironment env;
    // The texts hold what a file format could easily change: markup characters, a CDATA end mark,
    // text that already looks like an entity, tabs, blank lines, leading blanks, a character of
    // two UTF-16 units, and no text at all.
    const QString texts[] = {
        QStringLiteral("var a = 1;"),
        QStringLiteral("// Grüße, 温度 € 𝄞\nif (a < 2 && b > \"x\") {\n\tWriteToTag('R.C.D.T', '<&>');\n}\n"
                       "var s = ']]>' + '&amp;' + \"'\";"),
        QStringLiteral("x = 1;\n\n\n  y = 2;"),
        QString(),
    };
    // Each script has a name of its own: a repeated name is renamed on open.
    const auto nameOf = [](qsizetype i) { return QStringLiteral("Name \"<&>\" é %1").arg(i); };
    CDoc doc;
    for (const QString& text : texts) {
        auto* pItem = new CScriptItem;
        // The size is read before the script is added, so the first one gets number 0 and the
        // number equals its index when the loaded scripts are compared.
        pItem->m_strJSName = nameOf(doc.m_Scripts.size());
        pItem->m_strDescription = QStringLiteral("Pumps & fans");
        pItem->m_nInterval = 500;
        pItem->m_strScript = text;
        doc.m_Scripts.Add(pItem);
    }
    const QByteArray saved = doc.SaveProjectText();

    CDoc loaded;
    ASSERT_TRUE(loaded.LoadProjectText(saved));
    ASSERT_EQ(loaded.m_Scripts.size(), std::size(texts));
    for (qsizetype i = 0; i < loaded.m_Scripts.size(); ++i) {
        SCOPED_TRACE(i);
        // For the last text, Qt treats a null and an empty string as equal, so either may come
        // back.
        EXPECT_EQ(loaded.m_Scripts.at(i)->m_strScript, texts[i]);
        EXPECT_EQ(loaded.m_Scripts.at(i)->m_strJSName, nameOf(i));
        EXPECT_EQ(loaded.m_Scripts.at(i)->m_strDescription, QStringLiteral("Pumps & fans"));
        EXPECT_EQ(loaded.m_Scripts.at(i)->m_nInterval, 500);
    }
    // Comparing the whole output also catches a loss in fields that the loop does not look at.
    EXPECT_EQ(loaded.SaveProjectText(), saved);

    // A script written in the editor comes back the same way.
    CDlgJavaScript editor(loaded.m_Scripts.at(1));
    EXPECT_EQ(editor.GetScriptText(), texts[1]);
    // Accepting without an edit writes the editor's text back, so equal bytes show that the round
    // trip through the control changes nothing.
    editor.accept();
    EXPECT_EQ(loaded.SaveProjectText(), saved);
}
