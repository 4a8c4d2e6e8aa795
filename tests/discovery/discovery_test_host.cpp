// A Tessovane server with a known object set, for the discovery tests and the discovery benchmark:
//
//   discovery_test_host <device instance> <udp port> [<object count>]
//
// Without a count it serves the fixed set of kObjects below; with one it serves that many objects,
// spread over the nine object types in turn and named "<type>_<instance>". Status texts of the library
// go to standard output, one per line; the server runs until standard input closes.
#include "discovery_objects.h"
#include "interop_host.h"

#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <device instance> <udp port> [<object count>]\n", argv[0]);
        return 2;
    }
    const int instance = std::atoi(argv[1]);
    const int port = std::atoi(argv[2]);
    const std::vector<discovery_test::ServedObject> objects =
        argc == 4 ? discovery_test::GeneratedObjects(std::atoi(argv[3])) : discovery_test::FixedObjects();

    IP_EnableMessageNotify(interop_host::PrintMessage);
    for (int type : {0, 1, 2, 3, 4, 5, 13, 14, 19})
        IP_SetObjectSize(type, discovery_test::TableSize(objects, type));
    TagHandle handle = 1;
    for (const discovery_test::ServedObject& object : objects) {
        IP_SetTagHandle(object.type, object.instance, handle++);
        IP_SetObjectName(object.type, object.instance, object.name.c_str());
        if (!object.description.empty())
            IP_SetObjectDescription(object.type, object.instance, object.description.c_str());
    }
    IP_SetDeviceName("Discovery Test Device");
    interop_host::Serve(instance, port);
    return 0;
}
