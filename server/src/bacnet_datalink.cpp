#include "bacnet_datalink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace tessovane {

namespace {

std::atomic<Datalink*> g_currentDatalink{nullptr};

uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

std::string DottedAddress(uint32_t addressNetworkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = addressNetworkOrder;
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// A status text for the host, formatted into a 256-octet buffer.
__attribute__((format(printf, 3, 4))) void Report(const BipDatalink::MessageSink& sink, int level,
                                                  const char* format, ...) {
    if (!sink)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sink(level, text);
}

sockaddr_in SocketAddress(const BipMac& mac) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr.s_addr, mac.data(), 4);
    std::memcpy(&to.sin_port, mac.data() + 4, 2);
    return to;
}

} // namespace

bool IsStationAddress(const BipMac& mac, const SubnetAddresses& subnets) {
    uint32_t address = 0;
    std::memcpy(&address, mac.data(), 4);
    const bool anyAddress = address == 0;
    const bool port0 = mac[4] == 0 && mac[5] == 0;
    return !anyAddress && !port0 && mac[0] < 224 && !subnets.Contains(address);
}

int AskReceiveBuffer(int fd, int wanted) {
    // Past net.core.rmem_max only with CAP_NET_ADMIN; without it the system caps the plain option.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    int counted = 0;
    socklen_t size = sizeof counted;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &counted, &size);
    return counted / 2; // the system doubles what it grants, for its bookkeeping
}

BipMac MakeBipMac(uint32_t addressNetworkOrder, uint16_t portNetworkOrder) {
    BipMac mac{};
    std::memcpy(mac.data(), &addressNetworkOrder, 4);
    std::memcpy(mac.data() + 4, &portNetworkOrder, 2);
    return mac;
}

BacnetAddress MacToAddress(const BipMac& mac, uint16_t network) {
    BacnetAddress address;
    address.macLength = 6;
    std::memcpy(address.mac, mac.data(), 6);
    address.network = network;
    return address;
}

SubnetAddresses::SubnetAddresses(const std::vector<InterfaceAddress>& interfaces) {
    for (const InterfaceAddress& entry : interfaces) {
        const uint32_t prefixLength = static_cast<uint32_t>(__builtin_popcount(entry.mask));
        if (prefixLength <= 30) {
            const uint32_t network = entry.address & entry.mask;
            m_addresses.push_back(network);
            m_addresses.push_back(network | ~entry.mask);
        }
        if (entry.broadcast != 0 && entry.broadcast != entry.address)
            m_addresses.push_back(entry.broadcast);
    }
    std::sort(m_addresses.begin(), m_addresses.end());
    m_addresses.erase(std::unique(m_addresses.begin(), m_addresses.end()), m_addresses.end());
}

bool SubnetAddresses::ReadHost() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    std::vector<InterfaceAddress> interfaces;
    auto ipv4 = [](const sockaddr* address) {
        return address && address->sa_family == AF_INET
                   ? reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr
                   : 0u;
    };
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        InterfaceAddress address;
        address.address = ipv4(entry->ifa_addr);
        address.mask = entry->ifa_netmask ? ipv4(entry->ifa_netmask) : 0xFFFFFFFFu;
        // The same field holds the far end of a point-to-point link, which is a station.
        if ((entry->ifa_flags & IFF_BROADCAST) && !(entry->ifa_flags & IFF_POINTOPOINT))
            address.broadcast = ipv4(entry->ifa_broadaddr);
        interfaces.push_back(address);
    }
    freeifaddrs(list);
    *this = SubnetAddresses(interfaces);
    return true;
}

bool SubnetAddresses::Contains(uint32_t addressNetworkOrder) const {
    return std::binary_search(m_addresses.begin(), m_addresses.end(), addressNetworkOrder);
}

BvllVerdict DecodeBvll(const uint8_t* frame, std::size_t length, const BipMac& sender, const BipMac& self,
                       const SubnetAddresses& subnets, std::size_t bufferSize) {
    BvllVerdict verdict;
    if (!frame || length < kBvllHeaderLength || frame[0] != 0x81)
        return verdict;
    // Nothing from a sender that is not one station or that is this device is answered or handled,
    // whatever the function.
    if (sender == self || !IsStationAddress(sender, subnets))
        return verdict;
    const uint8_t function = frame[1];
    const std::size_t bvllLength = ReadU16(frame + 2);
    switch (function) {
    case kWriteBroadcastDistributionTable:
        verdict.resultCode = 0x0010;
        break;
    case kReadBroadcastDistributionTable:
        verdict.resultCode = 0x0020;
        break;
    case kRegisterForeignDevice:
        verdict.resultCode = 0x0030;
        break;
    case kReadForeignDeviceTable:
        verdict.resultCode = 0x0040;
        break;
    case kDeleteForeignDeviceTableEntry:
        verdict.resultCode = 0x0050;
        break;
    case kDistributeBroadcastToNetwork:
        verdict.resultCode = 0x0060;
        break;
    case kForwardedNpdu: {
        if (bvllLength < 10 || bvllLength > length)
            return verdict;
        BipMac original{};
        std::memcpy(original.data(), frame + 4, 6);
        if (original == self || !IsStationAddress(original, subnets) || bvllLength - 10 >= bufferSize)
            return verdict;
        verdict.action = BvllVerdict::Deliver;
        verdict.source = original;
        verdict.npduOffset = 10;
        verdict.npduLength = bvllLength - 10;
        return verdict;
    }
    case kOriginalUnicastNpdu:
    case kOriginalBroadcastNpdu:
        if (bvllLength < kBvllHeaderLength || bvllLength > length ||
            bvllLength - kBvllHeaderLength >= bufferSize)
            return verdict;
        verdict.action = BvllVerdict::Deliver;
        verdict.source = sender;
        verdict.npduOffset = kBvllHeaderLength;
        verdict.npduLength = bvllLength - kBvllHeaderLength;
        return verdict;
    default:
        return verdict; // results, table acknowledgements and unknown functions
    }
    verdict.action = BvllVerdict::Refuse;
    return verdict;
}

std::array<uint8_t, 6> EncodeBvlcResult(uint16_t resultCode) {
    return {0x81,
            kBvlcResult,
            0x00,
            0x06,
            static_cast<uint8_t>(resultCode >> 8),
            static_cast<uint8_t>(resultCode)};
}

bool RouteFor(const BacnetAddress& destination, const BipMac& broadcast, SendRoute& route) {
    auto macOf = [&](BipMac& mac) {
        if (destination.macLength != 6)
            return false;
        std::memcpy(mac.data(), destination.mac, 6);
        return true;
    };
    if (destination.network == kBroadcastNetwork || destination.macLength == 0) {
        route.function = kOriginalBroadcastNpdu;
        route.target = broadcast;
        return true;
    }
    if (destination.network == 0 || destination.length != 0) {
        route.function = kOriginalUnicastNpdu;
        return macOf(route.target);
    }
    route.function = kOriginalBroadcastNpdu; // a broadcast on a remote network, through its router
    if (!macOf(route.target))
        route.target = broadcast;
    return true;
}

void SetCurrentDatalink(Datalink* datalink) {
    g_currentDatalink.store(datalink);
}
Datalink* CurrentDatalink() {
    return g_currentDatalink.load();
}

int SendPdu(const BacnetAddress& destination, const NpciData& npci, const uint8_t* apdu, std::size_t length) {
    Datalink* datalink = CurrentDatalink();
    if (!datalink || length > kMaxNpdu)
        return -1;
    uint8_t npdu[kMaxNpdu];
    const BacnetAddress self = datalink->MyAddress();
    const int header = EncodeNpdu(npdu, sizeof npdu, &destination, &self, npci);
    if (header <= 0 || length > kMaxNpdu - static_cast<std::size_t>(header))
        return -1;
    if (length)
        std::memcpy(npdu + header, apdu, length);
    return datalink->SendSoon(destination, npdu, static_cast<std::size_t>(header) + length);
}

Reception DatalinkReceive(BacnetAddress& source, uint8_t* buffer, std::size_t size, unsigned timeoutMs) {
    if (Datalink* datalink = CurrentDatalink())
        return datalink->Receive(source, buffer, size, timeoutMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return {};
}

void GetMyAddress(BacnetAddress& address) {
    Datalink* datalink = CurrentDatalink();
    address = datalink ? datalink->MyAddress() : BacnetAddress{};
}

void GetBroadcastAddress(BacnetAddress& address) {
    Datalink* datalink = CurrentDatalink();
    address = datalink ? datalink->BroadcastAddress() : BacnetAddress{};
    address.network = kBroadcastNetwork;
}

// ---- BipDatalink ----

BipDatalink::BipDatalink()
    : m_wakeEvent(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_epoll(epoll_create1(EPOLL_CLOEXEC)) {
    if (m_wakeEvent >= 0)
        Watch(m_wakeEvent);
}

BipDatalink::~BipDatalink() {
    Close();
    if (m_epoll >= 0)
        close(m_epoll);
    if (m_wakeEvent >= 0)
        close(m_wakeEvent);
}

void BipDatalink::Wake() {
    const uint64_t one = 1;
    if (m_wakeEvent >= 0 && write(m_wakeEvent, &one, sizeof one) < 0) {
        // the counter is already set: the waiting receive ends all the same
    }
}

bool BipDatalink::FindAddresses(const MessageSink& sink) {
    const char* wanted = std::getenv("TESSOVANE_INTERFACE");
    if (wanted && !*wanted)
        wanted = nullptr;
    in_addr wantedAddress{};
    const bool byAddress = wanted && inet_pton(AF_INET, wanted, &wantedAddress) == 1;

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        std::fprintf(stderr, "bip: failed to read the interface list: %s\n", std::strerror(errno));
        return false;
    }
    const ifaddrs* chosen = nullptr;
    const ifaddrs* firstLoopback = nullptr;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if (wanted) {
            if ((byAddress && address == wantedAddress.s_addr) ||
                (!byAddress && std::strcmp(entry->ifa_name, wanted) == 0)) {
                chosen = entry;
                break;
            }
        } else if (!(entry->ifa_flags & IFF_LOOPBACK)) {
            chosen = entry;
            break;
        } else if (!firstLoopback) {
            firstLoopback = entry;
        }
    }
    if (!chosen && !wanted)
        chosen = firstLoopback; // a machine without a network still serves its own clients
    if (!chosen) {
        std::fprintf(stderr, "bip: no up IPv4 interface %s%s\n", wanted ? "matches " : "found",
                     wanted ? wanted : "");
        freeifaddrs(list);
        return false;
    }
    m_ownAddress = reinterpret_cast<const sockaddr_in*>(chosen->ifa_addr)->sin_addr.s_addr;
    m_mask = chosen->ifa_netmask ? reinterpret_cast<const sockaddr_in*>(chosen->ifa_netmask)->sin_addr.s_addr
                                 : 0xFFFFFFFFu;
    m_broadcast = (m_ownAddress & m_mask) | ~m_mask;
    freeifaddrs(list);

    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        std::strcpy(host, "localhost");
    const auto* octets = reinterpret_cast<const uint8_t*>(&m_ownAddress);
    Report(sink, 0, "host: %s at %u.%u.%u.%u", host, octets[0], octets[1], octets[2], octets[3]);
    return true;
}

void BipDatalink::WatchAddresses() {
    // The watch opens before the list is read, so that no change after the reading goes unheard.
    m_addressWatch = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_IPV4_IFADDR;
    if (m_addressWatch >= 0 &&
        bind(m_addressWatch, reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
        close(m_addressWatch);
        m_addressWatch = -1;
    }
    if (m_addressWatch >= 0)
        Watch(m_addressWatch);
    else
        std::fprintf(stderr, "bip: cannot hear address changes: %s\n", std::strerror(errno));
    if (!m_subnets.ReadHost())
        std::fprintf(stderr, "bip: failed to read the interface list: %s\n", std::strerror(errno));
}

void BipDatalink::TakeAddressChanges() {
    bool changed = false;
    for (;;) {
        alignas(nlmsghdr) char notices[8192];
        const ssize_t n = recv(m_addressWatch, notices, sizeof notices, 0);
        if (n > 0 || (n < 0 && errno == ENOBUFS)) // ENOBUFS: notices were lost, so something changed
            changed = true;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (changed)
        m_subnets.ReadHost();
}

int BipDatalink::OpenSocket(uint32_t bindAddress, bool reportFailure, int& granted) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "bip: failed to allocate a socket.\n");
        return -1;
    }
    granted = AskReceiveBuffer(fd, kReceiveBufferBytes);
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        std::fprintf(stderr, "bip: failed to set REUSEADDR socket option.\n");
        close(fd);
        return -1;
    }
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        std::fprintf(stderr, "bip: failed to set BROADCAST socket option.\n");
        close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = bindAddress;
    address.sin_port = htons(m_port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (reportFailure)
            std::fprintf(stderr, "bip: failed to bind to %s port %hu\n", DottedAddress(bindAddress).c_str(),
                         m_port);
        close(fd);
        return -1;
    }
    return fd;
}

bool BipDatalink::Open(const MessageSink& sink) {
    Close();
    bool ok = m_ownAddress != 0 || FindAddresses(sink);
    if (ok) {
        Report(sink, 0, "IP Address: %s", DottedAddress(m_ownAddress).c_str());
        Report(sink, 0, "IP Mask: %s", DottedAddress(m_mask).c_str());
        Report(sink, 0, "IP Broadcast Address: %s", DottedAddress(m_broadcast).c_str());
        Report(sink, 0, "UDP Port: 0x%04X [%hu]", static_cast<unsigned>(m_port), m_port);
        int granted = 0;
        int grantedBroadcast = 0;
        m_socket = OpenSocket(m_ownAddress, true, granted);
        if (m_socket >= 0) {
            // How long a fill waits on the busy unicast socket alone: the shortest receive time-out, one
            // kernel tick.
            const timeval busyWait{0, 1000};
            setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &busyWait, sizeof busyWait);
        }
        if (m_socket >= 0)
            m_broadcastSocket = OpenSocket(htonl(INADDR_ANY), true, grantedBroadcast);
        if (m_broadcastSocket >= 0 && std::min(granted, grantedBroadcast) < kReceiveBufferBytes)
            Report(sink, 0,
                   "UDP receive buffer: %d KiB of the %d KiB asked; requests may be lost under heavy "
                   "traffic (raise net.core.rmem_max).",
                   std::min(granted, grantedBroadcast) / 1024, kReceiveBufferBytes / 1024);
        if (m_broadcastSocket >= 0) {
            Watch(m_socket); // a closed socket leaves the epoll set by itself
            Watch(m_broadcastSocket);
            WatchAddresses();
        } else {
            Close();
        }
        ok = m_socket >= 0;
    }
    if (ok)
        Report(sink, 0, "Succeed to Open BACnetIP Server.");
    else
        Report(sink, 1, "Failed to Open BACnetIP Server, Please Check UDP Port.");
    return ok;
}

void BipDatalink::Close() {
    SendHeld();                     // answers already given leave before the socket closes
    m_batchNext = m_batchCount = 0; // what the closed sockets had received is dropped with them
    m_unicastBusy = false;
    m_fillsWithoutPoll = 0;
    if (m_broadcastSocket >= 0)
        close(m_broadcastSocket);
    if (m_socket >= 0)
        close(m_socket);
    if (m_addressWatch >= 0)
        close(m_addressWatch);
    m_socket = m_broadcastSocket = m_addressWatch = -1;
}

BacnetAddress BipDatalink::MyAddress() const {
    return MacToAddress(MakeBipMac(m_ownAddress, htons(m_port)), 0);
}

BacnetAddress BipDatalink::BroadcastAddress() const {
    return MacToAddress(MakeBipMac(m_broadcast, htons(m_port)), kBroadcastNetwork);
}

int BipDatalink::SendFrame(const BipMac& target, const uint8_t* frame, std::size_t length) {
    if (m_socket < 0)
        return -1;
    SendHeld();
    const sockaddr_in to = SocketAddress(target);
    const ssize_t sent =
        sendto(m_socket, frame, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

void BipDatalink::SendHeld() {
    if (m_heldCount == 0)
        return;
    mmsghdr messages[kReceiveBatch] = {};
    for (std::size_t i = 0; i < m_heldCount; ++i) {
        HeldFrame& held = m_held[i];
        messages[i].msg_hdr.msg_name = &held.target;
        messages[i].msg_hdr.msg_namelen = sizeof held.target;
        messages[i].msg_hdr.msg_iov = &held.vector;
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // sendmmsg stops at the first frame that fails; that one is dropped, as a failed sendto drops it,
    // and the rest still go.
    std::size_t done = 0;
    while (done < m_heldCount && m_socket >= 0) {
        const int sent =
            sendmmsg(m_socket, messages + done, static_cast<unsigned>(m_heldCount - done), MSG_NOSIGNAL);
        if (sent > 0)
            done += static_cast<std::size_t>(sent);
        else if (errno != EINTR)
            ++done;
    }
    m_heldCount = 0;
}

std::size_t BipDatalink::BuildFrame(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length,
                                    uint8_t* frame, BipMac& target) const {
    SendRoute route;
    if (length > kMaxNpdu || !RouteFor(destination, MakeBipMac(m_broadcast, htons(m_port)), route))
        return 0;
    // A station taken from a datagram may have become a subnet's address since (the host gained an
    // address): a unicast frame goes to one station only, never to a whole subnet.
    if (route.function == kOriginalUnicastNpdu && !IsStationAddress(route.target, m_subnets))
        return 0;
    const std::size_t total = kBvllHeaderLength + length;
    frame[0] = 0x81;
    frame[1] = route.function;
    frame[2] = static_cast<uint8_t>(total >> 8);
    frame[3] = static_cast<uint8_t>(total);
    if (length)
        std::memcpy(frame + kBvllHeaderLength, npdu, length);
    target = route.target;
    return total;
}

int BipDatalink::Send(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length) {
    if (m_socket < 0)
        return -1;
    uint8_t frame[kDatagramBufferSize];
    BipMac target;
    const std::size_t total = BuildFrame(destination, npdu, length, frame, target);
    return total == 0 ? -1 : SendFrame(target, frame, total);
}

int BipDatalink::SendSoon(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length) {
    // With no more datagrams of the batch to handle and nothing held the frame goes at once: one request
    // in flight costs one sendto, as before.
    const bool batchHandled = m_batchNext == m_batchCount;
    if (m_socket < 0 || (batchHandled && m_heldCount == 0))
        return Send(destination, npdu, length);
    HeldFrame& held = m_held[m_heldCount];
    BipMac target;
    const std::size_t total = BuildFrame(destination, npdu, length, held.octets.data(), target);
    if (total == 0)
        return -1;
    held.target = SocketAddress(target);
    held.vector = {held.octets.data(), total};
    if (++m_heldCount == kReceiveBatch || batchHandled)
        SendHeld();
    return static_cast<int>(total);
}

void BipDatalink::Watch(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (m_epoll >= 0)
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

std::size_t BipDatalink::TakeWaiting(int fd, bool wait) {
    mmsghdr messages[kReceiveBatch] = {};
    iovec vectors[kReceiveBatch];
    sockaddr_in senders[kReceiveBatch];
    const std::size_t room = kReceiveBatch - m_batchCount;
    for (std::size_t i = 0; i < room; ++i) {
        vectors[i] = {m_batch[m_batchCount + i].octets.data(), kDatagramBufferSize};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    // MSG_TRUNC gives the real length of a datagram that did not fit, so that it is dropped whole. A
    // wait is for the first datagram only, as long as the socket's receive time-out.
    const int flags = MSG_TRUNC | (wait ? MSG_WAITFORONE : MSG_DONTWAIT);
    const int taken = recvmmsg(fd, messages, static_cast<unsigned>(room), flags, nullptr);
    for (int i = 0; i < taken; ++i) {
        ReceivedDatagram& slot = m_batch[m_batchCount++];
        const bool usable = senders[i].sin_family == AF_INET &&
                            messages[i].msg_hdr.msg_namelen == sizeof senders[i] &&
                            !(messages[i].msg_hdr.msg_flags & MSG_TRUNC);
        slot.length = usable ? messages[i].msg_len : 0;
        slot.sender = MakeBipMac(senders[i].sin_addr.s_addr, senders[i].sin_port);
    }
    return taken > 0 ? static_cast<std::size_t>(taken) : 0;
}

bool BipDatalink::NoteUnicastFill(std::size_t taken, bool soon) {
    const bool twiceSoon = soon && m_lastFillSoon;
    m_lastFillSoon = soon;
    return taken > 1 || (taken == 1 && twiceSoon);
}

bool BipDatalink::FillBatch(unsigned timeoutMs) {
    SendHeld(); // the answers of the last batch leave before any wait
    m_batchNext = m_batchCount = 0;
    // A busy unicast socket (the last fill took several datagrams from it, or the datagrams of the last
    // two fills each came within kBusyGap of their wait: a client keeps requests coming back to back)
    // is read straight away, waiting
    // for its next datagram at most the socket's receive time-out, one kernel tick: asking the epoll set
    // first would cost a second system call per batch. After kMaxFillsWithoutPoll such fills, or when
    // the socket stays quiet, the epoll set is asked, so that the broadcast socket and the wake are
    // looked at again. Requests that come farther apart never make the socket busy, so under light
    // traffic every wait covers every source.
    using Clock = std::chrono::steady_clock;
    if (m_unicastBusy && m_fillsWithoutPoll < kMaxFillsWithoutPoll) {
        const Clock::time_point waitStart = Clock::now();
        const std::size_t taken = TakeWaiting(m_socket, timeoutMs != 0);
        if (taken > 0) {
            m_unicastBusy = NoteUnicastFill(taken, Clock::now() - waitStart < kBusyGap);
            ++m_fillsWithoutPoll;
            return true;
        }
    }
    m_fillsWithoutPoll = 0;
    m_unicastBusy = false;
    // One wait on every source at once; its time-out is a high-resolution timer, not the kernel's tick.
    epoll_event events[4];
    const Clock::time_point waitStart = Clock::now();
    const int ready = epoll_wait(m_epoll, events, 4, static_cast<int>(std::min(timeoutMs, 1u << 30)));
    if (ready < 0 && errno != EINTR) // no epoll set (out of descriptors): the wait is a plain pause
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    bool unicast = false;
    bool broadcast = false;
    // The addresses first: a datagram that came with a change is checked against the new addresses.
    for (int i = 0; i < ready; ++i)
        if (events[i].data.fd == m_addressWatch)
            TakeAddressChanges();
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == m_wakeEvent) {
            uint64_t wakes = 0;
            if (read(m_wakeEvent, &wakes, sizeof wakes) < 0) {
                // taken by an earlier receive
            }
        } else if (events[i].data.fd == m_broadcastSocket) {
            broadcast = true;
        } else if (events[i].data.fd == m_socket) {
            unicast = true;
        }
    }
    // The broadcast socket first: its datagrams are few, and a busy unicast socket must not hold them back.
    if (broadcast)
        TakeWaiting(m_broadcastSocket, false);
    if (unicast && m_batchCount < kReceiveBatch)
        m_unicastBusy = NoteUnicastFill(TakeWaiting(m_socket, false), Clock::now() - waitStart < kBusyGap);
    return m_batchCount > 0;
}

Reception BipDatalink::Receive(BacnetAddress& source, uint8_t* buffer, std::size_t size, unsigned timeoutMs) {
    if (!buffer || size == 0)
        return {};
    // One system call takes every datagram that waits (up to a batch); the loop gets them one by one and
    // waits for the network again only when all are handled. Without sockets the wait is for a wake.
    if (m_batchNext == m_batchCount && !FillBatch(timeoutMs))
        return {};
    const ReceivedDatagram& datagram = m_batch[m_batchNext++];
    Reception reception;
    reception.tookDatagram = true;
    if (datagram.length == 0 || datagram.length > size)
        return reception;
    std::memcpy(buffer, datagram.octets.data(), datagram.length);
    const BipMac self = MakeBipMac(m_ownAddress, htons(m_port));
    const BvllVerdict verdict = DecodeBvll(buffer, datagram.length, datagram.sender, self, m_subnets, size);
    if (verdict.action == BvllVerdict::Refuse) {
        const auto result = EncodeBvlcResult(verdict.resultCode);
        SendFrame(datagram.sender, result.data(), result.size());
        return reception;
    }
    if (verdict.action != BvllVerdict::Deliver)
        return reception;
    std::memmove(buffer, buffer + verdict.npduOffset, verdict.npduLength);
    source = MacToAddress(verdict.source, 0);
    reception.npduLength = verdict.npduLength;
    return reception;
}

} // namespace tessovane
