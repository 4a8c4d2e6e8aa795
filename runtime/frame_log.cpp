/*
 * Keeps the latest log entries in a ring and turns them into readable lines only when they are
 * fetched. A writer takes the lock, lets Next pick and count the slot, and overwrites that slot's
 * fields; After takes the same lock and formats what it copies out. The running count serves as
 * entry number and place in the ring at once, so a reader can go on from its last number even
 * after older entries were overwritten.
 */
#include "frame_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

CFrameLog::CStored& CFrameLog::Next() {
    const auto nSlot = static_cast<std::size_t>(m_nCount % static_cast<std::int64_t>(m_nCapacity));
    // Until the ring is full, the slot number equals its size and one slot is added; after that
    // the oldest entry is overwritten. With a capacity of 3, entry 4 goes to slot 1.
    if (nSlot == m_Ring.size())
        m_Ring.emplace_back();
    ++m_nCount;
    CStored& stored = m_Ring[nSlot];
    stored.nTime = static_cast<std::int64_t>(std::time(nullptr));
    return stored;
}

void CFrameLog::Add(std::string strSource, std::string strMessage) {
    std::lock_guard<std::mutex> guard(m_Lock);
    CStored& stored = Next();
    stored.strSource = std::move(strSource);
    stored.strText = std::move(strMessage);
    // Set on every add, since a reused slot may still be marked as a frame.
    stored.bFrame = false;
}

void CFrameLog::AddFrame(std::string_view strSource, std::string_view strWhat, std::span<const std::uint8_t> bytes) {
    const std::size_t nKept = std::min(bytes.size(), kFrameLineOctets);
    std::lock_guard<std::mutex> guard(m_Lock);
    CStored& stored = Next();
    stored.strSource.assign(strSource);
    stored.strText.assign(strWhat);
    stored.strText.append(reinterpret_cast<const char*>(bytes.data()), nKept);
    stored.bFrame = true;
    stored.nWhat = strWhat.size();
    stored.nOctets = bytes.size();
}

void CFrameLog::Format(const CStored& stored, CFrameEntry& entry) {
    entry.strSource = stored.strSource;
    entry.nTime = stored.nTime;
    if (!stored.bFrame) {
        entry.strMessage = stored.strText;
        return;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    const std::string_view what(stored.strText.data(), stored.nWhat);
    const std::string_view octets(stored.strText.data() + stored.nWhat, stored.strText.size() - stored.nWhat);
    std::string& strLine = entry.strMessage;
    strLine.reserve(what.size() + 3 + octets.size() * 3 + 24);
    strLine += ' ';
    strLine += what;
    strLine += ": ";
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i > 0)
            strLine += ' ';
        const auto c = static_cast<unsigned char>(octets[i]);
        strLine += kDigits[c >> 4];
        strLine += kDigits[c & 15];
    }
    // A frame of 300 octets shows its first 256 and then " ... (300 octets)".
    if (octets.size() < stored.nOctets)
        strLine += " ... (" + std::to_string(stored.nOctets) + " octets)";
}

std::vector<CFrameEntry> CFrameLog::After(int nPosition) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<CFrameEntry> entries;
    if (nPosition < 0)
        return entries;
    // With 12 entries counted and a capacity of 10, nFirst is 2: a request from 0 starts at entry
    // 2, one from 12 or later gets nothing.
    const std::int64_t nFirst = std::max<std::int64_t>(0, m_nCount - static_cast<std::int64_t>(m_nCapacity));
    const std::int64_t nFrom = std::max<std::int64_t>(nPosition, nFirst);
    if (nFrom >= m_nCount)
        return entries;
    entries.resize(static_cast<std::size_t>(m_nCount - nFrom));
    for (std::int64_t n = nFrom; n < m_nCount; ++n)
        Format(m_Ring[static_cast<std::size_t>(n % static_cast<std::int64_t>(m_nCapacity))],
               entries[static_cast<std::size_t>(n - nFrom)]);
    return entries;
}

std::int64_t CFrameLog::Count() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nCount;
}

void CFrameLog::AddEvent(std::string strSource, std::string strMessage) {
    // Printed first, because the strings are moved away by the call to Add.
    std::fprintf(stderr, "%s: %s\n", strSource.c_str(), strMessage.c_str());
    Add(std::move(strSource), std::move(strMessage));
}
