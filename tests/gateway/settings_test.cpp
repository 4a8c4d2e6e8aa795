// The gateway settings sheet against the gateway role of the runtime on 127.0.19.N: the input
// checks of the Ethernet page, what each page sends, faults and silence shown as errors, and answers
// that come after the user stopped waiting.
#include "link_support.h"
#include "login_wait.h"

#include "doc.h"
#include "event_log.h"
#include "gateway_call.h"
#include "local_time.h"
#include "option_sheet.h"
#include "page_ethernet.h"
#include "page_system.h"
#include "page_system_time.h"
#include "profile.h"
#include "string_table.h"
#include "studio_document.h"
#include "testkit/CannedResponder.h"
#include "window_calls.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(EthernetInput, RefusesWhatIsNoAddressOrMask) {
    struct Case {
        const char* pCurrent;
        const char* pAddress;
        const char* pMask;
        const char* pGateway;
        unsigned nExpected;
        const char* pNamed; // the text the message names
    };
    const Case cases[] = {
        {"127.0.19.7", "127.0.0.5", "255.255.255.0", "127.0.0.1", 0, ""},
        {"127.0.19.7", "10005", "255.255.255.0", "127.0.0.1", IDS_INPUT_IP_ADDRESS, ""},
        {"127.0.19.7", "", "255.255.255.0", "127.0.0.1", IDS_INPUT_IP_ADDRESS, ""},
        // Multicast by the first number modulo 256; its neighbours pass.
        {"127.0.19.7", "224.0.0.5", "255.255.255.0", "127.0.0.1", IDS_IP_MULTICAST, ""},
        {"127.0.19.7", "239.1.1.5", "255.255.255.0", "127.0.0.1", IDS_IP_MULTICAST, ""},
        {"127.0.19.7", "480.1.1.5", "255.255.255.0", "127.0.0.1", IDS_IP_MULTICAST, ""},
        {"127.0.19.7", "223.1.1.5", "255.255.255.0", "127.0.0.1", 0, ""},
        {"127.0.19.7", "240.1.1.5", "255.255.255.0", "127.0.0.1", 0, ""},
        {"127.0.19.7", "127.0.0.255", "255.255.255.0", "127.0.0.1", IDS_IP_BROADCAST, ""},
        // Then every field must be a dotted IPv4 address.
        {"127.0.19.7", "127.0.0", "255.255.255.0", "127.0.0.1", IDS_GATEWAY_BAD_ADDRESS, "127.0.0"},
        {"127.0.19.7", "127.0.0.300", "255.255.255.0", "127.0.0.1", IDS_GATEWAY_BAD_ADDRESS, "127.0.0.300"},
        {"", "127.0.0.5", "255.255.255.0", "127.0.0.1", IDS_GATEWAY_BAD_ADDRESS, ""},
        {"gateway:80", "127.0.0.5", "255.255.255.0", "127.0.0.1", IDS_GATEWAY_BAD_ADDRESS, "gateway:80"},
        {"127.0.19.7", "127.0.0.5", "255.255.255.0", "", IDS_GATEWAY_BAD_ADDRESS, ""},
        {"127.0.19.7", "127.0.0.5", "255.255.255.0", "127.0.0.1.1", IDS_GATEWAY_BAD_ADDRESS, "127.0.0.1.1"},
        // A mask's one bits come first, without gaps.
        {"127.0.19.7", "127.0.0.5", "255.255.254.0", "127.0.0.1", 0, ""},
        {"127.0.19.7", "127.0.0.5", "255.255.255.255", "127.0.0.1", 0, ""},
        {"127.0.19.7", "127.0.0.5", "0.0.0.0", "127.0.0.1", 0, ""},
        {"127.0.19.7", "127.0.0.5", "255.0.255.0", "127.0.0.1", IDS_GATEWAY_BAD_MASK, "255.0.255.0"},
        {"127.0.19.7", "127.0.0.5", "255.255.255.1", "127.0.0.1", IDS_GATEWAY_BAD_MASK, "255.255.255.1"},
        {"127.0.19.7", "127.0.0.5", "0.255.255.255", "127.0.0.1", IDS_GATEWAY_BAD_MASK, "0.255.255.255"},
        {"127.0.19.7", "127.0.0.5", "255.255.256.0", "127.0.0.1", IDS_GATEWAY_BAD_MASK, "255.255.256.0"},
        {"127.0.19.7", "127.0.0.5", "24", "127.0.0.1", IDS_GATEWAY_BAD_MASK, "24"},
    };
    for (const Case& c : cases) {
        const CInputObjection objection = CheckEthernetInput(
            {QString::fromLatin1(c.pCurrent), QString::fromLatin1(c.pAddress), QString::fromLatin1(c.pMask),
             QString::fromLatin1(c.pGateway), QStringLiteral("127.0.0.1")});
        EXPECT_EQ(objection.nStringId, c.nExpected)
            << c.pCurrent << ' ' << c.pAddress << ' ' << c.pMask << ' ' << c.pGateway;
        if (c.nExpected == IDS_GATEWAY_BAD_ADDRESS || c.nExpected == IDS_GATEWAY_BAD_MASK) {
            EXPECT_EQ(objection.strArgument, QString::fromLatin1(c.pNamed)) << c.pAddress;
        }
    }
}

class GatewaySettings : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(m_Profile.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Profile.path());
        ResetLogin();
        SetAccount(EAccount::Service, QStringLiteral("service"), QStringLiteral("Svc-Pass"), 1000);
        SetAccount(EAccount::Administrator, QStringLiteral("admin"), QStringLiteral("Adm-Pass"), 1000);
        ASSERT_TRUE(m_Document.OnOpenDocument(SampleProject(), nullptr));
        m_Document.SetModified(false);
        DrainEventLog();
        CPageSystem::RefreshPeriodMs() = 5000;
    }
    void TearDown() override {
        ResetLogin();
        CPageSystem::RefreshPeriodMs() = 5000;
    }

    // The project points at the stand-in; the sheet is built on it.
    std::unique_ptr<COptionPropSheet> Sheet(GatewayStandIn& gateway, bool bService = false) {
        m_Document.Doc().SetGatewayIP(gateway.Address());
        return std::make_unique<COptionPropSheet>(bService, IDS_GATEWAY_PARAMETER_SETTING, m_Document);
    }
    static bool WaitIdle(COptionPropSheet& sheet) {
        return QTest::qWaitFor([&] { return !sheet.Calls().IsBusy(); }, 5000);
    }
    static void Click(QWidget& page, const char* pButton) {
        page.findChild<QPushButton*>(QLatin1String(pButton))->click();
    }
    static QLineEdit* Edit(QWidget& page, const char* pName) {
        return page.findChild<QLineEdit*>(QLatin1String(pName));
    }
    static QString Outcome(unsigned nId, const char* pCaption) {
        return LoadString(nId).replace(QLatin1String("%s"), QLatin1String(pCaption));
    }
    // The line of a call the gateway refused, with the endpoint and the reason it gave.
    static QString Refused(const QString& strText, GatewayStandIn& gateway, const char* pReason) {
        return strText + QStringLiteral(" (%1: the far end answered with a fault: %2)")
                             .arg(QString::fromStdString(GatewayEndpoint(gateway.Address())), QLatin1String(pReason));
    }
    static std::vector<QString> LogTexts() {
        std::vector<QString> texts;
        for (const CEventLogLine& line : DrainEventLog())
            texts.push_back(line.strText);
        return texts;
    }

    QTemporaryDir m_Profile;
    RecordingUi m_Ui;
    CStudioDocument m_Document;
};

// The runtime does not own its PC's network: it refuses the setting with the reason, and the studio logs
// the failure and keeps calling the gateway where it is.
TEST_F(GatewaySettings, EthernetSettingSendsTheNetworkAndKeepsTheAddressWhenRefused) {
    GatewayStandIn gateway("127.0.19.7");
    auto pSheet = Sheet(gateway);
    CPageEthernet& page = pSheet->Ethernet();
    EXPECT_EQ(Edit(page, "1124")->text(), gateway.Address());
    EXPECT_TRUE(Edit(page, "1012")->isHidden());

    // A refused input shows its message and sends nothing.
    Edit(page, "1122")->setText(QStringLiteral("127.0.19.8"));
    Edit(page, "1011")->setText(QStringLiteral("255.0.255.0"));
    Edit(page, "1123")->setText(QStringLiteral("127.0.19.1"));
    Edit(page, "1012")->setText(QStringLiteral("127.0.19.2"));
    Click(page, "1010");
    EXPECT_FALSE(pSheet->Calls().IsBusy());
    EXPECT_EQ(m_Ui.ids, std::vector<unsigned>{IDS_GATEWAY_BAD_MASK});
    EXPECT_TRUE(m_Ui.texts.back().contains(QLatin1String("255.0.255.0")));

    // Another address than the current one goes without a question.
    Edit(page, "1011")->setText(QStringLiteral("255.255.0.0"));
    Click(page, "1010");
    EXPECT_TRUE(pSheet->Calls().IsUserBusy());
    ASSERT_TRUE(WaitIdle(*pSheet));
    EXPECT_EQ(m_Ui.ids.size(), 1u);
    const auto network = gateway.Role().Network();
    ASSERT_TRUE(network.has_value());
    EXPECT_EQ(network->strName, "NetWork1");
    EXPECT_EQ(network->strIP, "127.0.19.8");
    EXPECT_EQ(network->strMask, "255.255.0.0");
    EXPECT_EQ(network->strGateway, "127.0.19.1");
    EXPECT_EQ(network->strPrimaryDNS, "127.0.19.2");
    const char kRefusal[] = "the runtime does not own this PC's network: its address is set in the system's "
                            "network settings; nothing was changed";
    EXPECT_EQ(LogTexts(), std::vector<QString>{Refused(Outcome(IDS_SET_PARAMETER_FAILED, "Ethernet Setting"),
                                                       gateway, kRefusal)});
    // The studio still reaches the gateway where it was; neither the project nor the profile changes.
    EXPECT_EQ(Edit(page, "1124")->text(), gateway.Address());
    EXPECT_EQ(m_Document.Doc().m_strGatewayIP, gateway.Address());
    EXPECT_FALSE(m_Document.IsModified());
    EXPECT_TRUE(GetProfileString("Adapter", "SettingIP", {}).isEmpty());

    // Setting the address the gateway already has asks first; No sends nothing.
    Edit(page, "1124")->setText(gateway.Address());
    Edit(page, "1122")->setText(gateway.Address());
    m_Ui.nAnswer = IUiServices::IDNO;
    Click(page, "1010");
    EXPECT_EQ(m_Ui.ids.back(), unsigned(IDS_RESET_IP_ADDRESS));
    EXPECT_FALSE(pSheet->Calls().IsBusy());
    m_Ui.nAnswer = IUiServices::IDYES;
    Click(page, "1010");
    ASSERT_TRUE(WaitIdle(*pSheet));
    EXPECT_EQ(gateway.Role().Network()->strIP, gateway.Address().toStdString());
    EXPECT_EQ(m_Ui.ids.size(), 3u);
    EXPECT_EQ(LogTexts(), std::vector<QString>{Refused(Outcome(IDS_SET_PARAMETER_FAILED, "Ethernet Setting"),
                                                       gateway, kRefusal)});
}

TEST_F(GatewaySettings, TimePageReadsAndWritesTheGatewaysClock) {
    GatewayStandIn gateway("127.0.19.8");
    m_Document.Doc().m_nUpdateInterval = 30;
    auto pSheet = Sheet(gateway);
    CPageSystemTime& page = pSheet->SystemTime();
    pSheet->show();
    pSheet->Tabs().setCurrentWidget(&page);
    EXPECT_EQ(Edit(page, "1000")->text(), QStringLiteral("30"));
    EXPECT_FALSE(Edit(page, "1020")->text().isEmpty()) << "the PC's clock shows";

    const std::time_t before = std::time(nullptr);
    Click(page, "1318");
    ASSERT_TRUE(WaitIdle(*pSheet));
    const std::time_t after = std::time(nullptr);
    // The gateway answers its clock and an interval of 60 minutes.
    QStringList expected;
    for (std::time_t t = before; t <= after; ++t) {
        CLocalTime local;
        local.SetTime(&t);
        expected << local.Format(false);
    }
    EXPECT_TRUE(expected.contains(Edit(page, "1019")->text())) << Edit(page, "1019")->text().toStdString();
    EXPECT_EQ(Edit(page, "1000")->text(), QStringLiteral("60"));
    EXPECT_EQ(LogTexts(), std::vector<QString>{Outcome(IDS_GET_PARAMETER_SUCCEED, "Time")});

    Edit(page, "1000")->setText(QStringLiteral("15"));
    CLocalTime now;
    now.SetNow();
    const std::int64_t nLocalNow = SystemTimeToUnixTime(now.m_Time);
    Click(page, "1320");
    ASSERT_TRUE(WaitIdle(*pSheet));
    const auto set = gateway.Role().SystemTimeSet();
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->first, 15);
    // The PC's local wall-clock time, without a time-zone shift: the gateway's clock is its system's,
    // which refuses it with the reason and keeps its time.
    EXPECT_NEAR(static_cast<double>(set->second), static_cast<double>(nLocalNow), 2.0);
    EXPECT_EQ(LogTexts(), std::vector<QString>{Refused(
                              Outcome(IDS_SET_PARAMETER_FAILED, "Time"), gateway,
                              "this PC's clock is the system's (set it there, or let time synchronisation keep it); "
                              "nothing was changed")});

    // OK takes the interval into the project.
    Click(*pSheet, "1");
    EXPECT_EQ(pSheet->result(), QDialog::Accepted);
    EXPECT_EQ(m_Document.Doc().m_nUpdateInterval, 15);
    EXPECT_TRUE(m_Document.IsModified());
}

// The commands act on the gateway's stored project, or are refused with the reason: recover needs a
// backup, and a PC has no service connection to close or open (the reboot after them is carried out).
TEST_F(GatewaySettings, SystemCommandsInNormalAndServiceMode) {
    GatewayStandIn gateway("127.0.19.9");
    struct Case {
        bool bService;
        CPageSystem::ECommand command;
        int nAnswer;
        std::vector<int> sent;
        std::vector<unsigned> asked;
        std::vector<QString> logged;
    };
    const char kNoBackup[] = "there is no backup of the project to recover (Backup Config File makes one)";
    const char kNoService[] = "this runtime has no service connection to close or open; nothing was done";
    const Case cases[] = {
        {false, CPageSystem::CMD_REBOOT, IUiServices::IDNO, {1}, {}, {LoadString(IDS_REBOOT_SUCCEED)}},
        {false,
         CPageSystem::CMD_RECOVER_CONFIG,
         IUiServices::IDYES,
         {3},
         {IDS_RECOVER_CONFIG_QUESTION},
         {Refused(LoadString(IDS_RECOVER_CONFIG_FAILED), gateway, kNoBackup)}},
        {false,
         CPageSystem::CMD_BACKUP_CONFIG,
         IUiServices::IDYES,
         {6},
         {IDS_BACKUP_CONFIG_QUESTION},
         {LoadString(IDS_BACKUP_CONFIG_SUCCEED)}},
        {false,
         CPageSystem::CMD_DELETE_CONFIG,
         IUiServices::IDYES,
         {2},
         {IDS_DELETE_CONFIG_QUESTION},
         {LoadString(IDS_DELETE_CONFIG_SUCCEED)}},
        {false, CPageSystem::CMD_DELETE_CONFIG, IUiServices::IDNO, {}, {IDS_DELETE_CONFIG_QUESTION}, {}},
        {false,
         CPageSystem::CMD_RECOVER_CONFIG,
         IUiServices::IDYES,
         {3},
         {IDS_RECOVER_CONFIG_QUESTION},
         {LoadString(IDS_RECOVER_CONFIG_SUCCEED)}},
        // Service mode asks nothing; closing and opening the service connection reboot the gateway after.
        {true, CPageSystem::CMD_REBOOT, IUiServices::IDNO, {1}, {}, {LoadString(IDS_REBOOT_SUCCEED)}},
        {true,
         CPageSystem::CMD_DELETE_CONFIG,
         IUiServices::IDNO,
         {4, 1},
         {},
         {Refused(QStringLiteral("Failed to Close RuredoDurar"), gateway, kNoService), LoadString(IDS_REBOOT_SUCCEED)}},
        {true,
         CPageSystem::CMD_RECOVER_CONFIG,
         IUiServices::IDNO,
         {5, 1},
         {},
         {Refused(QStringLiteral("Failed to Open RuredoDurar"), gateway, kNoService), LoadString(IDS_REBOOT_SUCCEED)}},
        {true,
         CPageSystem::CMD_BACKUP_CONFIG,
         IUiServices::IDNO,
         {6},
         {},
         {LoadString(IDS_BACKUP_CONFIG_SUCCEED)}},
    };
    QFile original(gateway.ProjectPath());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray project = original.readAll();
    original.close();
    bool bGone = false; // the project was deleted
    for (const bool bService : {false, true}) {
        auto pSheet = Sheet(gateway, bService);
        CPageSystem& page = pSheet->System();
        EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("1016"))->text(),
                  bService ? QStringLiteral("Close ActiveAysnc") : QStringLiteral("Delete Config File"));
        EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("1018"))->text(),
                  bService ? QStringLiteral("Open ActiveAysnc") : QStringLiteral("Recover Config File"));
        for (const Case& c : cases) {
            if (c.bService != bService)
                continue;
            const std::size_t nSentBefore = gateway.Role().Commands().size();
            m_Ui.ids.clear();
            m_Ui.nAnswer = c.nAnswer;
            page.OnCommand(c.command);
            ASSERT_TRUE(WaitIdle(*pSheet));
            const std::vector<int> all = gateway.Role().Commands();
            EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(nSentBefore), all.end()), c.sent)
                << bService << ' ' << c.command;
            EXPECT_EQ(m_Ui.ids, c.asked) << bService << ' ' << c.command;
            EXPECT_EQ(LogTexts(), c.logged) << bService << ' ' << c.command;
            // A delete takes the project away (and the gateway starts again empty) until recover puts it back.
            const bool bDeleted = c.command == CPageSystem::CMD_DELETE_CONFIG && c.nAnswer == IUiServices::IDYES;
            if (bDeleted)
                bGone = true;
            else if (c.sent == std::vector<int>{3} && bGone)
                bGone = false;
            EXPECT_EQ(QFile::exists(gateway.ProjectPath()), !bGone) << bService << ' ' << c.command;
            if (!bGone) {
                EXPECT_EQ(gateway.Role().Project(), project.toStdString()) << bService << ' ' << c.command;
            }
        }
    }
    // Backups lie beside the project; reboot and delete started the gateway again.
    QFile backup(gateway.ProjectPath() + QStringLiteral(".bak"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), project);
    EXPECT_EQ(gateway.Restarts(), 5);

    // A failed command is an error line; in service mode the reboot is still sent.
    gateway.Role().Knobs().bFault = true;
    auto pSheet = Sheet(gateway, true);
    pSheet->System().OnCommand(CPageSystem::CMD_DELETE_CONFIG);
    ASSERT_TRUE(WaitIdle(*pSheet));
    const auto lines = DrainEventLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].nLevel, LOG_ERROR);
    // Each names the gateway's endpoint and the reason.
    const QString strSuffix = QStringLiteral(" (%1: the far end answered with a fault: gateway fault)")
                                  .arg(QString::fromStdString(GatewayEndpoint(gateway.Address())));
    EXPECT_EQ(lines[0].strText, QStringLiteral("Failed to Close RuredoDurar") + strSuffix);
    EXPECT_EQ(lines[1].nLevel, LOG_ERROR);
    EXPECT_EQ(lines[1].strText, LoadString(IDS_REBOOT_FAILED) + strSuffix);
}

// The memory record's members are unsigned 32-bit: a machine with more than 4 GiB reports 4294967295.
TEST(GatewayMemory, FiguresComeFromTheSystemCappedTo32Bits) {
    const struct {
        const char* pMeminfo;
        std::optional<CMemoryFigures> figures;
    } kCases[] = {
        {"MemTotal:        2097152 kB\nMemFree:  1 kB\nMemAvailable:    1572864 kB\n", CMemoryFigures{25, 2147483648u, 536870912u}},
        {"MemTotal:       25165824 kB\nMemAvailable:   15728640 kB\n", CMemoryFigures{38, 4294967295u, 4294967295u}},
        {"MemTotal:       25165824 kB\nMemAvailable:   25000000 kB\n", CMemoryFigures{1, 4294967295u, 169803776u}},
        {"MemTotal:        2097152 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    QTemporaryDir folder;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pMeminfo);
        QFile file(QDir(folder.path()).filePath(QStringLiteral("meminfo")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.pMeminfo);
        file.close();
        const auto figures = ReadMemoryFigures(QFile::encodeName(file.fileName()).constData());
        ASSERT_EQ(figures.has_value(), c.figures.has_value());
        if (figures) {
            EXPECT_EQ(figures->nLoad, c.figures->nLoad);
            EXPECT_EQ(figures->nTotal, c.figures->nTotal);
            EXPECT_EQ(figures->nUsed, c.figures->nUsed);
        }
    }
}

TEST_F(GatewaySettings, MemoryFiguresAreRefreshedWhileTheSystemPageShows) {
    GatewayStandIn gateway("127.0.19.10");
    CPageSystem::RefreshPeriodMs() = 100;
    auto pSheet = Sheet(gateway);
    CPageSystem& page = pSheet->System();
    pSheet->show();
    QApplication::processEvents();
    EXPECT_FALSE(pSheet->Calls().IsBusy()) << "nothing is asked before the page shows";
    pSheet->Tabs().setCurrentWidget(&page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Edit(page, "1004")->text().isEmpty(); }, 5000));
    // This machine's figures; total and used memory in bytes capped at 4294967295 (4194303K).
    const std::optional<CMemoryFigures> figures = ReadMemoryFigures();
    ASSERT_TRUE(figures.has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{1,3}%$")).match(Edit(page, "1004")->text()).hasMatch());
    EXPECT_EQ(Edit(page, "1005")->text(), QStringLiteral("%1K").arg(figures->nTotal / 1024));
    EXPECT_NE(Edit(page, "1005")->text(), QStringLiteral("65536K"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]*K$")).match(Edit(page, "1006")->text()).hasMatch());
    // A refresh shows no waiting and leaves the buttons alone.
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("1017"))->isEnabled());

    // One line per refresh while the page shows...
    std::vector<CEventLogLine> lines;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto& line : DrainEventLog())
                lines.push_back(line);
            return lines.size() >= 3;
        },
        5000));
    for (const auto& line : lines)
        EXPECT_EQ(line.strText, Outcome(IDS_GET_PARAMETER_SUCCEED, "System"));
    // ...and none while another page shows.
    pSheet->Tabs().setCurrentWidget(&pSheet->Ethernet());
    ASSERT_TRUE(WaitIdle(*pSheet));
    DrainEventLog();
    QTest::qWait(350);
    EXPECT_TRUE(DrainEventLog().empty());

    // A command of the user takes the place of a refresh on its way.
    pSheet->Tabs().setCurrentWidget(&page);
    gateway.Role().Knobs().nAnswerDelayMs = 200;
    ASSERT_TRUE(QTest::qWaitFor([&] { return pSheet->Calls().IsBusy(); }, 5000));
    EXPECT_FALSE(pSheet->Calls().IsUserBusy());
    page.OnCommand(CPageSystem::CMD_REBOOT);
    EXPECT_TRUE(pSheet->Calls().IsUserBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pSheet->Calls().IsUserBusy(); }, 5000));
    pSheet->hide();
    ASSERT_TRUE(WaitIdle(*pSheet));
    QTest::qWait(300); // the dropped refresh's answer arrives
    const auto texts = LogTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadString(IDS_REBOOT_SUCCEED)), 1);
    EXPECT_EQ(gateway.Role().Commands(), std::vector<int>{1});
}

TEST_F(GatewaySettings, FaultsAndSilenceAreErrorsThatChangeNothing) {
    GatewayStandIn gateway("127.0.19.11");
    GatewayLinkSettings().call.receiveTimeout = std::chrono::milliseconds(300);
    auto pSheet = Sheet(gateway);
    pSheet->show();

    for (const bool bFault : {true, false}) {
        gateway.Role().Knobs().bFault = bFault;
        gateway.Role().Knobs().nAnswerDelayMs = bFault ? 0 : 800; // silence beyond the time-out
        const char* pWhat = bFault ? "fault" : "no answer";
        // A failed call's line keeps its text and names the gateway's endpoint and the reason.
        const QString strSuffix =
            QStringLiteral(" (%1: %2)")
                .arg(QString::fromStdString(GatewayEndpoint(gateway.Address())),
                     bFault ? QStringLiteral("the far end answered with a fault: gateway fault") : QStringLiteral("timed out"));

        CPageSystemTime& time = pSheet->SystemTime();
        pSheet->Tabs().setCurrentWidget(&time);
        Click(time, "1318");
        // While it waits the sheet says so, offers Stop and holds the buttons back.
        EXPECT_FALSE(pSheet->Calls().findChild<QLabel*>(QStringLiteral("status"))->text().isEmpty());
        EXPECT_TRUE(pSheet->Calls().findChild<QPushButton*>(QStringLiteral("stop"))->isEnabled());
        EXPECT_FALSE(time.findChild<QPushButton*>(QStringLiteral("1320"))->isEnabled());
        ASSERT_TRUE(WaitIdle(*pSheet));
        EXPECT_TRUE(time.findChild<QPushButton*>(QStringLiteral("1320"))->isEnabled());
        EXPECT_TRUE(Edit(time, "1019")->text().isEmpty()) << pWhat;
        auto lines = DrainEventLog();
        ASSERT_EQ(lines.size(), 1u) << pWhat;
        EXPECT_EQ(lines[0].nLevel, LOG_ERROR);
        EXPECT_EQ(lines[0].strText, Outcome(IDS_GET_PARAMETER_FAILED, "Time") + strSuffix) << pWhat;

        CPageEthernet& ethernet = pSheet->Ethernet();
        pSheet->Tabs().setCurrentWidget(&ethernet);
        Edit(ethernet, "1122")->setText(QStringLiteral("127.0.19.12"));
        Edit(ethernet, "1123")->setText(QStringLiteral("127.0.19.1"));
        Click(ethernet, "1010");
        ASSERT_TRUE(WaitIdle(*pSheet));
        lines = DrainEventLog();
        ASSERT_EQ(lines.size(), 1u) << pWhat;
        EXPECT_EQ(lines[0].strText, Outcome(IDS_SET_PARAMETER_FAILED, "Ethernet Setting") + strSuffix) << pWhat;
        EXPECT_EQ(Edit(ethernet, "1124")->text(), gateway.Address()) << pWhat;
        EXPECT_EQ(m_Document.Doc().m_strGatewayIP, gateway.Address()) << pWhat;
        EXPECT_FALSE(m_Document.IsModified()) << pWhat;
        EXPECT_TRUE(GetProfileString("Adapter", "SettingIP", {}).isEmpty()) << pWhat;
    }
    pSheet->hide();
    gateway.Role().Knobs().nAnswerDelayMs = 0;
    ASSERT_TRUE(WaitIdle(*pSheet));
    QTest::qWait(600); // the late answers of the stand-in are gone before it stops
}

TEST_F(GatewaySettings, StopAndCloseDropTheLateAnswer) {
    GatewayStandIn gateway("127.0.19.12");
    gateway.Role().Knobs().nAnswerDelayMs = 300;
    auto pSheet = Sheet(gateway);
    CPageSystemTime& time = pSheet->SystemTime();
    Click(time, "1318");
    ASSERT_TRUE(pSheet->Calls().IsUserBusy());
    Click(pSheet->Calls(), "stop");
    EXPECT_FALSE(pSheet->Calls().IsBusy());
    EXPECT_TRUE(time.findChild<QPushButton*>(QStringLiteral("1318"))->isEnabled());
    QTest::qWait(600); // the answer comes after 300 ms and is dropped
    EXPECT_TRUE(Edit(time, "1019")->text().isEmpty());
    EXPECT_TRUE(DrainEventLog().empty());

    // A sheet closed while its call is on its way is never touched by the answer. The close cuts the
    // call short; a command the gateway has taken by then is carried out all the same.
    gateway.Role().Knobs().nAnswerDelayMs = 2000;
    pSheet->System().OnCommand(CPageSystem::CMD_REBOOT);
    ASSERT_TRUE(pSheet->Calls().IsUserBusy());
    QTest::qWait(500); // the request reaches the gateway, which answers after 2 s
    pSheet.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gateway.Role().Commands().empty(); }, 5000))
        << "the gateway gets the command all the same";
    QTest::qWait(100); // an answer's way back to the studio
    EXPECT_TRUE(DrainEventLog().empty());
    EXPECT_EQ(gateway.Role().Commands(), std::vector<int>{1});
}

// Stopping, or closing the sheet, while the gateway has taken a request and does not answer cuts the
// call short at once: the sheet never waits for the call's time-out, and no worker of it is left behind
// to report to a sheet (or an application) that is gone.
TEST_F(GatewaySettings, StopOrCloseMidCallLeavesNoWorkerBehind) {
    using ombrelux::webservice::testkit::CannedResponder;
    CannedResponder silent(std::string(), CannedResponder::Behaviour::NeverAnswer);
    ASSERT_TRUE(silent.Started());
    const CGatewayLinkSettings saved = GatewayLinkSettings();
    GatewayLinkSettings().nServicePort = silent.Port();
    GatewayLinkSettings().call.receiveTimeout = std::chrono::minutes(10);
    m_Document.Doc().SetGatewayIP(QStringLiteral("127.0.0.1"));

    for (const bool bClose : {false, true}) {
        auto pSheet = std::make_unique<COptionPropSheet>(false, IDS_GATEWAY_PARAMETER_SETTING, m_Document);
        const std::size_t nAsked = silent.Requests().size();
        Click(pSheet->SystemTime(), "1318");
        ASSERT_TRUE(pSheet->Calls().IsUserBusy());
        ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Requests().size() == nAsked + 1; }, 10000)) << bClose;
        EXPECT_EQ(CWindowCalls::Running(), 1) << bClose;
        if (bClose) {
            pSheet.reset();
        } else {
            Click(pSheet->Calls(), "stop");
            EXPECT_FALSE(pSheet->Calls().IsBusy());
            EXPECT_TRUE(pSheet->SystemTime().findChild<QPushButton*>(QStringLiteral("1318"))->isEnabled());
        }
        EXPECT_EQ(CWindowCalls::Running(), 0) << bClose;
        QCoreApplication::processEvents(); // nothing is delivered
        EXPECT_TRUE(DrainEventLog().empty()) << bClose;
    }
    GatewayLinkSettings() = saved;
}

TEST_F(GatewaySettings, ApplyAndOkTakeTheTypedAddressIntoTheProject) {
    GatewayStandIn gateway("127.0.19.13");
    m_Document.Doc().m_nUpdateInterval = 30;
    auto pSheet = Sheet(gateway);
    auto* pApply = pSheet->findChild<QPushButton*>(QStringLiteral("12321"));
    QLineEdit* pCurrent = Edit(pSheet->Ethernet(), "1124");
    EXPECT_FALSE(pApply->isEnabled());
    pCurrent->selectAll();
    QTest::keyClicks(pCurrent, QStringLiteral("127.0.19.14"));
    EXPECT_TRUE(pApply->isEnabled());
    pApply->click();
    EXPECT_FALSE(pApply->isEnabled());
    EXPECT_EQ(m_Document.Doc().m_strGatewayIP, QStringLiteral("127.0.19.14"));
    EXPECT_EQ(GetProfileString("Adapter", "IP", {}), QStringLiteral("127.0.19.14"));
    EXPECT_TRUE(m_Document.IsModified());

    // OK refuses a typed text that is no address and stays open.
    m_Document.SetModified(false);
    pCurrent->setText(QStringLiteral("gateway one"));
    Click(*pSheet, "1");
    EXPECT_EQ(m_Ui.ids, std::vector<unsigned>{IDS_GATEWAY_BAD_ADDRESS});
    EXPECT_EQ(pSheet->result(), 0);
    // OK without a visit to the Time page leaves the interval alone.
    pCurrent->setText(QStringLiteral("127.0.19.14"));
    Click(*pSheet, "1");
    EXPECT_EQ(pSheet->result(), QDialog::Accepted);
    EXPECT_EQ(m_Document.Doc().m_nUpdateInterval, 30);
    EXPECT_FALSE(m_Document.IsModified());
}

TEST_F(GatewaySettings, TheCommandAsksForTheLoginFirst) {
    GatewayStandIn gateway("127.0.19.14");
    m_Document.Doc().SetGatewayIP(gateway.Address());
    m_Ui.handler = [](QDialog&) { return int(QDialog::Rejected); };
    OnGatewaySetting(nullptr, m_Document);
    EXPECT_EQ(m_Ui.shown, std::vector<QString>{QStringLiteral("DlgLogin")});

    bool bService = false;
    m_Ui.handler = [&](QDialog& dialog) {
        if (dialog.objectName() == QLatin1String("DlgLogin")) {
            dialog.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("service"));
            dialog.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(QStringLiteral("Svc-Pass"));
            dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
            WaitForLoginCheck(dialog);
            return dialog.result();
        }
        auto& sheet = static_cast<COptionPropSheet&>(dialog);
        EXPECT_EQ(sheet.windowTitle(), LoadString(IDS_GATEWAY_PARAMETER_SETTING));
        EXPECT_EQ(sheet.Tabs().count(), 3);
        bService = sheet.System().IsServiceMode();
        return int(QDialog::Rejected);
    };
    OnGatewaySetting(nullptr, m_Document);
    EXPECT_EQ(m_Ui.shown.back(), QStringLiteral("OptionPropSheet"));
    EXPECT_TRUE(bService);
}

TEST_F(GatewaySettings, PicturesOfThePages) {
    GatewayStandIn gateway("127.0.19.15");
    auto pSheet = Sheet(gateway);
    pSheet->show();
    ShootPicture(*pSheet, "gateway_settings_ethernet.png");

    pSheet->Tabs().setCurrentWidget(&pSheet->SystemTime());
    Click(pSheet->SystemTime(), "1318");
    ASSERT_TRUE(WaitIdle(*pSheet));
    ShootPicture(*pSheet, "gateway_settings_time.png");

    pSheet->Tabs().setCurrentWidget(&pSheet->System());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Edit(pSheet->System(), "1004")->text().isEmpty(); }, 5000));
    ShootPicture(*pSheet, "gateway_settings_system.png");

    gateway.Role().Knobs().nAnswerDelayMs = 300;
    pSheet->Tabs().setCurrentWidget(&pSheet->SystemTime());
    Click(pSheet->SystemTime(), "1320");
    ShootPicture(*pSheet, "gateway_settings_waiting.png");
    pSheet->hide();
    ASSERT_TRUE(WaitIdle(*pSheet));
}

} // namespace
