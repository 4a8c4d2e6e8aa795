/*
 * Switches monitoring on and off: g_bMonitoring is set after StartDrivers and cleared before
 * StopDrivers, and a hint follows each change.
 */
#include "doc.h"

void CDoc::StartDrivers() {
    g_nFrameLogPosition = 0;
}

void CDoc::StopDrivers() {
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    for (CNode* pDriver : m_Drivers)
        static_cast<CDriver*>(pDriver)->Stop();
}

void CDoc::OnStartMonitor() {
    StartDrivers();
    g_bMonitoring = 1;
    Hint(HINT_MONITOR_CHANGED);
}

void CDoc::OnStopMonitor() {
    g_bMonitoring = 0;
    StopDrivers();
    Hint(HINT_MONITOR_CHANGED);
}
