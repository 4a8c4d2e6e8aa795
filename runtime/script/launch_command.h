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

// The program a name means, as the runtime's options and LaunchApp both resolve it: a name with a slash
// as it is, else the first executable file of that name on PATH; then with every symbolic link and "."
// or ".." resolved. False, with the reason, when there is no such executable file.
bool ResolveProgram(const std::string& strName, std::string& strResolved, std::string& strWhy);

// Whether the command line's program is one the owner allowed (allowed: resolved paths, see
// ResolveProgram); strResolved is then the file to start. False, with the reason, otherwise.
bool IsAllowedProgram(const std::string& strProgram, const std::vector<std::string>& allowed,
                      std::string& strResolved, std::string& strWhy);

// Starts the program (strPath when given, else args[0] looked up on PATH when it has no slash) with the
// arguments, standard input
// from /dev/null and no descriptor of the runtime's but standard output and error. The program is not
// waited for; ReapPrograms collects those that have ended. False, with the reason, when it cannot start.
bool StartProgram(const std::vector<std::string>& args, pid_t& nPid, std::string& strWhy,
                  const std::string& strPath = {});
// Collects the exit of every listed program that has ended and drops it from the list.
void ReapPrograms(std::vector<pid_t>& pids);
