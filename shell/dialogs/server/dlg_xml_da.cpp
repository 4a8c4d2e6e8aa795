/*
 * Offers three fixed ports and hands the choice back as a list position, which changes only when
 * the dialog is accepted with an entry selected.
 */
#include "dlg_xml_da.h"

#include "dialog_helpers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>

CDlgXMLDa::CDlgXMLDa(int nWhichPort, QWidget* pParent) : QDialog(pParent), m_nWhichPort(nWhichPort) {
    setObjectName(QStringLiteral("DlgXMLDa"));
    setWindowTitle(tr("Web Server"));
    // The order is part of the stored setting: 0 means 80, 1 means 81 and 2 means 8080. Append new
    // ports at the end.
    m_pPort = MakeList(this, QStringLiteral("1078"),
                       {QStringLiteral("80"), QStringLiteral("81"), QStringLiteral("8080")});
    m_pPort->setMinimumWidth(160);
    SelectIndex(m_pPort, m_nWhichPort);
    auto* pForm = new QFormLayout;
    pForm->addRow(tr("Port:"), m_pPort);
    connect(LayOutDialog(this, nullptr, pForm), &QPushButton::clicked, this, &CDlgXMLDa::OnOK);
}

void CDlgXMLDa::OnOK() {
    if (m_pPort->currentIndex() >= 0)
        m_nWhichPort = m_pPort->currentIndex();
    accept();
}
