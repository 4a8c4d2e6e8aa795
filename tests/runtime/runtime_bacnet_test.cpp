// OmbreluxRunTime serves BACnet/IP with the project's BACnet/IP server settings (device name, device
// instance, UDP port) unless its command line names another port or instance. The program itself runs,
// in a network namespace of its own (loopback with 127.0.0.2, where Tessovane serves); the peer is the npm
// BACnet client (tests/peers/device_peer.js) reading the device object's name from 127.0.0.3.
#include "../server/private_loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const char kServer[] = "127.0.0.2";
const char kClient[] = "127.0.0.3";

// No field devices: only the server settings matter here.
const char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Settings Test Gateway" Port="47811" DeviceID="4711" WhichPort="2">
  <Vars>
    <Tag ID="1" ItemID="Setpoint" DataType="6" BacnetType="2" BacnetAddr="1" Writable="1" />
  </Vars>
</Ombre>
)";

// The device's name as the npm client reads it at the address, or "error: ...".
QString DeviceName(const QString& strServer, int nInstance) {
    QProcess node;
    const QString strScript = QDir(qEnvironmentVariable("OMBRELUX_SOURCE_DIR")).filePath(QStringLiteral("tests/peers/device_peer.js"));
    node.start(QStringLiteral("node"), {strScript, strServer, QString::fromLatin1(kClient), QString::number(nInstance)});
    if (!node.waitForFinished(15000))
        return QStringLiteral("error: the client did not end");
    if (node.exitCode() != 0)
        return QStringLiteral("error: ") + QString::fromUtf8(node.readAllStandardError()).trimmed();
    return QString::fromUtf8(node.readAllStandardOutput()).trimmed();
}

TEST(RuntimeBacnetSettingsTest, TheProjectsSettingsUnlessTheCommandLineSaysOtherwise) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString strProject = folder.filePath(QStringLiteral("settings.omx"));
    QFile file(strProject);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kProject);
    file.close();
    const struct {
        QStringList options;
        int nPort, nInstance;
    } kCases[] = {
        {{}, 47811, 4711},
        {{"--bacnet-port", "47812"}, 47812, 4711},
        {{"--device-instance", "99"}, 47811, 99},
        {{"--bacnet-port", "47813", "--device-instance", "100"}, 47813, 100},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        QProcess runtime;
        runtime.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        runtime.start(QDir(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")).filePath(QStringLiteral("OmbreluxRunTime")),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0")} + c.options + QStringList{strProject});
        ASSERT_TRUE(runtime.waitForStarted(10000));
        // It prints its web port once the BACnet server and the web service serve.
        bool bServing = false;
        while (!bServing && runtime.waitForReadyRead(20000))
            while (runtime.canReadLine())
                bServing = bServing || runtime.readLine().startsWith("OmbreluxRunTime: serving");
        ASSERT_TRUE(bServing);
        const QString strAt = QStringLiteral("%1:%2").arg(QString::fromLatin1(kServer)).arg(c.nPort);
        EXPECT_EQ(DeviceName(strAt, c.nInstance).toStdString(), "Settings Test Gateway");
        // Nothing answers at the project's port when another was named.
        if (c.nPort != 47811) {
            EXPECT_TRUE(DeviceName(QStringLiteral("%1:47811").arg(QString::fromLatin1(kServer)), c.nInstance).startsWith("error"));
        }
        runtime.terminate();
        ASSERT_TRUE(runtime.waitForFinished(10000));
        EXPECT_EQ(runtime.exitCode(), 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    qputenv("TESSOVANE_INTERFACE", kServer);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
