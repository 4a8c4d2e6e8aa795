/*
 * Builds a small project tree by hand for the dialog tests. The constructor sets the program
 * folder before it creates a driver, because AddDriver loads a plug-in description at once. The
 * other Add helpers link a child to its parent in both directions and return the raw pointer. The
 * destructor empties the document first and then resets the program folder.
 */
#include "config_support.h"

#include "program_folder.h"

ConfigTest::ConfigTest() {
    SetProgramFolder(ProgramFolder_());
    modbus = AddDriver("Modbus", "ModbusRTUClient");
    channel1 = AddSerial(modbus, "Channel_1", 0);
    channel2 = AddSerial(modbus, "Channel_2", 1);
    device1 = AddDevice(channel1, "Device_1");
    AddDevice(channel1, "Device_2");
    group1 = AddGroup(device1, "Group_1");
    AddGroup(device1, "Group_2");
    bacnet = AddDriver("BACnet", "BACnetIP");
    net1 = AddNetWork(bacnet, "Net_1");
    AddNetWork(bacnet, "Net_2");
}

ConfigTest::~ConfigTest() {
    doc.DeleteContents();
    SetProgramFolder(QString());
}

CDriver* ConfigTest::AddDriver(const QString& strName, const QString& strPlugin) {
    auto* pDriver = new CDriver;
    pDriver->m_strName = strName;
    pDriver->m_strPluginName = strPlugin;
    // Runs after m_strPluginName is set, since the call takes no argument and has only the members
    // to go by.
    pDriver->LoadPluginDescription();
    doc.AddDriver(pDriver, false);
    return pDriver;
}

// nPort counts from zero, so 0 stands for COM1 and 1 for COM2.
CSerialPortChannel* ConfigTest::AddSerial(CDriver* pDriver, const QString& strName, int nPort) {
    auto* pChannel = new CSerialPortChannel;
    pChannel->m_pParent = pDriver;
    pChannel->m_strName = strName;
    pChannel->m_nPort = nPort;
    pDriver->m_Children.Add(pChannel);
    return pChannel;
}

CNetWorkChannel* ConfigTest::AddNetWork(CDriver* pDriver, const QString& strName) {
    auto* pChannel = new CNetWorkChannel;
    pChannel->m_pParent = pDriver;
    pChannel->m_strName = strName;
    pChannel->m_strIP = QStringLiteral("127.0.0.1");
    pDriver->m_Children.Add(pChannel);
    return pChannel;
}

CDevice* ConfigTest::AddDevice(CChannel* pChannel, const QString& strName) {
    auto* pDevice = new CDevice;
    pDevice->m_pParent = pChannel;
    pDevice->m_strName = strName;
    pChannel->m_Children.Add(pDevice);
    return pDevice;
}

CGroup* ConfigTest::AddGroup(CDevice* pDevice, const QString& strName) {
    auto* pGroup = new CGroup;
    pGroup->m_pParent = pDevice;
    pGroup->m_strName = strName;
    pDevice->m_Children.Add(pGroup);
    return pGroup;
}

std::vector<unsigned> ConfigTest::TakeMessages() {
    std::vector<unsigned> ids;
    for (const auto& m : ui.messages)
        ids.push_back(m.nStringId);
    // Without this the next call would report these ids again.
    ui.messages.clear();
    return ids;
}
