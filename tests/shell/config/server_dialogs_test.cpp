/*
 * Tests the BACnet/IP, BACnet MS/TP and web server dialogs, the commands that open them, the About
 * box and the cursor during a dialog. A command opens its dialog, the test's dialogHandler plays
 * the user, and on OK the command copies the values into the settings and marks the project
 * modified. After a cancel or a refused value both stay as they were. Without a handler a dialog
 * counts as cancelled. Controls are found by their object names, which are numbers written as
 * text.
 */
#include "about_dlg.h"
#include "config_support.h"
#include "dialog_helpers.h"
#include "dlg_bacnet_ip_server.h"
#include "dlg_bacnet_mstp.h"
#include "dlg_xml_da.h"
#include "main_frame.h"
#include "num_edit_ctrl.h"
#include "server_commands.h"
#include "static_link.h"
#include "studio_app.h"
#include "studio_document.h"

#include "string_table.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ServerDialogTest = ConfigTest;

// Opens the dialog with the values of s, in the order the constructor expects. Since s is const,
// what the user enters ends up in the dialog's own members, and the tests must look for it there.
std::unique_ptr<CDlgBacnetMSTP> OpenMstp(const CDoc& doc, const CServerSettings& s) {
    return std::make_unique<CDlgBacnetMSTP>(doc, s.m_strModelName, unsigned(s.m_nDeviceID), s.m_byMacAddress,
                                            s.m_nComPort, s.m_nBaudRate, s.m_nDataBits, s.m_nStopBits,
                                            s.m_nParitybits, s.m_nTimeouts, s.m_bEnablePort);
}

} // namespace

TEST_F(ServerDialogTest, MstpFieldsFollowTheEnableBox) {
    auto pDialog = OpenMstp(doc, settings);
    QDialog& d = *pDialog;
    const char* editable[] = {"1006", "1056", "1055", "1000", "1001", "1012"};
    // These stay disabled even while the box is checked; the data bits and stop bits are among
    // them.
    const char* fixed[] = {"1004", "1005", "1002"};
    // Ends with off after on, so that disabling the fields again is tested too.
    for (bool bOn : {false, true, false}) {
        Child<QCheckBox>(d, "9002")->setChecked(bOn);
        for (const char* pszId : editable)
            EXPECT_EQ(Child<QWidget>(d, pszId)->isEnabled(), bOn) << pszId;
        for (const char* pszId : fixed)
            EXPECT_FALSE(Child<QWidget>(d, pszId)->isEnabled()) << pszId;
    }
    // The defaults: COM1, 38400 baud, 8 data bits, 1 stop bit, no parity, 50 ms, MAC 107.
    EXPECT_EQ(Child<QComboBox>(d, "1000")->currentText(), "COM1");
    EXPECT_EQ(Child<QComboBox>(d, "1001")->currentText(), "38400");
    EXPECT_EQ(Child<QComboBox>(d, "1004")->currentText(), "8");
    EXPECT_EQ(Child<QComboBox>(d, "1005")->currentText(), "1");
    EXPECT_EQ(Child<CNumEditCtrl>(d, "1012")->text(), "50");
    EXPECT_EQ(Child<CNumEditCtrl>(d, "1055")->text(), "107");
}

TEST_F(ServerDialogTest, MstpChecksRangesAndThePortOnlyWhenEnabled) {
    struct Case {
        bool bEnabled;
        const char* pszField; // null: none changed
        const char* pszValue;
        const char* pszPort;
        const char* pszMessage; // null: accepted
    };
    // The rows sit on both sides of a limit: MAC 254 passes and 255 does not, device 4194302
    // passes and 4194303 does not. COM2 belongs to a channel of the fixture's project, and that
    // conflict counts only while the slave is enabled.
    const Case cases[] = {
        {true, "1055", "255", "COM5", "Please enter an integer between 0 and 254."},
        {true, "1055", "254", "COM5", nullptr},
        {true, "1056", "4194303", "COM5", "Please enter an integer between 0 and 4194302."},
        {true, "1056", "4194302", "COM5", nullptr},
        {true, "1012", "60001", "COM5", "Please enter an integer between 0 and 60000."},
        {true, nullptr, nullptr, "COM2", "COM2 already occupied by 'Modbus.Channel_2'"},
        {false, nullptr, nullptr, "COM2", nullptr},
        {false, "1055", "255", "COM5", nullptr}, // a disabled slave keeps what it had
    };
    for (const Case& c : cases) {
        // New settings for each row, so that the fields a row does not name hold their defaults.
        CServerSettings s;
        auto pDialog = OpenMstp(doc, s);
        Child<QCheckBox>(*pDialog, "9002")->setChecked(c.bEnabled);
        if (c.pszField)
            Child<CNumEditCtrl>(*pDialog, c.pszField)->setText(c.pszValue);
        Choose(*pDialog, "1000", c.pszPort);
        const bool bAccepted = ClickOK(*pDialog);
        const std::string strWhat = std::string(c.pszField ? c.pszField : "-") + " " +
                                    (c.pszValue ? c.pszValue : "") + " " + c.pszPort +
                                    (c.bEnabled ? " on" : " off");
        EXPECT_EQ(bAccepted, c.pszMessage == nullptr) << strWhat;
        if (c.pszMessage) {
            // Stops the test here if there is no message, because the next line reads the first
            // one.
            ASSERT_EQ(ui.messages.size(), 1u) << strWhat;
            EXPECT_EQ(ui.messages[0].strText, c.pszMessage);
        } else {
            EXPECT_TRUE(ui.messages.empty()) << strWhat;
        }
        // The recorder belongs to the fixture and would carry this row's message into the next.
        ui.messages.clear();
        if (!c.bEnabled && c.pszField) {
            // OK was accepted with 255 in the field, yet the dialog still holds the default 107:
            // with the slave off the entered text is not taken over.
            EXPECT_EQ(pDialog->m_byMacAddress, 107);
        }
    }
}

TEST_F(ServerDialogTest, SettingCommandsCopyBackOnOkOnly) {
    // This is an index into the list of web ports, not a port number: 2 is shown as 8080 below,
    // and choosing 81 gives 1.
    settings.m_nWhichPort = 2;
    // Cancel changes nothing and leaves the project unmodified.
    EXPECT_FALSE(OnBacnetIpSetting(nullptr, doc));
    EXPECT_FALSE(OnBacnetMstpSetting(nullptr, doc));
    EXPECT_FALSE(OnWebServer(nullptr, doc));
    EXPECT_FALSE(doc.IsModified());
    // The dialogs did open, so the false results above come from the cancel and not from a command
    // that did nothing.
    EXPECT_EQ(ui.shownDialogs, (std::vector<QString>{"DlgBacnetIPServer", "DlgBacnetMSTP", "DlgXMLDa"}));

    // One handler serves the three commands and tells the dialogs apart by object name.
    ui.dialogHandler = [](QDialog& d) {
        if (d.objectName() == "DlgBacnetIPServer") {
            SetText(d, "1006", "Plant Server");
            Child<CNumEditCtrl>(d, "1000")->setText("47809");
            Child<CNumEditCtrl>(d, "1056")->setText("4194302");
        } else if (d.objectName() == "DlgBacnetMSTP") {
            Child<QCheckBox>(d, "9002")->setChecked(true);
            Child<CNumEditCtrl>(d, "1055")->setText("12");
            Choose(d, "1000", "COM4");
            Choose(d, "1001", "76800");
            Child<CNumEditCtrl>(d, "1012")->setText("80");
        } else if (d.objectName() == "DlgXMLDa") {
            EXPECT_EQ(Child<QComboBox>(d, "1078")->currentText(), "8080");
            Choose(d, "1078", "81");
        }
        return ClickOK(d) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    EXPECT_TRUE(OnBacnetIpSetting(nullptr, doc));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(settings.m_strModelName, "Plant Server");
    EXPECT_EQ(settings.m_nPort, 47809);
    EXPECT_EQ(settings.m_nDeviceID, 4194302);
    // Cleared before the next command, so that the mark checked afterwards is that command's own.
    doc.SetModified(false);
    EXPECT_TRUE(OnBacnetMstpSetting(nullptr, doc));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(settings.m_bEnablePort, 1);
    EXPECT_EQ(settings.m_byMacAddress, 12);
    // The port and the baud rate are stored as list positions counted from 0: COM4 is 3 and 76800
    // is 5.
    EXPECT_EQ(settings.m_nComPort, 3);
    EXPECT_EQ(settings.m_nBaudRate, 5);
    EXPECT_EQ(settings.m_nTimeouts, 80);
    EXPECT_EQ(settings.m_strModelName, "Plant Server") << "the name is shared with the BACnet/IP side";
    // The device number entered in the BACnet/IP dialog survives the MS/TP dialog, which left that
    // field alone.
    EXPECT_EQ(settings.m_nDeviceID, 4194302);
    doc.SetModified(false);
    EXPECT_TRUE(OnWebServer(nullptr, doc));
    EXPECT_EQ(settings.m_nWhichPort, 1);
    EXPECT_TRUE(doc.IsModified());

    // A refused number keeps the dialog open: the command changes nothing.
    doc.SetModified(false);
    ui.dialogHandler = [](QDialog& d) {
        // Port 0 is refused, so ClickOK returns false and the handler reports a cancel; the 47809
        // from the earlier OK must remain.
        Child<CNumEditCtrl>(d, "1000")->setText("0");
        return ClickOK(d) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    EXPECT_FALSE(OnBacnetIpSetting(nullptr, doc));
    EXPECT_EQ(settings.m_nPort, 47809);
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(ServerDialogTest, NewProjectKeepsTheServerSettingsWithTheSlaveOff) {
    CServerSettings before;
    before.m_nWhichPort = 0;
    before.m_strModelName = "Old";
    before.m_nComPort = 2;
    before.m_nBaudRate = 6;
    before.m_nDataBits = 0;
    before.m_nStopBits = 2;
    before.m_nParitybits = 1;
    before.m_nTimeouts = 80;
    before.m_bEnablePort = 1;
    before.m_nPort = 47809;
    before.m_nDeviceID = 77;
    before.m_byMacAddress = 5;
    // The document works on the fixture's settings object, so the values are put there before the
    // new project is made.
    settings = before;
    ASSERT_TRUE(doc.OnNewDocument());
    CServerSettings expected = before;
    // The enable flag is the one field that a new project resets; the rest must come through
    // unchanged.
    expected.m_bEnablePort = 0;
    EXPECT_TRUE(settings == expected) << "port " << settings.m_nPort << ", name "
                                      << settings.m_strModelName.toStdString() << ", slave "
                                      << settings.m_bEnablePort;
}

TEST(FrameCommands, ServerSettingsAndAboutAct) {
    TemporaryProfile profile;
    RecordingUiServices ui;
    CStudioApp app;
    CStudioDocument document;
    CMainFrame frame(app, document);
    // A global flag that decides whether the web server command is available. It is 1 for the four
    // commands and 0 for the refusal below.
    g_bLocalMode = 1;
    document.Doc().SetModified(false);
    ui.dialogHandler = [](QDialog& d) {
        // Accepts without touching a field, so even unchanged values mark the project as modified.
        d.accept();
        return int(QDialog::Accepted);
    };
    for (unsigned nID : {ID_BACNET_IP_SETTING, ID_BACNET_MSTP_SETTING, ID_WEB_SERVER, ID_APP_ABOUT})
        EXPECT_TRUE(frame.ExecuteCommand(nID)) << nID;
    EXPECT_EQ(ui.shownDialogs,
              (std::vector<QString>{"DlgBacnetIPServer", "DlgBacnetMSTP", "DlgXMLDa", "AboutDlg"}));
    EXPECT_TRUE(document.Doc().IsModified());
    g_bLocalMode = 0;
    EXPECT_FALSE(frame.ExecuteCommand(ID_WEB_SERVER)) << "the web server belongs to Local PC mode";
    // Leaves no unsaved change behind when the frame and the document are destroyed.
    document.Doc().SetModified(false);
}

namespace {

// Records each address the program tries to open and answers with bAccept, so a test can switch
// between a browser that fails to open and one that works. The address is recorded in both cases.
class RefusingUiServices : public RecordingUiServices {
public:
    bool OpenUrl(const QUrl& url) override {
        urls.push_back(url);
        return bAccept;
    }
    bool bAccept = false;
};

} // namespace

TEST(About, ShowsTheProductAndOpensTheLink) {
    RefusingUiServices ui;
    CAboutDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "About Ombrelux");
    EXPECT_TRUE(dialog.m_pBuild->text().startsWith("Build: "));
    EXPECT_TRUE(dialog.m_pBuild->text().endsWith(QString::fromLatin1(__DATE__) + "(Unicode)"));
    CStaticLink& link = *dialog.m_pLink;
    EXPECT_EQ(link.m_strAddress, LoadString(IDS_WEB_ADDRESS));
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    const QColor blue(0, 0, 0xFF), purple(0x80, 0, 0x80);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), blue);

    // Refused: a beep, still blue.
    QTest::mouseClick(&link, Qt::LeftButton);
    // The count is checked again after the second click, where it must still be 1: a link that
    // opens does not beep.
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_FALSE(link.IsVisited());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), blue);
    // Accepted: purple.
    ui.bAccept = true;
    QTest::mouseClick(&link, Qt::LeftButton);
    // Two entries, because the refused click was recorded too.
    ASSERT_EQ(ui.urls.size(), 2u);
    EXPECT_EQ(ui.urls.back(), QUrl(LoadString(IDS_WEB_ADDRESS)));
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), purple);
    EXPECT_EQ(ui.beeps, 1);

    // A label without an address opens its own text and keeps it as the address.
    CStaticLink bare;
    bare.setText("https://www.example.com/");
    // bAccept is still true from the click above, so the call succeeds.
    EXPECT_TRUE(bare.Open());
    EXPECT_EQ(bare.m_strAddress, "https://www.example.com/");
}

// Qt keeps override cursors on a stack. RunDialog must take the whole stack away while the dialog
// is up and put it back afterwards in the same order, so the test starts with two different
// cursors: busy below, wait on top.
TEST(RunDialog, TheUserSeesTheNormalCursorWhileADialogIsUp) {
    RecordingUiServices ui;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A marker that is neither null nor a real cursor and is never dereferenced. If the handler
    // did not run, it would remain and the null check below would fail.
    const QCursor* pSeen = reinterpret_cast<const QCursor*>(1);
    ui.dialogHandler = [&pSeen](QDialog& d) {
        pSeen = QApplication::overrideCursor();
        d.accept();
        return int(QDialog::Accepted);
    };
    CDlgXMLDa dialog(0);
    EXPECT_TRUE(RunDialog(dialog));
    EXPECT_EQ(pSeen, nullptr);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Takes off the top cursor to see whether the one below came back as well.
    QApplication::restoreOverrideCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QApplication::restoreOverrideCursor();
    // Two restores empty the stack, so RunDialog added no cursor of its own, and later tests start
    // without one.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
