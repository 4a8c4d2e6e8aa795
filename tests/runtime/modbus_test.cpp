// The Modbus RTU driver in the field engine against an independent slave: pymodbus (Debian's, run by
// /usr/bin/python3) on a socat pseudo-terminal pair (modbus_line.h). Each register and data type, the
// swaps, scaling both ways, the requests the spans allow (counted by the slave), writes with 5, 6, 16
// and 22 (and read-modify-write where 22 is refused), an exception answer, a slave that stops answering
// and comes back, garbage on the line, the port pulled and put back.
#include "field_engine.h"
#include "frame_log.h"
#include "modbus_driver.h"
#include "modbus_line.h"
#include "tag_store.h"
#include "write_path.h"

#include "doc.h"
#include "program_folder.h"
#include "tag.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Slave 1 (Boiler: DWordSwap, FloatSwap) and slave 2 (Pump: WordSwap) on COM1 at 76800 bit/s, a rate
// without B constant.
const char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Modbus" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="M" PluginName="ModbusRTUClient" PluginType="2" PollingTime="200">
    <Channels>
      <Channel ID="2" Name="COM1" Port="0" Baud="76800" DataBits="8" Parity="0" Stop="0" Flow="0" TimeOut="400">
        <Devices>
          <Device StationID="1" IntervalDelay="0" WriteDelay="0" WordSwap="0" DWordSwap="1" FloatSwap="1" WordAdjacentSpan="2" WordMaxSpan="32" BitAdjacentSpan="2" BitMaxSpan="64" ID="3" Name="Boiler">
            <Tags>
              <Tag ID="4" ItemID="Burner" RegisterID="0" Address="1" DataType="1" BacnetType="4" BacnetAddr="0" />
              <Tag ID="5" ItemID="Flame" RegisterID="1" Address="5" DataType="1" BacnetType="3" BacnetAddr="0" />
              <Tag ID="6" ItemID="Supply" RegisterID="3" Address="100" DataType="2" BacnetType="0" BacnetAddr="0" EnableScaling="1">
                <Conversion Bias="0" MinRawRange="0" MaxRawRange="1000" MinEngRange="0" MaxEngRange="100" />
              </Tag>
              <Tag ID="7" ItemID="Setpoint" RegisterID="4" Address="200" DataType="6" BacnetType="1" BacnetAddr="0" />
              <Tag ID="8" ItemID="Stage" RegisterID="4" Address="210" DataType="2" BacnetType="1" BacnetAddr="1" />
              <Tag ID="9" ItemID="Unmapped" RegisterID="4" Address="211" DataType="2" BacnetType="1" BacnetAddr="2" />
              <Tag ID="10" ItemID="Fault" RegisterID="4" Address="220" EnableSubAddr="1" SubAddress="3" DataType="1" BacnetType="5" BacnetAddr="0" />
              <Tag ID="11" ItemID="Speed" RegisterID="4" Address="300" DataType="3" BacnetType="1" BacnetAddr="3" EnableScaling="1">
                <Conversion Bias="1" MinRawRange="0" MaxRawRange="10" MinEngRange="0" MaxEngRange="100" />
              </Tag>
              <Tag ID="12" ItemID="Hours" RegisterID="4" Address="400" DataType="4" BacnetType="1" BacnetAddr="4" />
              <Tag ID="13" ItemID="Delta" RegisterID="4" Address="402" DataType="5" BacnetType="1" BacnetAddr="5" />
              <Tag ID="14" ItemID="Energy" RegisterID="4" Address="500" DataType="7" BacnetType="1" BacnetAddr="6" />
            </Tags>
          </Device>
          <Device StationID="2" IntervalDelay="0" WriteDelay="0" WordSwap="1" DWordSwap="0" FloatSwap="0" WordAdjacentSpan="2" WordMaxSpan="32" BitAdjacentSpan="2" BitMaxSpan="64" ID="15" Name="Pump">
            <Tags>
              <Tag ID="16" ItemID="Mode" RegisterID="4" Address="1" DataType="2" BacnetType="1" BacnetAddr="7" />
            </Tags>
          </Device>
        </Devices>
      </Channel>
    </Channels>
  </Driver>
  <Vars>
    <Tag ID="17" ItemID="$.M.COM1.Boiler.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="10" />
    <Tag ID="18" ItemID="$.M.COM1.Pump.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="11" />
  </Vars>
</Ombre>
)";

// Register images on the wire (addresses from 0): Setpoint 21.5 with FloatSwap, Hours 65538 and Delta -2
// with DWordSwap, Energy 21.5 as a Double with its four registers reversed, Fault's register 0x00F0.
const char kMap[] = R"({
  "1": {"co": {"0": 1}, "di": {"4": 1}, "ir": {"99": 500},
        "hr": {"199": 0, "200": 16812, "209": 3, "219": 240, "299": 65531, "399": 2, "400": 1,
               "401": 65534, "402": 65535, "499": 0, "500": 0, "501": 32768, "502": 16437}},
  "2": {"hr": {"0": 13330}}
})";

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class ModbusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Line.Valid() && m_Folder.isValid());
        SetProgramFolder(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")); // Protocol/ModbusRTUClient.xml
        QFile project(m_Folder.filePath(QStringLiteral("modbus.omx")));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write(kProject);
        project.close();
        InitInstanceRegistry();
        QString strError;
        ASSERT_TRUE(m_Doc.OpenProjectFile(project.fileName(), &strError)) << strError.toStdString();
        m_Tags.Load(m_Doc);
        RegisterModbusDriver();
        ASSERT_TRUE(m_Line.Plug());
    }
    void Start(const QStringList& slaveOptions = {}) {
        ASSERT_TRUE(m_Line.StartSlave(kMap, slaveOptions));
        CSerialPortMap ports;
        ports.Set(1, m_Line.RuntimeEnd().toStdString());
        m_pEngine = std::make_unique<CFieldEngine>(m_Tags, m_Frames, std::move(ports));
        m_pEngine->Knobs().nReopenMs = 300;
        m_pEngine->Knobs().nOfflineRetryMs = 500;
        m_pEngine->Start(m_Doc);
        m_Writes.SetFieldWriter(m_pEngine.get());
        ASSERT_TRUE(Eventually([&] { return Shows("M.COM1.Pump.Mode", "4660") && Shows("M.COM1.Boiler.Energy", "21.5"); }))
            << Log();
    }
    void TearDown() override {
        m_Writes.SetFieldWriter(nullptr);
        if (m_pEngine)
            m_pEngine->Stop();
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
    CWriteResult Write(const std::string& strItem, const std::string& strValue) {
        return m_Writes.WriteAndWait(strItem, strValue, EWriteSource::WebService, 20s);
    }

    CModbusLine m_Line;
    QTemporaryDir m_Folder;
    CDoc m_Doc;
    CRuntimeTagStore m_Tags;
    CFrameLog m_Frames;
    CWritePath m_Writes{m_Tags};
    std::unique_ptr<CFieldEngine> m_pEngine;
};

TEST_F(ModbusTest, ReadsEveryTypeWithSwapsAndScalingInTheFewestRequests) {
    Start();
    const struct {
        const char* pszItem;
        const char* pszValue;
    } kValues[] = {
        {"M.COM1.Boiler.Burner", "1"},   {"M.COM1.Boiler.Flame", "1"},     {"M.COM1.Boiler.Supply", "50"},
        {"M.COM1.Boiler.Setpoint", "21.5"}, {"M.COM1.Boiler.Stage", "3"},  {"M.COM1.Boiler.Fault", "0"},
        {"M.COM1.Boiler.Speed", "-49"},  {"M.COM1.Boiler.Hours", "65538"}, {"M.COM1.Boiler.Delta", "-2"},
        {"M.COM1.Boiler.Energy", "21.5"}, {"M.COM1.Pump.Mode", "4660"},    {"$.M.COM1.Boiler.CommStatus", "1"},
    };
    for (const auto& c : kValues)
        EXPECT_TRUE(Eventually([&] { return Shows(c.pszItem, c.pszValue); }))
            << c.pszItem << " = " << Read(c.pszItem).strValue << " (" << Read(c.pszItem).nQuality << ")";
    // The unmapped register's block was refused and read tag by tag: only its tag is Bad.
    EXPECT_EQ(Read("M.COM1.Boiler.Unmapped").nQuality, QUALITY_BAD);
    EXPECT_TRUE(Logged("exception 2 (illegal data address)"));
    EXPECT_TRUE(Logged("M.COM1 TX") && Logged("M.COM1 RX")); // frames with their bytes

    // One cycle: coils, inputs, input registers and six holding-register blocks of slave 1, one of
    // slave 2 (ten requests), plus the refused block's two single reads.
    ASSERT_EQ(m_pEngine->Channels().size(), 1u);
    EXPECT_EQ(m_pEngine->Channels()[0]->BlocksPerCycle(), 10u);
    m_Line.Requests();
    const QStringList expected = {"1:0:1",   "2:4:1",   "4:99:1",  "3:199:2", "3:209:2", "3:209:1", "3:210:1",
                                  "3:219:1", "3:299:1", "3:399:4", "3:499:4", "3:0:1"};
    QStringList seen;
    Eventually([&] {
        seen += m_Line.Requests();
        return std::all_of(expected.begin(), expected.end(), [&](const QString& r) { return seen.contains(r); });
    });
    for (const QString& strRequest : seen)
        EXPECT_TRUE(expected.contains(strRequest)) << strRequest.toStdString();
    for (const QString& strRequest : expected)
        EXPECT_TRUE(seen.contains(strRequest)) << strRequest.toStdString();
}

TEST_F(ModbusTest, WritesEachWayAndTheRefusals) {
    Start();
    EXPECT_TRUE(Write("M.COM1.Boiler.Stage", "77").Ok());
    EXPECT_EQ(m_Line.Get(1, "hr", 209), 77);
    EXPECT_TRUE(Write("M.COM1.Boiler.Setpoint", "30.5").Ok()); // 0x41F40000, registers swapped
    EXPECT_EQ(m_Line.Get(1, "hr", 199), 0);
    EXPECT_EQ(m_Line.Get(1, "hr", 200), 0x41F4);
    EXPECT_TRUE(Write("M.COM1.Boiler.Burner", "0").Ok());
    EXPECT_EQ(m_Line.Get(1, "co", 0), 0);
    EXPECT_TRUE(Write("M.COM1.Boiler.Speed", "21").Ok()); // (21 - 1) / 10
    EXPECT_EQ(m_Line.Get(1, "hr", 299), 2);
    EXPECT_TRUE(Write("M.COM1.Boiler.Fault", "1").Ok()); // bit 3 set, the other bits kept
    EXPECT_EQ(m_Line.Get(1, "hr", 219), 0xF8);
    EXPECT_TRUE(Write("M.COM1.Pump.Mode", "1").Ok()); // WordSwap: 0x0100 on the wire
    EXPECT_EQ(m_Line.Get(2, "hr", 0), 0x0100);
    const QStringList requests = m_Line.Requests();
    for (const char* pszFunction : {"6:209:1", "16:199:2", "5:0:1", "22:219:1"})
        EXPECT_TRUE(requests.contains(pszFunction)) << pszFunction;
    EXPECT_TRUE(Eventually([&] { return Shows("M.COM1.Boiler.Setpoint", "30.5"); }));

    EXPECT_EQ(Write("M.COM1.Boiler.Supply", "20").strResultID, kWriteReadOnly);
    EXPECT_EQ(Write("M.COM1.Boiler.Stage", "-1").strResultID, kWriteRange);
    const CWriteResult refused = Write("M.COM1.Boiler.Unmapped", "1");
    EXPECT_EQ(refused.strResultID, kWriteFailed);
    EXPECT_EQ(refused.strReason, "illegal address");
}

// The frame log shows the field traffic as a protocol analyser would: one line for the request and one
// for its answer, each with all its bytes (the CRC too).
TEST_F(ModbusTest, TheFrameLogShowsEachRequestAndAnswerWithItsBytes) {
    Start();
    const std::int64_t nFrom = m_Frames.Count();
    ASSERT_TRUE(Write("M.COM1.Boiler.Stage", "77").Ok());
    int nRequests = 0, nAnswers = 0;
    for (const CFrameEntry& entry : m_Frames.After(static_cast<int>(nFrom))) {
        // Function 6, register 0xD1 (Address 210), value 0x4D, CRC 0xC619; the slave echoes it.
        if (entry.strMessage.find(": 01 06 00 D1 00 4D 19 C6") == std::string::npos)
            continue;
        EXPECT_EQ(entry.strMessage, " M.COM1.Boiler write 4x 210: 01 06 00 D1 00 4D 19 C6");
        nRequests += entry.strSource == "M.COM1 TX";
        nAnswers += entry.strSource == "M.COM1 RX";
    }
    EXPECT_EQ(nRequests, 1) << Log();
    EXPECT_EQ(nAnswers, 1) << Log();
}

TEST_F(ModbusTest, ABitWithoutMaskWriteIsReadChangedAndWrittenBack) {
    Start({QStringLiteral("--no-mask-write")});
    m_Line.Requests();
    EXPECT_TRUE(Write("M.COM1.Boiler.Fault", "1").Ok());
    EXPECT_EQ(m_Line.Get(1, "hr", 219), 0xF8);
    ASSERT_TRUE(m_Line.Set(1, "hr", 219, 0xFFFF));
    EXPECT_TRUE(Write("M.COM1.Boiler.Fault", "0").Ok());
    EXPECT_EQ(m_Line.Get(1, "hr", 219), 0xFFF7);
    const QStringList requests = m_Line.Requests();
    EXPECT_EQ(requests.count("22:219:1"), 1); // refused once, not asked again
    EXPECT_EQ(requests.count("6:219:1"), 2);
    EXPECT_TRUE(Logged("exception 1 (illegal function)"));
}

TEST_F(ModbusTest, ASilentSlaveGoesOfflineAndComesBack) {
    Start();
    ASSERT_EQ(m_Line.Command("mute 1"), "OK");
    ASSERT_TRUE(Eventually([&] { return Shows("$.M.COM1.Boiler.CommStatus", "0"); })) << Log();
    EXPECT_TRUE(Shows("M.COM1.Boiler.Stage", "3", QUALITY_BAD)); // the last value, not current
    EXPECT_TRUE(Shows("$.M.COM1.Pump.CommStatus", "1"));
    ASSERT_TRUE(m_Line.Set(2, "hr", 0, 0x0200));
    EXPECT_TRUE(Eventually([&] { return Shows("M.COM1.Pump.Mode", "2"); })); // the other slave goes on
    ASSERT_EQ(m_Line.Command("unmute 1"), "OK");
    EXPECT_TRUE(Eventually([&] { return Shows("$.M.COM1.Boiler.CommStatus", "1"); }));
    EXPECT_TRUE(Eventually([&] { return Shows("M.COM1.Boiler.Stage", "3"); }));
}

TEST_F(ModbusTest, GarbageOnTheLineIsSurvived) {
    Start();
    // Bytes from nowhere on the slave's side of the line, while the runtime polls, until some of them
    // came while the runtime waited for an answer (garbage between two polls is flushed unseen, so how
    // many it takes depends on the machine's timing).
    const int nFd = open(m_Line.SlaveEnd().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(nFd, 0);
    const bool bSeen = Eventually([&] {
        const unsigned char kGarbage[] = {0x01, 0x03, 0x04, 0xde, 0xad, 0xbe, 0xef, 0x00, 0x00, 0x55};
        if (write(nFd, kGarbage, sizeof kGarbage) != static_cast<ssize_t>(sizeof kGarbage))
            return false;
        std::this_thread::sleep_for(10ms);
        return Logged("garbled answer") || Logged("does not fit");
    });
    close(nFd);
    EXPECT_TRUE(bSeen) << Log();
    ASSERT_TRUE(m_Line.Set(1, "hr", 209, 9));
    EXPECT_TRUE(Eventually([&] { return Shows("M.COM1.Boiler.Stage", "9") && Shows("M.COM1.Pump.Mode", "4660"); }))
        << Log();
}

// A line whose output is held (as CTS holds it with flow control; here XOFF on the runtime's side of the
// pair) takes none of the requests: they fail at once instead of holding the channel in a write, its
// devices go offline, and once the line is let go they are read again.
TEST_F(ModbusTest, ALineThatTakesNoBytesFailsTheRequestsInsteadOfHoldingTheChannel) {
    Start();
    const int nFd = open(m_Line.RuntimeEnd().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (nFd < 0)
        GTEST_SKIP() << "the line is the runtime's alone (exclusive mode): holding it needs root";
    ASSERT_EQ(ioctl(nFd, TCXONC, TCOOFF), 0);
    const bool bOffline = Eventually([&] {
        return Shows("$.M.COM1.Boiler.CommStatus", "0") && Shows("$.M.COM1.Pump.CommStatus", "0");
    });
    ioctl(nFd, TCXONC, TCOON); // let a write that still waits go, so that the engine can stop
    close(nFd);
    EXPECT_TRUE(bOffline) << Log();
    EXPECT_TRUE(Eventually([&] {
        return Shows("$.M.COM1.Boiler.CommStatus", "1") && Shows("M.COM1.Pump.Mode", "4660");
    })) << Log();
}

TEST_F(ModbusTest, APulledPortIsOpenedAgainWhenItIsBack) {
    Start();
    m_Line.StopSlave();
    m_Line.Unplug();
    ASSERT_TRUE(Eventually([&] {
        return Shows("$.M.COM1.Boiler.CommStatus", "0") && Shows("$.M.COM1.Pump.CommStatus", "0");
    })) << Log();
    EXPECT_EQ(Read("M.COM1.Pump.Mode").nQuality, QUALITY_BAD);
    EXPECT_EQ(Write("M.COM1.Pump.Mode", "1").strResultID, kWriteFailed);
    ASSERT_TRUE(m_Line.Plug());
    ASSERT_TRUE(m_Line.StartSlave(kMap));
    EXPECT_TRUE(Eventually([&] {
        return Shows("$.M.COM1.Boiler.CommStatus", "1") && Shows("M.COM1.Pump.Mode", "4660");
    })) << Log();
    EXPECT_TRUE(Logged("missing") || Logged("port lost")) << Log();
}

// A write whose caller stopped waiting before it was sent never reaches the slave afterwards: a slow
// slave keeps the line busy while web-service writes with a short limit queue behind its polls.
TEST_F(ModbusTest, AWriteNotSentInTimeNeverReachesTheSlave) {
    Start();
    ASSERT_EQ(m_Line.Command("delay 250"), "OK");
    std::vector<int> notSent;
    for (int nValue = 5; nValue < 10; ++nValue) {
        const CWriteResult result =
            m_Writes.WriteAndWait("M.COM1.Pump.Mode", std::to_string(nValue), EWriteSource::WebService, 50ms);
        ASSERT_EQ(result.strResultID, kWriteTimedOut);
        if (result.strReason != kWriteMayBeTaken)
            notSent.push_back(nValue);
        else
            notSent.clear(); // on the wire: the slave may take it, and those before it were never sent
    }
    ASSERT_FALSE(notSent.empty()) << "the line was never busy";
    ASSERT_EQ(m_Line.Command("delay 0"), "OK");
    // Polls after the last write was given up: what the slave holds is no write given up unsent.
    const int nSeen = static_cast<int>(m_Frames.Count());
    ASSERT_TRUE(Eventually([&] { return m_Frames.Count() > nSeen + 30; }));
    const int nHeld = m_Line.Get(2, "hr", 0);
    for (int nValue : notSent)
        EXPECT_NE(nHeld, nValue << 8) << Log(); // Pump: WordSwap
}

} // namespace
