// The grid's title tip on a real X display (Xvfb with a window manager): while the tip is shown over a
// cut cell it holds the pointer, so the X server sends it the wheel too; the wheel must reach the grid
// beneath and scroll it, as it does over a cell that fits. The pointer and the wheel are the X server's
// own input (XTEST), not events handed to Qt, so the pointer grab takes part as on a desktop. Both grid
// dialogs of the studio are tried.
#include "dlg_state_text.h"
#include "grid_ctrl.h"
#include "grid_tip_wnd.h"
#include "shell_support.h"
#include "virtual_desktop.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <gtest/gtest.h>

#include <sys/uio.h>

#include <cstdlib>
#include <memory>

namespace {

const bool g_bDesktop = UseVirtualDesktop();

// The X server's test input: the pointer moved and buttons pressed as a device would. The XTEST
// extension's FakeInput request is built here (two requests need no library).
class CFakeInput {
public:
    CFakeInput() : m_pConnection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_pConnection))
            return;
        m_Root = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection)).data->root;
        xcb_query_extension_reply_t* pReply =
            xcb_query_extension_reply(m_pConnection, xcb_query_extension(m_pConnection, 5, "XTEST"), nullptr);
        m_bReady = pReply && pReply->present;
        std::free(pReply);
    }
    ~CFakeInput() { xcb_disconnect(m_pConnection); }
    bool Ready() const { return m_bReady; }

    void MoveTo(QPoint global) { Send(XCB_MOTION_NOTIFY, 0, global); }
    // One wheel notch: button 4 up, 5 down, pressed and released.
    void Wheel(bool bDown) {
        const uint8_t nButton = bDown ? 5 : 4;
        Send(XCB_BUTTON_PRESS, nButton, {});
        Send(XCB_BUTTON_RELEASE, nButton, {});
    }

private:
    void Send(uint8_t nType, uint8_t nDetail, QPoint at) {
        struct {
            uint8_t nMajor = 0, nMinor = 0;
            uint16_t nLength = 0;
            uint8_t nType, nDetail;
            uint16_t nPad0 = 0;
            uint32_t nTime = 0; // now
            uint32_t nRoot;
            uint8_t aPad1[8] = {};
            int16_t nX, nY;
            uint8_t aPad2[7] = {};
            uint8_t nDevice = 0;
        } request{0, 0, 0, nType, nDetail, 0, 0, m_Root, {}, int16_t(at.x()), int16_t(at.y()), {}, 0};
        static xcb_extension_t xtest = {"XTEST", 0};
        const xcb_protocol_request_t protocol = {1, &xtest, 2 /* FakeInput */, 1};
        iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof request;
        xcb_send_request(m_pConnection, 0, parts + 2, &protocol);
        xcb_flush(m_pConnection);
    }

    xcb_connection_t* m_pConnection;
    xcb_window_t m_Root = 0;
    bool m_bReady = false;
};
static_assert(sizeof(uint8_t) == 1);

bool WaitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 20000);
}

// Two wheel notches down over cell (nRow, nCol) of the dialog's grid, whose text there is longer than the
// cell; the rows it scrolled, and whether the tip was up when the wheel turned.
struct CWheelOutcome {
    bool bTipShown = false;
    int nScrolled = 0;
};
CWheelOutcome WheelOverCutCell(QDialog& dialog, CGridCtrl& grid, CFakeInput& input, int nRow, int nCol) {
    CWheelOutcome outcome;
    dialog.show();
    dialog.activateWindow();
    if (!WaitFor([&] { return dialog.isActiveWindow() && !dialog.windowHandle()->frameMargins().isNull(); }))
        return outcome;
    QRect cell;
    if (!grid.GetCellRect(nRow, nCol, &cell))
        return outcome;
    auto* pTip = grid.viewport()->findChild<CGridTipWnd*>(QStringLiteral("TitleTip"));
    // The pointer comes in from beside the cell, as a hand moves it.
    input.MoveTo(grid.viewport()->mapToGlobal(cell.center() + QPoint(0, cell.height())));
    QTest::qWait(100);
    input.MoveTo(grid.viewport()->mapToGlobal(cell.center()));
    outcome.bTipShown = pTip && WaitFor([&] { return pTip->isVisible(); });
    const int nBefore = grid.verticalScrollBar()->value();
    input.Wheel(true);
    input.Wheel(true);
    WaitFor([&] { return grid.verticalScrollBar()->value() != nBefore; });
    QTest::qWait(200); // the second notch too
    outcome.nScrolled = grid.verticalScrollBar()->value() - nBefore;
    dialog.hide();
    return outcome;
}

const QString kLong = QStringLiteral("A state text far wider than the column that shows it in the grid");

TEST(GridOnADesktop, TheWheelOverATitleTipScrollsTheGridBeneath) {
    const QString strUnavailable = VirtualDesktopUnavailable();
    if (!strUnavailable.isEmpty())
        GTEST_SKIP() << "no desktop with a window manager: " << strUnavailable.toStdString();
    CFakeInput input;
    ASSERT_TRUE(input.Ready()) << "the X server offers no XTEST";

    QStringList states;
    for (int i = 0; i < 60; ++i)
        states << QString::number(i) << (i == 2 ? kLong : QStringLiteral("State %1").arg(i));
    CDlgMultiStateText multi(QStringLiteral("Mode"), states);
    const CWheelOutcome multiOutcome = WheelOverCutCell(multi, multi.Grid(), input, 3, 2);
    EXPECT_TRUE(multiOutcome.bTipShown) << "the multi-state texts' grid shows the tip";
    EXPECT_GT(multiOutcome.nScrolled, 0) << "the multi-state texts' grid scrolled";

    // The binary texts' grid has two rows: made high, they scroll too.
    CDlgBinaryText binary(QStringLiteral("Pump"), kLong, QStringLiteral("On"));
    binary.Grid().SetRowHeight(1, 150);
    binary.Grid().SetRowHeight(2, 150);
    const CWheelOutcome binaryOutcome = WheelOverCutCell(binary, binary.Grid(), input, 1, 1);
    EXPECT_TRUE(binaryOutcome.bTipShown) << "the binary texts' grid shows the tip";
    EXPECT_GT(binaryOutcome.nScrolled, 0) << "the binary texts' grid scrolled";
}

} // namespace
