#include "gateway_call.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <thread>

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

CGatewayCallBar::~CGatewayCallBar() {
    if (m_pPending)
        *m_pPending = true;
}

void CGatewayCallBar::ShowIdle() {
    m_pStatus->clear();
    m_pBusy->hide();
    m_pStop->setEnabled(false);
}

bool CGatewayCallBar::Start(EKind kind, Work work) {
    if (m_pPending && (m_bUserCall || kind == BACKGROUND_CALL))
        return false;
    if (m_pPending)
        *m_pPending = true; // the refresh gives way; its answer is dropped
    m_pPending = std::make_shared<std::atomic<bool>>(false);
    m_bUserCall = kind == USER_CALL;
    if (m_bUserCall) {
        m_pStatus->setText(tr("Waiting for the gateway..."));
        m_pBusy->show();
        m_pStop->setEnabled(true);
        emit UserBusyChanged(true);
    }
    QPointer<CGatewayCallBar> pThis(this);
    // The thread ends by itself within the call's time-outs; nothing of the sheet is touched from it.
    std::thread([pThis, pCall = m_pPending, work = std::move(work)] {
        Done done = work(*pCall);
        QMetaObject::invokeMethod(
            qApp,
            [pThis, pCall, done = std::move(done)] {
                if (pThis && !*pCall)
                    pThis->Finish(pCall, done);
            },
            Qt::QueuedConnection);
    }).detach();
    return true;
}

void CGatewayCallBar::Finish(const std::shared_ptr<std::atomic<bool>>& pCall, const Done& done) {
    if (pCall != m_pPending)
        return;
    const bool bUser = m_bUserCall;
    m_pPending.reset();
    m_bUserCall = false;
    ShowIdle();
    if (bUser)
        emit UserBusyChanged(false);
    if (done)
        done();
}

void CGatewayCallBar::Stop() {
    if (!m_pPending)
        return;
    *m_pPending = true;
    const bool bUser = m_bUserCall;
    m_pPending.reset();
    m_bUserCall = false;
    ShowIdle();
    if (bUser)
        emit UserBusyChanged(false);
}
