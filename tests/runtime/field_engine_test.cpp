// The field engine against a field in memory (fake_field.h): polls into the tag store, device status,
// a device that stops answering and comes back, a refused block read tag by tag, writes through the
// write path ahead of polls with the field's result, a line that goes away and is opened again.
#include "driver_test_support.h"
#include "fake_field.h"
#include "field_engine.h"
#include "field_role.h"
#include "frame_log.h"
#include "gateway_role.h"
#include "history_role.h"
#include "runtime_app.h"
#include "runtime_program_role.h"
#include "runtime_test_support.h"
#include "transfer_sender.h"
#include "tag_store.h"
#include "write_path.h"
#include "XmlDaCalls.h"
#include "XmlDaProxy.h"

#include "doc.h"
#include "program_folder.h"
#include "tag.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

const char kDescription[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<PLC DriverType="SerialPort" BaudRate="9600" DataBit="8" StopBit="0" Parity="0" FlowCtrl="0" TimeOuts="1000">
  <Regs StationID="1" ShowSwap="TRUE" IntervalDelay="0" WriteDelay="0" AnalaogAdjacent="2" AnalaogMax="32" BinaryAdjacent="2" BinaryMax="64">
    <Reg RegName="0x" RegID="0" IsDigital="TRUE" Writable="TRUE" Description="Coil Status"/>
    <Reg RegName="3x" RegID="3" IsDigital="FALSE" Writable="FALSE" Description="Input Register"/>
    <Reg RegName="4x" RegID="4" IsDigital="FALSE" Writable="TRUE" Description="Holding Register"/>
  </Regs>
</PLC>
)";

// Two devices on one channel: A (station 1) with a coil, two holding registers, a scaled input
// register, a bit of a register; B (station 2) with one holding register.
const char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Field" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="F" PluginName="FieldTestRegisters" PluginType="2" PollingTime="100">
    <Channels>
      <Channel ID="2" Name="C" Port="0" Baud="9600" DataBits="8" Parity="0" Stop="0" Flow="0" TimeOut="200">
        <Devices>
          <Device StationID="1" IntervalDelay="0" WriteDelay="0" WordSwap="0" DWordSwap="0" FloatSwap="0" WordAdjacentSpan="2" WordMaxSpan="32" BitAdjacentSpan="2" BitMaxSpan="64" ID="3" Name="A">
            <Tags>
              <Tag ID="4" ItemID="Coil" RegisterID="0" Address="1" DataType="1" BacnetType="4" BacnetAddr="0" />
              <Tag ID="5" ItemID="H1" RegisterID="4" Address="10" DataType="2" BacnetType="1" BacnetAddr="0" />
              <Tag ID="6" ItemID="H2" RegisterID="4" Address="11" DataType="3" BacnetType="1" BacnetAddr="1" />
              <Tag ID="7" ItemID="Temp" RegisterID="3" Address="5" DataType="2" BacnetType="0" BacnetAddr="0" EnableScaling="1">
                <Conversion Bias="0" MinRawRange="0" MaxRawRange="1000" MinEngRange="0" MaxEngRange="100" />
              </Tag>
              <Tag ID="8" ItemID="Bit3" RegisterID="4" Address="20" EnableSubAddr="1" SubAddress="3" DataType="1" BacnetType="5" BacnetAddr="0" />
            </Tags>
          </Device>
          <Device StationID="2" IntervalDelay="0" WriteDelay="0" WordSwap="0" DWordSwap="0" FloatSwap="0" WordAdjacentSpan="2" WordMaxSpan="32" BitAdjacentSpan="2" BitMaxSpan="64" ID="9" Name="B">
            <Tags>
              <Tag ID="10" ItemID="H" RegisterID="4" Address="1" DataType="2" BacnetType="1" BacnetAddr="2" />
            </Tags>
          </Device>
        </Devices>
      </Channel>
    </Channels>
  </Driver>
  <Vars>
    <Tag ID="11" ItemID="$.F.C.A.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="10" ActiveText="Online" InactiveText="Offline" />
    <Tag ID="12" ItemID="$.F.C.B.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="11" ActiveText="Online" InactiveText="Offline" />
    <Tag ID="13" ItemID="Var" RegisterID="0" DataType="6" BacnetType="2" BacnetAddr="0" />
  </Vars>
</Ombre>
)";

// Waits up to 10 s for the condition (loaded machines are slow).
class FieldEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Folder.isValid());
        QDir(m_Folder.path()).mkdir(QStringLiteral("Protocol"));
        QFile description(m_Folder.filePath(QStringLiteral("Protocol/FieldTestRegisters.xml")));
        ASSERT_TRUE(description.open(QIODevice::WriteOnly));
        description.write(kDescription);
        description.close();
        QFile project(m_Folder.filePath(QStringLiteral("field.omx")));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write(kProject);
        project.close();
        SetProgramFolder(m_Folder.path());
        InitInstanceRegistry();
        QString strError;
        ASSERT_TRUE(m_Doc.OpenProjectFile(project.fileName(), &strError)) << strError.toStdString();
        m_Tags.Load(m_Doc);
        auto pField = m_pField;
        RegisterFieldDriver(kFakePlugin, [pField] { return std::make_unique<CFakeDriver>(pField); });
        m_pField->Set("1", 0, 0, 1);
        m_pField->Set("1", 4, 9, 1234);
        m_pField->Set("1", 4, 10, 0xFFFF);
        m_pField->Set("1", 3, 4, 500);
        m_pField->Set("1", 4, 19, 0x00F0);
        m_pField->Set("2", 4, 0, 7);
        m_Engine.Knobs().nReopenMs = 100;
        m_Engine.Knobs().nOfflineRetryMs = 300;
    }
    void Start() {
        m_Engine.Start(m_Doc);
        m_Writes.SetFieldWriter(&m_Engine);
    }
    void TearDown() override {
        m_Writes.SetFieldWriter(nullptr);
        m_Engine.Stop();
    }
    CTagReading Read(const std::string& strItem) {
        CTagReading reading;
        EXPECT_TRUE(m_Tags.Read(strItem, reading)) << strItem;
        return reading;
    }
    bool Shows(const std::string& strItem, const std::string& strValue, int nQuality) {
        const CTagReading reading = Read(strItem);
        return reading.strValue == strValue && reading.nQuality == nQuality;
    }
    // The runtime program on the project file, as OmbreluxRunTime runs it: its web service on a free
    // loopback port and the field engine on the fake driver, no BACnet server.
    void StartApp(const QString& strProject, std::unique_ptr<CRuntimeApp>& pApp) {
        CRuntimeOptions options;
        options.strProject = strProject;
        options.nWebPort = 0;
        options.bBacnet = false;
        pApp = std::make_unique<CRuntimeApp>(options);
        QString strError;
        ASSERT_TRUE(pApp->Load(QString(), strError)) << strError.toStdString();
        pApp->AddRole(std::make_unique<CRuntimeProgramRole>(pApp->Context()));
        pApp->AddRole(std::make_unique<CFieldRole>(pApp->Context(), CSerialPortMap()));
        ASSERT_TRUE(pApp->Start(strError)) << strError.toStdString();
    }

    QTemporaryDir m_Folder;
    CDoc m_Doc;
    CRuntimeTagStore m_Tags;
    CFrameLog m_Frames;
    CWritePath m_Writes{m_Tags};
    std::shared_ptr<CFakeField> m_pField = std::make_shared<CFakeField>();
    CFieldEngine m_Engine{m_Tags, m_Frames, CSerialPortMap()};
};

TEST_F(FieldEngineTest, PollsValuesStatusAndTheFewestRequests) {
    Start();
    // A's blocks are read in order (coils, input registers, holding 10..11, holding 20): its last one
    // read, all are. Bit3: 0x00F0, bit 3 clear.
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.Bit3", "0", QUALITY_GOOD); }));
    EXPECT_TRUE(Shows("F.C.A.Temp", "50", QUALITY_GOOD));
    EXPECT_TRUE(Shows("F.C.A.Coil", "1", QUALITY_GOOD));
    EXPECT_TRUE(Shows("F.C.A.H1", "1234", QUALITY_GOOD));
    EXPECT_TRUE(Shows("F.C.A.H2", "-1", QUALITY_GOOD));
    EXPECT_TRUE(Eventually([&] { return Shows("F.C.B.H", "7", QUALITY_GOOD); }));
    EXPECT_TRUE(Shows("$.F.C.A.CommStatus", "1", QUALITY_GOOD));
    EXPECT_TRUE(Shows("$.F.C.B.CommStatus", "1", QUALITY_GOOD));
    // A: coils, input registers, holding 10..11, holding 20 (a gap of 8): four requests; B: one.
    ASSERT_EQ(m_Engine.Channels().size(), 1u);
    EXPECT_EQ(m_Engine.Channels()[0]->BlocksPerCycle(), 5u);
    m_pField->Set("1", 4, 9, 99);
    EXPECT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "99", QUALITY_GOOD); }));
    // Internal variables are no field tags: written at once.
    EXPECT_TRUE(m_Writes.WriteAndWait("Var", "2.5", EWriteSource::Script).Ok());
    EXPECT_TRUE(Shows("Var", "2.5", QUALITY_GOOD));
}

TEST_F(FieldEngineTest, ASilentDeviceGoesOfflineWithoutHoldingUpTheOtherAndComesBack) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.B.H", "7", QUALITY_GOOD); }));
    std::size_t nBefore = 0;
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->silent.insert("1");
        nBefore = m_pField->requests.size();
    }
    ASSERT_TRUE(Eventually([&] { return Shows("$.F.C.A.CommStatus", "0", QUALITY_GOOD); }));
    const CTagReading h1 = Read("F.C.A.H1");
    EXPECT_EQ(h1.strValue, "1234"); // the last value, not current
    EXPECT_EQ(h1.nQuality, QUALITY_BAD);
    // B keeps being read at its pace while A is tried once per offline period.
    m_pField->Set("2", 4, 0, 8);
    EXPECT_TRUE(Eventually([&] { return Shows("F.C.B.H", "8", QUALITY_GOOD); }));
    std::this_thread::sleep_for(700ms);
    int nToA = 0, nToB = 0;
    const auto requests = m_pField->Requests();
    for (std::size_t i = nBefore; i < requests.size(); ++i)
        (requests[i].strStation == "1" ? nToA : nToB) += 1;
    EXPECT_GT(nToB, 2 * nToA); // B every 100 ms, A one request every 300 ms

    {
        std::lock_guard guard(m_pField->lock);
        m_pField->silent.clear();
    }
    EXPECT_TRUE(Eventually([&] { return Shows("$.F.C.A.CommStatus", "1", QUALITY_GOOD); }));
    EXPECT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
}

TEST_F(FieldEngineTest, ARefusedBlockIsReadTagByTag) {
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->refused.insert({"1", 4, 10}); // H2's register
    }
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    EXPECT_EQ(Read("F.C.A.H2").nQuality, QUALITY_BAD);
    EXPECT_TRUE(Shows("$.F.C.A.CommStatus", "1", QUALITY_GOOD)); // it answered
}

// Settings a tag cannot be read with (from a file edited by hand: a byte order index that names no
// order, a bit beyond its data type's bits) are logged at start; the tag is not polled and takes no write.
TEST_F(FieldEngineTest, ATagWithNoOrderOrBitItCanBeReadWithIsNotPolled) {
    m_Doc.ResolveTagPath(QStringLiteral("F.C.A.Bit3"))->m_nSubAddress = 20;
    static_cast<CDevice*>(m_Doc.ResolveTagPath(QStringLiteral("F.C.B.H"))->m_pOwner)->m_nWordSwap = 2;
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    EXPECT_EQ(Read("F.C.A.Bit3").nQuality, QUALITY_BAD);
    EXPECT_EQ(Read("F.C.B.H").nQuality, QUALITY_BAD);
    std::vector<std::string> errors;
    for (const CFrameEntry& entry : m_Frames.After(0))
        if (entry.strSource == "Error")
            errors.push_back(entry.strMessage);
    for (const char* pszError : {"Tag 'F.C.A.Bit3': bit 20 is beyond the 16 bits of its data type; it is not polled",
                                 "Tag 'F.C.B.H': WordSwap 2 names no byte order (0 to 1); it is not polled"})
        EXPECT_NE(std::find(errors.begin(), errors.end(), pszError), errors.end()) << pszError;
    const CWriteResult refused = m_Writes.WriteAndWait("F.C.B.H", "1", EWriteSource::WebService);
    EXPECT_EQ(refused.strResultID, kWriteFailed);
    for (const auto& request : m_pField->Requests())
        EXPECT_NE(request.strStation, "2"); // B's one tag: nothing to read or write
}

// A bit on a Float (a file edited by hand; the studio switches it off) is ignored: the value is read
// and written whole, not as a mask of that bit.
TEST_F(FieldEngineTest, ABitOnAFloatIsIgnored) {
    CTag* pTag = m_Doc.ResolveTagPath(QStringLiteral("F.C.B.H"));
    pTag->m_nDataType = kTypeFloat;
    pTag->m_bEnableSubAddr = 1;
    pTag->m_nSubAddress = 3;
    m_pField->Set("2", 4, 0, 0x41AC); // 21.5
    m_pField->Set("2", 4, 1, 0);
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.B.H", "21.5", QUALITY_GOOD); }));
    ASSERT_TRUE(m_Writes.WriteAndWait("F.C.B.H", "2.5", EWriteSource::WebService).Ok());
    EXPECT_EQ(m_pField->Get("2", 4, 0), 0x4020);
    EXPECT_EQ(m_pField->Get("2", 4, 1), 0);
}

TEST_F(FieldEngineTest, WritesReachTheFieldAndReportItsAnswer) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    EXPECT_TRUE(m_Writes.WriteAndWait("F.C.A.H1", "4321", EWriteSource::WebService).Ok());
    EXPECT_EQ(m_pField->Get("1", 4, 9), 4321);
    EXPECT_TRUE(Shows("F.C.A.H1", "4321", QUALITY_GOOD));
    // A bit of a register: the other bits stay.
    EXPECT_TRUE(m_Writes.WriteAndWait("F.C.A.Bit3", "1", EWriteSource::Bacnet).Ok());
    EXPECT_EQ(m_pField->Get("1", 4, 19), 0x00F8);
    EXPECT_TRUE(m_Writes.WriteAndWait("F.C.A.Coil", "false", EWriteSource::Script).Ok());
    EXPECT_EQ(m_pField->Get("1", 0, 0), 0);
    // Scaled: 25 engineering is 250 raw; but the input register takes no writes.
    EXPECT_EQ(m_Writes.WriteAndWait("F.C.A.Temp", "25", EWriteSource::WebService).strResultID, kWriteReadOnly);

    const struct {
        const char* pszItem;
        const char* pszValue;
        const char* pszResult;
    } kRefusals[] = {
        {"F.C.A.H1", "warm", kWriteBadType},
        {"F.C.A.H1", "70000", kWriteRange},
        {"No.Such.Tag", "1", kWriteUnknownItem},
    };
    for (const auto& c : kRefusals)
        EXPECT_EQ(m_Writes.WriteAndWait(c.pszItem, c.pszValue, EWriteSource::WebService).strResultID, c.pszResult)
            << c.pszItem << " = " << c.pszValue;
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->refused.insert({"2", 4, 0});
    }
    EXPECT_EQ(m_Writes.WriteAndWait("F.C.B.H", "9", EWriteSource::WebService).strResultID, kWriteFailed);
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->refused.clear();
        m_pField->silent.insert("2");
    }
    EXPECT_EQ(m_Writes.WriteAndWait("F.C.B.H", "9", EWriteSource::WebService).strResultID, kWriteTimedOut);
    EXPECT_EQ(m_pField->Get("2", 4, 0), 7);
}

TEST_F(FieldEngineTest, WritesGoAheadOfPollsInTheirOrder) {
    // A cycle of 2 s: no poll falls due while the writes go out (a due poll would go between two of
    // them, as WritesToOneDeviceDoNotStarveThePollsOfAnother holds).
    static_cast<CDriver*>(m_Doc.m_Drivers.at(0))->m_nPollingTime = 2000;
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    std::atomic<int> nDone{0};
    for (int i = 1; i <= 5; ++i)
        m_Writes.Write("F.C.A.H1", std::to_string(i), EWriteSource::Script, [&](const CWriteResult&) { ++nDone; });
    ASSERT_TRUE(Eventually([&] { return nDone == 5; }));
    EXPECT_EQ(m_pField->Get("1", 4, 9), 5);
    // The writes follow each other with no read of the device between them.
    const auto requests = m_pField->Requests();
    std::vector<bool> kinds;
    for (const CFakeRequest& request : requests)
        if (request.bWrite || !kinds.empty())
            kinds.push_back(request.bWrite);
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(std::vector<bool>(kinds.begin(), kinds.begin() + 5), std::vector<bool>(5, true));
}

// A device's IntervalDelay is the least pause between two of its requests, its WriteDelay the least
// pause before a write; the other device of the channel is not held to them.
TEST_F(FieldEngineTest, RequestsToADeviceKeepItsDelays) {
    CNode* pChannel = m_Doc.m_Drivers.at(0)->m_Children.at(0);
    auto* pDevice = static_cast<CDevice*>(pChannel->m_Children.at(0)); // A, station 1
    pDevice->m_nIntervalDelay = 40;
    pDevice->m_nWriteDelay = 120;
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    ASSERT_TRUE(m_Writes.WriteAndWait("F.C.A.H1", "7", EWriteSource::WebService).Ok());
    ASSERT_TRUE(Eventually([&] { return m_pField->Requests().size() >= 12; }));
    std::vector<CFakeRequest> requestsA;
    for (const CFakeRequest& request : m_pField->Requests())
        if (request.strStation == "1")
            requestsA.push_back(request);
    ASSERT_GE(requestsA.size(), 3u);
    int nWrites = 0;
    for (std::size_t i = 1; i < requestsA.size(); ++i) {
        const auto gap = requestsA[i].at - requestsA[i - 1].at;
        const auto least = requestsA[i].bWrite ? 120ms : 40ms;
        EXPECT_GE(gap, least) << "request " << i << (requestsA[i].bWrite ? " (write)" : "");
        nWrites += requestsA[i].bWrite;
    }
    EXPECT_EQ(nWrites, 1);
}

// Writers that do not wait for the field (scripts, BACnet clients) cannot grow a channel's queue without
// bound: while the line is busy, the writes past the most it holds are refused at once, and those taken
// are carried out in order.
TEST_F(FieldEngineTest, AChannelHoldsABoundedNumberOfWaitingWrites) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    constexpr int kWrites = static_cast<int>(CChannelWorker::kMaxQueuedWrites) + 50;
    std::atomic<int> nDone{0};
    int nRefusedAtOnce = 0;
    int nLastTaken = 0; // a slot the worker frees while the writes come is taken by the next one
    {
        // The line is busy: the worker waits for the field while the writes come.
        std::lock_guard busy(m_pField->lock);
        for (int i = 1; i <= kWrites; ++i) {
            bool bCalled = false;
            m_Writes.Write("F.C.A.H1", std::to_string(i), EWriteSource::Script, [&, i](const CWriteResult& result) {
                if (!result.Ok() && result.strReason == "too many writes are waiting for the line") {
                    bCalled = true; // only ever at once, on this thread
                    return;
                }
                EXPECT_TRUE(result.Ok()) << i << ": " << result.strReason;
                ++nDone;
            });
            nRefusedAtOnce += bCalled ? 1 : 0;
            if (!bCalled)
                nLastTaken = i;
        }
    }
    // One write may already be in the worker's hands, out of the queue.
    EXPECT_GE(nRefusedAtOnce, kWrites - static_cast<int>(CChannelWorker::kMaxQueuedWrites) - 1);
    EXPECT_LE(nRefusedAtOnce, kWrites - static_cast<int>(CChannelWorker::kMaxQueuedWrites));
    ASSERT_TRUE(Eventually([&] { return nDone == kWrites - nRefusedAtOnce; }));
    EXPECT_EQ(m_pField->Get("1", 4, 9), nLastTaken); // in their order: the last one taken is the value
}

// A caller that waits is bounded by its deadline instead: a web-service Write of more items than that
// bound to one channel has all of them carried out.
TEST_F(FieldEngineTest, AWaitingCallersWritesAreBoundedByItsDeadlineNotByTheQueue) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    std::vector<std::pair<std::string, std::string>> items;
    for (std::size_t i = 1; i <= CChannelWorker::kMaxQueuedWrites + 44; ++i)
        items.emplace_back("F.C.A.H1", std::to_string(i));
    std::vector<CWriteResult> results;
    std::thread writer;
    {
        std::lock_guard busy(m_pField->lock); // the line is busy while the items are handed over
        writer = std::thread([&] { results = m_Writes.WriteAllAndWait(items, EWriteSource::WebService, 8s); });
        std::this_thread::sleep_for(200ms);
    }
    writer.join();
    ASSERT_EQ(results.size(), items.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_TRUE(results[i].Ok()) << i << ": " << results[i].strReason;
    EXPECT_EQ(m_pField->Get("1", 4, 9), items.size());
}

TEST_F(FieldEngineTest, ALostLineIsOpenedAgainAndAClosedOneRefusesWrites) {
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->nLoseLineAfter = 3;
    }
    Start();
    ASSERT_TRUE(Eventually([&] { return m_Frames.Count() > 0 && Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(m_pField->lock);
        return m_pField->nOpens >= 2;
    }));
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->bOpenFails = true;
        m_pField->nLoseLineAfter = static_cast<int>(m_pField->requests.size()) + 1;
    }
    ASSERT_TRUE(Eventually([&] { return Shows("$.F.C.A.CommStatus", "0", QUALITY_GOOD); }));
    EXPECT_TRUE(Eventually([&] { return Read("F.C.B.H").nQuality == QUALITY_BAD; })); // B's turn comes after A's
    EXPECT_EQ(m_Writes.WriteAndWait("F.C.A.H1", "1", EWriteSource::WebService).strResultID, kWriteFailed);
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->bOpenFails = false;
    }
    EXPECT_TRUE(Eventually([&] { return Shows("$.F.C.A.CommStatus", "1", QUALITY_GOOD); }));
    EXPECT_TRUE(Eventually([&] { return Shows("F.C.B.H", "7", QUALITY_GOOD); }));
    bool bLogged = false;
    for (const CFrameEntry& entry : m_Frames.After(0))
        bLogged = bLogged || entry.strMessage.find("port lost") != std::string::npos;
    EXPECT_TRUE(bLogged);
}

// A line that does not open is tried again every few seconds; the driver's reason is logged once per
// spell of the line being closed, not at every try, and again once after the line was open meanwhile.
TEST_F(FieldEngineTest, AFailedOpenIsLoggedOnceWhileItIsRetried) {
    auto opens = [&] {
        std::lock_guard guard(m_pField->lock);
        return m_pField->nOpens;
    };
    auto reasons = [&] {
        int n = 0;
        for (const CFrameEntry& entry : m_Frames.After(0))
            n += entry.strMessage == "fake: cannot open";
        return n;
    };
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->bOpenFails = true;
    }
    Start();
    ASSERT_TRUE(Eventually([&] { return opens() >= 4; }));
    EXPECT_EQ(reasons(), 1);
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->bOpenFails = false;
    }
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->bOpenFails = true;
        m_pField->nLoseLineAfter = static_cast<int>(m_pField->requests.size()) + 1;
    }
    const int nBefore = opens();
    ASSERT_TRUE(Eventually([&] { return opens() >= nBefore + 4; }));
    EXPECT_EQ(reasons(), 2);
}

// A driver's own thread (the MS/TP node's) logs while the line is being opened: each reason is still
// logged once per spell of the line being closed.
TEST_F(FieldEngineTest, ReasonsLoggedFromADriversThreadWhileOpeningAreLoggedOnce) {
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->bOpenFails = true;
    }
    m_pField->bLogFromNodeThread = true;
    Start();
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(m_pField->lock);
        return m_pField->nOpens >= 3;
    }));
    int nNode = 0, nOpen = 0;
    for (const CFrameEntry& entry : m_Frames.After(0)) {
        nNode += entry.strMessage == "fake node: 42";
        nOpen += entry.strMessage == "fake open: 42";
    }
    EXPECT_EQ(nNode, 1);
    EXPECT_EQ(nOpen, 1);
}

// The field's refusal of a tag's writes is logged once until it changes or a write gets through, not at
// every write of a script in a loop.
TEST_F(FieldEngineTest, ATagsRefusedWritesAreLoggedOnceUntilTheyChange) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.B.H", "7", QUALITY_GOOD); }));
    auto lines = [&] {
        int n = 0;
        for (const CFrameEntry& entry : m_Frames.After(0))
            n += entry.strMessage.find("Write 'F.C.B.H'") != std::string::npos;
        return n;
    };
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->refused.insert({"2", 4, 0});
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_Writes.WriteAndWait("F.C.B.H", "9", EWriteSource::Script).strResultID, kWriteFailed);
    EXPECT_EQ(lines(), 1);
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->refused.clear();
    }
    EXPECT_TRUE(m_Writes.WriteAndWait("F.C.B.H", "9", EWriteSource::Script).Ok());
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->refused.insert({"2", 4, 0});
    }
    EXPECT_EQ(m_Writes.WriteAndWait("F.C.B.H", "9", EWriteSource::Script).strResultID, kWriteFailed);
    EXPECT_EQ(lines(), 2);
}

// Field events reach the runtime's standard error (a service's journal) as well as the frame log, once
// per change as there.
TEST_F(FieldEngineTest, FieldEventsReachStandardErrorOncePerChange) {
    testing::internal::CaptureStderr();
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.B.H", "7", QUALITY_GOOD); }));
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->silent.insert("2");
    }
    ASSERT_TRUE(Eventually([&] { return Shows("$.F.C.B.CommStatus", "0", QUALITY_GOOD); }));
    const std::size_t nTries = m_pField->Requests().size();
    ASSERT_TRUE(Eventually([&] { return m_pField->Requests().size() > nTries + 20; })); // retries go on
    const std::string strErr = testing::internal::GetCapturedStderr();
    auto count = [&](const std::string& strPart) {
        int n = 0;
        for (std::size_t at = strErr.find(strPart); at != std::string::npos; at = strErr.find(strPart, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("F.C.B is offline"), 1) << strErr;
    EXPECT_EQ(count("F.C.B is online"), 1) << strErr;
    EXPECT_EQ(count(" TX"), 0) << strErr; // frames stay in the frame log
}

// Before the field engine runs and while a project is taken over, a write of a field tag is refused at
// once instead of being stored as if written (it would never reach the field); internal variables are
// written as ever; with the project started again, writes reach the field.
TEST_F(FieldEngineTest, FieldWritesDuringATakeOverAreRefused) {
    CRuntimeOptions options;
    CRuntimeContext context{m_Doc, m_Tags, m_Frames, m_Writes, options, [] {}};
    CFieldRole role(context, CSerialPortMap());
    // At start-up (the BACnet server serves before the field runs) the same holds.
    const CWriteResult early = m_Writes.WriteAndWait("F.C.A.H1", "4", EWriteSource::Bacnet);
    EXPECT_EQ(early.strResultID, kWriteFailed);
    EXPECT_EQ(early.strReason, "the field is starting");
    EXPECT_FALSE(Read("F.C.A.H1").bHasValue);
    ASSERT_TRUE(role.Start());
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    role.ProjectChanging();
    const CWriteResult refused = m_Writes.WriteAndWait("F.C.A.H1", "5", EWriteSource::WebService);
    EXPECT_EQ(refused.strResultID, kWriteFailed);
    EXPECT_EQ(refused.strReason, "the project is being taken over");
    EXPECT_EQ(Read("F.C.A.H1").strValue, "1234");
    EXPECT_TRUE(m_Writes.WriteAndWait("Var", "3.5", EWriteSource::Script).Ok());
    role.ProjectChanged();
    EXPECT_TRUE(m_Writes.WriteAndWait("F.C.A.H1", "6", EWriteSource::WebService).Ok());
    EXPECT_EQ(m_pField->Get("1", 4, 9), 6);
    role.Stop();
}

// A project uploaded to the gateway role while the engine polls: saved, taken over at once; the tags
// still there keep their values and history, a new tag is read, a removed one is gone.
TEST_F(FieldEngineTest, AProjectUploadedWhilePollingIsTakenOver) {
    CRuntimeOptions options;
    options.strProject = m_Folder.filePath(QStringLiteral("field.omx"));
    options.nWebPort = 0;
    options.bBacnet = false;
    options.bGateway = true;
    CRuntimeApp app(options);
    QString strError;
    ASSERT_TRUE(app.Load(QString(), strError)) << strError.toStdString();
    CRuntimeContext& context = app.Context();
    app.AddRole(std::make_unique<CRuntimeProgramRole>(context));
    auto pGateway = std::make_unique<CGatewayRole>(context.frames, options.strProject, "127.0.0.1", 0);
    CGatewayRole& gateway = *pGateway;
    gateway.SetOnReceived(context.takeOverProject);
    app.AddRole(std::move(pGateway));
    auto pHistory = std::make_unique<CHistoryRole>(&context.tags);
    CHistoryRole& history = *pHistory;
    app.AddRole(std::move(pHistory));
    auto pField = std::make_unique<CFieldRole>(context, CSerialPortMap());
    pField->Engine().Knobs().nReopenMs = 100;
    app.AddRole(std::move(pField));
    ASSERT_TRUE(app.Start(strError)) << strError.toStdString();
    std::thread runner([&] { app.Run(); });
    auto shows = [&](const std::string& strItem, const std::string& strValue) {
        CTagReading reading;
        return context.tags.Read(strItem, reading) && reading.strValue == strValue && reading.nQuality == QUALITY_GOOD;
    };
    EXPECT_TRUE(Eventually([&] { return shows("F.C.A.H1", "1234"); }));
    const std::size_t nSamples = history.Store().Samples("F.C.A.H1").size();

    // H2 goes, New (holding register 30) comes.
    std::string strText = kProject;
    const std::string strH2 = R"(<Tag ID="6" ItemID="H2" RegisterID="4" Address="11" DataType="3" BacnetType="1" BacnetAddr="1" />)";
    strText.replace(strText.find(strH2), strH2.size(),
                    R"(<Tag ID="6" ItemID="New" RegisterID="4" Address="30" DataType="2" BacnetType="1" BacnetAddr="1" />)");
    m_pField->Set("1", 4, 29, 55);
    const QByteArray uploaded = QByteArray::fromStdString(strText);
    EXPECT_EQ(SendTransferPackets("127.0.0.1", UploadPackets(uploaded), CTransferOptions{gateway.TransferPort(), 5000}),
              ETransferResult::Succeeded);
    EXPECT_TRUE(Eventually([&] { return shows("F.C.A.New", "55"); }));
    CTagReading gone;
    EXPECT_FALSE(context.tags.Read("F.C.A.H2", gone));
    EXPECT_TRUE(shows("F.C.A.H1", "1234"));
    EXPECT_GE(history.Store().Samples("F.C.A.H1").size(), nSamples);
    QFile saved(options.strProject);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), uploaded); // a gateway that restarts runs it
    // Writes reach the new tag.
    CWriteResult written = context.writes.WriteAndWait("F.C.A.New", "56", EWriteSource::WebService);
    std::string strLog;
    for (const CFrameEntry& entry : context.frames.After(0))
        strLog += entry.strSource + ": " + entry.strMessage + "\n";
    EXPECT_TRUE(written.Ok()) << written.strResultID << " " << written.strReason << "\n" << strLog;
    EXPECT_EQ(m_pField->Get("1", 4, 29), 56);

    app.RequestStop();
    runner.join();
}

// A write that waits for the field has a deadline. One not yet sent when its caller is told it failed is
// never sent afterwards (dropped, logged); one already on the wire then is the device's to take: its
// answer says so, and the device's real answer is logged when it comes.
TEST_F(FieldEngineTest, AWriteNotSentInTimeIsNeverSentLate) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    m_pField->bHoldWrites = true; // the first write stays on the line
    const CWriteResult onWire = m_Writes.WriteAndWait("F.C.A.H2", "5", EWriteSource::WebService, 1s);
    const CWriteResult queued = m_Writes.WriteAndWait("F.C.A.H1", "4321", EWriteSource::WebService, 300ms);
    m_pField->bHoldWrites = false;
    EXPECT_EQ(onWire.strResultID, kWriteTimedOut);
    EXPECT_EQ(onWire.strReason, "sent, no answer in time: the device may have taken it");
    EXPECT_EQ(queued.strResultID, kWriteTimedOut);
    EXPECT_EQ(queued.strReason, "no result in time; not sent");
    auto logged = [&](const std::string& strPart) {
        int n = 0;
        for (const CFrameEntry& entry : m_Frames.After(0))
            n += entry.strMessage.find(strPart) != std::string::npos;
        return n;
    };
    ASSERT_TRUE(Eventually([&] { return logged("'F.C.A.H2' = 5 answered after its caller stopped waiting: written") == 1; }));
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H2", "5", QUALITY_GOOD); }));
    // Polls after the held write came and went: the dropped one never reached the field.
    const std::size_t nSeen = m_pField->Requests().size();
    ASSERT_TRUE(Eventually([&] { return m_pField->Requests().size() >= nSeen + 10; }));
    EXPECT_EQ(m_pField->Get("1", 4, 9), 1234);
    int nWrites = 0;
    for (const CFakeRequest& request : m_pField->Requests())
        nWrites += request.bWrite;
    EXPECT_EQ(nWrites, 1);
    EXPECT_EQ(logged("'F.C.A.H1' = 4321 dropped"), 1);
}

// A device known to be offline refuses writes at once; it is not sent a write that would wait out its
// time-out ahead of the polls of the others.
TEST_F(FieldEngineTest, AnOfflineDeviceRefusesWritesAtOnce) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.B.H", "7", QUALITY_GOOD); }));
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->silent.insert("2");
    }
    ASSERT_TRUE(Eventually([&] { return Shows("$.F.C.B.CommStatus", "0", QUALITY_GOOD); }));
    const CWriteResult refused = m_Writes.WriteAndWait("F.C.B.H", "9", EWriteSource::WebService);
    EXPECT_EQ(refused.strResultID, kWriteFailed);
    EXPECT_EQ(refused.strReason, "device offline");
    for (const CFakeRequest& request : m_pField->Requests())
        EXPECT_FALSE(request.bWrite);
    // Back online, it takes writes again.
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->silent.clear();
    }
    ASSERT_TRUE(Eventually([&] { return Shows("$.F.C.B.CommStatus", "1", QUALITY_GOOD); }));
    EXPECT_TRUE(m_Writes.WriteAndWait("F.C.B.H", "9", EWriteSource::WebService).Ok());
}

// A writer that keeps a channel's queue full (a script in a loop) does not starve the polls of the
// other devices: between two writes, a device whose poll is due gets it.
TEST_F(FieldEngineTest, WritesToOneDeviceDoNotStarveThePollsOfAnother) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    m_pField->nExchangeMs = 5;
    std::atomic<bool> bStop{false};
    std::thread writer([&] {
        for (int i = 0; !bStop; ++i) {
            m_Writes.Write("F.C.B.H", std::to_string(i % 1000), EWriteSource::Script, {});
            if (i % 64 == 63)
                std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(300ms); // the queue is full
    const std::size_t nFrom = m_pField->Requests().size();
    m_pField->Set("1", 4, 9, 77);
    const bool bSeen = Eventually([&] { return Shows("F.C.A.H1", "77", QUALITY_GOOD); });
    std::this_thread::sleep_for(500ms);
    bStop = true;
    writer.join();
    EXPECT_TRUE(bSeen);
    int nReadsOfA = 0, nWritesToB = 0;
    const auto requests = m_pField->Requests();
    for (std::size_t i = nFrom; i < requests.size(); ++i) {
        nReadsOfA += requests[i].strStation == "1" && !requests[i].bWrite;
        nWritesToB += requests[i].bWrite;
    }
    EXPECT_GE(nReadsOfA, 4); // A's four blocks at least once (every 100 ms when the machine keeps up)
    EXPECT_GE(nWritesToB, 10);
}

// An exception out of a driver (out of memory) does not end the runtime: the channel logs it, marks its
// devices Bad and starts its worker again.
TEST_F(FieldEngineTest, AChannelWorkerThatThrowsIsStartedAgain) {
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    m_Engine.Knobs().nReopenMs = 1500; // the line stays closed a while after the error
    m_pField->bThrowOnRead = true;
    ASSERT_TRUE(Eventually([&] {
        for (const CFrameEntry& entry : m_Frames.After(0))
            if (entry.strMessage.find("fake: out of memory") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_EQ(Read("F.C.A.H1").nQuality, QUALITY_BAD);
    EXPECT_EQ(Read("$.F.C.B.CommStatus").strValue, "0");
    m_pField->Set("1", 4, 9, 88);
    EXPECT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "88", QUALITY_GOOD); }));
    EXPECT_TRUE(m_Writes.WriteAndWait("F.C.B.H", "3", EWriteSource::WebService).Ok());
}

// A field tag not yet read has no value that looks real: not Good, and no history before its first
// value. Internal variables keep their project value, Good.
TEST_F(FieldEngineTest, AFieldTagNotYetReadIsNotGoodAndHasNoHistory) {
    CHistoryRole history(&m_Tags);
    ASSERT_TRUE(history.Start());
    EXPECT_NE(Read("F.C.A.H1").nQuality, QUALITY_GOOD);
    EXPECT_TRUE(history.Store().Samples("F.C.A.H1").empty());
    EXPECT_EQ(Read("Var").nQuality, QUALITY_GOOD);
    EXPECT_EQ(history.Store().Samples("Var").size(), 1u);
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->silent.insert("2");
    }
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    ASSERT_TRUE(Eventually([&] { return Shows("$.F.C.B.CommStatus", "0", QUALITY_GOOD); }));
    const auto samples = history.Store().Samples("F.C.A.H1");
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().strValue, "1234");
    EXPECT_EQ(samples.front().strQuality, "Good");
    EXPECT_NE(Read("F.C.B.H").nQuality, QUALITY_GOOD);
    EXPECT_TRUE(history.Store().Samples("F.C.B.H").empty()); // never read: Bad, and no value recorded
    history.Stop();
}

// Two writers of one internal variable: its BACnet object (the store's observer) ends at the value the
// store ends at.
TEST_F(FieldEngineTest, WritersOfOneVariablePublishInStoreOrder) {
    std::mutex lock;
    std::string strPublished;
    m_Tags.SetWriteObserver([&](const CRuntimeTag& tag) {
        if (tag.strItemName != "Var")
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(std::hash<std::string>()(tag.strValue) % 200));
        std::lock_guard guard(lock);
        strPublished = tag.strValue;
    });
    for (int round = 0; round < 20; ++round) {
        std::thread a([&] {
            for (int i = 0; i < 20; ++i)
                m_Writes.Write("Var", std::to_string(i), EWriteSource::WebService, {});
        });
        std::thread b([&] {
            for (int i = 0; i < 20; ++i)
                m_Writes.Write("Var", std::to_string(100 + i), EWriteSource::Script, {});
        });
        a.join();
        b.join();
        std::lock_guard guard(lock);
        ASSERT_EQ(strPublished, Read("Var").strValue) << "round " << round;
    }
    m_Tags.SetWriteObserver(nullptr);
}

// No gap in a take-over: every field write while projects are taken over is sent by the old engine, by
// the new one, or refused at once; none is stored as written without reaching the field.
TEST_F(FieldEngineTest, NoFieldWriteIsLostWhileProjectsAreTakenOver) {
    std::unique_ptr<CRuntimeApp> pApp;
    ASSERT_NO_FATAL_FAILURE(StartApp(m_Folder.filePath(QStringLiteral("field.omx")), pApp));
    CRuntimeApp& app = *pApp;
    CRuntimeContext& context = app.Context();
    QString strError;
    std::atomic<bool> bStop{false};
    std::atomic<int> nWritten{0}, nAnswered{0};
    int nAsked = 0;
    std::thread writer([&] {
        for (; !bStop; ++nAsked) {
            context.writes.Write("F.C.B.H", std::to_string(nAsked % 1000), EWriteSource::Script,
                                 [&](const CWriteResult& result) {
                                     nWritten += result.Ok();
                                     ++nAnswered;
                                 });
            std::this_thread::sleep_for(100us);
        }
    });
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(app.TakeOver(kProject, strError)) << strError.toStdString();
    bStop = true;
    writer.join();
    ASSERT_TRUE(Eventually([&] { return nAnswered == nAsked; }));
    app.Stop();
    int nSent = 0;
    for (const CFakeRequest& request : m_pField->Requests())
        nSent += request.bWrite && request.strStation == "2";
    EXPECT_EQ(nWritten.load(), nSent) << "of " << nAsked;
    EXPECT_GT(nSent, 0);
}

// The same through the web server the studio calls: while one Write of 20 items waits for a silent
// device that is not yet known offline, a Read of the project's other tags is answered at once.
TEST_F(FieldEngineTest, AReadThroughTheServerIsAnsweredBesideAWriteWaitingForASilentDevice) {
    // Polled once at the start only: B is not known offline when the Write comes.
    QString strProject = QString::fromUtf8(kProject);
    strProject.replace(QStringLiteral("PollingTime=\"100\""), QStringLiteral("PollingTime=\"600000\""));
    QFile file(m_Folder.filePath(QStringLiteral("slow.omx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(strProject.toUtf8());
    file.close();
    std::unique_ptr<CRuntimeApp> pApp;
    ASSERT_NO_FATAL_FAILURE(StartApp(file.fileName(), pApp));
    CRuntimeApp& app = *pApp;
    CRuntimeContext& context = app.Context();
    const std::string strEndpoint = "http://127.0.0.1:" + std::to_string(app.WebPort()) + "/soap";
    const auto Shown = [&](const std::string& strItem, const std::string& strValue) {
        CTagReading reading;
        return context.tags.Read(strItem, reading) && reading.strValue == strValue &&
               reading.nQuality == QUALITY_GOOD;
    };
    ASSERT_TRUE(Eventually([&] { return Shown("F.C.B.H", "7") && Shown("F.C.A.H1", "1234"); }));
    m_pField->nSilentMs = 3000;
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->silent.insert("2");
    }
    ASSERT_TRUE(Shown("$.F.C.B.CommStatus", "1")); // not known offline yet

    std::atomic<bool> bWriting{true};
    int nWriteResult = -1;
    std::size_t nReplied = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        const auto pProxy = ombrelux::webservice::MakeProxy(strEndpoint, {});
        std::vector<std::string> names(20, "F.C.B.H");
        std::vector<std::string> values;
        std::vector<ItemValue> items(20);
        WriteRequestItemList list;
        for (int i = 0; i < 20; ++i)
            values.push_back(std::to_string(i));
        for (int i = 0; i < 20; ++i) {
            items[i].ItemName = &names[i];
            items[i].Value = values[i].data();
            list.Items.push_back(&items[i]);
        }
        ::Write request;
        request.ItemList = &list;
        WriteResponse response;
        nWriteResult = pProxy->CallWrite(nullptr, nullptr, &request, &response);
        nReplied = response.RItemList ? response.RItemList->Items.size() : 0;
        bWriting = false;
    });
    std::this_thread::sleep_for(300ms);
    std::vector<ombrelux::webservice::ItemReading> readings;
    const auto readStart = std::chrono::steady_clock::now();
    EXPECT_EQ(ombrelux::webservice::ReadItems(strEndpoint, {"F.C.A.H1", "Var"}, readings), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - readStart, 1s);
    EXPECT_TRUE(bWriting.load()); // the Write was still waiting for the field
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].value, std::optional<std::string>("1234"));
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "one wait, below the studio's receive time-out";
    EXPECT_EQ(nWriteResult, 0);
    EXPECT_EQ(nReplied, 20u);
    app.Stop();
}

// A web-service Write hands all its items to their channels at once and waits once: 20 items to a
// silent device end in about one time-out, not one per item, while Reads of other tags go on.
TEST_F(FieldEngineTest, AWebServiceWriteOfManyItemsWaitsOnceAndReadsGoOn) {
    CRuntimeOptions options;
    options.bBacnet = false;
    CRuntimeContext context{m_Doc, m_Tags, m_Frames, m_Writes, options, [] {}};
    CRuntimeProgramRole program(context);
    ombrelux::webservice::XmlDaHandlers handlers;
    CCommandTable commands;
    program.AddHandlers(handlers, commands);
    // Polled once at the start only: B is not known offline when the Write comes.
    static_cast<CDriver*>(m_Doc.m_Drivers.at(0))->m_nPollingTime = 600000;
    Start();
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.B.H", "7", QUALITY_GOOD); }));
    ASSERT_TRUE(Eventually([&] { return Shows("F.C.A.H1", "1234", QUALITY_GOOD); }));
    m_pField->nSilentMs = 1500;
    {
        std::lock_guard guard(m_pField->lock);
        m_pField->silent.insert("2");
    }
    struct soap* pWriteSoap = soap_new();
    ::Write request;
    request.soap_default(pWriteSoap);
    request.ItemList = soap_new_WriteRequestItemList(pWriteSoap);
    for (int i = 0; i < 20; ++i) {
        ItemValue* pItem = soap_new_ItemValue(pWriteSoap);
        pItem->ItemName = soap_new_std__string(pWriteSoap);
        *pItem->ItemName = "F.C.B.H";
        pItem->Value = soap_strdup(pWriteSoap, std::to_string(i).c_str());
        request.ItemList->Items.push_back(pItem);
    }
    WriteResponse response;
    response.soap_default(pWriteSoap);
    ASSERT_TRUE(Shows("$.F.C.B.CommStatus", "1", QUALITY_GOOD)); // not known offline yet
    std::atomic<bool> bWriting{true};
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        handlers.onWrite(pWriteSoap, request, response);
        bWriting = false;
    });
    std::this_thread::sleep_for(200ms);
    struct soap* pReadSoap = soap_new();
    ::Read readRequest;
    readRequest.soap_default(pReadSoap);
    readRequest.ItemList = soap_new_ReadRequestItemList(pReadSoap);
    ReadRequestItem* pReadItem = soap_new_ReadRequestItem(pReadSoap);
    pReadItem->ItemName = soap_new_std__string(pReadSoap);
    *pReadItem->ItemName = "F.C.A.H1";
    readRequest.ItemList->Items.push_back(pReadItem);
    ReadResponse readResponse;
    readResponse.soap_default(pReadSoap);
    const auto readStart = std::chrono::steady_clock::now();
    EXPECT_EQ(handlers.onRead(pReadSoap, readRequest, readResponse), SOAP_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - readStart, 1s);
    EXPECT_TRUE(bWriting.load()); // the Write was still waiting for the field
    writer.join();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 8s) << "one wait for the whole call, below the studio's 10 s";
    ASSERT_NE(response.RItemList, nullptr);
    ASSERT_EQ(response.RItemList->Items.size(), 20u);
    ASSERT_NE(response.RItemList->Items[0]->ResultID, nullptr);
    EXPECT_EQ(*response.RItemList->Items[0]->ResultID, kWriteTimedOut)
        << (response.RItemList->Items[0]->DiagnosticInfo ? *response.RItemList->Items[0]->DiagnosticInfo : "");
    for (int i = 1; i < 20; ++i) {
        ASSERT_NE(response.RItemList->Items[i]->ResultID, nullptr) << i;
        EXPECT_EQ(*response.RItemList->Items[i]->ResultID, kWriteFailed) << i;
        EXPECT_EQ(*response.RItemList->Items[i]->DiagnosticInfo, "device offline") << i;
    }
    soap_destroy(pWriteSoap);
    soap_end(pWriteSoap);
    soap_free(pWriteSoap);
    soap_destroy(pReadSoap);
    soap_end(pReadSoap);
    soap_free(pReadSoap);
}

} // namespace
