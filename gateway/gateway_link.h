// The studio's link to a gateway: the login that guards the gateway commands, and the Upload and
// Download commands. Where the gateway serves is in link_settings.h.
#pragma once

#include "accounts.h"
#include "link_settings.h"
#include "window_calls.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class IStudioDocument;
class QLabel;
class QLineEdit;
class QPushButton;

// A gateway of this studio reports a firmware name that contains this text.
inline constexpr char kExpectedFirmwareName[] = "Lintmoor";

// "Login": user name and password; OK closes only for a known account. While no account is set, it says
// how to set one. The password is checked on a worker thread (the key derivation takes a moment by
// design): meanwhile the window stays responsive and says that it is checking, its inputs and OK are
// disabled, and Cancel still closes it.
class CDlgLogin : public QDialog {
    Q_OBJECT
public:
    explicit CDlgLogin(QWidget* pParent = nullptr);
    int m_nService = 0;
    // Whether a check is on its way (its result arrives through the window's event loop).
    bool IsChecking() const { return m_bChecking; }

private:
    void OnOK();
    void OnChecked(const CLoginRequest& request, const CLoginResult& result);
    void ShowChecking(bool bChecking);
    QLineEdit* m_pUser;
    QLineEdit* m_pPassword;
    QLabel* m_pChecking;
    QPushButton* m_pOK = nullptr;
    bool m_bChecking = false;
    CWindowCalls m_Check;
};

// Asks for the login once in each run of the studio (kept in memory only); false when cancelled.
bool LoginGate(QWidget* pParent);
// Whether the login of this run was the service account.
bool LoggedInAsService();
// Forgets the login of this run (tests).
void ResetLogin();

// Upload...: checks the project, saves it (save), then shows the upload dialog.
void OnUpload(QWidget* pParent, IStudioDocument& document, const std::function<void()>& save);
// Download...: offers to save (save), asks for the login and the address, fetches the gateway's project
// and, when it is a project, replaces the open one with it (newDocument: false when the user kept the
// open project).
void OnDownload(QWidget* pParent, IStudioDocument& document, const std::function<void()>& save,
                const std::function<bool()>& newDocument);
