// Listing the entries of a folder that match a mask, optionally through all its subfolders and
// filtered by size, times and content, with progress reported to a callback.
#pragma once

#include "path_parts.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

// Filter flags of a search.
enum : int {
    SEARCH_SIZE = 0x01,
    SEARCH_LAST_WRITE = 0x02,
    SEARCH_CREATION = 0x04,
    SEARCH_LAST_ACCESS = 0x08,
    SEARCH_CONTENT = 0x20,
};

// Callback codes.
enum : int {
    SEARCH_FILE_ACCEPTED = 0,
    SEARCH_FILE_REJECTED = 1,
    SEARCH_FOLDER = 2,
    SEARCH_CONTENT_RUNNING = 3,
};

struct CSearchCriteria {
    CSearchCriteria() { Reset(); }
    // Empty folder, mask "*.*", no text, not recursive, no filters, sizes 0, every time now.
    void Reset();

    QString m_strFolder;
    QString m_strMask;
    QString m_strText;
    int m_bRecursive = 0;
    int m_nFlags = 0;
    std::int64_t m_nMinSize = 0;
    std::int64_t m_nMaxSize = 0;
    // Seconds since 1970; both ends of each range belong to it.
    std::int64_t m_tCreationFrom = 0, m_tCreationTo = 0;
    std::int64_t m_tLastWriteFrom = 0, m_tLastWriteTo = 0;
    std::int64_t m_tLastAccessFrom = 0, m_tLastAccessTo = 0;
};

class CFolderSearch {
public:
    using Callback = std::function<void(CFolderSearch& search, int nCode, int nUserData)>;

    // Appends to the results; gives their number. A folder's entries are taken in name order; with
    // recursion the subfolders are searched (depth first) before the folder's own entries. A folder
    // that matches the mask is returned with a trailing "/".
    int FindFiles(const QString& strFolder, const QString& strMask, bool bRecursive);
    int Search(const CSearchCriteria& criteria);
    // The result at the index, or the parts of the empty text.
    CPathParts GetFoundFile(int nIndex, bool bFolder = false) const;
    // True when the file holds the text, compared without regard to letter case (ASCII); zero bytes in
    // the file are skipped.
    bool FileContainsText(const QString& strPath, const QString& strText);

    QStringList m_Results;
    std::atomic<int> m_bStop{0}; // set by the owner, for example from the callback, to end the search
    Callback m_Callback;
    int m_nUserData = 0;
    QString m_strCurrentFolder;

private:
    void Notify(int nCode);
    void SearchFolder(const CSearchCriteria& criteria);
};
