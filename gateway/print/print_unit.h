// A print unit lays out the pages of a print job: a header band and a footer band around the drawing
// rectangle, columns defined as shares of its width, rows of fields that move a page cursor down, page
// breaks, and text blocks with alignment marks. Units measure in the printer's device pixels.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class GPrintJob;
class QPainter;

// Marks inside header, footer and text blocks. Written twice, a mark stands for the character itself.
inline constexpr QChar kMarkCentre = QChar(0x1F);    // ends a part; the next part is centred
inline constexpr QChar kMarkRight = QChar(0x1E);     // ends a part; the next part is right-aligned
inline constexpr QChar kMarkDotLeader = QChar(0x1C); // the gap before the next part is filled with dots

// One part of a text line: its text, where it goes and whether dots fill the gap before it.
struct GTextPart {
    enum Align { LEFT, CENTRE, RIGHT };
    QString strText;
    Align align = LEFT;
    bool bLeader = false;
    bool operator==(const GTextPart&) const = default;
};
using GTextLine = std::vector<GTextPart>;

// Splits a text at its marks and line feeds into lines of parts; the first part of a line is left-aligned.
std::vector<GTextLine> SplitTextMarks(const QString& strText);

// A piece of text at a horizontal position of a line.
struct GPlacedText {
    int x = 0;
    QString strText;
    bool operator==(const GPlacedText&) const = default;
};
// Places the parts of a line within a width: left parts follow one another, centred parts are centred
// in the width (never over the part before), right parts end at the right edge; a dot leader fills the
// gap before its part with whole dots. Measure gives a text's width.
std::vector<GPlacedText> PlaceTextLine(const GTextLine& line, int nWidth,
                                       const std::function<int(const QString&)>& measure);

// A column of a column set.
struct GPrintColumn {
    enum Flags : unsigned { COLUMN_RIGHT_GAP = 1u, COLUMN_WRAP = 2u };
    QString m_strTitle;
    int m_nWidth = 0;
    int m_nPos = 0;
    unsigned m_dwFlags = COLUMN_RIGHT_GAP; // RIGHT_GAP: 1.5 % of the width stays free; WRAP: always wrap
    QString m_strPending;                  // the part of a wrapped text that did not fit on the page
};
using GPrintColumnSet = std::vector<GPrintColumn>;

// A text with marks, drawn line by line into a rectangle.
struct GTextBlock {
    QString strText;
    int nFormat = 0; // TEXT_RESERVE: make room for its lines first (a page break when needed)
    QRect rect;      // left, right and top of the block
    int nLineHeight = 0;
    enum { TEXT_RESERVE = 1 };
};

// One entry of an indented list, with an optional page number printed after a dot leader.
struct GPrintItem {
    QString strText;
    int nNumber = -1; // none when negative
    std::vector<GPrintItem> children;
};

class GPrintUnit {
public:
    explicit GPrintUnit(GPrintJob* pJob);
    virtual ~GPrintUnit();
    GPrintUnit(const GPrintUnit&) = delete;
    GPrintUnit& operator=(const GPrintUnit&) = delete;

    // Prepares fonts, metrics and columns; units that print rows override it and print them too.
    virtual bool Print();
    // Places the columns of every set side by side from the drawing rectangle's left edge.
    virtual void DefineColumns();
    virtual void CreateFonts() {}
    virtual void MeasureFonts() {}
    // Adds a column at nIndex of set nSet (created when missing); its width is dShare of the page's
    // drawing width, or what the set's other columns leave over when dShare is 0 or less.
    virtual void AddColumn(int nIndex, const QString& strTitle, double dShare, int nSet = 0);
    void AddColumn(int nIndex, unsigned nTitleId, double dShare, int nSet = 0);

    virtual void StartPage();
    virtual void EndPage();
    // An empty page; with bCount the page numbers grow.
    virtual void BlankPage(bool bCount);
    // Breaks the page when nHeight no longer fits below the cursor (-2: a row, -1: a heading); true when
    // it broke.
    virtual bool EnsureSpace(int nHeight);
    // Ends the row: the cursor moves below it, or the rest of wrapped fields continues on a new page.
    virtual void EndRow(bool bFlag = false);
    virtual void PageBreak();
    virtual bool IsPrinting() const;
    // Prints a text into a column of the current set at the cursor; gives the height it used. nFormat:
    // Qt alignment and text flags (Qt::TextWordWrap lets it wrap).
    virtual int PrintField(int nColumn, const QString& strText, int nFormat);
    virtual int OutputText(GPrintColumn& column, const QRect& rect, const QString& strText, int nFormat);
    // Wraps a text into a rectangle down to the drawing rectangle's bottom; what does not fit is given
    // back in *pRest. Gives the height used.
    virtual int FormatRange(const QString& strText, const QRect& rect, QString* pRest);
    virtual void PrintHeadings();
    // Draws a text cut from its end until it fits the rectangle's width.
    virtual void DrawFittedText(const QString& strText, const QRect& rect, int nFormat);
    // Called for every field printed, with its column, rectangle and text.
    virtual void FieldHook(int nColumn, const QRect& rect, const QString& strText);
    virtual void PrintFooter() {}
    virtual void PrintHeader() {}
    virtual void ComputeDrawRect();
    virtual void PrintTextBlock(const GTextBlock& block);
    virtual void PrintItemList(const std::vector<GPrintItem>& items, int nLevel);
    virtual void PrintItem(const GPrintItem& item, int nLevel);
    // Indent of an item level, in device pixels.
    virtual int GetItemMetrics(int nLevel) const;

    QPainter* DC() const;
    void SelectFont(const QFont& font);

    int m_nRowColumn = 0;     // column being printed
    int m_nRowHeightUsed = 0; // height of the row so far
    int m_nHeadingHeight = 0;
    int m_nFooterHeight = 0;
    int m_nHeaderHeight = 0;
    int m_nRightMargin = 0;
    int m_nLeftMargin = 0;
    int m_nFooterLineHeight = 0;
    int m_nHeaderLineHeight = 0;
    int m_nRowHeight = 0;
    int m_nCurrentSet = 0;
    std::vector<GPrintColumnSet> m_ColumnSets;
    QFont m_CurrentFont;
    GPrintJob* m_pJob;

protected:
    GPrintColumnSet& CurrentColumns();
};
