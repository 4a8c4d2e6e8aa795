// A Tessovane server that the BACnet client driver's tests and benchmark poll as a remote device:
//
//   bacnet_field_host <device instance> <udp port> [<analog values> | mixed <objects>]
//
// Without a count it serves instance 1 of each of the nine object types (AI 21.5, AO 42, AV 19, BI
// active, BO inactive, BV active, MSI 2 of 3, MSO 3 of 3, MSV 1 of 4); with one it serves that many
// analog values 0 .. n-1, each holding half its instance. "mixed n" serves n objects spread over the nine
// types in turn (object i is instance i / 9 of type AI, AO, AV, BI, BO, BV, MSI, MSO, MSV by i % 9): an
// analog one holds half its instance, a binary one its instance's lowest bit, a multi-state one state
// 1 + instance % 3 of 3. A line "set <type> <instance> <value>" on
// standard input changes a present value (REAL for analog types, the state otherwise). Every write of
// a client prints "write <type> <instance> <value>"; the server runs until standard input closes.
// TESSOVANE_INTERFACE picks the address it serves on.
#include "interop_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

ValueCell CellOf(int type, double value) {
    if (type <= OBJECT_ANALOG_VALUE)
        return interop_host::FloatBits(static_cast<float>(value));
    return static_cast<ValueCell>(value);
}

void PrintWriteEx(int type, int instance, VARIANT* value) {
    switch (value->vt) {
    case VT_R4:
        std::printf("write %d %d %g\n", type, instance, static_cast<double>(value->fltVal));
        break;
    case VT_UI1:
        std::printf("write %d %d %u\n", type, instance, value->bVal);
        break;
    case VT_UI4:
        std::printf("write %d %d %u\n", type, instance, value->ulVal);
        break;
    default:
        std::printf("write %d %d vt %d\n", type, instance, value->vt);
        break;
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5 || (argc == 5 && std::strcmp(argv[3], "mixed") != 0)) {
        std::fprintf(stderr, "usage: %s <device instance> <udp port> [<analog values> | mixed <objects>]\n", argv[0]);
        return 2;
    }
    const int instance = std::atoi(argv[1]);
    const int port = std::atoi(argv[2]);
    IP_EnableMessageNotify(interop_host::PrintMessage);
    IP_EnableBACnetWriteNotifyEx(PrintWriteEx);
    if (argc == 5) {
        static const int kTypes[] = {OBJECT_ANALOG_INPUT,       OBJECT_ANALOG_OUTPUT,      OBJECT_ANALOG_VALUE,
                                     OBJECT_BINARY_INPUT,       OBJECT_BINARY_OUTPUT,      OBJECT_BINARY_VALUE,
                                     OBJECT_MULTI_STATE_INPUT,  OBJECT_MULTI_STATE_OUTPUT, OBJECT_MULTI_STATE_VALUE};
        const int count = std::atoi(argv[4]);
        for (const int type : kTypes)
            IP_SetObjectSize(type, count / 9 + 1);
        for (int i = 0; i < count; ++i) {
            const int type = kTypes[i % 9];
            const int object = i / 9;
            IP_SetTagHandle(type, object, static_cast<TagHandle>(i + 1));
            if (type >= OBJECT_MULTI_STATE_INPUT) {
                IP_SetMultistateMaxStates(type, object, 3);
                IP_SetBACnetValue(type, object, static_cast<ValueCell>(1 + object % 3));
            } else if (type >= OBJECT_BINARY_INPUT) {
                IP_SetBACnetValue(type, object, static_cast<ValueCell>(object % 2));
            } else {
                IP_SetBACnetValue(type, object, interop_host::FloatBits(static_cast<float>(object) / 2));
            }
        }
    } else if (argc == 4) {
        const int count = std::atoi(argv[3]);
        IP_SetObjectSize(OBJECT_ANALOG_VALUE, count);
        for (int i = 0; i < count; ++i) {
            IP_SetTagHandle(OBJECT_ANALOG_VALUE, i, static_cast<TagHandle>(i + 1));
            IP_SetBACnetValue(OBJECT_ANALOG_VALUE, i, interop_host::FloatBits(static_cast<float>(i) / 2));
        }
    } else {
        const struct {
            int type;
            double value;
            int states;
        } kObjects[] = {{OBJECT_ANALOG_INPUT, 21.5, 0},      {OBJECT_ANALOG_OUTPUT, 42, 0},
                        {OBJECT_ANALOG_VALUE, 19, 0},        {OBJECT_BINARY_INPUT, 1, 0},
                        {OBJECT_BINARY_OUTPUT, 0, 0},        {OBJECT_BINARY_VALUE, 1, 0},
                        {OBJECT_MULTI_STATE_INPUT, 2, 3},    {OBJECT_MULTI_STATE_OUTPUT, 3, 3},
                        {OBJECT_MULTI_STATE_VALUE, 1, 4}};
        TagHandle handle = 1;
        for (const auto& object : kObjects) {
            IP_SetObjectSize(object.type, 2);
            IP_SetTagHandle(object.type, 1, handle++);
            if (object.states)
                IP_SetMultistateMaxStates(object.type, 1, object.states);
            IP_SetBACnetValue(object.type, 1, CellOf(object.type, object.value));
        }
    }
    IP_SetDeviceName("Field Test Device");
    interop_host::Serve(instance, port, [](const char* line) {
        int type = 0, object = 0;
        double value = 0;
        if (std::sscanf(line, "set %d %d %lf", &type, &object, &value) == 3) {
            IP_SetBACnetValue(type, object, CellOf(type, value));
            std::printf("set %d %d\n", type, object);
            std::fflush(stdout);
        }
    });
    return 0;
}
