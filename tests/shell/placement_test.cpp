// The main window comes back as it was left: placement, state and splitter sizes, over several restarts,
// maximised or not; and the status bar keeps its panes apart in a narrow window.
#include "main_frame.h"
#include "profile.h"
#include "shell_support.h"
#include "studio_app.h"
#include "studio_document.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QSplitter>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {

struct Placement {
    int nState, x, y, cx, cy, nDevices, nEvents;
    bool operator==(const Placement&) const = default;
};

Placement SavedPlacement() {
    auto value = [](const char* key) { return GetProfileInt("Main Window", key, -99); };
    return {value("State"), value("x"),       value("y"),     value("cx"),
            value("cy"),    value("Devices"), value("Events")};
}

std::ostream& operator<<(std::ostream& os, const Placement& p) {
    return os << "state " << p.nState << " at " << p.x << "," << p.y << " " << p.cx << "x" << p.cy << " tree "
              << p.nDevices << " upper row " << p.nEvents;
}

class PlacementTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(folder.isValid());
    }
    // One run of the studio: start, let the window settle, look (and change), close.
    template <typename Fn> void Run(Fn inRun) {
        CStudioApp app;
        ASSERT_TRUE(app.InitInstance({SourceFolder() + "/samples/Sample.omx"}, folder.path()));
        CMainFrame* frame = app.MainFrame();
        QApplication::processEvents();
        inRun(*frame);
        ASSERT_TRUE(frame->close());
        app.ExitInstance();
    }

    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
};

TEST_P(PlacementTest, ThreeRestartsGiveBackWhatWasSaved) {
    const bool bMaximised = GetParam();
    // First run: the user places the window and drags both bars.
    Run([&](CMainFrame& frame) {
        frame.showNormal();
        QApplication::processEvents();
        frame.setGeometry(40, 50, 700, 500);
        QApplication::processEvents();
        if (bMaximised) {
            frame.showMaximized();
            QApplication::processEvents();
        }
        const int nWidth = frame.InnerSplitter()->width();
        const int nHeight = frame.OuterSplitter()->height();
        frame.InnerSplitter()->setSizes({nWidth / 5, nWidth - nWidth / 5});
        frame.OuterSplitter()->setSizes({nHeight / 3, nHeight - nHeight / 3});
    });
    const Placement saved = SavedPlacement();
    EXPECT_EQ(saved.nState, bMaximised ? 1 : 0);
    EXPECT_EQ(saved.cx, bMaximised ? -99 : 700) << "the normal rectangle is written in the normal state only";
    ASSERT_GT(saved.nDevices, 10);

    // Every start shows the window maximised; the normal rectangle is the one saved.
    Placement expected = saved;
    expected.nState = 1;
    for (int nRun = 1; nRun <= 3; ++nRun) {
        SCOPED_TRACE(nRun);
        Run([&](CMainFrame& frame) {
            EXPECT_TRUE(frame.isMaximized());
            EXPECT_EQ(frame.InnerSplitter()->sizes().value(0), saved.nDevices);
            EXPECT_EQ(frame.OuterSplitter()->sizes().value(0), saved.nEvents);
        });
        EXPECT_EQ(SavedPlacement(), expected);
    }
    // Taken back to its normal size, the window has the saved rectangle and the saved splitter sizes.
    if (!bMaximised)
        Run([&](CMainFrame& frame) {
            frame.showNormal();
            QApplication::processEvents();
            EXPECT_EQ(frame.geometry(), QRect(40, 50, 700, 500));
            EXPECT_EQ(frame.InnerSplitter()->sizes().value(0), saved.nDevices);
            EXPECT_EQ(frame.OuterSplitter()->sizes().value(0), saved.nEvents);
        });
}

INSTANTIATE_TEST_SUITE_P(Window, PlacementTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Maximised" : "Normal"; });

TEST(StatusBar, PanesNeverOverlapAndShowTheirTextsWhenThereIsRoom) {
    TemporaryProfile profile;
    RecordingUiServices ui;
    QTemporaryDir folder;
    CStudioApp app;
    ASSERT_TRUE(app.InitInstance({SourceFolder() + "/samples/Sample.omx"}, folder.path()));
    CMainFrame& frame = *app.MainFrame();
    frame.showNormal();
    for (int nWidth : {1400, 600, 300, 160}) {
        SCOPED_TRACE(nWidth);
        frame.resize(nWidth, 400);
        QApplication::processEvents();
        frame.statusBar()->layout()->activate();
        for (int i = 0; i < 4; ++i) {
            const QRect a = frame.StatusPane(i)->geometry();
            EXPECT_TRUE(frame.statusBar()->rect().contains(a)) << "pane " << i << " lies outside the bar";
            for (int j = i + 1; j < 4; ++j)
                EXPECT_FALSE(a.intersects(frame.StatusPane(j)->geometry())) << "panes " << i << " and " << j;
        }
        if (nWidth == 1400)
            for (int i = 1; i < 4; ++i) {
                QLabel* pPane = frame.StatusPane(i);
                EXPECT_GE(pPane->width(), pPane->fontMetrics().horizontalAdvance(pPane->text())) << i;
            }
    }
    // Wide enough, every pane shows its whole text whatever the font's size: drawn one pixel row wider,
    // the text part of a pane looks the same.
    frame.resize(1400, 400);
    for (qreal rPoints : {7.5, 8.0, 8.5, 9.0, 9.25, 9.5, 10.0, 10.5, 11.0, 12.5}) {
        QFont font = frame.statusBar()->font();
        font.setPointSizeF(rPoints);
        frame.statusBar()->setFont(font);
        QApplication::processEvents();
        frame.statusBar()->layout()->activate();
        for (int i = 1; i < 4; ++i) {
            QLabel* pPane = frame.StatusPane(i);
            const QSize size = pPane->size();
            const QImage shown = pPane->grab().toImage();
            pPane->resize(size.width() + 40, size.height());
            const QImage wider = pPane->grab(QRect(QPoint(0, 0), size)).toImage();
            pPane->resize(size);
            EXPECT_TRUE(shown == wider) << "pane " << i << " cuts its text at " << rPoints << " points";
        }
    }
    frame.close();
    app.ExitInstance();
}

} // namespace
