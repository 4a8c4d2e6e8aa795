// A host program of the server library for the interoperability tests of writes: it binds analog,
// binary and multi-state objects, registers both write callbacks, starts the server and keeps it
// running until its standard input closes.
//
//   test_write_host <device instance> <udp port>
//
// Every line goes to standard output: the library's status texts, and one line per callback:
//   write <type> <instance> <value> stored <value read back by the host inside the callback>
//   writeex <type> <instance> vt <tag> <value>
#include "interop_host.h"

#include <cstdio>
#include <initializer_list>

namespace {

void PrintWrite(int type, int instance, int value) {
    // The host may call the library from inside the callback; the value is already stored.
    const ValueCell stored = type == OBJECT_DEVICE ? value : IP_GetBACnetValue(type, instance);
    std::printf("write %d %d %d stored %d\n", type, instance, value, stored);
    std::fflush(stdout);
}

void PrintWriteEx(int type, int instance, VARIANT* value) {
    switch (value->vt) {
    case VT_R4:
        std::printf("writeex %d %d vt %d %g\n", type, instance, value->vt, value->fltVal);
        break;
    case VT_UI1:
        std::printf("writeex %d %d vt %d %u\n", type, instance, value->vt, value->bVal);
        break;
    case VT_UI4:
        std::printf("writeex %d %d vt %d %u\n", type, instance, value->vt, value->ulVal);
        break;
    default:
        std::printf("writeex %d %d vt %d\n", type, instance, value->vt);
        break;
    }
    std::fflush(stdout);
}

void Bind(int type, int slots, std::initializer_list<int> instances) {
    IP_SetObjectSize(type, slots);
    TagHandle handle = 1;
    for (int instance : instances)
        IP_SetTagHandle(type, instance, handle++);
}

} // namespace

int main(int argc, char** argv) {
    int instance = 0, port = 0;
    if (!interop_host::ParseArguments(argc, argv, instance, port))
        return 2;
    IP_EnableMessageNotify(interop_host::PrintMessage);
    IP_EnableBACnetWriteNotify(PrintWrite);
    IP_EnableBACnetWriteNotifyEx(PrintWriteEx);

    Bind(OBJECT_ANALOG_INPUT, 2, {0});
    Bind(OBJECT_ANALOG_OUTPUT, 2, {0, 1});
    Bind(OBJECT_ANALOG_VALUE, 1, {0});
    Bind(OBJECT_BINARY_INPUT, 1, {0});
    Bind(OBJECT_BINARY_OUTPUT, 8, {0, 7});
    Bind(OBJECT_BINARY_VALUE, 3, {2});
    Bind(OBJECT_MULTI_STATE_INPUT, 1, {0});
    Bind(OBJECT_MULTI_STATE_OUTPUT, 1, {0});
    Bind(OBJECT_MULTI_STATE_VALUE, 2, {1});

    IP_SetObjectName(OBJECT_BINARY_OUTPUT, 7, "Pump Command");
    IP_SetBinaryActiveText(OBJECT_BINARY_OUTPUT, 7, "Running");
    IP_SetBinaryInactiveText(OBJECT_BINARY_OUTPUT, 7, "Stopped");
    IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_OUTPUT, 0, 3);
    IP_SetMultiStateText(OBJECT_MULTI_STATE_OUTPUT, 0, 1, "Off");
    IP_SetMultiStateText(OBJECT_MULTI_STATE_OUTPUT, 0, 2, "Low");
    IP_SetMultiStateText(OBJECT_MULTI_STATE_OUTPUT, 0, 3, "High");
    IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_VALUE_ALIAS, 1, 4);
    IP_SetMultistateMaxStates(OBJECT_MULTI_STATE_INPUT, 0, 2);

    IP_SetDeviceName("Interop Write Device");
    interop_host::Serve(instance, port);
    return 0;
}
