// "Time": the gateway's clock beside the PC's, read and set through the gateway's web service, and the
// interval (minutes) at which the gateway updates its clock.
#pragma once

#include "gateway_page.h"

#include <QTimer>

class CNumEditCtrl;
class QLineEdit;
class QPushButton;

class CPageSystemTime : public CGatewayPage {
    Q_OBJECT
public:
    CPageSystemTime(CGatewayCallBar& calls, IStudioDocument& document, QWidget* pParent = nullptr);

    // Read: the gateway's clock and interval.
    void OnRead();
    // Write: the PC's local wall-clock time and the interval.
    void OnWrite();
    // The interval field (minutes).
    int Interval() const;
    // False, with the range message shown, when the interval is out of range.
    bool CheckInterval();
    // Whether the page has been shown: the interval counts only then.
    bool WasShown() const { return m_bShown; }

protected:
    void OnUserBusy(bool bBusy) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void ShowPcTime();

    QLineEdit* m_pGatewayTime;
    QLineEdit* m_pPcTime;
    CNumEditCtrl* m_pInterval;
    QPushButton* m_pRead;
    QPushButton* m_pWrite;
    QTimer m_Clock;
    bool m_bShown = false;
};
