// The server on real UDP sockets, driven with raw datagrams that no client library sends: BVLL
// refusals, forwarded and routed requests, truncated and oversized frames, segmented requests, unknown
// services. Each gets its answer or is dropped, and the server keeps serving. Also the start and stop
// of the server: port in use, restart on another port, and a start from inside a callback.
#include "private_loopback.h"
#include "stack_test_support.h"

#include "server_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace tessovane;
using namespace tessovane::test;
using ::testing::ElementsAreArray;

namespace {

constexpr uint16_t kPort = 47808;
constexpr uint32_t kDevice = 77;

// The status texts of the library, and a wait for one of them.
class Messages {
public:
    static Messages& Instance() {
        static Messages messages;
        return messages;
    }
    static void Callback(int level, const char* text) { Instance().Add(level, text); }

    void Add(int level, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.push_back(std::to_string(level) + " " + text);
        m_changed.notify_all();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.clear();
    }
    // Waits (at most 5 s) for a text ending the open: true for success, false for failure or no text.
    bool WaitForOpen() {
        std::unique_lock<std::mutex> lock(m_mutex);
        bool ok = false;
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const std::string& t : m_texts) {
                if (t == "0 Succeed to Open BACnetIP Server.")
                    return ok = true;
                if (t == "1 Failed to Open BACnetIP Server, Please Check UDP Port.")
                    return true;
            }
            return false;
        });
        return ok;
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
};

// A UDP socket of the test, bound with SO_REUSEADDR beside the server's sockets.
class Peer {
public:
    Peer(const char* ip, uint16_t port) : m_fd(OpenUdpSocket(ip, port, m_bound, true)) {}
    ~Peer() { close(m_fd); }
    bool Bound() const { return m_bound; }

    void SendTo(const Bytes& frame, const char* ip = "127.0.0.2", uint16_t port = kPort) {
        SendDatagram(m_fd, frame.data(), frame.size(), ip, port);
    }
    // The next datagram within the wait, skipping the server's own start-up broadcasts.
    std::optional<Bytes> Receive(int waitMs = 1000) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            return std::nullopt;
        Bytes buffer(4096);
        const ssize_t n = recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n < 0)
            return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
    void Drain() {
        while (Receive(50)) {
        }
    }

private:
    bool m_bound = false; // set while m_fd is opened, so it comes first
    int m_fd = -1;
};

// A BVLL frame around an NPDU.
Bytes Bvll(uint8_t function, const Bytes& npdu) {
    const std::size_t length = npdu.size() + 4;
    return Cat({{0x81, function, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, npdu});
}

Bytes LocalNpdu(const Bytes& apdu) {
    return Cat({{0x01, 0x04}, apdu});
}

// The reply frame to a unicast read of analog input 0's present value: Original-Unicast-NPDU, a local
// NPCI and the ReadProperty-ACK of 12.5.
Bytes ReadReply(uint8_t invokeId = 1) {
    return Bvll(0x0A, Cat({{0x01, 0x00, 0x30, invokeId, 0x0C},
                           ContextObjectId(0, 0, 0),
                           {0x19, 0x55, 0x3E, 0x44, 0x41, 0x48, 0x00, 0x00, 0x3F}}));
}

class UdpServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
        theApp.EnableMessageNotify(Messages::Callback);
        theApp.SetObjectSize(0, 2);
        theApp.SetTagHandle(0, 0, 1);
        float value = 12.5f;
        ValueCell cell;
        std::memcpy(&cell, &value, sizeof cell);
        theApp.SetBACnetValue(0, 0, cell);
        Messages::Instance().Clear();
        ASSERT_EQ(theApp.StartServer(kDevice, kPort), 1);
        ASSERT_TRUE(Messages::Instance().WaitForOpen());
    }
    static void TearDownTestSuite() { theApp.StopServer(); }

    void SetUp() override {
        ASSERT_TRUE(client.Bound());
        client.Drain();
    }

    // Sends a frame and gives the one answer (nullopt when none came within the wait).
    std::optional<Bytes> Exchange(const Bytes& frame, int waitMs = 1000) {
        client.SendTo(frame);
        return client.Receive(waitMs);
    }
    // The server still answers a plain read.
    void ExpectServing() {
        const auto reply = Exchange(Bvll(0x0A, LocalNpdu(ReadPropertyRequest(0, 0, 85))));
        ASSERT_TRUE(reply);
        EXPECT_THAT(*reply, ElementsAreArray(ReadReply()));
    }

    Peer client{"127.0.0.3", kPort};
};

TEST_F(UdpServerTest, StartReportsTheAddressesAndTheOpen) {
    const auto texts = Messages::Instance().Texts();
    EXPECT_THAT(texts, ::testing::Contains("0 IP Address: 127.0.0.2"));
    EXPECT_THAT(texts, ::testing::Contains("0 IP Mask: 255.0.0.0"));
    EXPECT_THAT(texts, ::testing::Contains("0 IP Broadcast Address: 127.255.255.255"));
    EXPECT_THAT(texts, ::testing::Contains("0 UDP Port: 0xBAC0 [47808]"));
    EXPECT_EQ(texts.back(), "0 Succeed to Open BACnetIP Server.");
}

TEST_F(UdpServerTest, TableAndForeignDeviceFunctionsAreRefusedWithBvlcResult) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0x01, 0x10}, {0x02, 0x20}, {0x05, 0x30},
                                                 {0x06, 0x40}, {0x08, 0x50}, {0x09, 0x60}};
    for (auto [function, code] : cases) {
        const auto reply = Exchange({0x81, function, 0x00, 0x04});
        ASSERT_TRUE(reply) << int(function);
        EXPECT_THAT(*reply, ElementsAreArray(Bytes{0x81, 0x00, 0x00, 0x06, 0x00, code})) << int(function);
    }
    ExpectServing();
}

// Datagrams from the server's own address and port are dropped (tested on the frame checks), but
// another port of the same host, such as the runtime's own BACnet client, is a station like any other.
TEST_F(UdpServerTest, AnotherPortOfThisHostIsAStation) {
    Peer neighbour("127.0.0.2", kPort + 1);
    ASSERT_TRUE(neighbour.Bound());
    neighbour.SendTo({0x81, 0x05, 0x00, 0x06, 0x00, 0x3C});
    const auto refusal = neighbour.Receive();
    ASSERT_TRUE(refusal);
    EXPECT_THAT(*refusal, ElementsAreArray(Bytes{0x81, 0x00, 0x00, 0x06, 0x00, 0x30}));
    neighbour.SendTo(Bvll(0x0A, LocalNpdu(ReadPropertyRequest(0, 0, 85))));
    const auto reply = neighbour.Receive();
    ASSERT_TRUE(reply);
    EXPECT_THAT(*reply, ElementsAreArray(ReadReply()));
}

TEST_F(UdpServerTest, MalformedFramesAreDroppedAndTheServerKeepsServing) {
    const Bytes rp = LocalNpdu(ReadPropertyRequest(0, 0, 85));
    struct Case {
        const char* name;
        Bytes frame;
    };
    Bytes oversized = Bvll(0x0A, Cat({rp, Bytes(1600, 0)}));
    oversized[2] = 0x06; // a BVLL length of 1700 that matches the datagram
    oversized[3] = 0xA4;
    const Case cases[] = {
        {"not BACnet/IP", Cat({{0x82, 0x0A, 0x00, static_cast<uint8_t>(rp.size() + 4)}, rp})},
        {"empty datagram", {}},
        {"header only", {0x81}},
        {"BVLL length past the datagram",
         Cat({{0x81, 0x0A, 0x00, static_cast<uint8_t>(rp.size() + 10)}, rp})},
        {"BVLL length below the header", {0x81, 0x0A, 0x00, 0x02}},
        {"oversized datagram", oversized},
        {"BVLC-Result", {0x81, 0x00, 0x00, 0x06, 0x00, 0x00}},
        {"unknown function", Bvll(0x0C, rp)},
        {"truncated NPDU", Bvll(0x0A, {0x01})},
        {"truncated confirmed header", Bvll(0x0A, Bytes(rp.begin(), rp.begin() + 4))},
        {"network-layer message", Bvll(0x0B, {0x01, 0x80, 0x00})},
        {"for another network",
         Bvll(0x0A, Cat({{0x01, 0x24, 0x00, 0x05, 0x00, 0xFF}, ReadPropertyRequest(0, 0, 85)}))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Exchange(c.frame, 200)) << c.name;
    ExpectServing();
}

// A burst of requests larger than what one receive takes off the socket, with frames to drop, frames
// refused by the datalink and a broadcast among them, ending with a frame to drop: every request is
// answered once, in the order sent (the answers that the server gathers within a batch and the refusals
// it sends at once alike), and the broadcast is heard.
TEST_F(UdpServerTest, BurstOfRequestsIsAnsweredInOrder) {
    Peer listener("0.0.0.0", kPort);
    ASSERT_TRUE(listener.Bound());
    listener.Drain();
    constexpr int kRequests = 40;
    const Bytes bvlcResult = {0x81, 0x00, 0x00, 0x06, 0x00, 0x00}; // dropped
    const Bytes readTable = {0x81, 0x02, 0x00, 0x04};              // refused with a BVLC-Result
    const Bytes refusal = {0x81, 0x00, 0x00, 0x06, 0x00, 0x20};
    std::vector<Bytes> expected;
    for (int i = 0; i < kRequests; ++i) {
        Bytes request = ReadPropertyRequest(0, 0, 85);
        request[2] = static_cast<uint8_t>(i + 1); // the invoke id
        client.SendTo(Bvll(0x0A, LocalNpdu(request)));
        expected.push_back(ReadReply(static_cast<uint8_t>(i + 1)));
        if (i % 7 == 3)
            client.SendTo(bvlcResult);
        if (i % 9 == 5) {
            client.SendTo(readTable);
            expected.push_back(refusal);
        }
        if (i == 20)
            client.SendTo(Bvll(0x0B, Cat({{0x01, 0x00}, {0x10, 0x08}})), "127.255.255.255");
    }
    client.SendTo(bvlcResult); // the answers gathered before it still go out
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto reply = client.Receive();
        ASSERT_TRUE(reply) << "answer " << i + 1;
        EXPECT_THAT(*reply, ElementsAreArray(expected[i])) << "answer " << i + 1;
    }
    EXPECT_FALSE(client.Receive(200)) << "one answer per request";
    // The listener hears the Who-Is itself and then the server's I-Am.
    bool heard = false;
    for (int i = 0; i < 4 && !heard; ++i)
        if (const auto frame = listener.Receive())
            heard = frame->size() > 11 && (*frame)[1] == 0x0B && (*frame)[10] == 0x10 && (*frame)[11] == 0x00;
    EXPECT_TRUE(heard) << "no I-Am for the Who-Is broadcast";
}

// Junk does not slow the worker down: a burst of N datagrams that are all dropped (by the datalink or
// the network layer) followed by one request gets its answer far within N ms, so the worker takes the
// next datagram at once after each, without a pause per pass.
TEST_F(UdpServerTest, BurstOfJunkIsWorkedThroughWithoutAPausePerDatagram) {
    constexpr int kJunk = 3000;
    const Bytes npdu = LocalNpdu(ReadPropertyRequest(0, 0, 85));
    const Bytes junk[] = {
        {0x81, 0x00, 0x00, 0x06, 0x00, 0x00},                                   // BVLC-Result
        Cat({{0x82, 0x0A, 0x00, static_cast<uint8_t>(npdu.size() + 4)}, npdu}), // not BACnet/IP
        Cat({{0x81, 0x04, 0x00, static_cast<uint8_t>(npdu.size() + 10), 127, 255, 255, 255, 0xBA, 0xC0},
             npdu}),                    // forwarded from a broadcast address
        Bvll(0x0A, {0x01, 0x80, 0x00}), // a network-layer message
    };
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kJunk; ++i)
        client.SendTo(junk[i % std::size(junk)]);
    client.SendTo(Bvll(0x0A, npdu));
    const auto reply = client.Receive(10 * kJunk);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    ASSERT_TRUE(reply) << "no answer after the junk";
    EXPECT_THAT(*reply, ElementsAreArray(ReadReply()));
    EXPECT_LT(elapsed, kJunk / 3) << "ms for " << kJunk << " dropped datagrams and one request";
}

TEST_F(UdpServerTest, ConfirmedRequestsTheServerDoesNotServeGetTheirRefusal) {
    const Bytes rp = ReadPropertyRequest(0, 0, 85);
    struct Case {
        const char* name;
        Bytes apdu;
        Bytes reply;
    };
    const Case cases[] = {
        {"segmented request",
         Cat({{0x0C, 0x05, 0x01, 0x00, 0x04, 0x0C}, Bytes(rp.begin() + 4, rp.end())}),
         {0x71, 0x01, 0x04}},
        {"unknown service", Cat({ConfirmedHeader(6), {0x00}}), {0x60, 0x01, 0x09}},
        {"service choice 40", ConfirmedHeader(40), {0x60, 0x01, 0x09}},
    };
    for (const Case& c : cases) {
        const auto reply = Exchange(Bvll(0x0A, LocalNpdu(c.apdu)));
        ASSERT_TRUE(reply) << c.name;
        EXPECT_THAT(*reply, ElementsAreArray(Bvll(0x0A, Cat({{0x01, 0x00}, c.reply})))) << c.name;
    }
    ExpectServing();
}

TEST_F(UdpServerTest, ForwardedNpduIsAnsweredToItsOriginalSource) {
    Peer original("127.0.0.4", kPort);
    ASSERT_TRUE(original.Bound());
    const Bytes npdu = LocalNpdu(ReadPropertyRequest(0, 0, 85));
    const Bytes forwarded =
        Cat({{0x81, 0x04, 0x00, static_cast<uint8_t>(npdu.size() + 10), 127, 0, 0, 4, 0xBA, 0xC0}, npdu});
    client.SendTo(forwarded);
    const auto reply = original.Receive();
    ASSERT_TRUE(reply);
    EXPECT_THAT(*reply, ElementsAreArray(ReadReply()));
    EXPECT_FALSE(client.Receive(200));

    // One that claims to come from the server itself is dropped.
    Bytes fromSelf = forwarded;
    fromSelf[7] = 2;
    EXPECT_FALSE(Exchange(fromSelf, 200));
    EXPECT_FALSE(original.Receive(200));
}

TEST_F(UdpServerTest, RoutedRequestIsAnsweredBackThroughTheRouter) {
    const Bytes npdu = Cat({{0x01, 0x0C, 0x00, 0x07, 0x01, 0x0A}, ReadPropertyRequest(0, 0, 85)});
    const auto reply = Exchange(Bvll(0x0A, npdu));
    ASSERT_TRUE(reply);
    EXPECT_THAT(*reply,
                ElementsAreArray(Bvll(0x0A, Cat({{0x01, 0x20, 0x00, 0x07, 0x01, 0x0A, 0xFF, 0x30, 0x01, 0x0C},
                                                 ContextObjectId(0, 0, 0),
                                                 {0x19, 0x55, 0x3E, 0x44, 0x41, 0x48, 0x00, 0x00, 0x3F}}))));
}

TEST_F(UdpServerTest, BroadcastWhoIsIsHeardAndAnsweredByBroadcast) {
    Peer listener("0.0.0.0", kPort);
    ASSERT_TRUE(listener.Bound());
    listener.Drain();
    client.SendTo(Bvll(0x0B, Cat({{0x01, 0x00}, {0x10, 0x08}})), "127.255.255.255");
    // The listener hears the Who-Is itself and then the server's I-Am.
    std::optional<Bytes> iAm;
    for (int i = 0; i < 4 && !iAm; ++i) {
        auto frame = listener.Receive();
        if (frame && frame->size() > 10 && (*frame)[1] == 0x0B && (*frame)[11] == 0x00)
            iAm = frame;
    }
    ASSERT_TRUE(iAm);
    EXPECT_THAT(
        Bytes(iAm->begin(), iAm->begin() + 15),
        ElementsAreArray(Cat({{0x81, 0x0B, 0x00, 0x19, 0x01, 0x20, 0xFF, 0xFF, 0x00, 0xFF, 0x10, 0x00, 0xC4},
                              {ObjectIdOctets(8, kDevice)[0], ObjectIdOctets(8, kDevice)[1]}})));
}

// A start or stop from inside a callback on the worker is refused instead of waiting for itself.
std::atomic<int> g_startFromCallback{-1};
std::atomic<int> g_stopFromCallback{-1};
void StartFromCallback(int, const char* text) {
    Messages::Callback(0, text);
    if (std::string(text).rfind("Succeed", 0) == 0 && g_startFromCallback.load() == -1) {
        g_startFromCallback = theApp.StartServer(kDevice, kPort);
        g_stopFromCallback = theApp.StopServer();
    }
}

TEST(ServerControl, PortInUseRestartAndCallbacks) {
    setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
    theApp.EnableMessageNotify(Messages::Callback);

    // Another program holds the port: the open fails, the worker still runs and stops normally.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in any = Address("0.0.0.0", 47900);
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    Messages::Instance().Clear();
    EXPECT_EQ(theApp.StartServer(kDevice, 47900), 1);
    EXPECT_FALSE(Messages::Instance().WaitForOpen());
    EXPECT_EQ(Messages::Instance().Texts().back(),
              "1 Failed to Open BACnetIP Server, Please Check UDP Port.");
    EXPECT_EQ(theApp.StopServer(), 1);
    close(holder);

    // A second start replaces the first: the old port is free again afterwards.
    Messages::Instance().Clear();
    ASSERT_EQ(theApp.StartServer(kDevice, 47901), 1);
    ASSERT_TRUE(Messages::Instance().WaitForOpen());
    Messages::Instance().Clear();
    ASSERT_EQ(theApp.StartServer(kDevice, 47902), 1);
    ASSERT_TRUE(Messages::Instance().WaitForOpen());
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in old = Address("0.0.0.0", 47901);
    EXPECT_EQ(bind(probe, reinterpret_cast<const sockaddr*>(&old), sizeof old), 0) << "old socket still open";
    close(probe);
    EXPECT_EQ(theApp.StopServer(), 1);
    EXPECT_EQ(theApp.StopServer(), 1) << "stop without a server";

    theApp.EnableMessageNotify(StartFromCallback);
    ASSERT_EQ(theApp.StartServer(kDevice, 47903), 1);
    for (int i = 0; i < 500 && g_stopFromCallback.load() == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_startFromCallback.load(), 0);
    EXPECT_EQ(g_stopFromCallback.load(), 0);
    EXPECT_EQ(theApp.StopServer(), 1);
    theApp.EnableMessageNotify(Messages::Callback);
}

// Drops CAP_NET_ADMIN from the calling thread's effective capabilities (capabilities belong to each
// thread, and a thread started from it inherits them).
bool DropNetAdmin() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// The receive buffers of the UDP sockets of this process bound to the port, in octets of data (the
// system reports twice as many, its bookkeeping included).
std::vector<int> ReceiveBuffers(uint16_t port) {
    std::vector<int> sizes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port ||
            getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM)
            continue;
        int counted = 0;
        socklen_t size = sizeof counted;
        getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &counted, &size);
        sizes.push_back(counted / 2);
    }
    return sizes;
}

// Both sockets ask for several MiB, past net.core.rmem_max where the process may; a process without
// CAP_NET_ADMIN gets what the system allows and the open says when that is less.
TEST(ServerControl, ReceiveBuffersAreSeveralMebibytes) {
    setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
    theApp.EnableMessageNotify(Messages::Callback);
    std::ifstream limitFile("/proc/sys/net/core/rmem_max");
    int systemLimit = 0;
    ASSERT_TRUE(limitFile >> systemLimit);
    constexpr int kAsked = BipDatalink::kReceiveBufferBytes;
    ASSERT_GE(kAsked, 4 << 20);
    // Whether this process may pass the limit (CAP_NET_ADMIN of the machine, not of a container's user
    // namespace).
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    const bool mayForce = setsockopt(probe, SOL_SOCKET, SO_RCVBUFFORCE, &kAsked, sizeof kAsked) == 0;
    close(probe);
    const struct {
        const char* name;
        bool dropNetAdmin;
        int expected;
    } cases[] = {
        {"as the test runs", false, mayForce ? kAsked : std::min(kAsked, systemLimit)},
        {"without CAP_NET_ADMIN", true, std::min(kAsked, systemLimit)},
    };
    for (const auto& c : cases) {
        Messages::Instance().Clear();
        bool started = false;
        // The worker is started from a thread of the case's capabilities, and inherits them.
        std::thread starter([&] {
            started = (!c.dropNetAdmin || DropNetAdmin()) && theApp.StartServer(kDevice, 47910) == 1;
        });
        starter.join();
        ASSERT_TRUE(started) << c.name;
        ASSERT_TRUE(Messages::Instance().WaitForOpen()) << c.name;
        EXPECT_THAT(ReceiveBuffers(47910), ElementsAreArray({c.expected, c.expected})) << c.name;
        const auto texts = Messages::Instance().Texts();
        const bool said = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.rfind("0 UDP receive buffer: ", 0) == 0;
        });
        EXPECT_EQ(said, c.expected < kAsked) << c.name;
        EXPECT_EQ(theApp.StopServer(), 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    EnterPrivateLoopback(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
