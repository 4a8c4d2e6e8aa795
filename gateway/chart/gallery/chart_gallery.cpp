// The chart gallery: a list of sample history values with the bar chart and the list printing behind
// three buttons, for anyone who wants to see and try them on a desktop.
#include "dlg_bar_chart.h"
#include "list_print.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

// Builds a list of 48 computed rows and hands its text to the bar chart dialog or to a print job
// when a button is clicked. Nothing is copied ahead: each click reads the list as it stands. The
// click handlers hold references to the local variables here, which stay valid because clicks
// arrive only while app.exec() runs.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrelux"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Chart gallery"));
    auto* pList = new QTreeWidget(&window);
    pList->setRootIsDecorated(false);
    pList->setHeaderLabels({"ID", "Timestamp", "Value", "Quality"});
    pList->setColumnWidth(0, 50);
    pList->setColumnWidth(1, 150);
    pList->setColumnWidth(2, 80);
    for (int i = 0; i < 48; ++i) {
        // A sine wave on a slowly rising line, so that the bars differ in height: row 0 gives
        // 40.00, and the line alone adds 23.5 by row 47.
        const double dValue = 40 + 25 * std::sin(i / 3.0) + i / 2.0;
        // Giving the list as parent appends the row and makes the list its owner. The day advances
        // after 24 rows: i = 47 becomes day 18, hour 23.
        new QTreeWidgetItem(
            pList,
            {QString::number(i + 1),
             QStringLiteral("2026-12-%1 %2:00:00").arg(17 + i / 24).arg(i % 24, 2, 10, QLatin1Char('0')),
             QString::number(dValue, 'f', 2), QStringLiteral("Good")});
    }
    auto* pChart = new QPushButton(QStringLiteral("Bar Graph..."), &window);
    auto* pPrint = new QPushButton(QStringLiteral("Print List"), &window);
    auto* pPreview = new QPushButton(QStringLiteral("Print Preview"), &window);
    QObject::connect(pChart, &QPushButton::clicked, [&] {
        // A new dialog for each click, filled before exec() because the chart is set up from its
        // items when first shown.
        CDlgBarChart dialog(QStringLiteral("kW"));
        for (int row = 0; row < pList->topLevelItemCount(); ++row)
            dialog.AddItem(pList->topLevelItem(row)->text(2), pList->topLevelItem(row)->text(1));
        dialog.exec();
    });
    QObject::connect(pPrint, &QPushButton::clicked, [&] { CListPrintJob(pList, false, &window).Print(); });
    QObject::connect(pPreview, &QPushButton::clicked,
                     [&] { CListPrintJob(pList, false, &window).Preview(&window); });

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(pChart);
    pButtons->addWidget(pPrint);
    pButtons->addWidget(pPreview);
    pButtons->addStretch(1);
    auto* pLayout = new QVBoxLayout(&window);
    pLayout->addWidget(pList);
    pLayout->addLayout(pButtons);
    window.resize(560, 420);
    window.show();
    return app.exec();
}
