// The slot records of the object tables: one record type per BACnet object type. Every slot of a table
// always holds a record, whether or not the slot is bound (an object) at the moment.
#pragma once

#include "bacnet_values.h"
#include "tessovane.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessovane {

// BACnet engineering units "no-units".
inline constexpr uint16_t kUnitsNoUnits = 95;
// The change-of-value increment of a new analog input or output.
inline constexpr float kDefaultCovIncrement = 0.01f;

struct IoObjectRecord;

// What every slot record has. The texts are 8-bit host text, owned by the record; an empty name or
// description stands for the generated default (see CObjectTable::ObjectName).
struct ObjectRecord {
    virtual ~ObjectRecord() = default;

    // The record as one bound by a tag handle, or null for a record that has none (a trend log). A
    // virtual call rather than a dynamic_cast, which walks the type information and compares type
    // names: the host asks for tag handles several times per tag while it opens a project.
    virtual IoObjectRecord* AsIoRecord() { return nullptr; }
    virtual const IoObjectRecord* AsIoRecord() const { return nullptr; }

    // Whether the slot is an object: a nonzero tag handle, or for a trend log a nonzero log interval.
    virtual bool IsBound() const = 0;
    // Stores the out-of-service flag; binary inputs and outputs also mark a change of value.
    virtual void StoreOutOfService(bool flag) { outOfService = flag; }

    std::string objectName;
    std::string description;
    bool outOfService = false;
    // Position among the bound slots of the table after the last numbering; -1 when not numbered.
    int32_t denseIndex = -1;
};

// Records of the nine input, output and value types, bound to a host tag by a nonzero tag handle.
struct IoObjectRecord : ObjectRecord {
    bool IsBound() const override { return tagHandle != 0; }
    IoObjectRecord* AsIoRecord() override { return this; }
    const IoObjectRecord* AsIoRecord() const override { return this; }

    TagHandle tagHandle = 0;
};

// Analog objects: the present value is a single-precision number.
struct AnalogInputObject : IoObjectRecord {
    float presentValue = 0.0f;
    uint32_t reliability = 0; // no-fault-detected; nothing changes it
    uint16_t units = kUnitsNoUnits;
    float lastReportedValue = 0.0f; // the value against which the COV increment is measured
    float covIncrement = kDefaultCovIncrement;
    bool covChanged = false;
};

struct AnalogOutputObject : IoObjectRecord {
    float lastReportedValue = 0.0f;
    float covIncrement = kDefaultCovIncrement;
    bool covChanged = false;
    uint16_t units = kUnitsNoUnits;
    float presentValue = 0.0f;
};

struct AnalogValueObject : IoObjectRecord {
    uint16_t units = kUnitsNoUnits;
    float presentValue = 0.0f;
};

// Binary objects: the present value is 0 (inactive) or 1 (active), each state with its text.
struct BinaryObjectTexts {
    std::string activeText = "On";
    std::string inactiveText = "Off";
};

// A binary input keeps its value as stored through the polarity: reading gives storedValue for normal
// polarity and 1 - storedValue for reverse.
struct BinaryInputObject : IoObjectRecord, BinaryObjectTexts {
    void StoreOutOfService(bool flag) override {
        if (flag != outOfService)
            covChanged = true;
        outOfService = flag;
    }

    uint32_t storedValue = 0;
    bool covChanged = false;
    uint32_t polarity = 0; // 0 normal, 1 reverse
};

struct BinaryOutputObject : IoObjectRecord, BinaryObjectTexts {
    void StoreOutOfService(bool flag) override {
        if (flag != outOfService)
            covChanged = true;
        outOfService = flag;
    }

    bool covChanged = false;
    uint32_t presentValue = 0;
};

struct BinaryValueObject : IoObjectRecord, BinaryObjectTexts {
    uint32_t presentValue = 0;
};

// Multi-state objects: the present value is a state number from 1 to the number of states, which is
// the length of the state-text list (never 0).
struct MultiStateObject : IoObjectRecord {
    uint32_t NumberOfStates() const { return static_cast<uint32_t>(stateTexts.size()); }

    uint32_t presentValue = 1;
    std::vector<std::string> stateTexts = std::vector<std::string>(1);
};

struct MultiStateInputObject : MultiStateObject {};
struct MultiStateOutputObject : MultiStateObject {};
struct MultiStateValueObject : MultiStateObject {};

// One record of a trend log's buffer (16 octets).
struct TrendLogEntry {
    uint32_t timeStamp = 0; // seconds since 1970, UTC
    uint8_t kind = 0;       // log-datum choice: 0 log-status, 1 boolean, 2 real, ... 8 failure
    uint8_t status = 0; // bit 7: status flags present; bits 0-3 in-alarm, fault, overridden, out-of-service
    uint8_t reserved[2] = {};
    uint8_t value[8] = {};
};
static_assert(sizeof(TrendLogEntry) == 16);

inline constexpr uint32_t kTrendLogBufferSize = 200;

// A trend log samples one property of a local object into a ring buffer. Its slot is an object when
// its log interval is nonzero.
struct TrendLogObject : ObjectRecord {
    // A log created now: it starts at the current local time and logs the present value of analog
    // input 0 of this device (its current instance) or of the device deviceInstance.
    TrendLogObject();
    explicit TrendLogObject(uint32_t deviceInstance);
    bool IsBound() const override { return logInterval != 0; }

    bool enable = true;
    BacnetDateTime startTime; // local time
    int64_t startSeconds = 0; // the start time in seconds since 1970
    BacnetDateTime stopTime;  // local time, 2120-12-22 23:59:59.99
    int64_t stopSeconds = 0;  // the stop time in seconds since 1970
    uint8_t windowFlags = 2;  // bit 0: start time is a wildcard; bit 1: stop time is a wildcard
    DeviceObjectPropertyReference loggedObject;
    uint32_t logInterval = 0; // seconds; 0: the log does not run
    bool stopWhenFull = false;
    uint32_t recordCount = 0;      // 0-200
    uint32_t totalRecordCount = 0; // sequence number of the newest record
    uint32_t loggingType = 0;      // 0 polled, 2 triggered
    bool alignIntervals = true;
    uint32_t intervalOffset = 0; // seconds
    bool trigger = false;
    uint32_t ringIndex = 0;     // 0-199: where the next record goes
    int64_t lastSampleTime = 0; // seconds since 1970; 0 so that a running log samples at once
    std::vector<TrendLogEntry> buffer = std::vector<TrendLogEntry>(kTrendLogBufferSize);
};

} // namespace tessovane
