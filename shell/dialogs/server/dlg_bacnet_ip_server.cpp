/*
 * Lets the user edit copies of three server values. The constructor puts the copies into the
 * fields, and OnOK writes them back only when both numbers are in range, so the caller should read
 * the members only after the dialog was accepted.
 */
#include "dlg_bacnet_ip_server.h"

#include "dialog_helpers.h"
#include "num_edit_ctrl.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

CDlgBacnetIPServer::CDlgBacnetIPServer(const QString& strDeviceName, unsigned nPort, unsigned nDeviceInstance,
                                       QWidget* pParent)
    : QDialog(pParent), m_strDeviceName(strDeviceName), m_nDeviceInstance(nDeviceInstance), m_nPort(nPort) {
    setObjectName(QStringLiteral("DlgBacnetIPServer"));
    setWindowTitle(tr("BACnetIP Server Setting"));

    m_pName = new QLineEdit(m_strDeviceName, this);
    m_pName->setObjectName(QStringLiteral("1006"));
    m_pName->setMinimumWidth(220);
    auto* pTop = new QFormLayout;
    pTop->addRow(tr("Device Name:"), m_pName);

    auto* pGroup = new QGroupBox(tr("Parameter"), this);
    QWidget* pPortField = nullptr;
    QWidget* pInstanceField = nullptr;
    m_pPort = MakeNumberField(pGroup, QStringLiteral("1000"), 1, 65535, 1, &pPortField);
    m_pDeviceInstance =
        MakeNumberField(pGroup, QStringLiteral("1056"), 0, MAX_DEVICE_INSTANCE, 1, &pInstanceField);
    // The members are unsigned but the number control works with int. The permitted ranges fit
    // both types, so an accepted value converts back without loss.
    m_pPort->SetValue(static_cast<int>(m_nPort));
    m_pDeviceInstance->SetValue(static_cast<int>(m_nDeviceInstance));
    auto* pForm = new QFormLayout(pGroup);
    pForm->addRow(tr("Port:"), pPortField);
    pForm->addRow(tr("Device ID:"), pInstanceField);

    pTop->addRow(pGroup);
    connect(LayOutDialog(this, nullptr, pTop), &QPushButton::clicked, this, &CDlgBacnetIPServer::OnOK);
}

void CDlgBacnetIPServer::OnOK() {
    // Both checks come before the first assignment, so a refusal leaves all three members with
    // their earlier values.
    if (!CheckNumberRange(this, m_pPort) || !CheckNumberRange(this, m_pDeviceInstance))
        return;
    m_strDeviceName = m_pName->text();
    m_nPort = static_cast<unsigned>(m_pPort->GetValue());
    m_nDeviceInstance = static_cast<unsigned>(m_pDeviceInstance->GetValue());
    accept();
}
