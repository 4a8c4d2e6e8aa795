/*
 * Walks a server's item tree depth first and turns each item it finds into a tag of the device.
 * ScanTags starts ScanLevel at depth 0; ScanLevel fetches one branch per call, hands items to
 * ApplyItem and calls itself for sub-branches. A tag that already has the item's name is updated
 * in place, otherwise a new one is added. ApplyItem takes the model lock for one item at a time,
 * so the scan itself does not hold it during a web service call.
 */
#include "browse_scan.h"

#include "doc.h"
#include "text_helpers.h"

#include <string>

namespace ws = ombrelux::webservice;

namespace {

struct CDataTypeName {
    const char* pszName;
    int nDataType;
};

const CDataTypeName kDataTypes[] = {
    {"xsd:boolean", DATA_TYPE_BOOLEAN},    {"xsd:short", DATA_TYPE_SHORT},
    {"xsd:unsignedShort", DATA_TYPE_WORD}, {"xsd:int", DATA_TYPE_LONG},
    {"xsd:unsignedInt", DATA_TYPE_DWORD},  {"xsd:float", DATA_TYPE_FLOAT},
    {"xsd:double", DATA_TYPE_DOUBLE},      {"xsd:string", DATA_TYPE_STRING},
};

void ApplyItem(CDevice& device, const ws::BrowseEntry& entry) {
    const QString strItemName = QString::fromStdString(entry.itemName);
    QString strName = strItemName;
    // Tags are looked up and stored under the changed name: "Plant.Pump1" becomes "Plant*Pump1".
    // The server's own spelling is kept in m_strAddress.
    strName.replace(QLatin1Char('.'), QLatin1Char('*'));

    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    CTag* pTag = device.m_Tags.FindByName(strName);
    const bool bNew = pTag == nullptr;
    if (bNew) {
        pTag = new CTag;
        pTag->m_pOwner = &device;
        pTag->m_strName = strName;
    }
    // Remembered before the properties change it, to tell below whether the tag needs a new
    // instance.
    const int nOldType = pTag->m_nBacnetType;
    pTag->m_nRegisterID = 0;
    if (const CDriver* pDriver = device.GetDriver()) {
        if (const CRegisterDef* pRegister = pDriver->FindRegisterByID(0))
            pTag->m_strRegisterName = pRegister->m_strRegName;
    }
    // Properties are applied in the order they arrive, and accessRights reads the m_bDigital that
    // dataType sets. For example, xsd:boolean followed by readWritable gives BACNET_BO.
    for (const ws::BrowseProperty& property : entry.properties) {
        const QString strProperty = QString::fromStdString(property.name);
        const QString strValue = QString::fromStdString(property.value);
        if (strProperty.contains(QLatin1String("dataType"))) {
            // A type name missing from the table leaves the tag as a WORD.
            pTag->m_nDataType = DATA_TYPE_WORD;
            for (const CDataTypeName& type : kDataTypes) {
                if (strValue == QLatin1String(type.pszName))
                    pTag->m_nDataType = type.nDataType;
            }
            pTag->m_bDigital = pTag->m_nDataType == DATA_TYPE_BOOLEAN ? 1 : 0;
        } else if (strProperty.contains(QLatin1String("value"))) {
            pTag->SetValue(strValue, pTag->GetQuality(), pTag->GetTimestamp());
        } else if (strProperty.contains(QLatin1String("quality"))) {
            continue;
        } else if (strProperty.contains(QLatin1String("description"))) {
            pTag->m_strDescription = strValue;
        } else if (strProperty.contains(QLatin1String("accessRights"))) {
            pTag->m_bWritable = strValue == QLatin1String("readWritable") ? 1 : 0;
            if (pTag->m_bWritable)
                pTag->m_nBacnetType = pTag->m_bDigital ? BACNET_BO : BACNET_AO;
            else
                pTag->m_nBacnetType = pTag->m_bDigital ? BACNET_BI : BACNET_AI;
        }
    }
    pTag->m_strAddress = strItemName;
    if (bNew) {
        // The instance is assigned only after the loop, when the object type is settled.
        pTag->AssignInstance();
        device.m_Tags.AddSorted(pTag);
        AdjustTagCount(1);
    } else if (pTag->m_nBacnetType != nOldType) {
        pTag->AssignInstance(); // frees the slot of the old type first
    }
}

void ScanLevel(CDevice& device, const std::string& endpoint, const std::string& itemName, int nDepth,
               const ws::CallOptions& options) {
    std::vector<ws::BrowseEntry> entries;
    // A failed call ends this branch only; tags applied earlier stay, and the caller goes on with
    // its next entry.
    if (ws::BrowseBranch(endpoint, itemName, entries, options) != 0)
        return;
    if (entries.size() > BROWSE_MAX_ELEMENTS)
        entries.resize(BROWSE_MAX_ELEMENTS);
    for (const ws::BrowseEntry& entry : entries) {
        // A branch found at depth BROWSE_MAX_DEPTH is not opened, which also ends the recursion if
        // branches lead back to themselves.
        if (entry.isItem)
            ApplyItem(device, entry);
        else if (nDepth < BROWSE_MAX_DEPTH)
            ScanLevel(device, endpoint, entry.itemName, nDepth + 1, options);
    }
}

} // namespace

void ScanTags(CDevice& device, const QString& strEndpoint, const QString& strItemName,
              const ws::CallOptions& options) {
    ScanLevel(device, strEndpoint.toStdString(), strItemName.toStdString(), 0, options);
}
