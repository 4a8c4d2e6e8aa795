// "Tag Properties": creates a tag in a device or group, or edits one. It checks the entries, writes them
// into the tag, registers the tag's BACnet instance and keeps the entries as the defaults of the next new
// tag in the profile section of the driver's plug-in. The scaling is edited on the "Conversion" page of
// the "Tag Process Settings" sheet.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class CDriver;
class CGroup;
class CNumEditCtrl;
class CTag;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The "Conversion" page: offset and the raw and engineering ranges.
class CTagScalingPage : public QWidget {
    Q_OBJECT
public:
    explicit CTagScalingPage(QWidget* pParent = nullptr);
    // Shows the members in the fields, or takes the fields into the members (false, with a message, when
    // a field is no number).
    void ShowValues();
    bool TakeValues();

    double m_dBias = 0.0;
    double m_dMaxEngRange = 6000.0;
    double m_dMaxRawRange = 60000.0;
    double m_dMinEngRange = 0.0;
    double m_dMinRawRange = 0.0;
    bool m_bModified = false;

private:
    QLineEdit* m_pBias;        // 1008
    QLineEdit* m_pMaxEngRange; // 1068
    QLineEdit* m_pMaxRawRange; // 1069
    QLineEdit* m_pMinEngRange; // 1066
    QLineEdit* m_pMinRawRange; // 1067
};

class CDlgTag : public QDialog {
    Q_OBJECT
public:
    // New tag in the device or group pParent. pInto, when given, is the (not yet attached) tag that OK
    // fills; otherwise OK creates one. Either way it is in m_pTag after OK.
    CDlgTag(CGroup* pParent, QWidget* pParentWnd, CTag* pInto = nullptr);
    // Edits the tag in place.
    CDlgTag(CTag* pTag, QWidget* pParentWnd);
    ~CDlgTag() override;

    void OnMaskValue();
    void OnDataTypeChange();
    void OnEnableScaling();
    void OnSetting();
    void OnObjectTypeChange();
    void OnStateText();
    // The checks and the write; the dialog stays open on a refusal.
    void OnOK();
    void accept() override { OnOK(); }

    // The profile section of the defaults (the driver's plug-in name).
    QString ProfileSection() const;

    CTag* m_pTag = nullptr;
    CGroup* m_pParent = nullptr;
    double m_dBias = 0.0;
    double m_dMaxEngRange = 0.0;
    double m_dMaxRawRange = 0.0;
    double m_dMinEngRange = 0.0;
    double m_dMinRawRange = 0.0;
    QString m_strName;
    int m_nRegisterIndex = 0;
    QString m_strAddress;
    int m_nDataType = 1;
    int m_nObjectType = 0;
    int m_nInstance = 0;
    bool m_bEnableSubAddr = false;
    bool m_bEnableScaling = false;
    QString m_strScaling;
    QString m_strDescription;
    int m_nSubAddress = 0;
    int m_nHistory = 0;
    int m_nUnits = 95;
    QStringList m_StateTexts;
    QString m_strActiveText;
    QString m_strInactiveText;

    // The controls, by their ids.
    QLineEdit* m_pName;        // 1020
    QLineEdit* m_pAddress;     // 1021
    QComboBox* m_cbRegister;   // 1022
    QComboBox* m_cbDataType;   // 1032
    QCheckBox* m_pMaskValue;   // 1000
    QLabel* m_pBitLabel;       // 1001
    QComboBox* m_cbBit;        // 1033
    QCheckBox* m_pEnable;      // 1009
    QLabel* m_pScaling;        // 1034
    QPushButton* m_pSetting;   // 1030
    QComboBox* m_cbObjectType; // 1010
    CNumEditCtrl* m_pInstance; // 1056, 0..1023
    QLabel* m_pUnitLabel;      // 1003
    QComboBox* m_cbUnits;      // 1011
    QPushButton* m_pStateText; // 1031
    QLineEdit* m_pDescription; // 1051

    QDialog* m_pSheet = nullptr; // "Tag Process Settings"
    CTagScalingPage* m_pScalingPage = nullptr;

private:
    CDriver* Driver() const;
    void CreateControls();
    void CreateSheet();
    void InitDialog();
    void ShowScalingText();
    // Turns scaling off and out of reach: for data types and bit masks that cannot be scaled.
    void DisableScaling();
    // Another tag of the parent's device with the register id and the address (no case), not the edited.
    bool AddressTaken(int nRegisterID, const QString& strAddress) const;
    void WriteProfile(int nRegisterID) const;

    CTag* m_pInto = nullptr;
    // The scaling was set with "Setting..." and goes to the profile when the dialog is accepted.
    bool m_bScalingSet = false;
};
