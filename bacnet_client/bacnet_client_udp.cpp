/*
 * Passes the client's fixed buffer size to the server library's socket helper, and words the
 * shortfall message in whole KiB, rounded down.
 */
#include "bacnet_client_udp.h"

namespace bacnet_client {

int AskReceiveBuffer(int fd) {
    return tessovane::AskReceiveBuffer(fd, kReceiveBufferBytes);
}

std::string ReceiveBufferText(int granted) {
    return "UDP receive buffer: " + std::to_string(granted / 1024) + " KiB of the " +
           std::to_string(kReceiveBufferBytes / 1024) +
           " KiB asked; answers may be lost under heavy traffic (raise net.core.rmem_max).";
}

} // namespace bacnet_client
