// Pictures of the Bar Chart dialog, its tip and a list's print preview, for the documentation.
#include "dlg_bar_chart.h"
#include "list_print.h"
#include "print_support.h"

#include <QCheckBox>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

void Save(QWidget& window, const char* pszName) {
    // Pending layout and paint events run first, so the grab shows the window in its current
    // state.
    QApplication::processEvents();
    const QString strPath = ScreenshotPath(pszName);
    // A failed ASSERT leaves only this helper; the calling test goes on to its next picture.
    ASSERT_TRUE(window.grab().save(strPath));
    EXPECT_GT(QFile(strPath).size(), 1000);
}

} // namespace

TEST(Screenshot, BarChartAndPrintPreview) {
    TestApp();
    CDlgBarChart dialog(QStringLiteral("kW"));
    // Two days of hourly values: more bars than the window shows until Scale is checked.
    for (int i = 0; i < 48; ++i) {
        // The sine swings by 25 around a base rising from 40 to 63.5, so every value stays
        // positive.
        const double dValue = 40 + 25 * std::sin(i / 3.0) + i / 2.0;
        // Hour 27 becomes "12-18 03:00".
        dialog.AddItem(
            QString::number(dValue, 'f', 2),
            QStringLiteral("%1 %2:00").arg(i < 24 ? "12-17" : "12-18").arg(i % 24, 2, 10, QLatin1Char('0')));
    }
    dialog.resize(900, 480);
    dialog.show();
    Save(dialog, "bar-chart.png");

    // Position and text use the same point, so the tip sits on the bar it describes.
    dialog.Chart().Tip()->ShowTip(dialog.Chart().mapToGlobal(QPoint(100, 100)),
                                  dialog.Chart().TipText(QPoint(100, 100)));
    Save(*dialog.Chart().Tip(), "bar-chart-tip.png");
    dialog.Chart().Tip()->HideTip();

    dialog.ScaleBox()->click();
    Save(dialog, "bar-chart-scaled.png");

    QTreeWidget list;
    list.setHeaderLabels({"ID", "Timestamp", "Value", "Quality"});
    list.setColumnWidth(0, 50);
    list.setColumnWidth(1, 150);
    list.setColumnWidth(2, 80);
    list.setColumnWidth(3, 200);
    for (int i = 0; i < 60; ++i)
        new QTreeWidgetItem(
            &list,
            {QString::number(i + 1),
             QStringLiteral("2026-12-17 %1:%2:00").arg(8 + i / 60).arg(i % 60, 2, 10, QLatin1Char('0')),
             QString::number(40 + 25 * std::sin(i / 3.0), 'f', 2), QStringLiteral("Good")});
    RecordingUi ui;
    // The picture has to be taken in here, while the preview dialog exists; the handler therefore
    // shows it itself, and must be set before Preview is called.
    ui.handler = [](QDialog& preview) {
        preview.resize(900, 700);
        preview.show();
        Save(preview, "print-preview.png");
        return int(QDialog::Rejected);
    };
    CListPrintJob job(&list);
    job.Preview(nullptr);
    // Proves that the preview was really opened; otherwise a handler that never ran would leave
    // the picture missing unnoticed.
    EXPECT_EQ(ui.shown, std::vector<QString>{QStringLiteral("PrintPreview")});
}
