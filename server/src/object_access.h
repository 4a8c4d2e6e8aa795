// How the protocol side reaches every object type: the row of ObjectTypeTable, the request records its
// operations take, and the read rules that the input, output and value types share.
#pragma once

#include "bacnet_encoding.h"
#include "bacnet_values.h"

#include <cstddef>
#include <cstdint>

namespace tessovane {

// Error classes and the error codes the server reports.
enum ErrorClass : uint32_t {
    kErrorClassDevice = 0,
    kErrorClassObject = 1,
    kErrorClassProperty = 2,
    kErrorClassResources = 3,
    kErrorClassSecurity = 4,
    kErrorClassServices = 5,
};

enum ErrorCode : uint32_t {
    kErrorOther = 0,
    kErrorInvalidDataType = 9,
    kErrorNoSpaceForObject = 18,
    kErrorNoSpaceToWriteProperty = 20,
    kErrorPropertyIsNotAList = 22,
    kErrorPasswordFailure = 26,
    kErrorUnknownObject = 31,
    kErrorUnknownProperty = 32,
    kErrorValueOutOfRange = 37,
    kErrorWriteAccessDenied = 40,
    kErrorCharacterSetNotSupported = 41,
    kErrorInvalidArrayIndex = 42,
    kErrorOptionalFunctionalityNotSupported = 45,
    kErrorDuplicateName = 48,
    kErrorPropertyIsNotAnArray = 50,
};

// Property identifiers.
enum PropertyId : uint32_t {
    kPropActiveText = 4,
    kPropApduTimeout = 11,
    kPropApplicationSoftwareVersion = 12,
    kPropCovIncrement = 22,
    kPropDaylightSavingsStatus = 24,
    kPropDescription = 28,
    kPropDeviceAddressBinding = 30,
    kPropEventState = 36,
    kPropFirmwareRevision = 44,
    kPropInactiveText = 46,
    kPropLocalDate = 56,
    kPropLocalTime = 57,
    kPropLocation = 58,
    kPropMaxApduLengthAccepted = 62,
    kPropModelName = 70,
    kPropNumberOfApduRetries = 73,
    kPropNumberOfStates = 74,
    kPropObjectIdentifier = 75,
    kPropObjectList = 76,
    kPropObjectName = 77,
    kPropObjectType = 79,
    kPropOutOfService = 81,
    kPropPolarity = 84,
    kPropPresentValue = 85,
    kPropPriorityArray = 87,
    kPropProtocolObjectTypesSupported = 96,
    kPropProtocolServicesSupported = 97,
    kPropProtocolVersion = 98,
    kPropReliability = 103,
    kPropRelinquishDefault = 104,
    kPropSegmentationSupported = 107,
    kPropStateText = 110,
    kPropStatusFlags = 111,
    kPropSystemStatus = 112,
    kPropUnits = 117,
    kPropUtcOffset = 119,
    kPropVendorIdentifier = 120,
    kPropVendorName = 121,
    kPropEventTimeStamps = 130,
    kPropProtocolRevision = 139,
    kPropActiveCovSubscriptions = 152,
    kPropDatabaseRevision = 155,
    kPropMaxSegmentsAccepted = 167,
};

// Results of a read besides the octets encoded.
inline constexpr int kReadError = -1;
inline constexpr int kReadAbort = -2;
inline constexpr int kReadReject = -3;

inline constexpr int32_t kPropertyListEnd = -1;
inline constexpr uint32_t kObjectTypeTableEnd = 1024;

struct ReadPropertyData {
    uint32_t objectType = 0;
    uint32_t instance = 0;
    uint32_t property = 0;
    ArrayIndex arrayIndex = kNoArrayIndex; // 0: the array size
    uint8_t* buffer = nullptr;
    std::size_t bufferSize = 0;
    uint32_t errorClass = kErrorClassObject;
    uint32_t errorCode = kErrorUnknownObject;

    OutBuffer Out() const { return OutBuffer(buffer, bufferSize); }
    int Fail(uint32_t cls, uint32_t code) {
        errorClass = cls;
        errorCode = code;
        return kReadError;
    }
};

struct WritePropertyData {
    uint32_t objectType = 0;
    uint32_t instance = 0;
    uint32_t property = 0;
    ArrayIndex arrayIndex = kNoArrayIndex;
    uint8_t value[kMaxApdu] = {};
    std::size_t valueLength = 0;
    uint8_t priority = 16;
    uint32_t errorClass = kErrorClassObject;
    uint32_t errorCode = kErrorUnknownObject;
};

struct CovPropertyValue;
struct ReadRangeRequest;
struct RangeInfo;

// One row of ObjectTypeTable: the operations through which the handlers reach an object type. Any
// operation may be null.
struct ObjectTypeEntry {
    uint32_t objectType = kObjectTypeTableEnd;
    void (*initialise)() = nullptr;
    uint32_t (*count)() = nullptr;
    uint32_t (*indexToInstance)(uint32_t index) = nullptr;
    bool (*instanceValid)(uint32_t instance) = nullptr;
    bool (*objectName)(uint32_t instance, CharacterString& name) = nullptr;
    int (*readProperty)(ReadPropertyData& data) = nullptr; // called with the database lock held
    bool (*writeProperty)(WritePropertyData& data) = nullptr;
    void (*propertyLists)(const int32_t** required, const int32_t** optional,
                          const int32_t** proprietary) = nullptr;
    // What ReadRange may do with a property of an instance; false with the request's error set when
    // the property cannot be read as a list (see read_range.h).
    bool (*rangeInfo)(ReadRangeRequest& request, RangeInfo& info) = nullptr;
    // Change of value (see cov.h): the values a notification carries (the change flag is returned and
    // kept), whether the object has a change to report, and the change taken.
    bool (*covValueList)(uint32_t instance, CovPropertyValue* list) = nullptr;
    bool (*covChanged)(uint32_t instance) = nullptr;
    void (*covClear)(uint32_t instance) = nullptr;
};

// Fills whichever of the three outputs is not null.
void StorePropertyLists(const int32_t* required, const int32_t* optional, const int32_t* proprietary,
                        const int32_t** requiredOut, const int32_t** optionalOut,
                        const int32_t** proprietaryOut);

// Reads one of the properties that every input, output and value type answers alike (identifier,
// name, type, description, event state, out-of-service, status flags). Gives the octets encoded, or 0
// when the property is not one of them (or does not fit).
int ReadCommonIoProperty(ReadPropertyData& data, const char* objectName, const char* description,
                         bool outOfService);

// The common end of every I/O read: a result that was encoded for a property outside the type's array
// properties but asked with an array index becomes property-is-not-an-array.
int FinishIoRead(ReadPropertyData& data, int encoded, const int32_t* arrayProperties);

// The 4-bit status flags: in-alarm, fault, overridden false; out-of-service as given.
BitString StatusFlags(bool outOfService);

// Whether list (ended by -1) holds property.
bool ListHas(const int32_t* list, uint32_t property);

} // namespace tessovane
