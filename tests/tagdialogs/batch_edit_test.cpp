// The batch edit of tag columns: the numbering of names, addresses and instances, the choices of register,
// data and object type, the refusals, and the registry after every case.
#include "tag_dialogs_support.h"

#include "batch_edit.h"
#include "dlg_multiply_tag.h"

#include "profile.h"
#include "string_table.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

// Runs batch edits on three tags of one group and compares names, addresses, instances and types
// with worked tables. A base text is split into a stem and a trailing number, and the tags take
// the base, then one and two intervals more, in the order of the list. ApplyBatchEdit() is called
// directly for the numbering, the choices and the refusals, RunBatchEdit() for the path through
// the modal dialog. Cases within a test share the tags, so each starts from what the one before
// left.
TEST(SplitTrailingNumber, KeepsLeadingZerosAndRefusesLongNumbers) {
    struct Case {
        const char* pszText;
        bool bOk;
        const char* pszStem;
        quint32 nNumber;
    };
    // Zeros in front of the number stay in the stem, so Tag007 splits into Tag00 and 7, and A000
    // keeps one zero as its number. The length limit counts only the digits after those zeros:
    // nine fit, ten are refused, and the text then comes back whole with the number 0.
    const Case cases[] = {
        {"Tag_5", true, "Tag_", 5},
        {"Tag007", true, "Tag00", 7},
        {"Tag", true, "Tag", 0},
        {"", true, "", 0},
        {"401", true, "", 401},
        {"A000", true, "A00", 0},
        {"X999999999", true, "X", 999999999},
        {"X1234567890", false, "X1234567890", 0},
        {"X00001234567", true, "X0000", 1234567},
    };
    for (const Case& c : cases) {
        QString strText = QString::fromLatin1(c.pszText);
        // Starts at 99, a value no case expects, so a call that leaves the number unset shows up,
        // on a refusal too.
        quint32 nNumber = 99;
        EXPECT_EQ(SplitTrailingNumber(strText, nNumber), c.bOk) << c.pszText;
        EXPECT_EQ(strText, QString::fromLatin1(c.pszStem)) << c.pszText;
        EXPECT_EQ(nNumber, c.nNumber) << c.pszText;
    }
    // Only the first 32 characters count.
    QString strLong = QString(31, u'a') + QStringLiteral("b12");
    quint32 nNumber = 0;
    // The first 32 characters are 31 a's and the b, so no digit ends the part looked at: the
    // number is 0 and the text keeps its 34 characters.
    EXPECT_TRUE(SplitTrailingNumber(strLong, nNumber));
    EXPECT_EQ(nNumber, 0u);
    EXPECT_EQ(strLong.size(), 34);
}

// Three tags to edit and one bystander. A, B and C hold AV instances 0, 1 and 2; Other0 holds 101
// and a name that the base Other runs into with its first number, 0.
class BatchEditTest : public TagDialogTest {
protected:
    void SetUp() override {
        TagDialogTest::SetUp();
        a = AddTag(group, QStringLiteral("A"), REG_HOLDING, QStringLiteral("1"), BACNET_AV, 0);
        b = AddTag(group, QStringLiteral("B"), REG_HOLDING, QStringLiteral("2"), BACNET_AV, 1);
        c = AddTag(group, QStringLiteral("C"), REG_HOLDING, QStringLiteral("3"), BACNET_AV, 2);
        other = AddTag(group, QStringLiteral("Other0"), REG_HOLDING, QStringLiteral("9"), BACNET_AV, 101);
        doc.m_pSelectedNode = group;
        TakeLog();
    }
    std::vector<CTag*> Targets() const { return {a, b, c}; }

    CTag *a = nullptr, *b = nullptr, *c = nullptr, *other = nullptr;
};

TEST_F(BatchEditTest, SequenceColumnsNumberFromTheBase) {
    struct Case {
        const char* pszWhat;
        int nColumn;
        const char* pszBase;
        int nInterval;
        QStringList expected; // per target tag: name, address or instance
    };
    // The order of the table matters: the first instance case frees 0 to 2, the second moves the
    // tags from 200 to 202 down to 1 to 3, and the checks after the loop rely on both moves.
    const Case cases[] = {
        {"names", BATCH_COLUMN_NAME, "Tag_5", 2, {"Tag_5", "Tag_7", "Tag_9"}},
        {"names without a number", BATCH_COLUMN_NAME, "Tag", 2, {"Tag0", "Tag2", "Tag4"}},
        {"names with leading zeros", BATCH_COLUMN_NAME, "A007", 1, {"A007", "A008", "A009"}},
        {"addresses", BATCH_COLUMN_ADDRESS, "401", 1, {"401", "402", "403"}},
        {"addresses with a stem", BATCH_COLUMN_ADDRESS, "M10", 5, {"M10", "M15", "M20"}},
        {"instances", BATCH_COLUMN_INSTANCE, "200", 1, {"200", "201", "202"}},
        {"instances shifted onto each other", BATCH_COLUMN_INSTANCE, "1", 1, {"1", "2", "3"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.pszWhat);
        const std::vector<CTag*> tags = Targets();
        EXPECT_TRUE(
            ApplyBatchEdit(doc, nullptr, tc.nColumn, tags, QString::fromLatin1(tc.pszBase), tc.nInterval));
        QStringList got;
        for (const CTag* pTag : tags)
            got << (tc.nColumn == BATCH_COLUMN_NAME      ? pTag->m_strName
                    : tc.nColumn == BATCH_COLUMN_ADDRESS ? pTag->m_strAddress
                                                         : pTag->GetInstanceText());
        EXPECT_EQ(got, tc.expected);
        EXPECT_TRUE(ui.messages.empty());
        ExpectRegistered(*device);
    }
    // The slots given up are free again; the tag outside the edit kept its own.
    EXPECT_EQ(IP_GetTagHandle(BACNET_AV, 0), TagHandle(0));
    EXPECT_EQ(IP_GetTagHandle(BACNET_AV, 200), TagHandle(0));
    EXPECT_EQ(other->m_nBacnetAddr, 101);
}

TEST_F(BatchEditTest, AnInstanceHeldOutsideTheEditIsNotTakenOver) {
    const std::vector<CTag*> tags = Targets();
    // Asks for 100, 101 and 102. 101 belongs to a tag that is not in the list, so B has to go
    // elsewhere while the edit still succeeds.
    EXPECT_TRUE(ApplyBatchEdit(doc, nullptr, BATCH_COLUMN_INSTANCE, tags, QStringLiteral("100"), 1));
    EXPECT_EQ(a->m_nBacnetAddr, 100);
    // Fixes only that B does not get 101, not which instance it receives instead.
    EXPECT_NE(b->m_nBacnetAddr, 101) << "Other holds 101";
    EXPECT_EQ(other->m_nBacnetAddr, 101);
    EXPECT_EQ(IP_GetTagHandle(BACNET_AV, 101), reinterpret_cast<TagHandle>(other));
    EXPECT_FALSE(TakeLogTexts().isEmpty()) << "the move is logged";
    ExpectRegistered(*device);
}

TEST_F(BatchEditTest, RefusedValuesChangeNothing) {
    struct Case {
        const char* pszWhat;
        int nColumn;
        const char* pszBase;
        int nInterval;
        unsigned nMessage;
    };
    // A refusal must also leave the tags before the clash unwritten. With X1 and interval 0 the
    // clash first shows at the second tag, yet A must still be called A.
    const Case cases[] = {
        {"dotted name", BATCH_COLUMN_NAME, "A.1", 1, IDS_NAME_WITH_DOTS},
        {"empty name", BATCH_COLUMN_NAME, "", 1, IDS_INPUT_TAG_NAME},
        {"same name for all", BATCH_COLUMN_NAME, "X1", 0, IDS_NAME_EXISTS},
        {"name of a tag outside", BATCH_COLUMN_NAME, "Other", 1, IDS_NAME_EXISTS},
        {"long name number", BATCH_COLUMN_NAME, "T12345678901", 1, IDS_TRAILING_NUMBER_TOO_LONG},
        {"long address number", BATCH_COLUMN_ADDRESS, "12345678901", 1, IDS_TRAILING_NUMBER_TOO_LONG},
        {"long instance number", BATCH_COLUMN_INSTANCE, "99999999999", 1, IDS_TRAILING_NUMBER_TOO_LONG},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.pszWhat);
        // Messages add up over calls; without clearing, the check for exactly one id would fail
        // from the second case on.
        ui.messages.clear();
        const std::vector<CTag*> tags = Targets();
        EXPECT_FALSE(
            ApplyBatchEdit(doc, nullptr, tc.nColumn, tags, QString::fromLatin1(tc.pszBase), tc.nInterval));
        EXPECT_EQ(MessageIds(), QList<unsigned>{tc.nMessage});
        EXPECT_EQ(a->m_strName + b->m_strName + c->m_strName, QStringLiteral("ABC"));
        EXPECT_EQ(a->m_strAddress + b->m_strAddress + c->m_strAddress, QStringLiteral("123"));
        EXPECT_EQ(a->m_nBacnetAddr + b->m_nBacnetAddr + c->m_nBacnetAddr, 3);
    }
    // A rename among the edited tags themselves is no clash: A B C become B C D.
    const std::vector<CTag*> tags = {a, b, c};
    ui.messages.clear();
    EXPECT_TRUE(ApplyBatchEdit(doc, nullptr, BATCH_COLUMN_NAME, tags, QStringLiteral("N1"), 1));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(BatchEditTest, ChoiceColumnsSetOneValue) {
    const std::vector<CTag*> tags = Targets();
    // The register text is matched without regard to case. The tag takes the name in the spelling
    // of the register definition, together with its digital and writable flags.
    EXPECT_TRUE(ApplyBatchEdit(doc, nullptr, BATCH_COLUMN_REGISTER, tags, QStringLiteral("coil status"), 0));
    for (const CTag* pTag : tags) {
        EXPECT_EQ(pTag->m_nRegisterID, REG_COIL);
        EXPECT_EQ(pTag->m_strRegisterName, QStringLiteral("Coil Status"));
        EXPECT_EQ(pTag->m_bDigital, 1);
        EXPECT_EQ(pTag->m_bWritable, 1);
    }
    EXPECT_TRUE(
        ApplyBatchEdit(doc, nullptr, BATCH_COLUMN_DATA_TYPE, tags, QStringLiteral("Float (4Byte)"), 0));
    EXPECT_EQ(b->m_nDataType, 6);
    // An unknown data type text is not refused: these tags fall back to type 1.
    EXPECT_TRUE(ApplyBatchEdit(doc, nullptr, BATCH_COLUMN_DATA_TYPE, tags, QStringLiteral("whatever"), 0));
    EXPECT_EQ(b->m_nDataType, 1);

    // MSO is stored as 7 and every edited tag's entry moves to that type with the same instance.
    EXPECT_TRUE(ApplyBatchEdit(doc, nullptr, BATCH_COLUMN_OBJECT_TYPE, tags, QStringLiteral("MSO"), 0));
    for (const CTag* pTag : tags)
        EXPECT_EQ(pTag->m_nBacnetType, BACNET_MSO_ALIAS);
    EXPECT_EQ(c->m_nBacnetAddr, 2);
    // The type is part of the registry key, so AV 2 becomes free although C keeps the instance 2.
    EXPECT_EQ(IP_GetTagHandle(BACNET_AV, 2), TagHandle(0));
    ExpectRegistered(*device);
}

TEST_F(BatchEditTest, BitTagsTakeTheNumbersThatFitTheirType) {
    // With the bit switch on, the address column edits the bit number and leaves the address
    // alone. Type 4 has 32 bits, so 0 to 31 are offered.
    for (CTag* pTag : {a, b, c}) {
        pTag->m_bEnableSubAddr = 1;
        pTag->m_nDataType = 4;
    }
    const std::vector<CTag*> tags = Targets();
    const QStringList suggestions = BatchEditSuggestions(doc, BATCH_COLUMN_ADDRESS, tags);
    EXPECT_EQ(suggestions.size(), 32);
    EXPECT_EQ(suggestions.back(), QStringLiteral("31"));
    // Asks for 30, 31 and 32. A number that does not fit skips its tag alone, and the call still
    // returns true.
    EXPECT_TRUE(ApplyBatchEdit(doc, nullptr, BATCH_COLUMN_ADDRESS, tags, QStringLiteral("30"), 1));
    EXPECT_EQ(a->m_nSubAddress, 30);
    EXPECT_EQ(b->m_nSubAddress, 31);
    EXPECT_EQ(c->m_nSubAddress, 0) << "32 does not fit; the tag stays";
    EXPECT_EQ(a->m_strAddress, QStringLiteral("1"));
}

TEST_F(BatchEditTest, TheDialogDecidesWhetherAndWhatIsApplied) {
    const std::vector<CTag*> tags = Targets();
    // RunBatchEdit() blocks in the modal dialog, so the answer is queued first and runs inside the
    // dialog's event loop. It must end with accept() or reject(), or the call does not return.
    auto run = [&](int nColumn, std::function<void(CDlgMultiplyTag&)> answer) {
        QTimer::singleShot(0, [answer] {
            auto* pDialog = qobject_cast<CDlgMultiplyTag*>(QApplication::activeModalWidget());
            ASSERT_NE(pDialog, nullptr);
            answer(*pDialog);
        });
        // Cleared before each run, so that IsModified() tells about this run alone.
        doc.SetModified(false);
        RunBatchEdit(doc, nullptr, nColumn, tags);
    };
    // Sequence mode: "Same" is hidden, the interval shown; an interval typed is offered again.
    run(BATCH_COLUMN_NAME, [](CDlgMultiplyTag& d) {
        EXPECT_TRUE(d.m_pSame->isHidden());
        EXPECT_TRUE(d.m_pAscend->isChecked());
        EXPECT_FALSE(d.m_pInterval->isHidden());
        EXPECT_EQ(d.m_cbBase->currentText(), QStringLiteral("A"));
        d.m_cbBase->setEditText(QStringLiteral("P1"));
        d.m_pInterval->setText(QStringLiteral("3"));
        d.accept();
    });
    // P1 with interval 3 gives P1, P4 and P7, and C is the third tag.
    EXPECT_EQ(c->m_strName, QStringLiteral("P7"));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(GetProfileInt(QStringLiteral("MultiplyTag"), QStringLiteral("Delta"), 0), 3);

    // Choice mode with suggestions: only "Same", no interval.
    run(BATCH_COLUMN_OBJECT_TYPE, [](CDlgMultiplyTag& d) {
        EXPECT_TRUE(d.m_pSame->isChecked());
        EXPECT_FALSE(d.m_pAscend->isEnabled());
        EXPECT_TRUE(d.m_pInterval->isHidden());
        EXPECT_EQ(d.m_cbBase->count(), 9);
        d.m_cbBase->setCurrentIndex(3);
        d.accept();
    });
    EXPECT_EQ(a->m_nBacnetType, BACNET_BI);

    // Cancel changes nothing and leaves the document as it was.
    run(BATCH_COLUMN_NAME, [](CDlgMultiplyTag& d) { d.reject(); });
    EXPECT_EQ(c->m_strName, QStringLiteral("P7"));
    EXPECT_FALSE(doc.IsModified());
    ExpectRegistered(*device);
}
