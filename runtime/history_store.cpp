/*
 * Keeps a vector of samples for each tag, sorted by time, and answers range queries by binary
 * search in it. AddSample keeps that order, and Query relies on it. The methods that read or
 * change m_Tags hold m_Mutex throughout and return copies, while Find expects its caller to hold
 * the lock already. The seed loader takes no lock itself, because AddTag and AddSample lock for
 * each line and the mutex is not recursive.
 */
#include "history_store.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

std::string FormatWallClock(int64_t nTime) {
    // The wall-clock seconds broken down as they are: gmtime applies no zone.
    const std::time_t t = static_cast<std::time_t>(nTime);
    std::tm parts{};
    // Fails when the year does not fit the tm field; the text is then empty.
    if (!gmtime_r(&t, &parts))
        return {};
    // Six ints of at most 11 characters, five separators and the terminator need 72 bytes, so the
    // text is not cut off.
    char szText[80];
    std::snprintf(szText, sizeof szText, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return szText;
}

std::optional<int64_t> ParseWallClock(const std::string& strText) {
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
    // Catches trailing text: a complete time converts six fields, one followed by another
    // character seven, and a shorter text fewer than six.
    char cEnd = 0;
    if (std::sscanf(strText.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &nYear, &nMonth, &nDay, &nHour, &nMinute,
                    &nSecond, &cEnd) != 6)
        return std::nullopt;
    // Checked before timegm, which would accept hour 25 and carry it into the next day.
    if (nYear < 1970 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour > 23 || nMinute > 59 ||
        nSecond > 59 || nHour < 0 || nMinute < 0 || nSecond < 0)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = nYear - 1900;
    parts.tm_mon = nMonth - 1;
    parts.tm_mday = nDay;
    parts.tm_hour = nHour;
    parts.tm_min = nMinute;
    parts.tm_sec = nSecond;
    // timegm also writes the normalized date back into parts, which the check below needs:
    // 2026-02-30 becomes March 2, so day and month differ from those given.
    const int64_t nTime = timegm(&parts);
    // A day past the month's end (2026-02-30) comes back as another date.
    if (parts.tm_mday != nDay || parts.tm_mon != nMonth - 1)
        return std::nullopt;
    return nTime;
}

// Compares names exactly, one tag after another. The pointer holds only while the lock is held,
// since adding a tag can move the vector's elements.
CHistoryStore::CTagHistory* CHistoryStore::Find(const std::string& strItemName) {
    auto it = std::find_if(m_Tags.begin(), m_Tags.end(),
                           [&](const CTagHistory& tag) { return tag.info.strItemName == strItemName; });
    return it == m_Tags.end() ? nullptr : &*it;
}

const CHistoryStore::CTagHistory* CHistoryStore::Find(const std::string& strItemName) const {
    // The cast does no harm, as the other Find changes nothing; the result is const again.
    return const_cast<CHistoryStore*>(this)->Find(strItemName);
}

CHistoryRow CHistoryStore::Row(const CTagHistory& tag, const CHistorySample& sample) {
    return {tag.info.strItemName, tag.info.strDataType, sample.strValue, sample.strQuality,
            FormatWallClock(sample.nTime)};
}

void CHistoryStore::AddTag(const CHistoryTagInfo& tag) {
    std::lock_guard lock(m_Mutex);
    // Replacing in place keeps names unique, so the first match in Find is the only one, and keeps
    // the tag's position in the list.
    if (CTagHistory* pTag = Find(tag.strItemName))
        pTag->info = tag;
    else
        m_Tags.push_back({tag, {}});
}

bool CHistoryStore::AddSample(const std::string& strItemName, const CHistorySample& sample) {
    std::lock_guard lock(m_Mutex);
    CTagHistory* pTag = Find(strItemName);
    if (!pTag)
        return false;
    // Finds the first later sample: with samples at 10, 20 and 30, a new one at 20 goes in just
    // before 30, after the existing 20.
    auto at = std::upper_bound(pTag->samples.begin(), pTag->samples.end(), sample.nTime,
                               [](int64_t nTime, const CHistorySample& s) { return nTime < s.nTime; });
    pTag->samples.insert(at, sample);
    return true;
}

bool CHistoryStore::LoadSeedFile(const QString& strPath, QString& strError) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        strError = QStringLiteral("cannot read %1: %2").arg(strPath, file.errorString());
        return false;
    }
    return LoadSeedText(file.readAll().toStdString(), strError);
}

bool CHistoryStore::LoadSeedText(const std::string& strText, QString& strError) {
    std::istringstream lines(strText);
    std::string strLine;
    int nLine = 0;
    while (std::getline(lines, strLine)) {
        // Skipped lines count too, so the number in an error is the line's number in the file.
        ++nLine;
        // getline leaves the carriage return of a CRLF ending, which would become part of the last
        // field.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (strLine.empty() || strLine.front() == '#')
            continue;
        std::vector<std::string> fields;
        std::size_t nFrom = 0;
        for (;;) {
            const std::size_t nTab = strLine.find('\t', nFrom);
            // Empty fields are kept, so a tag line without unit and description still has five
            // fields if its tabs are there. After the last tab, npos takes the rest of the line.
            fields.push_back(strLine.substr(nFrom, nTab == std::string::npos ? nTab : nTab - nFrom));
            if (nTab == std::string::npos)
                break;
            nFrom = nTab + 1;
        }
        auto fail = [&](const char* pszReason) {
            strError = QStringLiteral("line %1: %2").arg(nLine).arg(QLatin1String(pszReason));
            return false;
        };
        if (fields[0] == "tag") {
            if (fields.size() != 5 || fields[1].empty())
                return fail("a tag line has an item name, a data type, a unit and a description");
            AddTag({fields[1], fields[2], fields[3], fields[4]});
        } else if (fields[0] == "value") {
            if (fields.size() != 5)
                return fail("a value line has an item name, a time, a value and a quality");
            const auto nTime = ParseWallClock(fields[2]);
            if (!nTime)
                return fail("the time is not YYYY-MM-DD hh:mm:ss");
            // Each line takes effect at once, so other threads can see a partly loaded seed.
            if (!AddSample(fields[1], {*nTime, fields[3], fields[4]}))
                return fail("the value's tag has no tag line before it");
        } else {
            return fail("a line starts with tag or value");
        }
    }
    return true;
}

std::vector<CHistoryTagInfo> CHistoryStore::Tags() const {
    std::lock_guard lock(m_Mutex);
    std::vector<CHistoryTagInfo> tags;
    tags.reserve(m_Tags.size());
    for (const CTagHistory& tag : m_Tags)
        tags.push_back(tag.info);
    return tags;
}

std::vector<CHistorySample> CHistoryStore::Samples(const std::string& strItemName) const {
    std::lock_guard lock(m_Mutex);
    const CTagHistory* pTag = Find(strItemName);
    return pTag ? pTag->samples : std::vector<CHistorySample>();
}

std::vector<CHistoryRow> CHistoryStore::Query(const std::string& strItemName, int64_t nStart, int64_t nEnd,
                                              int nMax, bool bBounds) const {
    std::lock_guard lock(m_Mutex);
    std::vector<CHistoryRow> rows;
    const CTagHistory* pTag = Find(strItemName);
    if (!pTag)
        return rows;
    const auto& samples = pTag->samples;
    // The range runs from first up to, but not including, last. With samples at 10, 20, 30 and 40,
    // a query from 15 to 30 puts first at 20 and last at 40: it returns 20 and 30, and with bounds
    // 10 and 40 as well.
    const auto first =
        std::lower_bound(samples.begin(), samples.end(), nStart,
                         [](const CHistorySample& s, int64_t nTime) { return s.nTime < nTime; });
    const auto last =
        std::upper_bound(samples.begin(), samples.end(), nEnd,
                         [](int64_t nTime, const CHistorySample& s) { return nTime < s.nTime; });
    if (bBounds && first != samples.begin())
        rows.push_back(Row(*pTag, *std::prev(first)));
    int nTaken = 0;
    // Compared with < because a start after the end can put first behind last, and != would then
    // run past the vector. The bounds do not count towards nMax: in the example above, nMax 1 with
    // bounds gives 10, 20 and 40.
    for (auto it = first; it < last && (nMax <= 0 || nTaken < nMax); ++it, ++nTaken)
        rows.push_back(Row(*pTag, *it));
    if (bBounds && last != samples.end() && last >= first)
        rows.push_back(Row(*pTag, *last));
    return rows;
}

int CHistoryStore::Delete(const std::string& strItemName, int64_t nStart, int64_t nEnd) {
    std::lock_guard lock(m_Mutex);
    CTagHistory* pTag = Find(strItemName);
    if (!pTag)
        return -1;
    const auto nBefore = pTag->samples.size();
    // A start after the end matches nothing and gives 0, which differs from the -1 of an unknown
    // tag.
    std::erase_if(pTag->samples,
                  [&](const CHistorySample& s) { return s.nTime >= nStart && s.nTime <= nEnd; });
    return static_cast<int>(nBefore - pTag->samples.size());
}

std::vector<std::string> CHistoryStore::Clear(const std::optional<std::string>& itemName) {
    std::lock_guard lock(m_Mutex);
    std::vector<std::string> cleared;
    for (CTagHistory& tag : m_Tags) {
        if (itemName && tag.info.strItemName != *itemName)
            continue;
        // Only the samples go; the entry stays, so new values can still be recorded for the tag.
        tag.samples.clear();
        cleared.push_back(tag.info.strItemName);
    }
    return cleared;
}
