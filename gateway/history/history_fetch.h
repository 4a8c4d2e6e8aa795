// Where the history dialogs' calls of the gateway web service go. Each dialog runs its calls through
// its own CWindowCalls (window_calls.h): off the window's thread, cut short and joined when it closes.
#pragma once

#include "XmlDaCalls.h"

#include <QString>

#include <string>

// The endpoint and time-outs of every history call, taken on the main thread when the call starts:
// the local runtime in Local PC mode, else the project's gateway.
struct CHistoryCallTarget {
    std::string strEndpoint;
    ombrelux::webservice::CallOptions options;
};
CHistoryCallTarget HistoryCallTarget();

// What a failed call shows and logs: the web-service failure text with the endpoint.
QString HistoryCallFailedText(const std::string& strEndpoint);
// On the call's worker, right after the call: logs a failed call with its reason, unless it failed
// because its window cut it short.
void LogHistoryCallFailure(int nResult, const std::string& strEndpoint,
                           const ombrelux::webservice::CallOptions& options);

// History calls running now, of any window (tests wait for them to end).
int RunningHistoryFetches();
