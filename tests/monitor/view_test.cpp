// The live half of the tag list: its write commands, Show Frame and refresh interval, and the Set
// Value dialog.
#include "../shell/shell_support.h"

#include "monitor_queue.h"
#include "monitor_support.h"
#include "tag_view_live.h"
#include "write_value_dlg.h"

#include "profile.h"

#include "string_table.h"
#include "tag.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(WriteValueDlgTest, NamesTheTagAndRefusesAnEmptyValue) {
    TemporaryProfile profile;
    RecordingUiServices ui;
    CTag tag;
    tag.m_strName = QStringLiteral("Setpoint");
    CWriteValueDlg dialog(&tag);
    // The widgets are found by object name, so these numbers must match the names the dialog gives
    // its controls.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("1131"))->text(), "Setpoint");
    auto* pEdit = dialog.findChild<QLineEdit*>(QStringLiteral("1135"));
    auto* pSet = dialog.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_TRUE(pEdit && pSet);
    EXPECT_EQ(pSet->text(), "Set");

    dialog.show();
    pSet->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, IDS_INPUT_VALUE);
    EXPECT_EQ(ui.messages[0].strText, "Please input value!");
    // A result of 0 is also what a rejected dialog returns, so the visibility check below is what
    // shows that the dialog stayed open.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.isVisible());

    // Any text goes: the runtime decides what it takes.
    pEdit->setText(QStringLiteral("warm"));
    pSet->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strValue, "warm");
    // The count is still 1, so the accepted value raised no second message.
    EXPECT_EQ(ui.messages.size(), 1u);
}

namespace {

// A list with a selection the test sets, and the live half attached to it.
struct LiveFixture {
    LiveFixture() {
        InitInstanceRegistry();
        QString strError;
        EXPECT_TRUE(doc.LoadProjectText(MakeProject(3), &strError));
        // The cast is unchecked and relies on MakeProject putting a device two levels below the
        // first driver.
        pDevice = static_cast<CDevice*>(doc.GetDriver(0)->m_Children.at(0)->m_Children.at(0));
        // T0001 digital and writable, T0002 read only.
        pDevice->m_Tags.at(1)->m_bDigital = 1;
        pDevice->m_Tags.at(2)->m_bWritable = 0;
    }
    // The monitoring flag is global, so it is cleared here to keep one test's setting out of the
    // next.
    ~LiveFixture() { g_bMonitoring = 0; }
    bool Enabled(unsigned nID) {
        CCmdUI ui(nID);
        // With a CCmdUI, OnCmdMsg only reports the state of the command. With a null pointer, as
        // in the tests below, it carries the command out.
        EXPECT_TRUE(pLive->OnCmdMsg(nID, &ui));
        return ui.m_bEnabled;
    }
    // Reading the writes also removes them from the queue, so a second call returns only what was
    // added since.
    std::vector<QString> Queued() {
        std::vector<QString> writes;
        std::unique_ptr<CQueueItem> pItem;
        while (queue.Pop(pItem)) {
            // The cast is unchecked: it holds only while the tests put nothing but writes in this
            // queue.
            auto& write = static_cast<CTagWriteItem&>(*pItem);
            writes.push_back(write.m_strItemName + "=" + write.m_strValue);
        }
        return writes;
    }

    TemporaryProfile profile;
    CDoc doc;
    CDevice* pDevice = nullptr;
    QWidget view;
    std::vector<CTag*> selected;
    CMonitorQueue queue;
    FakeClient client;
    // Declared last, so it is built after the view, queue and client it points to and destroyed
    // before them. The lambda reads the selection at each call, so a test can change it at any
    // time.
    std::unique_ptr<CTagViewLive> pLive = std::make_unique<CTagViewLive>(
        &view, [this] { return selected; }, &queue, &client);
};

} // namespace

TEST(TagViewLiveTest, WriteCommandsActOnOneWritableTagWhileMonitoring) {
    LiveFixture f;
    CTag* pAnalog = f.pDevice->m_Tags.at(0);
    CTag* pDigital = f.pDevice->m_Tags.at(1);
    CTag* pReadOnly = f.pDevice->m_Tags.at(2);
    struct Case {
        int nMonitoring;
        std::vector<CTag*> selected;
        bool bSet01, bSetValue;
    };
    // A digital tag gets the Set 1 and Set 0 commands, an analog one gets Set Value. Monitoring
    // off, a read-only tag, two tags or no tag disable all three.
    const std::vector<Case> cases = {
        {0, {pDigital}, false, false},  {1, {pDigital}, true, false},           {1, {pAnalog}, false, true},
        {1, {pReadOnly}, false, false}, {1, {pAnalog, pDigital}, false, false}, {1, {}, false, false},
    };
    for (const Case& c : cases) {
        g_bMonitoring = c.nMonitoring;
        f.selected = c.selected;
        EXPECT_EQ(f.Enabled(ID_TAG_SET_1), c.bSet01);
        EXPECT_EQ(f.Enabled(ID_TAG_SET_0), c.bSet01);
        EXPECT_EQ(f.Enabled(ID_TAG_SET_VALUE), c.bSetValue);
    }

    g_bMonitoring = 1;
    f.selected = {pDigital};
    f.pLive->OnCmdMsg(ID_TAG_SET_1, nullptr);
    f.pLive->OnCmdMsg(ID_TAG_SET_0, nullptr);
    f.selected = {pAnalog};
    int nAsked = 0;
    // This replaces the dialog. The text is filled in both times, so only the return value tells
    // an accepted value from a cancelled one.
    f.pLive->m_AskValue = [&nAsked](CTag& tag, QString& strValue) {
        ++nAsked;
        strValue = tag.m_strName + QStringLiteral("-value");
        return nAsked == 1; // the second time the dialog is cancelled
    };
    f.pLive->OnCmdMsg(ID_TAG_SET_VALUE, nullptr);
    f.pLive->OnCmdMsg(ID_TAG_SET_VALUE, nullptr);
    EXPECT_EQ(nAsked, 2);
    // Two Set Value commands leave one write, T0000-value, since the cancelled one queues nothing.
    EXPECT_EQ(f.Queued(), (std::vector<QString>{"Drv.Net.Dev.T0001=1", "Drv.Net.Dev.T0001=0",
                                                "Drv.Net.Dev.T0000=T0000-value"}));
}

TEST(TagViewLiveTest, ShowFramePersistsAndTheRefreshIntervalStaysInItsRange) {
    {
        // This fixture has its own scope, so its temporary profile is gone before the second
        // fixture creates another.
        LiveFixture f;
        struct Case {
            int nGiven, nUsed;
        };
        // 100 is raised to 250, 20000 is cut to 10000, and 1500 lies between the two limits and is
        // kept.
        for (const Case& c : {Case{100, 250}, Case{20000, 10000}, Case{1500, 1500}}) {
            f.pLive->SetUpdateInterval(c.nGiven);
            EXPECT_EQ(f.pLive->UpdateInterval(), c.nUsed);
        }
    }
    LiveFixture f;
    CCmdUI ui(ID_SHOW_FRAME);
    f.pLive->OnCmdMsg(ID_SHOW_FRAME, &ui);
    EXPECT_EQ(ui.m_nCheck, 1); // on by default
    f.pLive->OnCmdMsg(ID_SHOW_FRAME, nullptr);
    EXPECT_FALSE(f.pLive->ShowFrame());
    // The default passed is 1, so reading 0 proves that the setting was really stored.
    EXPECT_EQ(GetProfileInt(QStringLiteral("Item View"), QStringLiteral("ViewFrame"), 1), 0);
    // The first live half goes before another is attached to the same view and queue. The new one
    // can know that the frame is off only from the profile.
    f.pLive.reset();
    CTagViewLive again(
        &f.view, [] { return std::vector<CTag*>(); }, &f.queue);
    EXPECT_FALSE(again.ShowFrame());
}
