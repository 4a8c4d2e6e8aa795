// A Modbus RTU line for tests: a socat pseudo-terminal pair (one end for the runtime, one for the
// slave) and the pymodbus slave of tests/peers/modbus_slave.py on it, run by /usr/bin/python3. The pair
// can be pulled (socat ended: both ends go away, as a USB adapter does) and put back under the same
// names.
//
// The two programs are started by posix_spawn, not QProcess: Qt starts a child by a clone that shares
// the parent's memory until the exec, and the child's calls into the C library before it (intercepted by
// ThreadSanitizer) then change the tool's record of the starting thread, which afterwards appeared to
// hold no lock where it held one (hundreds of false races in the tests of the Modbus driver).
// posix_spawn's child makes only the C library's internal calls.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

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

class CModbusLine {
public:
    CModbusLine() = default;
    CModbusLine(const CModbusLine&) = delete;
    CModbusLine& operator=(const CModbusLine&) = delete;
    ~CModbusLine() {
        StopSlave();
        Unplug();
    }
    bool Valid() const { return m_Dir.isValid(); }
    // The end the runtime opens (a link to the pseudo-terminal).
    QString RuntimeEnd() const { return m_Dir.filePath(QStringLiteral("runtime")); }
    QString SlaveEnd() const { return m_Dir.filePath(QStringLiteral("slave")); }

    // Starts socat and waits until both ends are there.
    bool Plug() {
        m_nSocat = Spawn({"socat", "pty,raw,echo=0,link=" + RuntimeEnd().toStdString(),
                          "pty,raw,echo=0,link=" + SlaveEnd().toStdString()},
                         -1, -1, -1);
        if (m_nSocat <= 0)
            return false;
        for (int i = 0; i < 400; ++i) {
            if (QFileInfo::exists(RuntimeEnd()) && QFileInfo::exists(SlaveEnd()))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Ends socat: the runtime's end goes away as a pulled adapter does.
    void Unplug() {
        if (m_nSocat <= 0)
            return;
        kill(m_nSocat, SIGTERM);
        Reap(m_nSocat, 10000);
        m_nSocat = -1;
        QFile::remove(RuntimeEnd());
        QFile::remove(SlaveEnd());
    }

    // Starts the slave with the register map (JSON, see modbus_slave.py) and waits for it to be ready.
    bool StartSlave(const std::string& strMap, const QStringList& extra = {}) {
        QFile map(m_Dir.filePath(QStringLiteral("map.json")));
        if (!map.open(QIODevice::WriteOnly) || map.write(strMap.c_str()) < 0)
            return false;
        map.close();
        const QString strScript =
            QDir(qEnvironmentVariable("OMBRELUX_SOURCE_DIR")).filePath(QStringLiteral("tests/peers/modbus_slave.py"));
        std::vector<std::string> args = {"/usr/bin/python3", strScript.toStdString(), "--port",
                                         SlaveEnd().toStdString(), "--map", map.fileName().toStdString()};
        for (const QString& strArg : extra)
            args.push_back(strArg.toStdString());
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        const int nLog = open(m_Dir.filePath(QStringLiteral("slave.log")).toLocal8Bit().constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_nSlave = Spawn(args, in[0], out[1], nLog);
        close(in[0]);
        close(out[1]);
        if (nLog >= 0)
            close(nLog);
        m_nSlaveIn = in[1];
        m_nSlaveOut = out[0];
        m_strBuffer.clear();
        if (m_nSlave <= 0)
            return false;
        return ReadLine(30000) == "READY";
    }
    void StopSlave() {
        if (m_nSlave <= 0 && m_nSlaveIn < 0 && m_nSlaveOut < 0)
            return;
        if (m_nSlaveIn >= 0) {
            Write("exit\n");
            close(m_nSlaveIn);
            m_nSlaveIn = -1;
        }
        if (m_nSlave > 0 && !Reap(m_nSlave, 10000)) {
            kill(m_nSlave, SIGKILL);
            Reap(m_nSlave, 5000);
        }
        m_nSlave = -1;
        if (m_nSlaveOut >= 0)
            close(m_nSlaveOut);
        m_nSlaveOut = -1;
    }
    // A command of modbus_slave.py and its one-line answer ("" when none came).
    std::string Command(const std::string& strCommand) {
        if (m_nSlave <= 0 || m_nSlaveIn < 0)
            return {};
        if (!Write(strCommand + "\n"))
            return {};
        return ReadLine(20000);
    }
    // The requests the slave saw since the last call ("3:199:2" ...).
    QStringList Requests() {
        const std::string strLine = Command("requests");
        if (strLine.rfind("REQS", 0) != 0)
            return {};
        return QString::fromStdString(strLine.substr(4)).trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    int Get(int nSlave, const char* pszTable, int nAddress) {
        const std::string strLine =
            Command("get " + std::to_string(nSlave) + " " + pszTable + " " + std::to_string(nAddress));
        return strLine.rfind("VAL ", 0) == 0 ? std::stoi(strLine.substr(4)) : -1;
    }
    bool Set(int nSlave, const char* pszTable, int nAddress, int nValue) {
        return Command("set " + std::to_string(nSlave) + " " + pszTable + " " + std::to_string(nAddress) + " " +
                       std::to_string(nValue)) == "OK";
    }

private:
    // Starts a program (searched in PATH) with the descriptors as its standard input, output and error
    // (-1: input from /dev/null, output and error as the test's); its process id, or -1.
    static pid_t Spawn(const std::vector<std::string>& args, int nIn, int nOut, int nErr) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (nIn >= 0)
            posix_spawn_file_actions_adddup2(&actions, nIn, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (nOut >= 0)
            posix_spawn_file_actions_adddup2(&actions, nOut, 1);
        if (nErr >= 0)
            posix_spawn_file_actions_adddup2(&actions, nErr, 2);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int nResult = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return nResult == 0 ? pid : -1;
    }
    // Waits up to ms for the process to end; whether it did (and was reaped).
    static bool Reap(pid_t pid, int nMs) {
        for (int i = 0; i < nMs / 10; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return true;
            usleep(10000);
        }
        return waitpid(pid, nullptr, WNOHANG) == pid;
    }
    bool Write(const std::string& strText) {
        std::size_t nDone = 0;
        while (nDone < strText.size()) {
            const ssize_t n = write(m_nSlaveIn, strText.data() + nDone, strText.size() - nDone);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            nDone += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The next line of the slave's output without its line end and surrounding blanks; "" when none
    // came within nTimeoutMs.
    std::string ReadLine(int nTimeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        std::size_t nEnd = 0;
        while ((nEnd = m_strBuffer.find('\n')) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_nSlaveOut < 0)
                return {};
            pollfd wait{m_nSlaveOut, POLLIN, 0};
            const int nReady = poll(&wait, 1, static_cast<int>(left.count()));
            if (nReady < 0 && errno == EINTR)
                continue;
            if (nReady <= 0)
                return {};
            char buffer[4096];
            const ssize_t n = read(m_nSlaveOut, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            m_strBuffer.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string strLine = m_strBuffer.substr(0, nEnd);
        m_strBuffer.erase(0, nEnd + 1);
        const std::size_t nFirst = strLine.find_first_not_of(" \t\r");
        if (nFirst == std::string::npos)
            return {};
        return strLine.substr(nFirst, strLine.find_last_not_of(" \t\r") - nFirst + 1);
    }

    QTemporaryDir m_Dir;
    pid_t m_nSocat = -1;
    pid_t m_nSlave = -1;
    int m_nSlaveIn = -1;  // the slave's standard input
    int m_nSlaveOut = -1; // its standard output
    std::string m_strBuffer;
};
