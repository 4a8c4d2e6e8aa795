#include "analog_objects.h"

#include "bacnet_apdu.h"
#include "cov.h"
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
const int32_t kProprietary[] = {kPropertyListEnd};

const int32_t kInputArrays[] = {kPropEventTimeStamps, kPropertyListEnd};
const int32_t kOutputArrays[] = {kPropPriorityArray, kPropertyListEnd};
const int32_t kValueArrays[] = {kPropPriorityArray, kPropEventTimeStamps, kPropertyListEnd};

// What distinguishes the three types; Record is the slot record of the type's table.
template <class Record> struct AnalogTraits;

template <> struct AnalogTraits<AnalogInputObject> {
    static constexpr uint32_t type = kAnalogInput;
    static ObjectTable<AnalogInputObject>& Table() { return theApp.Objects().analogInputs; }
    static constexpr const int32_t* optional = kInputOptional;
    static constexpr const int32_t* arrays = kInputArrays;
};
template <> struct AnalogTraits<AnalogOutputObject> {
    static constexpr uint32_t type = kAnalogOutput;
    static ObjectTable<AnalogOutputObject>& Table() { return theApp.Objects().analogOutputs; }
    static constexpr const int32_t* optional = kOutputOptional;
    static constexpr const int32_t* arrays = kOutputArrays;
};
template <> struct AnalogTraits<AnalogValueObject> {
    static constexpr uint32_t type = kAnalogValue;
    static ObjectTable<AnalogValueObject>& Table() { return theApp.Objects().analogValues; }
    static constexpr const int32_t* optional = kValueOptional;
    static constexpr const int32_t* arrays = kValueArrays;
};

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

template <class Record> void Initialise() {
    ObjectDbLock lock(theApp.Objects());
    AnalogTraits<Record>::Table().Number();
}

template <class Record> uint32_t Count() {
    ObjectDbLock lock(theApp.Objects());
    return static_cast<uint32_t>(AnalogTraits<Record>::Table().ObjectCount());
}

template <class Record> uint32_t IndexToInstance(uint32_t index) {
    ObjectDbLock lock(theApp.Objects());
    return AnalogTraits<Record>::Table().IndexToInstance(index);
}

template <class Record> bool InstanceValid(uint32_t instance) {
    ObjectDbLock lock(theApp.Objects());
    const Record* record = AnalogTraits<Record>::Table().Slot(instance);
    return record && record->IsBound();
}

template <class Record> bool Name(uint32_t instance, CharacterString& name) {
    ObjectDbLock lock(theApp.Objects());
    const std::string* text = AnalogTraits<Record>::Table().ObjectName(instance);
    return text && InitCharacterString(name, text->c_str());
}

template <class Record> int Read(ReadPropertyData& data) {
    if (!data.buffer || data.bufferSize == 0)
        return 0;
    ObjectDbLock lock(theApp.Objects());
    auto& table = AnalogTraits<Record>::Table();
    Record* record = table.Slot(data.instance);
    if (!record)
        return data.Fail(kErrorClassObject, kErrorUnknownObject);
    const OutBuffer out = data.Out();
    int n = 0;
    switch (data.property) {
    case kPropObjectIdentifier:
    case kPropObjectType:
    case kPropEventState:
    case kPropOutOfService:
    case kPropStatusFlags:
        n = ReadCommonIoProperty(data, nullptr, nullptr, record->outOfService);
        break;
    case kPropObjectName:
        n = ReadCommonIoProperty(data, table.ObjectName(data.instance)->c_str(), nullptr, false);
        break;
    case kPropDescription:
        n = ReadCommonIoProperty(data, nullptr, table.Description(data.instance)->c_str(), false);
        break;
    case kPropPresentValue:
        n = EncodeApplicationReal(out, record->presentValue);
        break;
    case kPropUnits:
        n = EncodeApplicationEnumerated(out, record->units);
        break;
    case kPropCovIncrement:
        if constexpr (kHasCov<Record>) {
            n = EncodeApplicationReal(out, record->covIncrement);
            break;
        }
        return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    case kPropReliability:
        if constexpr (std::is_same_v<Record, AnalogInputObject>) {
            n = EncodeApplicationEnumerated(out, record->reliability);
            break;
        }
        return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    default:
        return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    }
    if (n <= 0) {
        data.errorCode = kErrorAbortSegmentationNotSupported; // the value does not fit the reply
        return kReadAbort;
    }
    return FinishIoRead(data, n, AnalogTraits<Record>::arrays);
}

template <class Record>
void PropertyLists(const int32_t** required, const int32_t** optional, const int32_t** proprietary) {
    StorePropertyLists(kRequired, AnalogTraits<Record>::optional, kProprietary, required, optional,
                       proprietary);
}

template <class Record> ObjectTypeEntry MakeEntry() {
    ObjectTypeEntry e;
    e.objectType = AnalogTraits<Record>::type;
    e.initialise = Initialise<Record>;
    e.count = Count<Record>;
    e.indexToInstance = IndexToInstance<Record>;
    e.instanceValid = InstanceValid<Record>;
    e.objectName = Name<Record>;
    e.readProperty = Read<Record>;
    e.writeProperty = AnalogWriteProperty;
    e.propertyLists = PropertyLists<Record>;
    if constexpr (kHasCov<Record>)
        return WithCovOperations<AnalogTraits<Record>::type, AnalogCovChanged, AnalogCovClear>(e);
    return e;
}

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
    static const ObjectTypeEntry entry = MakeEntry<AnalogInputObject>();
    return entry;
}

const ObjectTypeEntry& AnalogOutputTypeEntry() {
    static const ObjectTypeEntry entry = MakeEntry<AnalogOutputObject>();
    return entry;
}

const ObjectTypeEntry& AnalogValueTypeEntry() {
    static const ObjectTypeEntry entry = MakeEntry<AnalogValueObject>();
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
