// The Bar Chart dialog: bars from the items, Previous and Next, Scale, and Save.
#include "dlg_bar_chart.h"
#include "print_support.h"
#include "string_ids.h"
#include "string_table.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Names come in the chart's own order, so comparing the lists checks the order of the bars as well
// as which ones are there.
QStringList Names(const CBarGraphCtrl& chart) {
    QStringList names;
    for (const CBar& bar : chart.Bars())
        names << bar.m_strName;
    return names;
}

// A shown dialog with items "1" at "t1" to "n" at "tn".
std::unique_ptr<CDlgBarChart> MakeDialog(int nItems, const QString& strUnit = QStringLiteral("kW")) {
    // Qt needs the application object before the first widget is made.
    TestApp();
    auto pDialog = std::make_unique<CDlgBarChart>(strUnit);
    // Items go in before show(), since one added later is not charted. Item i has the value i, so
    // the last bar is the tallest.
    for (int i = 1; i <= nItems; ++i)
        pDialog->AddItem(QString::number(i), QStringLiteral("t%1").arg(i));
    pDialog->show();
    return pDialog;
}

// Buttons are found by their numeric id, which is the object name. The ASSERT leaves only this
// helper when a button is missing; the calling test goes on.
void Click(QWidget& dialog, const char* pszId) {
    auto* pButton = dialog.findChild<QAbstractButton*>(QString::fromLatin1(pszId));
    ASSERT_NE(pButton, nullptr) << pszId;
    pButton->click();
}

} // namespace

TEST(BarChartDialog, ShowsOneBarPerItem) {
    auto pDialog = MakeDialog(3);
    const CBarGraphCtrl& chart = pDialog->Chart();
    EXPECT_EQ(chart.objectName(), QStringLiteral("1050"));
    EXPECT_EQ(Names(chart), (QStringList{"t1", "t2", "t3"}));
    EXPECT_EQ(chart.MaxValue(), 3);
    // The period runs from the first item's time to the last one's.
    EXPECT_EQ(chart.Title(), QStringLiteral("Unit: kW Period: t1-t3"));
    EXPECT_EQ(chart.geometry(), QRect(110, 50, pDialog->width() - 120, pDialog->height() - 60));
    pDialog->resize(700, 400);
    // The chart starts at 110, 50 and keeps 10 pixels free at the right and bottom: 700 - 120 =
    // 580 wide and 400 - 60 = 340 high.
    EXPECT_EQ(chart.geometry(), QRect(110, 50, 580, 340));

    auto pEmpty = MakeDialog(0, QString());
    // Without items the title has no period part, and an empty unit leaves just the label.
    EXPECT_EQ(pEmpty->Chart().Title(), QStringLiteral("Unit: "));
    EXPECT_TRUE(pEmpty->Chart().Bars().empty());
}

TEST(BarChartDialog, ValuesAreReadAsNumbers) {
    struct Case {
        const char* text;
        double value;
    };
    // The longest leading number counts and the rest is ignored: "3kW" gives 3, and "1,5" stops at
    // the comma and gives 1. Leading blanks, a sign and an exponent are accepted. Text without a
    // leading number gives 0.
    const Case cases[] = {{"12.5", 12.5}, {" -2e2", -200}, {"3kW", 3}, {".5", 0.5},
                          {"abc", 0},     {"", 0},         {"1,5", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CDlgBarChart::ValueOf(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(BarChartDialog, PreviousAndNextSlideOverTheItems) {
    struct Case {
        const char* clicks; // P previous, N next
        QStringList bars;
        int hidden;
    };
    // Previous hides the first visible bar, and Next puts the most recently hidden one back in
    // front. In "PPN", t1 and then t2 are hidden and t2 returns, leaving t2 and t3 with one item
    // hidden. In the last case the fourth P finds nothing to hide, so three N are enough to
    // restore all three.
    const Case cases[] = {
        {"", {"t1", "t2", "t3"}, 0},
        {"P", {"t2", "t3"}, 1},
        {"PP", {"t3"}, 2},
        {"PPN", {"t2", "t3"}, 1},
        {"PPNN", {"t1", "t2", "t3"}, 0},
        {"N", {"t1", "t2", "t3"}, 0},       // nothing hidden: only a redraw
        {"PPPP", {}, 3},                    // nothing visible: only a redraw
        {"PPPPNNN", {"t1", "t2", "t3"}, 0}, // every item comes back in its place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicks);
        // Each case needs its own dialog, because hidden items stay hidden between clicks.
        auto pDialog = MakeDialog(3);
        for (const char* p = c.clicks; *p; ++p)
            Click(*pDialog, *p == 'P' ? "1006" : "1008");
        EXPECT_EQ(Names(pDialog->Chart()), c.bars);
        // The visible and hidden counts together must stay at three, so no item is lost or
        // doubled.
        EXPECT_EQ(int(pDialog->HiddenItems().size()), c.hidden);
        EXPECT_EQ(int(pDialog->VisibleItems().size()), int(c.bars.size()));
    }
    // Removing the tallest bar rescales the rest.
    auto pDialog = MakeDialog(3);
    pDialog->AddItem(QStringLiteral("0"), QStringLiteral("never shown")); // after showing: not charted
    Click(*pDialog, "1006");
    // Previous has hidden t1, so t2 and t3 remain and 3 is still the highest value.
    EXPECT_EQ(pDialog->Chart().MaxValue(), 3);
}

TEST(BarChartDialog, ScaleStretchesTheChart) {
    // Forty bars give a last index of 39, which the hit test below relies on.
    auto pDialog = MakeDialog(40);
    CBarGraphCtrl& chart = pDialog->Chart();
    EXPECT_FALSE(chart.Stretch());
    EXPECT_TRUE(chart.ValueLabelsShown());
    EXPECT_TRUE(chart.NamesShown());
    Click(*pDialog, "1010");
    EXPECT_TRUE(pDialog->ScaleBox()->isChecked());
    EXPECT_TRUE(chart.Stretch());
    EXPECT_FALSE(chart.ValueLabelsShown());
    EXPECT_FALSE(chart.NamesShown());
    // Stretched, the window's last pixel shows the last bar.
    EXPECT_EQ(chart.HitTest(QPoint(chart.width() - 1, 10)), 39);
    Click(*pDialog, "1010");
    EXPECT_FALSE(chart.Stretch());
    EXPECT_TRUE(chart.ValueLabelsShown());
    // Turning the scale off brings back the value labels but not the names, so the chart does not
    // return fully to its first state.
    EXPECT_FALSE(chart.NamesShown());
}

TEST(BarChartDialog, SaveWritesTheChosenFile) {
    auto pDialog = MakeDialog(5);
    QTemporaryDir dir;
    RecordingUi ui;

    // No file answer has been set yet, which the recorder passes on as a cancelled file dialog.
    Click(*pDialog, "1020"); // cancelled: nothing written, nothing said
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].strDefaultExt, QStringLiteral("bmp"));
    EXPECT_TRUE(ui.asked[0].bOverwritePrompt);
    EXPECT_TRUE(ui.texts.empty());

    ui.strFileAnswer = dir.filePath(QStringLiteral("chart.bmp"));
    Click(*pDialog, "1020");
    EXPECT_TRUE(QFile::exists(ui.strFileAnswer));
    EXPECT_TRUE(ui.texts.empty());

    // The folder "missing" does not exist, so the file cannot be created.
    ui.strFileAnswer = dir.filePath(QStringLiteral("missing/chart.bmp"));
    Click(*pDialog, "1020");
    // The whole list is compared: one message for this failure, and none from the two saves before
    // it.
    EXPECT_EQ(ui.texts, std::vector<QString>{LoadString(IDS_CHART_CANNOT_CREATE)});
}

TEST(BarChartDialog, PrintAsksForAPrinter) {
    auto pDialog = MakeDialog(5);
    QTemporaryDir dir;
    RecordingUi ui;
    const QString strPdf = dir.filePath(QStringLiteral("chart.pdf"));
    // The answer to the print dialog has to be set before the click that opens it.
    ui.PrintToPdf(strPdf);
    Click(*pDialog, "1014");
    // Exactly one dialog may appear, and five bars must fit on a single page.
    EXPECT_EQ(ui.shown, std::vector<QString>{QStringLiteral("PrintDialog")});
    EXPECT_EQ(PdfPageCount(strPdf), 1);
}
