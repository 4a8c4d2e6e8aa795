// The program folder: the folder of the running program, where Protocol/ and the other data lie.
#pragma once

#include <QString>

// The folder set by SetProgramFolder, else the folder of the running executable.
QString ProgramFolder();
void SetProgramFolder(const QString& strFolder);
