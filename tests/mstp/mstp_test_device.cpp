// mstp_test_device: a BACnet device of our own on an MS/TP line, for the tests and benchmarks of the
// MS/TP client. It is a master node (a slave node could not answer Who-Is: it sends only when asked)
// serving a device object and analog-value objects 1..n ("Point_<i>", described "Description of point
// <i>", present value i * 1.5 at start): Who-Is, ReadProperty of the object list (length, elements,
// whole), the object names, descriptions and present values, ReadPropertyMultiple of them, and
// WriteProperty of a present value (a number; it prints "written <i> <value>"). Anything else gets an
// Error or a Reject. Built on the server library's encoding.
//
//   mstp_test_device --line /dev/pts/N --mac 5 --baud 38400 --device 1234 --objects 100
//                    [--max-master 127] [--postpone N] [--segment-name I] [--value I=X ...]
//
// --postpone N answers every N-th request with Reply Postponed and sends the answer on its next token;
// --segment-name I answers a read of object I's name with a segmented acknowledgement.
// Prints "joined" when it has the token for the first time; ends when its standard input closes.
#include "bacnet_apdu.h"
#include "bacnet_encoding.h"
#include "bacnet_npdu.h"
#include "bacnet_services.h"
#include "mstp_port.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tessovane;

namespace {

// These numbers go into and are compared with what is on the wire, so they must stay the ones
// BACnet assigns to the object types and properties.
constexpr uint16_t kTypeAnalogValue = 2;
constexpr uint16_t kTypeDevice = 8;
constexpr uint32_t kPropertyDescription = 28;
constexpr uint32_t kPropertyObjectList = 76;
constexpr uint32_t kPropertyObjectName = 77;
constexpr uint32_t kPropertyPresentValue = 85;

// The port calls OnData for frames that want no reply and OnRequest for those that do. OnData
// answers Who-Is through Queue; OnRequest hands the request to Answer, which reads through Value
// and writes through Write, both on m_Values. Options are set from outside before the port starts.
class CDevice final : public mstp::IMstpPortUser {
public:
    uint32_t m_nDevice = 1234;
    uint32_t m_nObjects = 10;
    // 0 turns postponing off; 3 postpones the 3rd, 6th, 9th answer and so on.
    unsigned m_nPostponeEvery = 0;
    // 0 means no object: analog values are numbered from 1, so 0 never names a real one.
    uint32_t m_nSegmentName = 0;
    std::vector<double> m_Values; // the present values of objects 1..n
    mstp::CMstpPort m_Port;

    // Sets the count and the table together, which Exists and the instance - 1 lookups rely on.
    // Every value is put back to its default: object 1 gets 1.5, object 4 gets 6.
    void SetObjects(uint32_t n) {
        m_nObjects = n;
        m_Values.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            m_Values[i] = (i + 1) * 1.5;
    }

    void OnData(const mstp::CMstpFrame& frame) override {
        // Unconfirmed: Who-Is for this device (or all) is answered with a broadcast I-Am.
        BacnetAddress source, destination;
        NpciData npci;
        // The result is the length of the network header, so the APDU starts there. At least two
        // octets must follow, because PDU type and service are read before anything else is
        // decoded.
        const int header = DecodeNpdu(frame.data.data(), frame.data.size(), source, destination, npci);
        if (header <= 0 || npci.networkLayerMessage ||
            static_cast<std::size_t>(header) + 2 > frame.data.size())
            return;
        const InBuffer apdu(frame.data.data() + header, frame.data.size() - static_cast<std::size_t>(header));
        if (apdu[0] != kPduUnconfirmedRequest || apdu[1] != kServiceWhoIs)
            return;
        // A low limit still negative after decoding means the request named no range and is meant
        // for every device.
        int32_t low = -1, high = -1;
        if (DecodeWhoIs(apdu.subspan(2), low, high) < 0)
            return;
        // Both limits are inclusive: device 1234 answers 1000..2000 and 1234..1234 but stays
        // silent for 1..1233.
        if (low >= 0 && (m_nDevice < static_cast<uint32_t>(low) || m_nDevice > static_cast<uint32_t>(high)))
            return;
        uint8_t out[64];
        // The network header goes first and its length says where the I-Am begins in the same
        // buffer.
        std::size_t used = Npdu(out, sizeof out);
        IAmData iAm; // the encoder writes the unconfirmed-request header too
        iAm.deviceInstance = m_nDevice;
        iAm.maxApdu = 480;
        iAm.segmentation = 3; // none
        iAm.vendorId = 0;
        used += static_cast<std::size_t>(EncodeIAm(OutBuffer(out + used, sizeof out - used), iAm));
        Queue(mstp::kBroadcast, std::vector<uint8_t>(out, out + used));
    }

    // True sends the reply at once. False means either that there is nothing to say or that the
    // answer has been queued for later.
    bool OnRequest(const mstp::CMstpFrame& frame, std::vector<uint8_t>& reply) override {
        reply = Answer(frame.data);
        if (reply.empty())
            return false;
        // The test for 0 comes first, which keeps the remainder from dividing by zero. Requests
        // without an answer have already left, so they do not count towards N.
        if (m_nPostponeEvery && ++m_nRequests % m_nPostponeEvery == 0) {
            Queue(frame.nSource, std::move(reply)); // on the next token
            // A moved-from vector has no defined content, so it is emptied explicitly before the
            // port sees it again.
            reply.clear();
            return false;
        }
        return true;
    }

    // Being the only master counts as joined too, so a test with this device alone on the line
    // does not wait in vain. The flush matters because standard output to a pipe is buffered in
    // blocks.
    void OnEvent(mstp::EMstpEvent event, uint8_t) override {
        if (event == mstp::EMstpEvent::Joined || event == mstp::EMstpEvent::SoleMaster) {
            std::printf("joined\n");
            std::fflush(stdout);
        }
    }
    void OnLineError(int error) override { std::fprintf(stderr, "line: %s\n", std::strerror(error)); }

private:
    // Counts answers, and only while postponing is on.
    unsigned m_nRequests = 0;

    // Writes the network header with neither source nor destination address and returns its
    // length, the offset at which the APDU follows.
    static std::size_t Npdu(uint8_t* out, std::size_t size) {
        return static_cast<std::size_t>(EncodeNpdu(out, size, nullptr, nullptr, ReplyNpci()));
    }

    // For whatever is not an immediate reply: the I-Am and postponed answers. The frame type says
    // that no reply is expected, so the receiver does not owe one.
    void Queue(uint8_t destination, std::vector<uint8_t> data) {
        mstp::CMstpFrame frame;
        frame.eType = mstp::EFrameType::DataNotExpectingReply;
        frame.nDestination = destination;
        frame.data = std::move(data);
        m_Port.Queue(std::move(frame));
    }

    // Guards the table: an analog value that passes has an instance of 1..n, so instance - 1 is a
    // valid index. Value and Write both ask here before they touch m_Values.
    bool Exists(const ObjectId& object) const {
        return (object.type == kTypeDevice && object.instance == m_nDevice) ||
               (object.type == kTypeAnalogValue && object.instance >= 1 && object.instance <= m_nObjects);
    }

    // The value of a property as application-tagged octets; false when there is none.
    int Value(OutBuffer out, const ObjectId& object, uint32_t property, ArrayIndex index,
              uint32_t& errorCode) const {
        // Checked before the property, so a missing object is reported as such whatever was asked
        // of it.
        if (!Exists(object)) {
            errorCode = 31; // unknown-object
            return -1;
        }
        // Index 0 is refused here as well; only the object list has a length to ask for.
        if (index >= 0 && property != kPropertyObjectList) {
            errorCode = 50; // property-is-not-an-array
            return -1;
        }
        // Values are held as double but sent as a 32-bit Real, so a written 16777217 reads back as
        // 16777216.
        if (property == kPropertyPresentValue && object.type == kTypeAnalogValue)
            return EncodeApplicationReal(out, static_cast<float>(m_Values[object.instance - 1]));
        if (property == kPropertyObjectName || property == kPropertyDescription) {
            const std::string text =
                object.type == kTypeDevice
                    ? (property == kPropertyObjectName ? "Test device " + std::to_string(m_nDevice)
                                                       : "MS/TP test device")
                    : (property == kPropertyObjectName
                           ? "Point_" + std::to_string(object.instance)
                           : "Description of point " + std::to_string(object.instance));
            return EncodeApplicationText(out, text.c_str());
        }
        if (property == kPropertyObjectList && object.type == kTypeDevice) {
            // The device itself is part of its list. With 10 objects the count is 11: element 1 is
            // the device, element 2 is Point_1 and element 11 is Point_10.
            const uint32_t count = m_nObjects + 1;
            const auto element = [&](OutBuffer o, uint32_t i) {
                return EncodeApplicationObjectId(o, i == 1 ? ObjectId{kTypeDevice, m_nDevice}
                                                           : ObjectId{kTypeAnalogValue, i - 1});
            };
            // Element 0 of a BACnet array is its length, not an object.
            if (index == 0)
                return EncodeApplicationUnsigned(out, count);
            if (index > 0) {
                if (static_cast<uint32_t>(index) > count) {
                    errorCode = 42; // invalid-array-index
                    return -1;
                }
                return element(out, static_cast<uint32_t>(index));
            }
            // No index: the whole list in one go. An element takes 5 octets, so 100 objects need
            // 505, which no longer fits behind the headers in the 512-octet answer of Answer.
            PduWriter writer(out);
            for (uint32_t i = 1; i <= count; ++i)
                writer.Put([&](OutBuffer o) { return element(o, i); });
            if (writer.Result() <= 0)
                errorCode = 0; // too long for one APDU: the caller rejects it
            return writer.Result() > 0 ? writer.Result() : -1;
        }
        errorCode = 32; // unknown-property
        return -1;
    }

    // WriteProperty: [0] object, [1] property, [2] array index, [3] value, [4] priority. A number
    // written to an analog value's present value is taken.
    int Write(OutBuffer pdu, uint8_t invokeId, InBuffer body) {
        ObjectId object;
        uint32_t property = 0;
        std::size_t used = 0;
        // n carries success from step to step: once a decoder fails, the later steps are skipped
        // and the request ends in the Reject below.
        int n = DecodeContextObjectId(body, 0, object);
        if (n > 0) {
            used = static_cast<std::size_t>(n);
            n = DecodeContextEnumerated(body.subspan(used), 1, property);
        }
        if (n > 0) {
            used += static_cast<std::size_t>(n);
            uint32_t index = 0;
            // The index is optional. When it is absent the result is not positive and the offset
            // stays where it is; when present it is only stepped over.
            const int i = DecodeContextUnsigned(body.subspan(used), 2, index);
            used += static_cast<std::size_t>(std::max(i, 0));
        }
        // inner is the length of what stands between the opening and closing tags; used + 1 below
        // skips the opening tag, which is one octet.
        const int inner = n > 0 ? ValueLength(body.subspan(used)) : -1;
        ApplicationValue value;
        if (inner <= 0 || DecodeApplicationValue(body.subspan(used + 1, static_cast<std::size_t>(inner)), value) <= 0)
            return EncodeRejectPdu(pdu, invokeId, 0);
        // The checks run from object to property to data type, and nothing is stored until all
        // have passed, so a refused write leaves the old value.
        if (!Exists(object))
            return EncodeErrorPdu(pdu, invokeId, 15, 1, 31); // unknown-object
        if (object.type != kTypeAnalogValue || property != kPropertyPresentValue)
            return EncodeErrorPdu(pdu, invokeId, 15, 2, 40); // write-access-denied
        // Any numeric type is accepted and widened to double; text, Boolean, Null and the rest
        // fall to the default.
        double number = 0;
        switch (value.tag) {
        case ApplicationTag::Real:
            number = value.value.real;
            break;
        case ApplicationTag::Double:
            number = value.value.doubleValue;
            break;
        case ApplicationTag::Unsigned:
            number = value.value.unsignedValue;
            break;
        case ApplicationTag::Signed:
            number = value.value.signedValue;
            break;
        default:
            return EncodeErrorPdu(pdu, invokeId, 15, 2, 9); // invalid-data-type
        }
        m_Values[object.instance - 1] = number;
        // Six significant digits are printed, so 1234567 appears as 1.23457e+06. The flush lets a
        // reader on a pipe see the write at once.
        std::printf("written %u %g\n", object.instance, number);
        std::fflush(stdout);
        return EncodeSimpleAck(pdu, invokeId, 15);
    }

    // Turns a request into the complete answer, network header included. An empty result means
    // that no answer is due, and OnRequest then returns false.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& request) {
        BacnetAddress source, destination;
        NpciData npci;
        const int header = DecodeNpdu(request.data(), request.size(), source, destination, npci);
        // Four octets must follow the network header, since the service is read from the fourth.
        if (header <= 0 || npci.networkLayerMessage || static_cast<std::size_t>(header) + 4 > request.size())
            return {};
        const InBuffer apdu(request.data() + header, request.size() - static_cast<std::size_t>(header));
        // The PDU type is in the upper four bits; the lower four hold flags and are masked off.
        if ((apdu[0] & 0xF0) != kPduConfirmedRequest)
            return {};
        // Repeated in every answer, so that the client can match it to its request.
        const uint8_t invokeId = apdu[2];
        const uint8_t service = apdu[3];
        const InBuffer body = apdu.subspan(4);
        std::vector<uint8_t> out(512);
        const std::size_t head = Npdu(out.data(), out.size());
        // pdu is a window into out behind the network header: what is encoded there is already in
        // place, and only the final length has to be cut.
        OutBuffer pdu(out.data() + head, out.size() - head);
        int length = 0;
        uint32_t errorCode = 0;
        if (service == 12) { // ReadProperty
            ReadPropertyRequest rp;
            if (DecodeReadPropertyRequest(body, rp, errorCode) <= 0) {
                length = EncodeRejectPdu(pdu, invokeId, 0);
            } else if (rp.property == kPropertyObjectName && rp.object.type == kTypeAnalogValue &&
                       rp.object.instance == m_nSegmentName && m_nSegmentName) {
                // A segmented acknowledgement: first segment of an answer this device makes up.
                const uint8_t segment[] = {0x3C, invokeId, 0, 1, 12, 0x0C, 0, 0, 0, 1};
                // Only the invoke id varies. It replaces a normal answer, so nothing else has been
                // written to pdu on this path.
                std::memcpy(pdu.data(), segment, sizeof segment);
                length = sizeof segment;
            } else {
                // The pieces go one behind the other: head, value, closing tag. If one fails,
                // Result is not positive.
                PduWriter writer(pdu);
                writer.Put([&](OutBuffer o) { return EncodeReadPropertyAckHead(o, invokeId, rp); })
                    .Put([&](OutBuffer o) {
                        return Value(o, rp.object, rp.property, rp.arrayIndex, errorCode);
                    })
                    .Put([](OutBuffer o) { return EncodeClosingTag(o, 3); });
                length = writer.Result();
                // errorCode tells the two failures apart: set by Value, the property cannot be
                // read; still 0, the answer did not fit.
                if (length <= 0)
                    length = errorCode ? EncodeErrorPdu(pdu, invokeId, service, 2, errorCode)
                                       : EncodeAbortPdu(pdu, invokeId, 4); // segmentation-not-supported
            }
        } else if (service == 14) { // ReadPropertyMultiple
            PduWriter writer(pdu);
            writer.Put([&](OutBuffer o) { return EncodeComplexAckHeader(o, invokeId, service); });
            std::size_t used = 0;
            // ok follows the decoding of the request only; whether the answer fits is kept by the
            // writer.
            bool ok = true;
            bool bSegment = false;
            while (ok && used < body.size()) {
                ObjectId object;
                int n = DecodeReadAccessHead(body.subspan(used), object, errorCode);
                ok = n > 0;
                // A negative result would wrap to a huge offset when cast, hence the 0.
                used += static_cast<std::size_t>(std::max(n, 0));
                // Once set it stays set: a single mention of the object, whatever property is
                // read, turns the whole answer into a segmented one.
                bSegment = bSegment || (m_nSegmentName && object.type == kTypeAnalogValue &&
                                        object.instance == m_nSegmentName);
                writer.Put([&](OutBuffer o) { return EncodeReadAccessResultHead(o, object); });
                while (ok && !IsClosingTag(body.subspan(used), 1)) {
                    uint32_t property = 0;
                    ArrayIndex index = kNoArrayIndex;
                    n = DecodePropertyReference(body.subspan(used), property, index, errorCode);
                    ok = n > 0;
                    used += static_cast<std::size_t>(std::max(n, 0));
                    writer.Put([&](OutBuffer o) { return EncodePropertyReference(o, property, index); });
                    // The value is built aside, because whether tag 4 or an access error comes
                    // next is known only once Value has returned.
                    uint8_t value[480];
                    // Each property has its own code, so one that cannot be read gets its error in
                    // place while the others are still answered.
                    uint32_t code = 0;
                    const int v = Value(OutBuffer(value), object, property, index, code);
                    if (v > 0)
                        writer.Put([](OutBuffer o) { return EncodeOpeningTag(o, 4); })
                            .Bytes(value, static_cast<std::size_t>(v))
                            .Put([](OutBuffer o) { return EncodeClosingTag(o, 4); });
                    else
                        writer.Put([&](OutBuffer o) { return EncodeAccessError(o, 2, code); });
                }
                // Steps over the closing tag 1 that ended the inner loop, so that the next object
                // begins at used.
                ++used;
                writer.Put([](OutBuffer o) { return EncodeClosingTag(o, 1); });
            }
            // A Reject is encoded from the start of pdu, over whatever part of the answer was
            // already there.
            length = ok ? writer.Result() : EncodeRejectPdu(pdu, invokeId, 0);
            if (ok && bSegment) {
                const uint8_t segment[] = {0x3C, invokeId, 0, 1, 14, 0x0C, 0, 0, 0, 1};
                std::memcpy(pdu.data(), segment, sizeof segment);
                length = sizeof segment;
            }
        } else if (service == 15) { // WriteProperty
            length = Write(pdu, invokeId, body);
        } else {
            length = EncodeRejectPdu(pdu, invokeId, 9); // unrecognized-service
        }
        if (length <= 0)
            return {};
        // Cuts the 512 octets to what was written, header and APDU; the vector's size is the
        // length sent.
        out.resize(head + static_cast<std::size_t>(length));
        return out;
    }
};

} // namespace

int main(int argc, char** argv) {
    CDevice device;
    mstp::CMstpConfig config;
    const char* line = nullptr;
    std::vector<std::string> values; // --value <i>=<number>: a present value other than i * 1.5
    // Options come in pairs. A last one without its value is not looked at, and an unknown name is
    // passed over together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        // Converted for every option, though only the numeric ones use it; a path simply gives a
        // number nobody reads.
        const unsigned long value = std::strtoul(argv[i + 1], nullptr, 10);
        if (name == "--line")
            line = argv[i + 1];
        else if (name == "--mac")
            config.nMac = static_cast<uint8_t>(value);
        else if (name == "--baud")
            config.nBaud = static_cast<uint32_t>(value);
        else if (name == "--max-master")
            config.nMaxMaster = static_cast<uint8_t>(value);
        else if (name == "--device")
            device.m_nDevice = static_cast<uint32_t>(value);
        else if (name == "--objects")
            device.m_nObjects = static_cast<uint32_t>(value);
        else if (name == "--value")
            values.push_back(argv[i + 1]);
        else if (name == "--postpone")
            device.m_nPostponeEvery = static_cast<unsigned>(value);
        else if (name == "--segment-name")
            device.m_nSegmentName = static_cast<uint32_t>(value);
    }
    // Done after all options are read, so --objects and --value may come in any order; the other
    // way round, the defaults would overwrite the given values.
    device.SetObjects(device.m_nObjects);
    for (const std::string& text : values) {
        // The conversion stops at the equals sign: "3=7.25" gives instance 3 and sets m_Values[2]
        // to 7.25. Instances outside 1..n and texts without the sign are skipped.
        const unsigned long instance = std::strtoul(text.c_str(), nullptr, 10);
        const std::size_t equals = text.find('=');
        if (instance >= 1 && instance <= device.m_nObjects && equals != std::string::npos)
            device.m_Values[instance - 1] = std::strtod(text.c_str() + equals + 1, nullptr);
    }
    if (!line || config.nMac > mstp::kMaxMasterAddress) {
        std::fprintf(stderr, "usage: mstp_test_device --line <tty> --mac 0..127 [...]\n");
        return 2;
    }
    std::string reason;
    // The device is fully set up by now, as the port may call it back from here on.
    if (device.m_Port.Start(line, config, device, reason) != ESerialResult::Ok) {
        std::fprintf(stderr, "mstp_test_device: %s\n", reason.c_str());
        return 1;
    }
    // Runs until its standard input closes.
    char buffer[64];
    // What arrives is thrown away. End of input gives 0 and an error a negative result, and either
    // ends the wait.
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    // Stopped while the device that receives the port's calls still exists.
    device.m_Port.Stop();
    return 0;
}
