// What the model's fuzz targets share: a check that stops the run where it fails, the instance registry
// set up once per process, and whether every registry slot is free again.
#pragma once

#include "doc.h"
#include "node.h"
#include "tag.h"

#include <cstdlib>

inline void Check(bool bCondition) {
    if (!bCondition)
        std::abort();
}

// Sets up the instance registry on the first call of the process.
inline void InitRegistryOnce() {
    static const bool bReady = [] {
        InitInstanceRegistry();
        return true;
    }();
    (void)bReady;
}

inline bool RegistryEmpty() {
    for (int nType : BACNET_REGISTRY_TYPES)
        if (CDoc::CountInstances(nType) != 0)
            return false;
    return true;
}

// Adds a driver "Modbus" with a serial channel "COM1" and a device "Boiler" to the document; returns the
// device, where the tag list importers put their tags.
inline CDevice* AddImportDevice(CDoc& doc) {
    auto* pDriver = new CDriver;
    pDriver->m_strName = QStringLiteral("Modbus");
    doc.AddDriver(pDriver, false);
    auto* pChannel = new CSerialPortChannel;
    pChannel->m_strName = QStringLiteral("COM1");
    pChannel->m_pParent = pDriver;
    pDriver->m_Children.Add(pChannel);
    auto* pDevice = new CDevice;
    pDevice->m_strName = QStringLiteral("Boiler");
    pDevice->m_pParent = pChannel;
    pChannel->m_Children.Add(pDevice);
    return pDevice;
}
