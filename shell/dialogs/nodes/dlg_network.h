// "Network Communication Configuration": a network channel's name, address, port and response time-out.
#pragma once

#include <QDialog>

class CDoc;
class CDriver;
class CNetWorkChannel;
class CNumEditCtrl;
class QLineEdit;

class CDlgNetWork : public QDialog {
    Q_OBJECT
public:
    // The channel is new when its driver does not hold it yet: its fields then start from the last
    // entries for the driver's plug-in, else from the plug-in's defaults.
    CDlgNetWork(CDoc& doc, CNetWorkChannel& channel, QWidget* pParent = nullptr);

    void OnOK();
    bool IsNew() const { return m_bNew; }

    CNetWorkChannel* m_pChannel;
    CDriver* m_pDriver;
    QLineEdit* m_pName;
    QLineEdit* m_pIP;
    CNumEditCtrl* m_pPort;
    CNumEditCtrl* m_pTimeout;

private:
    bool m_bNew;
};
