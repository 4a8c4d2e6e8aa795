// A host program of the server library for the change-of-value, trend-log and device-management
// interoperability tests. It binds analog input 0 and analog output 1, runs trend log 0 on analog
// input 0 every second, prints the time synchronisations it is told of, and changes values on command:
//
//   tessovane_cov_host <device instance> <udp port>
//   stdin:  set <object type> <instance> <value>    ->  "set done"
//
// Status texts of the library go to standard output, one per line, so a test can wait for the start.
// It stops when its standard input closes.
#include "interop_host.h"

#include <cstdio>

namespace {

int PrintTimeSync(int year, int month, int day, int weekday, int hour, int minute, int second,
                  int hundredths) {
    std::printf("timesync %d %d %d %d %d %d %d %d\n", year, month, day, weekday, hour, minute, second,
                hundredths);
    std::fflush(stdout);
    return 0;
}

using interop_host::FloatBits;

} // namespace

int main(int argc, char** argv) {
    int deviceInstance = 0, port = 0;
    if (!interop_host::ParseArguments(argc, argv, deviceInstance, port))
        return 2;
    IP_EnableMessageNotify(interop_host::PrintMessage);
    IP_EnableTimeSyncNotify(PrintTimeSync);
    IP_SetObjectSize(OBJECT_ANALOG_INPUT, 2);
    IP_SetObjectSize(OBJECT_ANALOG_OUTPUT, 2);
    IP_SetTagHandle(OBJECT_ANALOG_INPUT, 0, 1);
    IP_SetTagHandle(OBJECT_ANALOG_OUTPUT, 1, 2);
    IP_SetObjectName(OBJECT_ANALOG_INPUT, 0, "Supply Temperature");
    IP_SetBACnetValue(OBJECT_ANALOG_INPUT, 0, FloatBits(20.0f));
    IP_SetObjectSize(OBJECT_TREND_LOG, 1);
    IP_SetTrendLog(0, 1, OBJECT_ANALOG_INPUT, 0);
    interop_host::Serve(deviceInstance, port, [](const char* line) {
        int type = 0, instance = 0;
        float value = 0;
        if (std::sscanf(line, "set %d %d %f", &type, &instance, &value) == 3) {
            IP_SetBACnetValue(type, instance, FloatBits(value));
            std::printf("set done\n");
            std::fflush(stdout);
        }
    });
    return 0;
}
