// The poll passes of the monitor thread against a recording client: batches, applying replies, the
// frame log, the endpoint rule, deleting tags while polling, and stopping.
#include "monitor_support.h"

#include "monitor_items.h"
#include "tag_monitor_thread.h"

#include "server_settings.h"
#include "string_table.h"
#include "tag.h"
#include "testkit/CannedResponder.h"
#include "testkit/StandInGateway.h"
#include "XmlDaServer.h"
#include "soapH.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <QThread>

namespace ws = ombrelux::webservice;

namespace {

std::vector<CTag*> DeviceTags(CDoc& doc) {
    auto* pDevice = static_cast<CDevice*>(doc.GetDriver(0)->m_Children.at(0)->m_Children.at(0));
    return {pDevice->m_Tags.begin(), pDevice->m_Tags.end()};
}

class PollTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        m_Thread.SetPause(std::chrono::milliseconds(0));
        m_Thread.SetEndpoint([] { return std::string("http://127.0.0.1:1/soap"); });
        m_Thread.Link().SetGrace(std::chrono::milliseconds(0));
    }
    FakeClient m_Client;
    CTagMonitorThread m_Thread{&m_Client};
};

} // namespace

TEST_F(PollTest, ShownTagsAreReadInBatchesOf101InListOrder) {
    Load(MakeProject(250));
    std::vector<CTag*> tags = DeviceTags(*m_pDoc);
    m_Thread.SetShownTags(tags);
    g_bMonitoring = 1;
    EXPECT_EQ(m_Thread.PollShownTags(), 3);
    ASSERT_EQ(m_Client.reads.size(), 3u);
    EXPECT_EQ(m_Client.reads[0].size(), 101u);
    EXPECT_EQ(m_Client.reads[1].size(), 101u);
    EXPECT_EQ(m_Client.reads[2].size(), 48u);
    EXPECT_EQ(m_Client.reads[0].front(), "Drv.Net.Dev.T0000");
    EXPECT_EQ(m_Client.reads[1].front(), "Drv.Net.Dev.T0101");
    EXPECT_EQ(m_Client.reads[2].back(), "Drv.Net.Dev.T0249");
    for (CTag* pTag : tags)
        EXPECT_EQ(pTag->GetQuality(), QUALITY_GOOD);

    // Nothing shown, or the list hidden: nothing is sent.
    m_Client.reads.clear();
    m_Thread.SetViewVisible(false);
    EXPECT_EQ(m_Thread.PollShownTags(), 0);
    m_Thread.SetViewVisible(true);
    m_Thread.SetShownTags({});
    EXPECT_EQ(m_Thread.PollShownTags(), 0);
    EXPECT_TRUE(m_Client.reads.empty());
}

TEST_F(PollTest, RepliesAreAppliedByNameAndOnlyWhenTheyChangeSomething) {
    Load(MakeProject(3));
    std::vector<CTag*> tags = DeviceTags(*m_pDoc);
    m_Thread.SetShownTags(tags);
    const std::time_t t = 1700000000;
    // Out of order, one without a value, one without quality and time, one unknown name.
    m_Client.onRead = [t](const std::vector<std::string>&, std::vector<ws::ItemReading>& readings) {
        readings.push_back({"Drv.Net.Dev.T0002", std::string("12.5"), 14, t});
        readings.push_back({"Drv.Net.Dev.T0000", std::nullopt, 14, t});
        readings.push_back({"Drv.Net.Dev.T0001", std::string("7"), 0, std::nullopt});
        readings.push_back({"Drv.Net.Dev.Nobody", std::string("9"), 14, t});
        return 0;
    };
    g_bMonitoring = 1;
    m_Thread.PollShownTags();
    EXPECT_EQ(tags[2]->GetRawValue(), "12.5");
    EXPECT_EQ(tags[2]->GetQuality(), QUALITY_GOOD);
    CLocalTime local;
    local.SetTime(&t);
    EXPECT_EQ(tags[2]->GetTimestamp(), local.Format(false));
    EXPECT_EQ(tags[2]->GetUpdateCount(), 1u);
    EXPECT_EQ(tags[0]->GetUpdateCount(), 0u);
    EXPECT_EQ(tags[1]->GetRawValue(), "7");
    EXPECT_EQ(tags[1]->GetQuality(), QUALITY_BAD);
    EXPECT_FALSE(tags[1]->GetTimestamp().isEmpty());

    // The same values again change nothing.
    m_Thread.PollShownTags();
    EXPECT_EQ(tags[2]->GetUpdateCount(), 1u);
    EXPECT_EQ(tags[1]->GetUpdateCount(), 1u);

    // A failed read changes nothing, and so does a reply that arrives after monitoring stopped.
    m_Client.onRead = [](const std::vector<std::string>&, std::vector<ws::ItemReading>& readings) {
        readings.push_back({"Drv.Net.Dev.T0002", std::string("99"), 14, std::nullopt});
        return 28;
    };
    m_Thread.PollShownTags();
    EXPECT_EQ(tags[2]->GetRawValue(), "12.5");
    m_Client.onRead = [](const std::vector<std::string>&, std::vector<ws::ItemReading>& readings) {
        g_bMonitoring = 0;
        readings.push_back({"Drv.Net.Dev.T0002", std::string("99"), 14, std::nullopt});
        return 0;
    };
    m_Thread.PollShownTags();
    EXPECT_EQ(tags[2]->GetRawValue(), "12.5");
}

TEST_F(PollTest, DeletedTagsAreNeverTouchedByRepliesInFlight) {
    Load(MakeProject(5));
    std::vector<CTag*> tags = DeviceTags(*m_pDoc);
    m_Thread.SetShownTags(tags);
    m_pDoc->SelectNode(tags[0]->m_pOwner);
    // The tags go while the request is out; the reply names them all.
    m_Client.onRead = [this, &tags](const std::vector<std::string>& names,
                                    std::vector<ws::ItemReading>& readings) {
        m_pDoc->DeleteTags(std::vector<CTag*>{tags[1], tags[3]});
        for (const std::string& name : names)
            readings.push_back({name, std::string("5"), 14, std::nullopt});
        return 0;
    };
    g_bMonitoring = 1;
    m_Thread.PollShownTags();
    const std::vector<CTag*> left = DeviceTags(*m_pDoc);
    ASSERT_EQ(left.size(), 3u);
    for (CTag* pTag : left)
        EXPECT_EQ(pTag->GetRawValue(), "5") << pTag->m_strName.toStdString();
}

TEST_F(PollTest, StatusTagsAndVariablesArePolledWhileTheirWindowIsShown) {
    Load(MakeProject(1, 2));
    auto* pDevice = static_cast<CDevice*>(m_pDoc->GetDriver(0)->m_Children.at(0)->m_Children.at(0));
    pDevice->CreateStatusTag();
    g_bMonitoring = 1;
    EXPECT_EQ(m_Thread.PollStatusAndInternalTags(), 0);
    m_Thread.SetInternalTagsVisible(true);
    EXPECT_EQ(m_Thread.PollStatusAndInternalTags(), 1);
    ASSERT_EQ(m_Client.reads.size(), 1u);
    EXPECT_EQ(m_Client.reads[0], (std::vector<std::string>{"$.Drv.Net.Dev.CommStatus", "V0", "V1"}));
    EXPECT_EQ(m_pDoc->m_VarDevice.m_Tags.at(1)->GetRawValue(), "1");

    // A variable deleted while the request is out is left alone.
    m_Client.onRead = [this](const std::vector<std::string>& names, std::vector<ws::ItemReading>& readings) {
        m_pDoc->DeleteVariable(m_pDoc->m_VarDevice.m_Tags.at(0));
        for (const std::string& name : names)
            readings.push_back({name, std::string("3"), 14, std::nullopt});
        return 0;
    };
    m_Thread.PollStatusAndInternalTags();
    ASSERT_EQ(m_pDoc->m_VarDevice.m_Tags.size(), 1);
    EXPECT_EQ(m_pDoc->m_VarDevice.m_Tags.at(0)->GetRawValue(), "3");
}

TEST_F(PollTest, FrameLogMovesThePositionAndLogsEachEntryAtItsLevel) {
    m_Client.onAlarms = [](int, std::vector<ws::AlarmEntry>& entries) {
        entries = {{"COM1 TX", " 01 03", 1700000000},
                   {"TCP RX", " 01 83", 0},
                   {"TX", "lost", 0},
                   {"Info", "odd", 0},
                   {"Information", "started", 0}};
        return 0;
    };
    g_nFrameLogPosition = 4;
    EXPECT_EQ(m_Thread.PollFrameLog(), 1);
    EXPECT_EQ(g_nFrameLogPosition, 9);
    EXPECT_EQ(m_Client.alarmPositions, std::vector<int>{4});
    std::vector<std::pair<int, QString>> lines;
    for (const CEventLogLine& line : DrainEventLog())
        lines.emplace_back(line.nLevel, line.strText);
    const std::vector<std::pair<int, QString>> expected = {{LOG_FRAME_SENT, "COM1 TX 01 03"},
                                                           {LOG_FRAME_RECEIVED, "TCP RX 01 83"},
                                                           {LOG_ERROR, "lost"},
                                                           {LOG_ERROR, "odd"},
                                                           {LOG_INFORMATION, "started"}};
    EXPECT_EQ(lines, expected);

    // A failed call keeps the position.
    g_bMonitoring = 1;
    m_Client.onAlarms = [](int, std::vector<ws::AlarmEntry>&) { return 28; };
    m_Thread.PollFrameLog();
    EXPECT_EQ(g_nFrameLogPosition, 9);

    // A Start Monitor during the request (position back to 0) is not undone by the reply.
    m_Client.onAlarms = [](int, std::vector<ws::AlarmEntry>& entries) {
        g_nFrameLogPosition = 0;
        entries = {{"Information", "old run", 0}};
        return 0;
    };
    m_Thread.PollFrameLog();
    EXPECT_EQ(g_nFrameLogPosition, 0);
}

// The runtime stops answering: the tags keep their values, the failure is logged once with its reason
// however many polls fail, the link tells since when, and the first answer ends the outage with one line.
TEST_F(PollTest, AnOutageIsLoggedOnceWithItsReasonAndItsEnd) {
    Load(MakeProject(2));
    const std::vector<CTag*> tags = DeviceTags(*m_pDoc);
    m_Thread.SetShownTags(tags);
    g_bMonitoring = 1;
    m_Thread.PollShownTags();
    ASSERT_EQ(tags[0]->GetQuality(), QUALITY_GOOD);
    const QString strTime = tags[0]->GetTimestamp();
    DrainEventLog();

    std::atomic<int> result = 28;
    m_Client.onRead = [&](const std::vector<std::string>& names, std::vector<ws::ItemReading>& readings) {
        for (const std::string& name : names)
            readings.push_back({name, std::string("2"), 14, std::nullopt});
        return result.load();
    };
    m_Client.onAlarms = [&](int, std::vector<ws::AlarmEntry>&) { return result.load(); };
    for (int i = 0; i < 5; ++i) {
        m_Thread.PollShownTags();
        m_Thread.PollFrameLog();
    }
    EXPECT_EQ(TakeLogTexts(), QStringList{"Failed to call 'http://127.0.0.1:1/soap' WEB Service! (no connection)"});
    EXPECT_NE(m_Thread.Link().FailingSince(), 0);
    EXPECT_EQ(tags[0]->GetQuality(), QUALITY_GOOD);
    EXPECT_EQ(tags[0]->GetRawValue(), "1");
    EXPECT_EQ(tags[0]->GetTimestamp(), strTime);

    result = 0;
    m_Thread.PollShownTags();
    const QStringList lines = TakeLogTexts(LOG_INFORMATION);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("'http://127.0.0.1:1/soap' answers again; 10 calls failed since "))
        << lines[0].toStdString();
    EXPECT_EQ(m_Thread.Link().FailingSince(), 0);
    EXPECT_EQ(tags[0]->GetRawValue(), "2");
}

// A call that fails because monitoring was stopped meanwhile (the stop command ended the runtime) is
// no failure: nothing is logged and no outage begins.
TEST_F(PollTest, ACallCutShortByTheStopIsNoFailure) {
    g_bMonitoring = 1;
    m_Client.onAlarms = [](int, std::vector<ws::AlarmEntry>&) {
        g_bMonitoring = 0;
        return -1;
    };
    m_Thread.PollFrameLog();
    EXPECT_TRUE(TakeLogTexts().isEmpty());
    EXPECT_EQ(m_Thread.Link().FailingSince(), 0);
}

// Failures shorter than the grace time (a runtime that is being started) are not an outage.
TEST_F(PollTest, FailuresWithinTheGraceTimeAreNoOutage) {
    m_Thread.Link().SetGrace(std::chrono::hours(1));
    g_bMonitoring = 1;
    m_Client.onAlarms = [](int, std::vector<ws::AlarmEntry>&) { return 28; };
    m_Thread.PollFrameLog();
    m_Thread.PollFrameLog();
    m_Client.onAlarms = nullptr;
    m_Thread.PollFrameLog();
    EXPECT_TRUE(TakeLogTexts().isEmpty());
    EXPECT_EQ(m_Thread.Link().FailingSince(), 0);
}

TEST(MonitorLinkTest, FailureReasons) {
    struct Case {
        ws::CallFailure failure;
        const char* pszReason;
    };
    const Case cases[] = {
        {{28, ECONNREFUSED, false}, "connection refused"},
        {{28, 0, true}, "timed out"},
        {{-1, 0, true}, "timed out"},
        {{-1, 0, false}, "the connection ended before the answer"},
        {{404, 0, false}, "HTTP status 404"},
        {{28, 0, false}, "no connection"},
        {{28, EHOSTUNREACH, false}, nullptr},
        {{2, 0, false}, "error 2"},
    };
    for (const Case& c : cases) {
        const QString strReason = CMonitorLink::FailureReason(c.failure);
        if (c.pszReason)
            EXPECT_EQ(strReason, c.pszReason) << c.failure.result;
        else
            EXPECT_TRUE(strReason.startsWith("no connection: ")) << strReason.toStdString();
    }
}

namespace {

// Answers every read at once with a new value each time and counts the reads.
class EchoClient : public IMonitorClient {
public:
    int Read(const std::string&, const std::vector<std::string>& itemNames,
             std::vector<ws::ItemReading>& readings) override {
        const std::string value = std::to_string(++nReads);
        for (const std::string& name : itemNames)
            readings.push_back({name, value, 14, std::nullopt});
        return 0;
    }
    int GetAlarmList(const std::string&, int, std::vector<ws::AlarmEntry>&) override { return 0; }
    int Write(const std::string&, const std::string&, const std::string&,
              std::vector<ws::WrittenItem>&) override {
        return 0;
    }
    std::atomic<int> nReads{0};
};

} // namespace

// The window thread deletes tags and variables while the poll runs at full speed; under the sanitizers
// any touch of a deleted tag would end the test.
TEST_F(MonitorTest, DeletingTagsAndVariablesWhileThePollRuns) {
    Load(MakeProject(300, 60));
    EchoClient client;
    CTagMonitorThread thread(&client);
    thread.SetEndpoint([] { return std::string("http://127.0.0.1:1/soap"); });
    thread.SetPause(std::chrono::milliseconds(0));
    thread.SetShowFrame(false);
    thread.SetInternalTagsVisible(true);
    std::vector<CTag*> tags = DeviceTags(*m_pDoc);
    thread.SetShownTags(tags); // kept as it is: the list is not told about the deletions
    m_pDoc->SelectNode(tags.front()->m_pOwner);
    g_bMonitoring = 1;
    ASSERT_TRUE(thread.Start());
    for (int i = 0; !tags.empty(); ++i) {
        m_pDoc->DeleteTags(std::vector<CTag*>{tags.back()});
        tags.pop_back();
        if (!m_pDoc->m_VarDevice.m_Tags.isEmpty() && i % 5 == 0)
            m_pDoc->DeleteVariable(m_pDoc->m_VarDevice.m_Tags.at(0));
        if (i % 30 == 0) {
            const int nSeen = client.nReads;
            for (int nWait = 0; nWait < 2000 && client.nReads == nSeen; ++nWait)
                QThread::usleep(500);
        }
    }
    thread.Stop();
    // Every 30 deletions waited for a read: ten waits, each answered while the deletions went on.
    EXPECT_GE(client.nReads, 10);
    EXPECT_TRUE(DeviceTags(*m_pDoc).empty());
}

TEST_F(MonitorTest, EndpointFollowsModeAndPortChoice) {
    struct Case {
        int nLocal, nWhichPort;
        const char* pszGateway;
        const char* pszEndpoint;
    };
    const Case cases[] = {{1, 0, "", "http://127.0.0.1/soap"},
                          {1, 1, "", "http://127.0.0.1:81/soap"},
                          {1, 2, "", "http://127.0.0.1:8080/soap"},
                          {1, 5, "", "http://127.0.0.1/soap"},
                          {0, 2, "127.0.0.1:18080", "http://127.0.0.1:18080/soap"},
                          {0, 1, "127.0.0.5", "http://127.0.0.5/soap"}};
    const int nWas = TheServerSettings().m_nWhichPort;
    for (const Case& c : cases) {
        g_bLocalMode = c.nLocal;
        TheServerSettings().m_nWhichPort = c.nWhichPort;
        m_pDoc->SetGatewayIP(QString::fromLatin1(c.pszGateway));
        EXPECT_EQ(GetServiceUrl(), c.pszEndpoint);
    }
    TheServerSettings().m_nWhichPort = nWas;
    g_bLocalMode = 0;
}

TEST_F(MonitorTest, ThreadPollsOnlyWhileMonitoringAndStopEndsAPauseAtOnce) {
    Load(MakeProject(2));
    FakeClient client;
    auto pThread = std::make_unique<CTagMonitorThread>(&client);
    pThread->SetEndpoint([] { return std::string("http://127.0.0.1:1/soap"); });
    pThread->SetShowFrame(false);
    pThread->SetShownTags(DeviceTags(*m_pDoc));
    pThread->SetPause(std::chrono::hours(1));
    ASSERT_TRUE(pThread->Start());
    QThread::msleep(150);
    EXPECT_TRUE(client.reads.empty());
    g_bMonitoring = 1;
    ASSERT_TRUE(client.WaitUntil([&] { return client.reads.size() == 1; }));
    // The thread now waits its hour-long pause; the stop ends it.
    pThread->Stop();
    EXPECT_EQ(client.reads.size(), 1u);
}

TEST_F(MonitorTest, SilentPeerEndsWithinTheTimeouts) {
    using ombrelux::webservice::testkit::CannedResponder;
    CannedResponder silent(std::string(), CannedResponder::Behaviour::NeverAnswer);
    ASSERT_TRUE(silent.Started());
    Load(MakeProject(1));
    CWebServiceClient client(
        {std::chrono::milliseconds(300), std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    CTagMonitorThread thread(&client);
    thread.SetEndpoint([&silent] { return silent.Endpoint(); });
    thread.SetShownTags(DeviceTags(*m_pDoc));
    thread.SetPause(std::chrono::milliseconds(0));
    g_bMonitoring = 1;
    EXPECT_EQ(thread.PollShownTags(), 1);
    EXPECT_EQ(DeviceTags(*m_pDoc)[0]->GetQuality(), QUALITY_UNCERTAIN);
    ASSERT_TRUE(thread.Start());
    QThread::msleep(100);
    thread.Stop(); // returns once the call in flight has timed out
}

// The status tags and variables are read in one call (not in batches of 101): a project of more of them
// than one request to the runtime may carry is read in requests that fit, every item with its value.
TEST(MonitorClientTest, AReadOfMoreItemsThanOneRequestCarriesIsReadInParts) {
    using ombrelux::webservice::testkit::StandInGateway;
    ombrelux::webservice::XmlDaHandlers handlers;
    handlers.onRead = [](struct soap* soap, const ::Read& request, ReadResponse& response) {
        response.RItemList = soap_new_ReplyItemList(soap);
        for (const ReadRequestItem* item : request.ItemList->Items) {
            auto* value = soap_new_ItemValue(soap);
            value->ItemName = item->ItemName;
            value->Value = StandInGateway::NewLiteral(soap, "v" + *item->ItemName);
            response.RItemList->Items.push_back(value);
        }
        return SOAP_OK;
    };
    StandInGateway runtime(std::move(handlers));
    ASSERT_TRUE(runtime.Started());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < ombrelux::webservice::XmlDaServer::kMaxElements + 2000; ++i)
        names.push_back("Var" + std::to_string(i));
    std::vector<ombrelux::webservice::ItemReading> readings;
    ASSERT_EQ(CWebServiceClient().Read(runtime.Endpoint(), names, readings), 0);
    ASSERT_EQ(readings.size(), names.size());
    for (std::size_t i = 0; i < names.size(); i += 997)
        EXPECT_EQ(readings[i].value, "v" + names[i]);
    EXPECT_GE(runtime.Requests().size(), 2u);
}
