#include "link_support.h"
#include "login_wait.h"

#include "testkit/CannedResponder.h"

#include "dlg_transfer.h"
#include "doc.h"
#include "event_log.h"
#include "profile.h"
#include "string_table.h"
#include "studio_document.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Few rounds keep the tests quick; the command line test uses the installation's count.
constexpr int kTestRounds = 1000;

// A project text of exactly nLength bytes (at least 15): the gateway keeps only a text that reads as a
// project.
std::string TextOf(std::size_t nLength) {
    std::string strText = "<Ombre>";
    for (std::size_t i = 0; strText.size() + 8 < nLength; ++i)
        strText += static_cast<char>('a' + i % 26);
    return strText + "</Ombre>";
}

std::vector<CTransferPacket> PacketsOf(std::size_t nLength) {
    const std::string strText = nLength ? TextOf(nLength) : std::string();
    CDigestBuffer buffer;
    buffer.SetData(strText.data(), strText.size());
    return BuildTransferPackets(buffer);
}

TEST(Transfer, AgainstTheStandInsKnobs) {
    struct Case {
        const char* pName;
        std::size_t nLength;
        std::function<void(CGatewayKnobs&)> knobs;
        ETransferResult expected;
        bool bStored;
    };
    const Case cases[] = {
        {"one full chunk", 1018, {}, ETransferResult::Succeeded, true},
        {"a chunk and one byte", 1019, {}, ETransferResult::Succeeded, true},
        // An empty text carries no digest; the gateway refuses it, and the sender says so at once.
        {"empty project", 0, {}, ETransferResult::Refused, false},
        {"several chunks, duplicate acknowledgements", 5000,
         [](CGatewayKnobs& k) { k.bDuplicateAcks = true; }, ETransferResult::Succeeded, true},
        {"lost acknowledgement of the header", 3000, [](CGatewayKnobs& k) { k.nDropAckOf = 0; },
         ETransferResult::NoAcknowledgement, false},
        {"lost acknowledgement of a data packet", 3000, [](CGatewayKnobs& k) { k.nDropAckOf = 2; },
         ETransferResult::NoAcknowledgement, false},
        {"malformed acknowledgement", 3000, [](CGatewayKnobs& k) { k.nMalformedAckOf = 1; },
         ETransferResult::NoAcknowledgement, false},
        {"digest mismatch", 3000, [](CGatewayKnobs& k) { k.bDigestMismatch = true; },
         ETransferResult::Refused, false},
    };
    TestApp();
    GatewayStandIn gateway("127.0.19.1");
    for (const Case& c : cases) {
        gateway.Role().SetProject("before");
        CGatewayKnobs& knobs = gateway.Role().Knobs();
        knobs.nDropAckOf = -1;
        knobs.nMalformedAckOf = -1;
        knobs.bDuplicateAcks = false;
        knobs.bDigestMismatch = false;
        if (c.knobs)
            c.knobs(knobs);
        const auto packets = PacketsOf(c.nLength);
        std::size_t nLastProgress = 0;
        const ETransferResult result =
            SendTransferPackets("127.0.19.1", packets, GatewayLinkSettings().transfer,
                                [&](std::size_t nSent, std::size_t) { nLastProgress = nSent; });
        EXPECT_EQ(result, c.expected) << c.pName;
        EXPECT_EQ(gateway.Role().Project(), c.bStored ? TextOf(c.nLength) : std::string("before")) << c.pName;
        if (c.expected == ETransferResult::Succeeded) {
            EXPECT_EQ(nLastProgress, packets.size()) << c.pName;
        }
    }
    // A whole text that does not read as a project is refused at its end packet and not kept.
    const std::string strText = "<Ombre>unclosed";
    CDigestBuffer buffer;
    buffer.SetData(strText.data(), strText.size());
    EXPECT_EQ(SendTransferPackets("127.0.19.1", BuildTransferPackets(buffer), GatewayLinkSettings().transfer),
              ETransferResult::Refused);
    EXPECT_EQ(gateway.Role().Project(), "before");
}

TEST(Transfer, CancelEndsItMidWay) {
    TestApp();
    GatewayStandIn gateway("127.0.19.2");
    gateway.Role().Knobs().nAckDelayMs = 20;
    std::atomic<bool> bCancel{false};
    std::size_t nSent = 0;
    const ETransferResult result = SendTransferPackets(
        "127.0.19.2", PacketsOf(20000), GatewayLinkSettings().transfer,
        [&](std::size_t n, std::size_t) {
            nSent = n;
            if (n == 3)
                bCancel = true;
        },
        &bCancel);
    EXPECT_EQ(result, ETransferResult::Cancelled);
    EXPECT_EQ(nSent, 3u);
    EXPECT_EQ(gateway.Role().CompletedTransfers(), 0);
}

TEST(Transfer, CountsRepliesOnlyFromTheGateway) {
    // The gateway stays silent at an address that ends in 255 but is a host (loopback is a /8), while
    // another socket answers each of its packets with the right acknowledgement.
    auto bound = [](const char* pAddress, uint16_t nPort) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(nPort);
        inet_pton(AF_INET, pAddress, &address.sin_addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << pAddress;
        socklen_t nLength = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength);
        return std::make_pair(fd, ntohs(address.sin_port));
    };
    const auto [gateway, nPort] = bound("127.0.19.255", 0);
    const auto [impostor, nImpostorPort] = bound("127.0.19.254", 0);
    const timeval slice{0, 100000};
    setsockopt(gateway, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    std::atomic<bool> bStop{false};
    std::atomic<int> nAnswered{0};
    std::thread answerer([&, gateway = gateway, impostor = impostor] {
        uint8_t buffer[2048];
        while (!bStop) {
            sockaddr_in from{};
            socklen_t nFrom = sizeof from;
            const ssize_t n = recvfrom(gateway, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
            if (n < 3)
                continue;
            const auto ack = MakeAcknowledgement(buffer[0], uint16_t(buffer[1] << 8 | buffer[2]));
            sendto(impostor, ack.data(), ack.size(), 0, reinterpret_cast<const sockaddr*>(&from), nFrom);
            ++nAnswered;
        }
    });
    CTransferOptions options;
    options.nPort = nPort;
    options.nAckTimeoutMs = 500;
    EXPECT_EQ(SendTransferPackets("127.0.19.255", PacketsOf(100), options), ETransferResult::NoAcknowledgement);
    EXPECT_GE(nAnswered, 1);
    bStop = true;
    answerer.join();
    close(gateway);
    close(impostor);
    (void)nImpostorPort;
}

class GatewayLink : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(m_Profile.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Profile.path());
        ResetLogin();
        SetAccount(EAccount::Service, QStringLiteral("service"), QStringLiteral("Svc-Pass"), kTestRounds);
        SetAccount(EAccount::Administrator, QStringLiteral("admin"), QStringLiteral("Adm-Pass"), kTestRounds);
        ASSERT_TRUE(m_Document.OnOpenDocument(SampleProject(), nullptr));
        DrainEventLog();
    }
    void TearDown() override { ResetLogin(); }

    // Answers the login with the given account and the download dialog with the address.
    void AnswerDownload(const QString& strAddress) {
        m_Ui.handler = [strAddress](QDialog& dialog) {
            if (dialog.objectName() == QLatin1String("DlgLogin")) {
                dialog.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("admin"));
                dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("Adm-Pass"));
                dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
                WaitForLoginCheck(dialog);
                return dialog.result();
            }
            auto& download = static_cast<CDlgDownLoad&>(dialog);
            download.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(strAddress);
            download.OnDownLoad();
            EXPECT_TRUE(download.IsBusy());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !download.IsBusy(); }, 5000));
            return download.result();
        };
    }

    bool Download() {
        bool bNew = false;
        OnDownload(
            nullptr, m_Document, [] {},
            [&] {
                bNew = true;
                return m_Document.OnNewDocument();
            });
        return bNew;
    }

    QTemporaryDir m_Profile;
    RecordingUi m_Ui;
    CStudioDocument m_Document;
};

TEST_F(GatewayLink, LoginAcceptsOnlyTheConfiguredAccounts) {
    struct Case {
        const char* pUser;
        const char* pPassword;
        int nExpected;
    };
    const Case cases[] = {{"service", "Svc-Pass", 1}, {"admin", "Adm-Pass", 0},  {"admin", "adm-pass", -1},
                          {"Admin", "Adm-Pass", -1},  {"admin", "Svc-Pass", -1}, {"", "", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CheckLogin(QString::fromLatin1(c.pUser), QString::fromLatin1(c.pPassword)), c.nExpected)
            << c.pUser << '/' << c.pPassword;
    // Nothing of the passwords is kept in clear text.
    QSettings profile(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ombrelux-Korvane"),
                      QStringLiteral("Ombrelux"));
    for (const QString& strKey : profile.allKeys())
        EXPECT_FALSE(profile.value(strKey).toString().contains(QLatin1String("Pass")))
            << strKey.toStdString();

    // A wrong password keeps the dialog open with its message; the login is asked once per run.
    int nAsked = 0;
    m_Ui.handler = [&](QDialog& dialog) {
        ++nAsked;
        dialog.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("service"));
        dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("svc-pass"));
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        // The check runs off the window's thread: meanwhile the inputs and OK are disabled.
        EXPECT_TRUE(static_cast<CDlgLogin&>(dialog).IsChecking());
        EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("1"))->isEnabled());
        EXPECT_FALSE(dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->isEnabled());
        WaitForLoginCheck(dialog);
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("1"))->isEnabled());
        dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("Svc-Pass"));
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        WaitForLoginCheck(dialog);
        return dialog.result();
    };
    EXPECT_TRUE(LoginGate(nullptr));
    EXPECT_TRUE(LoginGate(nullptr));
    EXPECT_EQ(nAsked, 1);
    EXPECT_TRUE(LoggedInAsService());
    EXPECT_EQ(m_Ui.ids, std::vector<unsigned>{IDS_LOGIN_FAILED});
}

TEST_F(GatewayLink, UploadThenDownloadGivesBackTheSameProject) {
    GatewayStandIn gateway("127.0.19.3");

    CDlgUpLoad upload(m_Document);
    upload.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(gateway.Address());
    upload.UploadProject();
    EXPECT_TRUE(upload.IsBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !upload.IsBusy(); }, 10000));
    ASSERT_EQ(m_Ui.ids, std::vector<unsigned>{IDS_UPLOAD_SUCCEED});
    EXPECT_EQ(gateway.Role().CompletedTransfers(), 1);
    EXPECT_EQ(m_Document.Doc().m_strGatewayIP, gateway.Address());
    EXPECT_TRUE(m_Document.IsModified());
    const QByteArray original = m_Document.Doc().SaveProjectText();
    // The gateway keeps the text without the file's byte-order mark.
    EXPECT_EQ(QByteArray::fromStdString(gateway.Role().Project()),
              original.mid(original.startsWith("\xEF\xBB\xBF") ? 3 : 0));

    AnswerDownload(gateway.Address());
    EXPECT_TRUE(Download());
    EXPECT_EQ(m_Document.GetPathName(), QString());
    EXPECT_TRUE(m_Document.IsModified());
    EXPECT_EQ(m_Document.Doc().SaveProjectText(), original);
    const auto lines = DrainEventLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().strText, LoadString(IDS_DOWNLOAD_SUCCEED));
}

TEST_F(GatewayLink, UploadReportsARefusedHandshakeAndAMissingAcknowledgement) {
    GatewayStandIn gateway("127.0.19.4");
    CDlgUpLoad upload(m_Document);
    upload.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(gateway.Address());

    gateway.Role().SetFirmwareName("lintmoor gateway"); // the expected text in another case
    upload.UploadProject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !upload.IsBusy(); }, 10000));
    ASSERT_EQ(m_Ui.ids, std::vector<unsigned>{IDS_FIRMWARE_NAME});
    EXPECT_TRUE(m_Ui.texts.back().contains(QLatin1String("lintmoor gateway")));
    EXPECT_EQ(gateway.Role().CompletedTransfers(), 0);

    gateway.Role().SetFirmwareName("Acme Lintmoor 2");
    gateway.Role().Knobs().nDropAckOf = 1;
    upload.UploadProject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !upload.IsBusy(); }, 10000));
    EXPECT_EQ(m_Ui.ids.back(), unsigned(IDS_UPLOAD_FAILED));
    EXPECT_TRUE(m_Ui.texts.back().contains(SampleProject()));

    // The gateway's refusal (here of a digest that does not match) is reported as soon as it comes,
    // not after the acknowledgement time-out, which is made longer than the wait.
    gateway.Role().Knobs().nDropAckOf = -1;
    gateway.Role().Knobs().bDigestMismatch = true;
    GatewayLinkSettings().transfer.nAckTimeoutMs = 60000;
    upload.UploadProject();
    const bool bEnded = QTest::qWaitFor([&] { return !upload.IsBusy(); }, 15000);
    GatewayLinkSettings().transfer.nAckTimeoutMs = 300;
    gateway.Role().Knobs().bDigestMismatch = false;
    ASSERT_TRUE(bEnded);
    EXPECT_EQ(m_Ui.ids.back(), unsigned(IDS_UPLOAD_FAILED));
    EXPECT_EQ(upload.findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("The gateway refused the project."));
    EXPECT_EQ(gateway.Role().CompletedTransfers(), 0);

    // An address that is not a dotted IPv4 address is refused before anything is sent.
    for (const char* pBad : {"", "10.1", "127.0.0.256", "-c", "1.2.3.4.5"}) {
        upload.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QString::fromLatin1(pBad));
        upload.UploadProject();
        EXPECT_FALSE(upload.IsBusy()) << pBad;
        EXPECT_EQ(m_Ui.ids.back(), unsigned(*pBad ? IDS_GATEWAY_BAD_ADDRESS : IDS_INPUT_IP_ADDRESS)) << pBad;
    }
}

namespace {

// The threads of this process.
int ThreadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Closing the upload or the download while the gateway has taken the request and not answered ends the
// call at once: the dialog goes without waiting for the call's time-out, and no thread of it is left
// behind to report to a window (or an application) that is gone.
TEST_F(GatewayLink, ClosingMidCallLeavesNoThreadBehind) {
    using ombrelux::webservice::testkit::CannedResponder;
    CannedResponder silent(std::string(), CannedResponder::Behaviour::NeverAnswer);
    ASSERT_TRUE(silent.Started());
    const CGatewayLinkSettings saved = GatewayLinkSettings();
    GatewayLinkSettings().nServicePort = silent.Port();
    GatewayLinkSettings().call.receiveTimeout = std::chrono::minutes(10);

    auto pUpload = std::make_unique<CDlgUpLoad>(m_Document);
    pUpload->findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("127.0.0.1"));
    int nThreads = ThreadCount();
    pUpload->UploadProject();
    ASSERT_TRUE(pUpload->IsBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Requests().size() == 1; }, 10000));
    EXPECT_EQ(ThreadCount(), nThreads + 1);
    pUpload.reset();
    EXPECT_EQ(ThreadCount(), nThreads);

    auto pDownload = std::make_unique<CDlgDownLoad>(QStringLiteral("127.0.0.1"));
    nThreads = ThreadCount();
    pDownload->OnDownLoad();
    ASSERT_TRUE(pDownload->IsBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Requests().size() == 2; }, 10000));
    EXPECT_EQ(ThreadCount(), nThreads + 1);
    pDownload.reset();
    EXPECT_EQ(ThreadCount(), nThreads);
    QCoreApplication::processEvents(); // nothing is delivered to the dialogs that went
    GatewayLinkSettings() = saved;
}

TEST_F(GatewayLink, AFailedOrUnreadableDownloadKeepsTheOpenProject) {
    GatewayStandIn gateway("127.0.19.5");
    const QByteArray original = m_Document.Doc().SaveProjectText();
    AnswerDownload(gateway.Address());

    gateway.Role().Knobs().bFault = true;
    EXPECT_FALSE(Download());
    // The line names the gateway's endpoint and the reason.
    EXPECT_EQ(DrainEventLog().back().strText,
              LoadString(IDS_DOWNLOAD_FAILED) + QStringLiteral(" (%1: the far end answered with a fault: gateway fault)")
                                                    .arg(QString::fromStdString(GatewayEndpoint(gateway.Address()))));

    gateway.Role().Knobs().bFault = false;
    gateway.Role().SetProject("<Ombre><Driver");
    EXPECT_FALSE(Download());
    EXPECT_EQ(m_Ui.ids.back(), unsigned(IDS_DOWNLOAD_NOT_PROJECT));
    EXPECT_EQ(m_Document.GetPathName(), SampleProject());
    EXPECT_EQ(m_Document.Doc().SaveProjectText(), original);

    // An empty file gives a new, empty, modified project and the success line.
    gateway.Role().SetProject(std::string());
    EXPECT_TRUE(Download());
    EXPECT_EQ(m_Document.GetPathName(), QString());
    EXPECT_TRUE(m_Document.IsModified());
    EXPECT_EQ(DrainEventLog().back().strText, LoadString(IDS_DOWNLOAD_SUCCEED));
}

} // namespace

namespace {

TEST_F(GatewayLink, PicturesOfTheDialogs) {
    GatewayStandIn gateway("127.0.19.6");
    gateway.Role().Knobs().nAckDelayMs = 30;
    CDlgUpLoad upload(m_Document);
    upload.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(gateway.Address());
    // A path of an engineer's machine in place of the test's own.
    upload.findChild<QLineEdit*>(QStringLiteral("1007"))
        ->setText(QStringLiteral("/home/engineer/Projects/Sample.omx"));
    upload.show();
    upload.UploadProject();
    auto* pProgress = upload.findChild<QProgressBar*>(QStringLiteral("progress"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pProgress->value() >= 3; }, 10000));
    EXPECT_LT(pProgress->value(), pProgress->maximum());
    ShootPicture(upload, "gateway_upload.png");
    upload.findChild<QPushButton*>(QStringLiteral("2"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !upload.IsBusy(); }, 5000));
    EXPECT_TRUE(m_Ui.ids.empty()) << "a cancelled upload shows no result box";
    EXPECT_EQ(gateway.Role().CompletedTransfers(), 0);

    CDlgDownLoad download(gateway.Address());
    download.show();
    ShootPicture(download, "gateway_download.png");
    CDlgLogin login;
    login.show();
    ShootPicture(login, "gateway_login.png");
    // While the password is checked (a hash of the rounds of a new password, so that the check is still
    // on its way when the picture is taken).
    SetAccount(EAccount::Administrator, QStringLiteral("admin"), QStringLiteral("Adm-Pass"), kPasswordIterations);
    login.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("admin"));
    login.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("Adm-Pass"));
    login.findChild<QPushButton*>(QStringLiteral("1"))->click();
    ASSERT_TRUE(login.IsChecking());
    EXPECT_TRUE(login.findChild<QLabel*>(QStringLiteral("Checking"))->isVisible());
    ShootPicture(login, "gateway_login_checking.png");
    WaitForLoginCheck(login);
    EXPECT_EQ(login.result(), QDialog::Accepted);
}

} // namespace

namespace {

// The profile file and its folder as the studio's QSettings use them.
QString ProfileFile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ombrelux-Korvane"),
                     QStringLiteral("Ombrelux"))
        .fileName();
}

TEST_F(GatewayLink, AccountSetFromTheCommandLineLogsIn) {
    // As an administrator would after installing: the command with the password on standard input.
    QFile::remove(ProfileFile());
    QProcess command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_Profile.path());
    command.setProcessEnvironment(env);
    command.start(QDir(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")).filePath(QStringLiteral("ombrelux")),
                  {QStringLiteral("--set-account"), QStringLiteral("administrator"), QStringLiteral("chief")});
    ASSERT_TRUE(command.waitForStarted());
    command.write("Chief-Pass-1\n");
    command.closeWriteChannel();
    ASSERT_TRUE(command.waitForFinished(120000));
    EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
    ASSERT_EQ(QFileInfo(ProfileFile()).absolutePath(), QDir(m_Profile.path()).filePath(QStringLiteral("Ombrelux-Korvane")));

    // The profile is the user's alone, and the hash names its kind and rounds.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                           QFileDevice::WriteUser;
    EXPECT_EQ(QFileInfo(ProfileFile()).permissions(), ownerOnly);
    EXPECT_EQ(QFileInfo(QFileInfo(ProfileFile()).absolutePath()).permissions(),
              ownerOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    EXPECT_TRUE(GetProfileString(QStringLiteral("Accounts"), QStringLiteral("AdministratorPassword"), {})
                    .startsWith(QLatin1String("pbkdf2-sha256$600000$")));

    ResetLogin();
    m_Ui.handler = [](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("chief"));
        dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("Chief-Pass-1"));
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        WaitForLoginCheck(dialog);
        return dialog.result();
    };
    EXPECT_TRUE(LoginGate(nullptr));
    EXPECT_FALSE(LoggedInAsService());
    EXPECT_TRUE(m_Ui.ids.empty());
}

TEST_F(GatewayLink, AccountCommandRefusesWhatItCannotStore) {
    struct Case {
        const char* pName;
        QStringList args;
        const char* pInput;
        int nExit;
    };
    const Case cases[] = {
        {"unknown account", {QStringLiteral("guest"), QStringLiteral("x")}, "pw\n", 2},
        {"no user name", {QStringLiteral("service")}, "pw\n", 2},
        {"empty password", {QStringLiteral("service"), QStringLiteral("x")}, "\n", 1},
    };
    for (const Case& c : cases) {
        std::FILE* pIn = fmemopen(const_cast<char*>(c.pInput), std::strlen(c.pInput), "r");
        std::FILE* pNull = std::fopen("/dev/null", "w");
        EXPECT_EQ(RunSetAccountCommand(c.args, pIn, pNull, pNull), c.nExit) << c.pName;
        std::fclose(pIn);
        std::fclose(pNull);
    }
    EXPECT_EQ(CheckLogin(QStringLiteral("x"), QStringLiteral("pw")), -1);

    // A profile that cannot be written is reported, not ignored.
    const QString strBlocker = QDir(m_Profile.path()).filePath(QStringLiteral("blocker"));
    QFile blocker(strBlocker);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, strBlocker + QStringLiteral("/sub"));
    QString strError;
    EXPECT_FALSE(SetAccount(EAccount::Service, QStringLiteral("s"), QStringLiteral("p"), 1000, &strError));
    EXPECT_FALSE(strError.isEmpty());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Profile.path());
}

// The stored hash is compared whole: a hash that differs from the right one in any one byte, or that is
// shorter or longer, refuses the right password.
TEST_F(GatewayLink, LoginComparesTheWholeHash) {
    const QString strStored =
        GetProfileString(QStringLiteral("Accounts"), QStringLiteral("AdministratorPassword"), {});
    const QStringList parts = strStored.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 4);
    const QByteArray hash = QByteArray::fromHex(parts[3].toLatin1());
    ASSERT_EQ(hash.size(), 32);
    const auto storeHash = [&](const QByteArray& bytes) {
        WriteProfileString(QStringLiteral("Accounts"), QStringLiteral("AdministratorPassword"),
                           QStringList{parts[0], parts[1], parts[2], QString::fromLatin1(bytes.toHex())}.join(QLatin1Char('$')));
    };
    EXPECT_EQ(CheckLogin(QStringLiteral("admin"), QStringLiteral("Adm-Pass")), 0);
    for (const int nByte : {0, 1, 15, 30, 31}) {
        QByteArray changed = hash;
        changed[nByte] = static_cast<char>(changed[nByte] ^ 0x01);
        storeHash(changed);
        EXPECT_EQ(CheckLogin(QStringLiteral("admin"), QStringLiteral("Adm-Pass")), -1) << "byte " << nByte;
    }
    for (const QByteArray& other : {hash.left(31), hash.right(1), hash + '\0', QByteArray()}) {
        storeHash(other);
        EXPECT_EQ(CheckLogin(QStringLiteral("admin"), QStringLiteral("Adm-Pass")), -1) << other.size() << " bytes";
    }
}

// A hash stored by the studio's earlier builds (Qt's PBKDF2-HMAC-SHA256, 600 000 rounds) still verifies.
TEST_F(GatewayLink, StoredHashOfEarlierBuildsVerifies) {
    WriteProfileString(QStringLiteral("Accounts"), QStringLiteral("AdministratorPassword"),
                       QStringLiteral("pbkdf2-sha256$600000$a1b2c3d4e5f60718293a4b5c6d7e8f90$"
                                      "5d2c32409014b75c571e480b39ef0811798c0186a9d84015df50fefb7d3695e4"));
    EXPECT_EQ(CheckLogin(QStringLiteral("admin"), QStringLiteral("Adm-Pass")), 0);
    EXPECT_EQ(CheckLogin(QStringLiteral("admin"), QStringLiteral("Adm-Pasz")), -1);
}

// A user name that no account has costs a derivation as a known one does, so that the time of the
// answer does not tell which names exist; an account without a password is refused the same way.
TEST_F(GatewayLink, UnknownUserNameIsDerivedAgainstADummyHash) {
    const CLoginRequest unknown = ReadLogin(QStringLiteral("nobody"), QStringLiteral("Adm-Pass"));
    EXPECT_TRUE(unknown.candidates.empty());
    const CLoginRequest known = ReadLogin(QStringLiteral("admin"), QStringLiteral("wrong"));
    ASSERT_EQ(known.candidates.size(), 1u);
    // The test's accounts use few rounds; the dummy uses the rounds of a new hash. Compare with a known
    // name whose hash has those rounds.
    SetAccount(EAccount::Administrator, QStringLiteral("admin"), QStringLiteral("Adm-Pass"), kPasswordIterations);
    const CLoginRequest real = ReadLogin(QStringLiteral("admin"), QStringLiteral("wrong"));
    // The shortest of three runs, so that a run the machine held up does not count.
    const auto timeOf = [](const CLoginRequest& request) {
        qint64 nShortest = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            EXPECT_EQ(VerifyLogin(request).nService, -1);
            nShortest = std::min(nShortest, timer.nsecsElapsed());
        }
        return nShortest;
    };
    const qint64 nReal = timeOf(real);
    const qint64 nUnknown = timeOf(unknown);
    // Without the dummy derivation the unknown name answers in microseconds; with it, it takes about as
    // long as the real one (a generous bound for a loaded machine).
    EXPECT_GT(nUnknown, nReal / 4) << nUnknown << " ns against " << nReal << " ns";
}

TEST_F(GatewayLink, OlderPasswordHashVerifiesAndIsRenewedAtLogin) {
    // "salt$hash" of "Adm-Pass" as stored before: 10000 rounds of salted SHA-256.
    WriteProfileString(QStringLiteral("Accounts"), QStringLiteral("AdministratorPassword"),
                       QStringLiteral("0102030405060708090a0b0c0d0e0f10$"
                                      "cde06b78c547c56300f02ef48b3124d10f38e0e11e7e1d8975f5a22b5faf9dec"));
    EXPECT_EQ(CheckLogin(QStringLiteral("admin"), QStringLiteral("adm-pass")), -1);
    EXPECT_TRUE(GetProfileString(QStringLiteral("Accounts"), QStringLiteral("AdministratorPassword"), {})
                    .startsWith(QLatin1String("0102")));
    EXPECT_EQ(CheckLogin(QStringLiteral("admin"), QStringLiteral("Adm-Pass")), 0);
    EXPECT_TRUE(GetProfileString(QStringLiteral("Accounts"), QStringLiteral("AdministratorPassword"), {})
                    .startsWith(QLatin1String("pbkdf2-sha256$600000$")));
    EXPECT_EQ(CheckLogin(QStringLiteral("admin"), QStringLiteral("Adm-Pass")), 0);
}

TEST_F(GatewayLink, LoginDialogSaysHowToSetAnAccountWhenNoneIsSet) {
    {
        CDlgLogin login;
        EXPECT_EQ(login.findChild<QLabel*>(QStringLiteral("NoAccount")), nullptr);
    }
    QFile::remove(ProfileFile());
    CDlgLogin login;
    auto* pHint = login.findChild<QLabel*>(QStringLiteral("NoAccount"));
    ASSERT_NE(pHint, nullptr);
    EXPECT_TRUE(pHint->text().contains(QLatin1String("ombrelux --set-account administrator")));
    login.show();
    ShootPicture(login, "gateway_login_no_account.png");
}

} // namespace
