// The field drivers of this build. A new driver folder adds its registration here.
#include "field_drivers.h"

#include "bacnet_driver.h"
#include "modbus_driver.h"
#include "mstp_transport.h"
#include "opc_driver.h"

void RegisterFieldDrivers() {
    RegisterModbusDriver();
    RegisterBacnetIpDriver();
    RegisterBacnetMstpDriver();
    RegisterOpcDriver();
}
