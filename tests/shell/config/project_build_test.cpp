/*
 * Builds one Modbus project in two ways and requires the same saved bytes from both. The first way
 * runs the document's New calls, whose dialogs are opened through CStudioDocUi and answered from a
 * queue of fillers; the second sets the fields of the nodes by hand. The saved text is then loaded
 * into a third document and saved again, and finally an existing device is edited through its
 * dialog. The queue must hold the fillers in the order in which the dialogs open.
 */
#include "config_support.h"
#include "doc_ui_impl.h"
#include "num_edit_ctrl.h"

#include "program_folder.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <deque>

namespace {

using Filler = std::function<void(QDialog&)>;

// Answers each dialog with the next filler, then clicks OK.
void AnswerWith(RecordingUiServices& ui, std::deque<Filler>& fillers) {
    // The queue is captured by reference, so it must outlive the last dialog, and a test can
    // refill it later.
    ui.dialogHandler = [&fillers](QDialog& d) {
        // An empty queue acts as Cancel, which the test uses for its cancelled group.
        if (fillers.empty())
            return int(QDialog::Rejected);
        // Copied out first, because pop_front destroys the stored function.
        Filler fill = fillers.front();
        fillers.pop_front();
        fill(d);
        // When the dialog refuses its input, ClickOK returns false and the caller sees a cancel.
        return ClickOK(d) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
}

// The same project, made through the document's own calls.
void BuildDirectly(CDoc& doc) {
    auto* pDriver = new CDriver;
    pDriver->m_strName = "Field";
    pDriver->m_strPluginName = "ModbusRTUClient";
    pDriver->m_nPollingTime = 250;
    pDriver->LoadPluginDescription();
    doc.AddDriver(pDriver, true);
    auto* pChannel = new CSerialPortChannel;
    // The parent pointer and the parent's child list are two separate links, and both are set for
    // each node below the driver.
    pChannel->m_pParent = pDriver;
    pChannel->m_strName = "Line_1";
    // Ports count from 0, so 2 is the COM3 picked in the dialog, while the baud rate is stored as
    // the rate itself.
    pChannel->m_nPort = 2;
    pChannel->m_nBaud = 19200;
    pChannel->m_nDataBits = 8;
    pChannel->m_nStop = 2;
    pChannel->m_nTimeOut = 1000;
    pDriver->m_Children.Add(pChannel);
    auto* pDevice = new CDevice;
    pDevice->m_pParent = pChannel;
    pDevice->m_strName = "Pump";
    pDevice->m_strStationID = "7";
    // The fillers leave the delays and spans alone, so these numbers must equal the defaults of a
    // new device; if those change, change them here too.
    pDevice->m_nIntervalDelay = 50;
    pDevice->m_nWriteDelay = 0;
    pDevice->m_nWordAdjacentSpan = 2;
    pDevice->m_nWordMaxSpan = 32;
    pDevice->m_nBitAdjacentSpan = 2;
    pDevice->m_nBitMaxSpan = 64;
    // The counterpart of choosing "1234" in the device dialog.
    pDevice->m_nFloatSwap = 7;
    pChannel->m_Children.Add(pDevice);
    auto* pGroup = new CGroup;
    pGroup->m_pParent = pDevice;
    pGroup->m_strName = "Inputs";
    pDevice->m_Children.Add(pGroup);
}

} // namespace

TEST(ProjectFromNothing, DialogsBuildTheSameProjectAsTheDocument) {
    TemporaryProfile profile;
    RecordingUiServices ui;
    SetProgramFolder(ProgramFolder_());
    QWidget window;
    CStudioDocUi docUi(window);
    CServerSettings settings;
    CDoc doc(settings);
    doc.SetUi(&docUi);

    // One filler for each New call below: driver, channel, device, group.
    std::deque<Filler> fillers = {
        [](QDialog& d) {
            Choose(d, "1134", "ModbusRTUClient");
            SetText(d, "6003", "Field");
            Child<CNumEditCtrl>(d, "1000")->setText("250");
        },
        [](QDialog& d) {
            SetText(d, "6003", "Line_1");
            Choose(d, "1000", "COM3");
            Choose(d, "1001", "19200");
            Choose(d, "1005", "2");
        },
        [](QDialog& d) {
            SetText(d, "1007", "Pump");
            SetText(d, "1008", "7");
            Choose(d, "1016", "1234");
        },
        [](QDialog& d) { SetText(d, "1007", "Inputs"); },
    };
    AnswerWith(ui, fillers);
    CDriver* pDriver = doc.NewDriver();
    ASSERT_NE(pDriver, nullptr);
    CChannel* pChannel = doc.NewChannel(pDriver);
    ASSERT_NE(pChannel, nullptr);
    CDevice* pDevice = doc.NewDevice(pChannel);
    ASSERT_NE(pDevice, nullptr);
    ASSERT_NE(doc.NewGroup(pDevice), nullptr);
    // An empty queue shows that all four dialogs were opened.
    EXPECT_TRUE(fillers.empty());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(docUi.WaitCursorDepth(), 0);

    // A cancelled dialog adds nothing.
    EXPECT_EQ(doc.NewGroup(pDevice), nullptr);
    EXPECT_EQ(pDevice->m_Children.size(), 1);

    CServerSettings directSettings;
    CDoc direct(directSettings);
    BuildDirectly(direct);
    const QByteArray saved = doc.SaveProjectText();
    EXPECT_EQ(saved, direct.SaveProjectText());

    // Loaded again, it saves the same.
    CServerSettings loadedSettings;
    CDoc loaded(loadedSettings);
    ASSERT_TRUE(loaded.LoadProjectText(saved));
    EXPECT_EQ(loaded.SaveProjectText(), saved);

    // Properties of an existing node go through the same dialogs and change it in place.
    fillers = {[](QDialog& d) { SetText(d, "1007", "Pump_2"); }};
    AnswerWith(ui, fillers);
    EXPECT_TRUE(docUi.RunDeviceDialog(doc, *pDevice));
    EXPECT_EQ(pDevice->m_strName, "Pump_2");
    // Still one device: the dialog changed the node it was given and added no second one.
    EXPECT_EQ(pChannel->m_Children.size(), 1);

    // The document lets go of the dialogs before its nodes are deleted.
    doc.SetUi(nullptr);
    doc.DeleteContents();
    direct.DeleteContents();
    loaded.DeleteContents();
    // The program folder is a global setting, so it is cleared for the tests that follow.
    SetProgramFolder(QString());
}
