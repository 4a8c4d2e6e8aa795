#include "link_support.h"

#include "testkit/CannedResponder.h"

#include "dlg_transfer.h"
#include "doc.h"
#include "event_log.h"
#include "string_table.h"
#include "studio_document.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

std::vector<CTransferPacket> PacketsOf(std::size_t nLength) {
    std::string strText(nLength, '\0');
    for (std::size_t i = 0; i < nLength; ++i)
        strText[i] = static_cast<char>('a' + i % 26);
    CDigestBuffer buffer;
    buffer.SetData(strText.data(), strText.size());
    return BuildTransferPackets(buffer);
}

std::string TextOf(std::size_t nLength) {
    std::string strText(nLength, '\0');
    for (std::size_t i = 0; i < nLength; ++i)
        strText[i] = static_cast<char>('a' + i % 26);
    return strText;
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
        // An empty text carries no digest; the gateway refuses it.
        {"empty project", 0, {}, ETransferResult::NoAcknowledgement, false},
        {"several chunks, duplicate acknowledgements", 5000,
         [](CGatewayKnobs& k) { k.bDuplicateAcks = true; }, ETransferResult::Succeeded, true},
        {"lost acknowledgement of the header", 3000, [](CGatewayKnobs& k) { k.nDropAckOf = 0; },
         ETransferResult::NoAcknowledgement, false},
        {"lost acknowledgement of a data packet", 3000, [](CGatewayKnobs& k) { k.nDropAckOf = 2; },
         ETransferResult::NoAcknowledgement, false},
        {"malformed acknowledgement", 3000, [](CGatewayKnobs& k) { k.nMalformedAckOf = 1; },
         ETransferResult::NoAcknowledgement, false},
        {"digest mismatch", 3000, [](CGatewayKnobs& k) { k.bDigestMismatch = true; },
         ETransferResult::NoAcknowledgement, false},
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

class GatewayLink : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(m_Profile.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Profile.path());
        ResetLogin();
        SetAccount(EAccount::Service, QStringLiteral("service"), QStringLiteral("Svc-Pass"));
        SetAccount(EAccount::Administrator, QStringLiteral("admin"), QStringLiteral("Adm-Pass"));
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
        EXPECT_EQ(dialog.result(), 0);
        dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("Svc-Pass"));
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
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
    EXPECT_EQ(DrainEventLog().back().strText, LoadString(IDS_DOWNLOAD_FAILED));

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
}

} // namespace
