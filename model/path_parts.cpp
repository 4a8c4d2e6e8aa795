/*
 * Splits a path, with or without command-line arguments, into folder, title and extension, and
 * builds paths and argument texts from these parts. Parse drops all earlier state and makes the
 * main cut at once. The folders and the switches are split later, by the first call that asks for
 * them, and kept behind a flag, so a const getter may still change the object.
 */
#include "path_parts.h"

namespace {

bool IsSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Where the arguments after a path begin: after the closing quote of a quoted path, else after the
// first blank; -1 when there are none.
qsizetype ArgumentsStart(const QString& strText) {
    qsizetype nEnd = -1;
    if (strText.startsWith(QLatin1Char('"'))) {
        const qsizetype nQuote = strText.indexOf(QLatin1Char('"'), 1);
        if (nQuote < 0)
            return -1;
        nEnd = nQuote + 1;
    } else {
        nEnd = strText.indexOf(QLatin1Char(' '));
        if (nEnd < 0)
            return -1;
    }
    // The blanks belong to neither part: in "/bin/app  -v" the first blank is at 8 and the loop
    // stops at 10. A quoted path with nothing behind it gives the length of the text, and so empty
    // arguments.
    while (nEnd < strText.size() && strText.at(nEnd) == QLatin1Char(' '))
        ++nEnd;
    return nEnd;
}

} // namespace

QString AppendSlash(const QString& strText, bool bBackslash) {
    if (strText.isEmpty() || IsSeparator(strText.back()))
        return strText;
    return strText + (bBackslash ? QLatin1Char('\\') : QLatin1Char('/'));
}

void CPathParts::Parse(const QString& strText, bool bFolder, bool bWithArgs) {
    *this = CPathParts();
    // Kept untrimmed and with its quotes, for GetPath with bAsGiven.
    m_strPath = strText;
    QString strWork = strText.trimmed();

    if (bWithArgs) {
        const qsizetype nArgs = ArgumentsStart(strWork);
        if (nArgs >= 0) {
            m_strArguments = strWork.mid(nArgs);
            strWork.truncate(nArgs);
            strWork = strWork.trimmed();
        }
    }
    // The quotes can go only once the arguments are cut off; until then the closing quote need not
    // be the last character.
    if (strWork.size() >= 2 && strWork.startsWith(QLatin1Char('"')) && strWork.endsWith(QLatin1Char('"')))
        strWork = strWork.mid(1, strWork.size() - 2);
    if (strWork.isEmpty())
        return;

    strWork.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype nSlash = strWork.lastIndexOf(QLatin1Char('/'));
    // The directory keeps its closing slash, so joining it with the file name needs none:
    // "/a/b.txt" gives "/a/" and "b.txt". Without a slash nSlash is -1, the directory is empty and
    // the whole text is the name.
    m_strDirectory = strWork.left(nSlash + 1);
    QString strName = strWork.mid(nSlash + 1);
    m_bRelative = !m_strDirectory.isEmpty() && !m_strDirectory.startsWith(QLatin1Char('/'));

    if (bFolder) {
        // "/a/b" and "/a/b/" both end as "/a/b/"; for the second the name is empty and the slash
        // is already there.
        m_strDirectory = AppendSlash(AppendSlash(m_strDirectory) + strName);
        return;
    }
    // The extension is what follows the last dot of the name; a name that starts with its only dot
    // (".profile") has none.
    const qsizetype nDot = strName.lastIndexOf(QLatin1Char('.'));
    if (nDot > 0) {
        m_strExtension = strName.mid(nDot + 1);
        strName.truncate(nDot);
    }
    m_strFileTitle = strName;
    if (m_strFileTitle.isEmpty())
        m_strExtension.clear();
    m_strExtension.remove(QLatin1Char('.'));
}

QString CPathParts::GetExtension() const {
    return m_strExtension.isEmpty() ? QString() : QLatin1Char('.') + m_strExtension;
}

void CPathParts::SplitDirectory() const {
    if (m_bDirSplit)
        return;
    m_bDirSplit = true;
    // Leading, double and closing slashes make no parts, so "/a//b/" counts as two folders.
    m_DirParts = m_strDirectory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

int CPathParts::GetDirCount() const {
    SplitDirectory();
    return static_cast<int>(m_DirParts.size());
}

QString CPathParts::GetDirPart(int nIndex) const {
    if (nIndex == -1)
        return m_strDirectory;
    SplitDirectory();
    return (nIndex >= 0 && nIndex < m_DirParts.size()) ? m_DirParts.at(nIndex) : QString();
}

QString CPathParts::GetPath(bool bAsGiven, bool bWithArgs) const {
    QString strPath;
    if (bAsGiven) {
        strPath = m_strPath;
        if (!m_strArguments.isEmpty()) {
            // The arguments stand at the end of the text, so the last match is theirs even when
            // the path holds the same characters.
            const qsizetype nArgs = strPath.lastIndexOf(m_strArguments);
            if (nArgs >= 0)
                strPath = strPath.left(nArgs).trimmed();
        }
    } else {
        strPath = GetLocation() + GetFileName();
    }
    if (bWithArgs && !m_strArguments.isEmpty())
        strPath += QLatin1Char(' ') + m_strArguments;
    return strPath;
}

QString CPathParts::GetFullPath() {
    m_strFullPath = GetLocation() + GetFileName();
    return m_strFullPath;
}

void CPathParts::ParseArguments() const {
    if (m_bArgsParsed)
        return;
    m_bArgsParsed = true;
    QStringList tokens;
    const QString& s = m_strArguments;
    for (qsizetype i = 0; i < s.size();) {
        if (s.at(i) == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        if (s.at(i) == QLatin1Char('"')) {
            qsizetype nEnd = s.indexOf(QLatin1Char('"'), i + 1);
            // Without a closing quote the token runs to the end of the text.
            if (nEnd < 0)
                nEnd = s.size();
            tokens << s.mid(i + 1, nEnd - i - 1);
            i = nEnd + 1;
            continue;
        }
        qsizetype nEnd = s.indexOf(QLatin1Char(' '), i);
        if (nEnd < 0)
            nEnd = s.size();
        tokens << s.mid(i, nEnd - i);
        i = nEnd;
    }
    for (const QString& strToken : tokens) {
        if (strToken.startsWith(QLatin1Char('/')) || strToken.startsWith(QLatin1Char('-'))) {
            CSwitch sw;
            sw.m_cSwitch = strToken.at(0);
            sw.m_strName = strToken;
            sw.m_strName.remove(QLatin1Char('/')).remove(QLatin1Char('-')).remove(QLatin1Char(' '));
            m_Switches.append(sw);
            continue;
        }
        // Values ahead of the first switch get an entry whose m_cSwitch is null. "file -port 80
        // 90" makes two entries: the value "file", then the switch "port" with the value "80 90".
        if (m_Switches.isEmpty())
            m_Switches.append(CSwitch());
        CSwitch& last = m_Switches.last();
        if (!last.m_strValue.isEmpty())
            last.m_strValue += QLatin1Char(' ');
        last.m_strValue += strToken;
    }
}

int CPathParts::GetArgCount() const {
    ParseArguments();
    return static_cast<int>(m_Switches.size());
}

QString CPathParts::GetArgument(int nIndex, bool bWithValue) const {
    ParseArguments();
    auto rebuild = [](const CSwitch& sw, bool bValue) {
        QString strText;
        if (!sw.m_cSwitch.isNull())
            strText = QLatin1Char(' ') + sw.m_cSwitch + sw.m_strName;
        if (bValue && !sw.m_strValue.isEmpty()) {
            // A value with blanks is quoted, so that parsing the rebuilt text would read it as one
            // token.
            const bool bQuote = sw.m_strValue.contains(QLatin1Char(' '));
            strText += QLatin1Char(' ') +
                       (bQuote ? QLatin1Char('"') + sw.m_strValue + QLatin1Char('"') : sw.m_strValue);
        }
        return strText;
    };
    if (nIndex == -1) {
        if (!m_strArguments.isEmpty())
            return m_strArguments;
        QString strAll;
        for (const CSwitch& sw : m_Switches)
            strAll += rebuild(sw, true);
        return strAll;
    }
    if (nIndex < 0 || nIndex >= m_Switches.size())
        return QString();
    return rebuild(m_Switches.at(nIndex), bWithValue);
}
