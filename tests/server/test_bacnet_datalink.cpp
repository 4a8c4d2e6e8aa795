// The BVLL frame checks, the choice of unicast or broadcast for a destination, and the network header
// codec, as exact octets.
#include "stack_test_support.h"

#include "service_handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace tessovane;
using namespace tessovane::test;

namespace {

// A BipMac holds the four octets of the IPv4 address and then the UDP port, high octet first, so
// 0xBA, 0xC0 is port 47808 and 0xBA, 0xC1 is 47809. The sender differs from this device in both
// parts.
const BipMac kSelf{127, 0, 0, 2, 0xBA, 0xC0};
const BipMac kSender{127, 0, 0, 3, 0xBA, 0xC1};
const BipMac kBroadcast{127, 255, 255, 255, 0xBA, 0xC0};

// An IPv4 address in network order.
uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t octets[4] = {a, b, c, d};
    uint32_t address = 0;
    std::memcpy(&address, octets, 4);
    return address;
}

// The host of these tests: this device on 127.0.0.2/8, and a second interface on 10.38.0.1/24.
const SubnetAddresses kSubnets({{Ip(127, 0, 0, 2), Ip(255, 0, 0, 0), Ip(127, 255, 255, 255)},
                                {Ip(10, 38, 0, 1), Ip(255, 255, 255, 0), Ip(10, 38, 0, 255)}});

TEST(Bvll, FramesGiveTheirVerdicts) {
    struct Case {
        const char* name;
        Bytes frame;
        // The NPDU must be strictly smaller than this: the four octets of npdu are dropped with a
        // buffer of 4 and delivered with one of 5.
        std::size_t bufferSize;
        BvllVerdict::Action action;
        // Compared only for Refuse. The code cannot be computed from the function octet: function
        // 0x02 gives 0x0020, but 0x05 gives 0x0030 and 0x09 gives 0x0060.
        uint16_t resultCode;
        // The offset is 4 after a plain header and 10 for function 0x04, which carries a six-octet
        // source address first. The length is the BVLL length less the offset: 0x0E gives 14 - 10
        // = 4. With a BVLL length of 6 only 2 octets count, although 4 arrived.
        std::size_t npduOffset, npduLength;
        // The address an answer goes to: the UDP sender for functions 0x0A and 0x0B, the address
        // inside the frame for 0x04.
        BipMac source;
    };
    // A Who-Is of four octets: version, control, PDU type and service. The rows write their BVLL
    // lengths by hand from this size (0x08 plain, 0x0E forwarded), so a longer NPDU here needs new
    // lengths there.
    const Bytes npdu{0x01, 0x00, 0x10, 0x08};
    const Case cases[] = {
        {"unicast", Cat({{0x81, 0x0A, 0x00, 0x08}, npdu}), 1506, BvllVerdict::Deliver, 0, 4, 4, kSender},
        {"broadcast", Cat({{0x81, 0x0B, 0x00, 0x08}, npdu}), 1506, BvllVerdict::Deliver, 0, 4, 4, kSender},
        {"shorter BVLL length than the datagram", Cat({{0x81, 0x0A, 0x00, 0x06}, npdu}), 1506,
         BvllVerdict::Deliver, 0, 4, 2, kSender},
        {"forwarded", Cat({{0x81, 0x04, 0x00, 0x0E, 10, 1, 2, 3, 0xBA, 0xC0}, npdu}), 1506,
         BvllVerdict::Deliver, 0, 10, 4, BipMac{10, 1, 2, 3, 0xBA, 0xC0}},
        {"forwarded from this device",
         Cat({{0x81, 0x04, 0x00, 0x0E, 127, 0, 0, 2, 0xBA, 0xC0}, npdu}),
         1506,
         BvllVerdict::Drop,
         0,
         0,
         0,
         {}},
        // A forwarded NPDU is answered to its original source, which must be one station.
        {"forwarded from the subnet broadcast",
         Cat({{0x81, 0x04, 0x00, 0x0E, 127, 255, 255, 255, 0xBA, 0xC0}, npdu}),
         1506,
         BvllVerdict::Drop,
         0,
         0,
         0,
         {}},
        {"forwarded from the limited broadcast",
         Cat({{0x81, 0x04, 0x00, 0x0E, 255, 255, 255, 255, 0xBA, 0xC0}, npdu}),
         1506,
         BvllVerdict::Drop,
         0,
         0,
         0,
         {}},
        {"forwarded from a multicast group",
         Cat({{0x81, 0x04, 0x00, 0x0E, 239, 1, 2, 3, 0xBA, 0xC0}, npdu}),
         1506,
         BvllVerdict::Drop,
         0,
         0,
         0,
         {}},
        {"forwarded from the any address",
         Cat({{0x81, 0x04, 0x00, 0x0E, 0, 0, 0, 0, 0xBA, 0xC0}, npdu}),
         1506,
         BvllVerdict::Drop,
         0,
         0,
         0,
         {}},
        {"forwarded from port 0",
         Cat({{0x81, 0x04, 0x00, 0x0E, 10, 1, 2, 3, 0x00, 0x00}, npdu}),
         1506,
         BvllVerdict::Drop,
         0,
         0,
         0,
         {}},
        {"forwarded shorter than its header",
         {0x81, 0x04, 0x00, 0x09, 1, 2, 3, 4, 5},
         1506,
         BvllVerdict::Drop,
         0,
         0,
         0,
         {}},
        {"NPDU as large as the buffer",
         Cat({{0x81, 0x0A, 0x00, 0x08}, npdu}),
         4,
         BvllVerdict::Drop,
         0,
         0,
         0,
         {}},
        {"NPDU one below the buffer", Cat({{0x81, 0x0A, 0x00, 0x08}, npdu}), 5, BvllVerdict::Deliver, 0, 4, 4,
         kSender},
        {"length past the datagram",
         Cat({{0x81, 0x0A, 0x00, 0x09}, npdu}),
         1506,
         BvllVerdict::Drop,
         0,
         0,
         0,
         {}},
        {"length below the header", {0x81, 0x0B, 0x00, 0x03}, 1506, BvllVerdict::Drop, 0, 0, 0, {}},
        {"not BACnet/IP", Cat({{0x82, 0x0A, 0x00, 0x08}, npdu}), 1506, BvllVerdict::Drop, 0, 0, 0, {}},
        {"short datagram", {0x81, 0x0A, 0x00}, 1506, BvllVerdict::Drop, 0, 0, 0, {}},
        {"write BDT", {0x81, 0x01, 0x00, 0x04}, 1506, BvllVerdict::Refuse, 0x0010, 0, 0, {}},
        {"read BDT", {0x81, 0x02, 0x00, 0x04}, 1506, BvllVerdict::Refuse, 0x0020, 0, 0, {}},
        {"register foreign device",
         {0x81, 0x05, 0x00, 0x06, 0x00, 0x3C},
         1506,
         BvllVerdict::Refuse,
         0x0030,
         0,
         0,
         {}},
        {"read FDT", {0x81, 0x06, 0x00, 0x04}, 1506, BvllVerdict::Refuse, 0x0040, 0, 0, {}},
        {"delete FDT entry",
         {0x81, 0x08, 0x00, 0x0A, 1, 2, 3, 4, 5, 6},
         1506,
         BvllVerdict::Refuse,
         0x0050,
         0,
         0,
         {}},
        {"distribute broadcast",
         Cat({{0x81, 0x09, 0x00, 0x08}, npdu}),
         1506,
         BvllVerdict::Refuse,
         0x0060,
         0,
         0,
         {}},
        {"BVLC-Result", {0x81, 0x00, 0x00, 0x06, 0x00, 0x00}, 1506, BvllVerdict::Drop, 0, 0, 0, {}},
        {"read BDT ack", {0x81, 0x03, 0x00, 0x04}, 1506, BvllVerdict::Drop, 0, 0, 0, {}},
        {"unknown function", Cat({{0x81, 0x0C, 0x00, 0x08}, npdu}), 1506, BvllVerdict::Drop, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // The UDP sender is the same proper station for each row, so a Drop can only come from the
        // frame or the buffer size.
        const BvllVerdict v =
            DecodeBvll(c.frame.data(), c.frame.size(), kSender, kSelf, kSubnets, c.bufferSize);
        EXPECT_EQ(v.action, c.action) << c.name;
        // Fields are compared only under the action that gives them a meaning; the zeros in the
        // other rows are not checked.
        if (v.action == BvllVerdict::Refuse) {
            EXPECT_EQ(v.resultCode, c.resultCode) << c.name;
        }
        if (v.action == BvllVerdict::Deliver) {
            EXPECT_EQ(v.npduOffset, c.npduOffset) << c.name;
            EXPECT_EQ(v.npduLength, c.npduLength) << c.name;
            EXPECT_EQ(v.source, c.source) << c.name;
        }
    }
    // The device's own broadcast coming back is dropped.
    const Bytes own = Cat({{0x81, 0x0B, 0x00, 0x08}, npdu});
    // The same frame is delivered when it comes from kSender; here the sender equals this device
    // in address and port. A host hears its own subnet broadcasts, so without this check the
    // device would process its own requests.
    EXPECT_EQ(DecodeBvll(own.data(), own.size(), kSelf, kSelf, kSubnets, 1506).action, BvllVerdict::Drop);
    // The result is a complete frame: type, function 0, the total length 6, and the code with its
    // high octet first.
    EXPECT_THAT(EncodeBvlcResult(0x0020), ::testing::ElementsAre(0x81, 0x00, 0x00, 0x06, 0x00, 0x20));
}

// A UDP sender that is not one station (a forged source) gets nothing: neither an answer to a request
// nor a refusal, which would go to a whole subnet or a multicast group; neither does this device itself.
// A forwarded NPDU is answered to its original source, which must be one station too. Stations, this
// host's other ports among them, are served.
TEST(Bvll, SendersThatAreNotOneStationAreDropped) {
    const Bytes npdu = {0x01, 0x00, 0x10, 0x08};
    const Bytes request = Cat({{0x81, 0x0A, 0x00, 0x08}, npdu});
    const Bytes broadcastRequest = Cat({{0x81, 0x0B, 0x00, 0x08}, npdu});
    // This frame and the next are refused when a station sends them. They show that the sender is
    // judged for these functions as well, since a refusal is also a datagram sent to somebody.
    const Bytes readTable = {0x81, 0x02, 0x00, 0x04};
    const Bytes registerForeign = {0x81, 0x05, 0x00, 0x06, 0x00, 0x3C};
    // The length octets are fixed at 0x0E: 4 for the header, 6 for the original address and 4 for
    // npdu.
    auto forwardedFrom = [&](const BipMac& original) {
        return Cat({{0x81, 0x04, 0x00, 0x0E}, Bytes(original.begin(), original.end()), npdu});
    };
    const struct {
        const char* name;
        BipMac address;
        // The one expectation for an address in all its roles below: as UDP sender, as original
        // source of a forwarded frame, and as the station that forwards.
        bool station;
    } addresses[] = {
        {"subnet broadcast", {127, 255, 255, 255, 0xBA, 0xC1}, false},
        {"subnet network address", {127, 0, 0, 0, 0xBA, 0xC1}, false},
        {"broadcast of another interface", {10, 38, 0, 255, 0xBA, 0xC0}, false},
        {"network address of another interface", {10, 38, 0, 0, 0xBA, 0xC0}, false},
        {"limited broadcast", {255, 255, 255, 255, 0xBA, 0xC1}, false},
        {"multicast", {224, 0, 0, 1, 0xBA, 0xC1}, false},
        {"multicast, highest group", {239, 255, 255, 255, 0xBA, 0xC0}, false},
        {"reserved", {240, 0, 0, 1, 0xBA, 0xC0}, false},
        {"any address", {0, 0, 0, 0, 0xBA, 0xC0}, false},
        {"port 0", {127, 0, 0, 3, 0, 0}, false},
        // A forged datagram from this device's own address and port: a refusal would go to itself.
        {"this device", kSelf, false},
        {"station next to the broadcast address", {127, 255, 255, 254, 0xBA, 0xC1}, true},
        {"station of another interface", {10, 38, 0, 7, 0xBA, 0xC0}, true},
        {"another port of this host", {127, 0, 0, 2, 0xBA, 0xC1}, true},
        {"another address of this host", {10, 38, 0, 1, 0xBA, 0xC0}, true},
    };
    // The rows point to the frames above instead of copying them. The action is the one for a
    // station; for another sender the expectation is Drop, whichever the frame.
    const struct {
        const Bytes* frame;
        BvllVerdict::Action fromStation;
    } frames[] = {{&request, BvllVerdict::Deliver},
                  {&broadcastRequest, BvllVerdict::Deliver},
                  {&readTable, BvllVerdict::Refuse},
                  {&registerForeign, BvllVerdict::Refuse}};
    for (const auto& a : addresses) {
        for (const auto& f : frames)
            EXPECT_EQ(DecodeBvll(f.frame->data(), f.frame->size(), a.address, kSelf, kSubnets, 1506).action,
                      a.station ? f.fromStation : BvllVerdict::Drop)
                << a.name << ", function " << int((*f.frame)[1]);
        // Forwarded by a station from this original source, and by this sender from a station.
        const Bytes fromIt = forwardedFrom(a.address);
        // The UDP sender is a proper station here, so the verdict depends on the address inside
        // the frame alone.
        const BvllVerdict original = DecodeBvll(fromIt.data(), fromIt.size(), kSender, kSelf, kSubnets, 1506);
        EXPECT_EQ(original.action, a.station ? BvllVerdict::Deliver : BvllVerdict::Drop)
            << a.name << ", forwarded";
        // A delivered frame must name the original source and not kSender, or the answer would go
        // to the forwarding station.
        if (a.station) {
            EXPECT_EQ(original.source, a.address) << a.name;
        }
        // The reverse case: the address inside is a proper station, so only the UDP sender can
        // cause the Drop. Together with the case above this shows that both addresses are checked,
        // and that a good one does not excuse a bad one.
        const Bytes byIt = forwardedFrom(kSender);
        EXPECT_EQ(DecodeBvll(byIt.data(), byIt.size(), a.address, kSelf, kSubnets, 1506).action,
                  a.station ? BvllVerdict::Deliver : BvllVerdict::Drop)
            << a.name << ", forwarding";
    }
}

// The addresses that reach a whole subnet, from the addresses of the host's interfaces.
TEST(Bvll, SubnetAddressesComeFromEveryInterfaceAddress) {
    const struct {
        const char* name;
        SubnetAddresses::InterfaceAddress interface;
        // Compared as a vector, so the order counts as well as the content.
        std::vector<uint32_t> addresses;
    } cases[] = {
        {"/24",
         {Ip(10, 1, 0, 1), Ip(255, 255, 255, 0), Ip(10, 1, 0, 255)},
         {Ip(10, 1, 0, 0), Ip(10, 1, 0, 255)}},
        {"/24 without a broadcast address configured",
         {Ip(10, 1, 0, 1), Ip(255, 255, 255, 0), Ip(10, 1, 0, 1)},
         {Ip(10, 1, 0, 0), Ip(10, 1, 0, 255)}},
        {"/24 with another broadcast address configured",
         {Ip(10, 5, 0, 1), Ip(255, 255, 255, 0), Ip(10, 5, 0, 200)},
         {Ip(10, 5, 0, 0), Ip(10, 5, 0, 200), Ip(10, 5, 0, 255)}},
        {"/30", {Ip(10, 2, 0, 5), Ip(255, 255, 255, 252), 0}, {Ip(10, 2, 0, 4), Ip(10, 2, 0, 7)}},
        // Both addresses of a /31 are stations, and a /32 is the one station itself.
        {"/31", {Ip(10, 2, 0, 0), Ip(255, 255, 255, 254), Ip(10, 2, 0, 0)}, {}},
        {"/32", {Ip(10, 3, 0, 5), Ip(255, 255, 255, 255), Ip(10, 3, 0, 5)}, {}},
        {"/32 with a broadcast address configured",
         {Ip(10, 3, 0, 5), Ip(255, 255, 255, 255), Ip(10, 3, 0, 255)},
         {Ip(10, 3, 0, 255)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubnetAddresses({c.interface}).Addresses(), c.addresses) << c.name;
    // Several interfaces: all of it, once.
    const SubnetAddresses both({cases[0].interface, cases[1].interface, cases[4].interface});
    // The rows are picked by index, so moving them changes this check. Rows 0 and 1 give the same
    // two addresses and row 4, the /31, gives none: the result has two entries, not four.
    EXPECT_EQ(both.Addresses(), (std::vector<uint32_t>{Ip(10, 1, 0, 0), Ip(10, 1, 0, 255)}));
}

TEST(Bvll, DestinationsChooseUnicastOrBroadcast) {
    // Network 0 means the local network, so the MAC itself is the destination.
    BacnetAddress local = MacToAddress(kSender, 0);
    // The network number decides here: the datagram goes to kBroadcast although the address
    // carries a station's MAC.
    BacnetAddress global = MacToAddress(kSender, kBroadcastNetwork);
    BacnetAddress noMac;
    BacnetAddress routed = MacToAddress(kSender, 7);
    // A length above 0 makes this one station on network 7, reached by unicast to the router's
    // MAC. The remote broadcast below starts from the same address and lacks only this station
    // address.
    routed.length = 1;
    routed.address[0] = 0x0A;
    BacnetAddress remoteBroadcast = MacToAddress(kSender, 7);
    BacnetAddress remoteBroadcastNoMac;
    remoteBroadcastNoMac.network = 7;
    // A MAC of one octet cannot hold an address and a port, so it counts as no router MAC and the
    // frame goes to kBroadcast, where a router can pick it up.
    remoteBroadcastNoMac.macLength = 1;
    BacnetAddress badMac;
    // On the local network the same short MAC is an error instead. Only an address with no MAC at
    // all is taken as a broadcast.
    badMac.macLength = 1;
    struct Case {
        const char* name;
        BacnetAddress destination;
        bool ok;
        uint8_t function;
        BipMac target;
    };
    const Case cases[] = {
        {"local station", local, true, kOriginalUnicastNpdu, kSender},
        {"global broadcast", global, true, kOriginalBroadcastNpdu, kBroadcast},
        {"no MAC", noMac, true, kOriginalBroadcastNpdu, kBroadcast},
        {"station behind a router", routed, true, kOriginalUnicastNpdu, kSender},
        {"remote broadcast through a router", remoteBroadcast, true, kOriginalBroadcastNpdu, kSender},
        {"remote broadcast without a router MAC", remoteBroadcastNoMac, true, kOriginalBroadcastNpdu,
         kBroadcast},
        {"local station with a short MAC", badMac, false, 0, {}},
    };
    for (const Case& c : cases) {
        SendRoute route;
        // A wrong return value ends the test, because route is worth reading only after a success.
        ASSERT_EQ(RouteFor(c.destination, kBroadcast, route), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(route.function, c.function) << c.name;
            // Function and target are separate choices: a remote broadcast through a router
            // carries the broadcast function but is sent to the router's address alone.
            EXPECT_EQ(route.target, c.target) << c.name;
        }
    }
}

TEST(Npdu, HeadersEncodeAndDecode) {
    BacnetAddress routed = MacToAddress(kSender, 7);
    routed.length = 2;
    routed.address[0] = 0x0A;
    routed.address[1] = 0x0B;
    uint8_t out[32];
    NpciData npci;
    npci.dataExpectingReply = true;
    npci.priority = 3;
    int n = EncodeNpdu(out, sizeof out, &routed, nullptr, npci);
    // Control 0x27 is 0x20 for a destination, 0x04 for a reply expected and 3 for the priority.
    // Network 7, length 2 and the two address octets follow, and the hop count 255 ends the
    // header.
    EXPECT_THAT(Bytes(out, out + n), ::testing::ElementsAre(0x01, 0x27, 0x00, 0x07, 0x02, 0x0A, 0x0B, 0xFF));
    const BacnetAddress local = MacToAddress(kSelf, 0);
    // Addresses on network 0 are left out of the header, which leaves only version and control.
    n = EncodeNpdu(out, sizeof out, &local, &local, NpciData{});
    EXPECT_THAT(Bytes(out, out + n), ::testing::ElementsAre(0x01, 0x00));
    // The header needs 8 octets and has room for 3; the result is 0, not a partial length.
    EXPECT_EQ(EncodeNpdu(out, 3, &routed, nullptr, npci), 0) << "does not fit";

    // A source network: replies go to the router's MAC with the station's network and address.
    const Bytes header{0x01, 0x2C, 0xFF, 0xFF, 0x00, 0x00, 0x09, 0x01, 0x0A, 0x05};
    // The source starts with the MAC the datagram came from. Decoding adds network 9 and station
    // 0x0A and leaves the MAC in place, which is what lets a reply find the router.
    BacnetAddress source = MacToAddress(kSender, 0), destination;
    NpciData decoded;
    // Control 0x2C announces a destination, a source and an expected reply. The hop count stands
    // after the source fields, so 2 + 3 + 4 + 1 = 10 octets are read.
    ASSERT_EQ(DecodeNpdu(header.data(), header.size(), source, destination, decoded), 10);
    EXPECT_EQ(destination.network, kBroadcastNetwork);
    EXPECT_EQ(source.network, 9);
    EXPECT_EQ(source.length, 1);
    EXPECT_EQ(source.address[0], 0x0A);
    EXPECT_EQ(source.macLength, 6);
    EXPECT_EQ(decoded.hopCount, 5);
    EXPECT_TRUE(decoded.dataExpectingReply);

    // Message types from 0x80 up are proprietary and carry a two-octet vendor id, which counts as
    // part of the header.
    const Bytes networkMessage{0x01, 0x80, 0x80, 0x12, 0x34};
    ASSERT_EQ(DecodeNpdu(networkMessage.data(), networkMessage.size(), source, destination, decoded), 5);
    EXPECT_TRUE(decoded.networkLayerMessage);
    EXPECT_EQ(decoded.messageType, 0x80);
    EXPECT_EQ(decoded.vendorId, 0x1234);
    const Bytes cutVendor{0x01, 0x80, 0x80, 0x12};
    EXPECT_EQ(DecodeNpdu(cutVendor.data(), cutVendor.size(), source, destination, decoded), -1);
}

// Headers whose addresses cannot be read, or whose source a reply could not go back to as one station:
// each is refused, so that the network layer drops the NPDU. The last rows are the limits that pass.
TEST(Npdu, AddressFieldsAreChecked) {
    const struct {
        const char* name;
        Bytes header;
        // The number of octets read, where the APDU would begin, or -1. SLEN 7 gives 2 + 2 + 1 + 7
        // = 12.
        int result;
    } cases[] = {
        {"DLEN 8", {0x01, 0x20, 0x00, 0x05, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF}, -1},
        {"SLEN 8", {0x01, 0x08, 0x00, 0x05, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, -1},
        {"SADR past the end", {0x01, 0x08, 0x00, 0x05, 0x03, 1, 2}, -1},
        {"DADR past the end", {0x01, 0x20, 0x00, 0x05, 0x02, 1}, -1},
        {"no hop count", {0x01, 0x20, 0xFF, 0xFF, 0x00}, -1},
        {"SNET 65535 (global broadcast)", {0x01, 0x08, 0xFF, 0xFF, 0x01, 0x0A}, -1},
        {"SLEN 0 (remote broadcast)", {0x01, 0x08, 0x00, 0x07, 0x00}, -1},
        {"SNET 0", {0x01, 0x08, 0x00, 0x00, 0x01, 0x0A}, -1},
        {"SLEN 7", {0x01, 0x08, 0x00, 0x07, 0x07, 1, 2, 3, 4, 5, 6, 7}, 12},
        {"SNET 65534", {0x01, 0x08, 0xFF, 0xFE, 0x01, 0x0A}, 6},
        {"DLEN 0 (broadcast on DNET)", {0x01, 0x20, 0x00, 0x05, 0x00, 0xFF}, 6},
    };
    for (const auto& c : cases) {
        // Decoding writes into the source, so each row starts from a new one.
        BacnetAddress source = MacToAddress(kSender, 0), destination;
        NpciData npci;
        EXPECT_EQ(DecodeNpdu(c.header.data(), c.header.size(), source, destination, npci), c.result)
            << c.name;
    }
}

// A unicast request whose source network could make the reply a broadcast gets no reply at all; the
// same request with a proper source network is answered through the router.
TEST(Npdu, ReplyNeverGoesOutAsBroadcastForAForgedSource) {
    RecordingDatalink datalink;
    SetCurrentDatalink(&datalink);
    RegisterServiceHandlers();
    // The object is device 4194303, the wildcard instance that stands for the device asked, and
    // property 77 is its name. The request therefore does not depend on a configured device
    // number.
    const Bytes apdu = {0x00, 0x05, 0x01, 0x0C, 0x0C, 0x02, 0x3F, 0xFF, 0xFF, 0x19, 0x4D}; // ReadProperty
    const struct {
        const char* name;
        Bytes source;
        bool answered;
    } cases[] = {
        {"SNET 65535", {0xFF, 0xFF, 0x01, 0x0A}, false},
        {"SLEN 0", {0x00, 0x07, 0x00}, false},
        {"SNET 0", {0x00, 0x00, 0x01, 0x0A}, false},
        {"SNET 7, SADR 0A", {0x00, 0x07, 0x01, 0x0A}, true},
    };
    for (const auto& c : cases) {
        // The count below is for one row, so answers to earlier rows must be gone.
        datalink.sent.clear();
        // Control 0x0C announces a source and an expected reply. With no destination field the
        // request is for this device, and no hop count follows.
        const Bytes npdu = Cat({{0x01, 0x0C}, c.source, apdu});
        HandleNpdu(MacToAddress(kSender, 0), npdu.data(), npdu.size());
        // Exactly one answer or none; a mismatch ends the test before sent[0] is read.
        ASSERT_EQ(datalink.sent.size(), c.answered ? 1u : 0u) << c.name;
        if (c.answered) {
            const BacnetAddress& to = datalink.sent[0].destination;
            // Network 7 with a station address and the router's MAC is the kind of destination
            // that RouteFor sends as unicast, as the routing test shows.
            EXPECT_EQ(to.network, 7) << c.name;
            EXPECT_EQ(to.length, 1) << c.name;
            EXPECT_EQ(Bytes(to.mac, to.mac + to.macLength), Bytes(kSender.begin(), kSender.end())) << c.name;
        }
    }
    // The datalink is a local object, so the stack must not keep a pointer to it after the test.
    SetCurrentDatalink(nullptr);
}

} // namespace
