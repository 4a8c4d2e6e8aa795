// The settings sheet's web-service calls: each runs on a worker the bar owns, with the link's time-outs,
// so the window never waits for the gateway. The bar shows that a call is on its way and lets the user
// stop waiting; stopping, or closing the sheet, cuts the call short and joins its worker, so no answer
// reaches a sheet that stopped waiting or is gone.
#pragma once

#include "window_calls.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class CGatewayCallBar : public QWidget {
    Q_OBJECT
public:
    // What the call does on the main thread with its answer.
    using Done = std::function<void()>;
    // The blocking call; runs on the call's worker with the link's call options and gives what to do
    // with its answer. The options' canceller is set once the call is cut short, so that a call of
    // several steps ends early.
    using Work = std::function<Done(const ombrelux::webservice::CallOptions& options)>;

    // A call the user asked for shows that it waits and holds back every other call until it is
    // answered or stopped; a background call (the periodic refresh) shows nothing and gives way to a
    // call of the user, whose answer then is the only one taken.
    enum EKind { USER_CALL, BACKGROUND_CALL };

    explicit CGatewayCallBar(QWidget* pParent = nullptr);

    // Starts the call; false (and nothing sent) while a call of the user is on its way, or for a
    // background call while any call is.
    bool Start(EKind kind, Work work);
    // Stops waiting for the call on its way: it is cut short and its answer dropped.
    void Stop();
    bool IsBusy() const { return m_bPending; }
    bool IsUserBusy() const { return m_bPending && m_bUserCall; }

signals:
    // A call of the user started (true) or ended (false); pages disable their buttons meanwhile.
    void UserBusyChanged(bool bBusy);

private:
    void Finish(const Done& done);
    void ShowIdle();

    QLabel* m_pStatus;
    QProgressBar* m_pBusy;
    QPushButton* m_pStop;
    // Whether a call is on its way, and whether the user asked for it.
    bool m_bPending = false;
    bool m_bUserCall = false;
    // The worker of the call on its way; cut short and joined when the bar goes.
    CWindowCalls m_Worker;
};
