#include "property_writes.h"

#include "analog_objects.h"
#include "object_type_table.h"
#include "server_app.h"
#include "variant.h"

#include <algorithm>
#include <cstring>

namespace tessovane {

bool RefuseWrite(WritePropertyData& data, uint32_t code) {
    data.errorClass = kErrorClassProperty;
    data.errorCode = code;
    return false;
}

bool DecodeWriteValue(WritePropertyData& data, WriteValue& value) {
    const std::size_t length = std::min(data.valueLength, sizeof data.value);
    const int n = DecodeApplicationValue(InBuffer(data.value, length), *value.value);
    if (n <= 0 || value.Tag() == ApplicationTag::NotDecoded)
        return RefuseWrite(data, kErrorValueOutOfRange);
    value.length = static_cast<std::size_t>(n);
    return true;
}

bool CheckWriteArrayIndex(WritePropertyData& data, const int32_t* arrayProperties) {
    if (data.arrayIndex != -1 && !ListHas(arrayProperties, data.property))
        return RefuseWrite(data, kErrorPropertyIsNotAnArray);
    return true;
}

bool ExpectTag(WritePropertyData& data, const WriteValue& value, ApplicationTag tag) {
    return value.Tag() == tag || RefuseWrite(data, kErrorInvalidDataType);
}

bool WrittenText(WritePropertyData& data, const CharacterString& string, std::string& text) {
    if (string.characterSet != kCharacterSetAnsi)
        return RefuseWrite(data, kErrorCharacterSetNotSupported);
    const std::size_t length = std::min<std::size_t>(string.length, sizeof string.value);
    const void* zero = std::memchr(string.value, 0, length);
    const std::size_t used =
        zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - string.value) : length;
    text.assign(reinterpret_cast<const char*>(string.value), used);
    return true;
}

void NotifyAnalogWrite(uint32_t objectType, uint32_t instance, float value) {
    ValueCell cell;
    std::memcpy(&cell, &value, sizeof cell);
    theApp.NotifyWrite(static_cast<int>(objectType), static_cast<int>(instance), cell, MakeR4Variant(value));
}

void NotifyBinaryWrite(uint32_t objectType, uint32_t instance, uint32_t value) {
    theApp.NotifyWrite(static_cast<int>(objectType), static_cast<int>(instance),
                       static_cast<ValueCell>(value), MakeUI1Variant(static_cast<uint8_t>(value)));
}

void NotifyMultiStateWrite(uint32_t objectType, uint32_t instance, uint32_t state) {
    theApp.NotifyWrite(static_cast<int>(objectType), static_cast<int>(instance),
                       static_cast<ValueCell>(state), MakeUI4Variant(state));
}

bool WriteObjectName(WritePropertyData& data, CObjectTable& table, const CharacterString& name) {
    ObjectDbLock lock(theApp.Objects());
    ObjectId found;
    if (FindObjectByName(name, found)) {
        if (found.type == data.objectType && found.instance == data.instance)
            return true; // its own name: nothing changes
        return RefuseWrite(data, kErrorDuplicateName);
    }
    std::string text;
    if (!WrittenText(data, name, text))
        return false;
    if (!table.SetObjectName(data.instance, text.c_str()))
        return RefuseWrite(data, kErrorValueOutOfRange); // the object went away meanwhile
    return true;
}

namespace {

const int32_t kAnalogInputArrays[] = {kPropEventTimeStamps, kPropertyListEnd};
const int32_t kAnalogOutputArrays[] = {kPropPriorityArray, kPropertyListEnd};
const int32_t kAnalogValueArrays[] = {kPropPriorityArray, kPropEventTimeStamps, kPropertyListEnd};

bool IsAnalogReadOnly(uint32_t property) {
    switch (property) {
    case kPropDescription:
    case kPropEventState:
    case kPropObjectIdentifier:
    case kPropObjectName:
    case kPropObjectType:
    case kPropStatusFlags:
        return true;
    default:
        return false;
    }
}

// Runs f on the analog record of the request under the database lock; unknown-object when it is gone.
template <class F> bool WithAnalog(WritePropertyData& data, F&& f) {
    ObjectDatabase& db = theApp.Objects();
    ObjectDbLock lock(db);
    switch (data.objectType) {
    case kAnalogInput:
        if (auto* r = db.analogInputs.Slot(data.instance))
            return f(*r);
        break;
    case kAnalogOutput:
        if (auto* r = db.analogOutputs.Slot(data.instance))
            return f(*r);
        break;
    case kAnalogValue:
        if (auto* r = db.analogValues.Slot(data.instance))
            return f(*r);
        break;
    default:
        break;
    }
    data.errorClass = kErrorClassObject;
    data.errorCode = kErrorUnknownObject;
    return false;
}

} // namespace

bool AnalogWriteProperty(WritePropertyData& data) {
    const uint32_t type = data.objectType;
    const int32_t* arrays = type == kAnalogInput    ? kAnalogInputArrays
                            : type == kAnalogOutput ? kAnalogOutputArrays
                                                    : kAnalogValueArrays;
    WriteValue value;
    if (!DecodeWriteValue(data, value) || !CheckWriteArrayIndex(data, arrays))
        return false;
    const bool hasCov = type != kAnalogValue;
    bool notify = false;
    float written = 0.0f;

    const bool stored = WithAnalog(data, [&](auto& record) {
        switch (data.property) {
        case kPropPresentValue:
            if (type == kAnalogInput) {
                if (!ExpectTag(data, value, ApplicationTag::Real))
                    return false;
                if (!record.outOfService)
                    return RefuseWrite(data, kErrorWriteAccessDenied);
            } else if (value.Tag() != ApplicationTag::Real) {
                return RefuseWrite(data, kErrorValueOutOfRange);
            }
            written = value.Data().real;
            SetAnalogPresentValue(type, data.instance, written); // with the change-of-value test
            notify = type != kAnalogInput;
            return true;
        case kPropCovIncrement:
            if (!hasCov)
                return RefuseWrite(data, kErrorUnknownProperty);
            if (!ExpectTag(data, value, ApplicationTag::Real))
                return false;
            if (value.Data().real < 0.0f)
                return RefuseWrite(data, kErrorValueOutOfRange);
            if constexpr (requires { record.covIncrement; }) {
                record.covIncrement = value.Data().real;
                // The new increment is measured against the current value at once.
                SetAnalogPresentValue(type, data.instance, record.presentValue);
            }
            return true;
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
            return RefuseWrite(data, type == kAnalogInput ? kErrorWriteAccessDenied : kErrorUnknownProperty);
        default:
            return RefuseWrite(data, IsAnalogReadOnly(data.property) ? kErrorWriteAccessDenied
                                                                     : kErrorUnknownProperty);
        }
    });
    if (stored && notify)
        NotifyAnalogWrite(type, data.instance, written);
    return stored;
}

} // namespace tessovane
