/*
 * Formats a broken-down time as text and derives the day of the year and the millisecond of the
 * day from it. FormatDate and FormatTime follow regional settings, which Settings reads from the
 * "intl" profile section on first use and caches for all CLocalTime objects. The cache is refilled
 * after ReloadRegionalSettings or a change of interface language. Format has a fixed layout and
 * needs neither the settings nor their lock.
 */
#include "local_time.h"

#include "profile.h"
#include "units.h"

#include <QDateTime>

#include <algorithm>
#include <mutex>

namespace {

struct CRegionalSettings {
    int nDateOrder = 0; // 0 month-day-year, 1 day-month-year, 2 year-month-day
    bool b24Hour = false;
    bool bHourLeadingZero = false;
    QChar cDateSep = QLatin1Char('-');
    QChar cTimeSep = QLatin1Char(':');
    int nDayDigits = 1;
    int nMonthDigits = 1;
    int nYearDigits = 2;
    QString strAm = QStringLiteral("am");
    QString strPm = QStringLiteral("pm");
    int nDateWidth = 8;
    int nTimeWidth = 5; // without seconds
};

// Guards the three variables below. Settings returns a reference to g_Settings, so a caller must
// hold the lock until it has finished formatting.
std::mutex g_SettingsLock;
bool g_bSettingsLoaded = false;
int g_nSettingsLanguage = 0; // the interface language the settings were read for
CRegionalSettings g_Settings;

// The values of the keys that the profile does not hold. Windows takes them from the user's locale; here
// the interface language stands for it, so that a German studio shows German dates and a 24-hour clock.
struct CRegionalDefaults {
    int nDateOrder;
    int n24Hour;
    int nHourLeadingZero;
    const char* pszDateSep;
    const char* pszShortDate;
};
const CRegionalDefaults& DefaultsFor(int nLanguage) {
    static constexpr CRegionalDefaults kUnitedStates{0, 0, 0, "-", "M/d/yy"};
    static constexpr CRegionalDefaults kGerman{1, 1, 1, ".", "dd.MM.yy"};
    // Every language other than 1031 gets the United States values.
    return nLanguage == 1031 ? kGerman : kUnitedStates;
}

QString ReadIntl(const char* pszKey, const char* pszDefault, qsizetype nMax) {
    return GetProfileString(QStringLiteral("intl"), QString::fromLatin1(pszKey),
                            QString::fromLatin1(pszDefault))
        .left(nMax);
}

QChar FirstChar(const QString& strText, QChar cDefault) {
    return strText.isEmpty() ? cDefault : strText.at(0);
}

// Called with the lock held.
const CRegionalSettings& Settings() {
    const int nLanguage = GetUiLanguage();
    if (g_bSettingsLoaded && g_nSettingsLanguage == nLanguage)
        return g_Settings;
    const CRegionalDefaults& d = DefaultsFor(nLanguage);
    CRegionalSettings s;
    s.nDateOrder = GetProfileInt(QStringLiteral("intl"), QStringLiteral("iDate"), d.nDateOrder);
    s.b24Hour = GetProfileInt(QStringLiteral("intl"), QStringLiteral("iTime"), d.n24Hour) != 0;
    s.bHourLeadingZero = GetProfileInt(QStringLiteral("intl"), QStringLiteral("iTLZero"), d.nHourLeadingZero) != 0;
    s.cDateSep = FirstChar(ReadIntl("sDate", d.pszDateSep, 15), QLatin1Char('-'));
    s.cTimeSep = FirstChar(ReadIntl("sTime", ":", 15), QLatin1Char(':'));
    const QString strPattern = ReadIntl("sShortDate", d.pszShortDate, 15);
    // The limit of 7 characters for each marker keeps the 12-hour width below at 13 or less.
    s.strAm = ReadIntl("s1159", "am", 7);
    s.strPm = ReadIntl("s2359", "pm", 7);
    // Only the number of letters in the pattern matters: "M/d/yy" gives one digit for day and
    // month and two for the year. A pattern without a letter falls to the larger count.
    const auto count = [&strPattern](char c) {
        return strPattern.count(QLatin1Char(c), Qt::CaseInsensitive);
    };
    s.nDayDigits = count('d') == 1 ? 1 : 2;
    s.nMonthDigits = count('m') == 1 ? 1 : 2;
    s.nYearDigits = count('y') == 2 ? 2 : 4;
    s.nDateWidth = s.nYearDigits == 2 ? 8 : 10;
    s.nTimeWidth = 5;
    // The 12-hour clock adds a space and the longer marker: 5 + 1 + 2 = 8 with "am" and "pm".
    if (!s.b24Hour)
        s.nTimeWidth += 1 + static_cast<int>(std::max(s.strAm.size(), s.strPm.size()));
    g_Settings = s;
    g_bSettingsLoaded = true;
    g_nSettingsLanguage = nLanguage;
    return g_Settings;
}

// Fills a field that is too narrow for its value; a width of zero or less gives an empty text.
QString Hashes(int nWidth) {
    return nWidth > 0 ? QString(nWidth, QLatin1Char('#')) : QString();
}

// nDigits is a minimum: a longer number is not cut.
QString Padded(int nValue, int nDigits) {
    return QString::number(nValue).rightJustified(nDigits, QLatin1Char('0'));
}

bool IsLeapYear(int nYear) {
    return nYear % 4 == 0 && (nYear % 100 != 0 || nYear % 400 == 0);
}

} // namespace

void CLocalTime::ReloadRegionalSettings() {
    std::lock_guard<std::mutex> guard(g_SettingsLock);
    // Only marks the cache as stale; the next FormatDate or FormatTime reads the profile.
    g_bSettingsLoaded = false;
}

// Without bRecompute the day of the year and the millisecond of the day keep their earlier values.
void CLocalTime::Set(const CSystemTime& time, bool bRecompute) {
    m_Time = time;
    if (bRecompute) {
        UpdateDayOfYear();
        UpdateMsOfDay();
    }
}

static CSystemTime FromDateTime(const QDateTime& dt) {
    CSystemTime t;
    t.wYear = static_cast<quint16>(dt.date().year());
    t.wMonth = static_cast<quint16>(dt.date().month());
    // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0.
    t.wDayOfWeek = static_cast<quint16>(dt.date().dayOfWeek() % 7);
    t.wDay = static_cast<quint16>(dt.date().day());
    t.wHour = static_cast<quint16>(dt.time().hour());
    t.wMinute = static_cast<quint16>(dt.time().minute());
    t.wSecond = static_cast<quint16>(dt.time().second());
    t.wMilliseconds = static_cast<quint16>(dt.time().msec());
    return t;
}

void CLocalTime::SetNow() {
    Set(FromDateTime(QDateTime::currentDateTime()), true);
}

void CLocalTime::SetTime(const std::time_t* pTime, bool bRecompute) {
    if (!pTime)
        return;
    CSystemTime t = FromDateTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*pTime)));
    // A time_t holds whole seconds, so the milliseconds are those of the clock at the time of the
    // call.
    t.wMilliseconds = static_cast<quint16>(QTime::currentTime().msec());
    Set(t, bRecompute);
}

void CLocalTime::UpdateDayOfYear() {
    // A local table: the February length depends on the year, and other threads format at the same time.
    int nDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (IsLeapYear(m_Time.wYear))
        nDays[1] = 29;
    // Counts from 0 for 1 January; 1 March of a leap year gives 0 + 31 + 29 = 60.
    int nDayOfYear = m_Time.wDay - 1;
    for (int i = 0; i + 1 < m_Time.wMonth && i < 12; ++i)
        nDayOfYear += nDays[i];
    m_nDayOfYear = nDayOfYear;
}

void CLocalTime::UpdateMsOfDay() {
    // The last millisecond of a day gives 86,399,999, well within an int.
    m_nMsOfDay = ((m_Time.wHour * 60 + m_Time.wMinute) * 60 + m_Time.wSecond) * 1000 + m_Time.wMilliseconds;
}

QString CLocalTime::FormatDate(int nWidth) const {
    std::lock_guard<std::mutex> guard(g_SettingsLock);
    const CRegionalSettings& s = Settings();
    // The field must be wider than the longest date, not equal to it: with two-digit years it
    // takes a width of 9.
    if (nWidth <= s.nDateWidth)
        return Hashes(nWidth);
    const int nYear = s.nYearDigits == 2 ? m_Time.wYear % 100 : m_Time.wYear;
    const QString strDay = Padded(m_Time.wDay, s.nDayDigits);
    const QString strMonth = Padded(m_Time.wMonth, s.nMonthDigits);
    const QString strYear = Padded(nYear, s.nYearDigits);
    const QString sep(s.cDateSep);
    switch (s.nDateOrder) {
    case 0:
        return strMonth + sep + strDay + sep + strYear;
    case 1:
        return strDay + sep + strMonth + sep + strYear;
    case 2:
        return strYear + sep + strMonth + sep + strDay;
    // An iDate outside 0 to 2 gives month-day-year with dashes, whatever the separator and digit
    // counts are.
    default:
        return QStringLiteral("%1-%2-%3")
            .arg(m_Time.wMonth)
            .arg(m_Time.wDay, 2, 10, QLatin1Char('0'))
            .arg(m_Time.wYear % 100, 2, 10, QLatin1Char('0'));
    }
}

QString CLocalTime::FormatTime(int nWidth, bool bSeconds) const {
    std::lock_guard<std::mutex> guard(g_SettingsLock);
    const CRegionalSettings& s = Settings();
    if (nWidth <= s.nTimeWidth + (bSeconds ? 3 : 0))
        return Hashes(nWidth);
    int nHour = m_Time.wHour, nMinute = m_Time.wMinute, nSecond = m_Time.wSecond;
    // Rounds to the nearest second and carries upward, even when seconds are not shown:
    // 10:59:59.500 becomes 11:00. The carry works on copies, so m_Time is unchanged.
    if (m_Time.wMilliseconds > 499 && ++nSecond == 60) {
        nSecond = 0;
        if (++nMinute == 60) {
            nMinute = 0;
            if (++nHour == 24)
                nHour = 0;
        }
    }
    // Hour 0 shows as 12 and 13 as 1, while 12 stays; nHour is kept for the choice of marker.
    int nShown = nHour;
    if (!s.b24Hour) {
        if (nShown == 0)
            nShown = 12;
        else if (nShown > 12)
            nShown -= 12;
    }
    // Without a leading zero the hour is padded with a space, so 9 and 10 take the same width.
    QString strText = s.bHourLeadingZero ? Padded(nShown, 2) : QString::number(nShown).rightJustified(2);
    strText += s.cTimeSep + Padded(nMinute, 2);
    if (bSeconds)
        strText += s.cTimeSep + Padded(nSecond, 2);
    // Uses the rounded 24-hour value, so 11:59:59.500 shows as 12:00 with the pm marker.
    if (!s.b24Hour)
        strText += QLatin1Char(' ') + (nHour >= 12 ? s.strPm : s.strAm);
    return strText;
}

QString CLocalTime::Format(bool bMilliseconds) const {
    QString strText = QStringLiteral("%1-%2-%3 %4:%5:%6")
                          .arg(Padded(m_Time.wYear, 2), Padded(m_Time.wMonth, 2), Padded(m_Time.wDay, 2),
                               Padded(m_Time.wHour, 2), Padded(m_Time.wMinute, 2), Padded(m_Time.wSecond, 2));
    // Milliseconds are written out here, and the seconds are never rounded as they are in
    // FormatTime.
    if (bMilliseconds)
        strText += QLatin1Char(':') + Padded(m_Time.wMilliseconds, 3);
    return strText;
}

// Takes the fields as UTC without a zone shift and drops the milliseconds. Fields that form no
// valid date or time, such as month 0, give 0, the same value as the start of 1970.
std::int64_t SystemTimeToUnixTime(const CSystemTime& time) {
    const QDateTime dt(QDate(time.wYear, time.wMonth, time.wDay),
                       QTime(time.wHour, time.wMinute, time.wSecond, time.wMilliseconds), Qt::UTC);
    return dt.isValid() ? dt.toSecsSinceEpoch() : 0;
}
