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

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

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

// A scripted BACnet/IP station on 127.0.0.3, a thread of the test: it announces a device instance and
// answers reads of that device's object list (length 2, analog inputs 1 and 2) as told, dropping
// the first ask of chosen reads as a lossy link would. It never answers names.
class ScriptedStation {
public:
    struct Script {
        bool bAnswer = true;          // answer reads at all
        bool bLoseFirstLength = false; // the first read of the length gets no answer
        bool bLoseFirstElement2 = false;
    };
    ScriptedStation(uint32_t nDevice, Script script) : m_nDevice(nDevice), m_Script(script) {
        bool bound = false;
        m_Fd = tessovane::test::OpenUdpSocket("127.0.0.3", 47808, bound);
        if (bound)
            m_Thread = std::thread([this] { Run(); });
    }
    ~ScriptedStation() {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        close(m_Fd);
    }
    bool Bound() const { return m_Thread.joinable(); }
    // I-Am of the device, to the client's own address.
    void Announce() {
        const uint8_t frame[] = {0x81, 0x0A, 0x00, 0x14, 0x01, 0x00, 0x10, 0x00, 0xC4, Id(0), Id(1),
                                 Id(2), Id(3), 0x22, 0x05, 0xC4, 0x91, 0x03, 0x21, 0x0F};
        tessovane::test::SendDatagram(m_Fd, frame, sizeof frame, "127.0.0.1", 47808);
    }
    int Requests() const { return m_nRequests.load(); }

private:
    uint8_t Id(int i) const { return static_cast<uint8_t>((0x02000000u | m_nDevice) >> (24 - 8 * i)); }
    void Run() {
        uint8_t buffer[1500];
        int nLengthAsks = 0, nElement2Asks = 0;
        while (!m_bStop) {
            pollfd p{m_Fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = recv(m_Fd, buffer, sizeof buffer, 0);
            // A confirmed ReadProperty (service 0C) of the object list with an array index (29 nn).
            if (n < 12 || buffer[6] != 0x00 || buffer[9] != 0x0C || buffer[n - 2] != 0x29)
                continue;
            ++m_nRequests;
            const uint8_t nInvoke = buffer[8], nIndex = buffer[n - 1];
            if (!m_Script.bAnswer || nIndex > 2)
                continue;
            if (nIndex == 0 && m_Script.bLoseFirstLength && nLengthAsks++ == 0)
                continue;
            if (nIndex == 2 && m_Script.bLoseFirstElement2 && nElement2Asks++ == 0)
                continue;
            std::vector<uint8_t> reply = {0x81, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x30, nInvoke, 0x0C, 0x0C,
                                          Id(0), Id(1), Id(2), Id(3), 0x19, 0x4C, 0x29, nIndex, 0x3E};
            if (nIndex == 0)
                reply.insert(reply.end(), {0x21, 0x02});
            else
                reply.insert(reply.end(), {0xC4, 0x00, 0x00, 0x00, nIndex});
            reply.push_back(0x3F);
            reply[3] = static_cast<uint8_t>(reply.size());
            tessovane::test::SendDatagram(m_Fd, reply.data(), reply.size(), "127.0.0.1", 47808);
        }
    }

    uint32_t m_nDevice;
    Script m_Script;
    int m_Fd = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nRequests{0};
    std::thread m_Thread;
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

// Every read of a scan ends: a lost answer is asked for once more, and a read that never gets one ends
// the scan with what it got, rather than leave it waiting until Cancel.
struct LossCase {
    ScriptedStation::Script script;
    qsizetype nTags;
    const char* logLine;
};

class IpLossTest : public IpDiscoveryTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(IpLossTest, LostAnswersAreAskedAgainAndTheScanAlwaysEnds) {
    const LossCase& c = GetParam();
    MakeProject(SCANNER_KIND_IP, QStringLiteral("77"));
    static_cast<CNetWorkChannel*>(m_pDevice->m_pParent)->m_nTimeOut = 300;
    ScriptedStation station(77, c.script);
    ASSERT_TRUE(station.Bound());
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QStringLiteral("127.0.0.1")));
    station.Announce();
    ASSERT_TRUE(PumpUntil([this] { return m_pScanner->Progress().bListRead; }, 20000))
        << TakeLogTexts().join('\n').toStdString();
    PumpFor(100);
    m_pScanner->Stop();
    const QStringList log = TakeLogTexts();
    EXPECT_EQ(m_pDevice->m_Tags.size(), c.nTags) << log.join('\n').toStdString();
    EXPECT_EQ(m_Shown.size(), 1u);
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Finish to search BACnet objects!")));
    // Bounded: the length at most twice; with answers, two elements and one more ask.
    EXPECT_LE(station.Requests(), c.script.bAnswer ? 5 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Lossy, IpLossTest,
    ::testing::Values(
        // The first length read and the first read of element 2 are lost.
        LossCase{{true, true, true}, 2, "'Device:77': 1 reads got no answer and are asked once more"},
        // Nothing is answered.
        LossCase{{false, false, false},
                 0,
                 "'Device:77' did not answer the read of its object list; the scan ends without objects"}));

// A second station that answers Who-Is for the same device instance: the real device's answers are
// still taken, the scan reads all its objects, and the duplicate is logged once.
TEST_F(IpDiscoveryTest, ADuplicateDeviceInstanceOnAnotherAddressDoesNotHangTheScan) {
    MakeProject(SCANNER_KIND_IP, QStringLiteral("1234"));
    static_cast<CNetWorkChannel*>(m_pDevice->m_pParent)->m_nTimeOut = 500;
    ScriptedStation impostor(1234, {false, false, false});
    ASSERT_TRUE(impostor.Bound());
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QStringLiteral("127.0.0.1")));
    // The impostor answers after the device, while the read of the list length is on its way.
    ASSERT_TRUE(PumpUntil([this] { return m_pScanner->Progress().nDevicesFound == 1; }));
    impostor.Announce();
    impostor.Announce();
    ASSERT_TRUE(PumpUntil([this] { return m_pScanner->Progress().bListRead; }, 20000))
        << TakeLogTexts().join('\n').toStdString();
    PumpFor(200);
    m_pScanner->Stop();
    const QStringList log = TakeLogTexts();
    EXPECT_EQ(m_pDevice->m_Tags.size(), static_cast<qsizetype>(discovery_test::FixedObjects().size()))
        << log.join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Device 1234 is announced from 127.0.0.2:47808 and from 127.0.0.3:47808")), 1)
        << log.join('\n').toStdString();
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
