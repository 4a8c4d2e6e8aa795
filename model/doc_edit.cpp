// The document's edit commands, its clipboard side, its commands and the modified mark.
#include "clipboard_io.h"
#include "doc.h"
#include "event_log.h"
#include "profile.h"
#include "string_table.h"
#include "text_helpers.h"

#include <algorithm>

namespace {

// Carries out the edits on the project tree: creating, deleting, copying and pasting nodes and
// tags, the menu settings, and the modified mark in the title. A new or pasted node is built apart
// from the tree, filled by a dialog or from clipboard bytes, and joins its parent's list only
// under the model lock, so the monitor thread never meets a half-made one. Node deletions send
// their hint while the object still exists, then drop the selection and free it. The selected node
// decides where a new tag or a paste goes, and each successful edit ends up in SetModified.
const char kDefaultGatewayIP[] = "192.168.1.88";
const QString kModifiedMark = QStringLiteral(" *");

// A wait cursor for the length of a scope.
class CWaitCursor {
public:
    // The window interface may be null when running headless. The pointer is kept, so the
    // destructor ends the cursor on the same object that began it, on every way out of the scope.
    explicit CWaitCursor(IDocUi* pUi) : m_pUi(pUi) {
        if (m_pUi)
            m_pUi->BeginWaitCursor();
    }
    ~CWaitCursor() {
        if (m_pUi)
            m_pUi->EndWaitCursor();
    }
    // A copy would end the wait cursor a second time.
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    IDocUi* m_pUi;
};

// Climbs the parent links from pNode. A node counts as below itself, so deleting the selected node
// is covered too. The stop at a top node is needed because the variable device is its own parent,
// and the climb would otherwise never reach null.
bool IsBelow(const CNode* pNode, const CNode* pTop) {
    for (const CNode* p = pNode; p; p = p->m_pParent) {
        if (p == pTop)
            return true;
        if (p->IsTop())
            return false;
    }
    return false;
}

// The order is the paste priority: Paste takes the first of these formats that the data holds.
const char* const kNodeFormats[] = {g_cfDriver, g_cfNetWork, g_cfSerialPort, g_cfDevice, g_cfGroup};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Life and the modified mark

bool CDoc::OnNewDocument() {
    // The server settings stay as they were, but for the MS/TP slave, which emptying switches off.
    DeleteContents();
    // The address comes from the saved profile, with the built-in one as fallback, and goes
    // through the setter because the monitor thread reads it under the model lock.
    SetGatewayIP(GetProfileString(QStringLiteral("Adapter"), QStringLiteral("IP"),
                                  QString::fromLatin1(kDefaultGatewayIP)));
    SetModified(false);
    return true;
}

bool CDoc::OnOpenDocument(const QString& strPath, QString* pError) {
    CWaitCursor wait(m_pUi);
    // A refused file returns before the mark is touched, so unsaved changes to the project that
    // stays open remain marked.
    if (!OpenProjectFile(strPath, pError))
        return false;
    SetModified(false);
    return true;
}

bool CDoc::OnSaveDocument(const QString& strPath, QString* pError) {
    CWaitCursor wait(m_pUi);
    if (!SaveProjectFile(strPath, pError))
        return false;
    SetModified(false);
    return true;
}

void CDoc::SetModified(bool bModified) {
    m_bModified = bModified;
    // Passing the current title back through ShowTitle adds or strips the mark to match the new
    // state.
    ShowTitle(m_strTitle);
}

void CDoc::SetTitle(const QString& strTitle) {
    // Forgetting the old title makes ShowTitle see a difference, so a non-empty title reaches the
    // window even when it is the same as before.
    m_strTitle.clear();
    ShowTitle(strTitle);
}

// Takes a copy because SetModified passes m_strTitle itself: the edited copy must be compared with
// the unchanged member. With the mark set, "Plant" becomes "Plant *", and a second call adds
// nothing; with it cleared, "Plant *" goes back to "Plant".
void CDoc::ShowTitle(QString strTitle) {
    if (m_bModified && !strTitle.contains(kModifiedMark)) {
        strTitle += kModifiedMark;
    } else if (!m_bModified && strTitle.contains(kModifiedMark)) {
        // Strips every trailing space and asterisk, not just one mark, so a name that itself ends
        // in "*" loses that as well once the mark is taken off.
        while (strTitle.endsWith(QLatin1Char(' ')) || strTitle.endsWith(QLatin1Char('*')))
            strTitle.chop(1);
    }
    if (strTitle == m_strTitle)
        return;
    m_strTitle = strTitle;
    if (m_pUi)
        m_pUi->SetWindowTitle(m_strTitle);
}

bool CDoc::OnCommand(unsigned nCommandId) {
    switch (nCommandId) {
    case ID_FRAME_HEX:
    case ID_FRAME_ASCII:
        // Both commands of a pair share one branch, and the id that arrived picks the value: 1 for
        // ASCII, 0 for HEX. The pairs below work the same way.
        m_bShowASCII = nCommandId == ID_FRAME_ASCII ? 1 : 0;
        SetModified(true);
        return true;
    case ID_BAD_VALUE_UNCHANGED:
    case ID_BAD_VALUE_RESET:
        m_bResetValue = nCommandId == ID_BAD_VALUE_RESET ? 1 : 0;
        SetModified(true);
        return true;
    case ID_ENCODING_UNICODE:
    case ID_ENCODING_UTF8:
        m_bUnicode = nCommandId == ID_ENCODING_UNICODE ? 1 : 0;
        // The encoding is kept in the profile and also marks the project modified, whereas the
        // local or remote mode below goes to the profile alone and leaves the mark as it is.
        WriteProfileInt(QStringLiteral("Setting"), QStringLiteral("Unicode"), m_bUnicode);
        SetModified(true);
        return true;
    case ID_MODE_LOCAL_PC:
    case ID_MODE_REMOTE_GATEWAY:
        g_bLocalMode = nCommandId == ID_MODE_LOCAL_PC ? 1 : 0;
        WriteProfileInt(QStringLiteral("Setting"), QStringLiteral("LocalMode"), g_bLocalMode);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Nodes

CDriver* CDoc::NewDriver() {
    auto* pDriver = new CDriver;
    // Without windows there is no dialog to fill the driver, so this counts as a cancel and the
    // unattached object is freed.
    if (!m_pUi || !m_pUi->RunDriverDialog(*this, *pDriver)) {
        delete pDriver;
        return nullptr;
    }
    // Added without notice, because the views get HINT_DRIVER_CREATED here in place of
    // HINT_DRIVER_ADDED.
    AddDriver(pDriver, false);
    Hint(HINT_DRIVER_CREATED, pDriver);
    SetModified(true);
    return pDriver;
}

// The document takes ownership of the driver. With bNotify false, the hint and the modified mark
// are left to the caller.
void CDoc::AddDriver(CDriver* pDriver, bool bNotify) {
    if (!pDriver)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        m_Drivers.Add(pDriver);
    }
    if (bNotify) {
        Hint(HINT_DRIVER_ADDED, pDriver);
        SetModified(true);
    }
}

// Must run before the node is freed: it climbs from the selection through parent links that may
// lie inside the node, and a selection left behind would point to freed memory.
void CDoc::ForgetSelection(const CNode* pNode) {
    if (m_pSelectedNode && IsBelow(m_pSelectedNode, pNode))
        m_pSelectedNode = nullptr;
}

void CDoc::DeleteDriver(CDriver* pDriver) {
    // The pointer is only compared with the list entries, so a driver that is not in this document
    // is ignored without being read.
    if (!pDriver || std::find(m_Drivers.begin(), m_Drivers.end(), pDriver) == m_Drivers.end())
        return;
    // Sent first, while views can still read the driver they are about to drop.
    Hint(HINT_DRIVER_REMOVED, pDriver);
    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        ForgetSelection(pDriver);
        m_Drivers.Remove(pDriver);
        delete pDriver;
    }
    if (m_Drivers.isEmpty())
        m_pSelectedNode = nullptr;
    SetModified(true);
}

// The driver's plug-in type picks the channel class; any other type gives null. The channel stays
// out of the driver's list until the dialog is confirmed, so a cancel only has to free it.
CChannel* CDoc::NewChannel(CDriver* pDriver) {
    if (!pDriver)
        return nullptr;
    CWaitCursor wait(m_pUi);
    // Monitoring stays off until the function returns, on the cancel path as well, and comes back
    // only if it was on.
    CMonitorPause pause;
    CChannel* pChannel = nullptr;
    if (pDriver->m_nPluginType == PLUGIN_NETWORK)
        pChannel = new CNetWorkChannel;
    else if (pDriver->m_nPluginType == PLUGIN_SERIAL)
        pChannel = new CSerialPortChannel;
    else
        return nullptr;
    // Set before the dialog runs, so the dialog can reach the driver from the channel.
    pChannel->m_pParent = pDriver;
    if (!m_pUi || !m_pUi->RunChannelDialog(*this, *pChannel)) {
        delete pChannel;
        return nullptr;
    }
    // At this point the channel is not yet among the driver's children, so a view has to work from
    // the passed pointer and its parent link. NewDevice and NewGroup keep the same order.
    Hint(HINT_CHANNEL_ADDED, pChannel);
    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        pDriver->m_Children.Add(pChannel);
    }
    SetModified(true);
    return pChannel;
}

void CDoc::DeleteChannel(CChannel* pChannel) {
    // A top channel has no driver above it, and the cast below relies on the parent being one.
    if (!pChannel || pChannel->IsTop())
        return;
    Hint(HINT_CHANNEL_REMOVED, pChannel);
    SetModified(true);
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    ForgetSelection(pChannel);
    static_cast<CDriver*>(pChannel->m_pParent)->DeleteChannel(pChannel, true);
}

CDevice* CDoc::NewDevice(CChannel* pChannel) {
    if (!pChannel)
        return nullptr;
    CWaitCursor wait(m_pUi);
    CMonitorPause pause;
    auto* pDevice = new CDevice;
    pDevice->m_pParent = pChannel;
    if (!m_pUi || !m_pUi->RunDeviceDialog(*this, *pDevice)) {
        delete pDevice;
        return nullptr;
    }
    Hint(HINT_DEVICE_ADDED, pDevice);
    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        pChannel->m_Children.Add(pDevice);
    }
    SetModified(true);
    return pDevice;
}

void CDoc::DeleteDevice(CDevice* pDevice) {
    // A device without a channel has no list to be removed from.
    if (!pDevice || !pDevice->GetChannel())
        return;
    Hint(HINT_DEVICE_REMOVED, pDevice);
    SetModified(true);
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    ForgetSelection(pDevice);
    pDevice->GetChannel()->DeleteDevice(pDevice, true);
}

CGroup* CDoc::NewGroup(CDevice* pDevice) {
    if (!pDevice)
        return nullptr;
    CWaitCursor wait(m_pUi);
    CMonitorPause pause;
    auto* pGroup = new CGroup;
    pGroup->m_pParent = pDevice;
    if (!m_pUi || !m_pUi->RunGroupDialog(*this, *pGroup)) {
        delete pGroup;
        return nullptr;
    }
    Hint(HINT_GROUP_ADDED, pGroup);
    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        pDevice->m_Children.Add(pGroup);
    }
    SetModified(true);
    return pGroup;
}

void CDoc::DeleteGroup(CGroup* pGroup) {
    if (!pGroup || pGroup->IsTop())
        return;
    Hint(HINT_GROUP_REMOVED, pGroup);
    SetModified(true);
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    ForgetSelection(pGroup);
    // The parent's list gives up the pointer first, so that it never holds a freed group.
    pGroup->m_pParent->m_Children.Remove(pGroup);
    delete pGroup;
}

CTag* CDoc::NewTag() {
    CNode* pNode = m_pSelectedNode;
    if (!pNode || (pNode->GetKind() != NODE_DEVICE && pNode->GetKind() != NODE_GROUP))
        return nullptr;
    // The cast holds for both kinds let through above, as a device is itself a group that can own
    // tags.
    auto* pOwner = static_cast<CGroup*>(pNode);
    CMonitorPause pause;
    auto* pTag = new CTag;
    pTag->m_pOwner = pOwner;
    if (!m_pUi || !m_pUi->RunTagDialog(*this, *pTag)) {
        delete pTag;
        return nullptr;
    }
    // The hint carries no count, so a null entry ends the list. The span handed to AddTags has
    // length 1 and leaves that entry out.
    CTag* tags[] = {pTag, nullptr};
    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        pOwner->AddTags(std::span<CTag* const>(tags, 1), false);
    }
    Hint(HINT_TAGS_ADDED, tags);
    // Runs once the tag is in the tree, since linking goes through the tags found there. The
    // result is not used: a duplicated instance does not undo the new tag.
    LinkBACnetObjects();
    SetModified(true);
    return pTag;
}

void CDoc::DeleteTags(std::span<CTag* const> tags) {
    CNode* pNode = m_pSelectedNode;
    if (!pNode || (pNode->GetKind() != NODE_DEVICE && pNode->GetKind() != NODE_GROUP))
        return;
    auto* pOwner = static_cast<CGroup*>(pNode);
    // Only the owner's own tags: the count goes down by exactly the tags that go.
    std::vector<CTag*> own;
    // Null entries and tags of other owners are passed over.
    for (CTag* pTag : tags) {
        if (pTag && std::find(pOwner->m_Tags.begin(), pOwner->m_Tags.end(), pTag) != pOwner->m_Tags.end())
            own.push_back(pTag);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        pOwner->RemoveTags(own, true);
    }
    // Sending the selection hint again has the views show the node anew, without the removed tags.
    Hint(pNode->GetKind() == NODE_DEVICE ? HINT_DEVICE_SELECTED : HINT_GROUP_SELECTED, pNode);
    SetModified(true);
}

void CDoc::SelectNode(CNode* pNode) {
    m_pSelectedNode = pNode;
    if (!pNode)
        return;
    // Indexed by node kind, so the entries must stay in the order driver, channel, device, group,
    // starting at 0. The range check keeps any other kind from reading outside the table.
    static const int kHints[] = {HINT_DRIVER_SELECTED, HINT_CHANNEL_SELECTED, HINT_DEVICE_SELECTED,
                                 HINT_GROUP_SELECTED};
    const int nKind = pNode->GetKind();
    if (nKind >= NODE_DRIVER && nKind <= NODE_GROUP)
        Hint(kHints[nKind], pNode);
}

// ---------------------------------------------------------------------------------------------------
// Clipboard

QString CDoc::CopyNode(const CNode& node, QByteArray& data) {
    const char* pszFormat = ClipboardFormatOf(node);
    // Cleared before the format check, so a node without a format gives empty bytes as well as an
    // empty name.
    data.clear();
    if (!pszFormat)
        return QString();
    CBinaryWriter writer;
    WriteBinary(writer, node);
    data = writer.Data();
    return QString::fromLatin1(pszFormat);
}

QByteArray CDoc::CopyTags(std::span<CTag* const> tags) {
    CBinaryWriter writer;
    // The count comes first, then the tags one after another, which is the layout PasteTags reads.
    // An empty selection writes 0, which PasteTags refuses.
    writer.WriteInt(static_cast<std::int32_t>(tags.size()));
    for (const CTag* pTag : tags)
        WriteBinary(writer, *pTag);
    return writer.Data();
}

bool CDoc::CanPaste(const QMimeData& data, bool bTagsOnly) const {
    const CNode* pNode = m_pSelectedNode;
    const bool bItems = data.hasFormat(QString::fromLatin1(g_cfItem));
    if (bTagsOnly)
        return bItems && pNode && (pNode->GetKind() == NODE_DEVICE || pNode->GetKind() == NODE_GROUP);
    auto has = [&data](const char* pszFormat) { return data.hasFormat(QString::fromLatin1(pszFormat)); };
    // The selected node's plug-in type decides which channel format fits, so a network channel is
    // not offered below a serial driver.
    const char* pszChannelFormat =
        pNode && pNode->GetPluginType() == PLUGIN_NETWORK ? g_cfNetWork : g_cfSerialPort;
    // With nothing selected only a driver fits, as it needs no parent.
    if (!pNode)
        return has(g_cfDriver);
    // Each kind accepts its own format, to paste beside the node, and that of the kind below, to
    // paste into it. Tags fit a device or a group.
    switch (pNode->GetKind()) {
    case NODE_DRIVER:
        return has(g_cfDriver) || has(pszChannelFormat);
    case NODE_CHANNEL:
        return has(g_cfDevice) || has(pszChannelFormat);
    case NODE_DEVICE:
        return has(g_cfDevice) || has(g_cfGroup) || bItems;
    default:
        return has(g_cfGroup) || bItems;
    }
}

bool CDoc::Paste(const QMimeData& data, CGroup* pTagOwner) {
    CWaitCursor wait(m_pUi);
    // A given owner makes the selection irrelevant and limits the paste to tags, even when the
    // data also holds a node.
    if (pTagOwner)
        return data.hasFormat(QString::fromLatin1(g_cfItem)) &&
               PasteTags(data.data(QString::fromLatin1(g_cfItem)), pTagOwner);
    // What the Paste command is not offered for at the selected node is not pasted either.
    if (!CanPaste(data))
        return false;
    for (const char* pszFormat : kNodeFormats) {
        const QString strFormat = QString::fromLatin1(pszFormat);
        // The first format present settles the result; if it fails, later formats are not tried.
        if (data.hasFormat(strFormat))
            return PasteNode(strFormat, data.data(strFormat));
    }
    if (data.hasFormat(QString::fromLatin1(g_cfItem)))
        return PasteTags(data.data(QString::fromLatin1(g_cfItem)), nullptr);
    return false;
}

bool CDoc::PasteNode(const QString& strFormat, const QByteArray& data) {
    CNode* pSelected = m_pSelectedNode;
    const QByteArray format = strFormat.toLatin1();
    CBinaryReader reader(data);
    // Reading builds a new object apart from the tree; only adding it changes the tree (under the lock).
    if (format == g_cfDriver) {
        auto pDriver = std::make_unique<CDriver>();
        if (!ReadBinary(reader, *pDriver, CPasteContext{&m_Drivers, false}))
            return false;
        // One driver per plug-in is allowed. The check has to follow the read, because the plug-in
        // name comes out of the pasted bytes.
        if (FindDriverByPlugin(pDriver->m_strPluginName)) {
            if (m_pUi)
                m_pUi->ShowMessage(IDS_DRIVER_EXISTS, LoadString(IDS_DRIVER_EXISTS));
            return false;
        }
        // The description gives the register table; the pasted type and channels stay.
        const int nType = pDriver->m_nPluginType;
        pDriver->LoadPluginDescription();
        pDriver->m_nPluginType = nType;
        AddDriver(pDriver.release(), true);
        return true;
    }

    // The parent of the pasted node: the selected node's parent when it is of the pasted kind, else the
    // selected node itself, which must be of the kind above.
    const bool bNetWork = format == g_cfNetWork;
    const bool bChannel = bNetWork || format == g_cfSerialPort;
    const int nKind = bChannel ? NODE_CHANNEL : format == g_cfDevice ? NODE_DEVICE : NODE_GROUP;
    if (!pSelected)
        return false;
    // A copied device has kind 2 and needs a parent of kind 1. With a device selected, its channel
    // is the parent; with a channel selected, that channel is. A selected group has kind 3, stays
    // its own candidate and is refused.
    CNode* pParent = pSelected->GetKind() == nKind ? pSelected->m_pParent : pSelected;
    if (!pParent || pParent->GetKind() != nKind - 1)
        return false;
    // Keeps the rule of NewChannel that a driver holds only channels of its own plug-in type.
    if (bChannel && pParent->GetPluginType() != (bNetWork ? PLUGIN_NETWORK : PLUGIN_SERIAL))
        return false;

    std::unique_ptr<CNode> pNode;
    if (bChannel)
        pNode.reset(bNetWork ? static_cast<CNode*>(new CNetWorkChannel) : new CSerialPortChannel);
    else if (nKind == NODE_DEVICE)
        pNode = std::make_unique<CDevice>();
    else
        pNode = std::make_unique<CGroup>();
    pNode->m_pParent = pParent;
    // On a failed read the smart pointer frees the node, and the parent's list has not been
    // touched.
    if (!ReadBinary(reader, *pNode, CPasteContext{&m_Drivers, nKind == NODE_DEVICE}))
        return false;
    // From here the parent's list becomes the owner.
    CNode* pAdded = pNode.release();
    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        pParent->m_Children.Add(pAdded);
    }
    Hint(bChannel               ? HINT_CHANNEL_PASTED
         : nKind == NODE_DEVICE ? HINT_DEVICE_PASTED
                                : HINT_GROUP_ADDED,
         pAdded);
    SetModified(true);
    return true;
}

bool CDoc::PasteTags(const QByteArray& data, CGroup* pOwner) {
    if (!pOwner) {
        CNode* pNode = m_pSelectedNode;
        if (!pNode || (pNode->GetKind() != NODE_DEVICE && pNode->GetKind() != NODE_GROUP))
            return false;
        pOwner = static_cast<CGroup*>(pNode);
    }
    CBinaryReader reader(data);
    std::int32_t nCount = 0;
    // An empty block is refused, so the project is not marked modified for nothing.
    if (!reader.ReadCount(nCount, 1) || nCount == 0)
        return false;
    // Held for the whole loop, because tags enter the tree one by one and the monitor thread must
    // not see a block that may still be taken out.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    // Each tag joins the owner as soon as it is read, so the next one's name and address are also kept
    // apart from it; a damaged block takes them all out again.
    std::vector<CTag*> tags;
    for (std::int32_t i = 0; i < nCount; ++i) {
        auto* pTag = new CTag;
        pTag->m_pOwner = pOwner;
        // The tag that failed is not in the list yet and is deleted directly; those before it are
        // removed and deleted. If the third of five is damaged, the first two go and the owner is
        // as before.
        if (!ReadBinary(reader, *pTag)) {
            delete pTag;
            for (CTag* pRead : tags)
                pOwner->m_Tags.RemoveAndDelete(pRead);
            return false;
        }
        pOwner->m_Tags.AddSorted(pTag);
        tags.push_back(pTag);
    }
    // Counted only after the whole block has been read, so the failure path has no count to undo.
    // It must also come before the null is appended: five tags add 5, although the vector then
    // holds six entries.
    AdjustTagCount(static_cast<int>(tags.size()));
    tags.push_back(nullptr);
    Hint(HINT_TAGS_ADDED, tags.data());
    SetModified(true);
    return true;
}
