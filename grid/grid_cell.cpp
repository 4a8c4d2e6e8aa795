/*
 * Implements the standard text cell: inherited settings, painting, printing, measuring, in-place
 * editing and storage. Format, font and margin come from the cell itself or else from the grid's
 * default cell, so inheriting needs m_pGrid. Draw narrows one box step by step, through
 * background, focus frame or bevel, margins and sort arrow, then passes the rest through
 * GetTextRect to DrawCellText. Edit records the running editor and OnEndEdit forgets it. Serialize
 * writes and reads the same fields in the same order.
 */
#include "grid_cell.h"

#include "grid_core.h"

#include <QDataStream>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>

#include <limits>

namespace {

// Rectangles below follow the classic drawing rules: (l, t, r, b) covers the pixels l .. r - 1 and
// t .. b - 1. A cell's rectangle arrives with its right and bottom pixels inclusive (QRect's right() and
// bottom()), so filling it "grown by one" covers the whole cell.
struct Box {
    int l, t, r, b;
    QRect Rect() const { return QRect(l, t, r - l, b - t); }
};

void Fill(QPainter* p, const Box& box, const QColor& clr) {
    if (box.r > box.l && box.b > box.t)
        p->fillRect(box.Rect(), clr);
}

// A one-pixel frame along the inside of box.
void Frame(QPainter* p, const Box& box, const QColor& clr) {
    if (box.r <= box.l || box.b <= box.t)
        return;
    p->fillRect(QRect(box.l, box.t, box.r - box.l, 1), clr);
    p->fillRect(QRect(box.l, box.b - 1, box.r - box.l, 1), clr);
    p->fillRect(QRect(box.l, box.t, 1, box.b - box.t), clr);
    p->fillRect(QRect(box.r - 1, box.t, 1, box.b - box.t), clr);
}

// The sunken edge around box (grown by one to the right and below), then box shrunk to its inside.
void DrawSunkenEdge(QPainter* pDC, Box& box, const CGridCore::SystemColours& sys) {
    // The growth and the shrinking cancel out at the right and bottom: (0, 0, 20, 10) comes back
    // as (1, 1, 20, 10). The light lines are painted last and so win the two corners they share
    // with the dark ones.
    box.r++, box.b++;
    pDC->fillRect(QRect(box.l, box.t, box.r - box.l, 1), sys.shadow);
    pDC->fillRect(QRect(box.l, box.t, 1, box.b - box.t), sys.shadow);
    pDC->fillRect(QRect(box.l, box.b - 1, box.r - box.l, 1), sys.light);
    pDC->fillRect(QRect(box.r - 1, box.t, 1, box.b - box.t), sys.light);
    box.l++, box.t++, box.r--, box.b--;
}

// The sort column's arrow at the right of a heading's box, a triangle up (ascending) or down drawn as
// a raised outline; its width, or 0 when it does not fit. The painter's pen is left changed.
int DrawSortArrow(QPainter* pDC, const Box& box, int nMargin, bool bAscending,
                  const CGridCore::SystemColours& sys) {
    // The size follows the painter's current font, so the font has to be set before this call. A
    // font height of 16 gives an arrow of 12; in a box only 12 high it shrinks to 8.
    const int em = pDC->fontMetrics().height();
    int s = em - 4;
    if (s >= box.b - box.t)
        s = box.b - box.t - 4;
    // The caller has already taken a margin off each side, so adding two back compares the arrow
    // with the width before the margins.
    if (s <= 0 || box.l + s >= box.r + 2 * nMargin)
        return 0;
    const int base = box.b - 2 - s;
    const int x = box.r - s;
    // Joins the points in turn. The light outline is drawn first, one pixel to the right and
    // below, and the shadow outline then goes over it.
    auto polyline = [&](const QColor& clr, std::initializer_list<QPoint> pts) {
        pDC->setPen(clr);
        const QPoint* prev = nullptr;
        for (const QPoint& pt : pts) {
            if (prev)
                pDC->drawLine(*prev, pt);
            prev = &pt;
        }
    };
    if (bAscending) {
        polyline(sys.light, {{x + 1, base + s + 1},
                             {x + s / 2 + 1, base + 1},
                             {x + s + 1, base + s + 1},
                             {x + 1, base + s + 1}});
        polyline(sys.shadow, {{x, base + s}, {x + s / 2, base}, {x + s, base + s}, {x, base + s}});
    } else {
        polyline(
            sys.light,
            {{x + 1, base + 1}, {x + s / 2 + 1, base + s + 1}, {x + s + 1, base + 1}, {x + 1, base + 1}});
        polyline(sys.shadow, {{x, base}, {x + s / 2, base + s}, {x + s, base}, {x, base}});
    }
    return s;
}

// The text-drawing flags of a cell format.
int AlignmentOf(quint32 nFormat) {
    // Right wins over centre when both are set. Vertical alignment and word wrap exclude each
    // other: the first is used only for single-line text, the second only without that flag.
    int flags = 0;
    if (nFormat & DT_RIGHT)
        flags |= Qt::AlignRight;
    else if (nFormat & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else
        flags |= Qt::AlignLeft;
    if (nFormat & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (nFormat & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (nFormat & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (nFormat & DT_WORDBREAK)
            flags |= Qt::TextWordWrap;
    }
    return flags;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// CGridCell

CGridCell::CGridCell() {
    Reset();
}

CGridCell::~CGridCell() = default;

// Also detaches the cell from its grid, and until it has one again Draw and PrintCell return
// false. A running editor is only forgotten here, not closed.
void CGridCell::Reset() {
    m_nState = 0;
    m_strText.clear();
    m_nImage = -1;
    m_nFormat.reset();
    m_pGrid = nullptr;
    m_bEditing = false;
    if (m_pExtras) {
        m_pExtras->margin.reset();
        m_pExtras->editor = nullptr;
        m_pExtras->fgClr.reset();
        m_pExtras->bkClr.reset();
        m_pExtras->font.reset();
        m_pExtras->storedFont.reset();
    }
}

void CGridCell::CloseEditor() {
    if (auto* pEditor = dynamic_cast<IGridEditor*>(GetEditWnd()))
        pEditor->CloseEditor();
}

// A null font drops the cell's own font together with the stored font fields, so the default
// cell's font applies again. Any other font is copied, and the caller keeps its object.
void CGridCell::SetFont(const QFont* pFont) {
    if (!pFont) {
        if (m_pExtras) {
            m_pExtras->font.reset();
            m_pExtras->storedFont.reset();
        }
    } else if (Extras().font) {
        *m_pExtras->font = *pFont;
    } else {
        m_pExtras->font = std::make_unique<QFont>(*pFont);
    }
}

// Without a grid the result is 0, which AlignmentOf turns into left and top.
quint32 CGridCell::GetFormat() const {
    if (m_nFormat)
        return *m_nFormat;
    const CGridDefaultCell* pDefault = GetDefaultCell();
    return pDefault ? pDefault->GetFormat() : 0;
}

const QFont* CGridCell::GetFont() const {
    if (m_pExtras && m_pExtras->font)
        return m_pExtras->font.get();
    const CGridDefaultCell* pDefault = GetDefaultCell();
    return pDefault ? pDefault->GetFont() : nullptr;
}

int CGridCell::GetMargin() const {
    if (const std::optional<int> own = GetOwnMargin())
        return *own;
    const CGridDefaultCell* pDefault = GetDefaultCell();
    return pDefault ? pDefault->GetMargin() : 0;
}

// The choice depends on whether the cell lies in a fixed row or column, so headings and body cells
// can inherit different settings.
CGridDefaultCell* CGridCell::GetDefaultCell() const {
    if (!m_pGrid)
        return nullptr;
    return m_pGrid->GetDefaultCell(IsFixedRow(), IsFixedCol());
}

// Unlike GetFont this always has an answer: the cell's own font, the default cell's, the grid's,
// and without a grid the application's.
QFont CGridCell::EffectiveFont() const {
    if (const QFont* pFont = GetFont())
        return *pFont;
    return m_pGrid ? m_pGrid->GetGridFont() : QGuiApplication::font();
}

void CGridCell::CopyFrom(const CGridCellBase& other) {
    if (&other == this)
        return;
    // GetFormat and GetMargin return effective values, so inherited ones are handed over like the
    // cell's own. An inherited font is passed as null instead, so that it stays inherited.
    SetGrid(other.GetGrid());
    SetText(other.GetText());
    SetImage(other.GetImage());
    SetData(other.GetData());
    SetState(other.GetState());
    SetFormat(other.GetFormat());
    SetTextClr(other.GetTextClr());
    SetBackClr(other.GetBackClr());
    SetFont(other.IsDefaultFont() ? nullptr : other.GetFont());
    SetMargin(other.GetMargin());
    SetMergeState(other.GetMergeState());
    SetMergeRange(other.GetMergeRange());
}

// An invalid size stands for no grid, no image or an index beyond the list. Callers check it
// before they use m_nImage as an index.
QSize CGridCell::ImageSize() const {
    if (!m_pGrid || m_nImage < 0)
        return {};
    const QList<QPixmap>& images = m_pGrid->GetImageList();
    if (m_nImage >= images.size())
        return {};
    return images[m_nImage].size();
}

// Needs a grid; Draw and PrintCell both return earlier without one. The right and bottom lines lie
// on the inclusive last pixels, and rect is left one pixel smaller on each side for what is drawn
// inside.
void CGridCell::DrawFixedBevel(QPainter* pDC, QRect& rect) const {
    const auto& sys = m_pGrid->GetSystemColours();
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    pDC->fillRect(QRect(l, t, r - l, 1), sys.light);          // (r, t) -> (l, t)
    pDC->fillRect(QRect(l, t, 1, b - t), sys.light);          // (l, t) -> (l, b)
    pDC->fillRect(QRect(r, t, 1, b - t), sys.darkShadow);     // (r, t) -> (r, b)
    pDC->fillRect(QRect(l + 1, b, r - l, 1), sys.darkShadow); // (r, b) -> (l, b)
    rect.adjust(1, 1, -1, -1);
}

void CGridCell::DrawCellText(QPainter* pDC, const QRect& rect) const {
    if (m_strText.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    const quint32 nFormat = GetFormat();
    const int flags = AlignmentOf(nFormat);
    QString text = GetText();
    // Only single-line text is shortened. The width is measured with the painter's font, so
    // callers set that first.
    if ((nFormat & DT_SINGLELINE) && (nFormat & DT_END_ELLIPSIS)) {
        const QFontMetrics fm = pDC->fontMetrics();
        if (fm.horizontalAdvance(text) > rect.width())
            text = fm.elidedText(text, Qt::ElideRight, rect.width());
    }
    pDC->drawText(rect, flags, text);
}

bool CGridCell::Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd) {
    // A cell in this merge state paints nothing but still counts as drawn.
    if (m_nMergeState == 2)
        return true;
    // right() is the last pixel, not the one after it, so a cell only one pixel wide or high is
    // refused as well.
    if (!m_pGrid || !pDC || rect.right() - rect.left() <= 0 || rect.bottom() - rect.top() <= 0)
        return false;
    const CGridDefaultCell* pDefault = GetDefaultCell();
    if (!pDefault)
        return false;
    const auto& sys = m_pGrid->GetSystemColours();

    pDC->save();
    const std::optional<QColor> ownText = GetTextClr(), ownBack = GetBackClr();
    // Both colours fall back from the cell to the default cell to the system colours.
    QColor textClr = ownText.value_or(pDefault->GetTextClr().value_or(sys.windowText));
    QColor backClr = ownBack.value_or(pDefault->GetBackClr().value_or(sys.window));
    // A cell's own background shows even when the caller asked for no erasing.
    if (ownBack)
        bEraseBkgnd = true;

    // r and b take the inclusive last pixels, so the box stops one short of the cell. For a cell
    // over pixels 0 to 99, r is 99 and the fills below add one to reach the edge.
    Box box{rect.left(), rect.top(), rect.right(), rect.bottom()};
    const int nGridLines = m_pGrid->GetGridLines();
    if (IsFocused() || IsDropHighlighted()) {
        if (IsSelected()) {
            backClr = sys.highlight;
            textClr = sys.highlightText;
            bEraseBkgnd = true;
        }
        // Grown to the whole cell for the fill. With grid lines it shrinks back before the frame
        // is drawn, which keeps the frame off the last row and column; without them it shrinks
        // only afterwards, so the frame uses the full cell.
        box.r++, box.b++;
        if (bEraseBkgnd)
            Fill(pDC, box, backClr);
        if (nGridLines != GVL_NONE)
            box.r--, box.b--;
        if (m_pGrid->GetFrameFocusCell())
            Frame(pDC, box, textClr);
        if (nGridLines == GVL_NONE)
            box.r--, box.b--;
        box.t++, box.r--, box.b--;
    } else if (IsSelected()) {
        // The highlight is painted even when no erasing was asked for, since the text colour
        // changes with it.
        Fill(pDC, {box.l, box.t, box.r + 1, box.b + 1}, sys.highlight);
        textClr = sys.highlightText;
    } else if (bEraseBkgnd) {
        Fill(pDC, {box.l, box.t, box.r + 1, box.b + 1}, backClr);
    }
    pDC->setPen(textClr);

    if (IsFixed() && nGridLines != GVL_NONE) {
        // A position outside the grid marks no headings, hence the validity check before the row
        // and column are compared.
        const CCellPos focus = m_pGrid->GetFocusCell();
        if (m_pGrid->GetTrackFocusCell() && m_pGrid->IsValid(focus) &&
            (focus.row == nRow || focus.col == nCol)) {
            // A sunken edge marks the headings of the focus cell.
            DrawSunkenEdge(pDC, box, sys);
        } else {
            // A QRect made from two points includes both, so r and b pass through as right() and
            // bottom() without a shift.
            QRect inner(QPoint(box.l, box.t), QPoint(box.r, box.b));
            DrawFixedBevel(pDC, inner);
            box = {inner.left(), inner.top(), inner.right(), inner.bottom()};
        }
    }

    // Has to come before the arrow and the text, which both measure with the painter's font.
    pDC->setFont(EffectiveFont());
    const int nMargin = GetMargin();
    box.l += nMargin;
    box.r -= nMargin;

    const QSize image = ImageSize();
    if (image.isValid() && !image.isEmpty()) {
        // An image that does not fit is left out, not clipped. Horizontally, adding two margins
        // restores the width from before they were taken off.
        if (box.l + image.width() <= box.r + 2 * nMargin && box.t + image.height() <= box.b + 2 * nMargin)
            pDC->drawPixmap(box.l, box.t, m_pGrid->GetImageList()[m_nImage]);
    }

    if (nRow == 0 && nCol == m_pGrid->GetSortColumn()) {
        const int nArrow = DrawSortArrow(pDC, box, nMargin, m_pGrid->GetSortAscending(), sys);
        // DrawSortArrow leaves its own pen behind, so the text colour is set again. The text then
        // gives up the arrow's width, or nothing if the arrow did not fit.
        pDC->setPen(textClr);
        box.r -= nArrow;
    }

    QRect textRect = box.Rect();
    GetTextRect(textRect);
    DrawCellText(pDC, textRect);
    pDC->restore();
    return true;
}

// Moves the left edge past the image and one margin: with an image 16 wide and a margin of 3, by
// 19.
bool CGridCell::GetTextRect(QRect& rect) {
    const QSize image = ImageSize();
    if (image.isValid() && !image.isEmpty())
        rect.setLeft(rect.left() + image.width() + GetMargin());
    return true;
}

QSize CGridCell::GetTextExtent(const QString& text) const {
    const CGridDefaultCell* pDefault = GetDefaultCell();
    // An empty text takes the default cell's size, so an empty cell keeps a usable extent. Without
    // a default cell the size is invalid.
    if (text.isEmpty()) {
        if (!pDefault)
            return {};
        return {pDefault->GetWidth(), pDefault->GetHeight()};
    }
    const QFontMetrics fm(EffectiveFont());
    const quint32 nFormat = GetFormat();
    QSize size;
    if (!(nFormat & DT_WORDBREAK) || (nFormat & DT_SINGLELINE)) {
        size = QSize(fm.horizontalAdvance(text), fm.height());
    } else {
        // Only the line breaks in the text count here. The extra pixel keeps the longest line from
        // wrapping while it is measured, and the minimum below takes it off again.
        int widest = 0;
        for (const QString& line : text.split(u'\n'))
            widest = std::max(widest, fm.horizontalAdvance(line));
        const QRect r = fm.boundingRect(QRect(0, 0, widest + 1, 0), AlignmentOf(nFormat), text);
        size = QSize(std::min(r.width(), widest), r.height());
    }
    const int nMargin = GetMargin();
    // The width gets four margins and the height two: a text of 50 by 16 with a margin of 3 needs
    // 62 by 22.
    return {size.width() + 4 * nMargin, size.height() + 2 * nMargin};
}

QSize CGridCell::GetCellExtent() const {
    QSize size = GetTextExtent(GetText());
    const QSize image = ImageSize();
    // The image stands beside the text, so the widths add up and the taller one sets the height:
    // 62 by 22 with a 16 by 32 image gives 78 by 32.
    if (image.isValid() && !image.isEmpty())
        size = QSize(size.width() + image.width(), std::max(size.height(), image.height()));
    return size;
}

bool CGridCell::Edit(int nRow, int nCol, QRect rect, QPoint, unsigned nChar) {
    // During an edit the character goes to the running editor, so a cell never has two.
    if (m_bEditing && GetEditWnd()) {
        if (auto* pEditor = dynamic_cast<IGridEditor*>(GetEditWnd()))
            pEditor->SendChar(nChar);
        return true;
    }
    if (!m_pGrid)
        return false;
    m_bEditing = true;
    Extras().editor = m_pGrid->CreateInPlaceEditor(nRow, nCol, rect, GetFormat(), GetText(), nChar);
    // Extras() has created the block by now, so m_pExtras can be used directly. When no editor was
    // made the flag is taken back, or the cell would count as being edited without one.
    if (!m_pExtras->editor) {
        m_bEditing = false;
        return false;
    }
    return true;
}

// Only asks the editor to finish; the flag and the editor pointer are left to OnEndEdit.
void CGridCell::EndEdit() {
    if (auto* pEditor = dynamic_cast<IGridEditor*>(GetEditWnd()))
        pEditor->EndEdit();
}

// Forgets the editor without deleting it, so the next Edit makes a new one.
void CGridCell::OnEndEdit() {
    m_bEditing = false;
    if (m_pExtras)
        m_pExtras->editor = nullptr;
}

bool CGridCell::ValidateText(QString& message) {
    if (m_bEmptyAllowed)
        return true;
    // Text made up of blanks alone counts as empty. The refusal comes with a cleared message.
    if (!m_strText.trimmed().isEmpty())
        return true;
    message.clear();
    return false;
}

namespace {

// Whether the device prints in two colours. A printer says so by its colour mode: Qt's printers report
// millions of colours in grey-scale mode too. Any other device by its number of colours.
bool IsTwoColourDevice(const QPaintDevice* pDevice) {
    if (const auto* pPrinter = dynamic_cast<const QPrinter*>(pDevice))
        return pPrinter->colorMode() == QPrinter::GrayScale;
    return pDevice->colorCount() == 2;
}

} // namespace

// Prints neither selection, focus nor sort arrow. Without shaded print-out the text is black and
// no background is filled.
bool CGridCell::PrintCell(QPainter* pDC, int, int, QRect rect) {
    if (!m_pGrid || !pDC || rect.right() - rect.left() <= 0 || rect.bottom() - rect.top() <= 0)
        return false;
    const CGridDefaultCell* pDefault = GetDefaultCell();
    QColor textClr = Qt::black;
    std::optional<QColor> backClr;
    if (m_pGrid->GetShadedPrintOut()) {
        if (!pDefault)
            return false;
        // Headings print their own or the inherited background. Other cells print one only if it
        // is their own and differs from the default's, which saves filling the whole page.
        if (IsFixed())
            backClr = GetBackClr() ? GetBackClr() : pDefault->GetBackClr();
        else if (GetBackClr() && GetBackClr() != pDefault->GetBackClr())
            backClr = GetBackClr();
        // The cell's own text colour counts only together with an own background; otherwise the
        // default cell's is used, or black. On a two-colour device without a fill the channels are
        // then scaled, so even white becomes (76, 150, 28).
        const std::optional<QColor> own = GetBackClr() ? GetTextClr() : std::nullopt;
        textClr = own.value_or(pDefault->GetTextClr().value_or(Qt::black));
        // A two-colour printer dithers or drops coloured text; the scaled channels print as solid dark.
        if (!backClr && pDC->device() && IsTwoColourDevice(pDC->device()))
            textClr = QColor(int(textClr.red() * 0.30), int(textClr.green() * 0.59), int(textClr.blue() * 0.11));
    }
    pDC->save();
    if (backClr)
        pDC->fillRect(rect, *backClr);
    pDC->setPen(textClr);
    pDC->setFont(EffectiveFont());
    // Shrinks rect, so the box below starts inside the bevel.
    if (IsFixed() && m_pGrid->GetGridLines() != GVL_NONE)
        DrawFixedBevel(pDC, rect);
    const int nMargin = GetMargin();
    Box box{rect.left() + nMargin, rect.top(), rect.right() - nMargin, rect.bottom()};
    const QSize image = ImageSize();
    if (image.isValid() && !image.isEmpty()) {
        pDC->drawPixmap(box.l, box.t, m_pGrid->GetImageList()[m_nImage]);
        box.l += image.width() - 1 + nMargin;
    }
    DrawCellText(pDC, box.Rect());
    pDC->restore();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Persistence. The block (little-endian): version 10001 (u32); the font as height (negative pixel
// height), width, escapement, orientation, weight (i32 each), italic, underline, strike-out, character
// set, output precision, clip precision, quality, pitch and family (u8 each) and the face name; state
// (u32), merge state (i32), merge range (4 x i32), format (u32), text colour and background colour (u32,
// 0x00BBGGRR; 0xFF000000 when unset), text, empty-allowed flag (i32). Texts are QDataStream strings
// (a u32 byte length, then UTF-16).

namespace {

// A real colour has a zero top byte, so this value cannot be mistaken for one.
constexpr quint32 kUnsetColour = 0xFF000000u;

// Red goes into the lowest byte, so QColor(0, 128, 192) becomes 0x00C08000. Transparency is not
// kept.
quint32 ColourRef(const std::optional<QColor>& clr) {
    if (!clr)
        return kUnsetColour;
    return quint32(clr->red()) | (quint32(clr->green()) << 8) | (quint32(clr->blue()) << 16);
}

std::optional<QColor> FromColourRef(quint32 ref) {
    if (ref & 0xFF000000u)
        return std::nullopt;
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

} // namespace

bool CGridCell::Serialize(QDataStream& ar, bool bStoring) {
    // The byte order stays set on the caller's stream after the call.
    ar.setByteOrder(QDataStream::LittleEndian);
    if (bStoring) {
        const QFont font = EffectiveFont();
        // A font sized in points reports no pixel size and is converted at 96 dots per inch: 12
        // points become 16 pixels.
        const int pixels = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96.0 / 72.0);
        // QFont does not hold these fields in this form, so those kept from an earlier load are
        // written back and survive loading and storing. A cell without them writes the defaults.
        const CStoredFontFields f = m_pExtras && m_pExtras->storedFont ? *m_pExtras->storedFont : CStoredFontFields{};
        ar << quint32(kSerialVersion) << qint32(-pixels) << f.nWidth << f.nEscapement << f.nOrientation
           << qint32(font.weight()) << quint8(font.italic()) << quint8(font.underline())
           << quint8(font.strikeOut()) << f.nCharSet << f.nOutPrecision << f.nClipPrecision << f.nQuality
           << f.nPitchAndFamily << font.family();
        const CCellRange range = GetMergeRange();
        ar << quint32(GetState()) << qint32(m_nMergeState) << qint32(range.nMinRow) << qint32(range.nMinCol)
           << qint32(range.nMaxRow) << qint32(range.nMaxCol) << quint32(GetFormat())
           << ColourRef(GetTextClr()) << ColourRef(GetBackClr()) << GetText() << qint32(m_bEmptyAllowed);
        return ar.status() == QDataStream::Ok;
    }
    quint32 version = 0;
    ar >> version;
    if (ar.status() != QDataStream::Ok || version != kSerialVersion) {
        // setStatus keeps an error the stream already has, so a block that is too short still
        // reports its first error.
        ar.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    // The whole block is read and checked before the cell changes: a refused block leaves it as it was.
    qint32 height, weight;
    quint8 italic, underline, strikeOut;
    CStoredFontFields stored;
    QString face;
    // Types and order have to match the writing branch exactly, because the block carries no field
    // names or lengths to recover by.
    ar >> height >> stored.nWidth >> stored.nEscapement >> stored.nOrientation >> weight >> italic >>
        underline >> strikeOut >> stored.nCharSet >> stored.nOutPrecision >> stored.nClipPrecision >>
        stored.nQuality >> stored.nPitchAndFamily >> face;
    quint32 state, format, textClr, backClr;
    qint32 mergeState, minRow, minCol, maxRow, maxCol, emptyAllowed;
    QString text;
    ar >> state >> mergeState >> minRow >> minCol >> maxRow >> maxCol >> format >> textClr >> backClr >>
        text >> emptyAllowed;
    if (ar.status() != QDataStream::Ok)
        return false;
    // A merge range must lie inside the cell's grid; a height must have a size (INT_MIN has none in 32
    // bits).
    const CCellRange range(minRow, minCol, maxRow, maxCol);
    // An unmerged cell may carry any range, as may a cell that has no grid to check it against.
    const bool bMergeOk =
        mergeState == 0 || ((mergeState == 1 || mergeState == 2) && (!m_pGrid || m_pGrid->IsValid(range)));
    if (!bMergeOk || height == std::numeric_limits<qint32>::min()) {
        ar.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    QFont font;
    font.setFamily(face.left(31));
    // QFont accepts only sizes above zero, so a height of 0 leaves the default size. The sign is
    // dropped: -16 and 16 both give 16 pixels.
    if (height != 0)
        font.setPixelSize(std::abs(height));
    // QFont weights run from 1 to 1000, so a stored 0 becomes 1.
    font.setWeight(QFont::Weight(std::clamp(int(weight), 1, 1000)));
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);
    SetFont(&font);
    Extras().storedFont = stored;
    // Focus, selection and drop highlight describe the moment of storing, so they are masked out
    // and a loaded cell starts without them.
    SetState(state & ~quint32(GVIS_FOCUSED | GVIS_SELECTED | GVIS_DROPHILITED));
    SetFormat(format);
    SetTextClr(FromColourRef(textClr));
    SetBackClr(FromColourRef(backClr));
    SetText(text);
    m_bEmptyAllowed = emptyAllowed != 0;
    m_nMergeState = mergeState;
    SetMergeRange(range);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// CGridDefaultCell

CGridDefaultCell::CGridDefaultCell() {
    // Setting the format here ends the fallback: other cells ask this one, which answers from its
    // own value.
    m_nFormat = kDefaultCellFormat;
    const QFont font = QGuiApplication::font();
    SetFont(&font);
}

// Null is ignored, unlike in CGridCell, because other cells fall back to this font. Each new font
// also sets the margin and the default size again, replacing earlier values.
void CGridDefaultCell::SetFont(const QFont* pFont) {
    if (!pFont)
        return;
    CGridCell::SetFont(pFont);
    // Font metrics need an application object, so without one fixed sizes are used.
    if (!qGuiApp) {
        Extras().margin = 3;
        m_nWidth = 40;
        m_nHeight = 16;
        return;
    }
    const QFontMetrics fm(*pFont);
    // The margin is the width of one space. The height is one and a half times the font's, so 16
    // gives 24, and GetTextExtent returns it with the width for empty texts.
    Extras().margin = fm.horizontalAdvance(u' ');
    m_nWidth = fm.horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX "));
    m_nHeight = fm.height() * 3 / 2;
}
