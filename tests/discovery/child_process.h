// A program the tests run beside them (a test host, dumpcap, tshark, socat, the pymodbus slave, the npm
// BACnet client), with its standard input and output on pipes.
//
// Started by posix_spawn, not QProcess: Qt starts a child by a clone that shares the parent's memory
// until the exec, and the child's calls into the C library before it (intercepted by ThreadSanitizer)
// then change the tool's record of the starting thread, which afterwards appeared to hold no lock where
// it held one (hundreds of false races). posix_spawn's child makes only the C library's internal calls.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(5000); }

    // Runs the program (searched in PATH) with the arguments and the extra "NAME=value" environment
    // entries. Standard error goes to the output too when bMergeErrors, else into strErrorFile when one
    // is named, else stays the test's.
    bool Start(const QString& strProgram, const QStringList& args, const QStringList& extraEnv = {},
               bool bMergeErrors = false, const QString& strErrorFile = {}) {
        std::vector<std::string> argStrings{strProgram.toStdString()}, envStrings;
        for (const QString& arg : args)
            argStrings.push_back(arg.toStdString());
        for (char** pEntry = environ; *pEntry; ++pEntry)
            envStrings.emplace_back(*pEntry);
        for (const QString& entry : extraEnv)
            envStrings.push_back(entry.toStdString());
        std::vector<char*> argv, envp;
        for (std::string& s : argStrings)
            argv.push_back(s.data());
        for (std::string& s : envStrings)
            envp.push_back(s.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (bMergeErrors)
            posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        else if (!strErrorFile.isEmpty())
            posix_spawn_file_actions_addopen(&actions, 2, strErrorFile.toLocal8Bit().constData(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int nResult = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_In = in[1];
        m_Out = out[0];
        m_Pid = nResult == 0 ? pid : -1;
        m_Output.clear();
        m_nTaken = 0;
        return m_Pid > 0;
    }

    pid_t Pid() const { return m_Pid; }

    // Reads output until it holds the text (empty: until the output ends) or ms pass; all read so far.
    QByteArray ReadUntil(const QByteArray& text, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!text.isEmpty() ? !m_Output.contains(text) : m_Out >= 0)
            if (!ReadMore(deadline))
                break;
        return m_Output;
    }

    // The next line of output not yet taken by this call, without its line end and surrounding blanks;
    // empty when none came within ms.
    QByteArray ReadLine(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        qsizetype nEnd = -1;
        while ((nEnd = m_Output.indexOf('\n', m_nTaken)) < 0)
            if (!ReadMore(deadline))
                return {};
        const QByteArray line = m_Output.mid(m_nTaken, nEnd - m_nTaken).trimmed();
        m_nTaken = nEnd + 1;
        return line;
    }

    // Writes a line to the program's input (a command); whether all of it went.
    bool WriteLine(const QByteArray& line) {
        const QByteArray text = line + '\n';
        qsizetype nDone = 0;
        while (m_In >= 0 && nDone < text.size()) {
            const ssize_t n = write(m_In, text.constData() + nDone, static_cast<std::size_t>(text.size() - nDone));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            nDone += n;
        }
        return m_In >= 0;
    }

    void CloseInput() {
        if (m_In >= 0)
            close(m_In);
        m_In = -1;
    }

    void Signal(int nSignal) {
        if (m_Pid > 0)
            kill(m_Pid, nSignal);
    }

    // Waits up to ms for the program to end; true when it has.
    bool Wait(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_Pid > 0) {
            if (waitpid(m_Pid, nullptr, WNOHANG) == m_Pid)
                m_Pid = -1;
            else if (std::chrono::steady_clock::now() >= deadline)
                return false;
            else
                usleep(10000);
        }
        return true;
    }

    // Closes the input (a test host ends then) and waits; kills the program when it does not end.
    void Stop(int ms) {
        CloseInput();
        if (!Wait(ms)) {
            Signal(SIGKILL);
            Wait(5000);
        }
        if (m_Out >= 0)
            close(m_Out);
        m_Out = -1;
    }

private:
    // Appends what the program wrote, waiting until the deadline for it; false when nothing more came
    // (the time ran out, or the output ended).
    bool ReadMore(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (m_Out < 0 || left.count() <= 0)
                return false;
            pollfd p{m_Out, POLLIN, 0};
            const int nReady = poll(&p, 1, static_cast<int>(left.count()));
            if (nReady < 0 && errno == EINTR)
                continue;
            if (nReady <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = read(m_Out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(m_Out);
                m_Out = -1;
                return false;
            }
            m_Output.append(buffer, n);
            return true;
        }
    }

    pid_t m_Pid = -1;
    int m_In = -1;
    int m_Out = -1;
    QByteArray m_Output;
    qsizetype m_nTaken = 0; // of m_Output, by ReadLine
};
