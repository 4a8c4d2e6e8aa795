// The BACnet MS/TP driver in the field engine on the simulated RS-485 line (tests/mstp/mstp_bus, paced at
// the baud rate) with our own test device (tests/mstp/mstp_test_device: a master node serving analog
// values; a peer of our own, so these tests prove the driver against our reading of the standard, which
// the line tests of the studio's MS/TP library share). The driver finds the device by Who-Is, polls its
// present values, writes one, marks an object the device lacks Bad, and follows the device when it is
// stopped (killed) and started again; a second master with the runtime's address keeps it off the line.
#include "field_engine.h"
#include "frame_log.h"
#include "mstp_transport.h"
#include "tag_store.h"
#include "write_path.h"

#include "bus_support.h"
#include "child_process.h"

#include "doc.h"
#include "program_folder.h"
#include "tag.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kBaud = 38400;

// Device 1234 on COM1: two analog values it has (present values 1.5 and 3 at start), one it lacks and an
// analog input (it has none).
const char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="MSTP" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="B" PluginName="BACnetMSTP" PluginType="2" PollingTime="200">
    <Channels>
      <Channel ID="2" Name="COM1" Port="0" Baud="38400" DataBits="8" Parity="0" Stop="0" Flow="0" TimeOut="1000">
        <Devices>
          <Device StationID="1234" IntervalDelay="0" WriteDelay="0" WordSwap="0" DWordSwap="0" FloatSwap="0" WordAdjacentSpan="2" WordMaxSpan="32" BitAdjacentSpan="2" BitMaxSpan="64" ID="3" Name="Room">
            <Tags>
              <Tag ID="4" ItemID="Temperature" RegisterID="2" Address="1" DataType="6" BacnetType="0" BacnetAddr="0" />
              <Tag ID="5" ItemID="Setpoint" RegisterID="2" Address="2" DataType="6" BacnetType="2" BacnetAddr="0" />
              <Tag ID="6" ItemID="Missing" RegisterID="2" Address="40" DataType="6" BacnetType="0" BacnetAddr="1" />
              <Tag ID="8" ItemID="Input" RegisterID="0" Address="1" DataType="6" BacnetType="0" BacnetAddr="2" />
            </Tags>
          </Device>
        </Devices>
      </Channel>
    </Channels>
  </Driver>
  <Vars>
    <Tag ID="7" ItemID="$.B.COM1.Room.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="10" />
  </Vars>
</Ombre>
)";

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class MstpFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Folder.isValid());
        ASSERT_TRUE(m_Bus.Start(kBaud, 3));
        SetProgramFolder(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")); // Protocol/BACnetMSTP.xml
        QFile project(m_Folder.filePath(QStringLiteral("mstp.omx")));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write(kProject);
        project.close();
        InitInstanceRegistry();
        QString strError;
        ASSERT_TRUE(m_Doc.OpenProjectFile(project.fileName(), &strError)) << strError.toStdString();
        m_Tags.Load(m_Doc);
        RegisterBacnetMstpDriver();
        setenv("OMBRELUX_MSTP_MAC", "1", 1);
    }
    void TearDown() override {
        m_Writes.SetFieldWriter(nullptr);
        if (m_pEngine)
            m_pEngine->Stop();
        m_Device.Stop(5000);
        m_Bus.Stop();
        unsetenv("OMBRELUX_MSTP_MAC");
    }
    void StartDevice(const std::string& strMac = "5") {
        ASSERT_TRUE(m_Device.Start(QStringLiteral(MSTP_TEST_DEVICE),
                                   {"--line", QString::fromStdString(m_Bus.Path(1)), "--mac",
                                    QString::fromStdString(strMac), "--baud", QString::number(kBaud), "--device",
                                    "1234", "--objects", "3", "--max-master", "8"}));
    }
    void StartEngine() {
        CSerialPortMap ports;
        ports.Set(1, m_Bus.Path(0));
        m_pEngine = std::make_unique<CFieldEngine>(m_Tags, m_Frames, std::move(ports));
        m_pEngine->Knobs().nReopenMs = 300;
        m_pEngine->Knobs().nOfflineRetryMs = 500;
        m_pEngine->Start(m_Doc);
        m_Writes.SetFieldWriter(m_pEngine.get());
    }
    CTagReading Read(const std::string& strItem) {
        CTagReading reading;
        m_Tags.Read(strItem, reading);
        return reading;
    }
    bool Shows(const std::string& strItem, const std::string& strValue, int nQuality = QUALITY_GOOD) {
        const CTagReading reading = Read(strItem);
        return reading.strValue == strValue && reading.nQuality == nQuality;
    }
    bool Logged(const std::string& strText) {
        for (const CFrameEntry& entry : m_Frames.After(0))
            if ((entry.strSource + entry.strMessage).find(strText) != std::string::npos)
                return true;
        return false;
    }
    std::string Log() {
        std::string strLog;
        for (const CFrameEntry& entry : m_Frames.After(0))
            strLog += entry.strSource + ":" + entry.strMessage + "\n";
        return strLog;
    }
    bool Online() {
        return Shows("B.COM1.Room.Temperature", "1.5") && Shows("$.B.COM1.Room.CommStatus", "1");
    }

    QTemporaryDir m_Folder;
    mstp_test::CBusProcess m_Bus;
    ChildProcess m_Device;
    CDoc m_Doc;
    CRuntimeTagStore m_Tags;
    CFrameLog m_Frames;
    CWritePath m_Writes{m_Tags};
    std::unique_ptr<CFieldEngine> m_pEngine;
};

TEST_F(MstpFieldTest, PollsAndWritesTheDevicesPresentValues) {
    StartDevice();
    StartEngine();
    ASSERT_TRUE(Eventually([&] { return Online() && Shows("B.COM1.Room.Setpoint", "3"); })) << Log();
    // An object the device lacks is Bad; the others stay Good.
    EXPECT_EQ(Read("B.COM1.Room.Missing").nQuality, QUALITY_BAD) << Log();
    EXPECT_TRUE(Logged("(analog-value, 40) present-value: unknown-object")) << Log();

    const CWriteResult result = m_Writes.WriteAndWait("B.COM1.Room.Setpoint", "21.5", EWriteSource::WebService, 20s);
    EXPECT_TRUE(result.Ok()) << result.strReason << "\n" << Log();
    EXPECT_TRUE(m_Device.ReadUntil("written 2 21.5", 10000).contains("written 2 21.5"));
    EXPECT_TRUE(Eventually([&] { return Shows("B.COM1.Room.Setpoint", "21.5"); })) << Log();
    // A write the device refuses comes back as the field's refusal.
    const CWriteResult refused = m_Writes.WriteAndWait("B.COM1.Room.Missing", "1", EWriteSource::WebService, 20s);
    EXPECT_FALSE(refused.Ok());
    EXPECT_NE(refused.strReason.find("unknown-object"), std::string::npos) << refused.strReason;
}

// The device's objects of both types go out in one ReadPropertyMultiple per poll.
TEST_F(MstpFieldTest, ObjectsOfEveryTypeShareOneRequest) {
    StartDevice();
    StartEngine();
    ASSERT_TRUE(Eventually([&] { return Online() && Read("B.COM1.Room.Input").nQuality == QUALITY_BAD; })) << Log();
    const auto Requests = [&](const std::string& strText) {
        int n = 0;
        for (const CFrameEntry& entry : m_Frames.After(0))
            n += entry.strSource.ends_with(" TX") && entry.strMessage.find(strText) != std::string::npos;
        return n;
    };
    ASSERT_TRUE(Eventually([&] { return Requests("ReadPropertyMultiple AI 1 and 3 more") >= 3; })) << Log();
    EXPECT_EQ(Requests("ReadPropertyMultiple AV"), 0) << Log();
}

TEST_F(MstpFieldTest, ADeviceStoppedGoesOfflineAndComesBackWhenStartedAgain) {
    StartDevice();
    StartEngine();
    ASSERT_TRUE(Eventually([&] { return Online(); })) << Log();
    m_Device.Signal(SIGKILL); // as a device that loses its power
    m_Device.Stop(5000);
    ASSERT_TRUE(Eventually([&] {
        return Shows("$.B.COM1.Room.CommStatus", "0") && Read("B.COM1.Room.Temperature").nQuality == QUALITY_BAD;
    })) << Log();
    EXPECT_EQ(Read("B.COM1.Room.Temperature").strValue, "1.5"); // the last value stays, Bad
    StartDevice();
    EXPECT_TRUE(Eventually([&] { return Online(); })) << Log();
}

// The line garbles an octet now and then (every 1000th, a bit flipped): an answer that does not come
// through is asked for again within the channel's time-out, so the device never looks offline.
TEST_F(MstpFieldTest, AnswersTheLineLosesAreAskedForAgain) {
    StartDevice();
    StartEngine();
    ASSERT_TRUE(Eventually([&] { return Online(); })) << Log();
    m_Bus.Command("corrupt 1000");
    bool bOffline = false;
    const auto until = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < until) {
        bOffline = bOffline || Shows("$.B.COM1.Room.CommStatus", "0");
        std::this_thread::sleep_for(10ms);
    }
    m_Bus.Command("corrupt 0");
    EXPECT_TRUE(Logged("came through on the line: asked again")) << "the line lost nothing: no test";
    EXPECT_FALSE(bOffline) << Log();
    EXPECT_TRUE(Online());
}

TEST_F(MstpFieldTest, AnotherMasterWithTheRuntimesAddressKeepsItOffTheLine) {
    StartDevice("1");
    ASSERT_TRUE(m_Device.ReadUntil("joined", 20000).contains("joined"));
    StartEngine();
    EXPECT_TRUE(Eventually([&] { return Logged("MS/TP address 1 is used by another node"); })) << Log();
    EXPECT_FALSE(Shows("$.B.COM1.Room.CommStatus", "1"));
}

} // namespace
