/*
 * Builds, searches, loads and saves the tree of drivers, channels, devices and groups, with the
 * tags held by devices and groups. Loading goes top down: a parent creates a child, sets its
 * parent pointer, lists it and only then lets it read its XML, because a loading child may ask its
 * ancestors for its path or plug-in type. Saving walks the same tree and draws new IDs from one
 * shared CXmlIds. Parents own their children and delete them in their destructors. A driver of
 * unknown plug-in type keeps its unread XML so that saving does not lose it.
 */
#include "node.h"

#include "event_log.h"
#include "program_folder.h"
#include "project_checks.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QFile>
#include <QHashFunctions>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <vector>

// Total of the tags held by groups and devices, status tags included. It is adjusted by hand
// wherever tags are added or deleted, so new code that does either must adjust it too.
int g_nTagCount = 0;

void AdjustTagCount(int nDelta) {
    g_nTagCount += nDelta;
}

// ---------------------------------------------------------------------------------------------------
// CNodeList

bool CNodeList::Add(CNode* pNode) {
    // Null is refused, but duplicates are not looked for. Add a node only once, since its owner
    // deletes every entry of the list.
    if (!pNode)
        return false;
    m_Nodes.append(pNode);
    return true;
}

// The comparison is exact, case included, and the first match in list order wins.
CNode* CNodeList::FindByName(const QString& strName) const {
    for (CNode* pNode : m_Nodes) {
        if (pNode->m_strName == strName)
            return pNode;
    }
    return nullptr;
}

bool CNodeList::MakeUniqueName(QString& strName) const {
    // Only the direct nodes of this list count as taken names, not their children.
    return MakeUniqueText(strName, [this](const QString& s) { return FindByName(s) != nullptr; });
}

bool CNodeList::Remove(CNode* pNode) {
    // This only unlinks the node; the caller still has to delete it. False means it was not in the
    // list, which the delete methods use to avoid deleting a node they do not own.
    return m_Nodes.removeOne(pNode);
}

// ---------------------------------------------------------------------------------------------------
// CNode

CDriver* CNode::GetDriver() const {
    // A driver and the document's variable device are their own parents: the walk ends at them.
    const CNode* pNode = this;
    for (;;) {
        if (pNode->GetKind() == NODE_DRIVER)
            return static_cast<CDriver*>(const_cast<CNode*>(pNode));
        // Tested after the kind, because a driver is a top node too and would otherwise give null.
        if (pNode->IsTop())
            return nullptr;
        pNode = pNode->m_pParent;
    }
}

QString CNode::GetFullPath() const {
    // With an empty last part the path keeps its trailing dot, as in "Drv.Ch1.", and
    // CreateStatusTag relies on that.
    return GetFullPathWith({});
}

QString CNode::GetFullPathWith(QStringView strLast) const {
    // Built in one piece from the top down: every log line about a tag makes one, and opening a project
    // with more tags of a type than the type has instances logs one line per such tag.
    QVarLengthArray<const CNode*, 8> chain;
    // The length is summed first so that the string is allocated once. Each name counts one more
    // for its dot: driver "A1", channel "B" and last part "x" give 1 + 3 + 2 = 6, for "A1.B.x".
    qsizetype nLength = strLast.size();
    for (const CNode* pNode = this;; pNode = pNode->m_pParent) {
        chain.append(pNode);
        nLength += pNode->m_strName.size() + 1;
        if (pNode->IsTop())
            break;
    }
    // The characters start uninitialized, so the copying below must fill exactly nLength of them.
    // Any change to the path's form has to change the sum above as well.
    QString strPath(nLength, Qt::Uninitialized);
    QChar* pOut = strPath.data();
    // The chain was collected from this node upwards, so it is read backwards to put the driver
    // first.
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        const QString& strName = (*it)->m_strName;
        pOut = std::copy_n(strName.constData(), strName.size(), pOut);
        *pOut++ = QLatin1Char('.');
    }
    std::copy_n(strLast.data(), strLast.size(), pOut);
    return strPath;
}

int CNode::GetPluginType() const {
    const CDriver* pDriver = GetDriver();
    // Zero stands for a node with no driver above it, such as the document's variable device.
    return pDriver ? pDriver->m_nPluginType : 0;
}

// ---------------------------------------------------------------------------------------------------
// CDriver

CDriver::~CDriver() {
    // Each child leaves the list before it is deleted, so the list never holds a pointer to a dead
    // node.
    while (!m_Children.isEmpty())
        delete m_Children.takeFirst();
}

// Letter case is ignored here, and null means no match. The pointer leads into m_Registers and is
// no longer valid once LoadPluginDescription has cleared that list.
const CRegisterDef* CDriver::FindRegister(const QString& strRegName) const {
    for (const CRegisterDef& reg : m_Registers) {
        if (reg.m_strRegName.compare(strRegName, Qt::CaseInsensitive) == 0)
            return &reg;
    }
    return nullptr;
}

const CRegisterDef* CDriver::FindRegisterByID(int nRegID) const {
    for (const CRegisterDef& reg : m_Registers) {
        if (reg.m_nRegID == nRegID)
            return &reg;
    }
    return nullptr;
}

CDevice* CDriver::FindDeviceByStation(int nStation) const {
    for (CNode* pChannel : m_Children) {
        for (CNode* pDevice : pChannel->m_Children) {
            // Station IDs are text, so the number read from them is compared. If two devices give
            // the same number, the first in channel order is returned.
            if (ReadLeadingInt(static_cast<CDevice*>(pDevice)->m_strStationID) == nStation)
                return static_cast<CDevice*>(pDevice);
        }
    }
    return nullptr;
}

void CDriver::DeleteChannel(CChannel* pChannel, bool bDelete) {
    if (!pChannel)
        return;
    // Without bDelete the channel and its devices stay, and only the tag values are invalidated.
    // With it the devices go first, then the channel, provided it is in this driver's list.
    pChannel->RemoveAllDevices(bDelete);
    if (bDelete && m_Children.Remove(pChannel))
        delete pChannel;
}

void CDriver::Stop() {
    for (CNode* pChannel : m_Children)
        static_cast<CChannel*>(pChannel)->Stop();
}

bool CDriver::ReadBool(const char* pszText) {
    // Case is ignored, so "true" counts as well as "TRUE". Null, an empty text or "1" gives false.
    return pszText && qstricmp(pszText, "TRUE") == 0;
}

void CDriver::LoadPluginDescription() {
    // Cleared before any of the early returns, so a driver whose description cannot be read ends
    // up with no registers instead of those of an earlier plug-in. The other settings keep their
    // values in that case.
    m_Registers.clear();
    // The plug-in name is a file title; a name that would reach outside the Protocol folder has no
    // description.
    if (m_strPluginName.isEmpty() || m_strPluginName.contains(QLatin1Char('/')) ||
        m_strPluginName.contains(QLatin1Char('\\')) || m_strPluginName.contains(QChar(0)))
        return;
    QFile file(ProgramFolder() + QStringLiteral("/Protocol/") + m_strPluginName + QStringLiteral(".xml"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    pugi::xml_document document;
    if (!document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size())))
        return;
    const pugi::xml_node plc = document.child("PLC");
    if (!plc)
        return;

    // A missing attribute reads as an empty text and matches neither branch. The type and line
    // settings then stay as they were, but the registers are still read.
    const char* pszDriverType = plc.attribute("DriverType").value();
    if (qstricmp(pszDriverType, "NetWork") == 0) {
        m_nPluginType = PLUGIN_NETWORK;
        m_strIP = xmlio::GetText(plc, "IP");
        m_nPort = xmlio::GetInt(plc, "Port");
        m_nTimeOuts = xmlio::GetInt(plc, "TimeOuts");
    } else if (qstricmp(pszDriverType, "SerialPort") == 0) {
        m_nPluginType = PLUGIN_SERIAL;
        const int nBaudRate = xmlio::GetInt(plc, "BaudRate");
        // m_nBaudRate holds the position in DRIVER_BAUD_RATES, not the rate itself: the third rate
        // of the table is stored as 2. A rate that is not in the table leaves the member
        // unchanged.
        const auto* pRate = std::find(std::begin(DRIVER_BAUD_RATES), std::end(DRIVER_BAUD_RATES), nBaudRate);
        if (pRate != std::end(DRIVER_BAUD_RATES))
            m_nBaudRate = static_cast<int>(pRate - std::begin(DRIVER_BAUD_RATES));
        // Stored as a choice index too: 7 bits become 0 and 8 bits become 1, while another number
        // changes nothing.
        const int nDataBit = xmlio::GetInt(plc, "DataBit");
        if (nDataBit == 7)
            m_nDataBits = 0;
        else if (nDataBit == 8)
            m_nDataBits = 1;
        m_nStopBit = xmlio::GetInt(plc, "StopBit") != 0 ? 1 : 0;
        m_nParity = xmlio::GetInt(plc, "Parity");
        m_nFlowCtrl = xmlio::GetInt(plc, "FlowCtrl");
        m_nTimeOuts = xmlio::GetInt(plc, "TimeOuts");
    }

    const pugi::xml_node regs = plc.child("Regs");
    if (!regs)
        return;
    m_strStationID = xmlio::GetText(regs, "StationID");
    m_bShowSwap = ReadBool(regs.attribute("ShowSwap").value()) ? 1 : 0;
    m_nIntervalDelay = xmlio::GetInt(regs, "IntervalDelay");
    m_nWriteDelay = xmlio::GetInt(regs, "WriteDelay");
    m_nAnalaogAdjacent = xmlio::GetInt(regs, "AnalaogAdjacent");
    m_nAnalaogMax = xmlio::GetInt(regs, "AnalaogMax");
    m_nBinaryAdjacent = xmlio::GetInt(regs, "BinaryAdjacent");
    m_nBinaryMax = xmlio::GetInt(regs, "BinaryMax");
    // The definitions keep the order of the file, so the searches return the earlier of two with
    // the same name or ID.
    for (pugi::xml_node reg = regs.child("Reg"); reg; reg = reg.next_sibling("Reg")) {
        CRegisterDef def;
        def.m_strRegName = xmlio::GetText(reg, "RegName");
        def.m_nRegID = xmlio::GetInt(reg, "RegID");
        def.m_bIsDigital = ReadBool(reg.attribute("IsDigital").value()) ? 1 : 0;
        def.m_bWritable = ReadBool(reg.attribute("Writable").value()) ? 1 : 0;
        def.m_strDescription = xmlio::GetText(reg, "Description");
        m_Registers.push_back(std::move(def));
    }
}

void CDriver::LoadXml(const pugi::xml_node& element) {
    // The name is handed over as a lambda because m_strName is only filled on the next line; a
    // copy taken here would hold the old name.
    projectcheck::CNumberReader numbers(element, [this] { return m_strName; });
    m_strName = numbers.Text("Name");
    m_strPluginName = numbers.Text("PluginName");
    // This has to run before PluginType is read. The description sets m_nPluginType as well, and
    // the project's own value must replace it, since that value decides below which channel class
    // is created.
    LoadPluginDescription();
    m_nPluginType = numbers.Int("PluginType");
    m_nPollingTime = numbers.Int("PollingTime", 0, INT_MAX);
    const pugi::xml_node channels = xmlio::FindNext(element, "Channels");
    if (HasUnknownPluginType()) {
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_DRIVER_TYPE_UNKNOWN),
                                          {m_strName, QString::number(m_nPluginType)}));
        if (channels.first_child()) {
            // With an unknown type there is no channel class to choose, so the XML is copied into
            // a document of the driver's own. The copy stays valid after the project document is
            // gone, and SaveXml writes it back.
            m_pUnreadChannels = std::make_unique<pugi::xml_document>();
            for (pugi::xml_node child : channels.children())
                m_pUnreadChannels->append_copy(child);
        }
        return;
    }
    for (pugi::xml_node item = channels.child("Channel"); item; item = item.next_sibling("Channel")) {
        CChannel* pChannel = nullptr;
        // Unknown types have already returned above, so each type other than network gets a serial
        // channel.
        if (m_nPluginType == PLUGIN_NETWORK)
            pChannel = new CNetWorkChannel;
        else
            pChannel = new CSerialPortChannel;
        pChannel->m_pParent = this;
        m_Children.Add(pChannel);
        pChannel->LoadXml(item);
    }
}

void CDriver::SaveXml(pugi::xml_node element, CXmlIds& ids) {
    // IDs do not survive a load: the LoadXml methods here do not read them, and every save numbers
    // the nodes anew, a parent before its children.
    xmlio::SetInt(element, "ID", ids.Next());
    xmlio::SetText(element, "Name", m_strName);
    xmlio::SetText(element, "PluginName", m_strPluginName);
    xmlio::SetInt(element, "PluginType", m_nPluginType);
    xmlio::SetInt(element, "PollingTime", m_nPollingTime);
    pugi::xml_node channels = element.append_child("Channels");
    for (CNode* pChannel : m_Children)
        pChannel->SaveXml(channels.append_child("Channel"), ids);
    // The type is tested again because it may have changed since loading; the kept channels are
    // written only while it is still unknown. Renumbering takes their IDs from the same counter as
    // the rest, so that old numbers do not clash with new ones.
    if (m_pUnreadChannels && HasUnknownPluginType()) {
        for (pugi::xml_node child : m_pUnreadChannels->children())
            xmlio::RenumberIds(channels.append_copy(child), ids);
    }
}

void CDriver::KeepUnreadStatusTag(const pugi::xml_node& tag) {
    if (!m_pUnreadStatusTags)
        m_pUnreadStatusTags = std::make_unique<pugi::xml_document>();
    // A deep copy, so the kept tag does not depend on the document it came from.
    m_pUnreadStatusTags->append_copy(tag);
}

void CDriver::SaveUnreadStatusTags(pugi::xml_node vars, CXmlIds& ids) const {
    if (!m_pUnreadStatusTags || !HasUnknownPluginType())
        return;
    for (pugi::xml_node kept : m_pUnreadStatusTags->children()) {
        pugi::xml_node tag = vars.append_copy(kept);
        xmlio::RenumberIds(tag, ids);
        // "$.<driver>.<channel>.<device>.CommStatus": the driver may have been renamed since.
        const QString strItemID = xmlio::GetText(tag, "ItemID");
        // The search starts behind "$." and finds the dot that ends the driver's name. For
        // "$.Old.Ch1.Dev1.CommStatus" that is position 5, so the rest is ".Ch1.Dev1.CommStatus",
        // and a driver now called New gives "$.New.Ch1.Dev1.CommStatus".
        const qsizetype nDriverEnd = strItemID.indexOf(QLatin1Char('.'), 2);
        const QString strNamed = QStringLiteral("$.") + m_strName + strItemID.mid(nDriverEnd);
        tag.attribute("ItemID").set_value(strNamed.toUtf8().constData());
        // Changed only where the tag has this attribute; none is added.
        if (pugi::xml_attribute itemName = tag.attribute("ItemName"))
            itemName.set_value(strNamed.toUtf8().constData());
    }
}

// ---------------------------------------------------------------------------------------------------
// CChannel

CChannel::~CChannel() {
    // Stop walks the devices, so it has to run before they are deleted.
    Stop();
    while (!m_Children.isEmpty())
        delete m_Children.takeFirst();
}

void CChannel::RemoveAllDevices(bool bDelete) {
    // Despite the method's name, the devices stay in the channel in this case and only their tag
    // values are invalidated.
    if (!bDelete) {
        Stop();
        return;
    }
    while (!m_Children.isEmpty()) {
        auto* pDevice = static_cast<CDevice*>(m_Children.takeFirst());
        pDevice->ClearTags(true);
        delete pDevice;
    }
}

void CChannel::DeleteDevice(CDevice* pDevice, bool bDelete) {
    if (!pDevice)
        return;
    pDevice->ClearTags(bDelete);
    // With bDelete false the device stays in the tree with invalidated values. A device that is
    // not in this channel's list is not deleted, though its tags have been cleared by then.
    if (bDelete && m_Children.Remove(pDevice))
        delete pDevice;
}

void CChannel::Stop() {
    for (CNode* pDevice : m_Children)
        static_cast<CDevice*>(pDevice)->ClearTags(false);
}

void CChannel::LoadDevicesXml(const pugi::xml_node& channel) {
    const pugi::xml_node devices = xmlio::FindNext(channel, "Devices");
    for (pugi::xml_node item = devices.child("Device"); item; item = item.next_sibling("Device")) {
        auto* pDevice = new CDevice;
        // Needed before LoadXml, which goes through the parent to find the plug-in type and to
        // build the path used in messages.
        pDevice->m_pParent = this;
        m_Children.Add(pDevice);
        pDevice->LoadXml(item);
    }
}

void CChannel::SaveDevicesXml(pugi::xml_node channel, CXmlIds& ids) {
    pugi::xml_node devices = channel.append_child("Devices");
    for (CNode* pDevice : m_Children)
        pDevice->SaveXml(devices.append_child("Device"), ids);
}

void CNetWorkChannel::LoadXml(const pugi::xml_node& element) {
    // Messages name the channel by its full path, such as "Drv.Com1". The lambda reads m_strName
    // when it is called, so the name loaded on the next line is used.
    projectcheck::CNumberReader numbers(element, [this] { return m_pParent->GetFullPathWith(m_strName); });
    m_strName = numbers.Text("Name");
    m_strIP = numbers.Text("IP");
    m_nPort = numbers.Int("Port", 0, 65535);
    m_nTimeOut = numbers.Int("TimeOut", 0, INT_MAX);
    LoadDevicesXml(element);
}

void CNetWorkChannel::SaveXml(pugi::xml_node element, CXmlIds& ids) {
    xmlio::SetInt(element, "ID", ids.Next());
    xmlio::SetText(element, "Name", m_strName);
    xmlio::SetText(element, "IP", m_strIP);
    xmlio::SetInt(element, "Port", m_nPort);
    xmlio::SetInt(element, "TimeOut", m_nTimeOut);
    SaveDevicesXml(element, ids);
}

void CSerialPortChannel::LoadXml(const pugi::xml_node& element) {
    projectcheck::CNumberReader numbers(element, [this] { return m_pParent->GetFullPathWith(m_strName); });
    m_strName = numbers.Text("Name");
    m_nPort = numbers.Int("Port", 0, INT_MAX);
    m_nBaud = numbers.Int("Baud", 0, INT_MAX);
    // The bounds here and in the next two lines are those of quint16. A larger number would wrap
    // in the cast, 65536 becoming 0.
    m_nDataBits = static_cast<quint16>(numbers.Int("DataBits", 0, 65535));
    m_nParity = static_cast<quint16>(numbers.Int("Parity", 0, 65535));
    m_nStop = static_cast<quint16>(numbers.Int("Stop", 0, 65535));
    m_nFlow = numbers.Int("Flow");
    m_nTimeOut = numbers.Int("TimeOut", 0, INT_MAX);
    LoadDevicesXml(element);
}

void CSerialPortChannel::SaveXml(pugi::xml_node element, CXmlIds& ids) {
    xmlio::SetInt(element, "ID", ids.Next());
    xmlio::SetText(element, "Name", m_strName);
    xmlio::SetInt(element, "Port", m_nPort);
    xmlio::SetInt(element, "Baud", m_nBaud);
    xmlio::SetInt(element, "DataBits", m_nDataBits);
    xmlio::SetInt(element, "Parity", m_nParity);
    xmlio::SetInt(element, "Stop", m_nStop);
    xmlio::SetInt(element, "Flow", m_nFlow);
    xmlio::SetInt(element, "TimeOut", m_nTimeOut);
    SaveDevicesXml(element, ids);
}

// ---------------------------------------------------------------------------------------------------
// CGroup

CGroup::~CGroup() {
    DeleteAllTags();
}

void CGroup::DeleteAllTags() {
    // The tags are taken out of the list before they are deleted, and the count drops by one for
    // each. A device's status tag is not in this list; DeleteStatusTag handles it.
    const QList<CTag*> tags = m_Tags.TakeAll();
    for (CTag* pTag : tags) {
        delete pTag;
        AdjustTagCount(-1);
    }
}

CChannel* CGroup::GetChannel() const {
    // The question climbs from parent to parent until a device answers it. A top node is its own
    // parent, so without the test the call would never end.
    return IsTop() ? nullptr : m_pParent->GetChannel();
}

CDevice* CGroup::GetDevice() const {
    return IsTop() ? nullptr : m_pParent->GetDevice();
}

void CGroup::AddTags(std::span<CTag* const> tags, bool bCountOnly) {
    AdjustTagCount(static_cast<int>(tags.size()));
    // With bCountOnly the tags raise the count but are neither given this owner nor put in the
    // list.
    if (bCountOnly)
        return;
    std::vector<CTag*> added;
    added.reserve(tags.size());
    for (CTag* pTag : tags) {
        if (!pTag)
            continue;
        pTag->m_pOwner = this;
        added.push_back(pTag);
    }
    m_Tags.AddSortedAll(added);
}

void CGroup::RemoveTags(std::span<CTag* const> tags, bool bDelete) {
    AdjustTagCount(-static_cast<int>(tags.size()));
    // Without bDelete only the count drops; the tags stay alive and in the list.
    if (!bDelete)
        return;
    for (CTag* pTag : tags)
        m_Tags.RemoveAndDelete(pTag);
}

void CGroup::ClearTags(bool bDelete) {
    // Deleting empties the groups but leaves the groups themselves in place. Otherwise the tags
    // stay and only lose their current values. Both ways reach the child groups through the
    // recursion below.
    if (bDelete) {
        DeleteAllTags();
    } else {
        for (CTag* pTag : m_Tags)
            pTag->InvalidateValue();
    }
    for (CNode* pChild : m_Children)
        static_cast<CGroup*>(pChild)->ClearTags(bDelete);
}

CTag* CGroup::FindTag(int nRegisterID, const QString& strAddress) const {
    // The group's own tags come first, then the child groups in order, each with everything below
    // it; the first match ends the search.
    if (CTag* pTag = m_Tags.FindByRegister(nRegisterID, strAddress))
        return pTag;
    for (CNode* pChild : m_Children) {
        if (CTag* pTag = static_cast<CGroup*>(pChild)->FindTag(nRegisterID, strAddress))
            return pTag;
    }
    return nullptr;
}

bool CGroup::MakeUniqueAddress(int nRegisterID, QString& strAddress) const {
    // An address is taken only if a tag of the same register uses it in this group or below; the
    // same address under another register is no clash. Call it on the device to cover all its
    // groups.
    return MakeUniqueText(
        strAddress, [this, nRegisterID](const QString& s) { return FindTag(nRegisterID, s) != nullptr; });
}

void CGroup::LoadTagsXml(const pugi::xml_node& tags) {
    CTagList::CInserter inserter(m_Tags);
    CTagTextCache cache;
    std::vector<std::size_t> nameHashes;
    // Tags already in the list are included, so that a name repeated between them and the loaded
    // ones is noticed too.
    for (const CTag* pTag : m_Tags)
        nameHashes.push_back(qHash(pTag->m_strName));
    for (pugi::xml_node item = tags.child("Tag"); item; item = item.next_sibling("Tag")) {
        auto* pTag = new CTag;
        // The owner is set before loading so that the tag can already reach its device and its
        // path.
        pTag->m_pOwner = this;
        pTag->LoadXml(item, &cache);
        nameHashes.push_back(qHash(pTag->m_strName));
        inserter.Add(pTag);
        AdjustTagCount(1);
    }
    // Equal names have equal hashes, so hashes that all differ prove the names distinct without
    // comparing texts. False proves nothing, because two different names can share a hash.
    m_bTagNamesDistinct = projectcheck::HashesAllDiffer(nameHashes);
}

void CGroup::SaveTagsXml(pugi::xml_node element, CXmlIds& ids) {
    pugi::xml_node tags = element.append_child("Tags");
    // The path is the same for all tags of the group, so it is built once and passed along.
    const QString strPath = GetFullPath();
    for (CTag* pTag : m_Tags)
        pTag->SaveXml(tags, ids, strPath);
}

void CGroup::LoadXml(const pugi::xml_node& element) {
    // Read before the tags, whose paths contain the group's name.
    m_strName = xmlio::GetText(element, "Name");
    LoadTagsXml(xmlio::FindNext(element, "Tags"));
}

void CGroup::SaveXml(pugi::xml_node element, CXmlIds& ids) {
    xmlio::SetInt(element, "ID", ids.Next());
    xmlio::SetText(element, "Name", m_strName);
    SaveTagsXml(element, ids);
}

// ---------------------------------------------------------------------------------------------------
// CDevice

CDevice::~CDevice() {
    // The device's own tags are not handled here; they go in the CGroup destructor, which runs
    // after this body.
    DeleteStatusTag();
    while (!m_Children.isEmpty())
        delete m_Children.takeFirst();
}

CChannel* CDevice::GetChannel() const {
    // A device can also be a top node without a channel, like the document's variable device. The
    // kind is checked before the cast for that reason.
    if (IsTop() || m_pParent->GetKind() != NODE_CHANNEL)
        return nullptr;
    return static_cast<CChannel*>(m_pParent);
}

bool CDevice::MakeUniqueTagName(QString& strName) const {
    if (m_Tags.MakeUniqueName(strName))
        return true;
    for (CNode* pChild : m_Children) {
        if (static_cast<CGroup*>(pChild)->MakeUniqueTagName(strName))
            return true;
    }
    return false;
}

void CDevice::DeleteStatusTag() {
    if (!m_pStatusTag)
        return;
    delete m_pStatusTag;
    m_pStatusTag = nullptr;
    // Only reached when a tag was really deleted, so repeated calls do not lower the count again.
    AdjustTagCount(-1);
}

void CDevice::SetStatusTag(CTag* pTag) {
    // The device takes over pTag and deletes the tag it held before, so pTag must not be that same
    // tag. Null just removes the old one. Unlike CreateStatusTag, this does not raise the tag
    // count.
    DeleteStatusTag();
    m_pStatusTag = pTag;
    if (pTag)
        pTag->m_pOwner = this;
}

void CDevice::CreateStatusTag() {
    // The tag is made only once, but its name is set again on each call, so calling this after a
    // rename brings the name up to date.
    if (!m_pStatusTag) {
        auto* pTag = new CTag;
        pTag->m_pOwner = this;
        pTag->m_strName = QStringLiteral("CommStatus");
        pTag->m_nDataType = DATA_TYPE_BOOLEAN;
        pTag->m_nBacnetType = BACNET_BI;
        pTag->m_strActiveText = LoadString(IDS_STATUS_ONLINE);
        pTag->m_strInactiveText = LoadString(IDS_STATUS_OFFLINE);
        pTag->m_strDescription = LoadString(IDS_STATUS_DESCRIPTION);
        pTag->m_bWritable = 0;
        pTag->m_bDigital = 1;
        pTag->m_nBacnetAddr = 0;
        if (const CChannel* pChannel = GetChannel()) {
            // The new tag takes the BACnet address of the first device in the channel that has a
            // status tag, or keeps 0 if there is none. This device is passed over because
            // m_pStatusTag is still null; it must not be set before this loop.
            for (CNode* pSibling : pChannel->m_Children) {
                if (const CTag* pOther = static_cast<CDevice*>(pSibling)->m_pStatusTag) {
                    pTag->m_nBacnetAddr = pOther->m_nBacnetAddr;
                    break;
                }
            }
        }
        m_pStatusTag = pTag;
        // Called once the type and the address are settled.
        pTag->AssignInstance();
        AdjustTagCount(1);
    }
    // GetFullPath ends with a dot, so none is added: the result is "$.Drv.Ch1.Dev1.CommStatus",
    // the form that SaveUnreadStatusTags takes apart.
    m_pStatusTag->m_strName = QStringLiteral("$.") + GetFullPath() + QStringLiteral("CommStatus");
}

void CDevice::LoadXml(const pugi::xml_node& element) {
    // The name is read from the XML because m_strName is filled only further down, after the
    // numbers that messages may be about.
    projectcheck::CNumberReader numbers(
        element, [this, element] { return m_pParent->GetFullPathWith(xmlio::GetText(element, "Name")); });
    // Kept as text. The range check below applies only to IDs made of digits under a serial
    // driver: there "255" passes and "300" does not.
    m_strStationID = numbers.Text("StationID");
    // A serial bus addresses its stations with one byte.
    if (GetPluginType() == PLUGIN_SERIAL && IsDigitString(m_strStationID) && !m_strStationID.isEmpty())
        numbers.Keep("StationID", ReadLeadingInt(m_strStationID), ReadLeadingInt(m_strStationID) <= 255);
    m_nIntervalDelay = numbers.Int("IntervalDelay", 0, INT_MAX);
    m_nWriteDelay = numbers.Int("WriteDelay", 0, INT_MAX);
    m_nWordSwap = numbers.Int("WordSwap");
    m_nDWordSwap = numbers.Int("DWordSwap");
    m_nFloatSwap = numbers.Int("FloatSwap");
    m_nWordAdjacentSpan = numbers.Int("WordAdjacentSpan");
    m_nWordMaxSpan = numbers.Int("WordMaxSpan");
    m_nBitAdjacentSpan = numbers.Int("BitAdjacentSpan");
    m_nBitMaxSpan = numbers.Int("BitMaxSpan");
    // Must be set before the tags and groups load, since their paths contain it.
    m_strName = numbers.Text("Name");
    const pugi::xml_node tags = xmlio::FindNext(element, "Tags");
    LoadTagsXml(tags);
    const pugi::xml_node groups = xmlio::FindNext(element, "Groups", tags);
    for (pugi::xml_node item = groups.child("Group"); item; item = item.next_sibling("Group")) {
        auto* pGroup = new CGroup;
        pGroup->m_pParent = this;
        m_Children.Add(pGroup);
        pGroup->LoadXml(item);
    }
}

void CDevice::SaveXml(pugi::xml_node element, CXmlIds& ids) {
    xmlio::SetText(element, "StationID", m_strStationID);
    xmlio::SetInt(element, "IntervalDelay", m_nIntervalDelay);
    xmlio::SetInt(element, "WriteDelay", m_nWriteDelay);
    xmlio::SetInt(element, "WordSwap", m_nWordSwap);
    xmlio::SetInt(element, "DWordSwap", m_nDWordSwap);
    xmlio::SetInt(element, "FloatSwap", m_nFloatSwap);
    xmlio::SetInt(element, "WordAdjacentSpan", m_nWordAdjacentSpan);
    xmlio::SetInt(element, "WordMaxSpan", m_nWordMaxSpan);
    xmlio::SetInt(element, "BitAdjacentSpan", m_nBitAdjacentSpan);
    xmlio::SetInt(element, "BitMaxSpan", m_nBitMaxSpan);
    xmlio::SetInt(element, "ID", ids.Next());
    xmlio::SetText(element, "Name", m_strName);
    // Tags is written before Groups, and LoadXml looks for them in that order, passing the Tags
    // node to the search for Groups. The status tag is not among the tags written here.
    SaveTagsXml(element, ids);
    pugi::xml_node groups = element.append_child("Groups");
    for (CNode* pGroup : m_Children)
        pGroup->SaveXml(groups.append_child("Group"), ids);
}
