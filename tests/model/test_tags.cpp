// Tags: sorted lists, value texts, the live value, and instance numbers in the server library's registry.
#include "model_support.h"

#include "node.h"
#include "tag.h"
#include "units.h"

#include <tessovane.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

// The caller keeps ownership: the tests pass only the raw pointer to a CTagList, so the unique_ptr
// has to live as long as the list uses the tag. Only the name, register and address are set, which
// are the keys that sorting and lookup work with.
std::unique_ptr<CTag> MakeTag(const QString& strName, int nRegister, const QString& strAddress) {
    auto pTag = std::make_unique<CTag>();
    pTag->m_strName = strName;
    pTag->m_nRegisterID = nRegister;
    pTag->m_strAddress = strAddress;
    return pTag;
}

// Gives the names in list order, so that an expected order can be written as a plain list and a
// failed comparison prints something readable.
QStringList Names(const CTagList& list) {
    QStringList names;
    for (CTag* pTag : list)
        names << pTag->m_strName;
    return names;
}

// Tags are ordered by register first and by address within a register. Addresses compare as
// numbers where they can, so "2" comes before "10", and "z" in register 0 precedes all of register
// 1 in spite of its address 99.
TEST(TagList, AddSortedOrdersByRegisterThenAddress) {
    struct Entry {
        const char* name;
        int reg;
        const char* address;
    };
    struct Case {
        std::vector<Entry> added;
        QStringList expected;
    };
    const Case cases[] = {
        {{{"a", 1, "10"}, {"b", 1, "2"}, {"c", 1, "33"}, {"z", 0, "99"}}, {"z", "b", "a", "c"}},
        // Non-numeric addresses sort by name, case-insensitively, whichever comes first.
        {{{"beta", 1, "x"}, {"Alpha", 1, "y"}}, {"Alpha", "beta"}},
        {{{"Alpha", 1, "y"}, {"beta", 1, "x"}}, {"Alpha", "beta"}},
        // Equal keys keep insertion order; an empty address counts as the number 0.
        {{{"first", 2, "5"}, {"second", 2, "5"}, {"empty", 2, ""}}, {"empty", "first", "second"}},
        // An existing address that is not numeric reads by its leading digits.
        {{{"x7", 3, "7x"}, {"n5", 3, "5"}, {"n8", 3, "8"}}, {"n5", "x7", "n8"}},
        // Numbers beyond 64 bits do not wrap around.
        {{{"huge", 4, "99999999999999999999999"}, {"small", 4, "1"}}, {"small", "huge"}},
    };
    for (const Case& c : cases) {
        CTagList list;
        // Owns the tags while the list holds plain pointers to them. Being declared after the
        // list, it is destroyed first, which is why the list is emptied at the end of each case.
        std::vector<std::unique_ptr<CTag>> owned;
        for (const Entry& e : c.added) {
            owned.push_back(MakeTag(e.name, e.reg, e.address));
            list.AddSorted(owned.back().get());
        }
        EXPECT_EQ(Names(list), c.expected);
        list.TakeAll();
    }
}

// The inserter that file loading uses must place every tag exactly where AddSorted would, whether the
// tags arrive in order (its fast path) or not: random sequences over few keys, so that equal registers,
// equal and non-numeric addresses and names differing only in case all occur.
TEST(TagList, InserterPlacesTagsAsAddSortedDoes) {
    // A fixed seed repeats the same sequences on every run of a build, so the round number in a
    // failure message is enough to find the failing input again.
    std::mt19937 random(1);
    // "2" is listed twice to make equal numeric addresses more frequent, and the empty address
    // ties with "0". These ties are where a wrong insertion position would show.
    const QStringList addresses = {"", "0", "2", "2", "10", "7x", "x", "y"};
    const QStringList names = {"a", "A", "b", "B", "c"};
    for (int round = 0; round < 500; ++round) {
        const int count = 1 + static_cast<int>(random() % 12);
        std::vector<std::unique_ptr<CTag>> owned;
        // The suffix cycles through 0, 1 and 2, so the fifth tag (i = 4) with the name "B" becomes
        // "B1". Names may repeat within a round, which is why the lists are compared by pointer
        // later.
        for (int i = 0; i < count; ++i)
            owned.push_back(MakeTag(names[random() % names.size()] + QString::number(i % 3),
                                    static_cast<int>(random() % 3), addresses[random() % addresses.size()]));
        // Every other round in sorted order, as a file we wrote holds them.
        CTagList sorted;
        // AddSorted itself produces the in-order arrival, so the sorted rounds do not depend on a
        // second definition of the order.
        for (auto& pTag : owned)
            sorted.AddSorted(pTag.get());
        std::vector<CTag*> arrival(owned.size());
        for (std::size_t i = 0; i < owned.size(); ++i)
            arrival[i] = round % 2 ? sorted.at(static_cast<qsizetype>(i)) : owned[i].get();
        // Emptied only after the arrival order has been copied out of it. The tags live on in
        // `owned` and are about to be entered into two other lists.
        sorted.TakeAll();

        // Every third round the lists already hold the first tags when the inserter starts on them.
        CTagList expected;
        CTagList actual;
        // With 7 tags, 3 are listed beforehand and 4 go through the inserter. A single tag gives 1
        // / 2 = 0, so the inserter then starts on an empty list. Since the sorted rounds follow
        // round % 2 and these follow round % 3, every combination of the two occurs.
        const std::size_t nBefore = round % 3 == 0 ? arrival.size() / 2 : 0;
        for (std::size_t i = 0; i < nBefore; ++i) {
            expected.AddSorted(arrival[i]);
            actual.AddSorted(arrival[i]);
        }
        // Created only once the leading tags are in, and from here on the list is changed through
        // the inserter alone.
        CTagList::CInserter inserter(actual);
        for (std::size_t i = nBefore; i < arrival.size(); ++i) {
            expected.AddSorted(arrival[i]);
            inserter.Add(arrival[i]);
        }
        // The elements are CTag pointers, so this also catches two tags with equal keys and equal
        // names that were swapped. The name lists in the message could look identical in that
        // case.
        ASSERT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin(), expected.end()))
            << "round " << round << ": " << Names(actual).join(',').toStdString() << " instead of "
            << Names(expected).join(',').toStdString();
        expected.TakeAll();
        actual.TakeAll();
    }
}

// Adding a batch gives the list that AddSorted of each tag in turn gives, also into a list whose tags
// were edited after they were added (so that it is not in order) and for batches of mixed addresses.
TEST(TagList, BatchAddPlacesTagsAsAddSortedDoes) {
    std::mt19937 random(2);
    // All of these consist of digits only, including "007" with its leading zeros. The second list
    // has the texts that are empty or contain letters, with "x" and "X" differing only in case.
    const QStringList numeric = {"0", "2", "2", "10", "007"};
    const QStringList other = {"", "7x", "x", "y", "X"};
    const QStringList names = {"a", "A", "b", "B", "c"};
    for (int round = 0; round < 600; ++round) {
        std::vector<std::unique_ptr<CTag>> owned;
        // Kind 0 draws from the numeric addresses, kind 1 from the others, and any other kind
        // tosses a coin for each tag. The new tag is kept in `owned` and the raw pointer returned,
        // so the same tag can be put into both lists.
        auto make = [&](int i, int nKind) {
            const QStringList& from = nKind == 0 ? numeric : nKind == 1 ? other : random() % 2 ? numeric : other;
            owned.push_back(MakeTag(names[random() % names.size()] + QString::number(i % 3),
                                    static_cast<int>(random() % 3), from[random() % from.size()]));
            return owned.back().get();
        };
        CTagList expected;
        CTagList actual;
        // From 0 to 9 tags, so a batch is sometimes added to an empty list.
        const int nListed = static_cast<int>(random() % 10);
        for (int i = 0; i < nListed; ++i) {
            CTag* pTag = make(i, 2);
            expected.AddSorted(pTag);
            actual.AddSorted(pTag);
        }
        // At this point `owned` holds just the listed tags, so the edit hits a tag that sits in
        // both lists and disturbs them in the same way. The check for nListed also keeps the
        // modulo from dividing by zero in a round that starts empty.
        if (round % 2 && nListed > 0) // an edit after the tag was added
            owned[random() % owned.size()]->m_strAddress = numeric[random() % numeric.size()];
        std::vector<CTag*> batch;
        const int nKind = round % 3; // all numeric, none numeric, mixed
        for (int i = 0, n = 1 + static_cast<int>(random() % 12); i < n; ++i)
            batch.push_back(make(i, nKind));
        // The reference result: one AddSorted per tag in batch order, so tags with equal keys have
        // to come out of the batch call in the order in which the batch holds them.
        for (CTag* pTag : batch)
            expected.AddSorted(pTag);
        actual.AddSortedAll(batch);
        ASSERT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin(), expected.end()))
            << "round " << round << ": " << Names(actual).join(',').toStdString() << " instead of "
            << Names(expected).join(',').toStdString();
        expected.TakeAll();
        actual.TakeAll();
    }
}

// Addresses are matched without regard to case but names exactly: "aBC" finds the tag at "Abc",
// while "TEMP" finds neither "Temp" nor "temp". A matching address in another register does not
// count.
TEST(TagList, FindsByRegisterAndName) {
    CTagList list;
    auto a = MakeTag("Temp", 3, "40001");
    auto b = MakeTag("temp", 3, "Abc");
    list.AddSorted(a.get());
    list.AddSorted(b.get());
    EXPECT_EQ(list.FindByRegister(3, QStringLiteral("aBC")), b.get());
    EXPECT_EQ(list.FindByRegister(4, QStringLiteral("40001")), nullptr);
    EXPECT_EQ(list.FindByName(QStringLiteral("temp")), b.get());
    EXPECT_EQ(list.FindByName(QStringLiteral("TEMP")), nullptr);
    // MakeUniqueName works on its argument in place. "Temp" is taken and has no trailing number,
    // so counting starts at 1.
    QString strName = QStringLiteral("Temp");
    EXPECT_TRUE(list.MakeUniqueName(strName));
    EXPECT_EQ(strName, QStringLiteral("Temp1"));
    list.TakeAll();
}

// The text is the value, then a bracket with the unit or state text if there is one, then " *" if
// scaling is enabled.
TEST(Tag, ValueTexts) {
    struct Case {
        int type;
        const char* value;
        int units;
        QStringList states;
        bool scaling;
        const char* expected;
    };
    // A unit shows for 62, but not for 95 (no-units) or 190, which lies past the end of the unit
    // table. Binary types say Off or On without any state texts being set. Multi-state texts are
    // pairs of number and text, looked up by the number: 2 finds "High" whether the pair before it
    // is numbered 1 or 5, and 9 finds nothing, so the bare value remains. An empty value gives an
    // empty text, and type 20 gets no unit although 62 is set.
    const Case cases[] = {
        {BACNET_AI, "21.5", 62, {}, false, "21.5 [degrees-Celsius]"},
        {BACNET_AV, "3", 95, {}, false, "3"},
        {BACNET_AO, "3", 190, {}, false, "3"},
        {BACNET_BI, "0", 95, {}, true, "0 [Off] *"},
        {BACNET_BV, "1", 95, {}, false, "1 [On]"},
        {BACNET_BO, "", 95, {}, false, ""},
        {BACNET_MSV, "2", 95, {"1", "Low", "2", "High"}, false, "2 [2,High]"},
        {BACNET_MSV, "2", 95, {"5", "Low", "2", "High"}, false, "2 [2,High]"},
        {BACNET_MSV_ALIAS, "9", 95, {"1", "Low"}, false, "9"},
        {BACNET_MSI, "1", 95, {}, true, "1 *"},
        {20, "7", 62, {}, false, "7"},
    };
    for (const Case& c : cases) {
        CTag tag;
        tag.m_nBacnetType = c.type;
        tag.m_nUnits = static_cast<quint16>(c.units);
        tag.m_StateTexts = c.states;
        tag.m_bEnableScaling = c.scaling;
        tag.SetValue(QString::fromUtf8(c.value), QUALITY_GOOD, QStringLiteral("t"));
        EXPECT_EQ(tag.GetValueText(), QString::fromUtf8(c.expected)) << c.type << " " << c.value;
    }
    SetUiLanguage(UI_LANGUAGE_CHINESE);
    CTag percent;
    percent.m_nUnits = 98;
    percent.SetValue(QStringLiteral("50"), QUALITY_GOOD, QString());
    EXPECT_EQ(percent.GetValueText(), QStringLiteral("50 [percent(百分比)]"));
    // The language is shared by all tests in the process, so it is put back here. The check above
    // is an EXPECT, which carries on after a failure, so this line is still reached.
    SetUiLanguage(0);
}

// A write counts only if the value or the quality differs from what the tag holds. The repeat at
// 10:05 changes neither, so both the count and the timestamp stay as the first write left them,
// while a change of quality alone counts as an update.
TEST(Tag, SetValueCountsOnlyChangesAndInvalidateKeepsTheValue) {
    CTag tag;
    EXPECT_EQ(tag.GetQualityText(), QStringLiteral("Uncertain"));
    tag.SetValue(QStringLiteral("1"), QUALITY_GOOD, QStringLiteral("10:00"));
    tag.SetValue(QStringLiteral("1"), QUALITY_GOOD, QStringLiteral("10:05"));
    EXPECT_EQ(tag.GetTimestamp(), QStringLiteral("10:00"));
    EXPECT_EQ(tag.GetUpdateCount(), 1u);
    tag.SetValue(QStringLiteral("1"), QUALITY_BAD, QStringLiteral("10:06"));
    EXPECT_EQ(tag.GetUpdateCount(), 2u);
    EXPECT_EQ(tag.GetQualityText(), QStringLiteral("Bad"));
    // Called with true, it leaves a tag that is already Bad as it is. The call without an argument
    // resets the quality to Uncertain and clears the timestamp, but the last raw value stays
    // readable.
    tag.InvalidateValue(true);
    EXPECT_EQ(tag.GetQuality(), QUALITY_BAD);
    tag.InvalidateValue();
    EXPECT_EQ(tag.GetQualityText(), QStringLiteral("Uncertain"));
    EXPECT_TRUE(tag.GetTimestamp().isEmpty());
    EXPECT_EQ(tag.GetRawValue(), QStringLiteral("1"));
}

// The sub-address is appended only while m_bEnableSubAddr is set; a stored 3 alone does not change
// the text.
TEST(Tag, TypeNamesAndAddressTexts) {
    CTag tag;
    tag.m_strAddress = QStringLiteral("40010");
    tag.m_nSubAddress = 3;
    EXPECT_EQ(tag.GetAddressText(), QStringLiteral("40010"));
    tag.m_bEnableSubAddr = 1;
    EXPECT_EQ(tag.GetAddressText(), QStringLiteral("40010.3"));
    // The name getters write to their argument only for a code they know. The text "keep" makes an
    // unwanted write visible: it survives type 20 and data type 10, but is replaced for 8 and 4.
    QString strName = QStringLiteral("keep");
    tag.m_nBacnetType = 8;
    tag.GetObjectTypeName(strName);
    EXPECT_EQ(strName, QStringLiteral("MSV"));
    tag.m_nBacnetType = 20;
    strName = QStringLiteral("keep");
    tag.GetObjectTypeName(strName);
    EXPECT_EQ(strName, QStringLiteral("keep"));
    tag.m_nDataType = 10;
    tag.GetDataTypeName(strName);
    EXPECT_EQ(strName, QStringLiteral("keep"));
    tag.m_nDataType = 4;
    tag.GetDataTypeName(strName);
    EXPECT_EQ(strName, QStringLiteral("DWord"));
    // No state texts were given to this tag, so the lookup reports -1.
    EXPECT_EQ(tag.GetStateText(1, strName), -1);
}

// ---------------------------------------------------------------------------------------------------
// The registry, through the real server library.

class Registry : public ModelTest {
protected:
    // A tag of device D of channel C of driver M.
    CTag* NewTag(const QString& strName, int nType, int nInstance) {
        // Ownership passes to the device. A test either removes and deletes the tag through the
        // device or leaves it to the teardown of the whole tree, and must not delete it directly.
        auto* pTag = new CTag;
        pTag->m_strName = strName;
        pTag->m_nBacnetType = nType;
        pTag->m_nBacnetAddr = nInstance;
        m_pDevice->AddTags(std::span<CTag* const>(&pTag, 1), false);
        return pTag;
    }
    // Asks the library itself which handle is bound to a slot; 0 means the slot is free. A handle
    // is the tag's address as a number, so comparing with H() tells which tag holds the slot.
    static TagHandle Holder(int nType, int nInstance) { return IP_GetTagHandle(nType, nInstance); }
    static TagHandle H(const CTag* pTag) { return reinterpret_cast<TagHandle>(pTag); }

    // Builds the smallest tree a tag can live in. The names M, C and D and the parent pointers
    // give the path 'M.C.D.' that the expected log messages begin with, so renaming a node here
    // breaks those texts.
    void SetUp() override {
        ModelTest::SetUp();
        m_pDriver = std::make_unique<CDriver>();
        m_pDriver->m_strName = QStringLiteral("M");
        auto* pChannel = new CNetWorkChannel;
        pChannel->m_strName = QStringLiteral("C");
        pChannel->m_pParent = m_pDriver.get();
        m_pDriver->m_Children.Add(pChannel);
        m_pDevice = new CDevice;
        m_pDevice->m_strName = QStringLiteral("D");
        m_pDevice->m_pParent = pChannel;
        pChannel->m_Children.Add(m_pDevice);
    }
    // The reverse order of SetUp: deleting tags frees their slots in the registry, so the tree
    // goes before the base class tears down.
    void TearDown() override {
        m_pDriver.reset();
        ModelTest::TearDown();
    }

    // The only owning pointer of the fixture. The channel and the device belong to the tree below
    // it, so m_pDevice is valid only until this is reset.
    std::unique_ptr<CDriver> m_pDriver;
    CDevice* m_pDevice = nullptr;
};

TEST_F(Registry, AssignInstanceFindsFreeSlotsAndLogsMoves) {
    struct Case {
        int start;
        int takenFrom, takenTo; // slots held by other tags, [from, to)
        int expected;
        QString message;
    };
    // The search goes upwards from the wanted number and wraps at the end: with 5 to 1023 taken, a
    // tag that wants 5 gets 0, and with only 5 and 6 taken it gets 7. A number outside the range,
    // such as 2000 or -3, starts the search at 0. If all 1024 slots are taken, the tag keeps its
    // number but stays unregistered.
    const Case cases[] = {
        {5, 0, 0, 5, ""},
        {5, 5, 1024, 0, "'M.C.D.T'bacnet object 'AI' instance number adjust to 0."},
        {5, 5, 7, 7, "'M.C.D.T'bacnet object 'AI' instance number adjust to 7."},
        {2000, 0, 0, 0, "'M.C.D.T'bacnet object 'AI' instance number adjust to 0."},
        {-3, 0, 2, 2, "'M.C.D.T'bacnet object 'AI' instance number adjust to 2."},
        {5, 0, 1024, 5, "BACnet object 'AI' is full, failed to link 'M.C.D.T'!"},
    };
    for (const Case& c : cases) {
        InitInstanceRegistry();
        // One tag stands in for all the taken slots, bound directly in the library without being
        // told about it. It lives on the stack for one case only, so its address must not remain
        // in the registry afterwards.
        CTag other;
        for (int i = c.takenFrom; i < c.takenTo; ++i)
            IP_SetTagHandle(BACNET_AI, i, H(&other));
        CTag* pTag = NewTag(QStringLiteral("T"), BACNET_AI, c.start);
        // Discards what the setup has logged, so that the texts checked below come from
        // AssignInstance alone.
        TakeLog();
        pTag->AssignInstance();
        EXPECT_EQ(pTag->m_nBacnetAddr, c.expected) << c.start;
        const QStringList log = TakeLogTexts();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
        } else {
            EXPECT_EQ(log, QStringList{c.message});
        }
        const bool bFull = c.takenTo - c.takenFrom == BACNET_INSTANCE_COUNT;
        EXPECT_EQ(pTag->IsRegistered(), !bFull);
        if (!bFull) {
            EXPECT_EQ(Holder(BACNET_AI, pTag->m_nBacnetAddr), H(pTag));
        }
        m_pDevice->m_Tags.RemoveAndDelete(pTag);
        InitInstanceRegistry(); // 'other' never held a real registration
    }
}

// A slot held by the tag itself does not count as taken. Otherwise the second call would move the
// tag from 7 to 8 and log the move.
TEST_F(Registry, AssignInstanceAgainKeepsTheTagsOwnSlot) {
    CTag* pTag = NewTag(QStringLiteral("T"), BACNET_AV, 7);
    pTag->AssignInstance();
    TakeLog();
    pTag->AssignInstance();
    EXPECT_EQ(pTag->m_nBacnetAddr, 7);
    EXPECT_TRUE(TakeLogTexts().isEmpty());
    // A changed type: the old slot is freed when the tag takes its new one.
    pTag->m_nBacnetType = BACNET_BV;
    pTag->AssignInstance();
    EXPECT_EQ(Holder(BACNET_AV, 7), 0u);
    EXPECT_EQ(Holder(BACNET_BV, 7), H(pTag));
}

// The free-instance account names the same free slots as the registry: a slot that the registry's table
// does not bind (here the table is sized smaller than the instance) is free again once its tag is gone.
TEST_F(Registry, SlotsOutsideTheTableStayFreeForTheNextTag) {
    // With a size of 1, the library's table for this type binds instance 0 and nothing above it.
    IP_SetObjectSize(BACNET_BI, 1);
    CTag* pFirst = NewTag(QStringLiteral("A"), BACNET_BI, 0);
    pFirst->AssignInstance();
    CTag* pBeyond = NewTag(QStringLiteral("B"), BACNET_BI, 0);
    pBeyond->AssignInstance(); // slot 0 is bound, slot 1 lies outside the table
    EXPECT_EQ(pBeyond->m_nBacnetAddr, 1);
    m_pDevice->m_Tags.RemoveAndDelete(pBeyond);
    m_pDevice->m_Tags.RemoveAndDelete(pFirst);
    // Asks for exactly the slot that was never bound. If the account still counted it as taken,
    // the tag would be moved to another number.
    CTag* pNext = NewTag(QStringLiteral("C"), BACNET_BI, 1);
    pNext->AssignInstance();
    EXPECT_EQ(pNext->m_nBacnetAddr, 1);
    InitInstanceRegistry();
}

// The two type codes name the same kind of object and draw on one set of slots, so the 4 taken
// under the alias is also taken for BACNET_MSI.
TEST_F(Registry, MultiStateCodesShareSlots) {
    CTag* pA = NewTag(QStringLiteral("A"), BACNET_MSI_ALIAS, 4);
    pA->AssignInstance();
    CTag* pB = NewTag(QStringLiteral("B"), BACNET_MSI, 4);
    TakeLog();
    pB->AssignInstance();
    EXPECT_EQ(pB->m_nBacnetAddr, 5);
    EXPECT_EQ(TakeLogTexts(), QStringList{"'M.C.D.B'bacnet object 'MSI' instance number adjust to 5."});
}

// Unlike AssignInstance, linking never looks for another number: it takes the tag's own slot or
// returns 0 and logs the clash. Linking again while already holding the slot succeeds without a
// message.
TEST_F(Registry, ClashIsReportedAndTheLoserNeverFreesTheWinnersSlot) {
    CTag* pWinner = NewTag(QStringLiteral("W"), BACNET_AI, 3);
    CTag* pLoser = NewTag(QStringLiteral("L"), BACNET_AI, 3);
    TakeLog();
    EXPECT_EQ(pWinner->LinkBACnetObject(), 1);
    EXPECT_EQ(pWinner->LinkBACnetObject(), 1);
    EXPECT_EQ(pLoser->LinkBACnetObject(), 0);
    EXPECT_EQ(TakeLogTexts(),
              QStringList{"Between 'M.C.D.L' with 'M.C.D.W' bacnet object instance number 3 is duplicate!"});
    EXPECT_FALSE(pLoser->IsRegistered());
    // Deleting the tag that lost the clash leaves the slot with the winner.
    m_pDevice->RemoveTags(std::span<CTag* const>(&pLoser, 1), true);
    EXPECT_EQ(Holder(BACNET_AI, 3), H(pWinner));
    // Deleting the winner frees it.
    m_pDevice->RemoveTags(std::span<CTag* const>(&pWinner, 1), true);
    EXPECT_EQ(Holder(BACNET_AI, 3), 0u);
    EXPECT_EQ(g_nTagCount, 0);
}

// The slot to free is the one the tag was registered under, not the one its fields name now. By
// the second link m_nBacnetAddr already says 9, so the tag has to remember that it held 1.
TEST_F(Registry, MovedTagReleasesItsOldSlotWhenLinkedAgain) {
    CTag* pTag = NewTag(QStringLiteral("T"), BACNET_BO, 1);
    EXPECT_EQ(pTag->LinkBACnetObject(), 1);
    pTag->m_nBacnetAddr = 9; // edited without freeing the old slot first
    EXPECT_EQ(pTag->LinkBACnetObject(), 1);
    EXPECT_EQ(Holder(BACNET_BO, 1), 0u);
    EXPECT_EQ(Holder(BACNET_BO, 9), H(pTag));
}

TEST_F(Registry, StatusTagsStartAtTheFirstSiblingsInstance) {
    auto* pChannel = static_cast<CChannel*>(m_pDriver->m_Children.at(0));
    auto* pSecond = new CDevice;
    pSecond->m_strName = QStringLiteral("E");
    pSecond->m_pParent = pChannel;
    pChannel->m_Children.Add(pSecond);
    // Occupies binary input 0, so the status tag of D lands on 1 and that of E on 2.
    CTag* pBinary = NewTag(QStringLiteral("B"), BACNET_BI, 0);
    pBinary->AssignInstance();

    m_pDevice->CreateStatusTag();
    CTag* pStatus = m_pDevice->GetStatusTag();
    ASSERT_NE(pStatus, nullptr);
    EXPECT_EQ(pStatus->m_strName, QStringLiteral("$.M.C.D.CommStatus"));
    // A status tag's name is already complete, so the item name gets no device path in front of
    // it.
    EXPECT_EQ(pStatus->GetItemName(), QStringLiteral("$.M.C.D.CommStatus"));
    EXPECT_EQ(pStatus->m_nBacnetType, BACNET_BI);
    EXPECT_EQ(pStatus->m_nBacnetAddr, 1);
    EXPECT_EQ(pStatus->m_strActiveText, QStringLiteral("Online"));
    EXPECT_EQ(pStatus->m_strInactiveText, QStringLiteral("Offline"));
    EXPECT_EQ(pStatus->m_strDescription, QStringLiteral("Device Communication Status"));
    EXPECT_EQ(pStatus->m_bDigital, 1);
    EXPECT_EQ(g_nTagCount, 2);

    pSecond->CreateStatusTag();
    EXPECT_EQ(pSecond->GetStatusTag()->m_nBacnetAddr, 2);
    // Creating again keeps the tag and only renames it after its device.
    pSecond->m_strName = QStringLiteral("F");
    pSecond->CreateStatusTag();
    EXPECT_EQ(pSecond->GetStatusTag()->m_strName, QStringLiteral("$.M.C.F.CommStatus"));
    // The binary tag and one status tag per device. The second CreateStatusTag on the same device
    // has added nothing.
    EXPECT_EQ(g_nTagCount, 3);
}

} // namespace
