/*
 * Supplies the steps that the object types' reads have in common. ReadCommonIoProperty encodes a
 * shared property into the request's buffer, and FinishIoRead then passes the octet count on or
 * replaces it with an error. Property lists are handed around as bare pointers and searched up to
 * their end mark.
 */
#include "object_access.h"

namespace tessovane {

// Stores the pointers, not copies, so the lists must outlive their use.
void StorePropertyLists(const int32_t* required, const int32_t* optional, const int32_t* proprietary,
                        const int32_t** requiredOut, const int32_t** optionalOut,
                        const int32_t** proprietaryOut) {
    if (requiredOut)
        *requiredOut = required;
    if (optionalOut)
        *optionalOut = optional;
    if (proprietaryOut)
        *proprietaryOut = proprietary;
}

BitString StatusFlags(bool outOfService) {
    BitString flags;
    SetBit(flags, 0, false);
    SetBit(flags, 1, false);
    SetBit(flags, 2, false);
    SetBit(flags, 3, outOfService);
    return flags;
}

// A null list holds nothing.
bool ListHas(const int32_t* list, uint32_t property) {
    for (; list && *list != kPropertyListEnd; ++list)
        if (static_cast<uint32_t>(*list) == property)
            return true;
    return false;
}

int ReadCommonIoProperty(ReadPropertyData& data, const char* objectName, const char* description,
                         bool outOfService) {
    const OutBuffer out = data.Out();
    switch (data.property) {
    case kPropObjectIdentifier:
        return EncodeApplicationObjectId(out,
                                         ObjectId{static_cast<uint16_t>(data.objectType), data.instance});
    // ReadCommonRecordProperty passes a null name unless this property is asked for, so objectName
    // is used in this case only; description works likewise.
    case kPropObjectName:
        return EncodeApplicationText(out, objectName);
    case kPropObjectType:
        return EncodeApplicationEnumerated(out, data.objectType);
    case kPropDescription:
        return EncodeApplicationText(out, description);
    case kPropEventState:
        return EncodeApplicationEnumerated(out, 0);
    case kPropOutOfService:
        return EncodeApplicationBoolean(out, outOfService);
    case kPropStatusFlags:
        // A bit string of 4 bits: in-alarm, fault, overridden false; out-of-service as given.
        if (out.size() < 3)
            return 0;
        // Tag 8 with length 2, then 4 unused bits. Flags fill the last octet from the top, so the
        // fourth is 0x10.
        out[0] = 0x82;
        out[1] = 0x04;
        out[2] = outOfService ? 0x10 : 0x00;
        return 3;
    default:
        return 0;
    }
}

int FinishIoRead(ReadPropertyData& data, int encoded, const int32_t* arrayProperties) {
    // An earlier refusal keeps its own error. Otherwise present-value asked with index 1 fails
    // here, although its octets are already in the buffer.
    if (encoded < 0)
        return encoded;
    if (data.arrayIndex != kNoArrayIndex && !ListHas(arrayProperties, data.property))
        return data.Fail(kErrorClassProperty, kErrorPropertyIsNotAnArray);
    return encoded;
}

} // namespace tessovane
