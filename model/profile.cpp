/*
 * Reads and writes the user's settings in an INI file through QSettings, each value under
 * "section/key". Every call opens a QSettings object of its own, whose destructor writes what is
 * still pending. WriteProfileStrings first sets the access rights and then syncs by itself, so
 * that it can report a failure to its caller.
 */
#include "profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString KeyOf(const QString& strSection, const QString& strKey) {
    return strSection + QLatin1Char('/') + strKey;
}

QSettings OpenProfile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ombrelux-Korvane"),
                     QStringLiteral("Ombrelux"));
}

} // namespace

QString GetProfileString(const QString& strSection, const QString& strKey, const QString& strDefault) {
    return OpenProfile().value(KeyOf(strSection, strKey), strDefault).toString();
}

int GetProfileInt(const QString& strSection, const QString& strKey, int nDefault) {
    bool bOk = false;
    const int nValue = OpenProfile().value(KeyOf(strSection, strKey), nDefault).toInt(&bOk);
    // Stored text that is no integer, such as "abc", gives the default, as a missing key does.
    return bOk ? nValue : nDefault;
}

void WriteProfileString(const QString& strSection, const QString& strKey, const QString& strValue) {
    OpenProfile().setValue(KeyOf(strSection, strKey), strValue);
}

void WriteProfileInt(const QString& strSection, const QString& strKey, int nValue) {
    OpenProfile().setValue(KeyOf(strSection, strKey), nValue);
}

bool WriteProfileStrings(const QString& strSection, const QList<QPair<QString, QString>>& values,
                         QString* pError) {
    QSettings profile = OpenProfile();
    // The folder and the file are the user's alone; the file is made before the profile writes it, since
    // the profile keeps the permissions of a file it replaces.
    const QString strFile = profile.fileName();
    const QString strFolder = QFileInfo(strFile).absolutePath();
    QString strReason;
    if (!QDir().mkpath(strFolder) || ::chmod(QFile::encodeName(strFolder).constData(), 0700) != 0) {
        strReason = QStringLiteral("cannot make the folder %1 private").arg(strFolder);
    } else {
        // Without O_TRUNC the settings already in the file survive. The mode given to open counts
        // only for a file it creates, so fchmod is needed to narrow one that was there before.
        const int fd = ::open(QFile::encodeName(strFile).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::fchmod(fd, 0600) != 0)
            strReason = QStringLiteral("cannot make the file %1 private").arg(strFile);
        if (fd >= 0)
            ::close(fd);
    }
    // After a failure above no value is set, so the destructor has nothing to write into a file
    // that others may read.
    if (strReason.isEmpty()) {
        for (const auto& [strKey, strValue] : values)
            profile.setValue(KeyOf(strSection, strKey), strValue);
        profile.sync();
        if (profile.status() != QSettings::NoError)
            strReason = QStringLiteral("cannot write %1").arg(strFile);
    }
    if (!strReason.isEmpty() && pError)
        *pError = strReason;
    return strReason.isEmpty();
}
