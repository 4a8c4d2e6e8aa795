/*
 * Lays out pages by moving the job's cursor down its drawing rectangle. PrintField places fields
 * side by side at the cursor and EndRow moves it below the tallest one; text that does not fit
 * waits in its column's m_strPending until EndRow continues it on a new page. Text with marks
 * takes another path: SplitTextMarks cuts it into parts, PlaceTextLine finds their positions and
 * PrintTextBlock draws them. Measuring uses m_CurrentFont and drawing uses the painter's font, so
 * fonts should be changed through SelectFont, which keeps both equal.
 */
#include "print_unit.h"

#include "print_job.h"

#include "string_table.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <utility>

// Scans the text once. The result starts with one line, so an empty text gives one line without
// parts.
std::vector<GTextLine> SplitTextMarks(const QString& strText) {
    std::vector<GTextLine> lines(1);
    GTextPart part;
    // Ends the part being built; its alignment and leader flags pass to the next one only when it is empty.
    auto finish = [&] {
        // Keeping the flags of an empty part lets marks combine: a dot leader, a right mark and
        // "12" give one right-aligned part with a leader.
        if (part.strText.isEmpty())
            return;
        lines.back().push_back(part);
        part = GTextPart();
    };
    for (qsizetype i = 0; i < strText.size(); ++i) {
        const QChar ch = strText[i];
        const bool bMark = ch == kMarkCentre || ch == kMarkRight || ch == kMarkDotLeader;
        // The doubled mark is tested first, or its first half would act as a mark. Three equal
        // marks in a row give one literal character and then one working mark.
        if (bMark && i + 1 < strText.size() && strText[i + 1] == ch) {
            part.strText += ch;
            ++i;
        } else if (ch == kMarkCentre || ch == kMarkRight) {
            finish();
            part.align = ch == kMarkCentre ? GTextPart::CENTRE : GTextPart::RIGHT;
        } else if (ch == kMarkDotLeader) {
            finish();
            part.bLeader = true;
        } else if (ch == QLatin1Char('\n')) {
            finish();
            // After finish the leader flag is still set only if no text followed the mark; such a
            // part is stored without text, which PlaceTextLine reads as dots to the right edge.
            if (part.bLeader) // dots up to the line's end
                lines.back().push_back(part);
            // Alignment and leader do not carry over a line feed.
            part = GTextPart();
            lines.emplace_back();
        } else {
            part.strText += ch;
        }
    }
    finish();
    if (part.bLeader)
        lines.back().push_back(part);
    return lines;
}

// For example, with a width of 100, "AB" 20 wide, then a right-aligned "7" 10 wide with a leader,
// and dots 5 wide: "AB" goes to 0, "7" to 90, and (90 - 20) / 5 = 14 dots start at 20.
std::vector<GPlacedText> PlaceTextLine(const GTextLine& line, int nWidth,
                                       const std::function<int(const QString&)>& measure) {
    std::vector<GPlacedText> placed;
    int x = 0; // end of the part before
    for (const GTextPart& part : line) {
        const int w = part.strText.isEmpty() ? 0 : measure(part.strText);
        int start = x;
        if (part.strText.isEmpty()) // a leader at the end of a line runs to its right edge
            start = std::max(x, nWidth);
        else if (part.align == GTextPart::CENTRE)
            start = std::max(x, (nWidth - w) / 2);
        else if (part.align == GTextPart::RIGHT)
            start = std::max(x, nWidth - w);
        if (part.bLeader) {
            const int dot = measure(QStringLiteral("."));
            // A dot of no width would divide by zero. The division rounds down, so a remainder
            // stays free between the last dot and the text.
            const int n = dot > 0 ? (start - x) / dot : 0;
            if (n > 0)
                placed.push_back({x, QString(n, QLatin1Char('.'))});
        }
        if (!part.strText.isEmpty())
            placed.push_back({start, part.strText});
        x = start + w;
    }
    return placed;
}

GPrintUnit::GPrintUnit(GPrintJob* pJob) : m_pJob(pJob) {}

GPrintUnit::~GPrintUnit() = default;

QPainter* GPrintUnit::DC() const {
    return m_pJob->m_pDC;
}

void GPrintUnit::SelectFont(const QFont& font) {
    m_CurrentFont = font;
    // Without an active painter the font is just remembered; StartPage sets it on the painter
    // later.
    if (DC() && DC()->isActive())
        DC()->setFont(font);
}

// Creates a first set when there is none, so the clamp has a valid range, and corrects
// m_nCurrentSet itself. The reference becomes invalid when AddColumn enlarges m_ColumnSets.
GPrintColumnSet& GPrintUnit::CurrentColumns() {
    if (m_ColumnSets.empty())
        m_ColumnSets.emplace_back();
    m_nCurrentSet = std::clamp(m_nCurrentSet, 0, int(m_ColumnSets.size()) - 1);
    return m_ColumnSets[m_nCurrentSet];
}

bool GPrintUnit::Print() {
    CreateFonts();
    MeasureFonts();
    DefineColumns();
    return true;
}

void GPrintUnit::DefineColumns() {
    // Positions are computed once from the rectangle as it is now, so a later change of m_rectDraw
    // or of a width needs another call. Widths of 100 and 200 from a left edge of 50 give
    // positions 50 and 150.
    for (GPrintColumnSet& set : m_ColumnSets) {
        int nPos = m_pJob->m_rectDraw.left();
        for (GPrintColumn& column : set) {
            column.m_nPos = nPos;
            nPos += column.m_nWidth;
        }
    }
}

void GPrintUnit::AddColumn(int nIndex, const QString& strTitle, double dShare, int nSet) {
    if (nSet < 0)
        return;
    if (nSet >= int(m_ColumnSets.size()))
        m_ColumnSets.resize(nSet + 1);
    GPrintColumnSet& set = m_ColumnSets[nSet];
    const int nPageWidth = m_pJob->m_pInfo ? m_pJob->m_pInfo->m_rectDraw.width() : m_pJob->m_rectDraw.width();
    GPrintColumn column;
    column.m_strTitle = strTitle;
    if (dShare > 0) {
        column.m_nWidth = int(nPageWidth * dShare);
    } else {
        // Only columns already in the set count, so a column that takes the rest should be added
        // last: 1000 less two columns of 250 leaves 500. If nothing is left the width is 0.
        int nUsed = 0;
        for (const GPrintColumn& other : set)
            nUsed += other.m_nWidth;
        column.m_nWidth = std::max(0, nPageWidth - nUsed);
    }
    // An index outside the set is moved to its nearest end, so a large one appends.
    set.insert(set.begin() + std::clamp<qsizetype>(nIndex, 0, qsizetype(set.size())), column);
}

void GPrintUnit::AddColumn(int nIndex, unsigned nTitleId, double dShare, int nSet) {
    AddColumn(nIndex, LoadString(nTitleId), dShare, nSet);
}

void GPrintUnit::ComputeDrawRect() {
    // Starts from the whole page and not from the current m_rectDraw, so repeated calls do not
    // shrink it further. A page 6800 high with a header of 300 and a footer of 200 leaves 6300 for
    // rows, starting at 300.
    const QRect page = m_pJob->m_pInfo ? m_pJob->m_pInfo->m_rectDraw : m_pJob->m_rectPage;
    m_pJob->m_rectDraw =
        page.adjusted(m_nLeftMargin, m_nHeaderHeight, -m_nRightMargin, -m_nFooterHeight).normalized();
}

void GPrintUnit::StartPage() {
    m_pJob->m_dwFlags |= GPrintJob::JOB_PAGE_OPEN;
    m_pJob->m_ptCursor = m_pJob->m_rectDraw.topLeft();
    m_pJob->StartPrinterPage();
    // Opening a painter resets its font, so the remembered one is set again before the header is
    // drawn.
    DC()->setFont(m_CurrentFont);
    PrintHeader();
}

void GPrintUnit::EndPage() {
    m_pJob->m_dwFlags &= ~unsigned(GPrintJob::JOB_PAGE_OPEN);
    // The footer is printed before the counters grow, so it still sees the number of the page it
    // closes; the next header sees the new one.
    PrintFooter();
    if (m_pJob->m_pInfo)
        ++m_pJob->m_pInfo->m_nCurPage;
    ++m_pJob->m_nPageCounter;
}

// Neither header nor footer is printed and the cursor stays where it is.
void GPrintUnit::BlankPage(bool bCount) {
    m_pJob->StartPrinterPage();
    if (bCount) {
        if (m_pJob->m_pInfo)
            ++m_pJob->m_pInfo->m_nCurPage;
        ++m_pJob->m_nPageCounter;
    }
}

bool GPrintUnit::EnsureSpace(int nHeight) {
    // Zero and negative values other than -1 and -2 ask for no height.
    if (nHeight <= 0)
        nHeight = nHeight == -2 ? m_nRowHeight : nHeight == -1 ? m_nHeadingHeight : 0;
    const QRect& draw = m_pJob->m_rectDraw;
    // A page whose cursor still stands at its top cannot offer more room: breaking it again would only
    // repeat the same page (and, from the page's own headings, never end).
    const bool bPageUsed = m_pJob->m_ptCursor.y() > draw.top();
    // An exact fit stays on the page. With the bottom at 6600 and the cursor at 6550, a height of
    // 50 fits and one of 80 breaks.
    if (bPageUsed && m_pJob->m_ptCursor.y() + nHeight > draw.top() + draw.height()) {
        EndPage();
        StartPage();
        return true;
    }
    return false;
}

void GPrintUnit::PageBreak() {
    EndPage();
    StartPage();
}

bool GPrintUnit::IsPrinting() const {
    return m_pJob->m_bPrinting;
}

int GPrintUnit::PrintField(int nColumn, const QString& strText, int nFormat) {
    GPrintColumnSet& set = CurrentColumns();
    if (nColumn < 0 || nColumn >= int(set.size()))
        return 0;
    GPrintColumn& column = set[nColumn];
    int nWidth = column.m_nWidth;
    // A column 1000 wide gives its text 985; the gap is rounded down, so a very narrow column has
    // none.
    if (column.m_dwFlags & GPrintColumn::COLUMN_RIGHT_GAP)
        nWidth -= int(column.m_nWidth * 0.015);
    const QRect rect(column.m_nPos, m_pJob->m_ptCursor.y(), std::max(0, nWidth), m_nRowHeight);
    m_nRowColumn = nColumn;
    int nHeight = m_nRowHeight;
    if (!strText.isEmpty()) {
        nHeight = std::max(nHeight, OutputText(column, rect, strText, nFormat));
        // The pending text is always the tail of strText, so cutting off its length leaves what
        // was printed on this page: 10 characters with 4 pending pass the first 6.
        FieldHook(nColumn, rect, strText.left(strText.size() - column.m_strPending.size()));
    }
    m_nRowHeightUsed = std::max(m_nRowHeightUsed, nHeight);
    return nHeight;
}

int GPrintUnit::OutputText(GPrintColumn& column, const QRect& rect, const QString& strText, int nFormat) {
    column.m_strPending.clear();
    const bool bWrapAllowed = (column.m_dwFlags & GPrintColumn::COLUMN_WRAP) || (nFormat & Qt::TextWordWrap);
    const QFontMetrics fm(m_CurrentFont, DC()->device());
    const bool bFits = fm.horizontalAdvance(strText) <= rect.width() && !strText.contains(QLatin1Char('\n'));
    // COLUMN_WRAP goes to FormatRange even for a short text. Without it, Qt::TextWordWrap wraps
    // just a text that is too wide or has a line feed. The alignment in nFormat reaches the
    // single-line path alone.
    if (!(column.m_dwFlags & GPrintColumn::COLUMN_WRAP) && (!bWrapAllowed || bFits)) {
        DC()->drawText(rect, (nFormat & ~Qt::TextWordWrap) | Qt::TextSingleLine, strText);
        return rect.height();
    }
    return FormatRange(strText, rect, &column.m_strPending);
}

int GPrintUnit::FormatRange(const QString& strText, const QRect& rect, QString* pRest) {
    QTextLayout layout(strText, m_CurrentFont, DC()->device());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QRect& draw = m_pJob->m_rectDraw;
    const int nRoom = draw.top() + draw.height() - rect.top();
    int nUsed = 0;
    int nLines = 0;
    pRest->clear();
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        // Rounded up so that lines with a fractional height do not overlap. With room for 100 and
        // lines of 40, two lines are taken and the third, which would end at 120, starts the rest.
        const int nHeight = qCeil(line.height());
        // The first line is always taken, so a text makes progress even on a page too short for it.
        if (nLines > 0 && nUsed + nHeight > nRoom) {
            *pRest = strText.mid(line.textStart());
            break;
        }
        line.setPosition(QPointF(0, nUsed));
        nUsed += nHeight;
        ++nLines;
    }
    layout.endLayout();
    // A line that did not fit is still part of the layout, so drawing stops at the count of
    // accepted lines.
    for (int i = 0; i < nLines; ++i)
        layout.lineAt(i).draw(DC(), rect.topLeft());
    return nUsed;
}

void GPrintUnit::EndRow(bool) {
    // Repeats because a rest can be longer than a page. FormatRange takes at least one line each
    // time, so the rest gets shorter.
    for (;;) {
        GPrintColumnSet& set = CurrentColumns();
        const bool bPending = std::any_of(set.begin(), set.end(),
                                          [](const GPrintColumn& c) { return !c.m_strPending.isEmpty(); });
        if (!bPending)
            break;
        // The rest of the wrapped fields continues at the top of a new page.
        PageBreak();
        m_nRowHeightUsed = 0;
        for (int i = 0; i < int(set.size()); ++i) {
            // The rest is moved out first: OutputText clears m_strPending and would otherwise
            // empty the very text it was given.
            const QString strRest = std::exchange(set[i].m_strPending, QString());
            if (!strRest.isEmpty())
                PrintField(i, strRest, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        }
    }
    m_pJob->m_ptCursor.ry() += m_nRowHeightUsed;
    m_nRowHeightUsed = 0;
    m_nRowColumn = 0;
}

void GPrintUnit::PrintHeadings() {
    EnsureSpace(-1);
    for (const GPrintColumn& column : CurrentColumns()) {
        const QRect rect(column.m_nPos, m_pJob->m_ptCursor.y(), column.m_nWidth, m_nHeadingHeight);
        DrawFittedText(column.m_strTitle, rect, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Titles are drawn without PrintField, so the row height is set by hand for EndRow to move the
    // cursor.
    m_nRowHeightUsed = m_nHeadingHeight;
    EndRow();
}

void GPrintUnit::DrawFittedText(const QString& strText, const QRect& rect, int nFormat) {
    const QFontMetrics fm(m_CurrentFont, DC()->device());
    QString strFitted = strText;
    // Cuts one character at a time and adds no ellipsis; a rectangle without width leaves an empty
    // text.
    while (!strFitted.isEmpty() && fm.horizontalAdvance(strFitted) > rect.width())
        strFitted.chop(1);
    DC()->drawText(rect, nFormat | Qt::TextSingleLine, strFitted);
}

void GPrintUnit::FieldHook(int, const QRect&, const QString&) {}

void GPrintUnit::PrintTextBlock(const GTextBlock& block) {
    const std::vector<GTextLine> lines = SplitTextMarks(block.strText);
    if (block.nFormat & GTextBlock::TEXT_RESERVE)
        EnsureSpace(int(lines.size()) * block.nLineHeight);
    const QFontMetrics fm(m_CurrentFont, DC()->device());
    const auto measure = [&fm](const QString& s) { return fm.horizontalAdvance(s); };
    int y = block.rect.top();
    for (const GTextLine& line : lines) {
        // Drawing at a point places the baseline, so the ascent is added to the line's top: a top
        // of 100 and an ascent of 30 give 130. The cursor is not moved; PrintItem does that
        // itself.
        for (const GPlacedText& piece : PlaceTextLine(line, block.rect.width(), measure))
            DC()->drawText(QPoint(block.rect.left() + piece.x, y + fm.ascent()), piece.strText);
        y += block.nLineHeight;
    }
}

// Each item is printed before its children, which are indented one level deeper.
void GPrintUnit::PrintItemList(const std::vector<GPrintItem>& items, int nLevel) {
    for (const GPrintItem& item : items) {
        PrintItem(item, nLevel);
        PrintItemList(item.children, nLevel + 1);
    }
}

void GPrintUnit::PrintItem(const GPrintItem& item, int nLevel) {
    const QRect& draw = m_pJob->m_rectDraw;
    const int nIndent = GetItemMetrics(nLevel);
    GTextBlock block;
    block.strText = item.strText;
    // The leader flag passes to the right-aligned number, so dots fill the gap between them. Marks
    // inside the item's own text work as marks too.
    if (item.nNumber >= 0)
        block.strText += kMarkDotLeader + QString(kMarkRight) + QString::number(item.nNumber);
    block.nLineHeight = m_nRowHeight;
    // Must come before the rectangle is built, because a page break moves the cursor to the new
    // page's top.
    EnsureSpace(m_nRowHeight);
    // The indent is taken off the width as well, so the numbers of all levels end at the same
    // right edge.
    block.rect = QRect(draw.left() + nIndent, m_pJob->m_ptCursor.y(), draw.width() - nIndent, m_nRowHeight);
    PrintTextBlock(block);
    m_pJob->m_ptCursor.ry() += m_nRowHeight;
}

int GPrintUnit::GetItemMetrics(int nLevel) const {
    // Two character widths of the current font per level.
    const QFontMetrics fm(m_CurrentFont, DC() ? DC()->device() : nullptr);
    // Level 0 has no indent; with an average width of 50, level 2 gives 200.
    return nLevel * 2 * fm.averageCharWidth();
}
