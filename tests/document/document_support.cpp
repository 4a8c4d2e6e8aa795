/*
 * Puts driver, channel, device, group and tag objects on the heap and hooks them into their
 * owner's list, so a test builds a project from the top down by passing the returned pointer on to
 * the next helper. Below the driver, the back pointer to the owner is set before the object joins
 * the list.
 */
#include "document_support.h"

CDriver* AddTestDriver(CDoc& doc, const QString& strName, int nPluginType, const QString& strPlugin) {
    auto* pDriver = new CDriver;
    pDriver->m_strName = strName;
    // Without a plug-in name the driver's own name serves for both, so a driver "M" gets the
    // plug-in name "M".
    pDriver->m_strPluginName = strPlugin.isEmpty() ? strName : strPlugin;
    pDriver->m_nPluginType = nPluginType;
    doc.m_Drivers.Add(pDriver);
    return pDriver;
}

CNetWorkChannel* AddNetWorkChannel(CDriver* pDriver, const QString& strName, const QString& strIP) {
    auto* pChannel = new CNetWorkChannel;
    pChannel->m_strName = strName;
    pChannel->m_strIP = strIP;
    pChannel->m_pParent = pDriver;
    pDriver->m_Children.Add(pChannel);
    return pChannel;
}

CSerialPortChannel* AddSerialChannel(CDriver* pDriver, const QString& strName, int nPort) {
    auto* pChannel = new CSerialPortChannel;
    pChannel->m_strName = strName;
    pChannel->m_nPort = nPort;
    pChannel->m_pParent = pDriver;
    pDriver->m_Children.Add(pChannel);
    return pChannel;
}

CDevice* AddTestDevice(CChannel* pChannel, const QString& strName, const QString& strStation) {
    auto* pDevice = new CDevice;
    pDevice->m_strName = strName;
    pDevice->m_strStationID = strStation;
    pDevice->m_pParent = pChannel;
    pChannel->m_Children.Add(pDevice);
    return pDevice;
}

CGroup* AddTestGroup(CDevice* pDevice, const QString& strName) {
    auto* pGroup = new CGroup;
    pGroup->m_strName = strName;
    pGroup->m_pParent = pDevice;
    pDevice->m_Children.Add(pGroup);
    return pGroup;
}

CTag* AddTestTag(CGroup* pOwner, const QString& strName, const QString& strAddress, int nBacnetType,
                 int nInstance) {
    auto* pTag = new CTag;
    pTag->m_strName = strName;
    pTag->m_strAddress = strAddress;
    pTag->m_nBacnetType = nBacnetType;
    pTag->m_nBacnetAddr = nInstance;
    pTag->m_pOwner = pOwner;
    pOwner->m_Tags.AddSorted(pTag);
    // ClaimInstance takes no arguments and so works from the tag itself; type, instance and owner
    // have to be set before this point.
    CDoc::AdjustTagCount(1);
    pTag->ClaimInstance();
    return pTag;
}
