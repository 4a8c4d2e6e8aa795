// The runtime's history store: its seed file, its queries and its deletions.
#include "history_store.h"

#include <gtest/gtest.h>

namespace {

// The text must be a valid wall clock time, because the parse result is dereferenced without a
// check. Refused texts are tested through ParseWallClock itself.
int64_t At(const char* pszText) {
    return *ParseWallClock(pszText);
}

std::vector<std::string> Values(const std::vector<CHistoryRow>& rows) {
    std::vector<std::string> values;
    for (const CHistoryRow& row : rows)
        values.push_back(row.strValue);
    return values;
}

// Each value's text is its rank in time, while the lines stand out of order: 3, 1, 2, 5, 4. A
// comment, a blank line and one CRLF ending are mixed in, so loading must skip or strip them.
const char kSeed[] = "# two tags\n"
                     "tag\tPump.Flow\tFloat\tm3/h\tFlow of pump 1\r\n"
                     "tag\tPump.Run\tBoolean\t\tPump running\n"
                     "\n"
                     "value\tPump.Flow\t2026-03-29 02:30:00\t3\tGood\n"
                     "value\tPump.Flow\t2026-03-29 01:00:00\t1\tGood\n"
                     "value\tPump.Flow\t2026-03-29 02:00:00\t2\tBad\n"
                     "value\tPump.Flow\t2026-03-29 04:00:00\t5\tGood\n"
                     "value\tPump.Flow\t2026-03-29 03:00:00\t4\tGood\n";

TEST(HistoryStore, WallClockTextsRoundTripAndRefuseOtherTexts) {
    EXPECT_EQ(At("1970-01-01 00:00:00"), 0);
    // Seconds since 1970 with no time zone or daylight saving shift: 20541 days times 86400 is
    // 1774742400, plus 9000 for 02:30.
    EXPECT_EQ(At("2026-03-29 02:30:00"), 1774751400);
    EXPECT_EQ(FormatWallClock(1774751400), "2026-03-29 02:30:00");
    EXPECT_EQ(FormatWallClock(At("2024-02-29 23:59:59")), "2024-02-29 23:59:59");
    // Covers a day and a month that don't exist, hour 24, a missing time, trailing text, the last
    // second before 1970 and no text at all. Each must give no result rather than a corrected
    // time.
    for (const char* pszBad : {"2026-02-30 00:00:00", "2026-13-01 00:00:00", "2026-01-01 24:00:00",
                               "2026-01-01", "2026-01-01 00:00:00x", "1969-12-31 23:59:59", ""})
        EXPECT_FALSE(ParseWallClock(pszBad)) << pszBad;
}

TEST(HistoryStore, SeedFileFillsTheStoreInTimeOrder) {
    CHistoryStore store;
    QString strError;
    ASSERT_TRUE(store.LoadSeedText(kSeed, strError)) << strError.toStdString();
    const auto tags = store.Tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].strItemName, "Pump.Flow");
    EXPECT_EQ(tags[0].strDataType, "Float");
    EXPECT_EQ(tags[0].strUnit, "m3/h");
    EXPECT_EQ(tags[0].strDescription, "Flow of pump 1");
    // Two tabs in a row make an empty unit field, which is allowed, unlike an empty item name.
    EXPECT_EQ(tags[1].strUnit, "");
    const auto samples = store.Samples("Pump.Flow");
    ASSERT_EQ(samples.size(), 5u);
    // Sample i must hold the text i + 1, so the first is "1" from 01:00 and the last "5" from
    // 04:00. Any order other than by time fails here.
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].strValue, std::to_string(i + 1));
    EXPECT_EQ(samples[1].strQuality, "Bad");

    struct Case {
        const char* pszText;
        const char* pszError;
    };
    const Case bad[] = {
        {"tag\tA\tFloat\tm\n", "line 1: a tag line has"},
        {"tag\t\tFloat\tm\td\n", "line 1: a tag line has"},
        {"# c\nvalue\tA\t2026-01-01 00:00:00\t1\tGood\n", "line 2: the value's tag has no tag line"},
        {"tag\tA\tFloat\tm\td\nvalue\tA\t2026-01-01T00:00:00\t1\tGood\n", "line 2: the time is not"},
        {"tag\tA\tFloat\tm\td\nvalue\tA\t2026-01-01 00:00:00\t1\n", "line 2: a value line has"},
        {"sample\tA\n", "line 1: a line starts with"},
    };
    // A fresh store for each case keeps a tag accepted earlier from making a later value line
    // valid.
    for (const Case& c : bad) {
        CHistoryStore other;
        EXPECT_FALSE(other.LoadSeedText(c.pszText, strError)) << c.pszText;
        EXPECT_TRUE(strError.startsWith(QLatin1String(c.pszError))) << strError.toStdString();
    }
}

TEST(HistoryStore, QueriesTakeTheRangeTheLimitAndTheBounds) {
    CHistoryStore store;
    QString strError;
    ASSERT_TRUE(store.LoadSeedText(kSeed, strError));
    struct Case {
        const char* pszName;
        const char* pszStart;
        const char* pszEnd;
        int nMax;
        bool bBounds;
        std::vector<std::string> expected;
    };
    // Both range ends are inclusive, and a limit of 0 means no limit. With bounds asked for, the
    // nearest value outside each end is added: 02:10 to 03:10 holds 3 and 4, and gains 2 from
    // 02:00 and 5 from 04:00. A side with no value beyond it adds nothing, so 00:00 to 01:00 gives
    // 1 and the following 2.
    const Case cases[] = {
        {"both ends included", "2026-03-29 02:00:00", "2026-03-29 03:00:00", 100, false, {"2", "3", "4"}},
        {"the earliest first up to the limit",
         "2026-03-29 00:00:00",
         "2026-03-30 00:00:00",
         2,
         false,
         {"1", "2"}},
        {"no limit", "2026-03-29 00:00:00", "2026-03-30 00:00:00", 0, false, {"1", "2", "3", "4", "5"}},
        {"bounding values", "2026-03-29 02:10:00", "2026-03-29 03:10:00", 100, true, {"2", "3", "4", "5"}},
        {"bounds of an empty range", "2026-03-29 02:10:00", "2026-03-29 02:20:00", 100, true, {"2", "3"}},
        {"no bound before the first value",
         "2026-03-29 00:00:00",
         "2026-03-29 01:00:00",
         100,
         true,
         {"1", "2"}},
        {"start after end", "2026-03-29 03:00:00", "2026-03-29 02:00:00", 100, false, {}},
        {"nothing in range", "2026-04-01 00:00:00", "2026-04-02 00:00:00", 100, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Values(store.Query("Pump.Flow", At(c.pszStart), At(c.pszEnd), c.nMax, c.bBounds)),
                  c.expected)
            << c.pszName;
    // Start equal to end still finds the value at that very second, and the row carries the tag's
    // data type along with the sample.
    const auto rows =
        store.Query("Pump.Flow", At("2026-03-29 02:30:00"), At("2026-03-29 02:30:00"), 1, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].strItemName, "Pump.Flow");
    EXPECT_EQ(rows[0].strDataType, "Float");
    EXPECT_EQ(rows[0].strQuality, "Good");
    EXPECT_EQ(rows[0].strTimeStamp, "2026-03-29 02:30:00");
    // Bounds are on and the range is wide, so only the lower case name can make the result empty.
    EXPECT_TRUE(store.Query("pump.flow", 0, At("2030-01-01 00:00:00"), 0, true).empty()) << "names are exact";
}

TEST(HistoryStore, DeleteTakesARangeAndClearTakesATagOrAll) {
    CHistoryStore store;
    QString strError;
    ASSERT_TRUE(store.LoadSeedText(kSeed, strError));
    // Both ends are deleted too: 02:00, 02:30 and 03:00 go, which leaves 1 and 5.
    EXPECT_EQ(store.Delete("Pump.Flow", At("2026-03-29 02:00:00"), At("2026-03-29 03:00:00")), 3);
    EXPECT_EQ(Values(store.Query("Pump.Flow", 0, At("2030-01-01 00:00:00"), 0, false)),
              (std::vector<std::string>{"1", "5"}));
    // A known tag without values gives 0, an unknown tag gives -1, so callers can tell the two
    // apart.
    EXPECT_EQ(store.Delete("Pump.Run", 0, At("2030-01-01 00:00:00")), 0);
    EXPECT_EQ(store.Delete("Unknown", 0, At("2030-01-01 00:00:00")), -1);

    // Clear returns the names of the tags it cleared, so an unknown name gives an empty list.
    EXPECT_TRUE(store.Clear(std::string("Unknown")).empty());
    EXPECT_EQ(store.Clear(std::string("Pump.Flow")), std::vector<std::string>{"Pump.Flow"});
    EXPECT_TRUE(store.Samples("Pump.Flow").empty());
    EXPECT_EQ(store.Tags().size(), 2u) << "a cleared tag stays in the browse list";
    // Pump.Run has no values in the seed, so it gets one here for the clearing of all tags to
    // remove.
    ASSERT_TRUE(store.AddSample("Pump.Run", {At("2026-01-01 00:00:00"), "1", "Good"}));
    // Without a name every tag is cleared and listed, even Pump.Flow, which is already empty.
    EXPECT_EQ(store.Clear(std::nullopt), (std::vector<std::string>{"Pump.Flow", "Pump.Run"}));
    EXPECT_TRUE(store.Samples("Pump.Run").empty());
}

} // namespace
