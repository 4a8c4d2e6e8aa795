// "Device Properties": a device's name, station id, bulk transfer spans, delays and, for drivers that
// show them, the byte orders of its 2- and 4-byte values.
#pragma once

#include <QDialog>

class CChannel;
class CDevice;
class CDoc;
class CDriver;
class CNumEditCtrl;
class QComboBox;
class QFormLayout;
class QLineEdit;

class CDlgDevice : public QDialog {
    Q_OBJECT
public:
    static constexpr int MAX_DELAY = 60000;

    // The device is new when its channel does not hold it yet: its fields then start from the last
    // entries for the driver's plug-in, else from the plug-in's defaults.
    CDlgDevice(CDoc& doc, CDevice& device, QWidget* pParent = nullptr);

    void OnOK();
    bool IsNew() const { return m_bNew; }
    bool ShowsSwaps() const { return m_bShowSwap; }

    CDevice* m_pDevice;
    CChannel* m_pChannel;
    QLineEdit* m_pName;
    QLineEdit* m_pStationID;
    CNumEditCtrl* m_pWordAdjacentSpan;
    CNumEditCtrl* m_pWordMaxSpan;
    CNumEditCtrl* m_pBitAdjacentSpan;
    CNumEditCtrl* m_pBitMaxSpan;
    CNumEditCtrl* m_pIntervalDelay;
    CNumEditCtrl* m_pWriteDelay;
    QComboBox* m_pWordSwap;
    QComboBox* m_pDWordSwap;
    QComboBox* m_pFloatSwap;

private:
    CDriver* m_pDriver;
    bool m_bNew;
    bool m_bShowSwap;
};
