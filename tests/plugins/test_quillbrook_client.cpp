// The BACnet/IP client library on real sockets against a scripted device, in a network namespace of
// its own (the client binds the BACnet port and broadcasts). The device is two UDP sockets of the test:
// one on the wildcard address for broadcasts, one on 127.0.0.2 for unicast.
#include "private_loopback.h"
#include "quillbrook_client.h"
#include "bacnet_client_codec.h"
#include "bacnet_client_udp.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace quillbrook;
using tessovane::test::OpenUdpSocket;
using tessovane::test::SendDatagram;

namespace {

constexpr uint16_t kPort = 47808;

// What the callbacks saw.
struct Record {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> iAms;
    std::vector<std::string> values;
    std::vector<std::string> messages;

    template <class Pred> bool WaitFor(Pred pred, int ms = 2000) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(ms), pred);
    }
    void Add(std::vector<std::string>& list, std::string text) {
        {
            std::lock_guard<std::mutex> guard(lock);
            list.push_back(std::move(text));
        }
        changed.notify_all();
    }
};
Record g_Record;
std::atomic<bool> g_UninitFromCallback{false};
std::atomic<int> g_UninitResult{-1};

void OnIAm(int, const uint8_t* address, int length, int, int vendor, int, uint32_t device, int maxApdu,
           const char*) {
    char text[96];
    std::snprintf(text, sizeof text, "%u %d.%d.%d.%d:%d len %d apdu %d vendor %d", device, address[0],
                  address[1], address[2], address[3], address[4] << 8 | address[5], length, maxApdu, vendor);
    if (g_UninitFromCallback)
        g_UninitResult = Client::Instance().Uninit() ? 1 : 0;
    g_Record.Add(g_Record.iAms, text);
}

void OnRead(int, uint32_t device, int type, uint32_t instance, int property, int index, int tag,
            const char* value) {
    char text[160];
    std::snprintf(text, sizeof text, "%u %d %u %d [%d] tag %d %s", device, type, instance, property, index,
                  tag, value);
    g_Record.Add(g_Record.values, text);
}

void OnMessage(int, int level, const char* text) {
    g_Record.Add(g_Record.messages, std::to_string(level) + " " + text);
}

Datagram Bytes(std::initializer_list<int> octets) {
    Datagram bytes;
    for (int octet : octets)
        bytes.push_back(static_cast<uint8_t>(octet));
    return bytes;
}

// I-Am of device 1234 (max APDU 1476, vendor 15), as a broadcast from the device.
const Datagram kIAm = Bytes({0x81, 0x0B, 0x00, 0x14, 0x01, 0x00, 0x10, 0x00, 0xC4, 0x02,
                             0x00, 0x04, 0xD2, 0x22, 0x05, 0xC4, 0x91, 0x03, 0x21, 0x0F});

// A ReadProperty-ACK of the list length for the invoke id.
Datagram LengthAck(uint8_t invokeId, uint8_t length = 5) {
    return Bytes({0x81, 0x0A, 0x00, 0x16, 0x01, 0x00, 0x30, invokeId, 0x0C, 0x0C,   0x02,
                  0x00, 0x04, 0xD2, 0x19, 0x4C, 0x29, 0x00, 0x3E,     0x21, length, 0x3F});
}

class QuillbrookClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        bool bound = false;
        m_Broadcast = OpenUdpSocket("0.0.0.0", kPort, bound);
        ASSERT_TRUE(bound);
        m_Unicast = OpenUdpSocket("127.0.0.2", kPort, bound, true);
        ASSERT_TRUE(bound);
        {
            std::lock_guard<std::mutex> guard(g_Record.lock);
            g_Record.iAms.clear();
            g_Record.values.clear();
            g_Record.messages.clear();
        }
        Client& client = Client::Instance();
        client.m_IAm = OnIAm;
        client.m_ReadEx = OnRead;
        client.m_Message = OnMessage;
        ASSERT_TRUE(client.Init("127.0.0.1", 300));
    }
    void TearDown() override {
        Client::Instance().Uninit();
        close(m_Broadcast);
        close(m_Unicast);
    }

    // The next datagram on a socket of the device, or an empty one after the time-out.
    Datagram Receive(int fd, int ms = 1000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return {};
        Datagram data(1500);
        const ssize_t n = recv(fd, data.data(), data.size(), 0);
        data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return data;
    }

    // The device announces itself and the client binds it.
    void Announce() {
        SendDatagram(m_Unicast, kIAm.data(), kIAm.size(), "127.255.255.255", kPort);
        ASSERT_TRUE(g_Record.WaitFor([] { return !g_Record.iAms.empty(); }));
    }

    int m_Broadcast = -1;
    int m_Unicast = -1;
};

TEST_F(QuillbrookClientTest, DiscoversAndReadsADevice) {
    // Who-Is reaches the device as a broadcast, with the range asked for.
    ASSERT_TRUE(Client::Instance().WhoIs(1234, 1234));
    EXPECT_EQ(Receive(m_Broadcast), EncodeWhoIs(1234, 1234));

    // Reading before the device answered fails: its address is not known.
    EXPECT_FALSE(Client::Instance().ReadProperty(1234, 8, 1234, 76, 0));

    Announce();
    EXPECT_EQ(g_Record.iAms.at(0), "1234 127.0.0.2:47808 len 6 apdu 1476 vendor 15");

    // The request goes to the device's own address; the reply comes back to the callback.
    ASSERT_TRUE(Client::Instance().ReadProperty(1234, 8, 1234, 76, 0));
    const Datagram request = Receive(m_Unicast);
    ASSERT_EQ(request.size(), 19u);
    const uint8_t invokeId = request[8];
    EXPECT_EQ(request, EncodeReadProperty(invokeId, 8, 1234, 76, 0));

    // An answer from another address, or with another invoke id, is not taken.
    bool bound = false;
    const int stranger = OpenUdpSocket("127.0.0.3", kPort, bound);
    const Datagram ack = LengthAck(invokeId);
    SendDatagram(stranger, ack.data(), ack.size(), "127.0.0.1", kPort);
    const Datagram other = LengthAck(static_cast<uint8_t>(invokeId + 1));
    SendDatagram(m_Unicast, other.data(), other.size(), "127.0.0.1", kPort);
    SendDatagram(m_Unicast, ack.data(), ack.size(), "127.0.0.1", kPort);
    ASSERT_TRUE(g_Record.WaitFor([] { return !g_Record.values.empty(); }));
    // The same reply again finds no request any more.
    SendDatagram(m_Unicast, ack.data(), ack.size(), "127.0.0.1", kPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(stranger);
    std::lock_guard<std::mutex> guard(g_Record.lock);
    EXPECT_EQ(g_Record.values, std::vector<std::string>{"1234 8 1234 76 [0] tag 2 5"});
}

TEST_F(QuillbrookClientTest, OnlyTheDevicesOwnAnswerToTheRequestIsTaken) {
    Announce();
    ASSERT_TRUE(Client::Instance().ReadProperty(1234, 8, 1234, 76, 0));
    const Datagram request = Receive(m_Unicast);
    ASSERT_EQ(request.size(), 19u);
    const uint8_t id = request[8];
    bool bound = false;
    const int stranger = OpenUdpSocket("127.0.0.3", kPort, bound);
    ASSERT_TRUE(bound);
    Datagram forwarded = Bytes({0x81, 0x04, 0x00, 0x1C, 127, 0, 0, 2, 0xBA, 0xC0});
    const Datagram forged = LengthAck(id, 9);
    forwarded.insert(forwarded.end(), forged.begin() + 4, forged.end());
    Datagram broadcast = LengthAck(id, 7);
    broadcast[1] = 0x0B;
    Datagram otherElement = LengthAck(id, 8);
    otherElement[17] = 0x01; // array index 1 where the length (index 0) was asked for
    struct Case {
        const char* name;
        int from;
        Datagram frame;
    } cases[] = {
        {"forwarded by another station in the device's name", stranger, forwarded},
        {"broadcast rather than unicast", m_Unicast, broadcast},
        {"the value of another element of the array", m_Unicast, otherElement},
        // Error (50) for ReadPropertyMultiple (0E): class property (91 02), unknown-property (91 20).
        {"an error of another service", m_Unicast,
         Bytes({0x81, 0x0A, 0x00, 0x0D, 0x01, 0x00, 0x50, id, 0x0E, 0x91, 0x02, 0x91, 0x20})},
        // The length of device 999 (0C 02 00 03 E7).
        {"the value of another object", m_Unicast,
         Bytes({0x81, 0x0A, 0x00, 0x16, 0x01, 0x00, 0x30, id,   0x0C, 0x0C, 0x02,
                0x00, 0x03, 0xE7, 0x19, 0x4C, 0x29, 0x00, 0x3E, 0x21, 0x06, 0x3F})},
        // Two values (21 05 21 06) for the one element asked for.
        {"two values for one element", m_Unicast,
         Bytes({0x81, 0x0A, 0x00, 0x18, 0x01, 0x00, 0x30, id,   0x0C, 0x0C, 0x02, 0x00,
                0x04, 0xD2, 0x19, 0x4C, 0x29, 0x00, 0x3E, 0x21, 0x05, 0x21, 0x06, 0x3F})},
    };
    for (const Case& c : cases)
        SendDatagram(c.from, c.frame.data(), c.frame.size(), "127.0.0.1", kPort);
    const Datagram ack = LengthAck(id);
    SendDatagram(m_Unicast, ack.data(), ack.size(), "127.0.0.1", kPort);
    EXPECT_TRUE(g_Record.WaitFor([] { return !g_Record.values.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(stranger);
    std::lock_guard<std::mutex> guard(g_Record.lock);
    EXPECT_EQ(g_Record.values, std::vector<std::string>{"1234 8 1234 76 [0] tag 2 5"});
}

// A second station that answers Who-Is for the same device instance (a misconfigured device, a
// router's proxy) neither takes the device over nor makes the client drop the first one's answers.
TEST_F(QuillbrookClientTest, ASecondStationAnnouncingTheDeviceDoesNotTakeItOver) {
    Announce();
    bool bound = false;
    const int second = OpenUdpSocket("127.0.0.3", kPort, bound, true);
    ASSERT_TRUE(bound);
    ASSERT_TRUE(Client::Instance().ReadProperty(1234, 8, 1234, 76, 0));
    const Datagram request = Receive(m_Unicast);
    ASSERT_EQ(request.size(), 19u);
    // The second station announces the device twice while the request is in flight.
    for (int i = 0; i < 2; ++i)
        SendDatagram(second, kIAm.data(), kIAm.size(), "127.255.255.255", kPort);
    ASSERT_TRUE(g_Record.WaitFor([] { return g_Record.iAms.size() == 3; }));
    const Datagram ack = LengthAck(request[8]);
    SendDatagram(m_Unicast, ack.data(), ack.size(), "127.0.0.1", kPort);
    ASSERT_TRUE(g_Record.WaitFor([] { return !g_Record.values.empty(); }));

    // Later requests still go to the first address; the second one's answer is taken as well.
    ASSERT_TRUE(Client::Instance().ReadProperty(1234, 8, 1234, 76, 0));
    const Datagram again = Receive(m_Unicast);
    ASSERT_EQ(again.size(), 19u);
    const Datagram fromSecond = LengthAck(again[8], 6);
    SendDatagram(second, fromSecond.data(), fromSecond.size(), "127.0.0.1", kPort);
    ASSERT_TRUE(g_Record.WaitFor([] { return g_Record.values.size() == 2; }));

    // A request without answer sends the next one to the other announced address.
    ASSERT_TRUE(Client::Instance().ReadProperty(1234, 8, 1234, 76, 0));
    ASSERT_EQ(Receive(m_Unicast).size(), 19u);
    ASSERT_TRUE(g_Record.WaitFor([] {
        for (const std::string& m : g_Record.messages)
            if (m.find("no reply") != std::string::npos)
                return true;
        return false;
    }));
    ASSERT_TRUE(Client::Instance().ReadProperty(1234, 8, 1234, 76, 0));
    EXPECT_EQ(Receive(second).size(), 19u);
    close(second);
    std::lock_guard<std::mutex> guard(g_Record.lock);
    EXPECT_EQ(g_Record.values,
              (std::vector<std::string>{"1234 8 1234 76 [0] tag 2 5", "1234 8 1234 76 [0] tag 2 6"}));
    int duplicates = 0;
    for (const std::string& message : g_Record.messages)
        duplicates += message.find("1 Device 1234 is announced from 127.0.0.2:47808 and from 127.0.0.3:47808") == 0;
    EXPECT_EQ(duplicates, 1);
}

// An I-Am whose UDP source reaches a whole subnet (here the network address of loopback's subnet; a
// socket bound to the broadcast address sends from a station's address) names no station: the device
// is not bound to it and the host hears of it only when the device announces itself from a station.
TEST_F(QuillbrookClientTest, AnIAmFromASubnetAddressBindsNoDevice) {
    bool bound = false;
    const int forger = OpenUdpSocket("127.0.0.0", 47809, bound);
    ASSERT_TRUE(bound);
    SendDatagram(forger, kIAm.data(), kIAm.size(), "127.0.0.1", kPort);
    close(forger);
    // From the device's own address afterwards, on the same socket of the client.
    SendDatagram(m_Unicast, kIAm.data(), kIAm.size(), "127.0.0.1", kPort);
    ASSERT_TRUE(g_Record.WaitFor([] { return !g_Record.iAms.empty(); }));
    std::lock_guard<std::mutex> guard(g_Record.lock);
    EXPECT_EQ(g_Record.iAms, std::vector<std::string>{"1234 127.0.0.2:47808 len 6 apdu 1476 vendor 15"});
}

TEST_F(QuillbrookClientTest, RequestsTimeOutAndInvokeIdsAreNotReusedWhileInFlight) {
    Announce();
    ASSERT_TRUE(Client::Instance().ReadMultiple(1234, "0 3 77 0 3 28"));
    ASSERT_TRUE(Client::Instance().ReadProperty(1234, 0, 3, 85, -1));
    const Datagram first = Receive(m_Unicast), second = Receive(m_Unicast);
    ASSERT_GT(first.size(), 8u);
    ASSERT_GT(second.size(), 8u);
    EXPECT_NE(first[8], second[8]);
    EXPECT_EQ(first, EncodeReadPropertyMultiple(first[8], {{0, 3, 77}, {0, 3, 28}}));

    // Nobody answers: each request is reported as timed out once.
    ASSERT_TRUE(g_Record.WaitFor([] {
        int n = 0;
        for (const std::string& m : g_Record.messages)
            n += m.find("no reply") != std::string::npos;
        return n == 2;
    }));
    EXPECT_FALSE(Client::Instance().ReadMultiple(1234, "0 3"));
}

TEST_F(QuillbrookClientTest, NoCallbackAfterUninit) {
    Announce();
    ASSERT_TRUE(Client::Instance().ReadProperty(1234, 8, 1234, 76, 0));
    const Datagram request = Receive(m_Unicast);
    ASSERT_GT(request.size(), 8u);
    ASSERT_TRUE(Client::Instance().Uninit());
    EXPECT_FALSE(Client::Instance().WhoIs(1, 1));
    EXPECT_FALSE(Client::Instance().ReadProperty(1234, 8, 1234, 76, 0));
    const Datagram ack = LengthAck(request[8]);
    SendDatagram(m_Unicast, ack.data(), ack.size(), "127.0.0.1", kPort);
    SendDatagram(m_Unicast, kIAm.data(), kIAm.size(), "127.255.255.255", kPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard<std::mutex> guard(g_Record.lock);
    EXPECT_TRUE(g_Record.values.empty());
    EXPECT_EQ(g_Record.iAms.size(), 1u);
}

TEST_F(QuillbrookClientTest, UninitFromACallbackIsRefused) {
    g_UninitFromCallback = true;
    Announce();
    g_UninitFromCallback = false;
    EXPECT_EQ(g_UninitResult.load(), 0);
    EXPECT_TRUE(Client::Instance().Uninit());
}

// A host whose message callback takes a lock of its own, which it also holds when it stops the library:
// the library reports Init's outcome without its own lock held, so the two locks never meet in opposite
// orders (ThreadSanitizer reports the potential deadlock otherwise).
std::mutex g_HostLock;
void OnMessageUnderHostLock(int, int, const char*) {
    std::lock_guard<std::mutex> guard(g_HostLock);
}

TEST(QuillbrookClientInit, TheHostIsCalledWithoutTheLibrarysLock) {
    Client& client = Client::Instance();
    client.m_Message = OnMessageUnderHostLock;
    ASSERT_TRUE(client.Init("127.0.0.1", 300));
    {
        std::lock_guard<std::mutex> guard(g_HostLock);
        EXPECT_TRUE(client.Uninit());
    }
    EXPECT_FALSE(client.Init("127.0.0.300", 100));
    client.m_Message = OnMessage;
}

// Both sockets ask for the large receive buffer, so that a burst of broadcasts does not push answers out.
TEST(QuillbrookClientInit, SocketsAskForTheLargeReceiveBuffer) {
    Client& client = Client::Instance();
    ASSERT_TRUE(client.Init("127.0.0.1", 300));
    for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
        const std::vector<int> sizes = tessovane::test::ReceiveBuffersOf(address, kPort);
        ASSERT_EQ(sizes.size(), 1u) << address;
        EXPECT_GE(sizes[0], bacnet_client::kReceiveBufferBytes) << address;
    }
    client.Uninit();
}

TEST(QuillbrookClientInit, BadLocalAddressFails) {
    Client::Instance().m_Message = OnMessage;
    EXPECT_FALSE(Client::Instance().Init("127.0.0.300", 100));
    EXPECT_FALSE(Client::Instance().Init("192.0.2.1", 100)); // not an address of this machine
    EXPECT_FALSE(Client::Instance().WhoIs(1, 1));
}

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
