// The object sets that the discovery test host serves, shared with the tests that compare what a scan
// found with them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace discovery_test {

struct ServedObject {
    int type; // BACnet object type
    int instance;
    std::string name;
    std::string description; // empty: the server's default
};

// Every kind of object a tag can stand for, names with dots and quotes among them.
inline std::vector<ServedObject> FixedObjects() {
    return {
        {0, 0, "Zone Temperature", "Room 101"},
        {0, 3, "Outside.Air", "North.Wall sensor"},
        {1, 1, "Damper Position", "Supply damper"},
        {2, 2, "Setpoint", "Heating setpoint"},
        {3, 0, "Filter Alarm", "Filter pressure switch"},
        {4, 1, "Pump Command", "Main pump"},
        {5, 4, "Occupied", "Schedule state"},
        {13, 0, "Fan Status", "Fan feedback"},
        {14, 1, "Fan Speed", "Three speeds"},
        {19, 2, "Season", "\"Summer\" or winter"},
    };
}

inline const char* TypeAbbreviation(int type) {
    switch (type) {
    case 0:
        return "AI";
    case 1:
        return "AO";
    case 2:
        return "AV";
    case 3:
        return "BI";
    case 4:
        return "BO";
    case 5:
        return "BV";
    case 13:
        return "MSI";
    case 14:
        return "MSO";
    default:
        return "MSV";
    }
}

// count objects over the nine types in turn: AI 0, AO 0, ..., MSV 0, AI 1, ...
inline std::vector<ServedObject> GeneratedObjects(int count) {
    static const int kTypes[] = {0, 1, 2, 3, 4, 5, 13, 14, 19};
    std::vector<ServedObject> objects;
    for (int i = 0; i < count; ++i) {
        const int type = kTypes[i % 9];
        const int instance = i / 9;
        objects.push_back({type, instance,
                           std::string(TypeAbbreviation(type)) + "_" + std::to_string(instance),
                           "Point " + std::to_string(i)});
    }
    return objects;
}

// The table size a type needs for the set: one more than its largest instance.
inline int TableSize(const std::vector<ServedObject>& objects, int type) {
    int size = 0;
    for (const ServedObject& object : objects)
        if (object.type == type)
            size = std::max(size, object.instance + 1);
    return size;
}

} // namespace discovery_test
