#include "monitor_commands.h"

#include "monitor_client.h"
#include "runtime_control.h"

#include "doc.h"
#include "event_log.h"
#include "server_settings.h"
#include "string_table.h"
#include "studio_document.h"

#include <QDir>

QString RuntimeProgramPath(const QString& strProgramFolder) {
    return QDir(strProgramFolder).filePath(LoadString(AFX_IDS_APP_TITLE) + QStringLiteral("RunTime"));
}

void StartMonitor(IStudioDocument& document, CRuntimeControl& runtime, const QString& strProgramFolder,
                  const std::function<void()>& saveProject) {
    CDoc& doc = document.Doc();
    if (g_bLocalMode) {
        // The runtime reads the project from its file, so the file must be what the user sees. A
        // first save that is cancelled (a new project's file name) is asked once more.
        for (int nTry = 0; nTry < 2; ++nTry) {
            document.SetModified(true);
            saveProject();
            if (!document.IsModified())
                break;
        }
        if (document.IsModified() || document.GetPathName().isEmpty()) {
            LogEventId(LOG_ERROR, IDS_MONITOR_NOT_SAVED);
            return;
        }
        runtime.Restart(RuntimeProgramPath(strProgramFolder), document.GetPathName(),
                        LocalRuntimePort(doc.Settings().m_nWhichPort));
    }
    doc.OnStartMonitor();
}

void StopMonitor(IStudioDocument& document, CRuntimeControl& runtime) {
    document.Doc().OnStopMonitor();
    if (g_bLocalMode)
        runtime.SendStop(LocalRuntimePort(document.Doc().Settings().m_nWhichPort));
}
