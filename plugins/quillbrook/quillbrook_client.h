// The BACnet/IP client behind the IP_ entry points: its sockets, its receive thread (which also runs
// the callbacks), the address cache filled by I-Am, and the table of confirmed requests in flight with
// their invoke ids and time-outs.
//
// Sockets: one bound to the local address on the BACnet port, through which everything is sent and
// unicast replies arrive, and one bound to the wildcard address on the same port for broadcasts (a
// socket bound to a unicast address receives none on Linux). Both allow address reuse, so a server on
// the same machine keeps its port.
#pragma once

#include "bacnet_client_sdk.h"
#include "bacnet_client_codec.h"
#include "bacnet_client_udp.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillbrook {

// The BACnet client's codec, by its names here too.
using namespace bacnet_client;

class Client {
public:
    static Client& Instance();

    // Opens the sockets and starts the receive thread; a running client is closed first. False when
    // the address does not parse or a socket cannot be bound.
    bool Init(const char* localAddress, int timeoutMs);
    // Stops the receive thread (no callback runs afterwards), closes the sockets, forgets the cache and
    // the requests in flight. False when called from a callback.
    bool Uninit();

    bool WhoIs(int low, int high);
    bool ReadProperty(uint32_t device, uint16_t type, uint32_t instance, uint16_t property, int arrayIndex);
    bool ReadMultiple(uint32_t device, const char* list);

    std::atomic<BACnetIAmNotifyProc> m_IAm{nullptr};
    std::atomic<BACnetReadPropertyNotifyExProc> m_ReadEx{nullptr};
    std::atomic<BACnetReadPropertyNotifyProc> m_Read{nullptr};
    std::atomic<BACnetMessageNotifyProc> m_Message{nullptr};

private:
    using Clock = std::chrono::steady_clock;
    // Where a device is reached: the address requests go to (its first I-Am's, the next announced one
    // after a request without answer) and every address that has announced it (a reply is taken from
    // any of these). A second address for the same instance is a duplicate on the network; each new
    // one is logged once.
    struct Binding {
        BipMac mac{};
        uint32_t maxApdu = 0;
        std::vector<BipMac> announced;
    };
    // A confirmed request in flight: its device, service and what it asks for.
    struct Pending {
        uint32_t device = 0;
        uint8_t service = 0;
        std::vector<PropertyRef> refs; // one for ReadProperty, the list for ReadPropertyMultiple
        int32_t arrayIndex = -1;       // ReadProperty's array index
        Clock::time_point deadline;
    };

    Client() = default;
    // note: a second message for the host (a receive buffer smaller than asked for), or empty.
    bool InitLocked(const char* localAddress, int timeoutMs, int& level, std::string& text, std::string& note);
    void Run();
    void Handle(const uint8_t* data, std::size_t length, const BipMac& sender);
    void ExpireRequests();
    // Ends the receive thread and closes the sockets; the caller holds m_LifeLock.
    void StopLocked();
    // Reserves an invoke id for the request to its device and sends the frame that build makes for it.
    bool SendConfirmed(Pending request, const auto& build);
    bool SendTo(const BipMac& target, const Datagram& frame);
    void Message(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::mutex m_Lock; // the cache, the requests in flight and the invoke counter
    std::map<uint32_t, Binding> m_Cache;
    std::map<uint8_t, Pending> m_Pending;
    uint8_t m_NextInvoke = 0;

    std::mutex m_LifeLock;          // Init and Uninit, one at a time; never held while the host is called
    std::shared_mutex m_SocketLock; // exclusive while the sockets open or close; shared while sending
    std::thread m_Thread;
    std::atomic<std::thread::id> m_ThreadId{}; // the receive thread's, set by itself while it runs
    std::atomic<bool> m_Stop{false};
    int m_Socket = -1;
    int m_BroadcastSocket = -1;
    int m_WakeEvent = -1;
    BipMac m_Own{};
    BipMac m_Broadcast{};
    CStationRule m_Stations; // the host's subnets when the client started
    std::chrono::milliseconds m_Timeout{3000};
};

} // namespace quillbrook
