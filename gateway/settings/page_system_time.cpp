/*
 * Shows the gateway's clock and update interval beside a running PC clock, and exchanges them with
 * the gateway. OnRead and OnWrite each hand the call bar a job that makes the web-service call and
 * returns a second function, and that one alone logs the result and fills the fields. Whatever a
 * job needs from the page is captured by value before it starts, so the job itself touches no
 * widget. OnUserBusy locks both buttons while a user call is on its way.
 */
#include "page_system_time.h"

#include "dialog_helpers.h"
#include "doc.h"
#include "local_time.h"
#include "num_edit_ctrl.h"
#include "string_table.h"
#include "studio_document.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>

CPageSystemTime::CPageSystemTime(CGatewayCallBar& calls, IStudioDocument& document, QWidget* pParent)
    : CGatewayPage(tr("Time"), calls, document, pParent) {
    setObjectName(QStringLiteral("1020"));
    m_pGatewayTime = new QLineEdit(this);
    m_pGatewayTime->setObjectName(QStringLiteral("1019"));
    m_pGatewayTime->setReadOnly(true);
    m_pPcTime = new QLineEdit(this);
    m_pPcTime->setObjectName(QStringLiteral("1020"));
    m_pPcTime->setReadOnly(true);
    m_pInterval = new CNumEditCtrl(this);
    m_pInterval->setObjectName(QStringLiteral("1000"));
    // The gateway takes the interval as a signed 32-bit number.
    m_pInterval->SetRange(0, INT_MAX);
    // INT_MAX is 2147483647, so ten characters are enough for the largest value. Ten digits can
    // also spell a larger number, so the length alone does not keep the range; OnWrite therefore
    // runs CheckInterval before it sends anything.
    m_pInterval->setMaxLength(10);
    // The field starts with the document's interval. A successful read later replaces what the
    // field shows, not the value in the document.
    m_pInterval->SetValue(document.Doc().m_nUpdateInterval);
    m_pRead = PageButton(tr("Read"), "1318");
    m_pWrite = PageButton(tr("Write"), "1320");

    auto* pIntervalRow = new QHBoxLayout;
    pIntervalRow->addWidget(m_pInterval, 1);
    pIntervalRow->addWidget(new QLabel(tr("Minute"), this));
    auto* pForm = new QFormLayout;
    pForm->addRow(tr("Gateway DateTime:"), m_pGatewayTime);
    pForm->addRow(tr("PC DateTime:"), m_pPcTime);
    pForm->addRow(tr("Update Interval:"), pIntervalRow);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(m_pRead);
    pButtons->addWidget(m_pWrite);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addStretch(1);
    pLayout->addLayout(pButtons);

    connect(m_pRead, &QPushButton::clicked, this, &CPageSystemTime::OnRead);
    connect(m_pWrite, &QPushButton::clicked, this, &CPageSystemTime::OnWrite);
    connect(&m_Clock, &QTimer::timeout, this, &CPageSystemTime::ShowPcTime);
}

void CPageSystemTime::showEvent(QShowEvent* pEvent) {
    CGatewayPage::showEvent(pEvent);
    // The PC's clock runs from the page's first showing on.
    if (!m_bShown) {
        m_bShown = true;
        // Fills the field at once, since the timer's first tick comes only after half a second.
        ShowPcTime();
        m_Clock.start(500);
    }
}

void CPageSystemTime::ShowPcTime() {
    CLocalTime now;
    now.SetNow();
    m_pPcTime->setText(now.Format(false));
}

int CPageSystemTime::Interval() const {
    return m_pInterval->GetValue();
}

bool CPageSystemTime::CheckInterval() {
    return CheckNumberRange(this, m_pInterval);
}

void CPageSystemTime::OnUserBusy(bool bBusy) {
    m_pRead->setEnabled(!bBusy);
    m_pWrite->setEnabled(!bBusy);
}

void CPageSystemTime::OnRead() {
    m_Calls.Start(CGatewayCallBar::USER_CALL,
                  [this, strEndpoint = Endpoint()](
                      const ombrelux::webservice::CallOptions& options) -> CGatewayCallBar::Done {
                      // Filled by GetSystemTime through the reference; it stays empty when the
                      // call delivers no clock.
                      std::optional<ombrelux::webservice::GatewayClock> clock;
                      const CCallOutcome outcome = TakeCallOutcome(
                          ombrelux::webservice::GetSystemTime(strEndpoint, clock, options), strEndpoint);
                      // Outcome and clock are copied into the returned function because the job's
                      // locals are gone when it runs.
                      return [this, outcome, clock] {
                          // After a failed call both fields keep what they showed before.
                          if (!outcome.Succeeded()) {
                              LogOutcome(outcome, IDS_GET_PARAMETER_SUCCEED, IDS_GET_PARAMETER_FAILED);
                              return;
                          }
                          // Without a clock, or with -1 as its time, neither the time nor the
                          // interval is taken over.
                          if (clock && clock->dateTime != -1) {
                              const std::time_t time = static_cast<std::time_t>(clock->dateTime);
                              CLocalTime local;
                              local.SetTime(&time);
                              m_pGatewayTime->setText(local.Format(false));
                              // The interval is compared as unsigned and capped before the cast:
                              // 3000000000 becomes 2147483647 instead of a negative number.
                              m_pInterval->SetValue(
                                  static_cast<int>(std::min<unsigned>(clock->updateInterval, INT_MAX)));
                          }
                          LogOutcome(outcome, IDS_GET_PARAMETER_SUCCEED, IDS_GET_PARAMETER_FAILED);
                      };
                  });
}

void CPageSystemTime::OnWrite() {
    if (!CheckInterval())
        return;
    // Interval and time are fixed here, at the click, and travel with the job. Editing the field
    // while the call runs does not change what is sent.
    const int nInterval = Interval();
    // The gateway keeps local wall-clock time: the PC's local time is sent as it reads, without a
    // time-zone shift.
    CLocalTime now;
    now.SetNow();
    const std::int64_t nDateTime = SystemTimeToUnixTime(now.m_Time);
    m_Calls.Start(CGatewayCallBar::USER_CALL,
                  [this, nInterval, nDateTime, strEndpoint = Endpoint()](
                      const ombrelux::webservice::CallOptions& options) -> CGatewayCallBar::Done {
                      const CCallOutcome outcome = TakeCallOutcome(
                          ombrelux::webservice::SetSystemTime(strEndpoint, nInterval, nDateTime, options),
                          strEndpoint);
                      return [this, outcome] {
                          LogOutcome(outcome, IDS_SET_PARAMETER_SUCCEED, IDS_SET_PARAMETER_FAILED);
                      };
                  });
}
