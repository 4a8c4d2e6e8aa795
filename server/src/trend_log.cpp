/*
 * Samples properties of objects into ring buffers and gives clients the settings and records of
 * these logs. TrendLogTimer drives the sampling: RunLog decides whether a log is due, Sample reads
 * the value through the property dispatch, and Store puts it into the ring. WriteLog changes the
 * settings and puts status records into the same ring, so starts, stops and purges stand in
 * sequence with the samples. LogBufferRange turns a position, sequence number or time into ring
 * positions and encodes those records. The timer, writes and range reads take the object database
 * lock; the helpers below them rely on it being held.
 */
#include "trend_log.h"

#include "device_object.h"
#include "io_object_rows.h"
#include "object_type_table.h"
#include "read_range.h"
#include "server_app.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace tessovane {

namespace {

constexpr uint32_t kErrorReadAccessDenied = 27;
constexpr uint32_t kErrorDatatypeNotSupported = 47;
constexpr uint32_t kErrorLogBufferFull = 75;
constexpr uint32_t kErrorNotConfiguredForTriggeredLogging = 78;
// In seconds. WriteLog gives it to a log that becomes polled while its interval is 0, because
// RunLog skips a polled log without an interval.
constexpr uint32_t kDefaultPolledInterval = 900;

const int32_t kRequired[] = {kPropObjectIdentifier, kPropObjectName, kPropObjectType,  kPropEnable,
                             kPropStopWhenFull,     kPropBufferSize, kPropLogBuffer,   kPropRecordCount,
                             kPropTotalRecordCount, kPropEventState, kPropLoggingType, kPropStatusFlags,
                             kPropertyListEnd};
const int32_t kOptional[] = {
    kPropDescription, kPropStartTime,      kPropStopTime,       kPropLogDeviceObjectProperty,
    kPropLogInterval, kPropAlignIntervals, kPropIntervalOffset, kPropTrigger,
    kPropertyListEnd};

int64_t RealNow() {
    return static_cast<int64_t>(std::time(nullptr));
}
// The clock behind every time stamp and due test here. It is never null: SetTrendLogClock puts
// RealNow back when it is given null.
int64_t (*g_now)() = RealNow;

ObjectTable<TrendLogObject>& Table() {
    return theApp.Objects().trendLogs;
}

// start <= now <= stop as the window flags say, and enabled.
bool Active(const TrendLogObject& log, int64_t now) {
    if (!log.enable)
        return false;
    // A set bit in windowFlags means that this end of the window is open: bit 0 for the start, bit
    // 1 for the stop. The matching seconds field is then ignored.
    const bool startSet = !(log.windowFlags & 1);
    const bool stopSet = !(log.windowFlags & 2);
    // Both ends are inclusive. A stop before the start leaves no active moment at all: with start
    // 100 and stop 50 the log never runs.
    if (startSet && stopSet)
        return log.stopSeconds >= log.startSeconds && log.startSeconds <= now && now <= log.stopSeconds;
    if (startSet)
        return log.startSeconds <= now;
    if (stopSet)
        return now <= log.stopSeconds;
    return true;
}

// ringIndex is the slot written next, so in a full ring it is also the oldest record, which this
// call overwrites. recordCount stops at the buffer size while totalRecordCount goes on, which
// makes the total the sequence number of the newest record.
void Store(TrendLogObject& log, const TrendLogEntry& entry) {
    log.buffer[log.ringIndex] = entry;
    log.ringIndex = (log.ringIndex + 1) % kTrendLogBufferSize;
    log.recordCount = std::min(log.recordCount + 1, kTrendLogBufferSize);
    ++log.totalRecordCount;
}

void AddLogStatus(TrendLogObject& log, uint8_t statusBit, bool flag) {
    TrendLogEntry entry;
    entry.timeStamp = static_cast<uint32_t>(g_now());
    entry.kind = kLogStatus;
    // The condition groups as (interrupted or flag). A false flag with kLogDisabled therefore
    // stores 0, the record that says logging has started; an interruption is stored whatever the
    // flag is.
    entry.value[0] = statusBit == kLogInterrupted || flag ? statusBit : 0;
    Store(log, entry);
}

// Empties the ring but keeps totalRecordCount, so sequence numbers are not used twice. The purge
// itself is logged: a log with a total of 500 then holds one record, with sequence number 501.
void Purge(TrendLogObject& log) {
    log.recordCount = 0;
    log.ringIndex = 0;
    AddLogStatus(log, kBufferPurged, true);
}

// Stores the value in the byte order of the host. GetU32 reads it back the same way, so the two
// must change together; the bytes are not in wire order.
void PutU32(uint8_t* out, uint32_t value) {
    std::memcpy(out, &value, sizeof value);
}
uint32_t GetU32(const uint8_t* in) {
    uint32_t value = 0;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// Packs class and code as two 16-bit values into the first four bytes, where the default case of
// EncodeLogRecord reads them. Status 0 also clears the 0x80 mark, so the record is sent without
// status flags.
void SetFailure(TrendLogEntry& entry, uint32_t errorClass, uint32_t errorCode) {
    entry.kind = kLogFailure;
    entry.status = 0;
    const uint16_t cls = static_cast<uint16_t>(errorClass), code = static_cast<uint16_t>(errorCode);
    std::memcpy(entry.value, &cls, 2);
    std::memcpy(entry.value + 2, &code, 2);
}

// Reads the logged property and its object's status flags into one record.
void Sample(TrendLogObject& log, int64_t now) {
    // Set before the read, so a failing read counts as a sample too and an unaligned log tries
    // again after a full interval, not on each pass.
    log.lastSampleTime = now;
    TrendLogEntry entry;
    entry.timeStamp = static_cast<uint32_t>(now);

    // Static, so all samples share this buffer and the one for the flags. That works only while
    // samples run one at a time, which the lock held by TrendLogTimer ensures.
    static uint8_t buffer[kMaxApdu];
    ReadPropertyData data;
    data.objectType = log.loggedObject.objectType;
    data.instance = log.loggedObject.objectInstance;
    data.property = log.loggedObject.propertyId;
    data.arrayIndex = log.loggedObject.arrayIndex;
    data.buffer = buffer;
    data.bufferSize = sizeof buffer;
    const int read = ReadPropertyDispatch(data);
    ApplicationValue value;
    if (read <= 0 || DecodeApplicationValue(InBuffer(buffer, static_cast<std::size_t>(read)), value) <= 0) {
        // A failed read still takes a slot in the ring, as a failure record with the error that
        // the read left in data.
        SetFailure(entry, data.errorClass, data.errorCode);
        Store(log, entry);
        return;
    }
    // The copy keeps the object type and instance. The array index must be reset, since it belongs
    // to the logged property and not to the status flags.
    ReadPropertyData flags = data;
    static uint8_t flagBuffer[32];
    flags.property = kPropStatusFlags;
    flags.arrayIndex = kNoArrayIndex;
    flags.buffer = flagBuffer;
    flags.bufferSize = sizeof flagBuffer;
    ApplicationValue status;
    const int flagRead = ReadPropertyDispatch(flags);
    if (flagRead <= 0 ||
        DecodeApplicationValue(InBuffer(flagBuffer, static_cast<std::size_t>(flagRead)), status) <= 0 ||
        status.tag != ApplicationTag::BitString) {
        // Without its status flags the value is dropped, although it was read: the record becomes
        // a failure with the error of the second read.
        SetFailure(entry, flags.errorClass, flags.errorCode);
        Store(log, entry);
        return;
    }
    uint8_t statusBits = 0;
    for (unsigned bit = 0; bit < 4; ++bit)
        statusBits |= static_cast<uint8_t>(GetBit(status.value.bitString, bit) ? 1u << bit : 0u);
    // The top bit marks the flags as present, so four clear flags differ from no flags. With flags
    // 0 and 3 set the byte is 0x89.
    entry.status = static_cast<uint8_t>(0x80 | statusBits);

    switch (value.tag) {
    case ApplicationTag::Null:
        entry.kind = kLogNull;
        break;
    case ApplicationTag::Boolean:
        entry.kind = kLogBoolean;
        PutU32(entry.value, value.value.boolean ? 1 : 0);
        break;
    case ApplicationTag::Unsigned:
        entry.kind = kLogUnsigned;
        PutU32(entry.value, value.value.unsignedValue);
        break;
    case ApplicationTag::Signed:
        entry.kind = kLogSigned;
        // The cast keeps the bit pattern; EncodeLogRecord casts it back, so negative values
        // survive.
        PutU32(entry.value, static_cast<uint32_t>(value.value.signedValue));
        break;
    case ApplicationTag::Real:
        entry.kind = kLogReal;
        std::memcpy(entry.value, &value.value.real, 4);
        break;
    case ApplicationTag::Enumerated:
        entry.kind = kLogEnumerated;
        PutU32(entry.value, value.value.enumerated);
        break;
    case ApplicationTag::BitString: {
        entry.kind = kLogBitString;
        const unsigned bits = value.value.bitString.bitsUsed;
        // At most 32 bits are kept. The first byte holds the octet count in its high half and the
        // unused bits in its low half: 12 bits give 2 octets with 4 unused, so 0x24, and 40 bits
        // are cut to 4 octets with 0 unused.
        const unsigned octets = bits > 32 ? 4 : (bits + 7) / 8;
        const unsigned unused = bits > 32 ? 0 : octets * 8 - bits;
        entry.value[0] = static_cast<uint8_t>(octets * 16 + unused);
        std::memcpy(entry.value + 1, value.value.bitString.value, octets);
        break;
    }
    default:
        // Types without a case above become a failure record. SetFailure also clears the status
        // set before the switch.
        SetFailure(entry, kErrorClassProperty, kErrorDatatypeNotSupported);
        break;
    }
    Store(log, entry);
}

// Decides for one log whether this pass takes a sample. The early return for an inactive log
// leaves trigger set, so a trigger given outside the window waits until the log is active.
void RunLog(TrendLogObject& log, int64_t now) {
    const bool triggered = log.loggingType == kLoggingTriggered;
    // A triggered log needs no interval: it samples when its trigger is set.
    if ((log.logInterval == 0 && !triggered) || !Active(log, now))
        return;
    // A full log that stops when full takes no more samples: nothing is overwritten.
    const bool full = log.stopWhenFull && log.recordCount >= kTrendLogBufferSize;
    if (triggered) {
        if (log.trigger && !full)
            Sample(log, now);
        // The trigger is used up even when a full log could not take the sample, so it does not
        // fire later, after a purge.
        log.trigger = false;
        return;
    }
    if (log.loggingType != kLoggingPolled)
        return;
    const int64_t interval = log.logInterval;
    const int64_t since = now - log.lastSampleTime;
    bool due = false;
    // Unaligned logs count from the last sample, and a trigger brings the next one forward.
    // Aligned logs ignore the trigger and wait for the clock: with interval 900 and offset 60 they
    // sample when now % 900 is 60. If that second was missed, the second test catches up: last
    // sample at 960, nothing at 1860, then 1861 is due because 901 > 900. The aligned test holds
    // for a whole second, so a log must not be run twice within one.
    if (!log.alignIntervals)
        due = since >= interval || log.trigger;
    else
        due = (now % interval) == (static_cast<int64_t>(log.intervalOffset) % interval) || since > interval;
    log.trigger = false;
    // The log stops at the first due sample after the ring has filled, not when it fills. No
    // status record is added, as Store would overwrite the oldest record with it.
    if (due && full) {
        log.enable = false; // the log has stopped; enabling it again needs a purge
        return;
    }
    if (due)
        Sample(log, now);
}

// ---- Row operations ----

void Initialise() {
    ObjectDbLock lock(theApp.Objects());
    auto& table = Table();
    table.Number();
    for (uint32_t i = 0; i < table.SlotCount(); ++i) {
        TrendLogObject* log = table.Slot(i);
        if (log && log->denseIndex >= 0) {
            // Points each numbered log at this device. SetTrendLog sets only the object type and
            // instance and relies on the device part being filled in here.
            log->loggedObject.deviceType = kObjectTypeDevice;
            log->loggedObject.deviceInstance = DeviceInstance();
        }
    }
}

bool InstanceValid(uint32_t instance) {
    ObjectDbLock lock(theApp.Objects());
    return Table().Slot(instance) != nullptr;
}

// The trend-log properties besides the common ones.
int ReadLogProperty(TrendLogObject& log, ReadPropertyData& data) {
    const OutBuffer out = data.Out();
    switch (data.property) {
    case kPropBufferSize:
        return EncodeApplicationUnsigned(out, kTrendLogBufferSize);
    // The records are not readable as a plain property; they go out through ReadRange, by
    // LogBufferRange.
    case kPropLogBuffer:
        return data.Fail(kErrorClassProperty, kErrorReadAccessDenied);
    case kPropLogDeviceObjectProperty:
        return EncodeDeviceObjectPropertyReference(out, log.loggedObject);
    case kPropEnable:
        return EncodeApplicationBoolean(out, log.enable);
    case kPropStopWhenFull:
        return EncodeApplicationBoolean(out, log.stopWhenFull);
    case kPropAlignIntervals:
        return EncodeApplicationBoolean(out, log.alignIntervals);
    case kPropTrigger:
        return EncodeApplicationBoolean(out, log.trigger);
    case kPropLogInterval:
        // Kept in seconds, read in hundredths: 900 reads as 90000. The product fits 32 bits
        // because SetTrendLog refuses more than kMaxLogInterval and WriteLog divides a 32-bit
        // value by 100.
        return EncodeApplicationUnsigned(out, log.logInterval * 100);
    case kPropRecordCount:
        return EncodeApplicationUnsigned(out, log.recordCount);
    case kPropTotalRecordCount:
        return EncodeApplicationUnsigned(out, log.totalRecordCount);
    case kPropStartTime:
        return EncodeApplicationDateTime(out, log.startTime);
    case kPropStopTime:
        return EncodeApplicationDateTime(out, log.stopTime);
    case kPropIntervalOffset:
        return EncodeApplicationUnsigned(out, log.intervalOffset * 100);
    case kPropLoggingType:
        return EncodeApplicationEnumerated(out, log.loggingType);
    default:
        return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    }
}

// A trend log has every common property but out-of-service.
bool IsCommonLogProperty(uint32_t property) {
    return property != kPropOutOfService && IsCommonIoProperty(property);
}

struct TrendLogTraits {
    // The qualified name reaches the function of the namespace. A plain Table() would find this
    // member and call itself without end.
    static ObjectTable<TrendLogObject>& Table() { return tessovane::Table(); }
    static int ReadProperty(TrendLogObject& log, ReadPropertyData& data) {
        return ReadLogProperty(log, data);
    }
};
using Rows = TableRows<TrendLogTraits>;

int ReadLog(ReadPropertyData& data) {
    return Rows::ReadRecord(data, IsCommonLogProperty, kNoProperties);
}

// Sets the error for the reply and returns false, so a write handler can refuse and leave in one
// statement.
bool Refuse(WritePropertyData& data, uint32_t errorClass, uint32_t errorCode) {
    data.errorClass = errorClass;
    data.errorCode = errorCode;
    return false;
}

// Sets one end of the logging window. The date and time are stored as written, wildcards included,
// while the flag and the seconds hold the form that Active compares.
bool WriteWindowEnd(TrendLogObject& log, const WritePropertyData& data, bool start, int64_t now) {
    BacnetDateTime value;
    if (DecodeApplicationDateTime(InBuffer(data.value, data.valueLength), value) <= 0)
        return true; // a date without its time changes nothing
    // Taken before the change, to be compared with the state after it.
    const bool wasActive = Active(log, now);
    const uint8_t flag = start ? 1 : 2;
    (start ? log.startTime : log.stopTime) = value;
    int64_t& seconds = start ? log.startSeconds : log.stopSeconds;
    // One wildcard field is enough to open this end of the window. The seconds set with it are
    // placeholders that Active does not read while the flag is set.
    if (IsWildcard(value.date) || IsWildcard(value.time) || value.date.year == kAnyYear ||
        value.date.month == kAny || value.date.day == kAny || value.time.hour == kAny ||
        value.time.minute == kAny || value.time.second == kAny || value.time.hundredths == kAny) {
        log.windowFlags |= flag;
        seconds = start ? 0 : -1;
    } else {
        log.windowFlags &= static_cast<uint8_t>(~flag);
        seconds = LocalDateTimeToSeconds(value);
    }
    // A status record is added only when the write starts or stops logging. At time 1000, moving
    // the stop from 2000 to 500 logs kLogDisabled; moving it back logs status 0.
    if (Active(log, now) != wasActive)
        AddLogStatus(log, kLogDisabled, wasActive);
    return true;
}

bool WriteLog(WritePropertyData& data) {
    ObjectDbLock lock(theApp.Objects());
    TrendLogObject* found = Table().Slot(data.instance);
    if (!found)
        return Refuse(data, kErrorClassObject, kErrorUnknownObject);
    TrendLogObject& log = *found;
    const int64_t now = g_now();
    const InBuffer raw(data.value, data.valueLength);

    // Handled before the general decoding below, because this value is a structure of tagged parts
    // and not a single application value.
    if (data.property == kPropLogDeviceObjectProperty) {
        if (data.arrayIndex != kNoArrayIndex)
            return Refuse(data, kErrorClassProperty, kErrorPropertyIsNotAnArray);
        DeviceObjectPropertyReference reference;
        const int n = DecodeDeviceObjectPropertyReference(raw, reference);
        if (n <= 0 || static_cast<std::size_t>(n) > raw.size())
            return Refuse(data, kErrorClassProperty, kErrorOther);
        // A reference that names another device is refused, since Sample reads through this
        // server's own dispatch.
        if (reference.deviceType == kObjectTypeDevice && !IsDeviceInstance(reference.deviceInstance))
            return Refuse(data, kErrorClassProperty, kErrorOptionalFunctionalityNotSupported);
        // Records of the old property must not be mixed with those of the new one. Writing the
        // same reference again keeps the buffer.
        if (!(reference == log.loggedObject))
            Purge(log);
        log.loggedObject = reference;
        return true;
    }

    ApplicationValue value;
    if (DecodeApplicationValue(raw, value) <= 0)
        return Refuse(data, kErrorClassProperty, kErrorValueOutOfRange);
    if (data.arrayIndex != kNoArrayIndex)
        return Refuse(data, kErrorClassProperty, kErrorPropertyIsNotAnArray);
    auto expect = [&](ApplicationTag tag) { return value.tag == tag; };
    auto wrongType = [&] { return Refuse(data, kErrorClassProperty, kErrorInvalidDataType); };

    switch (data.property) {
    case kPropEnable: {
        if (!expect(ApplicationTag::Boolean))
            return wrongType();
        const bool enable = value.value.boolean;
        // A full log that stops when full can be enabled again only after a purge, for example by
        // writing 0 to record-count; otherwise it would stop at its next due sample.
        if (enable && !log.enable && log.stopWhenFull && log.recordCount >= kTrendLogBufferSize)
            return Refuse(data, kErrorClassObject, kErrorLogBufferFull);
        if (enable == log.enable)
            return true;
        // Must be read before enable changes. Enabling or disabling a log outside its window
        // starts or stops nothing, so it adds no status record.
        const bool wasActive = Active(log, now);
        log.enable = enable;
        if (enable && Active(log, now))
            AddLogStatus(log, kLogDisabled, false);
        else if (!enable && wasActive)
            AddLogStatus(log, kLogDisabled, true);
        return true;
    }
    case kPropLogInterval:
        if (log.loggingType == kLoggingTriggered)
            return Refuse(data, kErrorClassProperty, kErrorWriteAccessDenied);
        if (!expect(ApplicationTag::Unsigned))
            return wrongType();
        if (value.value.unsignedValue == 0 && log.loggingType == kLoggingPolled)
            return Refuse(data, kErrorClassProperty, kErrorOptionalFunctionalityNotSupported);
        // Hundredths become whole seconds, rounded down but at least 1: 250 gives 2 and 50 gives
        // 1. A result of 0 would keep RunLog from ever sampling a polled log.
        log.logInterval = std::max<uint32_t>(1, value.value.unsignedValue / 100);
        return true;
    case kPropRecordCount:
        if (!expect(ApplicationTag::Unsigned))
            return wrongType();
        // Writing 0 is the client's way to purge the log. Other values are accepted and change
        // nothing.
        if (value.value.unsignedValue == 0)
            Purge(log);
        return true;
    case kPropStartTime:
    case kPropStopTime:
        if (!expect(ApplicationTag::Date))
            return wrongType();
        // The value decoded above is only the leading date. WriteWindowEnd decodes the raw bytes
        // again to get the date together with its time.
        return WriteWindowEnd(log, data, data.property == kPropStartTime, now);
    case kPropStopWhenFull:
        if (!expect(ApplicationTag::Boolean))
            return wrongType();
        // The ring is already full, so the log stops at once instead of at its next due sample.
        // The status record takes the place of the oldest record.
        if (value.value.boolean && !log.stopWhenFull && log.recordCount >= kTrendLogBufferSize &&
            log.enable) {
            log.enable = false;
            AddLogStatus(log, kLogDisabled, true);
        }
        log.stopWhenFull = value.value.boolean;
        return true;
    case kPropAlignIntervals:
        if (!expect(ApplicationTag::Boolean))
            return wrongType();
        log.alignIntervals = value.value.boolean;
        return true;
    case kPropIntervalOffset:
        if (!expect(ApplicationTag::Unsigned))
            return wrongType();
        // Hundredths to seconds, with the fraction dropped. The offset may exceed the interval, as
        // RunLog takes it modulo the interval: 1000 with interval 900 acts as 100.
        log.intervalOffset = value.value.unsignedValue / 100;
        return true;
    case kPropLoggingType:
        if (!expect(ApplicationTag::Enumerated))
            return wrongType();
        if (value.value.enumerated == kLoggingCov)
            return Refuse(data, kErrorClassProperty, kErrorOptionalFunctionalityNotSupported);
        log.loggingType = value.value.enumerated;
        // Keeps the interval in step with the type: polled needs a nonzero one, triggered holds 0.
        // A log that goes to triggered and back therefore gets 900 seconds, not its earlier
        // interval.
        if (log.loggingType == kLoggingPolled && log.logInterval == 0)
            log.logInterval = kDefaultPolledInterval;
        else if (log.loggingType == kLoggingTriggered)
            log.logInterval = 0;
        return true;
    case kPropTrigger:
        if (!expect(ApplicationTag::Boolean))
            return wrongType();
        // An aligned polled log samples by the clock alone and RunLog would drop the trigger, so
        // the write is refused.
        if (log.loggingType == kLoggingPolled && log.alignIntervals)
            return Refuse(data, kErrorClassProperty, kErrorNotConfiguredForTriggeredLogging);
        log.trigger = value.value.boolean;
        return true;
    default:
        return Refuse(data, kErrorClassProperty, kErrorWriteAccessDenied);
    }
}

void PropertyLists(const int32_t** required, const int32_t** optional, const int32_t** proprietary) {
    StorePropertyLists(kRequired, kOptional, kNoProperties, required, optional, proprietary);
}

// ---- ReadRange of the log buffer ----

const TrendLogEntry& RecordAt(const TrendLogObject& log, uint32_t position) {
    const uint32_t slot = log.recordCount < kTrendLogBufferSize
                              ? position - 1
                              : (log.ringIndex + position - 1) % kTrendLogBufferSize;
    return log.buffer[slot];
}

// Encodes one record: time stamp under tag 0, value under tag 1 and, if present, status flags
// under tag 2. The kind doubles as the context tag of the value, so the TrendLogKind numbers are
// part of the wire format.
int EncodeLogRecord(OutBuffer out, const TrendLogEntry& entry) {
    BacnetDateTime stamp = SecondsToLocalDateTime(entry.timeStamp);
    PduWriter w(out);
    w.Put([&](OutBuffer o) { return EncodeContextDateTime(o, 0, stamp); }).Put([](OutBuffer o) {
        return EncodeOpeningTag(o, 1);
    });
    const uint8_t kind = entry.kind;
    switch (kind) {
    case kLogStatus: {
        BitString bits;
        for (unsigned bit = 0; bit < 3; ++bit)
            SetBit(bits, bit, (entry.value[0] >> bit) & 1);
        w.Put([&](OutBuffer o) { return EncodeContextBitString(o, kind, bits); });
        break;
    }
    case kLogBoolean:
        w.Put([&](OutBuffer o) { return EncodeContextBoolean(o, kind, GetU32(entry.value) != 0); });
        break;
    case kLogReal: {
        float real = 0;
        std::memcpy(&real, entry.value, 4);
        w.Put([&](OutBuffer o) { return EncodeContextReal(o, kind, real); });
        break;
    }
    case kLogEnumerated:
        w.Put([&](OutBuffer o) { return EncodeContextEnumerated(o, kind, GetU32(entry.value)); });
        break;
    case kLogUnsigned:
        w.Put([&](OutBuffer o) { return EncodeContextUnsigned(o, kind, GetU32(entry.value)); });
        break;
    case kLogSigned:
        w.Put([&](OutBuffer o) {
            return EncodeContextSigned(o, kind, static_cast<int32_t>(GetU32(entry.value)));
        });
        break;
    case kLogBitString: {
        BitString bits;
        // Undoes the packing of Sample: 0x24 gives 2 octets with 4 unused, so 12 bits. The limit
        // of 4 octets bounds the copy below.
        const unsigned octets = std::min(entry.value[0] / 16u, 4u);
        const unsigned unused = entry.value[0] % 16u;
        bits.bitsUsed = static_cast<uint8_t>(octets * 8 > unused ? octets * 8 - unused : 0);
        std::memcpy(bits.value, entry.value + 1, octets);
        w.Put([&](OutBuffer o) { return EncodeContextBitString(o, kind, bits); });
        break;
    }
    case kLogNull:
        w.Put([&](OutBuffer o) { return EncodeContextNull(o, kind); });
        break;
    default: {
        uint16_t cls = 0, code = 0;
        std::memcpy(&cls, entry.value, 2);
        std::memcpy(&code, entry.value + 2, 2);
        w.Put([](OutBuffer o) { return EncodeOpeningTag(o, kLogFailure); })
            .Put([&](OutBuffer o) { return EncodeApplicationEnumerated(o, cls); })
            .Put([&](OutBuffer o) { return EncodeApplicationEnumerated(o, code); })
            .Put([](OutBuffer o) { return EncodeClosingTag(o, kLogFailure); });
        break;
    }
    }
    w.Put([](OutBuffer o) { return EncodeClosingTag(o, 1); });
    if (entry.status & 0x80) {
        BitString flags;
        for (unsigned bit = 0; bit < 4; ++bit)
            SetBit(flags, bit, (entry.status >> bit) & 1);
        w.Put([&](OutBuffer o) { return EncodeContextBitString(o, 2, flags); });
    }
    return w.Result();
}

// Writes the records at positions first..last (1-based, oldest first) while they fit.
int EncodeRecords(const TrendLogObject& log, ReadRangeRequest& request, OutBuffer out, uint32_t first,
                  uint32_t last) {
    std::size_t used = 0;
    for (uint32_t position = first; position <= last; ++position) {
        const int n = EncodeLogRecord(out.subspan(used), RecordAt(log, position));
        if (n <= 0) {
            request.resultFlags |= kRangeMoreItems;
            // Pulled back to the last record that fitted, so that the last-item flag below is not
            // set for a range that was cut short.
            last = position - 1;
            break;
        }
        used += static_cast<std::size_t>(n);
        ++request.itemCount;
    }
    if (request.itemCount == 0)
        return 0;
    if (first == 1)
        request.resultFlags |= kRangeFirstItem;
    if (last == log.recordCount)
        request.resultFlags |= kRangeLastItem;
    // Sequence number of the first record sent. With a total of 500 and 200 records kept, position
    // 1 is number 301 and position 200 is number 500.
    request.firstSequence = log.totalRecordCount - log.recordCount + first;
    return static_cast<int>(used);
}

int LogBufferRange(ReadRangeRequest& request, OutBuffer out) {
    ObjectDbLock lock(theApp.Objects());
    const TrendLogObject* log = Table().Slot(request.object.instance);
    // Cleared before the early returns, so an empty answer has no flags and no items.
    // EncodeRecords also counts up from this 0.
    request.resultFlags = 0;
    request.itemCount = 0;
    if (!log || log->recordCount == 0)
        return 0;
    // Signed 64-bit arithmetic, so that negative counts and references near the 32-bit limits do
    // not wrap.
    const int64_t records = log->recordCount;
    int64_t first = 0, last = 0; // positions
    switch (request.type) {
    case kRangeAll:
    case kRangeByPosition: {
        uint32_t from = 0, to = 0;
        if (!PositionRange(request, log->recordCount, from, to))
            return 0;
        first = from;
        last = to;
        break;
    }
    case kRangeBySequence: {
        const int64_t oldest = static_cast<int64_t>(log->totalRecordCount) - records + 1;
        const int64_t newest = log->totalRecordCount;
        const int64_t reference = request.referenceSequence, count = request.count;
        // A positive count runs forward from the reference, a negative one ends at it: reference
        // 400 with count -10 gives 391 to 400. With the oldest record at 301 these are positions
        // 91 to 100. A count of 0 leaves low above high, so nothing is returned.
        int64_t low = count > 0 ? reference : reference + count + 1;
        int64_t high = count > 0 ? reference + count - 1 : reference;
        low = std::max(low, oldest);
        high = std::min(high, newest);
        if (low > high)
            return 0;
        first = low - oldest + 1;
        last = high - oldest + 1;
        break;
    }
    case kRangeByTime: {
        const int64_t reference = LocalDateTimeToSeconds(request.referenceTime);
        // Forward by time starts at the oldest record later than the reference; a record at
        // exactly that second is left out.
        if (request.count > 0) {
            first = 0;
            for (int64_t p = 1; p <= records && first == 0; ++p)
                if (static_cast<int64_t>(RecordAt(*log, static_cast<uint32_t>(p)).timeStamp) > reference)
                    first = p;
            if (first == 0)
                return 0;
            last = std::min(records, first + request.count - 1);
        } else {
            // Backward by time ends at the newest record before the reference. If that is position
            // 50, count -10 gives 41 to 50; near the start of the log the range is cut at 1. A
            // count of 0 puts first above last, and the check after the switch returns nothing.
            last = 0;
            for (int64_t p = records; p >= 1 && last == 0; --p)
                if (static_cast<int64_t>(RecordAt(*log, static_cast<uint32_t>(p)).timeStamp) < reference)
                    last = p;
            if (last == 0)
                return 0;
            first = std::max<int64_t>(1, last + static_cast<int64_t>(request.count) + 1);
        }
        break;
    }
    }
    // Guards the casts to unsigned and the unchecked positions of RecordAt.
    if (first < 1 || first > records || last < first)
        return 0;
    return EncodeRecords(*log, request, out, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
}

bool RangeInfoOf(ReadRangeRequest& request, RangeInfo& info) {
    if (!InstanceValid(request.object.instance)) {
        request.errorClass = kErrorClassObject;
        request.errorCode = kErrorUnknownObject;
        return false;
    }
    // The log buffer is the one property of a trend log that ReadRange can list.
    if (request.property != kPropLogBuffer) {
        request.errorClass = kErrorClassServices;
        request.errorCode = kErrorPropertyIsNotAList;
        return false;
    }
    info.requestTypes = RangeTypeBit(kRangeByPosition) | RangeTypeBit(kRangeBySequence) |
                        RangeTypeBit(kRangeByTime) | RangeTypeBit(kRangeAll);
    info.arrayAllowed = false;
    info.handler = LogBufferRange;
    return true;
}

} // namespace

const ObjectTypeEntry& TrendLogTypeEntry() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const ObjectTypeEntry entry{.objectType = kTrendLog,
                                       .initialise = Initialise,
                                       .count = Rows::Count,
                                       .indexToInstance = Rows::IndexToInstance,
                                       .instanceValid = InstanceValid,
                                       .objectName = Rows::Name,
                                       .readProperty = ReadLog,
                                       .writeProperty = WriteLog,
                                       .propertyLists = PropertyLists,
                                       .rangeInfo = RangeInfoOf};
    return entry;
}

void TrendLogTimer() {
    ObjectDbLock lock(theApp.Objects());
    auto& table = Table();
    // Read once, so all logs of a pass are judged and stamped by the same second.
    const int64_t now = g_now();
    for (uint32_t i = 0; i < table.SlotCount(); ++i)
        if (TrendLogObject* log = table.Slot(i))
            RunLog(*log, now);
}

bool SetTrendLog(int index, int logInterval, int objectType, int instance) {
    ObjectDbLock lock(theApp.Objects());
    TrendLogObject* log = index < 0 ? nullptr : Table().Slot(static_cast<uint32_t>(index));
    // Checked before anything is changed. A longer interval would overflow 32 bits when read in
    // hundredths.
    if (!log || logInterval > static_cast<int64_t>(kMaxLogInterval))
        return false;
    // An interval of 0 keeps a polled log from sampling. Unlike a reference written by a client,
    // this set-up does not purge the records.
    log->logInterval = logInterval > 0 ? static_cast<uint32_t>(logInterval) : 0;
    log->loggedObject.objectType = static_cast<uint16_t>(objectType & 0xFFFF);
    log->loggedObject.objectInstance = static_cast<uint32_t>(instance);
    return true;
}

void SetTrendLogClock(int64_t (*now)()) {
    g_now = now ? now : RealNow;
}

int64_t LocalDateTimeToSeconds(const BacnetDateTime& dateTime) {
    // Values outside the range, wildcards among them, become the lowest valid one, so a day or
    // month of 0 counts as 1.
    auto field = [](unsigned value, unsigned low, unsigned high) {
        return value < low || value > high ? low : value;
    };
    std::tm tm{};
    // tm counts years from 1900 and months from 0: March 2024 becomes year 124 and month 2.
    tm.tm_year = static_cast<int>(dateTime.date.year == kAnyYear ? 1900u : dateTime.date.year) - 1900;
    tm.tm_mon = static_cast<int>(field(dateTime.date.month, 1, 12)) - 1;
    tm.tm_mday = static_cast<int>(field(dateTime.date.day, 1, 31));
    tm.tm_hour = static_cast<int>(field(dateTime.time.hour, 0, 23));
    tm.tm_min = static_cast<int>(field(dateTime.time.minute, 0, 59));
    tm.tm_sec = static_cast<int>(field(dateTime.time.second, 0, 59));
    // A negative value makes mktime work out whether daylight saving applies to that date; 0 would
    // shift summer times by the saving.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

BacnetDateTime SecondsToLocalDateTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Writes into the local struct instead of the C library's shared one, which another thread
    // could overwrite.
    localtime_r(&t, &local);
    BacnetDateTime dateTime;
    SetDateTime(dateTime, static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
                static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(local.tm_sec), 0);
    return dateTime;
}

} // namespace tessovane
