#include "launch_command.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool SplitCommandLine(const std::string& strLine, std::vector<std::string>& args, std::string& strWhy) {
    args.clear();
    std::string strArg;
    bool bInArg = false;
    char cQuote = 0;
    for (std::size_t i = 0; i < strLine.size(); ++i) {
        const char c = strLine[i];
        if (c == '\0') {
            strWhy = "the command line holds a NUL character";
            return false;
        }
        if (cQuote) {
            if (c == cQuote)
                cQuote = 0;
            else if (c == '\\' && cQuote == '"' && i + 1 < strLine.size() &&
                     (strLine[i + 1] == '"' || strLine[i + 1] == '\\'))
                strArg += strLine[++i];
            else
                strArg += c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (bInArg)
                args.push_back(std::move(strArg));
            strArg.clear();
            bInArg = false;
            continue;
        }
        bInArg = true;
        if (c == '"' || c == '\'')
            cQuote = c;
        else if (c == '\\' && i + 1 < strLine.size())
            strArg += strLine[++i];
        else
            strArg += c;
    }
    if (cQuote) {
        strWhy = "the command line has an unclosed quote";
        return false;
    }
    if (bInArg)
        args.push_back(std::move(strArg));
    if (args.empty() || args.front().empty()) {
        strWhy = "the command line names no program";
        return false;
    }
    return true;
}

bool StartProgram(const std::vector<std::string>& args, pid_t& nPid, std::string& strWhy) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& strArg : args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        strWhy = "no memory to start it";
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int nError = posix_spawnp(&nPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
        strWhy = std::strerror(nError);
        return false;
    }
    return true;
}

void ReapPrograms(std::vector<pid_t>& pids) {
    for (std::size_t i = 0; i < pids.size();) {
        int nStatus = 0;
        const pid_t n = waitpid(pids[i], &nStatus, WNOHANG);
        if (n == pids[i] || (n < 0 && errno == ECHILD)) {
            pids[i] = pids.back();
            pids.pop_back();
        } else {
            ++i;
        }
    }
}
