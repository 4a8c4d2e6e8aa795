/*
 * Takes a picture of each configuration dialog, filled with sample data, and fails if a visible
 * text label is narrower than its text needs. The test body prepares the data and constructs the
 * dialogs, and Shoot does the showing, measuring and saving. The dialogs are shown without being
 * run, so no OK is clicked and nothing is copied back from them.
 */
#include "about_dlg.h"
#include "config_support.h"
#include "dlg_bacnet_ip_server.h"
#include "dlg_bacnet_mstp.h"
#include "dlg_device.h"
#include "dlg_driver.h"
#include "dlg_group.h"
#include "dlg_network.h"
#include "dlg_serial_port.h"
#include "dlg_xml_da.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using ConfigScreenshots = ConfigTest;

// Shows the dialog at its own size, writes its picture to the build's screenshot folder and checks
// that every label fits its text.
void Shoot(QDialog& dialog, const char* pszFile) {
    dialog.show();
    dialog.adjustSize();
    // Lets pending layout and paint events run, so that the widths measured below are the final
    // ones.
    QApplication::processEvents();
    for (QLabel* pLabel : dialog.findChildren<QLabel*>()) {
        // Hidden labels and labels that hold a picture have no visible text to cut off.
        if (pLabel->isVisible() && pLabel->pixmap().isNull()) {
            EXPECT_GE(pLabel->width(), pLabel->sizeHint().width())
                << pszFile << ": " << pLabel->text().toStdString();
        }
    }
    const QString dir = QDir(ProgramFolder_()).filePath("../screenshots");
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QString::fromLatin1(pszFile));
    // A failed save leaves Shoot only; the test goes on with the next dialog.
    ASSERT_TRUE(dialog.grab().save(path));
    // Guards against a picture file that was written empty or nearly so.
    EXPECT_GT(QFile(path).size(), 1000);
}

} // namespace

TEST_F(ConfigScreenshots, EveryConfigurationDialog) {
    CDriver driver;
    CDlgDriver driverDialog(doc, driver);
    Shoot(driverDialog, "dialog-driver.png");

    net1->m_strIP = "127.0.0.1.1";
    net1->m_nPort = 47808;
    net1->m_nTimeOut = 3000;
    CDlgNetWork netDialog(doc, *net1);
    Shoot(netDialog, "dialog-network-channel.png");

    CSerialPortChannel serial;
    // The channel knows its driver but is not in the driver's child list, so the fixture's project
    // stays as it was.
    serial.m_pParent = modbus;
    CDlgSerialPort serialDialog(doc, serial);
    Choose(serialDialog, "1000", "COM3");
    Shoot(serialDialog, "dialog-serial-channel.png");

    CDlgDevice deviceDialog(doc, *device1);
    Shoot(deviceDialog, "dialog-device.png");

    CDlgGroup groupDialog(doc, *group1);
    Shoot(groupDialog, "dialog-group.png");

    CDlgBacnetIPServer ipDialog(settings.m_strModelName, unsigned(settings.m_nPort),
                                unsigned(settings.m_nDeviceID));
    Shoot(ipDialog, "dialog-bacnet-ip-server.png");

    // The final 1 switches the port on, so the picture shows the editable fields enabled.
    CDlgBacnetMSTP mstpDialog(doc, settings.m_strModelName, unsigned(settings.m_nDeviceID),
                              settings.m_byMacAddress, settings.m_nComPort, settings.m_nBaudRate,
                              settings.m_nDataBits, settings.m_nStopBits, settings.m_nParitybits,
                              settings.m_nTimeouts, 1);
    Shoot(mstpDialog, "dialog-bacnet-mstp.png");

    CDlgXMLDa webDialog(settings.m_nWhichPort);
    Shoot(webDialog, "dialog-web-server.png");

    CAboutDlg aboutDialog;
    Shoot(aboutDialog, "dialog-about.png");
}
