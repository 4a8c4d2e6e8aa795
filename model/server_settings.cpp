/*
 * Makes the process-wide settings on first use and maps a port choice to its port.
 */
#include "server_settings.h"

CServerSettings& TheServerSettings() {
    static CServerSettings settings;
    return settings;
}

int WebServerPort(int nWhichPort) {
    switch (nWhichPort) {
    case 1:
        return 81;
    case 2:
        return 8080;
    default:
        return 80;
    }
}
