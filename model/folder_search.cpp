/*
 * Walks a folder, and on request its subfolders, and appends the paths that pass the mask and the
 * flagged filters to m_Results. Search clears the stop flag and calls SearchFolder, which tests
 * size and times before it reads any content. The callback runs on the searching thread, and the
 * stop flag is checked between entries and between content blocks.
 */
#include "folder_search.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fnmatch.h>

namespace {

bool MatchesMask(const QString& strName, const QString& strMask) {
    // "*.*" names every entry, also those without a dot, as it always has.
    if (strMask.isEmpty() || strMask == QLatin1String("*.*") || strMask == QLatin1String("*"))
        return true;
    // Without flags the match is case-sensitive and "*" also covers a leading dot: "*.txt" takes
    // ".txt" but not "A.TXT".
    return fnmatch(strMask.toUtf8().constData(), strName.toUtf8().constData(), 0) == 0;
}

bool InRange(const QDateTime& time, std::int64_t tFrom, std::int64_t tTo) {
    // An entry whose time is unknown fails the filter.
    if (!time.isValid())
        return false;
    const std::int64_t t = time.toSecsSinceEpoch();
    return t >= tFrom && t <= tTo;
}

// Only a to z change, so multi-byte UTF-8 characters stay intact and the length is kept.
QByteArray UpperAscii(QByteArray bytes) {
    for (char& c : bytes) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return bytes;
}

QFileInfoList ListEntries(const QString& strFolder) {
    QDir dir(strFolder);
    return dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
}

} // namespace

void CSearchCriteria::Reset() {
    m_strFolder.clear();
    m_strMask = QStringLiteral("*.*");
    m_strText.clear();
    m_bRecursive = 0;
    m_nFlags = 0;
    m_nMinSize = m_nMaxSize = 0;
    // Each range spans just this second, so a caller that sets a time flag must also set its
    // range.
    const std::int64_t tNow = QDateTime::currentSecsSinceEpoch();
    m_tCreationFrom = m_tCreationTo = m_tLastWriteFrom = m_tLastWriteTo = m_tLastAccessFrom =
        m_tLastAccessTo = tNow;
}

void CFolderSearch::Notify(int nCode) {
    if (m_Callback)
        m_Callback(*this, nCode, m_nUserData);
}

int CFolderSearch::FindFiles(const QString& strFolder, const QString& strMask, bool bRecursive) {
    CSearchCriteria criteria;
    criteria.m_strFolder = strFolder;
    criteria.m_strMask = strMask;
    criteria.m_bRecursive = bRecursive ? 1 : 0;
    return Search(criteria);
}

int CFolderSearch::Search(const CSearchCriteria& criteria) {
    // A stop set before the call is lost; only one set while the search runs ends it.
    m_bStop = 0;
    SearchFolder(criteria);
    return static_cast<int>(m_Results.size());
}

void CFolderSearch::SearchFolder(const CSearchCriteria& criteria) {
    const QString strFolder = AppendSlash(criteria.m_strFolder);
    const QFileInfoList entries = ListEntries(strFolder);

    if (criteria.m_bRecursive) {
        for (const QFileInfo& entry : entries) {
            if (m_bStop)
                return;
            // Linked folders are not entered, so a link to a parent cannot cause endless
            // recursion; the link itself is still tested below.
            if (entry.isDir() && !entry.isSymLink()) {
                CSearchCriteria sub = criteria;
                sub.m_strFolder = strFolder + entry.fileName();
                SearchFolder(sub);
            }
        }
        if (m_bStop)
            return;
    }

    // Set after the recursion, because each subfolder call overwrites it and the callback below
    // may read it.
    m_strCurrentFolder = strFolder;
    Notify(SEARCH_FOLDER);
    for (const QFileInfo& entry : entries) {
        if (m_bStop)
            return;
        if (!MatchesMask(entry.fileName(), criteria.m_strMask))
            continue;
        const int nFlags = criteria.m_nFlags;
        bool bAccept = true;
        if ((nFlags & SEARCH_SIZE) &&
            (entry.size() < criteria.m_nMinSize || entry.size() > criteria.m_nMaxSize))
            bAccept = false;
        if (bAccept && (nFlags & SEARCH_LAST_WRITE) &&
            !InRange(entry.lastModified(), criteria.m_tLastWriteFrom, criteria.m_tLastWriteTo))
            bAccept = false;
        if (bAccept && (nFlags & SEARCH_CREATION)) {
            // Not every file system keeps a birth time; the time of the last status change stands in.
            const QDateTime created =
                entry.birthTime().isValid() ? entry.birthTime() : entry.metadataChangeTime();
            bAccept = InRange(created, criteria.m_tCreationFrom, criteria.m_tCreationTo);
        }
        if (bAccept && (nFlags & SEARCH_LAST_ACCESS) &&
            !InRange(entry.lastRead(), criteria.m_tLastAccessFrom, criteria.m_tLastAccessTo))
            bAccept = false;
        if (bAccept && (nFlags & SEARCH_CONTENT))
            bAccept = !entry.isDir() && FileContainsText(entry.filePath(), criteria.m_strText);
        if (bAccept) {
            m_Results << (entry.isDir() ? AppendSlash(strFolder + entry.fileName())
                                        : strFolder + entry.fileName());
            Notify(SEARCH_FILE_ACCEPTED);
        } else {
            Notify(SEARCH_FILE_REJECTED);
        }
    }
}

CPathParts CFolderSearch::GetFoundFile(int nIndex, bool bFolder) const {
    if (nIndex < 0 || nIndex >= m_Results.size())
        return CPathParts(QString());
    return CPathParts(m_Results.at(nIndex), bFolder, false);
}

bool CFolderSearch::FileContainsText(const QString& strPath, const QString& strText) {
    // An empty needle would be found in every file, so a content filter without text accepts
    // nothing.
    if (strText.isEmpty())
        return false;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Each byte of the file is one character; the text is compared in the same 8-bit form.
    const QByteArray needle = UpperAscii(strText.toUtf8());
    const qsizetype nLength = needle.size();
    // A read is never shorter than twice the needle: 3 bytes give blocks of 128, 65 bytes give
    // 130.
    const qsizetype nBlock = 2 * nLength > 129 ? 2 * nLength : 128;
    QByteArray carry;
    int nBlocks = 0;
    while (!m_bStop) {
        const QByteArray chunk = file.read(nBlock);
        // Covers the end of the file as well as a read error.
        if (chunk.isEmpty())
            return false;
        QByteArray block = carry + chunk;
        // Dropping zero bytes lets ASCII text stored as UTF-16 match too: "A", 0, "B", 0 becomes
        // "AB".
        block.replace('\0', QByteArray());
        block = UpperAscii(block);
        if (block.contains(needle))
            return true;
        // The next block begins with the end of this one, so a match across the border is found.
        carry = block.right(nLength);
        // With 128-byte blocks this is one callback per 1280 bytes, which lets the owner stop
        // inside a large file.
        if (++nBlocks % 10 == 0)
            Notify(SEARCH_CONTENT_RUNNING);
    }
    return false;
}
