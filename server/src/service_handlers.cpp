#include "service_handlers.h"

#include "bacnet_datalink.h"
#include "bacnet_services.h"
#include "device_object.h"
#include "device_services.h"
#include "object_type_table.h"
#include "replies.h"
#include "server_app.h"
#include "write_handlers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tessovane {

namespace {

// Room for the network header in front of an APDU in the 1502-octet transmit buffer: version, control,
// DNET, DLEN, DADR and the hop count.
constexpr std::size_t kReplyNpciRoom = 2 + 3 + kMaxMacLength + 1;
constexpr std::size_t kReplyApduRoom = kMaxNpdu - kReplyNpciRoom;

// (device, 4194303) stands for this device.
void ResolveWildcardDevice(ObjectId& object) {
    if (object.type == kObjectTypeDevice && object.instance == kMaxInstance)
        object.instance = DeviceInstance();
}

bool LimitsMatch(int32_t low, int32_t high) {
    if (low < 0 || high < 0)
        return true;
    const uint32_t instance = DeviceInstance();
    return instance >= static_cast<uint32_t>(low) && instance <= static_cast<uint32_t>(high);
}

// Builds one ReadPropertyMultiple-ACK. An outcome other than Ack ends the whole request with an Abort
// or a Reject of `code`. Each value is read straight into its place in the reply: the buffer has room
// for a whole APDU behind the reply's end, so a read has the same room wherever it lands, and a reply
// that would outgrow the APDU is refused as before.
class RpmReply {
public:
    enum Outcome { Ack, Abort, Reject };

    // Starts an empty acknowledgement; a reply object serves one request after the other.
    void Start(uint8_t invokeId) {
        m_used = 0;
        m_used =
            static_cast<std::size_t>(EncodeComplexAckHeader(Out(), invokeId, kServiceReadPropertyMultiple));
    }

    bool Append(int written) {
        if (written <= 0)
            return false;
        m_used += static_cast<std::size_t>(written);
        return true;
    }
    OutBuffer Out() { return OutBuffer(m_apdu, kMaxApdu).subspan(m_used); }

    // Reads one property of object (found with FindReadableObject) and appends its result (the value
    // or an error element).
    Outcome ReadOne(const ObjectId& id, const ReadableObject& object, uint32_t property, ArrayIndex arrayIndex,
                    uint32_t& code) {
        // The reference goes to its place at once (the buffer has room behind the reply's end for it
        // and a whole value), the value after it and its opening tag.
        const int referenceLength =
            EncodePropertyReference(OutBuffer(m_apdu + m_used, kReferenceRoom), property, arrayIndex);
        const std::size_t valueAt = m_used + static_cast<std::size_t>(std::max(referenceLength, 0)) + 1;
        ReadPropertyData data;
        data.objectType = id.type;
        data.instance = id.instance;
        data.property = property;
        data.arrayIndex = arrayIndex;
        data.buffer = m_apdu + valueAt;
        data.bufferSize = kMaxApdu;
        const int read = ReadObjectProperty(object, data);
        code = data.errorCode;
        if (read == kReadAbort)
            return Abort;
        if (read == kReadReject)
            return Reject;
        code = kErrorAbortSegmentationNotSupported;
        if (referenceLength <= 0 || static_cast<std::size_t>(referenceLength) > kMaxApdu - m_used)
            return Abort;
        m_used += static_cast<std::size_t>(referenceLength);
        if (read < 0)
            return Append(EncodeAccessError(Out(), data.errorClass, data.errorCode)) ? Ack : Abort;
        // The value between its tags (opening and closing tag 4), with room for two closing tags after it.
        if (m_used + 2 + static_cast<std::size_t>(read) + 2 > kMaxApdu)
            return Abort;
        m_apdu[m_used] = 0x4E;
        m_used += 1 + static_cast<std::size_t>(read);
        m_apdu[m_used++] = 0x4F;
        return Ack;
    }

    // A reference to all, required or optional with an array index.
    Outcome NotAnArray(uint32_t property, ArrayIndex arrayIndex, uint32_t& code) {
        code = kErrorAbortSegmentationNotSupported;
        return Append(EncodePropertyReference(Out(), property, arrayIndex)) &&
                       Append(EncodeAccessError(Out(), kErrorClassProperty, kErrorPropertyIsNotAnArray))
                   ? Ack
                   : Abort;
    }

    const uint8_t* Data() const { return m_apdu; }
    std::size_t Length() const { return m_used; }

private:
    // The most that a property reference takes (context-tagged identifier and array index).
    static constexpr std::size_t kReferenceRoom = 16;
    // The reply, then a reference, its opening tag and the room of a whole APDU for a value read behind
    // the reply's end.
    uint8_t m_apdu[2 * kMaxApdu + kReferenceRoom + 1] = {};
    std::size_t m_used = 0;
};

// Reads the properties that all, required or optional stand for on the object's type, in list order,
// while the outcome stays Ack; false when the type lists none.
bool ReadSpecialProperty(RpmReply& reply, const ObjectId& id, const ReadableObject& object, uint32_t property,
                         RpmReply::Outcome& outcome, uint32_t& code) {
    const int32_t* lists[3] = {};
    PropertyListsOf(id.type, &lists[0], &lists[1], &lists[2]);
    const bool wanted[3] = {property == kPropertyAll || property == kPropertyRequired,
                            property == kPropertyAll || property == kPropertyOptional,
                            property == kPropertyAll};
    bool any = false;
    for (int l = 0; l < 3; ++l) {
        for (const int32_t* p = wanted[l] ? lists[l] : nullptr; p && *p != kPropertyListEnd; ++p) {
            any = true;
            if (outcome == RpmReply::Ack)
                outcome = reply.ReadOne(id, object, static_cast<uint32_t>(*p), kNoArrayIndex, code);
        }
    }
    return any;
}

// Runs one ReadPropertyMultiple request into reply; on a failure `code` says why.
RpmReply::Outcome ReadAccessSpecifications(InBuffer request, RpmReply& reply, uint32_t& code) {
    std::size_t offset = 0;
    do {
        ObjectId object;
        int n = DecodeReadAccessHead(request.subspan(offset), object, code);
        if (n < 0)
            return RpmReply::Reject;
        offset += static_cast<std::size_t>(n);
        ResolveWildcardDevice(object);
        // Looked up once for all its properties: the request holds the database lock throughout.
        const ReadableObject readable = FindReadableObject(object.type, object.instance);
        code = kErrorAbortSegmentationNotSupported;
        if (!reply.Append(EncodeReadAccessResultHead(reply.Out(), object)))
            return RpmReply::Abort;
        for (;;) {
            if (IsClosingTag(request.subspan(offset), 1)) {
                ++offset;
                break;
            }
            uint32_t property = 0;
            ArrayIndex arrayIndex = kNoArrayIndex;
            n = DecodePropertyReference(request.subspan(offset), property, arrayIndex, code);
            if (n < 0)
                return RpmReply::Reject;
            offset += static_cast<std::size_t>(n);
            RpmReply::Outcome outcome = RpmReply::Ack;
            const bool special =
                property == kPropertyAll || property == kPropertyRequired || property == kPropertyOptional;
            if (special && arrayIndex != kNoArrayIndex) {
                outcome = reply.NotAnArray(property, arrayIndex, code);
            } else if (special) {
                if (!ReadSpecialProperty(reply, object, readable, property, outcome, code))
                    outcome = reply.ReadOne(object, readable, property, kNoArrayIndex, code);
            } else {
                outcome = reply.ReadOne(object, readable, property, arrayIndex, code);
            }
            if (outcome != RpmReply::Ack)
                return outcome;
        }
        code = kErrorAbortSegmentationNotSupported;
        if (!reply.Append(EncodeClosingTag(reply.Out(), 1)))
            return RpmReply::Abort;
    } while (offset < request.size());
    return RpmReply::Ack;
}

} // namespace

void HandleReadProperty(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                        const ConfirmedRequestHeader& header) {
    if (RefuseSegmented(source, header))
        return;
    ReadPropertyRequest rp;
    uint32_t code = 0;
    if (DecodeReadPropertyRequest(InBuffer(request, length), rp, code) < 0) {
        SendReject(source, header.invokeId, RejectReasonOf(code));
        return;
    }
    ResolveWildcardDevice(rp.object);

    uint8_t apdu[kReplyApduRoom];
    const int head = EncodeReadPropertyAckHead(OutBuffer(apdu), header.invokeId, rp);
    ReadPropertyData data;
    data.objectType = rp.object.type;
    data.instance = rp.object.instance;
    data.property = rp.property;
    data.arrayIndex = rp.arrayIndex;
    data.buffer = apdu + head;
    data.bufferSize = sizeof apdu - static_cast<std::size_t>(head) - 1; // room for the closing tag
    const int read = ReadPropertyDispatch(data); // under one hold of the database lock
    if (read == kReadError) {
        SendError(source, header.invokeId, kServiceReadProperty, data.errorClass, data.errorCode);
        return;
    }
    if (read == kReadAbort || read < 0) {
        const uint8_t reason =
            read == kReadAbort ? AbortReasonOf(data.errorCode) : RejectReasonOf(data.errorCode);
        (read == kReadAbort ? SendAbort : SendReject)(source, header.invokeId, reason);
        return;
    }
    std::size_t used = static_cast<std::size_t>(head + read);
    used += static_cast<std::size_t>(EncodeClosingTag(OutBuffer(apdu).subspan(used), 3));
    if (used > header.maxApdu) {
        SendAbort(source, header.invokeId, AbortReasonOf(kErrorAbortSegmentationNotSupported));
        return;
    }
    SendApdu(source, apdu, static_cast<int>(used));
}

void HandleReadPropertyMultiple(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                                const ConfirmedRequestHeader& header) {
    if (RefuseSegmented(source, header))
        return;
    // The reply buffer (some 3 kB) is made once per thread and serves every later request.
    static thread_local std::unique_ptr<RpmReply> t_reply;
    if (!t_reply)
        t_reply = std::make_unique<RpmReply>();
    RpmReply* reply = t_reply.get();
    reply->Start(header.invokeId);
    uint32_t code = 0;
    RpmReply::Outcome outcome = RpmReply::Ack;
    {
        // The reads of one request run under one hold of the database lock (some 36 lock operations of
        // the property reads become re-entries without an atomic operation; the values of one reply are
        // read at one moment). No host code runs inside a read; the reply is sent after the lock is freed.
        ObjectDbLock lock(theApp.Objects());
        outcome = ReadAccessSpecifications(InBuffer(request, length), *reply, code);
    }
    switch (outcome) {
    case RpmReply::Reject:
        SendReject(source, header.invokeId, RejectReasonOf(code));
        return;
    case RpmReply::Abort:
        SendAbort(source, header.invokeId, AbortReasonOf(code));
        return;
    case RpmReply::Ack:
        break;
    }
    if (reply->Length() > header.maxApdu) {
        SendAbort(source, header.invokeId, AbortReasonOf(kErrorAbortSegmentationNotSupported));
        return;
    }
    SendApdu(source, reply->Data(), static_cast<int>(reply->Length()));
}

void HandleUnrecognizedService(const uint8_t*, std::size_t, const BacnetAddress& source,
                               const ConfirmedRequestHeader& header) {
    SendReject(source, header.invokeId, RejectReasonOf(kErrorRejectUnrecognizedService));
}

void HandleWhoIs(const uint8_t* request, std::size_t length, const BacnetAddress&) {
    int32_t low = kNoLimit, high = kNoLimit;
    if (DecodeWhoIs(InBuffer(request, length), low, high) < 0)
        return;
    if (LimitsMatch(low, high))
        SendIAm();
}

void HandleWhoHas(const uint8_t* request, std::size_t length, const BacnetAddress&) {
    WhoHasRequest whoHas;
    if (DecodeWhoHas(InBuffer(request, length), whoHas) < 0 || !LimitsMatch(whoHas.low, whoHas.high))
        return;
    ObjectId object = whoHas.object;
    CharacterString name;
    if (whoHas.byName) {
        if (!FindObjectByName(whoHas.name, object))
            return;
        name = whoHas.name;
    } else {
        ResolveWildcardDevice(object);
        if (!ObjectValid(object.type, object.instance) || !ObjectName(object.type, object.instance, name))
            return;
    }
    SendIHave(DeviceInstance(), object, name);
}

void HandleIAm(const uint8_t* request, std::size_t length, const BacnetAddress& source) {
    IAmData iAm;
    if (DecodeIAm(InBuffer(request, length), iAm) >= 0)
        UpdateAddressBinding(iAm.deviceInstance, iAm.maxApdu, source);
}

void HandleIHave(const uint8_t* request, std::size_t length, const BacnetAddress&) {
    auto iHave = std::make_unique<IHaveData>();
    DecodeIHave(InBuffer(request, length), *iHave); // nothing is kept of it
}

void SendIAm() {
    IAmData iAm;
    iAm.deviceInstance = DeviceInstance();
    iAm.maxApdu = kMaxApdu;
    iAm.segmentation = 3; // no segmentation
    iAm.vendorId = VendorIdentifierOf();
    uint8_t apdu[32];
    BacnetAddress broadcast;
    GetBroadcastAddress(broadcast);
    SendApdu(broadcast, apdu, EncodeIAm(OutBuffer(apdu), iAm));
}

void SendWhoIs(int32_t low, int32_t high) {
    if (!DccEnabled())
        return;
    uint8_t apdu[16];
    BacnetAddress broadcast;
    GetBroadcastAddress(broadcast);
    SendApdu(broadcast, apdu, EncodeWhoIs(OutBuffer(apdu), low, high));
}

void SendIHave(uint32_t deviceInstance, const ObjectId& object, const CharacterString& name) {
    if (!DccEnabled())
        return;
    auto iHave = std::make_unique<IHaveData>();
    iHave->device = ObjectId{kObjectTypeDevice, deviceInstance};
    iHave->object = object;
    iHave->name = name;
    std::vector<uint8_t> apdu(kMaxApdu);
    BacnetAddress broadcast;
    GetBroadcastAddress(broadcast);
    SendApdu(broadcast, apdu.data(), EncodeIHave(OutBuffer(apdu), *iHave));
}

void RegisterServiceHandlers() {
    InitDeviceObject(ObjectTypeTable());
    ClearServiceHandlers();
    SetUnconfirmedHandler(kServiceWhoIs, HandleWhoIs);
    SetUnconfirmedHandler(kServiceWhoHas, HandleWhoHas);
    SetUnconfirmedHandler(kServiceIAm, HandleIAm);
    SetUnconfirmedHandler(kServiceIHave, HandleIHave);
    SetUnrecognizedServiceHandler(HandleUnrecognizedService);
    SetConfirmedHandler(kServiceReadProperty, HandleReadProperty);
    SetConfirmedHandler(kServiceReadPropertyMultiple, HandleReadPropertyMultiple);
    SetConfirmedHandler(kServiceWriteProperty, HandleWriteProperty);
    SetConfirmedHandler(kServiceWritePropertyMultiple, HandleWritePropertyMultiple);
    RegisterDeviceServices();
}

} // namespace tessovane
