/*
 * Paints a bar chart into an off-screen image and copies that image to the window, a printer or a
 * BMP file. Adding or removing bars changes only the bar list, its maximum and the total width; a
 * later Redraw turns them into a picture. Redraw also sets the drawing height on which BarBottom,
 * UsableHeight and BarRect rest, so bar positions mean nothing before it has run. Mouse moves go
 * through HitTest and TipText to the tip window, which exists from Create on.
 */
#include "bar_graph_ctrl.h"

#include "string_table.h"
#include "ui_services.h"

#include <QGuiApplication>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// The maximum by which bar heights and percentages are scaled; an all-zero chart counts as 1.
double Scale(double dMax) {
    // Guards the divisions by the maximum. The maximum starts at 0 and only grows from there, so 0
    // means that no bar is above zero.
    return dMax == 0 ? 1.0 : dMax;
}

const QColor kTipFrame(240, 210, 80);
const QColor kTipFill(255, 255, 220);

} // namespace

QColor ShiftColor(const QColor& colour, int p) {
    // The absolute value folds a channel back instead of clipping it at 0: with p = 100, 240
    // becomes 140 but 30 becomes 70, so very dark colours get lighter.
    return QColor(std::abs(colour.red() - p), std::abs(colour.green() - p), std::abs(colour.blue() - p));
}

QColor BlendColor(const QColor& a, const QColor& b, int w) {
    // The weight w is the percentage of a: 100 gives a, 0 gives b. For x = 100, y = 255 and w = 37
    // the result is 255 - 57 = 198.
    const auto mix = [w](int x, int y) { return std::clamp((x - y) * w / 100 + y, 0, 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// ---------------------------------------------------------------------------------------------------------
// CBarGraphTip

CBarGraphTip::CBarGraphTip(QWidget* pOwner)
    : QWidget(pOwner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("BarGraphTip"));
    // The tip must not take the keyboard focus from the window under it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kWidth, kHeight);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 5, 5);
    // Cuts the window itself to the rounded shape; once is enough because the size is fixed.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    m_Font = QFont(QStringLiteral("Tahoma"));
    m_Font.setPixelSize(20);
    m_BoldFont = m_Font;
    m_BoldFont.setBold(true);
    m_HideTimer.setSingleShot(true);
    m_HideTimer.setInterval(kHideMs);
    connect(&m_HideTimer, &QTimer::timeout, this, &CBarGraphTip::HideTip);
}

void CBarGraphTip::ShowTip(const QPoint& ptScreen, const QString& strText) {
    m_strText = strText;
    // Starts below and to the right of the cursor, so that the tip does not cover the point it
    // describes.
    QPoint pt = ptScreen + QPoint(10, 20);
    if (const QScreen* pScreen = QGuiApplication::screenAt(ptScreen)) {
        const QRect screen = pScreen->availableGeometry();
        // On a screen 1920 wide with the cursor at x = 1800, the tip would start at 1810 and end
        // 190 pixels outside; it moves left by 194 and ends 4 pixels before the edge.
        const int nRightOver = pt.x() + kWidth - (screen.x() + screen.width());
        if (nRightOver > 0)
            pt.rx() -= nRightOver + 4;
        const int nBottomOver = pt.y() + kHeight - (screen.y() + screen.height());
        if (nBottomOver > 0)
            pt.ry() -= nBottomOver + 4;
    }
    move(pt);
    // Keeps the cursor position, not the tip position, because mouseMoveEvent moves the tip by the
    // distance from here.
    m_ptLast = ptScreen;
    show();
    raise();
    update();
    // Starting a running timer begins its interval anew, so each new text gets the full display
    // time.
    m_HideTimer.start();
}

void CBarGraphTip::HideTip() {
    m_HideTimer.stop();
    hide();
}

void CBarGraphTip::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.fillRect(rect(), kTipFill);
    dc.setPen(QPen(kTipFrame, 2));
    dc.drawRoundedRect(QRectF(1, 1, kWidth - 2, kHeight - 2), 5, 5);
    const QStringList lines = m_strText.split(QLatin1Char('\n'));
    for (int k = 0; k < lines.size(); ++k) {
        if (k == 0) {
            dc.setFont(m_BoldFont);
            dc.setPen(QColor(255, 100, 0));
            dc.drawText(QRect(6, 2, kWidth - 12, 24), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        lines[k]);
        } else {
            dc.setFont(m_Font);
            dc.setPen(k == 1 ? QColor(10, 100, 10) : QColor(150, 150, 150));
            dc.drawText(QRect(6, 26 * k + 4, kWidth - 12, 46),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, lines[k]);
        }
    }
}

void CBarGraphTip::mouseMoveEvent(QMouseEvent* pEvent) {
    // The tip moves along with the cursor that ran into it.
    const QPoint ptScreen = pEvent->globalPosition().toPoint();
    move(pos() + (ptScreen - m_ptLast));
    m_ptLast = ptScreen;
}

void CBarGraphTip::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton)
        HideTip();
}

// ---------------------------------------------------------------------------------------------------------
// CBarGraphCtrl

CBarGraphCtrl::CBarGraphCtrl() {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held, and no tip would follow
    // the plain cursor.
    setMouseTracking(true);
    m_LabelFont = QFont(QStringLiteral("Tahoma"));
    m_LabelFont.setPixelSize(10);
    m_LabelFont.setWeight(QFont::Normal);
    // Also derives the border and grid colours, which have no initial value of their own.
    SetBkColor(QColor(240, 240, 240));
}

CBarGraphCtrl::~CBarGraphCtrl() = default;

bool CBarGraphCtrl::Create(const QRect& rect, QWidget* pParent, int nId, const QString& strTitle) {
    // Create takes effect once; a second call leaves parent, position and title as they are.
    if (m_bCreated)
        return false;
    setParent(pParent);
    setGeometry(rect);
    setObjectName(QString::number(nId));
    m_strTitle = strTitle;
    m_bCreated = true;
    // The tip is a child of the chart, so Qt deletes it along with the chart. Until here the
    // pointer is null, which is why its users test it.
    m_pTip = new CBarGraphTip(this);
    show();
    return true;
}

void CBarGraphCtrl::AddBar(const QString& strName, double dValue, const QColor& colour, bool bRedraw) {
    m_Bars.push_back({strName, dValue, colour});
    // Adding can only raise the maximum, so comparing with the new value is enough. With bRedraw
    // false several bars can be added for the price of one Redraw.
    m_dMax = std::max(m_dMax, dValue);
    m_nTotalWidth = int(m_Bars.size()) * (kGap + kBarWidth);
    if (bRedraw)
        Redraw();
}

void CBarGraphCtrl::InsertBar(const QString& strName, double dValue, const QColor& colour, bool bRedraw) {
    m_Bars.insert(m_Bars.begin(), {strName, dValue, colour});
    m_dMax = std::max(m_dMax, dValue);
    m_nTotalWidth = int(m_Bars.size()) * (kGap + kBarWidth);
    if (bRedraw)
        Redraw();
}

void CBarGraphCtrl::RemoveBar(int nIndex) {
    if (nIndex < 0 || nIndex >= int(m_Bars.size()))
        return;
    m_Bars.erase(m_Bars.begin() + nIndex);
    // The removed bar may have been the tallest, so the maximum is searched again. The picture
    // stays as it was until the caller calls Redraw.
    RecomputeMax();
}

void CBarGraphCtrl::RemoveAllBars() {
    m_Bars.clear();
    m_dMax = 0;
    m_nTotalWidth = 0;
}

void CBarGraphCtrl::RecomputeMax() {
    m_dMax = 0;
    for (const CBar& bar : m_Bars)
        m_dMax = std::max(m_dMax, bar.m_dValue);
    m_nTotalWidth = int(m_Bars.size()) * (kGap + kBarWidth);
}

void CBarGraphCtrl::SetBkColor(const QColor& colour) {
    m_BkColor = colour;
    m_BorderColor = ShiftColor(colour, 100);
    m_GridColor = ShiftColor(colour, 50);
    // This repaints the existing picture only; the new colours show up in it after the next
    // Redraw.
    update();
}

void CBarGraphCtrl::SetGridLines(int nColumns, int nRows, int nStep) {
    m_nGridColumns = std::max(0, nColumns);
    m_nGridRows = std::max(0, nRows);
    m_nGridStep = std::max(1, nStep);
}

void CBarGraphCtrl::ShowTooltip(bool bShow) {
    m_bTooltip = bShow;
    if (!bShow && m_pTip)
        m_pTip->HideTip();
}

int CBarGraphCtrl::UsableHeight() const {
    // The height of the tallest bar. With a drawing height of 398, value labels and names, it is
    // 398 - 30 - 10 = 358; BarBottom is 368, so the tallest bar starts at y = 10 and leaves just
    // the 10 pixels its label needs.
    return m_nDrawHeight - (m_nValueLabels ? 30 : 20) - (m_nNames ? 10 : 0);
}

int CBarGraphCtrl::BarBottom() const {
    // m_nNames is set from a bool, so it is 0 or 1 and can serve as a factor for the name row.
    return m_nDrawHeight - 10 * m_nNames - 20;
}

QRect CBarGraphCtrl::BarRect(int nIndex) const {
    if (nIndex < 0 || nIndex >= int(m_Bars.size()))
        return {};
    // A value of 50 with a maximum of 100 and 358 usable pixels gives a height of 179. A negative
    // value gives a negative height, which DrawBar skips.
    const int nHeight = int(m_Bars[nIndex].m_dValue * UsableHeight() / Scale(m_dMax));
    const int x = nIndex * (kGap + kBarWidth);
    return QRect(x, BarBottom() - nHeight, kBarWidth, nHeight);
}

QString CBarGraphCtrl::NameLabel(int nIndex) const {
    if (nIndex < 0 || nIndex >= int(m_Bars.size()))
        return {};
    const QFontMetrics metrics(m_LabelFont);
    const int nRoom = kGap + kBarWidth;
    QString strText = m_Bars[nIndex].m_strName;
    if (metrics.horizontalAdvance(strText) <= nRoom)
        return strText;
    if (const qsizetype nBlank = strText.lastIndexOf(QLatin1Char(' ')); nBlank >= 0)
        strText = strText.mid(nBlank + 1);
    // Two colons mark a time with seconds: 17:04:35 becomes 17:04. Any other text that is still
    // too wide is returned as it is and gets cut off when drawn.
    if (metrics.horizontalAdvance(strText) > nRoom && strText.count(QLatin1Char(':')) == 2)
        strText.truncate(strText.lastIndexOf(QLatin1Char(':'))); // hours and minutes
    return strText;
}

QString CBarGraphCtrl::ValueLabel(int nIndex) const {
    if (nIndex < 0 || nIndex >= int(m_Bars.size()))
        return {};
    const double dValue = m_Bars[nIndex].m_dValue;
    if (m_nLabelMode == LABEL_PERCENT)
        return QString::asprintf("%0.01f%%", dValue * 100 / Scale(m_dMax));
    return QString::asprintf("%0.02f", dValue);
}

void CBarGraphCtrl::Redraw() {
    const QSize client = size();
    // The picture is as wide as the bars (or the window) and as tall as the window.
    const int nWidth = std::max({m_nTotalWidth, client.width(), 1});
    const int nHeight = std::max(client.height(), 1);
    // The image is allocated again only when its size changes; otherwise the fill below wipes the
    // old content.
    if (m_Bitmap.size() != QSize(nWidth, nHeight))
        m_Bitmap = QImage(nWidth, nHeight, QImage::Format_RGB32);
    // Must be set before anything is drawn, since the bar geometry is computed from it.
    m_nDrawHeight = nHeight - 2;
    m_LabelBk = m_BkColor;
    QPainter dc(&m_Bitmap);
    dc.fillRect(m_Bitmap.rect(), m_BkColor);
    if (m_bGrid)
        DrawGrid(dc);
    DrawBars(dc);
    DrawLabels(dc);
    DrawTitle(dc);
    // The border comes last so that neither the bars nor the title band paint over it.
    dc.setPen(m_BorderColor);
    dc.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the width and height of its rectangle, so
    // without the adjustment the right and bottom lines would fall outside the image.
    dc.drawRect(m_Bitmap.rect().adjusted(0, 0, -1, -1));
    dc.end();
    update();
}

void CBarGraphCtrl::DrawGrid(QPainter& dc) {
    const int nWidth = m_Bitmap.width();
    // Ends the grid on the last pixel row of the bars: a picture 400 high with names gives 400 -
    // 33 = 367, and BarBottom is 368.
    const int nHeight = m_Bitmap.height() - ((m_nNames ? 10 : 0) + 23);
    if (nHeight <= 0)
        return;
    dc.setPen(QPen(m_GridColor, 1));
    // The integer division can give 0 when there are more columns than pixels; the lower bound of
    // 1 keeps the loop from running forever. The rows below need the same bound.
    const int nStepX = std::max(1, m_nGridColumns ? nWidth / m_nGridColumns : m_nGridStep);
    for (int x = 0; x < nWidth; x += nStepX)
        dc.drawLine(x, 0, x, nHeight);
    const int nStepY = std::max(1, m_nGridRows ? nHeight / m_nGridRows : m_nGridStep);
    // Counting up from the bottom puts a line under the bars whatever the step is.
    for (int y = nHeight; y >= 0; y -= nStepY)
        dc.drawLine(0, y, nWidth - 1, y);
}

void CBarGraphCtrl::DrawBars(QPainter& dc) {
    if (m_nNames)
        dc.fillRect(QRect(0, BarBottom(), m_Bitmap.width(), 10), m_LabelBk);
    for (int i = 0; i < int(m_Bars.size()); ++i)
        DrawBar(dc, i);
}

void CBarGraphCtrl::DrawBar(QPainter& dc, int nIndex) {
    const QRect body = BarRect(nIndex);
    if (body.height() <= 0)
        return;
    const QColor colour = m_Bars[nIndex].m_colour;
    const QColor edge = ShiftColor(colour, 100);
    // Fills the whole body with the edge colour; the columns drawn next leave out the outermost
    // pixels, which remain as a frame.
    dc.fillRect(body, edge);
    // Inner pixel columns run from a darker shade towards the bar colour; the left half is lightened so
    // the bar looks round.
    const QColor dark = ShiftColor(colour, 86);
    const QColor white(255, 255, 255);
    int nWhite = 37;
    for (int j = 1; j <= kBarWidth - 2; ++j) {
        const auto ramp = [j](int from, int to) {
            return std::clamp(from + (to - from) * j / kBarWidth, 0, 255);
        };
        QColor shade(ramp(dark.red(), colour.red()), ramp(dark.green(), colour.green()),
                     ramp(dark.blue(), colour.blue()));
        // nWhite is the share of the bar's own shade, not of white: it rises from 37 in column 1
        // to 87 in column 11, so the highlight is strongest at the left and fades towards the
        // middle.
        if (j < kBarWidth / 2) {
            shade = BlendColor(shade, white, nWhite);
            nWhite = std::min(100, nWhite + 5);
        }
        // A bar of one or two pixels has no room inside its frame and stays in the edge colour.
        if (body.height() > 2)
            dc.fillRect(QRect(body.left() + j, body.top() + 1, 1, body.height() - 2), shade);
    }
    // Round the corners.
    const QColor soft = BlendColor(edge, m_BkColor, 40);
    const int l = body.left(), r = body.left() + body.width() - 1;
    const int t = body.top(), b = body.top() + body.height() - 1;
    const auto pixel = [&dc](int x, int y, const QColor& c) { dc.fillRect(QRect(x, y, 1, 1), c); };
    // Corner pixels take the background colour and their neighbours a mix of 40 percent edge
    // colour, which makes the corners look round.
    for (const QPoint corner : {QPoint(l, t), QPoint(r, t), QPoint(l, b), QPoint(r, b)})
        pixel(corner.x(), corner.y(), m_LabelBk);
    if (body.width() > 2 && body.height() > 2) {
        pixel(l + 1, t, soft);
        pixel(l, t + 1, soft);
        pixel(r - 1, t, soft);
        pixel(r, t + 1, soft);
        pixel(l + 1, b, soft);
        pixel(l, b - 1, soft);
        pixel(r - 1, b, soft);
        pixel(r, b - 1, soft);
    }
}

void CBarGraphCtrl::DrawLabels(QPainter& dc) {
    dc.setFont(m_LabelFont);
    dc.setPen(Qt::black);
    const int nFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    for (int i = 0; i < int(m_Bars.size()); ++i) {
        const QRect body = BarRect(i);
        const int nCellWidth = kGap + kBarWidth;
        if (m_nValueLabels)
            dc.drawText(QRect(body.left(), body.top() - 10, nCellWidth, 10), nFlags, ValueLabel(i));
        if (m_nNames)
            dc.drawText(QRect(body.left(), BarBottom(), nCellWidth, 10), nFlags, NameLabel(i));
    }
}

void CBarGraphCtrl::DrawTitle(QPainter& dc) {
    // The band lies at the bottom of the window; a stretched picture is shown whole, so there the band
    // spans the picture and its title stays centred under the bars.
    const QRect band(0, height() - 20, m_bStretch ? m_Bitmap.width() : width(), 20);
    dc.fillRect(band, m_BkColor);
    dc.setFont(font());
    const int nFlags = Qt::AlignCenter | Qt::TextSingleLine;
    dc.setPen(QColor(200, 200, 200));
    // The grey copy, shifted by two pixels, is a shadow and has to be drawn before the black text.
    dc.drawText(band.translated(2, 2), nFlags, m_strTitle);
    dc.setPen(Qt::black);
    dc.drawText(band, nFlags, m_strTitle);
}

void CBarGraphCtrl::paintEvent(QPaintEvent*) {
    if (m_Bitmap.isNull())
        Redraw();
    QPainter dc(this);
    // Stretched, all bars are squeezed into the window; otherwise only the left part of a wide
    // picture is seen.
    if (m_bStretch)
        dc.drawImage(rect(), m_Bitmap);
    else
        dc.drawImage(0, 0, m_Bitmap);
}

void CBarGraphCtrl::resizeEvent(QResizeEvent*) {
    // A new size needs a new picture, or the window would show the old one cut off or not covering it.
    if (!m_Bitmap.isNull())
        Redraw();
}

QRect CBarGraphCtrl::DrawnArea() const {
    return m_bStretch ? rect() : m_Bitmap.rect();
}

int CBarGraphCtrl::HitTest(const QPoint& pt) const {
    if (m_Bitmap.isNull() || !DrawnArea().contains(pt))
        return -1;
    int x = pt.x();
    // Converts from window to picture pixels: with a picture 1400 wide in a window of 700, x = 100
    // becomes 200, which is bar 7. The product is computed in 64 bits so that it cannot overflow.
    if (m_bStretch && width() > 0)
        x = int(qint64(x) * m_Bitmap.width() / width());
    // Only x counts, so the space above a bar and the gap to its right belong to that bar too.
    const int nIndex = x / (kGap + kBarWidth);
    return nIndex < int(m_Bars.size()) ? nIndex : -1;
}

QString CBarGraphCtrl::TipText(const QPoint& pt) const {
    const int nIndex = HitTest(pt);
    if (nIndex < 0)
        return {};
    const CBar& bar = m_Bars[nIndex];
    // The UTF-8 temporary lives until the end of the full expression, long enough for asprintf to
    // read it.
    return QString::asprintf("%s\n%0.04f\n%0.02f%%\n", bar.m_strName.toUtf8().constData(), bar.m_dValue,
                             bar.m_dValue * 100 / Scale(m_dMax));
}

void CBarGraphCtrl::mouseMoveEvent(QMouseEvent* pEvent) {
    const QPoint pt = pEvent->position().toPoint();
    m_strTip = DrawnArea().contains(pt) ? TipText(pt) : QString();
    if (!m_pTip)
        return;
    if (m_strTip.isEmpty()) {
        m_pTip->HideTip();
        return;
    }
    const QPoint ptScreen = pEvent->globalPosition().toPoint();
    // Moving within one bar leaves the text unchanged, so the tip neither jumps nor restarts its
    // timer. Once the timer has hidden it, the next move shows it again.
    if (m_bTooltip && (m_pTip->isHidden() || m_pTip->Text() != m_strTip))
        m_pTip->ShowTip(ptScreen, m_strTip);
}

// The tip is a window of its own, so its geometry is in screen coordinates, the same as the cursor
// position it is compared with.
void CBarGraphCtrl::leaveEvent(QEvent*) {
    // The cursor may have run into the tip itself, which then moves along with it.
    if (m_pTip && !m_pTip->geometry().contains(QCursor::pos()))
        m_pTip->HideTip();
}

bool CBarGraphCtrl::Print() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (UiServices().ExecDialog(dialog) != QDialog::Accepted)
        return false;
    return PrintOn(&printer);
}

bool CBarGraphCtrl::PrintOn(QPrinter* pPrinter) {
    if (m_Bitmap.isNull())
        Redraw();
    pPrinter->setDocName(QGuiApplication::applicationDisplayName() + QStringLiteral(" - ") + m_strTitle);
    QPainter dc;
    if (!dc.begin(pPrinter))
        return false;
    const QRect page = pPrinter->pageLayout().paintRectPixels(pPrinter->resolution());
    // The printer's origin is the corner of the printable area, hence the position (0, 0). The
    // picture fills the page in both directions without keeping its proportions.
    dc.drawImage(QRect(QPoint(0, 0), page.size()), m_Bitmap);
    return dc.end();
}

bool CBarGraphCtrl::SaveAsBmp(const QString& strFileName) {
    QString strPath = strFileName;
    if (strPath.isEmpty()) {
        IUiServices::FileDialog dialog;
        dialog.bSave = true;
        dialog.strDefaultExt = QStringLiteral("bmp");
        dialog.strFilter = LoadString(IDS_CHART_BITMAP_FILE) + QStringLiteral("|*.Bmp||");
        strPath = UiServices().AskFileName(this, dialog);
        if (strPath.isEmpty()) {
            m_strLastError = LoadString(IDS_CHART_CANCELED);
            return false;
        }
    }
    if (m_Bitmap.isNull())
        Redraw();
    // Written beside the target and renamed over it only when complete, so that a failed save leaves
    // the file that was there (or none) instead of a truncated picture.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly)) {
        m_strLastError = LoadString(IDS_CHART_CANNOT_CREATE);
        return false;
    }
    QImageWriter writer(&file, "bmp");
    // The flush pushes buffered data out, so that a write error such as a full disk is noticed
    // here. Returning without commit drops the temporary file.
    if (!writer.write(m_Bitmap.convertToFormat(QImage::Format_RGB888)) || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        m_strLastError = LoadString(IDS_CHART_CANNOT_WRITE);
        return false;
    }
    if (!file.commit()) {
        m_strLastError = LoadString(IDS_CHART_CANNOT_CLOSE);
        return false;
    }
    m_strLastError.clear();
    return true;
}
