// The MS/TP client library: the line settings of the real one (the port through the system's serial
// mapping, its address, Max_Master and time limits), the real one on the simulated RS-485 line (mstp_bus)
// with stations of the test's own, and the scripted one's fixture, serial settings and answers through
// the callbacks on its own thread.
#include "bus_support.h"
#include "marrowind_client.h"
#include "marrowind_sim.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace marrowind;

namespace {

// Held for each access to g_Events, because the callbacks run on the library's thread while the
// test body reads the list on its own.
std::mutex g_Lock;
std::condition_variable g_Changed;
std::vector<std::string> g_Events;

// Notifies after the inner block has released g_Lock, so a woken waiter does not block on it
// straight away.
void Add(std::string text) {
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        g_Events.push_back(std::move(text));
    }
    g_Changed.notify_all();
}

// The address is read only when its length is not zero; a device without one shows as "mac -". The
// octet is printed in decimal, so the fixture's hex 05 becomes "mac 5".
void OnIAm(int, const uint8_t* address, int length, int, int, int, uint32_t device, int, const char* text) {
    Add("iam " + std::to_string(device) + " len " + std::to_string(length) + " mac " +
        (length ? std::to_string(address[0]) : std::string("-")) + " " + text);
}

// The order is device, type, instance, property, index in brackets, tag, value: "value 12 8 12 76
// [0] 2 2" says that element 0 of property 76 of object 8,12 came with tag 2 and value 2.
void OnRead(int, uint32_t device, int type, uint32_t instance, int property, int index, int tag,
            const char* value) {
    Add("value " + std::to_string(device) + " " + std::to_string(type) + " " + std::to_string(instance) +
        " " + std::to_string(property) + " [" + std::to_string(index) + "] " + std::to_string(tag) + " " +
        value);
}

void OnMessage(int, int level, const char* text) {
    Add("message " + std::to_string(level) + " " + text);
}

// Takes everything recorded so far and leaves the list empty, so consecutive calls never see the
// same event twice. After 2 s it returns whatever there is, and the caller's comparison then shows
// what was absent. With n = 0 it returns at once, which the tests use to discard old events.
std::vector<std::string> WaitForEvents(std::size_t n) {
    std::unique_lock<std::mutex> guard(g_Lock);
    g_Changed.wait_for(guard, std::chrono::seconds(2), [n] { return g_Events.size() >= n; });
    std::vector<std::string> events;
    events.swap(g_Events);
    return events;
}

// Device 13 has "-" for its MAC and no objects, which covers the empty address; device 12 has two
// objects of different types, so its object list has a length of 2.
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
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before Init is called.
        std::ofstream(path) << kFixture;
        setenv("MARROWIND_FIXTURE", path.c_str(), 1);
        Simulator& sim = Simulator::Instance();
        // The callbacks are set before Init, so that whatever it reports already finds them in
        // place.
        sim.m_IAm = OnIAm;
        sim.m_ReadEx = OnRead;
        sim.m_Message = OnMessage;
        ASSERT_TRUE(sim.Init("COM2:", 38400, 8, 1, 0, 0, 1000, 127, 10000));
        // Drops what Init reported and what an earlier test left behind, since the tests compare
        // exact lists of events.
        WaitForEvents(0);
    }
    void TearDown() override {
        Simulator::Instance().Uninit();
        unsetenv("MARROWIND_FIXTURE");
    }
    QTemporaryDir m_Dir;
};

// The events are compared in the order of the calls, so this also checks that answers come back in
// request order.
TEST_F(MarrowindTest, AnswersFromTheFixture) {
    Simulator& sim = Simulator::Instance();
    ASSERT_TRUE(sim.WhoIs(12, 12));
    EXPECT_EQ(WaitForEvents(1), std::vector<std::string>{"iam 12 len 1 mac 5 Boiler room controller"});
    ASSERT_TRUE(sim.WhoIs(-1, -1));
    EXPECT_EQ(WaitForEvents(2), (std::vector<std::string>{"iam 12 len 1 mac 5 Boiler room controller",
                                                          "iam 13 len 0 mac - Device without address"}));

    // Index 0 of the object list asks for its length, 2 here; indexes 1 and 2 ask for the elements
    // themselves, in the order of the fixture's lines.
    ASSERT_TRUE(sim.ReadProperty(12, 8, 12, 76, 0));
    ASSERT_TRUE(sim.ReadProperty(12, 8, 12, 76, 1));
    ASSERT_TRUE(sim.ReadProperty(12, 8, 12, 76, 2));
    // The list is read as triples of type, instance and property: (0, 1, 77), (0, 1, 28) and (19,
    // 3, 77). Each triple gives a value event of its own with index -1, so three single reads and
    // this call make the six events awaited below.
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
    // The call was accepted, as the device is known; that index 3 lies past the two elements is
    // reported later through the message callback.
    EXPECT_EQ(WaitForEvents(1), std::vector<std::string>{"message 1 Device 12: invalid-array-index 3"});
    // These two are refused by the return value: no device 99 exists, and "0 1" is not a whole
    // triple.
    EXPECT_FALSE(sim.ReadProperty(99, 8, 99, 76, 0));
    EXPECT_FALSE(sim.ReadMultiple(12, "0 1"));
    EXPECT_EQ(WaitForEvents(2).size(), 2u);
}

// How many of the 50 answers get out before Uninit depends on timing, so the test fixes no number:
// it only requires that the count taken after Uninit returned is still the same 50 ms later.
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

// Runs without the fixture class, so it sets the one callback it needs, and the environment, by
// itself.
TEST(MarrowindInit, SerialSettingsAreChecked) {
    Simulator& sim = Simulator::Instance();
    sim.m_Message = OnMessage;
    setenv("MARROWIND_FIXTURE", "/nonexistent/none.fixture", 1); // no fixture: an empty bus
    // In turn: number zero, no colon, no number, a device path instead of a COM name, and an empty
    // name.
    for (const char* port : {"COM0:", "COM1", "COMx:", "/dev/ttyS0", ""})
        EXPECT_FALSE(sim.Init(port, 9600, 8, 1, 0, 0, 1000, 127, 10000)) << port;
    EXPECT_FALSE(sim.Init(nullptr, 9600, 8, 1, 0, 0, 1000, 127, 10000));
    EXPECT_FALSE(sim.Init("COM1:", 9600, 9, 1, 0, 0, 1000, 127, 10000));
    // 127 is the highest address an MS/TP master can have, so 128 is the first Max_Master value to
    // be refused.
    EXPECT_FALSE(sim.Init("COM1:", 9600, 8, 1, 0, 0, 1000, 128, 10000));
    // The fixture file still does not exist here, so the refusals above are due to the arguments
    // alone.
    EXPECT_TRUE(sim.Init("COM1:", 9600, 8, 1, 0, 0, 1000, 127, 10000));
    EXPECT_TRUE(sim.Uninit());
    unsetenv("MARROWIND_FIXTURE");
    WaitForEvents(0);
}

// InitSDK's values and the environment (OMBRELUX_SERIAL_PORTS as serial/ reads it for every program,
// OMBRELUX_MSTP_MAC) become the line's device file and the node's settings, or a reason.
TEST(MarrowindInit, TheLineSettingsComeFromInitSdkAndTheEnvironment) {
    // In a row that is refused, path is null and the three expected numbers are never compared.
    // The accepted rows show the adjustments: without a MAC the node gets 126; with MAC 5, a
    // Max_Master of 3 is raised to 5 and a time limit of 100 ms to 300; a Max_Master of 0 becomes
    // 127 and a time limit of 0 becomes 1000 ms.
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
        // Both variables are set or removed for every row, so that no row inherits a value from
        // the one before.
        c.ports ? setenv("OMBRELUX_SERIAL_PORTS", c.ports, 1) : unsetenv("OMBRELUX_SERIAL_PORTS");
        c.mac ? setenv("OMBRELUX_MSTP_MAC", c.mac, 1) : unsetenv("OMBRELUX_MSTP_MAC");
        CMstpClient::CSettings settings;
        std::string error;
        const bool ok = CMstpClient::Settings(c.port, 38400, c.dataBits, 1, c.parity, 0, c.timeoutMs,
                                              c.maxMaster, 10000, settings, error);
        // Placed before the first check so that a failure names its row; a null ports pointer must
        // not reach the std::string constructor.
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

// The first half parses the good fixture and checks what the text turns into: hex 05 into one
// octet, "-" into an empty address, and the type name multi-state-value into 19.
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

    // Line numbers count from 1. Instance 4194304 is 2^22, one more than the 22 bits of a BACnet
    // instance number can hold.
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
    // The same devices vector goes into each call. The case "object 1" without a device line
    // follows one that defined device 1 and must still fail, so nothing from an earlier text may
    // count.
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseFixture(c.text, devices, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A station of the test on the simulated line: sends the NPDUs the test gives it, and answers every
// confirmed request with Reply Postponed, keeping its invoke id.
class CStation final : public mstp::IMstpPortUser {
public:
    // The port calls OnRequest from another thread, and that uses m_Lock and m_Changed. Both are
    // declared after m_Port and so are destroyed before it; the port has to be stopped while they
    // still exist.
    ~CStation() override { m_Port.Stop(); }
    bool Start(const std::string& strPath, uint8_t nMac) {
        mstp::CMstpConfig config;
        config.nMac = nMac;
        // Must not be below the highest address in use on the line, which is 6 in these tests; a
        // small limit also keeps the search for further masters short.
        config.nMaxMaster = 8;
        config.nBaud = kLineBaud;
        std::string strReason;
        return m_Port.Start(strPath, config, *this, strReason) == ESerialResult::Ok;
    }
    // True means that the frame was queued, not that it has crossed the line; a caller that
    // depends on the order between stations has to watch QueuedCount.
    bool Send(uint8_t nDestination, std::vector<uint8_t> npdu) {
        mstp::CMstpFrame frame;
        frame.eType = mstp::EFrameType::DataNotExpectingReply;
        frame.nDestination = nDestination;
        frame.data = std::move(npdu);
        return m_Port.Queue(std::move(frame));
    }
    // The invoke id of the first confirmed request that came, or -1 when none came within 10 s.
    int WaitForRequest() {
        std::unique_lock<std::mutex> guard(m_Lock);
        // The id is kept once it is set, so a request that arrived before this call is found
        // without waiting.
        m_Changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_nInvokeId >= 0; });
        return m_nInvokeId;
    }
    mstp::CMstpPort& Port() { return m_Port; }

    static constexpr uint32_t kLineBaud = 115200;

private:
    void OnData(const mstp::CMstpFrame&) override {}
    bool OnRequest(const mstp::CMstpFrame& frame, std::vector<uint8_t>&) override {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            // Only the first request sets the id, so a later one cannot change it under the test;
            // the size check makes sure that octet 4 exists.
            if (m_nInvokeId < 0 && frame.data.size() > 4)
                m_nInvokeId = frame.data[4]; // NPDU header (2), PDU type, max APDU, invoke id
        }
        m_Changed.notify_all();
        return false;
    }
    void OnEvent(mstp::EMstpEvent, uint8_t) override {}
    void OnLineError(int) override {}

    mstp::CMstpPort m_Port;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    // -1 lies outside the range of an octet, so it cannot be mistaken for an invoke id, 0
    // included.
    int m_nInvokeId = -1;
};

// I-Am of device 1234 (max APDU 480, no segmentation, vendor 7) and a ReadProperty acknowledgement of its
// object-list length.
const std::vector<uint8_t> kIAm1234 = {0x01, 0x00, 0x10, 0x00, 0xC4, 0x02, 0x00, 0x04,
                                       0xD2, 0x22, 0x01, 0xE0, 0x91, 0x03, 0x21, 0x07};
// Carries no station address: the sender is known only from the frame around it. That lets two
// stations send answers that differ in nothing but the length.
std::vector<uint8_t> ObjectListLength(uint8_t nInvokeId, uint8_t nLength) {
    return {0x01, 0x00, 0x30, nInvokeId, 0x0C, 0x0C, 0x02, 0x00, 0x04,
            0xD2, 0x19, 0x4C, 0x29, 0x00, 0x3E, 0x21, nLength, 0x3F};
}

class MarrowindLine : public ::testing::Test {
protected:
    void SetUp() override {
        // Three ends of the line: path 0 is the client's, paths 1 and 2 are for the stations a
        // test starts.
        ASSERT_TRUE(m_Bus.Start(CStation::kLineBaud, 3));
        setenv("OMBRELUX_SERIAL_PORTS", ("COM1=" + m_Bus.Path(0)).c_str(), 1);
        // The client's own address on the line, and therefore the destination of the answers the
        // stations send.
        setenv("OMBRELUX_MSTP_MAC", "1", 1);
        unsetenv("MARROWIND_FIXTURE");
        CMstpClient& client = CMstpClient::Instance();
        client.m_IAm = OnIAm;
        client.m_ReadEx = OnRead;
        client.m_Message = OnMessage;
        WaitForEvents(0);
    }
    void TearDown() override {
        // The client lets go of its end before the line is taken down. The stations are locals of
        // the test body and have already stopped by now.
        CMstpClient::Instance().Uninit();
        m_Bus.Stop();
        unsetenv("OMBRELUX_SERIAL_PORTS");
        unsetenv("OMBRELUX_MSTP_MAC");
        WaitForEvents(0);
    }
    // Waits up to 20 s for an event that contains the text; the events seen until then.
    static bool WaitForText(const std::string& text, std::vector<std::string>& seen) {
        std::unique_lock<std::mutex> guard(g_Lock);
        const bool found = g_Changed.wait_for(guard, std::chrono::seconds(20), [&] {
            // Moves the new events into seen, which the caller keeps across calls, so nothing is
            // lost while waiting for one text. The search covers all of seen, so a text found by
            // an earlier call with the same vector is found again at once.
            for (; !g_Events.empty(); g_Events.erase(g_Events.begin()))
                seen.push_back(g_Events.front());
            for (const std::string& event : seen)
                if (event.find(text) != std::string::npos)
                    return true;
            return false;
        });
        return found;
    }
    // One line for each value event, so a second value would make the comparison fail even if the
    // first was right.
    static std::string Values(const std::vector<std::string>& seen) {
        std::string values;
        for (const std::string& event : seen)
            if (event.rfind("value ", 0) == 0)
                values += event + "\n";
        return values;
    }
    mstp_test::CBusProcess m_Bus;
};

// An answer with the request's invoke id from another station than the device's is not the answer: the
// callback gets the device's own, which came after it.
TEST_F(MarrowindLine, AnAnswerFromAnotherStationIsNotTaken) {
    CStation device, other;
    ASSERT_TRUE(device.Start(m_Bus.Path(1), 5));
    ASSERT_TRUE(other.Start(m_Bus.Path(2), 6));
    CMstpClient& client = CMstpClient::Instance();
    // The 3000 ms for a reply have to cover both answers below, as the right one is sent only
    // after the wrong one has left.
    ASSERT_TRUE(client.Init("COM1:", CStation::kLineBaud, 8, 1, 0, 0, 3000, 8, 10000));
    std::vector<std::string> seen;
    // A broadcast sent before the client takes part in the ring could be missed, and nothing would
    // repeat it.
    ASSERT_TRUE(WaitForText("joined the token ring", seen)) << testing::PrintToString(seen);
    ASSERT_TRUE(device.Send(mstp::kBroadcast, kIAm1234));
    // The read below needs this: the I-Am tells the client that device 1234 is at MAC 5.
    ASSERT_TRUE(WaitForText("iam 1234 len 1 mac 5", seen)) << testing::PrintToString(seen);

    ASSERT_TRUE(client.ReadProperty(1234, 8, 1234, 76, 0));
    const int invokeId = device.WaitForRequest();
    ASSERT_GE(invokeId, 0);
    ASSERT_TRUE(other.Send(1, ObjectListLength(static_cast<uint8_t>(invokeId), 99)));
    // Waits up to 10 s (1000 times 10 ms) for the wrong answer to leave its queue. Otherwise the
    // right one could reach the client first, and the test would pass without having tried
    // anything.
    for (int i = 0; i < 1000 && other.Port().QueuedCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(other.Port().QueuedCount(), 0u);
    ASSERT_TRUE(device.Send(1, ObjectListLength(static_cast<uint8_t>(invokeId), 12)));
    ASSERT_TRUE(WaitForText("value ", seen));
    // Had the answer from station 6 been taken, the value would be 99 instead of 12.
    EXPECT_EQ(Values(seen), "value 1234 8 1234 76 [0] 2 12\n");
}

// Host calls from another thread while the library starts and stops on its line again and again: each
// is taken or refused, never racing the node's start or stop (ThreadSanitizer checks the hand-over).
TEST_F(MarrowindLine, HostCallsWhileInitAndUninitRunAreTakenOrRefused) {
    CMstpClient& client = CMstpClient::Instance();
    std::atomic<bool> bDone{false};
    std::thread host([&] {
        // The results are ignored, since either outcome is right depending on where Init or Uninit
        // stands at that moment.
        while (!bDone) {
            client.WhoIs(-1, -1);
            client.ReadProperty(1234, 8, 1234, 76, 0);
            client.ReadMultiple(1234, "0 1 77");
        }
    });
    for (int i = 0; i < 10; ++i) {
        // EXPECT rather than ASSERT: an early return would destroy the host thread before it is
        // joined, which ends the program.
        EXPECT_TRUE(client.Init("COM1:", CStation::kLineBaud, 8, 1, 0, 0, 1000, 8, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(client.Uninit());
        // Once Uninit has returned, a call must be refused even while the other thread keeps
        // calling.
        EXPECT_FALSE(client.WhoIs(-1, -1));
    }
    // The thread uses bDone and client by reference, so it has to be joined before they go out of
    // scope.
    bDone = true;
    host.join();
}

} // namespace
