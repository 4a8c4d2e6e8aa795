/*
 * Sends BACnet/IP requests from the callers' threads and handles whatever arrives on one receive
 * thread. I-Am messages fill m_Cache, and SendConfirmed needs a device's entry there before it can
 * send, so a read follows an I-Am. It files the request in m_Pending under its invoke id; Handle
 * takes it out when the matching reply comes, ExpireRequests when the deadline passes. Where locks
 * nest, the order is m_LifeLock, m_SocketLock, m_Lock.
 */
#include "quillbrook_client.h"

#include "bacnet_client_npdu.h"
#include "bacnet_client_udp.h"
#include "host_calls.h"


#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quillbrook {

namespace {

constexpr uint16_t kBacnetPort = 47808;
// The longest wait in poll. It bounds how late ExpireRequests notices a passed deadline on a quiet
// network, about 50 ms.
constexpr int kPollMs = 50;
// recvfrom cuts a longer datagram to this size.
constexpr std::size_t kReceiveBuffer = 1506;

// Four address bytes, then two port bytes, both left in network order: port 47808 is 0xBAC0 and
// ends the result as BA C0. Equal results mean the same address and port, which the comparisons in
// Run and Handle rely on.
BipMac MacOf(const sockaddr_in& address) {
    BipMac mac{};
    std::memcpy(mac.data(), &address.sin_addr.s_addr, 4);
    std::memcpy(mac.data() + 4, &address.sin_port, 2);
    return mac;
}

// The inverse of MacOf; no byte swapping, since both sides are in network order.
sockaddr_in AddressOf(const BipMac& mac) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_addr.s_addr, mac.data(), 4);
    std::memcpy(&address.sin_port, mac.data() + 4, 2);
    return address;
}

// A socket on the BACnet port, with the large receive buffer asked for (what was granted goes to
// granted, the least of all sockets).
int OpenSocket(uint32_t bindAddress, int& granted) {
    // Run reads until nothing is left, which would hang on a blocking socket.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // InitLocked passes the same variable for both sockets, so the smaller grant survives.
    granted = std::min(granted, AskReceiveBuffer(fd));
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = bindAddress;
    address.sin_port = htons(kBacnetPort);
    // Address reuse has to be set before bind to have an effect on it. Without SO_BROADCAST, Linux
    // refuses a send to a broadcast address, and WhoIs would fail.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The directed broadcast address of the interface that carries the address; the limited broadcast
// when no interface does.
uint32_t BroadcastFor(uint32_t address) {
    uint32_t broadcast = INADDR_BROADCAST;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return broadcast;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, and the casts below hold only for IPv4
        // entries.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
            continue;
        if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr != address)
            continue;
        const uint32_t mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        // Keeps the network bits and sets all host bits: with a 24-bit mask, a last octet of 20
        // becomes 255. Both values are in network order, so no swap is needed.
        broadcast = (address & mask) | ~mask;
        break;
    }
    freeifaddrs(list);
    return broadcast;
}

} // namespace

Client& Client::Instance() {
    static Client client;
    return client;
}

void Client::Message(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The callback is loaded once per message, so the host can replace it while other threads are
    // reporting.
    HostMessageV(m_Message.load(), level, format, args);
    va_end(args);
}

bool Client::Init(const char* localAddress, int timeoutMs) {
    if (m_ThreadId.load() == std::this_thread::get_id())
        return false; // from a callback: the thread cannot wait for itself
    // The host hears of the outcome after the lock is released: its callback may take locks of its own
    // that it also holds when it calls in here.
    int level = 0;
    std::string text;
    std::string note;
    const bool ok = InitLocked(localAddress, timeoutMs, level, text, note);
    // The text goes in as an argument, because it may hold a percent sign from the caller's
    // address string.
    Message(level, "%s", text.c_str());
    if (!note.empty())
        Message(0, "%s", note.c_str());
    return ok;
}

bool Client::InitLocked(const char* localAddress, int timeoutMs, int& level, std::string& text,
                        std::string& note) {
    std::lock_guard<std::mutex> life(m_LifeLock);
    // Comes before the address is checked, so a failed Init also leaves a formerly running client
    // stopped.
    StopLocked();

    // Stays 1 through every early return and drops to 0 only once the client runs.
    level = 1;
    char line[160];
    in_addr local{};
    local.s_addr = htonl(INADDR_ANY);
    // A null or empty address skips the parsing and leaves the wildcard address in place.
    if (localAddress && *localAddress && inet_pton(AF_INET, localAddress, &local) != 1) {
        std::snprintf(line, sizeof line, "Invalid local address '%.64s'", localAddress);
        text = line;
        return false;
    }
    // Waits for sends in progress and keeps new ones out until sockets, addresses and thread are
    // all set up.
    std::unique_lock<std::shared_mutex> sockets(m_SocketLock);
    m_Timeout = std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 3000);
    int granted = kReceiveBufferBytes;
    m_Socket = OpenSocket(local.s_addr, granted);
    // A socket bound to the wildcard address hears broadcasts itself, so the second one is opened
    // only for a specific address.
    if (m_Socket >= 0 && local.s_addr != htonl(INADDR_ANY))
        m_BroadcastSocket = OpenSocket(htonl(INADDR_ANY), granted);
    if (m_Socket < 0 || (local.s_addr != htonl(INADDR_ANY) && m_BroadcastSocket < 0)) {
        // Either socket may have opened before the other failed; both go back to -1, which SendTo
        // and WhoIs take as closed.
        for (int* fd : {&m_Socket, &m_BroadcastSocket})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        sockets.unlock();
        std::snprintf(line, sizeof line, "Failed to bind UDP port %u on %.64s", kBacnetPort,
                      localAddress ? localAddress : "0.0.0.0");
        text = line;
        return false;
    }
    // Lets StopLocked end the poll at once. If this fails, poll ignores the -1 and Run sees m_Stop
    // after at most one poll interval.
    m_WakeEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr = local;
    own.sin_port = htons(kBacnetPort);
    m_Own = MacOf(own);
    sockaddr_in broadcast = own;
    broadcast.sin_addr.s_addr =
        local.s_addr == htonl(INADDR_ANY) ? INADDR_BROADCAST : BroadcastFor(local.s_addr);
    m_Broadcast = MacOf(broadcast);
    // Read before the thread starts, since Handle uses m_Stations without a lock.
    m_Stations.ReadHost();
    if (granted < kReceiveBufferBytes)
        note = ReceiveBufferText(granted);
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Cache.clear();
        m_Pending.clear();
    }
    // StopLocked leaves the flag set after a running client, and Run would return at once if it
    // were still set.
    m_Stop = false;
    // Run reads the sockets without m_SocketLock: they are set before the thread starts and closed
    // only after it is joined.
    m_Thread = std::thread([this] { Run(); });
    sockets.unlock();
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &broadcast.sin_addr, address, sizeof address);
    std::snprintf(line, sizeof line, "BACnet/IP client on UDP port %u, broadcast %s", kBacnetPort, address);
    level = 0;
    text = line;
    return true;
}

bool Client::Uninit() {
    if (m_ThreadId.load() == std::this_thread::get_id())
        return false; // from a callback: the thread cannot wait for itself
    // A client that never ran passes through here too and gives true.
    std::lock_guard<std::mutex> life(m_LifeLock);
    StopLocked();
    return true;
}

void Client::StopLocked() {
    // The thread is joined without the socket lock, so a callback that sends still finishes.
    if (m_Thread.joinable()) {
        // Set before the wake-up, so that Run finds it when poll returns.
        m_Stop = true;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_WakeEvent, &one, sizeof one);
        m_Thread.join();
    }
    // Sends that already hold the lock finish first; later ones see m_Stop or the closed socket
    // and give false.
    std::unique_lock<std::shared_mutex> sockets(m_SocketLock);
    for (int* fd : {&m_Socket, &m_BroadcastSocket, &m_WakeEvent})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Cache.clear();
    // Requests still in flight are dropped without a message to the host.
    m_Pending.clear();
}

// The caller holds m_SocketLock, so the socket cannot close during the send. An empty frame counts
// as a failure and is not sent.
bool Client::SendTo(const BipMac& target, const Datagram& frame) {
    if (frame.empty() || m_Socket < 0)
        return false;
    const sockaddr_in to = AddressOf(target);
    return sendto(m_Socket, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(frame.size());
}

// Nothing is recorded in m_Pending: an I-Am may come from many devices or none, so no time-out is
// reported.
bool Client::WhoIs(int low, int high) {
    std::shared_lock<std::shared_mutex> sockets(m_SocketLock);
    if (m_Socket < 0 || m_Stop)
        return false;
    return SendTo(m_Broadcast, EncodeWhoIs(low, high));
}

// Files the request before sending it, because the reply may reach the receive thread before
// sendto returns here. True means only that the frame was sent; the result comes later through a
// callback.
bool Client::SendConfirmed(Pending request, const auto& build) {
    const uint32_t device = request.device;
    std::shared_lock<std::shared_mutex> sockets(m_SocketLock);
    if (m_Socket < 0 || m_Stop)
        return false;
    BipMac target{};
    uint8_t invokeId = 0;
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        const auto binding = m_Cache.find(device);
        // A refusal is a format string that takes the device number. The lock is released before
        // it is reported, as the host's callback runs inside Message.
        if (const char* refusal = TakeInvokeId(binding != m_Cache.end(), m_Pending, m_NextInvoke, invokeId)) {
            guard.unlock();
            Message(1, refusal, device);
            return false;
        }
        // Relies on TakeInvokeId having refused a device without a binding; otherwise binding
        // would be the end iterator.
        target = binding->second.mac;
        request.deadline = Clock::now() + m_Timeout;
        m_Pending[invokeId] = std::move(request);
    }
    if (SendTo(target, build(invokeId)))
        return true;
    std::lock_guard<std::mutex> guard(m_Lock);
    // Frees the invoke id at once; left in place, the request would later be reported as
    // unanswered although it never went out.
    m_Pending.erase(invokeId);
    return false;
}

bool Client::ReadProperty(uint32_t device, uint16_t type, uint32_t instance, uint16_t property,
                          int arrayIndex) {
    // The request is also kept as a list of one, the form in which Handle passes it to Answers.
    return SendConfirmed(
        Pending{device, kServiceReadProperty, {{type, instance, property}}, arrayIndex, {}},
        [&](uint8_t invokeId) { return EncodeReadProperty(invokeId, type, instance, property, arrayIndex); });
}

bool Client::ReadMultiple(uint32_t device, const char* list) {
    std::vector<PropertyRef> refs;
    if (!ParsePropertyList(list, refs)) {
        Message(1, "Malformed property list");
        return false;
    }
    // Pending gets a copy of refs, because the lambda encodes from the original after the request
    // has been moved into the table.
    return SendConfirmed(Pending{device, kServiceReadPropertyMultiple, refs, -1, {}},
                         [&](uint8_t invokeId) { return EncodeReadPropertyMultiple(invokeId, refs); });
}

void Client::Run() {
    // Lets Init and Uninit recognise a call from a callback. The guard below clears it on return;
    // a later thread given the same id would otherwise be refused.
    m_ThreadId = std::this_thread::get_id();
    struct CForget {
        std::atomic<std::thread::id>& id;
        ~CForget() { id = std::thread::id(); }
    } forget{m_ThreadId};
    uint8_t buffer[kReceiveBuffer];
    while (!m_Stop) {
        // poll skips a descriptor of -1, so the missing broadcast socket of a wildcard client
        // needs no special case.
        pollfd fds[3] = {{m_Socket, POLLIN, 0}, {m_BroadcastSocket, POLLIN, 0}, {m_WakeEvent, POLLIN, 0}};
        const int ready = poll(fds, 3, kPollMs);
        if (m_Stop)
            break;
        // Only the two sockets are read. The wake event is never drained, since it is written only
        // when the loop is about to end.
        for (int i = 0; ready > 0 && i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & POLLIN))
                continue;
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
                // With nothing left, recvfrom gives -1. An empty datagram ends the round as well,
                // and poll reports what is still queued.
                if (n <= 0 || m_Stop)
                    break;
                const BipMac sender = MacOf(from);
                // Broadcasts sent by this client come back to its wildcard socket; with a specific
                // local address they are recognised here and dropped.
                if (sender != m_Own)
                    Handle(buffer, static_cast<std::size_t>(n), sender);
            }
        }
        // Runs after every poll, so steady traffic delays time-outs only by the datagrams of one
        // round.
        ExpireRequests();
    }
}

// Runs on the receive thread. Each callback is called with m_Lock released, so it can start
// another request.
void Client::Handle(const uint8_t* data, std::size_t length, const BipMac& sender) {
    const Received received = DecodeDatagram(data, length, sender);
    switch (received.kind) {
    case Received::IAm: {
        // A device's address is one station: an I-Am from a subnet's broadcast or network address (or
        // any other that reaches more than one) would make every request to the device a broadcast.
        if (!m_Stations.IsStation(received.source))
            break;
        bool duplicate = false;
        BipMac first{};
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            // An existing binding keeps its address. A new one starts with an empty announced
            // list, so its first address is added below like any other. I-Ams from A, A and B
            // give: added, already known, added as a duplicate.
            const auto [it, inserted] =
                m_Cache.try_emplace(received.deviceInstance, Binding{received.source, received.maxApdu, {}});
            std::vector<BipMac>& announced = it->second.announced;
            if (std::find(announced.begin(), announced.end(), received.source) == announced.end()) {
                announced.push_back(received.source);
                duplicate = !inserted;
                // The address requests go to now, which ExpireRequests may have moved on from the
                // first one.
                first = it->second.mac;
            }
        }
        if (duplicate) {
            const sockaddr_in a = AddressOf(first), b = AddressOf(received.source);
            char textA[INET_ADDRSTRLEN] = {}, textB[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &a.sin_addr, textA, sizeof textA);
            inet_ntop(AF_INET, &b.sin_addr, textB, sizeof textB);
            Message(1, "Device %u is announced from %s:%u and from %s:%u",
                    received.deviceInstance, textA, ntohs(a.sin_port), textB, ntohs(b.sin_port));
        }
        // Called for repeated and duplicate I-Ams too, not just for new devices. The address and
        // text pointers lead to local data that ends with this case.
        if (BACnetIAmNotifyProc proc = m_IAm.load()) {
            char text[96];
            std::snprintf(text, sizeof text, "I-Am from device %u, vendor %u", received.deviceInstance,
                          received.vendorId);
            proc(0, received.source.data(), static_cast<int>(received.source.size()),
                 static_cast<int>(received.segmentation), static_cast<int>(received.vendorId), 0,
                 received.deviceInstance, static_cast<int>(received.maxApdu), text);
        }
        break;
    }
    case Received::ReadAck:
    case Received::Error:
    case Received::Reject:
    case Received::Abort: {
        Pending pending;
        {
            std::unique_lock<std::mutex> guard(m_Lock);
            const auto it = m_Pending.find(received.invokeId);
            // Only the device the request went to answers it, unicast from an address that announced
            // it: a forwarded frame names its source itself, so anyone could send it.
            const auto binding = it != m_Pending.end() ? m_Cache.find(it->second.device) : m_Cache.end();
            // Returning here leaves the request in the table, so the true reply can still arrive
            // before the deadline.
            if (it == m_Pending.end() || binding == m_Cache.end() ||
                std::find(binding->second.announced.begin(), binding->second.announced.end(), sender) ==
                    binding->second.announced.end() ||
                received.bvllFunction != kOriginalUnicast)
                return;
            // A mismatched reply does not use up the request either; it stays until a fitting
            // reply or its time-out.
            if (!Answers(received, it->second.refs, it->second.service, it->second.arrayIndex)) {
                const uint32_t device = it->second.device;
                guard.unlock();
                Message(1, "Device %u: the reply to invoke id %u does not answer its request", device,
                        received.invokeId);
                return;
            }
            // Taken out before delivery: a repeated reply then finds no request, and a callback
            // that reads again finds the invoke id free.
            pending = std::move(it->second);
            m_Pending.erase(it);
        }
        DeliverReply(received, pending.device, m_ReadEx.load(), m_Read.load(), m_Message.load());
        break;
    }
    case Received::SimpleAck: // answers a write, which this client never sends
    case Received::Ignored:
        break;
    }
}

void Client::ExpireRequests() {
    std::vector<std::pair<uint8_t, Pending>> expired;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // One reading of the clock serves the whole pass, and steady_clock is unaffected by
        // changes to the system time.
        const Clock::time_point now = Clock::now();
        for (auto it = m_Pending.begin(); it != m_Pending.end();) {
            if (it->second.deadline <= now) {
                // A device announced from several addresses is asked at the next one after a request
                // that got no answer, so that a station that announces it but does not serve it
                // cannot keep its requests.
                const auto binding = m_Cache.find(it->second.device);
                if (binding != m_Cache.end() && binding->second.announced.size() > 1) {
                    std::vector<BipMac>& announced = binding->second.announced;
                    const auto current = std::find(announced.begin(), announced.end(), binding->second.mac);
                    // Moves one step per expired request and wraps around: with A, B and C
                    // announced, A is followed by B, B by C, and C by A.
                    binding->second.mac = current == announced.end() || current + 1 == announced.end()
                                              ? announced.front()
                                              : *(current + 1);
                }
                expired.emplace_back(*it);
                it = m_Pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Reported after m_Lock is released, since the host's callback runs here. m_Timeout needs no
    // lock: Init changes it only while this thread is not running.
    for (const auto& [invokeId, pending] : expired)
        Message(1, "Device %u: no reply to invoke id %u within %lld ms", pending.device, invokeId,
                static_cast<long long>(m_Timeout.count()));
}

} // namespace quillbrook
