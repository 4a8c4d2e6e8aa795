// What the host programs of the interoperability tests share: the status texts of the library on
// standard output (one per line, so a test can wait for the start), the command line
// `<program> <device instance> <udp port>`, and a server that runs until standard input closes.
#pragma once

#include "tessovane.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace interop_host {

inline void PrintMessage(int level, const char* text) {
    std::printf("%s: %s\n", level == 0 ? "info" : "error", text);
    std::fflush(stdout);
}

// The value cell that carries a float for IP_SetBACnetValue.
inline ValueCell FloatBits(float value) {
    ValueCell cell;
    std::memcpy(&cell, &value, sizeof cell);
    return cell;
}

// Reads the device instance and the port; prints the usage and gives false when they are missing.
inline bool ParseArguments(int argc, char** argv, int& instance, int& port) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <device instance> <udp port>\n", argv[0]);
        return false;
    }
    instance = std::atoi(argv[1]);
    port = std::atoi(argv[2]);
    return true;
}

// Starts the server, hands every line of standard input to onLine until it closes, then stops the
// server and prints "stopped".
template <class OnLine> void Serve(int instance, int port, OnLine&& onLine) {
    IP_StartBACnetServer(instance, port);
    char line[256];
    while (std::fgets(line, sizeof line, stdin))
        onLine(line);
    IP_StopBACnetServer();
    std::printf("stopped\n");
}

inline void Serve(int instance, int port) {
    Serve(instance, port, [](const char*) {});
}

} // namespace interop_host
