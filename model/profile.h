// The application profile: organisation "Ombrelux-Korvane", application "Ombrelux", INI format.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

QString GetProfileString(const QString& strSection, const QString& strKey, const QString& strDefault);
int GetProfileInt(const QString& strSection, const QString& strKey, int nDefault);
void WriteProfileString(const QString& strSection, const QString& strKey, const QString& strValue);
void WriteProfileInt(const QString& strSection, const QString& strKey, int nValue);
// Writes the keys of a section in one write of the profile, whose file and folder it first makes
// readable by the user alone (0600, 0700). False, with the reason, when that or the write fails.
bool WriteProfileStrings(const QString& strSection, const QList<QPair<QString, QString>>& values,
                         QString* pError = nullptr);
