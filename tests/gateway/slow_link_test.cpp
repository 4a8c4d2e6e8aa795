// The windows' calls over a link with a long round trip, as to a gateway behind a cellular modem or a
// VPN: the download, the history, the settings sheet and the upload's handshake at 300 ms and 1 s, a
// call of the monitor (no canceller) too, and a cancel while the connection is still being made.
//
// The link is a delay line of the test's own, since no traffic shaper is at hand and a relay cannot
// delay the TCP handshake. The program runs in a network namespace of its own with a TUN device dl0
// carrying 10.37.0.1/24. What the kernel sends to the far address 10.37.0.2 comes out of the device;
// the delay line holds each packet for half the round trip and writes it back with its source and
// destination addresses swapped, so that it arrives at the gateway, which listens on 10.37.0.1, from
// 10.37.0.2 (swapping keeps the IP and TCP checksums). Its answers take the same way back. Every
// packet is delayed, the handshake's too. Packets to any other address of the device are dropped.
#include "window_calls.h"

#include "XmlDaServer.h"
#include "frame_log.h"
#include "gateway_role.h"
#include "history_role.h"
#include "tag.h"

#include "../runtime/runtime_test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace ws = ombrelux::webservice;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const char kDevice[] = "dl0";
const char kNear[] = "10.37.0.1"; // the device's own address: the gateway listens here
const char kFar[] = "10.37.0.2";  // where the studio calls; the delay line turns it into kNear
const char kNowhere[] = "10.37.0.3"; // dropped: a gateway that never answers

// Reads the packets of the TUN device, holds each for the one-way delay and writes it back with its
// addresses swapped; packets to any address but kFar (and anything but IPv4) are dropped.
class CDelayLine {
public:
    bool Open() {
        m_nFd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (m_nFd < 0)
            return false;
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, kDevice, IFNAMSIZ - 1);
        if (ioctl(m_nFd, TUNSETIFF, &request) != 0)
            return false;
        inet_pton(AF_INET, kFar, &m_Far);
        m_Thread = std::thread([this] { Run(); });
        return true;
    }
    ~CDelayLine() {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_nFd >= 0)
            close(m_nFd);
    }
    // The round trip of every exchange from now on (half of it each way).
    void SetRoundTrip(std::chrono::milliseconds roundTrip) { m_nOneWayMs = static_cast<int>(roundTrip.count() / 2); }

private:
    struct CHeld {
        Clock::time_point due;
        std::vector<unsigned char> bytes;
    };

    void Run() {
        std::deque<CHeld> held;
        std::vector<unsigned char> buffer(65536);
        while (!m_bStop) {
            int nWait = 50;
            if (!held.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(held.front().due - Clock::now());
                nWait = std::clamp(static_cast<int>(left.count()), 0, 50);
            }
            pollfd ready{m_nFd, POLLIN, 0};
            if (poll(&ready, 1, nWait) > 0) {
                for (;;) {
                    const ssize_t n = read(m_nFd, buffer.data(), buffer.size());
                    if (n <= 0)
                        break;
                    // IPv4 to the far address only; the checksums hold when the two addresses change places.
                    if (n < 20 || (buffer[0] >> 4) != 4 || std::memcmp(&buffer[16], &m_Far, 4) != 0)
                        continue;
                    CHeld packet{Clock::now() + std::chrono::milliseconds(m_nOneWayMs.load()),
                                 std::vector<unsigned char>(buffer.begin(), buffer.begin() + n)};
                    std::swap_ranges(packet.bytes.begin() + 12, packet.bytes.begin() + 16, packet.bytes.begin() + 16);
                    held.push_back(std::move(packet));
                }
            }
            while (!held.empty() && held.front().due <= Clock::now()) {
                const ssize_t nWritten = write(m_nFd, held.front().bytes.data(), held.front().bytes.size());
                (void)nWritten; // a packet the kernel refuses is a lost packet; TCP sends it again
                held.pop_front();
            }
        }
    }

    int m_nFd = -1;
    in_addr m_Far{};
    std::atomic<int> m_nOneWayMs{0};
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

CDelayLine& DelayLine() {
    static CDelayLine line;
    return line;
}

// The gateway and history roles with their web service on kNear.
class Gateway {
public:
    Gateway() : m_Gateway(m_Frames, SampleProject(), kNear, 0) {
        ws::XmlDaHandlers handlers;
        m_Gateway.AddHandlers(handlers, m_Commands);
        m_History.AddHandlers(handlers, m_Commands);
        EXPECT_TRUE(m_Gateway.Start());
        EXPECT_TRUE(m_History.Start());
        m_pServer = std::make_unique<ws::XmlDaServer>(std::move(handlers));
        EXPECT_EQ(m_pServer->Start(kNear, 0), 0);
    }
    ~Gateway() {
        m_pServer->Stop();
        m_History.Stop();
        m_Gateway.Stop();
    }
    std::string Endpoint(const char* pszAddress = kFar) const {
        return std::string("http://") + pszAddress + ":" + std::to_string(m_pServer->Port()) + "/soap";
    }

private:
    CFrameLog m_Frames;
    CCommandTable m_Commands;
    CGatewayRole m_Gateway;
    CHistoryRole m_History;
    std::unique_ptr<ws::XmlDaServer> m_pServer;
};

// Runs the main thread's events until done() holds, at most a minute.
bool ProcessUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + 1min;
    while (!done() && Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

} // namespace

// Every call of the windows runs through a cancellable connect, with the time-outs the studio uses
// (connect 5 s): one connection is made and waited for, however long its handshake takes.
TEST(SlowLink, WindowCallsAnswerAtLongRoundTrips) {
    Gateway gateway;
    const std::string strEndpoint = gateway.Endpoint();
    for (const std::chrono::milliseconds roundTrip : {300ms, 1000ms}) {
        SCOPED_TRACE(std::to_string(roundTrip.count()) + " ms round trip");
        DelayLine().SetRoundTrip(roundTrip);
        CWindowCalls calls;
        std::vector<std::pair<const char*, int>> results;
        auto start = [&](const char* pszWhat, std::function<int(const ws::CallOptions&)> call) {
            calls.Start<int>(ws::CallOptions{}, std::move(call),
                             [&results, pszWhat](int& nResult) { results.emplace_back(pszWhat, nResult); });
        };
        start("download", [strEndpoint](const ws::CallOptions& options) {
            std::string strProject;
            return ws::GetConfigFile(strEndpoint, strProject, options);
        });
        start("history", [strEndpoint](const ws::CallOptions& options) {
            std::vector<ws::HistoryTag> tags;
            return ws::GetBrowseList(strEndpoint, tags, options);
        });
        start("settings", [strEndpoint](const ws::CallOptions& options) {
            std::optional<ws::GatewayClock> clock;
            return ws::GetSystemTime(strEndpoint, clock, options);
        });
        start("handshake", [strEndpoint](const ws::CallOptions& options) {
            ws::FirmwareInfo info;
            return ws::GetFirmWareInfo(strEndpoint, info, options);
        });
        // The monitor's calls have no canceller: the engine's own connect.
        std::future<int> monitor = std::async(std::launch::async, [strEndpoint] {
            ws::FirmwareInfo info;
            return ws::GetFirmWareInfo(strEndpoint, info, ws::CallOptions{});
        });
        const auto started = Clock::now();
        ASSERT_TRUE(ProcessUntil([&] { return results.size() == 4; }));
        for (const auto& [pszWhat, nResult] : results)
            EXPECT_EQ(nResult, 0) << pszWhat;
        EXPECT_EQ(monitor.get(), 0) << "the monitor's call";
        // The link did delay them: the handshake and the request took a round trip each.
        EXPECT_GE(Clock::now() - started, 2 * roundTrip);
    }
    DelayLine().SetRoundTrip(0ms);
}

// A cancel ends a call whose connection is still being made within a moment, and a gateway that
// never answers fails the call at the connect time-out.
TEST(SlowLink, ACallWaitingForItsConnectionEndsOnCancelAndAtTheTimeOut) {
    Gateway gateway;
    const std::string strEndpoint = gateway.Endpoint(kNowhere);
    CWindowCalls calls;
    int nResult = 0;
    calls.Start<int>(
        ws::CallOptions{10min, 10s, 10s},
        [strEndpoint](const ws::CallOptions& options) {
            std::string strProject;
            return ws::GetConfigFile(strEndpoint, strProject, options);
        },
        [&nResult](int& n) { nResult = n; });
    QThread::msleep(300);
    const auto cancelled = Clock::now();
    calls.Cancel();
    EXPECT_LT(Clock::now() - cancelled, 5s) << "the cancel waited for the connection";
    EXPECT_FALSE(calls.IsBusy());

    const auto started = Clock::now();
    std::string strProject;
    EXPECT_NE(ws::GetConfigFile(strEndpoint, strProject,
                                ws::CallOptions{1500ms, 10s, 10s, std::make_shared<ws::CallCanceller>()}),
              0);
    const auto elapsed = Clock::now() - started;
    EXPECT_GE(elapsed, 1400ms);
    EXPECT_LT(elapsed, 20s);
}

// The program starts itself again in a network namespace of its own with the TUN device up, then opens
// the device for the delay line.
int main(int argc, char** argv) {
    if (const char* pszInside = std::getenv("OMBRELUX_SLOW_LINK_NETNS"); !pszInside || std::strcmp(pszInside, "1") != 0) {
        setenv("OMBRELUX_SLOW_LINK_NETNS", "1", 1);
        std::vector<char*> args = {
            const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("sh"), const_cast<char*>("-c"),
            const_cast<char*>("ip link set lo up && ip tuntap add dev dl0 mode tun && "
                              "ip addr add 10.37.0.1/24 dev dl0 && ip link set dl0 up && exec \"$0\" \"$@\"")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("unshare", args.data());
        std::perror("unshare (a private network namespace needs root)");
        return 1;
    }
    if (!DelayLine().Open()) {
        std::perror("the TUN device of the delay line");
        return 1;
    }
    QCoreApplication app(argc, argv);
    InitInstanceRegistry();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
