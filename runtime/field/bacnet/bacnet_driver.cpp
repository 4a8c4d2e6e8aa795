// The BACnet client driver (see bacnet_driver.h).
#include "bacnet_driver.h"

#include "bip_transport.h"

#include "bacnet_names.h"
#include "marrowind_npdu.h"
#include "quillbrook_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The longest wait for an answer before a stop of the channel is seen.
constexpr std::chrono::milliseconds kInterruptSlice{100};
constexpr std::uint16_t kObjectDevice = 8;
constexpr std::uint16_t kPropertyPresentValue = 85;
constexpr std::uint16_t kPropertyMaxApdu = 62;
constexpr std::uint16_t kPropertySegmentation = 107;
constexpr std::uint32_t kMaxInstance = 4194302;
constexpr std::uint32_t kErrorClassServices = 5;
constexpr std::uint32_t kErrorUnknownObject = 31;
constexpr std::uint32_t kErrorUnknownProperty = 32;
constexpr std::uint8_t kAbortBufferOverflow = 1;
constexpr std::uint8_t kAbortSegmentationNotSupported = 4;

const char* TypeAbbreviation(int nType) {
    switch (nType) {
    case 0: return "AI";
    case 1: return "AO";
    case 2: return "AV";
    case 3: return "BI";
    case 4: return "BO";
    case 5: return "BV";
    case 13: return "MSI";
    case 14: return "MSO";
    case 19: return "MSV";
    default: return "?";
    }
}

bool IsBinary(int nType) {
    return nType >= 3 && nType <= 5;
}

bool IsMultiState(int nType) {
    return nType == 13 || nType == 14 || nType == 19;
}

const char* RejectReasonName(std::uint32_t nReason) {
    static const char* const kNames[] = {"other", "buffer-overflow", "inconsistent-parameters",
                                         "invalid-parameter-data-type", "invalid-tag", "missing-required-parameter",
                                         "parameter-out-of-range", "too-many-arguments", "undefined-enumeration",
                                         "unrecognized-service"};
    return nReason < std::size(kNames) ? kNames[nReason] : "proprietary";
}

const char* AbortReasonName(std::uint32_t nReason) {
    static const char* const kNames[] = {"other", "buffer-overflow", "invalid-apdu-in-this-state",
                                         "preempted-by-higher-priority-task", "segmentation-not-supported",
                                         "security-error", "insufficient-security", "window-size-out-of-range",
                                         "application-exceeded-reply-time", "out-of-resources", "tsm-timeout",
                                         "apdu-too-long"};
    return nReason < std::size(kNames) ? kNames[nReason] : "proprietary";
}

const char* ErrorClassName(std::uint32_t nClass) {
    static const char* const kNames[] = {"device", "object", "property", "resources", "security", "services", "vt",
                                         "communication"};
    return nClass < std::size(kNames) ? kNames[nClass] : "proprietary";
}

bool ParseInstance(const std::string& strText, std::uint32_t& nInstance) {
    const char* pBegin = strText.data();
    const char* pEnd = pBegin + strText.size();
    const auto [p, ec] = std::from_chars(pBegin, pEnd, nInstance);
    return ec == std::errc() && p == pEnd && p != pBegin && nInstance <= kMaxInstance;
}

// A present value read into the engine's form: every numeric tag gives a number.
bool ToRaw(const quillbrook::PropertyValue& value, CRawValue& raw) {
    switch (value.applicationTag) {
    case 1: // boolean
    case 2: // unsigned
    case 3: // signed
    case 4: // real
    case 5: // double
    case 9: // enumerated
        raw.eKind = CRawValue::EKind::Number;
        raw.dNumber = value.number;
        raw.result = EFieldResult::Ok;
        return std::isfinite(value.number);
    default:
        return false;
    }
}

EFieldResult ResultOfPropertyError(std::uint32_t nCode) {
    return nCode == kErrorUnknownObject || nCode == kErrorUnknownProperty ? EFieldResult::IllegalAddress
                                                                          : EFieldResult::Refused;
}

} // namespace

CBacnetDriver::CBacnetDriver(std::unique_ptr<CBacnetTransport> pTransport) : m_pTransport(std::move(pTransport)) {}

CBacnetDriver::~CBacnetDriver() {
    Close();
}

EFieldResult CBacnetDriver::Open(const CChannelConfig& config, CFieldLog& log) {
    Close();
    m_pLog = &log;
    m_strChannel = config.strName;
    m_nTimeoutMs = std::max(config.nTimeoutMs, 10);
    const EFieldResult result = m_pTransport->Open(config, log);
    m_bOpen = result == EFieldResult::Ok;
    return result;
}

void CBacnetDriver::Close() {
    if (m_bOpen)
        m_pTransport->Close();
    m_bOpen = false;
    m_Remotes.clear();
    m_Blocks.clear();
}

void CBacnetDriver::ReportOnce(const std::string& strKey, const std::string& strText) {
    if (m_pLog && m_Reported.insert(strKey).second)
        m_pLog->Error(strText);
}

bool CBacnetDriver::Instance(const CDeviceConfig& device, std::uint32_t& nInstance) {
    if (ParseInstance(device.strStation, nInstance))
        return true;
    ReportOnce("station " + device.strName, device.strName + ": station '" + device.strStation +
                                                "' is no BACnet device instance from 0 to 4194302");
    return false;
}

std::string CBacnetDriver::RefusalText(const quillbrook::Received& reply) {
    using quillbrook::Received;
    switch (reply.kind) {
    case Received::Error:
        return std::string("Error ") + ErrorClassName(reply.errorClass) + ": " +
               bacnet_client::ErrorCodeName(static_cast<int>(reply.errorCode));
    case Received::Reject:
        return std::string("Reject: ") + RejectReasonName(reply.errorCode);
    case Received::Abort:
        return std::string("Abort: ") + AbortReasonName(reply.errorCode);
    default:
        return "no answer";
    }
}

bool CBacnetDriver::ReceiveBefore(CBacnetInbound& inbound, CBacnetTransport::Clock::time_point deadline,
                                  bool& bLost) {
    // Waits in slices, so that a stop of the channel is seen soon after it is asked for.
    for (;;) {
        if (Interrupted())
            return false;
        const auto now = CBacnetTransport::Clock::now();
        if (now >= deadline)
            return false;
        if (m_pTransport->Receive(inbound, std::min(deadline, now + kInterruptSlice), bLost))
            return true;
        if (bLost)
            return false;
    }
}

EFieldResult CBacnetDriver::Exchange(CBacnetRequest& request,
                                     const std::function<std::vector<std::uint8_t>(std::uint8_t)>& build,
                                     const std::string& strWhat, quillbrook::Received& reply, bool* pSegmented) {
    if (!m_bOpen)
        return EFieldResult::NotOpen;
    request.nInvokeId = m_nNextInvoke++;
    const std::vector<std::uint8_t> npdu = build(request.nInvokeId);
    if (npdu.empty()) {
        m_pLog->Error(strWhat + ": the request cannot be encoded");
        return EFieldResult::NotSupported;
    }
    m_pLog->Frame(true, strWhat, npdu);
    if (!m_pTransport->Send(request.station, npdu)) {
        m_pLog->Error(strWhat + ": the link refused the request");
        return EFieldResult::PortLost;
    }
    const auto deadline = CBacnetTransport::Clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
    CBacnetInbound inbound;
    bool bLost = false;
    while (ReceiveBefore(inbound, deadline, bLost)) {
        switch (ReadBacnetInbound(inbound, &request, reply)) {
        case EBacnetInbound::Answer:
            m_pLog->Frame(false, strWhat, inbound.npdu);
            return EFieldResult::Ok;
        case EBacnetInbound::Segmented: {
            m_pLog->Frame(false, strWhat + " (segmented)", inbound.npdu);
            m_pLog->Error(strWhat + ": the device segments its answer; refused");
            const auto abort = marrowind::ClientAbortNpdu(request.nInvokeId, kAbortSegmentationNotSupported);
            m_pTransport->Send(request.station, abort);
            if (pSegmented)
                *pSegmented = true;
            return EFieldResult::BadAnswer;
        }
        case EBacnetInbound::IAm:
        case EBacnetInbound::Other:
            break; // not for this request: wait on
        }
    }
    if (bLost) {
        m_pLog->Error(strWhat + ": the link went away");
        return EFieldResult::PortLost;
    }
    if (Interrupted())
        return EFieldResult::Timeout; // the channel stops; nothing to say of the device
    m_pLog->Error(strWhat + ": no answer");
    return EFieldResult::Timeout;
}

EFieldResult CBacnetDriver::Bind(const CDeviceConfig& device, std::uint32_t nInstance, CRemote& remote) {
    const std::string strDevice = "Device:" + std::to_string(nInstance);
    if (const std::optional<CBacnetMac> station = m_pTransport->ChannelStation()) {
        // The channel names the station: ask the device object there for its limits. An error means
        // that the station is not this device.
        CBacnetRequest request;
        request.station = *station;
        request.nService = quillbrook::kServiceReadProperty;
        std::uint32_t nValues[2] = {0, 3};
        const std::uint16_t nProperties[2] = {kPropertyMaxApdu, kPropertySegmentation};
        for (int i = 0; i < 2; ++i) {
            request.refs = {{kObjectDevice, nInstance, nProperties[i]}};
            quillbrook::Received reply;
            const EFieldResult result = Exchange(
                request,
                [&](std::uint8_t nInvoke) {
                    return marrowind::ReadPropertyNpdu(nInvoke, kObjectDevice, nInstance, nProperties[i], -1);
                },
                device.strName + " read " + strDevice + " " +
                    bacnet_client::PropertyName(nProperties[i]),
                reply);
            if (result != EFieldResult::Ok)
                return result;
            if (reply.kind != quillbrook::Received::ReadAck || reply.values.empty()) {
                ReportOnce("bind " + device.strName,
                           device.strName + ": " + m_pTransport->Describe(*station) + " is not BACnet " + strDevice +
                               " (" + RefusalText(reply) + ")");
                return EFieldResult::Timeout; // the device asked for is not there
            }
            nValues[i] = static_cast<std::uint32_t>(std::max(0.0, reply.values.front().number));
        }
        remote.station = *station;
        remote.nMaxApdu = nValues[0];
        remote.nSegmentation = nValues[1];
    } else {
        // Who-Is for the instance; the I-Am that names it gives its address and limits.
        const std::vector<std::uint8_t> whoIs =
            marrowind::WhoIsNpdu(static_cast<std::int32_t>(nInstance), static_cast<std::int32_t>(nInstance));
        m_pLog->Frame(true, device.strName + " Who-Is " + strDevice, whoIs);
        if (!m_pTransport->Send(CBacnetMac{}, whoIs)) {
            m_pLog->Error(device.strName + ": the link refused the Who-Is");
            return EFieldResult::PortLost;
        }
        const auto deadline = CBacnetTransport::Clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
        CBacnetInbound inbound;
        quillbrook::Received received;
        bool bLost = false;
        bool bFound = false;
        while (!bFound && ReceiveBefore(inbound, deadline, bLost))
            if (ReadBacnetInbound(inbound, nullptr, received) == EBacnetInbound::IAm &&
                received.deviceInstance == nInstance && !inbound.source.IsBroadcast()) {
                m_pLog->Frame(false, device.strName + " I-Am " + strDevice, inbound.npdu);
                remote.station = inbound.source;
                remote.nMaxApdu = received.maxApdu;
                remote.nSegmentation = received.segmentation;
                bFound = true;
            }
        if (!bFound) {
            if (bLost)
                return EFieldResult::PortLost;
            if (Interrupted())
                return EFieldResult::Timeout;
            m_pLog->Error(device.strName + ": no I-Am of " + strDevice);
            return EFieldResult::Timeout;
        }
    }
    static const char* const kSegmentation[] = {"both", "transmit", "receive", "no"};
    m_pLog->Info(device.strName + ": BACnet " + strDevice + " at " + m_pTransport->Describe(remote.station) +
                 ", max APDU " + std::to_string(remote.nMaxApdu) + ", segmentation " +
                 (remote.nSegmentation < 4 ? kSegmentation[remote.nSegmentation] : "unknown"));
    // A device that says less than the smallest APDU of the standard (50 octets) still gets one object
    // per request.
    remote.nMaxApdu = std::max<std::uint32_t>(remote.nMaxApdu, 50);
    remote.bBound = true;
    m_Reported.erase("bind " + device.strName);
    return EFieldResult::Ok;
}

EFieldResult CBacnetDriver::ReadSingle(const CDeviceConfig& device, CRemote& remote, int nType,
                                       std::uint32_t nInstance, CRawValue& out) {
    CBacnetRequest request;
    request.station = remote.station;
    request.nService = quillbrook::kServiceReadProperty;
    const auto nObjectType = static_cast<std::uint16_t>(nType);
    request.refs = {{nObjectType, nInstance, kPropertyPresentValue}};
    quillbrook::Received reply;
    const std::string strWhat =
        device.strName + " ReadProperty " + TypeAbbreviation(nType) + " " + std::to_string(nInstance);
    const EFieldResult result = Exchange(
        request,
        [&](std::uint8_t nInvoke) {
            return marrowind::ReadPropertyNpdu(nInvoke, nObjectType, nInstance, kPropertyPresentValue, -1);
        },
        strWhat, reply);
    if (result != EFieldResult::Ok)
        return result;
    if (reply.kind == quillbrook::Received::ReadAck) {
        if (reply.values.size() != 1 || !ToRaw(reply.values.front(), out))
            out.result = EFieldResult::BadAnswer;
        return EFieldResult::Ok;
    }
    m_pLog->Error(strWhat + ": " + RefusalText(reply));
    out.result = reply.kind == quillbrook::Received::Error ? ResultOfPropertyError(reply.errorCode)
                                                           : EFieldResult::Refused;
    return EFieldResult::Ok;
}

EFieldResult CBacnetDriver::ReadMultiple(const CDeviceConfig& device, CRemote& remote, int nType,
                                         const std::vector<std::uint32_t>& instances, std::vector<CRawValue>& out) {
    const auto nObjectType = static_cast<std::uint16_t>(nType);
    std::size_t nNext = 0;
    while (nNext < instances.size()) {
        if (remote.bNoReadMultiple) {
            for (; nNext < instances.size(); ++nNext)
                if (const EFieldResult result = ReadSingle(device, remote, nType, instances[nNext], out[nNext]);
                    result != EFieldResult::Ok)
                    return result;
            return EFieldResult::Ok;
        }
        const std::size_t nApdu = std::min<std::size_t>(remote.nMaxApdu, m_pTransport->MaxApdu());
        std::size_t nCount = BacnetPointsPerRequest(nType, nApdu);
        if (remote.nCap > 0)
            nCount = std::min(nCount, remote.nCap);
        nCount = std::min(nCount, instances.size() - nNext);
        CBacnetRequest request;
        request.station = remote.station;
        request.nService = quillbrook::kServiceReadPropertyMultiple;
        request.refs.reserve(nCount);
        for (std::size_t i = 0; i < nCount; ++i)
            request.refs.push_back({nObjectType, instances[nNext + i], kPropertyPresentValue});
        std::string strWhat = device.strName + " ReadPropertyMultiple " + TypeAbbreviation(nType) + " " +
                              std::to_string(instances[nNext]);
        if (nCount > 1)
            strWhat += " and " + std::to_string(nCount - 1) + " more";
        quillbrook::Received reply;
        bool bSegmented = false;
        const EFieldResult result = Exchange(
            request, [&](std::uint8_t nInvoke) { return marrowind::ReadPropertyMultipleNpdu(nInvoke, request.refs); },
            strWhat, reply, &bSegmented);
        using quillbrook::Received;
        const bool bTooLarge = bSegmented || (result == EFieldResult::Ok && reply.kind == Received::Abort &&
                                              (reply.errorCode == kAbortSegmentationNotSupported ||
                                               reply.errorCode == kAbortBufferOverflow));
        if (bTooLarge && nCount > 1) {
            remote.nCap = std::max<std::size_t>(1, nCount / 2);
            m_pLog->Error(strWhat + ": the answer is too large for the device; " + std::to_string(remote.nCap) +
                          " objects per request from now on");
            continue;
        }
        if (result != EFieldResult::Ok)
            return result;
        if (reply.kind == Received::Reject ||
            (reply.kind == Received::Error && reply.errorClass == kErrorClassServices)) {
            m_pLog->Error(strWhat + ": " + RefusalText(reply) + "; " + device.strName +
                          " is read by ReadProperty from now on");
            remote.bNoReadMultiple = true;
            continue;
        }
        if (reply.kind != Received::ReadAck) {
            // The request as a whole was refused for its objects: each is read alone, so that one
            // missing object marks only its own tag.
            m_pLog->Error(strWhat + ": " + RefusalText(reply));
            for (std::size_t i = 0; i < nCount; ++i)
                if (const EFieldResult one = ReadSingle(device, remote, nType, instances[nNext + i], out[nNext + i]);
                    one != EFieldResult::Ok)
                    return one;
            nNext += nCount;
            continue;
        }
        const auto first = instances.begin() + static_cast<std::ptrdiff_t>(nNext);
        const auto last = first + static_cast<std::ptrdiff_t>(nCount);
        // The place of an answered object among those asked for (the answer names only those).
        const auto slot = [&](std::uint32_t nInstance) -> CRawValue& {
            return out[static_cast<std::size_t>(std::lower_bound(first, last, nInstance) - instances.begin())];
        };
        for (std::size_t i = nNext; i < nNext + nCount; ++i) {
            out[i] = CRawValue{};
            out[i].result = EFieldResult::BadAnswer; // until its value is seen
        }
        for (const quillbrook::PropertyValue& value : reply.values) {
            CRawValue& raw = slot(value.objectInstance);
            if (!ToRaw(value, raw))
                raw.result = EFieldResult::BadAnswer;
        }
        for (const quillbrook::PropertyValue& error : reply.propertyErrors) {
            slot(error.objectInstance).result = ResultOfPropertyError(error.errorCode);
            ReportOnce("property " + device.strName + " " + std::to_string(nType) + " " +
                           std::to_string(error.objectInstance),
                       device.strName + " " + TypeAbbreviation(nType) + " " + std::to_string(error.objectInstance) +
                           ": " + error.text);
        }
        nNext += nCount;
    }
    return EFieldResult::Ok;
}

EFieldResult CBacnetDriver::Read(const CPollBlock& block, std::span<CRawValue> values) {
    std::uint32_t nDevice = 0;
    if (!block.pDevice || !Instance(*block.pDevice, nDevice))
        return EFieldResult::NotSupported;
    const CDeviceConfig& device = *block.pDevice;
    const int nType = BacnetObjectTypeOfRegister(block.nRegisterID);
    if (nType < 0) {
        ReportOnce("type " + std::to_string(block.nRegisterID),
                   device.strName + ": register " + std::to_string(block.nRegisterID) + " is no BACnet object type");
        return EFieldResult::NotSupported;
    }
    CRemote& remote = m_Remotes[device.strName];
    if (!remote.bBound)
        if (const EFieldResult result = Bind(device, nDevice, remote); result != EFieldResult::Ok)
            return result;
    CBlockObjects& objects = Objects(block);
    const EFieldResult result = ReadMultiple(device, remote, nType, objects.instances, objects.values);
    if (result != EFieldResult::Ok) {
        if (!FieldOutcome(result).bAnswered)
            remote.bBound = false; // found again when it answers: it may have moved
        return result;
    }
    for (std::size_t i = 0; i < block.points.size() && i < values.size(); ++i) {
        const int nSlot = objects.places[i];
        if (nSlot < 0)
            values[i].result = EFieldResult::IllegalAddress;
        else
            values[i] = objects.values[static_cast<std::size_t>(nSlot)];
    }
    return EFieldResult::Ok;
}

CBacnetDriver::CBlockObjects& CBacnetDriver::Objects(const CPollBlock& block) {
    // Kept by the block's address, and taken again only for the same addresses (a block made for one
    // read may reuse the place of another).
    const auto found = m_Blocks.find(&block);
    if (found != m_Blocks.end() && std::equal(found->second.addresses.begin(), found->second.addresses.end(),
                                              block.points.begin(), block.points.end(),
                                              [](const std::string& a, const CPollPoint& p) { return a == p.strAddress; }))
        return found->second;
    CBlockObjects& objects = m_Blocks[&block];
    objects = CBlockObjects{};
    for (const CPollPoint& point : block.points)
        objects.addresses.push_back(point.strAddress);
    std::vector<std::uint32_t> parsed(block.points.size());
    std::vector<bool> valid(block.points.size());
    for (std::size_t i = 0; i < block.points.size(); ++i) {
        valid[i] = ParseInstance(block.points[i].strAddress, parsed[i]);
        if (valid[i])
            objects.instances.push_back(parsed[i]);
        else
            ReportOnce("address " + block.pDevice->strName + " " + block.points[i].strAddress,
                       block.pDevice->strName + ": address '" + block.points[i].strAddress +
                           "' is no object instance from 0 to 4194302");
    }
    std::sort(objects.instances.begin(), objects.instances.end());
    objects.instances.erase(std::unique(objects.instances.begin(), objects.instances.end()), objects.instances.end());
    for (std::size_t i = 0; i < block.points.size(); ++i)
        objects.places.push_back(valid[i] ? static_cast<int>(std::lower_bound(objects.instances.begin(),
                                                                              objects.instances.end(), parsed[i]) -
                                                             objects.instances.begin())
                                         : -1);
    objects.values.resize(objects.instances.size());
    return objects;
}

EFieldResult CBacnetDriver::Write(const CWriteRequest& write) {
    m_strLastError.clear();
    std::uint32_t nDevice = 0, nInstance = 0;
    if (!write.pDevice || !Instance(*write.pDevice, nDevice))
        return EFieldResult::NotSupported;
    const CDeviceConfig& device = *write.pDevice;
    const int nType = BacnetObjectTypeOfRegister(write.nRegisterID);
    if (nType < 0 || !ParseInstance(write.point.strAddress, nInstance)) {
        m_strLastError = "no BACnet object";
        return EFieldResult::NotSupported;
    }
    CRemote& remote = m_Remotes[device.strName];
    if (!remote.bBound)
        if (const EFieldResult result = Bind(device, nDevice, remote); result != EFieldResult::Ok)
            return result;
    // The present value's own type: REAL, ENUMERATED inactive/active, Unsigned state number.
    int nTag = 4;
    double dValue = write.value.dNumber;
    if (IsBinary(nType)) {
        nTag = 9;
        dValue = dValue != 0 ? 1 : 0;
    } else if (IsMultiState(nType)) {
        nTag = 2;
        if (dValue != std::floor(dValue) || dValue < 1 || dValue > 4294967295.0) {
            m_strLastError = "a state is a whole number from 1";
            return EFieldResult::Refused;
        }
    }
    const auto nObjectType = static_cast<std::uint16_t>(nType);
    CBacnetRequest request;
    request.station = remote.station;
    request.nService = quillbrook::kServiceWriteProperty;
    request.refs = {{nObjectType, nInstance, kPropertyPresentValue}};
    const std::string strWhat = device.strName + " WriteProperty " + TypeAbbreviation(nType) + " " +
                                std::to_string(nInstance) + " priority " + std::to_string(kBacnetWritePriority);
    quillbrook::Received reply;
    const EFieldResult result = Exchange(
        request,
        [&](std::uint8_t nInvoke) {
            return marrowind::WritePropertyNpdu(nInvoke, nObjectType, nInstance, kPropertyPresentValue, nTag, dValue,
                                                kBacnetWritePriority);
        },
        strWhat, reply);
    if (result != EFieldResult::Ok) {
        if (!FieldOutcome(result).bAnswered)
            remote.bBound = false;
        m_strLastError = result == EFieldResult::Timeout ? "no answer" : FieldResultName(result);
        return result;
    }
    if (reply.kind == quillbrook::Received::SimpleAck)
        return EFieldResult::Ok;
    m_strLastError = RefusalText(reply);
    m_pLog->Error(strWhat + ": " + m_strLastError);
    return EFieldResult::Refused;
}

void RegisterBacnetIpDriver() {
    RegisterFieldDriver(kBacnetIpPluginName,
                        [] { return std::make_unique<CBacnetDriver>(std::make_unique<CBipTransport>()); });
}
