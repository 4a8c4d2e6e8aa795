/*
 * Tests string lookup by numeric id, then the generator program that turns tab-separated data
 * files into a header and a source file. The lookup tests read kStringTable directly and through
 * LoadString, which asks the installed translator first and falls back to the English text.
 * FakeCatalogue stands in for a language file, and SetStringTranslator makes it visible to every
 * thread, so a test that installs one has to put null back. The generator tests run the real
 * executable on temporary files and compare its exit code and a fragment of its output.
 */
#include "string_table.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace ombrelux::resources;

namespace {

// A catalogue that translates the given ids only, as a language file with gaps would.
class FakeCatalogue : public QTranslator {
public:
    explicit FakeCatalogue(std::map<QString, QString> byName) : m_byName(std::move(byName)) {}
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int) const override {
        // The string's symbolic name travels in the disambiguation argument and the English text
        // in source, so a call without a name cannot be matched.
        if (QByteArray(context) != kStringContext || !disambiguation)
            return {};
        auto it = m_byName.find(QString::fromUtf8(disambiguation));
        // A null QString marks a gap, which is what lets LoadString fall back to English.
        if (it == m_byName.end())
            return {};
        // The English text is the source text of the message.
        return EnglishString(FindString(IdOf(disambiguation))->id) == QString::fromUtf8(source) ? it->second
                                                                                                : QString();
    }
    bool isEmpty() const override { return false; }

private:
    // Maps a name back to its id by linear search, as the table is ordered by id. Names given to
    // the catalogue must exist in kStringTable, because translate dereferences the entry found for
    // the id.
    static unsigned IdOf(const char* name) {
        for (std::size_t i = 0; i < kStringCount; ++i)
            if (QByteArray(kStringTable[i].name) == name)
                return kStringTable[i].id;
        return 0;
    }
    std::map<QString, QString> m_byName;
};

// Restores the untranslated state on scope exit, including an early return from a failed ASSERT,
// so later tests see English again.
struct TranslatorReset {
    ~TranslatorReset() { SetStringTranslator(nullptr); }
};

} // namespace

TEST(StringTable, TableIsSortedAndLookupFindsEveryEntry) {
    ASSERT_GT(kStringCount, 0u);
    for (std::size_t i = 0; i < kStringCount; ++i) {
        if (i > 0) {
            // Strictly less, so a duplicate id fails as well as a wrong order.
            EXPECT_LT(kStringTable[i - 1].id, kStringTable[i].id);
        }
        // Compares addresses: the lookup must return the table's own entry, not an equal one.
        EXPECT_EQ(FindString(kStringTable[i].id), &kStringTable[i]);
    }
}

TEST(StringTable, LoadStringGivesEnglishTextAndEmptyForUnknownIds) {
    EXPECT_EQ(LoadString(AFX_IDS_APP_TITLE), "Ombrelux");
    EXPECT_EQ(LoadString(AFX_IDS_IDLEMESSAGE), "Ready");
    EXPECT_TRUE(LoadString(0).isNull());
    EXPECT_TRUE(LoadString(65535).isNull());
    EXPECT_TRUE(LoadString(AFX_IDS_APP_TITLE + 1000).isEmpty());
}

TEST(StringTable, CurrentLanguageWinsAndGapsFallBackToEnglish) {
    TranslatorReset reset;
    SetStringTranslator(
        std::make_shared<FakeCatalogue>(std::map<QString, QString>{{"AFX_IDS_IDLEMESSAGE", "Bereit"}}));
    EXPECT_EQ(LoadString(AFX_IDS_IDLEMESSAGE), "Bereit");
    EXPECT_EQ(LoadString(AFX_IDS_APP_TITLE), "Ombrelux");
    EXPECT_EQ(EnglishString(AFX_IDS_IDLEMESSAGE), "Ready");
    EXPECT_EQ(TranslatedString(*StringTranslator(), AFX_IDS_IDLEMESSAGE), "Bereit");
    // TranslatedString asks only the given translator, so the gap shows as empty here while
    // LoadString above gave "Ombrelux".
    EXPECT_TRUE(TranslatedString(*StringTranslator(), AFX_IDS_APP_TITLE).isEmpty());
    SetStringTranslator(nullptr);
    EXPECT_EQ(LoadString(AFX_IDS_IDLEMESSAGE), "Ready");
}

TEST(StringTable, LookupWhileTheLanguageChangesOnAnotherThread) {
    TranslatorReset reset;
    auto german =
        std::make_shared<FakeCatalogue>(std::map<QString, QString>{{"AFX_IDS_IDLEMESSAGE", "Bereit"}});
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        // Even steps install the catalogue and odd ones remove it; the last, 1999, leaves null.
        for (int i = 0; i < 2000; ++i)
            SetStringTranslator(i % 2 ? nullptr : german);
        stop = true;
    });
    int bad = 0;
    while (!stop) {
        QString s = LoadString(AFX_IDS_IDLEMESSAGE);
        // Either language is valid at any moment; anything else, such as an empty string, counts
        // as bad. Only this thread touches the counter, so it needs no atomic.
        bad += s != "Ready" && s != "Bereit";
    }
    switcher.join();
    EXPECT_EQ(bad, 0);
}

// The generator tool: the data files as it meets them, and what it makes of them.
struct GeneratorCase {
    const char* what;
    // Contents, not paths: the test writes them in order as f0.tsv, f1.tsv and so on, the names
    // the expected messages quote.
    std::vector<const char*> files;
    int exitCode;
    const char* message; // part of the error output, or the generated header's expected line
};

class StringGenerator : public ::testing::TestWithParam<GeneratorCase> {};

TEST_P(StringGenerator, ChecksTheDataFiles) {
    const GeneratorCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList args{"strings", dir.filePath("ids.h"), dir.filePath("data.cpp")};
    int n = 0;
    for (const char* content : c.files) {
        QString path = dir.filePath(QString("f%1.tsv").arg(n++));
        // Opened without text mode so "\r\n" reaches the generator unchanged; the file is flushed
        // and closed at the end of each pass, before the process starts.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        args << path;
    }
    QProcess p;
    p.start(RCGEN_PATH, args);
    // Also fails if the program could not start; the exit code means something only once it has
    // finished.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), c.exitCode) << c.what;
    if (c.exitCode != 0) {
        EXPECT_TRUE(p.readAllStandardError().contains(c.message)) << c.what;
    } else {
        QFile h(dir.filePath("ids.h")), cpp(dir.filePath("data.cpp"));
        ASSERT_TRUE(h.open(QIODevice::ReadOnly) && cpp.open(QIODevice::ReadOnly));
        // Joined because the expected fragment may be in either output: a constant in the header
        // or string bytes in the source.
        QByteArray all = h.readAll() + cpp.readAll();
        EXPECT_TRUE(all.contains(c.message)) << c.what << "\n" << all.constData();
    }
}

// Doubled backslashes put a literal escape such as \t into the data file. Output bytes are
// expected in octal: newline is \012, a quote \042, and the UTF-8 pair C3 A4 becomes \303\244. The
// id 65536 is the first value past the accepted range.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringGenerator,
    ::testing::Values(
        GeneratorCase{"identical entry in two files",
                      {"# comment\n\n7\tIDS_A\tOne\\ttab\r\n", "7\tIDS_A\tOne\\ttab\n"},
                      0,
                      "constexpr unsigned IDS_A = 7;"},
        GeneratorCase{"escapes and UTF-8 reach the table as bytes",
                      {"8\tIDS_B\ta\\nb\\\\c \"q\" \xc3\xa4\n"},
                      0,
                      "\"a\\012b\\134c \\042q\\042 \\303\\244\""},
        GeneratorCase{"same id, other text",
                      {"7\tIDS_A\tOne\n", "7\tIDS_A\tTwo\n"},
                      1,
                      "f1.tsv:1: error: string 7 IDS_A \"Two\" conflicts with IDS_A \"One\" at "},
        GeneratorCase{
            "same id, other name", {"7\tIDS_A\tOne\n7\tIDS_B\tOne\n"}, 1, "f0.tsv:2: error: string 7"},
        GeneratorCase{"one name, two ids",
                      {"7\tIDS_A\tOne\n", "8\tIDS_A\tOne\n"},
                      1,
                      "the name IDS_A is given to string 8 here and to 7"},
        GeneratorCase{"missing field", {"7\tIDS_A\n"}, 1, "f0.tsv:1: error: expected <id>"},
        GeneratorCase{"id not a number", {"x7\tIDS_A\tOne\n"}, 1, "is not a number"},
        GeneratorCase{"id too large", {"65536\tIDS_A\tOne\n"}, 1, "is not a number from 0 to 65535"},
        GeneratorCase{"name not an identifier", {"7\tIDS A\tOne\n"}, 1, "is not an identifier"},
        GeneratorCase{"unknown escape", {"7\tIDS_A\tOne\\q\n"}, 1, "unknown escape \\q"}));
