/*
 * Keeps the runtime's tags in one list with two indexes, by item name and by BACnet object, and
 * tells a recorder and an observer about changes. Load builds the list from the project; Write and
 * ApplyFieldValues change values in it. m_Lock guards the list, the indexes and the two callbacks.
 * m_PublishLock is taken before m_Lock and held until the observer returns, so changes are
 * published in the order they were made. The observer runs without m_Lock and may read the store,
 * but a call from it to a method that publishes would block on itself.
 */
#include "tag_store.h"

#include "doc.h"
#include "node.h"
#include "tag.h"

#include <QString>

#include <ctime>

namespace {

constexpr int kDataTypeString = 8;
constexpr int kDataTypeTime = 9;

std::string Utf8(const QString& strText) {
    return strText.toStdString();
}

// bVariable: internal variables are addressed by their name alone. strPlugin: a device tag's driver.
CRuntimeTag FromTag(const CTag& tag, std::int64_t nNow, bool bVariable = false, const std::string& strPlugin = {}) {
    CRuntimeTag entry;
    entry.strItemName = Utf8(bVariable ? tag.m_strName : tag.GetItemName());
    entry.strName = Utf8(tag.m_strName);
    entry.strDescription = Utf8(tag.m_strDescription);
    // Stored in canonical form because ItemOfObject converts the type it is asked for in the same
    // way; otherwise the two would not match.
    entry.nBacnetType = CanonicalObjectType(tag.m_nBacnetType);
    entry.nInstance = tag.m_nBacnetAddr;
    entry.nDataType = tag.m_nDataType;
    entry.nUnits = tag.m_nUnits;
    entry.strActiveText = Utf8(tag.m_strActiveText);
    entry.strInactiveText = Utf8(tag.m_strInactiveText);
    // value, text, value, text ...: the texts in order are the states 1, 2, ...
    for (qsizetype i = 1; i < tag.m_StateTexts.size(); i += 2)
        entry.stateTexts.push_back(Utf8(tag.m_StateTexts.at(i)));
    entry.bWritable = tag.m_bWritable != 0;
    // Multi-state values count from 1, and NormaliseValue refuses 0 for them.
    entry.strValue = IsMultiStateType(entry.nBacnetType) ? "1" : "0";
    entry.strPlugin = strPlugin;
    // A device's tag has no value before it is read: the placeholder is not shown as Good.
    entry.bHasValue = strPlugin.empty();
    entry.nQuality = entry.bHasValue ? QUALITY_GOOD : QUALITY_UNCERTAIN;
    entry.nTime = nNow;
    return entry;
}

} // namespace

void CRuntimeTagStore::Load(const CDoc& doc) {
    const std::int64_t nNow = std::time(nullptr);
    std::vector<CRuntimeTag> tags;
    std::vector<CRuntimeTag> statusTags;
    for (CNode* pDriver : doc.m_Drivers) {
        std::string strPlugin = Utf8(static_cast<CDriver*>(pDriver)->m_strPluginName);
        // An empty name would make FromTag treat the tag as one that has a value from the start,
        // and PluginOf would deny that it belongs to a device.
        if (strPlugin.empty())
            strPlugin = "?"; // still a device tag
        for (CNode* pChannel : pDriver->m_Children) {
            for (CNode* pNode : pChannel->m_Children) {
                auto* pDevice = static_cast<CDevice*>(pNode);
                for (const CTag* pTag : pDevice->m_Tags)
                    tags.push_back(FromTag(*pTag, nNow, false, strPlugin));
                for (qsizetype i = 0; i < pDevice->m_Children.size(); ++i)
                    for (const CTag* pTag : pDevice->GetGroup(i)->m_Tags)
                        tags.push_back(FromTag(*pTag, nNow, false, strPlugin));
                // Converted without a plugin name, so a status tag starts with a value and good
                // quality. They are collected apart to come after the device tags.
                if (const CTag* pStatus = pDevice->GetStatusTag())
                    statusTags.push_back(FromTag(*pStatus, nNow));
            }
        }
    }
    for (CRuntimeTag& status : statusTags)
        tags.push_back(std::move(status));
    for (const CTag* pTag : doc.m_VarDevice.m_Tags)
        tags.push_back(FromTag(*pTag, nNow, true));

    // The new list is built before the lock is taken, so readers wait only for the exchange.
    std::lock_guard<std::mutex> guard(m_Lock);
    for (CRuntimeTag& tag : tags) {
        // Tags that keep their item name keep value, quality and time. This must happen before the
        // list is replaced, as m_ByName still points into the old one.
        auto it = m_ByName.find(tag.strItemName);
        if (it == m_ByName.end())
            continue;
        const CRuntimeTag& old = m_Tags[it->second];
        tag.strValue = old.strValue;
        tag.nQuality = old.nQuality;
        tag.nTime = old.nTime;
        tag.bHasValue = old.bHasValue;
    }
    // Positions change here, so an index obtained from IndexOf before a Load has to be looked up
    // again.
    m_Tags = std::move(tags);
    m_ByName.clear();
    m_ByObject.clear();
    for (std::size_t i = 0; i < m_Tags.size(); ++i) {
        // emplace does not overwrite, so of two tags with the same name or object the first one
        // wins: device tags before status tags, and these before variables.
        m_ByName.emplace(m_Tags[i].strItemName, i);
        m_ByObject.emplace(std::make_pair(m_Tags[i].nBacnetType, m_Tags[i].nInstance), i);
    }
}

std::size_t CRuntimeTagStore::Count() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Tags.size();
}

std::vector<CRuntimeTag> CRuntimeTagStore::Tags() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Tags;
}

bool CRuntimeTagStore::Read(const std::string& strItemName, CTagReading& reading) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_ByName.find(strItemName);
    if (it == m_ByName.end())
        return false;
    const CRuntimeTag& tag = m_Tags[it->second];
    reading.strValue = tag.strValue;
    reading.nQuality = tag.nQuality;
    reading.nTime = tag.nTime;
    reading.nDataType = tag.nDataType;
    reading.bHasValue = tag.bHasValue;
    return true;
}

bool CRuntimeTagStore::PluginOf(const std::string& strItemName, std::string& strPlugin) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_ByName.find(strItemName);
    // False for an unknown tag as well as for one without a driver; strPlugin is then left as it
    // was.
    if (it == m_ByName.end() || m_Tags[it->second].strPlugin.empty())
        return false;
    strPlugin = m_Tags[it->second].strPlugin;
    return true;
}

bool CRuntimeTagStore::ItemOfObject(int nBacnetType, int nInstance, std::string& strItemName) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_ByObject.find({CanonicalObjectType(nBacnetType), nInstance});
    if (it == m_ByObject.end())
        return false;
    strItemName = m_Tags[it->second].strItemName;
    return true;
}

bool CRuntimeTagStore::NormaliseValue(int nBacnetType, int nDataType, const std::string& strValue,
                                      std::string& strStored) {
    // Tested before the BACnet type, so texts and times are kept unchanged, blanks included,
    // whatever object they are mapped to.
    if (nDataType == kDataTypeString || nDataType == kDataTypeTime) {
        strStored = strValue;
        return true;
    }
    const QString strText = QString::fromStdString(strValue).trimmed();
    bool bOk = false;
    if (IsBinaryType(nBacnetType)) {
        if (strText.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            strStored = "1";
            return true;
        }
        if (strText.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            strStored = "0";
            return true;
        }
        // Any number other than zero counts as on: "0.5" is stored as "1", "0.0" as "0".
        const double d = strText.toDouble(&bOk);
        if (!bOk)
            return false;
        strStored = d != 0.0 ? "1" : "0";
        return true;
    }
    if (IsMultiStateType(nBacnetType)) {
        // Takes whole numbers from 1 up and stores them in plain form: "007" becomes "7", while
        // "-1" and "2.5" are refused. The upper end is not compared with the tag's number of
        // states.
        const uint n = strText.toUInt(&bOk);
        if (!bOk || n == 0)
            return false;
        strStored = std::to_string(n);
        return true;
    }
    strText.toDouble(&bOk);
    if (!bOk)
        return false;
    // Keeps the text as it was written apart from outer blanks, so " 1.50 " is stored as "1.50".
    strStored = strText.toStdString();
    return true;
}

// Returns an empty text on success, otherwise a result code. The value is checked before the tag
// is touched, so a refused write changes nothing.
std::string CRuntimeTagStore::Write(const std::string& strItemName, const std::string& strValue,
                                     EPublish publish) {
    std::lock_guard<std::mutex> order(m_PublishLock);
    CRuntimeTag changed;
    Observer observer;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        auto it = m_ByName.find(strItemName);
        if (it == m_ByName.end())
            return kUnknownItemResult;
        CRuntimeTag& tag = m_Tags[it->second];
        std::string strStored;
        if (!NormaliseValue(tag.nBacnetType, tag.nDataType, strValue, strStored))
            return kBadTypeResult;
        tag.strValue = std::move(strStored);
        tag.bHasValue = true;
        tag.nQuality = QUALITY_GOOD;
        tag.nTime = std::time(nullptr);
        // Runs under m_Lock, so the recorder must not call back into the store.
        if (m_Recorder)
            m_Recorder(tag);
        // Leaves out only the observer; the change is stored and recorded all the same.
        if (publish == EPublish::No)
            return {};
        // The observer gets a copy, since the list may be replaced once m_Lock is released.
        changed = tag;
        observer = m_Observer;
    }
    if (observer)
        observer(changed);
    return {};
}

std::optional<std::size_t> CRuntimeTagStore::IndexOf(const std::string& strItemName) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_ByName.find(strItemName);
    if (it == m_ByName.end())
        return std::nullopt;
    return it->second;
}

void CRuntimeTagStore::ApplyFieldValues(std::span<const CFieldUpdate> updates) {
    std::lock_guard<std::mutex> order(m_PublishLock);
    std::vector<CRuntimeTag> changed;
    Observer observer;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        observer = m_Observer;
        for (const CFieldUpdate& update : updates) {
            // An index from before a Load may lie past the end of a shorter list.
            if (update.nIndex >= m_Tags.size())
                continue;
            CRuntimeTag& tag = m_Tags[update.nIndex];
            const bool bValueChanged = update.bHasValue && update.strValue != tag.strValue;
            // A reading that changes neither value nor quality is dropped, and the tag's time
            // stays that of the last change taken over.
            if (!bValueChanged && update.nQuality == tag.nQuality)
                continue;
            // An update without a value, such as a failed reading, changes only the quality; the
            // last value and its time remain.
            if (update.bHasValue) {
                tag.strValue = update.strValue;
                tag.nTime = update.nTime;
                tag.bHasValue = true;
            }
            tag.nQuality = update.nQuality;
            // A tag that has not been read yet holds a placeholder, which must not get into the
            // history.
            if (m_Recorder && tag.bHasValue)
                m_Recorder(tag);
            if (observer)
                changed.push_back(tag);
        }
    }
    // Without an observer the list is empty, so the empty function is not called.
    for (const CRuntimeTag& tag : changed)
        observer(tag);
}

// Sends the present state to the observer again, with no change to the tag and no history record.
void CRuntimeTagStore::Republish(const std::string& strItemName) {
    std::lock_guard<std::mutex> order(m_PublishLock);
    CRuntimeTag tag;
    Observer observer;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        auto it = m_ByName.find(strItemName);
        if (it == m_ByName.end())
            return;
        tag = m_Tags[it->second];
        observer = m_Observer;
    }
    if (observer)
        observer(tag);
}

// A publication already under way uses its own copy, so the former observer can still be called
// after this returns.
void CRuntimeTagStore::SetWriteObserver(Observer observer) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Observer = std::move(observer);
}

// The recorder is called under the same lock, so the former one is no longer in use when this
// returns.
void CRuntimeTagStore::SetHistoryRecorder(Observer recorder) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Recorder = std::move(recorder);
}
