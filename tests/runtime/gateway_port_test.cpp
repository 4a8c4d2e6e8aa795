// OmbreluxRunTime started as a gateway answers where the studio calls a gateway: its web service on
// port 80 of the address, reached through the studio's own endpoint rule; and when it cannot have the
// port (held by another program, or no privilege for a port below 1024) it ends with a message that
// names the address, the port, the reason and what to do. The program runs as a user starts it, in a
// network namespace of the test's own, so that port 80 of the machine is never touched.
#include "../server/private_loopback.h"

#include "XmlDaCalls.h"
#include "gateway_link.h"
#include "link_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

    QTemporaryDir m_Folder;
    QString m_strProject;
    QString m_strOut;
};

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

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
