// The internal-tag list and "New Internal Tag": status tags first, sorting, copy, delete, the picker, and
// the checks of OK.
#include "tag_dialogs_support.h"

#include "dlg_variables.h"

#include "clipboard.h"
#include "clipboard_io.h"
#include "string_table.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>

namespace {

QStringList Names(const std::vector<CTag*>& tags) {
    QStringList names;
    for (const CTag* pTag : tags)
        names << pTag->m_strName;
    return names;
}

} // namespace

// Adds three internal tags to the fixture's tree and empties the clipboard around each test, as
// the clipboard is shared by the whole process and would carry one test's tags into the next.
class VariablesTest : public TagDialogTest {
protected:
    void SetUp() override {
        TagDialogTest::SetUp();
        QGuiApplication::clipboard()->clear();
        // Neither the names nor the instances 5, 9, 2 are in sorted order, so a sort by either
        // column visibly moves rows.
        for (auto [pszName, nInstance] : {std::pair{"Speed", 5}, {"Alpha", 9}, {"Mode", 2}}) {
            auto* pTag = new CTag;
            pTag->m_strName = QString::fromLatin1(pszName);
            pTag->m_nBacnetAddr = nInstance;
            doc.AddVariable(pTag);
            pTag->ClaimInstance();
        }
        TakeLog();
    }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        TagDialogTest::TearDown();
    }
    // Replaces the selection instead of adding to it; an empty list leaves nothing selected. Rows
    // count as the model shows them, so row 0 is the status tag until a column is sorted.
    void Select(CDlgVariables& dialog, std::initializer_list<int> rows) {
        dialog.List()->clearSelection();
        for (int nRow : rows)
            dialog.List()->selectionModel()->select(dialog.Model().index(nRow, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

TEST_F(VariablesTest, StatusTagsComeFirstAndAreMadeWhereMissing) {
    // Cleared first, so that only opening the dialog can have set the flag checked below.
    doc.SetModified(false);
    CDlgVariables dialog(doc, CDlgVariables::ROLE_WINDOW);
    EXPECT_EQ(Names(dialog.Model().Tags()), QStringList({"$.Modbus.C.D.CommStatus", "Speed", "Alpha", "Mode"}));
    EXPECT_TRUE(doc.IsModified()) << "the new status tag is part of the project";
    EXPECT_TRUE(dialog.IsStatusTag(dialog.Model().TagAt(0)));
    EXPECT_TRUE(device->GetStatusTag()->IsRegistered());

    // Numbers sort largest first at the first click; a second click turns the order.
    dialog.OnColumnClick(5);
    EXPECT_EQ(Names(dialog.Model().Tags()).at(0), QStringLiteral("Alpha"));
    dialog.OnColumnClick(5);
    EXPECT_EQ(Names(dialog.Model().Tags()).back(), QStringLiteral("Alpha"));
    // Another column keeps the direction: names Z to A, then A to Z.
    dialog.OnColumnClick(1);
    // The dollar sign sorts before letters, which puts the status tag last from Z to A and first
    // from A to Z.
    EXPECT_EQ(Names(dialog.Model().Tags()), QStringList({"Speed", "Mode", "Alpha", "$.Modbus.C.D.CommStatus"}));
    dialog.OnColumnClick(1);
    EXPECT_EQ(Names(dialog.Model().Tags()), QStringList({"$.Modbus.C.D.CommStatus", "Alpha", "Mode", "Speed"}));
}

TEST_F(VariablesTest, CopyLeavesStatusTagsOutAndDeleteAsksFirst) {
    CDlgVariables dialog(doc, CDlgVariables::ROLE_WINDOW);
    // One status tag and one variable are selected. Only the variable is copied, so the paste
    // below turns three variables into four, and the list shows five rows with the status tag.
    Select(dialog, {0, 2});
    dialog.OnCopy();
    const QMimeData* pData = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(pData, nullptr);
    ASSERT_TRUE(pData->hasFormat(QString::fromLatin1(g_cfItem)));
    // Pasting gives a copy of Mode only, under a name of its own.
    Select(dialog, {});
    dialog.OnPaste();
    EXPECT_EQ(doc.m_VarDevice.m_Tags.size(), 4);
    EXPECT_EQ(dialog.Model().Tags().size(), 5u);

    // Only status tags selected: nothing to delete, nothing asked.
    Select(dialog, {0});
    dialog.OnDelete();
    EXPECT_TRUE(ui.messages.empty());
    // Declined: all stay. Confirmed: the variables go, their slots with them.
    Select(dialog, {1, 2});
    const CTag* pAlpha = dialog.Model().TagAt(1);
    // The recording services answer the next question with this value, here a refusal.
    ui.answers = {IUiServices::IDNO};
    dialog.OnDelete();
    EXPECT_EQ(doc.m_VarDevice.m_Tags.size(), 4);
    Select(dialog, {1, 2});
    ui.answers = {IUiServices::IDYES};
    dialog.OnDelete();
    EXPECT_EQ(doc.m_VarDevice.m_Tags.size(), 2);
    // The slot of the deleted tag must be empty again, or the registry would still point to a tag
    // that is gone.
    EXPECT_EQ(IP_GetTagHandle(BACNET_AI, 9), TagHandle(0));
    EXPECT_EQ(doc.m_VarDevice.m_Tags.FindByName(QStringLiteral("Alpha")), nullptr);
    (void)pAlpha;
    EXPECT_EQ(dialog.Model().Tags().size(), 3u);
    // One question for the refused delete and one for the confirmed one; the attempt with only a
    // status tag added none.
    EXPECT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages.back().nStringId, IDS_DELETE_VARIABLES);
}

TEST_F(VariablesTest, CutDeletesOnlyWhatReachedTheClipboard) {
    CDlgVariables dialog(doc, CDlgVariables::ROLE_WINDOW);
    // Stands in for a clipboard that takes nothing. The yes prepared below would let a delete go
    // through if the cut asked for one, and the count of three would show it.
    dialog.m_CopyToClipboard = [](std::span<CTag* const>) { return false; };
    Select(dialog, {1});
    ui.answers = {IUiServices::IDYES};
    dialog.OnCut();
    EXPECT_EQ(doc.m_VarDevice.m_Tags.size(), 3) << "a copy that failed deletes nothing";
    EXPECT_TRUE(ui.messages.empty());

    dialog.m_CopyToClipboard = [](std::span<CTag* const> tags) { return CopyTagsToClipboard(tags); };
    // Set anew, so that exactly one yes is waiting whatever the first cut left.
    ui.answers = {IUiServices::IDYES};
    dialog.OnCut();
    EXPECT_EQ(doc.m_VarDevice.m_Tags.size(), 2);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(g_cfItem)));
}

TEST_F(VariablesTest, ThePickerReturnsTheQuotedName) {
    CDlgVariables dialog(doc, CDlgVariables::ROLE_PICKER);
    // With no row selected the picker asks for a tag and returns no result. With row 3 selected it
    // closes and hands back the name in single quotes.
    dialog.OnDblClk();
    EXPECT_EQ(MessageIds(), QList<unsigned>{IDS_SELECT_TAG_NAME});
    Select(dialog, {3});
    dialog.OnDblClk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strResult, QStringLiteral("'Mode'"));
}

TEST_F(VariablesTest, NewVariableChecksAndRegisters) {
    // nRefusal is the message expected from OK, or 0 where the name is accepted.
    struct Case {
        const char* pszName;
        unsigned nRefusal;
    };
    for (const Case& c : {Case{"", IDS_INPUT_TAG_NAME}, Case{"a.b", IDS_NAME_WITH_DOTS},
                          Case{"Mode", IDS_NAME_EXISTS}, Case{"Level", 0}}) {
        SCOPED_TRACE(c.pszName);
        // Without this, MessageIds would also list the refusals of the earlier cases.
        ui.messages.clear();
        CDlgNewVariable dialog(doc, nullptr);
        dialog.m_pName->setText(QString::fromLatin1(c.pszName));
        dialog.m_pInstance->setText(QStringLiteral("5")); // Speed holds AI 5
        dialog.OnOK();
        if (c.nRefusal) {
            EXPECT_EQ(MessageIds(), QList<unsigned>{c.nRefusal});
            EXPECT_EQ(dialog.m_pTag, nullptr);
            continue;
        }
        ASSERT_NE(dialog.m_pTag, nullptr);
        // Instance 5 is taken by Speed, so the new tag moves on to 6 without a message.
        EXPECT_EQ(dialog.m_pTag->m_nBacnetAddr, 6);
        // The dialog only makes the tag; the caller adds it to the document, where the check after
        // the loop finds it.
        doc.AddVariable(dialog.m_pTag);
    }
    ExpectRegistered(doc.m_VarDevice);

    // A status tag keeps its name; its other fields can change.
    device->CreateStatusTag();
    CDlgNewVariable edit(doc, device->GetStatusTag());
    EXPECT_FALSE(edit.m_pName->isEnabled());
    edit.m_pDescription->setText(QStringLiteral("Link"));
    edit.OnOK();
    // The edit goes into the existing status tag, which keeps its registry slot.
    EXPECT_EQ(device->GetStatusTag()->m_strDescription, QStringLiteral("Link"));
    EXPECT_TRUE(device->GetStatusTag()->IsRegistered());
}
