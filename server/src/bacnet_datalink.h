// BACnet/IP on UDP: the BVLL frame codec, the datalink through which the stack sends and receives, and
// the POSIX socket implementation of it.
//
// The stack reaches the datalink only through the current Datalink (SetCurrentDatalink), so tests can
// put a fake in its place and read the exact frames that the server sends.
#pragma once

#include "bacnet_npdu.h"
#include "bacnet_values.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/uio.h>
#include <vector>

namespace tessovane {

inline constexpr uint16_t kDefaultBacnetPort = 47808;
inline constexpr std::size_t kBvllHeaderLength = 4;
inline constexpr std::size_t kDatagramBufferSize = kBvllHeaderLength + kMaxNpdu; // 1506 octets

// BVLL functions.
enum BvllFunction : uint8_t {
    kBvlcResult = 0x00,
    kWriteBroadcastDistributionTable = 0x01,
    kReadBroadcastDistributionTable = 0x02,
    kReadBroadcastDistributionTableAck = 0x03,
    kForwardedNpdu = 0x04,
    kRegisterForeignDevice = 0x05,
    kReadForeignDeviceTable = 0x06,
    kReadForeignDeviceTableAck = 0x07,
    kDeleteForeignDeviceTableEntry = 0x08,
    kDistributeBroadcastToNetwork = 0x09,
    kOriginalUnicastNpdu = 0x0A,
    kOriginalBroadcastNpdu = 0x0B,
};

// A B/IP address: IPv4 address and UDP port, both in network order, as the 6 octets of a BACnet MAC.
using BipMac = std::array<uint8_t, 6>;

BipMac MakeBipMac(uint32_t addressNetworkOrder, uint16_t portNetworkOrder);
BacnetAddress MacToAddress(const BipMac& mac, uint16_t network);

// The IPv4 addresses of this host's subnets that reach more than one station, in network order: the
// network and the broadcast address of every address of every interface whose prefix is 30 bits or
// shorter (a /31 or /32 address has neither: both of its addresses are stations), and a broadcast
// address configured on an interface. An answer to any of them would go to a whole subnet.
class SubnetAddresses {
public:
    // One address of an interface: the address and its mask, and the broadcast address configured on it
    // (0, or the address itself, when none is).
    struct InterfaceAddress {
        uint32_t address = 0;
        uint32_t mask = 0;
        uint32_t broadcast = 0;
    };

    SubnetAddresses() = default;
    explicit SubnetAddresses(const std::vector<InterfaceAddress>& interfaces);

    // Reads the addresses of every interface of the host (up or not); false, leaving this as it was,
    // when the list cannot be read.
    bool ReadHost();
    bool Contains(uint32_t addressNetworkOrder) const;
    const std::vector<uint32_t>& Addresses() const { return m_addresses; } // sorted, no duplicates

private:
    std::vector<uint32_t> m_addresses;
};

// Whether a B/IP address names one station that an answer may go to: not the any or the limited
// broadcast address, not one of `subnets` (a network or broadcast address of the host's subnets), not
// multicast or reserved (224 and above), not port 0.
bool IsStationAddress(const BipMac& mac, const SubnetAddresses& subnets);

// Asks for a receive buffer of `wanted` octets of data on the socket (past net.core.rmem_max where the
// process may); returns what the system granted, in octets of data.
int AskReceiveBuffer(int fd, int wanted);

// What a received datagram asks of the datalink.
struct BvllVerdict {
    enum Action { Drop, Refuse, Deliver } action = Drop;
    uint16_t resultCode = 0;    // Refuse: the BVLC-Result code to send back to the UDP sender
    std::size_t npduOffset = 0; // Deliver: where the NPDU starts in the frame
    std::size_t npduLength = 0;
    BipMac source{}; // Deliver: the BACnet/IP source (the original source of a forwarded NPDU)
};

// Checks one datagram of `length` octets received from `sender`; `self` is this device's own B/IP
// address, `subnets` the host's network and broadcast addresses, and NPDUs must be shorter than
// `bufferSize`. A datagram whose UDP sender, or a forwarded NPDU whose original source, is not one
// station (one of `subnets`, the limited broadcast, a multicast, reserved or any address, or port 0) is
// dropped, a refusal included: the answer would go to all of them. So is every datagram from this device
// itself (its own broadcast coming back, or a forgery that would make it answer itself); another port
// of the same host is a station.
BvllVerdict DecodeBvll(const uint8_t* frame, std::size_t length, const BipMac& sender, const BipMac& self,
                       const SubnetAddresses& subnets, std::size_t bufferSize);

// The 6-octet BVLC-Result frame with the given result code.
std::array<uint8_t, 6> EncodeBvlcResult(uint16_t resultCode);

// Where and how an NPDU for `destination` goes out: the BVLL function and the UDP target; false when
// the destination has no usable MAC.
struct SendRoute {
    uint8_t function = kOriginalUnicastNpdu;
    BipMac target{};
};
bool RouteFor(const BacnetAddress& destination, const BipMac& broadcast, SendRoute& route);

// What one receive gave: the length of the NPDU it delivered (moved to the start of the buffer; 0 when
// none), and whether it took a datagram off the network at all. A datagram that the datalink drops or
// refuses is taken without delivering anything: the caller goes on with the next one at once.
struct Reception {
    std::size_t npduLength = 0;
    bool tookDatagram = false;
};

// The datalink as the stack sees it.
class Datalink {
public:
    virtual ~Datalink() = default;
    // Wraps the NPDU in a BVLL frame and sends it: octets sent, or -1.
    virtual int Send(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length) = 0;
    // The same for a frame whose sender does not wait for the outcome (an answer): the datalink may hold
    // it until the datagrams that one receive took are all handled and send the answers together. It
    // goes out before anything sent later through Send, and before the next wait for the network.
    virtual int SendSoon(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length) {
        return Send(destination, npdu, length);
    }
    // Takes the next datagram, waiting up to timeoutMs for one (a wake ends the wait early).
    virtual Reception Receive(BacnetAddress& source, uint8_t* buffer, std::size_t size, unsigned timeoutMs) = 0;
    // This device's own address (network 0) and the broadcast address (network 65535).
    virtual BacnetAddress MyAddress() const = 0;
    virtual BacnetAddress BroadcastAddress() const = 0;
    // Any thread: ends a Receive that is waiting (it then gives 0) so that the worker looks for work.
    virtual void Wake() {}
};

// The datalink that the stack uses; null when none is open (then nothing is sent or received).
void SetCurrentDatalink(Datalink* datalink);
Datalink* CurrentDatalink();

// Builds an NPDU (header from npci, then the APDU) and sends it through the current datalink with
// SendSoon; the octets sent, or -1.
int SendPdu(const BacnetAddress& destination, const NpciData& npci, const uint8_t* apdu, std::size_t length);

// Receives through the current datalink; without one it waits timeoutMs and gives nothing.
Reception DatalinkReceive(BacnetAddress& source, uint8_t* buffer, std::size_t size, unsigned timeoutMs);
void GetMyAddress(BacnetAddress& address);
void GetBroadcastAddress(BacnetAddress& address);

// BACnet/IP on POSIX UDP sockets. The own address, mask and broadcast address come from the adapter
// list; the environment variable TESSOVANE_INTERFACE names the interface or the IPv4 address to use
// (by default the first up, non-loopback IPv4 interface).
//
// A socket bound to a unicast address receives no broadcast on Linux, so beside the socket bound to the
// own address (through which every datagram goes out) a second socket bound to the wildcard address
// receives the broadcasts on the port. One epoll set holds both sockets and the wake event, so that a
// wait ends as soon as any of them has something, whichever socket was busy before.
class BipDatalink final : public Datalink {
public:
    using MessageSink = std::function<void(int level, const char* text)>;

    // The receive buffer each socket asks for: room for the datagrams that come while the worker
    // handles others, so that a burst of junk does not push real requests out. A process that may
    // (CAP_NET_ADMIN) gets it whole; any other gets at most net.core.rmem_max, and the open says so.
    static constexpr int kReceiveBufferBytes = 8 << 20;

    BipDatalink();
    ~BipDatalink() override;
    BipDatalink(const BipDatalink&) = delete;
    BipDatalink& operator=(const BipDatalink&) = delete;

    // The UDP port for the next open, in host order; 0 means 47808.
    void SetPort(uint16_t port) { m_port = port != 0 ? port : kDefaultBacnetPort; }
    uint16_t Port() const { return m_port; }

    // Finds the addresses (once; later opens reuse them), opens and binds the sockets and reports the
    // addresses and the outcome through sink. False when the sockets could not be opened.
    bool Open(const MessageSink& sink);
    void Close();
    bool IsOpen() const { return m_socket >= 0; }

    int Send(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length) override;
    int SendSoon(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length) override;
    Reception Receive(BacnetAddress& source, uint8_t* buffer, std::size_t size, unsigned timeoutMs) override;
    BacnetAddress MyAddress() const override;
    BacnetAddress BroadcastAddress() const override;
    void Wake() override;

    uint32_t OwnAddress() const { return m_ownAddress; } // network order
    uint32_t Broadcast() const { return m_broadcast; }   // network order
    // The host's network and broadcast addresses as the worker last read them: at the open, and again
    // whenever an address of the host comes or goes while the datalink is open.
    const SubnetAddresses& Subnets() const { return m_subnets; }

private:
    // Datagrams that one receive call took off the sockets; Receive hands them out one by one.
    static constexpr std::size_t kReceiveBatch = 16;
    struct ReceivedDatagram {
        std::array<uint8_t, kDatagramBufferSize> octets;
        std::size_t length = 0; // 0: not usable (too large, or not from an IPv4 sender)
        BipMac sender{};
    };

    // A frame held by SendSoon until the batch is handled.
    struct HeldFrame {
        std::array<uint8_t, kDatagramBufferSize> octets;
        sockaddr_in target{};
        iovec vector{};
    };
    // Fills that read a busy unicast socket straight away, after which the epoll set is asked again at
    // the latest: broadcasts and wakes wait for at most that many batches of a busy unicast socket (or
    // its receive time-out when it falls quiet).
    static constexpr unsigned kMaxFillsWithoutPoll = 8;
    // Datagrams that came within this time of the wait for them, in two fills in a row, make the unicast
    // socket busy.
    static constexpr std::chrono::microseconds kBusyGap{200};

    bool FindAddresses(const MessageSink& sink);
    // Opens the watch on the host's addresses and reads them.
    void WatchAddresses();
    // Takes the notices of address changes that wait on the watch and reads the addresses again when
    // there were any.
    void TakeAddressChanges();
    // Takes what the sockets hold into the batch, waiting up to timeoutMs for them; false when nothing
    // came (a wake, the time-out). While the unicast socket is busy it is read before the wait.
    bool FillBatch(unsigned timeoutMs);
    // Takes the datagrams that wait on fd into the free part of the batch, when asked waiting for the
    // first as long as the socket's receive time-out: how many.
    std::size_t TakeWaiting(int fd, bool wait);
    // Whether the unicast socket is busy after a fill took `taken` datagrams from it, the first `soon`
    // after the wait began.
    bool NoteUnicastFill(std::size_t taken, bool soon);
    // Adds fd to the epoll set.
    void Watch(int fd);
    // A socket bound to the address and the port, with its receive buffer as large as the system gives
    // (how much it gave, in octets of data, goes to granted); -1 when it cannot be opened.
    int OpenSocket(uint32_t bindAddress, bool reportFailure, int& granted);
    // Builds the BVLL frame of an NPDU in frame (kDatagramBufferSize octets): its length, or 0 when the
    // destination has no route or is a unicast to an address that is not one station; target is where
    // it goes.
    std::size_t BuildFrame(const BacnetAddress& destination, const uint8_t* npdu, std::size_t length,
                           uint8_t* frame, BipMac& target) const;
    // Sends held frames first, so that frames leave in the order they were given.
    int SendFrame(const BipMac& target, const uint8_t* frame, std::size_t length);
    // Sends the held frames with one sendmmsg (more when some fail).
    void SendHeld();

    uint32_t m_ownAddress = 0;
    uint32_t m_mask = 0;
    uint32_t m_broadcast = 0;
    uint16_t m_port = kDefaultBacnetPort;
    int m_socket = -1;          // bound to the own address; every send goes through it
    int m_broadcastSocket = -1; // bound to the wildcard address; receives broadcasts
    int m_wakeEvent = -1;       // an eventfd that Wake signals; lives as long as the datalink
    int m_epoll = -1;           // the wake event and the open sockets; lives as long as the datalink
    // A route netlink socket that hears IPv4 addresses come and go; open with the sockets.
    int m_addressWatch = -1;
    SubnetAddresses m_subnets;
    std::unique_ptr<ReceivedDatagram[]> m_batch = std::make_unique<ReceivedDatagram[]>(kReceiveBatch);
    std::size_t m_batchNext = 0;  // the next datagram of the batch to hand out
    std::size_t m_batchCount = 0; // datagrams in the batch
    // The last fill took more than one datagram from the unicast socket: more are likely to come, so
    // the next fill reads that socket before it asks the epoll set.
    bool m_unicastBusy = false;
    unsigned m_fillsWithoutPoll = 0;
    bool m_lastFillSoon = false; // the last fill's unicast datagram came within kBusyGap
    std::unique_ptr<HeldFrame[]> m_held = std::make_unique<HeldFrame[]>(kReceiveBatch);
    std::size_t m_heldCount = 0;
};

} // namespace tessovane
