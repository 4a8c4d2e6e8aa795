// Splitting a file path (optionally followed by command-line arguments) into its parts, and building
// paths back from them. Paths are Linux paths: "/" separates folders; a "\" in a folder part is read as
// "/" as well, so that paths written on Windows still split. There is no drive and no length limit.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The text with a folder separator ("/", or "\" when asked) appended, unless it is empty or already
// ends with "/" or "\".
QString AppendSlash(const QString& strText, bool bBackslash = false);

class CPathParts {
public:
    struct CSwitch {
        QChar m_cSwitch;   // '/' or '-'; null for values before the first switch
        QString m_strName; // without "/", "-" and blanks
        QString m_strValue;
    };

    CPathParts() = default;
    explicit CPathParts(const QString& strText, bool bFolder = false, bool bWithArgs = false) {
        Parse(strText, bFolder, bWithArgs);
    }

    // With bFolder the whole path names a folder (the last part goes into the directory).
    void Parse(const QString& strText, bool bFolder = false, bool bWithArgs = false);

    QString GetFileTitle() const { return m_strFileTitle; }
    QString GetExtension() const; // "." + extension, or empty
    QString GetFileName() const { return m_strFileTitle + GetExtension(); }
    QString GetLocation() const { return m_strDrive + m_strDirectory; }
    QString GetDirectory() const { return m_strDirectory; }
    QString GetDrive() const { return m_strDrive; }
    bool HasDrive() const { return !m_strDrive.isEmpty() && !m_bRelative; }
    bool IsRelative() const { return m_bRelative; }
    bool HasFileTitle() const { return !m_strFileTitle.isEmpty(); }

    // The folders of the directory; index -1 gives the whole directory, an index beyond them "".
    int GetDirCount() const;
    QString GetDirPart(int nIndex) const;

    QString GetPath(bool bAsGiven = true, bool bWithArgs = false) const;
    QString GetFullPath();

    // The arguments: tokens separated by blanks ("..." is one token); a token starting with "/" or "-"
    // opens a switch, the tokens after it are its value. Index -1 gives the whole arguments text.
    int GetArgCount() const;
    QString GetArgument(int nIndex, bool bWithValue = true) const;

private:
    void SplitDirectory() const;
    void ParseArguments() const;

    QString m_strPath;
    QString m_strDrive;
    mutable QStringList m_DirParts;
    mutable bool m_bDirSplit = false;
    QString m_strDirectory;
    QString m_strFileTitle;
    QString m_strExtension;
    mutable QString m_strArguments;
    mutable QList<CSwitch> m_Switches;
    mutable bool m_bArgsParsed = false;
    bool m_bRelative = false;
    QString m_strFullPath;
};
