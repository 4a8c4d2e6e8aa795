// The row operations that the analog, binary and multi-state object types share: numbering, count,
// index to instance, instance valid, object name, property lists, the common part of a property read
// and the frame of a client's write. A type supplies a Traits class with its BACnet type, its table, its
// property lists and its own read and write operations. TableRows holds the part that any type kept in
// an ObjectTable can use (the trend log does too).
#pragma once

#include "bacnet_apdu.h"
#include "object_access.h"
#include "property_writes.h"
#include "server_app.h"

#include <type_traits>

namespace tessovane {

// Properties that every input, output and value type reads alike (see ReadCommonIoProperty).
inline bool IsCommonIoProperty(uint32_t property) {
    switch (property) {
    case kPropObjectIdentifier:
    case kPropObjectName:
    case kPropObjectType:
    case kPropDescription:
    case kPropEventState:
    case kPropOutOfService:
    case kPropStatusFlags:
        return true;
    default:
        return false;
    }
}

// Encodes one of the common properties of a record of table (the caller holds the database lock).
inline int ReadCommonRecordProperty(ReadPropertyData& data, CObjectTable& table, const ObjectRecord& record) {
    const char* name = data.property == kPropObjectName ? table.ObjectName(data.instance)->c_str() : nullptr;
    const char* description =
        data.property == kPropDescription ? table.Description(data.instance)->c_str() : nullptr;
    return ReadCommonIoProperty(data, name, description, record.outOfService);
}

// A value that does not fit the reply buffer ends the request with an Abort.
inline int ValueDoesNotFit(ReadPropertyData& data) {
    data.errorCode = kErrorAbortSegmentationNotSupported;
    return kReadAbort;
}

// An empty property list: no proprietary properties, or no array properties.
inline const int32_t kNoProperties[] = {kPropertyListEnd};

// The row operations of every type kept in one ObjectTable, each under the database lock;
// Traits::Table() gives the table.
template <class Traits> struct TableRows {
    static uint32_t Count() {
        ObjectDbLock lock(theApp.Objects());
        return static_cast<uint32_t>(Traits::Table().ObjectCount());
    }

    static uint32_t IndexToInstance(uint32_t index) {
        ObjectDbLock lock(theApp.Objects());
        return Traits::Table().IndexToInstance(index);
    }

    static bool Name(uint32_t instance, CharacterString& name) {
        ObjectDbLock lock(theApp.Objects());
        const std::string* text = Traits::Table().ObjectName(instance);
        return text && InitCharacterString(name, text->c_str());
    }

    // The read rules common to every type kept in a table: the properties for which isCommon holds come
    // from ReadCommonRecordProperty, the others from Traits::ReadProperty (record, data), which encodes
    // the type's own properties: octets, 0 when the value does not fit, or a refusal from data.Fail. An
    // index is only accepted on the properties listed in arrays. Runs under the database lock that the
    // read's caller holds (see ReadPropertyDispatch).
    static int ReadRecord(ReadPropertyData& data, bool (*isCommon)(uint32_t), const int32_t* arrays) {
        if (!data.buffer || data.bufferSize == 0)
            return 0;
        auto& table = Traits::Table();
        auto* record = table.Slot(data.instance);
        if (!record)
            return data.Fail(kErrorClassObject, kErrorUnknownObject);
        const int n = isCommon(data.property) ? ReadCommonRecordProperty(data, table, *record)
                                              : Traits::ReadProperty(*record, data);
        if (n < 0)
            return n;
        if (n == 0)
            return ValueDoesNotFit(data);
        return FinishIoRead(data, n, arrays);
    }
};

// The rows of the input, output and value types.
template <class Traits> struct IoRows : TableRows<Traits> {
    using Rows = TableRows<Traits>;

    static void Initialise() {
        ObjectDbLock lock(theApp.Objects());
        Traits::Table().Number();
    }

    static bool InstanceValid(uint32_t instance) {
        ObjectDbLock lock(theApp.Objects());
        const auto* record = Traits::Table().Slot(instance);
        return record && record->IsBound();
    }

    static void PropertyLists(const int32_t** required, const int32_t** optional,
                              const int32_t** proprietary) {
        StorePropertyLists(Traits::kRequired, Traits::kOptional, kNoProperties, required, optional,
                           proprietary);
    }

    static int Read(ReadPropertyData& data) {
        return Rows::ReadRecord(data, IsCommonIoProperty, Traits::kArrays);
    }

    static ObjectTypeEntry Entry() {
        return {.objectType = Traits::kType,
                .initialise = Initialise,
                .count = Rows::Count,
                .indexToInstance = Rows::IndexToInstance,
                .instanceValid = InstanceValid,
                .objectName = Rows::Name,
                .readProperty = Read,
                .writeProperty = Traits::WriteProperty,
                .propertyLists = PropertyLists};
    }
};

// The frame of a client's write to an input, output or value object: decodes the value and checks the
// array index against Traits::kArrays, then, under the database lock, apply (record, data, value,
// notify) stores the value on the record of the request (unknown-object when it is gone) and sets notify
// when the host must be told. The host then hears of presentValue (record) through notifyHost, outside
// the lock and before the reply goes out.
template <class Traits, class Record, class Value>
bool WriteIoRecord(WritePropertyData& data,
                   bool (*apply)(Record&, WritePropertyData&, const WriteValue&, bool&),
                   std::type_identity_t<Value (*)(const Record&)> presentValue,
                   void (*notifyHost)(uint32_t objectType, uint32_t instance, Value value)) {
    WriteValue value;
    if (!DecodeWriteValue(data, value) || !CheckWriteArrayIndex(data, Traits::kArrays))
        return false;
    bool notify = false;
    Value written{};
    {
        ObjectDbLock lock(theApp.Objects());
        Record* record = Traits::Table().Slot(data.instance);
        if (!record) {
            data.errorClass = kErrorClassObject;
            data.errorCode = kErrorUnknownObject;
            return false;
        }
        if (!apply(*record, data, value, notify))
            return false;
        written = presentValue(*record);
    }
    if (notify)
        notifyHost(Traits::kType, data.instance, written);
    return true;
}

} // namespace tessovane
