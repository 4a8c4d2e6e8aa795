// The fixture of the tag dialog tests: a document with one driver of four register types (digital and
// analog, read-only and writable), a device with a group, a temporary profile and recorded messages.
#pragma once

#include "document_support.h"
#include "shell_support.h"

#include "node.h"
#include "tag.h"

#include "tessovane.h"

#include <QStringList>

// Gives tag dialog tests a ready tree of driver, channel, device and group, and a place where the
// dialogs' messages end up as records. SetUp builds the tree from the top down, because each step
// needs the node made before it. Tests then add tags through AddTag, run a dialog, and compare the
// outcome through MessageIds and ExpectRegistered.
class TagDialogTest : public ModelTest {
protected:
    enum : int { REG_INPUT_STATUS = 1, REG_COIL = 2, REG_INPUT = 3, REG_HOLDING = 4 };

    void SetUp() override {
        ModelTest::SetUp();
        driver = AddTestDriver(doc, QStringLiteral("Modbus"), PLUGIN_NETWORK, QStringLiteral("ModbusTest"));
        // The first number is 1 for digital and 0 for analog registers, the second 1 for writable
        // ones. The third is the id that AddTag stores in a tag.
        driver->m_Registers = {
            {QString(), 1, 0, REG_INPUT_STATUS, QStringLiteral("Input Status")},
            {QString(), 1, 1, REG_COIL, QStringLiteral("Coil Status")},
            {QString(), 0, 0, REG_INPUT, QStringLiteral("Input Register")},
            {QString(), 0, 1, REG_HOLDING, QStringLiteral("Holding Register")},
        };
        device = AddTestDevice(AddNetWorkChannel(driver, QStringLiteral("C"), QStringLiteral("127.0.0.1")),
                               QStringLiteral("D"));
        group = AddTestGroup(device, QStringLiteral("G"));
    }
    CTag* AddTag(CGroup* pOwner, const QString& strName, int nRegisterID, const QString& strAddress,
                 int nBacnetType = BACNET_AV, int nInstance = 0) {
        CTag* pTag = AddTestTag(pOwner, strName, strAddress, nBacnetType, nInstance);
        pTag->m_nRegisterID = nRegisterID;
        pTag->m_nDataType = 2;
        return pTag;
    }

    // Keeps the order of the messages, so one comparison checks both which came and when.
    QList<unsigned> MessageIds() const {
        QList<unsigned> ids;
        for (const auto& message : ui.messages)
            ids << message.nStringId;
        return ids;
    }

    // Every tag below the group holds the registry slot of its type and instance.
    static void ExpectRegistered(const CGroup& group) {
        for (const CTag* pTag : group.m_Tags) {
            // The registry files multi-state tags under their base type, so an alias code is
            // turned into it before the lookup; other types pass unchanged.
            int nType = pTag->m_nBacnetType;
            nType = nType == BACNET_MSI_ALIAS   ? BACNET_MSI
                    : nType == BACNET_MSO_ALIAS ? BACNET_MSO
                    : nType == BACNET_MSV_ALIAS ? BACNET_MSV
                                                : nType;
            EXPECT_EQ(IP_GetTagHandle(nType, pTag->m_nBacnetAddr), reinterpret_cast<TagHandle>(pTag))
                << pTag->m_strName.toStdString() << " at " << nType << "/" << pTag->m_nBacnetAddr;
        }
        // Goes down through all levels; each child is taken to be a group without a check.
        for (const CNode* pChild : group.m_Children)
            ExpectRegistered(*static_cast<const CGroup*>(pChild));
    }

    CDoc doc;
    CDriver* driver = nullptr;
    CDevice* device = nullptr;
    CGroup* group = nullptr;
    RecordingUiServices ui;
};
