// The binding of a client library: loading by path, entry points by prefixed name, missing entries
// answered safely, and the logging of the BACnet/IP wrappers.
#include "client_sdk.h"
#include "model_support.h"

#include <QFileInfo>

namespace {

class ClientSdkTest : public ModelTest {};

TEST_F(ClientSdkTest, MissingLibraryLeavesAnEmptyTable) {
    CClientSdk sdk("IP_", true);
    EXPECT_EQ(sdk.Unload(), 0); // nothing loaded: nothing changes
    const QString strPath = m_Dir.filePath("Plugin/Quillbrook.so");
    EXPECT_EQ(sdk.Load(strPath), 0);
    EXPECT_FALSE(sdk.IsLoaded());
    EXPECT_EQ(sdk.InitSDK("127.0.0.1", 100), 0);
    EXPECT_EQ(sdk.WhoIs(1, 1), 0);
    EXPECT_EQ(sdk.BACnetPropertyName(77), QString());
    int nType = 5;
    EXPECT_EQ(sdk.BACnetObjectTypeIndex("analog-input", &nType), 0);
    EXPECT_EQ(nType, -1);
    EXPECT_EQ(sdk.UninitSDK(), 0);
    const std::vector<CEventLogLine> log = TakeLog();
    ASSERT_EQ(log.size(), 5u); // the path, then each missing entry; a missing UninitSDK is silent
    EXPECT_EQ(log[0].strText, strPath);
    EXPECT_EQ(log[0].nLevel, LOG_ERROR);
    EXPECT_EQ(log[1].strText, QStringLiteral("IP_InitSDK"));
    EXPECT_EQ(log[2].strText, QStringLiteral("IP_WhoIs"));
    EXPECT_EQ(log[3].strText, QStringLiteral("IP_BACnetPropertyName"));
    EXPECT_EQ(log[4].strText, QStringLiteral("IP_BACnetObjectTypeIndex"));
    for (const CEventLogLine& line : log)
        EXPECT_EQ(line.nLevel, LOG_ERROR);
}

TEST_F(ClientSdkTest, EntryPointsAreFoundByPrefixedName) {
    CClientSdk sdk("MSTP_", false);
    const QString strPath = ProgramDir() + QStringLiteral("/Plugin/Marrowind.so");
    ASSERT_EQ(sdk.Load(strPath), 1);
    for (const void* pfn :
         {static_cast<const void*>(sdk.m_pfnInitSDK), reinterpret_cast<const void*>(sdk.m_pfnUninitSDK),
          reinterpret_cast<const void*>(sdk.m_pfnEnableMessageNotify),
          reinterpret_cast<const void*>(sdk.m_pfnWhoIs),
          reinterpret_cast<const void*>(sdk.m_pfnEnableWhoIsNotify),
          reinterpret_cast<const void*>(sdk.m_pfnReadSingleProperty),
          reinterpret_cast<const void*>(sdk.m_pfnReadMultipleProperties),
          reinterpret_cast<const void*>(sdk.m_pfnEnableReadPropertyNotify),
          reinterpret_cast<const void*>(sdk.m_pfnEnableReadPropertyNotifyEx),
          reinterpret_cast<const void*>(sdk.m_pfnWriteProperty),
          reinterpret_cast<const void*>(sdk.m_pfnDeviceStatusName),
          reinterpret_cast<const void*>(sdk.m_pfnBACnetErrorCodeName),
          reinterpret_cast<const void*>(sdk.m_pfnBACnetPropertyIndex),
          reinterpret_cast<const void*>(sdk.m_pfnBACnetPropertyName),
          reinterpret_cast<const void*>(sdk.m_pfnBACnetObjectTypeIndex),
          reinterpret_cast<const void*>(sdk.m_pfnBACnetObjectTypeName)})
        EXPECT_NE(pfn, nullptr);
    EXPECT_EQ(sdk.BACnetPropertyName(76), QStringLiteral("object-list"));
    int nType = -1;
    EXPECT_EQ(sdk.BACnetObjectTypeIndex("multi-state-value", &nType), 1);
    EXPECT_EQ(nType, 19);
    EXPECT_EQ(sdk.BACnetObjectTypeIndex("no-such-type", &nType), 0);
    EXPECT_EQ(nType, -1);
    // The MS/TP wrappers log nothing; the load logs the path as information.
    const std::vector<CEventLogLine> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].strText, strPath);
    EXPECT_EQ(log[0].nLevel, LOG_INFORMATION);

    // The other library's prefix finds nothing in it: the load succeeds, InitSDK is reported missing.
    CClientSdk other("IP_", true);
    ASSERT_EQ(other.Load(strPath), 1);
    EXPECT_EQ(other.m_pfnWhoIs, nullptr);
    EXPECT_EQ(TakeLog().at(0).nLevel, LOG_ERROR);
    EXPECT_EQ(other.Unload(), 1);
    EXPECT_FALSE(other.IsLoaded());
    EXPECT_EQ(other.Unload(), 0);
}

TEST_F(ClientSdkTest, PartialLibraryAnswersSafely) {
    CClientSdk sdk("IP_", true);
    ASSERT_EQ(sdk.Load(QStringLiteral(PARTIAL_SDK_PATH)), 1);
    EXPECT_EQ(sdk.InitSDK(nullptr, 100), 1);
    EXPECT_EQ(sdk.ReadMultipleProperties(1, "0 1 77"), 0);
    EXPECT_EQ(sdk.BACnetPropertyName(77), QStringLiteral("object-name"));
    EXPECT_EQ(sdk.BACnetPropertyName(1), QString()); // a text without an end within the limit is refused
    const QStringList log = TakeLogTexts();
    EXPECT_EQ(log, (QStringList{QStringLiteral(PARTIAL_SDK_PATH), "IP_InitSDK", "IP_ReadMultipleProperties",
                                "IP_BACnetPropertyName", "IP_BACnetPropertyName"}));
}

} // namespace
