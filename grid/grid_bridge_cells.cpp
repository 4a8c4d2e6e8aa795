/*
 * Scales a bridge drawing from fixed world coordinates into a cell rectangle. World x runs from
 * -450 to 450 over the width; y runs upwards from 150 to 400 over the height for the bridge, and
 * from 0 to 30 for the mode shapes. The static functions only compute lines and points, Draw
 * paints them, and PrintCell goes through the same Draw.
 */
#include "grid_bridge_cells.h"

#include <QPainter>

#include <array>
#include <cmath>

namespace {

struct Seg {
    double xs, ys, xe, ye;
};

// End points of the right-hand tower's stays, k = 0 .. 26: side span, then main span.
constexpr std::array<std::array<double, 2>, 27> kSide = {{
    {427.274, 241.016}, {426.474, 240.14},  {425.673, 239.264}, {424.873, 238.388}, {415.333, 242.158},
    {407.258, 242.198}, {399.184, 242.238}, {391.111, 242.279}, {383.039, 242.319}, {374.967, 242.359},
    {366.896, 242.4},   {358.826, 242.44},  {350.757, 242.48},  {342.689, 242.521}, {334.622, 242.561},
    {326.556, 242.601}, {318.491, 242.642}, {310.427, 242.682}, {302.364, 242.722}, {294.303, 242.763},
    {286.243, 242.803}, {278.184, 242.843}, {270.127, 242.884}, {262.072, 242.924}, {254.018, 242.964},
    {245.966, 243.004}, {237.916, 243.045},
}};
// In both tables k = 0 is the stay that reaches farthest from the tower at x = 225, and k = 26 the
// nearest.
constexpr std::array<std::array<double, 2>, 27> kMain = {{
    {2.369, 244.084},   {10.445, 244.08},   {18.521, 244.07},   {26.596, 244.055},  {34.67, 244.034},
    {42.744, 244.008},  {50.817, 243.977},  {58.889, 243.94},   {66.962, 243.899},  {75.033, 243.859},
    {83.104, 243.819},  {91.174, 243.778},  {99.243, 243.738},  {107.311, 243.698}, {115.378, 243.657},
    {123.444, 243.617}, {131.509, 243.577}, {139.573, 243.536}, {147.636, 243.496}, {155.697, 243.456},
    {163.757, 243.415}, {171.816, 243.375}, {179.873, 243.335}, {187.928, 243.295}, {195.982, 243.254},
    {204.034, 243.214}, {212.084, 243.174},
}};

// The 113 rows of the bridge table, in order.
std::array<Seg, 113> BuildTable() {
    // Row 0 is the deck, rows 1 and 2 the towers, 3 to 29 the right tower's side stays, 30 a
    // vertical line, 31 to 57 its main-span stays and 58 to 112 the mirror image.
    std::array<Seg, 113> t{};
    t[0] = {417.169, 244.218, -417.169, 244.31};
    t[1] = {225.3, 364.38, 225.0, 157.7};
    t[2] = {-225.3, 364.38, -225.0, 157.7};
    for (int k = 0; k < 27; ++k) {
        // The side and main stay of one k share a point on the tower, 1.5 lower for each k: 358.88
        // at k = 0, 319.88 at k = 26.
        const double ys = 358.88 - 1.5 * k;
        t[3 + k] = {225.0, ys, kSide[k][0], kSide[k][1]};
        t[57 - k] = {225.0, ys, kMain[k][0], kMain[k][1]};
    }
    t[30] = {225.0, 299.1, 225.0, 243.109};
    // Mirrors rows 57 down to 3 into 58 to 112 by negating x, so those rows must be filled first.
    for (int j = 0; j <= 54; ++j) {
        const Seg& s = t[57 - j];
        t[58 + j] = {-s.xs, s.ys, -s.xe, s.ye};
    }
    return t;
}

const std::array<Seg, 113>& Table() {
    static const std::array<Seg, 113> table = BuildTable();
    return table;
}

constexpr double kMarkers[21] = {-415.333, -380.7, -338.4, -296.1, -253.8, -211.5, -169.2,
                                 -126.9,   -84.6,  -42.3,  0,      42.3,   84.6,   126.9,
                                 169.2,    211.5,  253.8,  296.1,  338.4,  380.7,  415.333};
// ModeShapeWorld relies on the order: indices 1 to 3 lie in the left side span, 4 to 10 between
// the towers and 11 to 13 in the right side span.
constexpr double kDeckX[15] = {-417.169, -368.6, -328.1, -287.6, -178.6, -121.9, -65.2,  -8.5,
                               40.9,     97.6,   154.3,  263.3,  303.8,  344.3,  417.169};
// Entry m - 1 is m times pi / 450.6, which fits m half waves between x = -225.3 and 225.3.
constexpr double kModeFactor[6] = {0.006972020861074124, 0.013944041722148248, 0.020916062583222372,
                                   0.027888083444296496, 0.034860104305370614, 0.041832125166444745};
// Pi / 191.869, one half wave between the deck's end at 417.169 and the tower at 225.3.
constexpr double kSideFactor = 0.01637363305171758;

// The frame of a cell: its left and bottom edges and the two scales.
struct Frame {
    double left, top, bottom, sx, sy;
    // The x scale is 1/900 of the width. In a cell 320 wide, x = -450 falls on the left edge, 0 on
    // 160 and 450 on 320.
    Frame(const QRect& r, double yScale)
        : left(r.left()), top(r.top()), bottom(r.top() + r.height()), sx(r.width() * 0.0011111111111111111),
          sy(r.height() * yScale) {}
    int X(double x) const { return int(left + (x + 450) * sx); }
};

int BridgeY(const Frame& f, double y) {
    return int(f.bottom - (y - 150) * f.sy);
}

void DrawBridge(QPainter* pDC, const QRect& rect) {
    pDC->setPen(QPen(QColor(210, 0, 0), 0));
    for (const QLine& line : CGridCableCell::BridgeLines(rect))
        pDC->drawLine(line);
}

} // namespace

QList<QLine> CGridCableCell::BridgeLines(const QRect& rect) {
    const Frame f(rect, 0.004);
    QList<QLine> lines;
    for (const Seg& s : Table())
        lines << QLine(f.X(s.xs), BridgeY(f, s.ys), f.X(s.xe), BridgeY(f, s.ye));
    return lines;
}

QList<QLine> CGridCableCell::HighlightLines(const QRect& rect) {
    const Frame f(rect, 0.004);
    // These coordinates count from the lower left corner, without the shifts by 450 and 150. So
    // (675, 207.38) is world (225, 357.38), and the two lines cover the main-span stays with k =
    // 1.
    auto pt = [&](double x, double y) { return QPoint(int(f.left + x * f.sx), int(f.bottom - y * f.sy)); };
    return {QLine(pt(675, 207.38), pt(460.445, 94.08)), QLine(pt(225, 207.38), pt(439.555, 94.08))};
}

bool CGridCableCell::Draw(QPainter* pDC, int, int, QRect rect, bool) {
    if (!pDC)
        return false;
    pDC->save();
    DrawBridge(pDC, rect);
    pDC->setPen(QPen(QColor(0, 0, 255), 2));
    for (const QLine& line : HighlightLines(rect))
        pDC->drawLine(line);
    pDC->restore();
    return true;
}

bool CGridCableCell::PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect) {
    Draw(pDC, nRow, nCol, rect, false);
    return true;
}

QList<QPoint> CGridGraphCell::MarkerCentres(const QRect& rect) {
    const Frame f(rect, 0.004);
    QList<QPoint> centres;
    for (double x : kMarkers)
        centres << QPoint(f.X(x), int(f.bottom - 94.3 * f.sy));
    centres << QPoint(int(f.left + 675 * f.sx), int(f.bottom - 210 * f.sy));
    centres << QPoint(int(f.left + 225 * f.sx), int(f.bottom - 210 * f.sy));
    return centres;
}

QList<QPointF> CGridGraphCell::ModeShapeWorld(int nMode) {
    QList<QPointF> pts;
    for (double x : kDeckX)
        pts << QPointF(x, 15.3);
    // Any other mode keeps the deck straight, and kModeFactor is never indexed out of range.
    if (nMode < 1 || nMode > 6)
        return pts;
    for (int i = 1; i <= 3; ++i)
        pts[i].ry() += 3 * std::sin((pts[i].x() + 417.169) * kSideFactor);
    // The right side span mirrors the left one in odd modes and bends the opposite way in even
    // ones.
    for (int i = 11; i <= 13; ++i) {
        const double d = 3 * std::sin((417.169 - pts[i].x()) * kSideFactor);
        pts[i].ry() += (nMode % 2 == 1) ? d : -d;
    }
    // The main span starts downwards at the left tower. In mode 1 the point at x = -8.5 drops by
    // almost 5, from 15.3 to about 10.3.
    for (int i = 4; i <= 10; ++i)
        pts[i].ry() -= 5 * std::sin((pts[i].x() + 225.3) * kModeFactor[nMode - 1]);
    return pts;
}

QList<QPoint> CGridGraphCell::ModeShapePoints(const QRect& rect, int nMode) {
    const Frame f(rect, 0.03333333333333333);
    QList<QPoint> pts;
    for (const QPointF& p : ModeShapeWorld(nMode))
        pts << QPoint(f.X(p.x()), int(f.bottom - p.y() * f.sy));
    return pts;
}

bool CGridGraphCell::Draw(QPainter* pDC, int, int, QRect rect, bool) {
    if (!pDC)
        return false;
    pDC->save();
    if (m_nMode == 0) {
        DrawBridge(pDC, rect);
        pDC->setPen(QPen(QColor(0, 150, 0), 0));
        pDC->setBrush(QColor(0, 200, 0));
        for (const QPoint& c : MarkerCentres(rect))
            pDC->drawEllipse(QRect(c.x() - 3, c.y() - 3, 6, 6));
    } else {
        const QList<QPoint> pts = ModeShapePoints(rect, m_nMode);
        const Frame f(rect, 0.03333333333333333);
        pDC->setPen(QPen(Qt::black, 0));
        // The end points never deflect, so this line shows the deck at rest.
        pDC->drawLine(pts.first(), pts.last());
        // The tower marks fill the middle third: in a cell 70 high, h is 23 and they run from 47
        // up to 23 below the top.
        const int h = (rect.height()) / 3;
        for (double x : {224.7, 675.3}) {
            const int px = int(f.left + x * f.sx);
            pDC->drawLine(px, int(f.bottom) - h, px, rect.top() + h);
        }
        pDC->setPen(QPen(QColor(210, 0, 0), 0));
        pDC->drawPolyline(pts.data(), int(pts.size()));
    }
    pDC->restore();
    return true;
}

bool CGridGraphCell::PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect) {
    Draw(pDC, nRow, nCol, rect, false);
    return true;
}
