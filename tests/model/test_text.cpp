// The text helpers, the field splitter and the unique-name rule.
#include "node.h"
#include "string_splitter.h"
#include "text_helpers.h"
#include "units.h"

#include <gtest/gtest.h>

namespace {

TEST(StringSplitter, SplitsAtSeparator) {
    struct Case {
        const char* text;
        const char* separator;
        QStringList fields;
    };
    // A separator directly at the start or after another one yields no field, so "a..b" has two
    // fields and ".a" one. The end of the text always yields a last field, though, even an empty
    // one: "a.b." has three fields and the empty text has one. A longer separator matches only as
    // a whole, so the single bars in "Low|2|High" stay in the field.
    const Case cases[] = {
        {"a.b.c", ".", {"a", "b", "c"}},
        {"a..b", ".", {"a", "b"}},
        {"a.b.", ".", {"a", "b", ""}},
        {".a", ".", {"a"}},
        {"", ".", {""}},
        {"1||Low|2|High", "||", {"1", "Low|2|High"}},
        {"$.M.C.D.CommStatus", ".", {"$", "M", "C", "D", "CommStatus"}},
        {"no separator", ",", {"no separator"}},
    };
    for (const Case& c : cases) {
        const CStringSplitter split(QString::fromUtf8(c.text), QString::fromUtf8(c.separator));
        EXPECT_EQ(split, c.fields) << c.text;
    }
}

TEST(StringSplitter, ReadsFieldsAsNumbers) {
    // The fields cover trailing letters, no number at all, a leading space, an exponent, and a
    // value too large for a short.
    const CStringSplitter split(QStringLiteral("12ab,ab, -7,3.5e2x,70000"), QStringLiteral(","));
    // The start values are neither 0 nor empty, so that a getter which fails without writing its
    // result would be noticed.
    int n = -1;
    short s = -1;
    double d = -1;
    QString text = QStringLiteral("old");
    EXPECT_TRUE(split.GetInt(0, n));
    EXPECT_EQ(n, 12);
    split.GetInt(1, n);
    EXPECT_EQ(n, 0);
    split.GetInt(2, n);
    EXPECT_EQ(n, -7);
    split.GetDouble(3, d);
    EXPECT_DOUBLE_EQ(d, 350.0);
    split.GetShort(4, s);
    // 70000 does not fit into 16 bits and is narrowed as a cast does it: 70000 - 65536 = 4464. It
    // is neither limited to the largest short nor refused.
    EXPECT_EQ(s, static_cast<short>(70000));
    // Outside the fields: 0, 0.0 and the empty text.
    EXPECT_FALSE(split.GetInt(5, n));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(split.GetInt(-1, n));
    EXPECT_FALSE(split.GetDouble(9, d));
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(split.GetString(5, text));
    EXPECT_TRUE(text.isEmpty());
}

TEST(TextHelpers, ParsesAndTestsTexts) {
    // Names match in any case. 0 is also the answer for a name such as "Int", so a caller cannot
    // tell it from "None" by the result.
    EXPECT_EQ(ParseDataType(QStringLiteral("dword")), 4);
    EXPECT_EQ(ParseDataType(QStringLiteral("Boolean")), 1);
    EXPECT_EQ(ParseDataType(QStringLiteral("TIME")), 9);
    EXPECT_EQ(ParseDataType(QStringLiteral("Int")), 0);
    EXPECT_EQ(ParseDataType(QStringLiteral("None")), 0);

    // Reads the number at the start, after any spaces, and ignores the rest. A text without one
    // gives 0.0, the same as a real zero.
    EXPECT_DOUBLE_EQ(WideToDouble(QStringLiteral("12.5 kWh")), 12.5);
    EXPECT_EQ(WideToDouble(QStringLiteral("abc")), 0.0);
    EXPECT_EQ(WideToDouble(QString()), 0.0);
    EXPECT_DOUBLE_EQ(WideToDouble(QStringLiteral(" -3e2")), -300.0);

    EXPECT_TRUE(IsDigitString(u"0042"));
    // The empty text passes, as it contains no character that is not a digit. A caller that needs
    // a number has to test for emptiness itself.
    EXPECT_TRUE(IsDigitString(u""));
    EXPECT_FALSE(IsDigitString(u"42a"));
    EXPECT_FALSE(IsDigitString(u"4.2"));
    EXPECT_FALSE(IsDigitString(u"-1"));
    EXPECT_FALSE(IsDigitString(u"\u0663")); // an Arabic-Indic digit is not 0..9

    const QString chinese = QStringLiteral("百分比");
    EXPECT_EQ(Utf8ToWide(WideToUtf8(chinese)), chinese);
}

TEST(TextHelpers, NumbersAreLocaleIndependentAndBounded) {
    EXPECT_EQ(FormatDouble(1000.0), "1000");
    EXPECT_EQ(FormatDouble(0.5), "0.5");
    EXPECT_EQ(FormatDouble(-20.0), "-20");
    EXPECT_EQ(FormatDouble(1234567.0), "1234567"); // "%g" would drop the 7
    EXPECT_EQ(FormatDouble(1.5e-9), "1.5e-09");
    EXPECT_EQ(ReadLeadingInt("99999999999"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
    // given as one negated literal. Numbers beyond the range stop at its ends instead of wrapping.
    EXPECT_EQ(ReadLeadingInt("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(ReadLeadingInt("  +17x"), 17);
    // The cast makes the argument a character pointer, so the call tests a null C string.
    EXPECT_EQ(ReadLeadingInt(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(ReadLeadingDigits(u"123abc"), 123u);
    EXPECT_EQ(ReadLeadingDigits(u"x1"), 0u);
}

TEST(TextHelpers, FillsMessageFormats) {
    // Each conversion takes the next text in turn, whatever its letter: %d puts in "3" as it
    // stands, without converting a number.
    EXPECT_EQ(FormatMessage(QStringLiteral("'%s'bacnet object '%s' instance number adjust to %d."),
                            {QStringLiteral("M.C.D.T"), QStringLiteral("AI"), QStringLiteral("3")}),
              QStringLiteral("'M.C.D.T'bacnet object 'AI' instance number adjust to 3."));
    // The second %s has no text left and becomes empty.
    EXPECT_EQ(FormatMessage(QStringLiteral("100%% of %s, %s"), {QStringLiteral("x")}),
              QStringLiteral("100% of x, "));
    // What is not a conversion stays as text: an unknown letter, a doubled '%' before a letter, a '%' at
    // the end; texts at both ends and between conversions come through whole.
    const QStringList ab = {QStringLiteral("A"), QStringLiteral("B")};
    EXPECT_EQ(FormatMessage(QStringLiteral("%x%s"), ab), QStringLiteral("%xA"));
    // Read from the left, "%%" gives '%', the "s" after it is plain text, "%s" takes "A" and the
    // last "%%" gives '%'. The unused "B" is ignored.
    EXPECT_EQ(FormatMessage(QStringLiteral("%%s%s%%"), ab), QStringLiteral("%sA%"));
    EXPECT_EQ(FormatMessage(QStringLiteral("50%"), ab), QStringLiteral("50%"));
    EXPECT_EQ(FormatMessage(QStringLiteral("[%s|%u|%g]"), ab), QStringLiteral("[A|B|]"));
    EXPECT_EQ(FormatMessage(QStringLiteral("no conversion"), ab), QStringLiteral("no conversion"));
    EXPECT_EQ(FormatMessage(QString(), ab), QString(""));
}

TEST(UniqueNames, CountsOnFromTrailingNumber) {
    struct Case {
        QStringList taken;
        QString name;
        QString expected;
        bool ok;
    };
    const QString s40 = QString(40, QLatin1Char('x'));
    const QString s31 = QString(31, QLatin1Char('y'));
    // A trailing number is counted on until the name is free. "007" is all number, so it becomes 8
    // and loses its zeros. Results stay within 32 characters: 40 times x is cut to 31 before "1"
    // is added. At 2147483647 counting cannot go on, so the call fails and leaves the name as it
    // was.
    const Case cases[] = {
        {{"Channel_"}, "Channel_", "Channel_1", true},
        {{"Channel_1"}, "Channel_1", "Channel_2", true},
        {{"Channel_1", "Channel_2"}, "Channel_1", "Channel_3", true},
        {{"007"}, "007", "8", true},
        {{"Other"}, "Free", "Free", true},
        {{s40}, s40, QString(31, QLatin1Char('x')) + "1", true},
        // A 31-character stem with counter 9 taken and 10 next: cut to 30 characters before "10".
        {{s31 + "9", s31 + "8"}, s31 + "8", QString(30, QLatin1Char('y')) + "10", true},
        {{"T2147483647"}, "T2147483647", "T2147483647", false},
    };
    for (const Case& c : cases) {
        CNodeList list;
        // Owns the nodes; the list gets raw pointers only.
        std::vector<std::unique_ptr<CDriver>> nodes;
        for (const QString& name : c.taken) {
            nodes.push_back(std::make_unique<CDriver>());
            nodes.back()->m_strName = name;
            list.Add(nodes.back().get());
        }
        QString name = c.name;
        EXPECT_EQ(list.MakeUniqueName(name), c.ok) << c.name.toStdString();
        EXPECT_EQ(name, c.expected) << c.name.toStdString();
    }
}

// Valid identifiers run from 0 to 189. Numbers on either side give an empty text, which is how a
// caller recognises an unknown unit.
TEST(Units, TablesHaveTheUnitsIdentifiers) {
    EXPECT_EQ(EngineeringUnitName(0, 1033), QStringLiteral("square-meters"));
    EXPECT_EQ(EngineeringUnitName(95, 1033), QStringLiteral("no-units"));
    EXPECT_EQ(EngineeringUnitName(98, 1033), QStringLiteral("percent"));
    EXPECT_EQ(EngineeringUnitName(189, 1033), QStringLiteral("watts-per-meter-per-degree-Kelvin"));
    EXPECT_EQ(EngineeringUnitName(98, UI_LANGUAGE_CHINESE), QStringLiteral("percent(百分比)"));
    EXPECT_TRUE(EngineeringUnitName(190, 1033).isEmpty());
    EXPECT_TRUE(EngineeringUnitName(-1, 1033).isEmpty());
    // Every Chinese entry starts with the English identifier.
    for (int i = 0; i < ENGINEERING_UNIT_COUNT; ++i)
        EXPECT_TRUE(EngineeringUnitName(i, UI_LANGUAGE_CHINESE).startsWith(EngineeringUnitName(i, 0) + "("))
            << i;
}

} // namespace
