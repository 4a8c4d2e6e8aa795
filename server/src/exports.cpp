// The exported functions of the library. Each one is a plain C function that hands its arguments to
// the application object; no exception leaves the library.
#include "bacnet_values.h"
#include "binary_objects.h"
#include "device_object.h"
#include "multistate_objects.h"
#include "server_app.h"
#include "tessovane.h"
#include "trend_log.h"

using tessovane::theApp;

namespace {

// Runs f and gives its result; an exception (only an exhausted memory can raise one) gives failed, which
// is 0 for every function: a call that did not happen never reports success.
template <class Result, class F> Result Guarded(Result failed, F&& f) noexcept {
    // Guarded only turns the exception into a result; it undoes nothing that f had already done.
    // An exception must not cross into a C caller, and because of noexcept one that got past the
    // catch would end the process.
    try {
        return f();
    } catch (...) {
        return failed;
    }
}

} // namespace

extern "C" {

// The four callback registrations call theApp without Guarded, so these Enable methods must not
// throw. If one of them gains work that can, such as an allocation, its export needs the wrapper.
TESSOVANE_API int IP_EnableBACnetWriteNotify(BACnetWriteNotifyProc proc) {
    return theApp.EnableBACnetWriteNotify(proc);
}

TESSOVANE_API int IP_EnableBACnetWriteNotifyEx(BACnetWriteNotifyExProc proc) {
    return theApp.EnableBACnetWriteNotifyEx(proc);
}

TESSOVANE_API int IP_EnableMessageNotify(MessageNotifyProc proc) {
    return theApp.EnableMessageNotify(proc);
}

TESSOVANE_API int IP_EnableTimeSyncNotify(TimeSyncNotifyProc proc) {
    return theApp.EnableTimeSyncNotify(proc);
}

TESSOVANE_API int IP_SetObjectSize(int objectType, int count) {
    // Capturing by reference is sound here and in the functions below, because Guarded runs the
    // lambda before it returns, while the parameters still exist.
    return Guarded(0, [&] { return theApp.SetObjectSize(objectType, count); });
}

TESSOVANE_API TagHandle IP_GetTagHandle(int objectType, int instance) {
    // The failure value also fixes the return type of Guarded. A plain 0 would make it int and
    // force the handle through that type, hence TagHandle{0}.
    return Guarded(TagHandle{0}, [&] { return theApp.GetTagHandle(objectType, instance); });
}

TESSOVANE_API int IP_SetTagHandle(int objectType, int instance, TagHandle handle) {
    return Guarded(0, [&] { return theApp.SetTagHandle(objectType, instance, handle); });
}

TESSOVANE_API int IP_SetBACnetValue(int objectType, int instance, ValueCell value) {
    return Guarded(0, [&] { return theApp.SetBACnetValue(objectType, instance, value); });
}

TESSOVANE_API ValueCell IP_GetBACnetValue(int objectType, int instance) {
    // ValueCell{0} serves the same purpose: the result keeps the type ValueCell on both paths.
    return Guarded(ValueCell{0}, [&] { return theApp.GetBACnetValue(objectType, instance); });
}

TESSOVANE_API int IP_SetObjectName(int objectType, int instance, const char* text) {
    return Guarded(0, [&] { return theApp.SetObjectName(objectType, instance, text); });
}

TESSOVANE_API int IP_SetObjectDescription(int objectType, int instance, const char* text) {
    return Guarded(0, [&] { return theApp.SetObjectDescription(objectType, instance, text); });
}

TESSOVANE_API int IP_SetObjectUnit(int objectType, int instance, int units) {
    return Guarded(0, [&] { return theApp.SetObjectUnit(objectType, instance, units); });
}

TESSOVANE_API int IP_SetDeviceName(const char* name) {
    // The result is 0 only for a null name. A name of more than 32 octets is cut and still gives
    // 1.
    return tessovane::SetDeviceNameText(name) ? 1 : 0;
}

TESSOVANE_API int IP_SetCharacterStringEncoding(int encoding) {
    // Only the low eight bits select the encoding, so 260 arrives as 4. The call returns 1 for any
    // argument.
    tessovane::SetCharacterStringEncoding(static_cast<uint8_t>(encoding & 0xFF));
    return 1;
}

TESSOVANE_API int IP_StartBACnetServer(int deviceInstance, int port) {
    return Guarded(0, [&] { return theApp.StartServer(deviceInstance, port); });
}

TESSOVANE_API int IP_StopBACnetServer() {
    return Guarded(0, [&] { return theApp.StopServer(); });
}

TESSOVANE_API int IP_SetBACnetValueEx(int objectType, int instance, VARIANT value) {
    // Passing a VARIANT by value copies the structure, not a string or array it points to, so the
    // caller has to keep that data valid until the call returns.
    return Guarded(0, [&] { return theApp.SetBACnetValueEx(objectType, instance, value); });
}

TESSOVANE_API int IP_GetBACnetValueEx(int objectType, int instance, VARIANT* value) {
    // If an exception is caught, Guarded returns 0 without touching *value, so the caller should
    // read it only after a nonzero result.
    return Guarded(0, [&] { return theApp.GetBACnetValueEx(objectType, instance, value); });
}

TESSOVANE_API int IP_SetOutOfService(int objectType, int instance, int flag) {
    return Guarded(0, [&] { return theApp.SetOutOfService(objectType, instance, flag); });
}

TESSOVANE_API int IP_GetOutOfService(int objectType, int instance) {
    return Guarded(0, [&] { return theApp.GetOutOfService(objectType, instance); });
}

TESSOVANE_API int IP_ResetBACnetValue() {
    return 1;
}

TESSOVANE_API int IP_SetBinaryActiveText(int objectType, int instance, const char* text) {
    // HostObjectType translates the host's type number, inside the lambda so that the guard covers
    // it as well. The cast turns a negative instance into a very large one: -1 arrives as
    // 4294967295, far above 4194303, the highest instance number in BACnet. The inactive text and
    // the two multistate functions below follow the same pattern.
    return Guarded(0, [&] {
        return tessovane::SetBinaryActiveText(tessovane::HostObjectType(objectType),
                                              static_cast<uint32_t>(instance), text)
                   ? 1
                   : 0;
    });
}

TESSOVANE_API int IP_SetBinaryInactiveText(int objectType, int instance, const char* text) {
    return Guarded(0, [&] {
        return tessovane::SetBinaryInactiveText(tessovane::HostObjectType(objectType),
                                                static_cast<uint32_t>(instance), text)
                   ? 1
                   : 0;
    });
}

TESSOVANE_API int IP_SetMultistateMaxStates(int objectType, int instance, unsigned int states) {
    return Guarded(0, [&] {
        // states is already unsigned in the interface and needs no cast, unlike the instance
        // beside it.
        return tessovane::SetNumberOfStates(tessovane::HostObjectType(objectType),
                                            static_cast<uint32_t>(instance), states)
                   ? 1
                   : 0;
    });
}

TESSOVANE_API int IP_SetMultiStateText(int objectType, int instance, int state, const char* text) {
    return Guarded(0, [&] {
        // The state number is cast like the instance, so a negative state also arrives as a very
        // large number.
        return tessovane::SetStateText(tessovane::HostObjectType(objectType), static_cast<uint32_t>(instance),
                                       static_cast<uint32_t>(state), text)
                   ? 1
                   : 0;
    });
}

TESSOVANE_API int IP_SetTrendLog(int index, int logInterval, int objectType, int instance) {
    // Here the object type is passed on as the host gave it, without HostObjectType, and the
    // numbers stay signed. SetTrendLog therefore has to interpret the host's numbering and any
    // negative values itself.
    return Guarded(0,
                   [&] { return tessovane::SetTrendLog(index, logInterval, objectType, instance) ? 1 : 0; });
}

} // extern "C"
