// The studio's link to a gateway: the login that guards the gateway commands, and the Upload and
// Download commands. Where the gateway serves is in link_settings.h.
#pragma once

#include "accounts.h"
#include "link_settings.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class IStudioDocument;
class QLineEdit;

// A gateway of this studio reports a firmware name that contains this text.
inline constexpr char kExpectedFirmwareName[] = "Lintmoor";

// "Login": user name and password; OK closes only for a known account. While no account is set, it says
// how to set one.
class CDlgLogin : public QDialog {
    Q_OBJECT
public:
    explicit CDlgLogin(QWidget* pParent = nullptr);
    int m_nService = 0;

private:
    void OnOK();
    QLineEdit* m_pUser;
    QLineEdit* m_pPassword;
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
