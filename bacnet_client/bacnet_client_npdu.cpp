/*
 * Supplies the codec's requests as bare NPDUs and judges what comes back as one. Requests are
 * built as whole datagrams and lose their BVLL header here, while the short abort and reject
 * replies are put together directly. ReadNpdu picks out segmented acknowledgements and confirmed
 * requests from the first APDU octets and leaves the rest to the codec; RefuseConfirmedRequest
 * turns such a request into a reject, and Answers compares a decoded reply with what was asked.
 * The station's own address comes from the environment.
 */
#include "bacnet_client_npdu.h"

#include "bacnet_apdu.h"
#include "bacnet_npdu.h"

#include <algorithm>
#include <cstdlib>

namespace bacnet_client {

namespace {

// The header that Frame writes: type, function and two octets of length.
constexpr std::size_t kBvllLength = 4;

Npdu WithoutBvll(const Datagram& datagram) {
    // A datagram that could not be built is empty and stays so, and the iterator below never
    // starts past the end.
    if (datagram.size() <= kBvllLength)
        return {};
    return Npdu(datagram.begin() + kBvllLength, datagram.end());
}

// An NPDU without reply expected, carrying a three-octet APDU.
Npdu ShortReply(uint8_t type, uint8_t invokeId, uint8_t reason) {
    uint8_t header[16];
    const int length = tessovane::EncodeNpdu(header, sizeof header, nullptr, nullptr, tessovane::ReplyNpci());
    Npdu npdu(header, header + std::max(length, 0));
    // The same three octets, in the same order, that the codec reads from a reject or an abort.
    npdu.insert(npdu.end(), {type, invokeId, reason});
    return npdu;
}

} // namespace

Npdu WhoIsNpdu(int32_t low, int32_t high) {
    return WithoutBvll(EncodeWhoIs(low, high));
}

Npdu ReadPropertyNpdu(uint8_t invokeId, uint16_t objectType, uint32_t objectInstance, uint16_t propertyId,
                      int32_t arrayIndex) {
    return WithoutBvll(
        EncodeReadProperty(invokeId, objectType, objectInstance, propertyId, arrayIndex));
}

Npdu ReadPropertyMultipleNpdu(uint8_t invokeId, const std::vector<PropertyRef>& refs) {
    return WithoutBvll(EncodeReadPropertyMultiple(invokeId, refs));
}

void ReadPropertyMultipleNpdu(uint8_t invokeId, std::span<const PropertyRef> refs, Npdu& npdu) {
    // The caller's buffer first holds the whole datagram, and erasing the header moves the NPDU to
    // the front. The room stays, so a repeated request of similar size does not allocate.
    EncodeReadPropertyMultiple(invokeId, refs, npdu);
    if (npdu.size() <= kBvllLength)
        npdu.clear();
    else
        npdu.erase(npdu.begin(), npdu.begin() + kBvllLength);
}

Npdu WritePropertyNpdu(uint8_t invokeId, uint16_t objectType, uint32_t objectInstance, uint16_t propertyId,
                       int applicationTag, double number, uint8_t priority) {
    return WithoutBvll(EncodeWriteProperty(invokeId, objectType, objectInstance, propertyId,
                                                       applicationTag, number, priority));
}

Npdu ClientAbortNpdu(uint8_t invokeId, uint8_t reason) {
    // The type goes out with its low bit clear, which marks the abort as sent by the client side.
    return ShortReply(tessovane::kPduAbort, invokeId, reason);
}

Npdu RejectNpdu(uint8_t invokeId, uint8_t reason) {
    return ShortReply(tessovane::kPduReject, invokeId, reason);
}

// Whether an answer fits the request: the same service, and every value and error of an
// acknowledgement for a property that was asked for (an element read by array index carries one value).
// Answers list the objects in the order asked, so each is looked for from where the last one was found,
// around the list once at most.
bool Answers(const Received& reply, std::span<const PropertyRef> refs, uint8_t service, int32_t arrayIndex) {
    // The invoke id is not compared in this function, so matching the reply to its transaction is
    // left to the caller.
    if (reply.kind == Received::Reject || reply.kind == Received::Abort)
        return true; // these carry no service
    if (reply.service != service)
        return false;
    // Simple acknowledgements and errors name no property, so the service alone decides.
    if (reply.kind != Received::ReadAck)
        return true;
    if (refs.empty())
        return false;
    const bool readProperty = service == kServiceReadProperty;
    // A ReadProperty that fails is answered by an error PDU, so property errors cannot belong to
    // its acknowledgement.
    if (readProperty && (!reply.propertyErrors.empty() || (arrayIndex >= 0 && reply.values.size() != 1)))
        return false;
    // ReadPropertyMultiple requests are built without array indexes, so their answers must be for
    // whole properties and the arrayIndex argument is not used.
    const int64_t index = readProperty ? arrayIndex : -1;
    std::size_t cursor = 0;
    const auto asked = [&](const PropertyValue& value) {
        if (value.arrayIndex != index)
            return false;
        // The search starts at the last match, not after it, because an array gives several values
        // for one reference. With four references and the cursor at 3 it looks at 3, 0, 1, 2.
        for (std::size_t n = 0, at = cursor; n < refs.size(); ++n, at = at + 1 == refs.size() ? 0 : at + 1) {
            const PropertyRef& ref = refs[at];
            if (ref.objectType == value.objectType && ref.objectInstance == value.objectInstance &&
                ref.propertyId == value.propertyId) {
                cursor = at;
                return true;
            }
        }
        return false;
    };
    // The check runs one way: each answer must have been asked for, but a reference without an
    // answer does not make it fail.
    for (const std::vector<PropertyValue>* list : {&reply.values, &reply.propertyErrors})
        for (const PropertyValue& value : *list)
            if (!asked(value))
                return false;
    return true;
}

bool RefuseConfirmedRequest(const uint8_t* npdu, std::size_t length, Npdu& reply) {
    const CNpduMessage message = ReadNpdu(npdu, length);
    // The reply is left untouched when there is nothing to refuse.
    if (message.kind != CNpduMessage::ConfirmedRequest)
        return false;
    reply = RejectNpdu(message.invokeId, kRejectUnrecognizedService);
    return true;
}

bool OwnMstpMac(int& mac, std::string& error) {
    // Set first, so mac holds the default also when the variable is unset, empty or refused.
    mac = kDefaultMstpMac;
    const char* text = std::getenv("OMBRELUX_MSTP_MAC");
    if (!text || !*text)
        return true;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number: 12x stops at x and is refused. An overflowing one becomes
    // the largest or smallest long, which the range test refuses.
    if (*end != '\0' || value < 0 || value > kMaxMstpMaster) {
        error = std::string("OMBRELUX_MSTP_MAC '") + text + "' is no master address (0 to 127)";
        return false;
    }
    mac = static_cast<int>(value);
    return true;
}

Received DecodeNpduAsDatagram(const uint8_t* npdu, std::size_t length, bool valueTexts) {
    Received received;
    DecodeNpduAsDatagram(npdu, length, valueTexts, received);
    return received;
}

CNpduMessage ReadNpdu(const uint8_t* npdu, std::size_t length) {
    CNpduMessage message;
    if (!npdu || length == 0 || length > tessovane::kMaxNpdu)
        return message;
    // The APDU's first octets decide what the codec is not asked to read.
    tessovane::BacnetAddress source, destination;
    tessovane::NpciData npci;
    const int header = tessovane::DecodeNpdu(npdu, length, source, destination, npci);
    // Three octets must be present before the APDU is looked at; anything shorter goes to the
    // codec below.
    if (header > 0 && !npci.networkLayerMessage && static_cast<std::size_t>(header) + 3 <= length) {
        const uint8_t* apdu = npdu + header;
        const uint8_t type = apdu[0] & 0xF0;
        if (type == tessovane::kPduComplexAck && (apdu[0] & 0x08) != 0) {
            message.kind = CNpduMessage::Segmented;
            message.invokeId = apdu[1];
            // A segmented ack carries sequence number and window size before the service choice.
            message.service = static_cast<std::size_t>(header) + 5 <= length ? apdu[4] : 0;
            return message;
        }
        if (type == tessovane::kPduConfirmedRequest && static_cast<std::size_t>(header) + 4 <= length) {
            message.kind = CNpduMessage::ConfirmedRequest;
            // In a confirmed request the second octet holds the accepted sizes, so the invoke id
            // is third and the service fourth, as ConfirmedHeader writes them.
            message.invokeId = apdu[2];
            message.service = apdu[3];
            return message;
        }
    }
    // The codec reads the NPDU again from its start; what it cannot read comes back as Ignored
    // inside received.
    message.received = DecodeNpduAsDatagram(npdu, length);
    return message;
}

} // namespace bacnet_client
