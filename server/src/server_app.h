// The library's application object: exists once, from the loading of the library to its unloading.
// It owns the object database and the library-wide callback settings, and dispatches the host's
// type codes to the object tables.
#pragma once

#include "object_table.h"
#include "tessovane.h"

#include <atomic>

namespace tessovane {

class CServerApp {
public:
    CServerApp() = default;
    virtual ~CServerApp() = default;
    CServerApp(const CServerApp&) = delete;
    CServerApp& operator=(const CServerApp&) = delete;

    ObjectDatabase& Objects() { return m_objects; }

    // The registry. Type arguments are host codes (low 16 bits, aliases 6-8); instances outside a
    // table and unknown types change nothing.
    // Resizes the type's table (trend log included): 1, or 0 for a size that is refused.
    int SetObjectSize(int objectType, int count);
    // The slot's tag handle; 0 for a free slot, a slot outside the table and an unknown type.
    TagHandle GetTagHandle(int objectType, int instance);
    // Stores the slot's tag handle (input, output and value types); always 1.
    int SetTagHandle(int objectType, int instance, TagHandle handle);

    // Values, texts and server control: the bodies of the IP_ functions of the same names (defined in
    // host_values.cpp). Type arguments are host codes as above.
    int SetBACnetValue(int objectType, int instance, ValueCell value);
    ValueCell GetBACnetValue(int objectType, int instance);
    int SetObjectName(int objectType, int instance, const char* text);
    int SetObjectDescription(int objectType, int instance, const char* text);
    int SetObjectUnit(int objectType, int instance, int units);
    // The VARIANT forms of the present value and the out-of-service flag (defined in host_objects.cpp).
    // SetBACnetValueEx stores nothing when the value does not convert to the type's form;
    // GetBACnetValueEx overwrites *value (0 for a null pointer) and gives VT_EMPTY for other types.
    int SetBACnetValueEx(int objectType, int instance, const VARIANT& value);
    int GetBACnetValueEx(int objectType, int instance, VARIANT* value);
    int SetOutOfService(int objectType, int instance, int flag);
    int GetOutOfService(int objectType, int instance);
    // Sets the device instance, then the UDP port (0 means 47808), and replaces a running server by a
    // new one; 0 when the worker cannot be created or when called from a callback on the worker.
    int StartServer(int deviceInstance, int port);
    // Ends the server and closes its sockets; 1, or 0 when called from a callback on the worker.
    int StopServer();

    // Callback settings: each replaces the previous one; null switches it off. 1 for a callback, 0 for
    // null.
    int EnableBACnetWriteNotify(BACnetWriteNotifyProc proc) { return Store(m_writeNotify, proc); }
    int EnableBACnetWriteNotifyEx(BACnetWriteNotifyExProc proc) { return Store(m_writeNotifyEx, proc); }
    int EnableMessageNotify(MessageNotifyProc proc) { return Store(m_messageNotify, proc); }
    int EnableTimeSyncNotify(TimeSyncNotifyProc proc) { return Store(m_timeSyncNotify, proc); }

    // Tell the host of a stored write (or, with type 8, of a new device instance): the plain callback
    // first, then the Ex callback with a copy of variant that the library owns. Either may be off.
    void NotifyWrite(int objectType, int instance, ValueCell value, const VARIANT& variant) const;
    // A status text for the host (level 0 information, 1 error).
    void NotifyMessage(int level, const char* text) const;
    // A time synchronisation received from the network; the host's result is ignored.
    void NotifyTimeSync(int year, int month, int day, int weekday, int hour, int minute, int second,
                        int hundredths) const;

private:
    template <class Proc> static int Store(std::atomic<Proc>& setting, Proc proc) {
        setting.store(proc);
        return proc != nullptr ? 1 : 0;
    }

    ObjectDatabase m_objects;
    std::atomic<BACnetWriteNotifyProc> m_writeNotify{nullptr};
    std::atomic<BACnetWriteNotifyExProc> m_writeNotifyEx{nullptr};
    std::atomic<MessageNotifyProc> m_messageNotify{nullptr};
    std::atomic<TimeSyncNotifyProc> m_timeSyncNotify{nullptr};
};

// The one application object of the library.
extern CServerApp theApp;

} // namespace tessovane
