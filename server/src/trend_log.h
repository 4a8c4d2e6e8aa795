// The trend log object type: logs that sample one property of a local object into a ring buffer of
// 200 records, polled every log interval (optionally aligned to the clock) or when triggered, their
// properties, and the ReadRange handler of their log buffer.
#pragma once

#include "object_access.h"
#include "service_codecs.h"

#include <cstdint>

namespace tessovane {

// Property identifiers of the trend log.
enum TrendLogProperty : uint32_t {
    kPropBufferSize = 126,
    kPropLogBuffer = 131,
    kPropLogDeviceObjectProperty = 132,
    kPropEnable = 133,
    kPropLogInterval = 134,
    kPropRecordCount = 141,
    kPropStartTime = 142,
    kPropStopTime = 143,
    kPropStopWhenFull = 144,
    kPropTotalRecordCount = 145,
    kPropAlignIntervals = 193,
    kPropIntervalOffset = 195,
    kPropLoggingType = 197,
    kPropTrigger = 205,
};

// Log-datum choices of a buffer record.
enum TrendLogKind : uint8_t {
    kLogStatus = 0,
    kLogBoolean = 1,
    kLogReal = 2,
    kLogEnumerated = 3,
    kLogUnsigned = 4,
    kLogSigned = 5,
    kLogBitString = 6,
    kLogNull = 7,
    kLogFailure = 8,
};

// Log-status bits of a kLogStatus record.
enum : uint8_t { kLogDisabled = 1, kBufferPurged = 2, kLogInterrupted = 4 };

enum : uint32_t { kLoggingPolled = 0, kLoggingCov = 1, kLoggingTriggered = 2 };

// The row of ObjectTypeTable.
const ObjectTypeEntry& TrendLogTypeEntry();

// Runs every log once (the worker, in every pass in which the second has changed). Takes the object
// database lock.
void TrendLogTimer();

// The longest log interval, in seconds: log-interval reads in hundredths of a second as a 32-bit unsigned.
inline constexpr uint32_t kMaxLogInterval = 0xFFFFFFFFu / 100;

// The host's set-up of one log: interval in seconds (a negative one is taken as 0) and the logged object
// (property and device stay). False, and nothing changes, when the slot does not exist or the interval
// is above kMaxLogInterval.
bool SetTrendLog(int index, int logInterval, int objectType, int instance);

// The wall clock of the logs, in seconds since 1970; tests put a fake in its place (null: the real one).
void SetTrendLogClock(int64_t (*now)());

// A local date and time in seconds since 1970 (daylight saving as the C library decides); the date
// 1900-00-00 counts as 1900-01-01 and wildcard fields as their lowest value.
int64_t LocalDateTimeToSeconds(const BacnetDateTime& dateTime);
// Seconds since 1970 as a local date and time, hundredths 0.
BacnetDateTime SecondsToLocalDateTime(int64_t seconds);

} // namespace tessovane
