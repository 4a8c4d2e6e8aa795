/*
 * Checks a number field and its spin arrows, partly by direct calls and partly as a user would
 * work them, with key clicks, pastes and focus changes. The field holds its value as text in a
 * chosen radix, and the tests compare that text with the number and with the text that outside
 * readers get. Tables of cases drive the tests, with new widgets for each row so that no text or
 * setting carries over. Refused input shows up as a beep counted by RecordingUiServices.
 */
#include "num_edit_ctrl.h"
#include "shell_support.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

TEST(NumEdit, ShowsAndReadsValuesInItsRadix) {
    struct Case {
        int nRadix;
        int nValue;
        const char* pszShown;
        const char* pszOutside; // the text as read from outside
    };
    // In the signed and hex rows a negative value goes out as its 32-bit unsigned number: -10
    // becomes 4294967296 - 10 = 4294967286.
    const Case cases[] = {
        {CNumEditCtrl::RADIX_OCTAL, 8, "10", "8"},
        {CNumEditCtrl::RADIX_HEX, 255, "FF", "255"},
        {CNumEditCtrl::RADIX_UNSIGNED, 47808, "47808", "47808"},
        {CNumEditCtrl::RADIX_UNSIGNED, -1, "4294967295", "2147483647"}, // beyond the type: its end
        {CNumEditCtrl::RADIX_SIGNED, -10, "-10", "4294967286"},
        {CNumEditCtrl::RADIX_HEX, -1, "FFFFFFFF", "4294967295"},
        {7, 5, "", "0"}, // an unknown radix shows nothing
    };
    for (const Case& c : cases) {
        CNumEditCtrl edit;
        // The radix comes before the value, because SetValue needs it to form the text.
        edit.m_nRadix = c.nRadix;
        edit.SetValue(c.nValue);
        EXPECT_EQ(edit.text(), c.pszShown) << c.nRadix << " " << c.nValue;
        EXPECT_EQ(edit.WindowText(), c.pszOutside) << c.nRadix << " " << c.nValue;
    }

    // Text set from outside is decimal; an empty text reads as 0 and shows it.
    CNumEditCtrl edit;
    edit.m_nRadix = CNumEditCtrl::RADIX_HEX;
    edit.SetWindowText("4095");
    EXPECT_EQ(edit.text(), "FFF");
    edit.setText("");
    // Read the value first: the call also writes the 0 that the next line finds in the field.
    EXPECT_EQ(edit.GetValue(), 0);
    EXPECT_EQ(edit.text(), "0");
    // The raw-text flag reports the text as it stands, until the control sets its own.
    edit.setText("1A");
    edit.m_bRawText = 1;
    EXPECT_EQ(edit.WindowText(), "1A");
    // 3 looks the same in hex and decimal, so the text alone could not show that the flag was
    // cleared; hence the check of the flag itself.
    edit.SetValue(3);
    EXPECT_EQ(edit.m_bRawText, 0);
    EXPECT_EQ(edit.WindowText(), "3");
}

TEST(NumEdit, TypingAndPastingLetOnlyTheRadixThrough) {
    RecordingUiServices ui;
    struct Case {
        int nRadix;
        const char* pszTyped;
        const char* pszText; // what the field holds afterwards
        int nBeeps;
    };
    // Each refused key beeps once and the rest still go in: of "4-2a" the minus and the a are
    // dropped, which leaves "42" and two beeps. Hex digits keep the case they were typed in.
    const Case cases[] = {
        {CNumEditCtrl::RADIX_OCTAL, "178", "17", 1},
        {CNumEditCtrl::RADIX_UNSIGNED, "4-2a", "42", 2},
        {CNumEditCtrl::RADIX_HEX, "fFg0", "fF0", 1},
        {CNumEditCtrl::RADIX_SIGNED, "-12x", "-12", 1},
    };
    for (const Case& c : cases) {
        CNumEditCtrl edit;
        edit.m_nRadix = c.nRadix;
        // The recorder is shared by the rows, so its count starts again for each.
        ui.beeps = 0;
        QTest::keyClicks(&edit, c.pszTyped);
        EXPECT_EQ(edit.text(), c.pszText) << c.pszTyped;
        EXPECT_EQ(ui.beeps, c.nBeeps) << c.pszTyped;
    }

    // A paste is taken whole or not at all.
    struct Paste {
        const char* pszClipboard;
        const char* pszText;
        int nBeeps;
    };
    // "12a" is refused whole although 12 would be valid, and an empty clipboard beeps as well.
    const Paste pastes[] = {{"123", "9123", 0}, {"12a", "9", 1}, {"", "9", 1}};
    for (const Paste& p : pastes) {
        CNumEditCtrl edit;
        edit.setText("9");
        // Puts the cursor at the end with nothing selected, so that a paste adds to the 9 instead
        // of replacing it.
        edit.end(false);
        ui.beeps = 0;
        QApplication::clipboard()->setText(p.pszClipboard);
        QTest::keySequence(&edit, QKeySequence::Paste);
        EXPECT_EQ(edit.text(), p.pszText) << p.pszClipboard;
        EXPECT_EQ(ui.beeps, p.nBeeps) << p.pszClipboard;
    }
}

TEST(NumEdit, LeavingTheFieldAppliesTheLimits) {
    struct Case {
        int nRadix;
        double dMin, dMax;
        int bEvenOnly;
        const char* pszTyped;
        const char* pszAfter;
    };
    // Values outside the range move to the nearer end: hex 1FF is 511, above 255, so it becomes
    // FF. Even-only rounds down, 7 to 6, and an empty field becomes 0.
    const Case cases[] = {
        {CNumEditCtrl::RADIX_SIGNED, -10, 10, 0, "25", "10"},
        {CNumEditCtrl::RADIX_SIGNED, -10, 10, 0, "-25", "-10"},
        {CNumEditCtrl::RADIX_SIGNED, -10, 10, 0, "7", "7"},
        {CNumEditCtrl::RADIX_UNSIGNED, 10, 60000, 0, "9", "10"},
        {CNumEditCtrl::RADIX_UNSIGNED, 0, 100, 1, "7", "6"},
        {CNumEditCtrl::RADIX_UNSIGNED, 0, 254, 0, "", "0"},
        {CNumEditCtrl::RADIX_HEX, 0, 255, 0, "1FF", "FF"},
    };
    for (const Case& c : cases) {
        auto* pEdit = new CNumEditCtrl;
        pEdit->m_nRadix = c.nRadix;
        pEdit->SetRange(c.dMin, c.dMax);
        pEdit->m_bEvenOnly = c.bEvenOnly;
        pEdit->setText(c.pszTyped);
        pEdit->ApplyLimits();
        EXPECT_EQ(pEdit->text(), c.pszAfter) << c.pszTyped;
        EXPECT_EQ(pEdit->selectedText(), pEdit->text()) << "the whole text is selected";
        // The edit has no parent to delete it.
        delete pEdit;
    }

    // The focus moving on does it.
    QWidget window;
    auto* pEdit = new CNumEditCtrl(&window);
    auto* pOther = new QLineEdit(&window);
    pEdit->SetRange(0, 254);
    window.show();
    // Qt sends focus events only within the active window; without this the edit would not notice
    // that it lost the focus.
    QApplication::setActiveWindow(&window);
    pEdit->setFocus();
    pEdit->setText("300");
    pOther->setFocus();
    EXPECT_EQ(pEdit->text(), "254");
}

TEST(NumSpin, StepsTheBuddyAndWrapsAtTheEnds) {
    struct Case {
        double dMin, dMax;
        int nStep;
        bool bWrap;
        int nStart, nDelta, nAfter;
    };
    // A step past the end goes to the opposite end and drops the excess: 98 + 5 = 103 gives 0, not
    // 2 or 3.
    const Case cases[] = {
        {0, 100, 5, true, 100, 1, 0},  // up at the maximum wraps to the minimum
        {0, 100, 5, true, 0, -1, 100}, // down at the minimum wraps to the maximum
        {0, 100, 5, true, 50, 1, 55},    {0, 100, 5, true, 98, 1, 0},
        {0, 100, 5, false, 98, 1, 100}, // without wrapping it stops at the end
        {-10, 10, 1, true, -10, -1, 10},
    };
    for (const Case& c : cases) {
        CNumEditCtrl edit;
        edit.m_nRadix = CNumEditCtrl::RADIX_SIGNED;
        CNumSpinButton spin;
        spin.m_dMinimum = c.dMin;
        spin.m_dMaximum = c.dMax;
        spin.m_nStep = c.nStep;
        spin.m_bWrap = c.bWrap;
        spin.SetBuddy(&edit);
        // The number lives in the edit: Step starts from the buddy's value and writes the result
        // back there.
        edit.SetValue(c.nStart);
        spin.Step(c.nDelta);
        EXPECT_EQ(edit.GetValue(), c.nAfter) << c.nStart << " " << c.nDelta;
    }

    // The arrow keys in the buddy step; the arrows follow the buddy's enabled state.
    CNumEditCtrl edit;
    // Declared after the edit and so destroyed before it, which keeps the buddy alive as long as
    // the spin button.
    CNumSpinButton spin;
    EXPECT_TRUE(spin.m_bWrap) << "wrapping is on from the start";
    spin.m_dMaximum = 10;
    spin.SetBuddy(&edit);
    edit.SetValue(4);
    // The key goes to the edit, and the spin button's default step of 1 takes 4 to 5.
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), "5");
    QTest::keyClick(&edit, Qt::Key_Down);
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), "3");
    edit.setEnabled(false);
    EXPECT_FALSE(spin.isEnabled());
}
