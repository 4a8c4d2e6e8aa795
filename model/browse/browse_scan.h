// Filling a device with the items of an OPC XML-DA server.
#pragma once

#include "node.h"

#include <XmlDaCalls.h>

// How deep the scan follows branches below its start item.
inline constexpr int BROWSE_MAX_DEPTH = 32;
// Elements taken from one reply.
inline constexpr std::size_t BROWSE_MAX_ELEMENTS = 5000;

// Browses the server at the endpoint from the item (empty: the top) and makes or updates one tag of the
// device per item, depth first, at most BROWSE_MAX_DEPTH levels deep. A branch whose request fails is
// skipped and nothing is logged. Every request is bounded by the options' time-outs; no model lock is
// held while a request runs.
void ScanTags(CDevice& device, const QString& strEndpoint, const QString& strItemName,
              const ombrelux::webservice::CallOptions& options = {});
