// The BACnet client driver's reading of what arrives (see bacnet_replies.h).
#include "bacnet_replies.h"

#include "bacnet_npdu.h"
#include "bacnet_apdu.h"

#include <algorithm>

namespace {

// The octets of an answer's head (PDU type, invoke id, service) and of one object's result in a
// ReadPropertyMultiple answer around its value: object identifier 5, opening and closing tags 1 + 1,
// property identifier 2, the value's (or error's) opening and closing tags 1 + 1.
constexpr std::size_t kAckHead = 3;
constexpr std::size_t kResultFrame = 11;

constexpr std::size_t kBvllLength = 4;

bool IsBinary(int nType) {
    return nType >= 3 && nType <= 5;
}

// Whether an answer fits the request: the same service, and every value and error of an acknowledgement
// for a property that was asked for, without an array index. Answers list the objects in the order
// asked, so each is looked for from where the last one was found, around the list once at most.
bool Answers(const quillbrook::Received& reply, const CBacnetRequest& request) {
    using quillbrook::Received;
    if (reply.kind == Received::Reject || reply.kind == Received::Abort)
        return true; // these carry no service
    if (reply.service != request.nService)
        return false;
    if (reply.kind != Received::ReadAck)
        return true;
    if (request.refs.empty() ||
        (request.nService == quillbrook::kServiceReadProperty && !reply.propertyErrors.empty()))
        return false;
    std::size_t nCursor = 0;
    const auto asked = [&](const quillbrook::PropertyValue& value) {
        if (value.arrayIndex != request.nArrayIndex)
            return false;
        for (std::size_t n = 0; n < request.refs.size(); ++n) {
            const quillbrook::PropertyRef& ref = request.refs[(nCursor + n) % request.refs.size()];
            if (ref.objectType == value.objectType && ref.objectInstance == value.objectInstance &&
                ref.propertyId == value.propertyId) {
                nCursor = (nCursor + n) % request.refs.size();
                return true;
            }
        }
        return false;
    };
    for (const std::vector<quillbrook::PropertyValue>* pList : {&reply.values, &reply.propertyErrors})
        for (const quillbrook::PropertyValue& value : *pList)
            if (!asked(value))
                return false;
    return true;
}

// The most octets one object's result takes in a ReadPropertyMultiple answer: the value or the error in
// its place (a REAL, an Unsigned of up to 4 octets and an error (two enumerations of up to 2 octets
// each) take at most 5 octets, a binary object's ENUMERATED 0 or 1 two, and its error 4) in its frame.
std::size_t ResultOctets(int nObjectType) {
    return kResultFrame + (IsBinary(nObjectType) ? 4 : 5);
}

} // namespace

int BacnetObjectTypeOfRegister(int nRegisterID) {
    static const int kTypes[] = {0, 1, 2, 3, 4, 5, 13, 14, 19};
    return nRegisterID >= 0 && nRegisterID < static_cast<int>(std::size(kTypes)) ? kTypes[nRegisterID] : -1;
}

std::size_t BacnetPointsPerRequest(int nObjectType, std::size_t nMaxApdu) {
    const std::size_t nPerObject = ResultOctets(nObjectType);
    return nMaxApdu > kAckHead ? std::max<std::size_t>(1, (nMaxApdu - kAckHead) / nPerObject) : 1;
}

std::size_t BacnetObjectsThatFit(std::span<const quillbrook::PropertyRef> refs, std::size_t nMaxApdu) {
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
                                 quillbrook::Received& received) {
    received = quillbrook::Received{};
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
    // The codec reads B/IP datagrams: give it the header an original unicast has. Values are read as
    // numbers only.
    std::vector<std::uint8_t> datagram(kBvllLength + npdu.size());
    datagram[0] = 0x81;
    datagram[1] = quillbrook::kOriginalUnicast;
    datagram[2] = static_cast<std::uint8_t>(datagram.size() >> 8);
    datagram[3] = static_cast<std::uint8_t>(datagram.size() & 0xFF);
    std::copy(npdu.begin(), npdu.end(), datagram.begin() + kBvllLength);
    received = quillbrook::DecodeDatagram(datagram.data(), datagram.size(), quillbrook::BipMac{}, false);
    using quillbrook::Received;
    if (received.kind == Received::IAm)
        return EBacnetInbound::IAm;
    if (!pRequest || received.kind == Received::Ignored || received.invokeId != pRequest->nInvokeId)
        return EBacnetInbound::Other;
    if (received.kind == Received::SimpleAck && pRequest->nService != quillbrook::kServiceWriteProperty)
        return EBacnetInbound::Other;
    if (!Answers(received, *pRequest))
        return EBacnetInbound::Other;
    return bFromStation ? EBacnetInbound::Answer : EBacnetInbound::Stray;
}
