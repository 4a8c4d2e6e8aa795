// BACnet/IP transport of the BACnet client driver (see bip_transport.h).
#include "bip_transport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// Send writes and Receive checks this four-octet header: type, function, then the length of the
// whole datagram, header included, high octet first. A 20-octet NPDU sent to one station therefore
// starts with 81 0A 00 18, since 20 + 4 = 24.
constexpr std::uint8_t kBvllType = 0x81;
constexpr std::uint8_t kOriginalUnicast = 0x0A;
constexpr std::uint8_t kOriginalBroadcast = 0x0B;
constexpr std::size_t kBvllLength = 4;
constexpr std::size_t kMaxDatagram = 1497; // BVLL, the largest NPDU header and a 1476-octet APDU

CBacnetMac MacOf(std::uint32_t nAddress, std::uint16_t nPortNetworkOrder) {
    CBacnetMac mac;
    mac.nLength = 6;
    std::memcpy(mac.octets.data(), &nAddress, 4);
    std::memcpy(mac.octets.data() + 4, &nPortNetworkOrder, 2);
    return mac;
}

// Whether the address is one that reaches every station: 0.0.0.0 and 255.255.255.255 (sent as the
// limited broadcast), or the directed broadcast of a subnet of this machine.
bool IsBroadcastAddress(std::uint32_t nAddress) {
    if (nAddress == INADDR_ANY || nAddress == INADDR_BROADCAST)
        return true;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return false;
    bool bBroadcast = false;
    for (const ifaddrs* p = pList; p && !bBroadcast; p = p->ifa_next) {
        // An interface may be listed without an address or a netmask, so both pointers are tested
        // before they are read.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !p->ifa_netmask)
            continue;
        const std::uint32_t nOwn = reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
        const std::uint32_t nMask = reinterpret_cast<const sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr;
        bBroadcast = nMask != INADDR_BROADCAST && nAddress == ((nOwn & nMask) | ~nMask);
    }
    freeifaddrs(pList);
    return bBroadcast;
}

// Takes the address in network order but the port in host order; port 0 lets the system pick one.
// Returns a descriptor the caller must close, or -1 with the reason in strError. The socket does
// not block, so the waiting is left to poll in Receive.
int OpenUdp(std::uint32_t nAddress, std::uint16_t nPort, bool bReuse, std::string& strError) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        strError = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = nAddress;
    address.sin_port = htons(nPort);
    // Address reuse has to be set before bind to count for it, and without SO_BROADCAST the system
    // refuses to send to a broadcast address. The chain stops at the first failure, so errno still
    // belongs to that call.
    if ((bReuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The text is taken before close, which may change errno.
        strError = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Leaves nAddress untouched when it returns false.
bool ParseChannelAddress(const std::string& strText, std::uint32_t& nAddress) {
    if (strText.empty()) {
        nAddress = INADDR_ANY;
        return true;
    }
    std::uint8_t octets[4] = {};
    const char* p = strText.data();
    const char* pEnd = p + strText.size();
    for (int i = 0; i < 4; ++i) {
        unsigned n = 0;
        const auto [pNext, ec] = std::from_chars(p, pEnd, n);
        // A field such as 300 parses but exceeds 255, and one too long for an unsigned sets ec.
        // Signs and spaces are no digits to from_chars, and a leading zero stays decimal, so "010"
        // is ten.
        if (ec != std::errc() || pNext == p || n > 255)
            return false;
        octets[i] = static_cast<std::uint8_t>(n);
        p = pNext;
        if (i < 3) {
            if (p == pEnd || *p != '.')
                return false;
            ++p;
        }
    }
    if (p != pEnd) { // the studio's fifth field: a number
        unsigned n = 0;
        // For "10.0.0.5." the digits after the dot are missing and from_chars stops at pEnd
        // straight away, which looks like success; the last test catches that case. The number's
        // value is not used.
        if (*p != '.' || std::from_chars(p + 1, pEnd, n).ptr != pEnd || p + 1 == pEnd)
            return false;
    }
    std::memcpy(&nAddress, octets, 4);
    return true;
}

CBipTransport::~CBipTransport() {
    Close();
}

// Starts by closing, so it can be called again on an open channel. The text and port are checked
// before a socket exists, and each failing path leaves both sockets closed.
EFieldResult CBipTransport::Open(const CChannelConfig& config, CFieldLog& log) {
    Close();
    if (!ParseChannelAddress(config.strAddress, m_nTarget)) {
        log.Error(config.strName + ": '" + config.strAddress + "' is no IPv4 address");
        return EFieldResult::NotOpen;
    }
    if (config.nPort < 1 || config.nPort > 65535) {
        log.Error(config.strName + ": port " + std::to_string(config.nPort) + " is no UDP port");
        return EFieldResult::NotOpen;
    }
    m_nPort = static_cast<std::uint16_t>(config.nPort);
    m_bDirect = !IsBroadcastAddress(m_nTarget);
    if (m_nTarget == INADDR_ANY)
        m_nTarget = INADDR_BROADCAST;
    std::string strError;
    m_nSocket = OpenUdp(INADDR_ANY, 0, false, strError);
    if (m_nSocket < 0) {
        log.Error(config.strName + ": no UDP socket (" + strError + ")");
        return EFieldResult::NotOpen;
    }
    sockaddr_in own{};
    socklen_t nLength = sizeof own;
    // The system chose the port during bind, so it has to be asked for afterwards.
    getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&own), &nLength);
    m_nLocalPort = ntohs(own.sin_port);
    int nGranted = bacnet_client::AskReceiveBuffer(m_nSocket);
    if (!m_bDirect) {
        // Bound to the directed broadcast address, the socket takes broadcasts only, so a server or
        // device on this machine keeps every unicast to the port; the limited broadcast needs the
        // wildcard address.
        const std::uint32_t nListen = m_nTarget == INADDR_BROADCAST || m_nTarget == INADDR_ANY ? INADDR_ANY : m_nTarget;
        // Reuse is asked for because another program on this machine may already hold the
        // channel's port.
        m_nBroadcastSocket = OpenUdp(nListen, m_nPort, true, strError);
        if (m_nBroadcastSocket < 0) {
            log.Error(config.strName + ": cannot listen for I-Am on UDP port " + std::to_string(m_nPort) + " (" +
                      strError + ")");
            Close();
            return EFieldResult::NotOpen;
        }
    }
    // The smaller grant of the two sockets decides whether the log mentions the receive buffer.
    if (m_nBroadcastSocket >= 0)
        nGranted = std::min(nGranted, bacnet_client::AskReceiveBuffer(m_nBroadcastSocket));
    if (nGranted < bacnet_client::kReceiveBufferBytes)
        log.Info(config.strName + ": " + bacnet_client::ReceiveBufferText(nGranted));
    m_Stations.ReadHost();
    char szTarget[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &m_nTarget, szTarget, sizeof szTarget);
    log.Info(config.strName + ": BACnet/IP from UDP port " + std::to_string(m_nLocalPort) +
             (m_bDirect ? std::string(", devices at ") : std::string(", Who-Is to ")) + szTarget + ":" +
             std::to_string(m_nPort));
    return EFieldResult::Ok;
}

// Each descriptor is set to -1 once closed, so a second call does nothing; both Open and the
// destructor rely on that.
void CBipTransport::Close() {
    for (int* pFd : {&m_nSocket, &m_nBroadcastSocket})
        if (*pFd >= 0) {
            close(*pFd);
            *pFd = -1;
        }
    m_nLocalPort = 0;
}

std::optional<CBacnetMac> CBipTransport::ChannelStation() const {
    if (!m_bDirect)
        return std::nullopt;
    return MacOf(m_nTarget, htons(m_nPort));
}

bool CBipTransport::Send(const CBacnetMac& to, std::span<const std::uint8_t> npdu) {
    // The longest NPDU that fits is 1497 - 4 = 1493 octets. A longer or an empty one gets the same
    // false as a closed socket.
    if (m_nSocket < 0 || npdu.empty() || npdu.size() + kBvllLength > kMaxDatagram)
        return false;
    std::uint8_t datagram[kMaxDatagram];
    const std::size_t nTotal = npdu.size() + kBvllLength;
    datagram[0] = kBvllType;
    datagram[1] = to.IsBroadcast() ? kOriginalBroadcast : kOriginalUnicast;
    datagram[2] = static_cast<std::uint8_t>(nTotal >> 8);
    datagram[3] = static_cast<std::uint8_t>(nTotal & 0xFF);
    std::memcpy(datagram + kBvllLength, npdu.data(), npdu.size());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (to.IsBroadcast()) {
        // A channel naming one station holds that station's address in m_nTarget, so a broadcast
        // on it uses the limited broadcast address.
        address.sin_addr.s_addr = m_bDirect ? INADDR_BROADCAST : m_nTarget;
        address.sin_port = htons(m_nPort);
    } else if (to.nLength == 6) {
        std::memcpy(&address.sin_addr.s_addr, to.octets.data(), 4);
        std::memcpy(&address.sin_port, to.octets.data() + 4, 2);
    } else {
        // An address of another length, such as a one-octet MS/TP one, has no UDP destination.
        return false;
    }
    for (;;) {
        const ssize_t n = sendto(m_nSocket, datagram, nTotal, 0, reinterpret_cast<const sockaddr*>(&address),
                                 sizeof address);
        if (n == static_cast<ssize_t>(nTotal))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        // A full send buffer or an unreachable host loses this datagram only: the request times out.
        return n < 0 && (errno == EAGAIN || errno == ENETUNREACH || errno == EHOSTUNREACH ||
                         errno == ECONNREFUSED || errno == EPERM);
    }
}

// False with bLost unset means the deadline passed. Datagrams that fail the header checks are
// dropped without ending the wait.
bool CBipTransport::Receive(CBacnetInbound& inbound, Clock::time_point deadline, bool& bLost) {
    bLost = false;
    if (m_nSocket < 0) {
        bLost = true;
        return false;
    }
    // The extra octet reveals oversized datagrams: recvfrom cuts them to the buffer, so one of
    // 1498 octets or more reports 1498 and fails the length test instead of passing as a shorter
    // one.
    std::uint8_t datagram[kMaxDatagram + 1];
    for (;;) {
        // Waits first: right after a request its answer is not there yet.
        pollfd fds[2] = {{m_nSocket, POLLIN, 0}, {m_nBroadcastSocket, POLLIN, 0}};
        const nfds_t nFds = m_nBroadcastSocket >= 0 ? 2 : 1;
        const auto now = Clock::now();
        // Rounding up turns a remaining 0.4 ms into 1 ms; rounding down would make poll return at
        // once and spin until the deadline. Past the deadline the wait is 0, which still takes a
        // datagram that is already there.
        const auto nWaitMs = now >= deadline ? 0 : std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int nReady = poll(fds, nFds, static_cast<int>(std::min<long long>(nWaitMs, 1000)));
        if (nReady < 0 && errno != EINTR) {
            bLost = true;
            return false;
        }
        for (nfds_t i = 0; i < nFds && nReady > 0; ++i) {
            // POLLERR is read too, because recvfrom fetches and clears the pending socket error;
            // left alone, it would make each later poll return immediately.
            if (!(fds[i].revents & (POLLIN | POLLERR)))
                continue;
            sockaddr_in from{};
            socklen_t nFrom = sizeof from;
            const ssize_t n = recvfrom(fds[i].fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from),
                                       &nFrom);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR || errno == ECONNREFUSED)
                    continue;
                bLost = true;
                return false;
            }
            const auto nLength = static_cast<std::size_t>(n);
            // The length is tested first, so the header octets looked at next have really been
            // received. The length field must match the datagram exactly.
            if (nLength <= kBvllLength || nLength > kMaxDatagram || datagram[0] != kBvllType ||
                (datagram[1] != kOriginalUnicast && datagram[1] != kOriginalBroadcast) ||
                (std::size_t{datagram[2]} << 8 | datagram[3]) != nLength || from.sin_family != AF_INET)
                continue;
            inbound.source = MacOf(from.sin_addr.s_addr, from.sin_port);
            inbound.npdu.assign(datagram + kBvllLength, datagram + nLength);
            // One datagram per call. The client's own socket is looked at first, so an answer goes
            // ahead of a broadcast that came in at the same time, and the rest stays queued in the
            // system.
            return true;
        }
        // Also after datagrams that were not taken: a stream of them must not keep the wait going.
        if (Clock::now() >= deadline)
            return false;
    }
}

bool CBipTransport::IsStation(const CBacnetMac& mac) const {
    bacnet_client::BipMac bip{};
    std::copy(mac.octets.begin(), mac.octets.end(), bip.begin());
    return mac.nLength == 6 && m_Stations.IsStation(bip);
}

std::string CBipTransport::Describe(const CBacnetMac& mac) const {
    if (mac.IsBroadcast())
        return "broadcast";
    if (mac.nLength != 6)
        return "?";
    char szAddress[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, mac.octets.data(), szAddress, sizeof szAddress);
    // The port's high octet comes first: BA C0 is 186 * 256 + 192 = 47808.
    const unsigned nPort = unsigned{mac.octets[4]} << 8 | mac.octets[5];
    return std::string(szAddress) + ":" + std::to_string(nPort);
}
