/*
 * Routes object lookups, object list queries and property reads and writes to the row of the
 * object's type. All walks start from Rows, which gives the table chosen by the last
 * InitDeviceObject, or the built-in one if none was chosen. A null function in a row means that
 * the type lacks that ability, so each is tested before it is called.
 */
#include "object_type_table.h"

#include "analog_objects.h"
#include "binary_objects.h"
#include "device_object.h"
#include "multistate_objects.h"
#include "server_app.h"
#include "trend_log.h"

namespace tessovane {

namespace {

// Only the pointer is kept, so a table passed to InitDeviceObject must outlive its use here.
const ObjectTypeEntry* g_selected = nullptr;

const ObjectTypeEntry* Rows() {
    return g_selected ? g_selected : ObjectTypeTable();
}

} // namespace

const ObjectTypeEntry* ObjectTypeTable() {
    // Built once, at the first call. A new row goes before the empty last entry, because the walks
    // stop there.
    static const ObjectTypeEntry table[] = {
        DeviceTypeEntry(),          AnalogInputTypeEntry(),     AnalogOutputTypeEntry(),
        AnalogValueTypeEntry(),     BinaryInputTypeEntry(),     BinaryOutputTypeEntry(),
        BinaryValueTypeEntry(),     MultiStateInputTypeEntry(), MultiStateOutputTypeEntry(),
        MultiStateValueTypeEntry(), TrendLogTypeEntry(),        ObjectTypeEntry{},
    };
    return table;
}

void InitDeviceObject(const ObjectTypeEntry* table) {
    BuildDeviceObjectName();
    // Selected before the loop, so that the loop and any lookup made by an initialise function use
    // the new table. Null returns to the built-in one.
    g_selected = table;
    for (const ObjectTypeEntry* row = Rows(); row->objectType != kObjectTypeTableEnd; ++row)
        if (row->initialise)
            row->initialise();
}

const ObjectTypeEntry* FindObjectType(uint32_t objectType) {
    for (const ObjectTypeEntry* row = Rows(); row->objectType != kObjectTypeTableEnd; ++row)
        if (row->objectType == objectType)
            return row;
    return nullptr;
}

uint32_t ObjectCount() {
    uint32_t total = 0;
    for (const ObjectTypeEntry* row = Rows(); row->objectType != kObjectTypeTableEnd; ++row)
        if (row->count)
            total += row->count();
    return total;
}

// With row counts 1, 3, 0, 2, element 5 starts as index 4, becomes 3, then 0, passes the empty row
// and is index 0 of the fourth row. Element 0 is refused first because n - 1 would wrap around.
bool ObjectListElement(uint32_t n, ObjectId& object) {
    if (n == 0)
        return false;
    uint32_t index = n - 1;
    for (const ObjectTypeEntry* row = Rows(); row->objectType != kObjectTypeTableEnd; ++row) {
        const uint32_t count = row->count ? row->count() : 0;
        if (index < count) {
            if (!row->indexToInstance)
                return false;
            object = ObjectId{static_cast<uint16_t>(row->objectType), row->indexToInstance(index)};
            return true;
        }
        // The index is at least count here, so the subtraction cannot wrap.
        index -= count;
    }
    return false;
}

bool FindObjectByName(const CharacterString& name, ObjectId& object) {
    ObjectDbLock lock(theApp.Objects()); // one consistent walk; no host code runs inside
    const uint32_t count = ObjectCount();
    CharacterString candidate;
    for (uint32_t n = 1; n <= count; ++n) {
        ObjectId id;
        // An element without a name is skipped, so it does not hide later matches.
        if (!ObjectListElement(n, id) || !ObjectName(id.type, id.instance, candidate))
            continue;
        if (CharacterStringEquals(&candidate, &name)) {
            object = id;
            return true;
        }
    }
    return false;
}

bool ObjectValid(uint32_t objectType, uint32_t instance) {
    const ObjectTypeEntry* row = FindObjectType(objectType);
    return row && row->instanceValid && row->instanceValid(instance);
}

bool ObjectName(uint32_t objectType, uint32_t instance, CharacterString& name) {
    const ObjectTypeEntry* row = FindObjectType(objectType);
    return row && row->objectName && row->objectName(instance, name);
}

bool ObjectTypeHasObjects(uint32_t objectType) {
    const ObjectTypeEntry* row = FindObjectType(objectType);
    return row && row->count && row->count() != 0;
}

// A type without a read function gives the same empty result as a missing object, so both are
// reported as unknown-object.
ReadableObject FindReadableObject(uint32_t objectType, uint32_t instance) {
    const ObjectTypeEntry* row = FindObjectType(objectType);
    if (!row || !row->instanceValid || !row->instanceValid(instance) || !row->readProperty)
        return {};
    return {row};
}

int ReadObjectProperty(const ReadableObject& object, ReadPropertyData& data) {
    // The error is preset even for a read that succeeds, so callers must judge by the return
    // value.
    data.errorClass = kErrorClassObject;
    data.errorCode = kErrorUnknownObject;
    return object.row ? object.row->readProperty(data) : kReadError;
}

int ReadPropertyDispatch(ReadPropertyData& data) {
    ObjectDbLock lock(theApp.Objects()); // no host code runs inside a read
    return ReadObjectProperty(FindReadableObject(data.objectType, data.instance), data);
}

// No lock is taken at this level, so a row's writeProperty runs without one unless the caller
// holds it.
bool WritePropertyDispatch(WritePropertyData& data) {
    data.errorClass = kErrorClassObject;
    data.errorCode = kErrorUnknownObject;
    const ObjectTypeEntry* row = FindObjectType(data.objectType);
    if (!row || !row->instanceValid || !row->instanceValid(data.instance))
        return false;
    // The object exists but its type takes no writes, hence a property error in place of
    // unknown-object.
    if (!row->writeProperty) {
        data.errorClass = kErrorClassProperty;
        data.errorCode = kErrorWriteAccessDenied;
        return false;
    }
    return row->writeProperty(data);
}

void PropertyListsOf(uint32_t objectType, const int32_t** required, const int32_t** optional,
                     const int32_t** proprietary) {
    // Comes first so that an unknown type, or a row without lists, still gives three nulls.
    StorePropertyLists(nullptr, nullptr, nullptr, required, optional, proprietary);
    const ObjectTypeEntry* row = FindObjectType(objectType);
    if (row && row->propertyLists)
        row->propertyLists(required, optional, proprietary);
}

} // namespace tessovane
