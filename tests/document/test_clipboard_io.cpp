/*
 * Writes nodes and tags with WriteBinary and either compares the bytes with a fixed layout or
 * reads them back with ReadBinary. Reading is more than decoding: it moves names, addresses,
 * ports, stations and object instances on until they no longer clash with the project. For that
 * the new object needs its parent or owner before the read, and the context needs the list of
 * drivers. The last test feeds in cut and forged blocks and checks that the global tag count and
 * the instance registry come out unchanged.
 */
#include "clipboard_io.h"
#include "document_support.h"
#include "text_helpers.h"

#include <tessovane.h>

namespace {

class ClipboardIoTest : public ModelTest {
protected:
    // Copies the node and reads the copy back under the given parent; the read node is appended.
    template <typename Node>
    Node* PasteCopy(const CNode& source, CNode* pParent, bool bDeviceFormat = false) {
        CBinaryWriter writer;
        WriteBinary(writer, source);
        CBinaryReader reader(writer.Data());
        auto* pNode = new Node;
        // Set before the read, which looks for clashing names among the parent's children. A node
        // without a parent, such as a driver, points to itself.
        pNode->m_pParent = pParent ? pParent : pNode;
        const CPasteContext context{&m_Doc.m_Drivers, bDeviceFormat};
        EXPECT_TRUE(ReadBinary(reader, *pNode, context));
        // The reader has to use up exactly what the writer produced; bytes left over would mean
        // that the two disagree on the layout.
        EXPECT_EQ(reader.Remaining(), 0);
        // Added after the read, so the copy does not meet itself while a free name is sought.
        // Without a parent the caller owns the node and must add it to the document or delete it.
        if (pParent)
            pParent->m_Children.Add(pNode);
        return pNode;
    }
    CDoc m_Doc;
};

TEST_F(ClipboardIoTest, TagLayoutIsExact) {
    CDriver* pDriver = AddTestDriver(m_Doc, "M", PLUGIN_NETWORK);
    CDevice* pDevice = AddTestDevice(AddNetWorkChannel(pDriver, "C", "127.0.0.1"), "D");
    // The values are chosen to show the encoding: a letter outside ASCII for the text width, and
    // below it a sub-address with two different bytes for the byte order.
    CTag* pTag = AddTestTag(pDevice, QStringLiteral("Tä"), "100", BACNET_MSV, 5);
    pTag->m_nRegisterID = 3;
    pTag->m_strRegisterName = "HR";
    pTag->m_nSubAddress = 0x0102;
    pTag->m_nDataType = DATA_TYPE_FLOAT;
    pTag->m_nUnits = 62;
    pTag->m_Scaling.m_dBias = 1.5;
    pTag->m_StateTexts = QStringList{"0", "Off"};
    CBinaryWriter writer;
    WriteBinary(writer, *pTag);

    // Numbers are little-endian. A text is its length in characters as 32 bits, then UTF-16 units:
    // "Tä" gives 02000000 5400 e400, and an empty text is just a zero length. The sub-address
    // 0x0102 appears as 0201.
    const char* const expected[] = {
        "02000000 5400 e400",              // name
        "03000000",                        // register id
        "02000000 4800 5200",              // register name
        "03000000 3100 3000 3000",         // address
        "00000000 0201",                   // sub-address switch, sub-address (16-bit)
        "06000000 13000000 05000000 3e00", // data type, object type, instance, units (16-bit)
        "00000000 00000000",               // description, scaling switch
        "000000000000f83f 0000000000000000 0000000000002440 0000000000000000 0000000000408f40",
        "00000000 00000000 00000000",                    // history, writable, digital
        "03000000 4f006600 6600 02000000 4f006e00",      // inactive and active texts
        "02000000 01000000 3000 03000000 4f006600 6600", // state texts
    };
    QByteArray bytes;
    for (const char* part : expected)
        bytes += QByteArray::fromHex(QByteArray(part).replace(' ', ""));
    // Compared as spaced hex, so a failure shows readable bytes.
    EXPECT_EQ(writer.Data().toHex(' '), bytes.toHex(' '));
}

TEST_F(ClipboardIoTest, SerialChannelWritesStopBeforeParity) {
    CDriver* pDriver = AddTestDriver(m_Doc, "RTU", PLUGIN_SERIAL);
    CSerialPortChannel* pChannel = AddSerialChannel(pDriver, "C", 2);
    pChannel->m_nBaud = 19200;
    pChannel->m_nDataBits = 7;
    // Stop and parity get different values, so writing them in the wrong order would change the
    // bytes.
    pChannel->m_nStop = 1;
    pChannel->m_nParity = 2;
    pChannel->m_nFlow = 0;
    pChannel->m_nTimeOut = 500;
    CBinaryWriter writer;
    WriteBinary(writer, *pChannel);
    // The lengths are given explicitly because the data contains zero bytes, at which a plain
    // string would end. Baud 19200 is 0x4B00 and appears as 00 4B 00 00; data bits, stop and
    // parity take 16 bits each; the timeout 500 is 0x1F4.
    const QByteArray expected = QByteArray("\x01\0\0\0C\0", 6) + QByteArray("\x02\0\0\0\x00\x4B\0\0", 8) +
                                QByteArray("\x07\0\x01\0\x02\0", 6) + QByteArray("\0\0\0\0\xF4\x01\0\0", 8) +
                                QByteArray("\0\0\0\0", 4);
    EXPECT_EQ(writer.Data().toHex(' '), expected.toHex(' '));
    EXPECT_STREQ(ClipboardFormatOf(*pChannel), g_cfSerialPort);
    EXPECT_STREQ(ClipboardFormatOf(*pDriver), g_cfDriver);
}

TEST_F(ClipboardIoTest, PastedChannelsMoveOn) {
    CDriver* pNet = AddTestDriver(m_Doc, "TCP", PLUGIN_NETWORK);
    CNetWorkChannel* pChannel = AddNetWorkChannel(pNet, "Channel_1", "127.0.1.10");
    AddTestTag(AddTestDevice(pChannel, "D"), "T", "1", BACNET_AI, 0);

    auto* pFirst = PasteCopy<CNetWorkChannel>(*pChannel, pNet);
    EXPECT_EQ(pFirst->m_strName, QStringLiteral("Channel_2"));
    EXPECT_EQ(pFirst->m_strIP, QStringLiteral("127.0.1.11"));
    ASSERT_EQ(pFirst->m_Children.size(), 1);
    // Again a copy of the original, with Channel_2 already in place. The name moves on to the next
    // free one, Channel_3, but the IP is just the source's plus one and may repeat: .11 both
    // times.
    auto* pSecond = PasteCopy<CNetWorkChannel>(*pChannel, pNet);
    EXPECT_EQ(pSecond->m_strName, QStringLiteral("Channel_3"));
    EXPECT_EQ(pSecond->m_strIP, QStringLiteral("127.0.1.11"));
    // The original tag and one in each of the two copies.
    EXPECT_EQ(g_nTagCount, 3);

    // An address whose last number cannot count on, or that is no dotted number, is kept.
    for (const char* ip : {"127.0.1.255", "opc.example:8080/soap", "http://127.0.0.7:80/soap", "x"}) {
        pChannel->m_strIP = QString::fromLatin1(ip);
        EXPECT_EQ(PasteCopy<CNetWorkChannel>(*pChannel, pNet)->m_strIP, QString::fromLatin1(ip));
    }
    // 254 is the last value that can still count on; 255 was kept as it is above.
    pChannel->m_strIP = "127.0.0.254";
    EXPECT_EQ(PasteCopy<CNetWorkChannel>(*pChannel, pNet)->m_strIP, QStringLiteral("127.0.0.255"));

    // Serial: off every port in use, in any serial driver of the project.
    CDriver* pRtu = AddTestDriver(m_Doc, "RTU", PLUGIN_SERIAL);
    CDriver* pAscii = AddTestDriver(m_Doc, "ASCII", PLUGIN_SERIAL);
    CSerialPortChannel* pCom1 = AddSerialChannel(pRtu, "Channel_1", 0);
    AddSerialChannel(pAscii, "Channel_1", 1);
    // Ports 0 and 1 are taken, the second by another driver, so the copy gets 2. It then joins the
    // channels, and the next copy has to go to 3.
    EXPECT_EQ(PasteCopy<CSerialPortChannel>(*pCom1, pRtu)->m_nPort, 2);
    EXPECT_EQ(PasteCopy<CSerialPortChannel>(*pCom1, pRtu)->m_nPort, 3);
}

TEST_F(ClipboardIoTest, PastedDevicesAndDrivers) {
    CDriver* pDriver = AddTestDriver(m_Doc, "RTU", PLUGIN_SERIAL, "ModbusRTUClient");
    CSerialPortChannel* pChannel = AddSerialChannel(pDriver, "Channel_1", 0);
    AddSerialChannel(pDriver, "Channel_2", 1);
    CDevice* pDevice = AddTestDevice(pChannel, "Device_1", "7");
    pDevice->m_nWordSwap = 1;
    pDevice->m_nBitMaxSpan = 17;
    CGroup* pGroup = AddTestGroup(pDevice, "G");
    AddTestTag(pGroup, "T1", "100", BACNET_AV, 0);
    // The source device has a status tag, so the copies below can show that it does not travel
    // with them.
    pDevice->CreateStatusTag();
    const int nTags = g_nTagCount;

    // Only the device format moves the station on, and only for a short whole decimal number: "7"
    // becomes "8" and an empty one "1". "1.5", "0x1" and the eleven digits stay as they are. Ten
    // digits still count: 9999999999 becomes 10000000000, which does not fit into 32 bits.
    struct {
        const char* station;
        bool bDeviceFormat;
        const char* expected;
    } const stations[] = {{"7", true, "8"},
                          {"7", false, "7"},
                          {"", true, "1"},
                          {"1.5", true, "1.5"},
                          {"12345678901", true, "12345678901"},
                          {"9999999999", true, "10000000000"},
                          {"0x1", true, "0x1"}};
    for (const auto& c : stations) {
        pDevice->m_strStationID = QString::fromLatin1(c.station);
        CDevice* pCopy = PasteCopy<CDevice>(*pDevice, pChannel, c.bDeviceFormat);
        EXPECT_EQ(pCopy->m_strStationID, QString::fromLatin1(c.expected)) << c.station;
        EXPECT_EQ(pCopy->GetStatusTag(), nullptr);
        EXPECT_EQ(pCopy->m_nWordSwap, 1);
        EXPECT_EQ(pCopy->m_nBitMaxSpan, 17);
        ASSERT_EQ(pCopy->m_Children.size(), 1);
        EXPECT_EQ(pCopy->GetGroup(0)->m_Tags.at(0)->m_strName, QStringLiteral("T1"));
        EXPECT_EQ(pCopy->GetGroup(0)->m_Tags.at(0)->m_pOwner, pCopy->GetGroup(0));
    }
    EXPECT_EQ(pChannel->m_Children.at(1)->m_strName, QStringLiteral("Device_2"));
    // Seven cases, each adding the copy of T1 and nothing for the status tag.
    EXPECT_EQ(g_nTagCount, nTags + 7);

    // A whole driver: unique among the drivers, its channels on free ports and apart from each other.
    auto* pCopy = PasteCopy<CDriver>(*pDriver, nullptr);
    m_Doc.m_Drivers.Add(pCopy);
    // A name that ends in no number gets a 1 appended.
    EXPECT_EQ(pCopy->m_strName, QStringLiteral("RTU1"));
    EXPECT_EQ(pCopy->m_strPluginName, QStringLiteral("ModbusRTUClient"));
    ASSERT_EQ(pCopy->m_Children.size(), 2);
    // Ports 0 and 1 belong to the source. The two copied channels must also avoid each other,
    // although their driver was not yet in the document during the read.
    EXPECT_EQ(static_cast<CSerialPortChannel*>(pCopy->m_Children.at(0))->m_nPort, 2);
    EXPECT_EQ(static_cast<CSerialPortChannel*>(pCopy->m_Children.at(1))->m_nPort, 3);
    // Device_1 and its seven copies.
    EXPECT_EQ(pCopy->m_Children.at(0)->m_Children.size(), 8);
    // A driver that is neither network nor serial comes without channels.
    pDriver->m_nPluginType = 5;
    auto* pOdd = PasteCopy<CDriver>(*pDriver, nullptr);
    EXPECT_TRUE(pOdd->m_Children.isEmpty());
    delete pOdd;
}

TEST_F(ClipboardIoTest, PastedTagsGetUniqueNamesAddressesAndInstances) {
    CDriver* pDriver = AddTestDriver(m_Doc, "M", PLUGIN_NETWORK);
    CDevice* pDevice = AddTestDevice(AddNetWorkChannel(pDriver, "C", "127.0.0.1"), "D");
    CGroup* pGroup = AddTestGroup(pDevice, "G");
    CTag* pT1 = AddTestTag(pGroup, "T1", "100", BACNET_AI, 3);
    pT1->m_StateTexts = QStringList{"1", "One"};
    // Empties the log, so the check further down sees just the line from the paste.
    TakeLogTexts();

    CBinaryWriter writer;
    WriteBinary(writer, *pT1);
    auto readInto = [&](CGroup* pOwner) {
        CBinaryReader reader(writer.Data());
        auto* pTag = new CTag;
        pTag->m_pOwner = pOwner;
        // Texts present before the read show that it appends to the list instead of replacing it.
        pTag->m_StateTexts = QStringList{"9", "Kept"};
        EXPECT_TRUE(ReadBinary(reader, *pTag));
        return pTag;
    };
    // readInto sets the owner but does not add the tag to it, so the test keeps ownership.
    std::unique_ptr<CTag> pCopy(readInto(pGroup));
    EXPECT_EQ(pCopy->m_strName, QStringLiteral("T2"));
    EXPECT_EQ(pCopy->m_strAddress, QStringLiteral("101"));
    EXPECT_EQ(pCopy->m_StateTexts, (QStringList{"9", "Kept", "1", "One"}));
    // Instance 3 is held by T1, so the copy moves to 4 and is registered there at once, before it
    // is in any list.
    EXPECT_EQ(pCopy->m_nBacnetAddr, 4);
    EXPECT_EQ(IP_GetTagHandle(BACNET_AI, 4), reinterpret_cast<TagHandle>(pCopy.get()));
    EXPECT_EQ(TakeLogTexts(), QStringList{"'M.C.D.G.T2'bacnet object 'AI' instance number adjust to 4."});

    pT1->m_bEnableSubAddr = 1;
    // A fresh writer, since the old one still holds the first block. readInto captures it by
    // reference and so reads the new bytes.
    writer = CBinaryWriter();
    WriteBinary(writer, *pT1);
    std::unique_ptr<CTag> pSub(readInto(pGroup));
    // With the sub-address switched on, the main address is not counted on.
    EXPECT_EQ(pSub->m_strAddress, QStringLiteral("100"));

    // Into another device: nothing clashes but the instance.
    CDevice* pOther = AddTestDevice(static_cast<CChannel*>(pDevice->m_pParent), "E");
    std::unique_ptr<CTag> pMoved(readInto(pOther));
    EXPECT_EQ(pMoved->m_strName, QStringLiteral("T1"));
    // Names and addresses are compared within the target, instances across the whole project: T1
    // holds 3, the two copies 4 and 5, so this one gets 6.
    EXPECT_EQ(pMoved->m_nBacnetAddr, 6);
}

TEST_F(ClipboardIoTest, DamagedBlocksAreRefusedWithoutTrace) {
    CDriver* pDriver = AddTestDriver(m_Doc, "TCP", PLUGIN_NETWORK);
    CNetWorkChannel* pChannel = AddNetWorkChannel(pDriver, "C", "127.0.0.1");
    CDevice* pDevice = AddTestDevice(pChannel, "D");
    AddTestTag(pDevice, "A", "1", BACNET_AI, 0);
    AddTestTag(AddTestGroup(pDevice, "G"), "B", "2", BACNET_BI, 0);
    CBinaryWriter writer;
    WriteBinary(writer, *pDriver);
    const QByteArray whole = writer.Data();
    const int nTags = g_nTagCount;
    const int nInstancesAI = CDoc::CountInstances(BACNET_AI);

    // Every cut of the block fails, and undoing it leaves the count and the registry as they were.
    for (qsizetype nCut = 0; nCut < whole.size(); ++nCut) {
        const QByteArray part = whole.left(nCut);
        CBinaryReader reader(part);
        auto* pCopy = new CDriver;
        EXPECT_FALSE(ReadBinary(reader, *pCopy, CPasteContext{&m_Doc.m_Drivers, false})) << nCut;
        // Tags that were read before the cut are already counted and hold instances; deleting the
        // driver has to give both back.
        delete pCopy;
        // Stops at the first difference, because it would carry over into every later cut.
        ASSERT_EQ(g_nTagCount, nTags) << nCut;
        ASSERT_EQ(CDoc::CountInstances(BACNET_AI), nInstancesAI) << nCut;
    }

    // Counts and lengths beyond the block: negative, huge, or more than the bytes left.
    struct {
        // The text cases fail at the very first length. The channel cases get past it with zero
        // lengths and carry their count in the last four of the 20 bytes; the final one asks for
        // two channels with only 30 bytes left.
        const char* what;
        QByteArray bytes;
    } const cases[] = {
        {"negative text length", QByteArray("\xFF\xFF\xFF\xFF", 4)},
        {"huge text length", QByteArray("\xFF\xFF\xFF\x7F", 4)},
        {"text longer than block", QByteArray("\x03\0\0\0A\0B\0", 8)},
        {"huge channel count", QByteArray("\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\xFF\xFF\xFF\x7F", 20)},
        {"channel count beyond block",
         QByteArray("\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x02\0\0\0", 20) + QByteArray(30, '\0')},
    };
    for (const auto& c : cases) {
        CBinaryReader reader(c.bytes);
        CDriver copy;
        EXPECT_FALSE(ReadBinary(reader, copy, CPasteContext{})) << c.what;
        EXPECT_TRUE(copy.m_Children.isEmpty()) << c.what;
    }
    // An empty name, then a tag count of 0x0FFFFFFF with nothing behind it.
    CBinaryReader tags(QByteArray("\0\0\0\0\xFF\xFF\xFF\x0F", 8));
    CGroup group;
    group.m_pParent = &group;
    EXPECT_FALSE(ReadBinary(tags, group, CPasteContext{}));
    EXPECT_EQ(g_nTagCount, nTags);
}

} // namespace
