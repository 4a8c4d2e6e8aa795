// "BACnet MSTP Slave Setting": the gateway's MS/TP slave (enable, device name and instance, MAC address,
// COM port, baud rate, time-out). Data bits, stop bits and parity are shown but fixed. Works on copies;
// the caller reads the fields after OK.
#pragma once

#include <QDialog>
#include <QString>

class CDoc;
class CNumEditCtrl;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CDlgBacnetMSTP : public QDialog {
    Q_OBJECT
public:
    static constexpr int MAX_MAC_ADDRESS = 254; // 255 is the broadcast address
    static constexpr int MAX_TIMEOUT = 60000;

    // doc: the project whose serial channels the chosen COM port must not clash with.
    CDlgBacnetMSTP(const CDoc& doc, const QString& strDeviceName, unsigned nDeviceInstance,
                   quint8 byMacAddress, int nComPort, int nBaudRate, int nDataBits, int nStopBits,
                   int nParity, int nTimeout, int bEnabled, QWidget* pParent = nullptr);

    // Name, device instance, MAC address, port, baud rate and time-out are editable exactly while the
    // slave is enabled; data bits, stop bits and parity never are.
    void UpdateEnabling();
    // Reads the fields; with the slave enabled the numbers must be in range and no serial channel of the
    // project may use the COM port. Closes with OK when all holds.
    void OnOK();

    QString m_strDeviceName;
    unsigned m_nDeviceInstance;
    int m_nComPort;
    int m_nBaudRate;
    int m_nDataBits;
    int m_nStopBits;
    int m_nParity;
    int m_nTimeout;
    int m_bEnabled;
    quint8 m_byMacAddress;

    QCheckBox* m_pEnable;
    QLineEdit* m_pName;
    CNumEditCtrl* m_pDeviceInstance;
    CNumEditCtrl* m_pMacAddress;
    QComboBox* m_pPort;
    QComboBox* m_pBaudRate;
    QComboBox* m_pDataBits;
    QComboBox* m_pStopBits;
    QComboBox* m_pParity;
    CNumEditCtrl* m_pTimeout;

private:
    const CDoc& m_Doc;
};
