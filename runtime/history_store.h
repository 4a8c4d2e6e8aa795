// The gateway's history store in the runtime: the tags that keep a history and their recorded
// values, in memory. Times are the gateway's wall-clock times counted as seconds since 1970-01-01
// 00:00:00 without any time-zone shift; the studio sends the times of its queries the same way (a local
// date and time taken as it is), so a query for 10:00 finds the values recorded at 10:00 on the
// gateway's clock whatever zone either side is in.
//
// A seed file fills the store (tab-separated UTF-8 lines; empty lines and lines starting with '#' are
// skipped):
//   tag    <item name> <data type> <unit> <description>
//   value  <item name> <YYYY-MM-DD hh:mm:ss> <value> <quality>
// A value line needs its tag line before it.
#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct CHistoryTagInfo {
    std::string strItemName, strDataType, strUnit, strDescription;
};

struct CHistorySample {
    int64_t nTime = 0; // wall-clock seconds since 1970
    std::string strValue, strQuality;
};

// One value as a query returns it.
struct CHistoryRow {
    std::string strItemName, strDataType, strValue, strQuality, strTimeStamp;
};

// "YYYY-MM-DD hh:mm:ss" of wall-clock seconds, and back (nullopt for any other text).
std::string FormatWallClock(int64_t nTime);
std::optional<int64_t> ParseWallClock(const std::string& strText);

class CHistoryStore {
public:
    // Adds a tag, or replaces the description of a tag of that name (its values stay).
    void AddTag(const CHistoryTagInfo& tag);
    // Records a value in time order (after the values of the same time); false for an unknown tag.
    bool AddSample(const std::string& strItemName, const CHistorySample& sample);
    // Reads a seed file into the store; false with the reason and the line number on the first bad line
    // (the lines before it stay read).
    bool LoadSeedFile(const QString& strPath, QString& strError);
    bool LoadSeedText(const std::string& strText, QString& strError);

    std::vector<CHistoryTagInfo> Tags() const;
    std::vector<CHistorySample> Samples(const std::string& strItemName) const;
    // The values of the tag from nStart to nEnd (both included), earliest first, at most nMax of them
    // (nMax 0 or less: all); with bBounds also the last value before nStart and the first after nEnd.
    // An unknown tag gives no values.
    std::vector<CHistoryRow> Query(const std::string& strItemName, int64_t nStart, int64_t nEnd, int nMax,
                                   bool bBounds) const;
    // Deletes the tag's values from nStart to nEnd; the number deleted, or -1 for an unknown tag.
    int Delete(const std::string& strItemName, int64_t nStart, int64_t nEnd);
    // Deletes all values of the tag (all tags when none is named); the names of the tags cleared (none
    // for an unknown tag). The tags keep their place in the browse list.
    std::vector<std::string> Clear(const std::optional<std::string>& itemName);

private:
    struct CTagHistory {
        CHistoryTagInfo info;
        std::vector<CHistorySample> samples; // in time order
    };
    CTagHistory* Find(const std::string& strItemName);
    const CTagHistory* Find(const std::string& strItemName) const;
    static CHistoryRow Row(const CTagHistory& tag, const CHistorySample& sample);

    mutable std::mutex m_Mutex;
    std::vector<CTagHistory> m_Tags; // in the order they were added
};
