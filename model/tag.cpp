/*
 * Gives a tag its live value, its place in the BACnet instance registry and its form in the
 * project file, and keeps tags in sorted lists. Loading fills the fields from XML and ends by
 * taking an instance slot; the slot is given back when the tag moves or is destroyed. The registry
 * library and the slot account are shared by the tags and must name the same free instances, so
 * Register and ReleaseInstance change them together. The value getters and setters work under the
 * tag's own lock. The lists order tags by register id, then by address number or name.
 */
#include "tag.h"

#include "event_log.h"
#include "instance_slots.h"
#include "node.h"
#include "project_checks.h"
#include "string_table.h"
#include "text_helpers.h"
#include "units.h"

#include <tessovane.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// The registry stores the tag's address itself as the handle, so a tag must give up its slot
// before its memory goes.
TagHandle HandleOf(const CTag* pTag) {
    return reinterpret_cast<TagHandle>(pTag);
}

const CTag* TagOf(TagHandle handle) {
    return reinterpret_cast<const CTag*>(handle);
}

} // namespace

int CanonicalObjectType(int nBacnetType) {
    switch (nBacnetType) {
    case BACNET_MSI_ALIAS:
        return BACNET_MSI;
    case BACNET_MSO_ALIAS:
        return BACNET_MSO;
    case BACNET_MSV_ALIAS:
        return BACNET_MSV;
    default:
        return nBacnetType;
    }
}

// Empty for an unknown code, which GetObjectTypeName takes as a sign to leave its caller's text
// alone.
QString ObjectTypeShortName(int nBacnetType) {
    switch (nBacnetType) {
    case BACNET_AI:
        return QStringLiteral("AI");
    case BACNET_AO:
        return QStringLiteral("AO");
    case BACNET_AV:
        return QStringLiteral("AV");
    case BACNET_BI:
        return QStringLiteral("BI");
    case BACNET_BO:
        return QStringLiteral("BO");
    case BACNET_BV:
        return QStringLiteral("BV");
    case BACNET_MSI:
    case BACNET_MSI_ALIAS:
        return QStringLiteral("MSI");
    case BACNET_MSO:
    case BACNET_MSO_ALIAS:
        return QStringLiteral("MSO");
    case BACNET_MSV:
    case BACNET_MSV_ALIAS:
        return QStringLiteral("MSV");
    default:
        return QString();
    }
}

// Relies on the codes from BACNET_AI to BACNET_AV being contiguous, as IsBinaryType does for its
// own three.
bool IsAnalogType(int nBacnetType) {
    return nBacnetType >= BACNET_AI && nBacnetType <= BACNET_AV;
}
bool IsBinaryType(int nBacnetType) {
    return nBacnetType >= BACNET_BI && nBacnetType <= BACNET_BV;
}
bool IsMultiStateType(int nBacnetType) {
    return CanonicalObjectType(nBacnetType) == BACNET_MSI || CanonicalObjectType(nBacnetType) == BACNET_MSO ||
           CanonicalObjectType(nBacnetType) == BACNET_MSV;
}

bool IsKnownObjectType(int nBacnetType) {
    return IsAnalogType(nBacnetType) || IsBinaryType(nBacnetType) || IsMultiStateType(nBacnetType);
}

// Must run before tags take instances: a slot in a table without a size is not bound, and Register
// then leaves it free in the account.
void InitInstanceRegistry() {
    for (int nType : BACNET_REGISTRY_TYPES)
        IP_SetObjectSize(nType, BACNET_INSTANCE_COUNT);
    ResetInstanceSlots();
}

// ---------------------------------------------------------------------------------------------------
// CTagScaling

void CTagScaling::LoadXml(const pugi::xml_node& tag, const std::function<QString()>& where) {
    // Without the element the scaling keeps its present values; with it, a missing attribute sets
    // its value to 0.
    const pugi::xml_node conversion = tag.child("Conversion");
    if (!conversion)
        return;
    projectcheck::CNumberReader numbers(conversion, where);
    m_dBias = numbers.Finite("Bias");
    m_dMinRawRange = numbers.Finite("MinRawRange");
    m_dMaxRawRange = numbers.Finite("MaxRawRange");
    m_dMinEngRange = numbers.Finite("MinEngRange");
    m_dMaxEngRange = numbers.Finite("MaxEngRange");
}

void CTagScaling::SaveXml(pugi::xml_node tag) const {
    pugi::xml_node conversion = tag.append_child("Conversion");
    xmlio::SetDouble(conversion, "Bias", m_dBias);
    xmlio::SetDouble(conversion, "MinRawRange", m_dMinRawRange);
    xmlio::SetDouble(conversion, "MaxRawRange", m_dMaxRawRange);
    xmlio::SetDouble(conversion, "MinEngRange", m_dMinEngRange);
    xmlio::SetDouble(conversion, "MaxEngRange", m_dMaxEngRange);
}

// ---------------------------------------------------------------------------------------------------
// CTag: live value

CTag::CTag() = default;

namespace {
// An unchanged count between two readings means that no tag finished being destroyed in between,
// so a holder of plain tag pointers can tell whether they may have gone stale.
std::atomic<quint64> s_nTagsDestroyed{0};
} // namespace

quint64 TagDestructionCount() {
    return s_nTagsDestroyed.load();
}

CTag::~CTag() {
    ++s_nTagsDestroyed;
    // Otherwise the registry would keep a handle to freed memory, which LinkBACnetObject follows
    // to name the holder of a slot.
    ReleaseInstance();
}

// The value text and the update count stay. Since the quality changes, the same value arriving
// again as good passes the test in SetValue and counts as an update.
void CTag::InvalidateValue(bool bSkip) {
    if (bSkip)
        return;
    std::lock_guard<std::mutex> guard(m_Lock);
    m_nQuality = QUALITY_UNCERTAIN;
    m_strTimestamp.clear();
}

void CTag::SetValue(const QString& strValue, quint16 nQuality, const QString& strTimestamp) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // A repeat of the same value and quality is dropped together with its timestamp, so the stored
    // time is that of the last change, not of the last reading.
    if (strValue == m_strValue && nQuality == m_nQuality)
        return;
    m_strValue = strValue;
    m_nQuality = nQuality;
    m_strTimestamp = strTimestamp;
    ++m_nUpdateCount;
}

QString CTag::GetValueText() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    // ValueSuffix runs under the lock taken here. The mutex is not recursive, so neither it nor
    // GetStateText may take the lock or call a getter that does.
    return m_strValue + ValueSuffix();
}

// Builds what is shown after the value: the unit of an analog tag, the active or inactive text of
// a binary one, the position and text of a multi-state one. The value "1" with the active text
// "On" gives " [On]", and " [On] *" when scaling is enabled.
QString CTag::ValueSuffix() const {
    QString strSuffix;
    if (IsAnalogType(m_nBacnetType)) {
        // A code beyond the table of unit names gets no suffix instead of a lookup outside it.
        if (m_nUnits != UNITS_NO_UNITS && m_nUnits < ENGINEERING_UNIT_COUNT)
            strSuffix = QStringLiteral(" [%1]").arg(EngineeringUnitName(m_nUnits, GetUiLanguage()));
    } else if (IsBinaryType(m_nBacnetType)) {
        if (!m_strValue.isEmpty())
            strSuffix = QStringLiteral(" [%1]").arg(ReadLeadingInt(m_strValue) != 0 ? m_strActiveText
                                                                                    : m_strInactiveText);
    } else if (IsMultiStateType(m_nBacnetType)) {
        if (!m_strValue.isEmpty() && !m_StateTexts.isEmpty()) {
            QString strText;
            const int nPosition = GetStateText(ReadLeadingInt(m_strValue), strText);
            // A value without a matching state text is shown bare.
            if (nPosition > 0)
                strSuffix = QStringLiteral(" [%1,%2]").arg(nPosition).arg(strText);
        }
    }
    if (m_bEnableScaling)
        strSuffix += QStringLiteral(" *");
    return strSuffix;
}

QString CTag::GetRawValue() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_strValue;
}

quint16 CTag::GetQuality() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nQuality;
}

// Translates the fixed English words that GetQualityText returns into the language of the
// interface; an unknown word comes back unchanged.
QString QualityDisplayName(const QString& strQuality) {
    if (strQuality == QLatin1String("Good"))
        return LoadString(IDS_QUALITY_GOOD);
    if (strQuality == QLatin1String("Bad"))
        return LoadString(IDS_QUALITY_BAD);
    if (strQuality == QLatin1String("Uncertain"))
        return LoadString(IDS_QUALITY_UNCERTAIN);
    return strQuality;
}

QString CTag::GetQualityText() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_nQuality == QUALITY_BAD)
        return QStringLiteral("Bad");
    if (m_nQuality == QUALITY_GOOD)
        return QStringLiteral("Good");
    // A quality code other than exactly QUALITY_BAD or QUALITY_GOOD ends up here, even if it only
    // differs in some bits.
    return QStringLiteral("Uncertain");
}

QString CTag::GetTimestamp() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_strTimestamp;
}

quint32 CTag::GetUpdateCount() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nUpdateCount;
}

QString CTag::GetRegisterName() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_strRegisterName;
}

QString CTag::GetAddressText() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Address "100" with sub-address 3 reads "100.3".
    if (m_bEnableSubAddr)
        return QStringLiteral("%1.%2").arg(m_strAddress).arg(m_nSubAddress);
    return m_strAddress;
}

QString CTag::GetInstanceText() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return QString::number(m_nBacnetAddr);
}

void CTag::GetDataTypeName(QString& strName) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    const QString strKnown = DataTypeName(m_nDataType);
    // For an unknown data type the caller's text stays, so the caller can preset what to show.
    if (!strKnown.isEmpty())
        strName = strKnown;
}

void CTag::GetObjectTypeName(QString& strName) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    const QString strKnown = ObjectTypeShortName(m_nBacnetType);
    if (!strKnown.isEmpty())
        strName = strKnown;
}

// The list holds pairs, a value and then its text. With "1", "Off", "5", "On" the value 5 matches
// at i = 2 and gives position 2 and "On": the result is the place of the pair counted from 1, not
// the value. The first match wins, a last entry without a partner is ignored, and -1 leaves
// strText as it was.
int CTag::GetStateText(int nValue, QString& strText) const {
    for (qsizetype i = 0; i + 1 < m_StateTexts.size(); i += 2) {
        if (ReadLeadingInt(m_StateTexts.at(i)) == nValue) {
            strText = m_StateTexts.at(i + 1);
            return static_cast<int>(i / 2) + 1;
        }
    }
    return -1;
}

QString CTag::GetItemName() const {
    // A name containing a dollar sign is used without the owner's path, as is the name of a tag
    // that has no owner.
    if (m_strName.contains(QLatin1Char('$')) || !m_pOwner)
        return m_strName;
    return m_pOwner->GetFullPathWith(m_strName);
}

// ---------------------------------------------------------------------------------------------------
// CTag: instance registry

namespace {

// The registry table that a tag of this type is filed in, or -1 for a code that has none. The library
// reads only the low 16 bits of a type code, so a code outside the registry's types (65536, a negative
// one) would land in another type's table, under a type the tag could never free it from.
int RegistryTypeOf(int nBacnetType) {
    const int nType = CanonicalObjectType(nBacnetType);
    return InstanceSlotsOf(nType) ? nType : -1;
}

} // namespace

// Binds the tag to the slot without asking who holds it, so callers first make sure that it is
// free or the tag's own.
void CTag::Register(int nInstance) {
    const int nType = RegistryTypeOf(m_nBacnetType);
    if (nType < 0) {
        ReleaseInstance();
        return;
    }
    // The old slot has to go before the links below are overwritten, since they are the tag's
    // record of where it is filed.
    if (IsRegistered() && (m_nLinkedType != nType || m_nLinkedInstance != nInstance))
        ReleaseInstance();
    IP_SetTagHandle(nType, nInstance, HandleOf(this));
    // The account follows the registry: a slot that the registry did not bind (its table is smaller or
    // not sized yet) stays free in the account too, so that both always name the same free instances.
    if (IP_GetTagHandle(nType, nInstance) == HandleOf(this)) {
        if (CInstanceSlots* pSlots = InstanceSlotsOf(nType))
            pSlots->Take(nInstance);
    }
    // Noted even if the registry did not bind the slot; ReleaseInstance compares the handle before
    // it clears anything.
    m_nLinkedType = nType;
    m_nLinkedInstance = nInstance;
}

// Works from the linked type and instance, not from m_nBacnetType and m_nBacnetAddr, which may
// have been edited since the slot was taken.
void CTag::ReleaseInstance() {
    if (!IsRegistered())
        return;
    // If another tag has been bound to the slot meanwhile, it is left to that tag and only the
    // links are dropped.
    if (IP_GetTagHandle(m_nLinkedType, m_nLinkedInstance) == HandleOf(this)) {
        IP_SetTagHandle(m_nLinkedType, m_nLinkedInstance, 0);
        if (CInstanceSlots* pSlots = InstanceSlotsOf(m_nLinkedType))
            pSlots->Free(m_nLinkedInstance);
    }
    m_nLinkedType = -1;
    m_nLinkedInstance = -1;
}

// Takes exactly the instance the tag names. If another tag holds it, the clash is logged with both
// names, 0 is returned and the tag keeps its number; AssignInstance would look for another one
// instead.
int CTag::LinkBACnetObject() {
    if (RegistryTypeOf(m_nBacnetType) < 0)
        return 1; // a type the registry does not keep holds no slot and clashes with nothing
    const TagHandle holder = IP_GetTagHandle(m_nBacnetType, m_nBacnetAddr);
    if (holder == 0 || holder == HandleOf(this)) {
        Register(m_nBacnetAddr);
        return 1;
    }
    LogEvent(LOG_ERROR,
             FormatMessage(LoadString(IDS_BACNET_INSTANCE_DUPLICATE),
                           {GetItemName(), TagOf(holder)->GetItemName(), QString::number(m_nBacnetAddr)}));
    return 0;
}

void CTag::AssignInstance() {
    // Done first so that the tag's own slot counts as free: a tag whose instance nobody else holds
    // can get the same one back.
    ReleaseInstance();
    CInstanceSlots* pSlots = InstanceSlotsOf(RegistryTypeOf(m_nBacnetType));
    if (!pSlots)
        return; // a type the registry does not keep: the tag keeps its instance and holds no slot
    const int nOld = m_nBacnetAddr;
    // An instance outside the table starts the search at 0. For -3 that may find 0, which differs
    // from the old number and is therefore logged as an adjustment.
    const int nStart = (nOld < 0 || nOld >= BACNET_INSTANCE_COUNT) ? 0 : nOld;
    // The account gives a candidate; the registry confirms it. A slot held by someone the account does
    // not know of is noted and the search goes on.
    int nFound = pSlots->FindFree(nStart);
    // Taking the refused candidate in the account is what moves the search on; without it FindFree
    // would offer the same instance again.
    for (; nFound >= 0 && IP_GetTagHandle(m_nBacnetType, nFound) != 0; nFound = pSlots->FindFree(nStart))
        pSlots->Take(nFound);
    // With no free instance the tag keeps its number but holds no slot, as its former one was
    // released above.
    if (nFound < 0) {
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_BACNET_OBJECT_FULL),
                                          {ObjectTypeShortName(m_nBacnetType), GetItemName()}));
        return;
    }
    m_nBacnetAddr = nFound;
    Register(nFound);
    if (nFound != nOld) {
        LogEvent(LOG_ERROR,
                 FormatMessage(LoadString(IDS_BACNET_INSTANCE_ADJUST),
                               {GetItemName(), ObjectTypeShortName(m_nBacnetType), QString::number(nFound)}));
    }
}

// Keeps the tag's instance if it is free or already its own, and searches for another only when a
// different tag holds it.
void CTag::ClaimInstance() {
    if (RegistryTypeOf(m_nBacnetType) < 0) {
        ReleaseInstance();
        return;
    }
    const TagHandle holder = IP_GetTagHandle(m_nBacnetType, m_nBacnetAddr);
    if (holder == 0 || holder == HandleOf(this))
        Register(m_nBacnetAddr);
    else
        AssignInstance();
}

// ---------------------------------------------------------------------------------------------------
// CTag: project file

namespace {

// Every bar separates two texts, so empty texts keep their places; no attribute text, no texts.
QStringList SplitStateTexts(const char* pszUtf8) {
    const QString strTexts = QString::fromUtf8(pszUtf8);
    return strTexts.isEmpty() ? QStringList() : strTexts.split(QLatin1Char('|'));
}

} // namespace

// Keeps the last text read for each field and decodes again only when the bytes differ. A run of
// tags with equal texts then skips the decoding and shares one string buffer, since QString copies
// on write.
QString CTagTextCache::Text(int nField, const char* pszUtf8) {
    CEntry& entry = m_Texts[nField];
    if (!entry.m_bValid || entry.m_strUtf8 != pszUtf8) {
        entry.m_strUtf8 = pszUtf8;
        entry.m_strText = QString::fromUtf8(pszUtf8);
        entry.m_bValid = true;
    }
    return entry.m_strText;
}

QStringList CTagTextCache::StateTexts(const char* pszUtf8) {
    // The flag tells a cache that has read nothing from one that has read an empty text.
    if (!m_bStatesValid || m_strStatesUtf8 != pszUtf8) {
        m_strStatesUtf8 = pszUtf8;
        m_StateTexts = SplitStateTexts(pszUtf8);
        m_bStatesValid = true;
    }
    return m_StateTexts;
}

// The owner must be set before the call, because the register definition comes from its driver.
// The name is read first, since log lines for the later attributes use it, and the instance is
// assigned last, once type and number are known.
void CTag::LoadXml(const pugi::xml_node& tag, CTagTextCache* pCache) {
    const std::function<QString()> where = [this] { return GetItemName(); };
    projectcheck::CNumberReader attributes(tag, where);
    m_strName = attributes.Text("ItemID");
    m_nRegisterID = attributes.Int("RegisterID");
    const CDriver* pDriver = m_pOwner ? m_pOwner->GetDriver() : nullptr;
    const CRegisterDef* pRegister = pDriver ? pDriver->FindRegisterByID(m_nRegisterID) : nullptr;
    if (pRegister) {
        m_strRegisterName = pRegister->m_strRegName;
        m_bDigital = pRegister->m_bIsDigital;
        m_bWritable = pRegister->m_bWritable;
    } else {
        // Without a register definition the tag keeps the flags it was saved with.
        m_strRegisterName = pDriver ? QStringLiteral("Error") : attributes.Text("RegisterName");
        m_bWritable = attributes.Int("Writable");
        m_bDigital = attributes.Int("Digital");
    }
    m_strAddress = attributes.Text("Address");
    m_bEnableSubAddr = attributes.Int("EnableSubAddr");
    // The range is applied before the cast: 70000 becomes 65535 and is logged, where a bare cast
    // would silently give 4464.
    m_nSubAddress = static_cast<quint16>(attributes.Int("SubAddress", 0, 65535));
    attributes.Keep("SubAddress", m_nSubAddress, m_nSubAddress < 32); // a bit of a 32-bit value at most
    m_nDataType = attributes.Int("DataType");
    attributes.Keep("DataType", m_nDataType, m_nDataType >= DATA_TYPE_NONE && m_nDataType <= DATA_TYPE_TIME);
    m_nBacnetType = attributes.Int("BacnetType");
    attributes.Keep("BacnetType", m_nBacnetType, IsKnownObjectType(m_nBacnetType));
    m_nBacnetAddr = attributes.Int("BacnetAddr");
    m_strDescription = attributes.Text("Description");

    // Int would read a missing attribute as 0, which is a unit code of its own, so absence is
    // tested first and means no units.
    auto readUnits = [&attributes]() -> quint16 {
        return *attributes.Value("Units") ? static_cast<quint16>(attributes.Int("Units", 0, 65535))
                                          : static_cast<quint16>(UNITS_NO_UNITS);
    };
    if (m_nBacnetType == BACNET_AI || m_nBacnetType == BACNET_AO) {
        m_nUnits = readUnits();
    } else if (m_nBacnetType == BACNET_AV) {
        m_nSaveToHistory = attributes.Int("SaveToHistory");
        m_nUnits = readUnits();
    } else if (IsBinaryType(m_nBacnetType)) {
        const char* pszInactive = attributes.Value("InactiveText");
        m_strInactiveText = pCache ? pCache->Text(CTagTextCache::FIELD_INACTIVE_TEXT, pszInactive)
                                   : QString::fromUtf8(pszInactive);
        const char* pszActive = attributes.Value("ActiveText");
        m_strActiveText =
            pCache ? pCache->Text(CTagTextCache::FIELD_ACTIVE_TEXT, pszActive) : QString::fromUtf8(pszActive);
    } else if (IsMultiStateType(m_nBacnetType)) {
        const char* pszTexts = attributes.Value("MultistateText");
        m_StateTexts = pCache ? pCache->StateTexts(pszTexts) : SplitStateTexts(pszTexts);
    }

    m_bEnableScaling = attributes.Int("EnableScaling");
    // The conversion is read only for enabled scaling, matching WriteXml, which writes it only
    // then.
    if (m_bEnableScaling)
        m_Scaling.LoadXml(tag, where);
    // May change m_nBacnetAddr when an earlier tag already holds the instance, so with duplicates
    // in a file the tag loaded first keeps the number.
    AssignInstance();
}

void CTag::SaveXml(pugi::xml_node tags, CXmlIds& ids) {
    SaveXml(tags, ids, m_pOwner ? m_pOwner->GetFullPath() : QString());
}

// For a caller that saves many tags of one owner and has its path at hand. The name is appended
// directly, so the path must bring its own trailing separator.
void CTag::SaveXml(pugi::xml_node tags, CXmlIds& ids, const QString& strOwnerPath) {
    WriteXml(tags, ids, strOwnerPath + m_strName);
}

// A variable is written under its bare name, without an owner's path.
void CTag::SaveVariableXml(pugi::xml_node vars, CXmlIds& ids) {
    WriteXml(vars, ids, m_strName);
}

void CTag::WriteXml(pugi::xml_node parent, CXmlIds& ids, const QString& strItemName) {
    pugi::xml_node tag = parent.append_child("Tag");
    // Taken as the tag is written, so the ids follow the order of saving.
    xmlio::SetInt(tag, "ID", ids.Next());
    xmlio::SetText(tag, "ItemName", strItemName);
    xmlio::SetText(tag, "ItemID", m_strName);
    xmlio::SetInt(tag, "RegisterID", m_nRegisterID);
    xmlio::SetText(tag, "RegisterName", m_strRegisterName);
    xmlio::SetText(tag, "Address", m_strAddress);
    xmlio::SetInt(tag, "EnableSubAddr", m_bEnableSubAddr);
    xmlio::SetInt(tag, "SubAddress", m_nSubAddress);
    xmlio::SetInt(tag, "DataType", m_nDataType);
    xmlio::SetInt(tag, "BacnetType", m_nBacnetType);
    xmlio::SetInt(tag, "BacnetAddr", m_nBacnetAddr);
    xmlio::SetInt(tag, "Writable", m_bWritable);
    xmlio::SetInt(tag, "Digital", m_bDigital);
    xmlio::SetText(tag, "Description", m_strDescription);
    if (m_nBacnetType == BACNET_AI || m_nBacnetType == BACNET_AO) {
        xmlio::SetInt(tag, "Units", m_nUnits);
    } else if (m_nBacnetType == BACNET_AV) {
        // The flag is cleared in the tag as well as in the file, so saving changes the tag.
        m_nSaveToHistory = 0;
        xmlio::SetInt(tag, "SaveToHistory", 0);
        xmlio::SetInt(tag, "Units", m_nUnits);
    } else if (IsBinaryType(m_nBacnetType)) {
        xmlio::SetText(tag, "InactiveText", m_strInactiveText);
        xmlio::SetText(tag, "ActiveText", m_strActiveText);
    } else if (IsMultiStateType(m_nBacnetType)) {
        // The form that SplitStateTexts reads back: "1|Off|5|On".
        xmlio::SetText(tag, "MultistateText", m_StateTexts.join(QLatin1Char('|')));
    }
    xmlio::SetInt(tag, "EnableScaling", m_bEnableScaling);
    if (m_bEnableScaling)
        m_Scaling.SaveXml(tag);
}

// ---------------------------------------------------------------------------------------------------
// CTagList

namespace {

// Whether newTag sorts in front of other (see CTagList::AddSorted).
bool SortsBefore(const CTag& newTag, bool bNewNumeric, quint64 nNewAddress, const CTag& other) {
    if (newTag.m_nRegisterID != other.m_nRegisterID)
        return newTag.m_nRegisterID < other.m_nRegisterID;
    if (bNewNumeric)
        return nNewAddress < other.SortAddress();
    return newTag.m_strName.compare(other.m_strName, Qt::CaseInsensitive) < 0;
}

} // namespace

quint64 CTag::SortAddress() const {
    // Detects a changed address without comparing characters. The copy kept here shares the buffer
    // of m_strAddress, so an edit must detach to a new buffer and cannot reuse the old one; equal
    // pointer, size and null state therefore mean an unchanged text.
    if (m_strSortAddress.constData() != m_strAddress.constData() ||
        m_strSortAddress.size() != m_strAddress.size() ||
        m_strSortAddress.isNull() != m_strAddress.isNull()) {
        m_strSortAddress = m_strAddress;
        m_nSortAddress = ReadLeadingDigits(m_strAddress);
    }
    return m_nSortAddress;
}

// Reads the list once so that later additions in order need no walk. The list and the sort fields
// of its tags must not change by another way while the inserter is in use, or its maxima go stale.
CTagList::CInserter::CInserter(CTagList& list) : m_List(list) {
    for (const CTag* pTag : list)
        Account(*pTag);
}

void CTagList::CInserter::Account(const CTag& tag) {
    // A larger register id makes the former maxima irrelevant, so they start again from this tag.
    if (m_bEmpty || tag.m_nRegisterID > m_nMaxRegisterID) {
        m_bEmpty = false;
        m_nMaxRegisterID = tag.m_nRegisterID;
        m_nMaxAddress = tag.SortAddress();
        m_pMaxName = &tag;
        m_Uncompared.clear();
        return;
    }
    if (tag.m_nRegisterID < m_nMaxRegisterID)
        return;
    m_nMaxAddress = std::max(m_nMaxAddress, tag.SortAddress());
    // Name comparisons wait until MaxName needs them; a run of numeric addresses never pays for
    // them.
    m_Uncompared.push_back(&tag);
}

// Compares each waiting tag once and then forgets it. It needs a tag already accounted for, which
// holds in Add because an empty list is settled before the call.
const CTag* CTagList::CInserter::MaxName() {
    for (const CTag* pTag : m_Uncompared) {
        if (m_pMaxName->m_strName.compare(pTag->m_strName, Qt::CaseInsensitive) < 0)
            m_pMaxName = pTag;
    }
    m_Uncompared.clear();
    return m_pMaxName;
}

void CTagList::CInserter::Add(CTag* pTag) {
    if (!pTag)
        return;
    // The tag goes to the end when it sorts in front of no tag of the list: every other register id is
    // smaller, and among the tags with its own register id none has a larger address number (a numeric
    // address) or a name that sorts after its name (any other address).
    bool bLast = m_bEmpty || pTag->m_nRegisterID > m_nMaxRegisterID;
    if (!bLast && pTag->m_nRegisterID == m_nMaxRegisterID) {
        // With a largest address of 100, a new 100 is appended behind its equal, while 50 goes
        // through AddSorted.
        if (IsDigitString(pTag->m_strAddress))
            bLast = pTag->SortAddress() >= m_nMaxAddress;
        else
            bLast = pTag->m_strName.compare(MaxName()->m_strName, Qt::CaseInsensitive) >= 0;
    }
    if (bLast)
        m_List.m_Tags.append(pTag);
    else
        m_List.AddSorted(pTag);
    // Comes after the placing, so that the tag is not compared with itself, and is needed for both
    // ways of placing it.
    Account(*pTag);
}

void CTagList::AddSorted(CTag* pTag) {
    if (!pTag)
        return;
    const bool bNumeric = IsDigitString(pTag->m_strAddress);
    const quint64 nAddress = bNumeric ? ReadLeadingDigits(pTag->m_strAddress) : 0;
    // The walk starts at the head every time: a list whose tags were edited after insertion need not be
    // ordered, and the new tag goes in front of the first one it sorts before.
    for (qsizetype i = 0; i < m_Tags.size(); ++i) {
        if (SortsBefore(*pTag, bNumeric, nAddress, *m_Tags.at(i))) {
            m_Tags.insert(i, pTag);
            return;
        }
    }
    m_Tags.append(pTag);
}

namespace {

// AddSorted puts a tag with a numeric address in front of the first tag whose (register id, address
// number) is larger, and any other tag in front of the first whose (register id, name without case) is
// larger: for new tags of one kind a fixed key of every listed tag decides. One after another, each new
// tag then lands in front of the first listed tag whose key is larger than its own (no new tag placed
// earlier in the list can have a larger key), and the new tags in front of one listed tag are in key
// order, equal keys in the order they came. The first listed tag with a larger key is found by a binary
// search over the running maximum of the listed keys.
struct CSortKey {
    int nRegisterID;
    quint64 nAddress;
    const QString* pName;
};

// The flag must match the kind of the new tags, since it selects whether numbers or names break a
// tie between register ids.
template <bool bNumeric>
bool KeyLess(const CSortKey& a, const CSortKey& b) {
    if (a.nRegisterID != b.nRegisterID)
        return a.nRegisterID < b.nRegisterID;
    if constexpr (bNumeric)
        return a.nAddress < b.nAddress;
    else
        return a.pName->compare(*b.pName, Qt::CaseInsensitive) < 0;
}

// With listed addresses 10, 5, 30 in one register the maxima are 10, 10, 30. A new 7 goes before
// the 10 and a new 20 before the 30, giving 7, 10, 5, 20, 30, the same as AddSorted one by one.
template <bool bNumeric>
QList<CTag*> MergeSorted(const QList<CTag*>& listed, std::span<CTag* const> tags) {
    auto keyOf = [](const CTag* pTag) {
        // The key points at the tag's own name, so names must not change during the merge; the
        // address stays 0 where names decide and it is not read.
        return CSortKey{pTag->m_nRegisterID, bNumeric ? pTag->SortAddress() : 0, &pTag->m_strName};
    };
    std::vector<CSortKey> maxima;
    maxima.reserve(static_cast<std::size_t>(listed.size()));
    for (const CTag* pTag : listed) {
        const CSortKey key = keyOf(pTag);
        // The running maximum never falls, which gives the binary search the order that an edited
        // list may lack.
        maxima.push_back(maxima.empty() || KeyLess<bNumeric>(maxima.back(), key) ? key : maxima.back());
    }
    std::vector<std::pair<CSortKey, CTag*>> added;
    added.reserve(tags.size());
    for (CTag* pTag : tags)
        added.emplace_back(keyOf(pTag), pTag);
    // A stable sort keeps new tags with equal keys in the order they were passed.
    std::stable_sort(added.begin(), added.end(),
                     [](const auto& a, const auto& b) { return KeyLess<bNumeric>(a.first, b.first); });
    QList<CTag*> merged;
    merged.reserve(listed.size() + static_cast<qsizetype>(added.size()));
    qsizetype nListed = 0;
    for (const auto& [key, pTag] : added) {
        // Finds the first maximum strictly larger than the key, so listed tags with an equal key
        // stay in front of the new one.
        const auto itPlace = std::upper_bound(maxima.begin(), maxima.end(), key, KeyLess<bNumeric>);
        const qsizetype nPlace = itPlace - maxima.begin();
        // The keys come in ascending order, so the place never moves back and each listed tag is
        // copied once.
        for (; nListed < nPlace; ++nListed)
            merged.append(listed.at(nListed));
        merged.append(pTag);
    }
    for (; nListed < listed.size(); ++nListed)
        merged.append(listed.at(nListed));
    return merged;
}

} // namespace

// Unlike AddSorted this does not accept null pointers. One merge needs one kind of key, so a mix
// of numeric and other addresses is added singly, in the given order.
void CTagList::AddSortedAll(std::span<CTag* const> tags) {
    const auto numeric = [](const CTag* pTag) { return IsDigitString(pTag->m_strAddress); };
    if (std::all_of(tags.begin(), tags.end(), numeric)) {
        m_Tags = MergeSorted<true>(m_Tags, tags);
    } else if (std::none_of(tags.begin(), tags.end(), numeric)) {
        m_Tags = MergeSorted<false>(m_Tags, tags);
    } else {
        for (CTag* pTag : tags)
            AddSorted(pTag);
    }
}

// Addresses are compared as text without case, so "01" and "1" are different addresses.
CTag* CTagList::FindByRegister(int nRegisterID, const QString& strAddress) const {
    for (CTag* pTag : m_Tags) {
        if (pTag->m_nRegisterID == nRegisterID &&
            pTag->m_strAddress.compare(strAddress, Qt::CaseInsensitive) == 0)
            return pTag;
    }
    return nullptr;
}

// Case matters here, unlike in the sort order; of several equal names the first in the list is
// found.
CTag* CTagList::FindByName(const QString& strName) const {
    for (CTag* pTag : m_Tags) {
        if (pTag->m_strName == strName)
            return pTag;
    }
    return nullptr;
}

bool CTagList::MakeUniqueName(QString& strName) const {
    return MakeUniqueText(strName, [this](const QString& s) { return FindByName(s) != nullptr; });
}

bool CTagList::Remove(CTag* pTag) {
    // The tag is not deleted and remains the caller's to look after.
    return m_Tags.removeOne(pTag);
}

void CTagList::RemoveAndDelete(CTag* pTag) {
    // Deletes only a tag that was in this list, so a pointer from elsewhere is left untouched.
    if (m_Tags.removeOne(pTag))
        delete pTag;
}

QList<CTag*> CTagList::TakeAll() {
    QList<CTag*> tags;
    // The swap empties the list without deleting the tags, which pass to the caller.
    tags.swap(m_Tags);
    return tags;
}

// ---------------------------------------------------------------------------------------------------
// Unique names

bool MakeUniqueTextImpl(QString& strName, bool (*isTaken)(const void*, const QString&),
                        const void* pContext) {
    constexpr qsizetype kMaxLength = 32;
    // A free name is accepted as it is, even if it is longer than the limit.
    if (!isTaken(pContext, strName))
        return true;
    QString strStem = strName.left(kMaxLength);
    qsizetype nDigits = 0;
    // Counts the trailing digits. The second test leaves out digits of other scripts, which
    // isDigit also accepts.
    while (nDigits < strStem.size() && strStem.at(strStem.size() - 1 - nDigits).isDigit() &&
           strStem.at(strStem.size() - 1 - nDigits) <= QLatin1Char('9'))
        ++nDigits;
    long long nCounter = 1;
    if (nDigits > 0) {
        const quint64 nNumber = ReadLeadingDigits(QStringView(strStem).right(nDigits));
        // The next number has to fit an int: a taken name ending in 2147483647 is refused and
        // stays unchanged.
        if (nNumber >= static_cast<quint64>(std::numeric_limits<int>::max()))
            return false;
        // Counting goes on from the number in the name: "Tag9" tries "Tag10", "Tag007" tries
        // "Tag8" as leading zeros are lost, and "Tag" starts with "Tag1".
        nCounter = static_cast<long long>(nNumber) + 1;
        strStem.chop(nDigits);
    }
    for (; nCounter <= std::numeric_limits<int>::max(); ++nCounter) {
        const QString strCounter = QString::number(nCounter);
        if (strCounter.size() >= kMaxLength)
            return false;
        QString strCandidate = strStem;
        // Each try starts from the full stem and gives up only what the number needs: a stem of 32
        // letters keeps 31 before "1" and 30 before "10".
        if (strCandidate.size() + strCounter.size() > kMaxLength)
            strCandidate.truncate(kMaxLength - strCounter.size());
        strCandidate += strCounter;
        if (!isTaken(pContext, strCandidate)) {
            strName = strCandidate;
            return true;
        }
    }
    return false;
}
