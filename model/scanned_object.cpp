// Tags made from the BACnet objects that discovery finds.
#include "doc.h"
#include "string_splitter.h"
#include "text_helpers.h"

namespace {

// AddScannedObject drops a value that carries another application tag.
constexpr int kObjectIdentifierTag = 12;

// Guards g_Resolver and stays held while the resolver runs, so a resolver must not set a new one
// from inside its own call.
std::mutex g_ResolverLock;
BACnetObjectTypeResolver g_Resolver;

int ResolveObjectType(int nPluginType, const QString& strTypeName) {
    std::lock_guard<std::mutex> guard(g_ResolverLock);
    return g_Resolver ? g_Resolver(nPluginType, strTypeName) : -1;
}

} // namespace

void SetBACnetObjectTypeResolver(BACnetObjectTypeResolver resolver) {
    std::lock_guard<std::mutex> guard(g_ResolverLock);
    g_Resolver = std::move(resolver);
}

// Turns one discovered object identifier into a tag. The text loses its first and last character
// and is split at the comma: "(X, 7)" gives the type name "X" and, once trimmed, the instance "7".
void CDevice::AddScannedObject(int nPluginType, int nAppTag, const QByteArray& value) {
    if (nAppTag != kObjectIdentifierTag)
        return;
    const QString strValue = QString::fromUtf8(value);
    if (strValue.size() < 2)
        return;
    const CStringSplitter parts(strValue.mid(1, strValue.size() - 2), QStringLiteral(","));
    if (parts.GetCount() != 2)
        return;
    const QString strInstance = parts.at(1).trimmed();

    int nType = ResolveObjectType(nPluginType, parts.at(0));
    int nDataType = DATA_TYPE_NONE;
    switch (nType) {
    case BACNET_AI:
    case BACNET_AO:
    case BACNET_AV:
        nDataType = DATA_TYPE_FLOAT;
        break;
    case BACNET_BI:
    case BACNET_BO:
    case BACNET_BV:
        nDataType = DATA_TYPE_BOOLEAN;
        break;
    case BACNET_MSI:
        // The tag carries the alias code as its register id and BACnet type; CanonicalObjectType
        // maps it back for the instance registry.
        nType = BACNET_MSI_ALIAS;
        nDataType = DATA_TYPE_DWORD;
        break;
    case BACNET_MSO:
        nType = BACNET_MSO_ALIAS;
        nDataType = DATA_TYPE_DWORD;
        break;
    case BACNET_MSV:
        nType = BACNET_MSV_ALIAS;
        nDataType = DATA_TYPE_DWORD;
        break;
    default:
        return;
    }

    // Held from the duplicate search to the insertion, so that two scans cannot both find the
    // object absent and add it twice.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    if (m_Tags.FindByRegister(nType, strInstance))
        return;
    auto* pTag = new CTag;
    pTag->m_pOwner = this;
    pTag->m_strName = strValue;
    pTag->m_nRegisterID = nType;
    pTag->m_nDataType = nDataType;
    if (const CDriver* pDriver = GetDriver()) {
        if (const CRegisterDef* pRegister = pDriver->FindRegisterByID(nType)) {
            pTag->m_strRegisterName = pRegister->m_strRegName;
            pTag->m_bDigital = pRegister->m_bIsDigital;
            pTag->m_bWritable = pRegister->m_bWritable;
        }
    }
    pTag->m_strAddress = strInstance;
    pTag->m_nBacnetType = nType;
    pTag->m_nBacnetAddr = 0;
    // Needs the type and the starting instance 0 set above, and may move the tag to another free
    // instance.
    pTag->AssignInstance();
    m_Tags.AddSorted(pTag);
    AdjustTagCount(1);
}
