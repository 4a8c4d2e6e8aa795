// The runtime in-process: the web service it serves from a loaded project on a free loopback
// port (without its BACnet server), and its parts.
#include "frame_log.h"
#include "gateway_role.h"
#include "history_role.h"
#include "runtime_app.h"
#include "runtime_options.h"
#include "runtime_program_role.h"
#include "runtime_test_support.h"
#include "tag_store.h"
#include "transfer_sender.h"

#include "XmlDaCalls.h"
#include "event_log.h"
#include "profile.h"
#include "tag.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <thread>

namespace ws = ombrelux::webservice;

namespace {

// Short time-outs: every peer here is on loopback.
ws::CallOptions Quick() {
    return {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000),
            std::chrono::milliseconds(2000)};
}

// Fixture that runs a whole CRuntimeApp in this process and talks to it over HTTP, as a real
// client would. The two derived fixtures only set flags in their constructors. Google Test
// constructs the fixture before it calls SetUp, so the flags are in place when SetUp reads them,
// and each test gets a fresh object and a fresh app.
class RuntimeServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Profile.isValid());
        // Has to come before the app is built: the path applies to QSettings objects made
        // afterwards. INI settings of the user scope then land in the temporary folder instead of
        // the account's own.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Profile.path());
        InitInstanceRegistry();
        DrainEventLog();
        CRuntimeOptions options;
        options.strProject = SampleProject();
        options.nWebPort = 0; // a free port
        options.bBacnet = false;
        options.bGateway = m_bGatewayMode;
        m_pApp = std::make_unique<CRuntimeApp>(options);
        QString strError;
        ASSERT_TRUE(m_pApp->Load(QString(), strError)) << strError.toStdString();
        // Roles are added between Load and Start. They take the app's context, so the app has to
        // outlive them.
        m_pApp->AddRole(std::make_unique<CRuntimeProgramRole>(m_pApp->Context()));
        if (m_bAllRoles) {
            auto pGateway =
                std::make_unique<CGatewayRole>(m_pApp->Context().frames, SampleProject(), "127.0.0.1", 0);
            // The next line gives up ownership, so the plain pointer is taken first. It is valid
            // as long as m_pApp lives.
            m_pGateway = pGateway.get();
            m_pApp->AddRole(std::move(pGateway));
            m_pApp->AddRole(std::make_unique<CHistoryRole>(&m_pApp->Context().tags));
        }
        ASSERT_TRUE(m_pApp->Start(strError)) << strError.toStdString();
        // Port 0 was asked for, so the number actually bound can be read only after Start has
        // succeeded.
        m_strEndpoint = "http://127.0.0.1:" + std::to_string(m_pApp->WebPort()) + "/soap";
    }
    // Google Test calls this even when an ASSERT ended SetUp early; resetting an app pointer that
    // is still null does nothing.
    void TearDown() override { m_pApp.reset(); }

    std::string Value(const std::string& strItem) {
        std::vector<ws::ItemReading> readings;
        EXPECT_EQ(ws::ReadItems(m_strEndpoint, {strItem}, readings, 0, Quick()), 0);
        return readings.size() == 1 && readings[0].value ? *readings[0].value : std::string("<none>");
    }

    // Declared before m_pApp, so the folder is removed after the app even if TearDown has not
    // reset it.
    QTemporaryDir m_Profile;
    std::unique_ptr<CRuntimeApp> m_pApp;
    std::string m_strEndpoint;
    // Also the gateway (project transfer on a free port of 127.0.0.1) and the history.
    bool m_bAllRoles = false;
    // Not owned, and null unless m_bAllRoles is set.
    CGatewayRole* m_pGateway = nullptr;
    bool m_bGatewayMode = false; // started as the gateway service (--gateway)
};

// Adds the gateway and history roles to the app. It does not set the --gateway option, so the
// runtime itself is not in gateway mode here.
class RuntimeAllRolesTest : public RuntimeServiceTest {
protected:
    RuntimeAllRolesTest() { m_bAllRoles = true; }
};

// The reverse of the fixture above: the option is set, but no CGatewayRole is added and m_pGateway
// stays null.
class RuntimeGatewayModeTest : public RuntimeServiceTest {
protected:
    RuntimeGatewayModeTest() { m_bGatewayMode = true; }
};

} // namespace

TEST(RuntimeOptionsTest, ArgumentsAndTheirErrors) {
    // One command line and the options expected from it. -1 means the line did not name the
    // number. For a row with bOk false the remaining fields are not compared.
    struct Case {
        QStringList args;
        bool bOk;
        int nPort, nBacnetPort, nInstance;
        bool bBacnet;
        QString strProject;
    };
    // The second row puts the project before the options, so its position is free. 70000 lies
    // above the highest port, 65535. 4194303 is 2^22 - 1, the instance number BACnet reserves as a
    // wildcard, so no device may take it. A second project name is an error rather than a
    // replacement for the first.
    const Case cases[] = {
        {{}, true, -1, -1, -1, true, {}},
        {{"p.omx", "--port", "8081", "--bacnet-port", "47809", "--device-instance", "7", "--no-bacnet"},
         true,
         8081,
         47809,
         7,
         false,
         "p.omx"},
        {{"--port"}, false, -1, -1, -1, true, {}},
        {{"--port", "0"}, true, 0, -1, -1, true, {}}, // any free port
        {{"--port", "70000"}, false, -1, -1, -1, true, {}},
        {{"--device-instance", "4194303"}, false, -1, -1, -1, true, {}},
        {{"--verbose"}, false, -1, -1, -1, true, {}},
        {{"a.omx", "b.omx"}, false, -1, -1, -1, true, {}},
        {{"--history", "seed.tsv"}, false, -1, -1, -1, true, {}}, // the history belongs to the gateway
        {{"--gateway", "--history"}, false, -1, -1, -1, true, {}},
        {{"--help"}, true, -1, -1, -1, true, {}}, // not a value-taking option: the usage, nothing run
    };
    for (const Case& c : cases) {
        CRuntimeOptions options;
        QString strError;
        EXPECT_EQ(ParseRuntimeOptions(c.args, options, strError), c.bOk) << c.args.join(' ').toStdString();
        // A refused line has to say why; what the parser left in the options is not looked at.
        if (!c.bOk) {
            EXPECT_FALSE(strError.isEmpty());
            continue;
        }
        EXPECT_EQ(options.nWebPort, c.nPort);
        EXPECT_EQ(options.nBacnetPort, c.nBacnetPort);
        EXPECT_EQ(options.nDeviceInstance, c.nInstance);
        EXPECT_EQ(options.bBacnet, c.bBacnet);
        EXPECT_EQ(options.strProject, c.strProject);
        EXPECT_EQ(options.bHelp, c.args.contains(QStringLiteral("--help")));
    }
    // An option the runtime does not know is named as such, not taken for one that lacks its value.
    CRuntimeOptions options;
    QString strError;
    EXPECT_FALSE(ParseRuntimeOptions({"--verbose"}, options, strError));
    EXPECT_TRUE(strError.startsWith(QStringLiteral("unknown option --verbose"))) << strError.toStdString();
    // Here --history stands before --gateway, so the rule that it needs the gateway has to be
    // judged on the whole line and not at the moment the option is read.
    ASSERT_TRUE(ParseRuntimeOptions({"--history", "seed.tsv", "--gateway"}, options, strError));
    EXPECT_TRUE(options.bGateway);
    EXPECT_EQ(options.strHistorySeed, "seed.tsv");
    // The web service's port: --port first, then a gateway's port 80 (where the studio calls a
    // gateway), then the project's choice.
    const struct {
        QStringList args;
        int nWhichPort;
        int nPort;
    } kPorts[] = {
        {{}, 2, 8080}, {{"--gateway"}, 2, 80}, {{"--gateway", "--port", "8081"}, 0, 8081}, {{"--port", "0"}, 2, 0}};
    // The last row guards the difference between 0 and -1: --port 0 is a choice and gives 0, while
    // a port not named falls through to the project's choice 2, which is 8080.
    for (const auto& c : kPorts) {
        CRuntimeOptions portOptions;
        ASSERT_TRUE(ParseRuntimeOptions(c.args, portOptions, strError));
        EXPECT_EQ(RuntimeWebPort(portOptions, c.nWhichPort), c.nPort) << c.args.join(' ').toStdString();
    }
    EXPECT_EQ(WebServerPort(0), 80);
    EXPECT_EQ(WebServerPort(1), 81);
    EXPECT_EQ(WebServerPort(2), 8080);
    // A choice outside the known ones falls back to port 80.
    EXPECT_EQ(WebServerPort(7), 80);
}

TEST(RuntimeTagStoreTest, WrittenTextsByObjectType) {
    // pszStored is compared only when the text is accepted.
    struct Case {
        int nType, nDataType;
        const char* pszIn;
        bool bOk;
        const char* pszStored;
    };
    // Analog objects take a number and lose the blanks around it. Binary objects end as "0" or
    // "1": "TRUE" and a number other than zero, such as 2.5, both become "1", but "on" is refused.
    // Multi-state objects start at state 1, so 0 and -1 are refused. The last row shows that the
    // data type counts too: type 8 keeps free text even on an analog value.
    const Case cases[] = {
        {BACNET_AO, 6, " 12.5 ", true, "12.5"}, {BACNET_AO, 6, "abc", false, ""},
        {BACNET_AV, 6, "", false, ""},          {BACNET_BO, 1, "1", true, "1"},
        {BACNET_BO, 1, "0", true, "0"},         {BACNET_BV, 1, "TRUE", true, "1"},
        {BACNET_BV, 1, "2.5", true, "1"},       {BACNET_BV, 1, "on", false, ""},
        {BACNET_MSO, 2, "3", true, "3"},        {BACNET_MSO, 2, "0", false, ""},
        {BACNET_MSV, 2, "-1", false, ""},       {BACNET_AV, 8, "any text", true, "any text"},
    };
    for (const Case& c : cases) {
        std::string strStored;
        EXPECT_EQ(CRuntimeTagStore::NormaliseValue(c.nType, c.nDataType, c.pszIn, strStored), c.bOk)
            << c.pszIn;
        if (c.bOk) {
            EXPECT_EQ(strStored, c.pszStored) << c.pszIn;
        }
    }
}

TEST(RuntimeFrameLogTest, EntriesBehindAPositionSurviveDroppedOnes) {
    // Room for three entries. A position is an entry's running number since the start, not its
    // place in the ring: After(n) gives the entries numbered n and up that are still held.
    CFrameLog log(3);
    for (int i = 0; i < 5; ++i)
        log.Add("COM1 TX", std::to_string(i));
    // Counts what was ever added, not the three still held, so a caller can use it as its next
    // position.
    EXPECT_EQ(log.Count(), 5);
    // Entries 0 and 1 were dropped; numbers stay as they were.
    std::vector<CFrameEntry> entries = log.After(0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].strMessage, "2");
    entries = log.After(4);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].strMessage, "4");
    // Position 5 is just past the last entry, number 4: nothing new yet. A negative position also
    // gives nothing rather than the whole log.
    EXPECT_TRUE(log.After(5).empty());
    EXPECT_TRUE(log.After(-1).empty());
}

// Frames are kept as octets and read as the studio shows them, also where the ring has wrapped over
// longer lines and texts.
TEST(RuntimeFrameLogTest, FramesReadAsHexLinesAfterTheRingWraps) {
    CFrameLog log(3);
    // 300 octets are more than a line shows. The values start again at 00 after FF, so octet 255
    // is FF and the cut after 256 octets can be recognised by its ending.
    std::vector<std::uint8_t> longFrame(300);
    for (std::size_t i = 0; i < longFrame.size(); ++i)
        longFrame[i] = static_cast<std::uint8_t>(i);
    log.AddFrame("C TX", "D read 4x 1..2", longFrame);
    log.Add("Error", "a text");
    const std::uint8_t shortFrame[] = {0x01, 0x03, 0x04, 0x00, 0xAB, 0xFF, 0x10, 0x5A, 0xC3};
    log.AddFrame("C RX", "D read 4x 1..2", shortFrame);
    // The fourth entry in a ring of three takes the place of the 300-octet frame. An empty text
    // and an empty frame still give the separators, " : ".
    log.AddFrame("C TX", "", {});
    const std::vector<CFrameEntry> entries = log.After(1);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].strSource, "Error");
    EXPECT_EQ(entries[0].strMessage, "a text");
    EXPECT_EQ(entries[1].strSource, "C RX");
    EXPECT_EQ(entries[1].strMessage, " D read 4x 1..2: 01 03 04 00 AB FF 10 5A C3");
    EXPECT_EQ(entries[2].strMessage, " : ");
    CFrameLog wide(2);
    wide.AddFrame("C RX", "big", longFrame);
    const std::string strLine = wide.After(0).at(0).strMessage;
    EXPECT_EQ(strLine.substr(0, 18), " big: 00 01 02 03 ");
    // The prefix " big: " has 6 characters, 256 octets take three each less the last blank (767),
    // and the closing note has 17: 790 in total.
    EXPECT_EQ(strLine.size(), 6 + 256 * 3 - 1 + std::string(" ... (300 octets)").size());
    EXPECT_TRUE(strLine.ends_with("FE FF ... (300 octets)"));
}

TEST_F(RuntimeServiceTest, ReadsGiveTheProjectsTagsAndRefuseUnknownNames) {
    std::vector<ws::ItemReading> readings;
    // One unknown name does not fail the call: the result is 0 and the three readings come back in
    // the order asked.
    ASSERT_EQ(ws::ReadItems(m_strEndpoint,
                            {"Modbus.COM1.Boiler.Setpoint", "Modbus.COM1.Boiler.Stage", "No.Such.Tag"},
                            readings, 0, Quick()),
              0);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0].itemName, "Modbus.COM1.Boiler.Setpoint");
    EXPECT_EQ(readings[0].value, "0");
    EXPECT_EQ(readings[0].quality, QUALITY_UNCERTAIN); // a device's tag not read yet is not Good
    EXPECT_TRUE(readings[0].timestamp.has_value());
    EXPECT_EQ(readings[1].value, "1"); // multi-state objects start at state 1
    // An unknown name comes back without a value (an empty one on the wire).
    EXPECT_EQ(readings[2].itemName, "No.Such.Tag");
    EXPECT_EQ(readings[2].value.value_or(""), "");
}

TEST_F(RuntimeServiceTest, WritesAreStoredOrRefusedWithAnErrorResult) {
    struct Case {
        const char* pszItem;
        const char* pszValue;
        const char* pszResult;
        const char* pszStored;
    };
    // The order of the rows matters: the third is refused and has to leave the 21.5 that the first
    // one stored. Its angle brackets also have to pass through the XML request as plain text.
    const Case cases[] = {
        {"Modbus.COM1.Boiler.Setpoint", "21.5", "", "21.5"},
        {"Modbus.COM1.Boiler.Burner", "1", "", "1"},
        {"Modbus.COM1.Boiler.Setpoint", "warm <please>", "E_BADTYPE", "21.5"},
        {"No.Such.Tag", "1", "E_UNKNOWNITEMNAME", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<ws::WrittenItem> replied;
        ASSERT_EQ(ws::WriteItem(m_strEndpoint, c.pszItem, c.pszValue, replied, Quick()), 0);
        ASSERT_EQ(replied.size(), 1u);
        EXPECT_EQ(replied[0].itemName, c.pszItem);
        EXPECT_EQ(replied[0].resultId, c.pszResult) << c.pszItem << " = " << c.pszValue;
        // A result is an error exactly when its text is not empty.
        EXPECT_EQ(ws::IsErrorResult(replied[0].resultId), *c.pszResult != 0);
        // Null where there is no tag to read back.
        if (c.pszStored) {
            EXPECT_EQ(Value(c.pszItem), c.pszStored);
        }
    }
}

TEST_F(RuntimeServiceTest, FrameLogHoldsOnlyEntriesBehindThePosition) {
    std::vector<ws::AlarmEntry> entries;
    ASSERT_EQ(ws::GetAlarmList(m_strEndpoint, 0, entries, Quick()), 0);
    // The number of entries read so far serves as the next position, which works as long as the
    // log has dropped none. Exactly one entry is expected behind it, so asking for the log must
    // not add entries itself.
    const int nFirst = static_cast<int>(entries.size());
    ASSERT_GE(nFirst, 1); // the load
    std::vector<ws::WrittenItem> replied;
    ASSERT_EQ(ws::WriteItem(m_strEndpoint, "Modbus.COM1.Boiler.Setpoint", "3", replied, Quick()), 0);
    entries.clear();
    ASSERT_EQ(ws::GetAlarmList(m_strEndpoint, nFirst, entries, Quick()), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, "WEB RX");
    EXPECT_NE(entries[0].message.find("Modbus.COM1.Boiler.Setpoint"), std::string::npos);
    EXPECT_GT(entries[0].activeTime, 0);
    entries.clear();
    ASSERT_EQ(ws::GetAlarmList(m_strEndpoint, nFirst + 1, entries, Quick()), 0);
    EXPECT_TRUE(entries.empty());
}

TEST_F(RuntimeServiceTest, StopCommandEndsTheRuntimeOthersAreRefused) {
    // The service answers from Start on, so these refusals need no Run. The first has a wrong
    // name, the second a wrong command number; neither may set the stop request.
    EXPECT_NE(ws::SetCommand(m_strEndpoint, std::string("Lintmoor"), 0, Quick()), 0);
    EXPECT_NE(ws::SetCommand(m_strEndpoint, std::string("Ombrelux"), 3, Quick()), 0);
    EXPECT_FALSE(m_pApp->StopRequested());
    // Run blocks until a stop is requested, so it gets its own thread while this one sends the
    // command.
    std::thread runner([this] { m_pApp->Run(); });
    EXPECT_EQ(ws::SetCommand(m_strEndpoint, std::string("Ombrelux"), 0, Quick()), 0);
    runner.join(); // Run returns once the stop command has been answered
    EXPECT_TRUE(m_pApp->StopRequested());
    std::vector<ws::ItemReading> readings;
    EXPECT_NE(ws::ReadItems(m_strEndpoint, {"Modbus.COM1.Boiler.Setpoint"}, readings, 0, Quick()), 0);
}

// A gateway service is not ended by a studio's Local PC stop, not even from its own machine (a studio's
// Local PC restart or Stop Monitor on the gateway's PC sends it to the local port): its service manager
// stops it.
TEST_F(RuntimeGatewayModeTest, StopCommandIsRefusedFromThisMachineToo) {
    std::thread runner([this] { m_pApp->Run(); });
    // The checks before the join are EXPECT and not ASSERT: an early return would destroy a thread
    // that can still be joined, and that ends the whole process.
    EXPECT_NE(ws::SetCommand(m_strEndpoint, std::string("Ombrelux"), 0, Quick()), 0);
    EXPECT_FALSE(m_pApp->StopRequested());
    EXPECT_NE(Value("Modbus.COM1.Boiler.Setpoint"), "<none>"); // still serving
    bool bLogged = false;
    for (const CFrameEntry& entry : m_pApp->Context().frames.After(0))
        bLogged = bLogged || entry.strMessage.find("Stop refused: a gateway service is stopped by its service "
                                                   "manager") != std::string::npos;
    EXPECT_TRUE(bLogged);
    // The refused command left Run waiting, so the test has to ask for the stop itself before it
    // can join.
    m_pApp->RequestStop();
    runner.join();
}

// The web server's pool, the tag store, the frame log, the history and the gateway's transfer receiver at
// work at once: clients read, write and ask for the frame log, the history and the project on threads of
// their own while a project is uploaded. Every call is answered and the upload is kept whole.
TEST_F(RuntimeAllRolesTest, ClientsAndAnUploadAtTheSameTime) {
    const QByteArray uploaded = UploadedProjectText();
    ASSERT_FALSE(uploaded.isEmpty());
    const std::vector<CTransferPacket> packets = UploadPackets(uploaded);

    std::atomic<bool> bUploaded{false};
    std::atomic<int> nFailed{0};
    std::vector<std::thread> clients;
    for (int nClient = 0; nClient < 4; ++nClient)
        clients.emplace_back([&, nClient] {
            const std::string strItem = "Modbus.COM1.Boiler.Setpoint";
            // Each client goes on until the upload has ended, but for at least five rounds. Four
            // rounds in a row cover the four kinds of call, so a fast upload does not leave one
            // out.
            for (int nRound = 0; !bUploaded || nRound < 5; ++nRound) {
                int nResult = 0;
                std::vector<ws::ItemReading> readings;
                std::vector<ws::WrittenItem> replied;
                std::vector<ws::AlarmEntry> entries;
                std::vector<ws::HistoryValue> values;
                std::string strProject;
                // Staggers the clients: in round 0 client 0 reads, 1 writes, 2 asks for the lists
                // and 3 fetches the project; in round 1 each moves on by one.
                switch ((nClient + nRound) % 4) {
                case 0:
                    nResult = ws::ReadItems(m_strEndpoint, {strItem}, readings, 0, Quick());
                    break;
                case 1:
                    nResult = ws::WriteItem(m_strEndpoint, strItem, std::to_string(nRound), replied, Quick());
                    break;
                case 2:
                    // The bitwise | makes both calls run and is nonzero if either fails; || would
                    // skip the history call after a failed first one.
                    nResult = ws::GetAlarmList(m_strEndpoint, 0, entries, Quick()) |
                              ws::GetHistoryList(m_strEndpoint, strItem, 0, 4102444800, 100, false, values,
                                                 Quick());
                    break;
                default:
                    nResult = ws::GetConfigFile(m_strEndpoint, strProject, Quick());
                    break;
                }
                if (nResult != 0)
                    ++nFailed;
            }
        });
    const ETransferResult result =
        SendTransferPackets("127.0.0.1", packets, CTransferOptions{m_pGateway->TransferPort(), 5000});
    // Set whatever the upload's result was. The clients loop until they see it, so a check that
    // could return before this line would leave them running.
    bUploaded = true;
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(result, ETransferResult::Succeeded);
    EXPECT_EQ(nFailed, 0);
    EXPECT_EQ(m_pGateway->CompletedTransfers(), 1);
    // The web service now serves the uploaded text instead of the sample it started with, byte for
    // byte, including the comment added at its end.
    std::string strProject;
    ASSERT_EQ(ws::GetConfigFile(m_strEndpoint, strProject, Quick()), 0);
    EXPECT_EQ(strProject, uploaded.toStdString());
}

// Tests register themselves before main starts, so the one defined below it runs as well.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// Builds a socket address from its text; a colon marks IPv6, which includes mapped forms such as
// ::ffff:10.0.0.1. sockaddr_storage is large and aligned enough for either family, and the port
// stays 0. The text has to be a valid address, since the result of inet_pton is not looked at.
sockaddr_storage Address(const char* pszText) {
    sockaddr_storage address{};
    if (std::strchr(pszText, ':')) {
        auto& a6 = reinterpret_cast<sockaddr_in6&>(address);
        a6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, pszText, &a6.sin6_addr);
    } else {
        auto& a4 = reinterpret_cast<sockaddr_in&>(address);
        a4.sin_family = AF_INET;
        inet_pton(AF_INET, pszText, &a4.sin_addr);
    }
    return address;
}

// In gateway mode the stop command is taken only from the gateway's own machine.
TEST(RuntimeStopCommand, OnlyFromThisHostTellsPeersApart) {
    const struct {
        const char* pszPeer;
        const char* pszLocal;
        bool bSameHost;
    } kCases[] = {
        {"127.0.0.1", "127.0.0.1", true},      {"127.0.0.5", "192.168.1.88", true},
        {"192.168.1.88", "192.168.1.88", true}, {"192.168.1.20", "192.168.1.88", false},
        {"::1", "::1", true},                   {"::ffff:127.0.0.1", "::ffff:10.0.0.1", true},
        {"fe80::1", "fe80::2", false},          {"10.0.0.1", "::1", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(SameHost(Address(c.pszPeer), Address(c.pszLocal)), c.bSameHost) << c.pszPeer << " to " << c.pszLocal;
}

} // namespace
