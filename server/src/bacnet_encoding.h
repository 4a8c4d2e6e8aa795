// BACnet tag and primitive codecs over caller buffers.
//
// Encoders take the room left in the caller's buffer and return the octets written; they return 0
// and leave the buffer as it was when the encoding does not fit or the value cannot be encoded (every
// encoding is at least one octet long, so 0 is never a valid length). Callers chain them as
//     n = EncodeX(out.subspan(used), ...); if (n == 0) fail; used += n;
//
// Tagged decoders return the octets used, 0 when the data does not start with the wanted tag (or is
// empty), and -1 when the tag is there but its content is malformed or runs past the end of the
// data. Content decoders take exactly the content octets that a tag announced. No codec reads or
// writes outside the span it is given.
#pragma once

#include "bacnet_values.h"

#include <cstdint>
#include <span>

namespace tessovane {

using OutBuffer = std::span<uint8_t>;
using InBuffer = std::span<const uint8_t>;

// ---- Tags ----

struct TagHeader {
    uint8_t number = 0;
    bool context = false;
    bool opening = false;
    bool closing = false;
    // Content length; for an application boolean the value itself; 6/7 for opening/closing tags.
    uint32_t lengthValueType = 0;
};

int EncodeTag(OutBuffer out, uint8_t number, bool context, uint32_t lengthValueType);
int EncodeOpeningTag(OutBuffer out, uint8_t number);
int EncodeClosingTag(OutBuffer out, uint8_t number);

// Returns the header length, 0 when the header is cut short, is an application tag with the opening
// or closing form, or carries a tag number below 15 in the extended (two-octet) form. So an opening or
// closing tag 0-14 that the tests below accept is always one octet long.
int DecodeTagHeader(InBuffer in, TagHeader& tag);
// The header of `tag` plus the content it announces, or -1 when that runs past `available` octets
// (opening and closing tags have no content).
int64_t TagExtent(const TagHeader& tag, int headerLength, std::size_t available);

bool IsContextTag(InBuffer in, uint8_t number); // a context tag n, not opening or closing
bool IsOpeningTag(InBuffer in, uint8_t number);
bool IsClosingTag(InBuffer in, uint8_t number);
bool IsAnyOpeningTag(InBuffer in);
bool IsAnyClosingTag(InBuffer in);

// ---- Primitive encoders: application form and context form ----

int EncodeApplicationNull(OutBuffer out);
int EncodeApplicationBoolean(OutBuffer out, bool value);
int EncodeApplicationUnsigned(OutBuffer out, uint32_t value);
int EncodeApplicationSigned(OutBuffer out, int32_t value);
int EncodeApplicationReal(OutBuffer out, float value);
int EncodeApplicationDouble(OutBuffer out, double value);
int EncodeApplicationOctetString(OutBuffer out, const OctetString& value);
int EncodeApplicationCharacterString(OutBuffer out, const CharacterString& value);
// A host text as an application character string, built as InitCharacterString builds it (so in the
// set that the CharacterStringEncoding setting names), without a CharacterString in between for
// every set but UCS-2.
int EncodeApplicationText(OutBuffer out, const char* text);
int EncodeApplicationBitString(OutBuffer out, const BitString& value);
int EncodeApplicationEnumerated(OutBuffer out, uint32_t value);
int EncodeApplicationDate(OutBuffer out, const BacnetDate& value);
int EncodeApplicationTime(OutBuffer out, const BacnetTime& value);
int EncodeApplicationObjectId(OutBuffer out, const ObjectId& value);
// An application date followed by an application time.
int EncodeApplicationDateTime(OutBuffer out, const BacnetDateTime& value);

int EncodeContextNull(OutBuffer out, uint8_t tag);
int EncodeContextBoolean(OutBuffer out, uint8_t tag, bool value);
int EncodeContextUnsigned(OutBuffer out, uint8_t tag, uint32_t value);
int EncodeContextSigned(OutBuffer out, uint8_t tag, int32_t value);
int EncodeContextReal(OutBuffer out, uint8_t tag, float value);
int EncodeContextDouble(OutBuffer out, uint8_t tag, double value);
int EncodeContextOctetString(OutBuffer out, uint8_t tag, const OctetString& value);
int EncodeContextCharacterString(OutBuffer out, uint8_t tag, const CharacterString& value);
int EncodeContextBitString(OutBuffer out, uint8_t tag, const BitString& value);
int EncodeContextEnumerated(OutBuffer out, uint8_t tag, uint32_t value);
int EncodeContextDate(OutBuffer out, uint8_t tag, const BacnetDate& value);
int EncodeContextTime(OutBuffer out, uint8_t tag, const BacnetTime& value);
int EncodeContextObjectId(OutBuffer out, uint8_t tag, const ObjectId& value);
// An application date and time between opening and closing tag n.
int EncodeContextDateTime(OutBuffer out, uint8_t tag, const BacnetDateTime& value);

// ---- Content decoders: `content` is exactly what the tag announced ----
// On failure the value is set to its empty form (0, 0.0, an all-zero date or time, an empty string)
// and false is returned.

bool DecodeUnsignedContent(InBuffer content, uint32_t& value); // also enumerated
bool DecodeSignedContent(InBuffer content, int32_t& value);
bool DecodeRealContent(InBuffer content, float& value);
bool DecodeDoubleContent(InBuffer content, double& value);
bool DecodeOctetStringContent(InBuffer content, OctetString& value);
bool DecodeCharacterStringContent(InBuffer content, CharacterString& value);
bool DecodeBitStringContent(InBuffer content, BitString& value);
bool DecodeDateContent(InBuffer content, BacnetDate& value);
bool DecodeTimeContent(InBuffer content, BacnetTime& value);
bool DecodeObjectIdContent(InBuffer content, ObjectId& value);

// ---- Tagged decoders ----

int DecodeApplicationNull(InBuffer in);
int DecodeApplicationBoolean(InBuffer in, bool& value);
int DecodeApplicationUnsigned(InBuffer in, uint32_t& value);
int DecodeApplicationSigned(InBuffer in, int32_t& value);
int DecodeApplicationReal(InBuffer in, float& value);
int DecodeApplicationDouble(InBuffer in, double& value);
int DecodeApplicationOctetString(InBuffer in, OctetString& value);
int DecodeApplicationCharacterString(InBuffer in, CharacterString& value);
int DecodeApplicationBitString(InBuffer in, BitString& value);
int DecodeApplicationEnumerated(InBuffer in, uint32_t& value);
int DecodeApplicationDate(InBuffer in, BacnetDate& value);
int DecodeApplicationTime(InBuffer in, BacnetTime& value);
int DecodeApplicationObjectId(InBuffer in, ObjectId& value);
int DecodeApplicationDateTime(InBuffer in, BacnetDateTime& value);

int DecodeContextNull(InBuffer in, uint8_t tag);
int DecodeContextBoolean(InBuffer in, uint8_t tag, bool& value);
int DecodeContextUnsigned(InBuffer in, uint8_t tag, uint32_t& value);
int DecodeContextSigned(InBuffer in, uint8_t tag, int32_t& value);
int DecodeContextReal(InBuffer in, uint8_t tag, float& value);
int DecodeContextDouble(InBuffer in, uint8_t tag, double& value);
int DecodeContextOctetString(InBuffer in, uint8_t tag, OctetString& value);
int DecodeContextCharacterString(InBuffer in, uint8_t tag, CharacterString& value);
int DecodeContextBitString(InBuffer in, uint8_t tag, BitString& value);
int DecodeContextEnumerated(InBuffer in, uint8_t tag, uint32_t& value);
int DecodeContextDate(InBuffer in, uint8_t tag, BacnetDate& value);
int DecodeContextTime(InBuffer in, uint8_t tag, BacnetTime& value);
int DecodeContextObjectId(InBuffer in, uint8_t tag, ObjectId& value);
int DecodeContextDateTime(InBuffer in, uint8_t tag, BacnetDateTime& value);

// ---- Values ----

// Encodes `value` by its tag (a DeviceObjectPropertyReference as its sequence); 0 for a tag that
// has no encoding or when it does not fit.
int EncodeApplicationValue(OutBuffer out, const ApplicationValue& value);
// Decodes one application-tagged value: octets used, 0 when the data is empty or context-tagged,
// -1 when the value does not decode (it is then marked ApplicationTag::NotDecoded).
int DecodeApplicationValue(InBuffer in, ApplicationValue& value);

// `in` starts with an opening tag; returns the octets between it and its matching closing tag, or
// -1 when it does not start so, a tag is cut short, or the data ends before the closing tag.
int ValueLength(InBuffer in);

// [0] object identifier, [1] property, [2] array index unless -1, [3] device identifier when the
// device type is 8. The decoder sets the absent parts to -1 and returns -1 without [0] and [1].
int EncodeDeviceObjectPropertyReference(OutBuffer out, const DeviceObjectPropertyReference& value);
int DecodeDeviceObjectPropertyReference(InBuffer in, DeviceObjectPropertyReference& value);

} // namespace tessovane
