/*
 * Checks how the function catalogue is read from XML and how the function picker presents it. The
 * tests build a script editor, usually replace the catalogue it loaded with a small one, and open
 * the picker on that editor. From there they compare the picker's combo box, function list and
 * parameter list with the entries put in, and the text it hands back on OK. One test uses the
 * shipped catalogue instead and looks at the colouring in the editor.
 */
#include "dlg_javascript.h"
#include "dlg_sel_function.h"
#include "function_catalogue.h"
#include "script_test_support.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <Qsci/qsciscintillabase.h>

#include <gtest/gtest.h>

namespace {

// Each entry serves a case. The Other element and the second Functions element must not be read.
// readFromTag and ReadFromTag differ only in letter case and in their parameter, with the
// lower-case one first. GetDayStr has no parameters, and alert has nothing but a method name.
constexpr char CATALOGUE[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <Other><Function type="Ignored" method="Ignored"/></Other>
  <Functions>
    <Function type="Tag" method="WriteToTag" return="void" description="Writes a value">
      <Param Name="path" type="string" description="Tag path"/>
      <Param Name="value" type="string" description="Value"/>
    </Function>
    <Function type="Time" method="GetDayStr" return="string" description="Date of today"/>
    <Function type="Tag" method="readFromTag" return="string" description="Reads a tag">
      <Param Name="path" type="string" description="Lower-case spelling"/>
    </Function>
    <Function type="Tag" method="ReadFromTag" return="string" description="Reads a tag">
      <Param Name="path" type="text" description="Upper-case spelling"/>
    </Function>
    <Function method="alert"/>
  </Functions>
  <Functions><Function type="Second" method="NotRead"/></Functions>
</Config>
)";

QStringList Column(QTreeWidget* pList, int nColumn) {
    QStringList texts;
    for (int i = 0; i < pList->topLevelItemCount(); ++i)
        texts << pList->topLevelItem(i)->text(nColumn);
    return texts;
}

QStringList ComboItems(QComboBox* pCombo) {
    QStringList items;
    for (int i = 0; i < pCombo->count(); ++i)
        items << pCombo->itemText(i);
    return items;
}

// An editor whose catalogue is the test's.
void LoadCatalogue(CDlgJavaScript& editor, const QByteArray& text) {
    // The directory and its file are removed on return, so the entries have to be read before
    // that. A failed ASSERT leaves only this helper, not the test that called it.
    QTemporaryDir dir;
    QFile file(dir.filePath("FunctionConfig.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the buffered text; the reader opens the file by name and would otherwise
    // find it incomplete.
    file.close();
    // The editor has already read the shipped catalogue on construction, so both containers are
    // emptied to leave the test's entries alone in them.
    editor.m_arrFunctions.clear();
    editor.m_setTypes.clear();
    ReadFunctionConfig(file.fileName(), editor.m_arrFunctions, editor.m_setTypes);
}

} // namespace

TEST(FunctionCatalogue, ReadsTheFirstFunctionsElementInFileOrder) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    LoadCatalogue(editor, CATALOGUE);
    const auto& f = editor.m_arrFunctions;
    // Four functions with a type plus alert. NotRead in the second Functions element would make it
    // six.
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].m_strMethod, QStringLiteral("WriteToTag"));
    EXPECT_EQ(f[0].m_strReturn, QStringLiteral("void"));
    EXPECT_EQ(f[0].m_arrParamNames, (std::vector<QString>{"path", "value"}));
    EXPECT_EQ(f[0].m_arrParamTypes, (std::vector<QString>{"string", "string"}));
    EXPECT_EQ(f[0].m_arrParamDescriptions, (std::vector<QString>{"Tag path", "Value"}));
    EXPECT_TRUE(f[1].m_arrParamNames.empty());
    EXPECT_EQ(f[4].m_strType, QString()); // a missing attribute reads as empty
    EXPECT_EQ(f[4].m_strVariable, QString());
    // Tag appears once for its three functions, and the empty string comes from alert, which has
    // no type.
    EXPECT_EQ(editor.m_setTypes, (std::set<QString>{"", "Tag", "Time"}));

    // Missing and malformed files add nothing.
    std::vector<CScriptFunctionDef> functions;
    std::set<QString> types;
    EXPECT_FALSE(ReadFunctionConfig(QStringLiteral("/nonexistent/FunctionConfig.xml"), functions, types));
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The Function element opens before the text breaks off, so an entry already seen when the
    // error occurs must not stay in the list either.
    bad.write("<Config><Functions><Function method='x'>");
    bad.close();
    EXPECT_FALSE(ReadFunctionConfig(bad.fileName(), functions, types));
    EXPECT_TRUE(functions.empty());
}

TEST(FunctionCatalogue, ShippedFileColoursItsMethodsInFileOrder) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    QStringList methods;
    for (const CScriptFunctionDef& f : editor.m_arrFunctions)
        methods << f.m_strMethod;
    // The second keyword set holds every method: a line of all of them is coloured as keywords 2.
    const QString line = methods.join(u' ');
    SetEditorText(editor.Editor(), line);
    // Scintilla styles text on demand, so the range from 0 to the end (-1) is coloured explicitly
    // before any style is read.
    editor.Editor()->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    EXPECT_EQ(editor.Editor()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), SCE_C_WORD2);
    // Scintilla positions count bytes, hence the UTF-8 length. Position 0 lies in the first method
    // of the catalogue and this one in the last, so both ends of the keyword list are covered.
    const long nLast = static_cast<long>(line.toUtf8().size()) - 1;
    EXPECT_EQ(
        editor.Editor()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(nLast)),
        SCE_C_WORD2);
    // Tied to the shipped file: adding or removing a function there changes this number.
    EXPECT_EQ(methods.size(), 23);
}

TEST(FunctionPicker, FiltersSortsAndShowsParameters) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    LoadCatalogue(editor, CATALOGUE);
    CDlgSelFunction picker(&editor);
    // The blank entry is the missing type of alert. All is not a type of the catalogue but stands
    // in sorted order among them.
    EXPECT_EQ(ComboItems(picker.Combo()), (QStringList{"", "All", "Tag", "Time"}));
    EXPECT_EQ(picker.Combo()->currentText(), QStringLiteral("All"));
    EXPECT_TRUE(picker.FunctionList()->isColumnHidden(3));

    // Filled ascending by name (code-unit order: upper case first); each click on the name column reverses.
    const QStringList ascending{"GetDayStr", "ReadFromTag", "WriteToTag", "alert", "readFromTag"};
    EXPECT_EQ(Column(picker.FunctionList(), 1), ascending);
    // Emitting the header's signal runs the connected handler without a mouse click.
    emit picker.FunctionList()->header()->sectionClicked(1);
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(Column(picker.FunctionList(), 1), descending);
    emit picker.FunctionList()->header()->sectionClicked(0); // another column does nothing
    EXPECT_EQ(Column(picker.FunctionList(), 1), descending);
    emit picker.FunctionList()->header()->sectionClicked(1);
    EXPECT_EQ(Column(picker.FunctionList(), 1), ascending);

    // Filter by type, method or description, letter case exact; the return text is not searched.
    const struct {
        const char* pszText;
        QStringList methods;
    } filters[] = {
        {"Tag", {"ReadFromTag", "WriteToTag", "readFromTag"}},
        {"tag", {"ReadFromTag", "readFromTag"}}, // "Reads a tag"
        {"Reads", {"ReadFromTag", "readFromTag"}},
        {"Ti", {"GetDayStr"}},
        {"string", {}},
        {"", ascending},
        {"All", ascending},
        {"all", {}},
        {"ale", {"alert"}},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.pszText);
        picker.Combo()->setEditText(QString::fromLatin1(f.pszText));
        EXPECT_EQ(Column(picker.FunctionList(), 1), f.methods);
    }
    // Setting the index from code does not emit textActivated, which Qt keeps for choices by the
    // user, so the signal is emitted separately.
    picker.Combo()->setCurrentIndex(static_cast<int>(ComboItems(picker.Combo()).indexOf("Time")));
    emit picker.Combo()->textActivated(QStringLiteral("Time"));
    EXPECT_EQ(Column(picker.FunctionList(), 1), QStringList{"GetDayStr"});

    // Parameters of the first entry of that name in any letter case.
    picker.Filter(QStringLiteral("All"));
    for (int i = 0; i < picker.FunctionList()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* pRow = picker.FunctionList()->topLevelItem(i);
        picker.ShowParameters(pRow);
        if (pRow->text(1) == u"ReadFromTag") {
            // The row is ReadFromTag, but readFromTag stands earlier in the catalogue and matches
            // when letter case is ignored. Its parameter is shown, with type string instead of
            // text.
            EXPECT_EQ(Column(picker.ParameterList(), 1), QStringList{"Lower-case spelling"});
            EXPECT_EQ(Column(picker.ParameterList(), 2), QStringList{"string"});
        } else if (pRow->text(1) == u"WriteToTag") {
            // The first column numbers the parameters from zero.
            EXPECT_EQ(Column(picker.ParameterList(), 0), (QStringList{"0", "1"}));
            EXPECT_EQ(Column(picker.ParameterList(), 1), (QStringList{"Tag path", "Value"}));
        } else if (pRow->text(1) == u"GetDayStr") {
            EXPECT_EQ(picker.ParameterList()->topLevelItemCount(), 0);
        }
    }
}

TEST(FunctionPicker, OkNeedsARowAndGivesTheCall) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    LoadCatalogue(editor, CATALOGUE);
    CDlgSelFunction picker(&editor);
    // Shown so that visibility tells whether accept closed the dialog. Without a selected row it
    // must stay open and leave the result empty.
    picker.show();
    picker.FunctionList()->clearSelection();
    picker.accept();
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.m_strResult, QString());

    const QStringList names = Column(picker.FunctionList(), 1);
    // The row is looked up by name because the list is sorted and does not follow the catalogue's
    // order.
    picker.FunctionList()->setCurrentItem(
        picker.FunctionList()->topLevelItem(static_cast<int>(names.indexOf("GetDayStr"))));
    picker.accept();
    EXPECT_FALSE(picker.isVisible());
    // A function without parameters gives empty parentheses. The call ends in CR LF here; the
    // editor turns that into its own LF when the text is inserted.
    EXPECT_EQ(picker.m_strResult, QStringLiteral("GetDayStr();\r\n"));
}

TEST(FunctionPicker, WithoutACatalogueOnlyAllIsOffered) {
    ScriptTestEnvironment env;
    CDlgJavaScript editor;
    // Removes what the constructor loaded, before the picker is built from it. With no types there
    // is no blank entry either, and OK finds no row to take.
    editor.m_arrFunctions.clear();
    editor.m_setTypes.clear();
    CDlgSelFunction picker(&editor);
    EXPECT_EQ(ComboItems(picker.Combo()), QStringList{"All"});
    EXPECT_EQ(picker.FunctionList()->topLevelItemCount(), 0);
    picker.show();
    picker.accept();
    EXPECT_TRUE(picker.isVisible());
}
