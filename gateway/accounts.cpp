/*
 * Keeps the logins of the service and administrator accounts in the profile and checks a user name
 * and password against them. A login runs in three steps: ReadLogin collects the stored entries
 * whose user name fits, VerifyLogin does the slow hashing on that request alone without touching
 * the profile, and FinishLogin rewrites a hash of the earlier form and gives the result.
 * CheckLogin runs all three in a row. SetAccount writes an account, both for that renewal and for
 * the command line, where RunSetAccountCommand reads the password from a terminal or a pipe.
 */
#include "accounts.h"

#include "event_log.h"
#include "profile.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

const QString kAccounts = QStringLiteral("Accounts");
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
const QString kScheme = QStringLiteral("pbkdf2-sha256");

// Prefix of the account's two profile keys: "User" or "Password" is appended, which gives for
// example "ServiceUser". Another prefix would orphan the accounts already stored.
QString AccountKey(EAccount account) {
    return account == EAccount::Service ? QStringLiteral("Service") : QStringLiteral("Administrator");
}

QByteArray NewSalt() {
    QByteArray salt(16, '\0');
    // fillRange counts 32-bit words, so the 16 bytes are filled as 4 words; a salt size that is no
    // multiple of 4 would leave its last bytes zero.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return salt;
}

// PBKDF2-HMAC-SHA256 with a 32-byte key, as Qt's QPasswordDigestor made it for the hashes stored so
// far; OpenSSL's derivation takes a fraction of Qt's time for the same rounds. Empty when it fails.
QByteArray Pbkdf2(const QByteArray& salt, const QString& strPassword, int nIterations) {
    const QByteArray password = strPassword.toUtf8();
    // The size of this buffer is also the key length asked of the derivation, so changing it would
    // make every stored hash of 32 bytes fail the length check in SameHash.
    QByteArray key(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          nIterations, EVP_sha256(), static_cast<int>(key.size()),
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        return {};
    return key;
}

QString StoredForm(const QByteArray& salt, const QString& strPassword, int nIterations) {
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(nIterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(Pbkdf2(salt, strPassword, nIterations).toHex()));
}

// The hash of the earlier form ("salt$hash", both hex): 10000 rounds of salted SHA-256.
QByteArray LegacyHash(const QByteArray& salt, const QString& strPassword) {
    // The salt goes in here and again in each round, so the first round hashes salt + salt +
    // password. Stored hashes depend on this exact order.
    QByteArray digest = salt + strPassword.toUtf8();
    for (int i = 0; i < 10000; ++i)
        digest = QCryptographicHash::hash(salt + digest, QCryptographicHash::Sha256);
    return digest;
}

// Constant-time comparison of two hashes (only their lengths, which are not secret, end it early); an
// empty hash (a failed derivation) matches nothing.
bool SameHash(const QByteArray& a, const QByteArray& b) {
    return !a.isEmpty() && a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), a.size()) == 0;
}

// What a login with no account of its user name derives against, so that it costs what a real one costs.
const QString& DummyStoredForm() {
    static const QString strDummy = QStringLiteral("%1$%2$%3$%4").arg(kScheme).arg(kPasswordIterations)
                                        .arg(QStringLiteral("00").repeated(16), QStringLiteral("00").repeated(32));
    return strDummy;
}

enum class EMatch { No, Yes, YesInOlderForm };

// The number of fields tells the forms apart: four with the scheme name in front is the current
// one, two is the earlier one, and anything else matches nothing. The iteration count comes from
// the stored text, so hashes made with another count than kPasswordIterations still verify, and
// they answer Yes, not YesInOlderForm.
EMatch MatchesStored(const QString& strStored, const QString& strPassword) {
    const QStringList parts = strStored.split(QLatin1Char('$'));
    if (parts.size() == 4 && parts[0] == kScheme) {
        bool bOk = false;
        const int nIterations = parts[1].toInt(&bOk);
        const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
        // A count such as "12x" or "0", or a salt that yields no bytes, is refused before any
        // derivation.
        if (!bOk || nIterations < 1 || salt.isEmpty())
            return EMatch::No;
        return SameHash(Pbkdf2(salt, strPassword, nIterations), QByteArray::fromHex(parts[3].toLatin1()))
                   ? EMatch::Yes
                   : EMatch::No;
    }
    if (parts.size() == 2 && !parts[0].isEmpty()) {
        const QByteArray salt = QByteArray::fromHex(parts[0].toLatin1());
        return SameHash(LegacyHash(salt, strPassword), QByteArray::fromHex(parts[1].toLatin1()))
                   ? EMatch::YesInOlderForm
                   : EMatch::No;
    }
    return EMatch::No;
}

// Reads one line without its line break; false at the end of the input before any character.
bool ReadLine(std::FILE* in, QString& strLine) {
    std::string line;
    // An int, because EOF must stay distinct from each byte value, 0xFF included.
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    // A last line without a line break still counts: "abc" then the end of input gives "abc",
    // while an empty line gives true with an empty text.
    if (c == EOF && line.empty())
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    strLine = QString::fromStdString(line);
    return true;
}

// Asks for a line on the terminal with echo off.
bool ReadHidden(std::FILE* in, std::FILE* out, const char* pPrompt, QString& strLine) {
    std::fputs(pPrompt, out);
    std::fflush(out);
    const int fd = fileno(in);
    termios saved{};
    // Fails when the input is no terminal; then the line is read with no settings changed or
    // restored.
    const bool bTerminal = tcgetattr(fd, &saved) == 0;
    if (bTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the prompt, so it can't become part of the
        // password.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    const bool bRead = ReadLine(in, strLine);
    if (bTerminal) {
        // Runs whether or not a line was read, so that the terminal gets its echo back at the end
        // of input too. The line break is written because the user's own was not echoed.
        tcsetattr(fd, TCSAFLUSH, &saved);
        std::fputc('\n', out);
    }
    return bRead;
}

} // namespace

bool SetAccount(EAccount account, const QString& strUser, const QString& strPassword, int nIterations,
                QString* pError) {
    const QString strKey = AccountKey(account);
    // User and password go out in one call, with a fresh salt each time, so storing the same
    // password twice gives different texts.
    return WriteProfileStrings(kAccounts,
                               {{strKey + QStringLiteral("User"), strUser},
                                {strKey + QStringLiteral("Password"), StoredForm(NewSalt(), strPassword, nIterations)}},
                               pError);
}

CLoginRequest ReadLogin(const QString& strUser, const QString& strPassword) {
    CLoginRequest request{strUser, strPassword, {}};
    for (const EAccount account : {EAccount::Service, EAccount::Administrator}) {
        const QString strKey = AccountKey(account);
        const QString strStoredUser = GetProfileString(kAccounts, strKey + QStringLiteral("User"), QString());
        // The name must match exactly, case included. An account with no stored name is skipped,
        // so an empty user name can't select it. If both accounts share a name, both become
        // candidates, service first, and the password decides.
        if (!strStoredUser.isEmpty() && strUser == strStoredUser)
            request.candidates.push_back(
                {account, GetProfileString(kAccounts, strKey + QStringLiteral("Password"), QString())});
    }
    return request;
}

CLoginResult VerifyLogin(const CLoginRequest& request) {
    CLoginResult result;
    bool bDerived = false;
    for (const CLoginRequest::CCandidate& candidate : request.candidates) {
        if (candidate.strStored.isEmpty())
            continue; // an account without a password never matches
        bDerived = true;
        const EMatch match = MatchesStored(candidate.strStored, request.strPassword);
        if (match == EMatch::No)
            continue;
        result.nService = candidate.account == EAccount::Service ? 1 : 0;
        result.account = candidate.account;
        result.bOlderForm = match == EMatch::YesInOlderForm;
        return result;
    }
    // The outcome is dropped; only the time spent matters. A wrong password for a real account has
    // already paid for a derivation and skips this.
    if (!bDerived)
        MatchesStored(DummyStoredForm(), request.strPassword);
    return result;
}

int FinishLogin(const CLoginRequest& request, const CLoginResult& result) {
    QString strError;
    // Only now is the plain password known to be right, so it can be hashed anew. A failed write
    // is just logged: the login stands, the old hash remains and the next login tries again.
    if (result.nService >= 0 && result.bOlderForm &&
        !SetAccount(result.account, request.strUser, request.strPassword, kPasswordIterations, &strError))
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_PASSWORD_HASH_NOT_RENEWED), {strError}));
    return result.nService;
}

int CheckLogin(const QString& strUser, const QString& strPassword) {
    const CLoginRequest request = ReadLogin(strUser, strPassword);
    return FinishLogin(request, VerifyLogin(request));
}

bool AnyAccountSet() {
    for (const EAccount account : {EAccount::Service, EAccount::Administrator}) {
        const QString strKey = AccountKey(account);
        // Both halves are needed, as in a login, where an account lacking either can't match.
        if (!GetProfileString(kAccounts, strKey + QStringLiteral("User"), QString()).isEmpty() &&
            !GetProfileString(kAccounts, strKey + QStringLiteral("Password"), QString()).isEmpty())
            return true;
    }
    return false;
}

// Returns 0 when the account was stored, 1 when the password was refused or the write failed, and
// 2 for wrong arguments. Prompts and errors go to err, which leaves out with just the
// confirmation.
int RunSetAccountCommand(const QStringList& args, std::FILE* in, std::FILE* out, std::FILE* err) {
    const char* const pUsage = "usage: ombrelux --set-account service|administrator USER\n";
    if (args.size() != 2 || args[1].isEmpty() ||
        (args[0] != QLatin1String("service") && args[0] != QLatin1String("administrator"))) {
        std::fputs(pUsage, err);
        return 2;
    }
    const EAccount account = args[0] == QLatin1String("service") ? EAccount::Service : EAccount::Administrator;
    QString strPassword;
    // A person types the password twice because it isn't shown; piped input gives it once, as its
    // first line.
    if (isatty(fileno(in))) {
        QString strAgain;
        if (!ReadHidden(in, err, "Password: ", strPassword) || !ReadHidden(in, err, "Password again: ", strAgain))
            return 1;
        if (strPassword != strAgain) {
            std::fputs("ombrelux: the two passwords differ; nothing was changed.\n", err);
            return 1;
        }
    } else if (!ReadLine(in, strPassword)) {
        strPassword.clear();
    }
    // Also catches a pipe that ended without a line. VerifyLogin would accept an empty password if
    // its hash were stored, so it has to be stopped here.
    if (strPassword.isEmpty()) {
        std::fputs("ombrelux: an empty password is not allowed; nothing was changed.\n", err);
        return 1;
    }
    QString strError;
    if (!SetAccount(account, args[1], strPassword, kPasswordIterations, &strError)) {
        std::fprintf(err, "ombrelux: the account could not be stored: %s\n", qPrintable(strError));
        return 1;
    }
    std::fprintf(out, "ombrelux: the %s account is now '%s'.\n", qPrintable(args[0]), qPrintable(args[1]));
    return 0;
}
