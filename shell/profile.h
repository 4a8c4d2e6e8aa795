// The application profile: an INI file of QSettings under "Ombrelux-Korvane" / "Ombrelux".
#pragma once

#include <QSettings>

inline QSettings OpenProfile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ombrelux-Korvane"),
                     QStringLiteral("Ombrelux"));
}
