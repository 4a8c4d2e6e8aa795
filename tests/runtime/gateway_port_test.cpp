// OmbreluxRunTime started as a gateway answers where the studio calls a gateway: its web service on
// port 80 of the address, reached through the studio's own endpoint rule; and when it cannot have the
// port (held by another program, or no privilege for a port below 1024) it ends with a message that
// names the address, the port, the reason and what to do. The program runs as a user starts it, in a
// network namespace of the test's own, so that port 80 of the machine is never touched.
#include "../server/private_loopback.h"

#include "XmlDaCalls.h"
#include "gateway_link.h"
#include "link_settings.h"
#include "transfer_packets.h"
#include "transfer_sender.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Program() {
    return QDir(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")).filePath(QStringLiteral("OmbreluxRunTime"));
}

class GatewayPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Folder.isValid());
        // Readable by every user: one case runs the program as an unprivileged user.
        ::chmod(QFile::encodeName(m_Folder.path()).constData(), 0755);
        m_strProject = m_Folder.filePath(QStringLiteral("Project.omx"));
        ASSERT_TRUE(QFile::copy(QDir(qEnvironmentVariable("OMBRELUX_SOURCE_DIR")).filePath(QStringLiteral("samples/Sample.omx")),
                                m_strProject));
        ::chmod(QFile::encodeName(m_strProject).constData(), 0644);
    }

    // Starts the program with the arguments and waits until it serves or ends.
    void Start(QProcess& process, const QStringList& args) {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(Program(), args);
        ASSERT_TRUE(process.waitForStarted());
        while (process.state() == QProcess::Running && !m_strOut.contains(QLatin1String("serving on port"))) {
            process.waitForReadyRead(200);
            m_strOut += QString::fromLocal8Bit(process.readAllStandardOutput());
        }
    }

    // Reads what the program wrote so far into m_strOut.
    void Drain(QProcess& process) {
        process.waitForReadyRead(100);
        m_strOut += QString::fromLocal8Bit(process.readAllStandardOutput());
        m_strOut += QString::fromLocal8Bit(process.readAllStandardError());
    }
    // Waits (reading the output) until done() holds or 30 s passed.
    bool WaitFor(QProcess& process, const std::function<bool()>& done) {
        for (int i = 0; i < 300; ++i) {
            if (done())
                return true;
            Drain(process);
        }
        return done();
    }

    QTemporaryDir m_Folder;
    QString m_strProject;
    QString m_strOut;
};

QByteArray ReadAll(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(GatewayPort, GatewayAnswersOnPort80WhereTheStudioCallsIt) {
    QProcess gateway;
    Start(gateway, {QStringLiteral("--gateway"), QStringLiteral("--no-bacnet"), m_strProject});
    ASSERT_EQ(gateway.state(), QProcess::Running) << gateway.readAllStandardError().toStdString();
    EXPECT_TRUE(m_strOut.contains(QLatin1String("serving on port 80"))) << m_strOut.toStdString();
    // The studio's Remote GateWay endpoint of the address, with its default port.
    ASSERT_EQ(GatewayLinkSettings().nServicePort, 80);
    const std::string strEndpoint = GatewayEndpoint(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(strEndpoint, "http://127.0.0.1/soap");
    ombrelux::webservice::FirmwareInfo info;
    ASSERT_EQ(ombrelux::webservice::GetFirmWareInfo(strEndpoint, info), 0);
    ASSERT_TRUE(info.name.has_value());
    EXPECT_NE(info.name->find(kExpectedFirmwareName), std::string::npos) << *info.name;

    gateway.terminate();
    EXPECT_TRUE(gateway.waitForFinished(10000));
}

// Port 80 held by another program: the gateway ends and says which address and port, and why.
TEST_F(GatewayPort, GatewayNamesThePortHeldByAnotherProgram) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1; // the port may still have connections of the test before in TIME_WAIT
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in address = tessovane::test::Address("127.0.0.1", 80);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    QProcess gateway;
    gateway.start(Program(), {QStringLiteral("--gateway"), QStringLiteral("--no-bacnet"), m_strProject});
    ASSERT_TRUE(gateway.waitForFinished(30000));
    EXPECT_EQ(gateway.exitCode(), 4);
    const QString strError = QString::fromLocal8Bit(gateway.readAllStandardError());
    EXPECT_TRUE(strError.contains(QLatin1String("cannot serve the web service on 127.0.0.1:80: Address already in use")))
        << strError.toStdString();
    EXPECT_TRUE(strError.contains(QLatin1String("held by another program"))) << strError.toStdString();
    ::close(holder);
}

// The upload port held (another gateway on the address): the start names it and why.
TEST_F(GatewayPort, GatewayNamesTheUploadPortHeldByAnotherProgram) {
    bool bBound = false;
    const int holder = tessovane::test::OpenUdpSocket("127.0.0.1", 21818, bBound);
    ASSERT_TRUE(bBound);
    QProcess gateway;
    gateway.start(Program(), {QStringLiteral("--gateway"), QStringLiteral("--no-bacnet"), m_strProject});
    ASSERT_TRUE(gateway.waitForFinished(30000));
    EXPECT_EQ(gateway.exitCode(), 4);
    const QString strError = QString::fromLocal8Bit(gateway.readAllStandardError());
    EXPECT_TRUE(strError.contains(QLatin1String("cannot receive project uploads on 127.0.0.1:21818: Address already in use")))
        << strError.toStdString();
    ::close(holder);
}

// Without root or CAP_NET_BIND_SERVICE the port is refused: the message says how to give the privilege
// and what --port does.
TEST_F(GatewayPort, UnprivilegedGatewaySaysHowToBindPort80) {
    QProcess gateway;
    gateway.setProgram(QStringLiteral("setpriv"));
    gateway.setArguments({QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                          QStringLiteral("--inh-caps=-all"), QStringLiteral("--bounding-set=-all"), Program(),
                          QStringLiteral("--gateway"), QStringLiteral("--no-bacnet"), m_strProject});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_Folder.path());
    gateway.setProcessEnvironment(env);
    gateway.start();
    ASSERT_TRUE(gateway.waitForFinished(30000));
    const QString strError = QString::fromLocal8Bit(gateway.readAllStandardError());
    if (strError.contains(QLatin1String("setpriv:")))
        GTEST_SKIP() << "cannot change to an unprivileged user here: " << strError.toStdString();
    EXPECT_EQ(gateway.exitCode(), 4) << strError.toStdString();
    for (const char* pText : {"cannot serve the web service on 127.0.0.1:80: Permission denied", "CAP_NET_BIND_SERVICE",
                              "setcap cap_net_bind_service=+ep", "--port"})
        EXPECT_TRUE(strError.contains(QLatin1String(pText))) << pText << "\n" << strError.toStdString();
}

// The gateway settings and system commands, sent as the studio's settings sheet sends them, to the
// runtime in gateway mode: what a PC gateway cannot do is refused (a fault, so that the studio logs
// the failure), what it can do acts on the stored project and says so in the frame log.
TEST_F(GatewayPort, SettingsAndSystemCommandsActOrFail) {
    QProcess gateway;
    Start(gateway, {QStringLiteral("--gateway"), QStringLiteral("--no-bacnet"), m_strProject});
    ASSERT_EQ(gateway.state(), QProcess::Running) << gateway.readAllStandardError().toStdString();
    const std::string strEndpoint = GatewayEndpoint(QStringLiteral("127.0.0.1"));
    const QByteArray original = ReadAll(m_strProject);
    const QString strBackup = m_strProject + QStringLiteral(".bak");
    namespace ws = ombrelux::webservice;
    auto stored = [&] {
        std::string strText;
        return ws::GetConfigFile(strEndpoint, strText) == 0 ? QByteArray::fromStdString(strText) : QByteArray("-");
    };
    auto command = [&](int nAction) { return ws::SetCommand(strEndpoint, std::string("Lintmoor"), nAction); };
    auto startsAgain = [&](int nStarts) {
        return WaitFor(gateway, [&] { return m_strOut.count(QLatin1String("serving on port 80")) >= nStarts; }) &&
               WaitFor(gateway, [&] { return stored() != "-"; });
    };

    // The network and the clock are the system's: refused, and the gateway stays where it is.
    EXPECT_NE(ws::SetNetWorkParameter(strEndpoint, {"192.168.1.88", "255.255.255.0", "192.168.1.1", "192.168.1.1"}), 0);
    const std::time_t nNow = std::time(nullptr);
    EXPECT_NE(ws::SetSystemTime(strEndpoint, 5, nNow + 86400 * 365), 0);
    std::optional<ws::GatewayClock> clock;
    ASSERT_EQ(ws::GetSystemTime(strEndpoint, clock), 0);
    ASSERT_TRUE(clock.has_value());
    EXPECT_LE(std::llabs(clock->dateTime - std::time(nullptr)), 60);

    // The machine's memory, in bytes capped to the record's 32 bits.
    std::optional<ws::MemoryFigures> memory;
    ASSERT_EQ(ws::GetMemoryInfo(strEndpoint, memory), 0);
    ASSERT_TRUE(memory.has_value());
    const long long nTotal = static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    EXPECT_EQ(memory->totalPhys, static_cast<unsigned>(std::min(nTotal, 4294967295LL)));
    EXPECT_GT(memory->usedPhys, 0u);
    EXPECT_LE(memory->usedPhys, memory->totalPhys);
    EXPECT_GE(memory->memoryLoad, 1u);
    EXPECT_LE(memory->memoryLoad, 100u);

    // The gateway device's service connection (4, 5) does not exist here; there is no backup to recover.
    for (const int nAction : {4, 5, 3})
        EXPECT_NE(command(nAction), 0) << nAction;
    EXPECT_EQ(ReadAll(m_strProject), original);

    // Backup keeps a copy beside the project; delete leaves the gateway empty until a project comes;
    // recover puts the copy back and runs it.
    ASSERT_EQ(command(6), 0);
    EXPECT_EQ(ReadAll(strBackup), original);
    const qint64 nPid = gateway.processId();
    ASSERT_EQ(command(2), 0);
    EXPECT_FALSE(QFile::exists(m_strProject));
    ASSERT_TRUE(startsAgain(2)) << m_strOut.toStdString();
    EXPECT_EQ(stored(), QByteArray());
    ASSERT_EQ(command(3), 0);
    ASSERT_TRUE(WaitFor(gateway, [&] { return stored() == original; })) << m_strOut.toStdString();
    EXPECT_EQ(ReadAll(m_strProject), original);

    // Reboot starts the runtime again in place (the same process), with its stored project.
    ASSERT_EQ(command(1), 0);
    ASSERT_TRUE(startsAgain(3)) << m_strOut.toStdString();
    EXPECT_EQ(gateway.state(), QProcess::Running);
    EXPECT_EQ(gateway.processId(), nPid);
    EXPECT_EQ(stored(), original);
    EXPECT_EQ(m_strOut.count(QLatin1String("runs empty")), 1) << m_strOut.toStdString();

    gateway.terminate();
    EXPECT_TRUE(gateway.waitForFinished(10000));
}

// The installed unit's program line, run as the service runs it: a user of its own (no account),
// the dialout group, no privilege but binding port 80, an empty state folder. It starts empty, says so
// once, and takes the first upload.
TEST_F(GatewayPort, ServiceStartsEmptyAsItsOwnUserAndTakesAnUpload) {
    QFile unit(QStringLiteral(GATEWAY_UNIT_FILE));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QString strUnit = QString::fromUtf8(unit.readAll());
    const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("^ExecStart=(.*)$"),
                                                            QRegularExpression::MultilineOption).match(strUnit);
    ASSERT_TRUE(line.hasMatch());
    for (const char* pSetting : {"DynamicUser=yes", "SupplementaryGroups=dialout", "StateDirectory=ombrelux",
                                 "AmbientCapabilities=CAP_NET_BIND_SERVICE", "CapabilityBoundingSet=CAP_NET_BIND_SERVICE",
                                 "NoNewPrivileges=yes"})
        EXPECT_TRUE(strUnit.contains(QLatin1String(pSetting))) << pSetting;

    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    const uid_t nUser = 61999; // from the range systemd gives its dynamic users
    ASSERT_EQ(::chown(QFile::encodeName(state.path()).constData(), nUser, nUser), 0);
    ::chmod(QFile::encodeName(state.path()).constData(), 0700);
    const group* pDialout = ::getgrnam("dialout");
    ASSERT_NE(pDialout, nullptr);
    // The program line with the folder systemd names in STATE_DIRECTORY (no BACnet server in the test).
    const QStringList execStart =
        line.captured(1).replace(QLatin1String("${STATE_DIRECTORY}"), state.path()).split(' ');
    const QStringList args = QStringList{QStringLiteral("--reuid=%1").arg(nUser), QStringLiteral("--regid=%1").arg(nUser),
                                         QStringLiteral("--groups=%1").arg(pDialout->gr_gid),
                                         QStringLiteral("--inh-caps=-all,+net_bind_service"),
                                         QStringLiteral("--ambient-caps=-all,+net_bind_service"),
                                         QStringLiteral("--bounding-set=-all,+net_bind_service"),
                                         QStringLiteral("--no-new-privs")} +
                             execStart + QStringList{QStringLiteral("--no-bacnet")};
    QProcess service;
    service.setProgram(QStringLiteral("setpriv"));
    service.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), state.path());
    service.setProcessEnvironment(env);
    service.start();
    ASSERT_TRUE(service.waitForStarted());
    WaitFor(service, [&] { return m_strOut.contains(QLatin1String("serving on port")) || service.state() != QProcess::Running; });
    if (m_strOut.contains(QLatin1String("setpriv:")))
        GTEST_SKIP() << "cannot change to an unprivileged user here: " << m_strOut.toStdString();
    ASSERT_EQ(service.state(), QProcess::Running) << m_strOut.toStdString();
    EXPECT_EQ(m_strOut.count(QLatin1String("runs empty until a project is uploaded")), 1) << m_strOut.toStdString();
    const std::string strEndpoint = GatewayEndpoint(QStringLiteral("127.0.0.1"));
    std::string strText = "-";
    ASSERT_EQ(ombrelux::webservice::GetConfigFile(strEndpoint, strText), 0);
    EXPECT_EQ(strText, "");

    // The studio's upload.
    const QByteArray project = ReadAll(m_strProject);
    CDigestBuffer buffer;
    ASSERT_TRUE(buffer.SetData(project.constData(), static_cast<std::size_t>(project.size())));
    EXPECT_EQ(SendTransferPackets("127.0.0.1", BuildTransferPackets(buffer), CTransferOptions{}), ETransferResult::Succeeded);
    const QString strStored = QDir(state.path()).filePath(QStringLiteral("Project.omx"));
    EXPECT_TRUE(WaitFor(service, [&] { return ReadAll(strStored) == project; }));
    EXPECT_TRUE(WaitFor(service, [&] {
        return ombrelux::webservice::GetConfigFile(strEndpoint, strText) == 0 && strText == project.toStdString();
    }));
    QFileInfo stored(strStored);
    EXPECT_EQ(stored.ownerId(), nUser);
    // Reboot GateWay: the program starts itself again in place, keeps its one privilege (port 80 again)
    // and runs the project it took.
    const qint64 nPid = service.processId();
    ASSERT_EQ(ombrelux::webservice::SetCommand(strEndpoint, std::string("Lintmoor"), 1), 0);
    EXPECT_TRUE(WaitFor(service, [&] { return m_strOut.count(QLatin1String("serving on port 80")) >= 2; }))
        << m_strOut.toStdString();
    EXPECT_TRUE(WaitFor(service, [&] {
        return ombrelux::webservice::GetConfigFile(strEndpoint, strText) == 0 && strText == project.toStdString();
    }));
    EXPECT_EQ(service.processId(), nPid);
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(10000));
    Drain(service);
    // The runtime's own lines report no failure (the sample's field events, a serial port the sandbox
    // keeps closed or an OPC server that is not there, are the field's and go to standard error too).
    for (const QString& strLine : m_strOut.split(QLatin1Char('\n'))) {
        if (strLine.startsWith(QLatin1String("OmbreluxRunTime:"))) {
            EXPECT_FALSE(strLine.contains(QLatin1String("cannot")) || strLine.contains(QLatin1String("failed")) ||
                         strLine.contains(QLatin1String("No such file")))
                << strLine.toStdString();
        }
    }
}

// The unit passes systemd's own checks, and its exposure rating stays below 4.0 ("OK").
TEST(GatewayUnit, PassesSystemdsChecks) {
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    QTemporaryDir folder;
    const QString strUnit = QDir(folder.path()).filePath(QStringLiteral("ombrelux-gateway.service"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(GATEWAY_UNIT_FILE), strUnit));
    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.setWorkingDirectory(folder.path());
    verify.start(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), strUnit});
    ASSERT_TRUE(verify.waitForFinished(60000));
    const QString strVerify = QString::fromLocal8Bit(verify.readAll());
    EXPECT_EQ(verify.exitCode(), 0) << strVerify.toStdString();
    EXPECT_FALSE(strVerify.contains(QLatin1String("ombrelux-gateway.service"))) << strVerify.toStdString();
    QProcess security;
    security.setProcessChannelMode(QProcess::MergedChannels);
    security.start(QStringLiteral("systemd-analyze"), {QStringLiteral("security"), QStringLiteral("--offline=true"), strUnit});
    ASSERT_TRUE(security.waitForFinished(60000));
    const QString strSecurity = QString::fromLocal8Bit(security.readAll());
    const QRegularExpressionMatch level =
        QRegularExpression(QStringLiteral("Overall exposure level for \\S+: ([0-9.]+)")).match(strSecurity);
    ASSERT_TRUE(level.hasMatch()) << strSecurity.toStdString();
    EXPECT_LT(level.captured(1).toDouble(), 4.0) << strSecurity.toStdString();
}

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
