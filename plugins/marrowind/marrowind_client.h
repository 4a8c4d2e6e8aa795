// The MS/TP client behind the MSTP_ entry points: a master node on a serial line (mstp/CMstpPort, whose
// thread also runs the callbacks), the address cache filled by I-Am (device instance to MAC address),
// and the confirmed requests in flight with their invoke ids and time limits.
//
// InitSDK's values: the port "COM<n>:" through the system's serial-port mapping (serial/:
// OMBRELUX_SERIAL_PORTS, else the machine's n-th port), the baud rate in bit/s, 8 data
// bits, no parity and one stop bit (MS/TP's framing; others are refused), the reply timeout (how long a
// request waits for its answer once it has gone out, at least Treply_timeout), Max_Master (127: every
// master address is polled), and the token wait (10000: how long a request may wait for this node to
// get the token before it is dropped). This node's own address comes from OMBRELUX_MSTP_MAC (default
// kDefaultMstpMac); before it joins, it listens, and refuses an address another node sends with.
#pragma once

#include "bacnet_client_sdk.h"
#include "bacnet_client_npdu.h"
#include "mstp_port.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace marrowind {

// The BACnet client's codec and request rules, by their names here too.
using namespace bacnet_client;

class CMstpClient final : private mstp::IMstpPortUser {
public:
    static CMstpClient& Instance();

    bool Init(const char* port, int baudRate, int dataBits, int stopBits, int parity, int flowControl,
              int timeoutMs, int maxMaster, int tokenWaitMs);
    // Stops the node (no callback runs afterwards), closes the line, forgets the cache and the
    // requests. False when called from a callback.
    bool Uninit();
    bool WhoIs(int low, int high);
    bool ReadProperty(uint32_t device, uint16_t type, uint32_t instance, uint16_t property, int arrayIndex);
    bool ReadMultiple(uint32_t device, const char* list);

    // The line's settings for a node, from the entry point's values and the environment; false (error
    // set) when they cannot be used. Apart, so that tests check them without a line.
    struct CSettings {
        std::string strPath;
        mstp::CMstpConfig config;
        std::chrono::milliseconds tReply{1000};
        std::chrono::milliseconds tTokenWait{10000};
    };
    static bool Settings(const char* port, int baudRate, int dataBits, int stopBits, int parity,
                         int flowControl, int timeoutMs, int maxMaster, int tokenWaitMs, CSettings& settings,
                         std::string& error);

    std::atomic<BACnetIAmNotifyProc> m_IAm{nullptr};
    std::atomic<BACnetReadPropertyNotifyExProc> m_ReadEx{nullptr};
    std::atomic<BACnetReadPropertyNotifyProc> m_Read{nullptr};
    std::atomic<BACnetMessageNotifyProc> m_Message{nullptr};

private:
    using Clock = std::chrono::steady_clock;
    // Where a device is reached: the MAC requests go to (its first I-Am's, the next announced one after
    // a request without answer) and every MAC that has announced it; each new one after the first is
    // logged once, as a duplicate device instance on the line.
    struct CBinding {
        uint8_t nMac = 0;
        uint32_t nMaxApdu = 0;
        std::vector<uint8_t> announced;
    };
    // A confirmed request: its device and MAC, service and what it asks for, its message (sent again,
    // with the same invoke id, when the line loses the answer); its time limit runs from queueing (the
    // token wait) until it has gone out, then from then (the reply timeout).
    struct CPending {
        uint32_t nDevice = 0;
        uint8_t nMac = 0;
        uint8_t nService = 0;
        std::vector<PropertyRef> refs;
        int32_t nArrayIndex = -1;
        std::vector<uint8_t> npdu;
        unsigned nResent = 0;
        bool bSent = false;
        Clock::time_point deadline;
    };

    CMstpClient() = default;
    bool InitLocked(const char* port, int baudRate, int dataBits, int stopBits, int parity, int flowControl,
                    int timeoutMs, int maxMaster, int tokenWaitMs, int& level, std::string& text);
    bool SendConfirmed(CPending request, const auto& build);
    void Message(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void DropAll(const char* why);
    void Resend(uint8_t nMac);
    void Handle(uint8_t nSource, const CNpduMessage& message);

    void OnData(const mstp::CMstpFrame& frame) override;
    bool OnRequest(const mstp::CMstpFrame& frame, std::vector<uint8_t>& reply) override;
    void OnEvent(mstp::EMstpEvent event, uint8_t address) override;
    void OnLineError(int error) override;
    void OnSent(const mstp::CMstpFrame& frame) override;
    void OnPass() override;

    std::mutex m_LifeLock; // Init and Uninit, one at a time; never held while the host is called
    mstp::CMstpPort m_Port;
    std::string m_strPort;
    CSettings m_Settings;

    std::mutex m_Lock; // the cache, the requests in flight, the invoke counter
    std::map<uint32_t, CBinding> m_Cache;
    std::map<uint8_t, CPending> m_Pending;
    uint8_t m_nNextInvoke = 0;
    int m_nAwaited = -1; // the invoke id of the request the data link waits to have answered, or -1
    std::atomic<bool> m_bRefused{false};
};

} // namespace marrowind
