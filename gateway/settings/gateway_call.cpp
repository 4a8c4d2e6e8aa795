#include "gateway_call.h"

#include "gateway_link.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

CGatewayCallBar::CGatewayCallBar(QWidget* pParent) : QWidget(pParent) {
    setObjectName(QStringLiteral("calls"));
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));
    m_pBusy = new QProgressBar(this);
    m_pBusy->setObjectName(QStringLiteral("busy"));
    m_pBusy->setRange(0, 0); // moves while it waits
    m_pBusy->setTextVisible(false);
    m_pBusy->setMaximumWidth(80);
    QSizePolicy policy = m_pBusy->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_pBusy->setSizePolicy(policy);
    m_pStop = new QPushButton(tr("Stop"), this);
    m_pStop->setObjectName(QStringLiteral("stop"));
    m_pStop->setAutoDefault(false);
    m_pStop->setToolTip(tr("Stop waiting for the gateway; a later answer is dropped"));
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pBusy);
    pLayout->addWidget(m_pStatus, 1);
    pLayout->addWidget(m_pStop);
    connect(m_pStop, &QPushButton::clicked, this, &CGatewayCallBar::Stop);
    ShowIdle();
}

void CGatewayCallBar::ShowIdle() {
    m_pStatus->clear();
    m_pBusy->hide();
    m_pStop->setEnabled(false);
}

bool CGatewayCallBar::Start(EKind kind, Work work) {
    if (m_bPending && (m_bUserCall || kind == BACKGROUND_CALL))
        return false;
    m_Worker.Cancel(); // the refresh gives way: cut short, its answer never delivered
    m_bPending = true;
    m_bUserCall = kind == USER_CALL;
    if (m_bUserCall) {
        m_pStatus->setText(tr("Waiting for the gateway..."));
        m_pBusy->show();
        m_pStop->setEnabled(true);
        emit UserBusyChanged(true);
    }
    // The work gets copies of what it needs and touches nothing of the sheet; its answer is handled here
    // on the main thread, unless the call was cut short meanwhile.
    m_Worker.Start<Done>(GatewayLinkSettings().call, std::move(work), [this](Done& done) { Finish(done); });
    return true;
}

void CGatewayCallBar::Finish(const Done& done) {
    const bool bUser = m_bUserCall;
    m_bPending = false;
    m_bUserCall = false;
    ShowIdle();
    if (bUser)
        emit UserBusyChanged(false);
    if (done)
        done();
}

void CGatewayCallBar::Stop() {
    if (!m_bPending)
        return;
    m_Worker.Cancel();
    Finish({});
}
