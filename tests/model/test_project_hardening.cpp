// A project file is never changed silently: bytes its encoding does not allow, content outside its root
// and unreadable encodings refuse it; duplicate names and numbers out of range are mended and logged;
// scripts keep all of their text; saving reports the system's reason and falls back to writing in place.
// And the free instances of each object type are kept, so that a project with more tags of a type than
// the type has instances opens with the same result as before, quickly.
#include "model_support.h"

#include "instance_slots.h"
#include "project_checks.h"

#include <tessovane.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// A project of one serial driver (the shipped Modbus description) around the given device content.
QByteArray Project(const QByteArray& deviceTags, const QByteArray& extraDevices = {},
                   const QByteArray& afterDrivers = "<Vars/><JSs/>") {
    return "<Ombre><Driver Name=\"M\" PluginName=\"ModbusRTUClient\" PluginType=\"2\" PollingTime=\"100\">"
           "<Channels><Channel Name=\"C\" Port=\"0\"><Devices><Device Name=\"D\"><Tags>" +
           deviceTags + "</Tags><Groups/></Device>" + extraDevices +
           "</Devices></Channel></Channels></Driver>" + afterDrivers + "</Ombre>";
}

class ProjectHardening : public ModelTest {
protected:
    void TearDown() override {
        m_pDoc.reset();
        ModelTest::TearDown();
    }
    // Loads into a fresh document; false with the reason when the text is refused.
    bool Load(const QByteArray& text, QString* pError = nullptr) {
        m_pDoc = std::make_unique<CDoc>();
        return m_pDoc->LoadProjectText(text, pError);
    }
    CDevice* Device(int nIndex = 0) const {
        return static_cast<CDevice*>(m_pDoc->GetDriver(0)->m_Children.at(0)->m_Children.at(nIndex));
    }
    std::unique_ptr<CDoc> m_pDoc;
};

TEST(InstanceSlots, FindFreeSearchesUpwardThenWrapsAndKnowsFull) {
    struct Case {
        int takenFrom, takenTo; // [from, to) marked taken
        int start, expected;
    };
    const Case cases[] = {
        {0, 0, 5, 5},     {5, 70, 5, 70},  {5, 1024, 5, 0},  {0, 1024, 5, -1},    {0, 1023, 0, 1023},
        {63, 65, 63, 65}, {0, 5, 2000, 5}, {1, 1024, -3, 0}, {100, 1024, 200, 0}, {0, 128, 127, 128},
    };
    for (const Case& c : cases) {
        CInstanceSlots account;
        for (int i = c.takenFrom; i < c.takenTo; ++i)
            account.Take(i);
        EXPECT_EQ(account.TakenCount(), c.takenTo - c.takenFrom);
        EXPECT_EQ(account.FindFree(c.start), c.expected)
            << c.takenFrom << ".." << c.takenTo << " from " << c.start;
    }
    CInstanceSlots account;
    account.Take(7);
    account.Take(7);
    account.Free(8);
    EXPECT_EQ(account.TakenCount(), 1) << "taking twice or freeing a free slot counts nothing";
    account.Free(7);
    EXPECT_EQ(account.FindFree(7), 7);
}

TEST_F(ProjectHardening, MoreTagsOfATypeThanInstancesFillTheTypeAndLogTheRest) {
    QByteArray tags;
    for (int i = 0; i < 1100; ++i)
        tags += "<Tag ItemID=\"T" + QByteArray::number(i) + "\" RegisterID=\"3\" Address=\"" +
                QByteArray::number(i) + "\" BacnetType=\"0\" BacnetAddr=\"" + QByteArray::number(i % 50) +
                "\"/>";
    for (int nRound = 0; nRound < 2; ++nRound) {
        ASSERT_TRUE(Load(Project(tags)));
        EXPECT_EQ(CDoc::CountInstances(BACNET_AI), 1024);
        const QStringList log = TakeLogTexts();
        EXPECT_EQ(log.filter("is full").size(), 1100 - 1024) << nRound;
        int nRegistered = 0;
        for (CTag* pTag : Device()->m_Tags) {
            if (!pTag->IsRegistered())
                continue;
            ++nRegistered;
            EXPECT_EQ(IP_GetTagHandle(BACNET_AI, pTag->m_nBacnetAddr), reinterpret_cast<TagHandle>(pTag));
        }
        EXPECT_EQ(nRegistered, 1024);
        // Freed with the project: the next load finds every instance free again.
        m_pDoc.reset();
        EXPECT_EQ(CDoc::CountInstances(BACNET_AI), 0);
    }
}

TEST_F(ProjectHardening, EncodingsAreHonouredOrTheFileIsRefusedAtTheFirstBadByte) {
    const QByteArray body = Project("<Tag ItemID=\"T\" RegisterID=\"3\" Address=\"1\" Description=\"X\"/>");
    auto declared = [&body](const char* pszEncoding) {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(pszEncoding) + "\"?>\n" + body;
    };
    auto withDescription = [](QByteArray text, const QByteArray& bytes) {
        return text.replace("Description=\"X\"", "Description=\"" + bytes + "\"");
    };
    QByteArray utf16("\xFF\xFE", 2);
    const QString strUtf16 = QString::fromUtf8(declared("UTF-16").replace("\"X\"", "\"\xC3\xA9t\xC3\xA9\""));
    utf16.append(reinterpret_cast<const char*>(strUtf16.utf16()), strUtf16.size() * 2);

    struct Case {
        const char* name;
        QByteArray text;
        const char* description; // the tag's description as read; null: the file is refused
        const char* reason;      // part of the reason for a refused file
    };
    const QByteArray utf8Head = declared("UTF-8");
    const qsizetype nBad = utf8Head.indexOf("\"X\"") + 3; // the byte after the quote and "é"
    const QByteArray badReason = "byte " + QByteArray::number(nBad) + " is not valid UTF-8";
    const Case cases[] = {
        {"UTF-8", withDescription(declared("UTF-8"), "\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9", nullptr},
        {"no declaration", withDescription(body, "\xE2\x82\xAC"), "\xE2\x82\xAC", nullptr},
        {"Latin-1", withDescription(declared("ISO-8859-1"), "\xE9t\xE9"), "\xC3\xA9t\xC3\xA9", nullptr},
        {"Windows-1252", withDescription(declared("windows-1252"), "\x80"), "\xE2\x82\xAC", nullptr},
        {"UTF-16 with mark", utf16, "\xC3\xA9t\xC3\xA9", nullptr},
        {"Latin-1 bytes in UTF-8", withDescription(declared("UTF-8"), "\xC3\xA9\xE9"), nullptr,
         badReason.constData()},
        {"overlong form", withDescription(body, "\xC0\xAF"), nullptr, "is not valid UTF-8"},
        {"cut sequence at the end", body + "\xE2\x82", nullptr, "is not valid UTF-8"},
        {"unknown encoding", declared("Shift_JIS"), nullptr,
         "'shift_jis' that the file declares cannot be read"},
        {"byte without a character", withDescription(declared("windows-1252"), "\x81"), nullptr,
         "is not valid"},
        {"UTF-16 declared on 8-bit text", declared("UTF-16"), nullptr,
         "declares 'utf-16', but its characters are single bytes"},
        {"UTF-16 without a mark", utf16.mid(2), nullptr, "UTF-16 without a byte-order mark"},
    };
    for (const Case& c : cases) {
        QString strError;
        const bool bLoaded = Load(c.text, &strError);
        EXPECT_EQ(bLoaded, c.description != nullptr) << c.name << ": " << strError.toStdString();
        if (bLoaded) {
            EXPECT_EQ(Device()->m_Tags.at(0)->m_strDescription, QString::fromUtf8(c.description)) << c.name;
        } else {
            EXPECT_TRUE(strError.contains(QString::fromUtf8(c.reason)))
                << c.name << ": " << strError.toStdString();
        }
    }
}

// Long runs of ASCII are checked many bytes at a time: a bad byte or a sequence cut short is found at its
// own offset wherever it lies against those blocks, and a valid sequence anywhere passes.
TEST(ProjectChecks, FirstInvalidUtf8IsFoundAtEveryOffset) {
    const QByteArray ascii(100, 'a');
    const struct {
        const char* name;
        QByteArray bytes;
        bool bValid;
    } sequences[] = {
        {"two bytes", "\xC3\xA9", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"lone continuation byte", "\x80", false},
        {"Latin-1 byte", "\xE9", false},
        {"cut three-byte sequence", "\xE2\x82", false},
        {"surrogate", "\xED\xA0\x80", false},
    };
    for (const auto& s : sequences) {
        for (qsizetype nAt = 0; nAt <= ascii.size(); ++nAt) {
            QByteArray text = ascii;
            text.insert(nAt, s.bytes);
            EXPECT_EQ(projectcheck::FirstInvalidUtf8(text.constData(), text.size()), s.bValid ? -1 : nAt)
                << s.name << " at " << nAt;
            // The same with the text ending right after it.
            const QByteArray head = text.left(nAt + s.bytes.size());
            EXPECT_EQ(projectcheck::FirstInvalidUtf8(head.constData(), head.size()), s.bValid ? -1 : nAt)
                << s.name << " at the end, at " << nAt;
        }
    }
}

TEST_F(ProjectHardening, ContentOutsideTheRootRefusesTheFile) {
    const QByteArray project = Project("");
    const struct {
        QByteArray text;
        bool bAccepted;
    } cases[] = {
        {project + "<Ombre/>", false},
        {project + "trailing text", false},
        {"<Other/>" + project, false},
        {project + "<!-- a comment --><?pi data?>\n", true},
    };
    CDoc doc;
    ASSERT_TRUE(doc.LoadProjectText(project));
    for (const auto& c : cases) {
        QString strError;
        EXPECT_EQ(doc.LoadProjectText(c.text, &strError), c.bAccepted) << c.text.right(30).toStdString();
        if (!c.bAccepted) {
            EXPECT_TRUE(strError.contains("outside the project's root element")) << strError.toStdString();
        }
        EXPECT_EQ(doc.m_Drivers.size(), 1) << "a refused file leaves the project as it was";
    }
}

TEST_F(ProjectHardening, DeclaredEntitiesAndDeepNestingRefuseTheFile) {
    auto nested = [](int nDepth) { // the root with nDepth - 1 unknown elements nested in it
        return "<Ombre>" + QByteArray("<u>").repeated(nDepth - 1) + QByteArray("</u>").repeated(nDepth - 1) +
               "</Ombre>";
    };
    const struct {
        const char* name;
        QByteArray text;
        const char* reason; // null: the file opens
    } cases[] = {
        {"as deep as allowed", nested(projectcheck::MAX_PROJECT_DEPTH), nullptr},
        {"one level deeper", nested(projectcheck::MAX_PROJECT_DEPTH + 1), "nest deeper than 64 levels"},
        {"a million levels", nested(1000000), "nest deeper than 64 levels"},
        {"nested entities",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE Ombre [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<Ombre GatewayIP=\"&b;\"/>",
         "declares entities"},
        {"a document type without entities", "<!DOCTYPE Ombre>\n<Ombre/>", nullptr},
    };
    for (const auto& c : cases) {
        QString strError;
        EXPECT_EQ(Load(c.text, &strError), c.reason == nullptr) << c.name << ": " << strError.toStdString();
        if (c.reason) {
            EXPECT_TRUE(strError.contains(c.reason)) << c.name << ": " << strError.toStdString();
        }
    }
}

// A driver of a plug-in type the studio does not know keeps its channels as they stand in the file: not
// shown, claiming no instance, and saved back unchanged, with one line naming the driver and its type.
TEST_F(ProjectHardening, ChannelsOfAnUnknownPluginTypeAreSavedAsTheyStand) {
    const QByteArray channels =
        "<Channel Name=\"C\" Odd=\"kept\"><Devices><Device Name=\"D\"><Tags><Tag ItemID=\"T\" "
        "BacnetType=\"0\" "
        "BacnetAddr=\"4\"/></Tags><Groups/></Device></Devices></Channel><Channel Name=\"E\"/>";
    ASSERT_TRUE(Load("<Ombre><Driver Name=\"X\" PluginName=\"Future\" PluginType=\"3\"><Channels>" +
                     channels + "</Channels></Driver><Vars/><JSs/></Ombre>"));
    EXPECT_TRUE(m_pDoc->GetDriver(0)->m_Children.isEmpty());
    EXPECT_EQ(CDoc::CountInstances(BACNET_AI), 0);
    EXPECT_EQ(
        TakeLogTexts().filter("plug-in type"),
        QStringList{"Driver 'X' has the plug-in type 3, which the studio does not know: its channels are "
                    "not shown and are saved as they stand in the file"});
    // The channels as the file holds them and as they are saved, each printed without formatting.
    auto savedChannels = [](const QByteArray& text) {
        pugi::xml_document document;
        document.load_buffer(text.constData(), static_cast<size_t>(text.size()));
        std::ostringstream out;
        for (pugi::xml_node channel : document.child("Ombre").child("Driver").child("Channels").children())
            channel.print(out, "", pugi::format_raw);
        return out.str();
    };
    const QByteArray original = "<Ombre><Driver><Channels>" + channels + "</Channels></Driver></Ombre>";
    const QByteArray saved = m_pDoc->SaveProjectText();
    EXPECT_EQ(savedChannels(saved), savedChannels(original));
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(m_pDoc->SaveProjectText(), saved);
}

// The status tag of a device of such a driver stays with the driver (before, it was dropped as naming no
// device), and the kept channels get IDs of the file being written (before, they kept the ones of the
// file read, which the writer handed out again).
TEST_F(ProjectHardening, AnUnknownPluginTypeKeepsItsStatusTagsAndRepeatsNoID) {
    const QByteArray status = "<Tag ID=\"9\" ItemName=\"$.X.C.D.CommStatus\" ItemID=\"$.X.C.D.CommStatus\" "
                              "BacnetType=\"3\" BacnetAddr=\"6\" ActiveText=\"On\" Odd=\"kept\"/>";
    ASSERT_TRUE(Load(Project("<Tag ID=\"4\" ItemID=\"T\" BacnetType=\"0\"/>", {},
                             "<Driver ID=\"1\" Name=\"X\" PluginName=\"Future\" PluginType=\"3\"><Channels>"
                             "<Channel ID=\"2\" Name=\"C\"><Devices><Device ID=\"3\" Name=\"D\"><Tags>"
                             "<Tag ID=\"4\" ItemID=\"U\"/></Tags><Groups/></Device></Devices></Channel>"
                             "</Channels></Driver><Vars>" +
                                 status + "</Vars><JSs/>")));
    EXPECT_TRUE(TakeLogTexts().filter("CommStatus").isEmpty()) << "the status tag is not reported as skipped";
    auto statusTags = [](const QByteArray& text) {
        pugi::xml_document document;
        document.load_buffer(text.constData(), static_cast<size_t>(text.size()));
        QStringList tags;
        for (pugi::xml_node tag : document.child("Ombre").child("Vars").children("Tag"))
            tags << QString::fromUtf8(tag.attribute("ItemID").value()) + "/" + tag.attribute("BacnetAddr").value() +
                        "/" + tag.attribute("Odd").value();
        return tags;
    };
    auto ids = [](const QByteArray& text) {
        QStringList all;
        static const QRegularExpression id(QStringLiteral(" ID=\"([0-9]+)\""));
        for (auto match = id.globalMatch(QString::fromUtf8(text)); match.hasNext();)
            all << match.next().captured(1);
        return all;
    };
    const QByteArray saved = m_pDoc->SaveProjectText();
    EXPECT_EQ(statusTags(saved), (QStringList{"$.M.C.D.CommStatus/0/", "$.X.C.D.CommStatus/6/kept"}));
    const QStringList savedIds = ids(saved);
    EXPECT_EQ(QSet<QString>(savedIds.begin(), savedIds.end()).size(), savedIds.size()) << saved.toStdString();
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(m_pDoc->SaveProjectText(), saved);

    // Renamed, the driver takes its status tags along.
    m_pDoc->GetDriver(1)->m_strName = QStringLiteral("Y");
    const QByteArray renamed = m_pDoc->SaveProjectText();
    EXPECT_EQ(statusTags(renamed), (QStringList{"$.M.C.D.CommStatus/0/", "$.Y.C.D.CommStatus/6/kept"}));
    EXPECT_TRUE(renamed.contains("ItemName=\"$.Y.C.D.CommStatus\""));
}

// A repeated variable or script name is renamed where it repeats, and entries of the variables that are
// skipped are logged.
TEST_F(ProjectHardening, VariablesAndScriptsOfOneNameAreRenamedAndSkippedEntriesLogged) {
    ASSERT_TRUE(Load(Project("", {},
                             "<Vars><Tag ItemID=\"V\" Address=\"9\"/><Tag ItemID=\"V\" Address=\"1\"/>"
                             "<Tag ItemID=\"a.b.c.d.e\"/><Tag ItemID=\"$.M.C.Gone.CommStatus\"/></Vars>"
                             "<JSs><script JSName=\"S\"/><script JSName=\"S\"/></JSs>")));
    QStringList variables;
    for (const CTag* pTag : m_pDoc->m_VarDevice.m_Tags)
        variables << pTag->m_strName + "@" + pTag->m_strAddress;
    EXPECT_EQ(variables, (QStringList{"V1@1", "V@9"}));
    ASSERT_EQ(m_pDoc->m_Scripts.size(), 2);
    EXPECT_EQ(m_pDoc->m_Scripts.at(1)->m_strJSName, "S1");
    const QStringList log = TakeLogTexts().filter(QRegularExpression("skipped|sibling"));
    EXPECT_EQ(log,
              (QStringList{"'a.b.c.d.e' in the variables is skipped: a name of five dotted parts names the "
                           "status tag of a device and starts with \"$\"",
                           "'$.M.C.Gone.CommStatus' in the variables is skipped: the project has no device "
                           "of that path",
                           "'V' has the name of a sibling read before it: renamed 'V1'",
                           "'S' has the name of a sibling read before it: renamed 'S1'"}))
        << log.join('\n').toStdString();
}

TEST_F(ProjectHardening, ScriptsKeepAllOfTheirText) {
    ASSERT_TRUE(
        Load(Project("", {},
                     "<Vars/><JSs><script JSName=\"S\" Interval=\"1000\"><js>var a = 1;\n"
                     "<![CDATA[if (a < 2 && a > 0) b();]]><!-- not script -->\nc();</js></script></JSs>")));
    ASSERT_EQ(m_pDoc->m_Scripts.size(), 1);
    EXPECT_EQ(m_pDoc->m_Scripts.at(0)->m_strScript, "var a = 1;\nif (a < 2 && a > 0) b();\nc();");
}

TEST_F(ProjectHardening, DuplicateSiblingNamesAreRenamedOnceAndStayStable) {
    const QByteArray tags =
        "<Tag ItemID=\"T\" RegisterID=\"3\" Address=\"1\"/><Tag ItemID=\"T\" RegisterID=\"3\" "
        "Address=\"2\"/>";
    const QByteArray text = Project(tags, "<Device Name=\"D\"><Tags/><Groups/></Device>");
    ASSERT_TRUE(Load(text));
    EXPECT_EQ(Device(0)->m_strName, "D");
    EXPECT_EQ(Device(1)->m_strName, "D1");
    EXPECT_EQ(Device(0)->m_Tags.at(0)->m_strName, "T");
    EXPECT_EQ(Device(0)->m_Tags.at(1)->m_strName, "T1");
    const QStringList log = TakeLogTexts().filter("has the name of a sibling");
    EXPECT_EQ(log, (QStringList{"'M.C.D' has the name of a sibling read before it: renamed 'D1'",
                                "'M.C.D.T' has the name of a sibling read before it: renamed 'T1'"}))
        << log.join('\n').toStdString();

    // Saved and opened again, the project stays as it is, status tags and instances included.
    const QByteArray first = m_pDoc->SaveProjectText();
    ASSERT_TRUE(Load(first));
    const QByteArray second = m_pDoc->SaveProjectText();
    EXPECT_EQ(second, first);
    ASSERT_TRUE(Load(second));
    EXPECT_EQ(m_pDoc->SaveProjectText(), first);
    EXPECT_TRUE(TakeLogTexts().filter("has the name of a sibling").isEmpty());
}

TEST_F(ProjectHardening, NumbersOutOfRangeAreBroughtIntoItAndLogged) {
    const QByteArray text =
        Project("<Tag ItemID=\"T\" RegisterID=\"3\" Address=\"1\" EnableSubAddr=\"1\" SubAddress=\"70000\" "
                "BacnetType=\"0\" Units=\"-4\"/>")
            .replace("PollingTime=\"100\"", "PollingTime=\"-5\"")
            .replace("<Device Name=\"D\">", "<Device Name=\"D\" IntervalDelay=\"-1\" WriteDelay=\"25\">")
            .replace("<Channel Name=\"C\" Port=\"0\">", "<Channel Name=\"C\" Port=\"0\" DataBits=\"65536\">");
    ASSERT_TRUE(Load(text));
    const CTag* pTag = Device()->m_Tags.at(0);
    EXPECT_EQ(pTag->m_nSubAddress, 65535);
    EXPECT_EQ(pTag->m_nUnits, 0);
    EXPECT_EQ(m_pDoc->GetDriver(0)->m_nPollingTime, 0);
    EXPECT_EQ(Device()->m_nIntervalDelay, 0);
    EXPECT_EQ(Device()->m_nWriteDelay, 25);
    EXPECT_EQ(static_cast<CSerialPortChannel*>(m_pDoc->GetDriver(0)->m_Children.at(0))->m_nDataBits, 65535);
    const QStringList log = TakeLogTexts().filter("out of range");
    EXPECT_EQ(log, (QStringList{"'M': PollingTime -5 is out of range and is read as 0",
                                "'M.C': DataBits 65536 is out of range and is read as 65535",
                                "'M.C.D': IntervalDelay -1 is out of range and is read as 0",
                                "'M.C.D.T': SubAddress 70000 is out of range and is read as 65535",
                                "'M.C.D.T': Units -4 is out of range and is read as 0"}))
        << log.join('\n').toStdString();
}

// Every number that is not taken as written gets one line naming the node, the attribute and the text in
// the file; codes without a meaning are kept as read, and only a value that would do harm (a bias that is
// not finite makes every scaled value infinite) is replaced.
TEST_F(ProjectHardening, EveryNumberNotTakenAsWrittenIsLoggedOnce) {
    const QByteArray text = Project("<Tag ItemID=\"T\" RegisterID=\"3\" Address=\"1\" SubAddress=\"0\" "
                                    "DataType=\"1\" BacnetType=\"0\" "
                                    "BacnetAddr=\"5\" EnableScaling=\"1\"><Conversion Bias=\"0\" "
                                    "MinRawRange=\"0\" MaxRawRange=\"10\" "
                                    "MinEngRange=\"0\" MaxEngRange=\"100\"/></Tag>",
                                    {}, "<Vars/><JSs><script JSName=\"S\" Interval=\"1000\"/></JSs>")
                                .replace("<Ombre>", "<Ombre Port=\"47808\" DeviceID=\"2603\">");
    const CTag* pTag = nullptr;
    const struct {
        const char* from;
        const char* to;
        const char* log; // null: nothing logged
        std::function<double()> value;
        double dExpected;
    } cases[] = {
        {"BacnetAddr=\"5\"", "BacnetAddr=\"5\"", nullptr, [&] { return pTag->m_nBacnetAddr; }, 5},
        {"BacnetAddr=\"5\"", "BacnetAddr=\"abc\"", "'M.C.D.T': BacnetAddr \"abc\" in the file is read as 0",
         [&] { return pTag->m_nBacnetAddr; }, 0},
        {"BacnetAddr=\"5\"", "BacnetAddr=\"500abc\"",
         "'M.C.D.T': BacnetAddr \"500abc\" in the file is read as 500", [&] { return pTag->m_nBacnetAddr; },
         500},
        {"PollingTime=\"100\"", "PollingTime=\"99999999999\"",
         "'M': PollingTime \"99999999999\" in the file is read as 2147483647",
         [&] { return m_pDoc->GetDriver(0)->m_nPollingTime; }, 2147483647},
        {"Port=\"47808\"", "Port=\"99999999999\"",
         "'Ombre': Port 99999999999 is out of range and is read as 65535",
         [&] { return m_pDoc->Settings().m_nPort; }, 65535},
        {"Bias=\"0\"", "Bias=\"1e999\"", "'M.C.D.T': Bias \"1e999\" is no finite number and is read as 0",
         [&] { return pTag->m_Scaling.m_dBias; }, 0},
        {"MaxEngRange=\"100\"", "MaxEngRange=\"nan\"",
         "'M.C.D.T': MaxEngRange \"nan\" is no finite number and is read as 0",
         [&] { return pTag->m_Scaling.m_dMaxEngRange; }, 0},
        {"BacnetType=\"0\"", "BacnetType=\"77\"",
         "'M.C.D.T': BacnetType 77 has no meaning the studio knows and is kept as read",
         [&] { return pTag->m_nBacnetType; }, 77},
        {"DataType=\"1\"", "DataType=\"99\"",
         "'M.C.D.T': DataType 99 has no meaning the studio knows and is kept as read",
         [&] { return pTag->m_nDataType; }, 99},
        {"SubAddress=\"0\"", "SubAddress=\"99\"",
         "'M.C.D.T': SubAddress 99 has no meaning the studio knows and is kept as read",
         [&] { return pTag->m_nSubAddress; }, 99},
        {"DeviceID=\"2603\"", "DeviceID=\"4194304\"",
         "'Ombre': DeviceID 4194304 has no meaning the studio knows and is kept as read",
         [&] { return m_pDoc->Settings().m_nDeviceID; }, 4194304},
        {"Interval=\"1000\"", "Interval=\"-5\"",
         "'S': Interval -5 has no meaning the studio knows and is kept as read",
         [&] { return m_pDoc->m_Scripts.at(0)->m_nInterval; }, -5},
        {"<Device Name=\"D\">", "<Device Name=\"D\" StationID=\"300\">",
         "'M.C.D': StationID 300 has no meaning the studio knows and is kept as read",
         [&] { return Device()->m_strStationID.toInt(); }, 300},
    };
    const QRegularExpression numberLines(
        "in the file is read as|is out of range|no finite number|kept as read");
    for (const auto& c : cases) {
        TakeLog();
        ASSERT_TRUE(Load(QByteArray(text).replace(c.from, c.to))) << c.to;
        pTag = Device()->m_Tags.at(0);
        EXPECT_EQ(c.value(), c.dExpected) << c.to;
        const QStringList log = TakeLogTexts().filter(numberLines);
        EXPECT_EQ(log, c.log ? QStringList{c.log} : QStringList())
            << c.to << ": " << log.join('\n').toStdString();
    }
}

// Gives up, for the calling thread (capabilities belong to a thread), root's right to ignore file
// permissions, so that a read-only folder is read-only for it also when the tests run as root.
void DropPermissionOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) == 0) {
        for (int nCap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[nCap / 32].effective &= ~(1u << (nCap % 32));
        syscall(SYS_capset, &header, data);
    }
}

// Runs fn on a thread without that right.
template <typename Fn> void WithoutPermissionOverride(Fn fn) {
    std::thread([&fn] {
        DropPermissionOverride();
        fn();
    }).join();
}

TEST_F(ProjectHardening, SavingReportsTheSystemsReasonAndFallsBackToWritingInPlace) {
    ASSERT_TRUE(Load(Project("<Tag ItemID=\"T\" RegisterID=\"3\" Address=\"1\"/>")));
    const QByteArray text = m_pDoc->SaveProjectText();

    // A file that may grow only so far, as on a full disk: the save fails with the system's reason and
    // the project on disk stays as it was.
    const QString strLimited = WriteFile("limited.omx", "old");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    limit.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString strError;
    const bool bSaved = m_pDoc->SaveProjectFile(strLimited, &strError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(bSaved);
    EXPECT_TRUE(strError.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << strError.toStdString();
    EXPECT_EQ(ReadFile(strLimited), "old");

    // A writable project in a folder that allows no new file: written in place, and said so.
    const QString strFolder = m_Dir.filePath("read-only");
    ASSERT_TRUE(QDir().mkpath(strFolder));
    const QString strPath = strFolder + "/project.omx";
    {
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    ASSERT_TRUE(QFile::setPermissions(strFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    TakeLog();
    bool bInPlace = false;
    QString strInPlaceError;
    WithoutPermissionOverride([&] { bInPlace = m_pDoc->SaveProjectFile(strPath, &strInPlaceError); });
    QFile::setPermissions(strFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(bInPlace) << strInPlaceError.toStdString();
    EXPECT_EQ(ReadFile(strPath), m_pDoc->SaveProjectText());
    EXPECT_EQ(TakeLogTexts().filter("was written in place").size(), 1);
    (void)text;
}

// Saving in place on a disk that fills up: whether the write fails while the file grows or while its old
// bytes are overwritten, the old file stays as it was, byte for byte. The disk is a file-size limit of a
// child process that, as the tests may run as root, has also given up the right to ignore permissions.
TEST_F(ProjectHardening, AFailedSaveInPlaceLeavesTheOldFileByteForByte) {
    QByteArray tags;
    for (int i = 0; i < 40; ++i)
        tags += "<Tag ItemID=\"T" + QByteArray::number(i) + "\" RegisterID=\"3\" Address=\"" + QByteArray::number(i) +
                "\"/>";
    ASSERT_TRUE(Load(Project(tags)));
    const qsizetype nNew = m_pDoc->SaveProjectText().size();
    ASSERT_GT(nNew, 4000);
    const QString strFolder = m_Dir.filePath("in-place");
    ASSERT_TRUE(QDir().mkpath(strFolder));
    const QString strPath = strFolder + "/project.omx";
    const struct {
        const char* name;
        QByteArray old;
        rlim_t nLimit;
    } cases[] = {
        {"the limit stops the growth", "old", 1024},
        {"the limit stops the growth part of the way", QByteArray(3000, 'o'), 3500},
        {"the limit stops the overwrite", QByteArray(8000, 'o'), 2000},
        {"an old file longer than the new one", QByteArray(nNew + 100, 'o'), 100},
    };
    for (const auto& c : cases) {
        QFile::setPermissions(strFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            QFile file(strPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.old);
        }
        ASSERT_TRUE(QFile::setPermissions(strFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const pid_t nChild = fork();
        ASSERT_GE(nChild, 0);
        if (nChild == 0) {
            DropPermissionOverride(); // the child's one thread
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = c.nLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
            QString strError;
            const bool bSaved = m_pDoc->SaveProjectFile(strPath, &strError);
            const bool bReason = strError.contains(QString::fromLocal8Bit(std::strerror(EFBIG)));
            _exit(bSaved ? 1 : bReason ? 0 : 2);
        }
        int nStatus = 0;
        ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
            << c.name << ": 1 saved, 2 another reason; status " << nStatus;
        const QByteArray after = ReadFile(strPath);
        EXPECT_TRUE(after == c.old) << c.name << ": " << after.size() << " bytes, " << after.left(40).toStdString();
    }
    QFile::setPermissions(strFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
