// The row operations that the binary and multi-state object types share: numbering, count, index to
// instance, instance valid, object name, property lists, and the common part of a property read. A
// type supplies a Traits class with its BACnet type, its table, its property lists and its own read and
// write operations.
#pragma once

#include "bacnet_apdu.h"
#include "object_access.h"
#include "server_app.h"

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

inline const int32_t kNoProprietaryProperties[] = {kPropertyListEnd};

template <class Traits> struct IoRows {
    static void Initialise() {
        ObjectDbLock lock(theApp.Objects());
        Traits::Table().Number();
    }

    static uint32_t Count() {
        ObjectDbLock lock(theApp.Objects());
        return static_cast<uint32_t>(Traits::Table().ObjectCount());
    }

    static uint32_t IndexToInstance(uint32_t index) {
        ObjectDbLock lock(theApp.Objects());
        return Traits::Table().IndexToInstance(index);
    }

    static bool InstanceValid(uint32_t instance) {
        ObjectDbLock lock(theApp.Objects());
        const auto* record = Traits::Table().Slot(instance);
        return record && record->IsBound();
    }

    static bool Name(uint32_t instance, CharacterString& name) {
        ObjectDbLock lock(theApp.Objects());
        const std::string* text = Traits::Table().ObjectName(instance);
        return text && InitCharacterString(name, text->c_str());
    }

    static void PropertyLists(const int32_t** required, const int32_t** optional,
                              const int32_t** proprietary) {
        StorePropertyLists(Traits::kRequired, Traits::kOptional, kNoProprietaryProperties, required, optional,
                           proprietary);
    }

    // The read rules common to every I/O type around Traits::ReadProperty (record, data), which encodes
    // the type's own properties: octets, 0 when the value does not fit, or a refusal from data.Fail.
    static int Read(ReadPropertyData& data) {
        if (!data.buffer || data.bufferSize == 0)
            return 0;
        ObjectDbLock lock(theApp.Objects());
        auto& table = Traits::Table();
        auto* record = table.Slot(data.instance);
        if (!record)
            return data.Fail(kErrorClassObject, kErrorUnknownObject);
        const int n = IsCommonIoProperty(data.property) ? ReadCommonRecordProperty(data, table, *record)
                                                        : Traits::ReadProperty(*record, data);
        if (n < 0)
            return n;
        if (n == 0)
            return ValueDoesNotFit(data);
        return FinishIoRead(data, n, Traits::kArrays);
    }

    static ObjectTypeEntry Entry() {
        ObjectTypeEntry e;
        e.objectType = Traits::kType;
        e.initialise = Initialise;
        e.count = Count;
        e.indexToInstance = IndexToInstance;
        e.instanceValid = InstanceValid;
        e.objectName = Name;
        e.readProperty = Read;
        e.writeProperty = Traits::WriteProperty;
        e.propertyLists = PropertyLists;
        return e;
    }
};

} // namespace tessovane
