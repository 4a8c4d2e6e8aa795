/*
 * Gives scripts their built-in functions: a table pairs each name with a C function, and
 * AddScriptMethods puts them on the global object. A call goes from Duktape into a method, from
 * there through a helper to the engine's services, and comes back as a pushed value or a thrown
 * script error. Texts travel through the engine's one result text, so a method has to use it
 * before another helper call overwrites it. The same table answers name lookups, while the BCD
 * decoding at the end works on plain text and needs no engine.
 */
#include "script_methods.h"

#include "script_engine.h"

#include "duktape.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

// The methods are Duktape/C functions: an error they throw leaves them by longjmp, so none holds a C++
// object with a destructor across a call that can throw. They read their arguments first (coercion may
// run script code), then ask a helper below, whose C++ objects are gone when it returns, and push the
// result from the engine's result text.

// Throws an error of the code; its line is the calling script's (duk_error would name this file's).
#define ScriptError(ctx, code, ...) \
    (duk_error_raw((ctx), (duk_errcode_t)(code), nullptr, 0, __VA_ARGS__), (duk_ret_t)0)

namespace {

constexpr const char kNoMeaning[] = "it has no meaning on a Linux runtime";

// The conversion replaces the argument in its stack slot, so the pointer stays good for as long as
// that slot is left alone, which covers the rest of the method.
const char* TextArg(duk_context* ctx, duk_idx_t nIndex) {
    return duk_to_string(ctx, nIndex);
}

// ---- Helpers: all C++ work, no Duktape call. ----

enum class ETagRead { Ok, NoSuchTag };

// The tag's value into the engine's result text.
ETagRead ReadTag(CScriptEngine& engine, const char* pszItem, int* pQuality, int* pDataType) {
    CScriptTagValue value;
    if (!engine.Services().ReadTag(pszItem, value))
        return ETagRead::NoSuchTag;
    // Replaces whatever the result text held; when the tag is missing, the old text is still
    // there.
    engine.Result() = std::move(value.strValue);
    // Callers pass null for what they do not need.
    if (pQuality)
        *pQuality = value.nQuality;
    if (pDataType)
        *pDataType = value.nDataType;
    return ETagRead::Ok;
}

EScriptWrite WriteTag(CScriptEngine& engine, const char* pszItem, const char* pszValue) {
    return engine.Services().WriteTag(pszItem, pszValue, engine.CurrentScriptName());
}

bool SaveTag(CScriptEngine& engine, const char* pszItem) {
    return engine.Services().SaveToHistory(pszItem);
}

// The BACnet methods' reason for a refusal goes into the result text.
bool GetBacnet(CScriptEngine& engine, int nType, int nInstance, double* pValue) {
    // The value comes back through pValue; the result text matters only when this returns false.
    return engine.Services().GetBacnetValue(nType, nInstance, *pValue, engine.Result());
}

EScriptWrite SetBacnet(CScriptEngine& engine, int nType, int nInstance, const char* pszValue) {
    return engine.Services().SetBacnetValue(nType, nInstance, pszValue, engine.CurrentScriptName(), engine.Result());
}

void LogLine(CScriptEngine& engine, const char* pszText) {
    engine.Services().Log(EScriptLog::Information, "Script '" + engine.CurrentScriptName() + "': " + pszText);
}

// Refusals are logged once per script; every start and every failed start is logged.
bool Launch(CScriptEngine& engine, const char* pszCommandLine) {
    // The text has two uses: for a started program it names the process, otherwise it gives the
    // reason.
    std::string strWhy;
    switch (engine.Services().LaunchApp(pszCommandLine, strWhy)) {
    case EScriptLaunch::Started:
        engine.Services().Log(EScriptLog::Information, "Script '" + engine.CurrentScriptName() +
                                                           "': LaunchApp started '" + pszCommandLine + "' (" +
                                                           strWhy + ")");
        return true;
    case EScriptLaunch::Refused:
        engine.LogRefusedOnce("LaunchApp", strWhy.c_str());
        return false;
    default:
        engine.Services().Log(EScriptLog::Error, "Script '" + engine.CurrentScriptName() +
                                                     "': LaunchApp could not start '" + pszCommandLine +
                                                     "': " + strWhy);
        return false;
    }
}

// Sleeps, but no longer than the budget leaves; true when that ended the budget.
bool SleepWithinBudget(CScriptEngine& engine, double dMs) {
    // Written as a negation so that NaN also ends here: Sleep() without an argument returns at
    // once, like a zero or negative time.
    if (!(dMs > 0))
        return false;
    const std::chrono::milliseconds left = engine.BudgetLeft();
    // Compared as doubles before the cast, so an infinite or huge time never reaches it. With 500
    // ms left, Sleep(200) waits 200 ms and returns false; Sleep(1e300) waits 500 ms and returns
    // true.
    const bool bPastBudget = dMs >= double(left.count());
    const std::chrono::milliseconds wanted(bPastBudget ? left.count() : static_cast<long long>(dMs));
    // Can be zero even for a positive request, since a time such as 0.4 ms is cut to whole
    // milliseconds.
    if (wanted.count() > 0)
        engine.Services().Sleep(wanted);
    // The wait can end early when the runtime stops, so the budget is marked as spent here and not
    // inferred from the time that passed.
    if (bPastBudget)
        engine.SpendBudget();
    return bPastBudget;
}

// Gives local time. The buffer holds 31 characters and the end mark, enough for the two formats
// used here (10 and 8 characters); strftime returns 0 for a longer result, which would give an
// empty text.
void FormatNow(CScriptEngine& engine, const char* pszFormat) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char sz[32];
    const std::size_t n = std::strftime(sz, sizeof sz, pszFormat, &local);
    engine.Result().assign(sz, n);
}

// Throws the error of a refused tag write (never returns).
duk_ret_t ThrowWriteError(duk_context* ctx, const char* pszMethod, EScriptWrite result, const char* pszItem,
                          const char* pszValue) {
    // Call this only with a result other than Written, because the default branch reports whatever
    // is left as a refusal. The value of a wrong kind becomes a TypeError, so a script can tell it
    // from the other two.
    switch (result) {
    case EScriptWrite::NoSuchTag:
        return ScriptError(ctx, DUK_ERR_ERROR, "%s: no tag '%s'", pszMethod, pszItem);
    case EScriptWrite::BadValue:
        return ScriptError(ctx, DUK_ERR_TYPE_ERROR, "%s: '%s' is no value of tag '%s'", pszMethod, pszValue, pszItem);
    default:
        return ScriptError(ctx, DUK_ERR_ERROR, "%s: tag '%s' refused the value '%s'", pszMethod, pszItem, pszValue);
    }
}

// A method that acts (writes, records, logs, starts a program or a timer) refuses once the run's budget
// is spent: a script that caught the time-out of a built-in does nothing more before the interpreter's
// next check ends it.
#define RefuseWhenSpent(ctx, engine) \
    do { \
        if ((engine).BudgetSpent()) \
            return ScriptError((ctx), DUK_ERR_RANGE_ERROR, "execution timeout"); \
    } while (0)

// ---- The methods ----

duk_ret_t CreateObject(duk_context* ctx) {
    // Null and a log line instead of an error: the script goes on and can test the result.
    CScriptEngine::From(ctx).LogRefusedOnce("CreateObject", kNoMeaning);
    duk_push_null(ctx);
    return 1;
}

// Returns true only for a started program. A refusal or a failed start gives false and a log
// entry, not an exception.
duk_ret_t LaunchApp(duk_context* ctx) {
    const char* pszCommandLine = TextArg(ctx, 0);
    RefuseWhenSpent(ctx, CScriptEngine::From(ctx));
    duk_push_boolean(ctx, Launch(CScriptEngine::From(ctx), pszCommandLine));
    return 1;
}

// Returns undefined after a normal wait. A wait cut off by the budget throws the same RangeError
// that the acting methods throw once it is spent.
duk_ret_t Sleep(duk_context* ctx) {
    const double dMs = duk_to_number(ctx, 0);
    if (SleepWithinBudget(CScriptEngine::From(ctx), dMs))
        return ScriptError(ctx, DUK_ERR_RANGE_ERROR, "execution timeout");
    return 0;
}

duk_ret_t FindWindow(duk_context* ctx) {
    CScriptEngine::From(ctx).LogRefusedOnce("FindWindow", kNoMeaning);
    duk_push_null(ctx);
    return 1;
}

duk_ret_t SendKey(duk_context* ctx) {
    // Returning 0 tells Duktape that nothing was pushed, so the script gets undefined.
    CScriptEngine::From(ctx).LogRefusedOnce("SendKey", kNoMeaning);
    return 0;
}

duk_ret_t SendKeys(duk_context* ctx) {
    CScriptEngine::From(ctx).LogRefusedOnce("SendKeys", kNoMeaning);
    return 0;
}

duk_ret_t OutputDebugString(duk_context* ctx) {
    const char* pszText = TextArg(ctx, 0);
    RefuseWhenSpent(ctx, CScriptEngine::From(ctx));
    LogLine(CScriptEngine::From(ctx), pszText);
    return 0;
}

// The argument is not even converted to text, so no toString of the script runs.
duk_ret_t Alert(duk_context*) {
    return 0;
}

// setTimeout and setInterval: a function, or a code text compiled in the calling script's scope.
duk_ret_t StartTimer(duk_context* ctx, bool bRepeat) {
    CScriptEngine& engine = CScriptEngine::From(ctx);
    RefuseWhenSpent(ctx, engine);
    // A refused timer gives the id 0. ClearTimer ignores ids below 1, so a script may pass it on
    // without a check.
    if (!engine.AllowTimer()) {
        duk_push_int(ctx, 0);
        return 1;
    }
    const double dDelay = duk_to_number(ctx, 1);
    // Anything that is not a function is turned into text and compiled, so that slot 0 holds a
    // function in both cases when the timer is stored.
    if (!duk_is_function(ctx, 0)) {
        duk_size_t nLength = 0;
        const char* pszCode = duk_to_lstring(ctx, 0, &nLength);
        // AddMethodAliases gets the global object on the top of the stack; it is popped again
        // before the operands of the compilation are pushed.
        duk_push_global_object(ctx);
        CScriptEngine::AddMethodAliases(ctx, pszCode, nLength);
        duk_pop(ctx);
        // duk_compile takes the source and a file name from the stack, in this order, and leaves
        // the function. The script's name serves as the file name, so errors in the timer's code
        // carry it.
        duk_dup(ctx, 0);
        duk_push_string(ctx, engine.CurrentScriptName().c_str());
        // Compiling comes before AddTimer, so a text with a syntax error leaves no timer behind.
        duk_compile(ctx, 0); // a SyntaxError goes to the caller
        duk_replace(ctx, 0);
    }
    // The delay is brought into the range of a 32-bit int before the cast: NaN and -5 become 0,
    // 12.9 becomes 12, and 1e12 or infinity becomes 2147483647.
    const int nId = engine.AddTimer(bRepeat, std::isnan(dDelay) ? 0 : static_cast<std::int64_t>(
                                                                          std::fmin(std::fmax(dDelay, 0), 2147483647.0)));
    // The stash is out of reach of scripts and keeps the function from being collected once this
    // call's stack is gone. Its "timers" object must exist already; the timer's id is the key.
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, "timers");
    duk_dup(ctx, 0);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(nId));
    duk_push_int(ctx, nId);
    return 1;
}

duk_ret_t SetTimeout(duk_context* ctx) {
    return StartTimer(ctx, false);
}

duk_ret_t SetInterval(duk_context* ctx) {
    return StartTimer(ctx, true);
}

duk_ret_t ClearTimer(duk_context* ctx) {
    // Serves clearTimeout and clearInterval alike, so either one ends either kind of timer. A
    // missing or non-numeric argument converts to 0 and is ignored, as is an id the engine does
    // not know.
    const int nId = duk_to_int(ctx, 0);
    if (nId <= 0 || !CScriptEngine::From(ctx).ClearTimer(nId))
        return 0;
    // Dropping the stash entry as well lets the timer's function be collected.
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, "timers");
    duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(nId));
    return 0;
}

// The script gets the tag's text as a string, even for a numeric tag, and whatever the quality is;
// GetTagQuality has to be asked separately.
duk_ret_t ReadFromTag(duk_context* ctx) {
    const char* pszItem = TextArg(ctx, 0);
    CScriptEngine& engine = CScriptEngine::From(ctx);
    if (ReadTag(engine, pszItem, nullptr, nullptr) != ETagRead::Ok)
        return ScriptError(ctx, DUK_ERR_ERROR, "ReadFromTag: no tag '%s'", pszItem);
    duk_push_lstring(ctx, engine.Result().data(), engine.Result().size());
    return 1;
}

// Both arguments are written as texts: the number 5 arrives as "5" and the boolean true as "true".
duk_ret_t WriteToTag(duk_context* ctx) {
    const char* pszItem = TextArg(ctx, 0);
    const char* pszValue = TextArg(ctx, 1);
    RefuseWhenSpent(ctx, CScriptEngine::From(ctx));
    const EScriptWrite result = WriteTag(CScriptEngine::From(ctx), pszItem, pszValue);
    if (result != EScriptWrite::Written)
        return ThrowWriteError(ctx, "WriteToTag", result, pszItem, pszValue);
    return 0;
}

duk_ret_t SaveToDB(duk_context* ctx) {
    const char* pszItem = TextArg(ctx, 0);
    RefuseWhenSpent(ctx, CScriptEngine::From(ctx));
    if (!SaveTag(CScriptEngine::From(ctx), pszItem))
        return ScriptError(ctx, DUK_ERR_ERROR, "SaveToDB: no tag '%s'", pszItem);
    return 0;
}

duk_ret_t GetDayStr(duk_context* ctx) {
    CScriptEngine& engine = CScriptEngine::From(ctx);
    FormatNow(engine, "%Y-%m-%d");
    duk_push_lstring(ctx, engine.Result().data(), engine.Result().size());
    return 1;
}

// Has a 24-hour clock with leading zeros, such as 07:05:09.
duk_ret_t GetTimeStr(duk_context* ctx) {
    CScriptEngine& engine = CScriptEngine::From(ctx);
    FormatNow(engine, "%H:%M:%S");
    duk_push_lstring(ctx, engine.Result().data(), engine.Result().size());
    return 1;
}

// A bad quality is a normal result here; only a missing tag throws.
duk_ret_t GetTagQuality(duk_context* ctx) {
    const char* pszItem = TextArg(ctx, 0);
    int nQuality = 0;
    if (ReadTag(CScriptEngine::From(ctx), pszItem, &nQuality, nullptr) != ETagRead::Ok)
        return ScriptError(ctx, DUK_ERR_ERROR, "GetTagQuality: no tag '%s'", pszItem);
    duk_push_int(ctx, nQuality);
    return 1;
}

// The object instance as a whole number (the catalogue gives it as a text for GetBACnetValue).
int InstanceArg(duk_context* ctx, duk_idx_t nIndex, const char* pszMethod) {
    // Converts a copy, because duk_to_number overwrites its slot. The original stays for the
    // message: "abc" is reported as abc, not as NaN.
    duk_dup(ctx, nIndex);
    const double d = duk_to_number(ctx, -1);
    duk_pop(ctx);
    // The negated test also catches NaN. 4194303 is 2^22 - 1, the most that the 22 bits of a
    // BACnet instance hold, so the cast below cannot overflow. "12" gives 12, while -1 and 3.5 are
    // refused.
    if (!(d >= 0 && d <= 4194303) || std::floor(d) != d)
        return ScriptError(ctx, DUK_ERR_RANGE_ERROR, "%s: %s is no object instance", pszMethod,
                         duk_safe_to_string(ctx, nIndex));
    return static_cast<int>(d);
}

duk_ret_t GetBACnetValue(duk_context* ctx) {
    const int nType = duk_to_int(ctx, 0);
    const int nInstance = InstanceArg(ctx, 1, "GetBACnetValue");
    CScriptEngine& engine = CScriptEngine::From(ctx);
    double dValue = 0;
    // On failure the result text holds the reason, which becomes the error's message.
    if (!GetBacnet(engine, nType, nInstance, &dValue))
        return ScriptError(ctx, DUK_ERR_ERROR, "GetBACnetValue: %s", engine.Result().c_str());
    duk_push_number(ctx, dValue);
    return 1;
}

duk_ret_t SetBACnetValue(duk_context* ctx) {
    const int nType = duk_to_int(ctx, 0);
    const int nInstance = InstanceArg(ctx, 1, "SetBACnetValue");
    const char* pszValue = TextArg(ctx, 2);
    CScriptEngine& engine = CScriptEngine::From(ctx);
    RefuseWhenSpent(ctx, engine);
    const EScriptWrite result = SetBacnet(engine, nType, nInstance, pszValue);
    // Only a value of the wrong kind is a TypeError; an unknown object and a refused write both
    // give a plain Error.
    if (result != EScriptWrite::Written)
        return ScriptError(ctx, result == EScriptWrite::BadValue ? DUK_ERR_TYPE_ERROR : DUK_ERR_ERROR,
                         "SetBACnetValue: %s", engine.Result().c_str());
    return 0;
}

duk_ret_t MoveValue(duk_context* ctx) {
    const char* pszFrom = TextArg(ctx, 0);
    const char* pszTo = TextArg(ctx, 1);
    CScriptEngine& engine = CScriptEngine::From(ctx);
    RefuseWhenSpent(ctx, engine);
    // A missing source throws before the target is touched. The quality is not asked for, so a
    // value of bad quality is moved too.
    if (ReadTag(engine, pszFrom, nullptr, nullptr) != ETagRead::Ok)
        return ScriptError(ctx, DUK_ERR_ERROR, "MoveValue: no tag '%s'", pszFrom);
    // The value text stays on the stack while it is written (the result text is the engine's).
    duk_push_lstring(ctx, engine.Result().data(), engine.Result().size());
    const char* pszValue = duk_get_string(ctx, -1);
    const EScriptWrite result = WriteTag(engine, pszTo, pszValue);
    if (result != EScriptWrite::Written)
        return ThrowWriteError(ctx, "MoveValue", result, pszTo, pszValue);
    return 0;
}

duk_ret_t GetTagBcd(duk_context* ctx, bool bReversed) {
    const char* pszMethod = bReversed ? "GetTagBCDR" : "GetTagBCD";
    const char* pszItem = TextArg(ctx, 0);
    CScriptEngine& engine = CScriptEngine::From(ctx);
    int nDataType = 0;
    if (ReadTag(engine, pszItem, nullptr, &nDataType) != ETagRead::Ok)
        return ScriptError(ctx, DUK_ERR_ERROR, "%s: no tag '%s'", pszMethod, pszItem);
    long long nNumber = 0;
    // The decoder leaves the result text as it is, so the message can still quote the value.
    if (!DecodeTagBcd(engine.Result().c_str(), nDataType, bReversed, nNumber))
        return ScriptError(ctx, DUK_ERR_RANGE_ERROR, "%s: the value %s of tag '%s' is no BCD number", pszMethod,
                         engine.Result().c_str(), pszItem);
    // At most eight digits come out, 99999999, which a double holds exactly.
    duk_push_number(ctx, static_cast<double>(nNumber));
    return 1;
}

duk_ret_t GetTagBCD(duk_context* ctx) {
    return GetTagBcd(ctx, false);
}

duk_ret_t GetTagBCDR(duk_context* ctx) {
    return GetTagBcd(ctx, true);
}

struct CMethod {
    const char* pszName;
    duk_c_function pFunction;
    // Duktape cuts or fills the arguments to this count, with undefined for missing ones, so the
    // methods can use fixed stack indexes without asking how many were passed.
    duk_idx_t nArgs;
};

// In the order of the studio's method table (DISPID 1 to 23).
constexpr CMethod kMethods[] = {
    {"CreateObject", &CreateObject, 1},
    {"LaunchApp", &LaunchApp, 1},
    {"Sleep", &Sleep, 1},
    {"FindWindow", &FindWindow, 2},
    {"SendKey", &SendKey, 3},
    {"SendKeys", &SendKeys, 1},
    {"OutputDebugString", &OutputDebugString, 1},
    {"alert", &Alert, 1},
    {"setTimeout", &SetTimeout, 2},
    {"setInterval", &SetInterval, 2},
    {"clearInterval", &ClearTimer, 1},
    {"clearTimeout", &ClearTimer, 1},
    {"ReadFromTag", &ReadFromTag, 1},
    {"WriteToTag", &WriteToTag, 2},
    {"SaveToDB", &SaveToDB, 1},
    {"GetDayStr", &GetDayStr, 0},
    {"GetTimeStr", &GetTimeStr, 0},
    {"GetTagQuality", &GetTagQuality, 1},
    {"GetBACnetValue", &GetBACnetValue, 2},
    {"SetBACnetValue", &SetBACnetValue, 3},
    {"MoveValue", &MoveValue, 2},
    {"GetTagBCD", &GetTagBCD, 1},
    {"GetTagBCDR", &GetTagBCDR, 1},
};

} // namespace

void AddScriptMethods(duk_hthread* ctx) {
    for (const CMethod& method : kMethods) {
        // The put takes the function off again, so the target object is back on the top for the
        // next entry and for the caller.
        duk_push_c_function(ctx, method.pFunction, method.nArgs);
        duk_put_prop_string(ctx, -2, method.pszName);
    }
}

// The text needs no end mark, since only nLength characters are read. Comparing lengths first
// keeps SendKey from matching the start of SendKeys; "SLEEP" gives "Sleep". The pointer returned
// is the table's own string and stays valid.
const char* FindScriptMethodName(const char* pszText, std::size_t nLength) {
    for (const CMethod& method : kMethods)
        if (std::strlen(method.pszName) == nLength && strncasecmp(method.pszName, pszText, nLength) == 0)
            return method.pszName;
    return nullptr;
}

// Each four bits of the number are read as one decimal digit: 4660 is 0x1234 and gives 1234, or
// 3412 with the bytes reversed. nNumber is set only on success.
bool DecodeTagBcd(const char* pszValue, int nDataType, bool bReversed, long long& nNumber) {
    char* pEnd = nullptr;
    const double d = std::strtod(pszValue, &pEnd);
    // Blanks after the number are allowed: "12 " passes, while "12a" and "12.5" do not.
    while (pEnd && (*pEnd == ' ' || *pEnd == '\t'))
        ++pEnd;
    if (pEnd == pszValue || !pEnd || *pEnd != '\0' || !std::isfinite(d) || std::floor(d) != d)
        return false;
    // The width decides which bytes are swapped. For other data types the value picks it: 40000 is
    // taken as 16 bits, 70000 as 32.
    int nBits = 0;
    if (nDataType == 2 || nDataType == 3) // Word, Short
        nBits = 16;
    else if (nDataType == 4 || nDataType == 5) // DWord, Long
        nBits = 32;
    else
        nBits = (d >= -32768 && d <= 65535) ? 16 : 32;
    // The range joins the signed and the unsigned one of the width, as both kinds of tags come
    // through here.
    const double dMin = nBits == 16 ? -32768.0 : -2147483648.0;
    const double dMax = nBits == 16 ? 65535.0 : 4294967295.0;
    if (d < dMin || d > dMax)
        return false;
    // A negative value of a signed tag is taken as its two's complement bits.
    std::uint32_t nRaw = static_cast<std::uint32_t>(static_cast<std::int64_t>(d));
    if (nBits == 16)
        nRaw &= 0xFFFFu;
    if (bReversed)
        nRaw = nBits == 16 ? static_cast<std::uint32_t>(((nRaw & 0xFFu) << 8) | (nRaw >> 8))
                           : __builtin_bswap32(nRaw);
    long long n = 0;
    // Goes from the highest digit to the lowest, so leading zeros add nothing: 66 is 0x0042 and
    // gives 42. 26 is 0x001A, and its digit A ends the decoding.
    for (int nShift = nBits - 4; nShift >= 0; nShift -= 4) {
        const std::uint32_t nDigit = (nRaw >> nShift) & 0xFu;
        if (nDigit > 9)
            return false;
        n = n * 10 + nDigit;
    }
    nNumber = n;
    return true;
}
