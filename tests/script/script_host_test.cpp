/*
 * Tests the script check, which compiles a text and looks up the functions it calls without
 * running it. Most tests use a host that gathers the reported errors in a vector; one uses the
 * plain host together with recorded message boxes, to see what a user would get. A script is only
 * examined while the host has an engine, so each host creates one before RunScript. Error lines
 * count from zero inside ScriptError and from one in the formatted text.
 */
#include "script_host.h"
#include "shell_support.h"

#include "function_catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A host that collects the errors of a check instead of showing them.
class RecordingHost : public CMyHostProxy {
public:
    // An EXPECT is used because the ASSERT macros of GoogleTest cannot be used in a constructor.
    RecordingHost() { EXPECT_TRUE(CreateEngine(QStringLiteral("JavaScript"))); }
    std::vector<ScriptError> errors;

protected:
    void OnScriptError(const ScriptError& error) override { errors.push_back(error); }
};

// The line counts from zero. The source line must match whole, leading blanks included, while the
// description only has to contain the given part.
struct ExpectedError {
    int nLine;
    const char* pszDescriptionPart;
    const char* pszSourceLine;
};

// An empty error list means that the script must pass.
struct ScriptCase {
    const char* pszName;
    const char* pszScript;
    std::vector<ExpectedError> errors;
};

} // namespace

TEST(ScriptHost, ChecksScriptsAsATable) {
    const std::vector<ScriptCase> cases = {
        {"valid", "var a = 1;\nfunction twice(x) { return x * 2; }\ntwice(a);", {}},
        {"language built-ins",
         "var d = new Date(); var n = parseInt('7', 10) + Math.max(1, 2);\n"
         "var s = String(n).replace(/7/g, 'x'); var o = JSON.parse('{}');",
         {}},
        {"syntax error on the third line",
         "var a = 1;\nvar b = 2;\nvar c = ;\nvar d = 4;",
         {{2, "SyntaxError", "var c = ;"}}},
        {"unterminated string", "var a = 1;\nvar b = 'abc;\n", {{1, "SyntaxError", "var b = 'abc;"}}},
        {"missing brace at the end", "if (a) {\n  a = 2;\n", {{2, "SyntaxError", ""}}},
        {"language level: no block-scoped declarations", "let x = 1;", {{0, "SyntaxError", "let x = 1;"}}},
        {"lines counted over CR LF", "var a = 1;\r\nvar b = ;\r\n", {{1, "SyntaxError", "var b = ;"}}},
        {"unknown global function", "var x = 1;\nFoo(x);", {{1, "'Foo' is undefined", "Foo(x);"}}},
        {"unknown method of window",
         "window.GetDayStr();\n  window.Launch('x');",
         {{1, "'window.Launch'", "  window.Launch('x');"}}},
        {"every unknown call, each with its line",
         "A();\nvar b = 1;\nnew B();",
         {{0, "'A' is undefined", "A();"}, {2, "'B' is undefined", "new B();"}}},
        {"host methods in any letter case",
         "sleep(10);\nwindow.getdaystr();\nvar v = READFROMTAG('a.b');",
         {}},
        {"script names are letter-case exact",
         "function helper() {}\nHelper();",
         {{1, "'Helper' is undefined", "Helper();"}}},
        {"names declared later, parameters, catch variables",
         "main();\nfunction main() { helper(); }\nvar helper = function() {};\n"
         "function run(cb, other) { cb(); other(); }\ntry { main(); } catch (e) { e(); }\n"
         "var p, q = 1, r;\nr = function() {}; r();",
         {}},
        {"methods of other objects are not the host's", "var o = {}; o.anything(); o.window.X();", {}},
        {"calls inside comments, strings and regular expressions",
         "// Foo()\n/* Bar()\n Baz() */\nvar s = 'Qux()' + \"Quux()\";\nvar r = /Corge\\(/.test(s);",
         {}},
        {"setTimeout code text is checked",
         "setTimeout(\"var = 1\", 100);\nsetInterval('Nope()', 10);",
         {{0, "SyntaxError", "setTimeout(\"var = 1\", 100);"},
          {1, "'Nope' is undefined", "setInterval('Nope()', 10);"}}},
        {"setTimeout code text may define names", "setTimeout('counter = 1; GetTimeStr()', 5000);", {}},
        {"an endless loop only compiles", "while (true) {}\nfor (;;) { Sleep(1000); }", {}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A new host for each case keeps errors and the last result from carrying over.
        RecordingHost host;
        const bool bOk = host.RunScript(QString::fromUtf8(c.pszScript));
        EXPECT_EQ(bOk, c.errors.empty());
        EXPECT_EQ(host.m_bLastRunOk, c.errors.empty());
        // The sizes must agree before the loop below indexes both vectors; a mismatch ends the
        // whole test, so later cases are not run.
        ASSERT_EQ(host.errors.size(), c.errors.size());
        for (size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(host.errors[i].nLine, c.errors[i].nLine) << host.errors[i].strDescription.toStdString();
            EXPECT_TRUE(
                host.errors[i].strDescription.contains(QString::fromUtf8(c.errors[i].pszDescriptionPart)))
                << host.errors[i].strDescription.toStdString();
            EXPECT_EQ(host.errors[i].strSourceLine, QString::fromUtf8(c.errors[i].pszSourceLine));
        }
    }
}

TEST(ScriptHost, EveryCatalogueMethodChecksClean) {
    std::vector<CScriptFunctionDef> functions;
    std::set<QString> types;
    ASSERT_TRUE(ReadFunctionConfig(QDir(ProgramFolder_()).filePath("FunctionConfig.xml"), functions, types));
    // The catalogue may have more entries than the method table, for instance several for one
    // method. The script below shows that the host knows every entry, and the last loop shows that
    // no host method is left out.
    ASSERT_GE(functions.size(), ScriptMethods().size());
    QString script;
    for (const CScriptFunctionDef& f : functions) {
        QStringList args;
        for (const QString& type : f.m_arrParamTypes)
            args << (type == u"string" ? QStringLiteral("'x'") : QStringLiteral("1"));
        // Each entry is called bare and through window. A method M with the parameter types string
        // and int gives M('x',1); and then window.M('x',1); on the next line.
        script += f.m_strMethod + u'(' + args.join(u',') + QStringLiteral(");\nwindow.") + f.m_strMethod +
                  u'(' + args.join(u',') + QStringLiteral(");\n");
    }
    RecordingHost host;
    EXPECT_TRUE(host.RunScript(script));
    for (const ScriptError& e : host.errors)
        ADD_FAILURE() << FormatScriptError(e).toStdString();
    // The catalogue lists every method of the host.
    for (const ScriptMethod& m : ScriptMethods())
        EXPECT_TRUE(std::any_of(functions.begin(), functions.end(), [&m](const CScriptFunctionDef& f) {
            // This comparison is letter-case exact, so the catalogue must spell a name just as the
            // table does.
            return f.m_strMethod == QLatin1String(m.pszName);
        })) << m.pszName;
}

// If the script were run, it would create the marker file, or sleep and loop without end and hang
// the test. A missing file and a finished test together show that it was only checked.
TEST(ScriptHost, ACheckNeverRunsWhatTheScriptWouldDo) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("launched");
    // The marker's path stands in two places, and the single arg call fills both.
    const QString script = QStringLiteral("var ok = LaunchApp('touch %1');\n"
                                          "CreateObject('WScript.Shell').Run('touch %1');\n"
                                          "SendKeys('rm -rf ~');\nSleep(1000000);\nwhile (true) {}\n")
                               .arg(marker);
    RecordingHost host;
    EXPECT_TRUE(host.RunScript(script));
    EXPECT_TRUE(host.errors.empty());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(ScriptHost, WithoutAnEngineEveryCheckPasses) {
    RecordingHost host;
    // The failed call also drops the engine that the constructor had created, as the next check
    // shows.
    EXPECT_FALSE(host.CreateEngine(QStringLiteral("VBScript")));
    EXPECT_FALSE(host.HasEngine());
    // Without an engine the return value is false although nothing was found wrong. Only
    // m_bLastRunOk tells this from a script with errors, so a caller must not take false alone for
    // a failed check.
    EXPECT_FALSE(host.RunScript(QStringLiteral("var = ;")));
    EXPECT_TRUE(host.m_bLastRunOk);
    EXPECT_TRUE(host.errors.empty());
    // A new engine replaces none and is usable; closing twice is harmless.
    EXPECT_TRUE(host.CreateEngine(QStringLiteral("jscript")));
    EXPECT_FALSE(host.RunScript(QStringLiteral("var = ;")));
    host.CloseEngine();
    host.CloseEngine();
}

TEST(ScriptHost, ErrorsAreShownAsTheirFormatInAnErrorBox) {
    EXPECT_EQ(FormatScriptError({QStringLiteral("SyntaxError: x"), 2, QStringLiteral("var c = ;")}),
              QStringLiteral("SyntaxError: x:Line:3\nvar c = ;"));
    EXPECT_EQ(FormatScriptError({QStringLiteral("SyntaxError: x"), 0, QString()}),
              QStringLiteral("SyntaxError: x:Line:1"));

    // The recorder must exist while RunScript reports, since the plain host shows its errors in a
    // message box.
    RecordingUiServices ui;
    CMyHostProxy host;
    ASSERT_TRUE(host.CreateEngine(QStringLiteral("JavaScript")));
    EXPECT_FALSE(host.RunScript(QStringLiteral("var a = 1;\nvar b = 2;\nvar c = ;")));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].strText,
              QStringLiteral("SyntaxError: empty expression not allowed:Line:3\nvar c = ;"));
    // The engine stays usable: the next check starts afresh.
    EXPECT_TRUE(host.RunScript(QStringLiteral("var c = 3;")));
    EXPECT_TRUE(host.m_bLastRunOk);
}

TEST(ScriptHost, MethodTableFindsNamesInAnyLetterCase) {
    // The dispatch ids are the table positions counted from one, 1 to 23. A method put in the
    // middle would shift the ids after it and fail the loop below.
    ASSERT_EQ(ScriptMethods().size(), 23u);
    for (size_t i = 0; i < ScriptMethods().size(); ++i)
        EXPECT_EQ(ScriptMethods()[i].nDispId, static_cast<int>(i + 1));
    const ScriptMethod* p = FindScriptMethod(u"getbacnetvalue");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->pszName, "GetBACnetValue");
    EXPECT_EQ(p->nArgs, 2);
    // The start of a name is no match; the whole name must agree.
    EXPECT_EQ(FindScriptMethod(u"GetBACnet"), nullptr);
}
