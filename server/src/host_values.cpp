// The host's access to values, texts and the server: the type dispatch behind the IP_ functions of the
// same names.
#include "analog_objects.h"
#include "binary_objects.h"
#include "multistate_objects.h"
#include "server_app.h"
#include "server_thread.h"

#include <cstring>

namespace tessovane {

namespace {

// Copies the octets instead of converting the number: a cell holding 0x41A40000 becomes 20.5,
// where a cast would give 1101266944.
float CellToFloat(ValueCell cell) {
    float value;
    std::memcpy(&value, &cell, sizeof value);
    return value;
}

// The reverse of CellToFloat. The copy takes sizeof cell octets out of a float, so a cell must not
// be wider than a float.
ValueCell FloatToCell(float value) {
    ValueCell cell;
    std::memcpy(&cell, &value, sizeof cell);
    return cell;
}

bool IsAnalog(uint32_t type) {
    return type == kAnalogInput || type == kAnalogOutput || type == kAnalogValue;
}

} // namespace

// The object type decides how the cell is read: float bits for analog, zero or non-zero for
// binary, a state number for multi-state. An unknown type changes nothing, and the result is 1 in
// every case, also when SetMultiStatePresentValue refuses the state.
int CServerApp::SetBACnetValue(int objectType, int instance, ValueCell value) {
    const uint32_t type = HostObjectType(objectType);
    if (IsAnalog(type))
        SetAnalogPresentValue(type, static_cast<uint32_t>(instance), CellToFloat(value));
    else if (IsBinaryType(type))
        SetBinaryPresentValue(type, static_cast<uint32_t>(instance), value != 0 ? 1 : 0);
    else if (IsMultiStateType(type))
        SetMultiStatePresentValue(type, static_cast<uint32_t>(instance), static_cast<uint32_t>(value));
    return 1;
}

// Packs the value the way SetBACnetValue unpacks it, so an analog result has to be read as float
// bits. A type of none of the three kinds gives 0, while a missing multi-state slot gives state 1.
ValueCell CServerApp::GetBACnetValue(int objectType, int instance) {
    const uint32_t type = HostObjectType(objectType);
    if (IsAnalog(type))
        return FloatToCell(GetAnalogPresentValue(type, static_cast<uint32_t>(instance)));
    if (IsBinaryType(type))
        return static_cast<ValueCell>(GetBinaryPresentValue(type, static_cast<uint32_t>(instance)));
    if (IsMultiStateType(type))
        return static_cast<ValueCell>(GetMultiStatePresentValue(type, static_cast<uint32_t>(instance)));
    return 0;
}

// The lock spans the table lookup and the change. A type without a table is skipped and still
// gives 1.
int CServerApp::SetObjectName(int objectType, int instance, const char* text) {
    ObjectDbLock lock(m_objects);
    if (CObjectTable* table = m_objects.Table(HostObjectType(objectType)))
        table->SetObjectName(static_cast<uint32_t>(instance), text);
    return 1;
}

int CServerApp::SetObjectDescription(int objectType, int instance, const char* text) {
    ObjectDbLock lock(m_objects);
    if (CObjectTable* table = m_objects.Table(HostObjectType(objectType)))
        table->SetDescription(static_cast<uint32_t>(instance), text);
    return 1;
}

int CServerApp::SetObjectUnit(int objectType, int instance, int units) {
    // Only the analog codes themselves: the aliases 6-8 name multi-state types.
    const uint32_t type = static_cast<uint32_t>(objectType) & 0xFFFF;
    if (IsAnalog(type))
        SetAnalogUnits(type, static_cast<uint32_t>(instance), static_cast<uint32_t>(units));
    return 1;
}

int CServerApp::StartServer(int deviceInstance, int port) {
    return StartServerWorker(deviceInstance, port);
}
int CServerApp::StopServer() {
    return StopServerWorker();
}

} // namespace tessovane
