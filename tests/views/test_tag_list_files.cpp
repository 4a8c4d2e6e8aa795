// Tag list files: the CSV reader and writer, the Excel 97 writer and reader, the importers and the
// export names.
#include "compound_file.h"
#include "model_support.h"

#include "string_table.h"
#include "tag_list_file.h"
#include "text_helpers.h"
#include "xls_workbook.h"

#include <tessovane.h>

#include <QElapsedTimer>
#include <QFile>

#include <gmock/gmock.h>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// One driver (Modbus RTU client, with its register table), one channel, one device with a group.
class TagListTest : public ModelTest {
protected:
    // Builds the path Modbus.COM1.Boiler.Pumps, which the tests expect in item names and error
    // texts. Each level has one node only, and the export name test depends on that start.
    void SetUp() override {
        ModelTest::SetUp();
        m_pDriver = AddDriver(QStringLiteral("Modbus"));
        m_pChannel = AddChannel(*m_pDriver, QStringLiteral("COM1"));
        m_pDevice = AddDevice(*m_pChannel, QStringLiteral("Boiler"));
        m_pGroup = AddGroup(*m_pDevice, QStringLiteral("Pumps"));
    }

    // The plugin name must be set before LoadPluginDescription, which goes by it to fetch the
    // register table. The importers need that table to turn names such as 4x into register ids.
    // The plugin type is set after the load, so it is serial whatever the description holds.
    CDriver* AddDriver(const QString& strName) {
        auto* pDriver = new CDriver;
        pDriver->m_strName = strName;
        pDriver->m_strPluginName = QStringLiteral("ModbusRTUClient");
        pDriver->LoadPluginDescription();
        pDriver->m_nPluginType = PLUGIN_SERIAL;
        m_Doc.AddDriver(pDriver, false);
        return pDriver;
    }
    // Links the node both ways by hand, with the parent pointer up and the entry in m_Children
    // down; AddDevice and AddGroup do the same one level lower.
    static CChannel* AddChannel(CDriver& driver, const QString& strName) {
        auto* pChannel = new CSerialPortChannel;
        pChannel->m_strName = strName;
        pChannel->m_pParent = &driver;
        driver.m_Children.Add(pChannel);
        return pChannel;
    }
    static CDevice* AddDevice(CChannel& channel, const QString& strName) {
        auto* pDevice = new CDevice;
        pDevice->m_strName = strName;
        pDevice->m_pParent = &channel;
        channel.m_Children.Add(pDevice);
        return pDevice;
    }
    static CGroup* AddGroup(CDevice& device, const QString& strName) {
        auto* pGroup = new CGroup;
        pGroup->m_strName = strName;
        pGroup->m_pParent = &device;
        device.m_Children.Add(pGroup);
        return pGroup;
    }
    // Type and instance are set before ClaimInstance, which registers the tag under that pair. The
    // tag may end up with another number than asked for when the slot is taken, so tests that care
    // read m_nBacnetAddr back.
    static CTag* AddTag(CGroup& owner, const QString& strName, int nType = BACNET_AI, int nInstance = 0) {
        auto* pTag = new CTag;
        pTag->m_strName = strName;
        pTag->m_pOwner = &owner;
        pTag->m_nBacnetType = nType;
        pTag->m_nBacnetAddr = nInstance;
        pTag->ClaimInstance();
        CTag* tags[] = {pTag};
        owner.AddTags(tags, false);
        return pTag;
    }
    // Puts the header line of 18 columns before the given lines, as an import without a header
    // adds nothing. Counted from 0, the name is column 1, the address 3, the unit or state texts 7
    // and the description 8. A workbook has no column for units, so there the description is
    // column 7.
    static QByteArray Csv(const QByteArray& lines) {
        return "id,Name,RegType,RegAddress,DataType,BACnetType,BACnetAddress,Unit/StateText,Description,"
               "MaskBit,Bit,Scale,MinRawRange,MaxRawRange,MinEngRange,MaxEngRange,Save2History,ItemID\r\n" +
               lines;
    }
    // The texts of the error lines logged since the last call.
    QStringList TakeErrors() {
        QStringList texts;
        // TakeLog empties the log, so lines of other levels are dropped here too and the next call
        // starts afresh.
        for (const CEventLogLine& line : TakeLog())
            if (line.nLevel == LOG_ERROR)
                texts << line.strText;
        return texts;
    }

    CDoc m_Doc;
    CDriver* m_pDriver = nullptr;
    CChannel* m_pChannel = nullptr;
    CDevice* m_pDevice = nullptr;
    CGroup* m_pGroup = nullptr;
};

// CR LF, a lone LF and a lone CR each end a line, and a last line without a break still counts. An
// empty line gives one empty field, while an empty text gives no line at all. So "a,b,", an empty
// line and "c" come out as three, one and one fields. Inside quotes, commas and line breaks belong
// to the field and a doubled quote stands for one.
TEST(CsvText, ParsesQuotedFieldsLineBreaksAndAnOpenLastLine) {
    const struct {
        const char* text;
        std::vector<QStringList> lines;
    } cases[] = {
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a,,c\nlast", {{"a", "", "c"}, {"last"}}},
        {"\"x,y\",\"say \"\"hi\"\"\",z\n", {{"x,y", "say \"hi\"", "z"}}},
        {"\"two\r\nlines\",b\r\n", {{"two\r\nlines", "b"}}},
        {"a,b,\n\nc\r", {{"a", "b", ""}, {""}, {"c"}}},
        {"", {}},
        // A quote inside an unquoted field is a character of it; only a leading one opens a quoted field.
        {"5\" pipe,b\"c\"\n", {{"5\" pipe", "b\"c\""}}},
        {"\"cr\ronly\",x\r", {{"cr\ronly", "x"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCsv(QString::fromUtf8(c.text)), c.lines) << c.text;
}

// A comma, a quote, a CR or an LF makes a field quoted, and quotes in it are doubled; an empty
// field is written as nothing between its commas. The pipe field is quoted for its inch mark
// although the parser would also take it bare.
TEST(CsvText, JoinQuotesOnlyWhereNeededAndParsesBack) {
    const QStringList fields = {"plain", "a,b", "say \"hi\"", "line\nbreak", "", "cr\ronly", "5\" pipe"};
    const QString strLine = JoinCsvLine(fields);
    EXPECT_EQ(strLine, QStringLiteral("plain,\"a,b\",\"say \"\"hi\"\"\",\"line\nbreak\",,\"cr\ronly\",\"5\"\" pipe\""));
    // The line breaks within the quoted fields must not split the line: all seven fields come back
    // as one line.
    EXPECT_EQ(ParseCsv(strLine), std::vector<QStringList>{fields});
}

// A leading EF BB BF mark is dropped, and C3 BC reads as one letter. In the last text FC cannot
// stand in UTF-8, so the whole text is read byte by byte, FC as the u with two dots and B0 as the
// degree sign. That literal is split before the C because a hex escape swallows every hex digit
// after it.
TEST(CsvText, DecodesUtf8WithOrWithoutMarkAndLegacyBytes) {
    EXPECT_EQ(DecodeCsv("\xEF\xBB\xBF"
                        "K\xC3\xBChler"),
              QStringLiteral("K\u00FChler"));
    EXPECT_EQ(DecodeCsv("K\xC3\xBChler"), QStringLiteral("K\u00FChler"));
    // Not UTF-8: the legacy 8-bit code page.
    EXPECT_EQ(DecodeCsv("K\xFChler \xB0"
                        "C"),
              QStringLiteral("K\u00FChler \u00B0C"));
}

TEST_F(TagListTest, CsvLinesImportFieldByField) {
    // Takes the place of %1 in the expected errors, which gives for example
    // 'Modbus.COM1.Boiler.Pumps.Bits' Maskbit overflow!
    const QString strItem = QStringLiteral("Modbus.COM1.Boiler.Pumps.");
    // One line of a file and the fields its tag must have. Column 7 depends on the type: for a
    // binary tag "a:b" gives the inactive and active texts and the units stay 95, while for an
    // analog tag the number before the colon is the unit, as in 98:percent. The bit is limited by
    // the data type: 20 in a Word becomes 15, 40 in a DWord becomes 31, and both are logged.
    const struct {
        const char* line;
        const char* name;
        int registerId, dataType, bacnetType, instance, units, subAddr, subAddress, scaling;
        const char* inactive;
        const char* description;
        const char* error; // the logged error, or empty
    } cases[] = {
        // A binary tag with an empty description keeps every later field in place.
        {"1,Lamp,0x,7,Boolean,3,4,Off:On,,0,0,0,0,10,0,1000,1,x", "Lamp", 0, 1, 3, 4, 95, 0, 0, 0, "Off", "",
         ""},
        {"2,Temp,3x,100,Float,0,2,98:percent,Supply,0,0,1,0,10,0,100,0,x", "Temp", 3, 6, 0, 2, 98, 0, 0, 1,
         "Off", "Supply", ""},
        // A bit beyond the data type's width is cut to its last bit.
        {"3,Bits,4x,20,Word,3,5,a:b,,1,20,0,0,0,0,0,0,x", "Bits", 4, 2, 3, 5, 95, 1, 15, 0, "a", "",
         "'%1Bits' Maskbit overflow!"},
        {"4,Long,4x,22,DWord,3,6,a:b,,1,40,0,0,0,0,0,0,x", "Long", 4, 4, 3, 6, 95, 1, 31, 0, "a", "",
         "'%1Long' Maskbit overflow!"},
        // A float has no bits to address; a Boolean is not scaled.
        {"5,Real,4x,30,Float,0,7,95:,,1,3,0,0,0,0,0,0,x", "Real", 4, 6, 0, 7, 95, 0, 0, 0, "Off", "", ""},
        {"6,Flag,0x,8,Boolean,4,8,Off:On,,0,0,1,0,0,0,0,0,x", "Flag", 0, 1, 4, 8, 95, 0, 0, 0, "Off", "",
         "'%1Flag' Scale Error!"},
        // A quoted description with a comma.
        {"7,Note,4x,31,Short,2,9,62:\xC2\xB0"
         "C,\"left, right\",0,0,0,0,0,0,0,0,x",
         "Note", 4, 3, 2, 9, 62, 0, 0, 0, "Off", "left, right", ""},
    };
    // Each line is imported as a file of its own into the same group, so the errors taken at the
    // end of a round belong to that line alone.
    for (const auto& c : cases) {
        ImportCsv(m_Doc, *m_pGroup, Csv(QByteArray(c.line) + "\r\n"));
        const CTag* pTag = m_pGroup->FindTagByName(QString::fromLatin1(c.name));
        ASSERT_NE(pTag, nullptr) << c.line;
        EXPECT_EQ(pTag->m_nRegisterID, c.registerId) << c.line;
        EXPECT_EQ(pTag->m_nDataType, c.dataType) << c.line;
        EXPECT_EQ(pTag->m_nBacnetType, c.bacnetType) << c.line;
        EXPECT_EQ(pTag->m_nBacnetAddr, c.instance) << c.line;
        EXPECT_EQ(pTag->m_nUnits, c.units) << c.line;
        EXPECT_EQ(pTag->m_bEnableSubAddr, c.subAddr) << c.line;
        EXPECT_EQ(pTag->m_nSubAddress, c.subAddress) << c.line;
        EXPECT_EQ(pTag->m_bEnableScaling, c.scaling) << c.line;
        EXPECT_EQ(pTag->m_strInactiveText, QString::fromUtf8(c.inactive)) << c.line;
        EXPECT_EQ(pTag->m_strDescription, QString::fromUtf8(c.description)) << c.line;
        const QStringList errors = TakeErrors();
        // The whole list is compared, so a second error for the same line would fail as well.
        if (*c.error)
            EXPECT_EQ(errors, QStringList{QString::fromLatin1(c.error).arg(strItem)}) << c.line;
        else
            EXPECT_TRUE(errors.isEmpty()) << c.line << errors.join(u'|').toStdString();
    }
    EXPECT_EQ(m_pGroup->m_Tags.size(), 7);
    // The global count must rise by one for each tag, in step with the group; a tag counted twice
    // or not at all shows here.
    EXPECT_EQ(g_nTagCount, 7);
}

// Dots separate the levels of a full item name, so A.B is refused with an error, while the line
// without a name is passed over silently. The third line stops after the instance number and is
// still imported, its later fields left as they are in a new tag.
TEST_F(TagListTest, CsvImportSkipsDottedAndEmptyNamesAndAFileWithoutHeader) {
    ImportCsv(m_Doc, *m_pGroup,
              Csv("1,A.B,0x,1,Boolean,3,0,,,0,0,0,0,0,0,0,0,x\r\n2,,0x,2\r\n3,Ok,0x,3,Boolean,3,1\r\n"));
    EXPECT_EQ(m_pGroup->m_Tags.size(), 1);
    EXPECT_NE(m_pGroup->FindTagByName("Ok"), nullptr);
    EXPECT_EQ(TakeErrors(), QStringList{LoadString(IDS_NAME_WITH_DOTS)});

    CTagImportResult result;
    // The blank first line stands where the header should be, so the columns are unknown and the
    // tag line after it adds nothing.
    ImportCsv(m_Doc, *m_pDevice, "\r\n1,Lost,0x,1,Boolean,3,0\r\n", &result);
    EXPECT_EQ(result.nAdded, 0);
    EXPECT_TRUE(m_pDevice->m_Tags.isEmpty());
    EXPECT_TRUE(m_Doc.IsModified());
}

// Clash asks for AV 3, which Holder already has, and Far for 5000, for which there is no slot.
// Both are still imported, each under a free number and with one error line, and the tag that was
// there first keeps its own.
TEST_F(TagListTest, AnImportThatHitsATakenOrMissingSlotGetsAFreeInstance) {
    CTag* pHolder = AddTag(*m_pDevice, QStringLiteral("Holder"), BACNET_AV, 3);
    ImportCsv(m_Doc, *m_pGroup,
              Csv("1,Clash,4x,1,Float,2,3,95:,,0,0,0,0,0,0,0,0,x\r\n2,Far,4x,2,Float,2,5000,95:,,0,0,0,0,0,0,"
                  "0,0,x\r\n"));
    const CTag* pClash = m_pGroup->FindTagByName("Clash");
    const CTag* pFar = m_pGroup->FindTagByName("Far");
    ASSERT_TRUE(pClash && pFar);
    EXPECT_EQ(IP_GetTagHandle(BACNET_AV, 3), reinterpret_cast<TagHandle>(pHolder))
        << "the holder keeps its slot";
    EXPECT_NE(pClash->m_nBacnetAddr, 3);
    EXPECT_NE(pFar->m_nBacnetAddr, 5000);
    EXPECT_NE(pClash->m_nBacnetAddr, pFar->m_nBacnetAddr);
    // The number in the tag and the registry must agree after the move, or others would reach the
    // wrong tag by its instance.
    for (const CTag* pTag : {pClash, pFar})
        EXPECT_EQ(IP_GetTagHandle(BACNET_AV, pTag->m_nBacnetAddr), reinterpret_cast<TagHandle>(pTag));
    EXPECT_EQ(TakeErrors().size(), 2) << "each move is logged";
}

// The three tags cover the three kinds of column 7: Flow writes a unit, Mode its state texts and
// Run an inactive and an active text. Flow also has a description with a comma and quotes, and Run
// a letter outside ASCII.
TEST_F(TagListTest, CsvExportReadsBackFieldForField) {
    CTag* pA = AddTag(*m_pGroup, QStringLiteral("Flow"), BACNET_AV, 4);
    pA->m_strRegisterName = QStringLiteral("4x");
    pA->m_nRegisterID = 4;
    pA->m_strAddress = QStringLiteral("40001");
    pA->m_nDataType = DATA_TYPE_FLOAT;
    pA->m_nUnits = 62;
    pA->m_strDescription = QStringLiteral("Flow, \"main\" line");
    pA->m_bEnableScaling = 1;
    // These ranges have exact binary values, so they come back equal; whole ones are written
    // without a decimal point, 4.0 as 4.
    pA->m_Scaling.m_dMinRawRange = -5.5;
    pA->m_Scaling.m_dMaxRawRange = 120.25;
    pA->m_Scaling.m_dMinEngRange = 4.0;
    pA->m_Scaling.m_dMaxEngRange = 20.0;
    pA->m_nSaveToHistory = 1;
    CTag* pB = AddTag(*m_pGroup, QStringLiteral("Mode"), BACNET_MSV, 2);
    pB->m_StateTexts = {"1", "Off", "2", "Auto"};
    pB->m_nDataType = DATA_TYPE_WORD;
    CTag* pC = AddTag(*m_pGroup, QStringLiteral("Run"), BACNET_BV, 1);
    pC->m_strInactiveText = QStringLiteral("Halt");
    pC->m_strActiveText = QStringLiteral("L\u00E4uft");
    pC->m_nDataType = DATA_TYPE_WORD;
    pC->m_bEnableSubAddr = 1;
    // Bit 9 lies within the 16 bits of a Word, so the import keeps it instead of cutting it to 15.
    pC->m_nSubAddress = 9;

    const QString strPath = m_Dir.filePath("group.csv");
    const std::vector<CTag*> tags(m_pGroup->m_Tags.begin(), m_pGroup->m_Tags.end());
    ASSERT_TRUE(ExportTagList(strPath, tags));
    const QByteArray bytes = ReadFile(strPath);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFid,Name,RegType,"));
    // Shows the quoting in a real line: the comma puts the description in quotes, and its own
    // quotes are doubled. The three digits after it are mask bit, bit and scale. Flow has the id 3
    // though it was added first, so ids do not follow the order of adding.
    EXPECT_TRUE(bytes.contains("\r\n3,Flow,4x,40001,Float,2,4,62:degrees-Celsius,\"Flow, \"\"main\"\" "
                               "line\",0,0,1,-5.5,120.25,4,20,1,"
                               "Modbus.COM1.Boiler.Pumps.Flow\r\n"))
        << bytes.toStdString();

    CGroup* pOther = AddGroup(*m_pDevice, QStringLiteral("Copy"));
    CTagImportResult result;
    ASSERT_TRUE(ImportTagList(strPath, m_Doc, *pOther, &result));
    EXPECT_EQ(result.nAdded, 3);
    // Instance numbers are not compared: the exported tags are still in the project and hold their
    // slots, so the copies get others. The type is compared, as a CSV file brings BACNET_MSV back
    // as the same code, unlike a workbook.
    for (const CTag* pTag : tags) {
        const CTag* pRead = pOther->FindTagByName(pTag->m_strName);
        ASSERT_NE(pRead, nullptr);
        EXPECT_EQ(pRead->m_strRegisterName, pTag->m_strRegisterName);
        EXPECT_EQ(pRead->m_strAddress, pTag->m_strAddress);
        EXPECT_EQ(pRead->m_nDataType, pTag->m_nDataType);
        EXPECT_EQ(pRead->m_nBacnetType, pTag->m_nBacnetType);
        EXPECT_EQ(pRead->m_strDescription, pTag->m_strDescription);
        EXPECT_EQ(pRead->m_nUnits, pTag->m_nUnits);
        EXPECT_EQ(pRead->m_StateTexts, pTag->m_StateTexts);
        EXPECT_EQ(pRead->m_strActiveText, pTag->m_strActiveText);
        EXPECT_EQ(pRead->m_bEnableSubAddr, pTag->m_bEnableSubAddr);
        EXPECT_EQ(pRead->m_nSubAddress, pTag->m_nSubAddress);
        EXPECT_EQ(pRead->m_bEnableScaling, pTag->m_bEnableScaling);
        EXPECT_EQ(pRead->m_Scaling.m_dMinRawRange, pTag->m_Scaling.m_dMinRawRange);
        EXPECT_EQ(pRead->m_Scaling.m_dMaxRawRange, pTag->m_Scaling.m_dMaxRawRange);
        EXPECT_EQ(pRead->m_nSaveToHistory, pTag->m_nSaveToHistory);
    }
}

// Numbers come back from a tag list as the same doubles: the scaling ranges of a CSV file, and number
// cells of a workbook read as texts (an address typed as a number in a spreadsheet). A number whose
// six-digit form reads back keeps that form.
TEST_F(TagListTest, NumbersKeepEveryDigitThroughCsvAndXls) {
    struct Case {
        double dValue;
        const char* pszWritten;
    };
    // The second text is what must stand in the file. 0.5 and 2.5e-07 survive six digits and stay
    // short. 0.123456789 would become 0.123457, and 16777215 would become 1.67772e+07, which read
    // back as other numbers, so they are written with as many digits as they need.
    const Case cases[] = {
        {0.5, "0.5"},           {0.123456789, "0.123456789"}, {16777215.0, "16777215"},
        {99999.99, "99999.99"}, {1234.5678901, "1234.5678901"}, {2.5e-7, "2.5e-07"},
        {1.0 / 3, "0.3333333333333333"}, {4095.0, "4095"},
    };
    const QString strCsv = m_Dir.filePath("numbers.csv");
    const QString strXls = m_Dir.filePath("numbers.xls");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWritten);
        CGroup* pSource = AddGroup(*m_pDevice, QStringLiteral("Source"));
        CTag* pTag = AddTag(*pSource, QStringLiteral("T"), BACNET_AI, 3);
        pTag->m_nDataType = DATA_TYPE_FLOAT;
        pTag->m_bEnableScaling = 1;
        // Minus the value, the value, its half and its triple go through the file, so each case
        // tests four numbers, some of them with longer digits than the value itself.
        pTag->m_Scaling.m_dMinRawRange = -c.dValue;
        pTag->m_Scaling.m_dMaxRawRange = c.dValue;
        pTag->m_Scaling.m_dMinEngRange = c.dValue / 2;
        pTag->m_Scaling.m_dMaxEngRange = c.dValue * 3;
        CTag* const exported[] = {pTag};
        ASSERT_TRUE(ExportTagList(strCsv, exported));
        // Looks for the scale flag 1 followed by both raw ranges; for 0.5 that is ",1,-0.5,0.5,".
        EXPECT_TRUE(ReadFile(strCsv).contains(QByteArray(",1,-") + c.pszWritten + "," + c.pszWritten + ","));
        // Gives AI 3 free again, so the import below can take the number without an error.
        m_Doc.DeleteGroup(pSource);

        CGroup* pTarget = AddGroup(*m_pDevice, QStringLiteral("Target"));
        ASSERT_TRUE(ImportTagList(strCsv, m_Doc, *pTarget));
        const CTag* pRead = pTarget->FindTagByName("T");
        ASSERT_NE(pRead, nullptr);
        EXPECT_EQ(pRead->m_Scaling.m_dMinRawRange, -c.dValue);
        EXPECT_EQ(pRead->m_Scaling.m_dMaxRawRange, c.dValue);
        EXPECT_EQ(pRead->m_Scaling.m_dMinEngRange, c.dValue / 2);
        EXPECT_EQ(pRead->m_Scaling.m_dMaxEngRange, c.dValue * 3);

        CXlsWorkbook book;
        CXlsWorkbook::CSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
        WriteXlsHeader(sheet);
        sheet.SetText(1, 1, QStringLiteral("X"));
        // Number cells in the address and description columns, where the importer wants texts,
        // take the path from a double to a text that a spreadsheet's typed numbers take.
        sheet.SetNumber(1, 3, c.dValue);
        sheet.SetNumber(1, 7, -c.dValue);
        ASSERT_TRUE(book.Save(strXls));
        ASSERT_TRUE(ImportTagList(strXls, m_Doc, *pTarget));
        const CTag* pCells = pTarget->FindTagByName("X");
        ASSERT_NE(pCells, nullptr);
        EXPECT_EQ(pCells->m_strAddress, QString::fromLatin1(c.pszWritten));
        EXPECT_EQ(pCells->m_strDescription, QLatin1Char('-') + QString::fromLatin1(c.pszWritten));
        // Without this, the next round would find T and X in a group of the same name and update
        // them rather than make new ones.
        m_Doc.DeleteGroup(pTarget);
    }
}

TEST_F(TagListTest, ImportingTwiceUpdatesInsteadOfDoubling) {
    // The CSV and the workbook importer must treat a known name alike, so both go through the same
    // steps.
    for (const char* pszName : {"twice.csv", "twice.xls"}) {
        CGroup* pSource = AddGroup(*m_pDevice, QStringLiteral("Source"));
        AddTag(*pSource, QStringLiteral("A"), BACNET_AI, 40)->m_strDescription = QStringLiteral("first");
        AddTag(*pSource, QStringLiteral("B"), BACNET_BI, 41);
        const std::vector<CTag*> tags(pSource->m_Tags.begin(), pSource->m_Tags.end());
        const QString strPath = m_Dir.filePath(QString::fromLatin1(pszName));
        ASSERT_TRUE(ExportTagList(strPath, tags));
        // The source has to go before the import, as it holds AI 40 and BI 41, which the imported
        // tags are to get.
        m_Doc.DeleteGroup(pSource);

        CGroup* pTarget = AddGroup(*m_pDevice, QStringLiteral("Target"));
        CTagImportResult first, second;
        ASSERT_TRUE(ImportTagList(strPath, m_Doc, *pTarget, &first));
        CTag* pA = pTarget->FindTagByName("A");
        ASSERT_NE(pA, nullptr) << ReadFile(strPath).toStdString();
        // Changed between the two imports, so that the return of "first" proves the second one
        // wrote the field again.
        pA->m_strDescription = QStringLiteral("edited");
        ASSERT_TRUE(ImportTagList(strPath, m_Doc, *pTarget, &second));
        EXPECT_EQ(first.nAdded, 2) << pszName;
        EXPECT_EQ(second.nAdded, 0) << pszName;
        EXPECT_EQ(second.nUpdated, 2) << pszName;
        EXPECT_EQ(pTarget->m_Tags.size(), 2) << pszName;
        // The same pointer means that the tag was updated in place, not deleted and made anew;
        // others that refer to it stay valid.
        EXPECT_EQ(pTarget->FindTagByName("A"), pA) << pszName;
        EXPECT_EQ(pA->m_strDescription, QStringLiteral("first")) << pszName;
        EXPECT_EQ(pA->m_nBacnetAddr, 40) << pszName << ": the tag takes its own slot back";
        EXPECT_TRUE(TakeErrors().isEmpty()) << pszName;
        m_Doc.DeleteGroup(pTarget);
    }
}

TEST_F(TagListTest, XlsRoundTripThroughOurWriterAndFreexl) {
    // Enough rows that the string table runs over several records.
    for (int i = 0; i < 1500; ++i) {
        // Every third tag is multi-state, and instances repeat after 1000. Tag0001 and Tag1001
        // both ask for AV 1, for example, and only one can have it, so the sheet is compared below
        // with the number each tag really holds.
        CTag* pTag = AddTag(*m_pDevice, QStringLiteral("Tag%1").arg(i, 4, 10, QLatin1Char('0')),
                            i % 3 == 0 ? BACNET_MSV : BACNET_AV, i % 1000);
        pTag->m_strRegisterName = QStringLiteral("4x");
        pTag->m_strAddress = QString::number(40000 + i);
        pTag->m_nDataType = DATA_TYPE_FLOAT;
        // Odd rows hold characters that fit in one byte, even rows characters that need two, so
        // both ways in which the format stores a text occur in the string table.
        pTag->m_strDescription = i % 2 ? QStringLiteral("Vorlauf %1 \u00B0C").arg(i)
                                       : QStringLiteral("\u6E29\u5EA6 %1 with a longer description").arg(i);
    }
    const std::vector<CTag*> tags(m_pDevice->m_Tags.begin(), m_pDevice->m_Tags.end());
    const QString strPath = m_Dir.filePath("device.xls");
    ASSERT_TRUE(ExportTagList(strPath, tags));

    CXlsTable table;
    ASSERT_TRUE(table.Read(strPath));
    // The header is row 0, so 1500 tags make 1501 rows, and row n belongs to tags[n - 1].
    ASSERT_EQ(table.RowCount(), 1501);
    EXPECT_EQ(table.Cell(0, 6).Text(), QStringLiteral("BACnetAddress"));
    for (int nRow = 1; nRow <= 1500; ++nRow) {
        const CTag& tag = *tags[nRow - 1];
        EXPECT_EQ(table.Cell(nRow, 0).Text(), QString::number(nRow));
        EXPECT_EQ(table.Cell(nRow, 1).Text(), tag.m_strName);
        EXPECT_EQ(table.Cell(nRow, 3).Text(), tag.m_strAddress);
        EXPECT_EQ(table.Cell(nRow, 6).Text(), QString::number(tag.m_nBacnetAddr));
        EXPECT_EQ(table.Cell(nRow, 7).Text(), tag.m_strDescription);
    }

    // Read back into an empty group: multi-state types come back as their other codes.
    CGroup* pOther = AddGroup(*m_pDevice, QStringLiteral("Other"));
    ASSERT_TRUE(ImportTagList(strPath, m_Doc, *pOther));
    ASSERT_EQ(pOther->m_Tags.size(), 1500);
    const CTag* pFirst = pOther->FindTagByName("Tag0000");
    ASSERT_NE(pFirst, nullptr);
    // Tag0000 was exported as BACNET_MSV, since 0 is divisible by 3, and a workbook brings that
    // type back under its alias code. Code that compares types after an import has to know both.
    EXPECT_EQ(pFirst->m_nBacnetType, BACNET_MSV_ALIAS);
    EXPECT_EQ(pFirst->m_nDataType, DATA_TYPE_FLOAT);
    // The sheet has only the register name 4x; the id and the writable flag come from looking it
    // up in the driver's register table.
    EXPECT_EQ(pFirst->m_nRegisterID, 4);
    EXPECT_EQ(pFirst->m_bWritable, 1);
}

TEST_F(TagListTest, AStrayCellFarOutKeepsNoRoomForTheCellsBetween) {
    CXlsWorkbook book;
    CXlsWorkbook::CSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    WriteXlsHeader(sheet);
    sheet.SetText(1, 1, QStringLiteral("Far"));
    // Row 300 has a cell in a column that is read and so is kept, but it has no name and gives no
    // tag. The cell in row 65535 lies in column 12, outside the columns read, and does not even
    // make a row.
    sheet.SetNumber(300, 6, 12);
    sheet.SetText(65535, 12, QStringLiteral("stray"));
    const QString strPath = m_Dir.filePath("stray.xls");
    ASSERT_TRUE(book.Save(strPath));
    CXlsTable table;
    ASSERT_TRUE(table.Read(strPath));
    EXPECT_EQ(table.Rows(), (std::vector<int>{0, 1, 300})) << "only rows with cells in the columns read";
    EXPECT_EQ(table.Cell(300, 6).Text(), QStringLiteral("12"));
    EXPECT_EQ(table.Cell(65535, 12).kind, CXlsCell::EMPTY);
    CTagImportResult result;
    ImportXls(m_Doc, *m_pGroup, table, &result);
    // Only row 1 has a name.
    EXPECT_EQ(result.nAdded, 1);
}

// The workbook reader keeps room for every cell that the sheets declare, so that a file of a few
// kilobytes could take hundreds of megabytes: such a file is refused, with a line in the log, before the
// reader opens it.
TEST_F(TagListTest, AWorkbookThatDeclaresTooManyCellsIsRefusedBeforeItIsOpened) {
    struct Case {
        const char* pszName;
        std::vector<std::pair<int, int>> farthest; // one sheet each: its farthest cell
        quint64 nDeclared;
    };
    // A sheet declares the full rectangle up to its farthest cell, empty cells included: (row + 1)
    // * (column + 1). The far corner gives 65536 * 256 = 16777216 from a few cells. The second
    // case gives 65536 * 16 = 1048576, exactly the limit, and the third adds a sheet of one cell,
    // which shows that the sheets are summed.
    const Case cases[] = {
        {"one cell in the far corner", {{65535, 255}}, 65536ull * 256},
        {"every row of sixteen columns", {{65535, 15}}, CXlsTable::MAX_DECLARED_CELLS},
        {"and one more cell on a second sheet", {{65535, 15}, {0, 0}}, CXlsTable::MAX_DECLARED_CELLS + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CGroup* pGroup = AddGroup(*m_pDevice, QString::fromLatin1(c.pszName));
        CXlsWorkbook book;
        for (const auto& [nRow, nColumn] : c.farthest) {
            CXlsWorkbook::CSheet& sheet = book.AddSheet({});
            // Header and tag go on the first sheet, known by its farthest cell, so no two sheets
            // of a case may share the same one.
            if (c.farthest.front() == std::pair(nRow, nColumn)) {
                WriteXlsHeader(sheet);
                sheet.SetText(1, 1, QStringLiteral("Far"));
            }
            sheet.SetText(nRow, nColumn, QStringLiteral("x"));
        }
        const QString strPath = m_Dir.filePath("far.xls");
        ASSERT_TRUE(book.Save(strPath));
        TakeLog();
        QString strError;
        // The limit itself is still allowed; only a count above it is refused.
        const bool bRead = c.nDeclared <= CXlsTable::MAX_DECLARED_CELLS;
        EXPECT_EQ(ImportTagList(strPath, m_Doc, *pGroup, nullptr, &strError), bRead);
        EXPECT_EQ(pGroup->FindTagByName("Far") != nullptr, bRead);
        // The message names the file without its folder, then the declared count and the limit.
        // The same text must reach both the caller and the log.
        const QString strRefusal =
            FormatMessage(LoadString(IDS_XLS_TOO_MANY_CELLS),
                          {QStringLiteral("far.xls"), QString::number(c.nDeclared),
                           QString::number(CXlsTable::MAX_DECLARED_CELLS)});
        EXPECT_EQ(strError, bRead ? QString() : strRefusal);
        EXPECT_EQ(TakeErrors(), bRead ? QStringList() : QStringList{strRefusal});
    }
}

// A workbook that the reader cannot read is refused rather than read as an empty sheet, and one with a
// record that runs past the end of its stream (which the reader would read beyond its buffer) is not
// given to the reader at all.
TEST_F(TagListTest, AWorkbookThatCannotBeReadIsRefused) {
    CXlsWorkbook book;
    CXlsWorkbook::CSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    WriteXlsHeader(sheet);
    sheet.SetText(1, 1, QStringLiteral("Far"));
    // The bare stream, without the compound file around it, so that each case can damage a copy
    // before WriteXlsFile wraps it.
    const QByteArray whole = book.WorkbookStream();
    // Finds the record in which the sheet declares its range, by its type and length in
    // little-endian order. The explicit size of 4 is needed because the bytes contain zeros, at
    // which a plain C string would end.
    const qsizetype nDimensions = whole.indexOf(QByteArray("\x00\x02\x0e\x00", 4));
    ASSERT_GE(nDimensions, 0);
    const qsizetype nEnd = whole.lastIndexOf(QByteArray("\x0a\x00\x00\x00", 4)); // the last EOF record
    ASSERT_GE(nEnd, 0);
    struct Case {
        const char* pszName;
        // Changes the stream in place. The first case overwrites the end of the declared rows, 8
        // bytes from the record's start, with 1. That leaves row 0 only, while the tag stands in
        // row 1.
        std::function<void(QByteArray&)> damage;
    };
    const Case cases[] = {
        {"the sheet's cells lie below its declared rows",
         [&](QByteArray& s) { s.replace(nDimensions + 8, 4, QByteArray("\x01\x00\x00\x00", 4)); }},
        {"a record runs past the end of the stream",
         [&](QByteArray& s) {
             // A workbook stream of ours whose last cell record claims 65290 bytes.
             QFile file(SourceDir() + "/tests/views/data/xls_record_past_end.bin");
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             // Filled up with zeros to 4096 bytes, the size from which a compound file keeps a
             // stream in ordinary sectors and not in the mini stream.
             s = file.readAll().leftJustified(4096, '\0');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A fresh copy for each case, so the damages do not add up.
        QByteArray stream = whole;
        c.damage(stream);
        const QString strPath = m_Dir.filePath("damaged.xls");
        ASSERT_TRUE(WriteXlsFile(strPath, stream));
        QString strError;
        EXPECT_FALSE(ImportTagList(strPath, m_Doc, *m_pDevice, nullptr, &strError));
        EXPECT_FALSE(strError.isEmpty());
        // Checked on the device, into which the import was directed; the tag Far in row 1 must not
        // have been added before the refusal.
        EXPECT_TRUE(m_pDevice->m_Tags.isEmpty());
    }
}

TEST_F(TagListTest, ReadsAWorkbookWrittenByAnotherProgram) {
    // Written by gnumeric's ssconvert from a CSV file: numbers are number cells there.
    CXlsTable table;
    ASSERT_TRUE(table.Read(SourceDir() + "/tests/views/data/gnumeric_tags.xls"));
    // A header and three tags.
    ASSERT_EQ(table.RowCount(), 4);
    // In six digits the address would read 1.23457e+06, which is no register address.
    EXPECT_EQ(table.Cell(1, 3).Text(), QStringLiteral("1234567")) << "an integral number reads as an integer";
    EXPECT_EQ(table.Cell(1, 7).Text(), QStringLiteral("Durchfluss m\u00B3/h"));

    ImportXls(m_Doc, *m_pDevice, table);
    const CTag* pFlow = m_pDevice->FindTagByName("Flow");
    const CTag* pMode = m_pDevice->FindTagByName("Mode");
    const CTag* pAlarm = m_pDevice->FindTagByName("Alarm");
    ASSERT_TRUE(pFlow && pMode && pAlarm);
    EXPECT_EQ(pFlow->m_strAddress, QStringLiteral("1234567"));
    EXPECT_EQ(pFlow->m_nDataType, DATA_TYPE_FLOAT);
    EXPECT_EQ(pFlow->m_nBacnetType, BACNET_AV);
    EXPECT_EQ(pFlow->m_nBacnetAddr, 7);
    // As with a workbook of our own, the multi-state type comes in under its alias code.
    EXPECT_EQ(pMode->m_nBacnetType, BACNET_MSV_ALIAS);
    EXPECT_EQ(pMode->m_strDescription, QStringLiteral("Betriebsart"));
    EXPECT_EQ(pAlarm->m_nBacnetType, BACNET_BI);
    EXPECT_EQ(pAlarm->m_strDescription, QString()) << "an empty cell leaves the field";
}

TEST_F(TagListTest, UnreadableFilesAreReportedAndChangeNothing) {
    const QString strBad = WriteFile("bad.xls", "not a workbook");
    QString strError;
    EXPECT_FALSE(ImportTagList(strBad, m_Doc, *m_pDevice, nullptr, &strError));
    EXPECT_FALSE(strError.isEmpty());
    // No file of either name was written. The first name has a known extension, the second one
    // that no importer handles, and both calls go without an error text to fill.
    EXPECT_FALSE(ImportTagList(m_Dir.filePath("missing.csv"), m_Doc, *m_pDevice));
    EXPECT_FALSE(ImportTagList(m_Dir.filePath("tags.txt"), m_Doc, *m_pDevice));
    EXPECT_TRUE(m_pDevice->m_Tags.isEmpty());
    // The modified flag must stay clear as well, or the user would be asked to save a project that
    // a failed import left as it was.
    EXPECT_FALSE(m_Doc.IsModified());
    // The folder does not exist, so neither writer can create its file; the failure comes back as
    // false even for an empty list of tags.
    EXPECT_FALSE(ExportTagList(m_Dir.filePath("no/such/folder/out.xls"), {}));
    EXPECT_FALSE(ExportTagList(m_Dir.filePath("no/such/folder/out.csv"), {}));
}

// The reader program runs libfreexl in a process of its own: a workbook on which libfreexl crashes (found
// by fuzzing, it corrupts libfreexl's heap) is refused with the reader's end named, and the project keeps
// what it had. The file name reaches the reader as it is, never through a shell.
TEST_F(TagListTest, AWorkbookThatCrashesTheReaderIsRefusedAndTheProjectKept) {
    AddTag(*m_pDevice, QStringLiteral("Kept"), BACNET_AV, 3)->m_strDescription = QStringLiteral("as it was");
    m_Doc.SetModified(false);
    // A shell would trip over the quotes and the backtick, or run the touch in the brackets and
    // leave a file x behind. The import has to succeed under this very name.
    const QString strOdd = m_Dir.filePath(QStringLiteral("tags 'a\" $(touch x); b`.xls"));
    CXlsWorkbook book;
    CXlsWorkbook::CSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    WriteXlsHeader(sheet);
    sheet.SetText(1, 1, QStringLiteral("Odd"));
    ASSERT_TRUE(book.Save(strOdd));
    ASSERT_TRUE(ImportTagList(strOdd, m_Doc, *m_pGroup));
    EXPECT_NE(m_pGroup->FindTagByName("Odd"), nullptr);
    EXPECT_FALSE(QFile::exists(m_Dir.filePath(QStringLiteral("x"))));
    // The successful import has just changed the project, so the flag is cleared again to show
    // what the failing one does.
    m_Doc.SetModified(false);
    TakeLog();

    QFile fixture(SourceDir() + "/tests/views/data/xls_crashes_freexl.bin");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QString strPath = m_Dir.filePath("crash.xls");
    ASSERT_TRUE(WriteXlsFile(strPath, fixture.readAll().leftJustified(4096, '\0')));
    QString strError;
    CTagImportResult result;
    EXPECT_FALSE(ImportTagList(strPath, m_Doc, *m_pDevice, &result, &strError));
    // Builds the expected text from the inside out: the inner message names the reader program and
    // the signal that ended it, the outer one the file and that reason.
    auto refusal = [&](int nSignal) {
        return FormatMessage(LoadString(IDS_XLS_READ_FAILED),
                             {QStringLiteral("crash.xls"),
                              FormatMessage(LoadString(IDS_XLS_READER_SIGNAL),
                                            {CXlsTable::ReaderProgram(), QString::number(nSignal)})});
    };
    // A corrupted heap ends in a fault or in the allocator's abort.
    EXPECT_THAT(strError, testing::AnyOf(testing::Eq(refusal(SIGSEGV)), testing::Eq(refusal(SIGABRT))));
    EXPECT_EQ(TakeErrors(), QStringList{strError});
    // The counts must stay 0, so that a caller who looks only at the result sees no import either.
    EXPECT_EQ(result.nAdded + result.nUpdated, 0);
    ASSERT_EQ(m_pDevice->m_Tags.size(), 1);
    ASSERT_NE(m_pDevice->FindTagByName("Kept"), nullptr);
    EXPECT_EQ(m_pDevice->FindTagByName("Kept")->m_strDescription, QStringLiteral("as it was"));
    EXPECT_FALSE(m_Doc.IsModified());
}

// Whatever way the reader fails or passes one of its limits, the read is refused with the reason and the
// table holds nothing.
TEST_F(TagListTest, AReaderThatFailsOrPassesItsLimitsGivesARefusal) {
    CXlsWorkbook book;
    CXlsWorkbook::CSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    WriteXlsHeader(sheet);
    sheet.SetText(1, 1, QStringLiteral("Tag"));
    const QString strPath = m_Dir.filePath("tags.xls");
    ASSERT_TRUE(book.Save(strPath));
    // Writes a small shell script that takes the reader's place and returns its path. The execute
    // permission is needed because the script is started as a program.
    auto script = [&](const char* pszName, const QByteArray& body) {
        const QString strScript = WriteFile(QString::fromLatin1(pszName), "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(strScript, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return strScript;
    };
    CXlsReaderLimits tight;
    // Low limits keep the failing cases short. The output limit is 1 << 20 bytes, one mebibyte,
    // which appears as "1" in the expected message.
    tight.nCpuSeconds = 1;
    tight.nWallSeconds = 30; // a loaded machine may give the spinning reader its second only slowly
    tight.nMaxOutputBytes = 1 << 20;
    // The last two members override the tight limits for one case, and 0 keeps the shared value. A
    // case without a reason is only checked for the start of the message.
    struct Case {
        const char* pszName;
        QString strReader;
        QString strReason; // empty: any refusal
        quint64 nMemoryBytes = 0;
        int nWallSeconds = 0;
    };
    const QString strReal = CXlsTable::ReaderProgram();
    // In the script, $$ is the process number of the shell itself, so the signal ends the very
    // process that was started as the reader.
    const QString strKilled = script("killed", "kill -KILL $$");
    const QString strCrashes = script("crashes", "kill -SEGV $$");
    const QString strMissing = m_Dir.filePath("no-such-reader");
    const QString strExits = script("exits", "exit 3");
    // The text begins with the format's mark and goes on with a record letter the parser does not
    // know, so the exit is clean but the output is refused.
    const QString strNonsense = script("nonsense", "printf 'OXR1Z'");
    auto reason = [](unsigned nId, const QStringList& args) { return FormatMessage(LoadString(nId), args); };
    // The sleeping script gets a wall clock limit of 1 second, as it uses no processor time. The
    // spinning one is stopped by its processor time of 1 second instead. Both scripts that run
    // another command use exec, which puts that command in the shell's place, so ending the reader
    // ends it too. The last case allows 4 << 20 bytes, 4 MiB.
    const Case cases[] = {
        {"killed", strKilled, reason(IDS_XLS_READER_SIGNAL, {strKilled, "9"})},
        {"crashes", strCrashes, reason(IDS_XLS_READER_SIGNAL, {strCrashes, "11"})},
        {"runs past the wall clock", script("sleeps", "exec sleep 20"), reason(IDS_XLS_READER_TIMEOUT, {"1"}), 0, 1},
        {"spins past its processor time", script("spins", "while :; do :; done"), reason(IDS_XLS_READER_CPU, {"1"})},
        {"writes too much", script("floods", "exec cat /dev/zero"), reason(IDS_XLS_READER_TOO_LARGE, {"1"})},
        {"exits with an error", strExits, reason(IDS_XLS_READER_EXIT, {strExits, "3"})},
        {"writes what is no stream", strNonsense, reason(IDS_XLS_READER_MALFORMED, {strNonsense})},
        {"cannot be started", strMissing, reason(IDS_XLS_READER_MISSING, {strMissing})},
        // The real reader in too small an address space cannot even load its libraries.
        {"has too little memory", strReal, QString(), 4 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CXlsReaderLimits limits = tight;
        if (c.nMemoryBytes)
            limits.nMemoryBytes = c.nMemoryBytes;
        if (c.nWallSeconds)
            limits.nWallSeconds = c.nWallSeconds;
        CXlsTable table;
        // Filling the table with a good read first gives the later check its meaning: the row
        // count of 0 shows that the failed read cleared the old cells.
        ASSERT_TRUE(table.Read(strPath, strReal, tight)) << "the real reader reads the file";
        ASSERT_EQ(table.RowCount(), 2);
        TakeLog();
        QString strError;
        EXPECT_FALSE(table.Read(strPath, c.strReader, limits, &strError));
        EXPECT_EQ(table.RowCount(), 0);
        // Formats the message with a marker in the place of the reason and keeps what stands
        // before it. This gives the fixed start of any refusal, whatever the reason is.
        const QString strPrefix = FormatMessage(LoadString(IDS_XLS_READ_FAILED), {"tags.xls", "%s"}).section("%s", 0, 0);
        EXPECT_TRUE(strError.startsWith(strPrefix)) << strError.toStdString();
        if (!c.strReason.isEmpty()) {
            EXPECT_EQ(strError, FormatMessage(LoadString(IDS_XLS_READ_FAILED), {"tags.xls", c.strReason}));
        }
        EXPECT_EQ(TakeErrors(), QStringList{strError});
    }
}

// Cancelling a read (the import's wait dialog does it from the main thread) ends a reader that does not
// answer at once, and the read fails without a reason or a log line.
TEST_F(TagListTest, ACancelledReadEndsTheReaderAtOnce) {
    // The content does not matter, since the script that acts as the reader never opens it.
    const QString strPath = WriteFile(QStringLiteral("tags.xls"), "not read");
    const QString strReader = WriteFile(QStringLiteral("sleeps"), "#!/bin/sh\nexec sleep 20\n");
    QFile::setPermissions(strReader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    CXlsTable table;
    // Set by one thread while Read looks at it in another, which is why it is atomic and handed
    // over as a pointer.
    std::atomic<bool> bCancel{false};
    // Starts with a text, so that the empty string at the end proves that Read cleared it.
    QString strError = QStringLiteral("unchanged");
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bCancel = true;
    });
    QElapsedTimer timer;
    timer.start();
    const bool bRead = table.Read(strPath, strReader, CXlsReaderLimits(), &strError, &bCancel);
    // The thread uses local variables and must be joined before they go; a thread still joinable
    // when destroyed would end the program.
    canceller.join();
    EXPECT_FALSE(bRead);
    // The script would sleep for 20 seconds, so a read that waited for it could not stay below 10.
    EXPECT_LT(timer.elapsed(), 10000) << "the reader is killed, not waited for until its wall-clock limit";
    EXPECT_TRUE(strError.isEmpty());
    EXPECT_EQ(table.RowCount(), 0);
    EXPECT_TRUE(TakeErrors().isEmpty());
}

// The reader is started with no open file of the studio beyond its standard streams: a file the
// studio holds open (its project, a log, a socket) is not the reader's to read or write, whatever a
// hostile workbook makes it do.
TEST_F(TagListTest, TheReaderGetsNoOpenFileOfTheStudio) {
    const QString strProbe = WriteFile(QStringLiteral("held-open-by-the-studio"), "x");
    // Opened without close-on-exec, as a library of the studio might: only the reader's start closes it.
    const int fd = ::open(QFile::encodeName(strProbe).constData(), O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which the reader does get; a file there would prove
    // nothing.
    ASSERT_GE(fd, 3);
    // The script lists its own open files into the path it gets as its first argument. That
    // argument is the workbook's path, so the test passes the listing's path as the workbook to
    // read.
    const QString strReader = WriteFile(QStringLiteral("lists-its-files"), "#!/bin/sh\nls -l /proc/$$/fd > \"$1\"\n");
    QFile::setPermissions(strReader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString strListing = m_Dir.filePath(QStringLiteral("files.txt"));
    CXlsTable table;
    EXPECT_FALSE(table.Read(strListing, strReader, CXlsReaderLimits())); // it writes no stream
    ::close(fd);
    TakeErrors();
    QFile listing(strListing);
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    const QByteArray files = listing.readAll();
    // This line shows that the listing was written and has the standard streams in it. Without it,
    // an empty listing would pass the next check.
    EXPECT_TRUE(files.contains("/dev/null")) << files.toStdString();
    EXPECT_FALSE(files.contains("held-open-by-the-studio")) << files.toStdString();
}

TEST_F(TagListTest, ExportNamesAreAsShortAsTheProjectAllows) {
    CTag* pDeviceTag = AddTag(*m_pDevice, QStringLiteral("T"));
    CTag* pGroupTag = AddTag(*m_pGroup, QStringLiteral("G"));
    // Both names in one text, so each step shows how a new neighbour at one level changes the name
    // of a tag in the device and of one in the group.
    auto names = [&] {
        return GetExportName(*pDeviceTag, m_Doc.m_Drivers) + u'|' +
               GetExportName(*pGroupTag, m_Doc.m_Drivers);
    };
    EXPECT_EQ(names(), QStringLiteral("T|G")) << "one group counts as the device";
    AddGroup(*m_pDevice, QStringLiteral("Fans"));
    // A second group makes "G" alone ambiguous, so its tag gets the group name; the device's own
    // tag is still clear without more.
    EXPECT_EQ(names(), QStringLiteral("T|Pumps.G"));
    AddDevice(*m_pChannel, QStringLiteral("Chiller"));
    // From here on each new neighbour adds its level in front of both names. A device adds Boiler,
    // a channel COM1 and a driver Modbus, even where the new node has no tags of its own.
    EXPECT_EQ(names(), QStringLiteral("Boiler.T|Boiler.Pumps.G"));
    AddChannel(*m_pDriver, QStringLiteral("COM2"));
    EXPECT_EQ(names(), QStringLiteral("COM1.Boiler.T|COM1.Boiler.Pumps.G"));
    AddDriver(QStringLiteral("Second"));
    EXPECT_EQ(names(), QStringLiteral("Modbus.COM1.Boiler.T|Modbus.COM1.Boiler.Pumps.G"));
}

TEST(XlsWorkbook, WritesSeveralSheetsOfTextsAndNumbers) {
    QTemporaryDir dir;
    CXlsWorkbook book;
    // Spreadsheets do not allow the colon and the brackets in a sheet name; the book must still
    // save and read back.
    CXlsWorkbook::CSheet& first = book.AddSheet(QStringLiteral("History: [1]"));
    first.SetText(0, 0, QStringLiteral("Time"));
    first.SetNumber(0, 1, 2.5);
    first.SetNumber(1, 1, -3);
    first.SetNumber(2, 1, 1e12);
    first.SetText(3, 7, QStringLiteral("last column read"));
    first.SetText(3, 255, QStringLiteral("last column"));
    // Rows end at 65535 and columns at 255, so this cell and the next lie one past the edge and
    // are left out; otherwise the row count below would not be 4.
    first.SetText(65536, 0, QStringLiteral("outside"));
    first.SetText(0, 256, QStringLiteral("outside"));
    // The reader takes the first sheet only: cell (0, 0) is still "Time" afterwards. The empty
    // name must not keep the book from being saved.
    book.AddSheet(QString()).SetText(0, 0, QStringLiteral("second sheet"));
    const QString strPath = dir.filePath("book.xls");
    ASSERT_TRUE(book.Save(strPath));

    CXlsTable table;
    ASSERT_TRUE(table.Read(strPath));
    EXPECT_EQ(table.RowCount(), 4);
    EXPECT_EQ(table.Cell(0, 0).Text(), QStringLiteral("Time"));
    EXPECT_EQ(table.Cell(0, 1).kind, CXlsCell::NUMBER);
    EXPECT_EQ(table.Cell(0, 1).dValue, 2.5);
    EXPECT_EQ(table.Cell(1, 1).Text(), QStringLiteral("-3"));
    // A whole number is written out in full and without an exponent, even with 13 digits.
    EXPECT_EQ(table.Cell(2, 1).Text(), QStringLiteral("1000000000000"));
    EXPECT_EQ(table.Cell(3, 7).Text(), QStringLiteral("last column read"));
    EXPECT_EQ(table.Cell(3, 255).kind, CXlsCell::EMPTY) << "only the columns an import reads are kept";
    EXPECT_EQ(table.Cell(1, 0).kind, CXlsCell::EMPTY);
    int n = 0;
    EXPECT_FALSE(table.Cell(0, 0).ToInt(n)) << "a text is no integer";
    // A number with a fraction counts as an integer and loses the fraction, 2.5 becoming 2, while
    // a text cell gives no value.
    EXPECT_TRUE(table.Cell(0, 1).ToInt(n));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(book.Save(dir.filePath("missing/book.xls")));
}

// The parser of the reader's output takes one whole stream of the format and nothing else; whatever it
// refuses leaves the table empty.
TEST(XlsReaderStream, TakesOnlyAWholeStreamOfTheFormat) {
    using namespace xls_reader_stream;
    // Writes the reader's format piece by piece, starting with its mark. Each call returns the
    // builder, so a stream reads as one chain, and it checks nothing, so that broken streams can
    // be built just as easily.
    struct CBuilder {
        QByteArray bytes{MAGIC, sizeof MAGIC};
        CBuilder& U8(unsigned n) {
            bytes.append(static_cast<char>(n));
            return *this;
        }
        // Lowest byte first, whatever the byte order of the machine; U64 writes its low half first
        // in the same way.
        CBuilder& U32(quint32 n) {
            for (int i = 0; i < 4; ++i)
                U8((n >> (8 * i)) & 0xFF);
            return *this;
        }
        CBuilder& U64(quint64 n) { return U32(static_cast<quint32>(n)).U32(static_cast<quint32>(n >> 32)); }
        // The head of a cell record: letter, row, column and kind. The caller adds what the kind
        // needs: 8 bytes for an integer or a number, a length and the bytes for a text, nothing
        // for an empty cell.
        CBuilder& Cell(quint32 nRow, unsigned nColumn, unsigned nKind) { return U8(CELL).U32(nRow).U8(nColumn).U8(nKind); }
        CBuilder& Text(quint32 nRow, unsigned nColumn, const QByteArray& text) {
            Cell(nRow, nColumn, KIND_TEXT).U32(static_cast<quint32>(text.size()));
            bytes += text;
            return *this;
        }
        // Closes the stream with the number of its cells, 5 bytes in all, which is why the case
        // without an end record cuts off 5.
        CBuilder& End(quint32 nCells) { return U8(END).U32(nCells); }
    };
    double dHalf = 2.5;
    quint64 nHalfBits = 0;
    // Copies the bits of the double unchanged, as the format carries numbers in that form.
    std::memcpy(&nHalfBits, &dHalf, sizeof nHalfBits);
    // Five cells, one of each kind and a second text, in the rising order of row and column that
    // the parser insists on.
    const QByteArray valid = CBuilder()
                                 .Text(0, 1, "Name")
                                 .Text(1, 1, "Pump \xC2\xB0")
                                 .Cell(1, 6, KIND_INTEGER)
                                 .U64(quint64(-7))
                                 .Cell(4, 0, KIND_NUMBER)
                                 .U64(nHalfBits)
                                 .Cell(6, 2, KIND_EMPTY)
                                 .End(5)
                                 .bytes;
    CXlsTable table;
    ASSERT_EQ(table.TakeStream(valid, "t.xls"), CXlsTable::StreamResult::CELLS);
    EXPECT_EQ(table.Rows(), (std::vector<int>{0, 1, 4, 6})) << "a cell of another kind still makes its row";
    EXPECT_EQ(table.Cell(1, 1).Text(), QStringLiteral("Pump \u00B0"));
    EXPECT_EQ(table.Cell(1, 6).Text(), QStringLiteral("-7"));
    EXPECT_EQ(table.Cell(4, 0).dValue, 2.5);
    EXPECT_EQ(table.Cell(6, 2).kind, CXlsCell::EMPTY);
    // The last row the format allows counts 2^31 rows, one more than an int holds.
    ASSERT_EQ(table.TakeStream(CBuilder().Cell(MAX_ROW, 0, KIND_EMPTY).End(1).bytes, "t.xls"),
              CXlsTable::StreamResult::CELLS);
    // Compared in 64 bits, because the count 2147483648 would overflow an int.
    EXPECT_EQ(table.RowCount(), std::int64_t{MAX_ROW} + 1);

    // Each stream breaks one rule and keeps the others where it can. The long text really has the
    // length it claims, so only the size limit can refuse it; its end record comes from a second
    // builder whose 4-byte mark is cut off. The text past the end claims 100 bytes while only 6
    // follow.
    const struct {
        const char* pszName;
        QByteArray stream;
    } malformed[] = {
        {"empty", {}},
        {"another mark", "OXR2" + valid.mid(4)},
        {"no end record", valid.left(valid.size() - 5)},
        {"a cell cut short", CBuilder().Cell(0, 1, KIND_INTEGER).U32(1).bytes},
        {"column 8", CBuilder().Cell(0, 8, KIND_EMPTY).End(1).bytes},
        {"a row past 2^31", CBuilder().Cell(0x80000000u, 0, KIND_EMPTY).End(1).bytes},
        {"a cell twice", CBuilder().Cell(3, 2, KIND_EMPTY).Cell(3, 2, KIND_EMPTY).End(2).bytes},
        {"cells out of order", CBuilder().Cell(3, 2, KIND_EMPTY).Cell(3, 1, KIND_EMPTY).End(2).bytes},
        {"an unknown kind", CBuilder().Cell(0, 0, 4).End(1).bytes},
        {"a text longer than a cell holds",
         CBuilder().Cell(0, 0, KIND_TEXT).U32(MAX_TEXT_BYTES + 1).bytes + QByteArray(MAX_TEXT_BYTES + 1, 'x') +
             CBuilder().End(1).bytes.mid(4)},
        {"a text past the end", CBuilder().Cell(0, 0, KIND_TEXT).U32(100).U8('x').End(1).bytes},
        {"a refusal after cells", CBuilder().Cell(0, 0, KIND_EMPTY).U8(REFUSAL).U8(REASON_SHEET_UNREADABLE).U64(0).End(1).bytes},
        {"a cell after a refusal", CBuilder().U8(REFUSAL).U8(REASON_SHEET_UNREADABLE).U64(0).Cell(0, 0, KIND_EMPTY).End(1).bytes},
        {"an unknown reason", CBuilder().U8(REFUSAL).U8(9).U64(0).End(0).bytes},
        {"a wrong count", CBuilder().Cell(0, 0, KIND_EMPTY).End(2).bytes},
        {"bytes after the end", valid + '\0'},
        {"an unknown record", CBuilder().U8('Z').End(0).bytes},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.pszName);
        // Loaded anew each time, so that 0 rows afterwards mean the malformed stream cleared the
        // table, not that it was empty before.
        ASSERT_EQ(table.TakeStream(valid, "t.xls"), CXlsTable::StreamResult::CELLS);
        QString strError;
        EXPECT_EQ(table.TakeStream(c.stream, "t.xls", &strError), CXlsTable::StreamResult::MALFORMED);
        EXPECT_FALSE(strError.isEmpty());
        EXPECT_EQ(table.RowCount(), 0);
    }

    // A refusal gives the reason the import has always given.
    QString strError;
    // A refusal is a whole, well-formed stream: a reason, a 64-bit code and an end record that
    // counts 0 cells. It is therefore reported as REFUSED and not as MALFORMED, and the code -2
    // appears in the text.
    EXPECT_EQ(table.TakeStream(CBuilder().U8(REFUSAL).U8(REASON_NOT_A_WORKBOOK).U64(quint64(-2)).End(0).bytes,
                               "t.xls", &strError),
              CXlsTable::StreamResult::REFUSED);
    EXPECT_EQ(strError, QStringLiteral("not an Excel 97 workbook (-2)"));
    EXPECT_EQ(table.RowCount(), 0);
    // This test has no fixture to empty the log, so it clears away the lines of its own refusals.
    DrainEventLog();
}

} // namespace

namespace compound_test {

// A compound document of 512-byte sectors: 0 the allocation table, 1 the directory (the root, a
// "Workbook" stream of 4608 bytes in the sectors of chain, a "Small" stream of 100 bytes in the mini
// stream), 2 the mini table, 3 the mini stream, 4-12 the workbook's sectors.
struct Document {
    // The sectors in the order of the stream's data, not of the file. Bytes links them in this
    // order and writes the content along it.
    std::vector<std::uint32_t> chain{4, 5, 6, 7, 8, 9, 10, 11, 12};
    bool bDirectoryLoops = false; // the directory's sector points to itself
    std::vector<std::uint8_t> Bytes() const {
        // The header and sectors 0 to 12, each of 512 bytes, 7168 in all.
        std::vector<std::uint8_t> file(512 * 14, 0);
        auto put32 = [&](std::size_t at, std::uint32_t n) {
            for (int i = 0; i < 4; ++i)
                file[at + i] = static_cast<std::uint8_t>(n >> (8 * i));
        };
        auto put16 = [&](std::size_t at, unsigned n) {
            file[at] = static_cast<std::uint8_t>(n);
            file[at + 1] = static_cast<std::uint8_t>(n >> 8);
        };
        // The header gives sizes as powers of two, 9 for sectors of 512 bytes and 6 for mini units
        // of 64. It then says where things start: the directory in sector 1 and the mini table in
        // sector 2. Streams below 4096 bytes belong in the mini stream, so "Workbook" is read by
        // sectors and "Small" by mini units.
        std::memcpy(file.data(), compound_file::SIGNATURE, 8);
        put16(0x18, 0x3E);
        put16(0x1A, 3);
        put16(0x1C, 0xFFFE);
        put16(0x1E, 9);
        put16(0x20, 6);
        put32(0x2C, 1);
        put32(0x30, 1);
        put32(0x38, 4096);
        put32(0x3C, 2);
        put32(0x40, 1);
        put32(0x44, compound_file::END_OF_CHAIN);
        // The header has room for 109 table sectors; the first place names sector 0 and the others
        // are marked unused.
        for (int i = 0; i < 109; ++i)
            put32(0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
        // Sector 0 begins after the header, so the offset counts one sector more: sector 0 is at
        // 512 and sector 12 at 6656.
        auto sector = [](std::uint32_t n) { return (std::size_t(n) + 1) * 512; };
        // The table sector has 128 entries of 4 bytes. All are marked free first, and the used
        // ones are overwritten afterwards.
        for (int i = 0; i < 128; ++i)
            put32(sector(0) + 4 * i, 0xFFFFFFFF);
        put32(sector(0), 0xFFFFFFFD);
        for (std::uint32_t n : {1u, 2u, 3u})
            put32(sector(0) + 4 * n, compound_file::END_OF_CHAIN);
        // Must come after the loop that ends the chains of sectors 1 to 3, or that loop would undo
        // the link of sector 1 to itself.
        if (bDirectoryLoops)
            put32(sector(0) + 4, 1);
        // Links are written in chain order, so for a sector listed twice the later one stays. With
        // 4, 5, 6, 7, 5, 9, 10, 11, 12 sector 5 first points to 6 and then to 9. A reader then
        // walks 4, 5, 9, 10, 11, 12, which is 3072 bytes of the 4608 promised. The test against
        // 128 keeps the write inside the table's sector.
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (chain[i] < 128)
                put32(sector(0) + 4 * chain[i], i + 1 < chain.size() ? chain[i + 1] : compound_file::END_OF_CHAIN);
        // Writes directory entry n, 128 bytes long. The left neighbour is always absent, so
        // entries of a folder hang together by their right links alone.
        auto entry = [&](int n, const char* pszName, int type, std::uint32_t right, std::uint32_t child,
                         std::uint32_t start, std::uint32_t size) {
            const std::size_t at = sector(1) + 128 * n;
            for (std::size_t i = 0; pszName[i]; ++i)
                put16(at + 2 * i, static_cast<unsigned char>(pszName[i]));
            // The length counts bytes of two-byte characters and includes the closing zero:
            // "Workbook" gives 2 * (8 + 1) = 18.
            put16(at + 0x40, static_cast<unsigned>(2 * (std::strlen(pszName) + 1)));
            file[at + 0x42] = static_cast<std::uint8_t>(type);
            put32(at + 0x44, compound_file::NO_STREAM);
            put32(at + 0x48, right);
            put32(at + 0x4C, child);
            put32(at + 0x74, start);
            put32(at + 0x78, size);
        };
        // The root points to entry 1 as its child, and that one to entry 2 on its right, which is
        // how a search reaches "Small". The root's own start and size describe the mini stream in
        // sector 3. The start of "Small" counts in mini units, not in sectors.
        entry(0, "Root Entry", 5, compound_file::NO_STREAM, 1, 3, 512);
        entry(1, "Workbook", 2, 2, compound_file::NO_STREAM, chain[0], 4608);
        entry(2, "Small", 2, compound_file::NO_STREAM, compound_file::NO_STREAM, 0, 100);
        for (int i = 0; i < 128; ++i)
            put32(sector(2) + 4 * i, 0xFFFFFFFF);
        // Mini unit 0 leads to unit 1, which ends the chain; two units of 64 bytes are enough for
        // the 100 bytes of "Small".
        put32(sector(2), 1);
        put32(sector(2) + 4, compound_file::END_OF_CHAIN);
        for (int i = 0; i < 128; ++i)
            file[sector(3) + i] = static_cast<std::uint8_t>(200 + i);
        // Byte p of the stream has the value p modulo 256 and is written in the sector that the
        // chain names for it. Sectors above 12 are left out, since a chain may name sector 100,
        // which this buffer does not have.
        for (std::size_t i = 0; i < chain.size(); ++i)
            for (int j = 0; j < 512; ++j)
                if (chain[i] < 13)
                    file[sector(chain[i]) + j] = static_cast<std::uint8_t>(i * 512 + j);
        return file;
    }
};

// The bytes that Bytes puts into a stream, counted up from first and wrapping after 255: 200 for
// "Small", 0 for "Workbook".
std::vector<std::uint8_t> Expected(std::size_t n, int first) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// The reader program finds the workbook stream itself: in place when its sectors follow one another,
// gathered when they do not, from the mini stream when it is short; a chain that loops or leaves the
// file, and a file cut short, give no stream rather than bytes from elsewhere.
TEST(CompoundFile, FindsStreamsInPlaceGatheredOrInTheMiniStream) {
    struct Case {
        const char* pszName;
        std::vector<std::uint32_t> chain;
        const char* pszStream;
        std::size_t nCut; // bytes taken off the file's end
        bool bDirectoryLoops;
        bool bFound;
        bool bInPlace;
    };
    // Cutting 600 bytes leaves 6568, so sector 12, which starts at 6656, is gone completely and
    // part of sector 11 with it. The chain to sector 100 has a valid table entry, but the sector
    // lies beyond the file.
    const Case cases[] = {
        {"consecutive sectors", {4, 5, 6, 7, 8, 9, 10, 11, 12}, "Workbook", 0, false, true, true},
        {"sectors in another order", {12, 11, 10, 9, 8, 7, 6, 5, 4}, "Workbook", 0, false, true, false},
        // Sector 5 is linked twice; the second link wins, so the chain ends two sectors early.
        {"a chain that ends before the stream", {4, 5, 6, 7, 5, 9, 10, 11, 12}, "Workbook", 0, false, false, false},
        {"a chain that leaves the file", {4, 5, 6, 7, 8, 9, 10, 11, 100}, "Workbook", 0, false, false, false},
        {"a directory chain that loops", {4, 5, 6, 7, 8, 9, 10, 11, 12}, "Workbook", 0, true, false, false},
        {"a file cut short", {4, 5, 6, 7, 8, 9, 10, 11, 12}, "Workbook", 600, false, false, false},
        {"a short stream in the mini stream", {4, 5, 6, 7, 8, 9, 10, 11, 12}, "Small", 0, false, true, false},
        {"no such stream", {4, 5, 6, 7, 8, 9, 10, 11, 12}, "Book", 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        compound_test::Document document;
        document.chain = c.chain;
        document.bDirectoryLoops = c.bDirectoryLoops;
        std::vector<std::uint8_t> file = document.Bytes();
        file.resize(file.size() - c.nCut);
        // The reader works on this buffer, and a stream found in place is a pointer into it, so
        // the buffer must outlive the checks below.
        compound_file::CReader reader(file.data(), file.size());
        const std::uint8_t* pStream = nullptr;
        std::size_t nStream = 0;
        std::vector<std::uint8_t> scratch;
        ASSERT_EQ(reader.FindStream(c.pszStream, pStream, nStream, scratch), c.bFound);
        if (!c.bFound)
            continue;
        // A stream in one piece is returned without a copy; a scattered one or one from the mini
        // stream is put together in scratch, and the pointer then leads there.
        EXPECT_EQ(pStream != scratch.data(), c.bInPlace);
        const bool bSmall = std::strcmp(c.pszStream, "Small") == 0;
        const std::vector<std::uint8_t> expected = bSmall ? Expected(100, 200) : Expected(4608, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(pStream, pStream + nStream), expected);
        std::vector<std::uint8_t> copy;
        // The second way to a stream gives a copy in each case, and its content must match.
        ASSERT_TRUE(reader.ReadStream(c.pszStream, copy));
        EXPECT_EQ(copy, expected);
    }
}

// A 1 MiB file whose allocation table is listed 2047 times over (its one table sector repeated through a
// looping extension chain: 262016 entries, 128 times the sectors the file has) and whose directory
// chain loops on its one sector: the structure reads as broken, holding no more than the file's size
// a few times over (bounded by the table's length, the directory would grow to 128 MiB).
TEST(CompoundFile, ALoopingChainIsBoundedByTheFilesOwnSectors) {
    // 1 MiB is 2048 blocks of 512 bytes, the header and 2047 sectors. The table sectors claimed
    // below are just as many, so their number alone does not look impossible.
    std::vector<std::uint8_t> file(std::size_t{1} << 20, 0);
    auto put32 = [&](std::size_t at, std::uint32_t n) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<std::uint8_t>(n >> (8 * i));
    };
    auto sector = [](std::uint32_t n) { return (std::size_t(n) + 1) * 512; };
    std::memcpy(file.data(), compound_file::SIGNATURE, 8);
    // One 32-bit write fills two neighbouring fields, FFFE at 0x1C and the sector size 9 at 0x1E.
    put32(0x1C, 0x0009FFFE); // byte order mark, 512-byte sectors
    put32(0x20, 6);          // 64-byte mini units
    put32(0x2C, 2047);       // table sectors
    put32(0x30, 1);          // the directory
    put32(0x38, 4096);
    put32(0x3C, compound_file::END_OF_CHAIN);
    put32(0x44, 2);    // the extension chain
    put32(0x48, 2047); // its length
    // All 109 places in the header name the same table sector 0, and the extension sector repeats
    // it 127 times more on every pass.
    for (int i = 0; i < 109; ++i)
        put32(0x4C + 4 * i, 0);
    put32(sector(0), 0xFFFFFFFD);
    put32(sector(0) + 4, 1); // the directory loops
    put32(sector(0) + 8, 0xFFFFFFFC);
    for (int i = 0; i < 127; ++i)
        put32(sector(2) + 4 * i, 0);
    // The last of the 128 entries names the next extension sector; with its own number there, a
    // reader that only follows links would never finish.
    put32(sector(2) + 4 * 127, 2); // the extension chain loops too
    file[sector(1) + 0x42] = compound_file::TYPE_ROOT;
    // The root has no child, so neither name could be found even if the directory were accepted.
    put32(sector(1) + 0x4C, compound_file::NO_STREAM);

    compound_file::CReader reader(file.data(), file.size());
    const std::uint8_t* pStream = nullptr;
    std::size_t nStream = 0;
    std::vector<std::uint8_t> scratch;
    EXPECT_FALSE(reader.FindStream("Workbook", pStream, nStream, scratch));
    EXPECT_FALSE(reader.FindStream("Book", pStream, nStream, scratch));
    // Allows 4 MiB for this file of 1 MiB. One sector kept for each of the 262016 table entries
    // would pass that limit many times over, so the test fails if the walk is bounded by the table
    // and not by the file.
    EXPECT_LE(reader.StructureBytes(), 4 * file.size());
}

} // namespace compound_test
