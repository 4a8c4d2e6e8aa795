// The BACnet client driver's reading of what arrives (see bacnet_replies.h).
#include "bacnet_replies.h"

#include "bacnet_npdu.h"
#include "bacnet_apdu.h"
#include "bacnet_client_npdu.h"

#include <algorithm>

namespace {

// The octets of an answer's head (PDU type, invoke id, service) and of one object's result in a
// ReadPropertyMultiple answer around its value: object identifier 5, opening and closing tags 1 + 1,
// property identifier 2, the value's (or error's) opening and closing tags 1 + 1.
constexpr std::size_t kAckHead = 3;
constexpr std::size_t kResultFrame = 11;

// The most octets one object's result takes in a ReadPropertyMultiple answer: the value or the error in
// its place (a REAL, an Unsigned of up to 4 octets and an error (two enumerations of up to 2 octets
// each) take at most 5 octets, a binary object's ENUMERATED 0 or 1 two, and its error 4) in its frame.
std::size_t ResultOctets(int nObjectType) {
    return kResultFrame + (BacnetObjectKind(nObjectType).bBinary ? 4 : 5);
}

} // namespace

namespace {

// The object types the driver reads, in the order of their RegisterIDs.
constexpr CBacnetObjectKind kObjectKinds[] = {
    {0, "AI", false, false},  {1, "AO", false, false},  {2, "AV", false, false},
    {3, "BI", true, false},   {4, "BO", true, false},   {5, "BV", true, false},
    {13, "MSI", false, true}, {14, "MSO", false, true}, {19, "MSV", false, true},
};

} // namespace

int BacnetObjectTypeOfRegister(int nRegisterID) {
    return nRegisterID >= 0 && nRegisterID < static_cast<int>(std::size(kObjectKinds)) ? kObjectKinds[nRegisterID].nType
                                                                                       : -1;
}

const CBacnetObjectKind& BacnetObjectKind(int nType) {
    static constexpr CBacnetObjectKind kOther{-1, "?", false, false};
    for (const CBacnetObjectKind& kind : kObjectKinds)
        if (kind.nType == nType)
            return kind;
    return kOther;
}

std::size_t BacnetPointsPerRequest(int nObjectType, std::size_t nMaxApdu) {
    const std::size_t nPerObject = ResultOctets(nObjectType);
    return nMaxApdu > kAckHead ? std::max<std::size_t>(1, (nMaxApdu - kAckHead) / nPerObject) : 1;
}

std::size_t BacnetObjectsThatFit(std::span<const bacnet_client::PropertyRef> refs, std::size_t nMaxApdu) {
    std::size_t nUsed = kAckHead;
    std::size_t nCount = 0;
    while (nCount < refs.size()) {
        nUsed += ResultOctets(refs[nCount].objectType);
        if (nUsed > nMaxApdu)
            break;
        ++nCount;
    }
    return refs.empty() ? 0 : std::max<std::size_t>(nCount, 1);
}

EBacnetInbound ReadBacnetInbound(const CBacnetInbound& inbound, const CBacnetRequest* pRequest,
                                 bacnet_client::Received& received) {
    received.Clear();
    const std::vector<std::uint8_t>& npdu = inbound.npdu;
    if (npdu.empty() || npdu.size() > tessovane::kMaxNpdu)
        return EBacnetInbound::Other;
    // Only what a station of the local network sends of its own: a routed source is some other device
    // behind the station.
    tessovane::BacnetAddress source, destination;
    tessovane::NpciData npci;
    const int nHeader = tessovane::DecodeNpdu(npdu.data(), npdu.size(), source, destination, npci);
    if (nHeader <= 0 || npci.networkLayerMessage || source.network != 0 ||
        static_cast<std::size_t>(nHeader) >= npdu.size())
        return EBacnetInbound::Other;
    const bool bFromStation = pRequest && inbound.source == pRequest->station && !inbound.source.IsBroadcast();
    const std::uint8_t* pApdu = npdu.data() + nHeader;
    const std::size_t nApdu = npdu.size() - static_cast<std::size_t>(nHeader);
    const std::uint8_t nType = pApdu[0] & 0xF0;
    if (nType == tessovane::kPduConfirmedRequest)
        return EBacnetInbound::Other; // this client serves nothing
    if (nType == tessovane::kPduComplexAck && (pApdu[0] & 0x08) != 0) {
        // A segmented acknowledgement: invoke id, sequence number and window size before the service.
        return bFromStation && nApdu >= 5 && pApdu[1] == pRequest->nInvokeId && pApdu[4] == pRequest->nService
                   ? EBacnetInbound::Segmented
                   : EBacnetInbound::Other;
    }
    // Values are read as numbers only.
    bacnet_client::DecodeNpduAsDatagram(npdu.data(), npdu.size(), false, received);
    using bacnet_client::Received;
    if (received.kind == Received::IAm)
        return EBacnetInbound::IAm;
    if (!pRequest || received.kind == Received::Ignored || received.invokeId != pRequest->nInvokeId)
        return EBacnetInbound::Other;
    if (received.kind == Received::SimpleAck && pRequest->nService != bacnet_client::kServiceWriteProperty)
        return EBacnetInbound::Other;
    if (!bacnet_client::Answers(received, pRequest->refs, pRequest->nService, pRequest->nArrayIndex))
        return EBacnetInbound::Other;
    return bFromStation ? EBacnetInbound::Answer : EBacnetInbound::Stray;
}
