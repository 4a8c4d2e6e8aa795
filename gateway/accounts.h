// The two accounts of the login to gateway commands. Their user names and password hashes are settings
// of the installation (profile section "Accounts"), set with `ombrelux --set-account`; an account without
// a password never matches.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

enum class EAccount { Service, Administrator };

// PBKDF2-HMAC-SHA256 rounds of a new password hash; the count is stored with the hash, so a hash made
// with another count still verifies.
inline constexpr int kPasswordIterations = 600000;

// Stores the account's user name and a new salted hash of the password in one write of the profile,
// which is readable by the user alone. False, with the reason, when the profile could not be written.
bool SetAccount(EAccount account, const QString& strUser, const QString& strPassword,
                int nIterations = kPasswordIterations, QString* pError = nullptr);
// The service flag (1 for the service account, 0 for the administrator), or -1 when nothing matches.
// A matching hash of an older form is stored again in the current form.
int CheckLogin(const QString& strUser, const QString& strPassword);
// Whether either account has a user name and password.
bool AnyAccountSet();

// `ombrelux --set-account service|administrator USER`: reads the password from the terminal without
// echo (twice), or one line from standard input when that is not a terminal, and stores the account.
// args are the arguments after "--set-account". Returns the exit code; messages go to out and err.
int RunSetAccountCommand(const QStringList& args, std::FILE* in, std::FILE* out, std::FILE* err);
