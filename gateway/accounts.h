// The two accounts of the login to gateway commands. Their user names and password hashes are settings
// of the installation (profile section "Accounts"), set with `ombrelux --set-account`; an account without
// a password never matches.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

enum class EAccount { Service, Administrator };

// PBKDF2-HMAC-SHA256 rounds of a new password hash; the count is stored with the hash, so a hash made
// with another count still verifies.
inline constexpr int kPasswordIterations = 600000;

// Stores the account's user name and a new salted hash of the password in one write of the profile,
// which is readable by the user alone. False, with the reason, when the profile could not be written.
bool SetAccount(EAccount account, const QString& strUser, const QString& strPassword,
                int nIterations = kPasswordIterations, QString* pError = nullptr);
// A login in three steps, so that the key derivation (a good part of a second by design) runs off the
// window's thread: ReadLogin takes what the profile holds for the user name (window's thread),
// VerifyLogin derives and compares (any thread; it touches no profile), FinishLogin stores a hash of an
// older form again in the current form and gives the service flag (window's thread).
//
// Every login costs one derivation, also for a user name that no account has (it is derived against a
// dummy hash then), so the time of an answer does not tell which names exist; hashes are compared in
// constant time.
struct CLoginRequest {
    QString strUser;
    QString strPassword;
    struct CCandidate {
        EAccount account;
        QString strStored; // the stored hash; empty: the account's password is not set
    };
    std::vector<CCandidate> candidates; // the accounts of this user name, the service account first
};
struct CLoginResult {
    int nService = -1;         // 1 service account, 0 administrator, -1 no match
    EAccount account = EAccount::Administrator;
    bool bOlderForm = false;   // the matching hash is of the older form
};
CLoginRequest ReadLogin(const QString& strUser, const QString& strPassword);
CLoginResult VerifyLogin(const CLoginRequest& request);
int FinishLogin(const CLoginRequest& request, const CLoginResult& result);
// The three steps at once: the service flag (1 for the service account, 0 for the administrator), or -1
// when nothing matches.
int CheckLogin(const QString& strUser, const QString& strPassword);
// Whether either account has a user name and password.
bool AnyAccountSet();

// `ombrelux --set-account service|administrator USER`: reads the password from the terminal without
// echo (twice), or one line from standard input when that is not a terminal, and stores the account.
// args are the arguments after "--set-account". Returns the exit code; messages go to out and err.
int RunSetAccountCommand(const QStringList& args, std::FILE* in, std::FILE* out, std::FILE* err);
