// The BACnet/IP client driver in the field engine, in a network namespace of the test's own, against
// two independent devices: a Tessovane server that another program hosts (bacnet_field_host, on
// 127.0.0.2, found at the channel's address) and the npm stack's device (tests/peers/bacnet_device.js,
// found by Who-Is broadcast). Every object type AI..MSV read and written at priority 8, objects of all
// types sharing requests, a device that rejects ReadPropertyMultiple, a small max APDU splitting the
// requests, a device that drops large requests, a max APDU given as an endless REAL, a segmented answer
// refused, a device that vanishes and comes back, and replies forged from another address ignored. The
// reading of what arrives, the packing of objects and the transport's wait are checked on their own.
#include "bacnet_driver.h"
#include "bip_transport.h"
#include "field_engine.h"
#include "frame_log.h"
#include "tag_store.h"
#include "write_path.h"

#include "doc.h"
#include "program_folder.h"
#include "tag.h"

#include "bacnet_npdu.h"
#include "quillbrook_codec.h"

#include "../discovery/child_process.h"
#include "../server/private_loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kHostPort = 47809;
constexpr int kNpmPort = 47820;

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// One tag of each object type at instance 1 (the register ids of BACnetIP.xml), and what the test
// adds.
std::string TagsOfEveryType(const std::string& strExtra = {}) {
    static const char* const kNames[] = {"AI", "AO", "AV", "BI", "BO", "BV", "MSI", "MSO", "MSV"};
    std::string strTags;
    for (int i = 0; i < 9; ++i) {
        const bool bBinary = i >= 3 && i <= 5;
        strTags += std::string("<Tag ID=\"") + std::to_string(100 + i) + "\" ItemID=\"" + kNames[i] +
                   "\" RegisterID=\"" + std::to_string(i) + "\" Address=\"1\" DataType=\"" +
                   (bBinary ? "1" : i < 3 ? "6" : "2") + "\" BacnetType=\"2\" BacnetAddr=\"" + std::to_string(i) +
                   "\" />\n";
    }
    return strTags + strExtra;
}

// Analog values V1..V7 at instances 1..7: the npm device has instance 1 only.
std::string SevenAnalogValues() {
    std::string strTags;
    for (int i = 1; i <= 7; ++i)
        strTags += "<Tag ID=\"" + std::to_string(100 + i) + "\" ItemID=\"V" + std::to_string(i) +
                   "\" RegisterID=\"2\" Address=\"" + std::to_string(i) +
                   "\" DataType=\"6\" BacnetType=\"2\" BacnetAddr=\"" + std::to_string(i) + "\" />";
    return strTags;
}

std::string Channel(const std::string& strName, const std::string& strIP, int nPort, const std::string& strDevices,
                    int nTimeoutMs = 400) {
    return "<Channel ID=\"2\" Name=\"" + strName + "\" IP=\"" + strIP + "\" Port=\"" + std::to_string(nPort) +
           "\" TimeOut=\"" + std::to_string(nTimeoutMs) + "\"><Devices>" + strDevices + "</Devices></Channel>";
}

std::string Device(const std::string& strName, int nStation, const std::string& strTags) {
    return "<Device StationID=\"" + std::to_string(nStation) + "\" IntervalDelay=\"0\" WriteDelay=\"0\" ID=\"3\" Name=\"" +
           strName + "\"><Tags>" + strTags + "</Tags></Device>";
}

std::string Project(const std::string& strChannels, const std::string& strVars) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="BACnet" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="B" PluginName="BACnetIP" PluginType="1" PollingTime="200"><Channels>)" +
           strChannels + "</Channels></Driver><Vars>" + strVars + "</Vars></Ombre>\n";
}

std::string StatusTag(const std::string& strPath, int nId) {
    return "<Tag ID=\"" + std::to_string(nId) + "\" ItemID=\"$.B." + strPath +
           ".CommStatus\" RegisterID=\"0\" DataType=\"1\" BacnetType=\"3\" BacnetAddr=\"" + std::to_string(nId) + "\" />";
}

QString SourceFile(const char* pszPath) {
    return QDir(QString::fromLocal8Bit(qgetenv("OMBRELUX_SOURCE_DIR"))).filePath(QString::fromLatin1(pszPath));
}

class BacnetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Folder.isValid());
        SetProgramFolder(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")); // Protocol/BACnetIP.xml
        RegisterBacnetIpDriver();
    }
    void TearDown() override {
        m_Writes.SetFieldWriter(nullptr);
        if (m_pEngine)
            m_pEngine->Stop();
    }

    // The Tessovane host on 127.0.0.2 (device 1001) and the npm device (device 2001) on every address of
    // the namespace, its I-Am to the loopback broadcast.
    bool StartHost(ChildProcess& host, const QStringList& extra = {}) {
        if (!host.Start(QStringLiteral(BACNET_FIELD_HOST), QStringList{QStringLiteral("1001"), QString::number(kHostPort)} + extra,
                        {QStringLiteral("TESSOVANE_INTERFACE=127.0.0.2")}))
            return false;
        return host.ReadUntil("Succeed to Open BACnetIP Server", 10000).contains("Succeed to Open BACnetIP Server");
    }
    bool StartNpm(ChildProcess& device, const QStringList& options = {}) {
        const QStringList args = QStringList{SourceFile("tests/peers/bacnet_device.js"), QStringLiteral("0.0.0.0"),
                                             QString::number(kNpmPort), QStringLiteral("2001"), QStringLiteral("--broadcast"),
                                             QStringLiteral("127.255.255.255:%1").arg(kNpmPort)} +
                                 options;
        return device.Start(QStringLiteral("node"), args) && device.ReadUntil("ready", 15000).contains("ready");
    }

    void Run(const std::string& strProject) {
        QFile project(m_Folder.filePath(QStringLiteral("bacnet.omx")));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write(strProject.c_str());
        project.close();
        InitInstanceRegistry();
        QString strError;
        ASSERT_TRUE(m_Doc.OpenProjectFile(project.fileName(), &strError)) << strError.toStdString();
        m_Tags.Load(m_Doc);
        m_pEngine = std::make_unique<CFieldEngine>(m_Tags, m_Frames, CSerialPortMap{});
        m_pEngine->Knobs().nReopenMs = 300;
        m_pEngine->Knobs().nOfflineRetryMs = 400;
        m_pEngine->Start(m_Doc);
        m_Writes.SetFieldWriter(m_pEngine.get());
    }

    CTagReading Read(const std::string& strItem) {
        CTagReading reading;
        m_Tags.Read(strItem, reading);
        return reading;
    }
    bool Shows(const std::string& strItem, const std::string& strValue, int nQuality = QUALITY_GOOD) {
        const CTagReading reading = Read(strItem);
        return reading.strValue == strValue && reading.nQuality == nQuality;
    }
    int Count(const std::string& strText) {
        int n = 0;
        for (const CFrameEntry& entry : m_Frames.After(0))
            n += (entry.strSource + " " + entry.strMessage).find(strText) != std::string::npos;
        return n;
    }
    std::string Log() {
        std::string strLog;
        for (const CFrameEntry& entry : m_Frames.After(0))
            strLog += entry.strSource + ": " + entry.strMessage.substr(0, 200) + "\n";
        return strLog;
    }
    CWriteResult Write(const std::string& strItem, const std::string& strValue) {
        return m_Writes.WriteAndWait(strItem, strValue, EWriteSource::WebService, 20s);
    }
    // Every value of the table shows Good.
    void ExpectValues(const std::string& strDevice, const std::vector<std::pair<const char*, const char*>>& values) {
        for (const auto& [pszTag, pszValue] : values) {
            // A tag of the device, or a status tag by its own path.
            const std::string strItem = pszTag[0] == '$' ? pszTag : strDevice + "." + pszTag;
            EXPECT_TRUE(Eventually([&] { return Shows(strItem, pszValue); }))
                << strItem << " = " << Read(strItem).strValue << " (" << Read(strItem).nQuality << ")\n"
                << Log();
        }
    }

    QTemporaryDir m_Folder;
    CDoc m_Doc;
    CRuntimeTagStore m_Tags;
    CFrameLog m_Frames;
    CWritePath m_Writes{m_Tags};
    std::unique_ptr<CFieldEngine> m_pEngine;
};

TEST_F(BacnetTest, TessovaneDeviceAtTheChannelsAddressReadAndWrittenByEveryObjectType) {
    ChildProcess host;
    ASSERT_TRUE(StartHost(host));
    const std::string strMissing =
        R"(<Tag ID="120" ItemID="Missing" RegisterID="2" Address="9" DataType="6" BacnetType="2" BacnetAddr="20" />)";
    Run(Project(Channel("Host", "127.0.0.2", kHostPort,
                        Device("Field", 1001, TagsOfEveryType(strMissing)) +
                            Device("Ghost", 1002, R"(<Tag ID="130" ItemID="AI" RegisterID="0" Address="1" DataType="6" BacnetType="0" BacnetAddr="30" />)")),
                StatusTag("Host.Field", 40) + StatusTag("Host.Ghost", 41)));
    ExpectValues("B.Host.Field", {{"AI", "21.5"}, {"AO", "42"}, {"AV", "19"}, {"BI", "1"}, {"BO", "0"}, {"BV", "1"},
                                  {"MSI", "2"}, {"MSO", "3"}, {"MSV", "1"}});
    EXPECT_TRUE(Shows("$.B.Host.Field.CommStatus", "1"));
    // An object the device does not have is Bad alone; a device instance that is not at the address is
    // offline.
    EXPECT_TRUE(Eventually([&] { return Read("B.Host.Field.Missing").nQuality == QUALITY_BAD; }));
    // The status tag starts at "0": only the offline event and the tag's quality show the device went
    // offline.
    EXPECT_TRUE(Eventually([&] {
        return Count("Ghost is offline") >= 1 && Read("B.Host.Ghost.AI").nQuality == QUALITY_BAD;
    })) << Log();
    EXPECT_TRUE(Shows("$.B.Host.Ghost.CommStatus", "0")) << Log();
    EXPECT_GE(Count("127.0.0.2:47809 is not BACnet Device:1002"), 1);
    EXPECT_GE(Count("max APDU 1476"), 1) << Log();

    // One ReadPropertyMultiple per device and cycle, objects of every type in it: the device's max APDU
    // holds every tag.
    ASSERT_EQ(m_pEngine->Channels().size(), 1u);
    EXPECT_EQ(m_pEngine->Channels()[0]->BlocksPerCycle(), 2u); // Field and Ghost
    EXPECT_EQ(Count("ReadProperty "), 0) << Log();
    EXPECT_GE(Count("B.Host.Field ReadPropertyMultiple AI 1 and 9 more"), 2) << Log();
    for (const char* pszType : {"AO", "AV", "BI", "BO", "BV", "MSI", "MSO", "MSV"})
        EXPECT_EQ(Count(std::string("B.Host.Field ReadPropertyMultiple ") + pszType), 0) << pszType << "\n" << Log();

    // Writes reach the server's objects; the next polls read them back.
    const struct {
        const char* pszTag;
        const char* pszValue;
        const char* pszHostLine;
    } kWrites[] = {{"AO", "55.5", "write 1 1 55.5"}, {"AV", "-3.25", "write 2 1 -3.25"},
                   {"BO", "1", "write 4 1 1"},      {"BV", "0", "write 5 1 0"},
                   {"MSO", "2", "write 14 1 2"},    {"MSV", "4", "write 19 1 4"}};
    for (const auto& write : kWrites) {
        const CWriteResult result = Write(std::string("B.Host.Field.") + write.pszTag, write.pszValue);
        EXPECT_TRUE(result.Ok()) << write.pszTag << ": " << result.strResultID << " " << result.strReason;
        EXPECT_TRUE(host.ReadUntil(write.pszHostLine, 5000).contains(write.pszHostLine)) << write.pszHostLine;
    }
    ExpectValues("B.Host.Field", {{"AO", "55.5"}, {"AV", "-3.25"}, {"BO", "1"}, {"BV", "0"}, {"MSO", "2"}, {"MSV", "4"}});
    // A state the server does not have is refused by it, and the reply says why.
    const CWriteResult refused = Write("B.Host.Field.MSO", "9");
    EXPECT_FALSE(refused.Ok());
    EXPECT_NE(refused.strReason.find("value-out-of-range"), std::string::npos) << refused.strReason;
    EXPECT_GE(Count("WriteProperty MSO 1 priority 8: Error property: value-out-of-range"), 1) << Log();

    // A value the device changes by itself arrives.
    host.WriteLine("set 0 1 23.75");
    ExpectValues("B.Host.Field", {{"AI", "23.75"}});
}

TEST_F(BacnetTest, NpmDeviceFoundByWhoIsReadAndWrittenAtPriority8) {
    ChildProcess device;
    ASSERT_TRUE(StartNpm(device));
    const std::string strAbsent =
        R"(<Tag ID="120" ItemID="Absent" RegisterID="1" Address="9" DataType="6" BacnetType="2" BacnetAddr="20" />)";
    Run(Project(Channel("Net", "127.255.255.255", kNpmPort, Device("Npm", 2001, TagsOfEveryType(strAbsent))),
                StatusTag("Net.Npm", 40)));
    ExpectValues("B.Net.Npm", {{"AI", "7.5"}, {"AO", "0"}, {"AV", "3.25"}, {"BI", "1"}, {"BO", "0"}, {"BV", "0"},
                               {"MSI", "2"}, {"MSO", "1"}, {"MSV", "4"}, {"$.B.Net.Npm.CommStatus", "1"}});
    EXPECT_TRUE(device.ReadUntil("whois", 1000).contains("whois"));
    EXPECT_GE(Count("I-Am Device:2001"), 1);

    const struct {
        const char* pszTag;
        const char* pszValue;
        const char* pszDeviceLine;
    } kWrites[] = {{"AO", "12.5", "write 1 1 12.5 priority 8"},
                   {"BV", "1", "write 5 1 1 priority 8"},
                   {"MSV", "2", "write 19 1 2 priority 8"}};
    for (const auto& write : kWrites) {
        const CWriteResult result = Write(std::string("B.Net.Npm.") + write.pszTag, write.pszValue);
        EXPECT_TRUE(result.Ok()) << write.pszTag << ": " << result.strResultID << " " << result.strReason;
        EXPECT_TRUE(device.ReadUntil(write.pszDeviceLine, 5000).contains(write.pszDeviceLine)) << write.pszDeviceLine;
    }
    ExpectValues("B.Net.Npm", {{"AO", "12.5"}, {"BV", "1"}, {"MSV", "2"}});
    // The device's error names its reason in the write's reply.
    const CWriteResult refused = Write("B.Net.Npm.Absent", "1");
    EXPECT_EQ(refused.strResultID, kWriteFailed);
    EXPECT_EQ(refused.strReason, "Error property: unknown-object");
}

TEST_F(BacnetTest, DeviceRejectingReadPropertyMultipleIsReadPropertyByProperty) {
    ChildProcess device;
    ASSERT_TRUE(StartNpm(device, {QStringLiteral("--no-rpm")}));
    const std::string strAbsent =
        R"(<Tag ID="120" ItemID="Absent" RegisterID="1" Address="9" DataType="6" BacnetType="2" BacnetAddr="20" />)";
    Run(Project(Channel("Net", "127.255.255.255", kNpmPort, Device("Npm", 2001, TagsOfEveryType(strAbsent))),
                StatusTag("Net.Npm", 40)));
    ExpectValues("B.Net.Npm", {{"AI", "7.5"}, {"BI", "1"}, {"MSV", "4"}, {"$.B.Net.Npm.CommStatus", "1"}});
    EXPECT_EQ(Count("Reject: unrecognized-service; B.Net.Npm is read by ReadProperty from now on"), 1) << Log();
    // Asked once, then never again; the object the device lacks is read on every poll and logged once.
    QByteArray output;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (output.count("rp 1 9 85") < 4 && std::chrono::steady_clock::now() < until)
        output = device.ReadUntil("(the output so far)", 100);
    EXPECT_GE(output.count("rp 1 9 85"), 4) << output.constData();
    EXPECT_EQ(output.count("rpm "), 1) << output.constData();
    EXPECT_EQ(Read("B.Net.Npm.Absent").nQuality, QUALITY_BAD);
    EXPECT_EQ(Count("AO 9: Error object: unknown-object"), 1) << Log();
}

TEST_F(BacnetTest, RequestsAreAsLargeAsTheDevicesMaxApduAllows) {
    ChildProcess device;
    ASSERT_TRUE(StartNpm(device, {QStringLiteral("--max-apdu"), QStringLiteral("64")}));
    // (64 - 3) / 16 = 3 objects per request.
    Run(Project(Channel("Net", "127.255.255.255", kNpmPort, Device("Npm", 2001, SevenAnalogValues())),
                StatusTag("Net.Npm", 40)));
    ExpectValues("B.Net.Npm", {{"V1", "3.25"}});
    EXPECT_TRUE(Eventually([&] { return Read("B.Net.Npm.V7").nQuality == QUALITY_BAD; }));
    EXPECT_EQ(BacnetPointsPerRequest(2, 64), 3u);
    const QByteArray output = device.ReadUntil("rpm 1\n", 5000);
    const int nFirst = output.indexOf("rpm ");
    ASSERT_GE(nFirst, 0) << output.constData();
    EXPECT_TRUE(output.mid(nFirst).startsWith("rpm 3\nrpm 3\nrpm 1\n")) << output.constData();
}

TEST_F(BacnetTest, ObjectsOfEveryTypeShareRequestsAsTheMaxApduAllows) {
    ChildProcess device;
    ASSERT_TRUE(StartNpm(device, {QStringLiteral("--max-apdu"), QStringLiteral("64")}));
    // 61 octets for the results: AI, AO, AV (16 each); BI, BO, BV (15 each) and MSI; MSO and MSV.
    Run(Project(Channel("Net", "127.255.255.255", kNpmPort, Device("Npm", 2001, TagsOfEveryType()), 2000),
                StatusTag("Net.Npm", 40)));
    ExpectValues("B.Net.Npm", {{"AI", "7.5"}, {"BV", "0"}, {"MSI", "2"}, {"MSV", "4"}});
    const QByteArray output = device.ReadUntil("rpm 2\nrpm 3\n", 5000);
    const int nFirst = output.indexOf("rpm ");
    ASSERT_GE(nFirst, 0) << output.constData();
    EXPECT_TRUE(output.mid(nFirst).startsWith("rpm 3\nrpm 4\nrpm 2\nrpm 3\n")) << output.constData();
}

TEST_F(BacnetTest, DeviceThatDropsLargeRequestsGetsSmallerOnes) {
    ChildProcess device;
    // It tells a max APDU of 1476 but leaves requests of more than three objects unanswered.
    ASSERT_TRUE(StartNpm(device, {QStringLiteral("--drop-above"), QStringLiteral("3")}));
    Run(Project(Channel("Net", "127.255.255.255", kNpmPort, Device("Npm", 2001, SevenAnalogValues()), 1500),
                StatusTag("Net.Npm", 40)));
    // The request of seven gets no answer, twice, while one object alone is answered: three from then on.
    ExpectValues("B.Net.Npm", {{"V1", "3.25"}, {"$.B.Net.Npm.CommStatus", "1"}});
    const QByteArray output = device.ReadUntil("rpm 3\nrpm 3\nrpm 1\nrpm 3\n", 10000);
    EXPECT_TRUE(output.contains("rpm 7\nrpm 1\nrpm 7\nrpm 1\nrpm 3\nrpm 3\nrpm 1\n")) << output.constData();
    EXPECT_EQ(Count("3 objects per request from now on"), 1) << Log();
}

TEST_F(BacnetTest, MaxApduGivenAsAnEndlessRealIsTakenAsTheLargest) {
    ChildProcess device;
    ASSERT_TRUE(StartNpm(device, {QStringLiteral("--max-apdu-real"), QStringLiteral("inf")}));
    // Found at the channel's address: its max APDU is read from the device object.
    Run(Project(Channel("Net", "127.0.0.1", kNpmPort, Device("Npm", 2001, TagsOfEveryType()), 2000),
                StatusTag("Net.Npm", 40)));
    ExpectValues("B.Net.Npm", {{"AI", "7.5"}, {"MSV", "4"}, {"$.B.Net.Npm.CommStatus", "1"}});
    EXPECT_EQ(Count("max APDU 4294967295"), 1) << Log();
    const QByteArray output = device.ReadUntil("rpm 9\nrpm 9\n", 5000);
    EXPECT_FALSE(output.contains("rpm 1\n")) << output.constData();
    EXPECT_TRUE(output.contains("rpm 9\nrpm 9\n")) << output.constData();
}

TEST_F(BacnetTest, SegmentedAnswerIsAbortedAndTheRequestHalved) {
    ChildProcess device;
    ASSERT_TRUE(StartNpm(device, {QStringLiteral("--segment")}));
    Run(Project(Channel("Net", "127.255.255.255", kNpmPort, Device("Npm", 2001, SevenAnalogValues())),
                StatusTag("Net.Npm", 40)));
    // The device segments every answer of more than one object: the driver aborts it (segmentation not
    // supported) and asks again for half, down to one object per request, which it answers whole.
    ExpectValues("B.Net.Npm", {{"V1", "3.25"}, {"$.B.Net.Npm.CommStatus", "1"}});
    EXPECT_TRUE(Eventually([&] { return Read("B.Net.Npm.V7").nQuality == QUALITY_BAD; }));
    const QByteArray output = device.ReadUntil("rpm 1\n", 5000);
    EXPECT_TRUE(output.contains("rpm 7\nabort 4\nrpm 3\nabort 4\nrpm 1\n")) << output.constData();
    EXPECT_EQ(Count("the device segments its answer; refused"), 2) << Log();
}

TEST_F(BacnetTest, DeviceThatVanishesGoesOfflineAndComesBack) {
    auto host = std::make_unique<ChildProcess>();
    ASSERT_TRUE(StartHost(*host));
    Run(Project(Channel("Host", "127.0.0.2", kHostPort, Device("Field", 1001, TagsOfEveryType())),
                StatusTag("Host.Field", 40)));
    ExpectValues("B.Host.Field", {{"AI", "21.5"}, {"$.B.Host.Field.CommStatus", "1"}});
    host->Signal(SIGKILL);
    host.reset();
    ASSERT_TRUE(Eventually([&] { return Shows("$.B.Host.Field.CommStatus", "0"); })) << Log();
    EXPECT_EQ(Read("B.Host.Field.AI").nQuality, QUALITY_BAD);
    EXPECT_EQ(Read("B.Host.Field.AI").strValue, "21.5"); // the last value stays, Bad
    EXPECT_EQ(Read("B.Host.Field.MSV").nQuality, QUALITY_BAD);

    ChildProcess again;
    ASSERT_TRUE(StartHost(again));
    ExpectValues("B.Host.Field", {{"AI", "21.5"}, {"MSV", "1"}, {"$.B.Host.Field.CommStatus", "1"}});
    // A device that was simply away keeps its request size.
    EXPECT_EQ(Count("objects per request from now on"), 0) << Log();
    const int nBefore = Count("B.Host.Field ReadPropertyMultiple AI 1 and 8 more");
    EXPECT_TRUE(Eventually([&] { return Count("B.Host.Field ReadPropertyMultiple AI 1 and 8 more") > nBefore + 2; }))
        << Log();
}

// Answers of every invoke id, sent to the driver's port from another address of the machine, carrying a
// value the device never had.
TEST_F(BacnetTest, AStopDoesNotWaitForTheTimeOutOfASilentDevice) {
    // Nothing answers at 127.0.0.3; the channel waits 20 s for an answer.
    Run(Project(Channel("Net", "127.0.0.3", kHostPort, Device("Dev", 1001, SevenAnalogValues()), 20000), ""));
    ASSERT_TRUE(Eventually([&] { return Count("TX") > 0; })) << Log();
    const auto start = std::chrono::steady_clock::now();
    m_pEngine->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << Log();
    EXPECT_EQ(Count("no answer"), 0) << Log(); // the stop says nothing of the device
}

void Forge(std::uint16_t nDriverPort, std::atomic<bool>& bStop) {
    bool bBound = false;
    const int fd = tessovane::test::OpenUdpSocket("127.0.0.3", kHostPort, bBound);
    while (!bStop) {
        for (int nInvoke = 0; nInvoke < 256; ++nInvoke) {
            // ReadPropertyMultiple-ACK: AI 1 present-value REAL 99.
            std::vector<std::uint8_t> datagram = {0x81, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x30,
                                                  static_cast<std::uint8_t>(nInvoke), 0x0E, 0x0C, 0x00, 0x00,
                                                  0x00, 0x01, 0x1E, 0x29, 0x55, 0x4E, 0x44, 0x42, 0xC6,
                                                  0x00, 0x00, 0x4F, 0x1F};
            datagram[3] = static_cast<std::uint8_t>(datagram.size());
            tessovane::test::SendDatagram(fd, datagram.data(), datagram.size(), "127.0.0.1", nDriverPort);
        }
        std::this_thread::sleep_for(20ms);
    }
    close(fd);
}

TEST_F(BacnetTest, RepliesFromAnotherAddressAreIgnored) {
    ChildProcess host;
    ASSERT_TRUE(StartHost(host));
    Run(Project(Channel("Host", "127.0.0.2", kHostPort, Device("Field", 1001, TagsOfEveryType())),
                StatusTag("Host.Field", 40)));
    ExpectValues("B.Host.Field", {{"AI", "21.5"}});
    // The driver's own port, from its log line.
    std::uint16_t nPort = 0;
    for (const CFrameEntry& entry : m_Frames.After(0))
        if (const auto n = entry.strMessage.find("BACnet/IP from UDP port "); n != std::string::npos)
            nPort = static_cast<std::uint16_t>(std::stoi(entry.strMessage.substr(n + 24)));
    ASSERT_NE(nPort, 0) << Log();
    std::atomic<bool> bStop{false};
    std::thread forger(Forge, nPort, std::ref(bStop));
    const auto until = std::chrono::steady_clock::now() + 2s;
    bool bForgedSeen = false;
    while (std::chrono::steady_clock::now() < until)
        bForgedSeen |= Read("B.Host.Field.AI").strValue == "99";
    bStop = true;
    forger.join();
    EXPECT_FALSE(bForgedSeen);
    EXPECT_TRUE(Eventually([&] { return Shows("B.Host.Field.AI", "21.5"); }));
    // Logged once, with where they came from.
    EXPECT_EQ(Count("came from 127.0.0.3:47809"), 1) << Log();
}

// Foreign datagrams that keep arriving do not keep a wait for an answer going past its deadline: with
// junk queued ahead of a well-formed datagram, a wait whose deadline has come takes no more.
TEST(BipTransport, ForeignDatagramsDoNotExtendAWaitPastItsDeadline) {
    struct CNoLog final : CFieldLog {
        void Info(std::string_view) override {}
        void Error(std::string_view) override {}
        void Frame(bool, std::string_view, std::span<const std::uint8_t>) override {}
    } log;
    CChannelConfig channel;
    channel.strName = "Net";
    channel.strAddress = "127.0.0.2";
    channel.nPort = kHostPort;
    CBipTransport transport;
    ASSERT_EQ(transport.Open(channel, log), EFieldResult::Ok);
    bool bBound = false;
    const int fd = tessovane::test::OpenUdpSocket("127.0.0.3", 0, bBound);
    const std::uint8_t junk[] = {0x55, 0x0A, 0x00, 0x05, 0x01};
    const std::uint8_t unicast[] = {0x81, 0x0A, 0x00, 0x07, 0x01, 0x00, 0x10};
    for (int i = 0; i < 50; ++i)
        tessovane::test::SendDatagram(fd, junk, sizeof junk, "127.0.0.1", transport.LocalPort());
    tessovane::test::SendDatagram(fd, unicast, sizeof unicast, "127.0.0.1", transport.LocalPort());
    close(fd);
    CBacnetInbound inbound;
    bool bLost = false;
    EXPECT_FALSE(transport.Receive(inbound, std::chrono::steady_clock::now(), bLost));
    EXPECT_FALSE(bLost);
    // Waiting again, the datagram is there.
    EXPECT_TRUE(transport.Receive(inbound, std::chrono::steady_clock::now() + 1s, bLost));
    EXPECT_EQ(inbound.npdu.size(), 3u);
}

// What the driver takes from an incoming NPDU while a ReadPropertyMultiple of AI 1 (invoke id 7) is in
// flight to 127.0.0.2:47809.
TEST(BacnetInbound, OnlyTheRequestsOwnAnswerFromItsStationCounts) {
    CBacnetRequest request;
    request.station.nLength = 6;
    request.station.octets = {127, 0, 0, 2, 0xBA, 0xC1};
    request.nInvokeId = 7;
    request.nService = quillbrook::kServiceReadPropertyMultiple;
    request.refs = {{0, 1, 85}};
    const std::vector<std::uint8_t> kAck = {0x01, 0x00, 0x30, 0x07, 0x0E, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x1E,
                                            0x29, 0x55, 0x4E, 0x44, 0x41, 0xAC, 0x00, 0x00, 0x4F, 0x1F};
    CBacnetMac other = request.station;
    other.octets[3] = 3;
    auto with = [&](std::size_t nAt, std::uint8_t nOctet) {
        std::vector<std::uint8_t> npdu = kAck;
        npdu[nAt] = nOctet;
        return npdu;
    };
    // A routed source (SNET 5, SLEN 1, SADR 9) in front of the same answer.
    std::vector<std::uint8_t> routed = {0x01, 0x08, 0x00, 0x05, 0x01, 0x09};
    routed.insert(routed.end(), kAck.begin() + 2, kAck.end());
    const struct {
        const char* pszCase;
        CBacnetMac source;
        std::vector<std::uint8_t> npdu;
        EBacnetInbound expected;
    } kCases[] = {
        {"the answer", request.station, kAck, EBacnetInbound::Answer},
        {"from another address", other, kAck, EBacnetInbound::Stray},
        {"another invoke id", request.station, with(3, 8), EBacnetInbound::Other},
        {"another service", request.station, with(4, 0x0C), EBacnetInbound::Other},
        {"another object", request.station, with(9, 0x02), EBacnetInbound::Other},
        {"a routed source", request.station, routed, EBacnetInbound::Other},
        {"segmented", request.station, {0x01, 0x00, 0x38, 0x07, 0x00, 0x01, 0x0E, 0x0C}, EBacnetInbound::Segmented},
        {"segmented, another invoke id", request.station, {0x01, 0x00, 0x38, 0x08, 0x00, 0x01, 0x0E}, EBacnetInbound::Other},
        {"reject", request.station, {0x01, 0x00, 0x60, 0x07, 0x09}, EBacnetInbound::Answer},
        {"reject from another address", other, {0x01, 0x00, 0x60, 0x07, 0x09}, EBacnetInbound::Stray},
        {"another invoke id from another address", other, with(3, 8), EBacnetInbound::Other},
        {"simple ack of a read", request.station, {0x01, 0x00, 0x20, 0x07, 0x0E}, EBacnetInbound::Other},
        {"I-Am", other, {0x01, 0x00, 0x10, 0x00, 0xC4, 0x02, 0x00, 0x03, 0xE9, 0x22, 0x05, 0xC4, 0x91, 0x03, 0x21, 0x0F},
         EBacnetInbound::IAm},
        {"a confirmed request", request.station, {0x01, 0x04, 0x00, 0x05, 0x07, 0x0C, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x19, 0x55},
         EBacnetInbound::Other},
        {"empty", request.station, {}, EBacnetInbound::Other},
    };
    for (const auto& c : kCases) {
        quillbrook::Received received;
        EXPECT_EQ(ReadBacnetInbound({c.source, c.npdu}, &request, received), c.expected) << c.pszCase;
    }
    quillbrook::Received received;
    ASSERT_EQ(ReadBacnetInbound({request.station, kAck}, &request, received), EBacnetInbound::Answer);
    ASSERT_EQ(received.values.size(), 1u);
    EXPECT_EQ(received.values[0].number, 21.5);
}

TEST(BacnetRequestSize, ObjectsOfMixedTypesThatFitOneAnswer) {
    const struct {
        std::vector<int> types;
        std::size_t nMaxApdu, nExpected;
    } kCases[] = {
        {{0, 1, 2, 3, 4, 5, 13, 14, 19}, 1476, 9}, {{0, 1, 2, 3, 4, 5, 13, 14, 19}, 64, 3},
        {{3, 4, 5, 13, 14, 19}, 64, 4},            {{3, 3, 3, 3}, 63, 4},
        {{3, 3, 3, 3, 3}, 63, 4},                  {{2, 3}, 34, 2},
        {{2, 3}, 33, 1},                           {{2}, 0, 1},
        {{}, 1476, 0},
    };
    for (const auto& c : kCases) {
        std::vector<quillbrook::PropertyRef> refs;
        for (const int nType : c.types)
            refs.push_back({static_cast<std::uint16_t>(nType), 1, 85});
        EXPECT_EQ(BacnetObjectsThatFit(refs, c.nMaxApdu), c.nExpected) << c.types.size() << " " << c.nMaxApdu;
    }
}

TEST(BacnetRequestSize, ObjectsPerReadPropertyMultipleByMaxApdu) {
    const struct {
        int nType;
        std::size_t nMaxApdu, nExpected;
    } kCases[] = {{0, 1476, 92}, {2, 1476, 92}, {19, 1476, 92}, {3, 1476, 98}, {2, 480, 29},
                  {4, 480, 31},  {2, 50, 2},    {2, 20, 1},     {2, 0, 1}};
    for (const auto& c : kCases)
        EXPECT_EQ(BacnetPointsPerRequest(c.nType, c.nMaxApdu), c.nExpected) << c.nType << " " << c.nMaxApdu;
}

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
