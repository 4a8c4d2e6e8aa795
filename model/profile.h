// The application profile: organisation "Ombrelux-Korvane", application "Ombrelux", INI format.
#pragma once

#include <QString>

QString GetProfileString(const QString& strSection, const QString& strKey, const QString& strDefault);
int GetProfileInt(const QString& strSection, const QString& strKey, int nDefault);
void WriteProfileString(const QString& strSection, const QString& strKey, const QString& strValue);
void WriteProfileInt(const QString& strSection, const QString& strKey, int nValue);
