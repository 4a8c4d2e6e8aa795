// Trend logs with a fake wall clock: sampling intervals (plain, aligned, triggered), the ring buffer and
// its wrap, stop-when-full, failure records, the properties and their writes, and ReadRange of the log
// buffer by position, by sequence number and by time within the requester's largest APDU.
#include "cov_test_support.h"

#include "bacnet_encoding.h"
#include "object_type_table.h"
#include "service_codecs.h"
#include "trend_log.h"

#include <gmock/gmock.h>

#include <ctime>

using namespace tessovane;
using namespace tessovane::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Seconds since the epoch, as the log clock reports them. SetTrendLogClock takes a plain function,
// which cannot carry state of its own, so the time lives in this global and stands still until a
// test moves it.
int64_t g_fakeNow = 0;
int64_t FakeNow() {
    return g_fakeNow;
}

// Turns a context tag into an application tag: the low three bits hold the length and stay, while
// the upper bits become tag number 2. The value 200 is encoded as 09 C8 and leaves as 21 C8.
Bytes AppUnsigned(uint32_t value) {
    Bytes b = ContextUnsigned(0, value);
    b[0] = static_cast<uint8_t>(0x20 | (b[0] & 0x07));
    return b;
}

// Uses the shortest form for counts up to 16 bits: -3 becomes 31 FD and 200 becomes 32 00 C8.
// Anything wider would lose its upper octets, so callers have to stay within the 16-bit range.
Bytes AppSigned(int32_t value) {
    Bytes content;
    if (value >= -128 && value <= 127)
        content = {static_cast<uint8_t>(value)};
    else
        content = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Cat({{static_cast<uint8_t>(0x30 | content.size())}, content});
}

// An application date (A4) followed by an application time (B4), four octets each. The year is
// sent as an offset from 1900, so 2024 goes out as 124.
Bytes AppDateTime(const BacnetDateTime& t) {
    return {0xA4,           static_cast<uint8_t>(t.date.year - 1900),
            t.date.month,   t.date.day,
            t.date.weekday, 0xB4,
            t.time.hour,    t.time.minute,
            t.time.second,  t.time.hundredths};
}

// ReadRange of a trend log's buffer (or another property) with a range part.
Bytes ReadRangeOctets(uint32_t type, uint32_t instance, uint32_t property, const Bytes& range,
                      int32_t index = -1, uint8_t maxApduCode = 5) {
    // Service 26 is ReadRange. The size code travels in the request header and tells the server
    // how long its reply may be; the default of 5 stands for 1476 octets.
    Bytes out = Cat({ConfirmedHeader(26, 1, maxApduCode), ContextObjectId(0, type, instance),
                     ContextUnsigned(1, property)});
    // The default of -1 leaves the index out. An index of 0 is still sent, since it is a
    // meaningful array index.
    if (index >= 0)
        out = Cat({out, ContextUnsigned(2, static_cast<uint32_t>(index))});
    // An empty range adds nothing, which makes a request without a range part: the log is then
    // read from its oldest record.
    return Cat({out, range});
}
// The three range builders differ in the context tag around the pair: 3 for position, 6 for
// sequence number, 7 for time. A negative count asks for records up to the reference instead of
// from it onward.
Bytes ByPosition(uint32_t reference, int32_t count) {
    return Cat({{0x3E}, AppUnsigned(reference), AppSigned(count), {0x3F}});
}
Bytes BySequence(uint32_t reference, int32_t count) {
    return Cat({{0x6E}, AppUnsigned(reference), AppSigned(count), {0x6F}});
}
Bytes ByTime(const BacnetDateTime& reference, int32_t count) {
    return Cat({{0x7E}, AppDateTime(reference), AppSigned(count), {0x7F}});
}

// A decoded ReadRange-ACK: flags, item count, the real values and time stamps of the items and the
// first sequence number.
struct RangeAck {
    // Set as the last step of parsing, so a reply that breaks off halfway leaves it false even
    // though other fields are already filled.
    bool ok = false;
    bool first = false, last = false, more = false;
    // The count as the server states it. The vectors below are filled from the items themselves,
    // so a test can hold one against the other.
    uint32_t count = 0;
    std::vector<float> values;
    // The context tag number of each logged value. The tests compare it directly with the record
    // kinds of the log, such as kLogReal.
    std::vector<uint8_t> kinds;
    std::vector<int64_t> stamps;
    // Stays at -1 when the reply has no sequence number. The type is wider than the 32-bit number
    // on the wire, so -1 cannot collide with a real one.
    int64_t firstSequence = -1;
};

// Walks the reply from front to back with one offset, in the fixed order of its fields. Each
// decoder returns the octets it used, and that sum is the only record of the position, so no step
// can be moved or dropped.
RangeAck ParseRangeAck(const Bytes& apdu) {
    RangeAck ack;
    // A complex acknowledgement (0x30) of service 26. The octet between them is the invoke id,
    // which is not compared.
    if (apdu.size() < 3 || apdu[0] != 0x30 || apdu[2] != 26)
        return ack;
    InBuffer in(apdu);
    std::size_t at = 3;
    ObjectId object;
    uint32_t property = 0;
    at += static_cast<std::size_t>(DecodeContextObjectId(in.subspan(at), 0, object));
    at += static_cast<std::size_t>(DecodeContextEnumerated(in.subspan(at), 1, property));
    BitString flags;
    // The flags have to follow the property directly. A reply that carried an array index under
    // tag 2 would end the parse here, with ok still false.
    const int f = DecodeContextBitString(in.subspan(at), 3, flags);
    if (f <= 0)
        return ack;
    at += static_cast<std::size_t>(f);
    ack.first = GetBit(flags, 0);
    ack.last = GetBit(flags, 1);
    ack.more = GetBit(flags, 2);
    at += static_cast<std::size_t>(DecodeContextUnsigned(in.subspan(at), 4, ack.count));
    if (!IsOpeningTag(in.subspan(at), 5))
        return ack;
    ++at;
    // Each item is a time stamp in [0], the logged value between the tags of [1], and optional
    // status flags in [2]. An empty item list closes at once and leaves the vectors empty.
    while (!IsClosingTag(in.subspan(at), 5)) {
        BacnetDateTime stamp;
        const int s = DecodeContextDateTime(in.subspan(at), 0, stamp);
        if (s <= 0 || !IsOpeningTag(in.subspan(at + static_cast<std::size_t>(s)), 1))
            return ack;
        // The extra octet is the opening tag of [1] that was just checked.
        at += static_cast<std::size_t>(s) + 1;
        ack.stamps.push_back(LocalDateTimeToSeconds(stamp));
        TagHeader tag;
        // Only looks at the tag: the offset stays in front of the value, so the real can be
        // decoded from the same place and the loop further down steps over values of every kind.
        DecodeTagHeader(in.subspan(at), tag);
        ack.kinds.push_back(tag.number);
        float real = 0;
        if (tag.number == kLogReal && DecodeContextReal(in.subspan(at), 2, real) > 0)
            ack.values.push_back(real);
        // Skip to the closing [1], then the optional status flags.
        while (at < in.size() && !IsClosingTag(in.subspan(at), 1)) {
            // A value may consist of several tags, as a failure with its error class and code
            // does, so this goes on tag by tag until the closing one turns up.
            TagHeader t;
            const int h = DecodeTagHeader(in.subspan(at), t);
            if (h <= 0)
                return ack;
            at += static_cast<std::size_t>(TagExtent(t, h, in.size() - at));
        }
        ++at;
        BitString status;
        // A result of 0 or less means that the item has no status flags; the offset then stays
        // where the next item or the closing tag begins.
        const int st = DecodeContextBitString(in.subspan(at), 2, status);
        if (st > 0)
            at += static_cast<std::size_t>(st);
    }
    ++at;
    uint32_t sequence = 0;
    // The number is optional. The tests expect it for ranges by sequence and by time that found
    // something, and -1 for ranges by position and for empty results.
    if (at < in.size() && DecodeContextUnsigned(in.subspan(at), 6, sequence) > 0)
        ack.firstSequence = sequence;
    ack.ok = true;
    return ack;
}

class TrendLogTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // Real time is read just once. From here on the clock moves only when a test moves it, so
        // the results do not depend on how fast the test runs.
        g_fakeNow = static_cast<int64_t>(std::time(nullptr)) + 1;
        SetTrendLogClock(FakeNow);
        // Three slots give the instances 0 to 2; the tests rely on instance 3 being refused and
        // instance 9 being unknown.
        ASSERT_EQ(theApp.SetObjectSize(kTrendLog, 3), 1);
        ASSERT_TRUE(SetTrendLog(0, 10, kAnalogInput, 3));
        // An application boolean has its value in the tag octet: 0x10 is false, 0x11 is true. With
        // alignment on, the sampling moments would depend on the second at which the test happens
        // to start, and the record counts with them.
        SetProperty(kPropAlignIntervals, {0x10}); // not aligned
        TrendLogTypeEntry().initialise();
    }
    void TearDown() override {
        // Takes the fake clock out again, so that it does not stay in force for tests outside this
        // fixture.
        SetTrendLogClock(nullptr);
        ServiceFixture::TearDown();
    }

    // The slot is dereferenced without a check, so the instance has to be below the current slot
    // count.
    TrendLogObject& Log(uint32_t instance = 0) { return *theApp.Objects().trendLogs.Slot(instance); }

    // Runs the timer once per second for `seconds` seconds, storing value(second) first.
    void RunSeconds(int seconds, float (*value)(int) = nullptr) {
        // The order matters: store, sample, then advance. Pass s therefore logs value(s) with the
        // start time plus s, and afterwards the clock stands one second past the last pass.
        for (int s = 0; s < seconds; ++s) {
            if (value)
                SetAnalogPresentValue(kAnalogInput, 3, value(s));
            TrendLogTimer();
            ++g_fakeNow;
        }
    }

    // WriteProperty through the dispatch: true, or false with the error in errorClass / errorCode.
    bool SetProperty(uint32_t property, const Bytes& value, uint32_t instance = 0) {
        WritePropertyData data;
        data.objectType = kTrendLog;
        data.instance = instance;
        data.property = property;
        // The value goes into the fixed array inside the request data, so a caller must not pass
        // more octets than that array holds.
        std::copy(value.begin(), value.end(), data.value);
        data.valueLength = value.size();
        const bool ok = WritePropertyDispatch(data);
        // Copied on success as well, so these members describe the latest call and mean something
        // only after a refusal.
        errorClass = data.errorClass;
        errorCode = data.errorCode;
        return ok;
    }

    // ReadProperty through the dispatch: the value octets, or empty with the error kept.
    Bytes Property(uint32_t property, int32_t index = -1) {
        // The dispatch writes into this local buffer; the octets are copied into the returned
        // vector before it goes out of scope.
        uint8_t buffer[kMaxApdu];
        ReadPropertyData data;
        data.objectType = kTrendLog;
        data.instance = 0;
        data.property = property;
        data.arrayIndex = index;
        data.buffer = buffer;
        data.bufferSize = sizeof buffer;
        const int n = ReadPropertyDispatch(data);
        errorClass = data.errorClass;
        errorCode = data.errorCode;
        // A negative result and a result of 0 both come back empty, so a test that expects a
        // refusal also has to look at errorCode.
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }

    uint32_t errorClass = 0, errorCode = 0;
};

// Makes each record tell its own age: the sample of second s has the value s and, in a log that
// has recorded nothing else, the sequence number s + 1.
float IndexValue(int second) {
    return static_cast<float>(second);
}

TEST_F(TrendLogTest, PolledLogSamplesEveryIntervalFromTheFirstPass) {
    // The passes cover the seconds 0 to 24, and with the interval of 10 s the samples fall on 0,
    // 10 and 20.
    RunSeconds(25);
    EXPECT_EQ(Log().recordCount, 3u);
    EXPECT_THAT(Property(kPropRecordCount), ElementsAre(0x21, 3));
    // 10 s are 1000 hundredths, which is 03 E8.
    EXPECT_THAT(Property(kPropLogInterval), ElementsAre(0x22, 0x03, 0xE8)); // hundredths of a second
    EXPECT_THAT(Property(kPropBufferSize), ElementsAre(0x21, 200));
    EXPECT_TRUE(Property(kPropLogBuffer).empty());
    EXPECT_EQ(errorClass, kErrorClassProperty);
    EXPECT_EQ(errorCode, 27u); // read-access-denied: the buffer is read with ReadRange
    EXPECT_TRUE(Property(kPropRecordCount, 0).empty());
    EXPECT_EQ(errorCode, kErrorPropertyIsNotAnArray);
    // A log without interval, or disabled, does not run.
    ASSERT_TRUE(SetProperty(kPropEnable, {0x10}));
    // Taken after the disabling write, because that write leaves a status record of its own and so
    // raises the total.
    const uint32_t total = Log().totalRecordCount;
    RunSeconds(30);
    EXPECT_EQ(Log().totalRecordCount, total);
}

TEST_F(TrendLogTest, BufferWrapsAndReadRangeFindsRecords) {
    SetTrendLog(0, 1, kAnalogInput, 3);
    // 250 samples go into 200 places, so the first 50 are overwritten. What remains are the
    // sequence numbers 51 to 250 with the values 50 to 249; position p holds the value p + 49.
    RunSeconds(250, IndexValue);
    EXPECT_EQ(Log().recordCount, 200u);
    EXPECT_EQ(Log().totalRecordCount, 250u);
    // The time stamp of the very first sample, so the value v was logged at t0 + v.
    const int64_t t0 = g_fakeNow - 250;

    struct Case {
        const char* name;
        Bytes range;
        std::vector<float> values;
        bool first, last;
        // -1 stands for a reply without a first sequence number.
        int64_t firstSequence;
    };
    const BacnetDateTime beforeAll = SecondsToLocalDateTime(t0 - 100);
    const BacnetDateTime at100 = SecondsToLocalDateTime(t0 + 100);
    // Sequence 45 with count 10 covers 45 to 54, of which only 51 to 54 still exist: the values 50
    // to 53. A time reference excludes a record with exactly that time: at t0 + 100 the count 2
    // starts with the value 101, sequence 102, and the count -2 ends with the value 99.
    const Case cases[] = {
        {"position 1 count 1 is sequence 51", ByPosition(1, 1), {50}, true, false, -1},
        {"position 200 count -3", ByPosition(200, -3), {247, 248, 249}, false, true, -1},
        {"negative count past the start", ByPosition(2, -5), {50, 51}, true, false, -1},
        {"position past the end", ByPosition(201, 5), {}, false, false, -1},
        {"sequence 1 count 10 is gone", BySequence(1, 10), {}, false, false, -1},
        {"sequence 45 count 10", BySequence(45, 10), {50, 51, 52, 53}, true, false, 51},
        {"sequence 250 count -2", BySequence(250, -2), {248, 249}, false, true, 249},
        {"time before all, count 5", ByTime(beforeAll, 5), {50, 51, 52, 53, 54}, true, false, 51},
        {"time at 100, count -2", ByTime(at100, -2), {98, 99}, false, false, 99},
        {"time at 100, count 2", ByTime(at100, 2), {101, 102}, false, false, 102},
        {"time before all, count -2", ByTime(beforeAll, -2), {}, false, false, -1},
    };
    for (const Case& c : cases) {
        const RangeAck ack = ParseRangeAck(Ask(ReadRangeOctets(kTrendLog, 0, kPropLogBuffer, c.range)));
        ASSERT_TRUE(ack.ok) << c.name;
        EXPECT_EQ(ack.count, c.values.size()) << c.name;
        EXPECT_THAT(ack.values, ElementsAreArray(c.values)) << c.name;
        EXPECT_EQ(ack.first, c.first) << c.name;
        EXPECT_EQ(ack.last, c.last) << c.name;
        // Each of these ranges fits into one reply, so nothing may be reported as left over.
        EXPECT_FALSE(ack.more) << c.name;
        EXPECT_EQ(ack.firstSequence, c.firstSequence) << c.name;
    }
}

TEST_F(TrendLogTest, ReadRangeFillsNoMoreThanTheRequesterAccepts) {
    SetTrendLog(0, 1, kAnalogInput, 3);
    // Exactly fills the buffer without a wrap, so the oldest record is the very first sample.
    RunSeconds(200, IndexValue);
    for (uint8_t code : {1, 2, 3, 5}) { // 128, 206, 480 and 1476 octets
        // Asks for all 200 records. The time stamp alone takes 12 octets an item, or 2400 in
        // total, so even the largest size here cannot hold them and each reply has to be cut
        // short.
        const Bytes reply = Ask(ReadRangeOctets(kTrendLog, 0, kPropLogBuffer, {}, -1, code));
        const RangeAck ack = ParseRangeAck(reply);
        ASSERT_TRUE(ack.ok) << int(code);
        EXPECT_LE(reply.size(), DecodeMaxApdu(code)) << int(code);
        EXPECT_TRUE(ack.more) << int(code);
        // A reply that is cut short still starts at the oldest record; the records missing from it
        // are the later ones.
        EXPECT_TRUE(ack.first);
        EXPECT_GT(ack.count, 0u);
        // Nothing left unused that one more record would have filled.
        EXPECT_GT(reply.size() + 27, DecodeMaxApdu(code)) << int(code);
    }
}

TEST_F(TrendLogTest, ReadRangeRefusals) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
    };
    // Instance 9 lies beyond the three slots, hence the unknown object. A range that cannot be
    // decoded is answered with an abort (0x71) instead of an error. The empty bindings list is a
    // success: flags 3A 05 00 with no bit set, item count 0, and an opening and closing tag 5 with
    // nothing between them.
    const Case cases[] = {
        {"present value of an analog input",
         ReadRangeOctets(kAnalogInput, 3, kPropPresentValue, ByPosition(1, 1)), ErrorOf(26, 5, 22)},
        {"reference index 0", ReadRangeOctets(kTrendLog, 0, kPropLogBuffer, ByPosition(0, 1)),
         ErrorOf(26, 5, 0)},
        {"count 0", ReadRangeOctets(kTrendLog, 0, kPropLogBuffer, BySequence(1, 0)), ErrorOf(26, 5, 0)},
        {"array index", ReadRangeOctets(kTrendLog, 0, kPropLogBuffer, ByPosition(1, 1), 3),
         ErrorOf(26, 5, 50)},
        {"other trend log property", ReadRangeOctets(kTrendLog, 0, kPropEnable, {}), ErrorOf(26, 5, 22)},
        {"missing trend log", ReadRangeOctets(kTrendLog, 9, kPropLogBuffer, {}), ErrorOf(26, 1, 31)},
        {"device list property", ReadRangeOctets(8, kTestDevice, 152, {}), ErrorOf(26, 2, 32)},
        {"device scalar", ReadRangeOctets(8, kTestDevice, 77, {}), ErrorOf(26, 5, 22)},
        {"device bindings by sequence", ReadRangeOctets(8, kTestDevice, 30, BySequence(1, 1)),
         ErrorOf(26, 5, 0)},
        {"range without closing tag",
         ReadRangeOctets(kTrendLog, 0, kPropLogBuffer, {0x3E, 0x21, 0x01, 0x31, 0x01}),
         {0x71, 0x01, 0}},
        {"empty device bindings", ReadRangeOctets(8, kTestDevice, 30, {}),
         Cat({{0x30, 0x01, 26},
              ContextObjectId(0, 8, kTestDevice),
              {0x19, 30, 0x3A, 0x05, 0x00, 0x49, 0x00, 0x5E, 0x5F}})},
    };
    for (const Case& c : cases)
        EXPECT_THAT(Ask(c.request), ElementsAreArray(c.reply)) << c.name;
}

TEST_F(TrendLogTest, WritesOfTheLogProperties) {
    struct Case {
        const char* name;
        uint32_t property;
        Bytes value;
        bool ok;
        // Compared only when the write is refused; accepted rows hold zeros.
        uint32_t errorClass, errorCode;
    };
    // The rows run in order on one log, and what is accepted stays: the 30 s interval (0B B8 is
    // 3000 hundredths) is checked after the loop, and the trigger set here has to be cleared
    // before the next part.
    const Case cases[] = {
        {"logging type cov", kPropLoggingType, {0x91, 1}, false, kErrorClassProperty, 45},
        {"logging type as unsigned",
         kPropLoggingType,
         {0x21, 2},
         false,
         kErrorClassProperty,
         kErrorInvalidDataType},
        {"interval 0 in polled logging", kPropLogInterval, {0x21, 0}, false, kErrorClassProperty, 45},
        {"interval 30 s", kPropLogInterval, {0x22, 0x0B, 0xB8}, true, 0, 0},
        {"trigger with aligned intervals", kPropTrigger, {0x11}, true, 0, 0}, // not aligned here
        {"object name", kPropObjectName, {0x75, 0x02, 0x00, 'x'}, false, kErrorClassProperty, 40},
        {"buffer size", kPropBufferSize, {0x21, 10}, false, kErrorClassProperty, 40},
        {"undecodable value", kPropEnable, {0x22}, false, kErrorClassProperty, 37},
        {"device of another instance", kPropLogDeviceObjectProperty,
         Cat({ContextObjectId(0, 0, 3), ContextUnsigned(1, 85), ContextObjectId(3, 8, kTestDevice + 1)}),
         false, kErrorClassProperty, 45},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetProperty(c.property, c.value), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(errorClass, c.errorClass) << c.name;
            EXPECT_EQ(errorCode, c.errorCode) << c.name;
        }
    }
    // Written in hundredths but kept in whole seconds: 3000 becomes 30. The refused rows have not
    // changed it.
    EXPECT_EQ(Log().logInterval, 30u);

    // Aligned intervals refuse the trigger.
    ASSERT_TRUE(SetProperty(kPropTrigger, {0x10}));
    // The same trigger write was accepted in the table above, so the refusal that follows comes
    // from the alignment and not from the value.
    ASSERT_TRUE(SetProperty(kPropAlignIntervals, {0x11}));
    EXPECT_FALSE(SetProperty(kPropTrigger, {0x11}));
    EXPECT_EQ(errorCode, 78u);

    // Triggered logging drops the interval, refuses interval writes and samples on its trigger.
    ASSERT_TRUE(SetProperty(kPropLoggingType, {0x91, 2}));
    EXPECT_EQ(Log().logInterval, 0u);
    // 100 hundredths would be a valid interval of 1 s in polled logging. Here the property is
    // refused as a whole, with a different error than a bad value gets.
    EXPECT_FALSE(SetProperty(kPropLogInterval, {0x21, 100}));
    EXPECT_EQ(errorCode, kErrorWriteAccessDenied);
    RunSeconds(5);
    // Besides the missing interval, this shows that the refused trigger write did not leave the
    // trigger set, and that none of the writes so far added a record.
    EXPECT_EQ(Log().totalRecordCount, 0u);
    ASSERT_TRUE(SetProperty(kPropTrigger, {0x11}));
    RunSeconds(5);
    // One trigger gives one sample: the first pass takes it and clears the flag, and the other
    // four passes find nothing to do.
    EXPECT_EQ(Log().totalRecordCount, 1u);
    EXPECT_FALSE(Log().trigger);
    // Back to polled logging: the default interval of 15 minutes.
    ASSERT_TRUE(SetProperty(kPropLoggingType, {0x91, 0}));
    EXPECT_EQ(Log().logInterval, 900u);
}

TEST_F(TrendLogTest, PurgesAndLogStatusRecords) {
    // Samples fall on the seconds 0, 10, 20 and 30.
    RunSeconds(35);
    ASSERT_EQ(Log().recordCount, 4u);
    ASSERT_TRUE(SetProperty(kPropRecordCount, {0x21, 5})); // acknowledged, nothing changes
    EXPECT_EQ(Log().recordCount, 4u);
    ASSERT_TRUE(SetProperty(kPropRecordCount, {0x21, 0}));
    // The purge empties the buffer and then logs itself, so one record remains. The total is not
    // reset: four samples and the purge record make 5.
    EXPECT_EQ(Log().recordCount, 1u);
    EXPECT_EQ(Log().totalRecordCount, 5u);
    // After a purge the ring starts again at index 0, which is why the following checks can use
    // fixed indexes.
    EXPECT_EQ(Log().buffer[0].kind, kLogStatus);
    EXPECT_EQ(Log().buffer[0].value[0], kBufferPurged);

    // Disabling an active log and enabling it again each leave a record.
    ASSERT_TRUE(SetProperty(kPropEnable, {0x10}));
    ASSERT_TRUE(SetProperty(kPropEnable, {0x11}));
    EXPECT_EQ(Log().recordCount, 3u);
    EXPECT_EQ(Log().buffer[1].value[0], kLogDisabled);
    // Enabling writes a status record with no bit set, unlike the record for disabling just before
    // it.
    EXPECT_EQ(Log().buffer[2].value[0], 0);

    // A new logged object purges; the same one again does not.
    const Bytes reference =
        Cat({ContextObjectId(0, 1, 1), ContextUnsigned(1, 85), ContextObjectId(3, 8, kTestDevice)});
    ASSERT_TRUE(SetProperty(kPropLogDeviceObjectProperty, reference));
    // The three status records are gone and only the record of this new purge is left. Writing the
    // same reference again must not cost a client its log.
    EXPECT_EQ(Log().recordCount, 1u);
    ASSERT_TRUE(SetProperty(kPropLogDeviceObjectProperty, reference));
    EXPECT_EQ(Log().recordCount, 1u);
    EXPECT_EQ(Log().loggedObject.objectType, 1u);
    EXPECT_THAT(Property(kPropLogDeviceObjectProperty), ElementsAreArray(reference));

    // A stop time in the past ends the log (a log-status record) and it stops sampling.
    const BacnetDateTime past = SecondsToLocalDateTime(g_fakeNow - 3600);
    ASSERT_TRUE(SetProperty(kPropStopTime, AppDateTime(past)));
    // The stop takes effect inside the write itself: its record is there before the timer has run
    // again.
    EXPECT_EQ(Log().recordCount, 2u);
    EXPECT_EQ(Log().buffer[1].value[0], kLogDisabled);
    // Three intervals pass in this time, so a log that was still running would have grown.
    RunSeconds(30);
    EXPECT_EQ(Log().recordCount, 2u);
    // A wildcard stop time opens the window again.
    ASSERT_TRUE(SetProperty(kPropStopTime, {0xA4, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The third record comes from the write alone, as no timer pass lies in between.
    EXPECT_EQ(Log().recordCount, 3u);
    EXPECT_EQ(Log().buffer[2].value[0], 0);
}

TEST_F(TrendLogTest, StopWhenFullKeepsTheOldestRecords) {
    SetTrendLog(0, 1, kAnalogInput, 3);
    ASSERT_TRUE(SetProperty(kPropStopWhenFull, {0x11}));
    // The first 200 passes fill the buffer and the remaining 60 find the log stopped. The total
    // stays at 200 as well, so the stop adds no status record.
    RunSeconds(260, IndexValue);
    EXPECT_EQ(Log().recordCount, 200u);
    EXPECT_EQ(Log().totalRecordCount, 200u);
    EXPECT_FALSE(Log().enable);
    const RangeAck ack = ParseRangeAck(Ask(ReadRangeOctets(kTrendLog, 0, kPropLogBuffer, ByPosition(1, 1))));
    // Position 1 is still the sample of second 0. A log that wrapped would have the value 60 there
    // after 260 passes.
    EXPECT_THAT(ack.values, ElementsAre(0.0f));
    // Enabling a full log that stops when full is refused until it is purged.
    EXPECT_FALSE(SetProperty(kPropEnable, {0x11}));
    EXPECT_EQ(errorCode, 75u);
    // The purge leaves only its own record, so there is room again and the same enabling write now
    // succeeds.
    ASSERT_TRUE(SetProperty(kPropRecordCount, {0x21, 0}));
    EXPECT_TRUE(SetProperty(kPropEnable, {0x11}));
}

TEST_F(TrendLogTest, RecordKindsAndFailures) {
    SetTrendLog(0, 1, kAnalogInput, 3);
    // The host call has no parameter for the property, so the test sets it in the object directly.
    // With an interval of 1 s, each run of one second adds one record for the property chosen just
    // before.
    Log().loggedObject.propertyId = kPropObjectName; // a text cannot be logged
    RunSeconds(1);
    Log().loggedObject.propertyId = kPropUnits; // enumerated
    RunSeconds(1);
    SetTrendLog(0, 1, kAnalogInput, 5); // unbound: the read fails
    RunSeconds(1);
    SetTrendLog(0, 1, kAnalogInput, 3);
    Log().loggedObject.propertyId = kPropOutOfService; // boolean
    RunSeconds(1);
    const TrendLogObject& log = Log();
    // One record from each run: the repeated host set-up calls in between have not emptied the
    // buffer.
    ASSERT_EQ(log.recordCount, 4u);
    EXPECT_EQ(log.buffer[0].kind, kLogFailure);
    EXPECT_EQ(log.buffer[0].value[0], kErrorClassProperty);
    // A failure record keeps the error class at value[0] and the error code at value[2].
    EXPECT_EQ(log.buffer[0].value[2], 47); // datatype-not-supported
    EXPECT_EQ(log.buffer[1].kind, kLogEnumerated);
    EXPECT_EQ(log.buffer[1].status, 0x80);
    EXPECT_EQ(log.buffer[2].kind, kLogFailure);
    EXPECT_EQ(log.buffer[2].value[2], kErrorUnknownObject);
    EXPECT_EQ(log.buffer[3].kind, kLogBoolean);
    const RangeAck ack = ParseRangeAck(Ask(ReadRangeOctets(kTrendLog, 0, kPropLogBuffer, {})));
    ASSERT_TRUE(ack.ok);
    // The kinds stored in the buffer reach the client unchanged as the tag numbers of the logged
    // values.
    EXPECT_THAT(ack.kinds, ElementsAre(kLogFailure, kLogEnumerated, kLogFailure, kLogBoolean));
    EXPECT_TRUE(ack.first && ack.last);
}

TEST_F(TrendLogTest, AlignedSamplesFallOnWholeMinutes) {
    SetTrendLog(0, 60, kAnalogInput, 3);
    ASSERT_TRUE(SetProperty(kPropAlignIntervals, {0x11}));
    // Rounds up to the next whole minute before adding 17 s, so the clock never goes back and the
    // starting second is the same in each run.
    g_fakeNow = (g_fakeNow / 60 + 1) * 60 + 17; // 17 s past a minute
    // Starting at second 17, the whole minutes come after 43, 103 and 163 s. The next one, after
    // 223 s, is outside this run.
    RunSeconds(200);
    const TrendLogObject& log = Log();
    ASSERT_EQ(log.recordCount, 4u); // at once, then three whole minutes
    // Starts at 1 because the record at index 0 was taken at once, 17 s past the minute.
    for (uint32_t i = 1; i < log.recordCount; ++i)
        EXPECT_EQ(log.buffer[i].timeStamp % 60, 0u) << i;
    // An offset of 30 s moves the samples.
    ASSERT_TRUE(SetProperty(kPropIntervalOffset, {0x22, 0x0B, 0xB8}));
    // The clock is now at second 37 of a minute, so these 60 passes meet second 30 exactly once,
    // 53 s from here.
    RunSeconds(60);
    // ringIndex is the place of the next record, so the newest one lies just before it. This holds
    // here because the buffer has not wrapped.
    EXPECT_EQ(log.buffer[log.ringIndex - 1].timeStamp % 60, 30u);
}

// log-interval reads in hundredths of a second as a 32-bit unsigned: the host's interval is bounded so
// that the reading never wraps; a negative interval is taken as 0.
TEST_F(TrendLogTest, HostIntervalIsBoundedSoThatItsReadingNeverWraps) {
    // 42949672 s are 4294967200 hundredths, or FF FF FF A0, the last whole second that fits in 32
    // bits; one second more would need 4294967300. The refused rows expect the reading of the
    // first row, so the order of the rows matters.
    const struct {
        int interval;
        bool accepted;
        Bytes read; // log-interval afterwards
    } cases[] = {
        {42949672, true, {0x24, 0xFF, 0xFF, 0xFF, 0xA0}},
        {42949673, false, {0x24, 0xFF, 0xFF, 0xFF, 0xA0}},
        {2147483647, false, {0x24, 0xFF, 0xFF, 0xFF, 0xA0}},
        {-5, true, {0x21, 0x00}},
        {10, true, {0x22, 0x03, 0xE8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        EXPECT_EQ(SetTrendLog(0, c.interval, kAnalogInput, 3), c.accepted);
        EXPECT_EQ(Property(kPropLogInterval), c.read);
    }
}

TEST_F(TrendLogTest, NumberingAtStartAndHostSetUp) {
    // With three slots the valid instances are 0 to 2, so this is the first one past the end.
    EXPECT_FALSE(SetTrendLog(3, 10, kAnalogInput, 3));
    EXPECT_FALSE(SetTrendLog(-1, 10, kAnalogInput, 3));
    ASSERT_TRUE(SetTrendLog(2, 5, kAnalogOutput | 0x10000, 1));
    // The object type is kept in 16 bits, so the extra bit at 0x10000 is dropped.
    EXPECT_EQ(Log(2).loggedObject.objectType, kAnalogOutput);
    TrendLogTypeEntry().initialise();
    const ObjectTypeEntry& row = TrendLogTypeEntry();
    // Logs 0 and 2 have an interval and log 1 has none. Only logs with an interval are numbered,
    // so index 1 leads to instance 2.
    EXPECT_EQ(row.count(), 2u);
    EXPECT_EQ(row.indexToInstance(1), 2u);
    EXPECT_TRUE(row.instanceValid(1)); // not numbered, still answers
    EXPECT_EQ(Log(2).loggedObject.deviceInstance, kTestDevice);
    CharacterString name;
    ASSERT_TRUE(row.objectName(1, name));
    // Built from the pointer and the length, so the check does not depend on a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.value), name.length), "Trend Log 1");
    // Without any interval the table is emptied at the next start.
    SetTrendLog(0, 0, 0, 0);
    // Both numbered logs have to lose their interval. One that kept it would still be counted at
    // the next start.
    SetTrendLog(2, 0, 0, 0);
    TrendLogTypeEntry().initialise();
    // The slots themselves are gone, so Log() must not be called after this point.
    EXPECT_EQ(theApp.Objects().trendLogs.SlotCount(), 0u);
}

} // namespace
