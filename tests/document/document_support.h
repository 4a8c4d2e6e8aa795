// Building small projects for the document tests.
#pragma once

#include "model_support.h"

// A driver of the given kind with its plug-in name, added to the document.
CDriver* AddTestDriver(CDoc& doc, const QString& strName, int nPluginType,
                       const QString& strPlugin = QString());
CNetWorkChannel* AddNetWorkChannel(CDriver* pDriver, const QString& strName, const QString& strIP);
CSerialPortChannel* AddSerialChannel(CDriver* pDriver, const QString& strName, int nPort);
CDevice* AddTestDevice(CChannel* pChannel, const QString& strName,
                       const QString& strStation = QStringLiteral("1"));
CGroup* AddTestGroup(CDevice* pDevice, const QString& strName);
// A registered tag (counted) in the group or device.
CTag* AddTestTag(CGroup* pOwner, const QString& strName, const QString& strAddress,
                 int nBacnetType = BACNET_AI, int nInstance = 0);
