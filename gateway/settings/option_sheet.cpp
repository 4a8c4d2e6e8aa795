/*
 * Builds the settings sheet and carries what its pages hold into the project. Apply and OK both go
 * through TakeCurrentAddress, and OK adds the update interval; a refused value keeps the sheet
 * open. The pages send their own gateway calls through the one bar made here, independently of
 * these buttons.
 */
#include "option_sheet.h"

#include "dialog_helpers.h"
#include "doc.h"
#include "gateway_call.h"
#include "gateway_link.h"
#include "page_ethernet.h"
#include "page_system.h"
#include "page_system_time.h"
#include "profile.h"
#include "string_table.h"
#include "studio_document.h"
#include "ui_services.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

COptionPropSheet::COptionPropSheet(bool bService, unsigned nCaptionId, IStudioDocument& document,
                                   QWidget* pParent)
    : QDialog(pParent), m_Document(document) {
    setObjectName(QStringLiteral("OptionPropSheet"));
    setWindowTitle(LoadString(nCaptionId));
    // Widgets are made in the order the Tab key walks them: the tabs, the page, the call bar, the buttons.
    m_pTabs = new QTabWidget(this);
    // The pages take a reference to the bar, so it must exist before them; it gets its parent only
    // after they are added, which puts it behind them in the Tab order.
    m_pCalls = new CGatewayCallBar;
    m_pEthernet = new CPageEthernet(*m_pCalls, document);
    m_pTime = new CPageSystemTime(*m_pCalls, document);
    m_pSystem = new CPageSystem(bService, *m_pCalls, document);
    m_pTabs->addTab(m_pEthernet, m_pEthernet->Caption());
    m_pTabs->addTab(m_pTime, m_pTime->Caption());
    m_pTabs->addTab(m_pSystem, m_pSystem->Caption());
    m_pCalls->setParent(this);

    auto* pOK = new QPushButton(tr("OK"), this);
    pOK->setObjectName(QStringLiteral("1"));
    pOK->setDefault(true);
    auto* pCancel = new QPushButton(tr("Cancel"), this);
    pCancel->setObjectName(QStringLiteral("2"));
    pCancel->setAutoDefault(false);
    m_pApply = new QPushButton(tr("Apply"), this);
    m_pApply->setObjectName(QStringLiteral("12321"));
    m_pApply->setAutoDefault(false);
    m_pApply->setEnabled(false);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(pOK);
    pButtons->addWidget(pCancel);
    pButtons->addWidget(m_pApply);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTabs, 1);
    pLayout->addWidget(m_pCalls);
    pLayout->addLayout(pButtons);
    setMinimumWidth(420);

    connect(pOK, &QPushButton::clicked, this, &COptionPropSheet::OnOK);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pApply, &QPushButton::clicked, this, &COptionPropSheet::OnApplyNow);
    connect(m_pEthernet, &CPageEthernet::Modified, m_pApply, &QPushButton::setEnabled);
}

bool COptionPropSheet::TakeCurrentAddress() {
    const QString strAddress = m_pEthernet->CurrentAddress();
    CDoc& doc = m_Document.Doc();
    // An unchanged address passes before any check, so OK neither marks the project modified nor
    // objects to what it already holds.
    if (strAddress == doc.m_strGatewayIP)
        return true;
    if (!IsIpv4Address(strAddress)) {
        // OK can be pressed from any tab, so the page with the refused field is brought forward
        // first.
        m_pTabs->setCurrentWidget(m_pEthernet);
        MessageBoxId(this, IDS_GATEWAY_BAD_ADDRESS, {strAddress}, IUiServices::MB_OK,
                     IUiServices::ICON_WARNING);
        return false;
    }
    WriteProfileString(QStringLiteral("Adapter"), QStringLiteral("IP"), strAddress);
    doc.SetGatewayIP(strAddress);
    m_Document.SetModified(true);
    return true;
}

void COptionPropSheet::OnApplyNow() {
    // A refused address returns before the flag is cleared, so Apply stays enabled for another
    // try.
    if (!m_pEthernet->IsModified() || !TakeCurrentAddress())
        return;
    m_pEthernet->ClearModified();
}

void COptionPropSheet::OnOK() {
    // The interval counts only when the Time page has been shown, so an untouched page changes nothing.
    const bool bInterval = m_pTime->WasShown();
    // The address is taken first; if the interval is then refused, the address stays in the
    // project and the next OK finds it unchanged.
    if (!TakeCurrentAddress() || (bInterval && !m_pTime->CheckInterval()))
        return;
    CDoc& doc = m_Document.Doc();
    if (bInterval && m_pTime->Interval() != doc.m_nUpdateInterval) {
        doc.m_nUpdateInterval = m_pTime->Interval();
        m_Document.SetModified(true);
    }
    accept();
}

void OnGatewaySetting(QWidget* pParent, IStudioDocument& document) {
    if (!LoginGate(pParent))
        return;
    // The service flag is read after the gate, so it reflects this login. The sheet lives on the
    // stack, so its call bar ends with it.
    COptionPropSheet sheet(LoggedInAsService(), IDS_GATEWAY_PARAMETER_SETTING, document, pParent);
    UiServices().ExecDialog(sheet);
}
