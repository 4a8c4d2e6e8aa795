// The OPC XML-DA client driver in the field engine against two servers on loopback: a second
// OmbreluxRunTime serving a project of its own (its internal variables are the items), and stand-ins of
// the web-service test kit for what that runtime never does (qualities other than Good, item errors, a
// fault, a server that never answers). Values and qualities read in one Read per device and poll, writes
// with the server's refusals, the server killed and started again.
#include "driver_test_support.h"
#include "opc_driver.h"

#include "XmlDaCalls.h"
#include "soapH.h"
#include "testkit/CannedResponder.h"
#include "testkit/StandInGateway.h"

#include "../discovery/child_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace ws = ombrelux::webservice;
using ws::testkit::CannedResponder;
using ws::testkit::StandInGateway;

// The peer runtime's project: four internal variables, the items the driver reads.
const char kPeerProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Peer" Port="47808" DeviceID="7" WhichPort="2">
  <Vars>
    <Tag ID="1" ItemID="Energy" RegisterID="0" DataType="7" BacnetType="2" BacnetAddr="1" />
    <Tag ID="2" ItemID="Occupied" RegisterID="0" DataType="1" BacnetType="5" BacnetAddr="1" />
    <Tag ID="3" ItemID="Season" RegisterID="0" DataType="2" BacnetType="19" BacnetAddr="1" />
    <Tag ID="4" ItemID="Label" RegisterID="0" DataType="8" BacnetType="2" BacnetAddr="2" />
  </Vars>
</Ombre>
)";

// The driver's project: one device whose tags name items by their addresses; "Nothing" is no item.
std::string Project(const std::string& strAddress, int nPort, int nTimeoutMs = 500) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Opc" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="O" PluginName="OPC XML-DA Client" PluginType="1" PollingTime="200"><Channels>
    <Channel ID="2" Name="Server" IP=")" +
           strAddress + "\" Port=\"" + std::to_string(nPort) + "\" TimeOut=\"" + std::to_string(nTimeoutMs) +
           R"("><Devices>
      <Device StationID="" IntervalDelay="0" WriteDelay="0" ID="3" Name="Plant"><Tags>
        <Tag ID="10" ItemID="Energy" RegisterID="0" Address="Energy" DataType="7" BacnetType="2" BacnetAddr="1" />
        <Tag ID="11" ItemID="Occupied" RegisterID="0" Address="Occupied" DataType="1" BacnetType="5" BacnetAddr="1" />
        <Tag ID="12" ItemID="Season" RegisterID="0" Address="Season" DataType="2" BacnetType="19" BacnetAddr="1" />
        <Tag ID="13" ItemID="Label" RegisterID="0" Address="Label" DataType="8" BacnetType="2" BacnetAddr="2" />
        <Tag ID="14" ItemID="Nothing" RegisterID="0" Address="Nothing" DataType="6" BacnetType="2" BacnetAddr="3" />
      </Tags></Device>
    </Devices></Channel>
  </Channels></Driver>
  <Vars><Tag ID="20" ItemID="$.O.Server.Plant.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="1" /></Vars>
</Ombre>
)";
}

class OpcTest : public CDriverTest {
protected:
    void SetUp() override {
        CDriverTest::SetUp();
        RegisterOpcDriver();
    }

    // A second runtime serving the peer project on the port (0: any free one); its port.
    int StartPeer(ChildProcess& peer, int nPort = 0) {
        const QString strProject = m_Folder.filePath(QStringLiteral("peer.omx"));
        QFile file(strProject);
        if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write(kPeerProject) < 0))
            return 0;
        file.close();
        if (!peer.Start(QStringLiteral(OMBRELUX_RUNTIME),
                        {QStringLiteral("--port"), QString::number(nPort), QStringLiteral("--no-bacnet"), strProject}))
            return 0;
        const QByteArray output = peer.ReadUntil("serving on port ", 10000);
        const int nAt = output.indexOf("serving on port ");
        return nAt < 0 ? 0 : output.mid(nAt + 16).split('\n').front().toInt();
    }

    void Run(const std::string& strProject) {
        LoadProject(strProject, "opc.omx");
        StartEngine(CSerialPortMap{}, 400);
    }

    void ExpectValues(const std::vector<std::tuple<const char*, const char*, int>>& values) {
        for (const auto& [pszItem, pszValue, nQuality] : values)
            EXPECT_TRUE(Eventually([&] { return Shows(pszItem, pszValue, nQuality); }))
                << pszItem << " = " << Read(pszItem).strValue << " (" << Read(pszItem).nQuality << ")\n"
                << Log();
    }
};

std::string PeerValue(int nPort, const std::string& strItem) {
    std::vector<ws::ItemReading> readings;
    if (ws::ReadItems("http://127.0.0.1:" + std::to_string(nPort) + "/soap", {strItem}, readings) != 0 ||
        readings.size() != 1 || !readings[0].value)
        return "?";
    return *readings[0].value;
}

bool SetPeer(int nPort, const std::string& strItem, const std::string& strValue) {
    std::vector<ws::WrittenItem> replied;
    return ws::WriteItem("http://127.0.0.1:" + std::to_string(nPort) + "/soap", strItem, strValue, replied) == 0 &&
           replied.size() == 1 && replied[0].resultId.empty();
}

TEST_F(OpcTest, RuntimePeerReadInOneRequestWrittenAndLostAndBack) {
    auto peer = std::make_unique<ChildProcess>();
    const int nPort = StartPeer(*peer);
    ASSERT_GT(nPort, 0);
    ASSERT_TRUE(SetPeer(nPort, "Energy", "1234.5678") && SetPeer(nPort, "Occupied", "1") &&
                SetPeer(nPort, "Season", "3") && SetPeer(nPort, "Label", "Hall <A> & B"));
    // The channel names the host; its Port gives the endpoint's port.
    Run(Project("127.0.0.1", nPort));
    ExpectValues({{"O.Server.Plant.Energy", "1234.5678", QUALITY_GOOD},
                  {"O.Server.Plant.Occupied", "1", QUALITY_GOOD},
                  {"O.Server.Plant.Season", "3", QUALITY_GOOD},
                  {"O.Server.Plant.Label", "Hall <A> & B", QUALITY_GOOD},
                  {"$.O.Server.Plant.CommStatus", "1", QUALITY_GOOD}});
    // The item the server does not know is Bad alone.
    EXPECT_EQ(Read("O.Server.Plant.Nothing").nQuality, QUALITY_BAD);
    EXPECT_TRUE(Logged("item 'Nothing': E_UNKNOWNITEMNAME")) << Log();
    ASSERT_EQ(m_pEngine->Channels().size(), 1u);
    EXPECT_EQ(m_pEngine->Channels()[0]->BlocksPerCycle(), 1u); // one Read per poll
    EXPECT_TRUE(Logged("O.Server.Plant Read 5 items"));

    // Writes reach the peer's items; its refusal comes back with its result code.
    for (const auto& [pszTag, pszValue, pszStored] :
         {std::tuple{"Energy", "-0.125", "-0.125"}, {"Season", "2", "2"}, {"Occupied", "0", "0"}, {"Label", "x&y", "x&y"}}) {
        const CWriteResult result = m_Writes.WriteAndWait(std::string("O.Server.Plant.") + pszTag, pszValue,
                                                          EWriteSource::WebService, 20s);
        EXPECT_TRUE(result.Ok()) << pszTag << ": " << result.strResultID << " " << result.strReason;
        EXPECT_EQ(PeerValue(nPort, pszTag), pszStored) << pszTag;
    }
    const CWriteResult refused =
        m_Writes.WriteAndWait("O.Server.Plant.Nothing", "1", EWriteSource::WebService, 20s);
    EXPECT_EQ(refused.strResultID, kWriteFailed);
    EXPECT_EQ(refused.strReason, "E_UNKNOWNITEMNAME");

    // The server goes away: offline, tags Bad with their last values; back on the same port: Good again.
    peer->Signal(SIGKILL);
    peer.reset();
    ASSERT_TRUE(Eventually([&] { return Shows("$.O.Server.Plant.CommStatus", "0"); })) << Log();
    EXPECT_TRUE(Shows("O.Server.Plant.Season", "2", QUALITY_BAD));
    EXPECT_TRUE(Logged("no connection")) << Log();
    ChildProcess again;
    ASSERT_EQ(StartPeer(again, nPort), nPort);
    ASSERT_TRUE(SetPeer(nPort, "Season", "4"));
    ExpectValues({{"O.Server.Plant.Season", "4", QUALITY_GOOD}, {"$.O.Server.Plant.CommStatus", "1", QUALITY_GOOD}});
}

TEST_F(OpcTest, QualitiesItemErrorsAndFaultsOfTheServersAnswer) {
    std::atomic<bool> bFault{false};
    ws::XmlDaHandlers handlers;
    handlers.onRead = [&](struct soap* soap, const ::Read& request, ReadResponse& response) {
        if (bFault)
            return soap_receiver_fault(soap, "server busy", nullptr);
        response.RItemList = soap_new_ReplyItemList(soap);
        for (const ReadRequestItem* item : request.ItemList->Items) {
            auto* value = soap_new_ItemValue(soap);
            value->ItemName = StandInGateway::NewString(soap, *item->ItemName);
            value->Quality = soap_new_OPCQuality(soap);
            value->Quality->QualityField = qualityBits__good;
            const std::string& strName = *item->ItemName;
            if (strName == "Energy") {
                value->Value = StandInGateway::NewLiteral(soap, "  2.5e3 ");
                value->Quality->QualityField = qualityBits__uncertainLastUsableValue;
            } else if (strName == "Occupied") {
                value->Value = StandInGateway::NewLiteral(soap, "true");
            } else if (strName == "Season") {
                value->Value = StandInGateway::NewLiteral(soap, "not a number");
            } else if (strName == "Label") {
                value->Value = StandInGateway::NewLiteral(soap, "");
            } else {
                value->ResultID = StandInGateway::NewString(soap, "E_UNKNOWNITEMPATH");
            }
            response.RItemList->Items.push_back(value);
        }
        return SOAP_OK;
    };
    handlers.onWrite = [&](struct soap* soap, const ::Write&, WriteResponse&) {
        return soap_receiver_fault(soap, "server busy", nullptr);
    };
    StandInGateway server(std::move(handlers));
    ASSERT_TRUE(server.Started());
    // The channel names the whole endpoint.
    Run(Project(server.Endpoint(), 0));
    ExpectValues({{"O.Server.Plant.Energy", "2500", qualityBits__uncertainLastUsableValue},
                  {"O.Server.Plant.Occupied", "1", QUALITY_GOOD},
                  {"O.Server.Plant.Label", "", QUALITY_GOOD},
                  {"$.O.Server.Plant.CommStatus", "1", QUALITY_GOOD}});
    EXPECT_EQ(Read("O.Server.Plant.Season").nQuality, QUALITY_BAD); // a number tag given no number
    EXPECT_EQ(Read("O.Server.Plant.Nothing").nQuality, QUALITY_BAD);
    // A fault is the server's refusal, logged with its reason: the values are Bad, the server answers.
    bFault = true;
    ASSERT_TRUE(Eventually([&] { return Read("O.Server.Plant.Occupied").nQuality == QUALITY_BAD; })) << Log();
    EXPECT_TRUE(Logged("O.Server.Plant Read 5 items: SOAP fault: server busy")) << Log();
    EXPECT_TRUE(Shows("$.O.Server.Plant.CommStatus", "1"));
    EXPECT_FALSE(Logged("no answer")) << Log();
    // A write the server answers with a fault is refused with its reason, not timed out.
    const CWriteResult refused = m_Writes.WriteAndWait("O.Server.Plant.Energy", "1", EWriteSource::WebService, 20s);
    EXPECT_EQ(refused.strResultID, kWriteFailed);
    EXPECT_EQ(refused.strReason, "SOAP fault: server busy");
    bFault = false;
    ExpectValues({{"O.Server.Plant.Occupied", "1", QUALITY_GOOD}, {"$.O.Server.Plant.CommStatus", "1", QUALITY_GOOD}});
}

// A reply may name its items in another order than asked, or not name them (then they are in the order
// asked): each value reaches its own tag either way.
TEST_F(OpcTest, ReplyOutOfOrderOrWithoutNamesReachesEachTag) {
    std::atomic<bool> bNamed{true};
    ws::XmlDaHandlers handlers;
    handlers.onRead = [&](struct soap* soap, const ::Read& request, ReadResponse& response) {
        response.RItemList = soap_new_ReplyItemList(soap);
        for (const ReadRequestItem* item : request.ItemList->Items) {
            auto* value = soap_new_ItemValue(soap);
            if (bNamed)
                value->ItemName = StandInGateway::NewString(soap, *item->ItemName);
            value->Quality = soap_new_OPCQuality(soap);
            value->Quality->QualityField = qualityBits__good;
            const std::string& strName = *item->ItemName;
            // Each mode its own values, so that a value seen is one of that mode's replies.
            const char* pszValue = strName == "Energy" ? (bNamed ? "11" : "12")
                                   : strName == "Season" ? (bNamed ? "33" : "34")
                                   : strName == "Occupied" ? "1" : (bNamed ? "L" : "M");
            value->Value = StandInGateway::NewLiteral(soap, pszValue);
            // Named: the reply turned around; unnamed: as asked.
            if (bNamed)
                response.RItemList->Items.insert(response.RItemList->Items.begin(), value);
            else
                response.RItemList->Items.push_back(value);
        }
        return SOAP_OK;
    };
    StandInGateway server(std::move(handlers));
    ASSERT_TRUE(server.Started());
    Run(Project(server.Endpoint(), 0));
    for (const bool bWithNames : {true, false}) {
        bNamed = bWithNames;
        ExpectValues({{"O.Server.Plant.Energy", bWithNames ? "11" : "12", QUALITY_GOOD},
                      {"O.Server.Plant.Occupied", "1", QUALITY_GOOD},
                      {"O.Server.Plant.Season", bWithNames ? "33" : "34", QUALITY_GOOD},
                      {"O.Server.Plant.Label", bWithNames ? "L" : "M", QUALITY_GOOD}});
    }
}

// A device of more items than one request may carry, by their count or by the bytes of their names, is
// read in requests that the server of this system takes (413 beyond): every tag gets its value.
TEST_F(OpcTest, ADeviceOfMoreItemsThanOneRequestTakesIsReadInRequestsThatFit) {
    ws::XmlDaHandlers handlers;
    // Each item's value is its number, the digits after its first letter.
    handlers.onRead = [](struct soap* soap, const ::Read& request, ReadResponse& response) {
        response.RItemList = soap_new_ReplyItemList(soap);
        OPCQuality* pGood = soap_new_OPCQuality(soap);
        pGood->QualityField = qualityBits__good;
        for (const ReadRequestItem* item : request.ItemList->Items) {
            auto* value = soap_new_ItemValue(soap);
            value->ItemName = item->ItemName;
            value->Quality = pGood;
            value->Value = StandInGateway::NewLiteral(soap, item->ItemName->substr(1, item->ItemName->find('_') - 1));
            response.RItemList->Items.push_back(value);
        }
        return SOAP_OK;
    };
    ws::XmlDaServer server(std::move(handlers));
    ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
    constexpr int kMany = 12000;          // more items than a request may carry elements
    constexpr int kLong = 3000;           // fewer, but their names more than a request's bytes
    const std::string padding(400, 'x');
    static_assert(kMany > static_cast<int>(ws::XmlDaServer::kMaxElements) &&
                  kLong < static_cast<int>(ws::XmlDaServer::kMaxElements));
    ASSERT_GT(kLong * padding.size(), ws::XmlDaServer::kMaxRequestBytes);
    std::string project = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Opc" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="O" PluginName="OPC XML-DA Client" PluginType="1" PollingTime="200"><Channels>
    <Channel ID="2" Name="Server" IP=")" + server.Endpoint() + R"(" Port="0" TimeOut="5000"><Devices>)";
    int nId = 10;
    for (const auto& [pszDevice, nTags, strEnd] : {std::tuple{"Many", kMany, std::string("_")}, {"Long", kLong, "_" + padding}}) {
        project += std::string(R"(<Device StationID="" IntervalDelay="0" WriteDelay="0" ID=")") + std::to_string(nId++) +
                   "\" Name=\"" + pszDevice + "\"><Tags>";
        for (int i = 0; i < nTags; ++i) {
            const std::string strAddress = pszDevice[0] + std::to_string(i) + strEnd;
            project += "<Tag ID=\"" + std::to_string(nId) + "\" ItemID=\"" + pszDevice[0] + std::to_string(i) +
                       "\" RegisterID=\"0\" Address=\"" + strAddress + "\" DataType=\"7\" BacnetType=\"2\" BacnetAddr=\"" +
                       std::to_string(nId) + "\" />\n";
            ++nId;
        }
        project += "</Tags></Device>";
    }
    project += "</Devices></Channel></Channels></Driver></Ombre>\n";
    Run(project);
    for (const std::string strTag : {"Many.M0", "Many.M9990", "Many.M11999", "Long.L0", "Long.L2999"})
        EXPECT_TRUE(Eventually([&] { return Shows("O.Server." + strTag, strTag.substr(strTag.find('.') + 2)); }))
            << strTag << " = " << Read("O.Server." + strTag).strValue << "\n" << Log().substr(0, 4000);
}

TEST_F(OpcTest, ServerThatNeverAnswersMakesTheDeviceOffline) {
    CannedResponder silent("", CannedResponder::Behaviour::NeverAnswer);
    ASSERT_TRUE(silent.Started());
    Run(Project("127.0.0.1:" + std::to_string(silent.Port()), 9)); // the text's port wins over the channel's
    ASSERT_TRUE(Eventually([&] { return Logged("O.Server.Plant Read 5 items: no answer in time"); })) << Log();
    EXPECT_TRUE(Shows("$.O.Server.Plant.CommStatus", "0"));
    EXPECT_EQ(Read("O.Server.Plant.Energy").nQuality, QUALITY_BAD);
    EXPECT_FALSE(silent.Requests().empty());
    // Known offline: refused at once, not sent to wait out the time-out.
    const CWriteResult result = m_Writes.WriteAndWait("O.Server.Plant.Energy", "1", EWriteSource::WebService, 20s);
    EXPECT_EQ(result.strResultID, kWriteFailed);
    EXPECT_EQ(result.strReason, "device offline");
}

TEST_F(OpcTest, AStopEndsACallInFlightWithinASecond) {
    CannedResponder silent("", CannedResponder::Behaviour::NeverAnswer);
    ASSERT_TRUE(silent.Started());
    Run(Project("127.0.0.1:" + std::to_string(silent.Port()), 0, 20000)); // 20 s for an answer
    ASSERT_TRUE(Eventually([&] { return !silent.Requests().empty(); })) << Log();
    const auto start = std::chrono::steady_clock::now();
    m_pEngine->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << Log();
    EXPECT_FALSE(Logged("no answer")) << Log(); // the stop says nothing of the server
}

TEST_F(OpcTest, AnEndpointTextThatIsNoUrlIsRefused) {
    Run(Project("http//bad endpoint", 80));
    EXPECT_TRUE(Eventually([&] { return Logged("O.Server: 'http//bad endpoint' is no server address"); })) << Log();
    EXPECT_FALSE(Logged("OPC XML-DA server http")) << Log();
    EXPECT_FALSE(Logged("line open")) << Log();
}

TEST(OpcEndpoint, ChannelAddressToEndpoint) {
    const struct {
        const char* pszAddress;
        int nPort;
        const char* pszEndpoint;
    } kCases[] = {
        {"127.0.0.1", 8080, "http://127.0.0.1:8080/soap"},
        {"127.0.0.1:81", 8080, "http://127.0.0.1:81/soap"},
        {"opc.plant.local", 80, "http://opc.plant.local:80/soap"},
        {"10.0.0.7", 0, "http://10.0.0.7/soap"},
        {"10.0.0.7/da", 90, "http://10.0.0.7:90/da"},
        {" http://10.0.0.7:8080/soap ", 80, "http://10.0.0.7:8080/soap"},
        {"https://opc.example/xmlda", 80, "https://opc.example/xmlda"},
        {"", 80, ""},
        {"http//bad endpoint", 80, ""},
        {"http//10.0.0.7/soap", 80, ""},
        {"[::1]:8080", 80, "http://[::1]:8080/soap"},
        {"opc plant", 80, ""},
        {"http:/10.0.0.7/soap", 80, ""},
        {"ftp://10.0.0.7/soap", 80, ""},
        {"http://", 80, ""},
        {"http:///soap", 80, ""},
        {"10.0.0.7:http", 80, ""},
        {"10.0.0.7:70000", 80, ""},
        {"http://10.0.0.7:8080/so ap", 80, ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ws::ChannelEndpoint(c.pszAddress, c.nPort), c.pszEndpoint) << c.pszAddress;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
