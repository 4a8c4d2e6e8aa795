// Value types shared by every part of the grid control: cell positions and ranges, the cell state bits,
// the text-format flags of a cell, the notification codes and the keys the editing protocol passes on.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QtGlobal>

#include <optional>

#include <algorithm>

// A cell position: row, then column. (-1, -1) means no cell.
struct CCellPos {
    int row = -1;
    int col = -1;

    CCellPos() = default;
    CCellPos(int nRow, int nCol) : row(nRow), col(nCol) {}
    bool operator==(const CCellPos&) const = default;
};

// A rectangle of cells, all bounds inclusive: minimum row, minimum column, maximum row, maximum column.
struct CCellRange {
    int nMinRow = -1;
    int nMinCol = -1;
    int nMaxRow = -1;
    int nMaxCol = -1;

    CCellRange() = default;
    CCellRange(int minRow, int minCol, int maxRow, int maxCol)
        : nMinRow(minRow), nMinCol(minCol), nMaxRow(maxRow), nMaxCol(maxCol) {}
    void Set(int minRow, int minCol, int maxRow, int maxCol) {
        *this = CCellRange(minRow, minCol, maxRow, maxCol);
    }
    bool operator==(const CCellRange&) const = default;

    int GetMinRow() const { return nMinRow; }
    int GetMinCol() const { return nMinCol; }
    int GetMaxRow() const { return nMaxRow; }
    int GetMaxCol() const { return nMaxCol; }
    CCellPos GetTopLeft() const { return {nMinRow, nMinCol}; }
    bool InRange(int nRow, int nCol) const {
        return nRow >= nMinRow && nRow <= nMaxRow && nCol >= nMinCol && nCol <= nMaxCol;
    }
    // The overlap of two ranges (may come out empty, that is with a minimum above its maximum).
    CCellRange Intersect(const CCellRange& o) const {
        return {std::max(nMinRow, o.nMinRow), std::max(nMinCol, o.nMinCol), std::min(nMaxRow, o.nMaxRow),
                std::min(nMaxCol, o.nMaxCol)};
    }
};

// Cell state bits.
enum : quint32 {
    GVIS_FOCUSED = 0x01,
    GVIS_SELECTED = 0x02,
    GVIS_DROPHILITED = 0x04,
    GVIS_READONLY = 0x08,
    GVIS_FIXED = 0x10,
    GVIS_FIXEDROW = 0x20,
    GVIS_FIXEDCOL = 0x40,
    GVIS_MODIFIED = 0x80,
};

// Text-format flags of a cell (the values of the classic DrawText flags, so stored formats keep their
// numbers).
enum : quint32 {
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000,
};

// The format of a default cell: left, vertically centred, single line, no prefix, ellipsis at the end.
inline constexpr quint32 kDefaultCellFormat =
    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// Notification codes the grid sends (signal CGridCtrl::GridNotify).
enum : int {
    GVN_SELCHANGING = -100,    // before the selection changes by mouse, keyboard or select-all
    GVN_SELCHANGED = -101,     // after it changed, and when InsertRow or DeleteRow select a cell
    GVN_CELLPRESSED = -202,    // a cell pressed with the left button; a keyboard focus move
    GVN_CLICK = -2,            // a click completed
    GVN_DBLCLICK = -3,         // a double click on a cell
    GVN_RCLICK = -5,           // the right button released ((-1, -1) outside the cells)
    GVN_BEGINDRAG = -109,      // a drag of the selection starts
    GVN_BEGINLABELEDIT = -175, // before in-place editing starts; a negative result refuses the edit
    GVN_ENDLABELEDIT = -176,   // an edited text was stored; a negative result restores the old text
    GVN_GETDISPINFO = -177,    // virtual mode: the grid asks for a cell's contents
    GVN_ODCACHEHINT = -113,    // virtual mode: the range about to be drawn or copied; (-1, -1, -1, -1) after
};

// The record of a notification: who sent it, its code, and the cell.
struct NMGRIDCELL {
    int code = 0;
    int row = -1;
    int col = -1;
    bool operator==(const NMGRIDCELL&) const = default;
};

// Virtual mode: the record in which the grid asks its owner for a cell's contents (and, at the end
// of an edit, hands over the edited text). The grid fills it with the defaults of the cell's position.
struct GV_ITEM {
    int row = -1;
    int col = -1;
    quint32 mask = 0xFFFFFFFFu;
    quint32 state = 0;
    quint32 nFormat = 0;
    int iImage = -1;
    std::optional<QColor> crBkClr;
    std::optional<QColor> crFgClr;
    quintptr lParam = 0;
    QFont lfFont;
    int nMargin = 0;
    QString strText;
};
struct NMGRIDDISPINFO {
    int code = 0;
    GV_ITEM item;
};

// Keys the editing protocol passes between the grid, the cells and the in-place editor: the key that
// started an edit (GVK_LBUTTON for the mouse and F2) and the key that ended one.
enum : unsigned {
    GVK_LBUTTON = 1,
    GVK_BACK = 8,
    GVK_TAB = 9,
    GVK_RETURN = 13,
    GVK_ESCAPE = 27,
    GVK_PRIOR = 33,
    GVK_NEXT = 34,
    GVK_END = 35,
    GVK_HOME = 36,
    GVK_LEFT = 37,
    GVK_UP = 38,
    GVK_RIGHT = 39,
    GVK_DOWN = 40,
};

// Mouse modes of the grid.
enum : int {
    MOUSE_NOTHING = 0,
    MOUSE_SELECT_ALL = 1,
    MOUSE_SELECT_COL = 2,
    MOUSE_SELECT_ROW = 3,
    MOUSE_SELECT_CELLS = 4,
    MOUSE_OVER_ROW_DIVIDE = 6,
    MOUSE_SIZING_ROW = 7,
    MOUSE_OVER_COL_DIVIDE = 8,
    MOUSE_SIZING_COL = 9,
    MOUSE_PREPARE_EDIT = 10,
    MOUSE_PREPARE_DRAG = 11,
    MOUSE_DRAGGING = 12,
};

// Grid-line modes.
enum : int { GVL_NONE = 0, GVL_HORZ = 1, GVL_VERT = 2, GVL_BOTH = 3 };

// Column auto-size styles.
enum : unsigned { GVS_HEADER = 1, GVS_DATA = 2, GVS_BOTH = 3 };

// Scroll actions (the same codes for both bars: "up" is left, "down" is right).
enum : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
};
