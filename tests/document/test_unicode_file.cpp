/*
 * Checks CUnicodeStdioFile against the bytes that really lie on disk: QFile reads what the class
 * wrote and writes the plain text it is to read, so an error made alike in both directions still
 * shows. Writing covers UTF-16 and Latin-1, reading covers marked UTF-16 and plain UTF-8. Each
 * test works in a temporary folder of its own.
 */
#include "unicode_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class UnicodeFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_Dir.isValid()); }
    QString PathOf(const char* name) const { return m_Dir.filePath(QString::fromLatin1(name)); }
    QByteArray Bytes(const QString& strPath) const {
        QFile file(strPath);
        // ASSERT_TRUE needs a function returning void, so a failed open is only recorded here;
        // readAll then gives an empty array and the caller's comparison fails too.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QTemporaryDir m_Dir;
};

TEST_F(UnicodeFileTest, WritesUtf16WithOneMark) {
    const QString strPath = PathOf("log.txt");
    CUnicodeStdioFile file;
    ASSERT_TRUE(file.Open(strPath, CUnicodeStdioFile::modeCreate | CUnicodeStdioFile::modeWrite |
                                       CUnicodeStdioFile::typeText | CUnicodeStdioFile::modeWriteUnicode));
    // modeWriteUnicode turns the requested typeText into typeBinary. The mask keeps both bits, so
    // equality also shows that typeText is gone.
    EXPECT_EQ(file.GetOpenFlags() & (CUnicodeStdioFile::typeText | CUnicodeStdioFile::typeBinary),
              unsigned(CUnicodeStdioFile::typeBinary));
    EXPECT_TRUE(file.WriteString(QStringLiteral("a\r\n")));
    EXPECT_TRUE(file.WriteString(QStringLiteral("b\r\n")));
    file.Close();
    // 2 bytes of mark and 6 characters of 2 bytes make 14; the length is given because the text
    // holds zero bytes. The literal is split after \xFE since the a would otherwise be read as
    // another hex digit.
    EXPECT_EQ(Bytes(strPath), QByteArray("\xFF\xFE"
                                         "a\0\r\0\n\0b\0\r\0\n\0",
                                         14));

    // Read back: the mark is noticed and skipped, every character comes back, also beyond 8 bits.
    const QString strText = QStringLiteral("Zähler € ✓ \U0001F600");
    CUnicodeStdioFile out;
    ASSERT_TRUE(out.Open(strPath, CUnicodeStdioFile::modeCreate | CUnicodeStdioFile::modeWrite |
                                      CUnicodeStdioFile::modeWriteUnicode));
    out.WriteString(strText + QStringLiteral("\r\n"));
    out.WriteString(QStringLiteral("second\n"));
    out.WriteString(QStringLiteral("last"));
    out.Close();
    const QByteArray bytes = Bytes(strPath);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE"));
    // utf16() gives the units in the machine's own byte order, so this holds on a little-endian
    // one. The text has 13 units, the last character taking two, hence 26 bytes. The bare line
    // feed after "second" stays bare.
    EXPECT_EQ(bytes.mid(2), QByteArray(reinterpret_cast<const char*>(strText.utf16()), strText.size() * 2) +
                                QByteArray("\r\0\n\0", 4) + QByteArray("s\0e\0c\0o\0n\0d\0\n\0", 14) +
                                QByteArray("l\0a\0s\0t\0", 8));

    CUnicodeStdioFile in;
    ASSERT_TRUE(in.Open(strPath, CUnicodeStdioFile::modeRead | CUnicodeStdioFile::typeText));
    EXPECT_TRUE(in.IsUnicodeText());
    QString strLine;
    ASSERT_TRUE(in.ReadString(strLine));
    EXPECT_EQ(strLine, strText);
    ASSERT_TRUE(in.ReadString(strLine));
    EXPECT_EQ(strLine, QStringLiteral("second"));
    ASSERT_TRUE(in.ReadString(strLine));
    EXPECT_EQ(strLine, QStringLiteral("last"));
    EXPECT_FALSE(in.ReadString(strLine));
}

TEST_F(UnicodeFileTest, CodePageText) {
    const QString strPath = PathOf("plain.txt");
    {
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'x') + "\r\nStra\xC3\x9F"
                                           "e\rend");
    }
    EXPECT_FALSE(CUnicodeStdioFile::HasUnicodeBom(strPath));
    EXPECT_FALSE(CUnicodeStdioFile::HasUnicodeBom(PathOf("missing.txt")));
    CUnicodeStdioFile in;
    ASSERT_TRUE(in.Open(strPath, CUnicodeStdioFile::modeRead | CUnicodeStdioFile::typeText));
    EXPECT_FALSE(in.IsUnicodeText());
    QStringList lines;
    QString strLine;
    while (in.ReadString(strLine))
        lines << strLine;
    // A long line comes in pieces of at most 4095 bytes; a lone CR ends no line on Linux.
    ASSERT_EQ(lines.size(), 3);
    // 5000 = 4095 + 905: the second piece ends at the CR LF, which is dropped.
    EXPECT_EQ(lines[0].size(), 4095);
    EXPECT_EQ(lines[1], QString(905, QLatin1Char('x')));
    EXPECT_EQ(lines[2], QStringLiteral("Straße\rend"));

    CUnicodeStdioFile latin;
    latin.SetCodePage(CP_LATIN1);
    ASSERT_TRUE(
        latin.Open(PathOf("latin.txt"), CUnicodeStdioFile::modeCreate | CUnicodeStdioFile::modeWrite));
    EXPECT_TRUE(latin.WriteString(QStringLiteral("Grüße €\n")));
    latin.Close();
    // Latin-1 has no euro sign, so a # stands in its place.
    EXPECT_EQ(Bytes(PathOf("latin.txt")), QByteArray("Gr\xFC\xDF"
                                                     "e #\n"));
    EXPECT_EQ(ToWide(QByteArray("Gr\xFC\xDF"
                                "e"),
                     CP_LATIN1),
              QStringLiteral("Grüße"));
    // The count is one more than the encoded text: 3 + 1 bytes in UTF-8, 1 + 1 in Latin-1.
    EXPECT_EQ(GetMultiByteLength(QStringLiteral("€"), CP_UTF8), 4);
    EXPECT_EQ(GetMultiByteLength(QStringLiteral("€"), CP_LATIN1), 2);
}

TEST_F(UnicodeFileTest, OpenFailures) {
    CUnicodeStdioFile file;
    QString strError;
    EXPECT_FALSE(file.Open(PathOf("none/x.txt"), CUnicodeStdioFile::modeRead, &strError));
    EXPECT_FALSE(strError.isEmpty());
    // A file that did not open refuses both directions by returning false, and the failed read
    // leaves the caller's string as it was.
    EXPECT_FALSE(file.WriteString(QStringLiteral("x")));
    QString strLine = QStringLiteral("kept");
    EXPECT_FALSE(file.ReadString(strLine));
    EXPECT_EQ(strLine, QStringLiteral("kept"));
}

} // namespace
