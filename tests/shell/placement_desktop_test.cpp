// The main window's placement on a desktop with a window manager: the window manager frames the window
// only after the studio has restored its placement, and the normal rectangle the user left must still
// come back exactly, start after start.
#include "main_frame.h"
#include "shell_support.h"
#include "studio_app.h"
#include "virtual_desktop.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

// Found by the test messages' lookup (QRect lives in the global namespace).
static std::ostream& operator<<(std::ostream& os, const QRect& r) {
    return os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

const bool g_bDesktop = UseVirtualDesktop();

// Generous: the window manager answers in its own time on a loaded machine.
// The frame as the window manager has it now (a widget's own figure may lag behind).
QRect FrameOf(const QWidget& window) {
    return window.windowHandle()->frameGeometry();
}

template <typename Fn> bool WaitFor(Fn condition) {
    return QTest::qWaitFor(condition, 20000);
}

TEST(DesktopPlacement, TheNormalWindowComesBackWhereItWasLeftOverThreeRestarts) {
    const QString strUnavailable = VirtualDesktopUnavailable();
    if (!strUnavailable.isEmpty())
        GTEST_SKIP() << "no desktop with a window manager: " << strUnavailable.toStdString();
    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
    // Inside the frame; the window manager adds the title bar above it.
    const QRect left(130, 170, 720, 480);
    QRect frameLeft;
    for (int nRun = 0; nRun <= 3; ++nRun) {
        SCOPED_TRACE(nRun == 0 ? std::string("first run") : "restart " + std::to_string(nRun));
        CStudioApp app;
        ASSERT_TRUE(app.InitInstance({SourceFolder() + "/samples/Sample.omx"}, folder.path()));
        CMainFrame& frame = *app.MainFrame();
        const QRect screen = frame.screen()->availableGeometry();
        ASSERT_TRUE(WaitFor([&] { return frame.isMaximized() && FrameOf(frame) != frame.geometry(); }))
            << "start-up shows the window maximised";
        frame.showNormal();
        ASSERT_TRUE(WaitFor([&] { return !frame.isMaximized() && frame.width() < screen.width(); }));
        if (nRun == 0) {
            // The user moves and sizes the normal window.
            frame.setGeometry(left);
            // Once the window manager has framed it again, with a title bar above.
            ASSERT_TRUE(WaitFor([&] {
                const QRect frameNow = FrameOf(frame);
                return frame.geometry() == left && frameNow.contains(left) && frameNow.top() < left.top();
            })) << frame.geometry() << " in a frame at " << FrameOf(frame);
            frameLeft = FrameOf(frame);
        } else {
            EXPECT_TRUE(WaitFor([&] { return frame.geometry() == left && FrameOf(frame) == frameLeft; }))
                << "restored at " << frame.geometry() << " in a frame at " << FrameOf(frame) << ", left at "
                << left << " in a frame at " << frameLeft;
        }
        if (nRun == 2) {
            // Closed maximised, the window keeps the normal rectangle it had before.
            frame.showMaximized();
            ASSERT_TRUE(WaitFor([&] { return frame.isMaximized(); }));
        }
        ASSERT_TRUE(frame.close());
        app.ExitInstance();
    }
}

} // namespace
