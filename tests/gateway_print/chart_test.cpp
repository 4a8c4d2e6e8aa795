// The bar chart: its bar list, the picture it draws, the bar under the mouse, printing and BMP files.
#include "bar_graph_ctrl.h"
#include "print_support.h"
#include "string_ids.h"
#include "string_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace {

const QColor kRed(200, 30, 30);
const QColor kGreen(30, 160, 40);
const QColor kBlue(20, 40, 220);

// A chart of the given client size with bars of these values (red, green, blue, red, ...).
std::unique_ptr<CBarGraphCtrl> MakeChart(const std::vector<double>& values, QSize client = QSize(300, 200)) {
    TestApp();
    auto pChart = std::make_unique<CBarGraphCtrl>();
    pChart->resize(client);
    const QColor colours[] = {kRed, kGreen, kBlue};
    for (size_t i = 0; i < values.size(); ++i)
        pChart->AddBar(QStringLiteral("b%1").arg(i), values[i], colours[i % 3]);
    pChart->SetBkColor(QColor(255, 255, 240));
    pChart->ShowGrid(false);
    pChart->Redraw();
    return pChart;
}

} // namespace

// A history time stamp under a bar showed the start of its date, "2026-", under every bar.
TEST(BarChart, NamesUnderTheBarsShowWhatTellsThemApart) {
    TestApp();
    CBarGraphCtrl chart;
    const struct {
        const char* pszName;
        const char* pszShown;
    } cases[] = {
        {"2026-12-17 17:04:35", "17:04"},
        {"12-17 03:00", "03:00"},
        {"kW", "kW"},
    };
    for (const auto& c : cases)
        chart.AddBar(QString::fromLatin1(c.pszName), 1.0, kRed);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(chart.NameLabel(i), QString::fromLatin1(cases[i].pszShown)) << cases[i].pszName;
}

TEST(BarChart, BarListKeepsMaximumAndWidth) {
    TestApp();
    struct Case {
        const char* name;
        std::function<void(CBarGraphCtrl&)> build;
        double max;
        int bars;
    };
    const auto add = [](CBarGraphCtrl& c, std::initializer_list<double> values) {
        for (double v : values)
            c.AddBar(QStringLiteral("x"), v, kRed);
    };
    const Case cases[] = {
        {"empty", [](CBarGraphCtrl&) {}, 0, 0},
        {"appended",
         [&](CBarGraphCtrl& c) {
             add(c, {5, 3, 8});
         },
         8, 3},
        {"inserted in front",
         [&](CBarGraphCtrl& c) {
             add(c, {5});
             c.InsertBar(QStringLiteral("y"), 9, kRed);
         },
         9, 2},
        {"tallest removed",
         [&](CBarGraphCtrl& c) {
             add(c, {5, 8, 3});
             c.RemoveBar(1);
         },
         5, 2},
        {"last removed",
         [&](CBarGraphCtrl& c) {
             add(c, {5});
             c.RemoveBar(0);
         },
         0, 0},
        {"index out of range ignored",
         [&](CBarGraphCtrl& c) {
             add(c, {5, 6});
             c.RemoveBar(2);
             c.RemoveBar(-1);
         },
         6, 2},
        {"all removed",
         [&](CBarGraphCtrl& c) {
             add(c, {5, 6});
             c.RemoveAllBars();
         },
         0, 0},
        {"negative values keep maximum 0",
         [&](CBarGraphCtrl& c) {
             add(c, {-4, -2});
         },
         0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBarGraphCtrl chart;
        c.build(chart);
        EXPECT_EQ(chart.MaxValue(), c.max);
        EXPECT_EQ(int(chart.Bars().size()), c.bars);
        EXPECT_EQ(chart.TotalWidth(), c.bars * (CBarGraphCtrl::kBarWidth + CBarGraphCtrl::kGap));
    }
}

TEST(BarChart, HitTestAndTipText) {
    struct Case {
        const char* name;
        int bars;
        QSize client;
        bool stretch;
        QPoint pt;
        int hit;
    };
    const Case cases[] = {
        {"first bar", 3, {300, 200}, false, {5, 100}, 0},
        {"gap after a bar belongs to it", 3, {300, 200}, false, {27, 100}, 0},
        {"second bar", 3, {300, 200}, false, {28, 100}, 1},
        {"last bar", 3, {300, 200}, false, {83, 10}, 2},
        {"window wider than the bars", 3, {300, 200}, false, {84, 100}, -1},
        {"far right", 3, {300, 200}, false, {299, 100}, -1},
        {"outside the window", 3, {300, 200}, false, {-1, 100}, -1},
        {"below the window", 3, {300, 200}, false, {5, 200}, -1},
        // 20 bars are 560 wide; stretched into 280 pixels every window pixel is two picture pixels.
        {"stretched", 20, {280, 200}, true, {14, 100}, 1},
        {"stretched last", 20, {280, 200}, true, {279, 100}, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pChart = MakeChart(std::vector<double>(c.bars, 1.0), c.client);
        pChart->SetStretch(c.stretch);
        EXPECT_EQ(pChart->HitTest(c.pt), c.hit);
        EXPECT_EQ(pChart->TipText(c.pt).isEmpty(), c.hit < 0);
    }

    auto pChart = MakeChart({8, 2});
    EXPECT_EQ(pChart->TipText({30, 50}), QStringLiteral("b1\n2.0000\n25.00%\n"));
    auto pZero = MakeChart({0, 0});
    EXPECT_EQ(pZero->TipText({1, 50}), QStringLiteral("b0\n0.0000\n0.00%\n"));
}

TEST(BarChart, LabelsFollowTheLabelMode) {
    auto pChart = MakeChart({8, 2, 0});
    EXPECT_EQ(pChart->ValueLabel(1), QStringLiteral("2.00"));
    pChart->ShowValueLabels(true, CBarGraphCtrl::LABEL_PERCENT);
    EXPECT_EQ(pChart->ValueLabel(1), QStringLiteral("25.0%"));
    EXPECT_EQ(pChart->ValueLabel(2), QStringLiteral("0.0%"));
    auto pZero = MakeChart({0, 0});
    EXPECT_EQ(pZero->ValueLabel(0), QStringLiteral("0.00"));
    pZero->ShowValueLabels(true, CBarGraphCtrl::LABEL_PERCENT);
    EXPECT_EQ(pZero->ValueLabel(0), QStringLiteral("0.0%"));
}

TEST(BarChart, DrawsBarsWhereTheyBelong) {
    const QSize client(300, 200);
    // Bar 0 lies under the chart's frame; bars 1 to 3 are looked at.
    auto pChart = MakeChart({1, 10, 5, 0}, client);
    const QImage& image = pChart->Bitmap();
    ASSERT_EQ(image.size(), client);
    const QColor bk(255, 255, 240);

    // Heights scale with the values; bars stand on one line and the tallest one leaves room for its label.
    const QRect tall = pChart->BarRect(1), half = pChart->BarRect(2), none = pChart->BarRect(3);
    EXPECT_EQ(tall.bottom(), half.bottom());
    EXPECT_NEAR(half.height() * 2, tall.height(), 1);
    EXPECT_EQ(none.height(), 0);
    EXPECT_EQ(tall.top(), 10);
    EXPECT_LT(tall.bottom(), client.height() - 20); // above the names and the title band

    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const QRect r = pChart->BarRect(i);
        const QColor colour = i == 1 ? kGreen : kBlue;
        // The outer columns are the bar's edge colour, the right inner half its shade.
        EXPECT_EQ(image.pixelColor(r.left(), r.center().y()), ShiftColor(colour, 100));
        EXPECT_EQ(image.pixelColor(r.right(), r.center().y()), ShiftColor(colour, 100));
        const QColor inner = image.pixelColor(r.left() + 20, r.center().y());
        const QColor dark = ShiftColor(colour, 86);
        EXPECT_EQ(inner, QColor(dark.red() + (colour.red() - dark.red()) * 20 / 24,
                                dark.green() + (colour.green() - dark.green()) * 20 / 24,
                                dark.blue() + (colour.blue() - dark.blue()) * 20 / 24));
        // The left half is lighter than the right half; the corners are rounded off.
        EXPECT_GT(image.pixelColor(r.left() + 3, r.center().y()).lightness(), inner.lightness());
        EXPECT_EQ(image.pixelColor(r.left(), r.top()), bk);
        EXPECT_EQ(image.pixelColor(r.right(), r.bottom()), bk);
    }
    // Above a bar's value label there is background.
    EXPECT_EQ(image.pixelColor(half.center().x(), half.top() - 11), bk);
    EXPECT_NE(image.pixelColor(half.center().x(), half.top() + 1), bk);
    // A zero value draws no body: only background in its column.
    EXPECT_EQ(image.pixelColor(none.left() + 12, none.bottom() - 1), bk);
    // Beyond the bars the picture is background.
    EXPECT_EQ(image.pixelColor(200, 100), bk);

    // Picture wider than the window when the bars are.
    auto pWide = MakeChart(std::vector<double>(20, 1.0), QSize(100, 120));
    EXPECT_EQ(pWide->Bitmap().size(), QSize(560, 120));
}

TEST(BarChart, SavesBmpFiles) {
    auto pChart = MakeChart({4, 2, 3});
    QTemporaryDir dir;
    RecordingUi ui;

    const QString strPath = dir.filePath(QStringLiteral("chart.bmp"));
    ASSERT_TRUE(pChart->SaveAsBmp(strPath));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(2), QByteArray("BM"));
    const QImage saved(strPath, "BMP");
    ASSERT_EQ(saved.size(), pChart->Bitmap().size());
    const QRect bar = pChart->BarRect(0);
    EXPECT_EQ(saved.pixelColor(bar.left(), bar.center().y()),
              pChart->Bitmap().pixelColor(bar.left(), bar.center().y()));

    struct Case {
        const char* name;
        QString path;
        QString answer; // of the file dialog
        unsigned error;
    };
    const Case cases[] = {
        {"folder missing", dir.filePath(QStringLiteral("missing/chart.bmp")), {}, IDS_CHART_CANNOT_CREATE},
        {"name asked, dialog cancelled", {}, {}, IDS_CHART_CANCELED},
        {"name asked, folder missing",
         {},
         dir.filePath(QStringLiteral("gone/x.bmp")),
         IDS_CHART_CANNOT_CREATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.strFileAnswer = c.answer;
        EXPECT_FALSE(pChart->SaveAsBmp(c.path));
        EXPECT_EQ(pChart->LastError(), LoadString(c.error));
    }
    // The name asked for when none is given.
    ui.asked.clear();
    ui.strFileAnswer = dir.filePath(QStringLiteral("asked.bmp"));
    EXPECT_TRUE(pChart->SaveAsBmp(QString()));
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].strDefaultExt, QStringLiteral("bmp"));
    EXPECT_TRUE(QFile::exists(ui.strFileAnswer));
}

// Lets this process write files of at most nBytes (a full disk, as far as the writer can tell) until it
// goes; the signal a longer write would raise is ignored, so the write fails with an error instead.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t nBytes) {
        getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        limit.rlim_cur = nBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int) = nullptr;
};

QByteArray ReadAll(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(BarChart, AFailedSaveKeepsTheOldFileAndSaysSo) {
    QTemporaryDir dir;
    RecordingUi ui;
    const QString strPath = dir.filePath(QStringLiteral("chart.bmp"));
    ASSERT_TRUE(MakeChart({4, 2, 3}, QSize(60, 40))->SaveAsBmp(strPath));
    const QByteArray old = ReadAll(strPath);
    ASSERT_LT(old.size(), 16 * 1024);

    auto pBig = MakeChart({4, 2, 3}, QSize(400, 300)); // some 350 KiB as a BMP file
    {
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(pBig->SaveAsBmp(strPath));
    }
    EXPECT_EQ(pBig->LastError(), LoadString(IDS_CHART_CANNOT_WRITE));
    EXPECT_EQ(ReadAll(strPath), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("chart.bmp")});

    // A new file that cannot be written completely is not left behind at all.
    const QString strNew = dir.filePath(QStringLiteral("new.bmp"));
    {
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(pBig->SaveAsBmp(strNew));
    }
    EXPECT_FALSE(QFile::exists(strNew));
    EXPECT_TRUE(pBig->SaveAsBmp(strNew));
    EXPECT_EQ(QImage(strNew, "BMP").size(), pBig->Bitmap().size());
}

TEST(BarChart, PrintsOnePage) {
    auto pChart = MakeChart({4, 2, 3});
    pChart->SetTitle(QStringLiteral("Unit: kW"));
    QTemporaryDir dir;
    RecordingUi ui;
    EXPECT_FALSE(pChart->Print()); // print dialog cancelled
    const QString strPdf = dir.filePath(QStringLiteral("chart.pdf"));
    ui.PrintToPdf(strPdf);
    ASSERT_TRUE(pChart->Print());
    EXPECT_EQ(PdfPageCount(strPdf), 1);
}
