// "Write Value": asks for the value that Set Value writes to a tag. The label shows the tag's name; an
// empty value is refused with "Please input value!" and the dialog stays open. The text is not checked
// against the tag's data type (the runtime refuses what it cannot take).
#pragma once

#include <QDialog>
#include <QString>

class CTag;
class QLabel;
class QLineEdit;

class CWriteValueDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWriteValueDlg(CTag* pTag, QWidget* pParent = nullptr);
    // "Set": takes the value and closes with Accepted, unless it is empty.
    void OnOK();

    CTag* m_pTag;
    QString m_strValue;

private:
    QLabel* m_pLabel;   // 1131
    QLineEdit* m_pEdit; // 1135
};
