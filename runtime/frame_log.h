// The runtime's frame log: what happened (writes from the web service and from BACnet clients, start
// and stop, the field's frames), numbered from 0 since the start. The studio fetches the entries behind
// the number it has already received.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CFrameEntry {
    std::string strSource; // "WEB RX", "BACnet RX", "Information", "Error" ...
    std::string strMessage;
    std::int64_t nTime = 0; // seconds since 1970
};

class CFrameLog {
public:
    // A frame line shows at most this many octets (every Modbus RTU frame whole); a longer frame (a BACnet
    // answer of up to 1476 octets) ends with its length.
    static constexpr std::size_t kFrameLineOctets = 256;

    // Keeps at most nCapacity entries (at least one); older ones are dropped, their numbers stay used.
    explicit CFrameLog(std::size_t nCapacity = 10000) : m_nCapacity(nCapacity ? nCapacity : 1) {}

    // Appends an entry stamped with the current time.
    void Add(std::string strSource, std::string strMessage);
    // Appends a frame on the field: source strSource ("<channel> TX" or "<channel> RX"), message
    // " <what>: <the octets in hex>". Only the octets are kept; the text is made when the entry is
    // fetched, so that a poll loop does not format lines nobody may read.
    void AddFrame(std::string_view strSource, std::string_view strWhat, std::span<const std::uint8_t> bytes);
    // Appends an event (a port lost, a device offline, a script error) and writes it to standard error
    // as well ("<source>: <message>"), so that a service's journal shows it. Callers log an event once
    // per change, not at every try.
    void AddEvent(std::string strSource, std::string strMessage);
    // The entries numbered nPosition and later that are still kept (none for a negative position).
    std::vector<CFrameEntry> After(int nPosition) const;
    // The number the next entry gets.
    std::int64_t Count() const;

private:
    // An entry as kept: a text, or a frame's name followed by its first octets (nOctets in all).
    struct CStored {
        std::string strSource;
        std::string strText;
        std::int64_t nTime = 0;
        bool bFrame = false;
        std::size_t nWhat = 0;   // a frame: the length of its name at the start of strText
        std::size_t nOctets = 0; // a frame: its whole length on the line
    };
    CStored& Next(); // the slot of the next entry (the oldest one's once full); under m_Lock
    static void Format(const CStored& stored, CFrameEntry& entry);

    mutable std::mutex m_Lock;
    // A ring: entry n is at n % m_nCapacity. Its slots keep their strings' room from entry to entry, so
    // that a full log adds a line without allocating.
    std::vector<CStored> m_Ring;
    std::int64_t m_nCount = 0;
    std::size_t m_nCapacity;
};
