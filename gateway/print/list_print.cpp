/*
 * Prints a table or tree view in groups of columns, reading the texts from its model and the
 * widths from its header. PrintBody splits the columns and runs one CListPrintUnit for each group.
 * Column 0 is repeated in each group, so that a row can be recognised on its later parts. The unit
 * shares the page width among its columns in DefineColumns, and Print walks all the rows once per
 * group.
 */
#include "list_print.h"

#include "local_time.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QTableView>
#include <QTreeView>

namespace {

constexpr int kMaxCellText = 400;

// Other views, such as a plain list, give null, as does a null pList; ListColumnWidth then reports
// 0.
const QHeaderView* ListHeader(const QAbstractItemView* pList) {
    if (const auto* pTree = qobject_cast<const QTreeView*>(pList))
        return pTree->header();
    if (const auto* pTable = qobject_cast<const QTableView*>(pList))
        return pTable->horizontalHeader();
    return nullptr;
}

} // namespace

// Returns the first and last column of each group without column 0, whose width counts in every
// group. The column that passes nLimit still belongs to its group. Widths 50, 100, 100, 100, 100
// with limit 220 reach 250 at column 2, which gives (1, 2), then (3, 4) in the same way. Fewer
// than two columns give no group.
std::vector<std::pair<int, int>> ListColumnGroups(const std::vector<int>& widths, int nLimit) {
    std::vector<std::pair<int, int>> groups;
    if (widths.size() < 2)
        return groups;
    const int nLast = int(widths.size()) - 1;
    int nFirst = 1;
    long long nSum = widths[0];
    for (int c = 1; c <= nLast; ++c) {
        nSum += widths[c];
        // The last column closes its group even below the limit, or the rest would be lost.
        if (nSum > nLimit || c == nLast) {
            groups.emplace_back(nFirst, c);
            nFirst = c + 1;
            nSum = widths[0];
        }
    }
    return groups;
}

int ListColumnCount(const QAbstractItemView* pList) {
    return pList && pList->model() ? pList->model()->columnCount(pList->rootIndex()) : 0;
}

int ListColumnWidth(const QAbstractItemView* pList, int nColumn) {
    const QHeaderView* pHeader = ListHeader(pList);
    return pHeader ? pHeader->sectionSize(nColumn) : 0;
}

QString ListColumnTitle(const QAbstractItemView* pList, int nColumn) {
    if (!pList || !pList->model())
        return {};
    return pList->model()->headerData(nColumn, Qt::Horizontal, Qt::DisplayRole).toString().left(kMaxCellText);
}

// Counts the rows directly under the view's root, so the children of tree rows are not included.
int ListRowCount(const QAbstractItemView* pList) {
    return pList && pList->model() ? pList->model()->rowCount(pList->rootIndex()) : 0;
}

QString ListCellText(const QAbstractItemView* pList, int nRow, int nColumn) {
    if (!pList || !pList->model())
        return {};
    const QAbstractItemModel* pModel = pList->model();
    return pModel->index(nRow, nColumn, pList->rootIndex())
        .data(Qt::DisplayRole)
        .toString()
        .left(kMaxCellText);
}

CListPrintUnit::CListPrintUnit(GPrintJob* pJob, const QAbstractItemView* pList, int nFirstColumn,
                               int nLastColumn)
    : GPrintUnit(pJob), m_nFirstColumn(nFirstColumn), m_nLastColumn(nLastColumn), m_pList(pList) {}

void CListPrintUnit::CreateFonts() {
    m_RowFont = QFont(QStringLiteral("Arial"), 9);
    m_ScreenFont = m_RowFont;
    m_HeadingFont = QFont(QStringLiteral("Arial"), 9, QFont::Bold);
    m_HeaderFont = QFont(QStringLiteral("Garamond"), 11);
    m_FooterFont = QFont(QStringLiteral("Garamond"), 9);
}

void CListPrintUnit::MeasureFonts() {
    QPaintDevice* pDevice = DC()->device();
    m_nHeaderLineHeight = QFontMetrics(m_HeaderFont, pDevice).height();
    // Two lines are kept for one line of text, so an empty line parts the header from the drawing
    // area.
    m_nHeaderHeight = 2 * m_nHeaderLineHeight;
    m_nFooterLineHeight = QFontMetrics(m_FooterFont, pDevice).height();
    m_nFooterHeight = 2 * m_nFooterLineHeight;
    m_nRowHeight = QFontMetrics(m_RowFont, pDevice).height();
    m_nHeadingHeight = m_nRowHeight;
    ComputeDrawRect();
}

void CListPrintUnit::DefineColumns() {
    double dTotal = ListColumnWidth(m_pList, 0);
    for (int c = m_nFirstColumn; c <= m_nLastColumn; ++c)
        dTotal += ListColumnWidth(m_pList, c);
    // Counts column 0 and both ends of the range: columns 3 to 5 make 4.
    const int nColumns = m_nLastColumn - m_nFirstColumn + 2;
    // Columns without width on the screen share the page evenly.
    const auto share = [&](int c) {
        // Screen widths 50, 260 and 90 add up to 400 and give the shares 0.125, 0.65 and 0.225.
        return dTotal > 0 ? ListColumnWidth(m_pList, c) / dTotal : 1.0 / nColumns;
    };
    AddColumn(0, ListColumnTitle(m_pList, 0), share(0));
    // The unit numbers its columns from 0, so in a group that starts at list column 3, that column
    // becomes 1. Print must use the same numbering, or texts would land under other headings.
    for (int c = m_nFirstColumn; c <= m_nLastColumn; ++c)
        AddColumn(c - m_nFirstColumn + 1, ListColumnTitle(m_pList, c), share(c));
    GPrintUnit::DefineColumns();
}

void CListPrintUnit::StartPage() {
    GPrintUnit::StartPage();
    SelectFont(m_HeadingFont);
    PrintHeadings();
    const QRect& draw = m_pJob->m_rectDraw;
    const int y = m_pJob->m_ptCursor.y();
    DC()->drawLine(draw.left(), y, draw.left() + draw.width() - 1, y);
    m_pJob->m_ptCursor.ry() += 10;
    SelectFont(m_RowFont);
}

void CListPrintUnit::PrintHeader() {
    // The font in use is put back at the end, so that text printed afterwards keeps its own.
    const QFont previous = m_CurrentFont;
    SelectFont(m_HeaderFont);
    CLocalTime now;
    now.SetNow();
    const int nPage = m_pJob->m_pInfo ? m_pJob->m_pInfo->m_nCurPage : m_pJob->m_nPageCounter;
    GTextBlock block;
    block.strText = now.FormatDate(64) + QLatin1Char(' ') + now.FormatTime(64, true) + kMarkCentre +
                    LoadString(AFX_IDS_APP_TITLE) + kMarkRight +
                    FormatMessage(LoadString(IDS_PAGE_NUMBER), {QString::number(nPage)});
    const QRect& draw = m_pJob->m_rectDraw;
    block.rect = QRect(draw.left(), draw.top() - m_nHeaderHeight, draw.width(), m_nHeaderLineHeight);
    block.nLineHeight = m_nHeaderLineHeight;
    PrintTextBlock(block);
    SelectFont(previous);
}

void CListPrintUnit::PrintFooter() {
    const QFont previous = m_CurrentFont;
    SelectFont(m_FooterFont);
    GTextBlock block;
    block.strText = LoadString(IDS_WEB_ADDRESS) + kMarkCentre + LoadString(IDS_PRINT_FOOTER);
    const QRect& draw = m_pJob->m_rectDraw;
    // Starts one line below the drawing area, which mirrors the header's empty line.
    block.rect = QRect(draw.left(), draw.top() + draw.height() + m_nFooterLineHeight, draw.width(),
                       m_nFooterLineHeight);
    block.nLineHeight = m_nFooterLineHeight;
    PrintTextBlock(block);
    SelectFont(previous);
}

bool CListPrintUnit::Print() {
    GPrintUnit::Print();
    SelectFont(m_RowFont);
    StartPage();
    const int nFormat = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    const int nRows = ListRowCount(m_pList);
    for (int row = 0; row < nRows; ++row) {
        EnsureSpace(m_nRowHeight);
        PrintField(0, ListCellText(m_pList, row, 0), nFormat);
        for (int c = m_nFirstColumn; c <= m_nLastColumn; ++c)
            PrintField(c - m_nFirstColumn + 1, ListCellText(m_pList, row, c), nFormat);
        EndRow();
    }
    EndPage();
    return true;
}

CListPrintJob::CListPrintJob(const QAbstractItemView* pList, bool bDirect, QWidget* pParent)
    : GPrintJob(pParent), m_pList(pList), m_nColumns(ListColumnCount(pList)), m_bDirect(bDirect) {}

// Direct printing takes the default printer and returns null, as there is no dialog to show.
QPrintDialog* CListPrintJob::GetPrintDialog() {
    if (!m_bDirect)
        return GPrintJob::GetPrintDialog();
    UseDefaultPrinter();
    return nullptr;
}

void CListPrintJob::PrintBody() {
    // Columns are gathered until their screen widths pass two thirds of the page's drawing width, measured
    // in screen pixels; wider lists print in several groups.
    const int nScreenDpi = m_pList ? m_pList->logicalDpiX() : 96;
    const int nPrinterDpi = m_pSettings ? m_pSettings->resolution() : nScreenDpi;
    // A drawing width of 4800 dots at 600 dpi is 768 pixels at 96 dpi, and two thirds of that give
    // a limit of 512. The max keeps a resolution of 0 from dividing by zero.
    const int nLimit = int(double(m_rectDraw.width()) * nScreenDpi / std::max(1, nPrinterDpi) * 2.0 / 3.0);
    std::vector<int> widths;
    for (int c = 0; c < m_nColumns; ++c)
        widths.push_back(ListColumnWidth(m_pList, c));
    // Each unit lives only for its own Print call, which runs StartPage itself, so each group
    // begins with its own headings.
    for (const auto& [nFirst, nLast] : ListColumnGroups(widths, nLimit))
        NewPrintUnit(nFirst, nLast)->Print();
}

std::unique_ptr<CListPrintUnit> CListPrintJob::NewPrintUnit(int nFirstColumn, int nLastColumn) {
    return std::make_unique<CListPrintUnit>(this, m_pList, nFirstColumn, nLastColumn);
}
