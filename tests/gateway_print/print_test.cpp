// Text marks, their placement on a line and the grouping of list columns.
#include "list_print.h"
#include "print_unit.h"

#include <gtest/gtest.h>

namespace {

using Part = GTextPart;

QString Marks(const char* pszText) {
    QString s = QString::fromLatin1(pszText);
    s.replace(QLatin1Char('|'), kMarkCentre).replace(QLatin1Char('>'), kMarkRight);
    s.replace(QLatin1Char('~'), kMarkDotLeader);
    return s;
}

} // namespace

TEST(TextMarks, SplitsIntoAlignedParts) {
    struct Case {
        const char* text; // | centre, > right, ~ dot leader (doubled: the character)
        std::vector<GTextLine> lines;
    };
    const Case cases[] = {
        {"plain", {{{"plain", Part::LEFT, false}}}},
        {"date|title>page",
         {{{"date", Part::LEFT, false}, {"title", Part::CENTRE, false}, {"page", Part::RIGHT, false}}}},
        {"|centred only", {{{"centred only", Part::CENTRE, false}}}},
        {"Intro~>12", {{{"Intro", Part::LEFT, false}, {"12", Part::RIGHT, true}}}},
        {"Intro>~12", {{{"Intro", Part::LEFT, false}, {"12", Part::RIGHT, true}}}},
        // Doubled marks stand for the characters themselves.
        {"a||b>>c~~d",
         {{{"a\x1F"
            "b\x1E"
            "c\x1C"
            "d",
            Part::LEFT, false}}}},
        {"one\ntwo>2",
         {{{"one", Part::LEFT, false}}, {{"two", Part::LEFT, false}, {"2", Part::RIGHT, false}}}},
        {"dots to the end~", {{{"dots to the end", Part::LEFT, false}, {"", Part::LEFT, true}}}},
        {"", {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitTextMarks(Marks(c.text)), c.lines);
    }
}

TEST(TextMarks, PlacesPartsAndFillsLeadersWithWholeDots) {
    // Every character is 10 wide, a dot 3.
    const auto measure = [](const QString& s) {
        int w = 0;
        for (QChar ch : s)
            w += ch == QLatin1Char('.') ? 3 : 10;
        return w;
    };
    struct Case {
        const char* text;
        int width;
        std::vector<GPlacedText> placed;
    };
    const Case cases[] = {
        {"ab|cd>ef", 100, {{0, "ab"}, {40, "cd"}, {80, "ef"}}},
        // The leader fills the 60 between "ab" (ends at 20) and "ef" (starts at 80): 20 dots of 3.
        {"ab~>ef", 100, {{0, "ab"}, {20, QString(20, QLatin1Char('.'))}, {80, "ef"}}},
        // 61 free: still 20 whole dots, never a part of one.
        {"ab~>ef", 101, {{0, "ab"}, {20, QString(20, QLatin1Char('.'))}, {81, "ef"}}},
        // No room: the right part follows the left one and no dots are drawn.
        {"abcdef~>gh", 70, {{0, "abcdef"}, {60, "gh"}}},
        // A centred part never runs over the part before it.
        {"abcdefg|xy", 100, {{0, "abcdefg"}, {70, "xy"}}},
        {"left~", 100, {{0, "left"}, {40, QString(20, QLatin1Char('.'))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<GTextLine> lines = SplitTextMarks(Marks(c.text));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(PlaceTextLine(lines[0], c.width, measure), c.placed);
    }
}

TEST(ListColumnGroups, SplitsWideListsRepeatingColumnZero) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        int limit;
        std::vector<std::pair<int, int>> groups;
    };
    const Case cases[] = {
        {"no columns", {}, 500, {}},
        {"one column prints nothing", {100}, 500, {}},
        {"all fit", {50, 150, 80, 200}, 500, {{1, 3}}},
        {"sum equal to the limit still fits", {100, 200, 200, 100}, 500, {{1, 3}}},
        // 100+200+250 passes 500 at column 2, which ends the group; the sum restarts from column 0.
        {"two groups", {100, 200, 250, 100, 100}, 500, {{1, 2}, {3, 4}}},
        {"each column alone", {400, 200, 200, 200}, 500, {{1, 1}, {2, 2}, {3, 3}}},
        {"column zero alone is already too wide", {600, 10, 10}, 500, {{1, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListColumnGroups(c.widths, c.limit), c.groups);
    }
}
