/*
 * Serves binary input, output and value objects to BACnet clients and to the host program. Client
 * requests come through the type entries, whose rows are built from BinaryTraits and lead to
 * ReadBinary and, by way of WriteIoRecord, to ApplyBinaryWrite. Host calls go through
 * WithBinaryRecord, which holds the database lock while it works on one record. Both paths store a
 * present value with StorePresentValue, so inputs and outputs raise covChanged alike;
 * BinaryCovClear lowers it.
 */
#include "binary_objects.h"

#include "cov.h"
#include "io_object_rows.h"
#include "property_writes.h"

#include <type_traits>

namespace tessovane {

namespace {

const int32_t kRequiredWithPolarity[] = {kPropObjectIdentifier, kPropObjectName,  kPropObjectType,
                                         kPropPresentValue,     kPropStatusFlags, kPropEventState,
                                         kPropOutOfService,     kPropPolarity,    kPropertyListEnd};
// A binary value has no polarity.
const int32_t kRequired[] = {kPropObjectIdentifier, kPropObjectName, kPropObjectType,   kPropPresentValue,
                             kPropStatusFlags,      kPropEventState, kPropOutOfService, kPropertyListEnd};
const int32_t kOptional[] = {kPropDescription, kPropActiveText, kPropInactiveText, kPropertyListEnd};

const int32_t kInputArrays[] = {kPropertyListEnd};
const int32_t kOutputArrays[] = {kPropPriorityArray, kPropertyListEnd};

// The present value as clients and the host see it.
uint32_t PresentValueOf(const BinaryInputObject& record) {
    // The record keeps the value before polarity: with polarity 1 a stored 1 reads as 0. This
    // needs storedValue to be 0 or 1, since 1u - 2 would wrap.
    return record.polarity == 0 ? record.storedValue : 1u - record.storedValue;
}
uint32_t PresentValueOf(const BinaryOutputObject& record) {
    return record.presentValue;
}
uint32_t PresentValueOf(const BinaryValueObject& record) {
    return record.presentValue;
}

// Stores a present value of 0 or 1 with the type's change-of-value rule.
void StorePresentValue(BinaryInputObject& record, uint32_t value) {
    // Undoes PresentValueOf, so that a read returns what was written: value 1 under polarity 1 is
    // stored as 0 and read back as 1 - 0 = 1.
    const uint32_t stored = record.polarity == 0 ? value : 1u - value;
    // Compared before the assignment, while the old value is still there. Going 0, 1, 0 leaves the
    // flag raised, because a later store never lowers it.
    if (stored != record.storedValue) {
        record.covChanged = true;
        CovChangeNoted();
    }
    record.storedValue = stored;
}
void StorePresentValue(BinaryOutputObject& record, uint32_t value) {
    if (value != record.presentValue) {
        record.covChanged = true;
        CovChangeNoted();
    }
    record.presentValue = value;
}
// No change is flagged, which matches BinaryValueTypeEntry adding no change-of-value operations.
void StorePresentValue(BinaryValueObject& record, uint32_t value) {
    record.presentValue = value;
}

int EncodeText(OutBuffer out, const std::string& text) {
    return EncodeApplicationText(out, text.c_str());
}

// The binary properties that a type refuses as read-only; any other writable property is handled
// before, and every property not listed is unknown.
bool IsReadOnly(uint32_t type, uint32_t property) {
    // Only picks the error code of a write that ApplyBinaryWrite has already turned down; listing
    // a property here does not block it.
    if (IsReadOnlyIoProperty(property) || property == kPropObjectName)
        return true;
    switch (type) {
    case kBinaryInput:
        return property == kPropDescription;
    case kBinaryOutput:
        return property == kPropPolarity || property == kPropActiveText || property == kPropInactiveText ||
               property == kPropReliability;
    default:
        return property == kPropDescription || property == kPropPriorityArray ||
               property == kPropRelinquishDefault;
    }
}

template <class Record> struct BinaryTraits;

// Declared ahead because the traits below call it, while its body needs those traits and
// ApplyBinaryWrite.
template <class Record> bool WriteBinary(WritePropertyData& data);

template <class Record> int ReadBinary(Record& record, ReadPropertyData& data) {
    const OutBuffer out = data.Out();
    switch (data.property) {
    case kPropActiveText:
        return EncodeText(out, record.activeText);
    case kPropInactiveText:
        return EncodeText(out, record.inactiveText);
    case kPropPresentValue:
        return EncodeApplicationEnumerated(out, PresentValueOf(record));
    case kPropPolarity:
        // Chosen at compile time, so record.polarity is compiled just for inputs; an output reads
        // as normal without consulting its record.
        if constexpr (std::is_same_v<Record, BinaryInputObject>)
            return EncodeApplicationEnumerated(out, record.polarity);
        else if constexpr (std::is_same_v<Record, BinaryOutputObject>)
            return EncodeApplicationEnumerated(out, 0); // normal
        else
            return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    default:
        return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    }
}

template <> struct BinaryTraits<BinaryInputObject> {
    static constexpr uint32_t kType = kBinaryInput;
    static constexpr const int32_t* kRequired = kRequiredWithPolarity;
    // The tessovane:: prefix is needed: inside the struct a bare kOptional would name the member
    // being declared.
    static constexpr const int32_t* kOptional = tessovane::kOptional;
    static constexpr const int32_t* kArrays = kInputArrays;
    static ObjectTable<BinaryInputObject>& Table() { return theApp.Objects().binaryInputs; }
    static int ReadProperty(BinaryInputObject& r, ReadPropertyData& d) { return ReadBinary(r, d); }
    static bool WriteProperty(WritePropertyData& d) { return WriteBinary<BinaryInputObject>(d); }
};

template <> struct BinaryTraits<BinaryOutputObject> {
    static constexpr uint32_t kType = kBinaryOutput;
    static constexpr const int32_t* kRequired = kRequiredWithPolarity;
    static constexpr const int32_t* kOptional = tessovane::kOptional;
    static constexpr const int32_t* kArrays = kOutputArrays;
    static ObjectTable<BinaryOutputObject>& Table() { return theApp.Objects().binaryOutputs; }
    static int ReadProperty(BinaryOutputObject& r, ReadPropertyData& d) { return ReadBinary(r, d); }
    static bool WriteProperty(WritePropertyData& d) { return WriteBinary<BinaryOutputObject>(d); }
};

template <> struct BinaryTraits<BinaryValueObject> {
    static constexpr uint32_t kType = kBinaryValue;
    static constexpr const int32_t* kRequired = tessovane::kRequired;
    static constexpr const int32_t* kOptional = tessovane::kOptional;
    static constexpr const int32_t* kArrays = kOutputArrays;
    static ObjectTable<BinaryValueObject>& Table() { return theApp.Objects().binaryValues; }
    static int ReadProperty(BinaryValueObject& r, ReadPropertyData& d) { return ReadBinary(r, d); }
    static bool WriteProperty(WritePropertyData& d) { return WriteBinary<BinaryValueObject>(d); }
};

// Applies one client write to record; sets notify when the host must be told of the stored value.
template <class Record>
bool ApplyBinaryWrite(Record& record, WritePropertyData& data, const WriteValue& value, bool& notify) {
    // Each case checks tag and range before it stores, so a refused write leaves the record as it
    // was.
    constexpr bool isInput = std::is_same_v<Record, BinaryInputObject>;
    switch (data.property) {
    case kPropPresentValue:
        // Inputs leave a wrong type to ExpectTag; outputs and values answer it with
        // value-out-of-range instead.
        if constexpr (isInput) {
            if (!ExpectTag(data, value, ApplicationTag::Enumerated))
                return false;
        } else if (value.Tag() != ApplicationTag::Enumerated) {
            return RefuseWrite(data, kErrorValueOutOfRange);
        }
        // Anything above 1 must stop here, or the 1u - value of a reversed input would wrap.
        if (value.Data().enumerated > 1)
            return RefuseWrite(data, kErrorValueOutOfRange);
        StorePresentValue(record, value.Data().enumerated);
        // Set for outputs and values; a client write to an input does not tell the host.
        notify = !isInput;
        return true;
    case kPropOutOfService:
        if (!ExpectTag(data, value, ApplicationTag::Boolean))
            return false;
        if constexpr (isInput) {
            // The old state is compared before StoreOutOfService replaces it, so writing the same
            // state again notes nothing here.
            if (record.outOfService != value.Data().boolean)
                CovChangeNoted();
            record.StoreOutOfService(value.Data().boolean); // flags a change of value
        } else
            record.outOfService = value.Data().boolean;
        return true;
    case kPropPolarity:
        if constexpr (isInput) {
            if (!ExpectTag(data, value, ApplicationTag::Enumerated))
                return false;
            if (value.Data().enumerated > 1)
                return RefuseWrite(data, kErrorValueOutOfRange);
            record.polarity = value.Data().enumerated; // the value read flips; no change is flagged
            return true;
        }
        break;
    default:
        break;
    }
    return RefuseWrite(data, IsReadOnly(BinaryTraits<Record>::kType, data.property) ? kErrorWriteAccessDenied
                                                                                    : kErrorUnknownProperty);
}

template <class Record> bool WriteBinary(WritePropertyData& data) {
    return WriteIoRecord<BinaryTraits<Record>>(data, ApplyBinaryWrite<Record>, PresentValueOf,
                                               NotifyBinaryWrite);
}

// Runs f on the record of a binary type under the database lock; false for another type or a missing slot.
template <class F> bool WithBinaryRecord(uint32_t objectType, uint32_t instance, F&& f) {
    // f runs with the lock held, so results must be copied out and the reference not kept. Every
    // branch is compiled, so f has to accept all three record types.
    ObjectDatabase& db = theApp.Objects();
    ObjectDbLock lock(db);
    switch (objectType) {
    case kBinaryInput:
        // The comma drops whatever f returns; finding the record alone decides the result.
        if (auto* r = db.binaryInputs.Slot(instance))
            return f(*r), true;
        return false;
    case kBinaryOutput:
        if (auto* r = db.binaryOutputs.Slot(instance))
            return f(*r), true;
        return false;
    case kBinaryValue:
        if (auto* r = db.binaryValues.Slot(instance))
            return f(*r), true;
        return false;
    default:
        return false;
    }
}

} // namespace

const ObjectTypeEntry& BinaryInputTypeEntry() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const ObjectTypeEntry entry = WithCovOperations<kBinaryInput, BinaryCovChanged, BinaryCovClear>(
        IoRows<BinaryTraits<BinaryInputObject>>::Entry());
    return entry;
}

const ObjectTypeEntry& BinaryOutputTypeEntry() {
    static const ObjectTypeEntry entry = WithCovOperations<kBinaryOutput, BinaryCovChanged, BinaryCovClear>(
        IoRows<BinaryTraits<BinaryOutputObject>>::Entry());
    return entry;
}

const ObjectTypeEntry& BinaryValueTypeEntry() {
    static const ObjectTypeEntry entry = IoRows<BinaryTraits<BinaryValueObject>>::Entry();
    return entry;
}

bool SetBinaryPresentValue(uint32_t objectType, uint32_t instance, uint32_t value) {
    // Any nonzero value becomes 1, which keeps 1u - value in range. ApplyBinaryWrite is bypassed,
    // so no notify is set for the host's own write.
    return WithBinaryRecord(objectType, instance,
                            [value](auto& record) { StorePresentValue(record, value != 0 ? 1u : 0u); });
}

uint32_t GetBinaryPresentValue(uint32_t objectType, uint32_t instance) {
    // Stays 0 for another type or an empty slot, so the result alone does not tell a missing
    // object from one reading 0.
    uint32_t value = 0;
    WithBinaryRecord(objectType, instance, [&value](auto& record) { value = PresentValueOf(record); });
    return value;
}

bool SetBinaryActiveText(uint32_t objectType, uint32_t instance, const char* text) {
    // The null test comes first because assigning a null pointer to a std::string is undefined;
    // the lock is then not even taken.
    return text && WithBinaryRecord(objectType, instance, [text](auto& record) { record.activeText = text; });
}

bool SetBinaryInactiveText(uint32_t objectType, uint32_t instance, const char* text) {
    return text &&
           WithBinaryRecord(objectType, instance, [text](auto& record) { record.inactiveText = text; });
}

std::string GetBinaryActiveText(uint32_t objectType, uint32_t instance) {
    // Copied under the lock, so the caller's string is unaffected by later changes; a missing
    // object gives an empty one.
    std::string text;
    WithBinaryRecord(objectType, instance, [&text](auto& record) { text = record.activeText; });
    return text;
}

std::string GetBinaryInactiveText(uint32_t objectType, uint32_t instance) {
    std::string text;
    WithBinaryRecord(objectType, instance, [&text](auto& record) { text = record.inactiveText; });
    return text;
}

bool BinaryCovChanged(uint32_t objectType, uint32_t instance) {
    bool changed = false;
    WithBinaryRecord(objectType, instance, [&changed](auto& record) {
        // remove_reference_t matters: auto& makes decltype(record) a reference, which would never
        // equal the plain type, and the branch would then be compiled for value records too.
        if constexpr (!std::is_same_v<std::remove_reference_t<decltype(record)>, BinaryValueObject>)
            changed = record.covChanged;
    });
    return changed;
}

void BinaryCovClear(uint32_t objectType, uint32_t instance) {
    // StorePresentValue only raises the flag, so without this call BinaryCovChanged would go on
    // reporting the old change. A value record is left untouched.
    WithBinaryRecord(objectType, instance, [](auto& record) {
        if constexpr (!std::is_same_v<std::remove_reference_t<decltype(record)>, BinaryValueObject>)
            record.covChanged = false;
    });
}

} // namespace tessovane
