// The BACnet client driver: polls the present values of remote BACnet devices and writes them, over a
// transport that carries NPDUs (bacnet_transport.h: BACnet/IP here, MS/TP beside it). Requests are
// built and answers read by the BACnet client libraries' codec (plugins/: quillbrook's encoding, the
// NPDU helpers of marrowind), so the driver holds only what a poll needs.
//
// A device is the project device's StationID, its remote device instance. Before the first poll the
// driver finds it: at the channel's own address when the transport names one (reading the device
// object's max-apdu-length-accepted and segmentation-supported there, which also proves the instance),
// else by Who-Is for that instance and the I-Am that answers. A tag reads the present value of the
// object its register and address name: RegisterID 0-5 is the object type itself (AI, AO, AV, BI, BO,
// BV), 6, 7 and 8 are the multi-state types 13, 14 and 19; the address is the object instance.
//
// A block (the tags of one object type of a device) is read by ReadPropertyMultiple in as few requests
// as the device's max APDU allows for the largest answer (no segmentation is asked for); a device that
// refuses the service (Reject, or an Error of the services class) is read by ReadProperty from then
// on; a device that aborts or segments an answer for its size gets half the objects per request. A
// write is a WriteProperty of present-value at priority 8 (REAL for analog, ENUMERATED for binary,
// Unsigned for multi-state objects). An answer counts only from the device's own address (no routed
// source), with the request's invoke id and service, and for the objects that were asked for.
#pragma once

#include "bacnet_replies.h"
#include "bacnet_transport.h"
#include "field_driver.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

inline constexpr char kBacnetIpPluginName[] = "BACnetIP";
inline constexpr std::uint8_t kBacnetWritePriority = 8;

class CBacnetDriver final : public CFieldDriver {
public:
    explicit CBacnetDriver(std::unique_ptr<CBacnetTransport> pTransport);
    ~CBacnetDriver() override;

    EFieldResult Open(const CChannelConfig& config, CFieldLog& log) override;
    EFieldResult Read(const CPollBlock& block, std::span<CRawValue> values) override;
    EFieldResult Write(const CWriteRequest& request) override;
    void Close() override;
    // The engine gives a device's tags of one object type as one block; the driver splits it into
    // requests by the device's max APDU, which it learns only when it finds the device.
    int MaxPointsPerBlock() const override { return 1 << 20; }
    CRawValue::EKind WriteKind(const CPollPoint&, bool) const override { return CRawValue::EKind::Number; }
    std::string LastError() const override { return m_strLastError; }
    void Interrupt() override { m_bInterrupted.store(true, std::memory_order_relaxed); }

private:
    bool Interrupted() const { return m_bInterrupted.load(std::memory_order_relaxed); }
    // The transport's Receive until the deadline, ending early when the channel stops (false then).
    bool ReceiveBefore(CBacnetInbound& inbound, CBacnetTransport::Clock::time_point deadline, bool& bLost);
    // What the driver knows of one remote device (by the project device's name).
    struct CRemote {
        bool bBound = false;
        CBacnetMac station;
        std::uint32_t nMaxApdu = 0;
        std::uint32_t nSegmentation = 3;
        bool bNoReadMultiple = false; // reads by ReadProperty
        std::size_t nCap = 0;         // objects per request after an abort for size (0: by max APDU)
    };

    // Finds the device (once, and again after it went silent). Ok, Timeout, PortLost.
    EFieldResult Bind(const CDeviceConfig& device, std::uint32_t nInstance, CRemote& remote);
    // One confirmed request and its answer (Answer kinds only; Segmented is refused and reported as
    // BadAnswer with bSegmented set).
    EFieldResult Exchange(CBacnetRequest& request, const std::function<std::vector<std::uint8_t>(std::uint8_t)>& build,
                          const std::string& strWhat, quillbrook::Received& reply, bool* pSegmented = nullptr);
    // Reads the objects' present values into out (one entry per instance, in the order given).
    EFieldResult ReadMultiple(const CDeviceConfig& device, CRemote& remote, int nType,
                              const std::vector<std::uint32_t>& instances, std::vector<CRawValue>& out);
    EFieldResult ReadSingle(const CDeviceConfig& device, CRemote& remote, int nType, std::uint32_t nInstance,
                            CRawValue& out);
    bool Instance(const CDeviceConfig& device, std::uint32_t& nInstance);
    struct CBlockObjects;
    CBlockObjects& Objects(const CPollBlock& block);
    void ReportOnce(const std::string& strKey, const std::string& strText);
    // The device's refusal as a log text ("Error property: write-access-denied", "Reject: ...").
    static std::string RefusalText(const quillbrook::Received& reply);

    std::unique_ptr<CBacnetTransport> m_pTransport;
    CFieldLog* m_pLog = nullptr;
    std::string m_strChannel;
    int m_nTimeoutMs = 3000;
    bool m_bOpen = false;
    std::atomic<bool> m_bInterrupted{false}; // the channel stops: waits for answers end
    std::uint8_t m_nNextInvoke = 0;
    // A block's objects, worked out at its first read: each object once, in increasing instance order,
    // and per point the place of its object (-1: an address that is no instance).
    struct CBlockObjects {
        std::vector<std::string> addresses; // the points' addresses it was made for
        std::vector<std::uint32_t> instances;
        std::vector<int> places;
        std::vector<CRawValue> values;
    };

    std::map<std::string, CRemote> m_Remotes;
    std::unordered_map<const CPollBlock*, CBlockObjects> m_Blocks; // the engine's blocks live as long as the driver
    std::set<std::string> m_Reported;
    std::string m_strLastError;
};

// Registers the driver under "BACnetIP" with the BACnet/IP transport.
void RegisterBacnetIpDriver();
