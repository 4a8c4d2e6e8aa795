// The device of the server benchmarks that read whole objects: 1024 objects spread over the nine input,
// output and value types, each named, the multi-state objects with four state texts.
#pragma once

#include "tessovane.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessovane::bench {

// Binds the objects through the host interface; the BACnet type and instance of each, in binding order.
inline std::vector<std::pair<uint32_t, uint32_t>> BindBenchDevice() {
    constexpr int kObjects = 1024;
    constexpr int kIoTypes[] = {0, 1, 2, 3, 4, 5, 13, 14, 19};
    std::vector<std::pair<uint32_t, uint32_t>> objects;
    const int perType = (kObjects + 8) / 9;
    int bound = 0;
    for (int type : kIoTypes) {
        const int count = std::min(perType, kObjects - bound);
        IP_SetObjectSize(type, count);
        for (int i = 0; i < count; ++i) {
            IP_SetTagHandle(type, i, static_cast<TagHandle>(bound + i + 1));
            IP_SetObjectName(type, i, ("Object " + std::to_string(bound + i)).c_str());
            if (type == 13 || type == 14 || type == 19) {
                IP_SetMultistateMaxStates(type, i, 4);
                for (int s = 1; s <= 4; ++s)
                    IP_SetMultiStateText(type, i, s, ("State " + std::to_string(s)).c_str());
            }
            objects.emplace_back(static_cast<uint32_t>(type), static_cast<uint32_t>(i));
        }
        bound += count;
    }
    return objects;
}

} // namespace tessovane::bench
