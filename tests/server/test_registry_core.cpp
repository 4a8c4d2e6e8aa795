// The object tables, their records and the application object's dispatch, tested inside the library.
#include "device_object.h"
#include "object_table.h"
#include "server_app.h"
#include "variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace tessovane {
namespace {

// The mask comes before the alias: 65542 is 65536 + 6, which leaves 6 and then gives 13, and
// -65528 has the low bits 8, which give 19. A code that is neither a table nor an alias, such as 9
// or 65535, comes back unchanged, so callers still have to handle unknown types.
TEST(HostObjectType, LowBitsAndAliases) {
    const struct {
        int argument;
        uint32_t type;
    } cases[] = {{0, 0},   {5, 5},   {6, 13},    {7, 14},     {8, 19},      {13, 13}, {14, 14},
                 {19, 19}, {20, 20}, {65539, 3}, {65542, 13}, {-65528, 19}, {9, 9},   {65535, 65535}};
    for (const auto& c : cases)
        EXPECT_EQ(HostObjectType(c.argument), c.type) << c.argument;
}

TEST(Records, Defaults) {
    ObjectDatabase db;
    // The slots are dereferenced without a null check below, so a refused resize has to end the
    // test here.
    for (CObjectTable* table : db.Tables())
        ASSERT_TRUE(table->Resize(1));

    const AnalogInputObject& ai = *db.analogInputs.Slot(0);
    EXPECT_EQ(ai.presentValue, 0.0f);
    EXPECT_EQ(ai.units, 95);
    EXPECT_EQ(ai.reliability, 0u);
    EXPECT_EQ(ai.covIncrement, 0.01f);
    EXPECT_EQ(ai.lastReportedValue, 0.0f);
    EXPECT_FALSE(ai.covChanged);
    EXPECT_EQ(db.analogOutputs.Slot(0)->units, 95);
    EXPECT_EQ(db.analogOutputs.Slot(0)->covIncrement, 0.01f);
    EXPECT_EQ(db.analogValues.Slot(0)->units, 95);

    const BinaryInputObject& bi = *db.binaryInputs.Slot(0);
    EXPECT_EQ(bi.storedValue, 0u);
    EXPECT_EQ(bi.polarity, 0u);
    // The three slots have different record types, and the explicit vector type converts them to
    // pointers to the base they share. A plain braced list could not deduce a common type.
    for (const BinaryObjectTexts* texts : std::vector<const BinaryObjectTexts*>{
             db.binaryInputs.Slot(0), db.binaryOutputs.Slot(0), db.binaryValues.Slot(0)}) {
        EXPECT_EQ(texts->activeText, "On");
        EXPECT_EQ(texts->inactiveText, "Off");
    }

    for (const MultiStateObject* ms : std::vector<const MultiStateObject*>{
             db.multiStateInputs.Slot(0), db.multiStateOutputs.Slot(0), db.multiStateValues.Slot(0)}) {
        // Multi-state values count from 1, so a new record starts at 1 with one state and is
        // already within its own range.
        EXPECT_EQ(ms->presentValue, 1u);
        EXPECT_EQ(ms->NumberOfStates(), 1u);
        EXPECT_EQ(ms->stateTexts[0], "");
    }

    const TrendLogObject& log = *db.trendLogs.Slot(0);
    EXPECT_TRUE(log.enable);
    EXPECT_EQ(log.logInterval, 0u);
    EXPECT_EQ(log.windowFlags, 2);
    EXPECT_TRUE(log.alignIntervals);
    EXPECT_EQ(log.loggingType, 0u);
    EXPECT_EQ(log.buffer.size(), 200u);
    EXPECT_FALSE(log.IsBound());
    // The last field is the device the log refers to. Without a constructor argument it is the
    // value of DeviceInstance(), and the check with 1234 further down shows an argument taking its
    // place.
    EXPECT_EQ(log.loggedObject, (DeviceObjectPropertyReference{0, 0, 85, -1, 8, DeviceInstance()}));
    BacnetDateTime stop;
    SetDateTime(stop, 2120, 12, 22, 23, 59, 59, 99);
    EXPECT_EQ(log.stopTime, stop);
    EXPECT_GT(log.stopSeconds, log.startSeconds);
    // The start time is taken from the system clock when the record is created, so the check
    // allows a few seconds for a slow run.
    EXPECT_LE(std::abs(log.startSeconds - static_cast<int64_t>(std::time(nullptr))), 5);
    EXPECT_EQ(log.startTime.time.hundredths, 0);
    // A BACnet date stores the year as an offset from 1900, and the offset 255 means unspecified,
    // hence 2155.
    EXPECT_NE(log.startTime.date.year, 2155) << "the start time is set, not a wildcard";

    EXPECT_EQ(TrendLogObject(1234).loggedObject.deviceInstance, 1234u);

    for (CObjectTable* table : db.Tables()) {
        const ObjectRecord& record = *table->Slot(0);
        EXPECT_FALSE(record.IsBound()) << table->ObjectType();
        EXPECT_TRUE(record.objectName.empty());
        EXPECT_TRUE(record.description.empty());
        EXPECT_FALSE(record.outOfService);
        // -1 means not numbered. A slot gets its index from Number(), not from the resize.
        EXPECT_EQ(record.denseIndex, -1);
    }
}

// Slot 2 exists before and after the change from 4 to 3, so it could have been carried over. Every
// field it was given must be back at its default all the same, which means a host has to set its
// records up again after any resize.
TEST(ObjectTable, ResizeRecreatesDefaultRecords) {
    ObjectTable<BinaryInputObject> table(kBinaryInput, "BI");
    ASSERT_TRUE(table.Resize(4));
    table.SetTagHandle(2, 99);
    table.SetObjectName(2, "Door");
    table.SetDescription(2, "Front door");
    table.SetOutOfService(2, true);
    table.Slot(2)->activeText = "Open";
    ASSERT_TRUE(table.Resize(3));
    // The reference is taken after the resize because the records from before it are gone.
    const BinaryInputObject& record = *table.Slot(2);
    EXPECT_EQ(record.tagHandle, 0u);
    EXPECT_TRUE(record.objectName.empty());
    EXPECT_TRUE(record.description.empty());
    EXPECT_FALSE(record.outOfService);
    EXPECT_EQ(record.activeText, "On");
    EXPECT_EQ(table.SlotCount(), 3u);

    // Refused sizes leave the table as it was.
    table.SetTagHandle(1, 5);
    // The low 32 bits of 1 << 40 are all zero, so a size narrowed to 32 bits before the range
    // check would look like 0.
    for (int64_t refused : {int64_t{-1}, int64_t{65536}, int64_t{1} << 40}) {
        EXPECT_FALSE(table.Resize(refused)) << refused;
        EXPECT_EQ(table.SlotCount(), 3u);
        EXPECT_EQ(table.GetTagHandle(1), 5u);
    }
    // The largest accepted size gives the slots 0 to 65534, so 65535 is never a valid instance.
    EXPECT_TRUE(table.Resize(65535));
    EXPECT_NE(table.Slot(65534), nullptr);
    EXPECT_EQ(table.Slot(65535), nullptr);
}

TEST(ObjectTable, NumberingAndIndexToInstance) {
    ObjectTable<AnalogInputObject> table(kAnalogInput, "AI");
    ASSERT_TRUE(table.Resize(10));
    table.SetTagHandle(3, 1);
    table.SetTagHandle(7, 0xDEADBEEF);
    // Number() walks the slots, gives those with a handle consecutive indices in slot order and
    // returns how many there are. Here slot 3 gets 0, slot 7 gets 1 and the rest keep -1.
    EXPECT_EQ(table.Number(), 2);
    EXPECT_EQ(table.ObjectCount(), 2);
    for (uint32_t slot = 0; slot < 10; ++slot)
        EXPECT_EQ(table.Slot(slot)->denseIndex, slot == 3 ? 0 : slot == 7 ? 1 : -1) << slot;
    // An index that no slot carries comes back as it went in: 2 gives 2, and so does 10, which is
    // past the table. The caller cannot tell such a miss from a hit by the result alone and has to
    // compare the index with ObjectCount().
    const std::pair<uint32_t, uint32_t> first[] = {{0, 3}, {1, 7}, {2, 2}, {9, 9}, {10, 10}};
    for (auto [index, instance] : first)
        EXPECT_EQ(table.IndexToInstance(index), instance) << index;

    // Slot 3 freed, then the next server start.
    table.SetTagHandle(3, 0);
    EXPECT_EQ(table.Number(), 1);
    // Numbering starts over on each call, so slot 7 moves from index 1 to 0. An index is therefore
    // only good until the next Number().
    EXPECT_EQ(table.Slot(7)->denseIndex, 0);
    EXPECT_EQ(table.Slot(3)->denseIndex, -1);
    EXPECT_EQ(table.IndexToInstance(0), 7u);

    // A resize between two starts keeps the count; index to instance finds no slot any more.
    ASSERT_TRUE(table.Resize(10));
    // The count is the one from the last Number(), while the new records all have the index -1.
    // Index 0 thus finds no slot and is returned as 0.
    EXPECT_EQ(table.ObjectCount(), 1);
    EXPECT_EQ(table.IndexToInstance(0), 0u);

    // A start without any bound slot empties the table until the next resize.
    EXPECT_EQ(table.Number(), 0);
    // The slots themselves are dropped here, not just the count, so a handle set afterwards is
    // refused. Handles have to be set after the resize and before the numbering.
    EXPECT_EQ(table.SlotCount(), 0u);
    EXPECT_FALSE(table.SetTagHandle(0, 1));
    EXPECT_EQ(table.GetTagHandle(0), 0u);
}

TEST(ObjectTable, TrendLogsAreNumberedByTheirInterval) {
    ObjectDatabase db;
    ASSERT_TRUE(db.trendLogs.Resize(5));
    // A nonzero interval is what makes a trend log count as bound. Slots 1 and 4 have one, so they
    // get the indices 0 and 1, and the refused tag handle changes nothing.
    db.trendLogs.Slot(1)->logInterval = 60;
    db.trendLogs.Slot(4)->logInterval = 1;
    EXPECT_FALSE(db.trendLogs.SetTagHandle(1, 7)) << "a trend log has no tag handle";
    EXPECT_EQ(db.trendLogs.Number(), 2);
    EXPECT_EQ(db.trendLogs.IndexToInstance(0), 1u);
    EXPECT_EQ(db.trendLogs.IndexToInstance(1), 4u);
}

TEST(ObjectTable, NamesAndDescriptionsDefaultToPrefixAndInstance) {
    ObjectDatabase db;
    const std::pair<CObjectTable*, const char*> cases[] = {
        {&db.analogInputs, "AI12"},      {&db.analogOutputs, "AO12"},      {&db.analogValues, "AV12"},
        {&db.binaryInputs, "BI12"},      {&db.binaryOutputs, "BO12"},      {&db.binaryValues, "BV12"},
        {&db.multiStateInputs, "MSI12"}, {&db.multiStateOutputs, "MSO12"}, {&db.multiStateValues, "MSV12"},
        {&db.trendLogs, "Trend Log 12"},
    };
    for (auto [table, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(table->ObjectName(12), nullptr) << "no record before the table is sized";
        // Thirteen records make 12 the last valid instance and 13 the first one outside.
        ASSERT_TRUE(table->Resize(13));
        ASSERT_NE(table->ObjectName(12), nullptr);
        EXPECT_EQ(*table->ObjectName(12), expected);
        EXPECT_EQ(*table->Description(12), expected) << "the description defaults to the name";
        // Reading the name has a side effect: the default is written into the record, which was
        // empty after the resize. The pointer returned for a valid slot is therefore never to an
        // empty name.
        EXPECT_EQ(table->Slot(12)->objectName, expected) << "the default is stored when read";

        EXPECT_TRUE(table->SetObjectName(12, "Boiler"));
        EXPECT_TRUE(table->SetDescription(12, "Boiler room"));
        EXPECT_EQ(*table->ObjectName(12), "Boiler");
        EXPECT_EQ(*table->Description(12), "Boiler room");
        // An empty text is accepted and brings the default back at the next read, whereas the null
        // pointer below is refused.
        EXPECT_TRUE(table->SetObjectName(12, ""));
        EXPECT_TRUE(table->SetDescription(12, ""));
        EXPECT_EQ(*table->ObjectName(12), expected);
        EXPECT_EQ(*table->Description(12), expected);

        EXPECT_FALSE(table->SetObjectName(12, nullptr));
        // 4294967295 is what an instance of -1 becomes as a uint32_t, so it stands for a negative
        // argument from a host.
        for (uint32_t outside : {13u, 4294967295u}) {
            EXPECT_EQ(table->ObjectName(outside), nullptr);
            EXPECT_EQ(table->Description(outside), nullptr);
            EXPECT_FALSE(table->SetObjectName(outside, "x"));
            EXPECT_FALSE(table->SetDescription(outside, "x"));
        }
    }
}

TEST(ObjectTable, OutOfService) {
    ObjectDatabase db;
    for (CObjectTable* table : db.Tables()) {
        // For a slot that does not exist, the binary output table answers true and all the others
        // false. Callers that need to know whether the object exists cannot rely on this getter.
        const bool expectedMissing = table->ObjectType() == kBinaryOutput;
        EXPECT_EQ(table->GetOutOfService(0), expectedMissing) << table->ObjectType();
        EXPECT_FALSE(table->SetOutOfService(0, true));
        ASSERT_TRUE(table->Resize(2));
        EXPECT_FALSE(table->GetOutOfService(1));
        EXPECT_TRUE(table->SetOutOfService(1, true));
        EXPECT_TRUE(table->GetOutOfService(1));
        // With two records, instance 2 is outside again and gives the same answer as the unsized
        // table did.
        EXPECT_EQ(table->GetOutOfService(2), expectedMissing);
    }
    // Binary inputs and outputs mark a change of value when the flag changes, and only then.
    ASSERT_TRUE(db.binaryInputs.Resize(1));
    ASSERT_TRUE(db.binaryOutputs.Resize(1));
    // The resize has just made records whose flag is false, so setting false is no change and must
    // not mark one. Setting true afterwards is a change and must.
    db.binaryInputs.SetOutOfService(0, false);
    db.binaryOutputs.SetOutOfService(0, false);
    EXPECT_FALSE(db.binaryInputs.Slot(0)->covChanged);
    EXPECT_FALSE(db.binaryOutputs.Slot(0)->covChanged);
    db.binaryInputs.SetOutOfService(0, true);
    db.binaryOutputs.SetOutOfService(0, true);
    EXPECT_TRUE(db.binaryInputs.Slot(0)->covChanged);
    EXPECT_TRUE(db.binaryOutputs.Slot(0)->covChanged);
}

// Callbacks that record what they were given, in order.
std::vector<std::string> g_calls;
// The callbacks are plain function pointers without a context argument, so they can only leave
// their records in a global. A test clears it before it starts counting.
void RecordWrite(int type, int instance, int value) {
    g_calls.push_back("plain " + std::to_string(type) + " " + std::to_string(instance) + " " +
                      std::to_string(value));
}
void RecordWriteEx(int type, int instance, VARIANT* value) {
    // Reads the whole 32-bit member whatever the type is. For a one-byte value the text is right
    // only if the remaining bytes of the union are zero, so the expected "vt17 1" below depends on
    // that too.
    g_calls.push_back("ex " + std::to_string(type) + " " + std::to_string(instance) + " vt" +
                      std::to_string(value->vt) + " " + std::to_string(value->ulVal));
    value->ulVal = 0; // must not reach the library's own value
}
void RecordMessage(int level, const char* text) {
    g_calls.push_back("msg " + std::to_string(level) + " " + text);
}
int RecordTimeSync(int year, int month, int day, int weekday, int hour, int minute, int second,
                   int hundredths) {
    g_calls.push_back("time " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                      std::to_string(day) + " " + std::to_string(weekday) + " " + std::to_string(hour) + ":" +
                      std::to_string(minute) + ":" + std::to_string(second) + "." +
                      std::to_string(hundredths));
    return 7;
}

TEST(ServerApp, CallbacksAreCalledInOrderAndSwitchedOffByNull) {
    // A local application object has its own callback settings, so nothing registered here carries
    // over into another test.
    CServerApp app;
    g_calls.clear();
    const VARIANT value = MakeUI4Variant(2);
    app.NotifyWrite(14, 3, 2, value);
    app.NotifyMessage(0, "hello");
    app.NotifyTimeSync(2024, 2, 29, 4, 23, 59, 58, 99);
    EXPECT_TRUE(g_calls.empty()) << "no callback is set in a new library";

    EXPECT_EQ(app.EnableBACnetWriteNotify(RecordWrite), 1);
    EXPECT_EQ(app.EnableBACnetWriteNotifyEx(RecordWriteEx), 1);
    EXPECT_EQ(app.EnableMessageNotify(RecordMessage), 1);
    EXPECT_EQ(app.EnableTimeSyncNotify(RecordTimeSync), 1);
    app.NotifyWrite(14, 3, 2, value);
    app.NotifyMessage(1, "Failed");
    app.NotifyTimeSync(2024, 2, 29, 4, 23, 59, 58, 99);
    // RecordWriteEx has set its VARIANT to 0 by now. The value is still 2 because the callback is
    // handed a copy, not the caller's object.
    EXPECT_EQ(value.ulVal, 2u);
    // The order matters: for one write the plain callback runs before the extended one. Type 19 is
    // VT_UI4, as made by MakeUI4Variant.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"plain 14 3 2", "ex 14 3 vt19 2", "msg 1 Failed",
                                                 "time 2024-2-29 4 23:59:58.99"}));

    g_calls.clear();
    EXPECT_EQ(app.EnableBACnetWriteNotify(nullptr), 0);
    EXPECT_EQ(app.EnableMessageNotify(nullptr), 0);
    EXPECT_EQ(app.EnableTimeSyncNotify(nullptr), 0);
    // Only the extended write callback is still registered, so three notifications leave a single
    // entry.
    app.NotifyWrite(5, 1, 1, MakeUI1Variant(1));
    app.NotifyMessage(0, "x");
    app.NotifyTimeSync(2024, 1, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ex 5 1 vt17 1"}))
        << "the two write callbacks are independent";
    EXPECT_EQ(app.EnableBACnetWriteNotifyEx(nullptr), 0);
}

TEST(Variant, Conversions) {
    // Starts from an empty VARIANT, sets the type tag and lets the setter fill the union member
    // that belongs to it. The two have to agree, since the conversions choose the member by the
    // tag.
    auto make = [](VARTYPE vt, auto setter) {
        VARIANT v = MakeEmptyVariant();
        v.vt = vt;
        setter(v);
        return v;
    };
    const VARIANT i4 = make(VT_I4, [](VARIANT& v) { v.lVal = 3; });
    const VARIANT neg = make(VT_I4, [](VARIANT& v) { v.lVal = -2; });
    const VARIANT r8 = make(VT_R8, [](VARIANT& v) { v.dblVal = 2.5; });
    const VARIANT r8big = make(VT_R8, [](VARIANT& v) { v.dblVal = 1e300; });
    const VARIANT nan = make(VT_R8, [](VARIANT& v) { v.dblVal = std::nan(""); });
    const VARIANT btrue = make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; });
    const VARIANT ui8 = make(VT_UI8, [](VARIANT& v) { v.ullVal = 70000; });
    const VARIANT ui8big = make(VT_UI8, [](VARIANT& v) { v.ullVal = 1ull << 40; });
    const VARIANT null = make(VT_NULL, [](VARIANT&) {});
    const VARIANT empty = MakeEmptyVariant();

    float f = -1;
    EXPECT_TRUE(VariantToFloat(i4, f));
    EXPECT_EQ(f, 3.0f);
    EXPECT_TRUE(VariantToFloat(btrue, f));
    // VARIANT_TRUE is -1, with all bits set, and converts as that number, not as 1.
    EXPECT_EQ(f, -1.0f);
    // An empty VARIANT counts as zero, or as false further down, while VT_NULL is refused by all
    // three conversions.
    EXPECT_TRUE(VariantToFloat(empty, f));
    EXPECT_EQ(f, 0.0f);
    // 1e300 is a valid double but lies far beyond the range of a float, so it is refused and not
    // turned into infinity.
    EXPECT_FALSE(VariantToFloat(r8big, f));
    EXPECT_FALSE(VariantToFloat(null, f));

    bool b = false;
    // Any nonzero number is true, negative ones included.
    EXPECT_TRUE(VariantToBool(neg, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(VariantToBool(empty, b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(VariantToBool(null, b));

    const struct {
        const VARIANT* in;
        bool ok;
        // A fraction is dropped, so 2.5 gives 2, but a value that does not fit is refused: -2, NaN
        // and 1 << 40. VARIANT_TRUE is refused here although the conversion to float accepts it.
        uint32_t out;
    } toUInt[] = {{&i4, true, 3},   {&r8, true, 2},      {&ui8, true, 70000}, {&neg, false, 0},
                  {&nan, false, 0}, {&ui8big, false, 0}, {&btrue, false, 0},  {&null, false, 0}};
    for (const auto& c : toUInt) {
        uint32_t u = 12345;
        EXPECT_EQ(VariantToUInt32(*c.in, u), c.ok) << c.in->vt;
        // The output is compared only after a success, so callers must not use it when the
        // conversion returns false.
        if (c.ok) {
            EXPECT_EQ(u, c.out) << c.in->vt;
        }
    }
}

} // namespace
} // namespace tessovane
