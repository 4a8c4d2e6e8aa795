// The project tree: paths, look-ups, deletion and the plug-in descriptions.
#include "model_support.h"

#include "node.h"
#include "program_folder.h"

#include <QDir>

namespace {

// Links both ways: the child knows its parent for walks up the tree, and the parent lists the
// child for walks down.
template <typename T> T* AddChild(CNode* pParent, const QString& strName) {
    auto* pNode = new T;
    pNode->m_strName = strName;
    pNode->m_pParent = pParent;
    pParent->m_Children.Add(pNode);
    return pNode;
}

// Takes a device too, since a device is also a group. The tag gets no instance number here; tests
// that need one call AssignInstance() themselves.
CTag* AddTag(CGroup* pGroup, const QString& strName, int nRegister = 0,
             const QString& strAddress = QString()) {
    auto* pTag = new CTag;
    pTag->m_strName = strName;
    pTag->m_nRegisterID = nRegister;
    pTag->m_strAddress = strAddress;
    // The span covers just the one local pointer, so it is valid only during this call.
    pGroup->AddTags(std::span<CTag* const>(&pTag, 1), false);
    return pTag;
}

class Tree : public ModelTest {};

TEST_F(Tree, PathsAndOwnersEndAtTheTop) {
    CDoc doc;
    auto* pDriver = new CDriver;
    pDriver->m_strName = QStringLiteral("M");
    doc.m_Drivers.Add(pDriver);
    auto* pChannel = AddChild<CSerialPortChannel>(pDriver, QStringLiteral("C"));
    auto* pDevice = AddChild<CDevice>(pChannel, QStringLiteral("D"));
    auto* pGroup = AddChild<CGroup>(pDevice, QStringLiteral("G"));
    CTag* pGroupTag = AddTag(pGroup, QStringLiteral("T"));
    CTag* pDeviceTag = AddTag(pDevice, QStringLiteral("U"));
    auto* pVariable = new CTag;
    pVariable->m_strName = QStringLiteral("X");
    doc.AddVariable(pVariable);

    // Each name on the way down is followed by a dot, and a tag's item name is its owner's path
    // plus its own name. The variable device adds only ".", which gives ".X".
    EXPECT_EQ(pDriver->GetFullPath(), QStringLiteral("M."));
    EXPECT_EQ(pGroup->GetFullPath(), QStringLiteral("M.C.D.G."));
    EXPECT_EQ(doc.m_VarDevice.GetFullPath(), QStringLiteral("."));
    EXPECT_EQ(pGroupTag->GetItemName(), QStringLiteral("M.C.D.G.T"));
    EXPECT_EQ(pVariable->GetItemName(), QStringLiteral(".X"));

    EXPECT_EQ(pGroup->GetDriver(), pDriver);
    EXPECT_EQ(pDriver->GetDriver(), pDriver);
    EXPECT_EQ(doc.m_VarDevice.GetDriver(), nullptr);
    EXPECT_EQ(doc.m_VarDevice.GetChannel(), nullptr);
    EXPECT_EQ(pGroup->GetChannel(), pChannel);
    EXPECT_EQ(pGroup->GetDevice(), pDevice);
    // The type is looked up through the driver at each call: 0 before the next line sets it, the
    // new value right after, even from the group below.
    EXPECT_EQ(pDevice->GetPluginType(), 0);
    pDriver->m_nPluginType = PLUGIN_SERIAL;
    EXPECT_EQ(pGroup->GetPluginType(), PLUGIN_SERIAL);

    // Must come before the table, whose initialiser reads the status tag's pointer.
    pDevice->CreateStatusTag();
    struct Case {
        const char* path;
        CTag* expected;
    };
    // Four parts name a device's tag, five a group's tag, a leading "$" the status tag, and a
    // single name, with or without its dot, a variable. A path that stops at the device, has an
    // unknown part or has too many parts gives null.
    const Case cases[] = {
        {"M.C.D.U", pDeviceTag},   {"M.C.D.G.T", pGroupTag}, {"$.M.C.D.CommStatus", pDevice->GetStatusTag()},
        {"X", pVariable},          {".X", pVariable},        {"M.C.D", nullptr},
        {"M.C.D.G.Nope", nullptr}, {"M.C.Nope.U", nullptr},  {"a.b.c.d.e.f", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doc.ResolveTagPath(QString::fromUtf8(c.path)), c.expected) << c.path;
}

TEST_F(Tree, FindDeviceByStationReadsTheLeadingNumber) {
    CDriver driver;
    auto* pC1 = AddChild<CNetWorkChannel>(&driver, QStringLiteral("C1"));
    auto* pC2 = AddChild<CNetWorkChannel>(&driver, QStringLiteral("C2"));
    AddChild<CDevice>(pC1, QStringLiteral("A"))->m_strStationID = QStringLiteral("7");
    auto* p5a = AddChild<CDevice>(pC1, QStringLiteral("B"));
    p5a->m_strStationID = QStringLiteral("5a");
    AddChild<CDevice>(pC2, QStringLiteral("C"))->m_strStationID = QStringLiteral("05");
    // "5a" and "05" both read as 5; the device in the earlier channel wins.
    EXPECT_EQ(driver.FindDeviceByStation(5), p5a);
    EXPECT_EQ(driver.FindDeviceByStation(8), nullptr);
}

TEST_F(Tree, DeletingNodesLowersTheTagCountAndFreesSlots) {
    auto pDriver = std::make_unique<CDriver>();
    pDriver->m_strName = QStringLiteral("M");
    auto* pChannel = AddChild<CNetWorkChannel>(pDriver.get(), QStringLiteral("C"));
    for (int d = 0; d < 3; ++d) {
        auto* pDevice = AddChild<CDevice>(pChannel, QStringLiteral("D%1").arg(d));
        for (int t = 0; t < 10; ++t) {
            CTag* pTag = AddTag(pDevice, QStringLiteral("T%1").arg(t));
            // Gives the numbers 0 to 29, all different, so no tag has to move to another one.
            pTag->m_nBacnetAddr = d * 10 + t;
            pTag->AssignInstance();
        }
        // One device stays without a status tag, so deletion meets both cases.
        if (d != 1)
            pDevice->CreateStatusTag();
    }
    // Three devices with ten tags each make 30, and the two status tags raise the count to 32. The
    // status tags do not count as AI, which stays at 30.
    EXPECT_EQ(g_nTagCount, 32);
    EXPECT_EQ(CDoc::CountInstances(BACNET_AI), 30);
    // The checks below look at the driver and the global counts and leave pChannel alone, since it
    // has been deleted.
    pDriver->DeleteChannel(pChannel, true);
    EXPECT_EQ(g_nTagCount, 0);
    EXPECT_TRUE(pDriver->m_Children.isEmpty());
    EXPECT_EQ(CDoc::CountInstances(BACNET_AI), 0);
    EXPECT_EQ(CDoc::CountInstances(BACNET_BI), 0);
}

TEST_F(Tree, UniqueTagNamesAndAddresses) {
    CDevice device;
    auto* pGroup = AddChild<CGroup>(&device, QStringLiteral("G"));
    AddTag(&device, QStringLiteral("Tag1"), 4, QStringLiteral("100"));
    AddTag(pGroup, QStringLiteral("Tag2"), 4, QStringLiteral("101"));
    QString strName = QStringLiteral("Tag1");
    // The name is changed in place. "Tag1" is taken on the device, while "Tag2" is used only in
    // the group and so counts as free.
    EXPECT_TRUE(device.MakeUniqueTagName(strName));
    EXPECT_EQ(strName, QStringLiteral("Tag2")); // unique among the device's own tags
    QString strAddress = QStringLiteral("100");
    // Addresses, unlike names, must be unique across the device and its groups, but only within
    // one register: 100 and 101 are taken for register 4, while register 3 below keeps 100.
    EXPECT_TRUE(device.MakeUniqueAddress(4, strAddress));
    EXPECT_EQ(strAddress, QStringLiteral("102")); // 101 is used in the group
    strAddress = QStringLiteral("100");
    EXPECT_TRUE(device.MakeUniqueAddress(3, strAddress));
    EXPECT_EQ(strAddress, QStringLiteral("100"));
    EXPECT_EQ(device.FindTag(4, QStringLiteral("101")), pGroup->m_Tags.at(0));
}

// ---------------------------------------------------------------------------------------------------
// Plug-in descriptions

class PluginDescription : public ModelTest {
protected:
    // The base set-up points the program folder at the real one, so it has to run first and be
    // overridden here. The folder must be made because WriteFile() creates none.
    void SetUp() override {
        ModelTest::SetUp();
        QDir(m_Dir.path()).mkpath(QStringLiteral("Protocol"));
        SetProgramFolder(m_Dir.path());
    }
    void Describe(const QString& strPlugin, const QByteArray& xml) {
        WriteFile(QStringLiteral("Protocol/") + strPlugin + QStringLiteral(".xml"), xml);
    }
};

TEST_F(PluginDescription, ReadsSerialDefaultsAndRegisters) {
    Describe("Serial", R"(<PLC DriverType="serialport" BaudRate="19200" DataBit="7" StopBit="2" Parity="2"
        FlowCtrl="1" TimeOuts="750"><Regs StationID="3" ShowSwap="True" IntervalDelay="40" WriteDelay="5"
        AnalaogAdjacent="4" AnalaogMax="64" BinaryAdjacent="8" BinaryMax="128">
        <Reg RegName="4x" RegID="4" IsDigital="false" Writable="tRuE" Description="Holding"/>
        <Reg RegName="0x" RegID="0" IsDigital="TRUE" Writable="1" Description="Coil"/></Regs></PLC>)");
    CDriver driver;
    driver.m_strPluginName = QStringLiteral("Serial");
    driver.LoadPluginDescription();
    // Loading replaces the register list instead of adding to it, which the count of two below
    // proves.
    driver.LoadPluginDescription(); // twice: still one set of registers
    EXPECT_EQ(driver.m_nPluginType, PLUGIN_SERIAL);
    // Serial values are stored as list positions, not as the text of the file: 19200 becomes 6, 7
    // data bits become 0 and 2 stop bits become 1.
    EXPECT_EQ(driver.m_nBaudRate, 6);
    EXPECT_EQ(driver.m_nDataBits, 0);
    EXPECT_EQ(driver.m_nStopBit, 1);
    EXPECT_EQ(driver.m_nParity, 2);
    EXPECT_EQ(driver.m_nFlowCtrl, 1);
    EXPECT_EQ(driver.m_nTimeOuts, 750);
    EXPECT_EQ(driver.m_strStationID, QStringLiteral("3"));
    EXPECT_EQ(driver.m_bShowSwap, 1);
    EXPECT_EQ(driver.m_nIntervalDelay, 40);
    EXPECT_EQ(driver.m_nBinaryMax, 128);
    ASSERT_EQ(driver.m_Registers.size(), 2u);
    EXPECT_EQ(driver.m_Registers[0].m_strRegName, QStringLiteral("4x"));
    EXPECT_EQ(driver.m_Registers[0].m_bWritable, 1);
    EXPECT_EQ(driver.m_Registers[1].m_bIsDigital, 1);
    EXPECT_EQ(driver.m_Registers[1].m_bWritable, 0); // "1" is not a boolean text
    // The look-up ignores case and gives a pointer into m_Registers itself, so it holds only while
    // that list is unchanged.
    EXPECT_EQ(driver.FindRegister(QStringLiteral("4X")), &driver.m_Registers[0]);
    EXPECT_EQ(driver.FindRegisterByID(0), &driver.m_Registers[1]);
    EXPECT_EQ(driver.FindRegisterByID(9), nullptr);
}

TEST_F(PluginDescription, OddDescriptionsChangeOnlyWhatTheyMay) {
    struct Case {
        const char* plugin;
        const char* xml; // null: no file
        int pluginType;
        int baudIndex;
        const char* ip; // null: the default address stays
    };
    // An unlisted rate such as 14400 leaves the default position 5. An unknown driver type keeps
    // the old type, yet its registers are read. A wrong root, broken XML or missing file keeps the
    // old values but still empties the register list. The last case points at the Net.xml written
    // by the first one, so it shows that a plug-in name containing a path is not followed.
    const Case cases[] = {
        {"Net", R"(<PLC DriverType="NetWork" IP="127.0.0.5" Port="503" TimeOuts="200"/>)", PLUGIN_NETWORK, 5,
         "127.0.0.5"},
        {"OddRate", R"(<PLC DriverType="SerialPort" BaudRate="14400"/>)", PLUGIN_SERIAL, 5, nullptr},
        {"OtherType", R"(<PLC DriverType="Can"><Regs><Reg RegID="1"/></Regs></PLC>)", 77, 5, nullptr},
        {"WrongRoot", R"(<Plc DriverType="NetWork" IP="1.2.3.4"/>)", 77, 5, nullptr},
        {"Broken", R"(<PLC DriverType="NetWork" IP="1.2.3.4")", 77, 5, nullptr},
        {"Missing", nullptr, 77, 5, nullptr},
        {"../Protocol/Net", nullptr, 77, 5, nullptr},
    };
    for (const Case& c : cases) {
        if (c.xml)
            Describe(c.plugin, c.xml);
        CDriver driver;
        // The odd type and the one register planted below are marks: they show whether loading
        // overwrote, kept or cleared what was there.
        driver.m_nPluginType = 77;
        driver.m_Registers.push_back(CRegisterDef{});
        driver.m_strPluginName = QString::fromUtf8(c.plugin);
        driver.LoadPluginDescription();
        EXPECT_EQ(driver.m_nPluginType, c.pluginType) << c.plugin;
        EXPECT_EQ(driver.m_nBaudRate, c.baudIndex) << c.plugin;
        EXPECT_EQ(driver.m_strIP, c.ip ? QString::fromUtf8(c.ip) : CDriver().m_strIP) << c.plugin;
        EXPECT_EQ(driver.m_Registers.size(), QByteArray(c.plugin) == "OtherType" ? 1u : 0u) << c.plugin;
    }
}

TEST_F(PluginDescription, ShippedDescriptionsAreReadable) {
    // The fixture points at the temporary folder, which holds no descriptions here, so the real
    // program folder is set again.
    SetProgramFolder(ProgramDir());
    struct Case {
        const char* plugin;
        int pluginType;
    };
    const Case cases[] = {{"ModbusRTUClient", PLUGIN_SERIAL},
                          {"OPC XML-DA Client", PLUGIN_NETWORK},
                          {"BACnetIP", PLUGIN_NETWORK},
                          {"BACnetMSTP", PLUGIN_SERIAL}};
    for (const Case& c : cases) {
        CDriver driver;
        driver.m_strPluginName = QString::fromUtf8(c.plugin);
        driver.LoadPluginDescription();
        EXPECT_EQ(driver.m_nPluginType, c.pluginType) << c.plugin;
        EXPECT_FALSE(driver.m_Registers.empty()) << c.plugin;
    }
}

} // namespace
