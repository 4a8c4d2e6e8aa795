// "Tag Properties": the checks of OK in their order, what OK writes into the tag and the registry, and
// the defaults that the next new tag takes from the profile.
#include "tag_dialogs_support.h"

#include "dlg_tag.h"
#include "num_edit_ctrl.h"

#include "profile.h"
#include "string_table.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Fills the tag dialog as a user would, calls OnOK() and checks the message, the tag, the registry
// and the profile. OnOK() either shows a message and leaves the dialog unaccepted, or writes the
// entries into the tag, registers it under its type and instance and stores defaults for the next
// new tag. A dialog opened on a group makes a new tag or fills one passed in; one opened on a tag
// edits it. Profile values carry over between the dialogs of one test, so their order matters.
void Choose(QComboBox* pCombo, const QString& strText) {
    const int nIndex = pCombo->findText(strText);
    ASSERT_GE(nIndex, 0) << strText.toStdString();
    pCombo->setCurrentIndex(nIndex);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so it
    // is sent by hand to let the dialog react as to a real choice.
    emit pCombo->activated(nIndex);
}

// Leaves object type and instance as the dialog proposes them; a case that needs others sets them
// after this call.
void Fill(CDlgTag& dialog, const QString& strName, const QString& strRegister, const QString& strAddress) {
    dialog.m_pName->setText(strName);
    Choose(dialog.m_cbRegister, strRegister);
    dialog.m_pAddress->setText(strAddress);
}

} // namespace

TEST_F(TagDialogTest, OkChecksTheEntriesInOrder) {
    AddTag(group, QStringLiteral("Pump"), REG_HOLDING, QStringLiteral("ab1"));
    struct Case {
        const char* pszWhat;
        std::function<void(CDlgTag&)> fill;
        unsigned nRefusal; // 0: accepted
    };
    // Instances run from 0 to 1023: 1023 passes, 1024 and -1 do not. Addresses clash only on the
    // same register and without regard to case, so AB1 runs into ab1. A single bit of ab1 does not
    // clash with ab1 as a whole.
    const Case cases[] = {
        {"empty name", [](CDlgTag& d) { Fill(d, QString(), "Holding Register", "1"); }, IDS_INPUT_TAG_NAME},
        {"dotted name", [](CDlgTag& d) { Fill(d, "A.B", "Holding Register", "1"); }, IDS_NAME_WITH_DOTS},
        {"no register type",
         [](CDlgTag& d) {
             d.m_pName->setText("T");
             d.m_cbRegister->setCurrentIndex(-1);
         },
         IDS_SELECT_REGISTER_TYPE},
        {"multi-state without texts",
         [](CDlgTag& d) {
             Fill(d, "T", "Holding Register", "1");
             Choose(d.m_cbObjectType, "MSI");
         },
         IDS_SETUP_MULTISTATE_TEXT},
        {"duplicate name", [](CDlgTag& d) { Fill(d, "Pump", "Holding Register", "2"); }, IDS_NAME_EXISTS},
        {"address clash without case", [](CDlgTag& d) { Fill(d, "T", "Holding Register", "AB1"); },
         IDS_ADDRESS_EXISTS},
        {"instance out of range",
         [](CDlgTag& d) {
             Fill(d, "T", "Holding Register", "1");
             d.m_pInstance->setText("1024");
         },
         IDS_ENTER_INTEGER_RANGE},
        {"instance below the range, set from outside",
         [](CDlgTag& d) {
             Fill(d, "T", "Holding Register", "1");
             // setText() goes past the field's filter for typed keys, so OK has to check the range
             // itself.
             d.m_pInstance->setText("-1");
         },
         IDS_ENTER_INTEGER_RANGE},
        {"highest instance",
         [](CDlgTag& d) {
             Fill(d, "T", "Holding Register", "1");
             d.m_pInstance->setText("1023");
         },
         0},
        {"same address on another register", [](CDlgTag& d) { Fill(d, "T", "Input Register", "ab1"); }, 0},
        {"same address as a bit",
         [](CDlgTag& d) {
             Fill(d, "T", "Holding Register", "ab1");
             Choose(d.m_cbDataType, "Word  (2Byte, 0~65535)");
             // setChecked() emits no clicked(), so the flag and its handler follow by hand before
             // a bit is chosen.
             d.m_pMaskValue->setChecked(true);
             d.m_bEnableSubAddr = true;
             d.OnMaskValue();
             d.m_cbBit->setCurrentIndex(9);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ui.messages.clear();
        // Declared before the dialog and so destroyed after it, since the dialog holds a pointer
        // to it. The accepted cases all name their tag T, so nothing of it may be left in the
        // group for the next case.
        CTag tag;
        tag.m_pOwner = group;
        CDlgTag dialog(group, nullptr, &tag);
        c.fill(dialog);
        dialog.OnOK();
        if (c.nRefusal) {
            EXPECT_EQ(MessageIds(), QList<unsigned>{c.nRefusal});
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_FALSE(tag.IsRegistered());
        } else {
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.m_pTag, &tag);
            EXPECT_EQ(tag.m_strName, QStringLiteral("T"));
            EXPECT_TRUE(tag.IsRegistered());
        }
        ExpectRegistered(*device);
    }
}

TEST_F(TagDialogTest, OkCorrectsWhatDoesNotFitAndLogsIt) {
    CTag* pTag = AddTag(group, QStringLiteral("Flag"), REG_COIL, QStringLiteral("7"), BACNET_BV, 3);
    pTag->m_nDataType = 1;
    TakeLog();
    {
        // A Boolean tag opens with scaling available; OK turns it off again and says so.
        CDlgTag dialog(pTag, nullptr);
        EXPECT_TRUE(dialog.m_pEnable->isEnabled());
        dialog.m_pEnable->click();
        EXPECT_TRUE(dialog.m_pSetting->isEnabled());
        dialog.OnOK();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(pTag->m_bEnableScaling, 0);
    const QStringList log = TakeLogTexts();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.front(), QStringLiteral("'Modbus.C.D.G.Flag' Scale Error!"));

    // Switching a 32-bit tag with bit 20 to a 16-bit type brings the bit back to 0.
    pTag->m_nDataType = 4;
    pTag->m_bEnableSubAddr = 1;
    pTag->m_nSubAddress = 20;
    CDlgTag dialog(pTag, nullptr);
    EXPECT_EQ(dialog.m_cbBit->count(), 32);
    EXPECT_EQ(dialog.m_cbBit->currentText(), QStringLiteral("20"));
    Choose(dialog.m_cbDataType, QStringLiteral("Short (2Byte,-32768~32767)"));
    // Bit 20 is past the 16 bits of a Short, so the list shrinks to 0 to 15 and the choice falls
    // back to 0.
    EXPECT_EQ(dialog.m_cbBit->count(), 16);
    EXPECT_EQ(dialog.m_cbBit->currentText(), QStringLiteral("0"));
    Choose(dialog.m_cbDataType, QStringLiteral("Float (4Byte)"));
    // A Float offers no single bits, so the box goes away and OK clears both the switch and the
    // bit number.
    EXPECT_TRUE(dialog.m_pMaskValue->isHidden());
    dialog.OnOK();
    EXPECT_EQ(pTag->m_nDataType, 6);
    EXPECT_EQ(pTag->m_bEnableSubAddr, 0);
    EXPECT_EQ(pTag->m_nSubAddress, 0);
    ExpectRegistered(*device);
}

TEST_F(TagDialogTest, MultiStateTypesAreStoredAsTheirShortCodesAndShowTheStateTextButton) {
    CTag* pTag = AddTag(group, QStringLiteral("Mode"), REG_HOLDING, QStringLiteral("5"), BACNET_AV, 4);
    CDlgTag dialog(pTag, nullptr);
    EXPECT_FALSE(dialog.m_cbUnits->isHidden());
    EXPECT_TRUE(dialog.m_pStateText->isHidden());
    Choose(dialog.m_cbObjectType, QStringLiteral("MSI"));
    EXPECT_TRUE(dialog.m_cbUnits->isHidden());
    EXPECT_FALSE(dialog.m_pStateText->isHidden());
    dialog.m_StateTexts = {QStringLiteral("1"), QStringLiteral("Low"), QStringLiteral("2"),
                           QStringLiteral("High")};
    dialog.OnOK();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(pTag->m_nBacnetType, BACNET_MSI_ALIAS);
    EXPECT_EQ(pTag->m_StateTexts.size(), 4);
    // Its old slot is free again, the new one is the tag's.
    EXPECT_EQ(IP_GetTagHandle(BACNET_AV, 4), TagHandle(0));
    ExpectRegistered(*device);
    // State counts single texts, not pairs, and the entries are numbered from 0, so the last of
    // the four, High, is State3.
    EXPECT_EQ(GetProfileInt(QStringLiteral("ModbusTest"), QStringLiteral("State"), 0), 4);
    EXPECT_EQ(GetProfileString(QStringLiteral("ModbusTest"), QStringLiteral("State3"), QString()),
              QStringLiteral("High"));
}

TEST_F(TagDialogTest, InstanceFieldTakesDigitsOnlyAndLimitsTheValueWhenLeft) {
    CDlgTag dialog(group, nullptr);
    Fill(dialog, QStringLiteral("T"), QStringLiteral("Holding Register"), QStringLiteral("5"));
    dialog.show();
    // The field needs real focus changes, which take an active window; leaving the field is what
    // triggers the limit.
    QApplication::setActiveWindow(&dialog);
    dialog.m_pInstance->setFocus();
    dialog.m_pInstance->selectAll();
    QTest::keyClicks(dialog.m_pInstance, QStringLiteral("5x0-0.0"));
    // The x, the minus and the point are dropped, which leaves 5, 0, 0, 0. 5000 may stand while
    // the field has the focus and is cut to 1023 on leaving.
    EXPECT_EQ(dialog.m_pInstance->text(), QStringLiteral("5000"));
    dialog.m_pName->setFocus();
    EXPECT_EQ(dialog.m_pInstance->text(), QStringLiteral("1023"));
    dialog.OnOK();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // The dialog made this tag itself, so after acceptance the test owns it and has to free it.
    std::unique_ptr<CTag> pTag(dialog.m_pTag);
    EXPECT_EQ(pTag->m_nBacnetAddr, 1023);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(TagDialogTest, AnEditedInstanceHeldByAnotherTagMovesToTheNextFreeOne) {
    CTag* pHeld = AddTag(group, QStringLiteral("A"), REG_HOLDING, QStringLiteral("1"), BACNET_AV, 7);
    CTag* pTag = AddTag(group, QStringLiteral("B"), REG_HOLDING, QStringLiteral("2"), BACNET_AV, 3);
    TakeLog();
    CDlgTag dialog(pTag, nullptr);
    // A holds 7, so B goes on to 8, and the tag that was there first stays.
    dialog.m_pInstance->setText(QStringLiteral("7"));
    dialog.OnOK();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(pHeld->m_nBacnetAddr, 7);
    EXPECT_EQ(pTag->m_nBacnetAddr, 8);
    EXPECT_EQ(IP_GetTagHandle(BACNET_AV, 3), TagHandle(0));
    EXPECT_EQ(TakeLogTexts().size(), 1);
    ExpectRegistered(*device);
}

TEST_F(TagDialogTest, NewTagDefaultsFollowTheRegisterTypeAndTheLastAcceptedTag) {
    AddTag(group, QStringLiteral("Busy"), REG_INPUT, QStringLiteral("100"), BACNET_AI, 12);
    {
        // No stored register type: the last definition decides (analog, writable: AV).
        CDlgTag dialog(group, nullptr);
        EXPECT_EQ(dialog.m_cbRegister->currentIndex(), -1);
        EXPECT_EQ(dialog.m_pName->text(), QStringLiteral("Tag_1"));
        Fill(dialog, QStringLiteral("Level"), QStringLiteral("Input Register"), QStringLiteral("101"));
        Choose(dialog.m_cbObjectType, QStringLiteral("AI"));
        dialog.m_pInstance->setText(QStringLiteral("12"));
        dialog.m_pEnable->click();
        dialog.OnOK();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        std::unique_ptr<CTag> pTag(dialog.m_pTag);
        EXPECT_EQ(pTag->m_nBacnetAddr, 13); // 12 is held
        EXPECT_EQ(pTag->m_nRegisterID, REG_INPUT);
        EXPECT_EQ(pTag->m_bWritable, 0);
        EXPECT_EQ(pTag->m_bEnableScaling, 1);
    }
    // A read-only analog register proposes the instance typed last, and the name and register again.
    CDlgTag dialog(group, nullptr);
    EXPECT_EQ(dialog.m_cbRegister->currentText(), QStringLiteral("Input Register"));
    EXPECT_EQ(dialog.m_pName->text(), QStringLiteral("Level"));
    // The profile keeps the 12 as typed, not the 13 that the tag received.
    EXPECT_EQ(dialog.m_pInstance->text(), QStringLiteral("12"));
    EXPECT_EQ(dialog.m_cbObjectType->currentText(), QStringLiteral("AI"));
    // Scaling is not a default; the ranges come from "Setting..." only.
    EXPECT_FALSE(dialog.m_pEnable->isChecked());

    // A stored register id that the driver does not define leaves the register type unchosen.
    WriteProfileInt(QStringLiteral("ModbusTest"), QStringLiteral("RegisterID"), 99);
    CDlgTag unknown(group, nullptr);
    EXPECT_EQ(unknown.m_cbRegister->currentIndex(), -1);
    // Without a known register type the proposal is AV, as with an empty profile, not the AI of
    // the last tag.
    EXPECT_EQ(unknown.m_cbObjectType->currentText(), QStringLiteral("AV"));
}

TEST_F(TagDialogTest, ScalingSettingsReachTheProfileOnlyWhenTheTagIsAccepted) {
    CTag* pTag = AddTag(group, QStringLiteral("Flow"), REG_HOLDING, QStringLiteral("9"), BACNET_AV, 1);
    // The cancelled pass has to come first: once a tag is accepted, 250 is in the profile and an
    // unwanted write on cancel would no longer show.
    for (bool bAccept : {false, true}) {
        CDlgTag dialog(pTag, nullptr);
        // Relies on each pass opening with scaling off. If the cancelled click reached the tag,
        // the second click would turn scaling off again and the last check would fail.
        dialog.m_pEnable->click();
        // The sheet is modal; answer it with new values as soon as it shows.
        QTimer::singleShot(0, [&dialog] {
            auto* pMax = dialog.m_pSheet->findChild<QLineEdit*>(QStringLiteral("1068"));
            pMax->setText(QStringLiteral("250"));
            dialog.m_pSheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        // Blocks until the sheet is closed, which is why the answer is queued before this call.
        dialog.OnSetting();
        // The dialog has the new range at this point already; OK is what carries it on to the tag
        // and the profile.
        EXPECT_EQ(dialog.m_dMaxEngRange, 250.0);
        EXPECT_TRUE(dialog.m_pScaling->text().contains(QStringLiteral("250")));
        if (bAccept)
            dialog.OnOK();
        else
            dialog.reject();
        EXPECT_EQ(GetProfileString(QStringLiteral("ModbusTest"), QStringLiteral("maxEngRange"), QString()),
                  bAccept ? QStringLiteral("250") : QString());
    }
    EXPECT_EQ(pTag->m_Scaling.m_dMaxEngRange, 250.0);
    EXPECT_EQ(pTag->m_bEnableScaling, 1);
}
