// ObjectTypeTable: one row per object type, in the order of the device's object list, and the lookups
// that the service handlers make through it. The handlers never know object types themselves.
#pragma once

#include "object_access.h"

#include <cstdint>

namespace tessovane {

// The rows, ended by the row of type kObjectTypeTableEnd.
const ObjectTypeEntry* ObjectTypeTable();

// Builds the device object name and runs every row's initialise in table order (every server start),
// on `table` or, when null, on ObjectTypeTable.
void InitDeviceObject(const ObjectTypeEntry* table = nullptr);

const ObjectTypeEntry* FindObjectType(uint32_t objectType);
// The sum of the counts of every row.
uint32_t ObjectCount();
// Element n (1-based) of the object list; false when there is none.
bool ObjectListElement(uint32_t n, ObjectId& object);
// The first object of the list whose name equals name (length, character set and octets).
bool FindObjectByName(const CharacterString& name, ObjectId& object);
bool ObjectValid(uint32_t objectType, uint32_t instance);
bool ObjectName(uint32_t objectType, uint32_t instance, CharacterString& name);
// A row has a count, so it has objects to report as a supported type when the count is not 0.
bool ObjectTypeHasObjects(uint32_t objectType);

// Reads through the object's row under the database lock; unknown-object (object class) for a type or
// instance that does not exist. The octets encoded, or kReadError / kReadAbort / kReadReject with the
// error set.
int ReadPropertyDispatch(ReadPropertyData& data);

// An object looked up once for several reads of its properties, made while the caller holds the
// database lock (so the object cannot come or go between them; the rows' reads run under it without
// taking it again): the row of its type, null when the type or the instance does not exist or cannot
// be read.
struct ReadableObject {
    const ObjectTypeEntry* row = nullptr;
};
ReadableObject FindReadableObject(uint32_t objectType, uint32_t instance);
// ReadPropertyDispatch for an object found so; data names the same object.
int ReadObjectProperty(const ReadableObject& object, ReadPropertyData& data);
bool WritePropertyDispatch(WritePropertyData& data);

// The three property lists of a type (null for a missing one).
void PropertyListsOf(uint32_t objectType, const int32_t** required, const int32_t** optional,
                     const int32_t** proprietary);

} // namespace tessovane
