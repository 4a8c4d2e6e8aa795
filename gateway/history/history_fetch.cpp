#include "history_fetch.h"

#include "gateway_link.h"
#include "monitor_client.h"

namespace history_detail {
std::atomic<int>& RunningCounter() {
    static std::atomic<int> nRunning{0};
    return nRunning;
}
} // namespace history_detail

int RunningHistoryFetches() {
    return history_detail::RunningCounter();
}

CHistoryCallTarget HistoryCallTarget() {
    return {GetServiceUrl(), GatewayLinkSettings().call};
}
