/*
 * Edits copies of the slave's settings, with the enable box deciding how strictly they are
 * treated. The constructor builds the fields, loads them from the copies and sets their enabled
 * state, which UpdateEnabling then keeps in step with the box. OnOK checks ranges and the COM port
 * only for an enabled slave, then copies back whatever is usable. The list settings are held as
 * positions, not as rates or bit counts.
 */
#include "dlg_bacnet_mstp.h"

#include "dialog_helpers.h"
#include "dlg_bacnet_ip_server.h"
#include "num_edit_ctrl.h"
#include "ui_services.h"

#include "doc.h"
#include "string_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CDlgBacnetMSTP::CDlgBacnetMSTP(const CDoc& doc, const QString& strDeviceName, unsigned nDeviceInstance,
                               quint8 byMacAddress, int nComPort, int nBaudRate, int nDataBits, int nStopBits,
                               int nParity, int nTimeout, int bEnabled, QWidget* pParent)
    : QDialog(pParent), m_strDeviceName(strDeviceName), m_nDeviceInstance(nDeviceInstance),
      m_nComPort(nComPort), m_nBaudRate(nBaudRate), m_nDataBits(nDataBits), m_nStopBits(nStopBits),
      m_nParity(nParity), m_nTimeout(nTimeout), m_bEnabled(bEnabled), m_byMacAddress(byMacAddress),
      m_Doc(doc) {
    setObjectName(QStringLiteral("DlgBacnetMSTP"));
    setWindowTitle(tr("BACnet MSTP Slave Setting"));

    m_pEnable = new QCheckBox(tr("Enable MSTP Slave:"), this);
    m_pEnable->setObjectName(QStringLiteral("9002"));
    m_pEnable->setLayoutDirection(Qt::RightToLeft); // the box after its text
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QStringLiteral("1006"));
    QWidget *pInstanceField = nullptr, *pMacField = nullptr, *pTimeoutField = nullptr;
    m_pDeviceInstance = MakeNumberField(this, QStringLiteral("1056"), 0,
                                        CDlgBacnetIPServer::MAX_DEVICE_INSTANCE, 1, &pInstanceField);
    m_pMacAddress = MakeNumberField(this, QStringLiteral("1055"), 0, MAX_MAC_ADDRESS, 1, &pMacField);
    m_pPort = MakeList(this, QStringLiteral("1000"), ComPortNames());
    // The position is what m_nBaudRate holds: 9600 is 0, 76800 is 5 and 115200 is 6. Inserting or
    // reordering entries would change the meaning of stored settings.
    m_pBaudRate = MakeList(this, QStringLiteral("1001"),
                           {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                            QStringLiteral("56000"), QStringLiteral("57600"), QStringLiteral("76800"),
                            QStringLiteral("115200")});
    m_pDataBits = MakeList(this, QStringLiteral("1004"), {QStringLiteral("7"), QStringLiteral("8")});
    // With "1.5" in the middle, "2" is position 2 here, unlike the serial channel dialog, where it
    // is position 1.
    m_pStopBits = MakeList(this, QStringLiteral("1005"),
                           {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
    m_pParity = MakeList(this, QStringLiteral("1002"), {tr("None"), tr("Odd"), tr("Even")});
    m_pTimeout = MakeNumberField(this, QStringLiteral("1012"), 0, MAX_TIMEOUT, 10, &pTimeoutField);

    // Two columns: the device on the left, the line on the right.
    auto* pGrid = new QGridLayout;
    int nRow = 0;
    // Places a label, its field and an optional unit in adjacent columns of the current row. nRow
    // is captured by reference and not advanced here, so that a left and a right entry can share a
    // row; the caller increments it after each pair.
    auto addRow = [&](int nColumn, const QString& strLabel, QWidget* pField, const QString& strUnit = {}) {
        auto* pLabel = new QLabel(strLabel, this);
        pLabel->setBuddy(pField);
        pGrid->addWidget(pLabel, nRow, nColumn);
        pGrid->addWidget(pField, nRow, nColumn + 1);
        if (!strUnit.isEmpty())
            pGrid->addWidget(new QLabel(strUnit, this), nRow, nColumn + 2);
    };
    pGrid->addWidget(m_pEnable, nRow++, 0, 1, 2, Qt::AlignLeft);
    addRow(0, tr("Device Name:"), m_pName);
    addRow(3, tr("Port:"), m_pPort);
    ++nRow;
    addRow(0, tr("Device ID:"), pInstanceField);
    addRow(3, tr("Baud Rate:"), m_pBaudRate);
    ++nRow;
    addRow(0, tr("Mac Address:"), pMacField);
    addRow(3, tr("Data Bits:"), m_pDataBits);
    ++nRow;
    addRow(0, tr("Timeout:"), pTimeoutField, tr("ms"));
    addRow(3, tr("Stop Bits:"), m_pStopBits);
    ++nRow;
    addRow(3, tr("Parity:"), m_pParity);
    pGrid->setColumnStretch(1, 1);
    pGrid->setColumnStretch(4, 1);
    // Column 2 holds the unit of the left half and also serves as the gap between the halves. The
    // minimum width keeps that gap in the rows without a unit.
    pGrid->setColumnMinimumWidth(2, 24);
    pGrid->setHorizontalSpacing(8);

    connect(LayOutDialog(this, nullptr, pGrid), &QPushButton::clicked, this, &CDlgBacnetMSTP::OnOK);
    connect(m_pEnable, &QCheckBox::toggled, this, &CDlgBacnetMSTP::UpdateEnabling);

    m_pEnable->setChecked(m_bEnabled != 0);
    m_pName->setText(m_strDeviceName);
    m_pDeviceInstance->SetValue(static_cast<int>(m_nDeviceInstance));
    m_pMacAddress->SetValue(m_byMacAddress);
    SelectIndex(m_pPort, m_nComPort);
    SelectIndex(m_pBaudRate, m_nBaudRate);
    SelectIndex(m_pDataBits, m_nDataBits);
    SelectIndex(m_pStopBits, m_nStopBits);
    SelectIndex(m_pParity, m_nParity);
    m_pTimeout->SetValue(m_nTimeout);
    // Needed even though toggled is already connected: a new check box is unchecked, so loading a
    // disabled slave changes nothing and emits no signal. Without this call its fields would stay
    // editable.
    UpdateEnabling();
}

void CDlgBacnetMSTP::UpdateEnabling() {
    const bool bOn = m_pEnable->isChecked();
    for (QWidget* pField : std::initializer_list<QWidget*>{m_pName, m_pDeviceInstance, m_pMacAddress, m_pPort,
                                                           m_pBaudRate, m_pTimeout})
        pField->setEnabled(bOn);
    // Disabled whatever the box says, so they show the values passed to the constructor. OnOK
    // still reads them.
    for (QWidget* pField : std::initializer_list<QWidget*>{m_pDataBits, m_pStopBits, m_pParity})
        pField->setEnabled(false);
}

void CDlgBacnetMSTP::OnOK() {
    const bool bEnabled = m_pEnable->isChecked();
    // Only an enabled slave has its numbers checked: greyed-out fields cannot be corrected. A disabled
    // slave keeps a number that is out of range (one read from an older project) as it was.
    if (bEnabled && (!CheckNumberRange(this, m_pMacAddress) || !CheckNumberRange(this, m_pDeviceInstance) ||
                     !CheckNumberRange(this, m_pTimeout)))
        return;
    const int nPort = m_pPort->currentIndex();
    // A disabled slave may name a port that a serial channel uses. The conflict is checked when
    // the dialog is accepted with the slave enabled.
    if (bEnabled && nPort >= 0) {
        if (const CSerialPortChannel* pChannel = m_Doc.FindSerialChannelByPort(nPort)) {
            MessageBoxId(
                this, IDS_COM_PORT_OCCUPIED,
                {QString::number(nPort + 1), pChannel->GetDriver()->GetFullPath() + pChannel->m_strName});
            m_pPort->setFocus();
            return;
        }
    }
    // Copies a list's position back unless nothing is selected. A stored position the list does
    // not offer thus survives, instead of turning into -1.
    auto keep = [](QComboBox* pList, int& nField) {
        if (pList->currentIndex() >= 0)
            nField = pList->currentIndex();
    };
    keep(m_pPort, m_nComPort);
    keep(m_pBaudRate, m_nBaudRate);
    keep(m_pDataBits, m_nDataBits);
    keep(m_pStopBits, m_nStopBits);
    keep(m_pParity, m_nParity);
    m_bEnabled = bEnabled ? 1 : 0;
    m_strDeviceName = m_pName->text();
    // For an enabled slave these range tests repeat what was checked above. They matter for a
    // disabled one: a MAC address of 255 lies outside 0 to 254, so the member keeps its 255 and
    // the dialog still closes.
    if (m_pMacAddress->InRange(m_pMacAddress->GetValue()))
        m_byMacAddress = static_cast<quint8>(m_pMacAddress->GetValue());
    if (m_pDeviceInstance->InRange(m_pDeviceInstance->GetValue()))
        m_nDeviceInstance = static_cast<unsigned>(m_pDeviceInstance->GetValue());
    if (m_pTimeout->InRange(m_pTimeout->GetValue()))
        m_nTimeout = m_pTimeout->GetValue();
    accept();
}
