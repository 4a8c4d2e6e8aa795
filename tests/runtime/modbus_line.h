// A Modbus RTU line for tests: a socat pseudo-terminal pair (one end for the runtime, one for the
// slave) and the pymodbus slave of tests/peers/modbus_slave.py on it, run by /usr/bin/python3. The pair
// can be pulled (socat ended: both ends go away, as a USB adapter does) and put back under the same
// names.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <memory>
#include <string>

class CModbusLine {
public:
    CModbusLine() = default;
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
        m_pSocat = std::make_unique<QProcess>();
        m_pSocat->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_pSocat->start(QStringLiteral("socat"),
                        {QStringLiteral("pty,raw,echo=0,link=") + RuntimeEnd(),
                         QStringLiteral("pty,raw,echo=0,link=") + SlaveEnd()});
        if (!m_pSocat->waitForStarted(10000))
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
        if (!m_pSocat)
            return;
        m_pSocat->terminate();
        m_pSocat->waitForFinished(10000);
        m_pSocat.reset();
        QFile::remove(RuntimeEnd());
        QFile::remove(SlaveEnd());
    }

    // Starts the slave with the register map (JSON, see modbus_slave.py) and waits for it to be ready.
    bool StartSlave(const std::string& strMap, const QStringList& extra = {}) {
        QFile map(m_Dir.filePath(QStringLiteral("map.json")));
        if (!map.open(QIODevice::WriteOnly) || map.write(strMap.c_str()) < 0)
            return false;
        map.close();
        m_pSlave = std::make_unique<QProcess>();
        m_pSlave->setProcessChannelMode(QProcess::SeparateChannels);
        m_pSlave->setStandardErrorFile(m_Dir.filePath(QStringLiteral("slave.log")));
        const QString strScript =
            QDir(qEnvironmentVariable("OMBRELUX_SOURCE_DIR")).filePath(QStringLiteral("tests/peers/modbus_slave.py"));
        m_pSlave->start(QStringLiteral("/usr/bin/python3"),
                        QStringList{strScript, QStringLiteral("--port"), SlaveEnd(), QStringLiteral("--map"),
                                    map.fileName()} + extra);
        if (!m_pSlave->waitForStarted(10000))
            return false;
        return ReadLine(30000) == "READY";
    }
    void StopSlave() {
        if (!m_pSlave)
            return;
        m_pSlave->write("exit\n");
        m_pSlave->closeWriteChannel();
        if (!m_pSlave->waitForFinished(10000)) {
            m_pSlave->kill();
            m_pSlave->waitForFinished(5000);
        }
        m_pSlave.reset();
    }
    // A command of modbus_slave.py and its one-line answer ("" when none came).
    std::string Command(const std::string& strCommand) {
        if (!m_pSlave)
            return {};
        m_pSlave->write((strCommand + "\n").c_str());
        m_pSlave->waitForBytesWritten(5000);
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
    std::string ReadLine(int nTimeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (!m_pSlave->canReadLine()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !m_pSlave->waitForReadyRead(static_cast<int>(left.count())))
                if (!m_pSlave->canReadLine())
                    return {};
        }
        return m_pSlave->readLine().trimmed().toStdString();
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<QProcess> m_pSocat;
    std::unique_ptr<QProcess> m_pSlave;
};
