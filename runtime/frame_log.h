// The runtime's frame log: what happened (writes from the web service and from BACnet clients, start
// and stop), numbered from 0 since the start. The studio fetches the entries behind the number it has
// already received.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct CFrameEntry {
    std::string strSource; // "WEB RX", "BACnet RX", "Information", "Error" ...
    std::string strMessage;
    std::int64_t nTime = 0; // seconds since 1970
};

class CFrameLog {
public:
    // Keeps at most nCapacity entries; older ones are dropped, their numbers stay used.
    explicit CFrameLog(std::size_t nCapacity = 10000) : m_nCapacity(nCapacity) {}

    // Appends an entry stamped with the current time.
    void Add(std::string strSource, std::string strMessage);
    // Appends an event (a port lost, a device offline, a script error) and writes it to standard error
    // as well ("<source>: <message>"), so that a service's journal shows it. Callers log an event once
    // per change, not at every try.
    void AddEvent(std::string strSource, std::string strMessage);
    // The entries numbered nPosition and later that are still kept (none for a negative position).
    std::vector<CFrameEntry> After(int nPosition) const;
    // The number the next entry gets.
    std::int64_t Count() const;

private:
    mutable std::mutex m_Lock;
    std::deque<CFrameEntry> m_Entries;
    std::int64_t m_nFirst = 0; // number of m_Entries.front()
    std::size_t m_nCapacity;
};
