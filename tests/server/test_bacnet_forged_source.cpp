// The server on a veth pair of a network namespace of the test's own: frames written straight onto the
// far end carry a forged IPv4 source, and everything the server sends back onto the link is captured
// there. A request or a refused BVLL function whose UDP source is the subnet's broadcast address draws
// nothing, while the same request from a station is answered. A second veth pair, whose address comes
// after the server started, is the host's other interface: a request whose UDP source or forwarded
// original source is that subnet's broadcast or network address draws nothing onto it.
#include "private_loopback.h"
#include "stack_test_support.h"

#include "server_app.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace tessovane;
using namespace tessovane::test;

namespace {

constexpr uint16_t kPort = 47808;
constexpr const char* kServerIp = "10.38.0.1"; // on fs0, a /24
constexpr const char* kStationIp = "10.38.0.7"; // a station behind fs1 (a static neighbour of fs0)

uint32_t Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

bool ReadMac(const char* device, uint8_t mac[6]) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, device, IFNAMSIZ - 1);
    const bool ok = ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    close(fd);
    std::memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    return ok;
}

uint16_t HeaderChecksum(const uint8_t* header, std::size_t length) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 2)
        sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The far end of a link: writes Ethernet frames onto farEnd (fs1, so they arrive on the server's fs0)
// and reads what arrives there from the server.
class Link {
public:
    explicit Link(const char* serverEnd = "fs0", const char* farEnd = "fs1")
        : m_fd(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_IP))) {
        ReadMac(serverEnd, m_serverMac);
        ReadMac(farEnd, m_ownMac);
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_IP);
        at.sll_ifindex = static_cast<int>(if_nametoindex(farEnd));
        m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        m_ifindex = at.sll_ifindex;
    }
    ~Link() { close(m_fd); }
    bool Ready() const { return m_bound; }

    // A UDP datagram from source:kPort to the server, as an Ethernet frame onto the link.
    void SendFrom(const char* source, const Bytes& payload) {
        Bytes frame(14 + 20 + 8);
        std::memcpy(frame.data(), m_serverMac, 6);
        std::memcpy(frame.data() + 6, m_ownMac, 6);
        frame[12] = 0x08;
        uint8_t* ip = frame.data() + 14;
        const std::size_t total = 20 + 8 + payload.size();
        ip[0] = 0x45;
        ip[2] = static_cast<uint8_t>(total >> 8);
        ip[3] = static_cast<uint8_t>(total);
        ip[8] = 64;
        ip[9] = IPPROTO_UDP;
        const uint32_t from = Ip(source), to = Ip(kServerIp);
        std::memcpy(ip + 12, &from, 4);
        std::memcpy(ip + 16, &to, 4);
        const uint16_t checksum = HeaderChecksum(ip, 20);
        ip[10] = static_cast<uint8_t>(checksum >> 8);
        ip[11] = static_cast<uint8_t>(checksum);
        uint8_t* udp = ip + 20;
        udp[0] = udp[2] = kPort >> 8; // source and destination port 47808; checksum 0: none
        udp[1] = udp[3] = kPort & 0xFF;
        udp[4] = static_cast<uint8_t>((8 + payload.size()) >> 8);
        udp[5] = static_cast<uint8_t>(8 + payload.size());
        frame.insert(frame.end(), payload.begin(), payload.end());
        sockaddr_ll to_link{};
        to_link.sll_family = AF_PACKET;
        to_link.sll_ifindex = m_ifindex;
        to_link.sll_halen = 6;
        std::memcpy(to_link.sll_addr, m_serverMac, 6);
        sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to_link), sizeof to_link);
    }

    // The IPv4 destinations of the UDP datagrams that the server sent onto the link within waitMs.
    std::vector<std::string> ServerDatagrams(int waitMs) {
        std::vector<std::string> destinations;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return destinations;
            uint8_t frame[2048];
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                recvfrom(m_fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 34 || from.sll_pkttype == PACKET_OUTGOING)
                continue; // too short, or a frame of the test itself
            const uint8_t* ip = frame + 14;
            uint32_t source = 0;
            std::memcpy(&source, ip + 12, 4);
            if (ip[9] != IPPROTO_UDP || source != Ip(kServerIp))
                continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, ip + 16, text, sizeof text);
            destinations.emplace_back(text);
        }
    }

private:
    int m_fd;
    bool m_bound = false;
    int m_ifindex = 0;
    uint8_t m_serverMac[6] = {};
    uint8_t m_ownMac[6] = {};
};

class ForgedSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        uint8_t farMac[6] = {};
        const bool linked =
            std::system("ip link add fs0 type veth peer name fs1 && ip addr add 10.38.0.1/24 dev fs0 && "
                        "ip link set fs0 up && ip link set fs1 up && "
                        "echo 0 > /proc/sys/net/ipv4/conf/all/rp_filter && "
                        "echo 0 > /proc/sys/net/ipv4/conf/fs0/rp_filter") == 0 &&
            ReadMac("fs1", farMac);
        ASSERT_TRUE(linked) << "the veth pair could not be set up";
        char neighbour[160];
        std::snprintf(neighbour, sizeof neighbour,
                      "ip neigh add %s lladdr %02x:%02x:%02x:%02x:%02x:%02x dev fs0", kStationIp, farMac[0],
                      farMac[1], farMac[2], farMac[3], farMac[4], farMac[5]);
        ASSERT_EQ(std::system(neighbour), 0);
        setenv("TESSOVANE_INTERFACE", "fs0", 1);
        theApp.SetObjectSize(0, 1);
        theApp.SetTagHandle(0, 0, 1);
        ASSERT_EQ(theApp.StartServer(5, kPort), 1);
    }
    static void TearDownTestSuite() { theApp.StopServer(); }

    void SetUp() override {
        ASSERT_TRUE(link.Ready());
        link.ServerDatagrams(300); // the start-up I-Am and Who-Is
    }

    Link link;
};

TEST_F(ForgedSourceTest, BroadcastSourceDrawsNothingWhileAStationIsAnswered) {
    const Bytes readName = Cat({{0x81, 0x0A, 0x00, 0x00, 0x01, 0x04}, ReadPropertyRequest(8, 5, 77)});
    Bytes request = readName;
    request[3] = static_cast<uint8_t>(request.size());
    const Bytes readTable = {0x81, 0x02, 0x00, 0x04}; // refused with a BVLC-Result to a station

    const struct {
        const char* source;
        const Bytes* frame;
        std::vector<std::string> answers;
    } cases[] = {
        {kStationIp, &request, {kStationIp}},
        {"10.38.0.255", &request, {}},
        {kStationIp, &readTable, {kStationIp}},
        {"10.38.0.255", &readTable, {}},
    };
    for (const auto& c : cases) {
        link.SendFrom(c.source, *c.frame);
        EXPECT_EQ(link.ServerDatagrams(300), c.answers) << c.source << ", function " << int((*c.frame)[1]);
    }
}

// A ReadProperty from `original`, forwarded by the station.
Bytes ForwardedRead(const char* original) {
    const Bytes read = Cat({{0x01, 0x04}, ReadPropertyRequest(8, 5, 77)});
    Bytes frame = Cat({{0x81, 0x04, 0x00, static_cast<uint8_t>(10 + read.size())}, Bytes(6), read});
    const uint32_t address = Ip(original);
    std::memcpy(frame.data() + 4, &address, 4);
    frame[8] = kPort >> 8;
    frame[9] = kPort & 0xFF;
    return frame;
}

// The host gains a second interface (fs2, 10.39.0.1/24, whose far end fs3 the test reads) and a /31
// address on fs0 while the server runs. Requests whose UDP source or forwarded original source is the
// new subnet's broadcast or network address draw nothing onto it, with rp_filter on or off; the far
// end of the /31 is a station and is answered. A subscription made from 10.39.0.255 while that was a
// station gets no notification there once it is the new subnet's broadcast address.
TEST_F(ForgedSourceTest, AddressesOfEveryInterfaceAreKeptCurrent) {
    Bytes subscribe = Cat({{0x81, 0x0A, 0x00, 0x00, 0x01, 0x04},
                           {0x00, 0x05, 0x01, 0x05, 0x09, 0x07, 0x1C}, // SubscribeCOV, process 7, object
                           ObjectIdOctets(0, 0),
                           {0x29, 0x00}}); // unconfirmed notifications, lifetime: none
    subscribe[3] = static_cast<uint8_t>(subscribe.size());
    link.SendFrom("10.39.0.255", subscribe);
    link.ServerDatagrams(300); // the answer and the first notification have no route yet

    uint8_t fs1Mac[6] = {}, fs3Mac[6] = {};
    ASSERT_EQ(
        std::system("ip link add fs2 type veth peer name fs3 && ip link set fs2 up && ip link set fs3 up && "
                    "ip addr add 10.39.0.1/24 dev fs2 && ip addr add 10.41.0.0/31 dev fs0"),
        0);
    ASSERT_TRUE(ReadMac("fs1", fs1Mac) && ReadMac("fs3", fs3Mac));
    // A station of the new subnet and its network address are behind fs3 (static neighbours: the test
    // reads IPv4 frames only); the far end of the /31 is behind fs1.
    for (const auto& [address, device, mac] :
         {std::tuple{"10.39.0.7", "fs2", fs3Mac}, std::tuple{"10.39.0.0", "fs2", fs3Mac},
          std::tuple{"10.41.0.1", "fs0", fs1Mac}}) {
        char neighbour[160];
        std::snprintf(neighbour, sizeof neighbour,
                      "ip neigh add %s lladdr %02x:%02x:%02x:%02x:%02x:%02x dev %s", address, mac[0], mac[1],
                      mac[2], mac[3], mac[4], mac[5], device);
        ASSERT_EQ(std::system(neighbour), 0) << neighbour;
    }
    Link other("fs2", "fs3");
    ASSERT_TRUE(other.Ready());

    Bytes request = Cat({{0x81, 0x0A, 0x00, 0x00, 0x01, 0x04}, ReadPropertyRequest(8, 5, 77)});
    request[3] = static_cast<uint8_t>(request.size());
    const struct {
        const char* source; // the UDP source of the datagram onto fs0
        Bytes frame;
        std::vector<std::string> onFs1, onFs3; // where the answers go
    } cases[] = {
        {"10.39.0.255", request, {}, {}},
        {"10.39.0.0", request, {}, {}},
        {kStationIp, ForwardedRead("10.39.0.255"), {}, {}},
        {kStationIp, ForwardedRead("10.39.0.0"), {}, {}},
        {kStationIp, ForwardedRead("10.39.0.7"), {}, {"10.39.0.7"}},
        {"10.41.0.1", request, {"10.41.0.1"}, {}},
        {kStationIp, ForwardedRead("10.41.0.1"), {"10.41.0.1"}, {}},
    };
    for (const char* filter : {"0", "1"}) {
        std::string set = std::string("echo ") + filter +
                          " > /proc/sys/net/ipv4/conf/all/rp_filter && echo " + filter +
                          " > /proc/sys/net/ipv4/conf/fs0/rp_filter";
        ASSERT_EQ(std::system(set.c_str()), 0);
        for (const auto& c : cases) {
            if (std::string(filter) == "1" && c.source != std::string(kStationIp))
                continue; // a forged UDP source does not pass the filter
            link.SendFrom(c.source, c.frame);
            const std::string what = std::string(c.source) + ", function " + std::to_string(c.frame[1]) +
                                     (c.frame[1] == 0x04 ? " from " + std::to_string(c.frame[7]) : "") +
                                     ", rp_filter " + filter;
            EXPECT_EQ(link.ServerDatagrams(300), c.onFs1) << what;
            EXPECT_EQ(other.ServerDatagrams(100), c.onFs3) << what;
        }
    }
    ASSERT_EQ(std::system("echo 0 > /proc/sys/net/ipv4/conf/all/rp_filter && "
                          "echo 0 > /proc/sys/net/ipv4/conf/fs0/rp_filter"),
              0);

    const float changed = 99.5f;
    ValueCell cell;
    std::memcpy(&cell, &changed, sizeof cell);
    ASSERT_EQ(theApp.SetBACnetValue(0, 0, cell), 1);
    EXPECT_EQ(other.ServerDatagrams(500), std::vector<std::string>{}) << "a notification onto 10.39.0.0/24";
}

} // namespace

int main(int argc, char** argv) {
    EnterPrivateLoopback(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
