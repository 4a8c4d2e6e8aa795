// Scan Tags end to end on BACnet/IP: a Tessovane server with a known object set (the test host, a
// process of its own on 127.0.0.2), the scanner with the BACnet/IP client library on 127.0.0.1, and
// the devices and tags that result, compared with the server's set. The exchange is captured and must
// decode in tshark without errors. Everything runs in a network namespace of the test's own.
#include "child_process.h"
#include "discovery_objects.h"
#include "discovery_support.h"
#include "private_loopback.h"
#include "profile.h"
#include "text_helpers.h"

#include <QTemporaryDir>

#include <csignal>

namespace {

class IpDiscoveryTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        ASSERT_TRUE(m_Host.Start(QStringLiteral(DISCOVERY_TEST_HOST), {"1234", "47808"},
                                 {"TESSOVANE_INTERFACE=127.0.0.2"}));
        const QByteArray output = m_Host.ReadUntil("Succeed to Open", 10000);
        ASSERT_TRUE(output.contains("Succeed to Open")) << output.toStdString();
    }
    void TearDown() override {
        m_Host.Stop(5000);
        DiscoveryTest::TearDown();
    }

    ChildProcess m_Host;
};

int RegisterOf(int nType) {
    return nType <= 5 ? nType : nType == 13 ? 6 : nType == 14 ? 7 : 8;
}

TEST_F(IpDiscoveryTest, LocalAddressFollowsTheChannelsFifthField) {
    EXPECT_EQ(LocalIPv4Addresses(), (QStringList{"127.0.0.1", "127.0.0.2"}));
    EXPECT_EQ(DiscoveryLocalAddress(QStringLiteral("127.0.0.2")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(DiscoveryLocalAddress(QStringLiteral("127.0.0.10.1")), QStringLiteral("127.0.0.2"));
    // An index that matches no address: the setting, else no address.
    EXPECT_EQ(DiscoveryLocalAddress(QStringLiteral("127.0.0.10.2")), QString());
    WriteProfileString(QStringLiteral("Setting"), QStringLiteral("DiscoveryAddress"),
                       QStringLiteral("127.0.0.1"));
    EXPECT_EQ(DiscoveryLocalAddress(QStringLiteral("127.0.0.10.7")), QStringLiteral("127.0.0.1"));
}

TEST_F(IpDiscoveryTest, AnIAmIsTakenOnlyWithASixOctetAddress) {
    MakeProject(SCANNER_KIND_IP, QStringLiteral("77")); // no device 77 on the network
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QStringLiteral("127.0.0.1")));
    const uint8_t address[7] = {127, 0, 0, 9, 0xBA, 0xC0, 1};
    for (int nLength : {0, 4, 5, 7})
        m_pScanner->OnIAm(address, nLength, 77, 1476, "Device 77");
    PumpFor(100);
    EXPECT_EQ(m_pScanner->Progress().nDevicesFound, 0);
    EXPECT_FALSE(TakeLogTexts().contains(QStringLiteral("BACnet IP 'Device:77' is found")));
    m_pScanner->OnIAm(address, 6, 77, 1476, "Device 77");
    EXPECT_TRUE(PumpUntil([this] { return m_pScanner->Progress().nDevicesFound == 1; }));
    const QStringList log = TakeLogTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("127.0.0.9:47808")));
    EXPECT_TRUE(log.contains(QStringLiteral("BACnet IP 'Device:77' is found")));
    m_pScanner->Stop();
}

TEST_F(IpDiscoveryTest, ScanTagsFindsTheServersObjects) {
    // Capture the exchange on the loopback interface.
    QTemporaryDir captureDir;
    const QString strCapture = captureDir.filePath(QStringLiteral("scan.pcapng"));
    ChildProcess dumpcap;
    ASSERT_TRUE(dumpcap.Start(QStringLiteral("dumpcap"),
                              {"-q", "-i", "lo", "-f", "udp port 47808", "-w", strCapture}, {}, true));
    const QByteArray dumpcapOutput = dumpcap.ReadUntil("File:", 10000);

    MakeProject(SCANNER_KIND_IP, QStringLiteral("1234"));
    const QString strLocal =
        DiscoveryLocalAddress(static_cast<CNetWorkChannel*>(m_pDevice->m_pParent)->m_strIP);
    ASSERT_EQ(strLocal, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, strLocal));
    ASSERT_TRUE(WaitForScan(15000)) << TakeLogTexts().join('\n').toStdString();
    // On a slow machine the last names may come after the scan's end; they are applied all the same.
    PumpUntil([this] { return m_pScanner->NamesApplied() >= m_pScanner->Progress().nNamesTotal; }, 10000);
    // The worker logs the end of the search just after it hands the last answer over.
    QStringList log;
    PumpUntil(
        [&] {
            log += TakeLogTexts();
            return log.contains(QStringLiteral("Finish to search BACnet objects!"));
        },
        10000);
    m_pScanner->Stop();
    log += TakeLogTexts();
    const std::vector<discovery_test::ServedObject> served = discovery_test::FixedObjects();
    ASSERT_EQ(m_pDevice->m_Tags.size(), static_cast<qsizetype>(served.size()));
    for (const discovery_test::ServedObject& object : served) {
        const CTag* pTag =
            m_pDevice->m_Tags.FindByRegister(RegisterOf(object.type), QString::number(object.instance));
        ASSERT_NE(pTag, nullptr) << object.name;
        QString strName = QString::fromStdString(object.name).replace(u'.', u'_');
        QString strDescription = QString::fromStdString(object.description).replace(u'.', u'_');
        while (strDescription.startsWith(u'"'))
            strDescription.remove(0, 1);
        EXPECT_EQ(pTag->m_strName, strName) << log.join('\n').toStdString();
        EXPECT_EQ(pTag->m_strDescription, strDescription) << object.name;
        EXPECT_EQ(pTag->m_nBacnetType, RegisterOf(object.type));
        // The tag list's register type: the plug-in description's name of the register id.
        EXPECT_EQ(pTag->GetRegisterName(), QString::fromLatin1(discovery_test::TypeAbbreviation(object.type)))
            << object.name;
        EXPECT_EQ(pTag->m_nDataType, object.type <= 2   ? DATA_TYPE_FLOAT
                                     : object.type <= 5 ? DATA_TYPE_BOOLEAN
                                                        : DATA_TYPE_DWORD);
    }
    ASSERT_EQ(m_Shown.size(), 1u);
    EXPECT_EQ(m_Shown[0].nPluginType, PLUGIN_NETWORK);
    for (const char* line : {"IP_WhoIs", "Searching BACnet IP devices", "127.0.0.2:47808",
                             "BACnet IP 'Device:1234' is found", "Finish to search BACnet objects!"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;

    // tshark decodes every frame without malformed packets or expert warnings.
    QThread::msleep(300); // the last answers reach the capture
    dumpcap.Signal(SIGINT);
    ASSERT_TRUE(dumpcap.Wait(5000));
    ChildProcess tshark;
    ASSERT_TRUE(tshark.Start(QStringLiteral("tshark"), {"-r", strCapture, "-V"}, {}, true));
    const QString decoded = QString::fromUtf8(tshark.ReadUntil(QByteArray(), 30000));
    ASSERT_TRUE(tshark.Wait(5000));
    EXPECT_FALSE(decoded.contains(QStringLiteral("Malformed")));
    EXPECT_FALSE(decoded.contains(QStringLiteral("[Expert Info (Error")));
    EXPECT_FALSE(decoded.contains(QStringLiteral("[Expert Info (Warning")));
    // Who-Is, I-Am, the length, the ten elements and the device's own entry, ten name reads: each
    // with its answer.
    EXPECT_GE(decoded.count(QStringLiteral("Building Automation and Control Network APDU")), 40)
        << dumpcapOutput.toStdString() << decoded.left(2000).toStdString();
    EXPECT_TRUE(decoded.contains(QStringLiteral("who-Is")));
    EXPECT_TRUE(decoded.contains(QStringLiteral("readPropertyMultiple")));
}

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
