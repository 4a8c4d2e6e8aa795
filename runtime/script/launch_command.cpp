/*
 * Splits a command line into arguments, resolves and checks the program it names, starts it as a
 * child process and later collects its exit. The caller runs the steps in that order: the resolved
 * path from IsAllowedProgram goes to StartProgram, so the file checked is the path started, and
 * the pid that comes back belongs in the list given to ReapPrograms. The functions share no state;
 * those that can fail return false and put the reason in strWhy.
 */
#include "launch_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // Inside double quotes a backslash escapes only a double quote or another backslash, so
        // "a\n" keeps its backslash; inside single quotes it is an ordinary character.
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
        // bInArg, not the length of strArg, decides whether an argument ends here: a run of blanks
        // adds nothing, while a '' '' b gives four arguments, two of them empty.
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
    // An empty quoted first word does count as an argument, so it has to be refused separately
    // from an empty line.
    if (args.empty() || args.front().empty()) {
        strWhy = "the command line names no program";
        return false;
    }
    return true;
}

bool ResolveProgram(const std::string& strName, std::string& strResolved, std::string& strWhy) {
    strResolved.clear();
    auto resolve = [&](const std::string& strPath) {
        struct stat status {};
        // Directories can pass the X_OK test too, hence the check for a regular file.
        if (access(strPath.c_str(), X_OK) != 0 || stat(strPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        char* pszReal = realpath(strPath.c_str(), nullptr);
        if (!pszReal)
            return false;
        strResolved = pszReal;
        std::free(pszReal);
        return true;
    };
    if (strName.empty()) {
        strWhy = "no program named";
        return false;
    }
    if (strName.find('/') != std::string::npos) {
        if (resolve(strName))
            return true;
        strWhy = "no executable file " + strName;
        return false;
    }
    const char* pszPath = std::getenv("PATH");
    std::string strPathList = pszPath ? pszPath : "/usr/local/bin:/usr/bin:/bin";
    std::size_t nStart = 0;
    // The last entry has no colon after it: nEnd becomes the size and nStart the size plus one,
    // which ends the loop. Empty entries are skipped, not taken as the current folder.
    while (nStart <= strPathList.size()) {
        std::size_t nEnd = strPathList.find(':', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPathList.size();
        const std::string strFolder = strPathList.substr(nStart, nEnd - nStart);
        if (!strFolder.empty() && resolve(strFolder + "/" + strName))
            return true;
        nStart = nEnd + 1;
    }
    strWhy = "no program " + strName + " on PATH";
    return false;
}

bool IsAllowedProgram(const std::string& strProgram, const std::vector<std::string>& allowed,
                      std::string& strResolved, std::string& strWhy) {
    if (!ResolveProgram(strProgram, strResolved, strWhy))
        return false;
    // The match is on the whole resolved path. strResolved stays filled on a refusal.
    if (std::find(allowed.begin(), allowed.end(), strResolved) != allowed.end())
        return true;
    strWhy = strProgram + (strResolved == strProgram ? std::string() : " (" + strResolved + ")") +
             " is not among the programs the runtime's owner allowed with --allow-launch-app=PROG";
    return false;
}

bool StartProgram(const std::vector<std::string>& args, pid_t& nPid, std::string& strWhy,
                  const std::string& strPath) {
    // The pointers refer to the strings in args, which must stay unchanged until the spawn call
    // returns. Without strPath, args must not be empty, as argv[0] is then the program looked up.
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
    const int nError = strPath.empty()
                           ? posix_spawnp(&nPid, argv[0], &actions, nullptr, argv.data(), environ)
                           : posix_spawn(&nPid, strPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn functions return the error number itself instead of setting errno.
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
        // Zero means still running. ECHILD means there is no such child left to wait for, so the
        // entry goes as well. The last pid fills the gap, so i stays put to check it next; the
        // list's order is not kept.
        if (n == pids[i] || (n < 0 && errno == ECHILD)) {
            pids[i] = pids.back();
            pids.pop_back();
        } else {
            ++i;
        }
    }
}
