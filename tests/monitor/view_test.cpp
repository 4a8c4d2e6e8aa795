// The live half of the tag list: the Set Value dialog.
#include "../shell/shell_support.h"

#include "write_value_dlg.h"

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
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.isVisible());

    // Any text goes: the runtime decides what it takes.
    pEdit->setText(QStringLiteral("warm"));
    pSet->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strValue, "warm");
    EXPECT_EQ(ui.messages.size(), 1u);
}
