/*
 * Checks a client's property write step by step and passes stored values to the host. A failing
 * check records its error through RefuseWrite in the request record and gives false, so a caller
 * can return that result as it stands. The notify functions build the two forms of one value, a
 * cell and a VARIANT, for theApp.
 */
#include "property_writes.h"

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

bool IsReadOnlyIoProperty(uint32_t property) {
    switch (property) {
    case kPropEventState:
    case kPropObjectIdentifier:
    case kPropObjectType:
    case kPropStatusFlags:
        return true;
    default:
        return false;
    }
}

bool DecodeWriteValue(WritePropertyData& data, WriteValue& value) {
    // The clamp keeps the decoder inside data.value even when valueLength claims more than the
    // buffer holds.
    const std::size_t length = std::min(data.valueLength, sizeof data.value);
    const int n = DecodeApplicationValue(InBuffer(data.value, length), *value.value);
    if (n <= 0 || value.Tag() == ApplicationTag::NotDecoded)
        return RefuseWrite(data, kErrorValueOutOfRange);
    // Octets after the first element are not refused here; length is what lets a caller notice
    // them.
    value.length = static_cast<std::size_t>(n);
    return true;
}

bool CheckWriteArrayIndex(WritePropertyData& data, const int32_t* arrayProperties) {
    if (data.arrayIndex != kNoArrayIndex && !ListHas(arrayProperties, data.property))
        return RefuseWrite(data, kErrorPropertyIsNotAnArray);
    return true;
}

bool ExpectTag(WritePropertyData& data, const WriteValue& value, ApplicationTag tag) {
    // RefuseWrite runs only on a mismatch, and its false becomes the result.
    return value.Tag() == tag || RefuseWrite(data, kErrorInvalidDataType);
}

bool WrittenText(WritePropertyData& data, const CharacterString& string, std::string& text) {
    if (string.characterSet != kCharacterSetAnsi)
        return RefuseWrite(data, kErrorCharacterSetNotSupported);
    const std::size_t length = std::min<std::size_t>(string.length, sizeof string.value);
    // The octets 'A' 'B' 0 'C' with length 4 give used = 2 and the text "AB"; without a zero octet
    // all of length is taken.
    const void* zero = std::memchr(string.value, 0, length);
    const std::size_t used =
        zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - string.value) : length;
    text.assign(reinterpret_cast<const char*>(string.value), used);
    return true;
}

void NotifyAnalogWrite(uint32_t objectType, uint32_t instance, float value) {
    ValueCell cell;
    // Copies the bit pattern without converting the number. It reads sizeof cell octets from a
    // float, so ValueCell must not be larger than a float.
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
    // Held over both the search and the store, so that no other holder of this lock can take the
    // name in between.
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

} // namespace tessovane
