/*
 * Picks the endpoint and options for a history call and turns a failed one into a log line, whose
 * reason comes from the calling thread's last call.
 */
#include "history_fetch.h"

#include "call_failure.h"
#include "event_log.h"
#include "gateway_link.h"
#include "monitor_client.h"
#include "string_table.h"
#include "window_calls.h"

int RunningHistoryFetches() {
    return CWindowCalls::Running();
}

CHistoryCallTarget HistoryCallTarget() {
    return {GetServiceUrl(), GatewayLinkSettings().call};
}

QString HistoryCallFailedText(const std::string& strEndpoint) {
    return LoadString(IDS_WEB_SERVICE_FAILED)
        .replace(QLatin1String("%s"), QString::fromStdString(strEndpoint));
}

void LogHistoryCallFailure(int nResult, const std::string& strEndpoint,
                           const ombrelux::webservice::CallOptions& options) {
    // options.canceller must be set whenever nResult is not 0; a cancelled call is left out of the
    // log.
    if (nResult != 0 && !options.canceller->IsCancelled())
        LogEvent(LOG_ERROR, HistoryCallFailedText(strEndpoint) + QStringLiteral(" (") +
                                CallFailureReason(TakeCallOutcome(nResult, strEndpoint).failure) + QLatin1Char(')'));
}
