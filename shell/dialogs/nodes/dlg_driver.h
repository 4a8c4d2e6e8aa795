// "Driver Properties": a driver's plug-in (chosen once, when the driver is made), name and scan rate.
#pragma once

#include <QDialog>

class CDoc;
class CDriver;
class CNumEditCtrl;
class QComboBox;
class QLineEdit;

class CDlgDriver : public QDialog {
    Q_OBJECT
public:
    // The driver is new when the document does not hold it yet: its fields then start from the last
    // entries (profile section "Plugin"); an existing driver's start from the driver.
    CDlgDriver(CDoc& doc, CDriver& driver, QWidget* pParent = nullptr);

    // Checks the entries (name, then for a new driver its plug-in), fills the driver and closes with OK;
    // a refused entry is shown and the dialog stays open.
    void OnOK();
    bool IsNew() const { return m_bNew; }

    CDriver* m_pDriver;
    QComboBox* m_pDriverList;
    QLineEdit* m_pName;
    CNumEditCtrl* m_pScanRate;

private:
    CDoc& m_Doc;
    bool m_bNew;
};
