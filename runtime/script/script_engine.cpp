#include "script_engine.h"

#include "script_methods.h"

#include "duktape.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// Every call into the heap from here goes through duk_safe_call, so that an error (out of memory among
// them) comes back as a result instead of ending the process in Duktape's fatal handler. The callbacks
// run between a setjmp and its longjmp: they hold no C++ object with a destructor, and take and give
// everything through the plain structs below.

struct CScriptEngine::CHeapState {
    CScriptEngine* pEngine = nullptr;
    Clock::time_point deadline = Clock::time_point::max();
    bool bExpired = false;
    Clock::time_point expiredAt; // when bExpired was set
    bool bRunning = false;       // a script or timer runs (its allocations count against its budget)
    bool bOutOfMemoryTime = false; // the run gets no more memory
    unsigned nAllocations = 0;   // the clock is read at every 16th allocation of a run,
    std::size_t nAllocated = 0;  // or once this many bytes were asked for since it was last read
    unsigned nSearchSteps = 0;   // and at every 4096th comparison of a string search
    const std::atomic<bool>* pStop = nullptr;
    void* pHeap = nullptr; // the heap's context, once it exists
    std::size_t nUsed = 0;
    std::size_t nLimit = 0;
};

namespace {

using CHeapState = CScriptEngine::CHeapState;

// The time a built-in still gets after the budget is spent: enough to let the interpreter make its
// "execution timeout" error (which needs memory), too short to matter.
constexpr std::chrono::milliseconds kAllocationGrace{20};

// The budget is spent (or the runtime stops): the interpreter checks it before its next instruction,
// instead of after up to 256 Ki more (each of which may be a built-in call or an allocation that fails).
bool Expired(CHeapState& state) {
    if (state.pHeap)
        ScriptInterruptSoon(state.pHeap);
    return true;
}

bool BudgetSpent(CHeapState& state, CScriptEngine::Clock::time_point now) {
    if (state.bExpired)
        return Expired(state);
    if ((state.pStop && state.pStop->load(std::memory_order_relaxed)) || now >= state.deadline) {
        state.bExpired = true;
        state.expiredAt = now;
        return Expired(state);
    }
    return false;
}

constexpr const char kScopesKey[] = "scopes";     // heap stash: script index -> its thread
constexpr const char kFunctionsKey[] = "scripts"; // heap stash: script index -> its compiled program
constexpr const char kTimersKey[] = "timers";     // heap stash: timer id -> function or compiled code

// ---- Memory: every block carries its size in front, so that the heap's total is known. ----

constexpr std::size_t kHeader = alignof(std::max_align_t);

// Bytes asked for that make the next allocation read the clock: a large block is copied or filled
// (a doubled string, a grown buffer), so the time between two reads stays short beside the budget.
constexpr std::size_t kCheckBytes = std::size_t(256) << 10;

// A run past its budget gets no more memory: the budget check runs only between bytecode instructions,
// and this ends a built-in that builds a large result (JSON.stringify of a huge array, a long join) too.
bool RunOutOfTime(CHeapState& state, std::size_t nSize) {
    if (!state.bRunning)
        return false;
    if (state.bOutOfMemoryTime)
        return true; // also when Duktape retries after collecting garbage
    state.nAllocated += nSize;
    if ((++state.nAllocations & 15u) != 0 && state.nAllocated < kCheckBytes)
        return false;
    state.nAllocated = 0;
    const auto now = CScriptEngine::Clock::now();
    if (!BudgetSpent(state, now))
        return false;
    // The grace is for the small blocks of the time-out error; a large block is refused at once (filling
    // fresh memory takes about 7 ms per MiB here, most of it the first touch of its pages).
    if (nSize < kCheckBytes && now < state.expiredAt + kAllocationGrace)
        return false;
    if (now >= state.expiredAt + kAllocationGrace)
        state.bOutOfMemoryTime = true;
    return true;
}

void* HeapAlloc(void* udata, duk_size_t nSize) {
    auto* pState = static_cast<CHeapState*>(udata);
    if (nSize > pState->nLimit - pState->nUsed || RunOutOfTime(*pState, nSize))
        return nullptr; // Duktape collects garbage and tries again, then throws a RangeError
    auto* p = static_cast<unsigned char*>(std::malloc(nSize + kHeader));
    if (!p)
        return nullptr;
    std::memcpy(p, &nSize, sizeof nSize);
    pState->nUsed += nSize;
    return p + kHeader;
}

void HeapFree(void* udata, void* ptr) {
    if (!ptr)
        return;
    auto* pState = static_cast<CHeapState*>(udata);
    unsigned char* p = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t nSize = 0;
    std::memcpy(&nSize, p, sizeof nSize);
    pState->nUsed -= nSize;
    std::free(p);
}

void* HeapRealloc(void* udata, void* ptr, duk_size_t nSize) {
    if (!ptr)
        return HeapAlloc(udata, nSize);
    if (nSize == 0) {
        HeapFree(udata, ptr);
        return nullptr;
    }
    auto* pState = static_cast<CHeapState*>(udata);
    unsigned char* p = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t nOld = 0;
    std::memcpy(&nOld, p, sizeof nOld);
    if (nSize > nOld && (nSize - nOld > pState->nLimit - pState->nUsed || RunOutOfTime(*pState, nSize)))
        return nullptr;
    auto* pNew = static_cast<unsigned char*>(std::realloc(p, nSize + kHeader));
    if (!pNew)
        return nullptr;
    std::memcpy(pNew, &nSize, sizeof nSize);
    pState->nUsed = pState->nUsed - nOld + nSize;
    return pNew + kHeader;
}

// Reached only by an error outside every protected call, which the engine never makes.
void HeapFatal(void*, const char* pszMessage) {
    std::fprintf(stderr, "script engine: fatal error: %s\n", pszMessage ? pszMessage : "");
    std::abort();
}

// ---- Protected steps ----

void PutStashEntry(duk_context* ctx, const char* pszTable, duk_uarridx_t nIndex) {
    // [value] -> []
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, pszTable);
    duk_dup(ctx, -3);
    duk_put_prop_index(ctx, -2, nIndex);
    duk_pop_3(ctx);
}

duk_ret_t ResetStash(duk_context* ctx, void*) {
    duk_push_heap_stash(ctx);
    duk_push_array(ctx);
    duk_put_prop_string(ctx, -2, kScopesKey);
    duk_push_array(ctx);
    duk_put_prop_string(ctx, -2, kFunctionsKey);
    duk_push_object(ctx);
    duk_put_prop_string(ctx, -2, kTimersKey);
    duk_pop(ctx);
    return 0;
}

struct CCreateScope {
    duk_uarridx_t nIndex;
    const char* pszName;
    const char* pszText;
    std::size_t nLength;
    duk_context* pThread; // out
    bool bCompiled;       // out; false: the compile error is the result
};

// Makes the scope of a script (a thread with a fresh global environment and the methods) and compiles
// the script in it. Result: the compile error, or undefined.
duk_ret_t CreateScope(duk_context* ctx, void* udata) {
    auto* pArgs = static_cast<CCreateScope*>(udata);
    duk_push_thread_new_globalenv(ctx);
    duk_context* thr = duk_get_context(ctx, -1);
    PutStashEntry(ctx, kScopesKey, pArgs->nIndex);
    pArgs->pThread = thr;

    duk_push_global_object(thr);
    // No finalizers, no engine internals: the "Duktape" object is no business of a script.
    duk_del_prop_string(thr, -1, "Duktape");
    duk_push_global_object(thr);
    duk_put_prop_string(thr, -2, "window");
    AddScriptMethods(thr);
    CScriptEngine::AddMethodAliases(thr, pArgs->pszText, pArgs->nLength);
    duk_pop(thr);

    duk_push_lstring(thr, pArgs->pszText, pArgs->nLength);
    duk_push_string(thr, pArgs->pszName);
    pArgs->bCompiled = duk_pcompile(thr, 0) == 0;
    duk_xmove_top(ctx, thr, 1);
    if (!pArgs->bCompiled)
        return 1;
    PutStashEntry(ctx, kFunctionsKey, pArgs->nIndex);
    duk_push_undefined(ctx);
    return 1;
}

struct CRunArgs {
    duk_uarridx_t nScript;
    int nTimerId; // 0: the script itself
};

// Calls the script's program or the timer's callable.
duk_ret_t CallStashed(duk_context* ctx, void* udata) {
    auto* pArgs = static_cast<CRunArgs*>(udata);
    duk_push_heap_stash(ctx);
    if (pArgs->nTimerId == 0) {
        duk_get_prop_string(ctx, -1, kFunctionsKey);
        duk_get_prop_index(ctx, -1, pArgs->nScript);
    } else {
        duk_get_prop_string(ctx, -1, kTimersKey);
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(pArgs->nTimerId));
    }
    if (!duk_is_callable(ctx, -1))
        return 0;
    duk_call(ctx, 0);
    return 0;
}

duk_ret_t DeleteTimer(duk_context* ctx, void* udata) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kTimersKey);
    duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(*static_cast<int*>(udata)));
    duk_pop_2(ctx);
    return 0;
}

struct CErrorText {
    std::string* pMessage;
    int nLine; // one-based; 0 when the error tells none
};

// [error] -> [undefined]: its text and line.
duk_ret_t DescribeError(duk_context* ctx, void* udata) {
    auto* pOut = static_cast<CErrorText*>(udata);
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "lineNumber");
        if (duk_is_number(ctx, -1))
            pOut->nLine = duk_get_int(ctx, -1);
        duk_pop(ctx);
    }
    duk_size_t nLength = 0;
    const char* psz = duk_safe_to_lstring(ctx, -1, &nLength);
    pOut->pMessage->assign(psz, nLength);
    return 0;
}

std::string Quoted(const std::string& strName) {
    return "Script '" + strName + "'";
}

} // namespace

extern "C" int ScriptBudgetSpent(void* udata) {
    return BudgetSpent(*static_cast<CHeapState*>(udata), CScriptEngine::Clock::now()) ? 1 : 0;
}

extern "C" int ScriptSearchStep(void* udata) {
    auto& state = *static_cast<CHeapState*>(udata);
    if ((++state.nSearchSteps & 4095u) != 0)
        return 0;
    return BudgetSpent(state, CScriptEngine::Clock::now()) ? 1 : 0;
}

// A comparison of texts counts as one search step per 256 bytes of the shorter (and one at least): the
// clock is read after at most about 1 MB compared.
extern "C" int ScriptCompareStep(void* udata, duk_size_t nBytes) {
    auto& state = *static_cast<CHeapState*>(udata);
    const unsigned nBefore = state.nSearchSteps;
    state.nSearchSteps += 1 + static_cast<unsigned>(std::min<duk_size_t>(nBytes >> 8, 4096));
    if ((nBefore >> 12) == (state.nSearchSteps >> 12))
        return 0;
    return BudgetSpent(state, CScriptEngine::Clock::now()) ? 1 : 0;
}

extern "C" int ScriptAllocationRetryStop(void* udata) {
    auto& state = *static_cast<CHeapState*>(udata);
    return state.bRunning && BudgetSpent(state, CScriptEngine::Clock::now()) ? 1 : 0;
}

CScriptEngine::CScriptEngine(CScriptServices& services, CScriptLimits limits, const std::atomic<bool>* pStop)
    : m_Services(services), m_Limits(limits), m_pState(std::make_unique<CHeapState>()) {
    m_pState->pEngine = this;
    m_pState->pStop = pStop;
    m_pState->nLimit = m_Limits.nHeapBytes;
    m_pHeap = duk_create_heap(&HeapAlloc, &HeapRealloc, &HeapFree, m_pState.get(), &HeapFatal);
    if (!m_pHeap) {
        Log(EScriptLog::Error, "The script engine could not be started: no memory for its heap");
        return;
    }
    m_pState->pHeap = m_pHeap;
    if (duk_safe_call(m_pHeap, &ResetStash, nullptr, 0, 1) != DUK_EXEC_SUCCESS)
        Log(EScriptLog::Error, "The script engine could not be started: no memory for its tables");
    duk_pop(m_pHeap);
}

CScriptEngine::~CScriptEngine() {
    if (!m_pHeap)
        return;
    // Nothing of a script may run any more (no finalizer can be set, but the budget is closed anyway).
    m_pState->deadline = Clock::time_point::min();
    m_pState->bExpired = true;
    duk_destroy_heap(m_pHeap);
}

CScriptEngine& CScriptEngine::From(duk_hthread* ctx) {
    duk_memory_functions functions{};
    duk_get_memory_functions(ctx, &functions);
    return *static_cast<CHeapState*>(functions.udata)->pEngine;
}

void CScriptEngine::Load(const std::vector<CScriptSource>& scripts, Clock::time_point now) {
    m_Timers.clear();
    m_Scripts.clear();
    m_nFirst = 0;
    m_nLastRan = 0;
    if (!m_pHeap)
        return;
    m_pState->deadline = Clock::time_point::max();
    m_pState->bExpired = false;
    duk_int_t nResult = duk_safe_call(m_pHeap, &ResetStash, nullptr, 0, 1);
    duk_pop(m_pHeap);
    if (nResult != DUK_EXEC_SUCCESS) {
        Log(EScriptLog::Error, "Scripts not loaded: the script engine has no memory left");
        return;
    }
    duk_gc(m_pHeap, 0); // the old scopes go now, not at some later allocation

    m_Scripts.reserve(scripts.size());
    for (const CScriptSource& source : scripts) {
        CScript& script = m_Scripts.emplace_back();
        script.source = source;
        script.interval = std::max(m_Limits.minInterval, std::chrono::milliseconds(source.nIntervalMs));
        if (source.nIntervalMs < m_Limits.minInterval.count())
            Log(EScriptLog::Information, Quoted(source.strName) + ": cycle of " +
                                             std::to_string(source.nIntervalMs) + " ms, runs every " +
                                             std::to_string(m_Limits.minInterval.count()) + " ms");

        CCreateScope args{static_cast<duk_uarridx_t>(m_Scripts.size() - 1), script.source.strName.c_str(),
                          script.source.strText.data(), script.source.strText.size(), nullptr, false};
        nResult = duk_safe_call(m_pHeap, &CreateScope, &args, 0, 1);
        if (nResult == DUK_EXEC_SUCCESS && args.bCompiled) {
            duk_pop(m_pHeap);
            script.pThread = args.pThread;
            script.bCompiled = true;
            script.due = now;
            continue;
        }
        // The compile error (or what stopped the set-up) is on the top of the heap's stack.
        std::string strMessage;
        CErrorText text{&strMessage, 0};
        if (duk_safe_call(m_pHeap, &DescribeError, &text, 1, 1) != DUK_EXEC_SUCCESS)
            strMessage = "the script could not be compiled";
        duk_pop(m_pHeap);
        Log(EScriptLog::Error, Quoted(source.strName) +
                                   (text.nLine > 0 ? " line " + std::to_string(text.nLine) : std::string()) +
                                   ": " + strMessage + "; the script does not run");
    }
}

CScriptEngine::Clock::time_point CScriptEngine::RunDue(Clock::time_point now) {
    m_PassNow = now;
    // Each script's earliest timer due now (ties: the older one); timers started by the runs of this pass
    // wait for the next.
    constexpr int kNone = 0;
    std::vector<std::pair<int, Clock::time_point>> firstTimer(m_Scripts.size(), {kNone, {}});
    for (const auto& [nId, timer] : m_Timers) {
        auto& first = firstTimer[timer.nScript];
        if (timer.due <= now && (first.first == kNone || timer.due < first.second))
            first = {nId, timer.due};
    }
    // One run per script and pass, its cycle or its earliest timer, whichever is due first; the pass
    // starts with the script after the one that ran last. So however many timers a script keeps busy,
    // every other script runs between two runs of it: one that is due waits for at most one run of each
    // of the others.
    const std::size_t nCount = m_Scripts.size();
    for (std::size_t k = 0; k < nCount; ++k) {
        const std::size_t i = (m_nFirst + k) % nCount;
        CScript& script = m_Scripts[i];
        const bool bCycleDue = script.bCompiled && script.due <= now;
        auto it = firstTimer[i].first == kNone ? m_Timers.end() : m_Timers.find(firstTimer[i].first);
        if (it != m_Timers.end() && (!bCycleDue || it->second.due < script.due)) {
            const int nId = it->first;
            CTimer& timer = it->second;
            if (timer.bRepeat)
                timer.due += timer.period * (1 + (now - timer.due) / timer.period);
            Run(timer.nScript, nId);
            it = m_Timers.find(nId);
            if (it != m_Timers.end() && !it->second.bRepeat)
                DropTimer(nId);
        } else if (bCycleDue) {
            // A missed cycle runs once, now, and the next stays on the script's grid.
            script.due += script.interval * (1 + (now - script.due) / script.interval);
            Run(i, 0);
        } else {
            continue;
        }
        m_nLastRan = i;
    }
    if (nCount > 0)
        m_nFirst = (m_nLastRan + 1) % nCount;

    Clock::time_point next = Clock::time_point::max();
    for (const CScript& script : m_Scripts)
        if (script.bCompiled)
            next = std::min(next, script.due);
    for (const auto& [nId, timer] : m_Timers)
        next = std::min(next, timer.due);
    return next;
}

EScriptRun CScriptEngine::RunScript(std::size_t i) {
    m_PassNow = Clock::now();
    return Run(i, 0);
}

EScriptRun CScriptEngine::Run(std::size_t nScript, int nTimerId) {
    if (nScript >= m_Scripts.size() || !m_Scripts[nScript].bCompiled)
        return EScriptRun::NotCompiled;
    CScript& script = m_Scripts[nScript];
    m_nCurrent = nScript;
    m_pState->deadline = Clock::now() + m_Limits.budget;
    m_pState->bExpired = false;
    m_pState->bOutOfMemoryTime = false;
    m_pState->bRunning = true;
    CRunArgs args{static_cast<duk_uarridx_t>(nScript), nTimerId};
    const duk_int_t nResult = duk_safe_call(script.pThread, &CallStashed, &args, 0, 1);
    m_pState->bRunning = false;
    if (nResult == DUK_EXEC_SUCCESS) {
        duk_pop(script.pThread);
        script.strLastError.clear();
        return EScriptRun::Ok;
    }
    const EScriptRun result = m_pState->bExpired ? EScriptRun::OverBudget : EScriptRun::Threw;
    ReportError(nScript, nTimerId ? ("timer " + std::to_string(nTimerId)).c_str() : nullptr, result,
                script.pThread);
    return result;
}

void CScriptEngine::ReportError(std::size_t nScript, const char* pszWhat, EScriptRun result, duk_hthread* thr) {
    CScript& script = m_Scripts[nScript];
    std::string strMessage;
    CErrorText text{&strMessage, 0};
    if (duk_safe_call(thr, &DescribeError, &text, 1, 1) != DUK_EXEC_SUCCESS)
        strMessage = "an error that tells nothing of itself";
    duk_pop(thr);
    if (result == EScriptRun::OverBudget)
        strMessage = m_pState->pStop && m_pState->pStop->load()
                         ? std::string("stopped: the runtime stops")
                         : "stopped after its time budget of " + std::to_string(m_Limits.budget.count()) + " ms";
    std::string strLine = Quoted(script.source.strName);
    if (pszWhat)
        strLine += std::string(" ") + pszWhat;
    if (text.nLine > 0)
        strLine += " line " + std::to_string(text.nLine);
    strLine += ": " + strMessage;
    // The same error in every cycle is logged once, until the script runs cleanly again (a budget overrun
    // is the same wherever the script was stopped).
    const std::string strKey = result == EScriptRun::OverBudget ? strMessage : strLine;
    if (strKey == script.strLastError)
        return;
    script.strLastError = strKey;
    Log(EScriptLog::Error, strLine);
}

void CScriptEngine::Log(EScriptLog level, const std::string& strText) {
    m_Services.Log(level, strText);
}

const std::string& CScriptEngine::CurrentScriptName() const {
    static const std::string kNone;
    return m_nCurrent < m_Scripts.size() ? m_Scripts[m_nCurrent].source.strName : kNone;
}

void CScriptEngine::LogRefusedOnce(const char* pszMethod, const char* pszWhy) {
    if (m_nCurrent >= m_Scripts.size())
        return;
    CScript& script = m_Scripts[m_nCurrent];
    if (!script.refused.insert(pszMethod).second)
        return;
    Log(EScriptLog::Error, Quoted(script.source.strName) + ": " + pszMethod + " refused: " + pszWhy);
}

void CScriptEngine::SpendBudget() {
    if (!m_pState->bExpired) {
        m_pState->bExpired = true;
        m_pState->expiredAt = Clock::now();
    }
    Expired(*m_pState);
}

bool CScriptEngine::BudgetSpent() const {
    return m_pState->bExpired;
}

std::chrono::milliseconds CScriptEngine::BudgetLeft() const {
    const Clock::time_point now = Clock::now();
    if (m_pState->bExpired || now >= m_pState->deadline)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_pState->deadline - now);
}

bool CScriptEngine::AllowTimer() {
    if (m_nCurrent >= m_Scripts.size())
        return false;
    CScript& script = m_Scripts[m_nCurrent];
    if (script.nTimers < m_Limits.nMaxTimersPerScript)
        return true;
    if (!script.bTimerLimitLogged) {
        script.bTimerLimitLogged = true;
        Log(EScriptLog::Error, Quoted(script.source.strName) + ": no further timer started: it has " +
                                   std::to_string(m_Limits.nMaxTimersPerScript) + " running");
    }
    return false;
}

int CScriptEngine::AddTimer(bool bRepeat, std::int64_t nDelayMs) {
    CTimer timer;
    timer.nScript = m_nCurrent;
    timer.bRepeat = bRepeat;
    const std::chrono::milliseconds delay(std::clamp<std::int64_t>(nDelayMs, 0, INT32_MAX));
    timer.period = std::max(delay, m_Limits.minInterval);
    timer.due = m_PassNow + (bRepeat ? timer.period : delay);
    const int nId = m_nNextTimerId;
    m_nNextTimerId = m_nNextTimerId == INT32_MAX ? 1 : m_nNextTimerId + 1;
    m_Timers[nId] = timer;
    ++m_Scripts[m_nCurrent].nTimers;
    return nId;
}

bool CScriptEngine::ClearTimer(int nId) {
    auto it = m_Timers.find(nId);
    if (it == m_Timers.end() || it->second.nScript != m_nCurrent)
        return false;
    CScript& script = m_Scripts[it->second.nScript];
    --script.nTimers;
    if (script.nTimers < m_Limits.nMaxTimersPerScript)
        script.bTimerLimitLogged = false;
    m_Timers.erase(it);
    return true;
}

void CScriptEngine::DropTimer(int nId) {
    auto it = m_Timers.find(nId);
    if (it == m_Timers.end())
        return;
    const std::size_t nScript = it->second.nScript;
    const std::size_t nSaved = m_nCurrent;
    m_nCurrent = nScript;
    ClearTimer(nId);
    m_nCurrent = nSaved;
    if (duk_safe_call(m_pHeap, &DeleteTimer, &nId, 0, 1) != DUK_EXEC_SUCCESS)
        Log(EScriptLog::Error, "A finished timer could not be removed from the script engine");
    duk_pop(m_pHeap);
}

std::size_t CScriptEngine::LiveTimers(std::size_t i) const {
    return i < m_Scripts.size() ? m_Scripts[i].nTimers : 0;
}

std::size_t CScriptEngine::HeapBytes() const {
    return m_pState->nUsed;
}

void CScriptEngine::AddMethodAliases(duk_hthread* ctx, const char* pszText, std::size_t nLength) {
    auto isIdentifier = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    };
    std::size_t i = 0;
    while (i < nLength) {
        if (!isIdentifier(pszText[i])) {
            ++i;
            continue;
        }
        const std::size_t nStart = i;
        while (i < nLength && isIdentifier(pszText[i]))
            ++i;
        const char* pszMethod = FindScriptMethodName(pszText + nStart, i - nStart);
        if (!pszMethod || std::strncmp(pszMethod, pszText + nStart, i - nStart) == 0)
            continue;
        // [global] -> [global]: global[spelling] = global[name]
        duk_push_lstring(ctx, pszText + nStart, i - nStart);
        duk_get_prop_string(ctx, -2, pszMethod);
        duk_put_prop(ctx, -3);
    }
}
