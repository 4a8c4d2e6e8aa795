/*
 * Checks a folder search against real files in a fresh temporary folder per test. Each test builds
 * its tree with Make, runs a search on the root, then compares the result list, the returned count
 * or the codes passed to a callback. Expected paths are built from Root(), which ends in a slash
 * like the folder paths the search stores.
 */
#include "folder_search.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FolderSearchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_Dir.isValid()); }
    // Creates missing parent folders first, because QFile cannot open a path whose folder does not
    // exist. The file is closed when the local QFile is destroyed, so the content is on disk
    // before the caller searches.
    QString Make(const QString& strRelative, const QByteArray& content = QByteArray()) {
        const QString strPath = m_Dir.filePath(strRelative);
        QDir().mkpath(QFileInfo(strPath).path());
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return strPath;
    }
    QString Root() const { return m_Dir.path() + QLatin1Char('/'); }
    QTemporaryDir m_Dir;
};

TEST_F(FolderSearchTest, MaskRecursionAndFolders) {
    Make(QStringLiteral("b.xml"));
    Make(QStringLiteral("a.xml"));
    Make(QStringLiteral("readme.txt"));
    // This also creates a folder named "sub.xml", which matches the mask itself.
    Make(QStringLiteral("sub.xml/inner.xml"));

    CFolderSearch flat;
    // The three hits are two files and the folder "sub.xml"; inner.xml needs recursion. Results
    // come back sorted although b.xml was created first.
    EXPECT_EQ(flat.FindFiles(m_Dir.path(), QStringLiteral("*.xml"), false), 3);
    EXPECT_EQ(flat.m_Results, QStringList({Root() + "a.xml", Root() + "b.xml", Root() + "sub.xml/"}));
    EXPECT_EQ(flat.GetFoundFile(0).GetFileTitle(), QStringLiteral("a"));
    EXPECT_EQ(flat.GetFoundFile(2, true).GetDirectory(), Root() + "sub.xml/");
    // Index 3 is one past the last result and yields an empty path.
    EXPECT_TRUE(flat.GetFoundFile(3).GetPath().isEmpty());

    // Subfolders first, then the folder's own entries; a second search appends.
    CFolderSearch deep;
    deep.FindFiles(m_Dir.path(), QStringLiteral("*.xml"), true);
    EXPECT_EQ(deep.m_Results, QStringList({Root() + "sub.xml/inner.xml", Root() + "a.xml", Root() + "b.xml",
                                           Root() + "sub.xml/"}));
    // The four earlier results stay, and the root's four entries, folder included, are added: 4 +
    // 4 = 8. The return value is thus the running total.
    EXPECT_EQ(deep.FindFiles(m_Dir.path(), QStringLiteral("*.*"), false), 8);
}

TEST_F(FolderSearchTest, CallbackAndStop) {
    for (const char* name : {"1.xml", "2.xml", "3.xml"})
        Make(QString::fromLatin1(name));
    Make(QStringLiteral("x.txt"));
    CFolderSearch search;
    std::vector<int> codes;
    search.m_nUserData = 7;
    search.m_Callback = [&codes](CFolderSearch& s, int nCode, int nUser) {
        EXPECT_EQ(nUser, 7);
        codes.push_back(nCode);
        // A result is already in the list when its code is sent. Stopping at size 2 therefore
        // leaves out 3.xml, and just two accept codes are expected.
        if (nCode == SEARCH_FILE_ACCEPTED && s.m_Results.size() == 2)
            s.m_bStop = 1;
    };
    EXPECT_EQ(search.FindFiles(m_Dir.path(), QStringLiteral("*.xml"), false), 2);
    EXPECT_EQ(codes, (std::vector<int>{SEARCH_FOLDER, SEARCH_FILE_ACCEPTED, SEARCH_FILE_ACCEPTED}));
    EXPECT_EQ(search.m_strCurrentFolder, Root());
}

TEST_F(FolderSearchTest, Filters) {
    Make(QStringLiteral("small.dat"), QByteArray(10, 'x'));
    Make(QStringLiteral("large.dat"), QByteArray(500, 'x'));
    CSearchCriteria criteria;
    criteria.m_strFolder = m_Dir.path();
    criteria.m_strMask = QStringLiteral("*.dat");
    criteria.m_nFlags = SEARCH_SIZE;
    // The lower bound is inclusive: small.dat holds exactly 10 bytes and must pass, while 500
    // exceeds the maximum of 100.
    criteria.m_nMinSize = 10;
    criteria.m_nMaxSize = 100;
    CFolderSearch bySize;
    EXPECT_EQ(bySize.Search(criteria), 1);
    EXPECT_TRUE(bySize.m_Results.at(0).endsWith(QStringLiteral("small.dat")));

    // Assigning the flags replaces SEARCH_SIZE, so the size bounds still held in the criteria no
    // longer apply.
    criteria.m_nFlags = SEARCH_LAST_WRITE;
    criteria.m_tLastWriteFrom = 0;
    criteria.m_tLastWriteTo = 1; // 1970: nothing was written then
    CFolderSearch byTime;
    EXPECT_EQ(byTime.Search(criteria), 0);
}

TEST_F(FolderSearchTest, ContentSearch) {
    CFolderSearch search;
    // Straddling block borders at every offset around the first 128-byte block.
    for (int nOffset = 120; nOffset < 130; ++nOffset) {
        // The word starts 4 bytes after the dots. Offset 120 puts it at bytes 124 to 129, across
        // the border at 128; from offset 124 on it lies wholly beyond that border.
        const QString strPath = Make(QStringLiteral("f%1.txt").arg(nOffset),
                                     QByteArray(nOffset, '.') + "the BaCnEt word" + QByteArray(300, '-'));
        EXPECT_TRUE(search.FileContainsText(strPath, QStringLiteral("bacnet"))) << nOffset;
        EXPECT_FALSE(search.FileContainsText(strPath, QStringLiteral("modbus")));
    }
    // Zero bytes are skipped (UTF-16 text of ASCII letters is found), a long text uses longer blocks.
    const QString strWide = Make(QStringLiteral("wide.txt"), QByteArray("g\0a\0t\0e\0w\0a\0y\0", 14));
    EXPECT_TRUE(search.FileContainsText(strWide, QStringLiteral("GATEWAY")));
    const QByteArray longWord(200, 'q');
    const QString strLong = Make(QStringLiteral("long.txt"), QByteArray(333, 'p') + longWord + "p");
    EXPECT_TRUE(search.FileContainsText(strLong, QString::fromLatin1(longWord)));
    EXPECT_FALSE(search.FileContainsText(strLong, QString()));
    EXPECT_FALSE(search.FileContainsText(m_Dir.filePath(QStringLiteral("missing")), QStringLiteral("x")));

    int nRunning = 0;
    search.m_Callback = [&nRunning](CFolderSearch&, int nCode, int) {
        nRunning += nCode == SEARCH_CONTENT_RUNNING;
    };
    // The file spans 25 blocks of 128 bytes and lacks the text, so it is read to the end. Progress
    // is reported twice over that distance, not once per block.
    const QString strBig = Make(QStringLiteral("big.txt"), QByteArray(128 * 25, 'z'));
    EXPECT_FALSE(search.FileContainsText(strBig, QStringLiteral("y")));
    EXPECT_EQ(nRunning, 2);

    CSearchCriteria criteria;
    criteria.m_strFolder = m_Dir.path();
    criteria.m_strMask = QStringLiteral("*.txt");
    criteria.m_nFlags = SEARCH_CONTENT;
    criteria.m_strText = QStringLiteral("gateway");
    CFolderSearch byContent;
    // Of the 13 text files made above, only wide.txt contains the word.
    EXPECT_EQ(byContent.Search(criteria), 1);
}

} // namespace
