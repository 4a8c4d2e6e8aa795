// The project file: the sample round trip, the layout the writer produces, the reader's tolerance and the
// refusal of files that are no project.
#include "model_support.h"

#include "text_helpers.h"

#include <tessovane.h>

#include <QFile>

#include <memory>
#include <set>

namespace {

// The three leading bytes are the UTF-8 byte order mark, which the writer puts before the
// declaration.
const char kHeader[] = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Holds at most one document at a time, because the tag count and the instance registry are shared
// by all documents. Each Load() destroys the document before it, so references and tag pointers
// from an earlier call are dead afterwards; tests keep texts and dumps by value instead.
class ProjectFile : public ModelTest {
protected:
    QString SamplePath() const { return SourceDir() + QStringLiteral("/samples/Sample.omx"); }

    // Loads a project text into a fresh document (the previous one is closed first).
    CDoc& Load(const QByteArray& text) {
        // Without this the assignment below would build the new document while the old one is
        // still alive, and the old one's destructor would run after the new constructor on state
        // that both share.
        m_pDoc.reset();
        m_pDoc = std::make_unique<CDoc>();
        QString strError;
        // A refused text fails the test but does not stop it; the caller still gets the document.
        EXPECT_TRUE(m_pDoc->LoadProjectText(text, &strError)) << strError.toStdString();
        return *m_pDoc;
    }
    // A project with one driver of the shipped Modbus description, one serial channel and one device.
    static QByteArray Wrap(const QByteArray& deviceTags, const QByteArray& vars = QByteArray(),
                           const QByteArray& rootAttributes = QByteArray()) {
        // Tags given here belong to "M.C.D.", the path that the expected item names and log lines
        // of the tests use. Root attributes left out stay absent, which lets tests see how the
        // reader treats missing values.
        return "<Ombre " + rootAttributes +
               "><Driver Name=\"M\" PluginName=\"ModbusRTUClient\" PluginType=\"2\" "
               "PollingTime=\"100\"><Channels>"
               "<Channel Name=\"C\" Port=\"0\"><Devices><Device Name=\"D\"><Tags>" +
               deviceTags + "</Tags><Groups/></Device></Devices></Channel></Channels></Driver><Vars>" + vars +
               "</Vars><JSs/></Ombre>";
    }
    // Needs at least one driver, channel and device in the loaded project. Call it again after
    // each Load(), since the old pointer dies with its document.
    CDevice* Device() const {
        return static_cast<CDevice*>(m_pDoc->GetDriver(0)->m_Children.at(0)->m_Children.at(0));
    }

    void TearDown() override {
        // The document has to go while the base set-up is still in force; as a member it would
        // otherwise live until the fixture is destroyed, after TearDown().
        m_pDoc.reset();
        ModelTest::TearDown();
    }

    std::unique_ptr<CDoc> m_pDoc;
};

TEST_F(ProjectFile, SampleRoundTripsByteForByte) {
    const QByteArray sample = ReadFile(SamplePath());
    CDoc& first = Load(sample);
    const QString strModel = DumpModel(first);
    // A line about a moved object number would mean that the sample holds duplicate instances, and
    // then the saved file could not equal it.
    EXPECT_TRUE(TakeLogTexts().filter("bacnet object").isEmpty());
    const QString strFirstPath = m_Dir.filePath(QStringLiteral("first.omx"));
    ASSERT_TRUE(first.SaveProjectFile(strFirstPath));
    EXPECT_EQ(first.m_bLinkOk, 1);
    EXPECT_EQ(DumpModel(first), strModel); // saving changed nothing
    const QByteArray firstSave = ReadFile(strFirstPath);

    // From here on "first" refers to a deleted document; only strModel and firstSave carry over.
    CDoc& second = Load(firstSave);
    EXPECT_EQ(DumpModel(second), strModel);
    const QString strSecondPath = m_Dir.filePath(QStringLiteral("second.omx"));
    ASSERT_TRUE(second.SaveProjectFile(strSecondPath));
    EXPECT_EQ(ReadFile(strSecondPath), firstSave);
    // The sample in the repository is itself in the writer's form.
    EXPECT_EQ(firstSave, sample);
}

TEST_F(ProjectFile, SavingTwiceWithoutEditsGivesIdenticalFiles) {
    // No status tag in the file: the first save makes it, and the root's counts include it already.
    CDoc& doc = Load(Wrap(R"(<Tag ItemID="T" RegisterID="1" Address="1" BacnetType="3" BacnetAddr="0"/>)"));
    const QByteArray first = doc.SaveProjectText();
    // The tag T and the status tag made by saving. T holds BI 0 and the status tag another BI
    // number, hence BI="2" in the root.
    EXPECT_EQ(g_nTagCount, 2);
    EXPECT_TRUE(first.contains("BI=\"2\""));
    EXPECT_EQ(doc.SaveProjectText(), first);
    EXPECT_EQ(g_nTagCount, 2);
    // A reload must find the status tag in the file and not make a second one, or this save would
    // differ.
    CDoc& reloaded = Load(first);
    EXPECT_EQ(reloaded.SaveProjectText(), first);
}

TEST_F(ProjectFile, SampleUsesEveryKindOfObject) {
    CDoc& doc = Load(ReadFile(SamplePath()));
    std::set<int> types;
    std::set<int> kinds;
    bool bScaling = false, bStates = false, bGroupTags = false, bSerial = false, bNetwork = false;
    for (CNode* pDriver : doc.m_Drivers) {
        kinds.insert(pDriver->GetKind());
        for (CNode* pChannel : pDriver->m_Children) {
            kinds.insert(pChannel->GetKind());
            bSerial |= dynamic_cast<CSerialPortChannel*>(pChannel) != nullptr;
            bNetwork |= dynamic_cast<CNetWorkChannel*>(pChannel) != nullptr;
            for (CNode* pDevice : pChannel->m_Children) {
                kinds.insert(pDevice->GetKind());
                // A copy of the device's list, so that group tags can be added to it without
                // touching the model.
                QList<CTag*> tags(static_cast<CDevice*>(pDevice)->m_Tags.begin(),
                                  static_cast<CDevice*>(pDevice)->m_Tags.end());
                for (CNode* pGroup : pDevice->m_Children) {
                    kinds.insert(pGroup->GetKind());
                    for (CTag* pTag : static_cast<CGroup*>(pGroup)->m_Tags) {
                        tags << pTag;
                        bGroupTags = true;
                    }
                }
                for (CTag* pTag : tags) {
                    types.insert(pTag->m_nBacnetType);
                    bScaling |= pTag->m_bEnableScaling != 0;
                    bStates |= !pTag->m_StateTexts.isEmpty();
                }
            }
        }
    }
    // Compared as whole sets, so a type that is missing from the sample fails the test just as an
    // unexpected one does.
    EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3, 4, 5, 13, 14, 19}));
    EXPECT_EQ(kinds, (std::set<int>{NODE_DRIVER, NODE_CHANNEL, NODE_DEVICE, NODE_GROUP}));
    EXPECT_TRUE(bScaling && bStates && bGroupTags && bSerial && bNetwork);
    // Status tags are not in m_Tags, so the loops above did not see them.
    EXPECT_NE(Device()->GetStatusTag(), nullptr);
    EXPECT_GE(doc.m_VarDevice.m_Tags.size(), 3);
    EXPECT_GE(doc.m_Scripts.size(), 2);
}

TEST_F(ProjectFile, WriterLayout) {
    CDoc& doc = Load(Wrap(R"(<Tag ItemID="Energy" RegisterID="4" Address="7" DataType="6" BacnetType="2"
        BacnetAddr="0" SaveToHistory="1" Units="19" EnableScaling="1"><Conversion Bias="0.5" MinRawRange="0"
        MaxRawRange="4095" MinEngRange="-20" MaxEngRange="120"/></Tag>)"));
    const QByteArray text = doc.SaveProjectText();
    // The body below is cut by the header's length, so a wrong header has to stop the test here.
    ASSERT_TRUE(text.startsWith(kHeader));
    // sizeof also counts the closing zero byte of the literal, hence the minus one.
    const QByteArray body = text.mid(sizeof kHeader - 1);
    // The project gives no root attributes, so the numbers read as 0 instead of taking a new
    // document's defaults; only the address and the model name fall back to a text. AV="1" stands
    // for the tag Energy, and BI="1" for the status tag that saving adds.
    EXPECT_TRUE(body.startsWith(
        "<Ombre GatewayIP=\"192.168.1.88\" ModelName=\"BACnet Server\" Port=\"0\" DeviceID=\"0\" AI=\"0\" "
        "AO=\"0\" "
        "AV=\"1\" BI=\"1\" BO=\"0\" BV=\"0\" MSI=\"0\" MSO=\"0\" MSV=\"0\" EnablePort=\"0\" MacAddress=\"0\" "
        "ComPort=\"0\" BaudRate=\"0\" DataBits=\"0\" StopBits=\"0\" Paritybits=\"0\" Timeouts=\"0\" "
        "WhichPort=\"0\" "
        "ShowASCII=\"0\" Unicode=\"0\" UpdateInterval=\"0\" ResetValue=\"0\">"))
        << body.left(600).toStdString();
    // The item name comes from the tree, and the register name and Writable from the plug-in's
    // register 4; the input has none of them. SaveToHistory="1" was given but is written as 0, and
    // the field itself is 0 too.
    EXPECT_TRUE(body.contains(
        "<Tag ID=\"4\" ItemName=\"M.C.D.Energy\" ItemID=\"Energy\" RegisterID=\"4\" RegisterName=\"4x\" "
        "Address=\"7\" EnableSubAddr=\"0\" SubAddress=\"0\" DataType=\"6\" BacnetType=\"2\" BacnetAddr=\"0\" "
        "Writable=\"1\" Digital=\"0\" Description=\"\" SaveToHistory=\"0\" Units=\"19\" "
        "EnableScaling=\"1\">"));
    EXPECT_TRUE(body.contains("<Conversion Bias=\"0.5\" MinRawRange=\"0\" MaxRawRange=\"4095\" "
                              "MinEngRange=\"-20\" MaxEngRange=\"120\" />"));
    EXPECT_TRUE(body.contains("<Groups />"));
    // One numbering runs on from the device's tags to the status tag: 4, then 5.
    EXPECT_TRUE(body.contains("<Tag ID=\"5\" ItemName=\"$.M.C.D.CommStatus\" ItemID=\"$.M.C.D.CommStatus\""));
    EXPECT_EQ(Device()->m_Tags.at(0)->m_nSaveToHistory, 0);
}

// Scaling numbers come back from the file as the same doubles; a number whose six-digit form already
// reads back keeps that form, so files of such numbers stay byte for byte as they were.
TEST_F(ProjectFile, ScalingNumbersKeepEveryDigit) {
    struct Case {
        double dValue;
        const char* pszWritten;
    };
    // Six digits would turn 99999.99 into "100000" and 1234567 into "1.23457e+06", so these need a
    // longer form. For 4.9e-324, the smallest double, the six-digit form already reads back to the
    // same value and is kept.
    const Case cases[] = {
        {0.5, "0.5"},         {0.123456789, "0.123456789"}, {16777215.0, "16777215"},
        {99999.99, "99999.99"}, {100000.0, "100000"},         {1234567.0, "1234567"},
        {0.1, "0.1"},         {1.0 / 3, "0.3333333333333333"}, {-2.5e-7, "-2.5e-07"},
        {1e21, "1e+21"},      {4.9e-324, "4.94066e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        // Declared outside the block so that it outlives the references into the document, which
        // the next Load() deletes.
        QByteArray text;
        {
            CDoc& doc = Load(Wrap(R"(<Tag ItemID="T" RegisterID="4" Address="7" DataType="6" BacnetType="0"
                BacnetAddr="0" EnableScaling="1"/>)"));
            CTagScaling& scaling = Device()->m_Tags.at(0)->m_Scaling;
            // Set directly in the model, so that only the writer and the later reading are under
            // test. The five fields differ in sign or size between neighbours, which makes swapped
            // attributes show.
            scaling.m_dBias = c.dValue;
            scaling.m_dMinRawRange = -c.dValue;
            scaling.m_dMaxRawRange = c.dValue;
            scaling.m_dMinEngRange = c.dValue / 2;
            scaling.m_dMaxEngRange = -c.dValue / 4;
            text = doc.SaveProjectText();
        }
        EXPECT_TRUE(text.contains(QByteArray("Bias=\"") + c.pszWritten + "\"")) << c.pszWritten;
        Load(text);
        const CTagScaling& read = Device()->m_Tags.at(0)->m_Scaling;
        EXPECT_EQ(read.m_dBias, c.dValue) << c.pszWritten;
        EXPECT_EQ(read.m_dMinRawRange, -c.dValue) << c.pszWritten;
        EXPECT_EQ(read.m_dMaxRawRange, c.dValue) << c.pszWritten;
        // Half of the smallest double rounds to zero, so for that case this checks that a zero
        // comes back.
        EXPECT_EQ(read.m_dMinEngRange, c.dValue / 2) << c.pszWritten;
        EXPECT_EQ(read.m_dMaxEngRange, -c.dValue / 4) << c.pszWritten;
        // Reading and writing again must give the same text, or files would change at each save.
        EXPECT_EQ(m_pDoc->SaveProjectText(), text) << c.pszWritten;
    }
}

TEST_F(ProjectFile, TextsSurviveTheFile) {
    // XML readers turn a plain line break or tab inside an attribute into a space, so these
    // characters survive only if the writer puts them out as character references.
    const QString strText = QString::fromUtf8("a\nb\tc\r\"q\" <&> 温度 'x'");
    QByteArray text;
    {
        CDoc doc;
        auto* pTag = new CTag;
        pTag->m_strName = QStringLiteral("V");
        pTag->m_strDescription = strText;
        pTag->m_nBacnetType = BACNET_MSV;
        // State texts are a flat list of number and text in turn, here one state, 1, with the
        // difficult text.
        pTag->m_StateTexts = {QStringLiteral("1"), strText};
        doc.AddVariable(pTag);
        auto* pScript = new CScriptItem;
        // Holds "]]>", which ends a CDATA section, and blanks at both ends.
        pScript->m_strScript = QStringLiteral("  if (a < b && c > d) { x = \"]]>\"; }\n");
        doc.m_Scripts.Add(pScript);
        text = doc.SaveProjectText();
    }
    CDoc& doc = Load(text);
    const CTag* pTag = doc.m_VarDevice.m_Tags.at(0);
    EXPECT_EQ(pTag->m_strDescription, strText);
    EXPECT_EQ(pTag->m_StateTexts, (QStringList{QStringLiteral("1"), strText}));
    // The script comes back without the blanks and the line break around it; everything inside is
    // unchanged.
    EXPECT_EQ(doc.m_Scripts.at(0)->m_strScript, QStringLiteral("if (a < b && c > d) { x = \"]]>\"; }"));
}

TEST_F(ProjectFile, ReaderToleratesOddButParsableFiles) {
    // Absent and non-numeric numbers read as 0, units as 95; an unknown register gives "Error" and the
    // tag keeps its saved flags; the bars of state texts keep empty texts in place.
    CDoc& doc = Load(Wrap(R"(<Tag ItemID="A" RegisterID="9" RegisterName="X" Writable="1" Digital="1"
          Address="40001" BacnetType="0" BacnetAddr="abc" Units="" DataType="6x"/>
        <Tag ItemID="B" RegisterID="4" Address="2" BacnetType="13" BacnetAddr="1"
          MultistateText="1|Low|2||3|High"/>
        <Tag ItemID="C" RegisterID="4" Address="1" BacnetType="19" BacnetAddr="1" MultistateText=""/>)",
                          "", R"(GatewayIP="" ModelName="" BaudRate="9" MacAddress="300" Port="12x")"));
    // An empty address or model name counts as absent and gives the default text.
    EXPECT_EQ(doc.m_strGatewayIP, QStringLiteral("192.168.1.88"));
    EXPECT_EQ(doc.Settings().m_strModelName, QStringLiteral("BACnet Server"));
    // 9 is outside the range of the setting and gives 2, the same value a new project has.
    EXPECT_EQ(doc.Settings().m_nBaudRate, 2);
    EXPECT_EQ(doc.Settings().m_byMacAddress, 255) << "brought into its range, not cut to its low byte";
    // The leading digits count: "12x" reads as 12, as the data type "6x" reads as 6 below.
    EXPECT_EQ(doc.Settings().m_nPort, 12);
    EXPECT_EQ(doc.GetDriver(0)->m_nPollingTime, 100);
    const CTagList& tags = Device()->m_Tags;
    ASSERT_EQ(tags.size(), 3);
    // The list is not in file order but by register and address: C (4, 1), B (4, 2), then A (9,
    // 40001).
    const CTag* pC = tags.at(0);
    const CTag* pB = tags.at(1);
    const CTag* pA = tags.at(2);
    EXPECT_EQ(pA->m_strRegisterName, QStringLiteral("Error"));
    EXPECT_EQ(pA->m_bWritable, 1);
    EXPECT_EQ(pA->m_bDigital, 1);
    EXPECT_EQ(pA->m_nBacnetAddr, 0);
    EXPECT_EQ(pA->m_nUnits, 95);
    EXPECT_EQ(pA->m_nDataType, 6);
    // Splitting at each bar gives six parts; dropping the empty one would shift "3" and "High"
    // against their places.
    EXPECT_EQ(pB->m_StateTexts, (QStringList{"1", "Low", "2", "", "3", "High"}));
    EXPECT_EQ(pB->m_strRegisterName, QStringLiteral("4x"));
    // B has no Writable attribute; the flag comes from the description of register 4.
    EXPECT_EQ(pB->m_bWritable, 1);
    // An empty attribute means no states, not one state with an empty text.
    EXPECT_TRUE(pC->m_StateTexts.isEmpty());
    // Loading alone makes no status tag; the count stays at the three tags of the file.
    EXPECT_EQ(g_nTagCount, 3);
}

TEST_F(ProjectFile, VariablesAndStatusTagsByPathShape) {
    // Tag 'T' holds BI 4 before the variables are read.
    CDoc& doc = Load(Wrap(R"(<Tag ItemID="T" RegisterID="1" Address="1" BacnetType="3" BacnetAddr="4"/>)",
                          R"(<Tag ItemID="$.M.C.D.CommStatus" BacnetType="3" BacnetAddr="4" Digital="1"
                               ActiveText="Up" InactiveText="Down" Description="first"/>
                             <Tag ItemID="$.M.C.D.CommStatus" BacnetType="3" BacnetAddr="5" Digital="1"
                               ActiveText="Up" InactiveText="Down" Description="second"/>
                             <Tag ItemID="$.M.C.Nope.CommStatus" BacnetType="3" BacnetAddr="6"/>
                             <Tag ItemID="a.b.c.d.e" BacnetType="2" BacnetAddr="0"/>
                             <Tag ItemID="a.b.c.d" BacnetType="2" BacnetAddr="0" Writable="1" Digital="1"/>
                             <Tag ItemID="Level" BacnetType="2" BacnetAddr="0" Writable="1"/>
                             <Tag ItemID="$.M.C.D.CommStatus.Extra" BacnetType="3" BacnetAddr="7"/>)"));
    // Five parts with a leading "$" address a device's status tag. The entry for the unknown
    // device "Nope" leaves no tag behind.
    const CTag* pStatus = Device()->GetStatusTag();
    ASSERT_NE(pStatus, nullptr);
    // Both entries name the same device, so they end in one tag and the later one sets its fields.
    EXPECT_EQ(pStatus->m_strDescription, QStringLiteral("second"));
    EXPECT_EQ(pStatus->m_nBacnetAddr, 5);
    EXPECT_EQ(pStatus->m_nDataType, DATA_TYPE_BOOLEAN);
    EXPECT_EQ(pStatus->m_strActiveText, QStringLiteral("Up"));
    // Asks the registry, not the tag's own field, so it proves that number 4 still leads to T and
    // 5 to the status tag.
    EXPECT_EQ(IP_GetTagHandle(BACNET_BI, 4), reinterpret_cast<TagHandle>(Device()->m_Tags.at(0)));
    EXPECT_EQ(IP_GetTagHandle(BACNET_BI, 5), reinterpret_cast<TagHandle>(pStatus));
    // Variables: the four-part path, the plain name and a path of six parts, each under its whole ItemID;
    // the five-part path without "$" is skipped.
    ASSERT_EQ(doc.m_VarDevice.m_Tags.size(), 3);
    EXPECT_NE(doc.m_VarDevice.m_Tags.FindByName(QStringLiteral("$.M.C.D.CommStatus.Extra")), nullptr);
    const CTag* pFour = doc.m_VarDevice.m_Tags.FindByName(QStringLiteral("a.b.c.d"));
    ASSERT_NE(pFour, nullptr);
    EXPECT_EQ(pFour->m_bWritable, 1);
    EXPECT_EQ(pFour->m_bDigital, 1);
    // The two variables asked for AV 0: the second one read moves.
    EXPECT_EQ(doc.m_VarDevice.m_Tags.FindByName(QStringLiteral("Level"))->m_nBacnetAddr, 1);
    EXPECT_EQ(g_nTagCount, 5); // T, one status tag, three variables
}

TEST_F(ProjectFile, StatusTagNeverTakesAnotherTagsSlot) {
    Load(Wrap(R"(<Tag ItemID="T" RegisterID="1" Address="1" BacnetType="3" BacnetAddr="4"/>)",
              R"(<Tag ItemID="$.M.C.D.CommStatus" BacnetType="3" BacnetAddr="4"/>)"));
    const CTag* pTag = Device()->m_Tags.at(0);
    const CTag* pStatus = Device()->GetStatusTag();
    EXPECT_EQ(IP_GetTagHandle(BACNET_BI, 4), reinterpret_cast<TagHandle>(pTag));
    // Device tags are read before the variables, so T already holds 4 and the status tag moves to
    // the next free number.
    EXPECT_EQ(pStatus->m_nBacnetAddr, 5);
    EXPECT_EQ(TakeLogTexts().filter("adjust to 5").size(), 1);
}

TEST_F(ProjectFile, DuplicateInstancesMoveTheLaterTag) {
    CDoc& doc = Load(Wrap(R"(<Tag ItemID="A" RegisterID="3" Address="1" BacnetType="0" BacnetAddr="3"/>
                             <Tag ItemID="B" RegisterID="3" Address="2" BacnetType="0" BacnetAddr="3"/>)"));
    // The log is taken before linking, which logs lines of its own.
    EXPECT_EQ(TakeLogTexts().filter("bacnet object").join('\n'),
              QStringLiteral("'M.C.D.B'bacnet object 'AI' instance number adjust to 4."));
    EXPECT_EQ(Device()->m_Tags.at(1)->m_nBacnetAddr, 4);
    EXPECT_EQ(doc.LinkBACnetObjects(), 1);
    // One above the highest number in use, 4, and not the number of objects, which the log below
    // gives as 2.
    EXPECT_EQ(doc.m_nAI, 5);
    const QStringList log = TakeLogTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("Analog Input Object Instance Items:2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Succeed to link BACnet Object!")));
}

TEST_F(ProjectFile, SearchesForwardAmongTheRootsChildren) {
    // The reader looks for the first "Vars" after the drivers and then for the first "JSs" after
    // that, without going back. So both early sections and the "JSs" just before the late "Vars"
    // are passed over.
    CDoc& doc = Load(R"(<Ombre><JSs><script JSName="early"/></JSs><Vars><Tag ItemID="early"/></Vars>
        <Driver Name="A" PluginName="NoSuchPlugin" PluginType="3"><Channels><Channel Name="X"/></Channels></Driver>
        <Driver Name="B" PluginName="NoSuchPlugin" PluginType="1"><Channels><Channel Name="N"><Devices>
          <Device Name="D"><Groups><Group Name="G"/></Groups><Tags><Tag ItemID="T" RegisterID="2"/></Tags></Device>
        </Devices></Channel></Channels></Driver>
        <JSs><script JSName="skipped"/></JSs>
        <Vars><Tag ItemID="late"/></Vars>
        <JSs><script JSName="late" Interval="250"><js>  run();  </js></script></JSs></Ombre>)");
    ASSERT_EQ(doc.m_Drivers.size(), 2);
    EXPECT_TRUE(doc.GetDriver(0)->m_Children.isEmpty()); // plug-in type 3 has no channels
    auto* pDevice = static_cast<CDevice*>(doc.GetDriver(1)->m_Children.at(0)->m_Children.at(0));
    // With no description for the plug-in there are no registers to look up, so the name becomes
    // "Error"; the driver's type then comes from the file.
    EXPECT_EQ(pDevice->m_Tags.at(0)->m_strRegisterName, QStringLiteral("Error"));
    EXPECT_TRUE(pDevice->m_Children.isEmpty()); // "Groups" is looked for after "Tags" only
    ASSERT_EQ(doc.m_VarDevice.m_Tags.size(), 1);
    EXPECT_EQ(doc.m_VarDevice.m_Tags.at(0)->m_strName, QStringLiteral("late"));
    ASSERT_EQ(doc.m_Scripts.size(), 1);
    EXPECT_EQ(doc.m_Scripts.at(0)->m_strJSName, QStringLiteral("late"));
    EXPECT_EQ(doc.m_Scripts.at(0)->m_nInterval, 250);
    // The blanks around the script were removed on reading, so they are not written again.
    EXPECT_TRUE(doc.SaveProjectText().contains("<js>run();</js>"));
}

TEST_F(ProjectFile, FilesThatAreNoProjectAreRefusedAndNothingIsLost) {
    const QByteArray sample = ReadFile(SamplePath());
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"truncated.omx", sample.left(sample.size() / 2)},
        {"wrong-root.omx", "<?xml version=\"1.0\"?><Project><Driver Name=\"M\"/></Project>"},
        {"not-xml.omx", "this is not a project"},
        {"empty.omx", ""},
        {"bom-only.omx", "\xEF\xBB\xBF"},
    };
    CDoc doc;
    // A project has to be open first, or the test could not show that a refused file leaves it
    // intact.
    ASSERT_TRUE(doc.OpenProjectFile(SamplePath()));
    const QString strBefore = DumpModel(doc);
    // Removes the lines of the successful opening, so that each case below can count exactly one.
    TakeLog();
    for (const Case& c : cases) {
        const QString strPath = WriteFile(QString::fromUtf8(c.name), c.content);
        QString strError;
        EXPECT_FALSE(doc.OpenProjectFile(strPath, &strError)) << c.name;
        EXPECT_FALSE(strError.isEmpty()) << c.name;
        EXPECT_EQ(DumpModel(doc), strBefore) << c.name;
        // A refused file must stay as it was on disk, for the user may still want to rescue it.
        EXPECT_EQ(ReadFile(strPath), c.content) << c.name;
        const std::vector<CEventLogLine> log = TakeLog();
        // Stops the test on a wrong count, since the next lines read log[0].
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].nLevel, LOG_ERROR);
        EXPECT_TRUE(log[0].strText.startsWith(QStringLiteral("Project '") + strPath + "' was not opened: "))
            << log[0].strText.toStdString();
    }
    QString strError;
    EXPECT_FALSE(doc.OpenProjectFile(m_Dir.filePath(QStringLiteral("missing.omx")), &strError));
    EXPECT_EQ(DumpModel(doc), strBefore);
    // Saving does not create missing folders; it fails and gives an error text.
    EXPECT_FALSE(doc.SaveProjectFile(m_Dir.filePath(QStringLiteral("no/such/folder/x.omx")), &strError));
    EXPECT_FALSE(strError.isEmpty());
}

TEST_F(ProjectFile, OpeningReplacesTheProjectAndReportsIt) {
    CDoc doc;
    QList<int> hints;
    // Records the hints in the order they are sent, so that the last one can be checked.
    QObject::connect(&doc, &CDoc::UpdateAllViews, [&hints](int nHint, void*) { hints << nHint; });
    ASSERT_TRUE(doc.OpenProjectFile(SamplePath()));
    const int nCount = g_nTagCount;
    EXPECT_GT(nCount, 0);
    EXPECT_TRUE(TakeLogTexts().contains(QStringLiteral("Open Project '") + SamplePath() + "'"));
    ASSERT_TRUE(doc.OpenProjectFile(SamplePath()));
    EXPECT_EQ(g_nTagCount, nCount); // the first project's tags were deleted, not kept
    // Both openings use the same object numbers. Had the first project's numbers not been freed
    // before the second was read, its tags would have been moved and logged.
    EXPECT_TRUE(TakeLogTexts().filter("adjust").isEmpty());
    EXPECT_TRUE(hints.contains(HINT_PROJECT_CLEARED));
    EXPECT_EQ(hints.last(), HINT_PROJECT_LOADED);
}

TEST_F(ProjectFile, DefaultSettingsAreWrittenForANewProject) {
    CDoc doc;
    // Nothing was loaded, so these are the defaults of the settings, which the fixture restores
    // before each test; a loaded file without these attributes gives zeros instead.
    const QByteArray text = doc.SaveProjectText();
    EXPECT_TRUE(text.contains("ModelName=\"BACnet Server\" Port=\"47808\" DeviceID=\"2603\""));
    EXPECT_TRUE(
        text.contains("EnablePort=\"0\" MacAddress=\"107\" ComPort=\"0\" BaudRate=\"2\" DataBits=\"1\" "
                      "StopBits=\"0\" Paritybits=\"0\" Timeouts=\"50\" WhichPort=\"2\""));
    // Empty sections are still written.
    EXPECT_TRUE(text.contains("<Vars />"));
    EXPECT_TRUE(text.contains("<JSs />"));
}

} // namespace
