/*
 * Checks how a path text is split into directory, title, extension and folder names, and how these
 * are joined again. The first test runs a table of paths through one set of checks. The others
 * cover rebuilding, folder paths, command lines with arguments, and the helper that ends a path
 * with a slash.
 */
#include "path_parts.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* text;
    const char* directory;
    const char* title;
    const char* extension;
    bool relative;
    std::vector<const char*> parts;
};

TEST(PathParts, SplitsPaths) {
    // Surrounding quotes are removed and backslashes become slashes. Only the last dot starts an
    // extension, and a leading dot belongs to the title. "C:" counts as an ordinary folder name,
    // so that path is relative and has no drive, while a bare file name is not reported as
    // relative.
    const PathCase cases[] = {
        {"/opt/Ombrelux/Protocol/ModbusRTUClient.xml",
         "/opt/Ombrelux/Protocol/",
         "ModbusRTUClient",
         ".xml",
         false,
         {"opt", "Ombrelux", "Protocol"}},
        {"\"/opt/My Programs/Protocol/OPC XML-DA Client.xml\"",
         "/opt/My Programs/Protocol/",
         "OPC XML-DA Client",
         ".xml",
         false,
         {"opt", "My Programs", "Protocol"}},
        {"C:\\Program\\Protocol\\BACnetIP.xml",
         "C:/Program/Protocol/",
         "BACnetIP",
         ".xml",
         true,
         {"C:", "Program", "Protocol"}},
        {"Protocol/a.xml", "Protocol/", "a", ".xml", true, {"Protocol"}},
        {"archive.tar.gz", "", "archive.tar", ".gz", false, {}},
        {"/etc/.profile", "/etc/", ".profile", "", false, {"etc"}},
        {"/var/log/", "/var/log/", "", "", false, {"var", "log"}},
        {"", "", "", "", false, {}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.text);
        const CPathParts parts(QString::fromUtf8(c.text));
        EXPECT_EQ(parts.GetDirectory().toStdString(), c.directory);
        EXPECT_EQ(parts.GetFileTitle().toStdString(), c.title);
        EXPECT_EQ(parts.GetExtension().toStdString(), c.extension);
        EXPECT_EQ(parts.IsRelative(), c.relative);
        EXPECT_FALSE(parts.HasDrive());
        // A wrong count ends the test here, before the loop compares parts that do not exist.
        ASSERT_EQ(parts.GetDirCount(), static_cast<int>(c.parts.size()));
        for (size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(parts.GetDirPart(static_cast<int>(i)).toStdString(), c.parts[i]);
        // Index -1 stands for the whole directory, and an index past the end gives an empty text.
        EXPECT_EQ(parts.GetDirPart(-1).toStdString(), c.directory);
        EXPECT_TRUE(parts.GetDirPart(static_cast<int>(c.parts.size())).isEmpty());
    }
}

TEST(PathParts, RebuildsPathsAndFolders) {
    CPathParts file(QStringLiteral("/opt/app/Protocol/BACnetMSTP.xml"));
    EXPECT_EQ(file.GetFileName(), QStringLiteral("BACnetMSTP.xml"));
    EXPECT_EQ(file.GetLocation(), QStringLiteral("/opt/app/Protocol/"));
    EXPECT_EQ(file.GetFullPath(), QStringLiteral("/opt/app/Protocol/BACnetMSTP.xml"));
    EXPECT_TRUE(file.HasFileTitle());

    // The second argument makes the last name a folder: it gets a slash and counts as the third
    // part instead of becoming the title.
    const CPathParts folder(QStringLiteral("/opt/app/Protocol"), true);
    EXPECT_EQ(folder.GetDirectory(), QStringLiteral("/opt/app/Protocol/"));
    EXPECT_FALSE(folder.HasFileTitle());
    EXPECT_EQ(folder.GetDirCount(), 3);
}

TEST(PathParts, Arguments) {
    // The third argument splits off arguments; the closing quote ends the program path, so its
    // space does not.
    const CPathParts parts(QStringLiteral("\"/usr/bin/my tool\" -v /out \"a file.txt\" -q"), false, true);
    EXPECT_EQ(parts.GetFileTitle(), QStringLiteral("my tool"));
    EXPECT_EQ(parts.GetPath(false, false), QStringLiteral("/usr/bin/my tool"));
    EXPECT_EQ(parts.GetArgument(-1), QStringLiteral("-v /out \"a file.txt\" -q"));
    ASSERT_EQ(parts.GetArgCount(), 3);
    EXPECT_EQ(parts.GetArgument(0), QStringLiteral(" -v"));
    // A word starting with '-' or '/' opens a new argument, and what follows is kept as its value.
    // Passing false leaves the value out.
    EXPECT_EQ(parts.GetArgument(1), QStringLiteral(" /out \"a file.txt\""));
    EXPECT_EQ(parts.GetArgument(1, false), QStringLiteral(" /out"));
    EXPECT_EQ(parts.GetArgument(2), QStringLiteral(" -q"));
    EXPECT_TRUE(parts.GetArgument(3).isEmpty());

    const CPathParts plain(QStringLiteral("/bin/ping -c 4 127.0.0.1"), false, true);
    EXPECT_EQ(plain.GetFileTitle(), QStringLiteral("ping"));
    EXPECT_EQ(plain.GetPath(true, true), QStringLiteral("/bin/ping -c 4 127.0.0.1"));
    // Neither "4" nor the address opens an argument, so both form one value, which is quoted
    // because it contains a space.
    EXPECT_EQ(plain.GetArgument(0), QStringLiteral(" -c \"4 127.0.0.1\""));
}

TEST(PathParts, AppendSlash) {
    // An empty path stays empty; a slash would turn it into the root folder.
    EXPECT_EQ(AppendSlash(QString()), QString());
    EXPECT_EQ(AppendSlash(QStringLiteral("/opt")), QStringLiteral("/opt/"));
    EXPECT_EQ(AppendSlash(QStringLiteral("/opt/")), QStringLiteral("/opt/"));
    // A trailing backslash already counts as a separator, so nothing is added.
    EXPECT_EQ(AppendSlash(QStringLiteral("C:\\x\\")), QStringLiteral("C:\\x\\"));
    EXPECT_EQ(AppendSlash(QStringLiteral("C:\\x"), true), QStringLiteral("C:\\x\\"));
}

} // namespace
