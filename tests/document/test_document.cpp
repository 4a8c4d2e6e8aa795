/*
 * Drives CDoc through its edit commands, save and open, linking, renumbering and paste, and checks
 * the three things it sends out: hints to the views, calls to the user interface, and log lines.
 * CFakeUi answers the dialogs through functions set by the test and records the rest; the fixture
 * collects the hints in a list. Tag count, instance registry, monitoring flag and profile lie
 * outside the document, so the tests check or reset them separately. Most tests start from
 * BuildProject, then empty the recorded hints or log before the step under test.
 */
#include "clipboard.h"
#include "clipboard_io.h"
#include "document_support.h"
#include "profile.h"
#include "string_ids.h"
#include "text_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <tessovane.h>

#include <functional>
#include <thread>

namespace {

// The windows' side as a test sees it: dialogs answer as told, everything shown is recorded.
class CFakeUi : public IDocUi {
public:
    bool RunDriverDialog(CDoc&, CDriver& driver) override { return Answer(&driver); }
    bool RunChannelDialog(CDoc&, CChannel& channel) override { return Answer(&channel); }
    bool RunDeviceDialog(CDoc&, CDevice& device) override { return Answer(&device); }
    bool RunGroupDialog(CDoc&, CGroup& group) override { return Answer(&group); }
    bool RunTagDialog(CDoc&, CTag& tag) override {
        // Keeps the monitoring flag as it stood while the dialog was open; by the time the command
        // returns it has been restored.
        nMonitoringInDialog = g_bMonitoring;
        return fillTag ? fillTag(tag) : false;
    }
    // The depth shows whether each begin has its end, the second counter how many there were.
    void BeginWaitCursor() override { ++nWaitDepth, ++nWaitCursors; }
    void EndWaitCursor() override { --nWaitDepth; }
    void Beep() override { ++nBeeps; }
    void ShowMessage(unsigned nId, const QString& strText) override {
        messages << QStringLiteral("%1 %2").arg(nId).arg(strText);
    }
    void SetWindowTitle(const QString& strTitle) override { titles << strTitle; }

    bool Answer(CNode* pNode) {
        nMonitoringInDialog = g_bMonitoring;
        // Without a function the dialog counts as cancelled.
        return fillNode ? fillNode(*pNode) : false;
    }

    std::function<bool(CNode&)> fillNode;
    std::function<bool(CTag&)> fillTag;
    // -1 stands for no dialog yet, which differs from both states of the flag.
    int nMonitoringInDialog = -1;
    int nWaitDepth = 0, nWaitCursors = 0, nBeeps = 0;
    QStringList messages, titles;
};

class DocumentTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        m_Doc = std::make_unique<CDoc>();
        m_Doc->SetUi(&m_Ui);
        QObject::connect(m_Doc.get(), &CDoc::UpdateAllViews, [this](int nHint, void* pHint) {
            // A tag array is only valid during the call: record its first tag.
            if (nHint == HINT_TAGS_ADDED && pHint)
                pHint = *static_cast<CTag**>(pHint);
            // m_Hints is declared after m_Doc and would be destroyed first. TearDown therefore
            // resets the document while the list still exists, so a hint sent during its
            // destruction has somewhere to go.
            m_Hints.push_back({nHint, pHint});
        });
    }
    void TearDown() override {
        m_Doc.reset();
        // The flag is global and would otherwise stay on for the next test.
        g_bMonitoring = 0;
        ModelTest::TearDown();
    }
    // Hands out the hints since the last call and leaves the list empty, so each check covers one
    // step.
    std::vector<std::pair<int, void*>> TakeHints() { return std::exchange(m_Hints, {}); }
    using Hints = std::vector<std::pair<int, void*>>;

    // M (network) / C / D with tag T and group G with tag U; R (serial) / S on COM2 / E.
    void BuildProject() {
        m_pM = AddTestDriver(*m_Doc, "M", PLUGIN_NETWORK, "BACnetIP");
        m_pC = AddNetWorkChannel(m_pM, "C", "127.0.0.1");
        m_pD = AddTestDevice(m_pC, "D", "7");
        // T and U both have instance 0 without clashing, because each object type has its own
        // numbers.
        m_pT = AddTestTag(m_pD, "T", "1", BACNET_AI, 0);
        m_pG = AddTestGroup(m_pD, "G");
        m_pU = AddTestTag(m_pG, "U", "2", BACNET_BI, 0);
        m_pR = AddTestDriver(*m_Doc, "R", PLUGIN_SERIAL, "ModbusRTUClient");
        m_pS = AddSerialChannel(m_pR, "S", 1);
        m_pE = AddTestDevice(m_pS, "E", "1");
    }

    CFakeUi m_Ui;
    std::unique_ptr<CDoc> m_Doc;
    Hints m_Hints;
    // These point into the document's tree and own nothing. They dangle once the node is deleted
    // or the document is replaced; BuildProject has to run again after that.
    CDriver *m_pM = nullptr, *m_pR = nullptr;
    CNetWorkChannel* m_pC = nullptr;
    CSerialPortChannel* m_pS = nullptr;
    CDevice *m_pD = nullptr, *m_pE = nullptr;
    CGroup* m_pG = nullptr;
    CTag *m_pT = nullptr, *m_pU = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Edit commands

TEST_F(DocumentTest, EveryEditCommandSendsItsHints) {
    // The title and the running monitor are set first, so the test can see the modified mark added
    // to the one and the dialogs pause the other.
    m_Doc->SetTitle("Plant");
    g_bMonitoring = 1;
    m_Ui.fillNode = [](CNode& node) {
        node.m_strName = QStringLiteral("N%1").arg(node.GetKind());
        if (node.GetKind() == NODE_DRIVER) {
            // The driver dialog has to choose the type, since NewChannel decides by it which class
            // of channel to create.
            static_cast<CDriver&>(node).m_nPluginType = PLUGIN_NETWORK;
            static_cast<CDriver&>(node).m_strPluginName = "BACnetIP";
        }
        return true;
    };
    m_Ui.fillTag = [](CTag& tag) {
        tag.m_strName = "T";
        tag.m_nBacnetType = BACNET_AV;
        return true;
    };
    CDriver* pDriver = m_Doc->NewDriver();
    ASSERT_NE(pDriver, nullptr);
    EXPECT_EQ(TakeHints(), (Hints{{HINT_DRIVER_CREATED, pDriver}}));
    // The first entry is from SetTitle, the second from the first edit, which marks the document
    // as modified.
    EXPECT_EQ(m_Ui.titles, (QStringList{"Plant", "Plant *"}));
    EXPECT_TRUE(m_Doc->IsModified());

    CChannel* pChannel = m_Doc->NewChannel(pDriver);
    ASSERT_NE(dynamic_cast<CNetWorkChannel*>(pChannel), nullptr);
    // Monitoring is off while a dialog is open and back on afterwards.
    EXPECT_EQ(m_Ui.nMonitoringInDialog, 0);
    EXPECT_EQ(g_bMonitoring, 1);
    CDevice* pDevice = m_Doc->NewDevice(pChannel);
    CGroup* pGroup = m_Doc->NewGroup(pDevice);
    EXPECT_EQ(
        TakeHints(),
        (Hints{{HINT_CHANNEL_ADDED, pChannel}, {HINT_DEVICE_ADDED, pDevice}, {HINT_GROUP_ADDED, pGroup}}));
    EXPECT_EQ(pGroup->m_pParent, pDevice);
    EXPECT_EQ(pDevice->m_Children.at(0), pGroup);
    EXPECT_EQ(m_Ui.nWaitDepth, 0);
    // Three wait cursors for the four nodes created so far, all of them ended again.
    EXPECT_EQ(m_Ui.nWaitCursors, 3);

    EXPECT_EQ(m_Doc->NewTag(), nullptr); // nothing selected
    m_Doc->SelectNode(pGroup);
    m_Doc->SelectNode(pDevice);
    m_Doc->SelectNode(pChannel);
    m_Doc->SelectNode(pDriver);
    // Back to the group, since the new tag goes to the selected node. Selecting it a second time
    // sends its hint again.
    m_Doc->SelectNode(pGroup);
    TakeLogTexts();
    CTag* pTag = m_Doc->NewTag();
    ASSERT_NE(pTag, nullptr);
    // The hint for added tags carries an array; the fixture has recorded its first element, the
    // new tag itself.
    EXPECT_EQ(TakeHints(), (Hints{{HINT_GROUP_SELECTED, pGroup},
                                  {HINT_DEVICE_SELECTED, pDevice},
                                  {HINT_CHANNEL_SELECTED, pChannel},
                                  {HINT_DRIVER_SELECTED, pDriver},
                                  {HINT_GROUP_SELECTED, pGroup},
                                  {HINT_TAGS_ADDED, pTag}}));
    EXPECT_EQ(pTag->m_pOwner, pGroup);
    EXPECT_EQ(g_nTagCount, 1);
    EXPECT_TRUE(pTag->IsRegistered());
    // A new tag links the objects at once, with one line for success and one for the object type
    // in use.
    EXPECT_EQ(TakeLogTexts(),
              (QStringList{"Succeed to link BACnet Object!", "Analog Value Object Instance Items:1"}));
    EXPECT_EQ(m_Doc->m_nAV, 1);

    // BuildProject was not called here, so m_pT is still null and DeleteTags also gets a null
    // entry to pass over.
    CTag* const tags[] = {pTag, m_pT /* not the group's: ignored */};
    m_Doc->DeleteTags(tags);
    // Deleting tags announces the group as selected once more; no hint names the deleted tags.
    EXPECT_EQ(TakeHints(), (Hints{{HINT_GROUP_SELECTED, pGroup}}));
    EXPECT_EQ(g_nTagCount, 0);
    EXPECT_EQ(CDoc::CountInstances(BACNET_AV), 0);

    // Deleted from the bottom up, so each command has one node to report.
    m_Doc->DeleteGroup(pGroup);
    EXPECT_EQ(m_Doc->m_pSelectedNode, nullptr); // it was the group
    m_Doc->DeleteDevice(pDevice);
    m_Doc->DeleteChannel(pChannel);
    m_Doc->DeleteDriver(pDriver);
    // The nodes no longer exist; the pointers serve as plain addresses here and must not be
    // followed.
    EXPECT_EQ(TakeHints(), (Hints{{HINT_GROUP_REMOVED, pGroup},
                                  {HINT_DEVICE_REMOVED, pDevice},
                                  {HINT_CHANNEL_REMOVED, pChannel},
                                  {HINT_DRIVER_REMOVED, pDriver}}));
    EXPECT_TRUE(m_Doc->m_Drivers.isEmpty());
    EXPECT_EQ(g_bMonitoring, 1);
}

TEST_F(DocumentTest, CancelledDialogsChangeNothing) {
    BuildProject();
    m_Doc->SelectNode(m_pD);
    TakeHints();
    // Neither fill function is set, so every dialog answers with cancel.
    EXPECT_EQ(m_Doc->NewDriver(), nullptr);
    EXPECT_EQ(m_Doc->NewChannel(m_pM), nullptr);
    EXPECT_EQ(m_Doc->NewDevice(m_pC), nullptr);
    EXPECT_EQ(m_Doc->NewGroup(m_pD), nullptr);
    EXPECT_EQ(m_Doc->NewTag(), nullptr);
    m_pM->m_nPluginType = 7; // neither network nor serial: no channel dialog at all
    // From here the dialog would accept, so the null result can only come from the plug-in type.
    m_Ui.fillNode = [](CNode&) { return true; };
    EXPECT_EQ(m_Doc->NewChannel(m_pM), nullptr);
    EXPECT_TRUE(TakeHints().empty());
    EXPECT_FALSE(m_Doc->IsModified());
    EXPECT_EQ(m_Doc->m_Drivers.size(), 2);
    EXPECT_EQ(m_pD->m_Children.size(), 1);
    EXPECT_EQ(g_nTagCount, 2);
}

TEST_F(DocumentTest, DeletingKeepsOrClearsTheSelection) {
    BuildProject();
    m_Doc->SelectNode(m_pE);
    m_Doc->DeleteDriver(m_pM); // one of two, the selection lies elsewhere
    EXPECT_EQ(m_Doc->m_pSelectedNode, m_pE);
    // T and U were both below M and left the count together with it.
    EXPECT_EQ(g_nTagCount, 0);
    m_Doc->SelectNode(m_pS);
    m_Doc->DeleteDevice(m_pE); // below the selection: kept
    EXPECT_EQ(m_Doc->m_pSelectedNode, m_pS);
    // The selected channel lies below this driver, so the selection has to go with it.
    m_Doc->DeleteDriver(m_pR); // the last one
    EXPECT_EQ(m_Doc->m_pSelectedNode, nullptr);
}

TEST_F(DocumentTest, DeleteContentsWaitsForTheMonitor) {
    BuildProject();
    // The variable, the script and the values set below differ from an empty document, so the
    // checks at the end can tell that each was cleared.
    auto* pVar = new CTag;
    pVar->m_strName = "V";
    m_Doc->AddVariable(pVar);
    m_Doc->m_Scripts.Add(new CScriptItem);
    m_Doc->SelectNode(m_pD);
    m_Doc->m_nAI = 5;
    m_Doc->Settings().m_bEnablePort = 1;
    g_nFrameLogPosition = 9;
    g_bMonitoring = 1;
    TakeHints();

    // A monitor pass that holds the tags while the document is emptied.
    std::atomic<bool> bHolding{false}, bReleased{false};
    // The thread holds the model lock until monitoring is switched off. DeleteContents must
    // therefore clear the flag before it waits for the lock; in the other order both sides would
    // wait for ever.
    std::thread monitor([&] {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        bHolding = true;
        while (g_bMonitoring)
            std::this_thread::yield();
        // Gives DeleteContents time to reach the tags if it did not wait. Reading T afterwards
        // shows that it is still there.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(m_pT->m_strName, QStringLiteral("T")); // still alive
        bReleased = true;
    });
    // DeleteContents must not start before the thread has the lock, or there would be nothing to
    // wait for.
    while (!bHolding)
        std::this_thread::yield();
    m_Doc->DeleteContents();
    // Set while the lock was still held, so seeing it here shows that DeleteContents did not
    // return before the monitor pass was over.
    EXPECT_TRUE(bReleased);
    monitor.join();

    // The views hear that the project is cleared before they hear of the single drivers. The
    // pointers are only compared, as their nodes are gone.
    EXPECT_EQ(
        TakeHints(),
        (Hints{{HINT_PROJECT_CLEARED, nullptr}, {HINT_DRIVER_REMOVED, m_pM}, {HINT_DRIVER_REMOVED, m_pR}}));
    EXPECT_EQ(g_bMonitoring, 0);
    EXPECT_EQ(g_nTagCount, 0);
    EXPECT_TRUE(m_Doc->m_VarDevice.m_Tags.isEmpty());
    EXPECT_EQ(m_Doc->m_Scripts.size(), 0);
    EXPECT_EQ(m_Doc->m_pSelectedNode, nullptr);
    EXPECT_EQ(m_Doc->m_nAI, 0);
    EXPECT_EQ(m_Doc->Settings().m_bEnablePort, 0);
    EXPECT_EQ(g_nFrameLogPosition, 0);
    EXPECT_EQ(m_Ui.nWaitDepth, 0);
}

TEST_F(DocumentTest, ModifiedMarkFollowsSavesAndOpens) {
    BuildProject();
    m_Doc->SetTitle("Plant");
    m_Doc->SetModified(true);
    // Marking twice must not add a second asterisk to the title.
    m_Doc->SetModified(true);
    EXPECT_EQ(m_Doc->GetTitle(), QStringLiteral("Plant *"));

    QString strError;
    // The folder does not exist, so the save fails; it has to give a reason and leave the modified
    // mark in place.
    EXPECT_FALSE(m_Doc->OnSaveDocument(m_Dir.filePath("missing/x.omx"), &strError));
    EXPECT_FALSE(strError.isEmpty());
    EXPECT_TRUE(m_Doc->IsModified());
    const QString strPath = m_Dir.filePath("plant.omx");
    ASSERT_TRUE(m_Doc->OnSaveDocument(strPath));
    EXPECT_FALSE(m_Doc->IsModified());
    EXPECT_EQ(m_Doc->GetTitle(), QStringLiteral("Plant"));
    EXPECT_EQ(m_Doc->m_bLinkOk, 1);

    // Any command that modifies will do: the mark must be set for the failed open to show that it
    // leaves it alone.
    m_Doc->OnCommand(ID_FRAME_ASCII);
    // A file that is no project is refused before the present one is given up: both drivers stay.
    EXPECT_FALSE(m_Doc->OnOpenDocument(WriteFile("bad.omx", "<nope/>")));
    EXPECT_TRUE(m_Doc->IsModified());
    EXPECT_EQ(m_Doc->m_Drivers.size(), 2);
    TakeHints();
    ASSERT_TRUE(m_Doc->OnOpenDocument(strPath));
    EXPECT_FALSE(m_Doc->IsModified());
    // The loaded hint comes last, after whatever was sent while the old project was cleared and
    // the new one read.
    EXPECT_EQ(TakeHints().back().first, HINT_PROJECT_LOADED);
    EXPECT_EQ(m_Ui.titles.last(), QStringLiteral("Plant"));

    // A new document takes the gateway address from the profile, so the value has to be there
    // first.
    WriteProfileString("Adapter", "IP", "127.0.0.9");
    m_Doc->SetModified(true);
    ASSERT_TRUE(m_Doc->OnNewDocument());
    EXPECT_TRUE(m_Doc->m_Drivers.isEmpty());
    EXPECT_EQ(m_Doc->m_strGatewayIP, QStringLiteral("127.0.0.9"));
    EXPECT_FALSE(m_Doc->IsModified());
}

TEST_F(DocumentTest, Commands) {
    struct {
        unsigned nId;
        // A pointer to the member lets one loop check a different field in each row. The rows come
        // in pairs, on and then off, so the second also shows that the value goes back.
        int CDoc::*pField;
        int nValue;
        bool bModifies;
    } const cases[] = {
        {ID_FRAME_ASCII, &CDoc::m_bShowASCII, 1, true},
        {ID_FRAME_HEX, &CDoc::m_bShowASCII, 0, true},
        {ID_BAD_VALUE_RESET, &CDoc::m_bResetValue, 1, true},
        {ID_BAD_VALUE_UNCHANGED, &CDoc::m_bResetValue, 0, true},
        {ID_ENCODING_UNICODE, &CDoc::m_bUnicode, 1, true},
        {ID_ENCODING_UTF8, &CDoc::m_bUnicode, 0, true},
    };
    for (const auto& c : cases) {
        // Cleared in each round, or the mark from the previous command would hide one that sets
        // none.
        m_Doc->SetModified(false);
        EXPECT_TRUE(m_Doc->OnCommand(c.nId));
        EXPECT_EQ((*m_Doc).*(c.pField), c.nValue) << c.nId;
        EXPECT_EQ(m_Doc->IsModified(), c.bModifies);
    }
    // The loop ended with UTF-8, so the command has to be given again before the profile can hold
    // a 1.
    m_Doc->OnCommand(ID_ENCODING_UNICODE);
    EXPECT_EQ(GetProfileInt("Setting", "Unicode", -1), 1);
    m_Doc->SetModified(false);
    // The mode belongs to the program, not to the project: it goes to a global and the profile and
    // leaves the document unmodified.
    EXPECT_TRUE(m_Doc->OnCommand(ID_MODE_LOCAL_PC));
    EXPECT_EQ(g_bLocalMode, 1);
    EXPECT_EQ(GetProfileInt("Setting", "LocalMode", -1), 1);
    EXPECT_TRUE(m_Doc->OnCommand(ID_MODE_REMOTE_GATEWAY));
    EXPECT_EQ(g_bLocalMode, 0);
    EXPECT_EQ(GetProfileInt("Setting", "LocalMode", -1), 0);
    EXPECT_FALSE(m_Doc->IsModified());
    // The document does not handle this command and says so by returning false.
    EXPECT_FALSE(m_Doc->OnCommand(ID_START_MONITOR));
}

// ---------------------------------------------------------------------------------------------------
// Links, renumbering, look-ups

TEST_F(DocumentTest, LinkingFindsClashes) {
    BuildProject();
    // Moves T from 0 to 7 and claims the new number, which leaves AI 0 free for V.
    m_pT->m_nBacnetAddr = 7;
    m_pT->ClaimInstance();
    CTag* pSecond = AddTestTag(m_pG, "V", "3", BACNET_AI, 0);
    TakeLogTexts();
    ASSERT_EQ(m_Doc->LinkBACnetObjects(), 1);
    // The highest instance plus one, not the number of tags: instances 0 and 7 give 8, while the
    // log counts 2 items.
    EXPECT_EQ(m_Doc->m_nAI, 8);
    EXPECT_EQ(TakeLogTexts(),
              (QStringList{"Succeed to link BACnet Object!", "Analog Input Object Instance Items:2",
                           "Binary Input Object Instance Items:1"}));

    // Two tags on AI 3: the second is logged once, the save links with failure.
    m_pT->m_nBacnetAddr = 3;
    m_pT->ClaimInstance();
    // V gets the number without claiming it, so the clash is still there when the save links the
    // objects.
    pSecond->m_nBacnetAddr = 3;
    TakeLogTexts();
    // The clash does not stop the save. The file is written and the call succeeds; the failure
    // shows in m_bLinkOk, the beep and the log.
    ASSERT_TRUE(m_Doc->SaveProjectFile(m_Dir.filePath("p.omx")));
    EXPECT_EQ(m_Doc->m_bLinkOk, 0);
    EXPECT_EQ(m_Ui.nBeeps, 1);
    const QStringList log = TakeLogTexts();
    EXPECT_EQ(log.filter("duplicate").size(), 1);
    // The device's own tags are visited before those of its groups, so V is the one that finds T
    // in its place.
    EXPECT_EQ(
        log.at(0),
        QStringLiteral("Between 'M.C.D.G.V' with 'M.C.D.T' bacnet object instance number 3 is duplicate!"));
    EXPECT_FALSE(log.contains("Succeed to link BACnet Object!"));
}

TEST_F(DocumentTest, RenumberingNumbersEachTypeInTreeOrder) {
    BuildProject(); // T AI 0 in D, U BI 0 in G
    // Scattered numbers, none of which is the one its tag should end up with.
    CTag* pA = AddTestTag(m_pG, "A", "5", BACNET_AI, 40);
    CTag* pB = AddTestTag(m_pE, "B", "6", BACNET_AI, 17);
    CTag* pBi = AddTestTag(m_pE, "Bi", "7", BACNET_BI, 30);
    auto* pVar = new CTag;
    pVar->m_strName = "Var";
    pVar->m_nBacnetType = BACNET_AI;
    pVar->m_nBacnetAddr = 900;
    m_Doc->AddVariable(pVar);
    pVar->ClaimInstance();
    auto* pVarBi = new CTag;
    pVarBi->m_strName = "VarBi";
    pVarBi->m_nBacnetType = BACNET_BI;
    pVarBi->m_nBacnetAddr = 2;
    m_Doc->AddVariable(pVarBi);
    pVarBi->ClaimInstance();
    m_pD->CreateStatusTag();
    m_pE->CreateStatusTag();

    // Renumbering needs an empty registry; otherwise a number still held by a later tag would not
    // be free for an earlier one.
    m_Doc->UnlinkBACnetObjects();
    for (int nType : BACNET_REGISTRY_TYPES)
        EXPECT_EQ(CDoc::CountInstances(nType), 0);
    m_Doc->RenumberInstances();
    // D's own tag, then its group's, then E; variables follow; status tags after everything of BI.
    EXPECT_EQ(m_pT->m_nBacnetAddr, 0);
    // AI runs T 0, A 1, B 2, Var 3. BI is numbered separately: U 0, Bi 1, VarBi 2, then the status
    // tags of D and E with 3 and 4.
    EXPECT_EQ(pA->m_nBacnetAddr, 1);
    EXPECT_EQ(pB->m_nBacnetAddr, 2);
    EXPECT_EQ(pVar->m_nBacnetAddr, 3);
    EXPECT_EQ(m_pU->m_nBacnetAddr, 0);
    EXPECT_EQ(pBi->m_nBacnetAddr, 1);
    EXPECT_EQ(pVarBi->m_nBacnetAddr, 2);
    EXPECT_EQ(m_pD->GetStatusTag()->m_nBacnetAddr, 3);
    EXPECT_EQ(m_pE->GetStatusTag()->m_nBacnetAddr, 4);
    EXPECT_EQ(CDoc::CountInstances(BACNET_AI), 4);
    EXPECT_EQ(CDoc::CountInstances(BACNET_BI), 5);
    const QStringList log = TakeLogTexts();
    // The quote after Var keeps VarBi out of the filter. The variable moved from 900 to 3, and the
    // change is logged once.
    EXPECT_EQ(log.filter("Var'bacnet object 'AI' instance number adjust to 3.").size(), 1)
        << log.join('\n').toStdString();
}

TEST_F(DocumentTest, LookUpsAndPortCheck) {
    BuildProject();
    auto* pOther = AddTestDriver(*m_Doc, "O", PLUGIN_NETWORK, "BACnetIP Extra");
    // Plug-in names are compared whole: one driver's name is the beginning of the other's, and
    // "BACnet" alone matches neither.
    EXPECT_EQ(m_Doc->FindDriverByPlugin("BACnetIP"), m_pM);
    EXPECT_EQ(m_Doc->FindDriverByPlugin("BACnetIP Extra"), pOther);
    EXPECT_EQ(m_Doc->FindDriverByPlugin("BACnet"), nullptr);
    EXPECT_EQ(m_Doc->FindSerialChannelByPort(1), m_pS);
    EXPECT_EQ(m_Doc->FindSerialChannelByPort(0), nullptr);
    EXPECT_EQ(m_Doc->ResolveTagPath("M.C.D.G.U"), m_pU);
    // The path ends at a device, and only a tag counts as a result.
    EXPECT_EQ(m_Doc->ResolveTagPath("M.C.D"), nullptr);

    TakeLogTexts();
    // S is on COM2 and the slave port is switched off, so there is nothing to object to.
    EXPECT_TRUE(m_Doc->CheckComPorts());
    m_pS->m_nPort = 4; // COM5
    m_Doc->Settings().m_bEnablePort = 1;
    m_Doc->Settings().m_nComPort = 4;
    EXPECT_FALSE(m_Doc->CheckComPorts());
    // Both ports are reported in one run, since the check goes on after the first finding, but it
    // beeps just once.
    EXPECT_EQ(TakeLogTexts(),
              (QStringList{"'R.S' port  is more than COM4", "BACnet MSTP Slave port is more than COM4"}));
    EXPECT_EQ(m_Ui.nBeeps, 1);
}

// ---------------------------------------------------------------------------------------------------
// Copy and paste

QMimeData* Mime(const QString& strFormat, const QByteArray& data) {
    // Belongs to the caller. The tests keep it in a unique_ptr, except where the clipboard takes
    // it over.
    auto* pMime = new QMimeData;
    pMime->setData(strFormat, data);
    return pMime;
}

TEST_F(DocumentTest, PasteEveryNodeKindAtTheSelection) {
    BuildProject();
    QByteArray data;
    // A node can be pasted with one of its own kind selected, and then lands beside it, or with
    // its parent selected, and then lands inside. G keeps its name below E because nothing there
    // clashes. The rows build on each other, so their order matters for the numbers checked after
    // the loop.
    struct {
        CNode* pCopied;
        CNode* pSelected;
        int nHint;
        const char* name;
        CNode* pParent;
    } const cases[] = {
        {m_pC, m_pC, HINT_CHANNEL_PASTED, "C1", m_pM}, {m_pS, m_pR, HINT_CHANNEL_PASTED, "S1", m_pR},
        {m_pD, m_pD, HINT_DEVICE_PASTED, "D1", m_pC},  {m_pE, m_pS, HINT_DEVICE_PASTED, "E1", m_pS},
        {m_pG, m_pG, HINT_GROUP_ADDED, "G1", m_pD},    {m_pG, m_pE, HINT_GROUP_ADDED, "G", m_pE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString strFormat = CDoc::CopyNode(*c.pCopied, data);
        std::unique_ptr<QMimeData> pMime(Mime(strFormat, data));
        m_Doc->SelectNode(c.pSelected);
        ASSERT_TRUE(m_Doc->CanPaste(*pMime));
        // The mark and the hints of the selection are cleared so that what follows comes from the
        // paste alone.
        m_Doc->SetModified(false);
        TakeHints();
        ASSERT_TRUE(m_Doc->Paste(*pMime));
        // A pasted node is appended at the end of its parent's children.
        CNode* pPasted = c.pParent->m_Children.at(c.pParent->m_Children.size() - 1);
        EXPECT_EQ(TakeHints(), (Hints{{c.nHint, pPasted}}));
        EXPECT_EQ(pPasted->m_strName, QString::fromLatin1(c.name));
        EXPECT_EQ(pPasted->m_pParent, c.pParent);
        EXPECT_TRUE(m_Doc->IsModified());
    }
    EXPECT_EQ(static_cast<CNetWorkChannel*>(m_pM->m_Children.at(1))->m_strIP, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(static_cast<CSerialPortChannel*>(m_pR->m_Children.at(1))->m_nPort, 2);
    EXPECT_EQ(static_cast<CDevice*>(m_pC->m_Children.at(1))->m_strStationID, QStringLiteral("8"));
    // T holds AI 0 and its copy inside C1 took 1, so the copy in D1 gets 2.
    EXPECT_EQ(static_cast<CDevice*>(m_pC->m_Children.at(1))->FindTagByName("T")->m_nBacnetAddr, 2);
    EXPECT_EQ(m_Doc->ResolveTagPath("M.C.D.G1.U") != nullptr, true);
    const int nTags = g_nTagCount;
    EXPECT_EQ(nTags, 2 + 2 + 2 + 1 + 1); // T, U; their copies in C1's D and in D1; U in G1 and in E's G

    // A serial channel never goes below a network driver, nor a device below a group's driver.
    QString strFormat = CDoc::CopyNode(*m_pS, data);
    std::unique_ptr<QMimeData> pSerial(Mime(strFormat, data));
    m_Doc->SelectNode(m_pM);
    EXPECT_FALSE(m_Doc->CanPaste(*pSerial));
    EXPECT_FALSE(m_Doc->Paste(*pSerial));
    // With nothing selected a channel has no driver to go to.
    m_Doc->SelectNode(nullptr);
    EXPECT_FALSE(m_Doc->Paste(*pSerial));
    EXPECT_EQ(m_pM->m_Children.size(), 2);
}

TEST_F(DocumentTest, PasteDrivers) {
    BuildProject();
    QByteArray data;
    const QString strFormat = CDoc::CopyNode(*m_pR, data);
    EXPECT_EQ(strFormat, QString::fromLatin1(g_cfDriver));
    std::unique_ptr<QMimeData> pMime(Mime(strFormat, data));
    TakeHints();
    // The plug-in is in the project already.
    EXPECT_FALSE(m_Doc->Paste(*pMime));
    EXPECT_EQ(m_Ui.messages, QStringList{"120 The driver type is already exist, please select another one."});
    EXPECT_EQ(m_Doc->m_Drivers.size(), 2);

    // With the project's plug-in renamed, the one in the copied block is no longer in use. The
    // longer name still begins with the same text, so this shows a whole-name comparison too.
    m_pR->m_strPluginName = "ModbusRTUClient Old";
    ASSERT_TRUE(m_Doc->Paste(*pMime));
    // Appended behind M and R.
    auto* pPasted = m_Doc->GetDriver(2);
    EXPECT_EQ(TakeHints(), (Hints{{HINT_DRIVER_ADDED, pPasted}}));
    EXPECT_EQ(pPasted->m_strName, QStringLiteral("R1"));
    EXPECT_EQ(pPasted->m_nPluginType, PLUGIN_SERIAL);
    EXPECT_FALSE(pPasted->m_Registers.empty()); // from the plug-in's description
    // S already uses port 1, so the next free one is 2.
    EXPECT_EQ(static_cast<CSerialPortChannel*>(pPasted->m_Children.at(0))->m_nPort, 2);
}

// A driver on the clipboard is offered only with no node or a driver selected, and pasted only there.
TEST_F(DocumentTest, PasteActsOnlyWhereItIsOffered) {
    BuildProject();
    // The block is copied under another plug-in name and the driver then renamed back. The plug-in
    // check would thus let it pass, and a refusal has to come from the selection.
    m_pR->m_strPluginName = "ModbusRTUClient Old";
    QByteArray data;
    // Mime takes data by reference, so it sees what CopyNode has put there, whichever argument is
    // evaluated first.
    std::unique_ptr<QMimeData> pMime(Mime(CDoc::CopyNode(*m_pR, data), data));
    m_pR->m_strPluginName = "ModbusRTUClient";
    // The list type is spelled out because the three pointers have different classes.
    for (CNode* pSelected : std::initializer_list<CNode*>{m_pC, m_pD, m_pG}) {
        m_Doc->SelectNode(pSelected);
        EXPECT_FALSE(m_Doc->CanPaste(*pMime)) << pSelected->m_strName.toStdString();
        EXPECT_FALSE(m_Doc->Paste(*pMime)) << pSelected->m_strName.toStdString();
    }
    EXPECT_EQ(m_Doc->m_Drivers.size(), 2);
}

// The library files a type code by its low 16 bits, so 65536 and 0xE9000000 would land in the AI table.
// A tag of a type the registry does not keep holds no slot, however it came into the project, and keeps
// the instance it was given.
TEST_F(DocumentTest, TagsOfTypesOutsideTheRegistryHoldNoSlot) {
    for (int nType : {65536, static_cast<int>(0xE9000000u), 77}) {
        SCOPED_TRACE(nType);
        // A fresh document for each type. It has neither the fake UI nor the hint connection, and
        // the test needs neither.
        m_Doc = std::make_unique<CDoc>();
        BuildProject();
        // Just a source to copy from; it joins no list and is not counted.
        CTag stranger;
        stranger.m_strName = "X";
        stranger.m_nBacnetType = nType;
        stranger.m_nBacnetAddr = 3;
        CTag* const copied[] = {&stranger};
        std::unique_ptr<QMimeData> pMime(Mime(QString::fromLatin1(g_cfItem), CDoc::CopyTags(copied)));
        m_Doc->SelectNode(m_pD);
        ASSERT_TRUE(m_Doc->Paste(*pMime));
        EXPECT_EQ(m_pD->FindTagByName("X")->m_nBacnetAddr, 3);
        EXPECT_EQ(CDoc::CountInstances(BACNET_AI), 1); // T's alone
        const QByteArray text = m_Doc->SaveProjectText();
        // Loading is the second way for such a tag to come in, and it must not take a slot either.
        ASSERT_TRUE(m_Doc->LoadProjectText(text));
        EXPECT_EQ(CDoc::CountInstances(BACNET_AI), 1);
        // Destroying the document has to give back every slot, or the next round would start with
        // wrong counts.
        m_Doc.reset();
        for (int nRegistered : BACNET_REGISTRY_TYPES)
            EXPECT_EQ(CDoc::CountInstances(nRegistered), 0) << nRegistered;
    }
}

TEST_F(DocumentTest, PasteTagsAndVariables) {
    BuildProject();
    AddTestTag(m_pG, "U1", "3", BACNET_BI, 1);
    CTag* const copied[] = {m_pU, m_pG->m_Tags.at(1)};
    std::unique_ptr<QMimeData> pMime(Mime(QString::fromLatin1(g_cfItem), CDoc::CopyTags(copied)));
    m_Doc->SelectNode(m_pG);
    TakeHints();
    // The second argument asks for tags alone; a copied group is refused with it.
    ASSERT_TRUE(m_Doc->CanPaste(*pMime, true));
    ASSERT_TRUE(m_Doc->Paste(*pMime));
    // Unique among the owner's tags and among each other: U -> U2, U1 -> U3.
    const Hints hints = TakeHints();
    // Both tags arrive in a single hint.
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].first, HINT_TAGS_ADDED);
    EXPECT_EQ(static_cast<CTag*>(hints[0].second)->m_strName, QStringLiteral("U2"));
    QStringList names, addresses;
    for (CTag* pTag : m_pG->m_Tags)
        names << pTag->m_strName, addresses << pTag->m_strAddress;
    EXPECT_EQ(names, (QStringList{"U", "U1", "U2", "U3"}));
    // The addresses move on like the names: 2 and 3 are taken, so the copies get 4 and 5.
    EXPECT_EQ(addresses, (QStringList{"2", "3", "4", "5"}));
    EXPECT_EQ(g_nTagCount, 5);

    // Into the variables, whatever is selected.
    ASSERT_TRUE(m_Doc->Paste(*pMime, &m_Doc->m_VarDevice));
    // An explicit owner takes the place of the selection, which is still the group.
    EXPECT_EQ(m_Doc->m_VarDevice.m_Tags.size(), 2);
    EXPECT_EQ(m_Doc->m_VarDevice.m_Tags.at(0)->m_pOwner, &m_Doc->m_VarDevice);
    EXPECT_EQ(g_nTagCount, 7);
}

TEST_F(DocumentTest, DamagedPastesChangeNothing) {
    BuildProject();
    CTag* const copied[] = {m_pT, m_pU};
    const QByteArray tags = CDoc::CopyTags(copied);
    QByteArray device;
    CDoc::CopyNode(*m_pD, device);
    // Tags, devices and groups can all be pasted with D selected, so a refusal below is due to the
    // data or the format, not the place.
    m_Doc->SelectNode(m_pD);
    // A text dump of the whole model, compared once after all the cases.
    const QString strBefore = DumpModel(*m_Doc);
    const int nTags = g_nTagCount;
    TakeHints();
    m_Doc->SetModified(false);

    // A tag block starts with its count. Refused are blocks cut short, a count far beyond the
    // data, a count of zero, no data at all, a text length without its text, and a format the
    // document does not know.
    struct {
        const char* format;
        QByteArray data;
    } const cases[] = {
        {g_cfItem, tags.left(tags.size() - 1)},
        {g_cfItem, tags.left(tags.size() / 2)},
        {g_cfItem, QByteArray("\xFF\xFF\xFF\x7F", 4)},
        {g_cfItem, QByteArray("\0\0\0\0", 4)},
        {g_cfItem, QByteArray()},
        {g_cfDevice, device.left(device.size() - 4)},
        {g_cfDevice, device.left(30)},
        {g_cfGroup, QByteArray("\x01\0\0\0", 4)},
        {"text/plain", QByteArray("M.C.D.T")},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMimeData> pMime(Mime(QString::fromLatin1(c.format), c.data));
        EXPECT_FALSE(m_Doc->Paste(*pMime)) << c.format << " " << c.data.size();
    }
    EXPECT_EQ(DumpModel(*m_Doc), strBefore);
    EXPECT_EQ(g_nTagCount, nTags);
    EXPECT_TRUE(TakeHints().empty());
    EXPECT_FALSE(m_Doc->IsModified());
}

// Through the system clipboard of the offscreen platform.
TEST_F(DocumentTest, SystemClipboard) {
    // QGuiApplication keeps references to argc and argv, so both must live as long as it does;
    // hence the statics. It is created just once, and only if no other instance exists.
    static int argc = 1;
    static char name[] = "document_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* pApp = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)pApp;

    BuildProject();
    ASSERT_TRUE(CopyNodeToClipboard(*m_pG));
    m_Doc->SelectNode(m_pD);
    EXPECT_TRUE(CanPasteFromClipboard(*m_Doc));
    // The clipboard holds a group, which does not pass when only tags are asked for.
    EXPECT_FALSE(CanPasteFromClipboard(*m_Doc, true));
    ASSERT_TRUE(PasteFromClipboard(*m_Doc));
    EXPECT_EQ(m_pD->m_Children.size(), 2);

    CTag* const copied[] = {m_pT};
    ASSERT_TRUE(CopyTagsToClipboard(copied));
    EXPECT_TRUE(CanPasteFromClipboard(*m_Doc, true));
    ASSERT_TRUE(PasteFromClipboard(*m_Doc));
    // D already has a T, so the pasted tag is named T1.
    EXPECT_NE(m_pD->FindTagByName("T1"), nullptr);

    // A failed paste leaves the clipboard as it was.
    QGuiApplication::clipboard()->setMimeData(
        Mime(QString::fromLatin1(g_cfItem), QByteArray("\x05\0\0\0", 4)));
    // The block announces five tags and contains none.
    EXPECT_FALSE(PasteFromClipboard(*m_Doc));
    ASSERT_NE(QGuiApplication::clipboard()->mimeData(), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(g_cfItem)),
              QByteArray("\x05\0\0\0", 4));
}

} // namespace
