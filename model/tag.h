// A tag: one data point of a device, its BACnet mapping and scaling, and its live value.
#pragma once

#include "xml_io.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class CGroup;
class CTagTextCache;

// BACnet object-type codes of a tag (6, 7 and 8 are other codes of the three multi-state types).
enum : int {
    BACNET_AI = 0,
    BACNET_AO = 1,
    BACNET_AV = 2,
    BACNET_BI = 3,
    BACNET_BO = 4,
    BACNET_BV = 5,
    BACNET_MSI_ALIAS = 6,
    BACNET_MSO_ALIAS = 7,
    BACNET_MSV_ALIAS = 8,
    BACNET_MSI = 13,
    BACNET_MSO = 14,
    BACNET_MSV = 19,
};

// Slots per object type in the instance registry, and the object types it keeps, in project order.
inline constexpr int BACNET_INSTANCE_COUNT = 1024;
inline constexpr int BACNET_REGISTRY_TYPES[] = {BACNET_AI, BACNET_AO,  BACNET_AV,  BACNET_BI, BACNET_BO,
                                                BACNET_BV, BACNET_MSI, BACNET_MSO, BACNET_MSV};

// Positions in the OPC XML-DA quality enumeration that the studio tells apart.
enum : quint16 { QUALITY_BAD = 0, QUALITY_UNCERTAIN = 9, QUALITY_GOOD = 14 };

// The main code of an object type: 6, 7 and 8 become 13, 14 and 19, the codes the BACnet library reports
// and the instance registry files them under.
int CanonicalObjectType(int nBacnetType);
// The short name of an object type ("AI" ... "MSV"), empty for a code that has none.
QString ObjectTypeShortName(int nBacnetType);
bool IsAnalogType(int nBacnetType);
bool IsBinaryType(int nBacnetType);
bool IsMultiStateType(int nBacnetType);
// Whether the code is one of the object types above.
bool IsKnownObjectType(int nBacnetType);

// Sizes the registry's nine tables to 1024 free slots each (the studio does this once at start-up).
void InitInstanceRegistry();

// The number of tags destroyed so far in the process. A thread other than the main thread that keeps
// tag pointers taken at one moment may use them, under the model lock, only while this count is what it
// was at that moment (every tag is destroyed under the model lock).
quint64 TagDestructionCount();

struct CTagScaling {
    double m_dBias = 0.0;
    double m_dMinEngRange = 0.0;
    double m_dMaxEngRange = 1000.0;
    double m_dMinRawRange = 0.0;
    double m_dMaxRawRange = 10.0;

    // Reads the Conversion child of a Tag element; absent values read as 0, and so do values that are
    // not finite (logged with where()).
    void LoadXml(const pugi::xml_node& tag, const std::function<QString()>& where = {});
    void SaveXml(pugi::xml_node tag) const;
    bool operator==(const CTagScaling&) const = default;
};

class CTag {
public:
    CTag();
    // Frees the tag's registry slot when the slot still holds this tag.
    ~CTag();
    CTag(const CTag&) = delete;
    CTag& operator=(const CTag&) = delete;

    QString m_strName;
    int m_nRegisterID = 0;
    QString m_strRegisterName;
    QString m_strAddress;
    int m_bEnableSubAddr = 0;
    quint16 m_nSubAddress = 0;
    int m_nBacnetType = BACNET_AI;
    int m_nBacnetAddr = 0;
    QString m_strDescription;
    int m_bEnableScaling = 0;
    CTagScaling m_Scaling;
    int m_nSaveToHistory = 0;
    quint16 m_nUnits = 95;
    int m_bDigital = 0;
    int m_bWritable = 0;
    int m_nDataType = 1;
    CGroup* m_pOwner = nullptr;
    QStringList m_StateTexts; // value, text, value, text, ...
    QString m_strActiveText = QStringLiteral("On");
    QString m_strInactiveText = QStringLiteral("Off");

    // Live value, guarded by the tag's own lock.
    void InvalidateValue(bool bSkip = false);
    void SetValue(const QString& strValue, quint16 nQuality, const QString& strTimestamp);
    QString GetValueText() const;
    QString GetRawValue() const;
    quint16 GetQuality() const;
    QString GetQualityText() const;  // "Good", "Bad" or "Uncertain", as the file formats and the runtime name it
    QString GetTimestamp() const;
    quint32 GetUpdateCount() const;

    QString GetRegisterName() const;
    QString GetAddressText() const;
    QString GetInstanceText() const;
    // These leave the text unchanged when the code has no name.
    void GetDataTypeName(QString& strName) const;
    void GetObjectTypeName(QString& strName) const;
    // The position (from 1) of the first value/text pair whose value equals nValue, and its text; -1 when
    // none matches.
    int GetStateText(int nValue, QString& strText) const;

    // The tag's address on the web service and in messages: its name for status tags, else the owner's
    // dotted path followed by the name.
    QString GetItemName() const;

    // Registers the tag in the slot of its type and instance: 1 when the slot is the tag's, 0 (logged)
    // when another tag holds it.
    int LinkBACnetObject();
    // Gives the tag the first free instance of its type from its own instance upward (wrapping to 0) and
    // registers it; a move and a full type are logged. The tag's previous slot is freed first.
    void AssignInstance();
    // Registers the tag at its own instance when that slot is free (or already the tag's); otherwise
    // falls back to AssignInstance, so that no other tag loses its slot.
    void ClaimInstance();
    // Frees the tag's slot when it still holds this tag.
    void ReleaseInstance();
    bool IsRegistered() const { return m_nLinkedType >= 0; }

    // The number that the address starts with (0 when none), as sorted lists compare it.
    quint64 SortAddress() const;

    // Project file. A cache shared by the tags read in a row lets equal texts of consecutive tags share
    // their storage.
    void LoadXml(const pugi::xml_node& tag, CTagTextCache* pCache = nullptr);
    void SaveXml(pugi::xml_node tags, CXmlIds& ids);
    // The same with the owner's dotted path given (the owner writes many tags with one path).
    void SaveXml(pugi::xml_node tags, CXmlIds& ids, const QString& strOwnerPath);
    void SaveVariableXml(pugi::xml_node vars, CXmlIds& ids);

private:
    void WriteXml(pugi::xml_node tags, CXmlIds& ids, const QString& strItemName);
    QString ValueSuffix() const;
    void Register(int nInstance);

    mutable std::mutex m_Lock;
    QString m_strValue;
    QString m_strTimestamp;
    quint16 m_nQuality = QUALITY_UNCERTAIN;
    quint32 m_nUpdateCount = 0;

    // The cache of SortAddress keeps a reference to the text it was read from: while it does, the address
    // cannot change in place, so an unchanged text pointer means an unchanged address.
    mutable QString m_strSortAddress;
    mutable quint64 m_nSortAddress = 0;

    // The registry slot this tag has stored itself in (-1: none).
    int m_nLinkedType = -1;
    int m_nLinkedInstance = -1;
};

// The texts that many tags of a file have in common (state texts, active and inactive texts), as last
// read: a tag whose attribute holds the same text gets a shared copy instead of a conversion of its own.
class CTagTextCache {
public:
    QString Text(int nField, const char* pszUtf8);
    QStringList StateTexts(const char* pszUtf8);

    enum : int { FIELD_ACTIVE_TEXT, FIELD_INACTIVE_TEXT, FIELD_COUNT };

private:
    struct CEntry {
        bool m_bValid = false;
        std::string m_strUtf8;
        QString m_strText;
    };
    CEntry m_Texts[FIELD_COUNT];
    bool m_bStatesValid = false;
    std::string m_strStatesUtf8;
    QStringList m_StateTexts;
};

// The tags of a group in display and file order. The owning group deletes the tags.
// A quality name of GetQualityText or of the runtime's history ("Good", "Bad", "Uncertain") in the
// interface language, for display; any other text as it stands.
QString QualityDisplayName(const QString& strQuality);

class CTagList {
public:
    // Adds tags one after another in the places AddSorted gives them. A tag that goes to the end (the
    // usual case when reading a file, which is written in order) is placed without walking the list: the
    // inserter keeps the largest sort keys of the list. So while it is in use, the list changes only
    // through it and the sort keys of its tags (register id, address, name) stay as they are.
    class CInserter {
    public:
        explicit CInserter(CTagList& list);
        void Add(CTag* pTag);

    private:
        void Account(const CTag& tag);
        // The tag with the name that sorts last among those with the largest register id.
        const CTag* MaxName();

        CTagList& m_List;
        bool m_bEmpty = true;
        int m_nMaxRegisterID = 0;
        // Among the tags with the largest register id: the largest address number, and the name that
        // sorts last among those compared so far. The others wait in m_Uncompared: names are compared
        // only when a tag with an address that is not a number needs the last one, so that a list of
        // numeric addresses is read without comparing a single name.
        quint64 m_nMaxAddress = 0;
        const CTag* m_pMaxName = nullptr;
        std::vector<const CTag*> m_Uncompared;
    };

    // Inserts in front of the first tag that sorts after the new one (register id, then a numeric
    // address by value, else the name case-insensitively); equal keys keep insertion order.
    void AddSorted(CTag* pTag);
    // The list that AddSorted of each tag in turn gives, without walking the list for each tag when the
    // new tags all have numeric addresses or all have other addresses (as an import's usually do).
    void AddSortedAll(std::span<CTag* const> tags);
    CTag* FindByRegister(int nRegisterID, const QString& strAddress) const;
    CTag* FindByName(const QString& strName) const;
    bool MakeUniqueName(QString& strName) const;
    bool Remove(CTag* pTag);
    // Removes the tag from the list and deletes it; nothing when it is not in the list.
    void RemoveAndDelete(CTag* pTag);

    qsizetype size() const { return m_Tags.size(); }
    bool isEmpty() const { return m_Tags.isEmpty(); }
    CTag* at(qsizetype i) const { return m_Tags.at(i); }
    auto begin() const { return m_Tags.begin(); }
    auto end() const { return m_Tags.end(); }
    // Takes every tag out of the list without deleting it.
    QList<CTag*> TakeAll();

private:
    QList<CTag*> m_Tags;
};

// The unique-name steps shared by the node lists, the tag lists and the addresses: at most 32 characters,
// a trailing number counts on. 'isTaken' tells whether a candidate is in use.
template <typename Taken> bool MakeUniqueText(QString& strName, Taken isTaken);
bool MakeUniqueTextImpl(QString& strName, bool (*isTaken)(const void*, const QString&), const void* pContext);

template <typename Taken> bool MakeUniqueText(QString& strName, Taken isTaken) {
    return MakeUniqueTextImpl(
        strName, [](const void* p, const QString& s) { return (*static_cast<const Taken*>(p))(s); },
        &isTaken);
}
