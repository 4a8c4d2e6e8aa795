/* Duktape's configuration for the runtime's script engine: the packaged configuration, with the
   execution time-out switched on. Every few hundred thousand bytecode instructions the engine asks
   ScriptBudgetSpent whether the running script has used up its time budget (or the runtime is stopping);
   when it has, the script ends with "RangeError: execution timeout". String searches and the
   regular-expression executor ask the same inside their loops (OMBRELUX_SEARCH_STEP,
   OMBRELUX_REGEXP_STEP). The build copies Debian's
   duk_config.h beside this file as duk_config_packaged.h and compiles Debian's duktape.c against both. */
#if !defined(OMBRELUX_DUK_CONFIG_H_INCLUDED)
#define OMBRELUX_DUK_CONFIG_H_INCLUDED

#include "duk_config_packaged.h"

#if defined(__cplusplus)
extern "C" {
#endif
/* udata: the heap's user data, the engine's budget state (script_engine.cpp). Nonzero: stop the script. */
int ScriptBudgetSpent(void* udata);
/* Called before every comparison of a string search (indexOf, lastIndexOf, includes, split, replace); it
   asks ScriptBudgetSpent every few thousand comparisons. Nonzero: the budget is spent. */
int ScriptSearchStep(void* udata);
/* Called before every comparison of two texts (the relational operators, sort's default order) with the
   length of the shorter, the most the comparison reads of each: weighed by that length, it asks
   ScriptBudgetSpent as the string search's step does. Nonzero: the budget is spent. */
int ScriptCompareStep(void* udata, duk_size_t nBytes);
/* Asked before each garbage collection Duktape makes to retry an allocation that failed. Nonzero: the
   running script's budget is spent, the allocation fails without more collections. */
int ScriptAllocationRetryStop(void* udata);
/* ctx: any context of the heap. The thread running bytecode checks the budget before its next instruction
   (defined at the end of the build's copy of duktape.c). */
void ScriptInterruptSoon(void* ctx);
#if defined(__cplusplus)
}
#endif

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) ScriptBudgetSpent(udata)
/* The step the build puts in front of each comparison of Duktape's string search loops (only there: see
   runtime/script/CMakeLists.txt); thr is the searching thread. A spent budget ends the built-in as the
   interpreter's own check ends a script. */
#define OMBRELUX_SEARCH_STEP(thr) \
    do { \
        if (ScriptSearchStep((thr)->heap->heap_udata)) \
            DUK_ERROR_RANGE((thr), "execution timeout"); \
    } while (0)
/* Before each comparison of two texts (only there: see runtime/script/CMakeLists.txt). */
#define OMBRELUX_COMPARE_STEP(thr, h1, h2) \
    do { \
        if (ScriptCompareStep((thr)->heap->heap_udata, DUK_HSTRING_GET_BYTELEN(h1) < DUK_HSTRING_GET_BYTELEN(h2) \
                                                           ? DUK_HSTRING_GET_BYTELEN(h1) \
                                                           : DUK_HSTRING_GET_BYTELEN(h2))) \
            DUK_ERROR_RANGE((thr), "execution timeout"); \
    } while (0)
/* Before each collection of Duktape's allocation retries (only there: see runtime/script/CMakeLists.txt). */
#define OMBRELUX_ALLOC_RETRY_STOP(heap) ScriptAllocationRetryStop((heap)->heap_udata)
/* In the regular-expression executor's step loop (only there: see runtime/script/CMakeLists.txt), after
   Duktape counted the step: every 4096th step asks ScriptBudgetSpent, so that a pattern that backtracks
   for hours ends at the budget or the runtime's stop. */
#define OMBRELUX_REGEXP_STEP(re_ctx) \
    do { \
        if (((re_ctx)->steps_count & 4095u) == 0 && ScriptBudgetSpent((re_ctx)->thr->heap->heap_udata)) \
            DUK_ERROR_RANGE((re_ctx)->thr, "execution timeout"); \
    } while (0)

#endif
