// The script host: checks the project's JavaScript programs in the studio.
//
// A check compiles the script text with Duktape (an ECMAScript 5 engine) and never runs it, so nothing a
// script does (launching programs, typing keys, sleeping, endless loops) happens on the engineer's
// computer. Because the script is not run, the check also looks at every call that running would have
// reached: a call of a function that neither the script, the language nor the host's global object
// defines is reported with its line, and the code text handed to setTimeout or setInterval is checked as
// well. Host method names are matched without regard to letter case, as the runtime matches them.
//
// Every error goes to OnScriptError; the studio shows each in an error box, tests collect them.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

struct duk_hthread;

// What a host method gives back, by its automation type.
enum class ScriptResult { None, Text, Int, Bool, Object };

// One method of the host's global object "window", callable as window.Name() or as Name().
struct ScriptMethod {
    int nDispId; // its position in the method table, 1 based
    const char* pszName;
    int nArgs;
    ScriptResult result;
};

// The host's method table in DISPID order.
std::span<const ScriptMethod> ScriptMethods();
// The method of that name, letter case ignored; null when the host has none.
const ScriptMethod* FindScriptMethod(QStringView name);

// One error of a check: the description, the zero-based line and the text of that line.
struct ScriptError {
    QString strDescription;
    int nLine = 0;
    QString strSourceLine;
};

// "description:Line:n" with the one-based line, followed by a line break and the source line when there
// is one.
QString FormatScriptError(const ScriptError& error);

class CActiveScriptHost {
public:
    CActiveScriptHost() = default;
    CActiveScriptHost(const CActiveScriptHost&) = delete;
    CActiveScriptHost& operator=(const CActiveScriptHost&) = delete;
    // Closes the engine.
    virtual ~CActiveScriptHost();

    // Creates the engine for a language name ("JavaScript" or "JScript", letter case ignored) and gives it
    // the host's global object; false, without an engine, for any other name or when it cannot start.
    bool CreateEngine(const QString& strProgId);
    // Checks a script text (see above). False when there is no engine (m_bLastRunOk stays true) or when
    // the text has an error (m_bLastRunOk false, every error reported first).
    bool RunScript(const QString& strText);
    // Releases the engine; safe without one.
    void CloseEngine();
    bool HasEngine() const { return m_pEngine != nullptr; }

    // The outcome of the last check.
    bool m_bLastRunOk = true;

protected:
    // One error of a check. Shows it in an error box.
    virtual void OnScriptError(const ScriptError& error);
    // Adds the host's own names to the engine's global object (on the value stack top).
    virtual void AddGlobals(duk_hthread* ctx);

private:
    struct CheckContext;
    // Compiles and scans a text; nFixedLine, when set, is the line that every error of it is reported at.
    void CheckText(const QString& strText, CheckContext& context, std::optional<int> nFixedLine);
    void Report(const QString& strDescription, int nLine, const CheckContext& context);
    bool IsGlobalName(const QString& strName) const;

    duk_hthread* m_pEngine = nullptr;
};

// The host whose global object carries the method table. In the studio every method is inert: the
// methods that need the runtime's tags, BACnet objects and timers give their fixed results, and those
// that would act on the computer do nothing.
class CMyHostProxy : public CActiveScriptHost {
public:
    CMyHostProxy() = default;
    ~CMyHostProxy() override = default;

protected:
    void AddGlobals(duk_hthread* ctx) override;
};
