/*
 * Routes the host's calls to the object table of a type and the library's events to the host's
 * callbacks. The registry methods hold the object database lock from the table lookup to the end
 * of their access; the notify methods take no lock.
 */
#include "server_app.h"

namespace tessovane {

CServerApp theApp;

int CServerApp::SetObjectSize(int objectType, int count) {
    ObjectDbLock lock(m_objects);
    CObjectTable* table = m_objects.Table(HostObjectType(objectType));
    // An unknown type counts as success, since no size was refused.
    if (!table)
        return 1;
    return table->Resize(count) ? 1 : 0;
}

TagHandle CServerApp::GetTagHandle(int objectType, int instance) {
    ObjectDbLock lock(m_objects);
    CObjectTable* table = m_objects.IoTable(HostObjectType(objectType));
    return table ? table->GetTagHandle(static_cast<uint32_t>(instance)) : 0;
}

int CServerApp::SetTagHandle(int objectType, int instance, TagHandle handle) {
    ObjectDbLock lock(m_objects);
    if (CObjectTable* table = m_objects.IoTable(HostObjectType(objectType)))
        table->SetTagHandle(static_cast<uint32_t>(instance), handle);
    return 1;
}

void CServerApp::NotifyWrite(int objectType, int instance, ValueCell value, const VARIANT& variant) const {
    // The setting is loaded once into a local, so a callback switched off by another thread
    // between test and call cannot lead to a null call. The old callback may still run once after
    // it was replaced.
    if (BACnetWriteNotifyProc proc = m_writeNotify.load())
        proc(objectType, instance, value);
    if (BACnetWriteNotifyExProc proc = m_writeNotifyEx.load()) {
        VARIANT copy = variant; // the host may change it; the caller's stays as it was
        proc(objectType, instance, &copy);
    }
}

void CServerApp::NotifyMessage(int level, const char* text) const {
    if (MessageNotifyProc proc = m_messageNotify.load())
        proc(level, text);
}

void CServerApp::NotifyTimeSync(int year, int month, int day, int weekday, int hour, int minute, int second,
                                int hundredths) const {
    if (TimeSyncNotifyProc proc = m_timeSyncNotify.load())
        proc(year, month, day, weekday, hour, minute, second, hundredths);
}

} // namespace tessovane
