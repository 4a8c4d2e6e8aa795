// Host threads set values, texts and numbers of states at a high rate while a client on the network
// reads and writes the same objects, and the write callbacks call back into the library. Every request
// must be answered and every stored write told to the host. CI also runs this under ThreadSanitizer.
#include "private_loopback.h"
#include "stack_test_support.h"
#include "test_write_support.h"

#include "server_app.h"
#include "tessovane.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tessovane;
using namespace tessovane::test;

namespace {

constexpr uint16_t kPort = 47808;
constexpr int kSlots = 16;
constexpr int kRequests = 400;

std::atomic<int> g_notified{0};
std::atomic<bool> g_opened{false};

void OnWrite(int type, int instance, int) {
    IP_GetBACnetValue(type, instance); // the host reads back from inside the callback
    g_notified.fetch_add(1);
}

void OnMessage(int level, const char* text) {
    if (level == 0 && std::string(text) == "Succeed to Open BACnetIP Server.")
        g_opened.store(true);
}

// A client on 127.0.0.3 that sends one confirmed request at a time and waits for its answer.
class UdpClient {
public:
    UdpClient() : m_fd(OpenUdpSocket("127.0.0.3", kPort, m_bound)) {}
    ~UdpClient() { close(m_fd); }
    bool Bound() const { return m_bound; }

    // The APDU type octet of the answer to apdu (0 when none came within a second).
    uint8_t Ask(const Bytes& apdu, uint8_t invokeId) {
        Bytes frame = {0x81, 0x0A, 0, static_cast<uint8_t>(apdu.size() + 6), 0x01, 0x04};
        frame.insert(frame.end(), apdu.begin(), apdu.end());
        SendDatagram(m_fd, frame.data(), frame.size(), "127.0.0.2", kPort);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        uint8_t buffer[1600];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            // BVLL (4), NPCI (2), then the APDU: its type and invoke id.
            if (n >= 8 && buffer[7] == invokeId && (buffer[6] & 0xF0) != 0x10)
                return buffer[6];
        }
        return 0;
    }

private:
    bool m_bound = false; // set while m_fd is opened, so it comes first
    int m_fd = -1;
};

Bytes WriteRequest(uint8_t invokeId, uint32_t type, uint32_t instance, const Bytes& value) {
    Bytes out = Cat(
        {ConfirmedHeader(15, invokeId), ContextObjectId(0, type, instance), {0x19, 85}}); // [1] present-value
    out.push_back(0x3E); // the value between opening and closing tag 3
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(0x3F);
    return out;
}

TEST(WriteThreads, HostThreadsAndClientWritesShareTheObjects) {
    setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
    for (int type :
         {OBJECT_ANALOG_OUTPUT, OBJECT_BINARY_OUTPUT, OBJECT_MULTI_STATE_VALUE, OBJECT_BINARY_INPUT}) {
        ASSERT_EQ(IP_SetObjectSize(type, kSlots), 1);
        for (int i = 0; i < kSlots; ++i)
            IP_SetTagHandle(type, i, 1);
    }
    for (int i = 0; i < kSlots; ++i)
        IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_VALUE, i, 4);
    IP_EnableBACnetWriteNotify(OnWrite);
    IP_EnableMessageNotify(OnMessage);
    ASSERT_EQ(IP_StartBACnetServer(91, kPort), 1);
    for (int i = 0; i < 50 && !g_opened.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(g_opened.load());
    g_notified.store(0);

    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 2; ++t) {
        hosts.emplace_back([t, &stop] {
            VARIANT v{};
            for (int n = 0; !stop.load(); ++n) {
                const int i = n % kSlots;
                IP_SetBACnetValue(OBJECT_ANALOG_OUTPUT, i, FloatBits(static_cast<float>(n)));
                IP_SetBACnetValue(OBJECT_BINARY_OUTPUT, i, n & 1);
                IP_SetBACnetValue(OBJECT_BINARY_INPUT, i, n & 1);
                IP_SetBACnetValue(OBJECT_MULTI_STATE_VALUE, i, 1 + n % 2);
                IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_VALUE, i, 2 + (n + t) % 3);
                IP_SetMultiStateText(OBJECT_MULTI_STATE_VALUE, i, 2, (n & 1) ? "Low" : "Standby");
                IP_SetBinaryActiveText(OBJECT_BINARY_OUTPUT, i, (n & 1) ? "On" : "Running");
                IP_SetObjectName(OBJECT_BINARY_INPUT, i, (n & 1) ? "" : "Door Contact");
                IP_SetOutOfService(OBJECT_BINARY_INPUT, i, n & 2);
                IP_GetBACnetValueEx(OBJECT_MULTI_STATE_VALUE, i, &v);
            }
        });
    }

    UdpClient client;
    ASSERT_TRUE(client.Bound());
    int stored = 0;
    int unanswered = 0;
    for (int n = 0; n < kRequests; ++n) {
        const auto id = static_cast<uint8_t>(n % 200 + 1);
        const auto instance = static_cast<uint32_t>(n % kSlots);
        uint8_t answer = 0;
        switch (n % 5) {
        case 0:
            answer = client.Ask(WriteRequest(id, 1, instance, Real(static_cast<float>(n))), id);
            break;
        case 1:
            answer = client.Ask(WriteRequest(id, 4, instance, Enumerated(n & 1)), id);
            break;
        case 2:
            answer = client.Ask(WriteRequest(id, 19, instance, Unsigned(1 + n % 2)), id);
            break;
        case 3:
            answer =
                client.Ask(Cat({ConfirmedHeader(12, id), ContextObjectId(0, 19, instance), {0x19, 110}}), id);
            break; // state-text
        default:
            answer = client.Ask(
                Cat({ConfirmedHeader(14, id), ContextObjectId(0, 4, instance), {0x1E, 0x09, 0x08, 0x1F}}),
                id);
            break;
        }
        if (answer == 0)
            ++unanswered;
        else if (answer == 0x20)
            ++stored;
        else
            EXPECT_TRUE(answer == 0x30 || answer == 0x50) << "answer " << int(answer) << " to request " << n;
    }
    stop.store(true);
    for (std::thread& t : hosts)
        t.join();
    IP_StopBACnetServer();
    IP_EnableBACnetWriteNotify(nullptr);

    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(stored, kRequests * 3 / 5) << "every present-value write is a valid state at any moment";
    EXPECT_EQ(g_notified.load(), stored);
}

} // namespace

int main(int argc, char** argv) {
    EnterPrivateLoopback(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
