// Binary inputs, outputs and values through the read and write dispatch and the host functions:
// values, polarity, texts, refused writes with their error codes, change-of-value flags and the
// host's write callbacks.
#include "binary_objects.h"
#include "tessovane.h"
#include "test_write_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tessovane;
using namespace tessovane::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Exercises the binary object tables from two sides: clients come in through ReadOf and WriteOf,
// the host through the IP_ functions, and what one side stores is checked through the other,
// through the change flag or through the recorded host callbacks. The fixture binds the slots
// before each test, and the expected defaults, such as a present value of 0, are the starting
// point of the later steps. Within a test the order of writes matters, because flags and stored
// values carry over from one step to the next. Valid instances are 0 to 9, so kSlots itself is the
// first one outside the table.
constexpr uint32_t kSlots = 10;

class BinaryTest : public ::testing::Test {
protected:
    void SetUp() override { BindAllSlots({kBinaryInput, kBinaryOutput, kBinaryValue}, kSlots, 100, 1); }

    // Constructed with the fixture, so it exists before SetUp binds the slots and lasts until the
    // test is over.
    NotificationRecorder notifications;
};

TEST_F(BinaryTest, NewObjectsReadTheirDefaults) {
    struct Case {
        uint32_t type;
        uint32_t property;
        Octets value; // empty: unknown-property
    };
    const Case cases[] = {
        {kBinaryInput, kPropPresentValue, Enumerated(0)},
        {kBinaryInput, kPropActiveText, Text("On")},
        {kBinaryInput, kPropInactiveText, Text("Off")},
        {kBinaryInput, kPropPolarity, Enumerated(0)},
        {kBinaryInput, kPropObjectType, Enumerated(3)},
        {kBinaryInput, kPropObjectName, Text("BI4")},
        {kBinaryOutput, kPropPresentValue, Enumerated(0)},
        {kBinaryOutput, kPropPolarity, Enumerated(0)},
        {kBinaryOutput, kPropActiveText, Text("On")},
        {kBinaryOutput, kPropDescription, Text("BO4")},
        {kBinaryValue, kPropPresentValue, Enumerated(0)},
        {kBinaryValue, kPropInactiveText, Text("Off")},
        {kBinaryValue, kPropObjectType, Enumerated(5)},
        {kBinaryValue, kPropPolarity, {}},
        {kBinaryInput, kPropReliability, {}},
        {kBinaryOutput, kPropPriorityArray, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " property " << c.property);
        // Instance 4 is the reason the expected names and the output's description end in 4.
        const ReadResult r = ReadOf(c.type, 4, c.property);
        // An empty vector can stand for an expected error because an encoded value has at least
        // its tag octet, even when the text in it is empty.
        if (c.value.empty()) {
            EXPECT_EQ(r.result, kReadError);
            EXPECT_EQ(r.errorClass, kErrorClassProperty);
            EXPECT_EQ(r.errorCode, kErrorUnknownProperty);
        } else {
            EXPECT_EQ(r.octets, c.value);
        }
    }
}

TEST_F(BinaryTest, PropertyListsOfTheThreeTypes) {
    // Copies a list up to its end marker. A null pointer gives an empty vector, so an absent list
    // and one holding only the marker compare alike.
    const auto list = [](const int32_t* p) {
        std::vector<int32_t> out;
        for (; p && *p != kPropertyListEnd; ++p)
            out.push_back(*p);
        return out;
    };
    for (uint32_t type : {kBinaryInput, kBinaryOutput, kBinaryValue}) {
        SCOPED_TRACE(type);
        // Starts as null pointers, so a list that is not filled in counts as empty instead of
        // being read through a wild pointer.
        const int32_t* lists[3] = {};
        PropertyListsOf(type, &lists[0], &lists[1], &lists[2]);
        std::vector<int32_t> required = {75, 77, 79, 85, 111, 36, 81};
        // The vectors are compared in order, so polarity must also come last in the list of inputs
        // and outputs.
        if (type != kBinaryValue)
            required.push_back(84); // polarity
        EXPECT_EQ(list(lists[0]), required);
        EXPECT_THAT(list(lists[1]), ElementsAre(28, 4, 46));
        EXPECT_THAT(list(lists[2]), IsEmpty());
        // Every listed property reads.
        for (int32_t property : required)
            EXPECT_GT(ReadOf(type, 0, static_cast<uint32_t>(property)).result, 0) << property;
    }
}

TEST_F(BinaryTest, ArrayIndexOnAPlainPropertyIsRefused) {
    // Index 0 counts as an index that was given; the absence of one is written as -1 in the write
    // tests.
    const ReadResult r = ReadOf(kBinaryOutput, 1, kPropPresentValue, 0);
    EXPECT_EQ(r.result, kReadError);
    EXPECT_EQ(r.errorCode, kErrorPropertyIsNotAnArray);
    // Instance 99 lies beyond the last slot, 9, so the object is refused although the property
    // exists for its type.
    EXPECT_EQ(ReadOf(kBinaryValue, 99, kPropPresentValue).errorCode, kErrorUnknownObject);
}

TEST_F(BinaryTest, PolarityFlipsWhatIsReadWithoutFlaggingAChange) {
    ASSERT_TRUE(WriteOf(kBinaryInput, 2, kPropPolarity, Enumerated(1)).ok);
    // The stored value is still the default 0; reversed polarity turns it into 1 on the way out.
    EXPECT_EQ(ReadOf(kBinaryInput, 2, kPropPresentValue).octets, Enumerated(1));
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_BINARY_INPUT, 2), 1);
    // The flag follows the stored value, which the polarity write left at 0, and not the value
    // that clients now see.
    EXPECT_FALSE(BinaryCovChanged(kBinaryInput, 2));

    // The host sets what is read; it is stored inverted, which is a change of the stored value.
    IP_SetBACnetValue(OBJECT_BINARY_INPUT, 2, 0);
    EXPECT_EQ(ReadOf(kBinaryInput, 2, kPropPresentValue).octets, Enumerated(0));
    // Both read paths undo the inversion and give 0, so only the slot itself can show the stored
    // 1.
    EXPECT_EQ(theApp.Objects().binaryInputs.Slot(2)->storedValue, 1u);
    EXPECT_TRUE(BinaryCovChanged(kBinaryInput, 2));

    // A client's write goes through the polarity as well.
    BinaryCovClear(kBinaryInput, 2);
    // The client's 1 is stored as 0, which differs from the 1 stored before, so the flag is raised
    // again.
    ASSERT_TRUE(WriteOf(kBinaryInput, 2, kPropPresentValue, Enumerated(1)).ok);
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_BINARY_INPUT, 2), 1);
    EXPECT_TRUE(BinaryCovChanged(kBinaryInput, 2));
    BinaryCovClear(kBinaryInput, 2);
    // This 1 is stored as 0 once more, equal to what is there, so the write succeeds without
    // raising the flag.
    ASSERT_TRUE(WriteOf(kBinaryInput, 2, kPropPresentValue, Enumerated(1)).ok);
    EXPECT_FALSE(BinaryCovChanged(kBinaryInput, 2)) << "the same value again is no change";
    EXPECT_THAT(notifications.Take(), IsEmpty()) << "inputs never tell the host";
}

TEST_F(BinaryTest, WritesAreAcceptedOrRefusedByTheTypesTable) {
    const Octets invalid = {0x91}; // an enumerated whose content is missing
    // After the type and property come the octets to write, the array index with -1 for none, and
    // the expected error code with 0 for an accepted write. The same mistake can give different
    // codes for different types, so a row for one type says nothing about the others.
    const WriteRuleCase cases[] = {
        // present value: enumerated 0 or 1; the wrong tag is invalid for an input, out of range otherwise
        {kBinaryInput, kPropPresentValue, Enumerated(1), -1, 0},
        {kBinaryInput, kPropPresentValue, Enumerated(2), -1, kErrorValueOutOfRange},
        {kBinaryInput, kPropPresentValue, Unsigned(1), -1, kErrorInvalidDataType},
        {kBinaryOutput, kPropPresentValue, Enumerated(1), -1, 0},
        {kBinaryOutput, kPropPresentValue, Enumerated(2), -1, kErrorValueOutOfRange},
        {kBinaryOutput, kPropPresentValue, Unsigned(1), -1, kErrorValueOutOfRange},
        {kBinaryValue, kPropPresentValue, Enumerated(0), -1, 0},
        {kBinaryValue, kPropPresentValue, Unsigned(1), -1, kErrorValueOutOfRange},
        {kBinaryValue, kPropPresentValue, invalid, -1, kErrorValueOutOfRange},
        // polarity
        {kBinaryInput, kPropPolarity, Enumerated(2), -1, kErrorValueOutOfRange},
        {kBinaryInput, kPropPolarity, Unsigned(1), -1, kErrorInvalidDataType},
        {kBinaryOutput, kPropPolarity, Enumerated(1), -1, kErrorWriteAccessDenied},
        {kBinaryValue, kPropPolarity, Enumerated(1), -1, kErrorUnknownProperty},
        // out-of-service
        {kBinaryInput, kPropOutOfService, Boolean(true), -1, 0},
        {kBinaryOutput, kPropOutOfService, Unsigned(1), -1, kErrorInvalidDataType},
        {kBinaryValue, kPropOutOfService, Boolean(true), -1, 0},
        // texts, description, reliability, priority array
        {kBinaryInput, kPropDescription, Text("x"), -1, kErrorWriteAccessDenied},
        {kBinaryOutput, kPropDescription, Text("x"), -1, kErrorUnknownProperty},
        {kBinaryValue, kPropDescription, Text("x"), -1, kErrorWriteAccessDenied},
        {kBinaryInput, kPropActiveText, Text("x"), -1, kErrorUnknownProperty},
        {kBinaryOutput, kPropInactiveText, Text("x"), -1, kErrorWriteAccessDenied},
        {kBinaryValue, kPropActiveText, Text("x"), -1, kErrorUnknownProperty},
        {kBinaryOutput, kPropReliability, Enumerated(0), -1, kErrorWriteAccessDenied},
        {kBinaryValue, kPropReliability, Enumerated(0), -1, kErrorUnknownProperty},
        {kBinaryValue, kPropPriorityArray, Enumerated(0), -1, kErrorWriteAccessDenied},
        {kBinaryValue, kPropRelinquishDefault, Enumerated(0), -1, kErrorWriteAccessDenied},
        {kBinaryOutput, kPropPriorityArray, Enumerated(0), 1, kErrorUnknownProperty},
        {kBinaryInput, kPropPriorityArray, Enumerated(0), 1, kErrorPropertyIsNotAnArray},
        {kBinaryOutput, kPropPresentValue, Enumerated(1), 1, kErrorPropertyIsNotAnArray},
        // read-only everywhere, and unknown
        {kBinaryOutput, kPropObjectType, Enumerated(4), -1, kErrorWriteAccessDenied},
        {kBinaryInput, kPropObjectName, Text("x"), -1, kErrorWriteAccessDenied},
        {kBinaryValue, kPropStatusFlags, Enumerated(0), -1, kErrorWriteAccessDenied},
        {kBinaryValue, kPropUnits, Enumerated(0), -1, kErrorUnknownProperty},
    };
    ExpectWriteRules(cases);
    // The rows carry no instance, so the unknown object is checked here, with a value that an
    // existing slot accepts.
    EXPECT_EQ(WriteOf(kBinaryValue, kSlots, kPropPresentValue, Enumerated(1)).errorCode, kErrorUnknownObject);
}

TEST_F(BinaryTest, StoredWritesOfOutputsAndValuesTellTheHostInOrder) {
    ASSERT_TRUE(WriteOf(kBinaryOutput, 7, kPropPresentValue, Enumerated(1), -1, 1).ok);
    // The value already is 0 by default, yet the host is told: an output or value reports a stored
    // write, not only a change.
    ASSERT_TRUE(WriteOf(kBinaryValue, 3, kPropPresentValue, Enumerated(0)).ok);
    // A refused write must leave no trace in the recorded callbacks.
    ASSERT_FALSE(WriteOf(kBinaryValue, 3, kPropPresentValue, Enumerated(2)).ok);
    // Out-of-service is stored without telling the host, unlike a present value.
    ASSERT_TRUE(WriteOf(kBinaryOutput, 7, kPropOutOfService, Boolean(true)).ok);
    ASSERT_TRUE(WriteOf(kBinaryInput, 7, kPropPresentValue, Enumerated(1)).ok);
    // The match is exact in count and order, so it also proves the silence of the refused write,
    // the out-of-service write and the input. Each reported write gives the plain callback first
    // and then the extended one, whose value type is VT_UI1.
    EXPECT_THAT(notifications.Take(),
                ElementsAre(Notification{"plain", 4, 7, 1, VT_EMPTY}, Notification{"ex", 4, 7, 1, VT_UI1},
                            Notification{"plain", 5, 3, 0, VT_EMPTY}, Notification{"ex", 5, 3, 0, VT_UI1}));
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_BINARY_OUTPUT, 7), 1);
}

TEST_F(BinaryTest, ChangeOfValueFlags) {
    // A binary output flags a client's value change, and the host's out-of-service, not the client's.
    ASSERT_TRUE(WriteOf(kBinaryOutput, 1, kPropPresentValue, Enumerated(0)).ok);
    // Writing 0 over the default 0 is accepted but changes nothing, so the flag stays down.
    EXPECT_FALSE(BinaryCovChanged(kBinaryOutput, 1));
    ASSERT_TRUE(WriteOf(kBinaryOutput, 1, kPropPresentValue, Enumerated(1)).ok);
    EXPECT_TRUE(BinaryCovChanged(kBinaryOutput, 1));
    // Clears the flag of the value change so that the next check sees only the effect of
    // out-of-service.
    BinaryCovClear(kBinaryOutput, 1);
    ASSERT_TRUE(WriteOf(kBinaryOutput, 1, kPropOutOfService, Boolean(true)).ok);
    EXPECT_FALSE(BinaryCovChanged(kBinaryOutput, 1));
    // Slot 2 has not been written in this test, so its flag can only come from this host call.
    IP_SetOutOfService(OBJECT_BINARY_OUTPUT, 2, 1);
    EXPECT_TRUE(BinaryCovChanged(kBinaryOutput, 2));
    // The octets are the bit string tag with two octets of content, four unused bits, and 0x10,
    // which sets the fourth of the four flags, out-of-service.
    EXPECT_EQ(ReadOf(kBinaryOutput, 2, kPropStatusFlags).octets, Join({{0x82, 0x04, 0x10}}));

    // A binary input flags a client's out-of-service change.
    ASSERT_TRUE(WriteOf(kBinaryInput, 1, kPropOutOfService, Boolean(true)).ok);
    EXPECT_TRUE(BinaryCovChanged(kBinaryInput, 1));
    EXPECT_FALSE(BinaryCovChanged(kBinaryValue, 1)) << "binary values report no change";
}

TEST_F(BinaryTest, HostTextsAndValues) {
    EXPECT_EQ(IP_SetBinaryActiveText(OBJECT_BINARY_VALUE, 2, "Running"), 1);
    // An empty text is a valid value and is stored, unlike the null pointer refused further down.
    EXPECT_EQ(IP_SetBinaryInactiveText(OBJECT_BINARY_VALUE, 2, ""), 1);
    EXPECT_EQ(ReadOf(kBinaryValue, 2, kPropActiveText).octets, Text("Running"));
    EXPECT_EQ(ReadOf(kBinaryValue, 2, kPropInactiveText).octets, Text("")) << "an empty text has no default";

    // The whole instance addresses the slot: 65538 is outside the table, not slot 2.
    EXPECT_EQ(IP_SetBinaryActiveText(OBJECT_BINARY_VALUE, 65538, "Wrong"), 0);
    // 65538 is 65536 + 2, so an instance cut to 16 bits would have overwritten this text.
    EXPECT_EQ(GetBinaryActiveText(kBinaryValue, 2), "Running");
    // The object type is treated the other way round from the instance: its upper bits are
    // ignored, so this call reaches slot 2 of the binary values.
    EXPECT_EQ(IP_SetBinaryActiveText(0x10000 | OBJECT_BINARY_VALUE, 2, "Upper bits"), 1);
    EXPECT_EQ(GetBinaryActiveText(kBinaryValue, 2), "Upper bits");
    EXPECT_EQ(IP_SetBinaryActiveText(OBJECT_MULTI_STATE_INPUT, 2, "x"), 0);
    EXPECT_EQ(IP_SetBinaryInactiveText(OBJECT_BINARY_INPUT, 2, nullptr), 0);
    // The refused null pointer left the default text in place.
    EXPECT_EQ(GetBinaryInactiveText(kBinaryInput, 2), "Off");

    // Any nonzero host value is active; outside the table reads 0.
    IP_SetBACnetValue(OBJECT_BINARY_VALUE, 4, -7);
    // The host's -7 is reduced to 1, so the host does not get back the number it passed in.
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_BINARY_VALUE, 4), 1);
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_BINARY_VALUE, kSlots), 0);
    // Outside the table the answer depends on the type, 1 for an output and 0 for an input, so it
    // cannot tell a caller whether the object exists.
    EXPECT_EQ(IP_GetOutOfService(OBJECT_BINARY_OUTPUT, kSlots), 1);
    EXPECT_EQ(IP_GetOutOfService(OBJECT_BINARY_INPUT, kSlots), 0);
}

} // namespace
