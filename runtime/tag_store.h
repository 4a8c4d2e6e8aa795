// The runtime's tags: every tag of the loaded project (device and group tags, the devices' status tags
// and the internal variables) by item name, with its value, quality and time. The field engine puts the
// values it reads here; writes land here through the write path (write_path.h) once they are done. A
// change is handed on to the BACnet objects through the observer and to the history through the
// recorder, one change after another in the order the store took them (two writers of one tag leave
// its object at the store's value).
//
// A device's tag has no value until it is read or written: it is Uncertain (with the value 0 or 1 as a
// placeholder), and the recorder hears of it only from its first value on. Internal variables and the
// devices' status tags start with their project value, Good.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CDoc;

struct CRuntimeTag {
    std::string strItemName;
    std::string strName;
    std::string strDescription;
    int nBacnetType = 0; // 0..5, 13, 14, 19
    int nInstance = 0;
    int nDataType = 1;
    int nUnits = 95;
    std::string strActiveText;
    std::string strInactiveText;
    std::vector<std::string> stateTexts; // state 1, 2, ...
    bool bWritable = false;
    std::string strPlugin; // a device tag: its driver's plug-in name; empty for the others
    // Live value
    bool bHasValue = true;  // false for a device tag not read or written yet
    std::string strValue;
    int nQuality = 14;      // good
    std::int64_t nTime = 0; // seconds since 1970
};

// A value the field engine read (or wrote) for the tag at nIndex. Without bHasValue only the quality
// changes: a tag whose device does not answer keeps its last value and time, shown as not current by
// its quality.
struct CFieldUpdate {
    std::size_t nIndex = 0;
    bool bHasValue = true;
    std::string strValue;
    int nQuality = 14;
    std::int64_t nTime = 0;
};

struct CTagReading {
    std::string strValue;
    int nQuality = 0;
    std::int64_t nTime = 0;
    int nDataType = 0;
    bool bHasValue = true;
};

// The result codes of a refused write, as the web service reports them.
inline constexpr const char* kUnknownItemResult = "E_UNKNOWNITEMNAME";
inline constexpr const char* kBadTypeResult = "E_BADTYPE";

class CRuntimeTagStore {
public:
    // Takes every tag of the project: device tags, group tags, status tags, then internal variables.
    // Each starts with the value 0 (state 1 for multi-state objects) and the load time, Good for the
    // status tags and internal variables, Uncertain without a value for the device tags; a tag of the
    // same item name that the store held already keeps its value, quality and time (a project taken
    // over while running).
    void Load(const CDoc& doc);
    std::size_t Count() const;
    // A copy of the tags as loaded (values as they are now).
    std::vector<CRuntimeTag> Tags() const;

    bool Read(const std::string& strItemName, CTagReading& reading) const;
    // Stores a written value. Empty result when written; otherwise the error result code (unknown
    // item, or a text that is no value of the tag's object type). The stored text is the value as the
    // tag keeps it (binary values as 0 or 1). EPublish::No leaves the BACnet object alone (the value
    // came from it).
    enum class EPublish { Yes, No };
    std::string Write(const std::string& strItemName, const std::string& strValue,
                      EPublish publish = EPublish::Yes);
    // The item name of the tag mapped to a BACnet object; false when none is.
    bool ItemOfObject(int nBacnetType, int nInstance, std::string& strItemName) const;
    // The driver plug-in of a device tag; false for another tag or an unknown item.
    bool PluginOf(const std::string& strItemName, std::string& strPlugin) const;
    // The position of a tag (for ApplyFieldValues); empty for an unknown item.
    std::optional<std::size_t> IndexOf(const std::string& strItemName) const;
    // Stores values read from the field in one go; the tags whose value or quality changed are recorded
    // and published.
    void ApplyFieldValues(std::span<const CFieldUpdate> updates);
    // Hands the tag's value as it is to the observer again (a BACnet write the field refused: the
    // object shows the field's value again).
    void Republish(const std::string& strItemName);

    // Called, outside the store's lock but one change at a time in the store's order, after a write or
    // a field value changed a tag (not for a value that came from the tag's BACnet object). It must not
    // write to the store.
    using Observer = std::function<void(const CRuntimeTag& tag)>;
    void SetWriteObserver(Observer observer);
    // Called, under the store's lock, with every value written and every field value or quality that
    // changed, from the tag's first value on; it must not call back into the store.
    void SetHistoryRecorder(Observer recorder);

    // The value text a BACnet present value gives for the object type, and the other way round
    // (false when the text is no value of that type).
    static bool NormaliseValue(int nBacnetType, int nDataType, const std::string& strValue,
                               std::string& strStored);

private:
    std::mutex m_PublishLock; // taken before m_Lock: a change and its publication, one at a time
    mutable std::mutex m_Lock;
    std::vector<CRuntimeTag> m_Tags;
    std::unordered_map<std::string, std::size_t> m_ByName;
    std::map<std::pair<int, int>, std::size_t> m_ByObject;
    Observer m_Observer; // under m_Lock (called with a copy, outside it)
    Observer m_Recorder; // under m_Lock
};
