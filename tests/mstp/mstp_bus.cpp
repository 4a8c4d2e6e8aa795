// mstp_bus: a simulated RS-485 line for tests and benchmarks. It joins several pseudo-terminals so that
// every octet one node writes reaches all the others, each when it has crossed the line at the baud
// rate (one start bit, eight data bits, one stop bit): a node that answers too early or waits too long
// shows as it would on a real line. Octets written while the line is busy wait their turn.
//
//   mstp_bus --baud 38400 --nodes 3 [--capture file.pcap]
//
// Prints "pty <index> <path>" for each node, then "ready". Commands on standard input, one per line:
//   drop N        drop every N-th octet (0: none)
//   corrupt N     flip a bit of every N-th octet (0: none)
//   delay N MS    hold the line MS milliseconds before every N-th octet (0: none)
//   mute I        what node I writes goes nowhere (a node fallen silent); unmute I
//   count         prints "octets <delivered>"
//   lateness      prints "lateness <median> <90th percentile> <max>": how many microseconds after its time
//                 on the line the bus handed octets on (its own wake-ups), over the octets delivered
// End of input ends the program. The capture is a pcap file of link type BACnet MS/TP (165), one record
// per frame as cut by its header's length (CRCs not checked: that is for its reader), so that tshark
// reads the traffic.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct CNode {
    int nMaster = -1;
    int nSlave = -1; // kept open so that the line stays up while no node program has it open
    std::string strPath;
    bool bMuted = false;
    std::vector<uint8_t> capture; // the frame being cut for the capture
};

struct COctet {
    Clock::time_point at;
    std::size_t nSender;
    uint8_t octet;
    bool bDropped;
};

class CBus {
public:
    CBus(uint32_t nBaud, std::size_t nNodes, const char* pCapture)
        : m_tOctet(std::chrono::nanoseconds(10'000'000'000LL / nBaud)), m_Nodes(nNodes) {
        if (pCapture) {
            m_pCapture = std::fopen(pCapture, "wb");
            const uint32_t header[] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 165};
            if (m_pCapture)
                std::fwrite(header, sizeof header, 1, m_pCapture);
        }
    }
    ~CBus() {
        if (m_pCapture)
            std::fclose(m_pCapture);
    }

    bool Open() {
        for (std::size_t i = 0; i < m_Nodes.size(); ++i) {
            CNode& node = m_Nodes[i];
            node.nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (node.nMaster < 0 || grantpt(node.nMaster) != 0 || unlockpt(node.nMaster) != 0)
                return false;
            node.strPath = ptsname(node.nMaster);
            node.nSlave = open(node.strPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios tio{};
            if (node.nSlave < 0 || tcgetattr(node.nSlave, &tio) != 0)
                return false;
            cfmakeraw(&tio);
            if (tcsetattr(node.nSlave, TCSANOW, &tio) != 0)
                return false;
            std::printf("pty %zu %s\n", i, node.strPath.c_str());
        }
        std::printf("ready\n");
        std::fflush(stdout);
        return true;
    }

    void Run() {
        std::vector<pollfd> fds(m_Nodes.size() + 1);
        std::string command;
        for (;;) {
            const Clock::time_point now = Clock::now();
            Deliver(now);
            std::chrono::nanoseconds wait = std::chrono::milliseconds(100);
            if (!m_Line.empty())
                wait = std::max(std::chrono::nanoseconds(0), m_Line.front().at - now);
            for (std::size_t i = 0; i < m_Nodes.size(); ++i)
                fds[i] = {m_Nodes[i].nMaster, POLLIN, 0};
            fds.back() = {0, POLLIN, 0};
            const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                                   static_cast<long>(wait.count() % 1000000000)};
            if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0)
                continue;
            const Clock::time_point arrived = Clock::now();
            for (std::size_t i = 0; i < m_Nodes.size(); ++i)
                if (fds[i].revents & POLLIN)
                    Take(i, arrived);
            if (fds.back().revents & (POLLIN | POLLHUP)) {
                char buffer[256];
                const ssize_t n = read(0, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                command.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; (end = command.find('\n')) != std::string::npos;
                     command.erase(0, end + 1))
                    Command(command.substr(0, end));
            }
        }
    }

private:
    // What node i wrote: onto the line after what is on it.
    void Take(std::size_t i, Clock::time_point now) {
        uint8_t buffer[1024];
        const ssize_t n = read(m_Nodes[i].nMaster, buffer, sizeof buffer);
        if (n <= 0 || m_Nodes[i].bMuted)
            return;
        m_LineFree = std::max(m_LineFree, now);
        for (ssize_t k = 0; k < n; ++k) {
            ++m_nOctets;
            uint8_t octet = buffer[k];
            if (m_nDelayEvery && m_nOctets % m_nDelayEvery == 0)
                m_LineFree += m_tDelay;
            if (m_nCorruptEvery && m_nOctets % m_nCorruptEvery == 0)
                octet ^= 0x04;
            const bool bDropped = m_nDropEvery && m_nOctets % m_nDropEvery == 0;
            m_LineFree += m_tOctet;
            m_Line.push_back({m_LineFree, i, octet, bDropped});
        }
    }

    // Every octet that has crossed the line by now reaches the other nodes.
    void Deliver(Clock::time_point now) {
        std::vector<std::vector<uint8_t>> out(m_Nodes.size());
        while (!m_Line.empty() && m_Line.front().at <= now) {
            const COctet o = m_Line.front();
            m_Line.pop_front();
            if (o.bDropped)
                continue;
            ++m_nDelivered;
            m_Lateness.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now - o.at).count());
            for (std::size_t i = 0; i < m_Nodes.size(); ++i)
                if (i != o.nSender)
                    out[i].push_back(o.octet);
            Capture(o);
        }
        for (std::size_t i = 0; i < m_Nodes.size(); ++i)
            if (!out[i].empty()) {
                // A full input queue (nobody reading) loses octets, as a line without a listener would.
                [[maybe_unused]] const ssize_t n = write(m_Nodes[i].nMaster, out[i].data(), out[i].size());
            }
    }

    void Capture(const COctet& o) {
        if (!m_pCapture)
            return;
        std::vector<uint8_t>& frame = m_Nodes[o.nSender].capture;
        if (frame.empty() && o.octet != 0x55)
            return;
        if (frame.size() == 1 && o.octet != 0xFF) {
            frame.clear();
            return;
        }
        frame.push_back(o.octet);
        if (frame.size() < 8)
            return;
        const std::size_t length = static_cast<std::size_t>(frame[5]) << 8 | frame[6];
        if (frame.size() < 8 + (length ? length + 2 : 0))
            return;
        const auto since =
            std::chrono::duration_cast<std::chrono::microseconds>(o.at.time_since_epoch()).count();
        const uint32_t record[] = {static_cast<uint32_t>(since / 1000000),
                                   static_cast<uint32_t>(since % 1000000),
                                   static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())};
        std::fwrite(record, sizeof record, 1, m_pCapture);
        std::fwrite(frame.data(), frame.size(), 1, m_pCapture);
        std::fflush(m_pCapture);
        frame.clear();
    }

    void Command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        unsigned long a = 0, b = 0;
        in >> verb >> a >> b;
        if (verb == "drop")
            m_nDropEvery = a;
        else if (verb == "corrupt")
            m_nCorruptEvery = a;
        else if (verb == "delay") {
            m_nDelayEvery = a;
            m_tDelay = std::chrono::milliseconds(b);
        } else if ((verb == "mute" || verb == "unmute") && a < m_Nodes.size())
            m_Nodes[a].bMuted = verb == "mute";
        else if (verb == "lateness") {
            std::vector<long long> sorted = m_Lateness;
            std::sort(sorted.begin(), sorted.end());
            const auto at = [&](std::size_t i) { return sorted.empty() ? 0LL : sorted[std::min(i, sorted.size() - 1)]; };
            std::printf("lateness %lld %lld %lld\n", at(sorted.size() / 2), at(sorted.size() * 9 / 10),
                        at(sorted.size() - 1));
            std::fflush(stdout);
        } else if (verb == "count") {
            std::printf("octets %llu\n", static_cast<unsigned long long>(m_nDelivered));
            std::fflush(stdout);
        }
    }

    std::chrono::nanoseconds m_tOctet;
    std::vector<CNode> m_Nodes;
    std::deque<COctet> m_Line;
    Clock::time_point m_LineFree{};
    unsigned long long m_nOctets = 0;
    unsigned long long m_nDelivered = 0;
    std::vector<long long> m_Lateness; // microseconds, per octet delivered
    unsigned long m_nDropEvery = 0, m_nCorruptEvery = 0, m_nDelayEvery = 0;
    std::chrono::nanoseconds m_tDelay{};
    std::FILE* m_pCapture = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    uint32_t nBaud = 38400;
    std::size_t nNodes = 2;
    const char* pCapture = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--baud"))
            nBaud = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (!std::strcmp(argv[i], "--nodes"))
            nNodes = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--capture"))
            pCapture = argv[i + 1];
    }
    if (nBaud < 300 || nBaud > 10'000'000 || nNodes < 1 || nNodes > 64) {
        std::fprintf(stderr, "usage: mstp_bus --baud 300..10000000 --nodes 1..64 [--capture file]\n");
        return 2;
    }
    // Octets are paced to a few hundred microseconds (38400 bit/s): timers without the kernel's default
    // slack of 50 us.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    CBus bus(nBaud, nNodes, pCapture);
    if (!bus.Open()) {
        std::perror("mstp_bus: pseudo-terminal");
        return 1;
    }
    bus.Run();
    return 0;
}
