// The BACnet client driver's reading of what arrives (see bacnet_replies.h).
#include "bacnet_replies.h"

#include "bacnet_npdu.h"
#include "marrowind_npdu.h"

#include <algorithm>

namespace {

// The octets of an answer's head (PDU type, invoke id, service) and of one object's result in a
// ReadPropertyMultiple answer around its value: object identifier 5, opening and closing tags 1 + 1,
// property identifier 2, the value's (or error's) opening and closing tags 1 + 1.
constexpr std::size_t kAckHead = 3;
constexpr std::size_t kResultFrame = 11;

bool IsBinary(int nType) {
    return nType >= 3 && nType <= 5;
}

} // namespace

int BacnetObjectTypeOfRegister(int nRegisterID) {
    static const int kTypes[] = {0, 1, 2, 3, 4, 5, 13, 14, 19};
    return nRegisterID >= 0 && nRegisterID < static_cast<int>(std::size(kTypes)) ? kTypes[nRegisterID] : -1;
}

std::size_t BacnetPointsPerRequest(int nObjectType, std::size_t nMaxApdu) {
    // The value or the error in its place: a REAL, an Unsigned of up to 4 octets and an error (two
    // enumerations of up to 2 octets each) take at most 5 octets, a binary object's ENUMERATED 0 or 1
    // two, and its error 4.
    const std::size_t nValue = IsBinary(nObjectType) ? 4 : 5;
    const std::size_t nPerObject = kResultFrame + nValue;
    return nMaxApdu > kAckHead ? std::max<std::size_t>(1, (nMaxApdu - kAckHead) / nPerObject) : 1;
}

EBacnetInbound ReadBacnetInbound(const CBacnetInbound& inbound, const CBacnetRequest* pRequest,
                                 quillbrook::Received& received) {
    received = quillbrook::Received{};
    const std::vector<std::uint8_t>& npdu = inbound.npdu;
    if (npdu.empty() || npdu.size() > tessovane::kMaxNpdu)
        return EBacnetInbound::Other;
    // Only what a station of the local network sends of its own: a routed source is some other device
    // behind the station.
    tessovane::BacnetAddress source, destination;
    tessovane::NpciData npci;
    if (tessovane::DecodeNpdu(npdu.data(), npdu.size(), source, destination, npci) <= 0 ||
        npci.networkLayerMessage || source.network != 0)
        return EBacnetInbound::Other;
    const marrowind::CNpduMessage message = marrowind::ReadNpdu(npdu.data(), npdu.size());
    const bool bFromStation = pRequest && inbound.source == pRequest->station && !inbound.source.IsBroadcast();
    if (message.kind == marrowind::CNpduMessage::Segmented)
        return bFromStation && message.invokeId == pRequest->nInvokeId && message.service == pRequest->nService
                   ? EBacnetInbound::Segmented
                   : EBacnetInbound::Other;
    if (message.kind != marrowind::CNpduMessage::Other)
        return EBacnetInbound::Other;
    received = message.received;
    using quillbrook::Received;
    if (received.kind == Received::IAm)
        return EBacnetInbound::IAm;
    if (!bFromStation || received.kind == Received::Ignored || received.invokeId != pRequest->nInvokeId)
        return EBacnetInbound::Other;
    if (received.kind == Received::SimpleAck && pRequest->nService != quillbrook::kServiceWriteProperty)
        return EBacnetInbound::Other;
    if (!marrowind::Answers(received, pRequest->refs, pRequest->nService, pRequest->nArrayIndex))
        return EBacnetInbound::Other;
    return EBacnetInbound::Answer;
}
