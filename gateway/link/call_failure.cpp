/*
 * Turns the failure record of a web-service call into one readable reason. TakeCallOutcome gathers
 * the record right after the call, and FailureSuffix puts endpoint and reason into brackets for a
 * log line.
 */
#include "call_failure.h"

#include "string_table.h"
#include "text_helpers.h"

#include <cerrno>
#include <cstring>

namespace ws = ombrelux::webservice;

namespace {

// The helpers' results of a call that found no connection, and of one whose connection ended before
// the reply was complete.
constexpr int kNoConnection = 28;
constexpr int kConnectionEnded = -1;

} // namespace

// The first test that fits wins: a record with both a fault text and result 500 gives the fault,
// not the HTTP status. A result that fits no case, such as 600, is shown as a plain number.
QString CallFailureReason(const ws::CallFailure& failure) {
    if (failure.systemError == ECONNREFUSED)
        return LoadString(IDS_CALL_REFUSED);
    if (failure.timedOut || failure.systemError == ETIMEDOUT)
        return LoadString(IDS_CALL_TIMED_OUT);
    if (!failure.fault.empty())
        return FormatMessage(LoadString(IDS_CALL_FAULT), {QString::fromStdString(failure.fault)});
    if (failure.result >= 100 && failure.result < 600)
        return FormatMessage(LoadString(IDS_CALL_HTTP_STATUS), {QString::number(failure.result)});
    if (failure.result == kConnectionEnded)
        return LoadString(IDS_CALL_NO_ANSWER);
    if (failure.result == kNoConnection)
        return failure.systemError ? FormatMessage(LoadString(IDS_CALL_NO_CONNECTION_BECAUSE),
                                                   {QString::fromLocal8Bit(std::strerror(failure.systemError))})
                                   : LoadString(IDS_CALL_NO_CONNECTION);
    return FormatMessage(LoadString(IDS_CALL_ERROR_CODE), {QString::number(failure.result)});
}

QString CCallOutcome::FailureSuffix() const {
    if (Succeeded())
        return {};
    // Both values go in with one arg call, so a percent sign in the endpoint is not taken for a
    // place marker.
    return QStringLiteral(" (%1: %2)").arg(QString::fromStdString(strEndpoint), CallFailureReason(failure));
}

CCallOutcome TakeCallOutcome(int nResult, const std::string& strEndpoint) {
    CCallOutcome outcome{nResult, ws::LastCallFailure(), strEndpoint};
    // A record of another call would give a false reason, so only the code is kept.
    if (outcome.failure.result != nResult) // not the result of a helper's call
        outcome.failure = ws::CallFailure{nResult};
    return outcome;
}
