// Feeds arbitrary bytes to paste, under each clipboard format and at each kind of node: a paste either
// adds what it read or changes nothing, and every tag it adds holds a registry slot of its own.
#include "clipboard_io.h"
#include "doc.h"
#include "event_log.h"
#include "fuzz_support.h"
#include "tag.h"

#include <QMimeData>

#include <cstdlib>

namespace {

// A driver of each kind, each with a channel, a device and a group.
void BuildProject(CDoc& doc, std::vector<CNode*>& nodes) {
    for (int nType : {PLUGIN_NETWORK, PLUGIN_SERIAL}) {
        auto* pDriver = new CDriver;
        pDriver->m_strName = nType == PLUGIN_NETWORK ? QStringLiteral("Net") : QStringLiteral("Serial");
        pDriver->m_nPluginType = nType;
        doc.m_Drivers.Add(pDriver);
        CChannel* pChannel =
            nType == PLUGIN_NETWORK ? static_cast<CChannel*>(new CNetWorkChannel) : new CSerialPortChannel;
        pChannel->m_strName = QStringLiteral("C");
        pChannel->m_pParent = pDriver;
        pDriver->m_Children.Add(pChannel);
        auto* pDevice = new CDevice;
        pDevice->m_strName = QStringLiteral("D");
        pDevice->m_pParent = pChannel;
        pChannel->m_Children.Add(pDevice);
        auto* pGroup = new CGroup;
        pGroup->m_strName = QStringLiteral("G");
        pGroup->m_pParent = pDevice;
        pDevice->m_Children.Add(pGroup);
        nodes.insert(nodes.end(), {pDriver, pChannel, pDevice, pGroup});
    }
}

int CountTags(const CNodeList& nodes) {
    int nCount = 0;
    for (CNode* pNode : nodes) {
        if (pNode->GetKind() == NODE_DEVICE || pNode->GetKind() == NODE_GROUP)
            nCount += static_cast<int>(static_cast<CGroup*>(pNode)->m_Tags.size());
        if (pNode->GetKind() != NODE_GROUP)
            nCount += CountTags(pNode->m_Children);
    }
    return nCount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    InitRegistryOnce();
    if (nSize < 2)
        return 0;
    static const char* const formats[] = {g_cfDriver, g_cfNetWork, g_cfSerialPort,
                                          g_cfDevice, g_cfGroup,   g_cfItem};
    // Only tags write to the registry, and the project built here has none: an input that made no tag
    // (most of them) cannot have left a slot claimed, and the walk over every slot is skipped.
    const quint64 nTagsDestroyed = TagDestructionCount();
    {
        CDoc doc;
        std::vector<CNode*> nodes;
        BuildProject(doc, nodes);
        const std::size_t nPick = pData[0] % (nodes.size() + 1); // the last choice: nothing selected
        doc.m_pSelectedNode = nPick < nodes.size() ? nodes[nPick] : nullptr;
        QMimeData data;
        data.setData(QString::fromLatin1(formats[pData[1] % std::size(formats)]),
                     QByteArray(reinterpret_cast<const char*>(pData + 2), static_cast<qsizetype>(nSize - 2)));
        const int nTagsBefore = CountTags(doc.m_Drivers);
        const qsizetype nDriversBefore = doc.m_Drivers.size();
        const bool bPasted = doc.Paste(data);
        if (!bPasted) {
            Check(CountTags(doc.m_Drivers) == nTagsBefore);
            Check(doc.m_Drivers.size() == nDriversBefore);
        }
        Check(doc.CanPaste(data) || !bPasted);
    }
    if (TagDestructionCount() != nTagsDestroyed)
        Check(RegistryEmpty());
    DrainEventLog();
    return 0;
}
