// The BACnet/IP client library's frames as golden byte vectors. Each vector was worked out by hand from
// the BACnet encoding rules (BVLL header, NPCI, APDU header, tag octets), not taken from our own encoder:
//   BVLL      81 <function: 0A unicast, 0B broadcast> <total length, 2 octets>
//   NPCI      01 <control: 00, or 04 when a reply is expected>
//   tag octet <tag number> << 4 | <08 for context tags> | <length 0-4>; 5 + length octet above 4;
//             opening n = n<<4|0E, closing n = n<<4|0F
//   object id (type << 22) | instance, 4 octets big-endian
#include "bacnet_client_codec.h"
#include "bacnet_client_npdu.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace bacnet_client;

namespace {

Datagram Bytes(std::initializer_list<int> octets) {
    Datagram bytes;
    for (int octet : octets)
        bytes.push_back(static_cast<uint8_t>(octet));
    return bytes;
}

const BipMac kDevice = {127, 0, 0, 2, 0xBA, 0xC0};

TEST(QuillbrookFrames, RequestsMatchTheirGoldenBytes) {
    struct Case {
        const char* name;
        Datagram actual;
        Datagram golden;
    } cases[] = {
        // Who-Is 1234..1234, local broadcast: unconfirmed (10), service 8, [0] and [1] of 2 octets (0A, 1A).
        {"who-is", EncodeWhoIs(1234, 1234),
         Bytes({0x81, 0x0B, 0x00, 0x0E, 0x01, 0x00, 0x10, 0x08, 0x0A, 0x04, 0xD2, 0x1A, 0x04, 0xD2})},
        // Who-Is without limits.
        {"who-is all", EncodeWhoIs(-1, -1), Bytes({0x81, 0x0B, 0x00, 0x08, 0x01, 0x00, 0x10, 0x08})},
        // ReadProperty invoke 1: confirmed (00), max APDU 1476 (05), invoke, service 12 (0C); [0] device
        // 1234 = 0x020004D2; [1] object-list 76 (19 4C); [2] index 0 (29 00).
        {"read-property list length", EncodeReadProperty(1, 8, 1234, 76, 0),
         Bytes({0x81, 0x0A, 0x00, 0x13, 0x01, 0x04, 0x00, 0x05, 0x01, 0x0C, 0x0C, 0x02, 0x00, 0x04, 0xD2,
                0x19, 0x4C, 0x29, 0x00})},
        // Without an array index, and a property above 255 (2 octets: 1A 01 2C).
        {"read-property no index", EncodeReadProperty(200, 0, 3, 300, -1),
         Bytes({0x81, 0x0A, 0x00, 0x12, 0x01, 0x04, 0x00, 0x05, 0xC8, 0x0C, 0x0C, 0x00, 0x00, 0x00, 0x03,
                0x1A, 0x01, 0x2C})},
        // ReadPropertyMultiple invoke 2, service 14 (0E): [0] analog-input 3, opening [1], property
        // references [0] 77 and [0] 28 (09 4D, 09 1C), closing [1].
        {"read-property-multiple", EncodeReadPropertyMultiple(2, {{0, 3, 77}, {0, 3, 28}}),
         Bytes({0x81, 0x0A, 0x00, 0x15, 0x01, 0x04, 0x00, 0x05, 0x02, 0x0E, 0x0C,
                0x00, 0x00, 0x00, 0x03, 0x1E, 0x09, 0x4D, 0x09, 0x1C, 0x1F})},
        // Two objects: two read access lists; binary-value 7 = 0x01400007.
        {"read-property-multiple two objects", EncodeReadPropertyMultiple(3, {{0, 3, 77}, {5, 7, 77}}),
         Bytes({0x81, 0x0A, 0x00, 0x1C, 0x01, 0x04, 0x00, 0x05, 0x03, 0x0E, 0x0C, 0x00, 0x00, 0x00,
                0x03, 0x1E, 0x09, 0x4D, 0x1F, 0x0C, 0x01, 0x40, 0x00, 0x07, 0x1E, 0x09, 0x4D, 0x1F})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.golden) << c.name;

    // What cannot be a request is not built.
    EXPECT_TRUE(EncodeReadPropertyMultiple(4, {}).empty());
    EXPECT_TRUE(EncodeReadProperty(1, 1024, 1, 77, -1).empty());
    EXPECT_TRUE(EncodeReadProperty(1, 0, 4194304, 77, -1).empty());
}

TEST(QuillbrookFrames, AcknowledgementsDecodeFromTheirGoldenBytes) {
    // I-Am of device 1234: unconfirmed service 0; application object id (C4), max APDU 1476 (22 05 C4),
    // segmentation none (91 03), vendor 15 (21 0F).
    Received iAm = DecodeDatagram(Bytes({0x81, 0x0B, 0x00, 0x14, 0x01, 0x00, 0x10, 0x00, 0xC4, 0x02,
                                         0x00, 0x04, 0xD2, 0x22, 0x05, 0xC4, 0x91, 0x03, 0x21, 0x0F})
                                      .data(),
                                  20, kDevice);
    ASSERT_EQ(iAm.kind, Received::IAm);
    EXPECT_EQ(iAm.deviceInstance, 1234u);
    EXPECT_EQ(iAm.maxApdu, 1476u);
    EXPECT_EQ(iAm.segmentation, 3u);
    EXPECT_EQ(iAm.vendorId, 15u);
    EXPECT_EQ(iAm.source, kDevice);

    // ReadProperty-ACK invoke 1 (30 01 0C): device 1234, object-list, index 0, opening [3] (3E),
    // unsigned 5 (21 05), closing [3] (3F).
    const Datagram length = Bytes({0x81, 0x0A, 0x00, 0x16, 0x01, 0x00, 0x30, 0x01, 0x0C, 0x0C, 0x02,
                                   0x00, 0x04, 0xD2, 0x19, 0x4C, 0x29, 0x00, 0x3E, 0x21, 0x05, 0x3F});
    Received ack = DecodeDatagram(length.data(), length.size(), kDevice);
    ASSERT_EQ(ack.kind, Received::ReadAck);
    EXPECT_EQ(ack.invokeId, 1);
    EXPECT_EQ(ack.service, kServiceReadProperty);
    ASSERT_EQ(ack.values.size(), 1u);
    EXPECT_EQ(ack.values[0].objectType, 8);
    EXPECT_EQ(ack.values[0].objectInstance, 1234u);
    EXPECT_EQ(ack.values[0].propertyId, 76u);
    EXPECT_EQ(ack.values[0].arrayIndex, 0);
    EXPECT_EQ(ack.values[0].applicationTag, 2);
    EXPECT_EQ(ack.values[0].text, "5");

    // Element 1 of the list: the object id analog-input 3 (C4 00 00 00 03).
    const Datagram element =
        Bytes({0x81, 0x0A, 0x00, 0x19, 0x01, 0x00, 0x30, 0x07, 0x0C, 0x0C, 0x02, 0x00, 0x04,
               0xD2, 0x19, 0x4C, 0x29, 0x01, 0x3E, 0xC4, 0x00, 0x00, 0x00, 0x03, 0x3F});
    ack = DecodeDatagram(element.data(), element.size(), kDevice);
    ASSERT_EQ(ack.kind, Received::ReadAck);
    ASSERT_EQ(ack.values.size(), 1u);
    EXPECT_EQ(ack.values[0].arrayIndex, 1);
    EXPECT_EQ(ack.values[0].applicationTag, 12);
    EXPECT_EQ(ack.values[0].text, "(analog-input, 3)");

    // ReadPropertyMultiple-ACK invoke 2 (30 02 0E): [0] analog-input 3, opening [1]; [2] object-name
    // (29 4D), opening [4] (4E), character string of 5 octets (75) set 0 "Zone", closing [4] (4F);
    // [2] description (29 1C), opening [5] (5E), error class property (91 02), unknown-property
    // (91 20), closing [5] (5F); closing [1].
    const Datagram multiple = Bytes({0x81, 0x0A, 0x00, 0x23, 0x01, 0x00, 0x30, 0x02, 0x0E, 0x0C, 0x00, 0x00,
                                     0x00, 0x03, 0x1E, 0x29, 0x4D, 0x4E, 0x75, 0x05, 0x00, 'Z',  'o',  'n',
                                     'e',  0x4F, 0x29, 0x1C, 0x5E, 0x91, 0x02, 0x91, 0x20, 0x5F, 0x1F});
    ack = DecodeDatagram(multiple.data(), multiple.size(), kDevice);
    ASSERT_EQ(ack.kind, Received::ReadAck);
    EXPECT_EQ(ack.service, kServiceReadPropertyMultiple);
    ASSERT_EQ(ack.values.size(), 1u);
    EXPECT_EQ(ack.values[0].objectType, 0);
    EXPECT_EQ(ack.values[0].objectInstance, 3u);
    EXPECT_EQ(ack.values[0].propertyId, 77u);
    EXPECT_EQ(ack.values[0].applicationTag, 7);
    EXPECT_EQ(ack.values[0].text, "\"Zone\"");
    ASSERT_EQ(ack.propertyErrors.size(), 1u);
    EXPECT_EQ(ack.propertyErrors[0].propertyId, 28u);
    EXPECT_EQ(ack.propertyErrors[0].text, "(analog-input, 3) description: unknown-property");

    // A UCS-2 string (set 4) comes out as UTF-8: "Zö" = 00 5A 00 F6.
    const Datagram ucs2 = Bytes({0x81, 0x0A, 0x00, 0x19, 0x01, 0x00, 0x30, 0x09, 0x0C, 0x0C, 0x00, 0x00, 0x00,
                                 0x03, 0x19, 0x4D, 0x3E, 0x75, 0x05, 0x04, 0x00, 0x5A, 0x00, 0xF6, 0x3F});
    ack = DecodeDatagram(ucs2.data(), ucs2.size(), kDevice);
    ASSERT_EQ(ack.kind, Received::ReadAck);
    EXPECT_EQ(ack.values.at(0).text, "\"Z\xC3\xB6\"");
}

// A poll's ReadPropertyMultiple-ACK of present values (29 55), one plain value an object, in the order
// asked, each worked out by hand: REAL 44 42 5E 00 00 = 55.5 and 44 C1 20 00 00 = -10; signed of three
// octets 33 FF FF 85 = -123, of one 31 80 = -128, of four 34 80 00 00 00 = -2147483648; unsigned of
// four 24 FF FF FF FF = 4294967295, of two 22 01 2C = 300; enumerated 91 01 = 1.
TEST(QuillbrookFrames, APollsPlainValuesDecodeAsWorkedOutByHand) {
    struct Object {
        std::initializer_list<int> id, value;
        uint16_t type;
        uint32_t instance;
        int applicationTag;
        double number;
    };
    const Object objects[] = {
        {{0x00, 0x00, 0x00, 0x01}, {0x44, 0x42, 0x5E, 0x00, 0x00}, 0, 1, 4, 55.5},
        {{0x00, 0x00, 0x00, 0x02}, {0x44, 0xC1, 0x20, 0x00, 0x00}, 0, 2, 4, -10.0},
        {{0x00, 0x80, 0x00, 0x05}, {0x33, 0xFF, 0xFF, 0x85}, 2, 5, 3, -123.0},
        {{0x00, 0x80, 0x00, 0x06}, {0x24, 0xFF, 0xFF, 0xFF, 0xFF}, 2, 6, 2, 4294967295.0},
        {{0x00, 0x80, 0x00, 0x07}, {0x31, 0x80}, 2, 7, 3, -128.0},
        {{0x00, 0x80, 0x00, 0x08}, {0x34, 0x80, 0x00, 0x00, 0x00}, 2, 8, 3, -2147483648.0},
        {{0x01, 0x40, 0x00, 0x04}, {0x91, 0x01}, 5, 4, 9, 1.0},  // binary-value 4 = 0x01400004
        {{0x04, 0xC0, 0x00, 0x03}, {0x22, 0x01, 0x2C}, 19, 3, 2, 300.0}, // multi-state-value 3 = 0x04C00003
    };
    Datagram ack = Bytes({0x81, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x30, 0x05, 0x0E});
    for (const Object& object : objects) {
        ack.push_back(0x0C);
        for (int octet : object.id)
            ack.push_back(static_cast<uint8_t>(octet));
        for (int octet : {0x1E, 0x29, 0x55, 0x4E})
            ack.push_back(static_cast<uint8_t>(octet));
        for (int octet : object.value)
            ack.push_back(static_cast<uint8_t>(octet));
        ack.push_back(0x4F);
        ack.push_back(0x1F);
    }
    ack[3] = static_cast<uint8_t>(ack.size());
    const Received received = DecodeDatagram(ack.data(), ack.size(), kDevice);
    ASSERT_EQ(received.kind, Received::ReadAck);
    EXPECT_TRUE(received.propertyErrors.empty());
    ASSERT_EQ(received.values.size(), std::size(objects));
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received.values[i].objectType, objects[i].type);
        EXPECT_EQ(received.values[i].objectInstance, objects[i].instance);
        EXPECT_EQ(received.values[i].propertyId, 85u);
        EXPECT_EQ(received.values[i].applicationTag, objects[i].applicationTag);
        EXPECT_EQ(received.values[i].number, objects[i].number);
    }
}

// An array index is an unsigned of up to four octets: 4294967295 (2C or 3C, FF FF FF FF) is that element,
// never "no index", so it answers no read of the whole property.
TEST(QuillbrookFrames, LargestArrayIndexIsAnElement) {
    struct Case {
        const char* name;
        Datagram datagram;
        PropertyRef asked;
        uint8_t service;
    } cases[] = {
        {"ReadProperty-ACK of device 1234 object-list",
         Bytes({0x81, 0x0A, 0x00, 0x19, 0x01, 0x00, 0x30, 0x01, 0x0C, 0x0C, 0x02, 0x00, 0x04, 0xD2, 0x19, 0x4C,
                0x2C, 0xFF, 0xFF, 0xFF, 0xFF, 0x3E, 0x21, 0x05, 0x3F}),
         {8, 1234, 76},
         kServiceReadProperty},
        {"ReadPropertyMultiple-ACK of analog-input 3 present-value",
         Bytes({0x81, 0x0A, 0x00, 0x1E, 0x01, 0x00, 0x30, 0x02, 0x0E, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x1E,
                0x29, 0x55, 0x3C, 0xFF, 0xFF, 0xFF, 0xFF, 0x4E, 0x44, 0x00, 0x00, 0x00, 0x00, 0x4F, 0x1F}),
         {0, 3, 85},
         kServiceReadPropertyMultiple},
    };
    for (const Case& c : cases) {
        const Received ack = DecodeDatagram(c.datagram.data(), c.datagram.size(), kDevice);
        ASSERT_EQ(ack.kind, Received::ReadAck) << c.name;
        ASSERT_EQ(ack.values.size(), 1u) << c.name;
        EXPECT_EQ(ack.values[0].arrayIndex, 4294967295) << c.name;
        const std::vector<PropertyRef> refs{c.asked};
        EXPECT_FALSE(Answers(ack, refs, c.service, -1)) << c.name;
    }
}

// WriteProperty of a present value (85, 19 55) with the value between opening and closing [3] (3E, 3F)
// and the priority as [4] (49 08); its answer is a SimpleACK (20) of service 15.
TEST(QuillbrookFrames, WritePropertyAndItsAcknowledgement) {
    struct Case {
        const char* name;
        Datagram actual;
        Datagram golden;
    } cases[] = {
        // Invoke 5, analog-output 1 (0x00400001), REAL 55.5 (44 42 5E 00 00), priority 8.
        {"real at priority 8", EncodeWriteProperty(5, 1, 1, 85, 4, 55.5, 8),
         Bytes({0x81, 0x0A, 0x00, 0x1A, 0x01, 0x04, 0x00, 0x05, 0x05, 0x0F, 0x0C, 0x00, 0x40, 0x00, 0x01,
                0x19, 0x55, 0x3E, 0x44, 0x42, 0x5E, 0x00, 0x00, 0x3F, 0x49, 0x08})},
        // Binary-output 7 (0x01000007), ENUMERATED active (91 01).
        {"enumerated", EncodeWriteProperty(6, 4, 7, 85, 9, 1, 8),
         Bytes({0x81, 0x0A, 0x00, 0x17, 0x01, 0x04, 0x00, 0x05, 0x06, 0x0F, 0x0C, 0x01, 0x00, 0x00, 0x07,
                0x19, 0x55, 0x3E, 0x91, 0x01, 0x3F, 0x49, 0x08})},
        // Multi-state-value 2 (0x04C00002), Unsigned 3 (21 03), no priority.
        {"unsigned without priority", EncodeWriteProperty(7, 19, 2, 85, 2, 3, 0),
         Bytes({0x81, 0x0A, 0x00, 0x15, 0x01, 0x04, 0x00, 0x05, 0x07, 0x0F, 0x0C, 0x04, 0xC0, 0x00, 0x02,
                0x19, 0x55, 0x3E, 0x21, 0x03, 0x3F})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.golden) << c.name;
    // A value its tag cannot carry, a priority above 16, an object that cannot be: nothing is built.
    EXPECT_TRUE(EncodeWriteProperty(1, 19, 1, 85, 2, 2.5, 8).empty());
    EXPECT_TRUE(EncodeWriteProperty(1, 19, 1, 85, 2, -1, 8).empty());
    EXPECT_TRUE(EncodeWriteProperty(1, 1, 1, 85, 4, 1e39, 8).empty());
    EXPECT_TRUE(EncodeWriteProperty(1, 1, 1, 85, 4, 1, 17).empty());
    EXPECT_TRUE(EncodeWriteProperty(1, 1024, 1, 85, 4, 1, 8).empty());
    // Numbers beyond every integer (and not numbers) are refused by each tag that cannot carry them,
    // without being converted first.
    for (const int tag : {2, 3, 4, 9})
        for (const double number : {1e300, -1e300, std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
            EXPECT_TRUE(EncodeWriteProperty(1, 1, 1, 85, tag, number, 8).empty()) << tag << " " << number;
    EXPECT_FALSE(EncodeWriteProperty(1, 1, 1, 85, 5, 1e300, 8).empty()); // a Double carries it

    const Datagram ack = Bytes({0x81, 0x0A, 0x00, 0x09, 0x01, 0x00, 0x20, 0x05, 0x0F});
    const Received received = DecodeDatagram(ack.data(), ack.size(), kDevice);
    EXPECT_EQ(received.kind, Received::SimpleAck);
    EXPECT_EQ(received.invokeId, 5);
    EXPECT_EQ(received.service, 15);
    const Datagram longer = Bytes({0x81, 0x0A, 0x00, 0x0A, 0x01, 0x00, 0x20, 0x05, 0x0F, 0x00});
    EXPECT_EQ(DecodeDatagram(longer.data(), longer.size(), kDevice).kind, Received::Ignored);
}

TEST(QuillbrookFrames, ErrorsRejectsAndAbortsEndTheirRequest) {
    struct Case {
        Datagram frame;
        Received::Kind kind;
        uint32_t code;
    } cases[] = {
        // Error (50), invoke 1, service 12, class object (91 01), unknown-object (91 1F).
        {Bytes({0x81, 0x0A, 0x00, 0x0D, 0x01, 0x00, 0x50, 0x01, 0x0C, 0x91, 0x01, 0x91, 0x1F}),
         Received::Error, 31},
        // Reject (60), invoke 1, reason 2.
        {Bytes({0x81, 0x0A, 0x00, 0x09, 0x01, 0x00, 0x60, 0x01, 0x02}), Received::Reject, 2},
        // Abort from the server (71), invoke 1, reason 4.
        {Bytes({0x81, 0x0A, 0x00, 0x09, 0x01, 0x00, 0x71, 0x01, 0x04}), Received::Abort, 4},
    };
    for (const Case& c : cases) {
        const Received received = DecodeDatagram(c.frame.data(), c.frame.size(), kDevice);
        EXPECT_EQ(received.kind, c.kind);
        EXPECT_EQ(received.invokeId, 1);
        EXPECT_EQ(received.errorCode, c.code);
    }
}

TEST(QuillbrookFrames, WhatCannotBeReadIsIgnored) {
    const Datagram good = Bytes({0x81, 0x0A, 0x00, 0x16, 0x01, 0x00, 0x30, 0x01, 0x0C, 0x0C, 0x02,
                                 0x00, 0x04, 0xD2, 0x19, 0x4C, 0x29, 0x00, 0x3E, 0x21, 0x05, 0x3F});
    // Every truncation of a good acknowledgement (its length field no longer matches).
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(DecodeDatagram(good.data(), n, kDevice).kind, Received::Ignored) << n;
    struct Case {
        const char* name;
        Datagram frame;
    } cases[] = {
        {"not BVLL", Bytes({0x82, 0x0A, 0x00, 0x06, 0x01, 0x00})},
        {"length field too large", Bytes({0x81, 0x0A, 0x00, 0x40, 0x01, 0x00, 0x10, 0x08})},
        {"value without its closing tag, length fixed up",
         Bytes({0x81, 0x0A, 0x00, 0x15, 0x01, 0x00, 0x30, 0x01, 0x0C, 0x0C, 0x02,
                0x00, 0x04, 0xD2, 0x19, 0x4C, 0x29, 0x00, 0x3E, 0x21, 0x05})},
        {"string longer than the frame", Bytes({0x81, 0x0A, 0x00, 0x13, 0x01, 0x00, 0x30, 0x01, 0x0C, 0x0C,
                                                0x00, 0x00, 0x00, 0x03, 0x19, 0x4D, 0x3E, 0x75, 0x09})},
        {"segmented acknowledgement", Bytes({0x81, 0x0A, 0x00, 0x0A, 0x01, 0x00, 0x38, 0x01, 0x00, 0x0C})},
        {"network-layer message", Bytes({0x81, 0x0B, 0x00, 0x07, 0x01, 0x80, 0x00})},
        {"I-Am of a non-device object", Bytes({0x81, 0x0B, 0x00, 0x14, 0x01, 0x00, 0x10, 0x00, 0xC4, 0x00,
                                               0x00, 0x04, 0xD2, 0x22, 0x05, 0xC4, 0x91, 0x03, 0x21, 0x0F})},
        // The multiple acknowledgement above with its description result naming object-name (29 4D)
        // instead: one property answered twice.
        {"property answered twice",
         Bytes({0x81, 0x0A, 0x00, 0x23, 0x01, 0x00, 0x30, 0x02, 0x0E, 0x0C, 0x00, 0x00,
                0x00, 0x03, 0x1E, 0x29, 0x4D, 0x4E, 0x75, 0x05, 0x00, 'Z',  'o',  'n',
                'e',  0x4F, 0x29, 0x4D, 0x5E, 0x91, 0x02, 0x91, 0x20, 0x5F, 0x1F})},
        // Analog-input 3, 4 and 3 again, each its present value REAL 0 (29 55 4E 44 00 00 00 00 4F): the
        // same property twice with another between them.
        {"property answered twice, apart",
         Bytes({0x81, 0x0A, 0x00, 0x39, 0x01, 0x00, 0x30, 0x02, 0x0E,
                0x0C, 0x00, 0x00, 0x00, 0x03, 0x1E, 0x29, 0x55, 0x4E, 0x44, 0x00, 0x00, 0x00, 0x00, 0x4F, 0x1F,
                0x0C, 0x00, 0x00, 0x00, 0x04, 0x1E, 0x29, 0x55, 0x4E, 0x44, 0x00, 0x00, 0x00, 0x00, 0x4F, 0x1F,
                0x0C, 0x00, 0x00, 0x00, 0x03, 0x1E, 0x29, 0x55, 0x4E, 0x44, 0x00, 0x00, 0x00, 0x00, 0x4F, 0x1F})},
        {"Who-Is (a request, not an answer)",
         Bytes({0x81, 0x0B, 0x00, 0x0E, 0x01, 0x00, 0x10, 0x08, 0x0A, 0x04, 0xD2, 0x1A, 0x04, 0xD2})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeDatagram(c.frame.data(), c.frame.size(), kDevice).kind, Received::Ignored) << c.name;
}

TEST(QuillbrookFrames, PropertyListText) {
    std::vector<PropertyRef> refs;
    ASSERT_TRUE(ParsePropertyList("0 3 77 0 3 28", refs));
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1].objectType, 0);
    EXPECT_EQ(refs[1].objectInstance, 3u);
    EXPECT_EQ(refs[1].propertyId, 28);
    EXPECT_TRUE(ParsePropertyList("19 4194303 77", refs));
    for (const char* bad : {"", "0 3", "0 3 77 1", "0 x 77", "-1 3 77", "1024 3 77", "0 4194304 77",
                            "0 3 65536", "0 3 77x", "99999999999999999999 1 1"})
        EXPECT_FALSE(ParsePropertyList(bad, refs)) << bad;
    EXPECT_FALSE(ParsePropertyList(nullptr, refs));
}

} // namespace
