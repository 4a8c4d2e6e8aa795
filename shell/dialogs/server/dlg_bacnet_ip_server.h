// "BACnetIP Server Setting": the BACnet device name, UDP port and device instance of the gateway's
// BACnet/IP server. Works on copies; the caller reads the fields after OK.
#pragma once

#include <QDialog>
#include <QString>

class CNumEditCtrl;
class QLineEdit;

class CDlgBacnetIPServer : public QDialog {
    Q_OBJECT
public:
    static constexpr int MAX_DEVICE_INSTANCE = 4194302;

    CDlgBacnetIPServer(const QString& strDeviceName, unsigned nPort, unsigned nDeviceInstance,
                       QWidget* pParent = nullptr);

    // Checks the port (1-65535) and the device instance (0-4194302); closes with OK when both hold.
    void OnOK();

    QString m_strDeviceName;
    unsigned m_nDeviceInstance;
    unsigned m_nPort;

    QLineEdit* m_pName;
    CNumEditCtrl* m_pPort;
    CNumEditCtrl* m_pDeviceInstance;
};
