// The reason of a failed web-service call as the event log gives it, for every window and the monitor.
#pragma once

#include "XmlDaCalls.h"

#include <QString>

#include <string>

// "connection refused", "timed out", "HTTP status 404", "no connection: <system reason>" ...
QString CallFailureReason(const ombrelux::webservice::CallFailure& failure);

// What one call gave: its result and, when it failed, what is known of the failure and where it went.
struct CCallOutcome {
    int nResult = 0;
    ombrelux::webservice::CallFailure failure;
    std::string strEndpoint;
    bool Succeeded() const { return nResult == 0; }
    // " (<endpoint>: <reason>)" for a failure, appended to the failure's log line; empty on success.
    QString FailureSuffix() const;
};

// The outcome of the calling thread's last call through a web-service helper, which returned nResult;
// call it on the thread that made the call, right after it.
CCallOutcome TakeCallOutcome(int nResult, const std::string& strEndpoint);
