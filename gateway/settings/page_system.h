// "System": the gateway's memory figures, refreshed every 5 seconds while the page shows, and the system
// commands. Logged in with the service account, two of the commands switch the gateway's service
// connection instead of touching its configuration file.
#pragma once

#include "gateway_page.h"

#include <QTimer>

class QLineEdit;
class QPushButton;

class CPageSystem : public CGatewayPage {
    Q_OBJECT
public:
    // The buttons of the commands, in the page's order.
    enum ECommand { CMD_REBOOT, CMD_DELETE_CONFIG, CMD_RECOVER_CONFIG, CMD_BACKUP_CONFIG, CMD_COUNT };

    // bService: the login was the service account.
    CPageSystem(bool bService, CGatewayCallBar& calls, IStudioDocument& document, QWidget* pParent = nullptr);

    // Asks the gateway for its memory figures in the background (skipped while another call is on its way).
    void RefreshMemoryInfo();
    // Asks (where the command asks), then sends the command.
    void OnCommand(ECommand command);
    bool IsServiceMode() const { return m_bService; }

    // The refresh period; tests shorten it.
    static int& RefreshPeriodMs();

protected:
    void OnUserBusy(bool bBusy) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    bool m_bService;
    QLineEdit* m_pLoad;
    QLineEdit* m_pTotal;
    QLineEdit* m_pUsed;
    QPushButton* m_Buttons[CMD_COUNT] = {};
    QTimer m_Refresh;
};
