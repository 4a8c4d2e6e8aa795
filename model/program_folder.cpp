/*
 * Gives the folder that was set, else the one found through the link /proc/self/exe; a lock guards
 * the shared string, and setting an empty text brings back the lookup.
 */
#include "program_folder.h"

#include <QFileInfo>

#include <mutex>

namespace {

std::mutex g_folderLock;
QString g_strFolder;

} // namespace

QString ProgramFolder() {
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        if (!g_strFolder.isEmpty())
            return g_strFolder;
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

void SetProgramFolder(const QString& strFolder) {
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_strFolder = strFolder;
}
