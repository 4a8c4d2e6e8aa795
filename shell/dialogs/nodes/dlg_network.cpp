/*
 * Edits one network channel in place. The constructor loads the fields either from the channel or,
 * for a new one, from remembered entries. OnOK runs its checks first and then writes the channel
 * and the profile, so a refused or cancelled dialog leaves both unchanged. Adding a new channel to
 * its driver is not done here.
 */
#include "dlg_network.h"

#include "channel_address.h"
#include "dialog_helpers.h"
#include "num_edit_ctrl.h"
#include "profile.h"
#include "ui_services.h"

#include "doc.h"
#include "string_table.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

// The channel must already lead to its driver, even when that driver does not list it yet, because
// GetDriver() is dereferenced here to decide m_bNew.
CDlgNetWork::CDlgNetWork(CDoc&, CNetWorkChannel& channel, QWidget* pParent)
    : QDialog(pParent), m_pChannel(&channel), m_pDriver(channel.GetDriver()),
      m_bNew(!ListHolds(channel.GetDriver()->m_Children, &channel)) {
    setObjectName(QStringLiteral("DlgNetWork"));
    setWindowTitle(tr("Network Communication Configuration"));

    auto* pNameGroup = new QGroupBox(tr("Channel Name"), this);
    m_pName = new QLineEdit(pNameGroup);
    m_pName->setObjectName(QStringLiteral("6003"));
    auto* pNameLayout = new QVBoxLayout(pNameGroup);
    pNameLayout->addWidget(m_pName);

    m_pIP = new QLineEdit(this);
    m_pIP->setObjectName(QStringLiteral("1122"));
    m_pIP->setMinimumWidth(240);
    QWidget *pPortField = nullptr, *pTimeoutField = nullptr;
    // The returned control is what gets read and checked. The widget handed back through the last
    // argument is what goes into the form.
    m_pPort = MakeNumberField(this, QStringLiteral("6002"), 1, 65535, 1, &pPortField);
    m_pTimeout = MakeNumberField(this, QStringLiteral("1012"), 0, std::numeric_limits<int>::max(), 100,
                                 &pTimeoutField);
    auto* pForm = new QFormLayout;
    pForm->addRow(tr("IP Address:"), m_pIP);
    pForm->addRow(tr("Port:"), pPortField);
    pForm->addRow(tr("Response Timeout:"), WithUnit(this, pTimeoutField, tr("ms")));

    connect(LayOutDialog(this, pNameGroup, pForm), &QPushButton::clicked, this, &CDlgNetWork::OnOK);

    if (m_bNew) {
        const QString strSection = m_pDriver->m_strPluginName;
        m_pName->setText(
            GetProfileString(strSection, QStringLiteral("NetWorkName"), QStringLiteral("Channel_1")));
        m_pIP->setText(GetProfileString(strSection, QStringLiteral("IP"), m_pDriver->m_strIP));
        m_pPort->SetValue(GetProfileInt(strSection, QStringLiteral("Port"), m_pDriver->m_nPort));
        m_pTimeout->SetValue(
            GetProfileInt(strSection, QStringLiteral("NetWorkTimeOuts"), m_pDriver->m_nTimeOuts));
    } else {
        m_pName->setText(channel.m_strName);
        m_pIP->setText(channel.m_strIP);
        m_pPort->SetValue(channel.m_nPort);
        m_pTimeout->SetValue(channel.m_nTimeOut);
    }
}

void CDlgNetWork::OnOK() {
    // The || chain stops at the first refusal, so one bad entry is dealt with at a time.
    if (!CheckNumberRange(this, m_pPort) || !CheckNumberRange(this, m_pTimeout) ||
        !CheckNodeName(this, m_pName, IDS_INPUT_CHANNEL_NAME))
        return;
    const QString strIP = m_pIP->text();
    if (strIP.isEmpty()) {
        MessageBoxId(this, IDS_INPUT_IP_ADDRESS);
        m_pIP->setFocus();
        return;
    }
    // The driver decides which form of address is valid, and the same kind picks both the test and
    // the message, so the two must not be derived separately.
    const ChannelAddressKind kind = AddressKindOf(*m_pDriver);
    if (!IsValidChannelAddress(kind, strIP)) {
        MessageBoxId(this, AddressMessageId(kind), {strIP});
        m_pIP->setFocus();
        m_pIP->selectAll();
        return;
    }
    if (!CheckUniqueName(this, m_pName, m_pDriver->m_Children, m_pChannel))
        return;
    // Every check has passed by this point. Keep new checks above this line, or a refusal could
    // leave the channel half changed.
    m_pChannel->m_strName = m_pName->text();
    m_pChannel->m_strIP = strIP;
    m_pChannel->m_nPort = m_pPort->GetValue();
    m_pChannel->m_nTimeOut = m_pTimeout->GetValue();
    // These are the keys the constructor reads for a new channel. They are also written after
    // editing an existing one, so the next new channel of this plug-in starts from whatever was
    // accepted last.
    const QString strSection = m_pDriver->m_strPluginName;
    WriteProfileString(strSection, QStringLiteral("NetWorkName"), m_pChannel->m_strName);
    WriteProfileString(strSection, QStringLiteral("IP"), m_pChannel->m_strIP);
    WriteProfileInt(strSection, QStringLiteral("Port"), m_pChannel->m_nPort);
    WriteProfileInt(strSection, QStringLiteral("NetWorkTimeOuts"), m_pChannel->m_nTimeOut);
    accept();
}
