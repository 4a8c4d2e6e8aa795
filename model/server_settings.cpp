#include "server_settings.h"

CServerSettings& TheServerSettings() {
    static CServerSettings settings;
    return settings;
}
