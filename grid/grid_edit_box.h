// CGridEditBox: the line editor in which a text cell is edited in place. A cell's Edit opens it over
// the cell; it takes the key that started the edit, widens while the user types (never past the grid's
// right edge), and on Tab, Return, Enter, Esc (which restores the text), an arrow or page key when the
// edit was started by typing, or on focus loss it reports the text and the key that ended it to the grid.
// The grid stores the text and may open the next cell's editor; this one is deleted later.
#pragma once

#include "grid_cell.h"

#include <QLineEdit>
#include <QPointer>

class CGridCtrl;

class CGridEditBox : public QLineEdit, public IGridEditor {
    Q_OBJECT
public:
    CGridEditBox(CGridCtrl* pGrid, const QRect& rect, Qt::Alignment alignment, int nRow, int nCol,
                 const QString& strInitText, unsigned nFirstChar);

    void EndEdit() override;
    void CloseEditor() override;
    void SendChar(unsigned nChar) override;

    int GetRow() const { return m_nRow; }
    int GetCol() const { return m_nCol; }
    unsigned GetLastKey() const { return m_nLastChar; }
    bool ExitsOnArrows() const { return m_bExitOnArrows; }
    CGridCtrl* Grid() const { return m_pGrid; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
    bool event(QEvent* pEvent) override;

private:
    // Ends the edit with the given key (the grid's focus comes back first).
    void EndWithKey(unsigned nKey, bool bShift = false);
    // Widens the editor to its text plus two blanks, up to the grid's right edge.
    void GrowToText();

    QPointer<CGridCtrl> m_pGrid;
    int m_nRow, m_nCol;
    QString m_strInitText;
    unsigned m_nLastChar = 0;
    bool m_bShift = false;
    bool m_bExitOnArrows;
    bool m_bEnded = false;
    QRect m_Rect;
};
