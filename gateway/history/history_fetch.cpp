#include "history_fetch.h"

#include "gateway_link.h"
#include "monitor_client.h"
#include "window_calls.h"

int RunningHistoryFetches() {
    return CWindowCalls::Running();
}

CHistoryCallTarget HistoryCallTarget() {
    return {GetServiceUrl(), GatewayLinkSettings().call};
}
