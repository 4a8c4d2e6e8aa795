// Runs a socket test inside a network namespace of its own: main() calls EnterPrivateLoopback first,
// which starts the program again under `unshare -n` with the loopback interface up and carrying
// 127.0.0.2 besides 127.0.0.1, so that the test's broadcasts never leave the machine.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace tessovane::test {

inline void EnterPrivateLoopback(int argc, char** argv) {
    if (const char* inside = std::getenv("TESSOVANE_IN_NETNS"); inside && std::string(inside) == "1")
        return;
    setenv("TESSOVANE_IN_NETNS", "1", 1);
    std::vector<char*> args = {
        const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("sh"),
        const_cast<char*>("-c"),
        const_cast<char*>("ip link set lo up && ip addr add 127.0.0.2/8 dev lo && exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    std::perror("unshare (a private network namespace needs root)");
    std::exit(1);
}

} // namespace tessovane::test
