// A program the discovery tests run beside them (the test host, dumpcap, tshark), with its standard
// input and output on pipes. Started with fork and exec rather than QProcess: Qt starts a child with a
// clone that shares the parent's memory, which ThreadSanitizer cannot follow, and from then on it misses
// every lock that the starting thread takes and reports data races that are none.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(5000); }

    // Runs the program (searched in PATH) with the arguments and the extra "NAME=value" environment
    // entries; standard error goes to the output too when bMergeErrors, else stays the test's.
    bool Start(const QString& strProgram, const QStringList& args, const QStringList& extraEnv = {},
               bool bMergeErrors = false) {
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
        // Forked on a thread of its own, which ends at once: after a fork ThreadSanitizer no longer
        // sees the locks that the forking thread takes.
        std::thread([&] {
            m_Pid = fork();
            if (m_Pid == 0) {
                dup2(in[0], 0);
                dup2(out[1], 1);
                if (bMergeErrors)
                    dup2(out[1], 2);
                execvpe(argv[0], argv.data(), envp.data());
                _exit(127);
            }
        }).join();
        close(in[0]);
        close(out[1]);
        m_In = in[1];
        m_Out = out[0];
        return m_Pid > 0;
    }

    pid_t Pid() const { return m_Pid; }

    // Reads output until it holds the text (empty: until the output ends) or ms pass; all read so far.
    QByteArray ReadUntil(const QByteArray& text, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_Out >= 0 && (text.isEmpty() || !m_Output.contains(text))) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_Out, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = read(m_Out, buffer, sizeof buffer);
            if (n <= 0) {
                close(m_Out);
                m_Out = -1;
                break;
            }
            m_Output.append(buffer, n);
        }
        return m_Output;
    }

    // Writes a line to the program's input (a command to the simulated line); whether all of it went.
    bool WriteLine(const QByteArray& line) {
        const QByteArray text = line + '\n';
        return m_In >= 0 && write(m_In, text.constData(), static_cast<std::size_t>(text.size())) == text.size();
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

    // Closes the input (the test host ends then) and waits; kills the program when it does not end.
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
    pid_t m_Pid = -1;
    int m_In = -1;
    int m_Out = -1;
    QByteArray m_Output;
};
