// The project upload on loopback: a 3 MB project text sent with SendTransferPackets to the gateway role of
// the runtime (header, 1018-byte data packets, end packet, each acknowledged before the next, the
// digest checked at the end), beside a bare UDP stop-and-wait of the same datagrams: a receiver that
// answers each with a 4-byte acknowledgement at once and a sender that waits for it with a time-out. The
// two are run in alternating rounds, so that a change in the machine's load meets both alike; the figures
// are the medians of the rounds. Runs in a network namespace of its own (root), so nothing leaves the
// machine.
//
//   bench_transfer_upload [rounds, default 10] [project megabytes, default 3]
#include "frame_log.h"
#include "gateway_role.h"
#include "private_loopback.h"
#include "transfer_packets.h"
#include "transfer_sender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kGatewayAddress[] = "127.0.19.201";
constexpr char kBareAddress[] = "127.0.19.202";

using Clock = std::chrono::steady_clock;

// A project-like text of about the size asked for: the same tag element over and over, numbered.
std::string ProjectText(std::size_t nBytes) {
    std::string strText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ombre>\n";
    for (int i = 0; strText.size() < nBytes; ++i)
        strText += "  <Tag Name=\"Tag" + std::to_string(i) + "\" Register=\"3\" Address=\"" +
                   std::to_string(i) + "\" DataType=\"6\" ObjectType=\"0\" Instance=\"" + std::to_string(i) +
                   "\" Units=\"62\" Description=\"supply air temperature\"/>\n";
    strText += "</Ombre>\n";
    return strText;
}

int BoundSocket(const char* pAddress, uint16_t* pPort) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, pAddress, &address.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    socklen_t nLength = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength);
    *pPort = ntohs(address.sin_port);
    return fd;
}

// The bare receiver: each datagram is answered at once with the acknowledgement of its type and
// sequence (a blocking read that wakes every 100 ms to see the stop).
class BareReceiver {
public:
    BareReceiver() {
        m_nSocket = BoundSocket(kBareAddress, &m_nPort);
        timeval timeout{0, 100000};
        setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        m_Thread = std::thread([this] {
            uint8_t buffer[2048];
            while (!m_bStop) {
                sockaddr_in from{};
                socklen_t nFrom = sizeof from;
                const ssize_t n =
                    recvfrom(m_nSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
                if (n < 3)
                    continue;
                const uint8_t ack[4] = {buffer[0], buffer[1], buffer[2], kAckMark};
                sendto(m_nSocket, ack, sizeof ack, 0, reinterpret_cast<const sockaddr*>(&from), nFrom);
            }
        });
    }
    ~BareReceiver() {
        m_bStop = true;
        m_Thread.join();
        close(m_nSocket);
    }
    uint16_t Port() const { return m_nPort; }

private:
    int m_nSocket = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// The bare sender: each datagram, then its acknowledgement (waited for at most 5 s). False when one is
// missing.
bool BareStopAndWait(uint16_t nPort, const std::vector<CTransferPacket>& packets) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(nPort);
    inet_pton(AF_INET, kBareAddress, &to.sin_addr);
    uint8_t reply[64];
    bool bOk = true;
    for (const CTransferPacket& packet : packets) {
        sendto(fd, packet.bytes.data(), packet.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
        if (recv(fd, reply, sizeof reply, 0) < 4) {
            bOk = false;
            break;
        }
    }
    close(fd);
    return bOk;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    KeepFreedMemoryForReuse(); // as the runtime program does at start-up
    const int nRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::size_t nMegabytes = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 3;
    const std::string strProject = ProjectText(nMegabytes << 20);
    CDigestBuffer buffer;
    buffer.SetData(strProject.data(), strProject.size());
    const std::vector<CTransferPacket> packets = BuildTransferPackets(buffer);

    CFrameLog frames;
    CGatewayRole gateway(frames, QStringLiteral("/dev/null"), kGatewayAddress, 0); // starts without a project
    if (!gateway.Start()) {
        std::fprintf(stderr, "the gateway role cannot listen on %s\n", kGatewayAddress);
        return 1;
    }
    BareReceiver bare;
    CTransferOptions options;
    options.nPort = gateway.TransferPort();

    std::printf("project %zu bytes, %zu datagrams, %d rounds\n", strProject.size(), packets.size(), nRounds);
    std::vector<double> upload, plain, ratios;
    for (int nRound = 0; nRound < nRounds; ++nRound) {
        std::size_t nProgress = 0;
        auto start = Clock::now();
        const ETransferResult result = SendTransferPackets(
            kGatewayAddress, packets, options, [&](std::size_t nSent, std::size_t) { nProgress = nSent; });
        const double dUpload = Seconds(start);
        if (result != ETransferResult::Succeeded || nProgress != packets.size() ||
            gateway.Project() != strProject) {
            std::fprintf(stderr, "round %d: the upload failed\n", nRound);
            return 1;
        }
        start = Clock::now();
        if (!BareStopAndWait(bare.Port(), packets)) {
            std::fprintf(stderr, "round %d: the bare exchange lost a datagram\n", nRound);
            return 1;
        }
        const double dPlain = Seconds(start);
        upload.push_back(static_cast<double>(packets.size()) / dUpload);
        plain.push_back(static_cast<double>(packets.size()) / dPlain);
        ratios.push_back(dPlain / dUpload);
    }
    const double dBytesPerPacket =
        static_cast<double>(strProject.size()) / static_cast<double>(packets.size());
    auto line = [&](const char* pName, double dPackets) {
        std::printf("%-36s %9.0f datagrams/s  %7.2f MB/s  %7.1f ms per upload\n", pName, dPackets,
                    dPackets * dBytesPerPacket / 1e6,
                    1000.0 * static_cast<double>(packets.size()) / dPackets);
    };
    line("upload to the gateway role", Median(upload));
    line("bare UDP stop-and-wait", Median(plain));
    std::printf("upload / bare (median of the rounds): %.2f\n", Median(ratios));
    gateway.Stop();
    return 0;
}
