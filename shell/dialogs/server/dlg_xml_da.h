// "Web Server": the port of the local web server (80, 81 or 8080), as an index. The caller reads the
// index after OK.
#pragma once

#include <QDialog>

class QComboBox;

class CDlgXMLDa : public QDialog {
    Q_OBJECT
public:
    explicit CDlgXMLDa(int nWhichPort, QWidget* pParent = nullptr);
    // Takes the chosen entry (an index that selects none, from an older project, stays as it was).
    void OnOK();

    int m_nWhichPort;
    QComboBox* m_pPort;
};
