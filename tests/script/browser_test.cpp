/*
 * Drives the tag browser dialog over a small project built in memory. The fixture fills a document
 * with a driver, channels, a device, a group and their tags, and keeps pointers to the nodes the
 * tests need. Each test opens a dialog on that document and, where it clicks, calls the click
 * handlers directly instead of sending mouse events. The outcome is read back from the tag list,
 * the list of chosen tags and the result string.
 */
#include "dlg_browser.h"
#include "script_test_support.h"

#include "doc.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Links both ways: the child gets its parent pointer and the parent's list gets the child. The
// concrete type is returned so that the caller can hang further nodes or tags below it.
template <typename T> T* AddChild(CNode* pParent, const char* pszName) {
    auto* pNode = new T;
    pNode->m_strName = QString::fromUtf8(pszName);
    pNode->m_pParent = pParent;
    pParent->m_Children.Add(pNode);
    return pNode;
}

// Also takes a device, which converts to CGroup. The tag is filled in completely before it goes
// into the sorted list, so the insertion has its fields to compare.
CTag* AddTag(CGroup* pOwner, const char* pszName, const char* pszAddress) {
    auto* pTag = new CTag;
    pTag->m_strName = QString::fromUtf8(pszName);
    pTag->m_strAddress = QString::fromLatin1(pszAddress);
    pTag->m_pOwner = pOwner;
    pOwner->m_Tags.AddSorted(pTag);
    return pTag;
}

// Reads the rows in display order, so comparing the result checks order and row count as well as
// texts.
QStringList Column(QTreeWidget* pList, int nColumn) {
    QStringList texts;
    for (int i = 0; i < pList->topLevelItemCount(); ++i)
        texts << pList->topLevelItem(i)->text(nColumn);
    return texts;
}

QStringList ChildNames(QTreeWidgetItem* pItem) {
    QStringList names;
    for (int i = 0; i < pItem->childCount(); ++i)
        names << pItem->child(i)->text(0);
    return names;
}

// R / C / D with tags T1, T2 of its own and group G with tag T; more channels to show the sorting.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* pDriver = new CDriver;
        pDriver->m_strName = QStringLiteral("R");
        pDriver->m_nPluginType = PLUGIN_NETWORK;
        doc.m_Drivers.Add(pDriver);
        // Added out of order and in mixed case. The tree must show a, b, C, which neither the
        // order of these calls nor a sort by character code (C, a, b) would give.
        AddChild<CNetWorkChannel>(pDriver, "b");
        pChannel = AddChild<CNetWorkChannel>(pDriver, "C");
        AddChild<CNetWorkChannel>(pDriver, "a");
        pDevice = AddChild<CDevice>(pChannel, "D");
        pGroup = AddChild<CGroup>(pDevice, "G");
        AddTag(pDevice, "T1", "1");
        AddTag(pDevice, "T2", "2");
        AddTag(pGroup, "Température", "3");
        // A variable without an owner, held by the document beside the drivers. It is there so
        // that the tree test can show that it is left out.
        auto* pVariable = new CTag;
        pVariable->m_strName = QStringLiteral("Counter");
        doc.AddVariable(pVariable);
    }

    // Declared before the document, so it is constructed first and destroyed last.
    ScriptTestEnvironment env;
    CDoc doc;
    CChannel* pChannel = nullptr;
    CDevice* pDevice = nullptr;
    CGroup* pGroup = nullptr;
};

} // namespace

TEST_F(BrowserTest, ShowsTheDriverTreeSortedByName) {
    CDlgBrowser browser(doc);
    QTreeWidget* pTree = browser.ProjectTree();
    ASSERT_EQ(pTree->topLevelItemCount(), 1); // drivers only: no internal variables
    QTreeWidgetItem* pDriver = pTree->topLevelItem(0);
    EXPECT_EQ(pDriver->text(0), QStringLiteral("R"));
    EXPECT_EQ(ChildNames(pDriver), (QStringList{"a", "b", "C"}));
    EXPECT_EQ(ChildNames(browser.FindNodeItem(pDevice)), QStringList{"G"});
    EXPECT_EQ(pTree->currentItem(), pDriver);
    EXPECT_EQ(browser.m_strResult, QString());
}

TEST_F(BrowserTest, GivesTheQuotedPathOfADeviceOrGroupTag) {
    CDlgBrowser browser(doc);
    // A device lists only its own tags.
    browser.OnTreeItemClicked(browser.FindNodeItem(pDevice));
    EXPECT_EQ(Column(browser.TagList(), 1), (QStringList{"T1", "T2"}));
    EXPECT_EQ(Column(browser.TagList(), 0), (QStringList{"1", "2"}));
    // Row 1 is the second tag, T2. The result carries the path in single quotes, the chosen list
    // the same path without them.
    browser.OnTagDoubleClicked(browser.TagList()->topLevelItem(1));
    EXPECT_EQ(browser.m_strResult, QStringLiteral("'R.C.D.T2'"));
    EXPECT_EQ(Column(browser.ChosenList(), 0), QStringList{"R.C.D.T2"});

    // A group tag: one more part; it replaces the chosen tag.
    browser.OnTreeItemClicked(browser.FindNodeItem(pGroup));
    EXPECT_EQ(Column(browser.TagList(), 1), QStringList{"Température"});
    browser.OnTagDoubleClicked(browser.TagList()->topLevelItem(0));
    EXPECT_EQ(browser.m_strResult, QStringLiteral("'R.C.D.G.Température'"));
    EXPECT_EQ(Column(browser.ChosenList(), 0), QStringList{"R.C.D.G.Température"});

    // A driver or channel empties the tag list; the choice stays.
    browser.OnTreeItemClicked(browser.FindNodeItem(pChannel));
    EXPECT_EQ(browser.TagList()->topLevelItemCount(), 0);
    EXPECT_EQ(browser.m_strResult, QStringLiteral("'R.C.D.G.Température'"));

    // Double-clicking the chosen tag takes it back; OK then gives nothing.
    browser.OnChosenDoubleClicked(browser.ChosenList()->topLevelItem(0));
    EXPECT_EQ(browser.ChosenList()->topLevelItemCount(), 0);
    EXPECT_EQ(browser.m_strResult, QString());
    // A null item must be accepted too, here with the choice already empty.
    browser.OnChosenDoubleClicked(nullptr);
    browser.accept();
    EXPECT_EQ(browser.m_strResult, QString());
}
