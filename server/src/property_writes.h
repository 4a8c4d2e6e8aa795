// The rules that every object type follows when a client writes one of its properties, and the
// helpers that the types' write tables share: decoding the written value, the array-index test, the
// refusals, the text rules of writable character strings, and telling the host of a stored present
// value.
#pragma once

#include "object_access.h"
#include "object_table.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessovane {

// The value of a write request, decoded by its application tag. The record is large (it has room for
// a whole character string), so it lives on the heap.
struct WriteValue {
    std::unique_ptr<ApplicationValue> value = std::make_unique<ApplicationValue>();
    // Octets of the request value that the first element took.
    std::size_t length = 0;

    ApplicationTag Tag() const { return value->tag; }
    const ApplicationValue::Data& Data() const { return value->value; }
};

// Every write refusal of an object type has error class property; gives false.
bool RefuseWrite(WritePropertyData& data, uint32_t code);

// The properties that no client may write on any input, output or value object.
bool IsReadOnlyIoProperty(uint32_t property);

// Decodes the first value of the request. A value that does not decode is refused with
// value-out-of-range (false).
bool DecodeWriteValue(WritePropertyData& data, WriteValue& value);

// An array index on a property that is not one of the type's array properties (list ended by -1) is
// refused with property-is-not-an-array (false).
bool CheckWriteArrayIndex(WritePropertyData& data, const int32_t* arrayProperties);

// Whether the value carries the wanted application tag; refuses with invalid-data-type when it does not.
bool ExpectTag(WritePropertyData& data, const WriteValue& value, ApplicationTag tag);

// The host text that a written character string stands for: its octets up to the first zero octet.
// Character set 0 only; another set is refused with character-set-not-supported (false).
bool WrittenText(WritePropertyData& data, const CharacterString& string, std::string& text);

// Tells the host that a client's write stored a new present value, through both write callbacks.
// Called after the store and outside the object database lock, before the reply goes out.
void NotifyAnalogWrite(uint32_t objectType, uint32_t instance, float value);
void NotifyBinaryWrite(uint32_t objectType, uint32_t instance, uint32_t value);
void NotifyMultiStateWrite(uint32_t objectType, uint32_t instance, uint32_t state);

// A client's write of an object name of an input, output or value object: accepted without change
// when the name is the object's own, refused with duplicate-name when another object of the object
// list carries it, else stored under the text rules above. Takes the object database lock itself.
bool WriteObjectName(WritePropertyData& data, CObjectTable& table, const CharacterString& name);

// The write operation of the device row.
bool DeviceWriteProperty(WritePropertyData& data);

} // namespace tessovane
