// "Group Properties": a group's name.
#pragma once

#include <QDialog>

class CDoc;
class CGroup;
class CNode;
class QLineEdit;

class CDlgGroup : public QDialog {
    Q_OBJECT
public:
    // The group is new when its device does not hold it yet: its name then starts from the last entry
    // for the driver's plug-in.
    CDlgGroup(CDoc& doc, CGroup& group, QWidget* pParent = nullptr);

    void OnOK();
    bool IsNew() const { return m_bNew; }

    CGroup* m_pGroup;
    CNode* m_pDevice;
    QLineEdit* m_pName;

private:
    QString Section() const;
    bool m_bNew;
};
