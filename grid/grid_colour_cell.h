// CGridCellColorSingle: a cell whose content is one colour, shown as a filled rectangle, edited with
// CColorSingle, a small drop-down picker: a preview box and a button that open a grid of 45 swatches.
// Clicking a swatch closes the picker with that colour; the cell takes it when the edit ends, and a
// changed colour marks the cell modified and is notified like an edited text.
#pragma once

#include "grid_cell.h"

#include <QPointer>
#include <QWidget>

#include <array>

class CGridCtrl;

class CGridCellColorSingle : public CGridCell {
public:
    void SetColour(const QColor& clr) { m_Colour = clr; }
    QColor GetColour() const { return m_Colour; }
    bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) override;
    QSize GetCellExtent() const override;
    bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nChar) override;
    void EndEdit() override;
    // The picker's end: takes its colour and ends the edit.
    void FinishEdit(int nRow, int nCol, const QColor& clr);

private:
    QColor m_Colour{Qt::white};
};

class CColorSingle : public QWidget, public IGridEditor {
    Q_OBJECT
public:
    static constexpr int kSwatchCount = 45;
    static const std::array<QColor, kSwatchCount>& Palette();

    CColorSingle(CGridCtrl* pGrid, const QRect& rect, int nRow, int nCol, const QColor& clr);
    QColor GetColour() const { return m_Colour; }
    bool IsOpen() const { return m_bOpen; }
    int GetColumns() const { return m_nColumns; }
    int GetRows() const { return m_nRows; }
    int GetClosedHeight() const { return m_nClosedHeight; }
    int GetHoverSwatch() const { return m_nHoverSwatch; }
    QRect SwatchRect(int i) const { return m_SwatchRects[i]; }
    // Opens or closes the swatch grid.
    void Toggle();

    void EndEdit() override;
    void CloseEditor() override;
    void SendChar(unsigned) override {}

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // Swatches per row and rows for the current width (at least one column, however narrow).
    void Measure();

    QPointer<CGridCtrl> m_pGrid;
    int m_nSelected = -1;
    int m_nHoverSwatch = 0;
    int m_nColumns = 0, m_nRows = 0;
    int m_nClosedHeight;
    bool m_bOpen = false;
    QRect m_Position;
    std::array<QRect, kSwatchCount> m_SwatchRects{};
    int m_nRow, m_nCol;
    QColor m_Colour;
    bool m_bEnded = false;
};
