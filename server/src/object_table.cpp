/*
 * Fills, numbers and queries the per-type object tables and gives a new trend log its starting
 * values. Resize fills a table from its factory, the setters bind and name the records, and Number
 * turns the bound slots into a gapless sequence that IndexToInstance maps back to instances.
 * Nothing here takes the database lock, so callers must hold it, even for a name or description,
 * since reading one may write to the record.
 */
#include "object_table.h"

#include "device_object.h"
#include "object_access.h"

#include <ctime>
#include <new>

namespace tessovane {

// The mask drops the upper half, so 0x10006 is read as 6 and gives 13. Since 8 is an alias for 19,
// no argument yields kDevice.
uint32_t HostObjectType(int typeArgument) {
    const uint32_t code = static_cast<uint32_t>(typeArgument) & 0xFFFFu;
    switch (code) {
    case 6:
        return kMultiStateInput;
    case 7:
        return kMultiStateOutput;
    case 8:
        return kMultiStateValue;
    default:
        return code;
    }
}

TrendLogObject::TrendLogObject() : TrendLogObject(DeviceInstance()) {}

TrendLogObject::TrendLogObject(uint32_t deviceInstance) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    SetDateTime(startTime, static_cast<uint16_t>(local.tm_year + 1900),
                static_cast<uint8_t>(local.tm_mon + 1), static_cast<uint8_t>(local.tm_mday),
                static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                static_cast<uint8_t>(local.tm_sec), 0);
    startSeconds = now;

    SetDateTime(stopTime, 2120, 12, 22, 23, 59, 59, 99);
    // mktime needs the stop time as a tm, with years counted from 1900 and months from 0; the 99
    // hundredths have no place in the seconds value.
    std::tm stop{};
    stop.tm_year = 2120 - 1900;
    stop.tm_mon = 11;
    stop.tm_mday = 22;
    stop.tm_hour = 23;
    stop.tm_min = 59;
    stop.tm_sec = 59;
    stop.tm_isdst = -1; // the C library decides daylight saving
    stopSeconds = std::mktime(&stop);

    loggedObject.objectType = kAnalogInput;
    loggedObject.objectInstance = 0;
    loggedObject.propertyId = kPropPresentValue;
    loggedObject.arrayIndex = kNoArrayIndex;
    loggedObject.deviceType = kDevice;
    loggedObject.deviceInstance = deviceInstance;
}

CObjectTable::CObjectTable(uint32_t objectType, std::string namePrefix, RecordFactory factory,
                           bool outOfServiceWhenMissing)
    : m_objectType(objectType), m_namePrefix(std::move(namePrefix)), m_factory(std::move(factory)),
      m_outOfServiceWhenMissing(outOfServiceWhenMissing) {}

CObjectTable::~CObjectTable() {
    while (!m_slots.empty())
        m_slots.pop_back(); // last slot first
}

// Even an unchanged count replaces every record, so pointers from Slot or ObjectName end here, and
// the new records keep dense index -1 until Number runs.
bool CObjectTable::Resize(int64_t count) {
    if (count < 0 || count > kMaxSlots)
        return false;
    // The new records are made before the old ones go, so that a failed allocation loses nothing.
    std::vector<std::unique_ptr<ObjectRecord>> fresh;
    try {
        fresh.reserve(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i)
            fresh.push_back(m_factory());
    } catch (const std::bad_alloc&) {
        return false;
    }
    while (!m_slots.empty())
        m_slots.pop_back();
    m_slots = std::move(fresh);
    return true;
}

// With tag handles 0, 7, 0, 9 the slots get -1, 0, -1, 1 and the count is 2. Binding or unbinding
// a slot later changes neither until the next call.
int32_t CObjectTable::Number() {
    int32_t n = 0;
    for (auto& record : m_slots)
        record->denseIndex = record->IsBound() ? n++ : -1;
    m_objectCount = n;
    if (n == 0)
        Resize(0);
    return n;
}

// With slots 1 and 3 bound, index 1 starts at slot 1 (dense index 0), passes slot 2 (-1) and gives
// 3.
uint32_t CObjectTable::IndexToInstance(uint32_t index) const {
    // A dense index is never above its slot number, so the search starts at slot index.
    for (size_t slot = index; slot < m_slots.size(); ++slot) {
        if (m_slots[slot]->denseIndex >= 0 && static_cast<uint32_t>(m_slots[slot]->denseIndex) == index)
            return static_cast<uint32_t>(slot);
    }
    // This instance need not exist, so the result alone does not prove that there is an object.
    return index;
}

TagHandle CObjectTable::GetTagHandle(uint32_t instance) const {
    const ObjectRecord* slot = Slot(instance);
    const IoObjectRecord* record = slot ? slot->AsIoRecord() : nullptr;
    return record ? record->tagHandle : 0;
}

// A handle of 0 unbinds the slot. A trend log is refused because it has no tag handle.
bool CObjectTable::SetTagHandle(uint32_t instance, TagHandle handle) {
    ObjectRecord* slot = Slot(instance);
    IoObjectRecord* record = slot ? slot->AsIoRecord() : nullptr;
    if (!record)
        return false;
    record->tagHandle = handle;
    return true;
}

bool CObjectTable::GetOutOfService(uint32_t instance) const {
    const ObjectRecord* record = Slot(instance);
    return record ? record->outOfService : m_outOfServiceWhenMissing;
}

bool CObjectTable::SetOutOfService(uint32_t instance, bool flag) {
    ObjectRecord* record = Slot(instance);
    if (!record)
        return false;
    // The virtual call lets binary inputs and outputs compare with the old flag before it is
    // overwritten; assigning the field directly would lose their change mark.
    record->StoreOutOfService(flag);
    return true;
}

bool CObjectTable::SetObjectName(uint32_t instance, const char* text) {
    ObjectRecord* record = Slot(instance);
    if (!record || !text)
        return false;
    // The text is copied into the record. An empty one is accepted and brings the default back at
    // the next read.
    record->objectName = text;
    return true;
}

bool CObjectTable::SetDescription(uint32_t instance, const char* text) {
    ObjectRecord* record = Slot(instance);
    if (!record || !text)
        return false;
    record->description = text;
    return true;
}

const std::string* CObjectTable::ObjectName(uint32_t instance) {
    return TextWithDefault(instance, &ObjectRecord::objectName);
}

const std::string* CObjectTable::Description(uint32_t instance) {
    return TextWithDefault(instance, &ObjectRecord::description);
}

std::string CObjectTable::DefaultName(uint32_t instance) const {
    return m_namePrefix + std::to_string(instance);
}

const std::string* CObjectTable::TextWithDefault(uint32_t instance, std::string ObjectRecord::*text) {
    ObjectRecord* record = Slot(instance);
    if (!record)
        return nullptr;
    // The caller gets a pointer to the record's own string, so the default has to be stored there;
    // a temporary would be gone on return.
    std::string& value = record->*text;
    if (value.empty())
        value = DefaultName(instance);
    return &value;
}

CObjectTable* ObjectDatabase::Table(uint32_t objectType) {
    switch (objectType) {
    case kAnalogInput:
        return &analogInputs;
    case kAnalogOutput:
        return &analogOutputs;
    case kAnalogValue:
        return &analogValues;
    case kBinaryInput:
        return &binaryInputs;
    case kBinaryOutput:
        return &binaryOutputs;
    case kBinaryValue:
        return &binaryValues;
    case kMultiStateInput:
        return &multiStateInputs;
    case kMultiStateOutput:
        return &multiStateOutputs;
    case kMultiStateValue:
        return &multiStateValues;
    case kTrendLog:
        return &trendLogs;
    default:
        return nullptr;
    }
}

CObjectTable* ObjectDatabase::IoTable(uint32_t objectType) {
    return objectType == kTrendLog ? nullptr : Table(objectType);
}

std::array<CObjectTable*, 10> ObjectDatabase::Tables() {
    return {&analogInputs, &analogOutputs,    &analogValues,      &binaryInputs,     &binaryOutputs,
            &binaryValues, &multiStateInputs, &multiStateOutputs, &multiStateValues, &trendLogs};
}

} // namespace tessovane
