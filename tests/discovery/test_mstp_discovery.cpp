// Scan Tags on an MS/TP device, through the scanner and the scripted MS/TP client library in the
// program folder's Plugin/: what becomes of I-Am addresses, object lists, quoted names and counts, and
// a scan restarted or stopped half way.
#include "discovery_support.h"
#include "program_folder.h"

#include <QFile>

#include <cstdlib>

namespace {

const char kFixture[] = R"(device 12 05 480 Boiler room controller
object 12 analog-input 1 "Room.1" "Supply.Temp sensor"
object 12 binary-output 2 "Pump" "Main pump"
object 12 multi-state-value 3 "Mode" "Operating mode"
object 12 trend-log 1 "Log" "not a tag"
object 12 analog-input 4 "Mode" "Same name as the mode"
device 13 - 480 Device without address
object 13 analog-input 1 "X" "Y"
device 14 0a0b 480 Two-octet address
count 14 0
device 0 07 480 Device zero
object 0 analog-value 9 "Zero" "Found through a station id that is no number"
device 15 06 480 Claims a huge list
object 15 analog-input 1 "Only" "One object"
count 15 4000000000
device 16 08 480 Many objects
)";

// Device 16: forty objects, for scans stopped half way.
QByteArray FixtureText() {
    QByteArray text(kFixture);
    for (int i = 0; i < 40; ++i)
        text += QByteArray("object 16 analog-value ") + QByteArray::number(i) + " \"V" +
                QByteArray::number(i) + "\" \"d\"\n";
    return text;
}

class MstpDiscoveryTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        const QString strPath = WriteFile("bus.fixture", FixtureText());
        setenv("MARROWIND_FIXTURE", strPath.toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        DiscoveryTest::TearDown();
        unsetenv("MARROWIND_FIXTURE");
    }
    QStringList Tags() const {
        QStringList tags;
        for (const CTag* pTag : m_pDevice->m_Tags)
            tags << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(pTag->m_strName)
                        .arg(pTag->m_nRegisterID)
                        .arg(pTag->m_strAddress)
                        .arg(pTag->m_nDataType)
                        .arg(pTag->m_strDescription);
        return tags;
    }
};

TEST_F(MstpDiscoveryTest, ObjectsOfTheDeviceBecomeNamedTags) {
    MakeProject(SCANNER_KIND_MSTP, "12");
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()));
    ASSERT_TRUE(WaitForScan()) << TakeLogTexts().join('\n').toStdString();
    // The worker logs the end of the search just after it hands the last answer over.
    QStringList log;
    ASSERT_TRUE(PumpUntil(
        [&] {
            log += TakeLogTexts();
            return log.contains(QStringLiteral("Finish to search BACnet objects!"));
        },
        5000));

    // Quotes gone, dots made underscores, the trend log left out, a repeated name made unique.
    EXPECT_EQ(Tags(), (QStringList{"Room_1|0|1|6|Supply_Temp sensor", "Mode|0|4|6|Same name as the mode",
                                   "Pump|4|2|1|Main pump", "Mode1|8|3|4|Operating mode"}));
    ASSERT_EQ(m_Shown.size(), 1u);
    EXPECT_EQ(m_Shown[0].nPluginType, PLUGIN_SERIAL);
    EXPECT_EQ(m_Shown[0].pDevice, m_pDevice);
    const CScanProgress& progress = m_pScanner->Progress();
    EXPECT_EQ(progress.nDevicesFound, 1);
    EXPECT_EQ(progress.nObjectsTotal, 5u);
    EXPECT_EQ(progress.nObjectsRead, 5u);
    EXPECT_EQ(progress.nNamesTotal, 8u);
    EXPECT_TRUE(progress.bListRead);

    for (const char* line :
         {"Searching BACnet MS/TP devices", "MaxApdu:480", "MacAddress:5", "Boiler room controller",
          "BACnet MS/TP 'Device:12' is found", "Succeed to read 'object-list' property",
          "Succeed to read required properties", "Finish to search BACnet objects!"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
    // The MS/TP library's wrappers log nothing of their own.
    EXPECT_FALSE(log.contains(QStringLiteral("MSTP_WhoIs")));
}

TEST_F(MstpDiscoveryTest, ASecondIAmDoesNotReadTheListAgain) {
    MakeProject(SCANNER_KIND_MSTP, "12");
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()));
    // Another station asks the network too: the device answers its Who-Is as well.
    ASSERT_TRUE(m_pScanner->Sdk().WhoIs(12, 12));
    ASSERT_TRUE(WaitForScan()) << TakeLogTexts().join('\n').toStdString();
    PumpFor(500); // a second list read would run now
    EXPECT_EQ(m_Shown.size(), 1u);
    const CScanProgress& progress = m_pScanner->Progress();
    EXPECT_EQ(progress.nDevicesFound, 1);
    EXPECT_EQ(progress.nObjectsTotal, 5u);
    EXPECT_EQ(progress.nObjectsRead, 5u);
    EXPECT_EQ(m_pDevice->m_Tags.size(), 4);
    EXPECT_EQ(TakeLogTexts().count(QStringLiteral("BACnet MS/TP 'Device:12' is found")), 1);
}

TEST_F(MstpDiscoveryTest, NamesThatDoNotComeStillEndTheScan) {
    MakeProject(SCANNER_KIND_MSTP, "12");
    // Tags from before: one for an object the device lacks (its names never come), and one of
    // register id 9, which is no BACnet object type and is not asked for.
    AddTestTag(m_pDevice, "Gone", "99");
    CTag* pOther = AddTestTag(m_pDevice, "Other", "7");
    pOther->m_nRegisterID = 9;
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()));
    ASSERT_TRUE(PumpUntil([this] { return m_pScanner->Progress().bListRead; }))
        << TakeLogTexts().join('\n').toStdString();
    const CScanProgress& progress = m_pScanner->Progress();
    EXPECT_EQ(progress.nNamesTotal, 10u); // five tags of register 0-8, two reads each
    EXPECT_EQ(progress.nNamesRead, 10u);
    EXPECT_EQ(m_Shown.size(), 1u);
    // Five requests, and the one for the missing object asked once more.
    EXPECT_EQ(TakeLogTexts().count(QStringLiteral("Succeed to read required properties")), 6);
    EXPECT_EQ(pOther->m_strName, QStringLiteral("Other"));
}

TEST_F(MstpDiscoveryTest, AddressesCountsAndStationIds) {
    struct Case {
        const char* station;
        bool bShown; // the objects-read message comes
        int nTags;   // tags made
        const char* logLine;
    } cases[] = {
        // No MAC address: the I-Am is not taken, nothing happens.
        {"13", false, 0, nullptr},
        // A two-octet address is taken; a list of length 0 reads nothing and still ends the scan.
        {"14", true, 0, "MacAddress:10"},
        // A station id that is no number asks for device 0.
        {"abc", true, 1, "BACnet MS/TP 'Device:0' is found"},
    };
    for (const Case& c : cases) {
        m_Shown.clear();
        m_Doc.DeleteContents();
        MakeProject(SCANNER_KIND_MSTP, QString::fromLatin1(c.station));
        ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString())) << c.station;
        if (c.bShown) {
            EXPECT_TRUE(WaitForScan()) << c.station;
        } else {
            PumpFor(200);
        }
        EXPECT_EQ(!m_Shown.empty(), c.bShown) << c.station;
        EXPECT_EQ(m_pDevice->m_Tags.size(), c.nTags) << c.station;
        if (c.logLine) {
            EXPECT_TRUE(TakeLogTexts().contains(QString::fromLatin1(c.logLine))) << c.station;
        }
        m_pScanner->Stop();
    }
}

TEST_F(MstpDiscoveryTest, AHugeObjectListIsCut) {
    MakeProject(SCANNER_KIND_MSTP, "15");
    m_pScanner->m_Pacing.before =
        std::chrono::milliseconds(300); // the log line before the reads flood the log
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()));
    ASSERT_TRUE(PumpUntil([this] { return m_pScanner->Progress().nObjectsTotal > 0; }));
    EXPECT_EQ(m_pScanner->Progress().nObjectsTotal, MAX_OBJECT_LIST_LENGTH);
    EXPECT_TRUE(TakeLogTexts().contains(QStringLiteral(
        "The object list of 'Device:15' has 4000000000 elements; only the first 16384 are read")));
    // 16384 reads: a generous time-out, as this runs under ThreadSanitizer on a busy machine too.
    ASSERT_TRUE(WaitForScan(120000));
    EXPECT_EQ(m_pDevice->m_Tags.size(), 1);
}

TEST_F(MstpDiscoveryTest, BadStationIdOrMissingLibraryEndsTheScanAtOnce) {
    MakeProject(SCANNER_KIND_MSTP, "4194304");
    EXPECT_FALSE(m_pScanner->StartDiscovery(*m_pDevice, QString()));
    QStringList log = TakeLogTexts();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Station id '4194304' is not a BACnet device instance (0 to 4194303)")));
    EXPECT_EQ(log.last(), QStringLiteral("No found BACnet MS/TP devices"));
    EXPECT_FALSE(m_pScanner->IsScanning());

    m_pDevice->m_strStationID = QStringLiteral("12");
    m_pScanner->m_strLibraryFolder = m_Dir.path();
    EXPECT_FALSE(m_pScanner->StartDiscovery(*m_pDevice, QString()));
    log = TakeLogTexts();
    EXPECT_TRUE(log.contains(m_Dir.path() + QStringLiteral("/Marrowind.so")));
    EXPECT_EQ(log.last(), QStringLiteral("No found BACnet MS/TP devices"));
    EXPECT_FALSE(m_pScanner->IsScanning());
}

TEST_F(MstpDiscoveryTest, RestartOrStopHalfWay) {
    MakeProject(SCANNER_KIND_MSTP, "16");
    m_pScanner->m_Pacing.perElement = std::chrono::milliseconds(10);

    // Scan Tags again while the list is being read: the old job stops, the new scan reads every object
    // once.
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()));
    ASSERT_TRUE(PumpUntil([this] { return m_pDevice->m_Tags.size() >= 5; }));
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()));
    ASSERT_TRUE(WaitForScan());
    EXPECT_EQ(m_pDevice->m_Tags.size(), 40);
    EXPECT_EQ(m_Shown.size(), 1u);

    // Stopped half way: what was read stays, nothing more comes.
    for (CTag* pTag : m_pDevice->m_Tags.TakeAll())
        delete pTag;
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()));
    ASSERT_TRUE(PumpUntil([this] { return m_pDevice->m_Tags.size() >= 5; }));
    m_pScanner->Stop();
    const qsizetype nKept = m_pDevice->m_Tags.size();
    PumpFor(100);
    EXPECT_EQ(m_pDevice->m_Tags.size(), nKept);
    EXPECT_LT(nKept, 40);
    EXPECT_FALSE(m_pScanner->IsScanning());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
