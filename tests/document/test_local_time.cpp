/*
 * Checks how a local time is turned into date and time texts under different regional settings,
 * and how its derived fields are computed. Tests build a time with At, write "intl" profile keys
 * through Regional where needed, and compare the formatted text. Regional settings and interface
 * language are shared by the whole process, so changed keys need a reload and a changed language
 * must be put back. The size passed to a format call must exceed the longest text the format can
 * give; otherwise the field is filled with '#'.
 */
#include "local_time.h"
#include "profile.h"
#include "units.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

class LocalTimeTest : public ::testing::Test {
protected:
    // Points user INI settings at the test's empty folder before reloading, so the tests start
    // from defaults instead of the user's own settings.
    void SetUp() override {
        ASSERT_TRUE(m_Dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Dir.path());
        CLocalTime::ReloadRegionalSettings();
    }
    void TearDown() override { CLocalTime::ReloadRegionalSettings(); }
    // Keys add up within a test: a later call overrides only the keys it names, and earlier ones
    // stay in force.
    static void Regional(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (auto [key, value] : values)
            WriteProfileString(QStringLiteral("intl"), QString::fromLatin1(key), QString::fromUtf8(value));
        CLocalTime::ReloadRegionalSettings();
    }
    static CLocalTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
        CLocalTime t;
        // The values follow the SYSTEMTIME order, so the 0 in third place is the day of the week.
        // The casts are needed because braces forbid narrowing from int.
        t.Set({quint16(y), quint16(mo), 0, quint16(d), quint16(h), quint16(mi), quint16(s), quint16(ms)});
        return t;
    }
    QTemporaryDir m_Dir;
};

TEST_F(LocalTimeTest, DefaultsAreUsEnglish) {
    const CLocalTime t = At(2017, 3, 5, 13, 5, 7, 600);
    EXPECT_EQ(t.FormatDate(9), QStringLiteral("3-5-17"));
    // "3-5-17" has only 6 characters, but room is needed for the widest form, 8 characters such as
    // "12-17-26", plus one. Size 9 works and 8 does not.
    EXPECT_EQ(t.FormatDate(8), QStringLiteral("########"));
    EXPECT_EQ(t.FormatDate(0), QString());
    // 12-hour clock without leading zero; the seconds are rounded.
    EXPECT_EQ(t.FormatTime(32, true), QStringLiteral(" 1:05:08 pm"));
    EXPECT_EQ(t.FormatTime(32, false), QStringLiteral(" 1:05 pm"));
    EXPECT_EQ(t.FormatTime(11, true), QStringLiteral("###########")); // 5 + 3 + 3 wide
    EXPECT_EQ(At(2017, 3, 5, 0, 0, 1, 0).FormatTime(32, true), QStringLiteral("12:00:01 am"));
    // Rounding up half a second carries through minutes and hours and turns am into pm.
    EXPECT_EQ(At(2017, 3, 5, 11, 59, 59, 500).FormatTime(32, true), QStringLiteral("12:00:00 pm"));
}

// Without regional settings in the profile, a German studio shows German dates and a 24-hour clock
// (before, "5:04:36 pm" beside German texts); the profile's keys still win.
TEST_F(LocalTimeTest, DefaultsFollowTheInterfaceLanguage) {
    // The fixture does not restore the language, so it is saved here and set again at the end.
    const int nLanguage = GetUiLanguage();
    SetUiLanguage(1031);
    // No reload follows the language change; the new defaults must apply at once.
    EXPECT_EQ(At(2026, 12, 17, 17, 4, 36, 0).FormatDate(9), QStringLiteral("17.12.26"));
    EXPECT_EQ(At(2026, 12, 17, 17, 4, 36, 0).FormatTime(32, true), QStringLiteral("17:04:36"));
    EXPECT_EQ(At(2026, 12, 17, 7, 4, 36, 0).FormatTime(32, false), QStringLiteral("07:04"));
    Regional({{"iTime", "0"}, {"s2359", "nachm."}});
    EXPECT_EQ(At(2026, 12, 17, 17, 4, 36, 0).FormatTime(32, true), QStringLiteral("05:04:36 nachm."));
    SetUiLanguage(1033);
    EXPECT_EQ(At(2026, 12, 17, 17, 4, 36, 0).FormatDate(9), QStringLiteral("12-17-26"));
    SetUiLanguage(nLanguage);
}

TEST_F(LocalTimeTest, GermanStyleAndOtherOrders) {
    // Only the first character of sDate separates the parts, and iDate 1 puts the day first.
    Regional(
        {{"iDate", "1"}, {"sDate", ".x"}, {"sShortDate", "dd.MM.yyyy"}, {"iTime", "1"}, {"iTLZero", "1"}});
    EXPECT_EQ(At(2017, 3, 5, 13, 5, 7, 0).FormatDate(11), QStringLiteral("05.03.2017"));
    EXPECT_EQ(At(2017, 3, 5, 13, 5, 7, 0).FormatDate(10), QStringLiteral("##########"));
    EXPECT_EQ(At(2017, 3, 5, 9, 5, 7, 0).FormatTime(9, true), QStringLiteral("09:05:07"));
    EXPECT_EQ(At(2017, 3, 5, 23, 59, 59, 700).FormatTime(9, true), QStringLiteral("00:00:00"));

    Regional({{"iDate", "2"}, {"sDate", "/"}, {"sShortDate", "yy/M/d"}, {"sTime", "."}});
    EXPECT_EQ(At(2009, 12, 1, 6, 0, 0, 0).FormatDate(9), QStringLiteral("09/12/1"));
    EXPECT_EQ(At(2009, 12, 1, 6, 0, 0, 0).FormatTime(9, false), QStringLiteral("06.00"));

    // The unknown order 7 gives month-day-year with dashes, although sDate is still "/". The
    // leading zero and the dots in the times below come from the two earlier calls.
    Regional({{"iDate", "7"}, {"iTime", "0"}, {"s1159", "vorm."}, {"s2359", "nachm.longer"}});
    EXPECT_EQ(At(2009, 2, 3, 6, 0, 0, 0).FormatDate(11), QStringLiteral("2-03-09"));
    // The afternoon text is cut to 7 characters; the field needs 5 + 1 + 7 + 3.
    EXPECT_EQ(At(2009, 2, 3, 18, 0, 0, 0).FormatTime(17, true), QStringLiteral("06.00.00 nachm.l"));
    EXPECT_EQ(At(2009, 2, 3, 18, 0, 0, 0).FormatTime(16, true), QString(16, QLatin1Char('#')));
}

TEST_F(LocalTimeTest, DerivedFieldsAndFixedFormats) {
    // Days count from 0: 1 March is 31 + 29 = 60 in the leap year 2000, but 31 + 28 = 59 in 1900,
    // which is not one.
    struct {
        int y, mo, d, dayOfYear;
    } const cases[] = {{2000, 3, 1, 60}, {1900, 3, 1, 59}, {2024, 12, 31, 365}, {2023, 1, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(At(c.y, c.mo, c.d, 0, 0, 0, 0).m_nDayOfYear, c.dayOfYear) << c.y;
    const CLocalTime t = At(2024, 2, 9, 7, 8, 9, 45);
    EXPECT_EQ(t.m_nMsOfDay, ((7 * 60 + 8) * 60 + 9) * 1000 + 45);
    EXPECT_EQ(t.Format(false), QStringLiteral("2024-02-09 07:08:09"));
    EXPECT_EQ(t.Format(true), QStringLiteral("2024-02-09 07:08:09:045"));
    // The fields are taken as UTC without a zone shift, and the 45 ms are dropped.
    EXPECT_EQ(SystemTimeToUnixTime(t.m_Time), 1707462489);
    // This value exceeds 2147483647, so a 32-bit result would overflow.
    EXPECT_EQ(SystemTimeToUnixTime(At(2040, 1, 1, 0, 0, 0, 0).m_Time), 2208988800LL);

    CLocalTime fromValue;
    fromValue.SetTime(nullptr);
    EXPECT_EQ(fromValue.m_Time.wYear, 1970);
    const std::time_t tValue = 1707462489;
    fromValue.SetTime(&tValue);
    // SetTime converts to local time; comparing with Qt's local conversion keeps the test
    // independent of the machine's zone.
    EXPECT_EQ(fromValue.Format(false), QDateTime::fromSecsSinceEpoch(tValue).toString("yyyy-MM-dd hh:mm:ss"));
}

TEST_F(LocalTimeTest, FormatsFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> nWrong{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&nWrong] {
            for (int n = 0; n < 200; ++n) {
                if (At(2017, 3, 5, 13, 5, 7, 0).FormatDate(9) != QStringLiteral("3-5-17"))
                    ++nWrong;
                // Each thread reloads at n = 0, 50, 100 and 150, so reloads overlap with
                // formatting in other threads.
                if (n % 50 == 0)
                    CLocalTime::ReloadRegionalSettings();
            }
        });
    }
    // Joining first makes the count final and keeps nWrong alive while threads refer to it.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(nWrong, 0);
}

} // namespace
