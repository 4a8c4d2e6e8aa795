/*
 * Translates between BACnet numbers and names by linear search over constant tables. A number that
 * its table lacks falls through to one store of generated texts, shared by the four name functions
 * and guarded by a mutex; a table hit touches no shared state. The reverse lookups search the
 * tables alone and never consult that store.
 */
#include "bacnet_names.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace bacnet_client {

namespace {

// The name points at a string literal, so a lookup can hand it out without copying or freeing.
struct NameEntry {
    int number;
    const char* name;
};

constexpr NameEntry kObjectTypes[] = {
    {0, "analog-input"},
    {1, "analog-output"},
    {2, "analog-value"},
    {3, "binary-input"},
    {4, "binary-output"},
    {5, "binary-value"},
    {6, "calendar"},
    {7, "command"},
    {8, "device"},
    {9, "event-enrollment"},
    {10, "file"},
    {11, "group"},
    {12, "loop"},
    {13, "multi-state-input"},
    {14, "multi-state-output"},
    {15, "notification-class"},
    {16, "program"},
    {17, "schedule"},
    {18, "averaging"},
    {19, "multi-state-value"},
    {20, "trend-log"},
    {21, "life-safety-point"},
    {22, "life-safety-zone"},
    {23, "accumulator"},
    {24, "pulse-converter"},
    {25, "event-log"},
    {26, "global-group"},
    {27, "trend-log-multiple"},
    {28, "load-control"},
    {29, "structured-view"},
    {30, "access-door"},
};

// Sparse: a number left out, such as 5, comes back as "proprietary-5". Entries are matched by
// number, not by position, so a new one can go anywhere.
constexpr NameEntry kProperties[] = {
    {4, "active-text"},
    {8, "all"},
    {10, "apdu-segment-timeout"},
    {11, "apdu-timeout"},
    {12, "application-software-version"},
    {22, "cov-increment"},
    {28, "description"},
    {30, "device-address-binding"},
    {36, "event-state"},
    {44, "firmware-revision"},
    {46, "inactive-text"},
    {62, "max-apdu-length-accepted"},
    {70, "model-name"},
    {73, "number-of-APDU-retries"},
    {74, "number-of-states"},
    {75, "object-identifier"},
    {76, "object-list"},
    {77, "object-name"},
    {79, "object-type"},
    {80, "optional"},
    {81, "out-of-service"},
    {85, "present-value"},
    {87, "priority-array"},
    {96, "protocol-object-types-supported"},
    {97, "protocol-services-supported"},
    {98, "protocol-version"},
    {103, "reliability"},
    {104, "relinquish-default"},
    {105, "required"},
    {107, "segmentation-supported"},
    {110, "state-text"},
    {111, "status-flags"},
    {112, "system-status"},
    {117, "units"},
    {120, "vendor-identifier"},
    {121, "vendor-name"},
    {139, "protocol-revision"},
};

constexpr NameEntry kDeviceStatus[] = {
    {0, "operational"},          {1, "operational-read-only"}, {2, "download-required"},
    {3, "download-in-progress"}, {4, "non-operational"},       {5, "backup-in-progress"},
};

constexpr NameEntry kErrorCodes[] = {
    {0, "other"},
    {2, "configuration-in-progress"},
    {3, "device-busy"},
    {9, "invalid-data-type"},
    {25, "operational-problem"},
    {27, "read-access-denied"},
    {31, "unknown-object"},
    {32, "unknown-property"},
    {37, "value-out-of-range"},
    {40, "write-access-denied"},
    {42, "invalid-array-index"},
    {47, "value-too-long"},
    {50, "property-is-not-an-array"},
};

// N is deduced from the array, so a table can grow without a size to update. The first match wins:
// a repeated number would hide the later entry.
template <std::size_t N> const char* Find(const NameEntry (&table)[N], int number) {
    for (const NameEntry& entry : table)
        if (entry.number == number)
            return entry.name;
    return nullptr;
}

template <std::size_t N> int Index(const NameEntry (&table)[N], const char* name) {
    // strcmp must not be given a null pointer, so null counts as an unknown name.
    if (!name)
        return -1;
    for (const NameEntry& entry : table)
        if (std::strcmp(entry.name, name) == 0)
            return entry.number;
    // No table holds a negative number, so -1 cannot be mistaken for a match.
    return -1;
}

// Texts for numbers outside the tables, made once per number and kept, so that a returned pointer
// stays valid.
const char* Proprietary(int number) {
    static std::mutex lock;
    // Rehashing does not move the map's elements, and none is erased, so even a short text stored
    // inside its string object keeps its address. The map grows by one entry per distinct unknown
    // number.
    static std::unordered_map<int, std::string> texts;
    std::lock_guard<std::mutex> guard(lock);
    auto [it, added] = texts.try_emplace(number);
    // Only the first call for a number writes the text; later calls must not touch it, since
    // callers may be reading it without the lock.
    if (added) {
        // The longest text, "proprietary--2147483648", takes 24 octets with its terminator.
        char text[32];
        std::snprintf(text, sizeof text, "proprietary-%d", number);
        it->second = text;
    }
    return it->second.c_str();
}

} // namespace

// For example, 8 gives "device" and 200 gives "proprietary-200".
const char* ObjectTypeName(int type) {
    const char* name = Find(kObjectTypes, type);
    return name ? name : Proprietary(type);
}

const char* PropertyName(int property) {
    const char* name = Find(kProperties, property);
    return name ? name : Proprietary(property);
}

const char* DeviceStatusName(int status) {
    const char* name = Find(kDeviceStatus, status);
    return name ? name : Proprietary(status);
}

const char* ErrorCodeName(int code) {
    const char* name = Find(kErrorCodes, code);
    return name ? name : Proprietary(code);
}

// Generated texts do not convert back: "proprietary-200" gives -1.
int ObjectTypeIndex(const char* name) {
    return Index(kObjectTypes, name);
}

int PropertyIndex(const char* name) {
    return Index(kProperties, name);
}

} // namespace bacnet_client
