/*
 * Serves the multi-state types to both sides. For BACnet clients, three traits classes plug the
 * record types into IoRows: a read ends in ReadMultiState, while a write passes through
 * WriteIoRecord to ApplyMultiStateWrite and, for a present value of an output or value object, on
 * to the host. The host comes in through the Set and Get functions at the end, which reach a
 * record by WithMultiStateRecord. Both sides share the records in theApp.Objects() and touch them
 * only under the database lock. The length of a record's stateTexts is its number of states, so
 * every state is checked against it before indexing.
 */
#include "multistate_objects.h"

#include "io_object_rows.h"
#include "property_writes.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace tessovane {

namespace {

// The lists carry no length: ListHas, for one, walks until kPropertyListEnd, so that entry must
// stay last in each.
const int32_t kRequired[] = {kPropObjectIdentifier, kPropObjectName,     kPropObjectType,
                             kPropPresentValue,     kPropStatusFlags,    kPropEventState,
                             kPropOutOfService,     kPropNumberOfStates, kPropertyListEnd};
const int32_t kOptional[] = {kPropDescription, kPropStateText, kPropertyListEnd};
// The properties on which a request may carry an array index. FinishIoRead turns an indexed read
// of any other property into property-is-not-an-array.
const int32_t kInputArrays[] = {kPropStateText, kPropertyListEnd};
const int32_t kOutputArrays[] = {kPropStateText, kPropPriorityArray, kPropertyListEnd};

// A whole state-text array read stops before its octets pass this bound.
constexpr std::size_t kStateTextsLimit = kMaxApdu - 1;

int EncodeText(OutBuffer out, const std::string& text) {
    return EncodeApplicationText(out, text.c_str());
}

// Every state text, state 1 first. Each text is placed only when it fits both the buffer and the bound
// of one reply; otherwise the read fails with no-space-for-object.
int ReadAllStateTexts(const MultiStateObject& record, ReadPropertyData& data) {
    const OutBuffer out = data.Out().first(std::min(data.bufferSize, kStateTextsLimit));
    std::size_t used = 0;
    for (const std::string& text : record.stateTexts) {
        const int n = EncodeText(out.subspan(used), text);
        // Fails here with its own error, because a plain 0 would make ReadRecord end the request
        // with an Abort instead.
        if (n <= 0)
            return data.Fail(kErrorClassServices, kErrorNoSpaceForObject);
        used += static_cast<std::size_t>(n);
    }
    return static_cast<int>(used);
}

// Follows the BACnet array rule: no index means the whole array, 0 its size, k element k. With 3
// states, index 0 encodes the number 3, index 2 encodes stateTexts[1], and index 4 is refused as
// invalid.
int ReadStateText(const MultiStateObject& record, ReadPropertyData& data) {
    if (data.arrayIndex == kNoArrayIndex)
        return ReadAllStateTexts(record, data);
    if (data.arrayIndex == 0)
        return EncodeApplicationUnsigned(data.Out(), record.NumberOfStates());
    if (data.arrayIndex < 0 || static_cast<uint32_t>(data.arrayIndex) > record.NumberOfStates())
        return data.Fail(kErrorClassProperty, kErrorInvalidArrayIndex);
    return EncodeText(data.Out(), record.stateTexts[static_cast<std::size_t>(data.arrayIndex) - 1]);
}

// Reads only what ReadRecord has not already answered as a common property, with the database lock
// held by the read's caller. A result of 0 means the value did not fit, and a negative one is a
// refusal whose error is already set in data.
int ReadMultiState(MultiStateObject& record, ReadPropertyData& data) {
    switch (data.property) {
    case kPropNumberOfStates:
        return EncodeApplicationUnsigned(data.Out(), record.NumberOfStates());
    case kPropPresentValue:
        return EncodeApplicationUnsigned(data.Out(), record.presentValue);
    case kPropStateText:
        return ReadStateText(record, data);
    default:
        return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    }
}

// States count from 1 and vector elements from 0, so state k has its text at stateTexts[k - 1].
// Passing this check is what makes that index valid; state 0 would wrap around.
bool IsValidState(const MultiStateObject& record, uint32_t state) {
    return state >= 1 && state <= record.NumberOfStates();
}

// A write of every state text: element k becomes the text of state k. Every element up to the number
// of states is checked before any text is stored, so a refused write changes nothing. Elements beyond
// the number of states are ignored; with fewer elements the remaining states keep their texts.
bool WriteAllStateTexts(MultiStateObject& record, WritePropertyData& data, const WriteValue& first) {
    std::vector<std::string> texts;
    std::size_t offset = 0;
    WriteValue element;
    // The first element arrives already decoded by WriteIoRecord. The later ones are decoded in
    // the loop into element, which is reused for each.
    const WriteValue* current = &first;
    while (texts.size() < record.NumberOfStates()) {
        if (!ExpectTag(data, *current, ApplicationTag::CharacterString))
            return false;
        std::string text;
        if (!WrittenText(data, current->Data().characterString, text))
            return false;
        texts.push_back(std::move(text));
        offset += current->length;
        // Leaves before decoding when the octets are used up or every state has its text, so
        // surplus elements are not even decoded. For example, "Off" and "Low" take 5 octets each;
        // with 3 states and valueLength 10, offset goes 5, then 10, and the loop ends with two
        // texts, leaving state 3 as it was.
        if (offset >= data.valueLength || texts.size() == record.NumberOfStates())
            break;
        const int n =
            DecodeApplicationValue(InBuffer(data.value + offset, data.valueLength - offset), *element.value);
        // The length must be positive before it is cast and added to offset; otherwise the loop
        // would not advance through the value. The texts collected so far are dropped with the
        // local vector.
        if (n <= 0 || element.Tag() == ApplicationTag::NotDecoded)
            return RefuseWrite(data, kErrorValueOutOfRange);
        element.length = static_cast<std::size_t>(n);
        current = &element;
    }
    // The loop never collects more texts than there are states, so the destination has room for
    // all of them.
    std::move(texts.begin(), texts.end(), record.stateTexts.begin());
    return true;
}

// Reached for inputs only, from ApplyMultiStateWrite. The tag test covers both forms of the write,
// since value is either the single text or the first element of the whole array.
bool WriteStateText(MultiStateObject& record, WritePropertyData& data, const WriteValue& value) {
    if (!ExpectTag(data, value, ApplicationTag::CharacterString))
        return false;
    if (data.arrayIndex == kNoArrayIndex)
        return WriteAllStateTexts(record, data, value);
    // Index 0 is the array size, which a client cannot set here; the number of states changes
    // through SetNumberOfStates.
    if (data.arrayIndex <= 0 || static_cast<uint32_t>(data.arrayIndex) > record.NumberOfStates())
        return RefuseWrite(data, kErrorWriteAccessDenied);
    std::string text;
    if (!WrittenText(data, value.Data().characterString, text))
        return false;
    record.stateTexts[static_cast<std::size_t>(data.arrayIndex) - 1] = std::move(text);
    return true;
}

// Picks the error for a write that ApplyMultiStateWrite did not carry out: true gives
// write-access-denied, false unknown-property. It does not itself block a write, so a property
// made writable there needs no entry here to work.
bool IsReadOnly(uint32_t type, uint32_t property) {
    if (IsReadOnlyIoProperty(property))
        return true;
    switch (property) {
    case kPropNumberOfStates:
        return true;
    case kPropDescription:
    case kPropObjectName:
        return type != kMultiStateInput; // an input's are writable
    case kPropStateText:
        return type == kMultiStateValue; // an input's is writable
    default:
        return false;
    }
}

// Left undefined on purpose of use: a record type without a specialisation below fails to compile.
template <class Record> struct MultiStateTraits;

// Declared ahead because the traits call it, while its definition needs the traits complete.
template <class Record> bool WriteMultiState(WritePropertyData& data);

template <> struct MultiStateTraits<MultiStateInputObject> {
    static constexpr uint32_t kType = kMultiStateInput;
    // The qualifier is needed: a plain kRequired in the initialiser would name the member being
    // declared, not the list above.
    static constexpr const int32_t* kRequired = tessovane::kRequired;
    static constexpr const int32_t* kOptional = tessovane::kOptional;
    static constexpr const int32_t* kArrays = kInputArrays;
    static ObjectTable<MultiStateInputObject>& Table() { return theApp.Objects().multiStateInputs; }
    static int ReadProperty(MultiStateInputObject& r, ReadPropertyData& d) { return ReadMultiState(r, d); }
    static bool WriteProperty(WritePropertyData& d) { return WriteMultiState<MultiStateInputObject>(d); }
};

// Differs from the input's traits in kArrays, which lets an index through on the priority array
// too.
template <> struct MultiStateTraits<MultiStateOutputObject> {
    static constexpr uint32_t kType = kMultiStateOutput;
    static constexpr const int32_t* kRequired = tessovane::kRequired;
    static constexpr const int32_t* kOptional = tessovane::kOptional;
    static constexpr const int32_t* kArrays = kOutputArrays;
    static ObjectTable<MultiStateOutputObject>& Table() { return theApp.Objects().multiStateOutputs; }
    static int ReadProperty(MultiStateOutputObject& r, ReadPropertyData& d) { return ReadMultiState(r, d); }
    static bool WriteProperty(WritePropertyData& d) { return WriteMultiState<MultiStateOutputObject>(d); }
};

template <> struct MultiStateTraits<MultiStateValueObject> {
    static constexpr uint32_t kType = kMultiStateValue;
    static constexpr const int32_t* kRequired = tessovane::kRequired;
    static constexpr const int32_t* kOptional = tessovane::kOptional;
    static constexpr const int32_t* kArrays = kOutputArrays;
    static ObjectTable<MultiStateValueObject>& Table() { return theApp.Objects().multiStateValues; }
    static int ReadProperty(MultiStateValueObject& r, ReadPropertyData& d) { return ReadMultiState(r, d); }
    static bool WriteProperty(WritePropertyData& d) { return WriteMultiState<MultiStateValueObject>(d); }
};

// Applies one client write to record; sets notify when the host must be told of the stored value.
template <class Record>
bool ApplyMultiStateWrite(Record& record, WritePropertyData& data, const WriteValue& value, bool& notify) {
    // Being a compile-time constant, the type lets if constexpr drop the input-only branches for
    // outputs and values. Those cases then break out to the refusal at the end.
    constexpr uint32_t type = MultiStateTraits<Record>::kType;
    constexpr bool isInput = type == kMultiStateInput;
    switch (data.property) {
    case kPropPresentValue:
        if (!ExpectTag(data, value, ApplicationTag::Unsigned))
            return false;
        // With 4 states, 1 to 4 are stored, while 0 and 5 are refused and the old value stays.
        if (!IsValidState(record, value.Data().unsignedValue))
            return RefuseWrite(data, kErrorValueOutOfRange);
        record.presentValue = value.Data().unsignedValue;
        // The host hears of writes to outputs and values, also when the same state is written
        // again. An input's new state is stored without a call to the host.
        notify = !isInput;
        return true;
    case kPropOutOfService:
        if (!ExpectTag(data, value, ApplicationTag::Boolean))
            return false;
        record.outOfService = value.Data().boolean;
        return true;
    case kPropDescription:
        if constexpr (isInput) {
            // The text goes to a local first, so a refused one leaves the description as it was.
            std::string text;
            if (!ExpectTag(data, value, ApplicationTag::CharacterString) ||
                !WrittenText(data, value.Data().characterString, text))
                return false;
            record.description = std::move(text);
            return true;
        }
        break;
    case kPropObjectName:
        if constexpr (isInput) {
            return ExpectTag(data, value, ApplicationTag::CharacterString) &&
                   WriteObjectName(data, MultiStateTraits<Record>::Table(), value.Data().characterString);
        }
        break;
    case kPropStateText:
        if constexpr (isInput)
            return WriteStateText(record, data, value);
        break;
    default:
        break;
    }
    return RefuseWrite(data,
                       IsReadOnly(type, data.property) ? kErrorWriteAccessDenied : kErrorUnknownProperty);
}

// The lambda takes the stored state while WriteIoRecord still holds the lock;
// NotifyMultiStateWrite gets that copy after the lock is released.
template <class Record> bool WriteMultiState(WritePropertyData& data) {
    return WriteIoRecord<MultiStateTraits<Record>>(
        data, ApplyMultiStateWrite<Record>, [](const Record& record) { return record.presentValue; },
        NotifyMultiStateWrite);
}

// Runs f on the record of a multi-state type under the database lock; false for another type or a
// missing slot, else what f gives.
template <class F> bool WithMultiStateRecord(uint32_t objectType, uint32_t instance, F&& f) {
    ObjectDatabase& db = theApp.Objects();
    ObjectDbLock lock(db);
    // The three tables hold different record types; a pointer to their common base lets f be
    // written once for all of them.
    MultiStateObject* record = nullptr;
    switch (objectType) {
    case kMultiStateInput:
        record = db.multiStateInputs.Slot(instance);
        break;
    case kMultiStateOutput:
        record = db.multiStateOutputs.Slot(instance);
        break;
    case kMultiStateValue:
        record = db.multiStateValues.Slot(instance);
        break;
    default:
        break;
    }
    // Without a record f is not called, so a result that the caller preset before the call stands
    // as its default.
    return record && f(*record);
}

} // namespace

// The row is built on the first call and lives until the program ends, so the reference may be
// kept.
const ObjectTypeEntry& MultiStateInputTypeEntry() {
    static const ObjectTypeEntry entry = IoRows<MultiStateTraits<MultiStateInputObject>>::Entry();
    return entry;
}

const ObjectTypeEntry& MultiStateOutputTypeEntry() {
    static const ObjectTypeEntry entry = IoRows<MultiStateTraits<MultiStateOutputObject>>::Entry();
    return entry;
}

const ObjectTypeEntry& MultiStateValueTypeEntry() {
    static const ObjectTypeEntry entry = IoRows<MultiStateTraits<MultiStateValueObject>>::Entry();
    return entry;
}

// The range test and the store run under one lock, so the number of states cannot shrink between
// them. Unlike a client's write, this does not notify the host.
bool SetMultiStatePresentValue(uint32_t objectType, uint32_t instance, uint32_t state) {
    return WithMultiStateRecord(objectType, instance, [state](MultiStateObject& record) {
        if (!IsValidState(record, state))
            return false;
        record.presentValue = state;
        return true;
    });
}

uint32_t GetMultiStatePresentValue(uint32_t objectType, uint32_t instance) {
    uint32_t state = 1;
    WithMultiStateRecord(objectType, instance, [&state](MultiStateObject& record) {
        state = record.presentValue;
        return true;
    });
    return state;
}

uint32_t GetNumberOfStates(uint32_t objectType, uint32_t instance) {
    uint32_t count = 0;
    WithMultiStateRecord(objectType, instance, [&count](MultiStateObject& record) {
        count = record.NumberOfStates();
        return true;
    });
    return count;
}

bool SetNumberOfStates(uint32_t objectType, uint32_t instance, uint32_t count) {
    // The explicit uint32_t is needed because count and the literal 1 differ in type. If a record
    // in state 5 is cut to 3 states, reads still give 5, but storing 5 again is refused.
    const std::size_t states = std::max<uint32_t>(count, 1);
    return WithMultiStateRecord(objectType, instance, [states](MultiStateObject& record) {
        // The present value stays, above the new number of states too: it belongs to the host, which is
        // not told of a change, so the library must not move it behind the host's back.
        record.stateTexts.resize(states);
        return true;
    });
}

bool SetStateText(uint32_t objectType, uint32_t instance, uint32_t state, const char* text) {
    // The null test comes first, as a std::string must not be assigned from a null pointer.
    return text && WithMultiStateRecord(objectType, instance, [state, text](MultiStateObject& record) {
               if (!IsValidState(record, state))
                   return false;
               record.stateTexts[state - 1] = text;
               return true;
           });
}

// Returns a copy, which stays valid after the lock is released. No value means a missing slot or a
// state outside the range; an existing state without a text gives an empty string.
std::optional<std::string> GetStateText(uint32_t objectType, uint32_t instance, uint32_t state) {
    std::optional<std::string> text;
    WithMultiStateRecord(objectType, instance, [&](MultiStateObject& record) {
        if (IsValidState(record, state))
            text = record.stateTexts[state - 1];
        return true;
    });
    return text;
}

} // namespace tessovane
