// Printing of a report-style list: pages, column groups, headings on every page, wrapped texts that
// continue on the next page, and the results of a print job.
#include "list_print.h"
#include "print_support.h"

#include <QFile>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace {

// What a unit printed: every field with its page, and the pages that got column headings.
struct PrintLog {
    struct Field {
        int page;
        int group;
        int column; // print column: 0 is list column 0, then the group's columns
        QRect rect;
        QString text;
    };
    std::vector<Field> fields;
    std::vector<std::pair<int, int>> groups; // list columns of each group
    std::map<int, int> headings;             // page -> headings printed on it
    QRect draw;
};

class RecordingUnit : public CListPrintUnit {
public:
    RecordingUnit(GPrintJob* pJob, const QAbstractItemView* pList, int nFirst, int nLast, PrintLog& log)
        : CListPrintUnit(pJob, pList, nFirst, nLast), m_Log(log), m_nGroup(int(log.groups.size())) {
        log.groups.emplace_back(nFirst, nLast);
    }
    void FieldHook(int nColumn, const QRect& rect, const QString& strText) override {
        m_Log.fields.push_back({m_pJob->m_pInfo->m_nCurPage, m_nGroup, nColumn, rect, strText});
        m_Log.draw = m_pJob->m_rectDraw;
    }
    void PrintHeadings() override {
        ++m_Log.headings[m_pJob->m_pInfo->m_nCurPage];
        CListPrintUnit::PrintHeadings();
    }

private:
    PrintLog& m_Log;
    int m_nGroup;
};

class RecordingJob : public CListPrintJob {
public:
    RecordingJob(const QAbstractItemView* pList, PrintLog& log) : CListPrintJob(pList), m_Log(log) {}
    std::unique_ptr<CListPrintUnit> NewPrintUnit(int nFirst, int nLast) override {
        return std::make_unique<RecordingUnit>(this, m_pList, nFirst, nLast, m_Log);
    }

private:
    PrintLog& m_Log;
};

// A list like the history data list: row number, time stamp, value, quality.
std::unique_ptr<QTreeWidget> MakeList(int nRows, const std::vector<int>& widths) {
    TestApp();
    auto pList = std::make_unique<QTreeWidget>();
    pList->setColumnCount(int(widths.size()));
    QStringList titles;
    for (int c = 0; c < int(widths.size()); ++c)
        titles << QStringLiteral("Column %1").arg(c);
    pList->setHeaderLabels(titles);
    for (int c = 0; c < int(widths.size()); ++c)
        pList->setColumnWidth(c, widths[c]);
    for (int r = 0; r < nRows; ++r) {
        auto* pItem = new QTreeWidgetItem(pList.get());
        for (int c = 0; c < int(widths.size()); ++c)
            pItem->setText(c, QStringLiteral("r%1c%2").arg(r + 1).arg(c));
    }
    return pList;
}

struct Printed {
    int result;
    int pdfPages;
    PrintLog log;
};

Printed PrintList(const QTreeWidget& list) {
    QTemporaryDir dir;
    RecordingUi ui;
    const QString strPdf = dir.filePath(QStringLiteral("list.pdf"));
    ui.PrintToPdf(strPdf);
    Printed printed;
    RecordingJob job(&list, printed.log);
    printed.result = job.Print();
    printed.pdfPages = PdfPageCount(strPdf);
    return printed;
}

} // namespace

TEST(ListPrint, PagesGroupsAndHeadings) {
    struct Case {
        const char* name;
        int rows;
        std::vector<int> widths;
        bool severalPages; // a group needs more than one page
        bool severalGroups;
    };
    const Case cases[] = {
        {"few rows, narrow", 3, {50, 150, 80, 200}, false, false},
        {"many rows, narrow", 180, {50, 150, 80, 200}, true, false},
        {"few rows, wide", 4, {60, 300, 300, 300, 300, 300, 300}, false, true},
        {"many rows, wide", 120, {60, 300, 300, 300, 300, 300, 300}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pList = MakeList(c.rows, c.widths);
        const Printed printed = PrintList(*pList);
        const PrintLog& log = printed.log;
        ASSERT_EQ(printed.result, GPrintJob::PRINT_OK);

        // Groups cover every column but 0 once, in order.
        ASSERT_FALSE(log.groups.empty());
        EXPECT_EQ(log.groups.size() > 1, c.severalGroups);
        int nNext = 1;
        for (const auto& [first, last] : log.groups) {
            EXPECT_EQ(first, nNext);
            nNext = last + 1;
        }
        EXPECT_EQ(nNext, int(c.widths.size()));

        // Every row of every group is printed once, in order, column 0 repeated in each group; a group
        // starts on a page of its own and rows go down the page inside the drawing rectangle.
        int nLastPage = 0;
        for (int g = 0; g < int(log.groups.size()); ++g) {
            const auto& [first, last] = log.groups[g];
            std::vector<PrintLog::Field> fields;
            for (const PrintLog::Field& f : log.fields)
                if (f.group == g)
                    fields.push_back(f);
            const int nPrintColumns = last - first + 2;
            ASSERT_EQ(int(fields.size()), c.rows * nPrintColumns);
            EXPECT_GT(fields.front().page, nLastPage);
            for (int r = 0; r < c.rows; ++r) {
                for (int pc = 0; pc < nPrintColumns; ++pc) {
                    const PrintLog::Field& f = fields[r * nPrintColumns + pc];
                    const int nListColumn = pc == 0 ? 0 : first + pc - 1;
                    EXPECT_EQ(f.text, QStringLiteral("r%1c%2").arg(r + 1).arg(nListColumn));
                    EXPECT_TRUE(log.draw.contains(f.rect)) << r << " " << pc;
                }
                if (r > 0) {
                    const PrintLog::Field& above = fields[(r - 1) * nPrintColumns];
                    const PrintLog::Field& here = fields[r * nPrintColumns];
                    EXPECT_TRUE(here.page == above.page + 1 ||
                                (here.page == above.page && here.rect.top() >= above.rect.bottom()));
                }
            }
            nLastPage = fields.back().page;
        }
        EXPECT_EQ(log.fields.front().rect.left(), log.draw.left());

        // Every page carries the headings once; the PDF has exactly the pages printed.
        EXPECT_EQ(int(log.headings.size()), nLastPage);
        for (const auto& [page, count] : log.headings)
            EXPECT_EQ(count, 1) << "page " << page;
        EXPECT_EQ(printed.pdfPages, nLastPage);
        EXPECT_EQ(nLastPage > int(log.groups.size()), c.severalPages);
    }
}

TEST(ListPrint, LongTextWrapsAndContinuesOnTheNextPage) {
    const auto pList = MakeList(2, {40, 60});
    QString strLong;
    for (int i = 0; i < 900; ++i)
        strLong += QStringLiteral("word%1 ").arg(i);
    pList->topLevelItem(1)->setText(1, strLong.left(400 * 20)); // cells print up to 400 characters
    const Printed printed = PrintList(*pList);
    ASSERT_EQ(printed.result, GPrintJob::PRINT_OK);
    QString strPrinted;
    int nPieces = 0;
    std::set<int> pages;
    for (const PrintLog::Field& f : printed.log.fields) {
        if (f.column == 1 && f.text != QLatin1String("r1c1")) {
            strPrinted += f.text;
            ++nPieces;
            pages.insert(f.page);
            EXPECT_TRUE(printed.log.draw.contains(f.rect));
        }
    }
    // The cell's 400 characters all arrive, nothing twice, even past the end of the first page.
    EXPECT_EQ(strPrinted, strLong.left(400));
    EXPECT_GE(nPieces, 1);
    EXPECT_EQ(printed.pdfPages, int(*pages.rbegin()));
}

TEST(ListPrint, CancelledDialogsPrintNothing) {
    TestApp();
    const auto pList = MakeList(5, {50, 100});
    QTemporaryDir dir;
    {
        RecordingUi ui; // the print dialog is cancelled
        CListPrintJob job(pList.get());
        EXPECT_EQ(job.Print(), GPrintJob::PRINT_CANCELLED);
        EXPECT_EQ(ui.shown, std::vector<QString>{QStringLiteral("PrintDialog")});
    }
    {
        // The PDF printer is chosen without a file, and the file dialog is cancelled.
        RecordingUi ui;
        ui.PrintToPdf(QString());
        CListPrintJob job(pList.get());
        EXPECT_EQ(job.Print(), GPrintJob::PRINT_NO_FILE);
        EXPECT_EQ(ui.asked.size(), 1u);
    }
    {
        // ... and with a file chosen there, the list is printed into it.
        RecordingUi ui;
        ui.PrintToPdf(QString());
        ui.strFileAnswer = dir.filePath(QStringLiteral("chosen.pdf"));
        CListPrintJob job(pList.get());
        EXPECT_EQ(job.Print(), GPrintJob::PRINT_OK);
        EXPECT_EQ(PdfPageCount(ui.strFileAnswer), 1);
    }
    {
        // A list of one column prints an empty document.
        RecordingUi ui;
        const QString strPdf = dir.filePath(QStringLiteral("one.pdf"));
        ui.PrintToPdf(strPdf);
        const auto pOne = MakeList(5, {50});
        CListPrintJob job(pOne.get());
        EXPECT_EQ(job.Print(), GPrintJob::PRINT_OK);
    }
}

TEST(ListPrint, PaperTooShortForItsHeadingsStillEnds) {
    // Label-sized pages from 14 to 30 mm tall: on some the header and footer bands leave less room than the
    // column headings need. Every print still ends, with every field printed once.
    const auto pList = MakeList(3, {50, 100});
    QTemporaryDir dir;
    const QString strPdf = dir.filePath(QStringLiteral("tiny.pdf"));
    for (double dHeight = 14; dHeight <= 30; dHeight += 1) {
        SCOPED_TRACE(dHeight);
        RecordingUi ui;
        ui.handler = [&](QDialog& dialog) {
            QPrinter* pPrinter = static_cast<QPrintDialog&>(dialog).printer();
            pPrinter->setOutputFormat(QPrinter::PdfFormat);
            pPrinter->setOutputFileName(strPdf);
            pPrinter->setPageSize(QPageSize(QSizeF(40, dHeight), QPageSize::Millimeter));
            pPrinter->setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
            return int(QDialog::Accepted);
        };
        PrintLog log;
        RecordingJob job(pList.get(), log);
        EXPECT_EQ(job.Print(), GPrintJob::PRINT_OK);
        EXPECT_EQ(log.fields.size(), 6u);
        EXPECT_GE(PdfPageCount(strPdf), 1);
    }
}
