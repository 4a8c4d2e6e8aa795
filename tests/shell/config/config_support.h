// Support for the configuration dialog tests: a small project built directly on the model, a temporary
// profile and the recording UI services, with the program folder's plug-in descriptions.
#pragma once

#include "shell_support.h"

#include "doc.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

// Drivers "Modbus" (serial, plug-in ModbusRTUClient) with channels Channel_1 on COM1 and Channel_2 on
// COM2, the first with devices Device_1 and Device_2, Device_1 with groups Group_1 and Group_2; and
// "BACnet" (network, plug-in BACnetIP) with channels Net_1 and Net_2.
class ConfigTest : public ::testing::Test {
protected:
    ConfigTest();
    ~ConfigTest() override;

    CDriver* AddDriver(const QString& strName, const QString& strPlugin);
    static CSerialPortChannel* AddSerial(CDriver* pDriver, const QString& strName, int nPort);
    static CNetWorkChannel* AddNetWork(CDriver* pDriver, const QString& strName);
    static CDevice* AddDevice(CChannel* pChannel, const QString& strName);
    static CGroup* AddGroup(CDevice* pDevice, const QString& strName);

    // The message ids shown since the last call, and forgets them.
    std::vector<unsigned> TakeMessages();

    TemporaryProfile profile;
    RecordingUiServices ui;
    CServerSettings settings;
    CDoc doc{settings};
    CDriver* modbus = nullptr;
    CDriver* bacnet = nullptr;
    CSerialPortChannel* channel1 = nullptr;
    CSerialPortChannel* channel2 = nullptr;
    CNetWorkChannel* net1 = nullptr;
    CDevice* device1 = nullptr;
    CGroup* group1 = nullptr;
};

template <class T> T* Child(QWidget& dialog, const char* pszName) {
    T* p = dialog.findChild<T*>(QString::fromLatin1(pszName));
    EXPECT_NE(p, nullptr) << pszName;
    return p;
}

// Clicks OK; true when the dialog closed with it.
inline bool ClickOK(QDialog& dialog) {
    dialog.setResult(0);
    Child<QPushButton>(dialog, "1")->click();
    return dialog.result() == QDialog::Accepted;
}

inline void SetText(QWidget& dialog, const char* pszName, const QString& strText) {
    Child<QLineEdit>(dialog, pszName)->setText(strText);
}

inline void Choose(QWidget& dialog, const char* pszName, const QString& strEntry) {
    auto* pList = Child<QComboBox>(dialog, pszName);
    const int nIndex = pList->findText(strEntry);
    EXPECT_GE(nIndex, 0) << strEntry.toStdString();
    pList->setCurrentIndex(nIndex);
}
