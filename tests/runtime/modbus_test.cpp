// The Modbus RTU driver in the field engine against an independent slave: pymodbus (Debian's, run by
// /usr/bin/python3) on a socat pseudo-terminal pair (modbus_line.h). Each register and data type, the
// swaps, scaling both ways, the requests the spans allow (counted by the slave), writes with 5, 6, 16
// and 22 (and read-modify-write where 22 is refused), an exception answer, a slave that stops answering
// and comes back, garbage on the line, the port pulled and put back.
#include "driver_test_support.h"
#include "four_byte_orders.h"
#include "modbus_driver.h"
#include "modbus_line.h"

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

// Slave 1 (Boiler: registers low first, "2143"), slave 2 (Pump: bytes low first, "12") and slave 3
// (Panel: a bit of each integer type, as the tag dialog makes them: "12" and "3412") on COM1 at 76800
// bit/s, a rate without B constant.
const char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Modbus" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="M" PluginName="ModbusRTUClient" PluginType="2" PollingTime="200">
    <Channels>
      <Channel ID="2" Name="COM1" Port="0" Baud="76800" DataBits="8" Parity="0" Stop="0" Flow="0" TimeOut="400">
        <Devices>
          <Device StationID="1" IntervalDelay="0" WriteDelay="0" WordSwap="0" DWordSwap="4" FloatSwap="4" WordAdjacentSpan="2" WordMaxSpan="32" BitAdjacentSpan="2" BitMaxSpan="64" ID="3" Name="Boiler">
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
          <Device StationID="3" IntervalDelay="0" WriteDelay="0" WordSwap="1" DWordSwap="3" FloatSwap="0" WordAdjacentSpan="2" WordMaxSpan="32" BitAdjacentSpan="2" BitMaxSpan="64" ID="19" Name="Panel">
            <Tags>
              <Tag ID="20" ItemID="Alarm" RegisterID="4" Address="1" EnableSubAddr="1" SubAddress="3" DataType="2" BacnetType="5" BacnetAddr="1" />
              <Tag ID="21" ItemID="Sign" RegisterID="4" Address="2" EnableSubAddr="1" SubAddress="15" DataType="3" BacnetType="5" BacnetAddr="2" />
              <Tag ID="22" ItemID="Door" RegisterID="4" Address="3" EnableSubAddr="1" SubAddress="20" DataType="4" BacnetType="5" BacnetAddr="3" />
              <Tag ID="23" ItemID="Lamp" RegisterID="4" Address="5" EnableSubAddr="1" SubAddress="1" DataType="5" BacnetType="5" BacnetAddr="4" />
            </Tags>
          </Device>
        </Devices>
      </Channel>
    </Channels>
  </Driver>
  <Vars>
    <Tag ID="17" ItemID="$.M.COM1.Boiler.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="10" />
    <Tag ID="18" ItemID="$.M.COM1.Pump.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="11" />
    <Tag ID="24" ItemID="$.M.COM1.Panel.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="12" />
  </Vars>
</Ombre>
)";

// Register images on the wire (addresses from 0): Setpoint 21.5 low register first, Hours 65538 and
// Delta -2 likewise, Energy 21.5 as a Double with its four registers reversed, Fault's register 0x00F0.
// Panel: Alarm's bit 3 in the wire's high byte (0x0801: the value 0x0108), Sign's bit 15 in its low byte
// (0x0080: the value 0x8000), Door's bit 20 (octet 3, first on the wire: 0x1000) and Lamp's bit 1 (octet
// 1, third on the wire: 0x0200), each with other bits set around it.
const char kMap[] = R"({
  "1": {"co": {"0": 1}, "di": {"4": 1}, "ir": {"99": 500},
        "hr": {"199": 0, "200": 16812, "209": 3, "219": 240, "299": 65531, "399": 2, "400": 1,
               "401": 65534, "402": 65535, "499": 0, "500": 0, "501": 32768, "502": 16437}},
  "2": {"hr": {"0": 13330}},
  "3": {"hr": {"0": 2049, "1": 128, "2": 4097, "3": 1, "4": 61423, "5": 512}}
})";

class ModbusTest : public CDriverTest {
protected:
    void SetUp() override {
        CDriverTest::SetUp();
        m_pszJoin = "";
        ASSERT_TRUE(m_Line.Valid());
        RegisterModbusDriver();
        ASSERT_TRUE(m_Line.Plug());
    }
    // Loads the project, starts the slave with the map and the engine on the line.
    void StartProject(const std::string& strProject, const std::string& strMap, const QStringList& slaveOptions = {}) {
        LoadProject(strProject, "modbus.omx");
        ASSERT_TRUE(m_Line.StartSlave(strMap, slaveOptions));
        CSerialPortMap ports;
        ports.Set(1, m_Line.RuntimeEnd().toStdString());
        StartEngine(std::move(ports), 500);
    }
    void Start(const QStringList& slaveOptions = {}) {
        StartProject(kProject, kMap, slaveOptions);
        ASSERT_TRUE(Eventually([&] { return Shows("M.COM1.Pump.Mode", "4660") && Shows("M.COM1.Boiler.Energy", "21.5"); }))
            << Log();
    }
    CModbusLine m_Line;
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
        {"M.COM1.Panel.Alarm", "1"},     {"M.COM1.Panel.Sign", "1"},       {"M.COM1.Panel.Door", "1"},
        {"M.COM1.Panel.Lamp", "1"},
    };
    for (const auto& c : kValues)
        EXPECT_TRUE(Eventually([&] { return Shows(c.pszItem, c.pszValue); }))
            << c.pszItem << " = " << Read(c.pszItem).strValue << " (" << Read(c.pszItem).nQuality << ")";
    // The unmapped register's block was refused and read tag by tag: only its tag is Bad.
    EXPECT_EQ(Read("M.COM1.Boiler.Unmapped").nQuality, QUALITY_BAD);
    EXPECT_TRUE(Logged("exception 2 (illegal data address)"));
    EXPECT_TRUE(Logged("M.COM1 TX") && Logged("M.COM1 RX")); // frames with their bytes

    // One cycle: coils, inputs, input registers and six holding-register blocks of slave 1, one of
    // slave 2, one of slave 3 (eleven requests), the refused block (read whole at the first poll) in its
    // two parts.
    ASSERT_EQ(m_pEngine->Channels().size(), 1u);
    EXPECT_EQ(m_pEngine->Channels()[0]->BlocksPerCycle(), 11u);
    m_Line.Requests();
    const QStringList expected = {"1:0:1",   "2:4:1",   "4:99:1",  "3:199:2", "3:209:1", "3:210:1",
                                  "3:219:1", "3:299:1", "3:399:4", "3:499:4", "3:0:1",   "3:0:6"};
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

// A bit of a Word, Short, DWord or Long tag (the shapes the tag dialog makes) is written alone: a mask
// write to the register, and the byte in it, where the device's order puts the bit; the other bits and
// the value's other register stay. Only 0 and 1 are values of a bit.
TEST_F(ModbusTest, ABitOfEachIntegerTypeIsWrittenAloneAndOnlyAsZeroOrOne) {
    Start();
    m_Line.Requests();
    const struct {
        const char* pszItem;
        int nRegister;      // the register (from 0) that holds the bit
        int nSet, nCleared; // its content with the bit set and cleared
        int nOther, nOtherValue; // the value's other register, untouched (-1: none)
    } kBits[] = {
        {"M.COM1.Panel.Alarm", 0, 0x0801, 0x0001, -1, 0},
        {"M.COM1.Panel.Sign", 1, 0x0080, 0x0000, -1, 0},
        {"M.COM1.Panel.Door", 2, 0x1001, 0x0001, 3, 0x0001},
        {"M.COM1.Panel.Lamp", 5, 0x0200, 0x0000, 4, 0xEFEF},
    };
    for (const auto& c : kBits) {
        EXPECT_TRUE(Write(c.pszItem, "0").Ok()) << c.pszItem;
        EXPECT_EQ(m_Line.Get(3, "hr", c.nRegister), c.nCleared) << c.pszItem;
        EXPECT_TRUE(Eventually([&] { return Shows(c.pszItem, "0"); })) << c.pszItem;
        EXPECT_TRUE(Write(c.pszItem, "1").Ok()) << c.pszItem;
        EXPECT_EQ(m_Line.Get(3, "hr", c.nRegister), c.nSet) << c.pszItem;
        if (c.nOther >= 0) {
            EXPECT_EQ(m_Line.Get(3, "hr", c.nOther), c.nOtherValue) << c.pszItem;
        }
        for (const char* pszValue : {"2", "-1", "0.5", "8"})
            EXPECT_EQ(Write(c.pszItem, pszValue).strResultID, kWriteRange) << c.pszItem << " = " << pszValue;
        EXPECT_EQ(m_Line.Get(3, "hr", c.nRegister), c.nSet) << c.pszItem;
    }
    const QStringList requests = m_Line.Requests();
    for (const char* pszRequest : {"22:0:1", "22:1:1", "22:2:1", "22:5:1"})
        EXPECT_EQ(requests.count(pszRequest), 2) << pszRequest;
    for (const char* pszRequest : {"6:0:1", "6:1:1", "16:2:2", "16:4:2"})
        EXPECT_FALSE(requests.contains(pszRequest)) << pszRequest;
}

// The eight 4-byte orders of the device dialog, each for a DWord, a Long and a Float, read from and
// written to a slave: the registers as the order's label names the value's octets (4 the most
// significant) off the wire, worked out by hand.
TEST_F(ModbusTest, EachFourByteOrderReadsAndWritesAsItsLabelSays) {
    const auto& kOrders = kFourByteOrderCases;
    std::string strDevices, strMap;
    for (int i = 0; i < 8; ++i) {
        const auto& c = kOrders[i];
        const std::string strStation = std::to_string(i + 1), strIndex = std::to_string(i);
        strDevices += "<Device StationID=\"" + strStation + "\" IntervalDelay=\"0\" WriteDelay=\"0\" WordSwap=\"0\" DWordSwap=\"" +
                      strIndex + "\" FloatSwap=\"" + strIndex + "\" Name=\"O" + c.pszOrder +
                      "\"><Tags>"
                      "<Tag ItemID=\"D\" RegisterID=\"4\" Address=\"1\" DataType=\"4\" BacnetType=\"1\" BacnetAddr=\"" + std::to_string(3 * i) + "\"/>"
                      "<Tag ItemID=\"L\" RegisterID=\"4\" Address=\"3\" DataType=\"5\" BacnetType=\"1\" BacnetAddr=\"" + std::to_string(3 * i + 1) + "\"/>"
                      "<Tag ItemID=\"F\" RegisterID=\"4\" Address=\"5\" DataType=\"6\" BacnetType=\"1\" BacnetAddr=\"" + std::to_string(3 * i + 2) + "\"/>"
                      "</Tags></Device>";
        strMap += std::string(i ? "," : "") + "\"" + strStation + "\": {\"hr\": {\"0\": " + std::to_string(c.dword[0]) +
                  ", \"1\": " + std::to_string(c.dword[1]) + ", \"2\": " + std::to_string(c.nLong[0]) +
                  ", \"3\": " + std::to_string(c.nLong[1]) + ", \"4\": " + std::to_string(c.fFloat[0]) +
                  ", \"5\": " + std::to_string(c.fFloat[1]) + "}}";
    }
    StartProject("<Ombre><Driver Name=\"M\" PluginName=\"ModbusRTUClient\" PluginType=\"2\" PollingTime=\"200\">"
                 "<Channels><Channel Name=\"COM1\" Port=\"0\" Baud=\"76800\" DataBits=\"8\" Parity=\"0\" Stop=\"0\" Flow=\"0\" TimeOut=\"400\"><Devices>" +
                     strDevices + "</Devices></Channel></Channels></Driver></Ombre>",
                 "{" + strMap + "}");
    const struct {
        const char* pszTag;
        const char* pszValue;
        int nRegister;
    } kTypes[] = {{"D", "16909060", 0}, {"L", "-19088744", 2}, {"F", "-1234.567", 4}};
    for (int i = 0; i < 8; ++i) {
        const auto& c = kOrders[i];
        const std::uint16_t* const registers[] = {c.dword, c.nLong, c.fFloat};
        for (int t = 0; t < 3; ++t) {
            const std::string strItem = std::string("M.COM1.O") + c.pszOrder + "." + kTypes[t].pszTag;
            EXPECT_TRUE(Eventually([&] { return Shows(strItem, kTypes[t].pszValue); }))
                << strItem << " reads " << Read(strItem).strValue;
            // Written back over cleared registers: the same two registers.
            ASSERT_TRUE(m_Line.Set(i + 1, "hr", kTypes[t].nRegister, 0) && m_Line.Set(i + 1, "hr", kTypes[t].nRegister + 1, 0));
            EXPECT_TRUE(Write(strItem, kTypes[t].pszValue).Ok()) << strItem;
            EXPECT_EQ(m_Line.Get(i + 1, "hr", kTypes[t].nRegister), registers[t][0]) << strItem;
            EXPECT_EQ(m_Line.Get(i + 1, "hr", kTypes[t].nRegister + 1), registers[t][1]) << strItem;
        }
    }
}

// A block holding a register the slave refuses (Unmapped, wire 210, beside Stage at 209) is read whole
// once, then in the parts that answered: the split is remembered, not found again at every poll, and
// the refusal is logged once, not at every poll.
TEST_F(ModbusTest, ARefusedRegisterSplitsItsBlockOnceAndIsLoggedOnce) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Read("M.COM1.Boiler.Unmapped").nQuality == QUALITY_BAD; }));
    m_Line.Requests();
    QStringList seen;
    ASSERT_TRUE(Eventually([&] {
        seen += m_Line.Requests();
        return seen.count("3:210:1") >= 6; // six polls of 200 ms
    }));
    EXPECT_EQ(seen.count("3:209:2"), 0) << seen.join(' ').toStdString();
    EXPECT_GE(seen.count("3:209:1"), 5);
    ASSERT_TRUE(m_Line.Set(1, "hr", 209, 12));
    EXPECT_TRUE(Eventually([&] { return Shows("M.COM1.Boiler.Stage", "12"); }));
    EXPECT_EQ(Read("M.COM1.Boiler.Unmapped").nQuality, QUALITY_BAD);
    int nLogged = 0;
    for (const CFrameEntry& entry : m_Frames.After(0))
        nLogged += entry.strSource == "Error" && entry.strMessage.find("read 4x 211..211: exception 2") != std::string::npos;
    EXPECT_EQ(nLogged, 1) << Log();
    // Tried whole again, rarely: here every 300 ms.
    m_pEngine->Knobs().nSplitRetryMs = 300;
    seen.clear();
    EXPECT_TRUE(Eventually([&] {
        seen += m_Line.Requests();
        return seen.count("3:209:2") >= 2;
    }));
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
    // A Long's bit 1: its register is the second of the two ("3412"), the bit in its high byte.
    EXPECT_TRUE(Write("M.COM1.Panel.Lamp", "0").Ok());
    EXPECT_EQ(m_Line.Get(3, "hr", 5), 0x0000);
    EXPECT_EQ(m_Line.Get(3, "hr", 4), 0xEFEF);
    const QStringList requests = m_Line.Requests();
    EXPECT_EQ(requests.count("22:219:1"), 1); // refused once, not asked again
    EXPECT_EQ(requests.count("6:219:1"), 2);
    EXPECT_EQ(requests.count("3:5:1"), 1);
    EXPECT_EQ(requests.count("6:5:1"), 1);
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
