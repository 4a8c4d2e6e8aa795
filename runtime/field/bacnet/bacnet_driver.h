// The BACnet client driver: polls the present values of remote BACnet devices and writes them, over a
// transport that carries NPDUs (bacnet_transport.h: BACnet/IP here, MS/TP beside it). Requests are
// built and answers read by the BACnet client (bacnet_client/: its codec and the rules of a confirmed
// request), so the driver holds only what a poll needs.
//
// A device is the project device's StationID, its remote device instance. Before the first poll the
// driver finds it: at the channel's own address when the transport names one (reading the device
// object's max-apdu-length-accepted and segmentation-supported there, which also proves the instance),
// else by Who-Is for that instance and the I-Am that answers. A tag reads the present value of the
// object its register and address name: RegisterID 0-5 is the object type itself (AI, AO, AV, BI, BO,
// BV), 6, 7 and 8 are the multi-state types 13, 14 and 19; the address is the object instance.
//
// A device's tags of every object type come as one block, read by ReadPropertyMultiple in as few
// requests as the device's max APDU allows for the largest answer (no segmentation is asked for); a
// device that refuses the service (Reject, or an Error of the services class) is read by ReadProperty
// from then on; a device that aborts or segments an answer for its size gets half the objects per
// request, and so does one that leaves a request of several objects unanswered while it answers one
// object alone (it overstates its max APDU; a device that answers neither is offline and keeps its
// size). A write is a WriteProperty of present-value at priority 8 (REAL for analog, ENUMERATED for
// binary, Unsigned for multi-state objects). An answer counts only from the device's own address (no
// routed source), with the request's invoke id and service, and for the objects that were asked for;
// one from elsewhere is logged once with where it came from. Refusals of single objects are logged once
// until they change.
#pragma once

#include "bacnet_replies.h"
#include "bacnet_transport.h"
#include "field_driver.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
    // The engine gives a device's tags of all object types as one block; the driver splits it into
    // requests by the device's max APDU, which it learns only when it finds the device.
    int MaxPointsPerBlock() const override { return 1 << 20; }
    bool MixesRegisterTypes() const override { return true; }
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
        std::size_t nSilentAt = 0;    // a request of this many objects went unanswered while one alone was
                                      // answered (0: none); the second time the size is halved
    };

    // Finds the device (once, and again after it went silent). Ok, Timeout, PortLost.
    EFieldResult Bind(const CDeviceConfig& device, std::uint32_t nInstance, CRemote& remote);
    // One confirmed request and its answer (Answer kinds only; Segmented is refused and reported as
    // BadAnswer with bSegmented set). build puts the request with the invoke id into the NPDU (left
    // empty when it cannot be built).
    using BuildRequest = std::function<void(std::uint8_t, std::vector<std::uint8_t>&)>;
    EFieldResult Exchange(CBacnetRequest& request, const BuildRequest& build, const std::string& strWhat,
                          bacnet_client::Received& reply, bool* pSegmented = nullptr);
    // Reads the objects' present values into out (one entry per object, in the order given: by type,
    // then instance).
    EFieldResult ReadMultiple(const CDeviceConfig& device, CRemote& remote,
                              const std::vector<bacnet_client::PropertyRef>& objects, std::vector<CRawValue>& out);
    EFieldResult ReadSingle(const CDeviceConfig& device, const CRemote& remote, const bacnet_client::PropertyRef& object,
                            CRawValue& out);
    // After a ReadPropertyMultiple of several objects got no answer: asks for its first object alone and
    // shrinks the device's request size when that is answered twice at a size that is not. Ok when the
    // request is to be sent again; else the single request's failure.
    EFieldResult ProbeUnanswered(const CDeviceConfig& device, CRemote& remote, const CBacnetRequest& request,
                                 const std::string& strWhat);
    // Takes a ReadPropertyMultiple acknowledgement of objects[nFirst, nFirst + nCount) into out.
    void TakeMultipleAnswer(const CDeviceConfig& device, const std::vector<bacnet_client::PropertyRef>& objects,
                            std::size_t nFirst, std::size_t nCount, const bacnet_client::Received& reply,
                            std::vector<CRawValue>& out);
    bool Instance(const CDeviceConfig& device, std::uint32_t& nInstance);
    struct CBlockObjects;
    CBlockObjects& Objects(const CPollBlock& block);
    // Logs the text as an error unless it is what was logged last under the key.
    void ReportOnce(const std::string& strKey, const std::string& strText);
    // What was logged under the key holds no more: the next report is logged.
    void Resolved(const std::string& strKey) { m_Reported.erase(strKey); }
    // The device's refusal as a log text ("Error property: write-access-denied", "Reject: ...").
    static std::string RefusalText(const bacnet_client::Received& reply);

    std::unique_ptr<CBacnetTransport> m_pTransport;
    CFieldLog* m_pLog = nullptr;
    std::string m_strChannel;
    int m_nTimeoutMs = 3000;
    bool m_bOpen = false;
    std::atomic<bool> m_bInterrupted{false}; // the channel stops: waits for answers end
    std::uint8_t m_nNextInvoke = 0;
    // A block's objects, worked out at its first read: each object once, by type and then instance, and
    // per point the place of its object (negative: an address that is no instance, a register of no
    // type).
    struct CBlockObjects {
        std::vector<std::pair<int, std::string>> keys; // the points' registers and addresses it was made for
        std::vector<bacnet_client::PropertyRef> objects;
        std::vector<int> places;
        std::vector<CRawValue> values;
    };

    // Kept from request to request, so that a poll allocates nothing once they have grown: the request
    // sent and its NPDU, what came in and its reading, and the name of a ReadPropertyMultiple in the
    // frame log.
    std::vector<std::uint8_t> m_Npdu;
    CBacnetInbound m_Inbound;
    CBacnetRequest m_ReadRequest;
    bacnet_client::Received m_ReadReply;
    std::string m_strReadWhat;

    std::map<std::string, CRemote> m_Remotes;
    std::unordered_map<const CPollBlock*, CBlockObjects> m_Blocks; // the engine's blocks live as long as the driver
    std::map<std::string, std::string> m_Reported; // what was logged last, by what it is about
    std::string m_strLastError;
};

// Registers the driver under "BACnetIP" with the BACnet/IP transport.
void RegisterBacnetIpDriver();
