/*
 * Checks a script without running it: Duktape compiles the text to find syntax errors, and a scan
 * of its calls then finds names that neither the host methods, the engine's globals nor the script
 * itself provides. CreateEngine has to succeed before RunScript can check anything, and the engine
 * serves until CloseEngine. CheckText calls itself for code texts inside the script, with one
 * CheckContext shared by the whole check. Each finding passes through Report, which marks the
 * check as failed and calls OnScriptError.
 */
#include "script_host.h"

#include "call_scanner.h"
#include "ui_services.h"

#include "string_table.h"
#include "text_helpers.h"

#include <QDateTime>
#include <QtGlobal>

#include <duktape.h>

#include <array>

namespace {

using R = ScriptResult;

// The ids run from 1 without a gap and in table order, because HostMethod finds an entry at id -
// 1. A new method goes at the end with the next id, and the array size grows with it.
constexpr std::array<ScriptMethod, 23> METHODS = {{
    {1, "CreateObject", 1, R::Object},
    {2, "LaunchApp", 1, R::Bool},
    {3, "Sleep", 1, R::None},
    {4, "FindWindow", 2, R::Object},
    {5, "SendKey", 3, R::None},
    {6, "SendKeys", 1, R::None},
    {7, "OutputDebugString", 1, R::None},
    {8, "alert", 1, R::None},
    {9, "setTimeout", 2, R::Int},
    {10, "setInterval", 2, R::Int},
    {11, "clearInterval", 1, R::None},
    {12, "clearTimeout", 1, R::None},
    {13, "ReadFromTag", 1, R::Text},
    {14, "WriteToTag", 2, R::None},
    {15, "SaveToDB", 1, R::None},
    {16, "GetDayStr", 0, R::Text},
    {17, "GetTimeStr", 0, R::Text},
    {18, "GetTagQuality", 1, R::Int},
    {19, "GetBACnetValue", 2, R::Object},
    {20, "SetBACnetValue", 3, R::None},
    {21, "MoveValue", 2, R::None},
    {22, "GetTagBCD", 1, R::Int},
    {23, "GetTagBCDR", 1, R::Int},
}};

// These four repeat ids of the table above and must change with it.
constexpr int DISPID_SET_TIMEOUT = 9;
constexpr int DISPID_SET_INTERVAL = 10;
constexpr int DISPID_GET_DAY_STR = 16;
constexpr int DISPID_GET_TIME_STR = 17;

// The inert body of every host method: the result the studio gives, by the method's result type.
duk_ret_t HostMethod(duk_context* ctx) {
    // All host methods share this one function; the magic number that AddGlobals attached tells
    // which of them was called. Returning 1 hands the top of the stack to the script, returning 0
    // gives undefined.
    const int nDispId = duk_get_current_magic(ctx);
    if (nDispId < 1 || nDispId > static_cast<int>(METHODS.size()))
        return 0;
    switch (nDispId) {
    case DISPID_GET_DAY_STR:
    case DISPID_GET_TIME_STR: {
        const QString format =
            nDispId == DISPID_GET_DAY_STR ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("HH:mm:ss");
        // Duktape makes its own copy of the string, so the temporary may go after the call.
        duk_push_string(ctx, QDateTime::currentDateTime().toString(format).toUtf8().constData());
        return 1;
    }
    case DISPID_SET_TIMEOUT:
    case DISPID_SET_INTERVAL:
        // Timers give 1 instead of the table's 0 for an integer, and nothing is scheduled.
        duk_push_int(ctx, 1);
        return 1;
    default:
        break;
    }
    // Id 13, for example, reads entry 12, "ReadFromTag", whose text result becomes an empty
    // string.
    switch (METHODS[nDispId - 1].result) {
    case R::None:
        return 0;
    case R::Text:
        duk_push_string(ctx, "");
        return 1;
    case R::Int:
        duk_push_int(ctx, 0);
        return 1;
    case R::Bool:
        duk_push_false(ctx);
        return 1;
    case R::Object:
        duk_push_null(ctx);
        return 1;
    }
    return 0;
}

// Duktape calls this only for an error outside a protected call, which the host never makes.
void FatalHandler(void*, const char* pszMessage) {
    // Duktape does not allow a fatal handler to return, and qFatal ends the program.
    qFatal("script engine: %s", pszMessage ? pszMessage : "fatal error");
}

// The description of a compile error without the line that Duktape appends to its message.
QString ErrorDescription(duk_context* ctx) {
    QString text = QString::fromUtf8(duk_safe_to_string(ctx, -1));
    const qsizetype nLineInfo = text.lastIndexOf(QStringLiteral(" (line "));
    if (nLineInfo > 0 && text.endsWith(u')'))
        text.truncate(nLineInfo);
    return text;
}

} // namespace

std::span<const ScriptMethod> ScriptMethods() {
    return METHODS;
}

const ScriptMethod* FindScriptMethod(QStringView name) {
    // Letter case is ignored, so a call of "Alert" finds "alert".
    for (const ScriptMethod& m : METHODS)
        if (name.compare(QLatin1StringView(m.pszName), Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

QString FormatScriptError(const ScriptError& error) {
    // Lines are counted from 0 inside the host and from 1 for the reader: 4 becomes ":Line:5".
    QString text = error.strDescription + QStringLiteral(":Line:") + QString::number(error.nLine + 1);
    if (!error.strSourceLine.isEmpty())
        text += u'\n' + error.strSourceLine;
    return text;
}

// What one check needs while it walks a script and the code texts inside it.
struct CActiveScriptHost::CheckContext {
    QString strOuterText; // the script as the engineer wrote it; reported lines are its lines
    QSet<QString> declared;
};

CActiveScriptHost::~CActiveScriptHost() {
    CloseEngine();
}

bool CActiveScriptHost::CreateEngine(const QString& strProgId) {
    // The old engine goes first, so after a refused language name there is none at all.
    CloseEngine();
    if (strProgId.compare(u"JavaScript", Qt::CaseInsensitive) != 0 &&
        strProgId.compare(u"JScript", Qt::CaseInsensitive) != 0)
        return false;
    m_pEngine = duk_create_heap(nullptr, nullptr, nullptr, nullptr, FatalHandler);
    if (!m_pEngine)
        return false;
    duk_push_global_object(m_pEngine);
    // The global object is also reachable as "window".
    duk_push_global_object(m_pEngine);
    // Storing the property removes the second reference from the stack. The first stays on top,
    // where AddGlobals expects the global object, and is popped afterwards.
    duk_put_prop_string(m_pEngine, -2, "window");
    AddGlobals(m_pEngine);
    duk_pop(m_pEngine);
    return true;
}

void CActiveScriptHost::CloseEngine() {
    if (m_pEngine) {
        duk_destroy_heap(m_pEngine);
        // Cleared so that a second call, such as the destructor's after an explicit close, does
        // nothing.
        m_pEngine = nullptr;
    }
}

// The plain host offers no methods of its own; CMyHostProxy adds the table.
void CActiveScriptHost::AddGlobals(duk_hthread*) {}

void CMyHostProxy::AddGlobals(duk_hthread* ctx) {
    for (const ScriptMethod& m : METHODS) {
        // The function is pushed above the global object, which is then at -2; storing it under
        // its name pops it again, so the stack is level for the next method.
        duk_push_c_function(ctx, HostMethod, m.nArgs);
        duk_set_magic(ctx, -1, m.nDispId);
        duk_put_prop_string(ctx, -2, m.pszName);
    }
}

bool CActiveScriptHost::RunScript(const QString& strText) {
    m_bLastRunOk = true;
    // Without an engine the result is false and nothing is reported.
    if (!m_pEngine)
        return false;
    CheckContext context{strText, {}};
    // The script itself has no fixed line, so its findings carry their own line numbers.
    CheckText(strText, context, std::nullopt);
    return m_bLastRunOk;
}

void CActiveScriptHost::CheckText(const QString& strText, CheckContext& context,
                                  std::optional<int> nFixedLine) {
    const QByteArray source = strText.toUtf8();
    duk_push_string(m_pEngine, "script");
    // The protected call takes the file name off the stack and leaves one value, the compiled
    // function or the error object, which both paths below have to pop.
    if (duk_pcompile_lstring_filename(m_pEngine, 0, source.constData(),
                                      static_cast<duk_size_t>(source.size())) != 0) {
        duk_get_prop_string(m_pEngine, -1, "lineNumber");
        // Duktape counts lines from 1, so 4 becomes 3 here; a missing or smaller number counts as
        // the first line.
        const int nLine = qMax(1, duk_get_int_default(m_pEngine, -1, 1)) - 1;
        // The line number has to go first, because ErrorDescription reads the error object at the
        // top of the stack.
        duk_pop(m_pEngine);
        const QString strDescription = ErrorDescription(m_pEngine);
        duk_pop(m_pEngine);
        Report(strDescription, nFixedLine.value_or(nLine), context);
        // A text that does not compile is not scanned for calls, so it gives just this one
        // finding.
        return;
    }
    duk_pop(m_pEngine); // the compiled program is never called

    ScriptScan scan = ScanScriptCalls(strText);
    // All names the text declares are collected before its calls are judged, so a function may be
    // called above its declaration. Code texts are checked later and see these names too.
    context.declared.unite(scan.declared);
    for (const ScriptScan::Call& call : scan.calls) {
        if (FindScriptMethod(call.strName) || IsGlobalName(call.strName))
            continue;
        // A call on window has to name a host method or a global of the engine; a declaration in
        // the script does not count for it, as it does for a plain call.
        if (call.bOnWindow)
            Report(FormatMessage(LoadString(IDS_SCRIPT_NO_HOST_METHOD), {call.strName}),
                   nFixedLine.value_or(call.nLine), context);
        else if (!context.declared.contains(call.strName))
            Report(FormatMessage(LoadString(IDS_SCRIPT_UNDEFINED_NAME), {call.strName}),
                   nFixedLine.value_or(call.nLine), context);
    }
    // A code text is reported at the line of its literal: its own lines are not the script's.
    for (const ScriptScan::CodeText& code : scan.codeTexts)
        CheckText(code.strCode, context, nFixedLine.value_or(code.nLine));
}

bool CActiveScriptHost::IsGlobalName(const QString& strName) const {
    // The engine's own functions, such as parseInt, and what AddGlobals added are found here. The
    // global object is popped again, so the stack is left as it was.
    duk_push_global_object(m_pEngine);
    const bool bHas = duk_has_prop_string(m_pEngine, -1, strName.toUtf8().constData()) != 0;
    duk_pop(m_pEngine);
    return bHas;
}

void CActiveScriptHost::Report(const QString& strDescription, int nLine, const CheckContext& context) {
    m_bLastRunOk = false;
    // The quoted line comes from the outer script even when the finding lies in a code text, which
    // is why nLine must be a line of that script.
    OnScriptError({strDescription, nLine, ScriptLineText(context.strOuterText, nLine)});
}

void CActiveScriptHost::OnScriptError(const ScriptError& error) {
    // Called once per finding, so a script with three unknown names shows three messages in turn.
    UiServices().MessageBox(nullptr, 0, FormatScriptError(error), IUiServices::MB_OK,
                            IUiServices::ICON_ERROR);
}
