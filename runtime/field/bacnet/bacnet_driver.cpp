// The BACnet client driver (see bacnet_driver.h).
#include "bacnet_driver.h"

#include "bip_transport.h"

#include "bacnet_names.h"
#include "bacnet_client_npdu.h"
#include "bacnet_client_codec.h"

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
// Instances have 22 bits; 4194303, the highest such number, is BACnet's wildcard and names no
// object.
constexpr std::uint32_t kMaxInstance = 4194302;
constexpr std::uint32_t kErrorClassServices = 5;
constexpr std::uint32_t kErrorUnknownObject = 31;
constexpr std::uint32_t kErrorUnknownProperty = 32;
constexpr std::uint8_t kAbortBufferOverflow = 1;
constexpr std::uint8_t kAbortSegmentationNotSupported = 4;
// A point's place in its block when it names no object: its register is no object type, its address
// no instance.
constexpr int kNoType = -2;
// Both markers are negative, so a place of 0 or more is an index into the block's objects. They
// differ because Read reports an unknown type as NotSupported and a bad instance as
// IllegalAddress.
constexpr int kNoInstance = -1;

const char* RejectReasonName(std::uint32_t nReason) {
    // The order is the protocol's numbering, so the reason is the index: 9 gives
    // "unrecognized-service", and 10 or more lies past the table and gives "proprietary".
    static const char* const kNames[] = {"other", "buffer-overflow", "inconsistent-parameters",
                                         "invalid-parameter-data-type", "invalid-tag", "missing-required-parameter",
                                         "parameter-out-of-range", "too-many-arguments", "undefined-enumeration",
                                         "unrecognized-service"};
    return nReason < std::size(kNames) ? kNames[nReason] : "proprietary";
}

const char* AbortReasonName(std::uint32_t nReason) {
    // Indexed by the abort reason; entries 1 and 4 are the two reasons that ReadMultiple takes as
    // a sign of too large an answer.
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

// Accepts decimal digits alone: from_chars skips no spaces and takes no plus sign, and the whole
// text must be used up. "12a" fails but has already set nInstance to 12, so the output counts only
// when the result is true.
bool ParseInstance(const std::string& strText, std::uint32_t& nInstance) {
    const char* pBegin = strText.data();
    const char* pEnd = pBegin + strText.size();
    const auto [p, ec] = std::from_chars(pBegin, pEnd, nInstance);
    return ec == std::errc() && p == pEnd && p != pBegin && nInstance <= kMaxInstance;
}

// A present value read into the engine's form: every numeric tag gives a number.
bool ToRaw(const bacnet_client::PropertyValue& value, CRawValue& raw) {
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
        // An infinite or NaN number returns false after raw was marked Ok, so a caller must
        // overwrite raw.result when this fails, as ReadSingle and TakeMultipleAnswer do.
        return std::isfinite(value.number);
    default:
        return false;
    }
}

// A number a device gives for an unsigned property (max-apdu-length-accepted may come as a REAL of any
// size, or infinite): clamped into 0 .. 4294967295 before it is converted; not a number is 0.
std::uint32_t ClampedUnsigned(double dValue) {
    // Written as a negated comparison so that NaN, for which every ordering comparison is false,
    // ends up here with the zero and negative values.
    if (!(dValue > 0))
        return 0;
    // Converting a double beyond the target's range is undefined in C++, so 1e10 and infinity are
    // caught before the cast.
    if (dValue >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(dValue);
}

// Orders by type, then by instance, and ignores the property. A search key with property 0
// therefore finds an object listed with its present value. The sort in Objects and the binary
// searches must all use this same order.
bool ObjectBefore(const bacnet_client::PropertyRef& a, const bacnet_client::PropertyRef& b) {
    return a.objectType != b.objectType ? a.objectType < b.objectType : a.objectInstance < b.objectInstance;
}

std::string& AppendNumber(std::string& strText, std::size_t nNumber) {
    // A 64-bit count has at most 20 digits, so the conversion cannot run out of room and its error
    // code needs no check.
    char szDigits[24];
    const auto [pEnd, ec] = std::to_chars(std::begin(szDigits), std::end(szDigits), nNumber);
    return strText.append(szDigits, pEnd);
}

// "AI 3": an object as log lines name it.
std::string& AppendObjectText(std::string& strText, const bacnet_client::PropertyRef& object) {
    strText.append(BacnetObjectKind(object.objectType).pszAbbreviation).append(" ");
    return AppendNumber(strText, object.objectInstance);
}

std::string ObjectText(const bacnet_client::PropertyRef& object) {
    std::string strText;
    return AppendObjectText(strText, object);
}

// A kept value before its answer is seen. The driver's kept values carry a number or none (ToRaw):
// nothing else of them is ever set.
void Unread(CRawValue& raw) {
    raw.eKind = CRawValue::EKind::Words;
    raw.dNumber = 0;
    raw.result = EFieldResult::BadAnswer;
}

// Whether two texts of a few characters (point addresses) are the same, compared in place: the check
// that a block is the one its objects were made for runs for every point of every poll.
bool SameShortText(const std::string& strA, const std::string& strB) {
    if (strA.size() != strB.size())
        return false;
    for (std::size_t i = 0; i < strA.size(); ++i)
        if (strA[i] != strB[i])
            return false;
    return true;
}

// A kept value (a number or none, its result) into the engine's entry of a point, field by field: a
// whole copy would copy the unused text too, a thousand times a poll.
void TakeValue(const CRawValue& kept, CRawValue& value) {
    value.eKind = kept.eKind;
    value.result = kept.result;
    value.bBit = false;
    value.words = {};
    value.dNumber = kept.dNumber;
    value.strText.clear();
    value.nQuality = -1;
}

EFieldResult ResultOfPropertyError(std::uint32_t nCode) {
    // A missing object or property concerns the tag's address, while any other code means that the
    // device knows the object but declines the read.
    return nCode == kErrorUnknownObject || nCode == kErrorUnknownProperty ? EFieldResult::IllegalAddress
                                                                          : EFieldResult::Refused;
}

} // namespace

CBacnetDriver::CBacnetDriver(std::unique_ptr<CBacnetTransport> pTransport) : m_pTransport(std::move(pTransport)) {}

CBacnetDriver::~CBacnetDriver() {
    Close();
}

EFieldResult CBacnetDriver::Open(const CChannelConfig& config, CFieldLog& log) {
    // Opening again starts from an empty state: stations and limits learned over the earlier link
    // are dropped along with the prepared blocks.
    Close();
    m_pLog = &log;
    m_strChannel = config.strName;
    // With a timeout of 0 or less the deadline would have passed before the first wait, and no
    // answer could ever be received.
    m_nTimeoutMs = std::max(config.nTimeoutMs, 10);
    const EFieldResult result = m_pTransport->Open(config, log);
    m_bOpen = result == EFieldResult::Ok;
    return result;
}

// Runs from Open and the destructor too, so it must do no harm on a driver that is not open. The
// texts in m_Reported are kept, so a lasting fault is not logged again merely because the channel
// was reopened.
void CBacnetDriver::Close() {
    if (m_bOpen)
        m_pTransport->Close();
    m_bOpen = false;
    m_Remotes.clear();
    m_Blocks.clear();
}

void CBacnetDriver::ReportOnce(const std::string& strKey, const std::string& strText) {
    // Logs when the key is new or its text differs from the last one. For one key, the texts A, A,
    // B, B give two log lines, A and B.
    const auto [it, bNew] = m_Reported.try_emplace(strKey, strText);
    if (!bNew && it->second == strText)
        return;
    it->second = strText;
    if (m_pLog)
        m_pLog->Error(strText);
}

bool CBacnetDriver::Instance(const CDeviceConfig& device, std::uint32_t& nInstance) {
    if (ParseInstance(device.strStation, nInstance))
        return true;
    ReportOnce("station " + device.strName, device.strName + ": station '" + device.strStation +
                                                "' is no BACnet device instance from 0 to 4194302");
    return false;
}

std::string CBacnetDriver::RefusalText(const bacnet_client::Received& reply) {
    using bacnet_client::Received;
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

// Returns true with a received frame in inbound. False has three causes that the caller must tell
// apart: the link was lost (bLost), the channel is being stopped (Interrupted), or the deadline
// passed.
bool CBacnetDriver::ReceiveBefore(CBacnetInbound& inbound, CBacnetTransport::Clock::time_point deadline,
                                  bool& bLost) {
    // Waits in slices, so that a stop of the channel is seen soon after it is asked for.
    for (;;) {
        if (Interrupted())
            return false;
        const auto now = CBacnetTransport::Clock::now();
        if (now >= deadline)
            return false;
        // Each wait ends at the slice or the deadline, whichever is sooner. With 250 ms left and
        // nothing received, the waits are 100, 100 and 50 ms.
        if (m_pTransport->Receive(inbound, std::min(deadline, now + kInterruptSlice), bLost))
            return true;
        if (bLost)
            return false;
    }
}

// Sends one request and waits for its answer. Ok means only that the station answered: the answer
// may still be an Error, Reject or Abort, so callers must look at reply.kind. The other results
// say that no usable answer came.
EFieldResult CBacnetDriver::Exchange(CBacnetRequest& request, const BuildRequest& build, const std::string& strWhat,
                                     bacnet_client::Received& reply, bool* pSegmented) {
    if (!m_bOpen)
        return EFieldResult::NotOpen;
    // A new id for each request lets a late answer to an earlier, timed-out one be told from the
    // answer awaited now.
    request.nInvokeId = m_nNextInvoke++;
    // The buffer is a member, reused for every request, so build must not start another exchange.
    std::vector<std::uint8_t>& npdu = m_Npdu;
    build(request.nInvokeId, npdu);
    // An empty buffer is how build says that the request cannot be encoded; nothing has been sent
    // at this point.
    if (npdu.empty()) {
        m_pLog->Error(strWhat + ": the request cannot be encoded");
        return EFieldResult::NotSupported;
    }
    m_pLog->Frame(true, strWhat, npdu);
    if (!m_pTransport->Send(request.station, npdu)) {
        m_pLog->Error(strWhat + ": the link refused the request");
        return EFieldResult::PortLost;
    }
    // Fixed once, before the loop, so that broadcasts and stray frames cannot prolong the wait
    // however many arrive.
    const auto deadline = CBacnetTransport::Clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
    CBacnetInbound& inbound = m_Inbound;
    bool bLost = false;
    while (ReceiveBefore(inbound, deadline, bLost)) {
        switch (ReadBacnetInbound(inbound, &request, reply)) {
        case EBacnetInbound::Answer:
            m_pLog->Frame(false, strWhat, inbound.npdu);
            return EFieldResult::Ok;
        case EBacnetInbound::Segmented: {
            m_pLog->Frame(false, strWhat + " (segmented)", inbound.npdu);
            m_pLog->Error(strWhat + ": the device segments its answer; refused");
            // The abort ends the transaction at the device, which would otherwise wait for its
            // first segment to be acknowledged and send it again.
            const auto abort = bacnet_client::ClientAbortNpdu(request.nInvokeId, kAbortSegmentationNotSupported);
            m_pTransport->Send(request.station, abort);
            // BadAnswer alone does not tell why; this flag lets ReadMultiple ask again for fewer
            // objects.
            if (pSegmented)
                *pSegmented = true;
            return EFieldResult::BadAnswer;
        }
        case EBacnetInbound::Stray: {
            // Another station answers in the device's place (a device answering from another port, a
            // forgery): never taken; said once per station.
            const std::string strFrom = m_pTransport->Describe(inbound.source);
            const std::string strTo = m_pTransport->Describe(request.station);
            ReportOnce("stray " + strFrom + " " + strTo, m_strChannel + ": an answer to a request to " + strTo +
                                                              " came from " + strFrom + "; ignored");
            break;
        }
        case EBacnetInbound::IAm:
        case EBacnetInbound::Other:
            break; // not for this request: wait on
        }
    }
    // The receive loop has ended without an answer. A lost link and a stop are sorted out first,
    // so that "no answer" is logged only when the device really let the time run out.
    if (bLost) {
        m_pLog->Error(strWhat + ": the link went away");
        return EFieldResult::PortLost;
    }
    if (Interrupted())
        return EFieldResult::Timeout; // the channel stops; nothing to say of the device
    m_pLog->Error(strWhat + ": no answer");
    return EFieldResult::Timeout;
}

// Learns the station, the largest APDU and the segmentation of a device. The remote is filled only
// after success and bBound is set last, so a failed attempt leaves it unbound and the next read or
// write tries again.
EFieldResult CBacnetDriver::Bind(const CDeviceConfig& device, std::uint32_t nInstance, CRemote& remote) {
    const std::string strDevice = "Device:" + std::to_string(nInstance);
    if (const std::optional<CBacnetMac> station = m_pTransport->ChannelStation()) {
        // The channel names the station: ask the device object there for its limits. An error means
        // that the station is not this device.
        CBacnetRequest request;
        request.station = *station;
        request.nService = bacnet_client::kServiceReadProperty;
        std::uint32_t nValues[2] = {0, 3};
        const std::uint16_t nProperties[2] = {kPropertyMaxApdu, kPropertySegmentation};
        // Two separate ReadProperty requests, one for each limit. Either failing ends the binding
        // before anything is stored in remote.
        for (int i = 0; i < 2; ++i) {
            request.refs = {{kObjectDevice, nInstance, nProperties[i]}};
            bacnet_client::Received reply;
            const EFieldResult result = Exchange(
                request,
                [&](std::uint8_t nInvoke, std::vector<std::uint8_t>& npdu) {
                    npdu = bacnet_client::ReadPropertyNpdu(nInvoke, kObjectDevice, nInstance, nProperties[i], -1);
                },
                device.strName + " read " + strDevice + " " +
                    bacnet_client::PropertyName(nProperties[i]),
                reply);
            if (result != EFieldResult::Ok)
                return result;
            if (reply.kind != bacnet_client::Received::ReadAck || reply.values.empty()) {
                ReportOnce("bind " + device.strName,
                           device.strName + ": " + m_pTransport->Describe(*station) + " is not BACnet " + strDevice +
                               " (" + RefusalText(reply) + ")");
                return EFieldResult::Timeout; // the device asked for is not there
            }
            nValues[i] = ClampedUnsigned(reply.values.front().number);
        }
        remote.station = *station;
        remote.nMaxApdu = nValues[0];
        remote.nSegmentation = nValues[1];
    } else {
        // Who-Is for the instance; the I-Am that names it gives its address and limits.
        const std::vector<std::uint8_t> whoIs =
            bacnet_client::WhoIsNpdu(static_cast<std::int32_t>(nInstance), static_cast<std::int32_t>(nInstance));
        m_pLog->Frame(true, device.strName + " Who-Is " + strDevice, whoIs);
        // The station is not known yet, so the Who-Is goes to an empty address instead of a
        // particular one.
        if (!m_pTransport->Send(CBacnetMac{}, whoIs)) {
            m_pLog->Error(device.strName + ": the link refused the Who-Is");
            return EFieldResult::PortLost;
        }
        const auto deadline = CBacnetTransport::Clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
        CBacnetInbound inbound;
        bacnet_client::Received received;
        bool bLost = false;
        bool bFound = false;
        // I-Am messages of other instances, and other traffic, are passed over until the deadline.
        // If two stations claim the same instance, the first I-Am accepted decides.
        while (!bFound && ReceiveBefore(inbound, deadline, bLost))
            if (ReadBacnetInbound(inbound, nullptr, received) == EBacnetInbound::IAm &&
                received.deviceInstance == nInstance && m_pTransport->IsStation(inbound.source)) {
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
    // Indexed by BACnet's segmentation values 0 to 3; a larger value from the device is shown as
    // "unknown".
    static const char* const kSegmentation[] = {"both", "transmit", "receive", "no"};
    m_pLog->Info(device.strName + ": BACnet " + strDevice + " at " + m_pTransport->Describe(remote.station) +
                 ", max APDU " + std::to_string(remote.nMaxApdu) + ", segmentation " +
                 (remote.nSegmentation < 4 ? kSegmentation[remote.nSegmentation] : "unknown"));
    // A device that says less than the smallest APDU of the standard (50 octets) still gets one object
    // per request.
    remote.nMaxApdu = std::max<std::uint32_t>(remote.nMaxApdu, 50);
    remote.bBound = true;
    // The device was found, so if another one answers in its place later, that is logged again
    // even with the same text.
    m_Reported.erase("bind " + device.strName);
    return EFieldResult::Ok;
}

// Reports on two levels: the return value says whether the exchange worked, out.result what became
// of this object. A refused object still returns Ok, so the caller goes on to the next one.
EFieldResult CBacnetDriver::ReadSingle(const CDeviceConfig& device, const CRemote& remote,
                                       const bacnet_client::PropertyRef& object, CRawValue& out) {
    CBacnetRequest request;
    request.station = remote.station;
    request.nService = bacnet_client::kServiceReadProperty;
    request.refs = {object};
    bacnet_client::Received reply;
    const std::string strWhat = device.strName + " ReadProperty " + ObjectText(object);
    const EFieldResult result = Exchange(
        request,
        [&](std::uint8_t nInvoke, std::vector<std::uint8_t>& npdu) {
            npdu = bacnet_client::ReadPropertyNpdu(nInvoke, object.objectType, object.objectInstance,
                                                   object.propertyId, -1);
        },
        strWhat, reply);
    if (result != EFieldResult::Ok)
        return result;
    const std::string strKey = "object " + device.strName + " " + ObjectText(object);
    if (reply.kind == bacnet_client::Received::ReadAck) {
        // A present value is exactly one number. An empty answer, a list or a value of another
        // type is marked BadAnswer for this object alone.
        if (reply.values.size() != 1 || !ToRaw(reply.values.front(), out))
            out.result = EFieldResult::BadAnswer;
        else
            Resolved(strKey);
        return EFieldResult::Ok;
    }
    // Read on every poll, refused alike every time: said once until the refusal changes.
    ReportOnce(strKey, strWhat + ": " + RefusalText(reply));
    // Only an Error carries an error code. For a Reject or Abort the same field holds a reason
    // number, which must not be compared with the codes for unknown objects and properties.
    out.result = reply.kind == bacnet_client::Received::Error ? ResultOfPropertyError(reply.errorCode)
                                                           : EFieldResult::Refused;
    return EFieldResult::Ok;
}

EFieldResult CBacnetDriver::ProbeUnanswered(const CDeviceConfig& device, CRemote& remote,
                                            const CBacnetRequest& request, const std::string& strWhat) {
    // No answer to several objects: one object alone tells a device that drops requests it cannot
    // answer (it overstates its max APDU) from one that is away (which keeps its size).
    const std::size_t nCount = request.refs.size();
    CBacnetRequest probe = request;
    // Keeps the first object and the same service, so that the size of the request is the only
    // thing that differs from the one left unanswered.
    probe.refs.resize(1);
    bacnet_client::Received probeReply;
    const EFieldResult probed = Exchange(
        probe,
        [&](std::uint8_t nInvoke, std::vector<std::uint8_t>& npdu) {
            bacnet_client::ReadPropertyMultipleNpdu(nInvoke, probe.refs, npdu);
        },
        device.strName + " ReadPropertyMultiple " + ObjectText(request.refs.front()), probeReply);
    // The single object went unanswered too, so the device is taken to be away. Its request size
    // and nSilentAt stay as they were.
    if (probed != EFieldResult::Ok)
        return probed;
    // With 40 objects unanswered, the first time stores 40 and the second sets the cap to 20.
    // Silence at a smaller size, say 12, stores 12 and asks once more, since it is the first
    // silence seen at that size.
    if (remote.nSilentAt == 0 || nCount < remote.nSilentAt) {
        // Once may be an answer lost on the way: asked again before the size is halved.
        remote.nSilentAt = nCount;
        // Ok lets ReadMultiple repeat the request; it has not moved on, so the same objects are
        // asked for again.
        return EFieldResult::Ok;
    }
    remote.nSilentAt = 0;
    remote.nCap = std::max<std::size_t>(1, nCount / 2);
    m_pLog->Error(strWhat + ": no answer while one object alone is answered; " + std::to_string(remote.nCap) +
                  " objects per request from now on");
    return EFieldResult::Ok;
}

// Spreads one answer over out[nFirst] to out[nFirst + nCount - 1], which run parallel to objects.
// The objects must be sorted by ObjectBefore, since an answer out of order is placed by binary
// search.
void CBacnetDriver::TakeMultipleAnswer(const CDeviceConfig& device,
                                       const std::vector<bacnet_client::PropertyRef>& objects, std::size_t nFirst,
                                       std::size_t nCount, const bacnet_client::Received& reply,
                                       std::vector<CRawValue>& out) {
    const auto first = objects.begin() + static_cast<std::ptrdiff_t>(nFirst);
    const auto last = first + static_cast<std::ptrdiff_t>(nCount);
    // The place of an answered object among those asked for (the answer names only those). An answer
    // lists them in the order asked: each is looked for first where the one before it left off.
    std::size_t nExpected = nFirst;
    // Asked for AI 1, AI 2 and AI 3 and given values for AI 1 and AI 3, the second value does not
    // match the expected AI 2. It is then searched for, found at AI 3, and the expectation moves
    // on from there.
    const auto slot = [&](const bacnet_client::PropertyValue& value) -> std::size_t {
        std::size_t nSlot = nExpected;
        if (nSlot >= nFirst + nCount || objects[nSlot].objectType != value.objectType ||
            objects[nSlot].objectInstance != value.objectInstance) {
            const bacnet_client::PropertyRef key{value.objectType, value.objectInstance, 0};
            nSlot = static_cast<std::size_t>(std::lower_bound(first, last, key, ObjectBefore) - objects.begin());
        }
        nExpected = nSlot + 1;
        return nSlot;
    };
    // A poll's answer (a value for each object, in the order asked, and nothing else) is taken in one
    // pass; any other, value by value below.
    std::size_t nTaken = 0;
    // The quick pass makes no calls to Resolved, so it is open only while nothing stands reported.
    if (reply.values.size() == nCount && reply.propertyErrors.empty() && m_Reported.empty())
        for (; nTaken < nCount; ++nTaken) {
            const bacnet_client::PropertyValue& value = reply.values[nTaken];
            CRawValue& raw = out[nFirst + nTaken];
            // An answer in another order stops the quick pass; the slower one below then resets
            // the whole range and starts again, so values already taken do no harm.
            if (objects[nFirst + nTaken].objectType != value.objectType ||
                objects[nFirst + nTaken].objectInstance != value.objectInstance)
                break;
            // ToRaw leaves raw untouched for a type it does not know, so without this reset the
            // number of the previous poll would remain in it.
            Unread(raw);
            if (!ToRaw(value, raw))
                raw.result = EFieldResult::BadAnswer;
        }
    if (nTaken == nCount)
        return;
    // Marks every object asked for as BadAnswer first; one that the device leaves out of its
    // answer keeps that mark instead of an old value.
    for (std::size_t i = nFirst; i < nFirst + nCount; ++i)
        Unread(out[i]);
    for (const bacnet_client::PropertyValue& value : reply.values) {
        const std::size_t nSlot = slot(value);
        if (!ToRaw(value, out[nSlot]))
            out[nSlot].result = EFieldResult::BadAnswer;
        else if (!m_Reported.empty()) // its name is made only when something was reported
            Resolved("object " + device.strName + " " + ObjectText(objects[nSlot]));
    }
    // The errors are a list of their own that starts again from the first object, so the expected
    // place goes back too.
    nExpected = nFirst;
    for (const bacnet_client::PropertyValue& error : reply.propertyErrors) {
        const std::size_t nSlot = slot(error);
        out[nSlot].result = ResultOfPropertyError(error.errorCode);
        ReportOnce("object " + device.strName + " " + ObjectText(objects[nSlot]),
                   device.strName + " " + ObjectText(objects[nSlot]) + ": " + error.text);
    }
}

// Reads all objects in as many requests as needed. nNext counts the objects finished; a pass that
// ends without advancing it asks for the same objects again, in a smaller request or by the other
// service.
EFieldResult CBacnetDriver::ReadMultiple(const CDeviceConfig& device, CRemote& remote,
                                         const std::vector<bacnet_client::PropertyRef>& objects,
                                         std::vector<CRawValue>& out) {
    using bacnet_client::Received;
    std::size_t nNext = 0;
    while (nNext < objects.size()) {
        // Checked inside the loop because the flag may be set halfway: objects already read are
        // kept and only the rest are read singly.
        if (remote.bNoReadMultiple) {
            for (; nNext < objects.size(); ++nNext)
                if (const EFieldResult result = ReadSingle(device, remote, objects[nNext], out[nNext]);
                    result != EFieldResult::Ok)
                    return result;
            return EFieldResult::Ok;
        }
        // Both ends limit the size: with a device at 1476 octets and a transport at 480, the
        // request is planned for 480.
        const std::size_t nApdu = std::min<std::size_t>(remote.nMaxApdu, m_pTransport->MaxApdu());
        const std::span<const bacnet_client::PropertyRef> left(objects.data() + nNext, objects.size() - nNext);
        std::size_t nCount = BacnetObjectsThatFit(left, nApdu);
        // A cap of 0 means that none was learned. Bind does not reset a learned cap, so it
        // survives a lost device that is found again and goes only with Close.
        if (remote.nCap > 0)
            nCount = std::min(nCount, remote.nCap);
        // The request, its log text and the reply are members, so that their memory is reused from
        // poll to poll.
        CBacnetRequest& request = m_ReadRequest;
        request.station = remote.station;
        request.nService = bacnet_client::kServiceReadPropertyMultiple;
        request.refs.assign(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(nCount));
        std::string& strWhat = m_strReadWhat;
        strWhat.assign(device.strName).append(" ReadPropertyMultiple ");
        AppendObjectText(strWhat, objects[nNext]);
        if (nCount > 1)
            AppendNumber(strWhat.append(" and "), nCount - 1).append(" more");
        Received& reply = m_ReadReply;
        bool bSegmented = false;
        const auto build = [&](std::uint8_t nInvoke, std::vector<std::uint8_t>& npdu) {
            bacnet_client::ReadPropertyMultipleNpdu(nInvoke, request.refs, npdu);
        };
        const EFieldResult result = Exchange(request, build, strWhat, reply, &bSegmented);
        // Too large an answer shows in two ways: the device starts to segment it, which Exchange
        // refuses, or it aborts the request itself.
        const bool bTooLarge = bSegmented || (result == EFieldResult::Ok && reply.kind == Received::Abort &&
                                              (reply.errorCode == kAbortSegmentationNotSupported ||
                                               reply.errorCode == kAbortBufferOverflow));
        // Halving goes on until the answer fits, for instance 30, 15, 7, 3, 1. At one object it
        // cannot shrink further: a segmented answer is returned as BadAnswer, and an abort leads
        // to ReadProperty below.
        if (bTooLarge && nCount > 1) {
            remote.nCap = std::max<std::size_t>(1, nCount / 2);
            m_pLog->Error(strWhat + ": the answer is too large for the device; " + std::to_string(remote.nCap) +
                          " objects per request from now on");
            continue;
        }
        // Silence to a single object needs no probe and is returned as Timeout. A wait cut short
        // by a stop says nothing about the device, so it must not lower the cap.
        if (result == EFieldResult::Timeout && nCount > 1 && !Interrupted()) {
            if (const EFieldResult probed = ProbeUnanswered(device, remote, request, strWhat);
                probed != EFieldResult::Ok)
                return probed;
            continue;
        }
        if (result != EFieldResult::Ok)
            return result;
        // A Reject or a services error is taken to concern ReadPropertyMultiple itself and not its
        // objects. The choice holds for the device until Close.
        if (reply.kind == Received::Reject ||
            (reply.kind == Received::Error && reply.errorClass == kErrorClassServices)) {
            m_pLog->Error(strWhat + ": " + RefusalText(reply) + "; " + device.strName +
                          " is read by ReadProperty from now on");
            remote.bNoReadMultiple = true;
            continue;
        }
        if (reply.kind != Received::ReadAck) {
            const std::string strRequestKey = "request " + device.strName + " " + ObjectText(objects[nNext]);
            // The request as a whole was refused for its objects: each is read alone, so that one
            // missing object marks only its own tag. Refused alike on every poll: said once.
            ReportOnce(strRequestKey, strWhat + ": " + RefusalText(reply) + "; its objects are read one by one");
            // Each value goes to its usual place in out. A lost link or a timeout ends the read at
            // once, so the remaining objects do not each wait out the full timeout.
            for (std::size_t i = 0; i < nCount; ++i)
                if (const EFieldResult one = ReadSingle(device, remote, objects[nNext + i], out[nNext + i]);
                    one != EFieldResult::Ok)
                    return one;
            nNext += nCount;
            continue;
        }
        if (!m_Reported.empty())
            Resolved("request " + device.strName + " " + ObjectText(objects[nNext]));
        // After silence at 40 objects, an answer to 40 or more clears the suspicion; an answer to
        // 10 proves nothing about 40 and leaves it.
        if (nCount >= remote.nSilentAt)
            remote.nSilentAt = 0; // answered at that size: what went unanswered was lost on the way
        TakeMultipleAnswer(device, objects, nNext, nCount, reply, out);
        nNext += nCount;
    }
    return EFieldResult::Ok;
}

// Polls a block in three steps: its points become a sorted list of distinct objects, the device is
// bound if necessary, and the values read are handed back to the points. When the device as a
// whole fails, the error is returned and no point's entry is touched.
EFieldResult CBacnetDriver::Read(const CPollBlock& block, std::span<CRawValue> values) {
    std::uint32_t nDevice = 0;
    if (!block.pDevice || !Instance(*block.pDevice, nDevice))
        return EFieldResult::NotSupported;
    const CDeviceConfig& device = *block.pDevice;
    CBlockObjects& objects = Objects(block);
    // No point of the block names a valid object, so the result is settled without binding the
    // device or sending anything.
    if (objects.objects.empty()) {
        for (std::size_t i = 0; i < block.points.size() && i < values.size(); ++i)
            values[i].result = EFieldResult::NotSupported;
        return EFieldResult::NotSupported;
    }
    // Creates an unbound entry on the first use of the device; reads and writes share it, and so
    // the station and limits found.
    CRemote& remote = m_Remotes[device.strName];
    if (!remote.bBound)
        if (const EFieldResult result = Bind(device, nDevice, remote); result != EFieldResult::Ok)
            return result;
    const EFieldResult result = ReadMultiple(device, remote, objects.objects, objects.values);
    // Ends the poll for all points; a refusal of one object does not come here but stands in that
    // object's own result.
    if (result != EFieldResult::Ok) {
        if (!FieldOutcome(result).bAnswered)
            remote.bBound = false; // found again when it answers: it may have moved
        return result;
    }
    for (std::size_t i = 0; i < block.points.size() && i < values.size(); ++i) {
        // Points and objects need not match one to one: two points with the same address have the
        // same place and take the same value.
        const int nSlot = objects.places[i];
        if (nSlot == kNoType)
            values[i].result = EFieldResult::NotSupported;
        else if (nSlot < 0)
            values[i].result = EFieldResult::IllegalAddress;
        else
            TakeValue(objects.values[static_cast<std::size_t>(nSlot)], values[i]);
    }
    return EFieldResult::Ok;
}

CBacnetDriver::CBlockObjects& CBacnetDriver::Objects(const CPollBlock& block) {
    // Kept by the block's address, and taken again only for the same points (a block made for one read
    // may reuse the place of another).
    const auto registerOf = [&](const CPollPoint& point) {
        // A point's own register goes before the block's. 0 counts as given, since only a negative
        // number means none.
        return point.nRegisterID >= 0 ? point.nRegisterID : block.nRegisterID;
    };
    const auto found = m_Blocks.find(&block);
    // Comparing with both ends given also checks the number of points, so a block that grew or
    // shrank is prepared anew.
    if (found != m_Blocks.end() &&
        std::equal(found->second.keys.begin(), found->second.keys.end(), block.points.begin(), block.points.end(),
                   [&](const std::pair<int, std::string>& key, const CPollPoint& point) {
                       return key.first == registerOf(point) && SameShortText(key.second, point.strAddress);
                   }))
        return found->second;
    CBlockObjects& objects = m_Blocks[&block];
    objects = CBlockObjects{};
    const std::string& strDevice = block.pDevice->strName;
    std::vector<bacnet_client::PropertyRef> parsed(block.points.size());
    // 0 can stand for a valid point because both markers are negative.
    std::vector<int> invalid(block.points.size(), 0); // kNoType or kNoInstance, else 0
    for (std::size_t i = 0; i < block.points.size(); ++i) {
        const CPollPoint& point = block.points[i];
        const int nRegister = registerOf(point);
        objects.keys.emplace_back(nRegister, point.strAddress);
        const int nType = BacnetObjectTypeOfRegister(nRegister);
        std::uint32_t nInstance = 0;
        if (nType < 0) {
            // Keyed by the register alone, so a wrong register shared by many points is logged
            // once and not for each of them.
            ReportOnce("type " + std::to_string(nRegister),
                       strDevice + ": register " + std::to_string(nRegister) + " is no BACnet object type");
            invalid[i] = kNoType;
            continue;
        }
        if (!ParseInstance(point.strAddress, nInstance)) {
            ReportOnce("address " + strDevice + " " + point.strAddress,
                       strDevice + ": address '" + point.strAddress + "' is no object instance from 0 to 4194302");
            invalid[i] = kNoInstance;
            continue;
        }
        parsed[i] = {static_cast<std::uint16_t>(nType), nInstance, kPropertyPresentValue};
        objects.objects.push_back(parsed[i]);
    }
    // Needed three times: duplicates must be neighbours for unique, and both the places below and
    // the answers in TakeMultipleAnswer are found by binary search.
    std::sort(objects.objects.begin(), objects.objects.end(), ObjectBefore);
    objects.objects.erase(std::unique(objects.objects.begin(), objects.objects.end(),
                                      [](const bacnet_client::PropertyRef& a, const bacnet_client::PropertyRef& b) {
                                          // Neither before the other means the same type and
                                          // instance, so an object used by several points is asked
                                          // for once.
                                          return !ObjectBefore(a, b) && !ObjectBefore(b, a);
                                      }),
                          objects.objects.end());
    // Done only now, because sorting and removing duplicates move the objects. Points AI 5, AI 2,
    // AI 5 give the objects AI 2, AI 5 and the places 1, 0, 1.
    for (std::size_t i = 0; i < block.points.size(); ++i)
        objects.places.push_back(
            invalid[i] == 0 ? static_cast<int>(std::lower_bound(objects.objects.begin(), objects.objects.end(),
                                                                parsed[i], ObjectBefore) -
                                               objects.objects.begin())
                            : invalid[i]);
    // One value for each object at the same index, used again on every poll while the block's
    // points stay the same.
    objects.values.resize(objects.objects.size());
    return objects;
}

// Writes one present value and waits for the device's acknowledgement. m_strLastError is cleared
// first, so its text belongs to this write and not to an earlier one.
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
    // A write may be the first contact with the device, so it binds in the same way as a read.
    if (!remote.bBound)
        if (const EFieldResult result = Bind(device, nDevice, remote); result != EFieldResult::Ok)
            return result;
    // The present value's own type: REAL, ENUMERATED inactive/active, Unsigned state number.
    int nTag = 4;
    double dValue = write.value.dNumber;
    if (BacnetObjectKind(nType).bBinary) {
        nTag = 9;
        // Any number other than 0 is written as active, so 2.5 becomes 1.
        dValue = dValue != 0 ? 1 : 0;
    } else if (BacnetObjectKind(nType).bMultiState) {
        nTag = 2;
        // Refuses 2.5, 0 and negative numbers before anything is written. NaN is refused as well,
        // since it differs from its own floor.
        if (dValue != std::floor(dValue) || dValue < 1 || dValue > 4294967295.0) {
            m_strLastError = "a state is a whole number from 1";
            return EFieldResult::Refused;
        }
    }
    const auto nObjectType = static_cast<std::uint16_t>(nType);
    CBacnetRequest request;
    request.station = remote.station;
    request.nService = bacnet_client::kServiceWriteProperty;
    request.refs = {{nObjectType, nInstance, kPropertyPresentValue}};
    const std::string strWhat = device.strName + " WriteProperty " + BacnetObjectKind(nType).pszAbbreviation + " " +
                                std::to_string(nInstance) + " priority " + std::to_string(kBacnetWritePriority);
    bacnet_client::Received reply;
    const EFieldResult result = Exchange(
        request,
        [&](std::uint8_t nInvoke, std::vector<std::uint8_t>& npdu) {
            npdu = bacnet_client::WritePropertyNpdu(nInvoke, nObjectType, nInstance, kPropertyPresentValue, nTag,
                                                    dValue, kBacnetWritePriority);
        },
        strWhat, reply);
    if (result != EFieldResult::Ok) {
        // As in Read, a device that did not answer is looked for again next time, in case its
        // address changed.
        if (!FieldOutcome(result).bAnswered)
            remote.bBound = false;
        m_strLastError = result == EFieldResult::Timeout ? "no answer" : FieldResultName(result);
        return result;
    }
    // A write is confirmed by a SimpleAck and nothing else; any other answer counts as a refusal,
    // with its reason kept for the caller.
    if (reply.kind == bacnet_client::Received::SimpleAck)
        return EFieldResult::Ok;
    m_strLastError = RefusalText(reply);
    // Logged on every refusal, not through ReportOnce, so a repeated write that fails alike shows
    // up each time.
    m_pLog->Error(strWhat + ": " + m_strLastError);
    return EFieldResult::Refused;
}

// The factory gives each driver a transport of its own, so channels share no link, station or
// learned limit.
void RegisterBacnetIpDriver() {
    RegisterFieldDriver(kBacnetIpPluginName,
                        [] { return std::make_unique<CBacnetDriver>(std::make_unique<CBipTransport>()); });
}
