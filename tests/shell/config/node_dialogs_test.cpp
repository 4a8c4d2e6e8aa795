/*
 * Drives the driver, channel, device and group dialogs through their named child widgets, presses
 * OK and compares the outcome with the recorded messages, the node's members and the stored
 * profile. A dialog works on a node passed by reference: either one from the fixture's tree, or a
 * fresh one that at most points to its parent and stays outside the tree. Rows of a table share
 * one fixture, so an accepted edit of a tree node carries over to the rows after it. Recorded
 * messages are cleared between rows, because the checks count them exactly.
 */
#include "channel_address.h"
#include "config_support.h"
#include "dlg_device.h"
#include "dlg_driver.h"
#include "dlg_group.h"
#include "dlg_network.h"
#include "dlg_serial_port.h"
#include "num_edit_ctrl.h"
#include "profile.h"

#include "program_folder.h"
#include "string_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using NodeDialogTest = ConfigTest;

// One node kind: how to open its dialog on a new node or on an existing one, and its name field.
struct NodeKind {
    // Used only to label failures, so that one of the many combinations can be told from another.
    const char* pszKind;
    const char* pszNameField;
    // Each kind reports an empty name with its own message, while the dot and duplicate checks
    // share one id across all kinds.
    unsigned nEmptyId;
    const char* pszSibling; // the name of another node among the same parent's children
    // Makes the dialog; pNew receives the new node (owned by the caller) when bNew.
    std::function<std::unique_ptr<QDialog>(bool bNew, std::unique_ptr<CNode>& pNew)> open;
    // Makes the entries other than the name acceptable for a new node.
    std::function<void(QDialog&)> prepare;
};

} // namespace

// Runs each of the ten cases against each of the five kinds. The new nodes stay outside the tree,
// so an accepted new "Fresh" does not clash with the edit to "Fresh" in the following row.
TEST_F(NodeDialogTest, NameChecksOfEveryNodeDialog) {
    const NodeKind kinds[] = {
        {"driver", "6003", IDS_INPUT_DRIVER_NAME, "BACnet",
         [&](bool bNew, std::unique_ptr<CNode>& pNew) -> std::unique_ptr<QDialog> {
             if (!bNew)
                 return std::make_unique<CDlgDriver>(doc, *modbus);
             // A driver gets no parent here, unlike the other kinds. Ownership goes to pNew, while
             // the dialog keeps working on the same object.
             auto* p = new CDriver;
             pNew.reset(p);
             return std::make_unique<CDlgDriver>(doc, *p);
         },
         [](QDialog& d) { Choose(d, "1134", "OPC XML-DA Client"); }},
        {"serial channel", "6003", IDS_INPUT_CHANNEL_NAME, "Channel_2",
         [&](bool bNew, std::unique_ptr<CNode>& pNew) -> std::unique_ptr<QDialog> {
             if (!bNew)
                 return std::make_unique<CDlgSerialPort>(doc, *channel1);
             auto* p = new CSerialPortChannel;
             // Only the upward link is set. The node is not put into the parent's m_Children, so
             // pNew remains its sole owner and it does not count as one of its own siblings.
             p->m_pParent = modbus;
             pNew.reset(p);
             return std::make_unique<CDlgSerialPort>(doc, *p);
         },
         [](QDialog& d) { Choose(d, "1000", "COM7"); }},
        {"network channel", "6003", IDS_INPUT_CHANNEL_NAME, "Net_2",
         [&](bool bNew, std::unique_ptr<CNode>& pNew) -> std::unique_ptr<QDialog> {
             if (!bNew)
                 return std::make_unique<CDlgNetWork>(doc, *net1);
             auto* p = new CNetWorkChannel;
             p->m_pParent = bacnet;
             pNew.reset(p);
             return std::make_unique<CDlgNetWork>(doc, *p);
         },
         [](QDialog&) {}},
        {"device", "1007", IDS_INPUT_DEVICE_NAME, "Device_2",
         [&](bool bNew, std::unique_ptr<CNode>& pNew) -> std::unique_ptr<QDialog> {
             if (!bNew)
                 return std::make_unique<CDlgDevice>(doc, *device1);
             auto* p = new CDevice;
             p->m_pParent = channel1;
             pNew.reset(p);
             return std::make_unique<CDlgDevice>(doc, *p);
         },
         [](QDialog&) {}},
        {"group", "1007", IDS_INPUT_GROUP_NAME, "Group_2",
         [&](bool bNew, std::unique_ptr<CNode>& pNew) -> std::unique_ptr<QDialog> {
             if (!bNew)
                 return std::make_unique<CDlgGroup>(doc, *group1);
             auto* p = new CGroup;
             p->m_pParent = device1;
             pNew.reset(p);
             return std::make_unique<CDlgGroup>(doc, *p);
         },
         [](QDialog&) {}},
    };
    struct Case {
        const char* pszName; // null: the sibling's name; "=": the edited node's own name
        bool bNew;
        unsigned nMessage; // 0: accepted; 1: the kind's empty-name message
    };
    // Order matters for the edit rows: "=" is tried while the node still has its first name, and
    // the edit to "Fresh" really renames the fixture's node.
    const Case cases[] = {
        {"", true, 1},
        {"", false, 1},
        {"A.B", true, IDS_NAME_WITH_DOTS},
        {".", false, IDS_NAME_WITH_DOTS},
        {nullptr, true, IDS_NAME_EXISTS},
        {nullptr, false, IDS_NAME_EXISTS},
        {"=", false, 0},
        {"Fresh", true, 0},
        {"Fresh", false, 0},
        {"fresh name", true, 0},
    };
    for (const NodeKind& kind : kinds) {
        for (const Case& c : cases) {
            // Declared before pDialog so that it is destroyed after it; the dialog refers to the
            // node for its whole life.
            std::unique_ptr<CNode> pNew;
            std::unique_ptr<QDialog> pDialog = kind.open(c.bNew, pNew);
            // A new node could be refused for something other than its name: both fixture drivers'
            // plug-ins are in use, and COM1 and COM2 are taken. Choosing a free plug-in or COM7
            // leaves the name as the only thing under test. An edited node already has acceptable
            // entries.
            if (c.bNew)
                kind.prepare(*pDialog);
            auto* pName = Child<QLineEdit>(*pDialog, kind.pszNameField);
            // Read before the field is overwritten, because the "=" row needs the name the dialog
            // opened with.
            const QString strOwn = pName->text();
            // Null is tested first, since it must not reach the comparison with "=". For the group
            // kind, null becomes "Group_2", "=" becomes the opening name, and other texts are used
            // as they stand.
            const QString strName = !c.pszName ? QString::fromLatin1(kind.pszSibling)
                                    : QString::fromLatin1(c.pszName) == "=" ? strOwn
                                                                            : QString::fromLatin1(c.pszName);
            pName->setText(strName);
            const bool bAccepted = ClickOK(*pDialog);
            // Copied before TakeMessages empties the list; it serves only to explain an unexpected
            // refusal.
            const QString strFirst = ui.messages.empty() ? QString() : ui.messages[0].strText;
            const std::vector<unsigned> shown = TakeMessages();
            const std::string strWhat =
                std::string(kind.pszKind) + (c.bNew ? " new '" : " edit '") + strName.toStdString() + "'";
            if (c.nMessage == 0) {
                EXPECT_TRUE(bAccepted) << strWhat;
                EXPECT_TRUE(shown.empty()) << strWhat << ": " << strFirst.toStdString();
                continue;
            }
            EXPECT_FALSE(bAccepted) << strWhat;
            // Must hold before shown[0] is read. An ASSERT also ends the whole test, so the
            // remaining kinds are not run after a failure here.
            ASSERT_EQ(shown.size(), 1u) << strWhat;
            // The value 1 is a marker and not a message id: for the device kind it is replaced by
            // IDS_INPUT_DEVICE_NAME.
            EXPECT_EQ(shown[0], c.nMessage == 1 ? kind.nEmptyId : c.nMessage) << strWhat;
        }
    }
    // Edits that were accepted renamed the nodes; names read as typed, with no trimming.
    EXPECT_EQ(modbus->m_strName, "Fresh");
    EXPECT_EQ(group1->m_strName, "Fresh");
}

// A port can be held by another channel or by the slave port in the settings. When both hold it,
// the slave is the one reported, as the first row shows: port index 1 is COM2, which Channel_2
// uses as well.
TEST_F(NodeDialogTest, SerialPortClashes) {
    struct Case {
        int bSlaveEnabled;
        int nSlavePort;
        bool bEditChannel2; // else a new channel of the Modbus driver
        const char* pszPort;
        const char* pszMessage; // null: accepted
    };
    // The exemption for an edited channel covers only its own entry. With the slave on index 2
    // (COM3), Channel_2 may keep COM2; with the slave on index 1 it is refused, although the port
    // has not changed.
    const Case cases[] = {
        {1, 1, false, "COM2", "COM2 already occupied by 'BACnet MSTP Slave'"},
        {0, 1, false, "COM2", "COM2 already occupied by 'Modbus.Channel_2'"},
        {0, 1, false, "COM5", nullptr},
        {1, 4, false, "COM5", "COM5 already occupied by 'BACnet MSTP Slave'"},
        {0, 0, true, "COM2", nullptr}, // an edited channel keeps its own port
        {1, 2, true, "COM2", nullptr},
        {0, 0, true, "COM1", "COM1 already occupied by 'Modbus.Channel_1'"},
        {1, 1, true, "COM2", "COM2 already occupied by 'BACnet MSTP Slave'"},
    };
    for (const Case& c : cases) {
        // These are the settings the fixture's document was constructed with, so they are changed
        // before the dialog is opened and OK is pressed.
        settings.m_bEnablePort = c.bSlaveEnabled;
        settings.m_nComPort = c.nSlavePort;
        // Lives on the stack, ahead of the dialog that refers to it, and is not added to the
        // driver. COM5 accepted in one row is therefore not occupied by a channel in the next.
        CSerialPortChannel fresh;
        fresh.m_pParent = modbus;
        CDlgSerialPort dialog(doc, c.bEditChannel2 ? *channel2 : fresh);
        // With an empty profile a new channel is offered the name "Channel_1", which already
        // exists. A free name keeps the name check from answering in place of the port check.
        if (!c.bEditChannel2)
            SetText(dialog, "6003", "Channel_9");
        Choose(dialog, "1000", c.pszPort);
        const bool bAccepted = ClickOK(dialog);
        EXPECT_EQ(bAccepted, c.pszMessage == nullptr) << c.pszPort;
        if (c.pszMessage) {
            // Guards the element access below, and also shows that a clash is reported once and
            // not by both holders.
            ASSERT_EQ(ui.messages.size(), 1u) << c.pszPort;
            EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_COM_PORT_OCCUPIED));
            EXPECT_EQ(ui.messages[0].strText, c.pszMessage);
        } else {
            EXPECT_TRUE(ui.messages.empty()) << c.pszPort;
        }
        ui.messages.clear();
    }
    // The accepted edits kept COM2 and the refused move to COM1 was not stored, so the zero-based
    // index is still 1.
    EXPECT_EQ(channel2->m_nPort, 1);
}

// Both limits are inclusive: for the serial time-out 9 is refused and 10 accepted, 60000 accepted
// and 60001 refused. ClickOK resets the dialog's result first, so false means that this click did
// not accept it.
TEST_F(NodeDialogTest, NumbersOutOfRangeKeepTheDialogOpen) {
    struct Case {
        const char* pszDialog;
        const char* pszField;
        const char* pszValue;
        bool bAccepted;
        const char* pszMessage;
    };
    const Case cases[] = {
        {"serial", "1012", "9", false, "Please enter an integer between 10 and 60000."},
        {"serial", "1012", "10", true, nullptr},
        {"serial", "1012", "60000", true, nullptr},
        {"serial", "1012", "60001", false, "Please enter an integer between 10 and 60000."},
        {"device", "1009", "60001", false, "Please enter an integer between 0 and 60000."},
        {"device", "1010", "60001", false, "Please enter an integer between 0 and 60000."},
        {"device", "1010", "60000", true, nullptr},
        {"network", "6002", "0", false, "Please enter an integer between 1 and 65535."},
        {"network", "6002", "65536", false, "Please enter an integer between 1 and 65535."},
        {"network", "6002", "47808", true, nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QDialog> pDialog;
        const QString strKind = QString::fromLatin1(c.pszDialog);
        // A kind other than "serial" or "device" falls through to the network dialog, so a
        // misspelt kind in the table would open the wrong one.
        if (strKind == "serial")
            pDialog = std::make_unique<CDlgSerialPort>(doc, *channel1);
        else if (strKind == "device")
            pDialog = std::make_unique<CDlgDevice>(doc, *device1);
        else
            pDialog = std::make_unique<CDlgNetWork>(doc, *net1);
        // Entered as text, so that a value outside the range is in the field when OK checks it.
        Child<CNumEditCtrl>(*pDialog, c.pszField)->setText(c.pszValue);
        EXPECT_EQ(ClickOK(*pDialog), c.bAccepted) << c.pszDialog << " " << c.pszValue;
        if (c.pszMessage) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_ENTER_INTEGER_RANGE));
            EXPECT_EQ(ui.messages[0].strText, c.pszMessage);
        }
        // Checks both directions: a refusal has to leave a message, and an accepted value must
        // leave none.
        EXPECT_EQ(ui.messages.empty(), c.pszMessage == nullptr) << c.pszDialog << " " << c.pszValue;
        ui.messages.clear();
    }
    // The serial rows store 10 and then 60000. The later 60001 is refused, so 60000 must still be
    // there.
    EXPECT_EQ(channel1->m_nTimeOut, 60000);
    EXPECT_EQ(net1->m_nPort, 47808);
}

// Goes through three rounds on the same channel: a cancelled edit, an accepted one, and one where
// the model holds values missing from the lists. Each round opens a new dialog, which has to read
// the channel again.
TEST_F(NodeDialogTest, SerialChannelStoresOnOkAndLeavesAloneOnCancel) {
    channel2->m_nBaud = 19200;
    channel2->m_nDataBits = 7;
    // The stop code is not the number shown: code 2 opens as entry "2", entry "1" is stored as
    // code 0, and code 1 has no entry.
    channel2->m_nStop = 2;
    channel2->m_nParity = 2;
    channel2->m_nFlow = 1;
    channel2->m_nTimeOut = 500;
    {
        CDlgSerialPort dialog(doc, *channel2);
        EXPECT_EQ(Child<QComboBox>(dialog, "1001")->currentText(), "19200");
        EXPECT_EQ(Child<QComboBox>(dialog, "1004")->currentText(), "7");
        EXPECT_EQ(Child<QComboBox>(dialog, "1005")->currentText(), "2") << "code 2 opens as two stop bits";
        EXPECT_EQ(Child<QComboBox>(dialog, "1002")->currentIndex(), 2);
        EXPECT_EQ(Child<QComboBox>(dialog, "1003")->currentIndex(), 1);
        EXPECT_EQ(Child<CNumEditCtrl>(dialog, "1012")->text(), "500");
        // Cancel: nothing changes, the profile stays empty.
        SetText(dialog, "6003", "Renamed");
        // Had it been stored, this entry would have turned the stop code from 2 into 0, so the
        // unchanged 2 below proves that the cancel discarded it.
        Choose(dialog, "1005", "1");
        dialog.reject();
    }
    EXPECT_EQ(channel2->m_strName, "Channel_2");
    EXPECT_EQ(channel2->m_nStop, 2);
    // Getting the fallback text back shows that no name was written to the profile.
    EXPECT_EQ(GetProfileString("ModbusRTUClient", "SerialPortName", "none"), "none");

    {
        CDlgSerialPort dialog(doc, *channel2);
        SetText(dialog, "6003", "Renamed");
        Choose(dialog, "1000", "COM12");
        Choose(dialog, "1001", "115200");
        Choose(dialog, "1004", "8");
        Choose(dialog, "1005", "1");
        Child<QComboBox>(dialog, "1002")->setCurrentIndex(1);
        Child<QComboBox>(dialog, "1003")->setCurrentIndex(0);
        Child<CNumEditCtrl>(dialog, "1012")->SetValue(2500);
        ASSERT_TRUE(ClickOK(dialog));
    }
    EXPECT_EQ(channel2->m_strName, "Renamed");
    // COM12 is stored as the zero-based index 11.
    EXPECT_EQ(channel2->m_nPort, 11);
    EXPECT_EQ(channel2->m_nBaud, 115200);
    EXPECT_EQ(channel2->m_nDataBits, 8);
    EXPECT_EQ(channel2->m_nStop, 0);
    EXPECT_EQ(channel2->m_nParity, 1);
    EXPECT_EQ(channel2->m_nFlow, 0);
    EXPECT_EQ(channel2->m_nTimeOut, 2500);
    // The profile holds the list indexes.
    EXPECT_EQ(GetProfileString("ModbusRTUClient", "SerialPortName", ""), "Renamed");
    EXPECT_EQ(GetProfileInt("ModbusRTUClient", "Port", -1), 11);
    // This 11 is the position of 115200 in the list of rates, while the channel itself holds the
    // rate. That it equals the port index above is a coincidence of the chosen entries.
    EXPECT_EQ(GetProfileInt("ModbusRTUClient", "Baud", -1), 11);
    // Entry "8" has position 1 in its list. The time-out comes from an edit field, so the profile
    // holds the number itself.
    EXPECT_EQ(GetProfileInt("ModbusRTUClient", "DataBits", -1), 1);
    EXPECT_EQ(GetProfileInt("ModbusRTUClient", "StopBits", -1), 0);
    EXPECT_EQ(GetProfileInt("ModbusRTUClient", "TimeOuts", -1), 2500);

    // Values the lists do not offer select nothing and stay as they were.
    channel2->m_nStop = 1;
    // Written straight to the model, since a value the list does not offer cannot be chosen
    // through the dialog.
    channel2->m_nBaud = 14400;
    {
        CDlgSerialPort dialog(doc, *channel2);
        // An index of -1 is how a combo box reports that nothing is selected.
        EXPECT_EQ(Child<QComboBox>(dialog, "1005")->currentIndex(), -1);
        EXPECT_EQ(Child<QComboBox>(dialog, "1001")->currentIndex(), -1);
        // Pressing OK with nothing selected must not write -1 or some list entry over the
        // channel's value.
        ASSERT_TRUE(ClickOK(dialog));
    }
    EXPECT_EQ(channel2->m_nStop, 1);
    EXPECT_EQ(channel2->m_nBaud, 14400);
}

// The steps depend on their order. The temporary profile starts without entries, so the first
// dialog falls back on the plug-in's defaults; each accepted dialog then saves its entries, which
// the next new node of that kind starts from.
TEST_F(NodeDialogTest, NewNodesStartFromThePluginThenFromTheLastEntries) {
    // First time: the plug-in description's defaults (ModbusRTUClient: 9600 baud, 8 data bits, 1000 ms).
    CSerialPortChannel serial;
    // The new node reaches its driver, and with it the plug-in's defaults, through this link
    // alone, as it is not among the driver's children.
    serial.m_pParent = modbus;
    {
        CDlgSerialPort dialog(doc, serial);
        EXPECT_TRUE(dialog.IsNew());
        EXPECT_EQ(Child<QLineEdit>(dialog, "6003")->text(), "Channel_1");
        EXPECT_EQ(Child<QComboBox>(dialog, "1001")->currentText(), "9600");
        EXPECT_EQ(Child<QComboBox>(dialog, "1004")->currentText(), "8");
        EXPECT_EQ(Child<CNumEditCtrl>(dialog, "1012")->text(), "1000");
        // The offered name "Channel_1" belongs to a fixture channel, and COM1 and COM2 are taken
        // too. Name and port must both be free for OK to succeed.
        SetText(dialog, "6003", "Line_3");
        Choose(dialog, "1000", "COM3");
        Choose(dialog, "1001", "38400");
        ASSERT_TRUE(ClickOK(dialog));
    }
    EXPECT_EQ(serial.m_strName, "Line_3");
    EXPECT_EQ(serial.m_nBaud, 38400);
    EXPECT_EQ(modbus->m_Children.size(), 2) << "the dialog does not add the node";
    {
        // The node accepted above was not added to the tree, so "Line_3", COM3 and 38400 can reach
        // this dialog only through the profile.
        CSerialPortChannel next;
        next.m_pParent = modbus;
        CDlgSerialPort dialog(doc, next);
        EXPECT_EQ(Child<QLineEdit>(dialog, "6003")->text(), "Line_3");
        EXPECT_EQ(Child<QComboBox>(dialog, "1000")->currentText(), "COM3");
        EXPECT_EQ(Child<QComboBox>(dialog, "1001")->currentText(), "38400");
    }

    // Network channel: the plug-in's address, port and time-out.
    CNetWorkChannel net;
    net.m_pParent = bacnet;
    {
        CDlgNetWork dialog(doc, net);
        // Compared with the driver's own members, which AddDriver filled from the description, so
        // the description's numbers need not be repeated here.
        EXPECT_EQ(Child<QLineEdit>(dialog, "1122")->text(), bacnet->m_strIP);
        EXPECT_EQ(Child<CNumEditCtrl>(dialog, "6002")->GetValue(), bacnet->m_nPort);
        EXPECT_EQ(Child<CNumEditCtrl>(dialog, "1012")->GetValue(), bacnet->m_nTimeOuts);
        SetText(dialog, "6003", "Net_3");
        // The whole text has to survive, including the fifth field, both in the node and in the
        // profile.
        SetText(dialog, "1122", "127.0.0.5.1");
        ASSERT_TRUE(ClickOK(dialog));
    }
    EXPECT_EQ(net.m_strIP, "127.0.0.5.1");
    EXPECT_EQ(GetProfileString("BACnetIP", "IP", ""), "127.0.0.5.1");

    // Device: the plug-in's station id, spans and delays; the byte orders only where the plug-in shows them.
    CDevice device;
    device.m_pParent = channel1;
    {
        CDlgDevice dialog(doc, device);
        EXPECT_TRUE(dialog.ShowsSwaps()) << "ModbusRTUClient shows the byte orders";
        EXPECT_EQ(Child<QLineEdit>(dialog, "1007")->text(), "Device_1");
        EXPECT_EQ(Child<QLineEdit>(dialog, "1008")->text(), modbus->m_strStationID);
        EXPECT_EQ(Child<CNumEditCtrl>(dialog, "1003")->GetValue(), modbus->m_nAnalaogMax);
        EXPECT_EQ(Child<CNumEditCtrl>(dialog, "1009")->GetValue(), modbus->m_nIntervalDelay);
        SetText(dialog, "1007", "Device_3");
        Choose(dialog, "1013", "3412");
        ASSERT_TRUE(ClickOK(dialog));
    }
    // The entry "3412" is kept as its code 3, not as the number it spells, and the profile holds
    // the same code.
    EXPECT_EQ(device.m_nDWordSwap, 3);
    EXPECT_EQ(GetProfileInt("ModbusRTUClient", "DWordSwap", -1), 3);
    EXPECT_EQ(GetProfileString("ModbusRTUClient", "DeviceName", ""), "Device_3");

    // A driver without byte orders hides them and stores 0 for all three.
    CNetWorkChannel* pNet = net1;
    // Unlike the stack nodes above, this device is part of the tree, so the dialog edits it and
    // does not fill in defaults for a new node.
    CDevice* pBacnetDevice = AddDevice(pNet, "Remote");
    // All three start above zero, so the zeros checked later can only come from pressing OK.
    pBacnetDevice->m_nWordSwap = 1;
    pBacnetDevice->m_nDWordSwap = 5;
    pBacnetDevice->m_nFloatSwap = 7;
    {
        CDlgDevice dialog(doc, *pBacnetDevice);
        EXPECT_FALSE(dialog.ShowsSwaps());
        // Asks for isHidden because the dialog is not shown here: isVisible would be false even
        // for a field that was not hidden.
        EXPECT_TRUE(Child<QComboBox>(dialog, "1013")->isHidden());
        ASSERT_TRUE(ClickOK(dialog));
    }
    EXPECT_EQ(pBacnetDevice->m_nWordSwap, 0);
    EXPECT_EQ(pBacnetDevice->m_nDWordSwap, 0);
    EXPECT_EQ(pBacnetDevice->m_nFloatSwap, 0);

    // Group: "Group_1" first, then the last name entered.
    CGroup group;
    group.m_pParent = device1;
    {
        CDlgGroup dialog(doc, group);
        EXPECT_EQ(Child<QLineEdit>(dialog, "1007")->text(), "Group_1");
        SetText(dialog, "1007", "Inputs");
        ASSERT_TRUE(ClickOK(dialog));
    }
    // A second group is needed because the first dialog wrote "Inputs" into its own node; this one
    // can learn the name only from the profile.
    CGroup next;
    next.m_pParent = device1;
    CDlgGroup again(doc, next);
    EXPECT_EQ(Child<QLineEdit>(again, "1007")->text(), "Inputs");
}

// "BACnet" is the beginning of "BACnetIP", which a fixture driver already uses. A comparison by
// part of the name would wrongly refuse it as existing, so names have to match as a whole.
TEST_F(NodeDialogTest, DriverPluginsAreWholeNames) {
    // A program folder whose plug-ins include one whose name is part of another's.
    QTemporaryDir folder;
    // Copying a file does not create the directory it goes into.
    QDir(folder.path()).mkpath("Protocol");
    // "BACnet" is a copy of the BACnetIP description under another file name, which is why the
    // accepted driver is expected to be a network one.
    const std::pair<const char*, const char*> copies[] = {
        {"BACnetIP", "BACnetIP"}, {"BACnetIP", "BACnet"}, {"ModbusRTUClient", "ModbusRTUClient"}};
    for (const auto& [pszFrom, pszTo] : copies)
        ASSERT_TRUE(QFile::copy(ProgramFolder_() + "/Protocol/" + pszFrom + ".xml",
                                folder.path() + "/Protocol/" + pszTo + ".xml"));
    // Dialogs opened from here on offer the three copies. The fixture's drivers read their
    // descriptions earlier, in the constructor, and its destructor resets the folder.
    SetProgramFolder(folder.path());

    struct Case {
        const char* pszPlugin;
        unsigned nMessage;
    };
    // The accepted row stands last because it writes its plug-in to the profile, while each row
    // expects the list to open on the default one.
    const Case cases[] = {
        {"BACnetIP", IDS_DRIVER_EXISTS}, {"ModbusRTUClient", IDS_DRIVER_EXISTS}, {"BACnet", 0}};
    for (const Case& c : cases) {
        // Not added to the document, so the plug-in used here does not count as taken.
        CDriver driver;
        CDlgDriver dialog(doc, driver);
        auto* pList = Child<QComboBox>(dialog, "1134");
        EXPECT_EQ(pList->count(), 3);
        EXPECT_TRUE(pList->isEnabled());
        EXPECT_EQ(pList->currentText(), "ModbusRTUClient") << "the default plug-in";
        Choose(dialog, "1134", c.pszPlugin);
        SetText(dialog, "6003", "Third");
        EXPECT_EQ(ClickOK(dialog), c.nMessage == 0) << c.pszPlugin;
        // Comparing whole lists requires exactly one message on refusal and none on success.
        EXPECT_EQ(TakeMessages(), c.nMessage ? std::vector<unsigned>{c.nMessage} : std::vector<unsigned>{});
        if (c.nMessage == 0) {
            EXPECT_EQ(driver.m_strPluginName, "BACnet");
            EXPECT_EQ(driver.m_nPluginType, PLUGIN_NETWORK) << "the description was read";
            EXPECT_FALSE(driver.m_Registers.empty());
        }
    }
    EXPECT_EQ(GetProfileString("Plugin", "PluginName", ""), "BACnet");

    // Editing: the plug-in is fixed; the name and the scan rate change.
    CDlgDriver dialog(doc, *bacnet);
    EXPECT_FALSE(dialog.IsNew());
    EXPECT_FALSE(Child<QComboBox>(dialog, "1134")->isEnabled());
    EXPECT_EQ(Child<QComboBox>(dialog, "1134")->currentText(), "BACnetIP");
    // The same field name means different things in different dialogs: "1000" is the scan rate
    // here and the list of ports in the serial channel dialog.
    Child<CNumEditCtrl>(dialog, "1000")->SetValue(250);
    EXPECT_TRUE(ClickOK(dialog));
    EXPECT_EQ(bacnet->m_nPollingTime, 250);
    EXPECT_EQ(bacnet->m_strPluginName, "BACnetIP");

    // No plug-in at all: a new driver cannot be made.
    SetProgramFolder(folder.path() + "/none");
    CDriver lonely;
    CDlgDriver empty(doc, lonely);
    // A usable name is filled in so that the refusal can come only from the empty plug-in list.
    SetText(empty, "6003", "Lonely");
    EXPECT_FALSE(ClickOK(empty));
    EXPECT_EQ(TakeMessages(), std::vector<unsigned>{IDS_NO_DRIVER_PLUGIN});
}

// First checks the address rules on their own, then that the network dialog applies the rule for
// its driver's plug-in and reports a refusal.
TEST_F(NodeDialogTest, NetworkAddressesAreCheckedByThePlugin) {
    struct Case {
        ChannelAddressKind kind;
        const char* pszAddress;
        bool bValid;
    };
    using K = ChannelAddressKind;
    // The same form can pass for one kind and fail for another. A port after a colon is accepted
    // for Host but refused for BacnetIp. XmlDa takes http, https or no scheme, but not ftp. Port
    // limits show at both ends: 0 is refused for XmlDa and 65536 for Host. Host also refuses three
    // numeric fields, though dotted names pass.
    const Case cases[] = {
        {K::BacnetIp, "192.168.1.10", true},
        {K::BacnetIp, "127.0.0.1.2", true}, // fifth field: the local address index
        {K::BacnetIp, "127.0.0.256", false},
        {K::BacnetIp, "127.0.0", false},
        {K::BacnetIp, "127.0.0.1.x", false},
        {K::BacnetIp, "gateway.local", false},
        {K::BacnetIp, "127.0.0.1:47808", false},
        {K::BacnetIp, "127.0.0.1.2.3", false},
        {K::XmlDa, "http://127.0.0.1:8080/XmlDaService", true},
        {K::XmlDa, "https://gateway.example/opc", true},
        {K::XmlDa, "gateway:8080", true},
        {K::XmlDa, "127.0.0.1", true},
        {K::XmlDa, "ftp://127.0.0.1/", false},
        {K::XmlDa, "http://", false},
        {K::XmlDa, "http://a b/", false},
        {K::XmlDa, "gateway:0", false},
        {K::Host, "127.0.0.1", true},
        {K::Host, "plc-7.plant", true},
        {K::Host, "127.0.0.1:502", true},
        {K::Host, "127.0.0.1:65536", false},
        {K::Host, "-plc", false},
        {K::Host, "plc..plant", false},
        {K::Host, "1.2.3", false},
        {K::Host, "plc;rm -rf", false},
        {K::Host, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidChannelAddress(c.kind, c.pszAddress), c.bValid) << c.pszAddress;

    // The dialog refuses a bad address with the plug-in's message and keeps the old one.
    CDlgNetWork dialog(doc, *net1);
    // A host name is refused here because the channel belongs to the BACnetIP driver, whose
    // addresses must be numeric.
    SetText(dialog, "1122", "gateway.local");
    EXPECT_FALSE(ClickOK(dialog));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].nStringId, unsigned(IDS_ADDRESS_BACNET_IP));
    // Only the start is compared: the message has to quote the refused text, while the rest of its
    // wording is left open.
    EXPECT_TRUE(ui.messages[0].strText.startsWith("'gateway.local'"));
    EXPECT_EQ(net1->m_strIP, "127.0.0.1");
    // Cleared so that the last check sees only the message of the second attempt.
    ui.messages.clear();
    // The refused dialog is used again. An empty field gets a message of its own, not the one for
    // a malformed address.
    SetText(dialog, "1122", "");
    EXPECT_FALSE(ClickOK(dialog));
    EXPECT_EQ(TakeMessages(), std::vector<unsigned>{IDS_INPUT_IP_ADDRESS});
}
