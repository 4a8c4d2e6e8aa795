// A raw TCP client of a server on 127.0.0.1, for tests and load programs that send bytes of their own.
#pragma once

#include <string_view>

namespace ombrelux::webservice::testkit {

/// A connected socket to 127.0.0.1:port (close-on-exec), or -1.
int ConnectLoopback(int port);

/// Sends all of bytes (no SIGPIPE); false when the connection failed first.
bool SendAll(int fd, std::string_view bytes);

} // namespace ombrelux::webservice::testkit
