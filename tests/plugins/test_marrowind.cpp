// The MS/TP client library: the line settings of the real one (the port through the system's serial
// mapping, its address, Max_Master and time limits), and the scripted one's fixture, serial settings and
// answers through the callbacks on its own thread.
#include "marrowind_client.h"
#include "marrowind_sim.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace marrowind;

namespace {

std::mutex g_Lock;
std::condition_variable g_Changed;
std::vector<std::string> g_Events;

void Add(std::string text) {
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        g_Events.push_back(std::move(text));
    }
    g_Changed.notify_all();
}

void OnIAm(int, const uint8_t* address, int length, int, int, int, uint32_t device, int, const char* text) {
    Add("iam " + std::to_string(device) + " len " + std::to_string(length) + " mac " +
        (length ? std::to_string(address[0]) : std::string("-")) + " " + text);
}

void OnRead(int, uint32_t device, int type, uint32_t instance, int property, int index, int tag,
            const char* value) {
    Add("value " + std::to_string(device) + " " + std::to_string(type) + " " + std::to_string(instance) +
        " " + std::to_string(property) + " [" + std::to_string(index) + "] " + std::to_string(tag) + " " +
        value);
}

void OnMessage(int, int level, const char* text) {
    Add("message " + std::to_string(level) + " " + text);
}

std::vector<std::string> WaitForEvents(std::size_t n) {
    std::unique_lock<std::mutex> guard(g_Lock);
    g_Changed.wait_for(guard, std::chrono::seconds(2), [n] { return g_Events.size() >= n; });
    std::vector<std::string> events;
    events.swap(g_Events);
    return events;
}

const char kFixture[] = R"(# two devices on the bus
device 12 05 480 Boiler room controller
object 12 analog-input 1 "Room.1" "Supply temperature"
object 12 multi-state-value 3 "Mode" "Operating mode"
device 13 - 480 Device without address
)";

class MarrowindTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = m_Dir.filePath("bus.fixture").toStdString();
        std::ofstream(path) << kFixture;
        setenv("MARROWIND_FIXTURE", path.c_str(), 1);
        Simulator& sim = Simulator::Instance();
        sim.m_IAm = OnIAm;
        sim.m_ReadEx = OnRead;
        sim.m_Message = OnMessage;
        ASSERT_TRUE(sim.Init("COM2:", 38400, 8, 1, 0, 0, 1000, 127, 10000));
        WaitForEvents(0);
    }
    void TearDown() override {
        Simulator::Instance().Uninit();
        unsetenv("MARROWIND_FIXTURE");
    }
    QTemporaryDir m_Dir;
};

TEST_F(MarrowindTest, AnswersFromTheFixture) {
    Simulator& sim = Simulator::Instance();
    ASSERT_TRUE(sim.WhoIs(12, 12));
    EXPECT_EQ(WaitForEvents(1), std::vector<std::string>{"iam 12 len 1 mac 5 Boiler room controller"});
    ASSERT_TRUE(sim.WhoIs(-1, -1));
    EXPECT_EQ(WaitForEvents(2), (std::vector<std::string>{"iam 12 len 1 mac 5 Boiler room controller",
                                                          "iam 13 len 0 mac - Device without address"}));

    ASSERT_TRUE(sim.ReadProperty(12, 8, 12, 76, 0));
    ASSERT_TRUE(sim.ReadProperty(12, 8, 12, 76, 1));
    ASSERT_TRUE(sim.ReadProperty(12, 8, 12, 76, 2));
    ASSERT_TRUE(sim.ReadMultiple(12, "0 1 77 0 1 28 19 3 77"));
    EXPECT_EQ(WaitForEvents(6), (std::vector<std::string>{
                                    "value 12 8 12 76 [0] 2 2",
                                    "value 12 8 12 76 [1] 12 (analog-input, 1)",
                                    "value 12 8 12 76 [2] 12 (multi-state-value, 3)",
                                    "value 12 0 1 77 [-1] 7 \"Room.1\"",
                                    "value 12 0 1 28 [-1] 7 \"Supply temperature\"",
                                    "value 12 19 3 77 [-1] 7 \"Mode\"",
                                }));

    // Beyond the list, an unknown device, a malformed list.
    ASSERT_TRUE(sim.ReadProperty(12, 8, 12, 76, 3));
    EXPECT_EQ(WaitForEvents(1), std::vector<std::string>{"message 1 Device 12: invalid-array-index 3"});
    EXPECT_FALSE(sim.ReadProperty(99, 8, 99, 76, 0));
    EXPECT_FALSE(sim.ReadMultiple(12, "0 1"));
    EXPECT_EQ(WaitForEvents(2).size(), 2u);
}

TEST_F(MarrowindTest, UninitDropsQueuedAnswersAndRefusesCalls) {
    Simulator& sim = Simulator::Instance();
    for (int i = 0; i < 50; ++i)
        sim.ReadProperty(12, 8, 12, 76, 0);
    ASSERT_TRUE(sim.Uninit());
    std::size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        n = g_Events.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> guard(g_Lock);
    EXPECT_EQ(g_Events.size(), n); // nothing after Uninit returned
    EXPECT_FALSE(sim.WhoIs(12, 12));
}

TEST(MarrowindInit, SerialSettingsAreChecked) {
    Simulator& sim = Simulator::Instance();
    sim.m_Message = OnMessage;
    setenv("MARROWIND_FIXTURE", "/nonexistent/none.fixture", 1); // no fixture: an empty bus
    for (const char* port : {"COM0:", "COM1", "COMx:", "/dev/ttyS0", ""})
        EXPECT_FALSE(sim.Init(port, 9600, 8, 1, 0, 0, 1000, 127, 10000)) << port;
    EXPECT_FALSE(sim.Init(nullptr, 9600, 8, 1, 0, 0, 1000, 127, 10000));
    EXPECT_FALSE(sim.Init("COM1:", 9600, 9, 1, 0, 0, 1000, 127, 10000));
    EXPECT_FALSE(sim.Init("COM1:", 9600, 8, 1, 0, 0, 1000, 128, 10000));
    EXPECT_TRUE(sim.Init("COM1:", 9600, 8, 1, 0, 0, 1000, 127, 10000));
    EXPECT_TRUE(sim.Uninit());
    unsetenv("MARROWIND_FIXTURE");
    WaitForEvents(0);
}

// InitSDK's values and the environment (OMBRELUX_SERIAL_PORTS as serial/ reads it for every program,
// OMBRELUX_MSTP_MAC) become the line's device file and the node's settings, or a reason.
TEST(MarrowindInit, TheLineSettingsComeFromInitSdkAndTheEnvironment) {
    const struct {
        const char* ports; // OMBRELUX_SERIAL_PORTS (null: unset)
        const char* mac;   // OMBRELUX_MSTP_MAC (null: unset)
        const char* port;
        int dataBits, parity, maxMaster, timeoutMs;
        const char* path; // expected device file, or null when refused
        int nMac, nMaxMaster, replyMs;
        const char* error; // a part of the reason
    } kCases[] = {
        {"COM2=/dev/pts/9", nullptr, "COM2:", 8, 0, 127, 1000, "/dev/pts/9", 126, 127, 1000, ""},
        {" com1=/dev/ttyUSB3 ; COM2 = /dev/ttyS1", "5", "COM2:", 8, 0, 3, 100, "/dev/ttyS1", 5, 5, 300, ""},
        {"COM1=/dev/ttyUSB0", "0", "COM1:", 8, 0, 0, 0, "/dev/ttyUSB0", 0, 127, 1000, ""},
        {"", nullptr, "COM1:", 8, 0, 127, 1000, nullptr, 0, 0, 0, "COM1 has no device file"},
        {"COM1=/dev/ttyUSB0", nullptr, "COM2:", 8, 0, 127, 1000, nullptr, 0, 0, 0, "COM2 has no device file"},
        {"COM1=ttyUSB0", nullptr, "COM1:", 8, 0, 127, 1000, nullptr, 0, 0, 0, "OMBRELUX_SERIAL_PORTS"},
        {"COM1=/dev/ttyUSB0", nullptr, "COM1", 8, 0, 127, 1000, nullptr, 0, 0, 0, "COM1: to COM99:"},
        {"COM1=/dev/ttyUSB0", nullptr, "COM100:", 8, 0, 127, 1000, nullptr, 0, 0, 0, "COM1: to COM99:"},
        {"COM1=/dev/ttyUSB0", "128", "COM1:", 8, 0, 127, 1000, nullptr, 0, 0, 0, "no master address"},
        {"COM1=/dev/ttyUSB0", "5x", "COM1:", 8, 0, 127, 1000, nullptr, 0, 0, 0, "no master address"},
        {"COM1=/dev/ttyUSB0", nullptr, "COM1:", 7, 0, 127, 1000, nullptr, 0, 0, 0, "8 data bits"},
        {"COM1=/dev/ttyUSB0", nullptr, "COM1:", 8, 2, 127, 1000, nullptr, 0, 0, 0, "no parity"},
    };
    for (const auto& c : kCases) {
        c.ports ? setenv("OMBRELUX_SERIAL_PORTS", c.ports, 1) : unsetenv("OMBRELUX_SERIAL_PORTS");
        c.mac ? setenv("OMBRELUX_MSTP_MAC", c.mac, 1) : unsetenv("OMBRELUX_MSTP_MAC");
        CMstpClient::CSettings settings;
        std::string error;
        const bool ok = CMstpClient::Settings(c.port, 38400, c.dataBits, 1, c.parity, 0, c.timeoutMs,
                                              c.maxMaster, 10000, settings, error);
        SCOPED_TRACE(std::string(c.ports ? c.ports : "(unset)") + " " + c.port);
        ASSERT_EQ(ok, c.path != nullptr) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(settings.strPath, c.path);
        EXPECT_EQ(settings.config.nMac, c.nMac);
        EXPECT_EQ(settings.config.nMaxMaster, c.nMaxMaster);
        EXPECT_EQ(settings.config.nBaud, 38400u);
        EXPECT_EQ(settings.tReply.count(), c.replyMs);
        EXPECT_EQ(settings.tTokenWait.count(), 10000);
    }
    unsetenv("OMBRELUX_SERIAL_PORTS");
    unsetenv("OMBRELUX_MSTP_MAC");
}

TEST(MarrowindFixture, LinesThatCannotBeReadAreReported) {
    std::vector<SimDevice> devices;
    std::string error;
    ASSERT_TRUE(ParseFixture(kFixture, devices, error)) << error;
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].mac, std::vector<uint8_t>{5});
    EXPECT_TRUE(devices[1].mac.empty());
    ASSERT_EQ(devices[0].objects.size(), 2u);
    EXPECT_EQ(devices[0].objects[1].type, 19);
    EXPECT_EQ(devices[0].objects[0].name, "Room.1");

    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"device 1 0x 480 A", "line 1: device: the MAC is hex octets or -"},
        {"device 4194304 05 480 A", "line 1: device: instance, MAC and max APDU expected"},
        {"device 1 05 480 A\ndevice 1 06 480 B", "line 2: device: defined twice"},
        {"object 1 analog-input 1 \"a\" \"b\"", "line 1: object: no such device"},
        {"device 1 05 480 A\nobject 1 no-such-type 1 \"a\" \"b\"", "line 2: object: unknown object type"},
        {"device 1 05 480 A\nobject 1 analog-input 1 a b",
         "line 2: object: quoted name and description expected"},
        {"sensor 1", "line 1: unknown entry"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseFixture(c.text, devices, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
