// "Serial Port Communication Configuration": a serial channel's name, COM port, line settings and
// response time-out. A COM port may serve one channel of the project, and not the MS/TP slave's port.
#pragma once

#include <QDialog>

class CDoc;
class CDriver;
class CNumEditCtrl;
class CSerialPortChannel;
class QComboBox;
class QLineEdit;

class CDlgSerialPort : public QDialog {
    Q_OBJECT
public:
    static constexpr int MIN_TIMEOUT = 10;
    static constexpr int MAX_TIMEOUT = 60000;

    // The channel is new when its driver does not hold it yet: its fields then start from the last
    // entries for the driver's plug-in, else from the plug-in's defaults.
    CDlgSerialPort(CDoc& doc, CSerialPortChannel& channel, QWidget* pParent = nullptr);

    void OnOK();
    bool IsNew() const { return m_bNew; }

    CSerialPortChannel* m_pChannel;
    CDriver* m_pDriver;
    QLineEdit* m_pName;
    QComboBox* m_pPort;
    QComboBox* m_pBaud;
    QComboBox* m_pDataBits;
    QComboBox* m_pFlow;
    QComboBox* m_pStopBits;
    QComboBox* m_pParity;
    CNumEditCtrl* m_pTimeout;

private:
    CDoc& m_Doc;
    bool m_bNew;
};
