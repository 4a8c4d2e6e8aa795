// A small host program of the server library for the interoperability tests: it builds a fixed set of
// analog objects, starts the server and keeps it running until its standard input closes.
//
//   tessovane_test_host <device instance> <udp port>
//
// Status texts of the library go to standard output, one per line, so a test can wait for the start.
#include "interop_host.h"

using interop_host::FloatBits;

int main(int argc, char** argv) {
    int instance = 0, port = 0;
    if (!interop_host::ParseArguments(argc, argv, instance, port))
        return 2;

    IP_EnableMessageNotify(interop_host::PrintMessage);
    IP_SetObjectSize(OBJECT_ANALOG_INPUT, 8);
    IP_SetObjectSize(OBJECT_ANALOG_OUTPUT, 4);
    IP_SetObjectSize(OBJECT_ANALOG_VALUE, 2);

    // Analog input 0 and 3 (3 keeps its generated name), analog output 1, analog value 0.
    IP_SetTagHandle(OBJECT_ANALOG_INPUT, 0, 1);
    IP_SetTagHandle(OBJECT_ANALOG_INPUT, 3, 2);
    IP_SetTagHandle(OBJECT_ANALOG_OUTPUT, 1, 3);
    IP_SetTagHandle(OBJECT_ANALOG_VALUE, 0, 4);

    IP_SetObjectName(OBJECT_ANALOG_INPUT, 0, "Zone Temperature");
    IP_SetObjectDescription(OBJECT_ANALOG_INPUT, 0, "Room 101");
    IP_SetObjectUnit(OBJECT_ANALOG_INPUT, 0, 62); // degrees-celsius
    IP_SetBACnetValue(OBJECT_ANALOG_INPUT, 0, FloatBits(21.5f));
    IP_SetBACnetValue(OBJECT_ANALOG_INPUT, 3, FloatBits(-7.25f));

    IP_SetObjectName(OBJECT_ANALOG_OUTPUT, 1, "Damper Position");
    IP_SetObjectUnit(OBJECT_ANALOG_OUTPUT, 1, 98); // percent
    IP_SetBACnetValue(OBJECT_ANALOG_OUTPUT, 1, FloatBits(42.0f));

    IP_SetObjectName(OBJECT_ANALOG_VALUE, 0, "Setpoint");
    IP_SetObjectDescription(OBJECT_ANALOG_VALUE, 0, "Heating setpoint");
    IP_SetBACnetValue(OBJECT_ANALOG_VALUE, 0, FloatBits(19.0f));

    IP_SetDeviceName("Interop Test Device");
    interop_host::Serve(instance, port); // until the test closes our standard input
    return 0;
}
