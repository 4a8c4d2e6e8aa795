/*
 * Answers a ReadRange request in one pass: decode it, find the row of the object type, let the
 * row's rangeInfo describe the property, check the request against that, have the handler encode
 * the items and wrap them in the acknowledgement. One ReadRangeRequest record travels through all
 * steps and carries the error class and code as well as the results. PositionRange turns a
 * position and a signed count into list bounds.
 */
#include "read_range.h"

#include "bacnet_datalink.h"
#include "object_type_table.h"
#include "replies.h"

#include <algorithm>

namespace tessovane {

namespace {

// List properties of the device that ReadRange does not serve.
bool DeviceListProperty(uint32_t property) {
    switch (property) {
    case 5:   // event-enable
    case 55:  // list-of-session-keys
    case 116: // time-synchronization-recipients
    case 122: // vt-classes-supported
    case kPropActiveCovSubscriptions:
    case 170: // manual-slave-address-binding
    case 171: // slave-address-binding
    case 202: // utc-time-synchronization-recipients
    case 206: // restart-notification-recipients
        return true;
    default:
        return false;
    }
}

int AddressBindingRange(ReadRangeRequest& request, OutBuffer out) {
    return ReadRangeAddressBindings(request, out.data(), out.size());
}

} // namespace

bool PositionRange(const ReadRangeRequest& request, uint32_t records, uint32_t& first, uint32_t& last) {
    // 64-bit arithmetic, because a 32-bit reference plus count can pass the 32-bit range.
    int64_t reference = request.type == kRangeAll ? int64_t{1} : int64_t{request.referenceIndex};
    int64_t count = request.type == kRangeAll ? int64_t{records} : int64_t{request.count};
    // A negative count reaches backwards and ends at the reference: reference 10, count -3 gives 8
    // to 10. When it would start before the list it is cut: reference 2, count -5 gives 1 to 2.
    if (count < 0) {
        if (reference + count < 0) {
            count = reference;
            reference = 1;
        } else {
            reference = reference + count + 1;
            count = -count;
        }
    }
    // With 10 records, reference 8 and count 5, end is 10, not 12. A count of 0 puts end before
    // the reference and an empty list puts the reference past records, so both give false.
    const int64_t end = std::min<int64_t>(records, reference + count - 1);
    if (reference < 1 || reference > records || end < reference)
        return false;
    first = static_cast<uint32_t>(reference);
    last = static_cast<uint32_t>(end);
    return true;
}

bool DeviceRangeInfo(ReadRangeRequest& request, RangeInfo& info) {
    if (request.property == kPropDeviceAddressBinding) {
        info.requestTypes = RangeTypeBit(kRangeByPosition) | RangeTypeBit(kRangeAll);
        info.arrayAllowed = false;
        info.handler = AddressBindingRange;
        return true;
    }
    // A known list that is not served is reported as an unknown property; anything else is
    // reported as not being a list.
    request.errorClass = DeviceListProperty(request.property) ? kErrorClassProperty : kErrorClassServices;
    request.errorCode =
        DeviceListProperty(request.property) ? kErrorUnknownProperty : kErrorPropertyIsNotAList;
    return false;
}

void HandleReadRange(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                     const ConfirmedRequestHeader& header) {
    if (RefuseSegmented(source, header))
        return;
    ReadRangeRequest range;
    if (DecodeReadRange(InBuffer(request, length), range) < 0) {
        SendAbort(source, header.invokeId, AbortReasonOf(kErrorOther));
        return;
    }
    auto fail = [&] {
        SendError(source, header.invokeId, kServiceReadRange, range.errorClass, range.errorCode);
    };
    // Set after decoding, because DecodeReadRange resets the whole record. These are the defaults
    // that fail() sends unless a later check changes them.
    range.errorClass = kErrorClassServices;
    range.errorCode = kErrorOther;
    const ObjectTypeEntry* row = FindObjectType(range.object.type);
    RangeInfo info;
    if (!row || !row->rangeInfo) {
        range.errorCode = kErrorPropertyIsNotAList;
        return fail();
    }
    if (!row->rangeInfo(range, info))
        return fail();
    // Positions count from 1, so 0 is answered with an error and not with an empty list.
    if (range.type == kRangeByPosition && range.referenceIndex == 0)
        return fail();
    if (range.arrayIndex != kNoArrayIndex && range.arrayIndex != 0 && !info.arrayAllowed) {
        range.errorCode = kErrorPropertyIsNotAnArray;
        return fail();
    }
    // The count test leaves out kRangeAll, which carries no count.
    if (!(info.requestTypes & RangeTypeBit(range.type)) || (range.type != kRangeAll && range.count == 0))
        return fail();
    if (!info.handler)
        return fail();

    // The items get what is left of the requester's largest APDU (never more than ours) after the
    // rest of the reply.
    const std::size_t limit = std::min<std::size_t>(kMaxApdu, header.maxApdu);
    // Static buffers are shared by all calls, so this handler must not run on two threads at once.
    static uint8_t items[kMaxApdu];
    // A limit of 480 with an overhead of 20 leaves 460 octets. The comparison stops the unsigned
    // subtraction from wrapping when the overhead is the larger.
    const std::size_t room = limit > range.overhead ? limit - range.overhead : 0;
    // The acknowledgement takes its flags, item count and first sequence number from range, so the
    // handler has to set them there.
    const int written = info.handler(range, OutBuffer(items, room));
    static uint8_t apdu[kMaxApdu];
    const int n = EncodeReadRangeAck(OutBuffer(apdu, limit), header.invokeId, range, items,
                                     written > 0 ? static_cast<std::size_t>(written) : 0);
    if (n <= 0) {
        SendAbort(source, header.invokeId, AbortReasonOf(kErrorAbortSegmentationNotSupported));
        return;
    }
    SendApdu(source, apdu, n);
}

} // namespace tessovane
