/*
 * Edits the address the studio uses for the gateway and sends new network settings to it.
 * OnSetting takes one copy of the fields, has CheckEthernetInput judge it, and hands it to the
 * call bar; the project and the profile are written only after the gateway has accepted the
 * settings. Typing in the current address raises the modified flag, which the sheet's Apply
 * follows.
 */
#include "page_ethernet.h"

#include "dlg_ping.h"
#include "doc.h"
#include "gateway_link.h"
#include "profile.h"
#include "string_table.h"
#include "studio_document.h"
#include "ui_services.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

const QString kAdapter = QStringLiteral("Adapter");

// The number a part begins with, as the C library reads it (leading blanks and a sign allowed, nothing
// read gives 0), taken modulo 256.
int LeadingByte(const QString& strPart) {
    const QByteArray digits = strPart.toLatin1();
    // The cast comes before the remainder so that a negative number still lands in 0 to 255: "-1"
    // becomes 4294967295 and gives 255, where a signed remainder would give -1. "300" gives 44.
    return static_cast<int>(static_cast<unsigned>(std::atoi(digits.constData())) % 256u);
}

QLineEdit* AddressEdit(QWidget* pParent, const char* pName) {
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(QLatin1String(pName));
    pEdit->setMaxLength(15);
    return pEdit;
}

} // namespace

bool IsContiguousMask(const QString& strText) {
    if (!IsIpv4Address(strText))
        return false;
    quint32 nMask = 0;
    for (const QString& strPart : strText.split(QLatin1Char('.')))
        nMask = nMask << 8 | strPart.toUInt();
    // Ones first: the inverted mask plus one is a power of two (or zero for 255.255.255.255).
    const quint32 nHost = ~nMask;
    return (nHost & (nHost + 1)) == 0;
}

// Returns at the first objection, so the order of the checks decides which message the user sees.
// The field names must match the object names given in the page's constructor, since OnSetting
// looks the field up by them.
CInputObjection CheckEthernetInput(const CEthernetInput& input) {
    const QString& strAddress = input.strAddress;
    if (!strAddress.contains(QLatin1Char('.')))
        return {IDS_INPUT_IP_ADDRESS, {}, QStringLiteral("1122")};
    const int nFirst = LeadingByte(strAddress.left(strAddress.indexOf(QLatin1Char('.'))));
    if (nFirst >= 224 && nFirst <= 239)
        return {IDS_IP_MULTICAST, {}, QStringLiteral("1122")};
    if (LeadingByte(strAddress.mid(strAddress.lastIndexOf(QLatin1Char('.')) + 1)) == 255)
        return {IDS_IP_BROADCAST, {}, QStringLiteral("1122")};
    if (!IsIpv4Address(input.strCurrent))
        return {IDS_GATEWAY_BAD_ADDRESS, input.strCurrent, QStringLiteral("1124")};
    if (!IsIpv4Address(strAddress))
        return {IDS_GATEWAY_BAD_ADDRESS, strAddress, QStringLiteral("1122")};
    // The mask is checked before the default gateway, so with both wrong the mask is named first.
    if (!IsContiguousMask(input.strMask))
        return {IDS_GATEWAY_BAD_MASK, input.strMask, QStringLiteral("1011")};
    if (!IsIpv4Address(input.strGateway))
        return {IDS_GATEWAY_BAD_ADDRESS, input.strGateway, QStringLiteral("1123")};
    return {};
}

CPageEthernet::CPageEthernet(CGatewayCallBar& calls, IStudioDocument& document, QWidget* pParent)
    : CGatewayPage(tr("Ethernet Setting"), calls, document, pParent) {
    setObjectName(QStringLiteral("412"));
    m_pCurrent = AddressEdit(this, "1124");
    m_pAddress = AddressEdit(this, "1122");
    m_pMask = AddressEdit(this, "1011");
    m_pGateway = AddressEdit(this, "1123");
    m_pDns = AddressEdit(this, "1012");
    // The current address comes from the project, while the other fields come from the profile,
    // where the last successful Setting left them.
    m_pCurrent->setText(document.Doc().m_strGatewayIP);
    m_pAddress->setText(
        GetProfileString(kAdapter, QStringLiteral("SettingIP"), QStringLiteral("192.168.1.88")));
    m_pMask->setText(GetProfileString(kAdapter, QStringLiteral("Mask"), QStringLiteral("255.255.255.0")));
    m_pGateway->setText(GetProfileString(kAdapter, QStringLiteral("GateWay"), QStringLiteral("192.168.1.1")));
    m_pDns->setText(GetProfileString(kAdapter, QStringLiteral("DNS"), QStringLiteral("192.168.1.1")));
    // The DNS server is kept and sent, but not offered for editing.
    m_pDns->hide();

    m_pSetting = PageButton(tr("Setting"), "1010");
    auto* pPing = PageButton(tr("Ping..."), "1016");
    auto* pLoginWeb = PageButton(tr("Login Web..."), "1000");

    auto* pCurrentForm = new QFormLayout;
    pCurrentForm->addRow(tr("Current IP Address:"), m_pCurrent);
    auto* pGroup = new QGroupBox(tr("Use the following IP address:"), this);
    auto* pForm = new QFormLayout(pGroup);
    pForm->addRow(tr("IP Address:"), m_pAddress);
    pForm->addRow(tr("Subnet Mask:"), m_pMask);
    pForm->addRow(tr("Default GateWay:"), m_pGateway);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(pPing);
    pButtons->addWidget(pLoginWeb);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pSetting);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pCurrentForm);
    pLayout->addWidget(pGroup);
    pLayout->addStretch(1);
    pLayout->addLayout(pButtons);

    connect(m_pSetting, &QPushButton::clicked, this, &CPageEthernet::OnSetting);
    connect(pPing, &QPushButton::clicked, this, &CPageEthernet::OnPing);
    connect(pLoginWeb, &QPushButton::clicked, this, &CPageEthernet::OnLoginWeb);
    // textEdited fires for the user's typing but not for setText, so filling the field from code
    // leaves the flag alone. The signal goes out only when the flag changes, not at each key.
    connect(m_pCurrent, &QLineEdit::textEdited, this, [this] {
        if (!m_bModified) {
            m_bModified = true;
            emit Modified(true);
        }
    });
}

QString CPageEthernet::CurrentAddress() const {
    return m_pCurrent->text().trimmed();
}

void CPageEthernet::ClearModified() {
    if (m_bModified) {
        m_bModified = false;
        emit Modified(false);
    }
}

CEthernetInput CPageEthernet::Input() const {
    return {CurrentAddress(), m_pAddress->text().trimmed(), m_pMask->text().trimmed(),
            m_pGateway->text().trimmed(), m_pDns->text().trimmed()};
}

void CPageEthernet::OnUserBusy(bool bBusy) {
    // Setting is the page's button that starts a call on the bar; Ping and Login Web stay usable
    // while one is on its way.
    m_pSetting->setEnabled(!bBusy);
}

void CPageEthernet::OnSetting() {
    // This one copy is checked, sent and later stored, so typing during the call cannot change
    // what ends up in the project.
    const CEthernetInput input = Input();
    const CInputObjection objection = CheckEthernetInput(input);
    if (objection.nStringId != 0) {
        // An objection without an argument has no text to name and is shown without an icon; one
        // that quotes the wrong text is shown as a warning.
        MessageBoxId(this, objection.nStringId,
                     objection.strArgument.isNull() ? QStringList() : QStringList{objection.strArgument},
                     IUiServices::MB_OK,
                     objection.strArgument.isNull() ? IUiServices::ICON_NONE : IUiServices::ICON_WARNING);
        if (auto* pField = findChild<QLineEdit*>(objection.strField)) {
            pField->setFocus();
            pField->selectAll();
        }
        return;
    }
    // Both texts have passed the address check by now. Any answer but Yes sends nothing.
    if (input.strAddress == input.strCurrent &&
        MessageBoxId(this, IDS_RESET_IP_ADDRESS, {}, IUiServices::MB_YESNO, IUiServices::ICON_QUESTION) !=
            IUiServices::IDYES)
        return;
    const ombrelux::webservice::NetworkSettings settings{
        input.strAddress.toStdString(), input.strMask.toStdString(), input.strGateway.toStdString(),
        input.strDns.toStdString()};
    // The endpoint comes from the current address field, not from the project, so a typed address
    // works before Apply. The outer lambda runs on the worker and uses only its copies; the page
    // is touched only in the returned one, which runs on the main thread.
    m_Calls.Start(CGatewayCallBar::USER_CALL,
                  [this, input, settings, strEndpoint = GatewayEndpoint(input.strCurrent)](
                      const ombrelux::webservice::CallOptions& options) -> CGatewayCallBar::Done {
                      const CCallOutcome outcome = TakeCallOutcome(
                          ombrelux::webservice::SetNetWorkParameter(strEndpoint, settings, options), strEndpoint);
                      return [this, input, outcome] {
                          LogOutcome(outcome, IDS_SET_PARAMETER_SUCCEED, IDS_SET_PARAMETER_FAILED);
                          // After a failure the fields, the project and the profile all stay as
                          // they were.
                          if (!outcome.Succeeded())
                              return;
                          // The gateway is now reached at its new address.
                          m_pCurrent->setText(input.strAddress);
                          CDoc& doc = m_Document.Doc();
                          // The project is marked modified only when its address really changes,
                          // for instance not when just the mask was set.
                          if (input.strAddress != doc.m_strGatewayIP) {
                              WriteProfileString(kAdapter, QStringLiteral("IP"), input.strAddress);
                              doc.SetGatewayIP(input.strAddress);
                              m_Document.SetModified(true);
                          }
                          WriteProfileString(kAdapter, QStringLiteral("SettingIP"), input.strAddress);
                          WriteProfileString(kAdapter, QStringLiteral("Mask"), input.strMask);
                          WriteProfileString(kAdapter, QStringLiteral("GateWay"), input.strGateway);
                          WriteProfileString(kAdapter, QStringLiteral("DNS"), input.strDns);
                          // The project now holds the address shown, so nothing is left for Apply
                          // to take.
                          ClearModified();
                      };
                  });
}

void CPageEthernet::OnPing() {
    // Pings the address as it stands in the field, even if it has not been applied yet.
    OnPingGateway(this, CurrentAddress());
}

void CPageEthernet::OnLoginWeb() {
    const QString strAddress = CurrentAddress();
    if (strAddress.isEmpty()) {
        MessageBoxId(this, IDS_INPUT_IP_ADDRESS);
        return;
    }
    // The gateway's own web pages, on the standard HTTP port. The text is taken as a host name only,
    // so nothing typed can make it another kind of link.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(strAddress);
    url.setPort(80);
    UiServices().OpenUrl(url);
}
