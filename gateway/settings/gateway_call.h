// The settings sheet's web-service calls: each runs on a thread of its own with the link's time-outs,
// so the window never waits for the gateway. The bar shows that a call is on its way and lets the user
// stop waiting; an answer that arrives after that, or after the sheet has closed, is dropped.
#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class CGatewayCallBar : public QWidget {
    Q_OBJECT
public:
    // What the call does on the main thread with its answer.
    using Done = std::function<void()>;
    // The blocking call; runs on the call's thread and gives what to do with its answer. The flag is
    // set once the answer will be dropped, so that a call of several steps can end early.
    using Work = std::function<Done(const std::atomic<bool>& bDropped)>;

    // A call the user asked for shows that it waits and holds back every other call until it is
    // answered or stopped; a background call (the periodic refresh) shows nothing and gives way to a
    // call of the user, whose answer then is the only one taken.
    enum EKind { USER_CALL, BACKGROUND_CALL };

    explicit CGatewayCallBar(QWidget* pParent = nullptr);
    ~CGatewayCallBar() override;

    // Starts the call; false (and nothing sent) while a call of the user is on its way, or for a
    // background call while any call is.
    bool Start(EKind kind, Work work);
    // Stops waiting for the call on its way: its answer will be dropped.
    void Stop();
    bool IsBusy() const { return m_pPending != nullptr; }
    bool IsUserBusy() const { return m_pPending && m_bUserCall; }

signals:
    // A call of the user started (true) or ended (false); pages disable their buttons meanwhile.
    void UserBusyChanged(bool bBusy);

private:
    void Finish(const std::shared_ptr<std::atomic<bool>>& pCall, const Done& done);
    void ShowIdle();

    QLabel* m_pStatus;
    QProgressBar* m_pBusy;
    QPushButton* m_pStop;
    // The flag of the call on its way (set: its answer is dropped), or null.
    std::shared_ptr<std::atomic<bool>> m_pPending;
    bool m_bUserCall = false;
};
