// Printing of a report-style list (a tree or table view with a header): its rows in groups of columns
// that fit the page width, each group repeating column 0 and starting on a page of its own; every page
// carries a header (date and time, the application title, the page number), the column headings and a
// footer.
#pragma once

#include "print_job.h"
#include "print_unit.h"

#include <memory>
#include <utility>
#include <vector>

class QAbstractItemView;

// The groups of list columns (first, last) that are printed together: column widths are added up from
// column 0's width; a group ends at the column that makes the sum pass nLimit, or at the last column.
// A list of fewer than two columns gives none.
std::vector<std::pair<int, int>> ListColumnGroups(const std::vector<int>& widths, int nLimit);

// The on-screen widths and titles of a list view's columns, and its cell texts.
int ListColumnCount(const QAbstractItemView* pList);
int ListColumnWidth(const QAbstractItemView* pList, int nColumn);
QString ListColumnTitle(const QAbstractItemView* pList, int nColumn);
int ListRowCount(const QAbstractItemView* pList);
QString ListCellText(const QAbstractItemView* pList, int nRow, int nColumn);

class CListPrintUnit : public GPrintUnit {
public:
    CListPrintUnit(GPrintJob* pJob, const QAbstractItemView* pList, int nFirstColumn, int nLastColumn);

    bool Print() override;
    void CreateFonts() override;
    void MeasureFonts() override;
    void DefineColumns() override;
    void StartPage() override;
    void PrintHeader() override;
    void PrintFooter() override;

    QFont m_RowFont;     // list rows
    QFont m_ScreenFont;  // the row font on the screen
    QFont m_HeadingFont; // column headings
    QFont m_HeaderFont;  // page header
    QFont m_FooterFont;  // page footer
    int m_nFirstColumn;
    int m_nLastColumn;
    const QAbstractItemView* m_pList;
};

class CListPrintJob : public GPrintJob {
public:
    // bDirect: print on a printer chosen without the page-range choices, instead of the full dialog.
    explicit CListPrintJob(const QAbstractItemView* pList, bool bDirect = false, QWidget* pParent = nullptr);

    QPrintDialog* GetPrintDialog() override;
    void PrintBody() override;

    // The unit that prints one group of columns.
    virtual std::unique_ptr<CListPrintUnit> NewPrintUnit(int nFirstColumn, int nLastColumn);

    const QAbstractItemView* m_pList;
    int m_nColumns;
    bool m_bDirect;
};
