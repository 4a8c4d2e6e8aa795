/*
 * Holds the settings of the device's own object and answers property reads for it. The object
 * table reaches it through the row from DeviceTypeEntry, whose read callback encodes one property
 * into the caller's buffer and turns failures into an error or abort code. The instance, database
 * revision and vendor identifier are atomics, and the host's name text has a mutex. That text
 * becomes the name clients read only when BuildDeviceObjectName runs. Changing the instance or the
 * object name raises the database revision, by which clients can notice that their picture of the
 * device is out of date.
 */
#include "device_object.h"

#include "bacnet_apdu.h"
#include "cov.h"
#include "object_type_table.h"
#include "property_writes.h"
#include "read_range.h"
#include "server_app.h"
#include "variant.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace tessovane {

namespace {

std::atomic<uint32_t> g_deviceInstance{kDefaultDeviceInstance};
std::atomic<uint32_t> g_databaseRevision{0};
// Set during static initialisation from the environment, before main runs. VendorIdentifierSetting
// uses nothing but its argument and constants, so the order of initialisation does not matter;
// SetVendorIdentifier can replace the value later.
std::atomic<uint16_t> g_vendorIdentifier{VendorIdentifierSetting(std::getenv("TESSOVANE_VENDOR_IDENTIFIER"))};

std::mutex g_nameMutex;
// The extra octet holds the terminating zero of a name that fills the whole capacity.
char g_deviceNameText[kDeviceNameCapacity + 1] = "Korvane BACnet Server";
// Separate from the text above: SetDeviceObjectName changes this copy alone, and the next
// BuildDeviceObjectName overwrites it from the text.
CharacterString g_deviceObjectName; // built at every server start; read by the worker only

const char* const kVendorName = "Korvane Automation Co., LTD.";
// Settings that clients may write (worker thread only).
std::string g_modelName = "Korvane BACnet Server";
std::string g_description = "Korvane BACnet Gateway";
std::string g_location = "localhost";
const char* const kApplicationSoftwareVersion = "1.0";
const char* const kFirmwareRevision = "2.0.0";
uint8_t g_systemStatus = 0; // operational
// Lengths of the two bit strings that DeviceReadProperty builds: bits 0 to 50 for object types and
// 0 to 39 for services. A type or service numbered beyond them would not be reported.
constexpr unsigned kProtocolObjectTypeBits = 51;
constexpr unsigned kProtocolServiceBits = 40;

// Every property named here and in kOptional has a case in DeviceReadProperty. One added without a
// case would be listed to clients and then answered as unknown. The end marker must stay last, as
// the lists carry no length.
const int32_t kRequired[] = {kPropObjectIdentifier,
                             kPropObjectName,
                             kPropObjectType,
                             kPropSystemStatus,
                             kPropVendorName,
                             kPropVendorIdentifier,
                             kPropModelName,
                             kPropFirmwareRevision,
                             kPropApplicationSoftwareVersion,
                             kPropProtocolVersion,
                             kPropProtocolRevision,
                             kPropProtocolServicesSupported,
                             kPropProtocolObjectTypesSupported,
                             kPropObjectList,
                             kPropMaxApduLengthAccepted,
                             kPropSegmentationSupported,
                             kPropApduTimeout,
                             kPropNumberOfApduRetries,
                             kPropDeviceAddressBinding,
                             kPropDatabaseRevision,
                             kPropertyListEnd};
const int32_t kOptional[] = {kPropDescription,
                             kPropLocalTime,
                             kPropUtcOffset,
                             kPropLocalDate,
                             kPropDaylightSavingsStatus,
                             kPropLocation,
                             kPropActiveCovSubscriptions,
                             kPropertyListEnd};
// Holds just the end marker, so the list is empty but still a valid array to walk.
const int32_t kProprietary[] = {kPropertyListEnd};

uint32_t DeviceCount() {
    return 1;
}
// The index is ignored because DeviceCount reports a single device.
uint32_t DeviceIndexToInstance(uint32_t) {
    return DeviceInstance();
}
bool DeviceInstanceValid(uint32_t instance) {
    return IsDeviceInstance(instance);
}

// On a wrong instance the caller's name is left untouched; otherwise it receives a copy.
bool DeviceObjectName(uint32_t instance, CharacterString& name) {
    if (!IsDeviceInstance(instance))
        return false;
    name = g_deviceObjectName;
    return true;
}

void DevicePropertyLists(const int32_t** required, const int32_t** optional, const int32_t** proprietary) {
    StorePropertyLists(kRequired, kOptional, kProprietary, required, optional, proprietary);
}

// The computer's local time; false when the clock cannot be read.
bool LocalNow(std::tm& local, long& utcOffsetMinutes) {
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local))
        return false;
    // tzset fills the global timezone used below; localtime_r is not required to do so.
    tzset();
    // timezone counts seconds west of UTC, so five hours west gives 18000 / 60 = 300 and one hour
    // east gives -60. Summer time is not included and is reported through tm_isdst instead.
    utcOffsetMinutes = timezone / 60; // positive west of UTC, standard time
    return true;
}

int EncodeText(OutBuffer out, const char* text) {
    CharacterString string;
    InitCharacterString(string, text);
    return EncodeApplicationCharacterString(out, string);
}

// The object list: index 0 the count, index n element n, no index every element.
int ReadObjectList(ReadPropertyData& data) {
    ObjectDbLock lock(theApp.Objects()); // the count and the elements of one list; no host code runs inside
    const uint32_t count = ObjectCount();
    const OutBuffer out = data.Out();
    // The count is valid even when asked for alone; clients use it to fetch the list element by
    // element when the whole does not fit one reply.
    if (data.arrayIndex == 0)
        return EncodeApplicationUnsigned(out, count);
    ObjectId object;
    if (data.arrayIndex > 0) {
        // Elements are numbered from 1, so an index equal to count is the last valid one. An index
        // that is neither 0 nor above it falls through to the whole list.
        if (static_cast<uint32_t>(data.arrayIndex) > count ||
            !ObjectListElement(static_cast<uint32_t>(data.arrayIndex), object))
            return data.Fail(kErrorClassProperty, kErrorInvalidArrayIndex);
        return EncodeApplicationObjectId(out, object);
    }
    std::size_t used = 0;
    for (uint32_t n = 1; n <= count; ++n) {
        // The lock keeps count and elements in step, so a missing element here is an internal
        // error and not a wrong index from the client.
        if (!ObjectListElement(n, object))
            return data.Fail(kErrorClassServices, kErrorOther);
        const int written = EncodeApplicationObjectId(out.subspan(used), object);
        if (written <= 0) {
            data.errorCode = kErrorAbortSegmentationNotSupported;
            return kReadAbort;
        }
        used += static_cast<std::size_t>(written);
        // Stop before the list grows past what one APDU can carry.
        if (n < count && used + static_cast<std::size_t>(written) >= kMaxApdu) {
            // Every element takes the same room, one tag octet and four for the identifier, so the
            // last one's size stands for the next. After n elements used is 5n and the list is
            // given up when 5n + 5 reaches kMaxApdu. The final element skips the test because
            // nothing follows it.
            data.errorCode = kErrorAbortSegmentationNotSupported;
            return kReadAbort;
        }
    }
    return static_cast<int>(used);
}

// Each case leaves the number of octets written in n, and the checks after the switch treat them
// all alike. A case that has already set its own error must return directly, or those checks would
// replace its error code.
int DeviceReadProperty(ReadPropertyData& data) {
    if (!data.buffer || data.bufferSize == 0)
        return 0;
    const OutBuffer out = data.Out();
    int n = 0;
    bool emptyAllowed = false; // list properties may hold nothing
    std::tm local{};
    long utcOffset = 0;
    switch (data.property) {
    case kPropApduTimeout:
        n = EncodeApplicationUnsigned(out, GetApduTimeout());
        break;
    case kPropApplicationSoftwareVersion:
        n = EncodeText(out, kApplicationSoftwareVersion);
        break;
    case kPropDaylightSavingsStatus:
        // LocalNow has to run first, as it fills local. An unreadable clock and an unknown summer
        // time state (a negative tm_isdst) both report false.
        n = EncodeApplicationBoolean(out, LocalNow(local, utcOffset) && local.tm_isdst > 0);
        break;
    case kPropDescription:
        n = EncodeText(out, g_description.c_str());
        break;
    case kPropDeviceAddressBinding:
        n = EncodeAddressBindings(data.buffer, data.bufferSize);
        emptyAllowed = true;
        break;
    case kPropFirmwareRevision:
        n = EncodeText(out, kFirmwareRevision);
        break;
    case kPropLocalDate: {
        BacnetDate date;
        // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become the year 2024 and month
        // 1. If the clock cannot be read, the default date is encoded.
        if (LocalNow(local, utcOffset))
            SetDate(date, static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                    static_cast<uint8_t>(local.tm_mday));
        n = EncodeApplicationDate(out, date);
        break;
    }
    case kPropLocalTime: {
        BacnetTime time;
        // The clock is read in whole seconds, so the hundredths are 0. On failure the default time
        // is encoded instead.
        if (LocalNow(local, utcOffset))
            time = BacnetTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                              static_cast<uint8_t>(local.tm_sec), 0};
        n = EncodeApplicationTime(out, time);
        break;
    }
    case kPropLocation:
        n = EncodeText(out, g_location.c_str());
        break;
    case kPropMaxApduLengthAccepted:
        n = EncodeApplicationUnsigned(out, kMaxApdu);
        break;
    case kPropModelName:
        n = EncodeText(out, g_modelName.c_str());
        break;
    case kPropNumberOfApduRetries:
        n = EncodeApplicationUnsigned(out, GetApduRetries());
        break;
    case kPropObjectIdentifier:
        n = EncodeApplicationObjectId(out, ObjectId{kObjectTypeDevice, DeviceInstance()});
        break;
    case kPropObjectList:
        n = ReadObjectList(data);
        // ReadObjectList has already chosen between an error and an abort, so its code is passed
        // on before the shared check can overwrite it.
        if (n < 0)
            return n;
        break;
    case kPropObjectName:
        n = EncodeApplicationCharacterString(out, g_deviceObjectName);
        break;
    case kPropObjectType:
        n = EncodeApplicationEnumerated(out, kObjectTypeDevice);
        break;
    case kPropProtocolObjectTypesSupported: {
        BitString types;
        // Asked anew at each read, so a type's bit follows whether objects of that type exist at
        // that moment. The device's own bit is set without asking.
        for (unsigned bit = 0; bit < kProtocolObjectTypeBits; ++bit)
            SetBit(types, bit, bit == kObjectTypeDevice || ObjectTypeHasObjects(bit));
        n = EncodeApplicationBitString(out, types);
        break;
    }
    case kPropProtocolServicesSupported: {
        BitString services;
        for (unsigned bit = 0; bit < kProtocolServiceBits; ++bit)
            SetBit(services, bit, ServiceSupported(bit));
        n = EncodeApplicationBitString(out, services);
        break;
    }
    case kPropProtocolVersion:
        n = EncodeApplicationUnsigned(out, 1);
        break;
    case kPropSegmentationSupported:
        n = EncodeApplicationEnumerated(out, 3);
        break;
    case kPropSystemStatus:
        n = EncodeApplicationEnumerated(out, g_systemStatus);
        break;
    case kPropUtcOffset:
        // The call fills utcOffset before it is read, and an unreadable clock gives 0.
        n = EncodeApplicationSigned(out, LocalNow(local, utcOffset) ? static_cast<int32_t>(utcOffset) : 0);
        break;
    case kPropVendorIdentifier:
        n = EncodeApplicationUnsigned(out, VendorIdentifierOf());
        break;
    case kPropVendorName:
        n = EncodeText(out, kVendorName);
        break;
    case kPropProtocolRevision:
        n = EncodeApplicationUnsigned(out, 12);
        break;
    case kPropActiveCovSubscriptions:
        n = EncodeActiveCovSubscriptions(data.buffer, data.bufferSize);
        // Must be tested before the shared check below, which would take -2 for any other negative
        // result and report a different abort reason.
        if (n == -2) {
            data.errorCode = kErrorOther; // the list does not fit: Abort reason other
            return kReadAbort;
        }
        // Without subscriptions the encoder returns 0, which is a proper empty list here and not a
        // failure.
        emptyAllowed = true;
        break;
    case kPropDatabaseRevision:
        n = EncodeApplicationUnsigned(out, DatabaseRevision());
        break;
    case kPropMaxSegmentsAccepted:
        n = EncodeApplicationUnsigned(out, 0);
        break;
    default:
        return data.Fail(kErrorClassProperty, kErrorUnknownProperty);
    }
    // A result of 0 is a failure for a property that must have a value; the two list properties
    // that may be empty set emptyAllowed.
    if (n < 0 || (n == 0 && !emptyAllowed)) {
        data.errorCode = kErrorAbortSegmentationNotSupported; // the value does not fit the reply
        return kReadAbort;
    }
    // Checked after the switch, so an unknown property is reported as unknown even when the
    // request also carries an index. The object list is the one property here that takes an index.
    if (data.arrayIndex != kNoArrayIndex && data.property != kPropObjectList)
        return data.Fail(kErrorClassProperty, kErrorPropertyIsNotAnArray);
    return n;
}

} // namespace

const ObjectTypeEntry& DeviceTypeEntry() {
    // Built at the first call, so code that runs during static initialisation elsewhere can
    // already use the row. The change-of-value operations are left unset, which makes CovSupported
    // false for the device.
    static const ObjectTypeEntry entry{.objectType = kObjectTypeDevice,
                                       .count = DeviceCount,
                                       .indexToInstance = DeviceIndexToInstance,
                                       .instanceValid = DeviceInstanceValid,
                                       .objectName = DeviceObjectName,
                                       .readProperty = DeviceReadProperty,
                                       .writeProperty = DeviceWriteProperty,
                                       .propertyLists = DevicePropertyLists,
                                       .rangeInfo = DeviceRangeInfo};
    return entry;
}

bool SetDeviceInstance(uint32_t instance) {
    if (instance > kMaxInstance)
        return false;
    const uint32_t old = g_deviceInstance.load();
    // The notification goes out before the store and names the old instance, so a receiver that
    // calls DeviceInstance at this point still gets the old number.
    theApp.NotifyWrite(kObjectTypeDevice, static_cast<int>(old), static_cast<ValueCell>(instance),
                       MakeUI4Variant(instance));
    g_deviceInstance.store(instance);
    // Raised on every accepted call, even when the new instance equals the old one.
    g_databaseRevision.fetch_add(1);
    return true;
}

uint32_t DeviceInstance() {
    return g_deviceInstance.load();
}
bool IsDeviceInstance(uint32_t instance) {
    return instance == g_deviceInstance.load();
}
uint32_t DatabaseRevision() {
    return g_databaseRevision.load();
}

bool SetDeviceNameText(const char* name) {
    if (!name)
        return false;
    std::lock_guard<std::mutex> lock(g_nameMutex);
    // Zeroing the whole buffer supplies the terminator, because strncpy adds none when the name
    // has kDeviceNameCapacity octets or more. Longer names are cut to that length.
    std::memset(g_deviceNameText, 0, sizeof g_deviceNameText);
    std::strncpy(g_deviceNameText, name, kDeviceNameCapacity);
    return true;
}

// Returns a copy made under the lock, so the caller can use it while another thread sets a new
// name.
std::string DeviceNameText() {
    std::lock_guard<std::mutex> lock(g_nameMutex);
    return g_deviceNameText;
}

void BuildDeviceObjectName() {
    // The temporary string lives until the call is finished, so its pointer stays valid while the
    // name is built.
    InitCharacterString(g_deviceObjectName, DeviceNameText().c_str());
}

uint16_t VendorIdentifierSetting(const char* text) {
    // An unset or empty variable is not an error and gives the default without a message.
    if (!text || !*text)
        return kDefaultVendorIdentifier;
    uint32_t value = 0;
    for (const char* p = text; *p; ++p) {
        // The limit is checked after every digit, so value is at most 65535 before the next step
        // and the product cannot overflow 32 bits. The text 70000 passes as 7, 70, 700 and 7000
        // and is refused at the fifth digit. Signs and spaces are refused too, while leading zeros
        // are accepted.
        if (*p < '0' || *p > '9' || (value = value * 10 + static_cast<uint32_t>(*p - '0')) > 0xFFFF) {
            std::fprintf(stderr,
                         "tessovane: TESSOVANE_VENDOR_IDENTIFIER is not a number from 0 to 65535; "
                         "the device reports %u\n",
                         static_cast<unsigned>(kDefaultVendorIdentifier));
            return kDefaultVendorIdentifier;
        }
    }
    return static_cast<uint16_t>(value);
}

void SetVendorIdentifier(uint16_t vendorId) {
    g_vendorIdentifier.store(vendorId);
}

bool SetDeviceObjectName(const CharacterString& name) {
    // False means that the name is already the same, not that it was refused. The database
    // revision then stays as it is, so writing an unchanged name does not make clients read the
    // device again.
    if (CharacterStringEquals(&name, &g_deviceObjectName))
        return false;
    g_deviceObjectName = name;
    g_databaseRevision.fetch_add(1);
    return true;
}

// Takes the text by value and moves it in. Unlike the object name, this text and the two below do
// not raise the database revision.
void SetDeviceModelName(std::string text) {
    g_modelName = std::move(text);
}
void SetDeviceDescription(std::string text) {
    g_description = std::move(text);
}
void SetDeviceLocation(std::string text) {
    g_location = std::move(text);
}
// Stored as given and sent as the enumerated value of the next system status read.
void SetDeviceSystemStatus(uint8_t status) {
    g_systemStatus = status;
}
uint16_t VendorIdentifierOf() {
    return g_vendorIdentifier.load();
}

} // namespace tessovane
