#include "frame_log.h"

#include <cstdio>
#include <ctime>

void CFrameLog::Add(std::string strSource, std::string strMessage) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Entries.push_back(
        {std::move(strSource), std::move(strMessage), static_cast<std::int64_t>(std::time(nullptr))});
    while (m_Entries.size() > m_nCapacity) {
        m_Entries.pop_front();
        ++m_nFirst;
    }
}

std::vector<CFrameEntry> CFrameLog::After(int nPosition) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<CFrameEntry> entries;
    if (nPosition < 0)
        return entries;
    const std::int64_t nFrom = std::max<std::int64_t>(nPosition, m_nFirst) - m_nFirst;
    for (auto i = static_cast<std::size_t>(nFrom); i < m_Entries.size(); ++i)
        entries.push_back(m_Entries[i]);
    return entries;
}

std::int64_t CFrameLog::Count() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nFirst + static_cast<std::int64_t>(m_Entries.size());
}

void CFrameLog::AddEvent(std::string strSource, std::string strMessage) {
    std::fprintf(stderr, "%s: %s\n", strSource.c_str(), strMessage.c_str());
    Add(std::move(strSource), std::move(strMessage));
}
