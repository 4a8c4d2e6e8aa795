// Where the history dialogs' calls of the gateway web service go. Each dialog runs its calls through
// its own CWindowCalls (window_calls.h): off the window's thread, cut short and joined when it closes.
#pragma once

#include "XmlDaCalls.h"

#include <string>

// The endpoint and time-outs of every history call, taken on the main thread when the call starts:
// the local runtime in Local PC mode, else the project's gateway.
struct CHistoryCallTarget {
    std::string strEndpoint;
    ombrelux::webservice::CallOptions options;
};
CHistoryCallTarget HistoryCallTarget();

// History calls running now, of any window (tests wait for them to end).
int RunningHistoryFetches();
