// Printing of the grid through QPrinter: the page layout of the core, a header with a title and a
// right-hand text, a footer with a text and the page number, optionally the fixed rows and columns
// repeated on every page, and the edge lines of the printed cells.
#include "grid_ctrl.h"

#include <QPainter>
#include <QPrinter>

namespace {

// Goes to LayOutPages together with the printer's own resolution.
constexpr int kScreenDpi = 96;

// A black line of a flag's width (1-4, more as 4) from one point to another (end excluded).
void PrintLine(QPainter* p, quint32 flag, QPoint from, QPoint to) {
    if (flag == 0)
        return;
    p->setPen(QPen(Qt::black, std::min<quint32>(flag, 4), Qt::SolidLine, Qt::FlatCap));
    p->drawLine(from, to);
}

} // namespace

QFont CGridCtrl::PrinterFont() const {
    QFont font(QStringLiteral("Arial"));
    // The size is set in pixels, not points, so it does not depend on the device's resolution and
    // OnBeginPrinting can measure the font without the printer.
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

// Gives false for a null printer or when the painter cannot start on it. OnBeginPrinting has to
// run before the first OnPrint, since its layout yields the page count. Pages count from 1, and a
// new page is asked for only between pages, so three pages take two breaks.
bool CGridCtrl::Print(QPrinter* pPrinter) {
    QPainter painter;
    if (!pPrinter || !painter.begin(pPrinter))
        return false;
    const int nPages = OnBeginPrinting(&painter, pPrinter);
    for (int page = 1; page <= nPages; ++page) {
        if (page > 1)
            pPrinter->newPage();
        OnPrint(&painter, pPrinter, page);
    }
    OnEndPrinting(&painter, pPrinter);
    painter.end();
    return true;
}

int CGridCtrl::OnBeginPrinting(QPainter* pDC, QPrinter* pPrinter) {
    pDC->setFont(PrinterFont());
    const QFontMetrics fm(PrinterFont());
    const QString sample = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ");
    const QSize charSize(fm.horizontalAdvance(sample) / 52, fm.height());
    // The printable area in device pixels; OnPrint takes the same rectangle as its viewport, so
    // layout and drawing start from the same size.
    const QRect page = pPrinter->pageLayout().paintRectPixels(pPrinter->resolution());
    return LayOutPages(page.size(), pPrinter->resolution(), kScreenDpi, charSize);
}

void CGridCtrl::OnEndPrinting(QPainter*, QPrinter*) {}

void CGridCtrl::OnPrint(QPainter* pDC, QPrinter* pPrinter, int nPage) {
    const QRect device = pPrinter->pageLayout().paintRectPixels(pPrinter->resolution());
    const int cw = m_CharSize.width(), ch = m_CharSize.height();
    pDC->save();
    // Window and viewport together scale the layout's logical units to device pixels. With a
    // logical width of 800 on a printable width of 4000 pixels, one unit covers 5 pixels, so the
    // cells are laid out below in logical units whatever the printer.
    pDC->setWindow(0, 0, m_nPageWidth, m_nPaperHeight);
    pDC->setViewport(0, 0, device.width(), device.height());
    pDC->setFont(PrinterFont());
    const int bodyWidth = m_nPageWidth - (m_nLeftMargin + m_nRightMargin) * cw;
    // Page 1 goes without header and footer unless the flag asks for them; later pages have both.
    const bool bHeaderFooter = nPage != 1 || m_bHeaderFooterOnFirst;

    pDC->translate(m_nLeftMargin * cw, 0);
    if (bHeaderFooter)
        PrintHeader(pDC, QRect(0, 0, bodyWidth, m_nHeaderHeight * ch));
    // The shift is made even when the header is left out, so the body starts at the same height on
    // every page.
    pDC->translate(0, (m_nHeaderHeight + m_nGap) * ch);

    const CCellPos origin = PageOrigin(nPage);
    const int lastRow = PageLastRow(origin.row), lastCol = PageLastCol(origin.col);
    QPoint body(0, 0);
    // With repeated fixed cells the page is put together from four blocks: the corner, the fixed
    // rows over this page's columns, the fixed columns beside this page's rows, and the body.
    // Fixed columns 60 wide and fixed rows 20 high move the body to (60, 20).
    if (m_bPrintFixedOnEveryPage) {
        body = QPoint(GetFixedColumnWidth(), GetFixedRowHeight());
        PrintCellBlock(pDC, 0, m_nFixedRows - 1, 0, m_nFixedCols - 1, QPoint(0, 0));
        PrintCellBlock(pDC, 0, m_nFixedRows - 1, origin.col, lastCol, QPoint(body.x(), 0));
        PrintCellBlock(pDC, origin.row, lastRow, 0, m_nFixedCols - 1, QPoint(0, body.y()));
    }
    PrintCellBlock(pDC, origin.row, lastRow, origin.col, lastCol, body);

    pDC->resetTransform();
    pDC->translate(m_nLeftMargin * cw, m_nPaperHeight - m_nFooterHeight * ch);
    if (bHeaderFooter)
        PrintFooter(pDC, QRect(0, 0, bodyWidth, m_nFooterHeight * ch), nPage);
    pDC->restore();
}

// Prints the cells of an inclusive range with its top left corner at origin. A last index below
// the first prints nothing, which is what happens to the fixed blocks when there are no fixed rows
// or columns (the last index is then -1).
void CGridCtrl::PrintCellBlock(QPainter* pDC, int nFirstRow, int nLastRow, int nFirstCol, int nLastCol,
                               QPoint origin) {
    int y = origin.y();
    for (int row = nFirstRow; row <= nLastRow && row < m_nRows; ++row) {
        const int h = m_arRowHeights[row];
        // A row of height 0 is hidden: it takes no space and gets no edge lines. Columns of width
        // 0 are treated alike.
        if (h == 0)
            continue;
        int x = origin.x();
        for (int col = nFirstCol; col <= nLastCol && col < m_nCols; ++col) {
            const int w = m_arColWidths[col];
            if (w == 0)
                continue;
            const QRect rect(x, y, w, h);
            CGridCellBase* pCell = GetCell(row, col);
            // State 2 marks a cell covered by a merge, which draws no contents; state 1 marks the
            // cell that draws for the whole range. Its rectangle is the sum of the range's sizes,
            // so columns of 50 and 30 give a width of 80. The edge lines below still go cell by
            // cell, from the unmerged rectangle.
            if (pCell && pCell->GetMergeState() != 2) {
                QRect printed = rect;
                if (pCell->GetMergeState() == 1) {
                    const CCellRange range = pCell->GetMergeRange();
                    int mw = 0, mh = 0;
                    for (int c = range.nMinCol; c <= range.nMaxCol; ++c)
                        mw += m_arColWidths[c];
                    for (int r = range.nMinRow; r <= range.nMaxRow; ++r)
                        mh += m_arRowHeights[r];
                    printed.setSize(QSize(mw, mh));
                }
                pCell->PrintCell(pDC, row, col, printed);
            }
            // QRect's right and bottom are the last pixels inside: a cell at x = 0 with width 50
            // has r = 49. The next cell's l - 1 is 49 too, so neighbours share one line.
            const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
            // Edge row lies above the cell and edge row + 1 below it. The upper edge is drawn for
            // the first row only, because each later row finds it drawn as the lower edge of the
            // row before; the left edges follow the same pattern.
            if (row == nFirstRow)
                PrintLine(pDC, GetHorzEdge(row, col), {l - 1, t - 1}, {r, t - 1});
            PrintLine(pDC, GetHorzEdge(row + 1, col), {l - 1, b}, {r, b});
            if (col == nFirstCol)
                PrintLine(pDC, GetVertEdge(row, col), {l - 1, t - 1}, {l - 1, b});
            PrintLine(pDC, GetVertEdge(row, col + 1), {r, t - 1}, {r, b});
            x += w;
        }
        y += h;
    }
}

void CGridCtrl::PrintHeader(QPainter* pDC, const QRect& rect) {
    QFont bold = PrinterFont();
    bold.setBold(true);
    pDC->save();
    pDC->setFont(bold);
    pDC->setPen(Qt::black);
    // Both texts use the full rectangle and rest on its bottom, just above the rule. An empty text
    // is skipped, but the rule is drawn regardless.
    if (!m_strPrintTitle.isEmpty())
        pDC->drawText(rect, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, m_strPrintTitle);
    if (!m_strPrintRight.isEmpty())
        pDC->drawText(rect, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, m_strPrintRight);
    pDC->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    pDC->restore();
}

// Mirrors the header: the rule runs along the top and the texts hang below it. An empty
// PageFooterText leaves the page number out.
void CGridCtrl::PrintFooter(QPainter* pDC, const QRect& rect, int nPage) {
    const QString page = PageFooterText(nPage);
    QFont bold = PrinterFont();
    bold.setBold(true);
    pDC->save();
    pDC->setPen(Qt::black);
    pDC->drawLine(rect.left(), rect.top(), rect.right(), rect.top());
    pDC->setFont(bold);
    if (!m_strFooterLeft.isEmpty())
        pDC->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_strFooterLeft);
    if (!page.isEmpty())
        pDC->drawText(rect, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, page);
    pDC->restore();
}
