// Start Monitor and Stop Monitor as the studio carries them out.
//
// Start, in Local PC mode: save the project (a project that cannot be saved - save cancelled or failed
// - starts nothing and keeps its modified mark), then have the runtime control restart the local
// runtime on the saved file in the background; in both modes the document then switches monitoring on
// (the first polls fail until the runtime answers). Stop: the document switches monitoring off and
// resets the live values; in Local PC mode the runtime's stop command goes out from the runtime
// control's worker.
#pragma once

#include <QString>

#include <functional>

class IStudioDocument;
class CRuntimeControl;

// The runtime program in the program folder: the application name followed by "RunTime".
QString RuntimeProgramPath(const QString& strProgramFolder);

// saveProject saves the document as File Save does (asking for a name when it has none).
void StartMonitor(IStudioDocument& document, CRuntimeControl& runtime, const QString& strProgramFolder,
                  const std::function<void()>& saveProject);
void StopMonitor(IStudioDocument& document, CRuntimeControl& runtime);
