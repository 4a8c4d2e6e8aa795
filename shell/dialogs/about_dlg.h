// "About Ombrelux": the program icon, name and version, the build date and a link to the project's web
// address.
#pragma once

#include <QDialog>
#include <QString>

class CStaticLink;
class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    QString m_strBuild;
    CStaticLink* m_pLink;
    QLabel* m_pBuild;
};
