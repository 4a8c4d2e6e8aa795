// CGridCellEditBrowse: a text cell whose editor has a "..." button at its right. Pressing the button
// notifies the grid's owner (GVN_BROWSE with the cell), which may put a text into the cell with SetText
// while editing goes on. The editor ends like the text editor (Tab, Return, Esc, focus loss).
#pragma once

#include "grid_cell.h"
#include "grid_edit_box.h"

#include <QToolButton>

class CGridCellEditBrowse : public CGridCell {
public:
    // Stores the text, and shows it in a running editor too.
    void SetText(const QString& text) override;
    QSize GetCellExtent() const override;
    bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nChar) override;
};

class CBrowseButtonEdit : public CGridEditBox {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 20;
    CBrowseButtonEdit(CGridCtrl* pGrid, const QRect& rect, int nRow, int nCol, const QString& text,
                      unsigned nFirstChar);
    QToolButton* Button() const { return m_pButton; }
    // Sends the browse notification to the grid's owner.
    void Browse();

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QToolButton* m_pButton;
};
