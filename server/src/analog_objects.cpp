#include "analog_objects.h"

#include "bacnet_apdu.h"
#include "cov.h"
#include "io_object_rows.h"
#include "property_writes.h"
#include "server_app.h"

#include <cmath>

namespace tessovane {

namespace {

const int32_t kInputOptional[] = {kPropDescription, kPropReliability, kPropCovIncrement, kPropertyListEnd};
const int32_t kOutputOptional[] = {kPropDescription, kPropCovIncrement, kPropertyListEnd};
const int32_t kValueOptional[] = {kPropDescription, kPropertyListEnd};
const int32_t kRequired[] = {kPropObjectIdentifier, kPropObjectName,  kPropObjectType,
                             kPropPresentValue,     kPropStatusFlags, kPropEventState,
                             kPropOutOfService,     kPropUnits,       kPropertyListEnd};

const int32_t kInputArrays[] = {kPropEventTimeStamps, kPropertyListEnd};
const int32_t kOutputArrays[] = {kPropPriorityArray, kPropertyListEnd};
const int32_t kValueArrays[] = {kPropPriorityArray, kPropEventTimeStamps, kPropertyListEnd};

template <class Record> constexpr bool kHasCov = !std::is_same_v<Record, AnalogValueObject>;

// The change-of-value test: a value at least the increment away from the last reported one is a change.
template <class Record> void CovTest(Record& record, float value) {
    if constexpr (kHasCov<Record>) {
        if (std::fabs(static_cast<double>(record.lastReportedValue) - static_cast<double>(value)) >=
            static_cast<double>(record.covIncrement)) {
            record.covChanged = true;
            record.lastReportedValue = value;
            CovChangeNoted();
        }
    }
}

// The analog properties besides the common ones.
template <class Record> int ReadAnalog(Record& record, ReadPropertyData& data) {
    const OutBuffer out = data.Out();
    switch (data.property) {
    case kPropPresentValue:
        return EncodeApplicationReal(out, record.presentValue);
    case kPropUnits:
        return EncodeApplicationEnumerated(out, record.units);
    case kPropCovIncrement:
        if constexpr (kHasCov<Record>)
            return EncodeApplicationReal(out, record.covIncrement);
        else
            return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    case kPropReliability:
        if constexpr (std::is_same_v<Record, AnalogInputObject>)
            return EncodeApplicationEnumerated(out, record.reliability);
        else
            return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    default:
        return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    }
}

bool IsReadOnly(uint32_t property) {
    return IsReadOnlyIoProperty(property) || property == kPropDescription || property == kPropObjectName;
}

// Applies one client write to record; sets notify when the host must be told of the stored value.
template <class Record>
bool ApplyAnalogWrite(Record& record, WritePropertyData& data, const WriteValue& value, bool& notify) {
    constexpr bool isInput = std::is_same_v<Record, AnalogInputObject>;
    switch (data.property) {
    case kPropPresentValue:
        if constexpr (isInput) {
            if (!ExpectTag(data, value, ApplicationTag::Real))
                return false;
            if (!record.outOfService)
                return RefuseWrite(data, kErrorWriteAccessDenied);
        } else if (value.Tag() != ApplicationTag::Real) {
            return RefuseWrite(data, kErrorValueOutOfRange);
        }
        CovTest(record, value.Data().real);
        record.presentValue = value.Data().real;
        notify = !isInput;
        return true;
    case kPropCovIncrement:
        if constexpr (kHasCov<Record>) {
            if (!ExpectTag(data, value, ApplicationTag::Real))
                return false;
            if (value.Data().real < 0.0f)
                return RefuseWrite(data, kErrorValueOutOfRange);
            record.covIncrement = value.Data().real;
            CovTest(record,
                    record.presentValue); // the new increment is measured against the current value at once
            return true;
        } else {
            return RefuseWrite(data, kErrorUnknownProperty);
        }
    case kPropOutOfService:
        if (!ExpectTag(data, value, ApplicationTag::Boolean))
            return false;
        record.outOfService = value.Data().boolean;
        return true;
    case kPropUnits:
        if (!ExpectTag(data, value, ApplicationTag::Enumerated))
            return false;
        record.units = static_cast<uint16_t>(value.Data().enumerated & 0xFFFFu);
        return true;
    case kPropReliability:
        return RefuseWrite(data, isInput ? kErrorWriteAccessDenied : kErrorUnknownProperty);
    default:
        return RefuseWrite(data, IsReadOnly(data.property) ? kErrorWriteAccessDenied : kErrorUnknownProperty);
    }
}

template <class Record> float PresentValueOf(const Record& record) {
    return record.presentValue;
}

// What distinguishes the three types; Record is the slot record of the type's table.
template <class Record> struct AnalogTraits {
    static constexpr const int32_t* kRequired = tessovane::kRequired;
    static int ReadProperty(Record& r, ReadPropertyData& d) { return ReadAnalog(r, d); }
};

struct AnalogInputTraits : AnalogTraits<AnalogInputObject> {
    static constexpr uint32_t kType = kAnalogInput;
    static constexpr const int32_t* kOptional = kInputOptional;
    static constexpr const int32_t* kArrays = kInputArrays;
    static ObjectTable<AnalogInputObject>& Table() { return theApp.Objects().analogInputs; }
    static bool WriteProperty(WritePropertyData& d) {
        return WriteIoRecord<AnalogInputTraits>(d, ApplyAnalogWrite<AnalogInputObject>,
                                                PresentValueOf<AnalogInputObject>, NotifyAnalogWrite);
    }
};
struct AnalogOutputTraits : AnalogTraits<AnalogOutputObject> {
    static constexpr uint32_t kType = kAnalogOutput;
    static constexpr const int32_t* kOptional = kOutputOptional;
    static constexpr const int32_t* kArrays = kOutputArrays;
    static ObjectTable<AnalogOutputObject>& Table() { return theApp.Objects().analogOutputs; }
    static bool WriteProperty(WritePropertyData& d) {
        return WriteIoRecord<AnalogOutputTraits>(d, ApplyAnalogWrite<AnalogOutputObject>,
                                                 PresentValueOf<AnalogOutputObject>, NotifyAnalogWrite);
    }
};
struct AnalogValueTraits : AnalogTraits<AnalogValueObject> {
    static constexpr uint32_t kType = kAnalogValue;
    static constexpr const int32_t* kOptional = kValueOptional;
    static constexpr const int32_t* kArrays = kValueArrays;
    static ObjectTable<AnalogValueObject>& Table() { return theApp.Objects().analogValues; }
    static bool WriteProperty(WritePropertyData& d) {
        return WriteIoRecord<AnalogValueTraits>(d, ApplyAnalogWrite<AnalogValueObject>,
                                                PresentValueOf<AnalogValueObject>, NotifyAnalogWrite);
    }
};

// Runs f on the record of a BACnet analog type; false for another type or a missing slot.
template <class F> bool WithAnalogRecord(uint32_t objectType, uint32_t instance, F&& f) {
    ObjectDatabase& db = theApp.Objects();
    ObjectDbLock lock(db);
    switch (objectType) {
    case kAnalogInput:
        if (auto* r = db.analogInputs.Slot(instance))
            return f(*r), true;
        return false;
    case kAnalogOutput:
        if (auto* r = db.analogOutputs.Slot(instance))
            return f(*r), true;
        return false;
    case kAnalogValue:
        if (auto* r = db.analogValues.Slot(instance))
            return f(*r), true;
        return false;
    default:
        return false;
    }
}

} // namespace

const ObjectTypeEntry& AnalogInputTypeEntry() {
    static const ObjectTypeEntry entry =
        WithCovOperations<kAnalogInput, AnalogCovChanged, AnalogCovClear>(IoRows<AnalogInputTraits>::Entry());
    return entry;
}

const ObjectTypeEntry& AnalogOutputTypeEntry() {
    static const ObjectTypeEntry entry = WithCovOperations<kAnalogOutput, AnalogCovChanged, AnalogCovClear>(
        IoRows<AnalogOutputTraits>::Entry());
    return entry;
}

const ObjectTypeEntry& AnalogValueTypeEntry() {
    static const ObjectTypeEntry entry = IoRows<AnalogValueTraits>::Entry();
    return entry;
}

bool SetAnalogPresentValue(uint32_t objectType, uint32_t instance, float value) {
    return WithAnalogRecord(objectType, instance, [value](auto& record) {
        CovTest(record, value);
        record.presentValue = value;
    });
}

float GetAnalogPresentValue(uint32_t objectType, uint32_t instance) {
    float value = 0.0f;
    WithAnalogRecord(objectType, instance, [&value](auto& record) { value = record.presentValue; });
    return value;
}

bool SetAnalogUnits(uint32_t objectType, uint32_t instance, uint32_t units) {
    return WithAnalogRecord(objectType, instance,
                            [units](auto& record) { record.units = static_cast<uint16_t>(units & 0xFFFF); });
}

bool AnalogCovChanged(uint32_t objectType, uint32_t instance) {
    bool changed = false;
    WithAnalogRecord(objectType, instance, [&changed](auto& record) {
        if constexpr (kHasCov<std::remove_reference_t<decltype(record)>>)
            changed = record.covChanged;
    });
    return changed;
}

void AnalogCovClear(uint32_t objectType, uint32_t instance) {
    WithAnalogRecord(objectType, instance, [](auto& record) {
        if constexpr (kHasCov<std::remove_reference_t<decltype(record)>>)
            record.covChanged = false;
    });
}

} // namespace tessovane
