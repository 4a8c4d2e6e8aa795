// End to end on loopback, in a network namespace of its own: the studio's monitor against the real
// runtime, started by the studio (Local PC mode, fixed port 8080 of the sample) and by the test (Remote
// GateWay mode, gateway address 127.0.0.1 with a port), with the sample's Modbus devices served by a
// pymodbus slave on a socat pseudo-terminal pair (COM1 through OMBRELUX_SERIAL_PORTS). The slave's values
// arrive, Set Value reaches the slave's register and the runtime's BACnet objects (read by the npm
// BACnet client), a BACnet client's write goes to the slave and arrives in the studio, and Stop Monitor
// ends the runtime the studio started. The sample's BACnet device and OPC server run live in Local PC
// mode against a Tessovane server hosted by another program and a second runtime.
#include "monitor_support.h"

#include "history_fetch.h"
#include "monitor_commands.h"
#include "monitor_queue.h"
#include "runtime_control.h"
#include "tag_monitor_thread.h"

#include "profile.h"
#include "studio_document.h"
#include "node.h"
#include "tag.h"
#include "XmlDaCalls.h"

#include "../discovery/child_process.h"
#include "../runtime/modbus_line.h"
#include "../server/private_loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Tessovane serves on this address; the npm client asks from the next one.
const char kBacnetServer[] = "127.0.0.2";
const char kBacnetClient[] = "127.0.0.3";
const QString kSetpoint = QStringLiteral("Modbus.COM1.Boiler.Setpoint"); // analog output 0, writable
// Bit 3 of holding register 220, a Word tag with a bit; binary value 0, writable.
const QString kStatusWord = QStringLiteral("Modbus.COM1.Boiler.StatusWord");

QString ProgramDir() {
    return QString::fromLocal8Bit(qgetenv("OMBRELUX_PROGRAM_DIR"));
}

// The sample's Modbus devices: Boiler (slave 1; its registers low first, "2143") and Chiller (slave 2) with
// every register their tags read; the set point (holding register 200, a Float) starts at 0.
const char kSampleRegisters[] = R"({
  "1": {"co": {"0": 1}, "di": {"4": 1, "9": 0},
        "ir": {"99": 0, "100": 2048, "101": 0, "102": 16800},
        "hr": {"199": 0, "200": 0, "209": 2, "219": 8, "299": 5, "300": 1}},
  "2": {"ir": {"39": 16968, "40": 0}}
})";

// Runs one request of the npm BACnet client; its output, or "error: ..." when it failed.
QString BacnetPeer(const QStringList& args) {
    QProcess node;
    const QString strScript = QDir(QString::fromLocal8Bit(qgetenv("OMBRELUX_SOURCE_DIR")))
                                  .filePath(QStringLiteral("tests/peers/monitor_peer.js"));
    node.start(QStringLiteral("node"), QStringList{strScript, QString::fromLatin1(kBacnetServer),
                                                   QString::fromLatin1(kBacnetClient)} +
                                           args);
    if (!node.waitForFinished(15000))
        return QStringLiteral("error: the client did not end");
    const QString strOut = QString::fromUtf8(node.readAllStandardOutput()).trimmed();
    if (node.exitCode() != 0)
        return QStringLiteral("error: ") + QString::fromUtf8(node.readAllStandardError()).trimmed();
    return strOut;
}

// Waits (in steps, at most 20 s) until pred() holds.
bool Eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 400; ++i) {
        if (pred())
            return true;
        QThread::msleep(50);
    }
    return pred();
}

class EndToEndTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        m_pDoc.reset();
        g_pDoc = &m_Document.Doc();
        qputenv("TESSOVANE_INTERFACE", kBacnetServer);
        ASSERT_TRUE(m_Line.Plug());
        ASSERT_TRUE(m_Line.StartSlave(kSampleRegisters));
        // The runtime the studio (or the test) starts inherits the mapping.
        qputenv("OMBRELUX_SERIAL_PORTS", ("COM1=" + m_Line.RuntimeEnd()).toLocal8Bit());
        m_strProject = QDir(m_Profile.path()).filePath(QStringLiteral("Plant.omx"));
        ASSERT_TRUE(QFile::copy(QDir(ProgramDir()).filePath(QStringLiteral("Sample.omx")), m_strProject));
        QString strError;
        ASSERT_TRUE(m_Document.OnOpenDocument(m_strProject, &strError)) << strError.toStdString();
        m_pSetpoint = m_Document.Doc().ResolveTagPath(kSetpoint);
        ASSERT_NE(m_pSetpoint, nullptr);
        std::vector<CTag*> shown(m_pSetpoint->m_pOwner->m_Tags.begin(), m_pSetpoint->m_pOwner->m_Tags.end());
        m_Monitor.SetShownTags(shown);
        m_Monitor.SetPause(std::chrono::milliseconds(20));
        ASSERT_TRUE(m_Monitor.Start());
        m_Queue.Start();
    }
    void TearDown() override {
        m_Queue.Stop();
        m_Monitor.Stop();
        m_Runtime.Shutdown();
        MonitorTest::TearDown();
    }

    // The live checks both modes share: values arrive, a write goes through the studio to the runtime
    // and its BACnet object, and a BACnet write comes back to the studio.
    void ValuesFlowBothWays() {
        ASSERT_TRUE(Eventually([this] { return m_pSetpoint->GetQuality() == QUALITY_GOOD; }))
            << "no value arrived";
        EXPECT_EQ(m_pSetpoint->GetRawValue(), "0");
        m_Queue.AddWriteRequest(kSetpoint, QStringLiteral("21.5"));
        ASSERT_TRUE(Eventually([this] { return m_pSetpoint->GetRawValue() == QLatin1String("21.5"); }));
        // The slave's register holds it (0x41AC0000 with the two registers swapped).
        EXPECT_EQ(m_Line.Get(1, "hr", 199), 0);
        EXPECT_EQ(m_Line.Get(1, "hr", 200), 0x41AC);
        EXPECT_EQ(BacnetPeer({"read", "1", "0"}), "21.5");
        EXPECT_EQ(BacnetPeer({"write", "1", "0", "33.25"}), "written");
        ASSERT_TRUE(Eventually([this] { return m_pSetpoint->GetRawValue() == QLatin1String("33.25"); }))
            << m_pSetpoint->GetRawValue().toStdString();
        EXPECT_EQ(m_Line.Get(1, "hr", 200), 0x4205); // 33.25 reached the slave
        // A value the slave changes by itself reaches the studio.
        ASSERT_TRUE(m_Line.Set(1, "hr", 200, 0x41C8)); // 25.0
        ASSERT_TRUE(Eventually([this] { return m_pSetpoint->GetRawValue() == QLatin1String("25"); }));
        EXPECT_TRUE(TakeLogTexts(LOG_INFORMATION)
                        .contains(QStringLiteral("'%1' succeed to write value!").arg(kSetpoint)));

        // The status word's bit 3 reads 0 or 1 among other set bits, as the binary value's present value
        // too; the npm client's inactive clears only that bit, its active sets it again.
        CTag* pStatus = m_Document.Doc().ResolveTagPath(kStatusWord);
        ASSERT_NE(pStatus, nullptr);
        ASSERT_TRUE(m_Line.Set(1, "hr", 219, 0x00F8));
        ASSERT_TRUE(Eventually([pStatus] {
            return pStatus->GetRawValue() == QLatin1String("1") && pStatus->GetQuality() == QUALITY_GOOD;
        })) << pStatus->GetRawValue().toStdString();
        EXPECT_EQ(BacnetPeer({"read", "5", "0"}), "1");
        EXPECT_EQ(BacnetPeer({"write", "5", "0", "0"}), "written");
        ASSERT_TRUE(Eventually([this] { return m_Line.Get(1, "hr", 219) == 0x00F0; }))
            << m_Line.Get(1, "hr", 219);
        ASSERT_TRUE(Eventually([pStatus] { return pStatus->GetRawValue() == QLatin1String("0"); }));
        EXPECT_EQ(BacnetPeer({"read", "5", "0"}), "0");
        EXPECT_EQ(BacnetPeer({"write", "5", "0", "1"}), "written");
        ASSERT_TRUE(Eventually([this] { return m_Line.Get(1, "hr", 219) == 0x00F8; }))
            << m_Line.Get(1, "hr", 219);
        ASSERT_TRUE(Eventually([pStatus] { return pStatus->GetRawValue() == QLatin1String("1"); }));
    }

    // The runtime keeps the history of the set point: its value at the start and the two written ones,
    // served to the history dialogs' calls in either mode.
    void HistoryHoldsTheWrittenValues() {
        const CHistoryCallTarget target = HistoryCallTarget();
        std::vector<ombrelux::webservice::HistoryTag> tags;
        ASSERT_EQ(ombrelux::webservice::GetBrowseList(target.strEndpoint, tags, target.options), 0);
        auto it = std::find_if(tags.begin(), tags.end(),
                               [](const auto& tag) { return tag.itemName == kSetpoint.toStdString(); });
        ASSERT_NE(it, tags.end());
        EXPECT_EQ(it->dataType, "Float");
        std::vector<ombrelux::webservice::HistoryValue> values;
        ASSERT_EQ(ombrelux::webservice::GetHistoryList(target.strEndpoint, kSetpoint.toStdString(), 0,
                                                       std::numeric_limits<int32_t>::max(), 100, false, values,
                                                       target.options),
                  0);
        // Each value once, in its order (a quality change records the same value again).
        std::vector<std::string> texts;
        for (const auto& value : values)
            if (texts.empty() || texts.back() != value.value)
                texts.push_back(value.value);
        EXPECT_EQ(texts, (std::vector<std::string>{"0", "21.5", "33.25", "25"}));
        std::vector<std::string> done;
        ASSERT_EQ(ombrelux::webservice::DeleteAllHistory(target.strEndpoint, kSetpoint.toStdString(), done,
                                                         target.options),
                  0);
        EXPECT_EQ(done, std::vector<std::string>{kSetpoint.toStdString()});
    }

    CModbusLine m_Line;
    QString m_strProject;
    CStudioDocument m_Document;
    CTag* m_pSetpoint = nullptr;
    CRuntimeControl m_Runtime;
    CTagMonitorThread m_Monitor;
    CMonitorQueue m_Queue;
};

} // namespace

TEST_F(EndToEndTest, LocalRuntimeStartedByTheStudio) {
    g_bLocalMode = 1;
    const QString strProgram = RuntimeProgramPath(ProgramDir());
    StartMonitor(m_Document, m_Runtime, ProgramDir(), [this] {
        QString strError;
        m_Document.OnSaveDocument(m_strProject, &strError);
    });
    ASSERT_EQ(g_bMonitoring, 1);
    m_Runtime.WaitIdle();
    const QStringList lines = TakeLogTexts();
    ASSERT_TRUE(lines.contains(QStringLiteral("OmbreluxRunTime is running now!")))
        << lines.join('\n').toStdString();
    const std::optional<qint64> nPid = CRuntimeControl::RememberedRuntime(strProgram);
    ASSERT_TRUE(nPid.has_value());
    // The frame log tells the BACnet device instance the runtime took; no object was written.
    QStringList frames = lines;
    ASSERT_TRUE(Eventually([&] {
        frames += TakeLogTexts();
        return !frames.filter(QStringLiteral("BACnet device instance")).isEmpty();
    })) << frames.join('\n').toStdString();
    EXPECT_TRUE(frames.filter(QStringLiteral("WriteProperty")).isEmpty()) << frames.join('\n').toStdString();

    ValuesFlowBothWays();
    HistoryHoldsTheWrittenValues();

    // Starting again replaces the runtime: the old one is ended first.
    g_bMonitoring = 0;
    StartMonitor(m_Document, m_Runtime, ProgramDir(), [this] {
        QString strError;
        m_Document.OnSaveDocument(m_strProject, &strError);
    });
    m_Runtime.WaitIdle();
    EXPECT_FALSE(CRuntimeControl::ProcessAlive(*nPid));
    const std::optional<qint64> nSecond = CRuntimeControl::RememberedRuntime(strProgram);
    ASSERT_TRUE(nSecond.has_value());
    EXPECT_NE(*nSecond, *nPid);

    // The stop ends the runtime under a poll in flight: that is no failure.
    ASSERT_TRUE(Eventually([this] { return m_pSetpoint->GetQuality() == QUALITY_GOOD; }));
    TakeLogTexts();
    StopMonitor(m_Document, m_Runtime);
    m_Runtime.WaitIdle();
    EXPECT_EQ(m_pSetpoint->GetQuality(), QUALITY_UNCERTAIN);
    EXPECT_TRUE(Eventually([&] { return !CRuntimeControl::ProcessAlive(*nSecond); }))
        << "the runtime still runs";
    QThread::msleep(500);
    // No error of the studio; the runtime's own lines about the sample's BACnet device and OPC server,
    // which this test does not give, may still arrive from the last frame poll.
    QStringList errors = TakeLogTexts(LOG_ERROR);
    errors.removeIf([](const QString& strLine) {
        return strLine.startsWith(QLatin1String("BACnet.Network")) || strLine.startsWith(QLatin1String("OPC.Server"));
    });
    EXPECT_EQ(errors, QStringList());
}

TEST_F(EndToEndTest, RemoteGatewayRuntimeStartedByTheTest) {
    QProcess runtime;
    runtime.setProcessChannelMode(QProcess::ForwardedChannels);
    runtime.start(RuntimeProgramPath(ProgramDir()),
                  {QStringLiteral("--port"), QStringLiteral("18080"), QStringLiteral("--bacnet-port"),
                   QStringLiteral("47808"), m_strProject});
    ASSERT_TRUE(runtime.waitForStarted());
    ASSERT_TRUE(Eventually([] { return CRuntimeControl::PortAnswers(18080); }));

    g_bLocalMode = 0;
    m_Document.Doc().SetGatewayIP(QStringLiteral("127.0.0.1:18080"));
    int nSaves = 0;
    StartMonitor(m_Document, m_Runtime, ProgramDir(), [&nSaves] { ++nSaves; });
    EXPECT_EQ(nSaves, 0);

    ValuesFlowBothWays();
    HistoryHoldsTheWrittenValues();

    // The runtime is killed while monitoring: the set point keeps its value, one error line tells why,
    // the link tells since when, and one line tells when the runtime answers again.
    m_Monitor.Link().SetGrace(std::chrono::milliseconds(300));
    TakeLogTexts();
    runtime.kill();
    ASSERT_TRUE(runtime.waitForFinished(10000));
    ASSERT_TRUE(Eventually([this] { return m_Monitor.Link().FailingSince() != 0; }));
    QThread::msleep(500); // more polls fail meanwhile
    EXPECT_EQ(TakeLogTexts(LOG_ERROR),
              QStringList{"Failed to call 'http://127.0.0.1:18080/soap' WEB Service! (connection refused)"});
    EXPECT_EQ(m_pSetpoint->GetRawValue(), "25");
    EXPECT_EQ(m_pSetpoint->GetQuality(), QUALITY_GOOD);
    runtime.start();
    ASSERT_TRUE(runtime.waitForStarted());
    ASSERT_TRUE(Eventually([this] { return m_Monitor.Link().FailingSince() == 0; }));
    EXPECT_EQ(TakeLogTexts(LOG_INFORMATION).filter(QStringLiteral("answers again")).size(), 1);

    // Stop Monitor in Remote GateWay mode sends nothing: the gateway keeps running.
    StopMonitor(m_Document, m_Runtime);
    m_Runtime.WaitIdle();
    EXPECT_EQ(runtime.state(), QProcess::Running);
    runtime.terminate();
    EXPECT_TRUE(runtime.waitForFinished(10000));
    EXPECT_EQ(runtime.exitCode(), 0);
}

// The sample's BACnet device (Controller, device 1001 at the channel's 127.0.0.1:47809) is a Tessovane
// server that another program hosts; its OPC server (the channel names the local runtime's own port
// 8080, pointed at the peer here) is a second OmbreluxRunTime serving the sample's item names as
// variables. In Local PC mode the tag list shows their values Good, Set Value reaches both, and the npm
// BACnet client reads the values through the runtime's own BACnet server.
TEST_F(EndToEndTest, SampleBacnetAndOpcDevicesLiveInLocalPcMode) {
    ChildProcess host;
    qputenv("TESSOVANE_INTERFACE", "127.0.0.1"); // the host's; the runtime's own server stays on .2
    ASSERT_TRUE(host.Start(QStringLiteral(BACNET_FIELD_HOST), {QStringLiteral("1001"), QStringLiteral("47809")}));
    qputenv("TESSOVANE_INTERFACE", kBacnetServer);
    ASSERT_TRUE(host.ReadUntil("Succeed to Open BACnetIP Server", 10000).contains("Succeed"));

    const QString strPeerProject = QDir(m_Profile.path()).filePath(QStringLiteral("OpcPeer.omx"));
    QFile peerFile(strPeerProject);
    ASSERT_TRUE(peerFile.open(QIODevice::WriteOnly));
    peerFile.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Peer" Port="47808" DeviceID="7" WhichPort="2"><Vars>
  <Tag ID="1" ItemID="Plant/Meter/Energy" RegisterID="0" DataType="7" BacnetType="2" BacnetAddr="1" />
  <Tag ID="2" ItemID="Plant/Occupied" RegisterID="0" DataType="1" BacnetType="5" BacnetAddr="1" />
  <Tag ID="3" ItemID="Plant/Season" RegisterID="0" DataType="2" BacnetType="19" BacnetAddr="1" />
</Vars></Ombre>
)");
    peerFile.close();
    ChildProcess peer;
    ASSERT_TRUE(peer.Start(RuntimeProgramPath(ProgramDir()),
                           {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-bacnet"), strPeerProject}));
    const QByteArray output = peer.ReadUntil("serving on port ", 10000);
    const int nPeerPort = output.mid(output.indexOf("serving on port ") + 16).split('\n').front().toInt();
    ASSERT_GT(nPeerPort, 0) << output.constData();
    const std::string strPeer = "http://127.0.0.1:" + std::to_string(nPeerPort) + "/soap";
    for (const auto& [pszItem, pszValue] : {std::pair{"Plant/Meter/Energy", "1500.25"}, {"Plant/Occupied", "1"},
                                            {"Plant/Season", "3"}}) {
        std::vector<ombrelux::webservice::WrittenItem> replied;
        ASSERT_EQ(ombrelux::webservice::WriteItem(strPeer, pszItem, pszValue, replied), 0);
    }
    {
        std::lock_guard lock(ModelLock());
        CTag* pEnergy = m_Document.Doc().ResolveTagPath(QStringLiteral("OPC.Server.Plant.Energy"));
        ASSERT_NE(pEnergy, nullptr);
        auto* pChannel = static_cast<CNetWorkChannel*>(pEnergy->m_pOwner->GetChannel());
        pChannel->m_nPort = nPeerPort;
    }

    const struct {
        const char* pszTag;
        const char* pszValue;
    } kLive[] = {{"BACnet.Network.Controller.ZoneTemp", "21.5"}, {"BACnet.Network.Controller.Damper", "42"},
                 {"BACnet.Network.Controller.FanCmd", "0"},     {"BACnet.Network.Controller.FanMode", "3"},
                 {"BACnet.Network.Controller.Schedule.Override", "1"},
                 {"BACnet.Network.Controller.Schedule.OccMode", "1"},
                 {"OPC.Server.Plant.Energy", "1500.25"},        {"OPC.Server.Plant.Occupied", "1"},
                 {"OPC.Server.Plant.Season", "3"}};
    std::vector<CTag*> shown;
    for (const auto& live : kLive) {
        CTag* pTag = m_Document.Doc().ResolveTagPath(QString::fromLatin1(live.pszTag));
        ASSERT_NE(pTag, nullptr) << live.pszTag;
        shown.push_back(pTag);
    }
    m_Monitor.SetShownTags(shown);

    g_bLocalMode = 1;
    StartMonitor(m_Document, m_Runtime, ProgramDir(), [this] {
        QString strError;
        m_Document.OnSaveDocument(m_strProject, &strError);
    });
    m_Runtime.WaitIdle();
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(Eventually([&] {
            return shown[i]->GetQuality() == QUALITY_GOOD && shown[i]->GetRawValue() == QLatin1String(kLive[i].pszValue);
        })) << kLive[i].pszTag << " = " << shown[i]->GetRawValue().toStdString() << " (" << shown[i]->GetQuality() << ")";

    // Set Value reaches the BACnet device and the OPC server.
    m_Queue.AddWriteRequest(QStringLiteral("BACnet.Network.Controller.Damper"), QStringLiteral("55.5"));
    EXPECT_TRUE(host.ReadUntil("write 1 1 55.5", 10000).contains("write 1 1 55.5"));
    m_Queue.AddWriteRequest(QStringLiteral("OPC.Server.Plant.Season"), QStringLiteral("2"));
    EXPECT_TRUE(Eventually([&] {
        std::vector<ombrelux::webservice::ItemReading> readings;
        return ombrelux::webservice::ReadItems(strPeer, {"Plant/Season"}, readings) == 0 && readings.size() == 1 &&
               readings[0].value == "2";
    }));
    EXPECT_TRUE(Eventually([&] { return shown[1]->GetRawValue() == QLatin1String("55.5"); }));

    // A BACnet client reads the field values through the runtime's own server: ZoneTemp is analog input
    // 3, Damper analog output 2, the sample's OPC Energy analog value 0.
    EXPECT_EQ(BacnetPeer({"read", "0", "3"}), "21.5");
    EXPECT_TRUE(Eventually([] { return BacnetPeer({"read", "1", "2"}) == QLatin1String("55.5"); }));
    EXPECT_EQ(BacnetPeer({"read", "2", "0"}), "1500.25");

    StopMonitor(m_Document, m_Runtime);
    m_Runtime.WaitIdle();
}

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
