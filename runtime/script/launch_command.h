// LaunchApp's program start: a command line split into the program and its arguments (never handed to a
// shell), and the program started from that list.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Splits a command line at blanks and tabs; double or single quotes keep blanks inside an argument, and
// a backslash outside single quotes takes the next character as it is. False, with the reason, for an
// empty line, an unclosed quote or a NUL character.
bool SplitCommandLine(const std::string& strLine, std::vector<std::string>& args, std::string& strWhy);

// Starts the program (looked up on PATH when its name has no slash) with the arguments, standard input
// from /dev/null and no descriptor of the runtime's but standard output and error. The program is not
// waited for; ReapPrograms collects those that have ended. False, with the reason, when it cannot start.
bool StartProgram(const std::vector<std::string>& args, pid_t& nPid, std::string& strWhy);
// Collects the exit of every listed program that has ended and drops it from the list.
void ReapPrograms(std::vector<pid_t>& pids);
