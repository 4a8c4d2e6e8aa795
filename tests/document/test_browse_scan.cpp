/*
 * Runs ScanTags against a gateway inside the test process and compares the device's tags with the
 * tree that the gateway served. BrowseServer looks up the requested branch in a map and turns its
 * items into a browse response, counting requests as it goes. The gateway's handler and the test
 * share that map under a lock, so a branch can be replaced between two scans. The fixture supplies
 * one driver, channel and device to receive the tags.
 */
#include "browse_scan.h"
#include "document_support.h"
#include "text_helpers.h"

#include "testkit/CannedResponder.h"
#include "testkit/StandInGateway.h"

#include <tessovane.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

namespace ws = ombrelux::webservice;
using ws::testkit::StandInGateway;

// An element of a browse answer. The handler sends HasChildren as the opposite of isItem, so an
// element is either a value or a branch, not both.
struct Item {
    std::string name;
    bool isItem;
    std::vector<std::pair<std::string, std::string>> properties;
};

// A server whose branches answer with the listed elements; a branch it does not know is a fault.
class BrowseServer {
public:
    // The handler captures this, so the server has to stay at its address while the gateway lives;
    // the mutex member already rules out copying and moving.
    explicit BrowseServer(std::map<std::string, std::vector<Item>> tree) : m_Tree(std::move(tree)) {
        ws::XmlDaHandlers handlers;
        handlers.onBrowse = [this](struct soap* soap, const Browse& request, BrowseResponse& response) {
            // A request without an item name is looked up as the empty string, the key under which
            // the tests list the top of the tree.
            const std::string branch = request.ItemName ? *request.ItemName : std::string();
            // Counted before the look-up, so a request that ends in a fault counts too. It happens
            // outside the lock, which is why the counter is atomic.
            ++m_nRequests;
            std::lock_guard<std::mutex> guard(m_Lock);
            const auto it = m_Tree.find(branch);
            if (it == m_Tree.end())
                return soap_sender_fault(soap, "unknown branch", nullptr);
            for (const Item& item : it->second) {
                // The soap context owns what soap_new_ allocates, so nothing here is deleted by
                // hand.
                auto* pElement = soap_new_BrowseElement(soap);
                pElement->ItemName = StandInGateway::NewString(soap, item.name);
                pElement->IsItem = item.isItem;
                pElement->HasChildren = !item.isItem;
                for (const auto& [name, value] : item.properties) {
                    auto* pProperty = soap_new_ItemProperty(soap);
                    pProperty->Name = StandInGateway::NewString(soap, name);
                    // The value goes in as a literal, so test data is written already escaped:
                    // "Hall &lt;1&gt;" in the tree reaches the tag as "Hall <1>".
                    pProperty->Value = StandInGateway::NewLiteral(soap, value);
                    pElement->Properties.push_back(pProperty);
                }
                response.Elements.push_back(pElement);
            }
            return SOAP_OK;
        };
        m_pGateway = std::make_unique<StandInGateway>(std::move(handlers));
    }
    void Set(const std::string& branch, std::vector<Item> items) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Tree[branch] = std::move(items);
    }
    QString Endpoint() const { return QString::fromStdString(m_pGateway->Endpoint()); }
    bool Started() const { return m_pGateway->Started(); }
    int Requests() const { return m_nRequests; }

private:
    std::mutex m_Lock;
    std::map<std::string, std::vector<Item>> m_Tree;
    std::atomic<int> m_nRequests{0};
    // Declared last and so destroyed first: the gateway is gone before the map and the mutex that
    // its handler uses.
    std::unique_ptr<StandInGateway> m_pGateway;
};

Item Leaf(const std::string& name, const std::string& type, const std::string& rights,
          const std::string& description = {}) {
    // Without a description the property is left out altogether instead of being sent empty.
    Item item{name, true, {{"dataType", type}, {"accessRights", rights}}};
    if (!description.empty())
        item.properties.push_back({"description", description});
    return item;
}

Item Branch(const std::string& name) {
    return Item{name, false, {}};
}

class BrowseScanTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        m_pDriver = AddTestDriver(m_Doc, "OPC", PLUGIN_NETWORK, "OPC XML-DA Client");
        // Comes after AddTestDriver has set the plug-in name, since the call is given nothing else
        // to find the description by.
        m_pDriver->LoadPluginDescription();
        m_pDevice = AddTestDevice(AddNetWorkChannel(m_pDriver, "C", "127.0.0.1"), "D");
    }
    CDoc m_Doc;
    CDriver* m_pDriver = nullptr;
    CDevice* m_pDevice = nullptr;
};

TEST_F(BrowseScanTest, ItemTreeBecomesTags) {
    BrowseServer server({
        {"", {Branch("Plant"), Leaf("Top", "xsd:float", "readable")}},
        {"Plant", {Branch("Plant.Line1"), Leaf("Plant.Flag", "xsd:boolean", "readWritable")}},
        {"Plant.Line1",
         {Leaf("Plant.Line1.Temp", "xsd:int", "readable", "Hall &lt;1&gt;"),
          Leaf("Plant.Line1.Switch", "xsd:boolean", "readable"),
          Leaf("Plant.Line1.Any", "xsd:dateTime", "readWritable"),
          Item{"Plant.Line1.Live",
               true,
               {{"dataType", "xsd:double"}, {"value", "2.5"}, {"quality", "good"}}}}},
    });
    ASSERT_TRUE(server.Started());
    ScanTags(*m_pDevice, server.Endpoint(), QString());
    // One request for each branch: the top, Plant and Plant.Line1. Leaves are not browsed.
    EXPECT_EQ(server.Requests(), 3);

    // Dots of the item name become asterisks in the tag name, while the address keeps the item
    // name. A boolean gives BI, or BO if writable; the other types give AI or AO. Live states no
    // access rights and counts as read-only, and xsd:dateTime ends up as DATA_TYPE_WORD.
    struct {
        const char* name;
        const char* address;
        int dataType, digital, writable, bacnetType;
    } const expected[] = {
        {"Top", "Top", DATA_TYPE_FLOAT, 0, 0, BACNET_AI},
        {"Plant*Flag", "Plant.Flag", DATA_TYPE_BOOLEAN, 1, 1, BACNET_BO},
        {"Plant*Line1*Temp", "Plant.Line1.Temp", DATA_TYPE_LONG, 0, 0, BACNET_AI},
        {"Plant*Line1*Switch", "Plant.Line1.Switch", DATA_TYPE_BOOLEAN, 1, 0, BACNET_BI},
        {"Plant*Line1*Any", "Plant.Line1.Any", DATA_TYPE_WORD, 0, 1, BACNET_AO},
        {"Plant*Line1*Live", "Plant.Line1.Live", DATA_TYPE_DOUBLE, 0, 0, BACNET_AI},
    };
    ASSERT_EQ(m_pDevice->m_Tags.size(), std::ssize(expected));
    EXPECT_EQ(g_nTagCount, 6);
    const CRegisterDef* pRegister = m_pDriver->FindRegisterByID(0);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const CTag* pTag = m_pDevice->FindTagByName(QString::fromLatin1(e.name));
        ASSERT_NE(pTag, nullptr);
        EXPECT_EQ(pTag->m_strAddress, QString::fromLatin1(e.address));
        EXPECT_EQ(pTag->m_nDataType, e.dataType);
        EXPECT_EQ(pTag->m_bDigital, e.digital);
        EXPECT_EQ(pTag->m_bWritable, e.writable);
        EXPECT_EQ(pTag->m_nBacnetType, e.bacnetType);
        EXPECT_EQ(pTag->m_nRegisterID, 0);
        // The register name is compared only if the driver has a register with ID 0; the tag's own
        // register ID is checked either way.
        if (pRegister) {
            EXPECT_EQ(pTag->m_strRegisterName, pRegister->m_strRegName);
        }
        EXPECT_TRUE(pTag->IsRegistered());
    }
    EXPECT_EQ(m_pDevice->FindTagByName("Plant*Line1*Temp")->m_strDescription, QStringLiteral("Hall <1>"));
    EXPECT_EQ(m_pDevice->FindTagByName("Plant*Line1*Live")->GetRawValue(), QStringLiteral("2.5"));

    // A second scan updates the same tags; a type that changed moves to a slot of the new type.
    CTag* pFlag = m_pDevice->FindTagByName("Plant*Flag");
    // Flag loses its write right, so it has to move from BO to BI.
    server.Set("Plant", {Branch("Plant.Line1"), Leaf("Plant.Flag", "xsd:boolean", "readable")});
    ScanTags(*m_pDevice, server.Endpoint(), QString());
    EXPECT_EQ(m_pDevice->m_Tags.size(), 6);
    EXPECT_EQ(g_nTagCount, 6);
    // The same object is updated, not replaced, so pointers held elsewhere stay valid across a
    // scan. Its old BO slot is free again, and BI now holds Switch and Flag.
    EXPECT_EQ(m_pDevice->FindTagByName("Plant*Flag"), pFlag);
    EXPECT_EQ(pFlag->m_nBacnetType, BACNET_BI);
    EXPECT_EQ(CDoc::CountInstances(BACNET_BO), 0);
    EXPECT_EQ(CDoc::CountInstances(BACNET_BI), 2);
    EXPECT_EQ(IP_GetTagHandle(BACNET_BI, pFlag->m_nBacnetAddr), reinterpret_cast<TagHandle>(pFlag));

    // Starting below the top takes only that branch.
    CDevice* pOther = AddTestDevice(static_cast<CChannel*>(m_pDevice->m_pParent), "E");
    ScanTags(*pOther, server.Endpoint(), QStringLiteral("Plant.Line1"));
    // Temp, Switch, Any and Live; Top and Flag lie outside the start branch.
    EXPECT_EQ(pOther->m_Tags.size(), 4);
}

TEST_F(BrowseScanTest, BoundsOnWidthAndDepth) {
    std::vector<Item> wide;
    for (int i = 0; i < 6000; ++i)
        wide.push_back(Item{"W" + std::to_string(i), true, {}});
    // A branch that contains itself: the scan stops at its depth bound.
    BrowseServer server({{"", {Branch("Loop"), Branch("Wide")}}, {"Loop", {Branch("Loop")}}, {"Wide", wide}});
    ASSERT_TRUE(server.Started());
    ScanTags(*m_pDevice, server.Endpoint(), QString());
    // One request for the top, BROWSE_MAX_DEPTH for Loop inside itself, and one for Wide, which is
    // still scanned after Loop was cut off.
    EXPECT_EQ(server.Requests(), 1 + BROWSE_MAX_DEPTH + 1);
    // Of the 6000 items the first 5000 are taken in the order served, W0 to W4999.
    EXPECT_EQ(m_pDevice->m_Tags.size(), 5000);
    EXPECT_NE(m_pDevice->FindTagByName("W4999"), nullptr);
    EXPECT_EQ(m_pDevice->FindTagByName("W5000"), nullptr);
    // The AI table is full after this scan, yet the device keeps all 5000 tags: running out of
    // instances does not remove a tag.
    EXPECT_EQ(CDoc::CountInstances(BACNET_AI), BACNET_INSTANCE_COUNT);
}

TEST_F(BrowseScanTest, FailingServersLeaveTheDeviceAlone) {
    // A branch that fails is skipped; the rest is still scanned.
    BrowseServer server({{"", {Branch("Broken"), Leaf("Ok", "xsd:float", "readable")}}});
    ASSERT_TRUE(server.Started());
    ScanTags(*m_pDevice, server.Endpoint(), QString());
    ASSERT_EQ(m_pDevice->m_Tags.size(), 1);
    EXPECT_EQ(m_pDevice->m_Tags.at(0)->m_strName, QStringLiteral("Ok"));

    CDevice* pEmpty = AddTestDevice(static_cast<CChannel*>(m_pDevice->m_pParent), "E");
    // Three ways to get no answer: nobody listens, the server stays silent, or it closes the
    // connection.
    ScanTags(*pEmpty, QString::fromStdString(ws::testkit::UnusedEndpoint()), QString());
    ws::testkit::CannedResponder silent("", ws::testkit::CannedResponder::Behaviour::NeverAnswer);
    ASSERT_TRUE(silent.Started());
    ws::CallOptions quick;
    // Short limits, because the silent server would otherwise hold the test for as long as the
    // default timeouts last.
    quick.connectTimeout = quick.sendTimeout = quick.receiveTimeout = std::chrono::milliseconds(300);
    ScanTags(*pEmpty, QString::fromStdString(silent.Endpoint()), QString(), quick);
    ws::testkit::CannedResponder closing("", ws::testkit::CannedResponder::Behaviour::Close);
    ScanTags(*pEmpty, QString::fromStdString(closing.Endpoint()), QString(), quick);
    EXPECT_TRUE(pEmpty->m_Tags.isEmpty());
    // The one tag is Ok from the first scan; the failed scans neither counted nor logged anything.
    EXPECT_EQ(g_nTagCount, 1);
    EXPECT_TRUE(TakeLogTexts().isEmpty());
}

} // namespace
