// The protocol stack from the network layer to the reply, on a recording datalink: the exact replies
// of ReadProperty and ReadPropertyMultiple, the Reject and Abort answers, discovery, the
// DeviceCommunicationControl filter and the network-layer checks.
#include "stack_test_support.h"

#include "analog_objects.h"
#include "bacnet_apdu.h"
#include "bacnet_encoding.h"
#include "device_object.h"
#include "object_type_table.h"
#include "server_app.h"
#include "service_handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tessovane;
using namespace tessovane::test;
using ::testing::ElementsAreArray;

namespace {

// The Who-Is cases write their limits as literals around this number: 1000 to 2000 takes it in,
// and a low limit of 1235 just leaves it out. Another value here needs those limits checked again.
constexpr uint32_t kDevice = 1234;

// Drives the stack through a datalink that belongs to one test, while the object tables live in
// the global theApp and are filled once for the whole suite. A test that renames, resizes or
// rebinds objects therefore has to put them back, or the exact octets expected by other tests no
// longer match.
class StackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Ten slots make 0 to 9 the valid instances, so the cases can tell an unbound slot (4)
        // from an instance outside the table (10). With inputs 3 and 7, output 1 and the device,
        // the object list holds four objects, the count that the object-list cases expect.
        theApp.SetObjectSize(kAnalogInput, 10);
        theApp.SetObjectSize(kAnalogOutput, 2);
        theApp.SetObjectSize(kAnalogValue, 0);
        theApp.SetTagHandle(kAnalogInput, 3, 1);
        theApp.SetTagHandle(kAnalogInput, 7, 1);
        theApp.SetTagHandle(kAnalogOutput, 1, 1);
        theApp.Objects().analogOutputs.SetObjectName(1, "Damper");
        // 42.0 is 0x42280000 as a single-precision number, which gives the octets 0x42, 0x28, 0, 0
        // behind the Real tag 0x44 in the expected reply.
        SetAnalogPresentValue(kAnalogOutput, 1, 42.0f);
        SetAnalogUnits(kAnalogInput, 7, 62);
        SetDeviceInstance(kDevice);
        SetDeviceNameText("Test Device");
        RegisterServiceHandlers();
    }

    // Communication control is global too, so it goes back to enabled before each test. A disabled
    // state left over from the filter test would silence the requests of the next one.
    void SetUp() override {
        SetCurrentDatalink(&datalink);
        SetDcc(kDccEnable, 0);
    }
    // The datalink is a member of the fixture and dies with it, so the stack must let go of the
    // pointer first.
    void TearDown() override { SetCurrentDatalink(nullptr); }

    // The one reply to a confirmed request (empty when nothing, or more than one frame, was sent).
    Bytes Ask(const Bytes& apdu) {
        // Frames left from an earlier request would spoil the count below, so the record starts
        // empty.
        datalink.sent.clear();
        Deliver(apdu);
        if (datalink.sent.size() != 1)
            return {};
        // The reply has to go back to the address the request came from. Requests answered by a
        // broadcast would fail this check, so those tests call Deliver directly and look at the
        // recorded frames themselves.
        EXPECT_EQ(datalink.sent[0].destination, Client());
        return datalink.sent[0].Apdu();
    }

    RecordingDatalink datalink;
};

// Builds an Error PDU for invoke id 1. Class and code each follow 0x91, an Enumerated of one
// octet, so both must stay below 256. ErrorReply(12, 1, 31) gives 50 01 0C 91 01 91 1F:
// ReadProperty, class object, unknown-object.
Bytes ErrorReply(uint8_t service, uint8_t errorClass, uint8_t errorCode) {
    return {0x50, 0x01, service, 0x91, errorClass, 0x91, errorCode};
}

TEST_F(StackTest, ReadPropertyAnswers) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
    };
    // ComplexACK, invoke id 1, service 12, then the object identifier in tag 0, property 85 (0x55)
    // in tag 1 and the opening tag 3 that starts the value. A case adds the value and the closing
    // tag 0x3F.
    const Bytes pvHead = Cat({{0x30, 0x01, 0x0C}, ContextObjectId(0, 0, 3), {0x19, 0x55, 0x3E}});
    // Each reply is compared octet by octet. The name AI7 has length 4 in 0x74 because the
    // character set octet counts as well; the status flags 0x82 0x04 0x00 are a bit string with 4
    // unused bits and all four flags clear. The wildcard instance 4194303 is answered with the
    // device's real instance.
    const Case cases[] = {
        {"present value of a new analog input", ReadPropertyRequest(0, 3, 85),
         Cat({pvHead, {0x44, 0, 0, 0, 0, 0x3F}})},
        {"units set by the host", ReadPropertyRequest(0, 7, 117),
         Cat({{0x30, 0x01, 0x0C}, ContextObjectId(0, 0, 7), {0x19, 0x75, 0x3E, 0x91, 62, 0x3F}})},
        {"output present value", ReadPropertyRequest(1, 1, 85),
         Cat({{0x30, 0x01, 0x0C},
              ContextObjectId(0, 1, 1),
              {0x19, 0x55, 0x3E, 0x44, 0x42, 0x28, 0, 0, 0x3F}})},
        {"generated name", ReadPropertyRequest(0, 7, 77),
         Cat({{0x30, 0x01, 0x0C},
              ContextObjectId(0, 0, 7),
              {0x19, 0x4D, 0x3E, 0x74, 0x00, 'A', 'I', '7', 0x3F}})},
        {"status flags", ReadPropertyRequest(0, 3, 111),
         Cat({{0x30, 0x01, 0x0C}, ContextObjectId(0, 0, 3), {0x19, 0x6F, 0x3E, 0x82, 0x04, 0x00, 0x3F}})},
        {"wildcard device instance", ReadPropertyRequest(8, 4194303, 75),
         Cat({{0x30, 0x01, 0x0C},
              ContextObjectId(0, 8, kDevice),
              {0x19, 0x4B, 0x3E, 0xC4},
              ObjectIdOctets(8, kDevice),
              {0x3F}})},
        {"object-list count", ReadPropertyRequest(8, kDevice, 76, 0),
         Cat({{0x30, 0x01, 0x0C},
              ContextObjectId(0, 8, kDevice),
              {0x19, 0x4C, 0x29, 0x00, 0x3E, 0x21, 0x04, 0x3F}})},
        {"object-list element 3", ReadPropertyRequest(8, kDevice, 76, 3),
         Cat({{0x30, 0x01, 0x0C},
              ContextObjectId(0, 8, kDevice),
              {0x19, 0x4C, 0x29, 0x03, 0x3E, 0xC4},
              ObjectIdOctets(0, 7),
              {0x3F}})},
        {"unbound analog input", ReadPropertyRequest(0, 4, 85), ErrorReply(12, 1, 31)},
        {"instance outside the table", ReadPropertyRequest(0, 10, 85), ErrorReply(12, 1, 31)},
        {"type without a table row", ReadPropertyRequest(6, 0, 85), ErrorReply(12, 1, 31)},
        {"other device instance", ReadPropertyRequest(8, kDevice + 1, 77), ErrorReply(12, 1, 31)},
        {"unknown property", ReadPropertyRequest(0, 3, 9999), ErrorReply(12, 2, 32)},
        {"reliability of an output", ReadPropertyRequest(1, 1, 103), ErrorReply(12, 2, 32)},
        {"index on a scalar", ReadPropertyRequest(0, 3, 111, 0), ErrorReply(12, 2, 50)},
        {"index on a device scalar", ReadPropertyRequest(8, kDevice, 77, 1), ErrorReply(12, 2, 50)},
        {"object-list index past the end", ReadPropertyRequest(8, kDevice, 76, 5), ErrorReply(12, 2, 42)},
        // Indexes are unsigned: 2^31 and above lie past the end too, and 4294967295 is an index, not "none".
        {"object-list index 2^31", ReadPropertyRequest(8, kDevice, 76, 2147483648), ErrorReply(12, 2, 42)},
        {"object-list index 4294967295", ReadPropertyRequest(8, kDevice, 76, 4294967295), ErrorReply(12, 2, 42)},
        {"index 4294967295 on a scalar", ReadPropertyRequest(0, 3, 111, 4294967295), ErrorReply(12, 2, 50)},
        {"unknown device property", ReadPropertyRequest(8, kDevice, 85), ErrorReply(12, 2, 32)},
    };
    for (const Case& c : cases)
        EXPECT_THAT(Ask(c.request), ElementsAreArray(c.reply)) << c.name;
}

TEST_F(StackTest, MalformedAndRefusedConfirmedRequests) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
    };
    const Bytes rp = ReadPropertyRequest(0, 3, 85);
    // Expected answers are a Reject (0x60) with reason 4 invalid tag, 5 missing parameter, 7 too
    // many arguments or 9 unrecognized service, or an Abort (0x71) with reason 4, segmentation not
    // supported. The segmented case swaps the 4-octet header of rp for one of 6 octets, which adds
    // a sequence number and a window size, and keeps the parameters unchanged.
    const Case cases[] = {
        {"read of 6 octets", Cat({ConfirmedHeader(12), ContextObjectId(0, 0, 3), {0x19}}), {0x60, 0x01, 5}},
        {"octet after the property", Cat({rp, {0x00}}), {0x60, 0x01, 7}},
        {"property in the wrong tag",
         Cat({ConfirmedHeader(12), ContextObjectId(0, 0, 3), {0x29, 0x55}}),
         {0x60, 0x01, 4}},
        {"array index cut short", Cat({rp, {0x2A, 0x01}}), {0x60, 0x01, 4}},
        {"segmented request",
         Cat({{0x08, 0x05, 0x01, 0x00, 0x04, 0x0C}, Bytes(rp.begin() + 4, rp.end())}),
         {0x71, 0x01, 4}},
        {"AtomicReadFile", Cat({ConfirmedHeader(6), {0x00}}), {0x60, 0x01, 9}},
        {"service choice 40", ConfirmedHeader(40), {0x60, 0x01, 9}},
        {"multiple read of 4 octets", Cat({ConfirmedHeader(14), ObjectIdOctets(0, 3)}), {0x60, 0x01, 5}},
    };
    for (const Case& c : cases)
        EXPECT_THAT(Ask(c.request), ElementsAreArray(c.reply)) << c.name;
}

TEST_F(StackTest, ReplyLargerThanTheRequesterAcceptsIsAborted) {
    // A name of 100 octets does not fit a requester that accepts 50 octets.
    theApp.Objects().analogInputs.SetObjectName(3, std::string(100, 'n').c_str());
    // The last argument is the coded APDU size the requester accepts: 0 stands for 50 octets, 5
    // for 1476. The same read is aborted with the first and answered with the second.
    EXPECT_THAT(Ask(ReadPropertyRequest(0, 3, 77, -1, 0)), ElementsAreArray({0x71, 0x01, 4}));
    // The terms are the ComplexACK header, object identifier, property, opening tag, string tag
    // with its length octet and character set, the 100 letters and the closing tag: 115 octets in
    // all.
    EXPECT_EQ(Ask(ReadPropertyRequest(0, 3, 77, -1, 5)).size(), 3u + 5 + 2 + 1 + 3 + 100 + 1);
    theApp.Objects().analogInputs.SetObjectName(3, "");
}

// Binds the first n analog inputs so that the object list holds n + 2 objects (with the device and the
// analog output); 0 restores the fixture.
void BindAnalogInputs(unsigned n) {
    // Resizing comes before binding, and the restore path binds inputs 3 and 7 and sets the units
    // again after it. The tests that expect four objects or units of 62 depend on that state.
    theApp.SetObjectSize(kAnalogInput, n ? static_cast<int>(n) : 10);
    for (unsigned i = 0; i < n; ++i)
        theApp.SetTagHandle(kAnalogInput, static_cast<int>(i), 1);
    if (!n) {
        theApp.SetTagHandle(kAnalogInput, 3, 1);
        theApp.SetTagHandle(kAnalogInput, 7, 1);
        SetAnalogUnits(kAnalogInput, 7, 62);
    }
    InitDeviceObject();
}

// The reply has 12 octets around the list: header 3, object identifier 5, property 2, opening and
// closing tag. Each entry takes 5, the tag 0xC4 and four octets. 292 objects make 1472 octets,
// within the limit of 1476; one more makes 1477 and is aborted.
TEST_F(StackTest, WholeObjectListFitsOneApduUpTo292Objects) {
    BindAnalogInputs(290);
    const Bytes fits = Ask(ReadPropertyRequest(8, kDevice, 76));
    ASSERT_FALSE(fits.empty());
    EXPECT_EQ(fits[0], 0x30);
    EXPECT_EQ(fits.size(), 12u + 5 * 292);

    BindAnalogInputs(291);
    EXPECT_THAT(Ask(ReadPropertyRequest(8, kDevice, 76)), ElementsAreArray({0x71, 0x01, 4}));
    BindAnalogInputs(400); // the read itself stops before the list outgrows an APDU
    EXPECT_THAT(Ask(ReadPropertyRequest(8, kDevice, 76)), ElementsAreArray({0x71, 0x01, 4}));
    // 200 objects need 1012 octets, which would fit the server's own limit, so here only the
    // requester's smaller size can cause the abort.
    BindAnalogInputs(198); // a requester that accepts 480 octets
    EXPECT_THAT(Ask(ReadPropertyRequest(8, kDevice, 76, -1, 3)), ElementsAreArray({0x71, 0x01, 4}));
    BindAnalogInputs(0);
}

// The property identifiers of the results of one object's read access list, in order, with whether
// each carried a value (true) or an error (false).
std::vector<std::pair<uint32_t, bool>> ResultsOf(const Bytes& apdu, std::size_t& offset) {
    std::vector<std::pair<uint32_t, bool>> results;
    InBuffer in(apdu);
    ObjectId object;
    // The offset belongs to the caller and moves past everything decoded. Calling again with the
    // same variable reads the next object of the reply.
    offset += static_cast<std::size_t>(DecodeContextObjectId(in.subspan(offset), 0, object));
    EXPECT_TRUE(IsOpeningTag(in.subspan(offset), 1));
    ++offset;
    while (!IsClosingTag(in.subspan(offset), 1)) {
        uint32_t property = 0;
        const int n = DecodeContextEnumerated(in.subspan(offset), 2, property);
        // A tag that does not decode would leave the offset where it is and the loop without an
        // end. Returning what was read so far lets the caller's size check report the failure.
        if (n <= 0)
            return results;
        offset += static_cast<std::size_t>(n);
        uint32_t index = 0;
        if (IsContextTag(in.subspan(offset), 3))
            offset += static_cast<std::size_t>(DecodeContextUnsigned(in.subspan(offset), 3, index));
        // A result holds its value in tag 4 or its error in tag 5, so the opening tag alone
        // decides between true and false.
        const bool value = IsOpeningTag(in.subspan(offset), 4);
        const int inner = ValueLength(in.subspan(offset));
        if (inner < 0)
            return results;
        // The inner length leaves out the enclosing tags, hence the 2. The error 5E 91 02 91 32 5F
        // has 4 octets inside and moves the offset by 6.
        offset += static_cast<std::size_t>(inner) + 2;
        results.emplace_back(property, value);
    }
    ++offset;
    return results;
}

Bytes ReadAccess(uint32_t type, uint32_t instance, std::initializer_list<Bytes> references) {
    // 0x1E and 0x1F open and close tag 1, which encloses the property references of one object.
    // Several of these blocks in a row form one ReadPropertyMultiple request.
    Bytes out = Cat({ContextObjectId(0, type, instance), {0x1E}});
    for (const Bytes& r : references)
        out = Cat({out, r});
    return Cat({out, {0x1F}});
}

TEST_F(StackTest, ReadPropertyMultipleExpandsAllRequiredAndOptional) {
    // Properties 8, 80 and 105 stand for all, optional and required. The three blocks are answered
    // in request order, which is why the results can be read one after another with a single
    // offset.
    const Bytes reply = Ask(Cat({ConfirmedHeader(14), ReadAccess(8, 4194303, {ContextUnsigned(0, 8)}),
                                 ReadAccess(0, 3, {ContextUnsigned(0, 80), ContextUnsigned(0, 105)}),
                                 ReadAccess(1, 1, {ContextUnsigned(0, 105), ContextUnsigned(1, 2)})}));
    ASSERT_GE(reply.size(), 3u);
    ASSERT_THAT(Bytes(reply.begin(), reply.begin() + 3), ElementsAreArray({0x30, 0x01, 14}));
    std::size_t offset = 3;

    const auto device = ResultsOf(reply, offset);
    const std::vector<uint32_t> deviceOrder = {75, 77,  79, 112, 121, 120, 70, 44, 12,  98, 139, 97, 96, 76,
                                               62, 107, 11, 73,  30,  155, 28, 57, 119, 56, 24,  58, 152};
    // Must be an assertion that stops the test: the loop indexes both lists with the same counter.
    ASSERT_EQ(device.size(), deviceOrder.size());
    for (std::size_t i = 0; i < device.size(); ++i) {
        EXPECT_EQ(device[i].first, deviceOrder[i]);
        EXPECT_TRUE(device[i].second) << "property " << device[i].first;
    }

    const auto input = ResultsOf(reply, offset); // optional, then required of an analog input
    std::vector<uint32_t> inputOrder;
    for (const auto& r : input)
        inputOrder.push_back(r.first);
    EXPECT_EQ(inputOrder, (std::vector<uint32_t>{28, 103, 22, 75, 77, 79, 85, 111, 36, 81, 117}));

    // required with an array index: that reference alone, as property-is-not-an-array.
    const Bytes output(reply.begin() + static_cast<std::ptrdiff_t>(offset), reply.end());
    // Compares everything up to the end of the reply, so extra octets after the last object fail
    // as well. In the expected error, 0x39 0x02 repeats the requested index and 2, 50 are class
    // property and its code.
    EXPECT_THAT(output,
                ElementsAreArray(Cat({ContextObjectId(0, 1, 1),
                                      {0x1E, 0x29, 105, 0x39, 0x02, 0x5E, 0x91, 2, 0x91, 50, 0x5F, 0x1F}})));
}

TEST_F(StackTest, ReadPropertyMultipleGivesErrorElementsForUnknownObjects) {
    // Input 4 lies inside the table but is unbound, so its type still supplies the property lists:
    // 3 optional and 8 required make the 11 errors. Unlike ReadProperty, the service answers with
    // a ComplexACK and puts the errors into the results.
    const Bytes reply = Ask(Cat({ConfirmedHeader(14), ReadAccess(0, 4, {ContextUnsigned(0, 8)}),
                                 ReadAccess(6, 0, {ContextUnsigned(0, 8), ContextUnsigned(0, 85)})}));
    ASSERT_GE(reply.size(), 3u);
    std::size_t offset = 3;
    const auto missing = ResultsOf(reply, offset);
    EXPECT_EQ(missing.size(), 11u); // the analog-input lists, each an error
    for (const auto& r : missing)
        EXPECT_FALSE(r.second);
    const auto noRow = ResultsOf(reply, offset); // a type without a row: the references themselves
    ASSERT_EQ(noRow.size(), 2u);
    EXPECT_EQ(noRow[0].first, 8u);
    EXPECT_EQ(noRow[1].first, 85u);
    // The two objects must account for every octet of the reply.
    EXPECT_EQ(offset, reply.size());
}

TEST_F(StackTest, ReadPropertyMultipleRejectsBrokenRequests) {
    const Bytes head = ConfirmedHeader(14);
    // The four requests break at different places: tag 2 opened where tag 1 belongs, a property
    // tag without its value, a reference list that is never closed, and a reference in tag 1
    // instead of 0. Where octets run out the reason is 5, where a tag is wrong it is 4.
    EXPECT_THAT(Ask(Cat({head, ContextObjectId(0, 0, 3), {0x2E}})), ElementsAreArray({0x60, 0x01, 4}));
    EXPECT_THAT(Ask(Cat({head, ContextObjectId(0, 0, 3), {0x1E, 0x09}})), ElementsAreArray({0x60, 0x01, 5}));
    EXPECT_THAT(Ask(Cat({head, ContextObjectId(0, 0, 3), {0x1E, 0x09, 0x55}})),
                ElementsAreArray({0x60, 0x01, 5}));
    EXPECT_THAT(Ask(Cat({head, ContextObjectId(0, 0, 3), {0x1E, 0x19, 0x55, 0x1F}})),
                ElementsAreArray({0x60, 0x01, 4}));
}

TEST_F(StackTest, ReadPropertyMultipleThatOutgrowsOneApduIsAborted) {
    Bytes request = ConfirmedHeader(14);
    // The request stays small, 9 octets for each block and about 544 in all, while each block asks
    // for 27 device properties. Only the reply can be too large.
    for (int i = 0; i < 60; ++i)
        request = Cat({request, ReadAccess(8, kDevice, {ContextUnsigned(0, 8)})});
    EXPECT_THAT(Ask(request), ElementsAreArray({0x71, 0x01, 4}));
}

// The I-Am of the fixture's device: (8, 1234), 1476, no segmentation, the vendor identifier.
Bytes IAm() {
    // 0x22 0x05 0xC4 is the accepted APDU size 1476 and 0x91 0x03 means no segmentation. The last
    // 0x22 fixes the vendor identifier at two octets, so the expectation holds for identifiers
    // from 256 to 65535.
    return Cat({{0x10, 0x00, 0xC4},
                ObjectIdOctets(8, kDevice),
                {0x22, 0x05, 0xC4, 0x91, 0x03, 0x22},
                {static_cast<uint8_t>(kDefaultVendorIdentifier >> 8),
                 static_cast<uint8_t>(kDefaultVendorIdentifier)}});
}

TEST_F(StackTest, WhoIsIsAnsweredByABroadcastIAmWithinItsLimits) {
    struct Case {
        const char* name;
        Bytes request;
        bool answered;
    };
    // The limits are inclusive and come as a pair or not at all. A limit beyond 4194303 is taken
    // as 0: as the high limit it leaves the range 0 to 0, which excludes 1234, and as the low
    // limit it gives 0 to 4194303, which includes it.
    const Case cases[] = {
        {"no limits", {0x10, 0x08}, true},
        {"limits around the instance",
         Cat({{0x10, 0x08}, ContextUnsigned(0, 1000), ContextUnsigned(1, 2000)}), true},
        {"limits equal to the instance",
         Cat({{0x10, 0x08}, ContextUnsigned(0, kDevice), ContextUnsigned(1, kDevice)}), true},
        {"limits above the instance", Cat({{0x10, 0x08}, ContextUnsigned(0, 1235), ContextUnsigned(1, 2000)}),
         false},
        {"only a low limit", Cat({{0x10, 0x08}, ContextUnsigned(0, 1)}), false},
        {"high limit above the largest instance counts as 0",
         Cat({{0x10, 0x08}, ContextUnsigned(0, 0), ContextUnsigned(1, 4194304)}), false},
        {"low limit above the largest instance counts as 0",
         Cat({{0x10, 0x08}, ContextUnsigned(0, 4194304), ContextUnsigned(1, 4194303)}), true},
        {"wrong tag", Cat({{0x10, 0x08}, ContextUnsigned(1, 1)}), false},
    };
    for (const Case& c : cases) {
        datalink.sent.clear();
        Deliver(c.request, false);
        ASSERT_EQ(datalink.sent.size(), c.answered ? 1u : 0u) << c.name;
        if (c.answered) {
            EXPECT_EQ(datalink.sent[0].destination.network, kBroadcastNetwork) << c.name;
            EXPECT_THAT(datalink.sent[0].Apdu(), ElementsAreArray(IAm())) << c.name;
        }
    }
}

TEST_F(StackTest, WhoHasFindsObjectsByNameAndIdentifier) {
    // The I-Have names the device, then the object, then the object's name. 0x75 0x07 is a string
    // whose length sits in the next octet: the character set and the six letters of Damper.
    const Bytes iHaveDamper = Cat({{0x10, 0x01, 0xC4},
                                   ObjectIdOctets(8, kDevice),
                                   {0xC4},
                                   ObjectIdOctets(1, 1),
                                   {0x75, 0x07, 0x00, 'D', 'a', 'm', 'p', 'e', 'r'}});
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply; // empty: no answer
    };
    // The request carries the object in tag 2 or its name in tag 3, optionally after a pair of
    // device limits. Both forms must lead to the same reply.
    const Case cases[] = {
        {"by name", {0x10, 0x07, 0x3D, 0x07, 0x00, 'D', 'a', 'm', 'p', 'e', 'r'}, iHaveDamper},
        {"by identifier", Cat({{0x10, 0x07}, ContextObjectId(2, 1, 1)}), iHaveDamper},
        {"unknown name", {0x10, 0x07, 0x3D, 0x04, 0x00, 'X', 'Y', 'Z'}, {}},
        {"unbound object", Cat({{0x10, 0x07}, ContextObjectId(2, 0, 4)}), {}},
        {"limits that leave the device out",
         Cat({{0x10, 0x07}, ContextUnsigned(0, 1), ContextUnsigned(1, 2), ContextObjectId(2, 1, 1)}),
         {}},
        {"neither identifier nor name", {0x10, 0x07}, {}},
    };
    for (const Case& c : cases) {
        datalink.sent.clear();
        Deliver(c.request, false);
        ASSERT_EQ(datalink.sent.size(), c.reply.empty() ? 0u : 1u) << c.name;
        if (!c.reply.empty()) {
            EXPECT_THAT(datalink.sent[0].Apdu(), ElementsAreArray(c.reply)) << c.name;
        }
    }
}

TEST_F(StackTest, CommunicationControlFiltersRequests) {
    const Bytes rp = ReadPropertyRequest(0, 3, 85);
    const Bytes whoIs{0x10, 0x08};
    const Bytes whoHas = Cat({{0x10, 0x07}, ContextObjectId(2, 1, 1)});
    // Returns a frame count because Ask would insist on a reply addressed to the client, which a
    // broadcast I-Am is not.
    auto answered = [&](const Bytes& apdu) {
        datalink.sent.clear();
        Deliver(apdu);
        return datalink.sent.size();
    };
    SetDcc(kDccDisable, 0);
    EXPECT_EQ(answered(rp), 0u);
    EXPECT_EQ(answered(whoIs), 0u);
    // With only initiation disabled, the read and Who-Is are still answered, but Who-Has is not.
    SetDcc(kDccDisableInitiation, 0);
    EXPECT_EQ(answered(rp), 1u);
    EXPECT_EQ(answered(whoIs), 1u);
    EXPECT_EQ(answered(whoHas), 0u);
    // The same Who-Has is answered once communication is enabled, which shows that the filter
    // caused the silence above and not the request.
    SetDcc(kDccEnable, 0);
    EXPECT_EQ(answered(whoHas), 1u);
}

TEST_F(StackTest, RepliesAndUnknownPduTypesAreDroppedSilently) {
    // The first six are the reply types SimpleACK to Abort. Answering a reply could start an
    // endless exchange between two devices. After them come reserved PDU types, unconfirmed
    // requests without a service choice or with choices 11 and 3, and a confirmed request that
    // ends before its invoke id.
    for (const Bytes& apdu : std::vector<Bytes>{{0x20, 0x05, 0x0F},
                                                {0x30, 0x05, 0x0C},
                                                {0x40, 0x05, 0, 1},
                                                {0x50, 0x05, 0x0C, 0x91, 1, 0x91, 31},
                                                {0x60, 0x05, 9},
                                                {0x71, 0x05, 4},
                                                {0x80},
                                                {0xF0, 0x01},
                                                {0x10},
                                                {0x10, 0x0B},
                                                {0x10, 0x03},
                                                {0x00}}) {
        datalink.sent.clear();
        Deliver(apdu);
        EXPECT_TRUE(datalink.sent.empty()) << int(apdu[0]);
    }
}

TEST_F(StackTest, NetworkLayerDeliversOnlyWhatIsMeantForThisDevice) {
    const Bytes rp = ReadPropertyRequest(0, 3, 85);
    auto answers = [&](const Bytes& header) {
        datalink.sent.clear();
        // The complete read follows every header, even the one cut short, where its octets stand
        // in the place of the missing header fields. In the second octet, 0x04 means a reply is
        // expected, 0x20 a destination network, 0x08 a source network and 0x80 a network-layer
        // message.
        const Bytes npdu = Cat({header, rp});
        HandleNpdu(Client(), npdu.data(), npdu.size());
        return datalink.sent.size();
    };
    EXPECT_EQ(answers({0x01, 0x04}), 1u);
    EXPECT_EQ(answers({0x01, 0x24, 0xFF, 0xFF, 0x00, 0xFF}), 1u) << "global broadcast network";
    EXPECT_EQ(answers({0x01, 0x24, 0x00, 0x05, 0x00, 0xFF}), 0u) << "another network";
    EXPECT_EQ(answers({0x02, 0x04}), 0u) << "protocol version 2";
    EXPECT_EQ(answers({0x01, 0x80, 0x00}), 0u) << "network-layer message";
    EXPECT_EQ(answers({0x01, 0x2C, 0xFF, 0xFF, 0x08}), 0u) << "address longer than 7 octets";
    EXPECT_EQ(answers({0x01, 0x24, 0xFF}), 0u) << "header cut short";
}

TEST_F(StackTest, RoutedRequestIsAnsweredThroughItsRouter) {
    // Control octet 0x0C announces a source: network 7 with the one-octet address 0x0A. The reply
    // turns this into its destination, so its header starts 01 20 00 07 01 0A and ends with the
    // hop count 0xFF.
    const Bytes npdu = Cat({{0x01, 0x0C, 0x00, 0x07, 0x01, 0x0A}, ReadPropertyRequest(0, 3, 85)});
    datalink.sent.clear();
    HandleNpdu(Client(), npdu.data(), npdu.size());
    ASSERT_EQ(datalink.sent.size(), 1u);
    const auto& frame = datalink.sent[0];
    EXPECT_EQ(frame.destination.network, 7);
    EXPECT_EQ(frame.destination.length, 1);
    EXPECT_EQ(frame.destination.address[0], 0x0A);
    EXPECT_EQ(frame.destination.macLength, 6); // the router's MAC
    ASSERT_GE(frame.npdu.size(), 6u);
    EXPECT_THAT(Bytes(frame.npdu.begin(), frame.npdu.begin() + 7),
                ElementsAreArray({0x01, 0x20, 0x00, 0x07, 0x01, 0x0A, 0xFF}));
    SendRoute route;
    // The remote network number must not turn the reply into a broadcast. It goes out as a unicast
    // to the router that delivered the request, on port 0xBAC0, which is 47808.
    ASSERT_TRUE(RouteFor(frame.destination, {}, route));
    EXPECT_EQ(route.function, kOriginalUnicastNpdu);
    EXPECT_EQ(route.target, (BipMac{127, 0, 0, 3, 0xBA, 0xC0}));
}

// The bits are positions in the services-supported bit string and not service choices:
// ReadProperty is 12 in both, but Who-Is is choice 8 and bit 34. The test registers the handlers
// itself because it does not use the fixture.
TEST(ServiceSupport, BitsFollowTheRegisteredHandlers) {
    RegisterServiceHandlers();
    std::vector<unsigned> set;
    for (unsigned bit = 0; bit < 40; ++bit)
        if (ServiceSupported(bit))
            set.push_back(bit);
    EXPECT_EQ(set, (std::vector<unsigned>{1, 5, 12, 14, 15, 16, 17, 20, 26, 27, 28, 30, 32, 33, 34, 35, 36}));
}

TEST(ReasonTables, ErrorCodesMapToAbortAndRejectReasons) {
    // Codes 51 to 54 map to reasons 1 to 4 and 55 to 64. Codes on either side, and those that
    // belong to the Reject table, fall back to 0.
    const std::pair<uint32_t, uint8_t> aborts[] = {{51, 1},  {52, 2}, {53, 3}, {54, 4},
                                                   {55, 64}, {0, 0},  {56, 0}, {59, 0}};
    for (auto [code, reason] : aborts) {
        EXPECT_EQ(AbortReasonOf(code), reason) << code;
    }
    // From 59 to 67 the reason is the code minus 58, so 62 gives 4; 68 gives 64. The neighbours 58
    // and 69 and the abort code 54 must give 0.
    const std::pair<uint32_t, uint8_t> rejects[] = {{59, 1}, {60, 2}, {61, 3}, {62, 4}, {63, 5},
                                                    {64, 6}, {65, 7}, {66, 8}, {67, 9}, {68, 64},
                                                    {58, 0}, {69, 0}, {54, 0}};
    for (auto [code, reason] : rejects) {
        EXPECT_EQ(RejectReasonOf(code), reason) << code;
    }
}

} // namespace
