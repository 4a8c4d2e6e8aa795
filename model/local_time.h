// A local date and time with its day of year and millisecond of day, formatted as the user's regional
// settings ask for. The settings are the keys of the profile section "intl" (iDate, iTime, iTLZero, sDate,
// sTime, sShortDate, s1159, s2359), read on first use and kept until the interface language changes; a key
// the profile does not hold takes the form of the interface language (German: 17.12.26 and 13:05:08,
// otherwise 12-17-26 and 1:05:08 pm).
#pragma once

#include <QString>

#include <cstdint>
#include <ctime>

struct CSystemTime {
    quint16 wYear = 1970;
    quint16 wMonth = 1;
    quint16 wDayOfWeek = 4; // 0 Sunday
    quint16 wDay = 1;
    quint16 wHour = 0;
    quint16 wMinute = 0;
    quint16 wSecond = 0;
    quint16 wMilliseconds = 0;
};

class CLocalTime {
public:
    void Set(const CSystemTime& time, bool bRecompute = true);
    void SetNow();
    // The local calendar time of the value, with the milliseconds of the current clock; nothing for null.
    void SetTime(const std::time_t* pTime, bool bRecompute = true);
    void UpdateDayOfYear();
    void UpdateMsOfDay();

    // The date or time in the regional form, for a field of nWidth characters (terminator included);
    // a field too narrow for the text gives nWidth "#" characters.
    QString FormatDate(int nWidth) const;
    QString FormatTime(int nWidth, bool bSeconds) const;
    // "year-mm-dd hh:mm:ss", or with ":mmm" milliseconds, whatever the regional settings.
    QString Format(bool bMilliseconds) const;

    // Reads the regional settings again (after they changed, and in tests).
    static void ReloadRegionalSettings();

    CSystemTime m_Time;
    int m_nMsOfDay = 0;
    int m_nDayOfYear = 0;
};

// Seconds since 1970-01-01 00:00:00 of the time taken as it is (no time-zone conversion).
std::int64_t SystemTimeToUnixTime(const CSystemTime& time);
