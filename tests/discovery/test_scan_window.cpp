// Scan Tags on a BACnet device in the studio: the tree's command starts the discovery of the device's
// kind, the progress window follows it, and Cancel stops it keeping what was read. Runs on the MS/TP
// path against the scripted MS/TP client library.
#include "group_view.h"
#include "main_frame.h"
#include "scan_progress.h"
#include "shell_support.h"
#include "studio_app.h"
#include "studio_document.h"

#include "doc.h"
#include "event_log.h"
#include "string_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// One driver, one channel and one device, whose station 12 is the device number the fixture gives.
// Its tag list starts empty, so tag counts in the tests come from the scan alone.
const char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" Port="47808" DeviceID="2603">
	<Driver ID="1" Name="Bus" PluginName="BACnetMSTP" PluginType="2" PollingTime="1000">
		<Channels>
			<Channel ID="2" Name="COM2" Port="1" Baud="38400" DataBits="8" Parity="0" Stop="0" Flow="0" TimeOut="1000">
				<Devices>
					<Device StationID="12" ID="3" Name="Boiler"><Tags /><Groups /></Device>
				</Devices>
			</Channel>
		</Channels>
	</Driver>
</Ombre>
)";

// Turns the event loop by hand, since no test calls exec(). The condition is checked before the
// clock: one already met returns true without handling an event, and one met during the last round
// still counts after the limit has passed.
bool PumpUntil(const std::function<bool()>& pred, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Keeps the loop from spinning when no events are waiting.
        QThread::msleep(1);
    }
    return true;
}

class ScanWindowTest : public ::testing::Test {
protected:
    // The fixture variable and the project file must be in place before the application starts and
    // a scan runs. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        EnsureApplication();
        QByteArray fixture = "device 12 05 480 Boiler controller\n";
        for (int i = 0; i < 30; ++i)
            fixture += "object 12 analog-value " + QByteArray::number(i) + " \"Value." +
                       QByteArray::number(i) + "\" \"Point " + QByteArray::number(i) + "\"\n";
        Write("bus.fixture", fixture);
        setenv("MARROWIND_FIXTURE", m_Dir.filePath("bus.fixture").toLocal8Bit().constData(), 1);
        Write("Bus.omx", kProject);
        ASSERT_TRUE(app.InitInstance({m_Dir.filePath("Bus.omx")}, ProgramFolder_()));
        frame = app.MainFrame();
        frame->show();
        QApplication::processEvents();
        doc = &app.Document()->Doc();
        pDevice = static_cast<CDriver*>(doc->m_Drivers.at(0))->FindDeviceByStation(12);
        ASSERT_NE(pDevice, nullptr);
        // The scan command is sent without a device, so the selection tells it which one to scan.
        doc->SelectNode(pDevice);
        QApplication::processEvents();
    }
    void TearDown() override {
        // A scan leaves the document modified; clearing the flag lets the application exit with no
        // unsaved changes.
        app.Document()->SetModified(false);
        app.ExitInstance();
        unsetenv("MARROWIND_FIXTURE");
    }
    // A failed ASSERT returns only from this helper: the failure is recorded, but SetUp goes on.
    // The file is closed, and so flushed, when it goes out of scope.
    void Write(const char* pszName, const QByteArray& content) {
        QFile file(m_Dir.filePath(QString::fromLatin1(pszName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    CDlgScanProgress* Window() const {
        return frame->findChild<CDlgScanProgress*>(QStringLiteral("BACnetScanProgress"));
    }

    // Members are destroyed in reverse order, so the application goes before the folder, UI
    // services and profile declared ahead of it.
    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir m_Dir;
    CStudioApp app;
    CMainFrame* frame = nullptr;
    CDoc* doc = nullptr;
    CDevice* pDevice = nullptr;
};

TEST_F(ScanWindowTest, ScanTagsFillsTheDeviceAndShowsItsProgress) {
    ASSERT_TRUE(frame->ExecuteCommand(ID_SCAN_TAGS));
    CDlgScanProgress* pWindow = Window();
    ASSERT_NE(pWindow, nullptr);
    EXPECT_TRUE(pWindow->isVisible());
    EXPECT_FALSE(pWindow->isModal());
    // The command returns with the scan still running, so the test has to pump events to see it
    // finish.
    EXPECT_TRUE(pWindow->IsRunning());
    EXPECT_EQ(pWindow->Button()->text(), QStringLiteral("Cancel"));

    // The scan paces its requests (50 ms an object): about two seconds for thirty objects.
    ASSERT_TRUE(PumpUntil([&] { return !pWindow->IsRunning(); }));
    EXPECT_EQ(pWindow->StatusLabel()->text(), QStringLiteral("Finished: the device's objects are tags now."));
    EXPECT_EQ(pWindow->Button()->text(), QStringLiteral("Close"));
    EXPECT_EQ(pDevice->m_Tags.size(), 30);
    // The fixture calls this object "Value.7"; the dot becomes an underscore in the tag name.
    EXPECT_NE(pDevice->FindTagByName(QStringLiteral("Value_7")), nullptr);
    EXPECT_TRUE(app.Document()->IsModified());
    EXPECT_EQ(doc->m_pSelectedNode, pDevice);
    pWindow->Button()->click();
    EXPECT_FALSE(pWindow->isVisible());
}

TEST_F(ScanWindowTest, CancelKeepsWhatWasRead) {
    ASSERT_TRUE(frame->ExecuteCommand(ID_SCAN_TAGS));
    CDlgScanProgress* pWindow = Window();
    ASSERT_NE(pWindow, nullptr);
    // Three of thirty objects prove the scan is under way with plenty left to cancel.
    ASSERT_TRUE(PumpUntil([&] { return pDevice->m_Tags.size() >= 3; }));
    pWindow->Button()->click();
    EXPECT_FALSE(pWindow->IsRunning());
    EXPECT_EQ(pWindow->StatusLabel()->text(),
              QStringLiteral("Scan cancelled; what was read so far is kept."));
    const qsizetype nKept = pDevice->m_Tags.size();
    EXPECT_GE(nKept, 3);
    EXPECT_LT(nKept, 30);
    EXPECT_FALSE(app.m_MstpScanner.IsScanning());
    // The condition is never true, so this waits the full 200 ms, time for about four more objects
    // at 50 ms each if the scan were still going.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(pDevice->m_Tags.size(), nKept);
    EXPECT_TRUE(app.Document()->IsModified());

    // Scan Tags again scans afresh; the objects already there are not made twice.
    ASSERT_TRUE(frame->ExecuteCommand(ID_SCAN_TAGS));
    ASSERT_TRUE(PumpUntil([&] { return !pWindow->IsRunning(); }));
    // With 3 tags kept, for example, making them again would give 33.
    EXPECT_EQ(pDevice->m_Tags.size(), 30);
}

} // namespace
