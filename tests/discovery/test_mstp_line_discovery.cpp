// Scan Tags on an MS/TP device through the real MS/TP library (Marrowind.so as it ships, no fixture):
// its master node on one pseudo-terminal of the simulated RS-485 line (mstp_bus), our test device
// (mstp_test_device, a master node serving a device object and analog values) on another. The device is
// found by its I-Am, its object list read element by element, the names and descriptions by
// ReadPropertyMultiple; some answers come after Reply Postponed. A master with the device's address
// keeps off the line and says why; a segmented answer is refused with an abort.
#include "child_process.h"
#include "discovery_support.h"

#include <cstdlib>

namespace {

constexpr int kBaud = 115200;

class MstpLineDiscoveryTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        ASSERT_TRUE(m_Bus.Start(QStringLiteral(MSTP_BUS_PROGRAM),
                                {"--baud", QString::number(kBaud), "--nodes", QString::number(Nodes())}));
        const QByteArray out = m_Bus.ReadUntil("ready\n", 10000);
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("pty "))
                m_Lines << QString::fromLatin1(line.split(' ').value(2));
        ASSERT_EQ(m_Lines.size(), Nodes());
        // The channel is COM2: (port index 1).
        setenv("OMBRELUX_SERIAL_PORTS", ("COM2=" + m_Lines[0]).toLocal8Bit().constData(), 1);
        unsetenv("MARROWIND_FIXTURE");
    }
    virtual qsizetype Nodes() const { return 2; }
    void TearDown() override {
        DiscoveryTest::TearDown(); // the scanner stops: the library leaves the line
        m_Device.Stop(5000);
        m_Second.Stop(5000);
        m_Bus.Stop(5000);
        unsetenv("OMBRELUX_SERIAL_PORTS");
        unsetenv("OMBRELUX_MSTP_MAC");
    }
    void StartDevice(const QStringList& extra = {}) {
        QStringList args = {"--line",   m_Lines[1], "--mac",     "5",  "--baud",       QString::number(kBaud),
                            "--device", "1234",     "--objects", "12", "--max-master", "8"};
        ASSERT_TRUE(m_Device.Start(QStringLiteral(MSTP_TEST_DEVICE), args + extra));
    }
    void MakeMstpProject() {
        MakeProject(SCANNER_KIND_MSTP, "1234");
        static_cast<CSerialPortChannel*>(m_pDevice->GetChannel())->m_nBaud = kBaud;
    }

    ChildProcess m_Bus;
    ChildProcess m_Device;
    ChildProcess m_Second; // a second station, when a test has one
    QStringList m_Lines;
};

TEST_F(MstpLineDiscoveryTest, TheDeviceIsFoundWithItsObjectsNamesAndDescriptions) {
    setenv("OMBRELUX_MSTP_MAC", "1", 1);
    StartDevice({"--postpone", "4"});
    MakeMstpProject();
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()))
        << TakeLogTexts().join(QChar(10)).toStdString();
    QStringList log;
    ASSERT_TRUE(PumpUntil(
        [&] {
            log += TakeLogTexts();
            const CScanProgress& p = m_pScanner->Progress();
            return !m_Shown.empty() && p.nNamesRead >= p.nNamesTotal &&
                   log.contains(QStringLiteral("Finish to search BACnet objects!"));
        },
        60000))
        << log.join('\n').toStdString();
    ASSERT_EQ(m_pDevice->m_Tags.size(), 12) << log.join('\n').toStdString();
    for (int i = 1; i <= 12; ++i) {
        const CTag* pTag = m_pDevice->m_Tags.FindByRegister(2, QString::number(i));
        ASSERT_TRUE(pTag) << i;
        EXPECT_EQ(pTag->m_strName, QStringLiteral("Point_%1").arg(i));
        EXPECT_EQ(pTag->m_strDescription, QStringLiteral("Description of point %1").arg(i));
    }
    for (const char* line : {"Searching BACnet MS/TP devices", "MacAddress:5",
                             "BACnet MS/TP 'Device:1234' is found", "Succeed to read required properties"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
}

// The line garbles an octet now and then (every 1000th, a bit flipped) once the device is found: an
// answer that does not come through, or a request the device never got, is asked for again with the
// same invoke id, and every object still becomes a named tag.
TEST_F(MstpLineDiscoveryTest, AnswersTheLineLosesAreAskedForAgain) {
    setenv("OMBRELUX_MSTP_MAC", "1", 1);
    StartDevice({"--objects", "30"});
    MakeMstpProject();
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()))
        << TakeLogTexts().join(QChar(10)).toStdString();
    QStringList log;
    ASSERT_TRUE(PumpUntil(
        [&] {
            log += TakeLogTexts();
            return log.contains(QStringLiteral("BACnet MS/TP 'Device:1234' is found"));
        },
        30000))
        << log.join('\n').toStdString();
    ASSERT_TRUE(m_Bus.WriteLine("corrupt 1000"));
    ASSERT_TRUE(PumpUntil(
        [&] {
            log += TakeLogTexts();
            const CScanProgress& p = m_pScanner->Progress();
            return p.nNamesRead >= p.nNamesTotal && log.contains(QStringLiteral("Finish to search BACnet objects!"));
        },
        90000))
        << log.join('\n').toStdString();
    const QString text = log.join('\n');
    EXPECT_TRUE(text.contains(QStringLiteral("asked again"))) << "the line lost nothing: no test";
    ASSERT_EQ(m_pDevice->m_Tags.size(), 30) << text.toStdString();
    for (int i = 1; i <= 30; ++i) {
        const CTag* pTag = m_pDevice->m_Tags.FindByRegister(2, QString::number(i));
        ASSERT_TRUE(pTag) << i;
        EXPECT_EQ(pTag->m_strName, QStringLiteral("Point_%1").arg(i)) << text.toStdString();
        EXPECT_EQ(pTag->m_strDescription, QStringLiteral("Description of point %1").arg(i));
    }
}

class MstpDuplicateDeviceTest : public MstpLineDiscoveryTest {
protected:
    qsizetype Nodes() const override { return 3; }
};

// A second station on the line with the same device instance (3 objects at MAC 7, after the device's
// 12 at MAC 5 in token order): the scan reads the station of the first I-Am, the one it names in
// "MacAddress", and the duplicate is logged once.
TEST_F(MstpDuplicateDeviceTest, ASecondStationWithTheSameInstanceDoesNotTakeTheDeviceOver) {
    setenv("OMBRELUX_MSTP_MAC", "1", 1);
    StartDevice();
    ASSERT_TRUE(m_Second.Start(QStringLiteral(MSTP_TEST_DEVICE),
                               {"--line", m_Lines[2], "--mac", "7", "--baud", QString::number(kBaud), "--device",
                                "1234", "--objects", "3", "--max-master", "8"}));
    MakeMstpProject();
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()))
        << TakeLogTexts().join(QChar(10)).toStdString();
    QStringList log;
    ASSERT_TRUE(PumpUntil(
        [&] {
            log += TakeLogTexts();
            const CScanProgress& p = m_pScanner->Progress();
            return !m_Shown.empty() && p.nNamesRead >= p.nNamesTotal &&
                   log.contains(QStringLiteral("Finish to search BACnet objects!"));
        },
        60000))
        << log.join('\n').toStdString();
    PumpFor(300);
    log += TakeLogTexts();
    const QString text = log.join('\n');
    const bool bFirstIsDevice = log.contains(QStringLiteral("MacAddress:5"));
    ASSERT_TRUE(bFirstIsDevice || log.contains(QStringLiteral("MacAddress:7"))) << text.toStdString();
    EXPECT_EQ(m_pDevice->m_Tags.size(), bFirstIsDevice ? 12 : 3) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Device 1234 is announced from MS/TP addresses")), 1) << text.toStdString();
}

TEST_F(MstpLineDiscoveryTest, AMasterWithTheDevicesAddressKeepsOffTheLine) {
    setenv("OMBRELUX_MSTP_MAC", "5", 1);
    StartDevice();
    ASSERT_EQ(m_Device.ReadUntil("joined\n", 20000).count("joined"), 1);
    MakeMstpProject();
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()))
        << TakeLogTexts().join(QChar(10)).toStdString();
    QStringList log;
    ASSERT_TRUE(PumpUntil(
        [&] {
            log += TakeLogTexts();
            return log.join('\n').contains(
                QStringLiteral("MS/TP address 5 is used by another node on COM2:"));
        },
        30000))
        << log.join('\n').toStdString();
    PumpFor(500);
    EXPECT_TRUE(m_Shown.empty());
    EXPECT_EQ(m_pScanner->Progress().nDevicesFound, 0);
}

TEST_F(MstpLineDiscoveryTest, ASegmentedAnswerIsRefusedWithAnAbort) {
    setenv("OMBRELUX_MSTP_MAC", "1", 1);
    StartDevice({"--segment-name", "3"});
    MakeMstpProject();
    ASSERT_TRUE(m_pScanner->StartDiscovery(*m_pDevice, QString()))
        << TakeLogTexts().join(QChar(10)).toStdString();
    QStringList log;
    ASSERT_TRUE(PumpUntil(
        [&] {
            log += TakeLogTexts();
            return log.contains(QStringLiteral("Finish to search BACnet objects!"));
        },
        60000))
        << log.join('\n').toStdString();
    PumpFor(300);
    log += TakeLogTexts();
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("segmented reply to invoke id")))
        << log.join('\n').toStdString();
    // Object 3 keeps the name it was made with; the others have theirs.
    const CTag* pThree = m_pDevice->m_Tags.FindByRegister(2, QStringLiteral("3"));
    ASSERT_TRUE(pThree);
    EXPECT_NE(pThree->m_strName, QStringLiteral("Point_3"));
    const CTag* pFour = m_pDevice->m_Tags.FindByRegister(2, QStringLiteral("4"));
    ASSERT_TRUE(pFour);
    EXPECT_EQ(pFour->m_strName, QStringLiteral("Point_4"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
