// A client's writes of the device object's properties.
#include "bacnet_apdu.h"
#include "device_object.h"
#include "object_type_table.h"
#include "property_writes.h"

namespace tessovane {

namespace {

// kPropertyListEnd closes the list, so a further array property has to be inserted before it.
const int32_t kDeviceArrays[] = {kPropObjectList, kPropertyListEnd};

// Both limits count octets, not characters, and are inclusive: a description of 64 octets is
// stored and one of 65 is refused.
constexpr std::size_t kMaxDescriptionLength = 64;
constexpr std::size_t kMaxModelNameLength = 32;

// This only selects the error code of a refused write: true gives write access denied, false gives
// unknown property. The writable properties have their own cases in DeviceWriteProperty and do not
// get this far. A new property that clients may read but not write belongs in this list, or a
// write to it is answered as if the property did not exist.
bool IsDeviceReadOnly(uint32_t property) {
    switch (property) {
    case kPropObjectList:
    case kPropApplicationSoftwareVersion:
    case kPropDaylightSavingsStatus:
    case kPropDeviceAddressBinding:
    case kPropFirmwareRevision:
    case kPropLocalDate:
    case kPropLocalTime:
    case kPropMaxApduLengthAccepted:
    case 63: // max-info-frames
    case 64: // max-master
    case kPropObjectType:
    case kPropProtocolObjectTypesSupported:
    case kPropProtocolServicesSupported:
    case kPropProtocolVersion:
    case kPropSegmentationSupported:
    case kPropUtcOffset:
    case kPropVendorName:
    case kPropProtocolRevision:
    case kPropActiveCovSubscriptions:
    case kPropDatabaseRevision:
        return true;
    default:
        return false;
    }
}

// The checks of a written character string: character set 0, printable and not empty unless allowed,
// at most maxLength octets. The text on success.
bool CheckedText(WritePropertyData& data, const WriteValue& value, std::size_t maxLength, bool emptyAllowed,
                 std::string& text) {
    if (!ExpectTag(data, value, ApplicationTag::CharacterString))
        return false;
    const CharacterString& string = value.Data().characterString;
    if (string.characterSet != kCharacterSetAnsi)
        return RefuseWrite(data, kErrorCharacterSetNotSupported);
    // emptyAllowed waives both tests, the one for empty text and the one for printable characters.
    // Only the object name is checked with false; description, location and model name pass true.
    if (!emptyAllowed && (string.length == 0 || !CharacterStringPrintable(string)))
        return RefuseWrite(data, kErrorValueOutOfRange);
    if (string.length > maxLength) {
        // RefuseWrite takes just an error code, and this refusal has to name the resources class
        // too, so both fields are set by hand.
        data.errorClass = kErrorClassResources;
        data.errorCode = kErrorNoSpaceToWriteProperty;
        return false;
    }
    // The copy is bounded by the length field, so the received text needs no terminator.
    text.assign(reinterpret_cast<const char*>(string.value), string.length);
    return true;
}

bool WriteDeviceObjectName(WritePropertyData& data, const WriteValue& value) {
    std::string text;
    if (!CheckedText(data, value, kMaxTextLength, false, text))
        return false;
    const CharacterString& name = value.Data().characterString;
    ObjectId found;
    // A match is a duplicate only if it belongs to another object. When the match is this device
    // itself, the client is rewriting the current name, and that must succeed.
    if (FindObjectByName(name, found) &&
        !(found.type == kObjectTypeDevice && IsDeviceInstance(found.instance)))
        return RefuseWrite(data, kErrorDuplicateName);
    SetDeviceObjectName(name); // the current name again changes nothing
    return true;
}

} // namespace

// Decoding and the array index check come before the switch, so they apply to every property,
// including unknown and read-only ones. Each case then checks the tag before it reads the matching
// member of value.Data().
bool DeviceWriteProperty(WritePropertyData& data) {
    WriteValue value;
    if (!DecodeWriteValue(data, value) || !CheckWriteArrayIndex(data, kDeviceArrays))
        return false;
    std::string text;
    switch (data.property) {
    case kPropApduTimeout:
        if (!ExpectTag(data, value, ApplicationTag::Unsigned))
            return false;
        SetApduTimeout(static_cast<uint16_t>(value.Data().unsignedValue));
        return true;
    case kPropNumberOfApduRetries:
        if (!ExpectTag(data, value, ApplicationTag::Unsigned))
            return false;
        SetApduRetries(static_cast<uint8_t>(value.Data().unsignedValue));
        return true;
    case kPropVendorIdentifier:
        if (!ExpectTag(data, value, ApplicationTag::Unsigned))
            return false;
        SetVendorIdentifier(static_cast<uint16_t>(value.Data().unsignedValue));
        return true;
    // The tests run left to right and stop at the first that fails. SetDeviceInstance has to stay
    // last, because it announces the change to the host and raises the database revision. Its own
    // refusal is reported as out of range as well.
    case kPropObjectIdentifier: {
        if (!ExpectTag(data, value, ApplicationTag::ObjectId))
            return false;
        const ObjectId& id = value.Data().objectId;
        // 4194303 is reserved (it addresses "this device" in a request), so no device takes it. SetDeviceInstance
        // tells the host through both write callbacks before it stores the instance.
        if (id.type != kObjectTypeDevice || id.instance >= kMaxInstance || !SetDeviceInstance(id.instance))
            return RefuseWrite(data, kErrorValueOutOfRange);
        return true;
    }
    case kPropObjectName:
        return WriteDeviceObjectName(data, value);
    // Both properties share one check and one limit; the conditional expression only picks which
    // setter receives the text.
    case kPropDescription:
    case kPropLocation:
        if (!CheckedText(data, value, kMaxDescriptionLength, true, text))
            return false;
        (data.property == kPropDescription ? SetDeviceDescription : SetDeviceLocation)(std::move(text));
        return true;
    case kPropModelName:
        if (!CheckedText(data, value, kMaxModelNameLength, true, text))
            return false;
        SetDeviceModelName(std::move(text));
        return true;
    case kPropSystemStatus: {
        if (!ExpectTag(data, value, ApplicationTag::Enumerated))
            return false;
        const uint32_t status = value.Data().enumerated;
        // The order of the two tests decides the error. Status 6 is outside the range and gives
        // value out of range; status 3 is inside it but not offered, so it gives optional
        // functionality not supported. Only 0, 1 and 4 are stored.
        if (status > 5)
            return RefuseWrite(data, kErrorValueOutOfRange);
        if (status != 0 && status != 1 && status != 4)
            return RefuseWrite(data, kErrorOptionalFunctionalityNotSupported);
        SetDeviceSystemStatus(static_cast<uint8_t>(status));
        return true;
    }
    default:
        return RefuseWrite(data,
                           IsDeviceReadOnly(data.property) ? kErrorWriteAccessDenied : kErrorUnknownProperty);
    }
}

} // namespace tessovane
