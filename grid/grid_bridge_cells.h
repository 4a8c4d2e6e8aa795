// Cells that draw a line picture of a three-span cable-stayed bridge instead of text: CGridCableCell
// draws the bridge with two stay cables highlighted; CGridGraphCell draws the bridge with marker circles
// (mode 0) or the deck deflected in one of six mode shapes (modes 1 to 6; other modes leave it straight).
// The picture is defined in a fixed world frame and scaled to the cell rectangle.
#pragma once

#include "grid_cell.h"

#include <QLine>
#include <QList>
#include <QPoint>

class CGridCableCell : public CGridCell {
public:
    bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) override;
    bool PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect) override;

    // The 113 lines of the bridge mapped into a cell rectangle, in drawing order.
    static QList<QLine> BridgeLines(const QRect& rect);
    // The two highlighted stays.
    static QList<QLine> HighlightLines(const QRect& rect);
};

class CGridGraphCell : public CGridCell {
public:
    void SetMode(int nMode) { m_nMode = nMode; }
    int GetMode() const { return m_nMode; }
    bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) override;
    bool PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect) override;

    // The centres of the marker circles of the bridge picture (21 on the deck, 2 on the tower heads).
    static QList<QPoint> MarkerCentres(const QRect& rect);
    // The 15 deck points of a mode shape mapped into a cell rectangle.
    static QList<QPoint> ModeShapePoints(const QRect& rect, int nMode);
    // The world deck points of a mode shape (x, y), before mapping.
    static QList<QPointF> ModeShapeWorld(int nMode);

private:
    int m_nMode = 0;
};
