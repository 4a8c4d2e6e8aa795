// WriteProperty and WritePropertyMultiple: their codecs, the replies of their handlers on a recording
// datalink, the analog write rules, and the host functions that read back what clients wrote.
#include "analog_objects.h"
#include "binary_objects.h"
#include "device_object.h"
#include "service_handlers.h"
#include "stack_test_support.h"
#include "tessovane.h"
#include "test_write_support.h"
#include "write_handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace tessovane;
using namespace tessovane::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// [0] object, [1] property, optional [2] index, [3] value, optional [4] priority.
Bytes WritePropertyBody(uint32_t type, uint32_t instance, uint32_t property, const Bytes& value,
                        int32_t index = -1, int priority = -1) {
    Bytes body = Cat({ContextObjectId(0, type, instance), ContextUnsigned(1, property)});
    // -1 leaves the index out, while 0 is sent as an index.
    if (index >= 0)
        body = Cat({body, ContextUnsigned(2, static_cast<uint32_t>(index))});
    body = Cat({body, {0x3E}, value, {0x3F}});
    // Only a negative priority is left out. 0 and 17 are encoded as they are, so that the
    // out-of-range values really reach the decoder.
    if (priority >= 0)
        body = Cat({body, ContextUnsigned(4, static_cast<uint32_t>(priority))});
    return body;
}

// One property value of a WritePropertyMultiple request.
Bytes PropertyValue(uint32_t property, const Bytes& value, int32_t index = -1) {
    // The tag numbers are one lower than in WriteProperty, because the object stands outside the
    // list: property 0, index 1, value 2 (2E and 2F).
    Bytes out = ContextUnsigned(0, property);
    if (index >= 0)
        out = Cat({out, ContextUnsigned(1, static_cast<uint32_t>(index))});
    return Cat({out, {0x2E}, value, {0x2F}});
}

// One object with its list of values between the tags 1E and 1F. Several of these in a row make up
// a whole WritePropertyMultiple request.
Bytes WriteAccess(uint32_t type, uint32_t instance, std::initializer_list<Bytes> values) {
    Bytes out = Cat({ContextObjectId(0, type, instance), {0x1E}});
    for (const Bytes& v : values)
        out = Cat({out, v});
    return Cat({out, {0x1F}});
}

TEST(WritePropertyCodec, DecodesTheRequestOrSaysWhyNot) {
    struct Case {
        const char* name;
        Bytes body;
        // Any positive number stands for success, whose real result is the length of the body; a
        // failure has to match its code exactly.
        int status; // > 0: decoded
        int32_t index;
        uint8_t priority;
    };
    const Bytes value = Real(1.5f);
    // The rows with a failure expect index -1 and priority 16, the values a request has when it
    // names neither. FE 03 and FF 03 spell tag 3 with the number in a second octet, a form kept
    // for numbers above 14, and they are not accepted as the one-octet tags 3E and 3F.
    const Case cases[] = {
        {"without index and priority", WritePropertyBody(1, 3, 85, value), 1, -1, 16},
        {"with index and priority", WritePropertyBody(14, 2, 110, value, 2, 8), 1, 2, 8},
        {"priority 1", WritePropertyBody(1, 3, 85, value, -1, 1), 1, -1, 1},
        {"priority 0", WritePropertyBody(1, 3, 85, value, -1, 0), kDecodeBadPriority, -1, 16},
        {"priority 17", WritePropertyBody(1, 3, 85, value, -1, 17), kDecodeBadPriority, -1, 16},
        {"empty", {}, kDecodeBadTag, -1, 16},
        {"no value", Cat({ContextObjectId(0, 1, 3), ContextUnsigned(1, 85)}), kDecodeBadTag, -1, 16},
        {"missing closing tag", Cat({ContextObjectId(0, 1, 3), ContextUnsigned(1, 85), {0x3E}, value}),
         kDecodeMissingClosing, -1, 16},
        {"property missing", Cat({ContextObjectId(0, 1, 3), {0x3E}, value, {0x3F}}), kDecodeBadTag, -1, 16},
        {"opening tag 3 in the two-octet form",
         Cat({ContextObjectId(0, 1, 3), ContextUnsigned(1, 85), {0xFE, 0x03}, value, {0x3F}}), kDecodeBadTag,
         -1, 16},
        {"closing tag 3 in the two-octet form",
         Cat({ContextObjectId(0, 1, 3), ContextUnsigned(1, 85), {0x3E}, value, {0xFF, 0x03}}),
         kDecodeMissingClosing, -1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new structure for each row, so index and priority cannot be left over from the row
        // before.
        auto data = std::make_unique<WritePropertyData>();
        const int n = DecodeWritePropertyRequest(InBuffer(c.body), *data);
        if (c.status > 0) {
            // The decoder has to use up the whole body, so trailing octets would show as a
            // difference here.
            EXPECT_EQ(n, static_cast<int>(c.body.size()));
            EXPECT_EQ(Bytes(data->value, data->value + data->valueLength), value);
        } else {
            EXPECT_EQ(n, c.status);
        }
        // Checked after failures too: a bad priority must not be left in the data, where 16 is
        // expected instead.
        EXPECT_EQ(data->arrayIndex, c.index);
        EXPECT_EQ(data->priority, c.priority);
    }

    // A value longer than one APDU does not decode.
    auto data = std::make_unique<WritePropertyData>();
    // 1469 characters, a character set octet and a header of 4 octets make 1474 octets of value.
    // The second text adds 7 more, so the two bodies lie on either side of 1476, the largest APDU.
    const Bytes huge = WritePropertyBody(1, 3, 85, Text(std::string(1469, 'x')));
    Bytes longer = Cat({ContextObjectId(0, 1, 3),
                        ContextUnsigned(1, 85),
                        {0x3E},
                        Text(std::string(1469, 'x')),
                        Text("more"),
                        {0x3F}});
    EXPECT_GT(DecodeWritePropertyRequest(InBuffer(huge), *data), 0);
    EXPECT_EQ(DecodeWritePropertyRequest(InBuffer(longer), *data), kDecodeBadTag);
}

class WriteServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t type : {kAnalogInput, kAnalogOutput, kAnalogValue, kBinaryOutput, kMultiStateValue}) {
            // Four instances of each type, 0 to 3. The tests count on 4 and 9 being unknown.
            theApp.SetObjectSize(static_cast<int>(type), 4);
            for (int i = 0; i < 4; ++i)
                theApp.SetTagHandle(static_cast<int>(type), i, 1);
        }
        RegisterServiceHandlers();
        // Replies go to whichever datalink is current. This one keeps them, so that Ask can return
        // the octets that would have been sent.
        SetCurrentDatalink(&datalink);
    }
    // The datalink is a member and ends with the fixture, so the global pointer to it has to be
    // cleared first.
    void TearDown() override { SetCurrentDatalink(nullptr); }

    // Delivers one confirmed request and returns the APDU of the answer. The invoke id of 9 comes
    // back as the second octet of each reply, which is why the expected replies contain it.
    Bytes Ask(uint8_t service, const Bytes& body, uint8_t invokeId = 9) {
        datalink.sent.clear();
        Deliver(Cat({ConfirmedHeader(service, invokeId), body}));
        // Exactly one reply is required. If there is none, the empty result makes the caller's
        // comparison fail instead of reading past the end of the list.
        EXPECT_EQ(datalink.sent.size(), 1u);
        return datalink.sent.empty() ? Bytes{} : datalink.sent[0].Apdu();
    }

    RecordingDatalink datalink;
    NotificationRecorder notifications;
};

TEST_F(WriteServiceTest, WritePropertyReplies) {
    struct Case {
        const char* name;
        Bytes body;
        Bytes reply;
    };
    // 0x20 is a simple acknowledgement, 0x50 an error with its class and code as enumerated
    // values, and 0x71 an abort. Analog input 2 refuses the write because it is in service, and
    // instance 4 is the first one past the four slots.
    const Case cases[] = {
        {"stored", WritePropertyBody(1, 2, 85, Real(21.5f), -1, 1), {0x20, 9, 15}},
        {"refused by the object", WritePropertyBody(0, 2, 85, Real(1.0f)), {0x50, 9, 15, 0x91, 2, 0x91, 40}},
        {"unknown object", WritePropertyBody(1, 4, 85, Real(1.0f)), {0x50, 9, 15, 0x91, 1, 0x91, 31}},
        {"priority 0", WritePropertyBody(1, 2, 85, Real(1.0f), -1, 0), {0x71, 9, 0}},
        {"does not decode", Cat({ContextObjectId(0, 1, 2)}), {0x71, 9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ask(15, c.body), c.reply);
    }
    // Only the stored write reaches the host, and it does so twice: once in a plain form that
    // carries the bits of the float, and once with a typed variant.
    EXPECT_THAT(notifications.Take(), ElementsAre(Notification{"plain", 1, 2, FloatBits(21.5f), VT_EMPTY},
                                                  Notification{"ex", 1, 2, FloatBits(21.5f), VT_R4}));
    // The later write of 1.0 with priority 0 went to this same object, so its value also shows
    // that an aborted request stores nothing.
    EXPECT_EQ(GetAnalogPresentValue(kAnalogOutput, 2), 21.5f);
}

TEST_F(WriteServiceTest, WritePropertyMultipleStopsAtTheFirstRefusal) {
    // Binary output 1 and the first value of analog value 3 are written; the second is refused.
    const Bytes body = Cat({WriteAccess(4, 1, {PropertyValue(85, Enumerated(1))}),
                            WriteAccess(2, 3,
                                        {PropertyValue(85, Real(5.0f)), PropertyValue(79, Enumerated(2), 0),
                                         PropertyValue(85, Real(6.0f))})});
    // The error reply names the place of the failure: class and code between 0E and 0F, then
    // object, property and index between 1E and 1F. Property 79 is not an array, so the index 0
    // causes the refusal.
    const Bytes expected = Cat({{0x50, 9, 16, 0x0E, 0x91, 2, 0x91, 50, 0x0F, 0x1E},
                                ContextObjectId(0, 2, 3),
                                ContextUnsigned(1, 79),
                                ContextUnsigned(2, 0),
                                {0x1F}});
    EXPECT_EQ(Ask(16, body), expected);
    EXPECT_EQ(GetBinaryPresentValue(kBinaryOutput, 1), 1u);
    // Neither 0 nor 6.0: the value before the refusal stays written, as nothing is rolled back,
    // and the value after it is not tried.
    EXPECT_EQ(GetAnalogPresentValue(kAnalogValue, 3), 5.0f);
    // The host hears of the two writes that took place, in the order of the request, and of
    // nothing from the refused one onward.
    EXPECT_THAT(notifications.Take(),
                ElementsAre(Notification{"plain", 4, 1, 1, VT_EMPTY}, Notification{"ex", 4, 1, 1, VT_UI1},
                            Notification{"plain", 2, 3, FloatBits(5.0f), VT_EMPTY},
                            Notification{"ex", 2, 3, FloatBits(5.0f), VT_R4}));
}

TEST_F(WriteServiceTest, WritePropertyMultipleReplies) {
    struct Case {
        const char* name;
        Bytes body;
        Bytes reply;
    };
    // A body that is malformed gets a reject (0x60) here, where WriteProperty answers with an
    // abort. Reason 5 is used where something is missing at the end, reason 4 where a different
    // tag was expected. A refused write still gives the error form that points at the object and
    // property.
    const Case cases[] = {
        {"everything written",
         Cat({WriteAccess(1, 0, {PropertyValue(85, Real(3.0f)), PropertyValue(117, Enumerated(62))}),
              WriteAccess(19, 2, {PropertyValue(81, Boolean(true))})}),
         {0x20, 9, 16}},
        {"unknown object", WriteAccess(19, 9, {PropertyValue(85, Unsigned(1))}),
         Cat({{0x50, 9, 16, 0x0E, 0x91, 1, 0x91, 31, 0x0F, 0x1E},
              ContextObjectId(0, 19, 9),
              ContextUnsigned(1, 85),
              {0x1F}})},
        {"too short", Cat({ContextObjectId(0, 1, 0)}), {0x60, 9, 5}},
        {"object not followed by its list",
         Cat({ContextObjectId(0, 1, 0), ContextUnsigned(1, 85)}),
         {0x60, 9, 4}},
        {"value without its tags",
         Cat({ContextObjectId(0, 1, 1), {0x1E}, ContextUnsigned(0, 85), Real(1.0f), {0x1F}}),
         {0x60, 9, 4}},
        {"list without its end",
         Cat({ContextObjectId(0, 1, 1), {0x1E}, PropertyValue(85, Real(1.0f))}),
         {0x60, 9, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ask(16, c.body), c.reply);
    }
    // These three checks belong to the first row. Its writes cover two objects and three
    // properties in a single request, and each one has to be in effect.
    EXPECT_EQ(GetAnalogPresentValue(kAnalogOutput, 0), 3.0f);
    EXPECT_EQ(theApp.Objects().analogOutputs.Slot(0)->units, 62);
    EXPECT_TRUE(theApp.GetOutOfService(kMultiStateValue, 2));
}

TEST_F(WriteServiceTest, AnalogWriteRules) {
    // Each row gives type, property, value, index and expected error, with 0 for an accepted
    // write. An index on the priority array shows that a property the object lacks is reported as
    // unknown for an output, while the input reports that it is not an array.
    const WriteRuleCase cases[] = {
        {kAnalogInput, kPropPresentValue, Real(12.5f), -1, kErrorWriteAccessDenied}, // in service
        {kAnalogInput, kPropCovIncrement, Real(0.0f), -1, 0},
        {kAnalogInput, kPropCovIncrement, Real(-1.0f), -1, kErrorValueOutOfRange},
        {kAnalogOutput, kPropCovIncrement, Unsigned(1), -1, kErrorInvalidDataType},
        {kAnalogValue, kPropCovIncrement, Real(1.0f), -1, kErrorUnknownProperty},
        {kAnalogOutput, kPropPresentValue, Unsigned(1), -1, kErrorValueOutOfRange},
        {kAnalogValue, kPropPresentValue, Unsigned(1), -1, kErrorValueOutOfRange},
        {kAnalogValue, kPropPresentValue, {0x44, 0x00}, -1, kErrorValueOutOfRange}, // does not decode
        {kAnalogOutput, kPropUnits, Enumerated(70000), -1, 0},
        {kAnalogValue, kPropUnits, Unsigned(62), -1, kErrorInvalidDataType},
        {kAnalogInput, kPropOutOfService, Unsigned(1), -1, kErrorInvalidDataType},
        {kAnalogInput, kPropReliability, Enumerated(0), -1, kErrorWriteAccessDenied},
        {kAnalogOutput, kPropReliability, Enumerated(0), -1, kErrorUnknownProperty},
        {kAnalogValue, kPropObjectType, Enumerated(2), -1, kErrorWriteAccessDenied},
        {kAnalogOutput, kPropDescription, Text("x"), -1, kErrorWriteAccessDenied},
        {kAnalogOutput, kPropPriorityArray, Real(1.0f), 1, kErrorUnknownProperty},
        {kAnalogInput, kPropPriorityArray, Real(1.0f), 1, kErrorPropertyIsNotAnArray},
        {kAnalogOutput, kPropStatusFlags, Real(1.0f), 0, kErrorPropertyIsNotAnArray},
        {kAnalogValue, kPropStateText, Text("x"), -1, kErrorUnknownProperty},
    };
    ExpectWriteRules(cases);
    // Units are kept in 16 bits, so the accepted 70000 reads back as 70000 - 65536 = 4464.
    EXPECT_EQ(ReadOf(kAnalogOutput, 1, kPropUnits).octets, Enumerated(4464));

    // An analog input takes a client's value only while out of service, and never tells the host.
    ASSERT_TRUE(WriteOf(kAnalogInput, 1, kPropOutOfService, Boolean(true)).ok);
    // A wrong data type gives this error for an input, whereas outputs and values in the table
    // above report a value out of range for the same octets.
    EXPECT_EQ(WriteOf(kAnalogInput, 1, kPropPresentValue, Unsigned(1)).errorCode, kErrorInvalidDataType);
    ASSERT_TRUE(WriteOf(kAnalogInput, 1, kPropPresentValue, Real(12.5f)).ok);
    EXPECT_EQ(GetAnalogPresentValue(kAnalogInput, 1), 12.5f);
    EXPECT_TRUE(AnalogCovChanged(kAnalogInput, 1));
    // 82 04 10 is a bit string with four unused bits in which only the fourth flag,
    // out-of-service, is set.
    EXPECT_EQ(ReadOf(kAnalogInput, 1, kPropStatusFlags).octets, Join({{0x82, 0x04, 0x10}}));
    EXPECT_THAT(notifications.Take(), IsEmpty());
}

TEST_F(WriteServiceTest, ZeroCovIncrementFlagsEveryStore) {
    ASSERT_TRUE(WriteOf(kAnalogOutput, 3, kPropCovIncrement, Real(0.0f)).ok);
    auto* record = theApp.Objects().analogOutputs.Slot(3);
    // Cleared by hand, because an earlier store may have left it set; after this only the next
    // write can raise it.
    record->covChanged = false;
    // Writes the value the object already has. With a positive increment such a store would be no
    // change; with 0 it has to count as one.
    ASSERT_TRUE(WriteOf(kAnalogOutput, 3, kPropPresentValue, Real(0.0f), -1, 1).ok);
    EXPECT_TRUE(record->covChanged) << "the same value is a change with a zero increment";
}

TEST_F(WriteServiceTest, DeviceWriteRules) {
    // Gives another object a name, so that the device can be refused the same one: names have to
    // be unique within a device.
    theApp.Objects().analogInputs.SetObjectName(2, "Supply Air");
    SetDeviceNameText("Plant Room");
    InitDeviceObject(); // the object list and the device name
    // Remembered because the test changes the instance later and has to put the old one back at
    // its end.
    const uint32_t device = DeviceInstance();
    struct Case {
        uint32_t property;
        Octets value;
        int32_t index;
        uint32_t errorClass;
        // The error class is compared only when this is not 0.
        uint32_t error; // 0: accepted
    };
    const auto objectId = [](uint16_t type, uint32_t instance) {
        return Encoded([&](OutBuffer o) { return EncodeApplicationObjectId(o, ObjectId{type, instance}); });
    };
    // The rows run in order against one device, and accepted values are read back after the loop.
    // The lengths stand on both sides of the limit: a model name of 32 characters fits and 33 do
    // not, and text that is too long is reported under the resources class instead of the property
    // class.
    const Case cases[] = {
        {kPropObjectIdentifier, objectId(2, 5), -1, kErrorClassProperty, kErrorValueOutOfRange},
        // An identifier of five octets would carry an instance above 4194303; it does not decode.
        {kPropObjectIdentifier,
         {0xC5, 0x05, 0x02, 0x40, 0x00, 0x00, 0x00},
         -1,
         kErrorClassProperty,
         kErrorValueOutOfRange},
        {kPropObjectIdentifier, Unsigned(5), -1, kErrorClassProperty, kErrorInvalidDataType},
        // 4194303 is reserved: it addresses "this device" in requests.
        {kPropObjectIdentifier, objectId(8, 4194303), -1, kErrorClassProperty, kErrorValueOutOfRange},
        {kPropObjectName, Text("Supply Air"), -1, kErrorClassProperty, kErrorDuplicateName},
        {kPropObjectName, Text(""), -1, kErrorClassProperty, kErrorValueOutOfRange},
        {kPropObjectName, Text("tab\there"), -1, kErrorClassProperty, kErrorValueOutOfRange},
        {kPropObjectName, Text("x", kCharacterSetUcs2), -1, kErrorClassProperty,
         kErrorCharacterSetNotSupported},
        {kPropSystemStatus, Enumerated(2), -1, kErrorClassProperty, kErrorOptionalFunctionalityNotSupported},
        {kPropSystemStatus, Enumerated(7), -1, kErrorClassProperty, kErrorValueOutOfRange},
        {kPropSystemStatus, Enumerated(4), -1, 0, 0},
        {kPropModelName, Text(std::string(33, 'm')), -1, kErrorClassResources, kErrorNoSpaceToWriteProperty},
        {kPropModelName, Text(std::string(32, 'm')), -1, 0, 0},
        {kPropModelName, Text("m", kCharacterSetUcs2), -1, kErrorClassProperty,
         kErrorCharacterSetNotSupported},
        {kPropLocation, Text(""), -1, 0, 0},
        {kPropDescription, Text(std::string(65, 'd')), -1, kErrorClassResources,
         kErrorNoSpaceToWriteProperty},
        {kPropDescription, Text("Boiler house"), 1, kErrorClassProperty, kErrorPropertyIsNotAnArray},
        {kPropApduTimeout, Unsigned(3000), -1, 0, 0},
        {kPropNumberOfApduRetries, Enumerated(2), -1, kErrorClassProperty, kErrorInvalidDataType},
        {kPropVendorIdentifier, Unsigned(0x10005), -1, 0, 0},
        {kPropMaxSegmentsAccepted, Unsigned(0), -1, kErrorClassProperty, kErrorUnknownProperty},
        {63, Unsigned(1), -1, kErrorClassProperty, kErrorWriteAccessDenied}, // max-info-frames
        {kPropObjectList, objectId(8, 1), 1, kErrorClassProperty, kErrorWriteAccessDenied},
        {kPropDatabaseRevision, Unsigned(0), -1, kErrorClassProperty, kErrorWriteAccessDenied},
    };
    // Taken after the device object is set up, so only the writes of this test can move it away
    // from this value.
    const uint32_t revision = DatabaseRevision();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "property " << c.property);
        const WriteResult r = WriteOf(kDevice, device, c.property, c.value, c.index);
        EXPECT_EQ(r.ok, c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(r.errorClass, c.errorClass);
            EXPECT_EQ(r.errorCode, c.error);
        }
    }
    EXPECT_EQ(DatabaseRevision(), revision) << "no refused write and no other setting raises the revision";
    EXPECT_EQ(ReadOf(kDevice, device, kPropSystemStatus).octets, Enumerated(4));
    EXPECT_EQ(ReadOf(kDevice, device, kPropModelName).octets, Text(std::string(32, 'm')));
    EXPECT_EQ(ReadOf(kDevice, device, kPropLocation).octets, Text(""));
    EXPECT_EQ(ReadOf(kDevice, device, kPropApduTimeout).octets, Unsigned(3000));
    // 0x10005 was accepted, but the identifier has 16 bits, so 5 is what remains.
    EXPECT_EQ(ReadOf(kDevice, device, kPropVendorIdentifier).octets, Unsigned(5));
    EXPECT_THAT(notifications.Take(), IsEmpty());

    // The current name again changes nothing; a new one raises the revision.
    EXPECT_TRUE(WriteOf(kDevice, device, kPropObjectName, Text("Plant Room")).ok);
    EXPECT_EQ(DatabaseRevision(), revision);
    EXPECT_TRUE(WriteOf(kDevice, device, kPropObjectName, Text("Boiler House")).ok);
    // Exactly one step for one new name; the write of the unchanged name just before did not
    // count.
    EXPECT_EQ(DatabaseRevision(), revision + 1);
    EXPECT_EQ(ReadOf(kDevice, device, kPropObjectName).octets, Text("Boiler House"));

    // A new device instance is announced to the host with the old instance, then stored.
    EXPECT_TRUE(WriteOf(kDevice, device, kPropObjectIdentifier, objectId(8, 1234)).ok);
    EXPECT_EQ(DeviceInstance(), 1234u);
    // A change of the instance counts as a change of the database as well, the second one after
    // the new name.
    EXPECT_EQ(DatabaseRevision(), revision + 2);
    EXPECT_THAT(notifications.Take(),
                ElementsAre(Notification{"plain", 8, static_cast<int>(device), 1234, VT_EMPTY},
                            Notification{"ex", 8, static_cast<int>(device), 1234, VT_UI4}));
    // These settings do not belong to the fixture and would outlive it: a later test in the same
    // process would find the vendor 5 and the instance 1234.
    SetApduTimeout(6000);
    SetVendorIdentifier(kDefaultVendorIdentifier);
    SetDeviceInstance(device);
}

// The vendor identifier is the deployment's setting; without a usable one the device reports the
// placeholder 65535, a number assigned to no maker.
TEST(DeviceSettings, VendorIdentifierSetting) {
    EXPECT_EQ(kDefaultVendorIdentifier, 65535);
    // The text has to be a decimal number as a whole: a sign, a leading space or a trailing letter
    // makes it unusable, and so does anything above 16 bits, such as 65536. "0" is a usable number
    // and is not replaced by the placeholder.
    const struct {
        const char* text;
        uint16_t vendor;
    } cases[] = {{nullptr, 65535}, {"", 65535},   {"0", 0},       {"1234", 1234}, {"65535", 65535},
                 {"65536", 65535}, {"-1", 65535}, {"12a", 65535}, {" 12", 65535}, {"99999999999", 65535}};
    for (const auto& c : cases)
        EXPECT_EQ(VendorIdentifierSetting(c.text), c.vendor) << (c.text ? c.text : "(none)");
}

TEST(HostExports, ValuesOutOfServiceAndDeviceName) {
    theApp.SetObjectSize(kAnalogValue, 2);
    theApp.SetObjectSize(kBinaryValue, 2);

    // The type tag of a variant decides which member is read, so the two have to be set together.
    // The same variant is used again for each conversion below.
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = 3;
    EXPECT_EQ(IP_SetBACnetValueEx(OBJECT_ANALOG_VALUE, 1, v), 1);
    // The integer 3 was converted to the real type of the object before it was stored.
    EXPECT_EQ(GetAnalogPresentValue(kAnalogValue, 1), 3.0f);
    v.vt = VT_NULL; // does not convert: nothing is stored
    IP_SetBACnetValueEx(OBJECT_ANALOG_VALUE, 1, v);
    EXPECT_EQ(GetAnalogPresentValue(kAnalogValue, 1), 3.0f);
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, yet the binary value reads back as 1: the conversion goes by true or
    // false and not by the number.
    v.boolVal = VARIANT_TRUE;
    IP_SetBACnetValueEx(OBJECT_BINARY_VALUE, 1, v);
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_BINARY_VALUE, 1), 1);

    VARIANT out{};
    // Filled with a foreign type and a value of all one bits, so the checks that follow can only
    // pass if the call sets both the type and the member.
    out.vt = VT_I8;
    out.llVal = -1;
    ASSERT_EQ(IP_GetBACnetValueEx(OBJECT_BINARY_VALUE, 1, &out), 1);
    EXPECT_EQ(out.vt, VT_UI1);
    EXPECT_EQ(out.bVal, 1);
    ASSERT_EQ(IP_GetBACnetValueEx(OBJECT_ANALOG_VALUE, 1, &out), 1);
    EXPECT_EQ(out.vt, VT_R4);
    EXPECT_EQ(out.fltVal, 3.0f);
    ASSERT_EQ(IP_GetBACnetValueEx(OBJECT_TREND_LOG, 0, &out), 1);
    // A trend log has no present value, but the call still succeeds. The caller has to look at the
    // type before using a member, and the R4 of the previous call must not remain.
    EXPECT_EQ(out.vt, VT_EMPTY);
    // A null target is reported with 0 and nothing is written.
    EXPECT_EQ(IP_GetBACnetValueEx(OBJECT_ANALOG_VALUE, 1, nullptr), 0);

    // Object types this call does not handle report 1. An instance past the two slots of a known
    // type reports 0 instead, so a 0 does not prove that the object exists.
    EXPECT_EQ(IP_GetOutOfService(OBJECT_TREND_LOG, 0), 1);
    EXPECT_EQ(IP_GetOutOfService(99, 0), 1);
    EXPECT_EQ(IP_GetOutOfService(OBJECT_ANALOG_VALUE, 5), 0);
    EXPECT_EQ(IP_SetOutOfService(OBJECT_ANALOG_VALUE, 1, 7), 1);
    // The 7 that was passed in reads back as 1: any value other than 0 would be a plain yes.
    EXPECT_EQ(IP_GetOutOfService(OBJECT_ANALOG_VALUE, 1), 1);
    EXPECT_EQ(IP_ResetBACnetValue(), 1);

    // 32 characters is the longest name that is kept whole.
    const std::string exact(32, 'd');
    EXPECT_EQ(IP_SetDeviceName(exact.c_str()), 1);
    EXPECT_EQ(DeviceNameText(), exact);
    const std::string longer(4000, 'e');
    // A longer name is cut to 32 characters and the call still returns 1, so the host is not told
    // about the loss.
    EXPECT_EQ(IP_SetDeviceName(longer.c_str()), 1);
    EXPECT_EQ(DeviceNameText(), std::string(32, 'e'));
    EXPECT_EQ(IP_SetDeviceName(nullptr), 0);
    // The refused null leaves the previous name in place.
    EXPECT_EQ(DeviceNameText(), std::string(32, 'e'));
}

} // namespace
