#include "profile.h"

#include <QSettings>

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
    return bOk ? nValue : nDefault;
}

void WriteProfileString(const QString& strSection, const QString& strKey, const QString& strValue) {
    OpenProfile().setValue(KeyOf(strSection, strKey), strValue);
}

void WriteProfileInt(const QString& strSection, const QString& strKey, int nValue) {
    OpenProfile().setValue(KeyOf(strSection, strKey), nValue);
}
