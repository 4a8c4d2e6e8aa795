// Whether the runtime or gateway answers the monitor's polls. A failed poll changes no tag; the tags keep
// the values they had, and this record tells the tag list and the status bar that those values are no
// longer current, and since when.
//
// An outage begins once polls have failed for the grace time without an answer between them (a runtime
// that is being started answers within it). It is logged once, with the reason of the first failure
// ("Failed to call '%s' WEB Service! (connection refused)"), and its end once, with the number of calls
// that failed meanwhile. A call that fails because the monitor is being stopped (the stop command ends the
// runtime, the view goes) is no failure and is not counted.
#pragma once

#include "XmlDaCalls.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <string>

class CMonitorLink {
public:
    static constexpr std::chrono::milliseconds DEFAULT_GRACE{2000};

    // Monitor thread: the outcome of one call to strEndpoint.
    void OnCallResult(const std::string& strEndpoint, const ombrelux::webservice::CallFailure& result);
    // Any thread: the start of the outage in progress in milliseconds since 1970, or 0 while the far end
    // answers.
    qint64 FailingSince() const { return m_nFailingSince; }
    void SetGrace(std::chrono::milliseconds grace) { m_nGraceMs = grace.count(); }

    // The reason of a failed call as the event log gives it ("connection refused", "HTTP status 404").
    static QString FailureReason(const ombrelux::webservice::CallFailure& failure);
    // The status-bar text of an outage that began at nSince (milliseconds since 1970).
    static QString NotCurrentText(qint64 nSince);

private:
    std::atomic<long long> m_nGraceMs{DEFAULT_GRACE.count()};
    std::atomic<qint64> m_nFailingSince{0};
    // The failures since the last answer (monitor thread only).
    qint64 m_nFirstFailure = 0; // 0: the last call was answered
    int m_nFailed = 0;
};
