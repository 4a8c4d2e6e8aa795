// Whether two readings of the client codec are the same in every field (a number that is not a number
// equals another such), for the fuzz targets that read one input two ways.
#pragma once

#include "bacnet_client_codec.h"

#include <vector>

namespace bacnet_client {

inline bool Same(const PropertyValue& a, const PropertyValue& b) {
    return a.objectType == b.objectType && a.objectInstance == b.objectInstance && a.propertyId == b.propertyId &&
           a.arrayIndex == b.arrayIndex && a.applicationTag == b.applicationTag && a.text == b.text &&
           (a.number == b.number || (a.number != a.number && b.number != b.number)) && a.errorCode == b.errorCode;
}

inline bool Same(const std::vector<PropertyValue>& a, const std::vector<PropertyValue>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Same(a[i], b[i]))
            return false;
    return true;
}

inline bool SameReceived(const Received& a, const Received& b) {
    return a.kind == b.kind && a.source == b.source && a.bvllFunction == b.bvllFunction && a.invokeId == b.invokeId &&
           a.service == b.service && a.deviceInstance == b.deviceInstance && a.maxApdu == b.maxApdu &&
           a.segmentation == b.segmentation && a.vendorId == b.vendorId && Same(a.values, b.values) &&
           Same(a.propertyErrors, b.propertyErrors) && a.errorClass == b.errorClass && a.errorCode == b.errorCode;
}

} // namespace bacnet_client
