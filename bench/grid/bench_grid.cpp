// The grid control beside QTableView on a QStandardItemModel, with the same texts, column widths, row
// heights and viewport: filling 10 000 rows of 20 columns, painting one full viewport, and scrolling by
// pages from top to bottom with a paint after every page.
#include "grid_ctrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

// Counts of data cells only, shared by both controls. The grid adds one row and one column for its
// headers, while the table view has separate header widgets.
constexpr int kRows = 10000, kCols = 20, kWidth = 90, kHeight = 22;
const QSize kViewport(1000, 700);

// Both fills build their texts here, so the cost of formatting is the same on each side of the
// comparison.
QString Text(int row, int col) {
    return QStringLiteral("R%1 C%2 text").arg(row).arg(col);
}

// Headers are ordinary cells here, in row 0 and column 0, so the grid is 10 001 by 21 and its data
// cells count from 1.
void FillGrid(CGridCtrl& grid) {
    grid.SetRowCount(kRows + 1);
    grid.SetColumnCount(kCols + 1);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    for (int col = 0; col <= kCols; ++col)
        grid.SetColumnWidth(col, kWidth);
    for (int row = 0; row <= kRows; ++row)
        grid.SetRowHeight(row, kHeight);
    for (int col = 1; col <= kCols; ++col)
        grid.SetItemText(0, col, QStringLiteral("Column %1").arg(col));
    for (int row = 1; row <= kRows; ++row) {
        grid.SetItemText(row, 0, QString::number(row));
        for (int col = 1; col <= kCols; ++col)
            grid.SetItemText(row, col, Text(row, col));
    }
}

// Gives the view the grid's content: item (0, 0) gets "R1 C1 text", as grid cell (1, 1) does. The
// model owns the items. Row numbers need none, because a QStandardItemModel labels an unnamed row
// with its number counted from 1.
void FillModel(QStandardItemModel& model, QTableView& view) {
    model.setRowCount(kRows);
    model.setColumnCount(kCols);
    for (int col = 0; col < kCols; ++col)
        model.setHorizontalHeaderItem(col, new QStandardItem(QStringLiteral("Column %1").arg(col + 1)));
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col)
            model.setItem(row, col, new QStandardItem(Text(row + 1, col + 1)));
    // Attached after the filling, so the view handles no change signal per item. The column widths
    // must come later still, since the header has no sections to size until it has a model.
    view.setModel(&model);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(kHeight);
    // The headers take the size of the grid's fixed column and row, which leaves both controls the
    // same room for data.
    view.verticalHeader()->setFixedWidth(kWidth);
    view.horizontalHeader()->setFixedHeight(kHeight);
    for (int col = 0; col < kCols; ++col)
        view.setColumnWidth(col, kWidth);
}

// render() draws at once, without waiting for a paint event, so the whole cost falls inside the
// timed loop.
void Paint(QWidget* pWidget, QImage& image) {
    pWidget->render(&image);
}

// The grid is built and destroyed in every iteration, so both are timed along with the filling.
void BM_GridFill(benchmark::State& state) {
    for (auto _ : state) {
        CGridCtrl grid;
        FillGrid(grid);
        benchmark::DoNotOptimize(grid.GetRowCount());
    }
}

void BM_TableViewFill(benchmark::State& state) {
    for (auto _ : state) {
        QStandardItemModel model;
        QTableView view;
        FillModel(model, view);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_GridPaintViewport(benchmark::State& state) {
    CGridCtrl grid;
    FillGrid(grid);
    grid.resize(kViewport);
    grid.show();
    // Created after the resize so that it covers the whole widget, and outside the loop so that
    // its allocation is not timed.
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        Paint(&grid, image);
}

void BM_TableViewPaintViewport(benchmark::State& state) {
    QStandardItemModel model;
    QTableView view;
    FillModel(model, view);
    view.resize(kViewport);
    view.show();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        Paint(&view, image);
}

void BM_GridScrollByPages(benchmark::State& state) {
    CGridCtrl grid;
    FillGrid(grid);
    grid.resize(kViewport);
    grid.show();
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        grid.Scroll(false, SB_TOP);
        int pages = 0;
        // The result of Scroll() ends the pass: once it returns false, nothing more is painted or
        // counted.
        while (grid.Scroll(false, SB_PAGEDOWN)) {
            Paint(&grid, image);
            ++pages;
        }
        // Assigned, not summed, so it shows the last pass. Compare it with the table view's count,
        // since a different number of pages means a different number of paints.
        state.counters["pages"] = pages;
    }
}

void BM_TableViewScrollByPages(benchmark::State& state) {
    QStandardItemModel model;
    QTableView view;
    FillModel(model, view);
    view.resize(kViewport);
    view.show();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* pBar = view.verticalScrollBar();
    for (auto _ : state) {
        pBar->setValue(0);
        int pages = 0;
        while (pBar->value() < pBar->maximum()) {
            // The slider stops at its maximum, so the last step may be shorter than a page and the
            // loop still ends.
            pBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            Paint(&view, image);
            ++pages;
        }
        state.counters["pages"] = pages;
    }
}

BENCHMARK(BM_GridFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableViewFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPaintViewport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableViewPaintViewport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridScrollByPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableViewScrollByPages)->Unit(benchmark::kMillisecond);

} // namespace

// Written out instead of BENCHMARK_MAIN because widgets need a QApplication first. The platform
// must be chosen before that object is constructed, and one already set in the environment is
// kept.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
