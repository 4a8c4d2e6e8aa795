// Multi-state inputs, outputs and values through the read and write dispatch and the host functions:
// state numbers, numbers of states, state texts (single, whole array, limits), names, refused writes
// and the host's write callbacks.
#include "multistate_objects.h"
#include "tessovane.h"
#include "test_write_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace tessovane;
using namespace tessovane::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Each table gets instances 0 to 7, so kSlots itself is the first instance outside the table, and
// the tests use it as such.
constexpr uint32_t kSlots = 8;

// The recorder is a member, so it exists before SetUp runs and lives until the test is over.
// Take() gives a test the callbacks recorded so far, and an empty result is how a test proves that
// an action stayed silent towards the host.
class MultiStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        BindAllSlots({kMultiStateInput, kMultiStateOutput, kMultiStateValue}, kSlots, 1);
    }

    // Gives the object three states named after their numbers.
    static void ThreeStates(uint32_t type, int instance) {
        // The count has to come first: a text for a state above the number of states is refused,
        // so on a new object with one state the texts for 2 and 3 would fail. An ASSERT in this
        // helper ends only the helper, and the calling test runs on with the failure recorded.
        ASSERT_EQ(IP_SetMultistateMaxStates(static_cast<int>(type), instance, 3), 1);
        for (int state = 1; state <= 3; ++state)
            ASSERT_EQ(IP_SetMultiStateText(static_cast<int>(type), instance, state,
                                           ("state " + std::to_string(state)).c_str()),
                      1);
    }

    NotificationRecorder notifications;
};

TEST_F(MultiStateTest, NewObjectsHaveOneEmptyState) {
    for (uint32_t type : {kMultiStateInput, kMultiStateOutput, kMultiStateValue}) {
        SCOPED_TRACE(type);
        // State numbers start at 1, so a new object's present value is 1 and not 0, which would
        // lie outside its single state.
        EXPECT_EQ(ReadOf(type, 2, kPropPresentValue).octets, Unsigned(1));
        EXPECT_EQ(ReadOf(type, 2, kPropNumberOfStates).octets, Unsigned(1));
        // Index 1 is the first text and index 0 the number of elements, so the empty text still
        // counts as one element.
        EXPECT_EQ(ReadOf(type, 2, kPropStateText, 1).octets, Text(""));
        EXPECT_EQ(ReadOf(type, 2, kPropStateText, 0).octets, Unsigned(1));
        EXPECT_EQ(ReadOf(type, 2, kPropObjectType).octets, Enumerated(type));
        EXPECT_EQ(ReadOf(type, 2, kPropUnits).errorCode, kErrorUnknownProperty);
        // An index on a property that is no array is an error of its own, even for index 1.
        EXPECT_EQ(ReadOf(type, 2, kPropPresentValue, 1).errorCode, kErrorPropertyIsNotAnArray);
    }
    // The default description ends in the instance number: instance 5 gives MSV5.
    EXPECT_EQ(ReadOf(kMultiStateValue, 5, kPropDescription).octets, Text("MSV5"));
}

TEST_F(MultiStateTest, EveryListedPropertyReads) {
    for (uint32_t type : {kMultiStateInput, kMultiStateOutput, kMultiStateValue}) {
        const int32_t* lists[3] = {};
        PropertyListsOf(type, &lists[0], &lists[1], &lists[2]);
        std::vector<int32_t> all;
        // A list pointer may stay null, which the loop skips. A list that is present is read up to
        // its kPropertyListEnd mark, so a list without the mark would be overrun.
        for (const int32_t* list : lists)
            for (const int32_t* p = list; p && *p != kPropertyListEnd; ++p)
                all.push_back(*p);
        // ElementsAre also compares the order, so this fixes the joined sequence of the three
        // lists, the same for all three types. Where one list ends and the next begins is not
        // checked.
        EXPECT_THAT(all, ElementsAre(75, 77, 79, 85, 111, 36, 81, 74, 28, 110)) << type;
        // A property that is listed but that the read dispatch does not handle for the type fails
        // here.
        for (int32_t property : all)
            EXPECT_GT(ReadOf(type, 0, static_cast<uint32_t>(property)).result, 0) << type << " " << property;
    }
}

TEST_F(MultiStateTest, HostSetsStatesAndTexts) {
    EXPECT_EQ(IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_INPUT, 1, 0), 1);
    EXPECT_EQ(GetNumberOfStates(kMultiStateInput, 1), 1u) << "0 counts as 1";
    // The alias constant reaches the same table as OBJECT_MULTI_STATE_INPUT: the count set through
    // it is read back under kMultiStateInput.
    EXPECT_EQ(IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_INPUT_ALIAS, 1, 3), 1);
    EXPECT_EQ(GetNumberOfStates(kMultiStateInput, 1), 3u);
    // States added by raising the count start with an empty text.
    EXPECT_EQ(GetStateText(kMultiStateInput, 1, 3), "");
    EXPECT_EQ(IP_SetMultiStateText(OBJECT_MULTI_STATE_INPUT, 1, 3, "High"), 1);
    // With three states only texts 1 to 3 can be set. State 4, state 0, a null text, a type
    // without states and an instance outside the table are each refused with 0.
    EXPECT_EQ(IP_SetMultiStateText(OBJECT_MULTI_STATE_INPUT, 1, 4, "x"), 0);
    EXPECT_EQ(IP_SetMultiStateText(OBJECT_MULTI_STATE_INPUT, 1, 0, "x"), 0);
    EXPECT_EQ(IP_SetMultiStateText(OBJECT_MULTI_STATE_INPUT, 1, 2, nullptr), 0);
    EXPECT_EQ(IP_SetMultiStateText(OBJECT_BINARY_INPUT, 1, 1, "x"), 0);
    EXPECT_EQ(IP_SetMultistateMaxStates(OBJECT_ANALOG_VALUE, 1, 3), 0);
    EXPECT_EQ(IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_INPUT, kSlots, 3), 0);
    // A whole-array read is the encoded elements one after another, with no count in front. The
    // refused calls above have left no trace in it.
    EXPECT_EQ(ReadOf(kMultiStateInput, 1, kPropStateText).octets, Join({Text(""), Text(""), Text("High")}));

    // Values outside 1 .. number of states are ignored.
    IP_SetBACnetValue(OBJECT_MULTI_STATE_INPUT, 1, 3);
    IP_SetBACnetValue(OBJECT_MULTI_STATE_INPUT, 1, 0);
    IP_SetBACnetValue(OBJECT_MULTI_STATE_INPUT, 1, 4);
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_MULTI_STATE_INPUT_ALIAS, 1), 3);
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_MULTI_STATE_OUTPUT, kSlots), 1) << "outside the table reads 1";
}

// The present value belongs to the host: lowering the number of states below it must not move it, or
// host and library would disagree without the host being told.
TEST_F(MultiStateTest, LoweringTheNumberOfStatesLeavesThePresentValue) {
    ThreeStates(kMultiStateValue, 4);
    // State 3 is valid here because the count is still 3; the next line lowers the count to 2
    // beneath it.
    IP_SetBACnetValue(OBJECT_MULTI_STATE_VALUE, 4, 3);
    ASSERT_EQ(IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_VALUE, 4, 2), 1);
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_MULTI_STATE_VALUE, 4), 3);
    // A present value may therefore lie above the number of states, here 3 of 2. Code that looks
    // up a text by present value can't rely on the value being within the count.
    EXPECT_EQ(ReadOf(kMultiStateValue, 4, kPropPresentValue).octets, Unsigned(3));
    EXPECT_EQ(ReadOf(kMultiStateValue, 4, kPropNumberOfStates).octets, Unsigned(2));
    EXPECT_THAT(notifications.Take(), IsEmpty());
    // New values are still checked against the new number of states.
    EXPECT_EQ(WriteOf(kMultiStateValue, 4, kPropPresentValue, Unsigned(3)).errorCode, kErrorValueOutOfRange);
    // Storing 1 first makes the next call meaningful: the value was already 3, so an ignored 3 and
    // a stored 3 would otherwise look alike.
    IP_SetBACnetValue(OBJECT_MULTI_STATE_VALUE, 4, 1);
    IP_SetBACnetValue(OBJECT_MULTI_STATE_VALUE, 4, 3);
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_MULTI_STATE_VALUE, 4), 1);
    // Raising it again leaves the value alone.
    ASSERT_EQ(IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_VALUE, 4, 5), 1);
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_MULTI_STATE_VALUE, 4), 1);
}

TEST_F(MultiStateTest, StateTextReadsByIndex) {
    ThreeStates(kMultiStateOutput, 0);
    EXPECT_EQ(ReadOf(kMultiStateOutput, 0, kPropStateText, 0).octets, Unsigned(3));
    EXPECT_EQ(ReadOf(kMultiStateOutput, 0, kPropStateText, 2).octets, Text("state 2"));
    // Index 4 is one past the last of three texts. A read reports an invalid array index, whereas
    // a write to the same index of an input is refused with write access denied.
    const ReadResult beyond = ReadOf(kMultiStateOutput, 0, kPropStateText, 4);
    EXPECT_EQ(beyond.result, kReadError);
    EXPECT_EQ(beyond.errorClass, kErrorClassProperty);
    EXPECT_EQ(beyond.errorCode, kErrorInvalidArrayIndex);
    EXPECT_EQ(ReadOf(kMultiStateOutput, 0, kPropStateText).octets,
              Join({Text("state 1"), Text("state 2"), Text("state 3")}));
}

TEST_F(MultiStateTest, WholeStateTextReadStopsBeforeItRunsOutOfRoom) {
    // Two texts of 700 octets fit one reply; the third does not.
    ASSERT_EQ(IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_INPUT, 3, 3), 1);
    // Two texts make 1400 octets and three make 2100, before the tags and lengths that encoding
    // adds.
    const std::string text(700, 'x');
    for (int state = 1; state <= 3; ++state)
        ASSERT_EQ(IP_SetMultiStateText(OBJECT_MULTI_STATE_INPUT, 3, state, text.c_str()), 1);
    const ReadResult whole = ReadOf(kMultiStateInput, 3, kPropStateText);
    EXPECT_EQ(whole.result, kReadError);
    EXPECT_EQ(whole.errorClass, kErrorClassServices);
    EXPECT_EQ(whole.errorCode, kErrorNoSpaceForObject);
    // A single element still fits, so a client refused the whole array can fetch the texts one by
    // one.
    EXPECT_EQ(ReadOf(kMultiStateInput, 3, kPropStateText, 3).octets, Text(text));

    // A small reply buffer: the read fails without writing past the room it was given.
    std::vector<uint8_t> buffer(64 + 16, 0xEE);
    // The request is filled in by hand because the test has to choose the buffer size. Only 64 of
    // the 80 octets are announced; the last 16 keep the fill value 0xEE and show any write past
    // the end.
    ReadPropertyData data;
    data.objectType = kMultiStateInput;
    data.instance = 3;
    data.property = kPropStateText;
    data.buffer = buffer.data();
    data.bufferSize = 64;
    EXPECT_EQ(ReadPropertyDispatch(data), kReadError);
    EXPECT_EQ(data.errorCode, kErrorNoSpaceForObject);
    for (std::size_t i = 64; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xEE) << "octet " << i << " was written";
}

TEST_F(MultiStateTest, WritesAreAcceptedOrRefusedByTheTypesTable) {
    for (uint32_t type : {kMultiStateInput, kMultiStateOutput, kMultiStateValue})
        ThreeStates(type, 1);
    // Each row holds type, property, value, array index and expected error; index -1 stands for no
    // index and error 0 for an accepted write. The same property can be refused differently by
    // type: a state text is writable on inputs, an unknown property on outputs and write-protected
    // on values, although all three types can read it.
    const WriteRuleCase cases[] = {
        {kMultiStateInput, kPropPresentValue, Unsigned(3), -1, 0},
        {kMultiStateInput, kPropPresentValue, Unsigned(4), -1, kErrorValueOutOfRange},
        {kMultiStateInput, kPropPresentValue, Unsigned(0), -1, kErrorValueOutOfRange},
        {kMultiStateOutput, kPropPresentValue, Enumerated(2), -1, kErrorInvalidDataType},
        {kMultiStateValue, kPropPresentValue, Unsigned(5), -1, kErrorValueOutOfRange},
        {kMultiStateValue, kPropOutOfService, Boolean(true), -1, 0},
        {kMultiStateOutput, kPropOutOfService, Unsigned(1), -1, kErrorInvalidDataType},
        {kMultiStateInput, kPropStateText, Text("one"), 1, 0},
        {kMultiStateInput, kPropStateText, Text("zero"), 0, kErrorWriteAccessDenied},
        {kMultiStateInput, kPropStateText, Text("four"), 4, kErrorWriteAccessDenied},
        {kMultiStateInput, kPropStateText, Unsigned(1), 1, kErrorInvalidDataType},
        {kMultiStateInput, kPropStateText, Text("ucs", kCharacterSetUcs2), 2, kErrorCharacterSetNotSupported},
        {kMultiStateOutput, kPropStateText, Text("x"), 1, kErrorUnknownProperty},
        {kMultiStateValue, kPropStateText, Text("x"), 1, kErrorWriteAccessDenied},
        {kMultiStateInput, kPropDescription, Text("Pump mode"), -1, 0},
        {kMultiStateInput, kPropDescription, Unsigned(1), -1, kErrorInvalidDataType},
        {kMultiStateInput, kPropDescription, Text("x", kCharacterSetUcs2), -1,
         kErrorCharacterSetNotSupported},
        {kMultiStateOutput, kPropDescription, Text("x"), -1, kErrorWriteAccessDenied},
        {kMultiStateOutput, kPropObjectName, Text("x"), -1, kErrorWriteAccessDenied},
        {kMultiStateValue, kPropNumberOfStates, Unsigned(4), -1, kErrorWriteAccessDenied},
        {kMultiStateInput, kPropNumberOfStates, Unsigned(4), -1, kErrorWriteAccessDenied},
        {kMultiStateInput, kPropPriorityArray, Unsigned(1), 1, kErrorPropertyIsNotAnArray},
        {kMultiStateOutput, kPropPriorityArray, Unsigned(1), 1, kErrorUnknownProperty},
        {kMultiStateValue, kPropPresentValue, Unsigned(1), 1, kErrorPropertyIsNotAnArray},
        {kMultiStateValue, kPropUnits, Enumerated(1), -1, kErrorUnknownProperty},
        {kMultiStateValue, kPropObjectIdentifier, Unsigned(1), -1, kErrorWriteAccessDenied},
    };
    ExpectWriteRules(cases);
    // The later refused rows must not have disturbed what the accepted ones stored: present value
    // 3 survives the refused 4 and 0, and text 1 survives the refused number.
    EXPECT_EQ(GetStateText(kMultiStateInput, 1, 1), "one");
    EXPECT_EQ(ReadOf(kMultiStateInput, 1, kPropDescription).octets, Text("Pump mode"));
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_MULTI_STATE_INPUT, 1), 3);
}

TEST_F(MultiStateTest, StoredWritesOfOutputsAndValuesTellTheHost) {
    ThreeStates(kMultiStateOutput, 6);
    ThreeStates(kMultiStateValue, 2);
    ThreeStates(kMultiStateInput, 2);
    // State 5 of 3 is refused, and the list expected below has no entry for it: a refused write
    // makes no callback.
    EXPECT_FALSE(WriteOf(kMultiStateOutput, 6, kPropPresentValue, Unsigned(5)).ok);
    EXPECT_TRUE(WriteOf(kMultiStateOutput, 6, kPropPresentValue, Unsigned(2)).ok);
    EXPECT_TRUE(WriteOf(kMultiStateValue, 2, kPropPresentValue, Unsigned(3)).ok);
    // The write to an input is stored like the others but calls neither callback.
    EXPECT_TRUE(WriteOf(kMultiStateInput, 2, kPropPresentValue, Unsigned(3)).ok);
    // Every stored write of an output or value makes two calls, the plain one before the extended
    // one, with the same type, instance and value. The two objects follow in the order they were
    // written.
    EXPECT_THAT(notifications.Take(),
                ElementsAre(Notification{"plain", 14, 6, 2, VT_EMPTY}, Notification{"ex", 14, 6, 2, VT_UI4},
                            Notification{"plain", 19, 2, 3, VT_EMPTY}, Notification{"ex", 19, 2, 3, VT_UI4}));
}

TEST_F(MultiStateTest, WholeStateTextWrite) {
    struct Case {
        const char* name;
        Octets value;
        uint32_t error;
        std::vector<std::string> texts; // the texts after the write
    };
    const std::vector<std::string> before = {"state 1", "state 2", "state 3"};
    // An array write is all or nothing: in the wrong-type case the first element "a" is valid, yet
    // text 1 stays "state 1", so the elements have to be checked before the first is stored. The
    // zero-octet case passes the length 5 to std::string, which would otherwise stop at the zero
    // itself.
    const Case cases[] = {
        {"fewer elements keep the rest", Join({Text("a"), Text("b")}), 0, {"a", "b", "state 3"}},
        {"more elements are ignored", Join({Text("a"), Text("b"), Text("c"), Text("d")}), 0, {"a", "b", "c"}},
        {"a text is cut at a zero octet", Text(std::string("ab\0cd", 5)), 0, {"ab", "state 2", "state 3"}},
        {"a later element of the wrong type changes nothing", Join({Text("a"), Unsigned(2), Text("c")}),
         kErrorInvalidDataType, before},
        {"a later element in another character set changes nothing",
         Join({Text("a"), Text("b"), Text("c", kCharacterSetUcs2)}), kErrorCharacterSetNotSupported, before},
        {"an element that does not decode changes nothing", Join({Text("a"), {0x75}}), kErrorValueOutOfRange,
         before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts are set again for each case, because the accepted cases change them and the
        // refused ones expect the starting texts.
        ThreeStates(kMultiStateInput, 5);
        const WriteResult r = WriteOf(kMultiStateInput, 5, kPropStateText, c.value);
        EXPECT_EQ(r.ok, c.error == 0);
        // For an accepted write the code is compared with itself, so the error code counts only
        // for refused writes.
        EXPECT_EQ(r.errorCode, c.error == 0 ? r.errorCode : c.error);
        for (uint32_t state = 1; state <= 3; ++state)
            EXPECT_EQ(GetStateText(kMultiStateInput, 5, state), c.texts[state - 1]) << "state " << state;
    }
}

TEST_F(MultiStateTest, InputNameWritesAreCheckedAgainstTheObjectList) {
    // The analog input provides a name held by an object of another type, as names have to be
    // unique across the whole object list and not just within one table.
    theApp.SetObjectSize(kAnalogInput, 2);
    theApp.SetTagHandle(kAnalogInput, 1, 1);
    theApp.Objects().analogInputs.SetObjectName(1, "Outside Air");
    theApp.Objects().multiStateInputs.SetObjectName(2, "Fan Mode");
    InitDeviceObject(); // the object list of the names

    // The duplicate check has to leave out the object being written, or rewriting an unchanged
    // name would fail.
    EXPECT_TRUE(WriteOf(kMultiStateInput, 2, kPropObjectName, Text("Fan Mode")).ok) << "its own name";
    const WriteResult duplicate = WriteOf(kMultiStateInput, 2, kPropObjectName, Text("Outside Air"));
    EXPECT_FALSE(duplicate.ok);
    EXPECT_EQ(duplicate.errorCode, kErrorDuplicateName);
    EXPECT_EQ(WriteOf(kMultiStateInput, 2, kPropObjectName, Unsigned(1)).errorCode, kErrorInvalidDataType);
    EXPECT_EQ(WriteOf(kMultiStateInput, 2, kPropObjectName, Text("x", kCharacterSetUcs2)).errorCode,
              kErrorCharacterSetNotSupported);
    EXPECT_TRUE(WriteOf(kMultiStateInput, 2, kPropObjectName, Text("Fan Speed")).ok);
    EXPECT_EQ(ReadOf(kMultiStateInput, 2, kPropObjectName).octets, Text("Fan Speed"));
    // An accepted name write changes the object without calling the host's write callbacks.
    EXPECT_THAT(notifications.Take(), IsEmpty());
}

TEST_F(MultiStateTest, VariantValues) {
    // A count above 65535 shows that neither the number of states nor the present value is
    // squeezed into 16 bits on the way.
    ASSERT_EQ(IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_OUTPUT, 3, 70000), 1);
    VARIANT in{};
    in.vt = VT_R8;
    // The neighbours are 69999 and 70000, and the even one is 70000, which is also the highest
    // valid state. Cutting off the fraction would store 69999 instead.
    in.dblVal = 69999.5; // rounds half to even
    IP_SetBACnetValueEx(OBJECT_MULTI_STATE_OUTPUT, 3, in);
    VARIANT out{};
    // The type is preset to VT_R8 to show that the call sets it itself: the result comes back as
    // VT_UI4 whatever was asked for here.
    out.vt = VT_R8;
    ASSERT_EQ(IP_GetBACnetValueEx(OBJECT_MULTI_STATE_OUTPUT, 3, &out), 1);
    EXPECT_EQ(out.vt, VT_UI4);
    EXPECT_EQ(out.ulVal, 70000u);
    in.vt = VT_I4;
    in.lVal = -1; // does not convert: nothing is stored
    IP_SetBACnetValueEx(OBJECT_MULTI_STATE_OUTPUT, 3, in);
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_MULTI_STATE_OUTPUT, 3), 70000);
}

} // namespace
