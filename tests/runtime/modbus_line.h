// A Modbus RTU line for tests: a socat pseudo-terminal pair (one end for the runtime, one for the
// slave) and the pymodbus slave of tests/peers/modbus_slave.py on it, run by /usr/bin/python3. The pair
// can be pulled (socat ended: both ends go away, as a USB adapter does) and put back under the same
// names. Both programs are ChildProcesses (started by posix_spawn, see child_process.h).
#pragma once

#include "../discovery/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <string>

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
        if (!m_Socat.Start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + RuntimeEnd(),
                                                     QStringLiteral("pty,raw,echo=0,link=") + SlaveEnd()}))
            return false;
        m_bPlugged = true;
        for (int i = 0; i < 400; ++i) {
            if (QFileInfo::exists(RuntimeEnd()) && QFileInfo::exists(SlaveEnd()))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Ends socat: the runtime's end goes away as a pulled adapter does.
    void Unplug() {
        if (!m_bPlugged)
            return;
        m_bPlugged = false;
        m_Socat.Signal(SIGTERM);
        m_Socat.Stop(10000);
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
        const QStringList args =
            QStringList{strScript, QStringLiteral("--port"), SlaveEnd(), QStringLiteral("--map"), map.fileName()} +
            extra;
        m_bSlave = m_Slave.Start(QStringLiteral("/usr/bin/python3"), args, {}, false,
                                 m_Dir.filePath(QStringLiteral("slave.log")));
        return m_bSlave && m_Slave.ReadLine(30000) == "READY";
    }
    void StopSlave() {
        if (!m_bSlave)
            return;
        m_bSlave = false;
        m_Slave.WriteLine("exit");
        m_Slave.Stop(10000);
    }
    // A command of modbus_slave.py and its one-line answer ("" when none came).
    std::string Command(const std::string& strCommand) {
        if (!m_bSlave || !m_Slave.WriteLine(QByteArray::fromStdString(strCommand)))
            return {};
        return m_Slave.ReadLine(20000).toStdString();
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
    QTemporaryDir m_Dir;
    ChildProcess m_Socat;
    ChildProcess m_Slave;
    bool m_bPlugged = false;
    bool m_bSlave = false;
};
