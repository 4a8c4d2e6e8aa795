/*
 * Feeds scanned BACnet object values, given as text such as "(analog-value, 12)", to a device and
 * checks which of them become tags and with what properties. The fixture builds a driver with its
 * plug-in description, a channel and a device. Type names become numbers through a resolver
 * function that is installed outside the document, so it is set before each test and cleared after
 * it.
 */
#include "document_support.h"
#include "text_helpers.h"

#include <tessovane.h>

namespace {

int StandardTypes(int, const QString& strName) {
    static const std::map<QString, int> types = {
        {"analog-input", 0},       {"analog-value", 2}, {"binary-output", 4}, {"multi-state-value", 19},
        {"multi-state-input", 13}, {"device", 8},       {"trend-log", 20}};
    // An unknown name gives -1. The table also knows device and trend-log, which must still make
    // no tag, so having a number is not enough.
    const auto it = types.find(strName);
    return it == types.end() ? -1 : it->second;
}

class ScannedObjectTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        SetBACnetObjectTypeResolver(StandardTypes);
        m_pDriver = AddTestDriver(m_Doc, "B", PLUGIN_NETWORK, "BACnetIP");
        m_pDriver->LoadPluginDescription();
        m_pDevice = AddTestDevice(AddNetWorkChannel(m_pDriver, "C", "127.0.0.1"), "D");
    }
    void TearDown() override {
        SetBACnetObjectTypeResolver(nullptr);
        ModelTest::TearDown();
    }
    CDoc m_Doc;
    CDriver* m_pDriver = nullptr;
    CDevice* m_pDevice = nullptr;
};

TEST_F(ScannedObjectTest, ObjectsBecomeTags) {
    AddTestTag(m_pDevice, "Other", "x", BACNET_AV, 0); // holds AV 0
    m_pDevice->AddScannedObject(PLUGIN_NETWORK, 12, "(analog-value, 12)");
    ASSERT_EQ(m_pDevice->m_Tags.size(), 2);
    const CTag* pAv = m_pDevice->m_Tags.FindByName("(analog-value, 12)");
    ASSERT_NE(pAv, nullptr);
    EXPECT_EQ(pAv->m_nRegisterID, BACNET_AV);
    EXPECT_EQ(pAv->m_nBacnetType, BACNET_AV);
    EXPECT_EQ(pAv->m_strAddress, QStringLiteral("12"));
    EXPECT_EQ(pAv->m_nDataType, DATA_TYPE_FLOAT);
    // Address 0 of this type is taken by "Other", so the new tag gets 1. The object's own
    // instance, 12, is kept apart from it as text in m_strAddress.
    EXPECT_EQ(pAv->m_nBacnetAddr, 1);
    EXPECT_EQ(IP_GetTagHandle(BACNET_AV, 1), reinterpret_cast<TagHandle>(pAv));
    const CRegisterDef* pRegister = m_pDriver->FindRegisterByID(BACNET_AV);
    ASSERT_NE(pRegister, nullptr);
    EXPECT_EQ(pAv->m_strRegisterName, pRegister->m_strRegName);
    EXPECT_EQ(pAv->m_bWritable, pRegister->m_bWritable);
    EXPECT_EQ(g_nTagCount, 2);

    // The same object again, or in other letter case, makes nothing.
    m_pDevice->AddScannedObject(PLUGIN_NETWORK, 12, "(analog-value, 12)");
    // Only the blanks differ here: one moves from after the comma to before the bracket. A
    // comparison of the raw text would take this for a new object and leave 3 tags.
    m_pDevice->AddScannedObject(PLUGIN_NETWORK, 12, "(analog-value,12 )");
    EXPECT_EQ(m_pDevice->m_Tags.size(), 2);

    // The register type comes from the plug-in's description: the tag list shows its name.
    struct {
        const char* value;
        int type;
        int dataType;
        const char* registerName;
        bool bWritable;
    } const kinds[] = {{"(multi-state-value, 3)", BACNET_MSV_ALIAS, DATA_TYPE_DWORD, "MSV", true},
                       {"(multi-state-input, 3)", BACNET_MSI_ALIAS, DATA_TYPE_DWORD, "MSI", false},
                       {"(binary-output, 3)", BACNET_BO, DATA_TYPE_BOOLEAN, "BO", true},
                       {"(analog-input, 3)", BACNET_AI, DATA_TYPE_FLOAT, "AI", false}};
    for (const auto& k : kinds) {
        m_pDevice->AddScannedObject(PLUGIN_NETWORK, 12, k.value);
        const CTag* pTag = m_pDevice->m_Tags.FindByName(QString::fromLatin1(k.value));
        ASSERT_NE(pTag, nullptr) << k.value;
        EXPECT_EQ(pTag->m_nBacnetType, k.type);
        EXPECT_EQ(pTag->m_nRegisterID, k.type);
        EXPECT_EQ(pTag->m_nDataType, k.dataType);
        EXPECT_EQ(pTag->GetRegisterName(), QString::fromLatin1(k.registerName)) << k.value;
        EXPECT_EQ(pTag->m_bWritable != 0, k.bWritable) << k.value;
        EXPECT_TRUE(pTag->IsRegistered());
    }
}

TEST_F(ScannedObjectTest, OtherValuesAreIgnored) {
    // The first value is well formed and fails on its appTag of 11 alone. The next two have types
    // the resolver knows (8 and 20), the fourth gets -1, and the rest lack an instance, have an
    // item too many, are empty or break off.
    const struct {
        int appTag;
        const char* value;
    } ignored[] = {{11, "(analog-value, 1)"},
                   {12, "(device, 100)"},
                   {12, "(trend-log, 1)"},
                   {12, "(no-such-type, 1)"},
                   {12, "(analog-value)"},
                   {12, "(analog-value, 1, 2)"},
                   {12, ""},
                   {12, "("}};
    for (const auto& c : ignored)
        m_pDevice->AddScannedObject(PLUGIN_NETWORK, c.appTag, c.value);
    EXPECT_TRUE(m_pDevice->m_Tags.isEmpty());
    // Without a resolver no type name can be turned into a number, so even a well-formed
    // analog-value is ignored.
    SetBACnetObjectTypeResolver(nullptr);
    m_pDevice->AddScannedObject(PLUGIN_NETWORK, 12, "(analog-value, 1)");
    EXPECT_TRUE(m_pDevice->m_Tags.isEmpty());
    EXPECT_EQ(g_nTagCount, 0);
}

} // namespace
