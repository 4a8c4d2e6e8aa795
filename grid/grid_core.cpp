/*
 * Keeps a grid's cells, sizes, line flags, selection, focus and scroll position, and computes its
 * geometry, sorting, clipboard text and page breaks from them. Structural changes must alter the
 * cell, size and edge tables together, then renew cell coordinates and scroll limits. Selection is
 * held both as a state bit in the cells and as a map keyed by position, which SetItemState keeps
 * in step. In virtual mode no cells are stored and GetCell fills one shared cell on demand.
 * Drawing, notification and error reporting go through hooks that do nothing here.
 */
#include "grid_core.h"

#include "string_ids.h"
#include "string_table.h"

#include <QGuiApplication>

#include <algorithm>
#include <new>

namespace {

// Adds the sizes from from up to but not including to. Both ends are limited to the vector, so an
// empty, reversed or partly outside range adds what exists, or 0.
int Sum(const std::vector<int>& sizes, int from, int to) {
    int total = 0;
    for (int i = std::max(from, 0); i < to && i < int(sizes.size()); ++i)
        total += sizes[i];
    return total;
}

} // namespace

// The default cells must exist and know their grid before anything is sized, since new rows and
// columns take their height and width from them. Rows come first as empty lists, and
// SetColumnCount then fills them with cells.
CGridCore::CGridCore(int nRows, int nCols, int nFixedRows, int nFixedCols)
    : m_cellDefault(std::make_unique<CGridDefaultCell>()),
      m_cellFixedColDef(std::make_unique<CGridDefaultCell>()),
      m_cellFixedRowDef(std::make_unique<CGridDefaultCell>()),
      m_cellFixedRowColDef(std::make_unique<CGridDefaultCell>()) {
    m_HorzEdges.emplace_back(); // the top edge of the grid, one flag per column
    for (CGridDefaultCell* pCell :
         {m_cellDefault.get(), m_cellFixedColDef.get(), m_cellFixedRowDef.get(), m_cellFixedRowColDef.get()})
        pCell->SetGrid(this);
    SetSystemColours(m_SysColours);
    m_crWindowColour = m_SysColours.buttonShadow;
    m_strPrintTitle = LoadString(IDS_GRID_PRINT_TITLE);
    SetRowCount(nRows);
    SetColumnCount(nCols);
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);
    // Sizing the grid marked it as modified; a newly built grid starts out unmodified.
    m_bModified = false;
}

// Editors are closed while the tables they may still reach through the grid exist, before the
// members are destroyed.
CGridCore::~CGridCore() {
    for (auto& row : m_RowData)
        for (auto& cell : row)
            if (cell)
                cell->CloseEditor();
}

// A default colour is replaced if it is unset or equal to the old system colour, so a colour
// chosen by the application survives a theme change. The constructor passes the current set, which
// fills in the unset ones.
void CGridCore::SetSystemColours(const SystemColours& colours) {
    const SystemColours old = m_SysColours;
    // A default cell that follows the old system colour follows the new one.
    auto follow = [](CGridDefaultCell* pCell, const QColor& oldText, const QColor& newText,
                     const QColor& oldBack, const QColor& newBack) {
        if (!pCell->GetTextClr() || *pCell->GetTextClr() == oldText)
            pCell->SetTextClr(newText);
        if (!pCell->GetBackClr() || *pCell->GetBackClr() == oldBack)
            pCell->SetBackClr(newBack);
    };
    follow(m_cellDefault.get(), old.windowText, colours.windowText, old.window, colours.window);
    // The three heading defaults take the button face as background, where the body default takes
    // the window colour.
    for (CGridDefaultCell* pCell :
         {m_cellFixedColDef.get(), m_cellFixedRowDef.get(), m_cellFixedRowColDef.get()})
        follow(pCell, old.windowText, colours.windowText, old.buttonFace, colours.buttonFace);
    if (m_crWindowColour == old.buttonShadow)
        m_crWindowColour = colours.buttonShadow;
    m_SysColours = colours;
    InvalidateAll();
}

// ---------------------------------------------------------------------------------------------------
// Structure

bool CGridCore::SetRowCount(int nRows) {
    if (nRows < 0)
        return false;
    if (nRows == m_nRows)
        return true;
    m_bTopLeftValid = false;
    if (nRows < m_nFixedRows)
        m_nFixedRows = nRows;
    // The focus is dropped while its row still exists, because SetFocusCell has to clear the focus
    // bit in the old cell.
    if (m_idCurrentCell.row >= nRows)
        SetFocusCell(-1, -1);
    bool bResult = true;
    if (nRows < m_nRows) {
        // Rows go from the last one upwards, so the indexes still to be handled stay valid.
        // m_nRows keeps its old value until the loop ends, as DestroyCell reaches the cells
        // through range checks against it.
        for (int row = m_nRows - 1; row >= nRows; --row) {
            for (int col = 0; col < m_nCols; ++col)
                DestroyCell(row, col);
            m_RowData.erase(m_RowData.begin() + row);
            // Entry row + 1 is the line below the row. Entry 0, the top edge of the grid,
            // therefore stays even when every row goes.
            m_HorzEdges.erase(m_HorzEdges.begin() + row + 1);
            m_VertEdges.erase(m_VertEdges.begin() + row);
        }
        m_nRows = nRows;
        m_arRowHeights.resize(nRows);
    } else {
        try {
            m_arRowHeights.reserve(nRows);
            m_RowData.reserve(nRows);
            // There is one more horizontal line than rows, and one more vertical line in each row
            // than columns. A flag of 1 means the line is there.
            m_HorzEdges.resize(nRows + 1, std::vector<quint32>(m_nCols, 1));
            m_VertEdges.resize(nRows, std::vector<quint32>(m_nCols + 1, 1));
            // m_nRows advances after a row is complete, so if memory runs out it tells how many
            // finished rows the tables must be cut back to.
            while (m_nRows < nRows) {
                std::vector<std::unique_ptr<CGridCellBase>> cells(m_nCols);
                for (int col = 0; col < m_nCols; ++col)
                    cells[col].reset(CreateCell(m_nRows, col));
                m_RowData.push_back(std::move(cells));
                m_arRowHeights.push_back(m_cellDefault->GetHeight());
                ++m_nRows;
            }
        } catch (const std::bad_alloc&) {
            // Keep the tables to the rows actually made.
            m_HorzEdges.resize(m_nRows + 1);
            m_VertEdges.resize(m_nRows);
            ReportError(IDS_GRID_OUT_OF_MEMORY);
            bResult = false;
        }
    }
    SetModified(true);
    ResetScrollBars();
    InvalidateAll();
    return bResult;
}

// Works like SetRowCount, but every row has to be widened. When growing, m_nCols is assigned last,
// so a failure part way leaves the old count in force and the tables can be cut back to it.
bool CGridCore::SetColumnCount(int nCols) {
    if (nCols < 0)
        return false;
    if (nCols == m_nCols)
        return true;
    m_bTopLeftValid = false;
    if (nCols < m_nFixedCols)
        m_nFixedCols = nCols;
    if (m_idCurrentCell.col >= nCols)
        SetFocusCell(-1, -1);
    bool bResult = true;
    // Kept because both the shrinking loop and the recovery after a failed allocation need the
    // former count.
    const int nOldCols = m_nCols;
    if (nCols < nOldCols) {
        for (int row = 0; row < m_nRows; ++row)
            for (int col = nCols; col < nOldCols; ++col)
                DestroyCell(row, col);
        for (auto& entry : m_HorzEdges)
            entry.resize(nCols);
        for (auto& entry : m_VertEdges)
            entry.resize(nCols + 1);
        for (auto& row : m_RowData)
            row.resize(nCols);
        m_arColWidths.resize(nCols);
        m_nCols = nCols;
    } else {
        try {
            m_arColWidths.resize(nCols, m_cellFixedColDef->GetWidth());
            for (int row = 0; row < m_nRows; ++row) {
                m_RowData[row].resize(nCols);
                for (int col = nOldCols; col < nCols; ++col)
                    m_RowData[row][col].reset(CreateCell(row, col));
            }
            for (auto& entry : m_HorzEdges)
                entry.resize(nCols, 1);
            for (auto& entry : m_VertEdges) {
                entry.resize(nCols + 1, 1);
                // resize sets just the flags it appends. A grid without columns already has one
                // vertical flag per row, its left edge, which has to be switched on separately.
                if (nOldCols == 0)
                    entry[0] = 1;
            }
            m_nCols = nCols;
        } catch (const std::bad_alloc&) {
            // Some rows may be widened and others not; resizing all tables to the old count makes
            // them agree again and destroys the cells already made.
            for (auto& row : m_RowData)
                row.resize(nOldCols);
            m_arColWidths.resize(nOldCols);
            for (auto& entry : m_HorzEdges)
                entry.resize(nOldCols);
            for (auto& entry : m_VertEdges)
                entry.resize(nOldCols + 1);
            ReportError(IDS_GRID_OUT_OF_MEMORY);
            bResult = false;
        }
    }
    SetModified(true);
    ResetScrollBars();
    InvalidateAll();
    return bResult;
}

// If there are too few rows the grid grows first. Those new rows are created under the old fixed
// count, so they start as ordinary cells and SetFixedBand marks them afterwards.
bool CGridCore::SetFixedRowCount(int nFixedRows) {
    if (nFixedRows < 0)
        return false;
    if (nFixedRows == m_nFixedRows)
        return true;
    // Selection and focus belong to cells outside the fixed area, and a cell may change sides
    // here, so both are cleared.
    ResetSelectedRange();
    m_bTopLeftValid = false;
    if (m_nRows < nFixedRows && !SetRowCount(nFixedRows))
        return false;
    // Just the rows between the old and new counts change. Going from 1 to 3 fixes rows 1 and 2;
    // going back from 3 to 1 frees the same two.
    if (nFixedRows > m_nFixedRows)
        SetFixedBand(true, m_nFixedRows, nFixedRows, true);
    else
        SetFixedBand(true, nFixedRows, m_nFixedRows, false);
    m_nFixedRows = nFixedRows;
    InvalidateAll();
    return true;
}

// The column version of SetFixedRowCount, with the same order: grow if needed, clear the
// selection, convert the band between the counts, then store the new count.
bool CGridCore::SetFixedColumnCount(int nFixedCols) {
    if (nFixedCols < 0)
        return false;
    if (nFixedCols == m_nFixedCols)
        return true;
    if (m_nCols < nFixedCols && !SetColumnCount(nFixedCols))
        return false;
    ResetSelectedRange();
    m_bTopLeftValid = false;
    if (nFixedCols > m_nFixedCols)
        SetFixedBand(false, m_nFixedCols, nFixedCols, true);
    else
        SetFixedBand(false, nFixedCols, m_nFixedCols, false);
    m_nFixedCols = nFixedCols;
    InvalidateAll();
    return true;
}

// Marks or unmarks a band of whole rows or columns as fixed. The range is nFrom up to but not
// including nTo, and the other direction is covered completely.
void CGridCore::SetFixedBand(bool bRows, int nFrom, int nTo, bool bFixed) {
    const quint32 nBandFlag = bRows ? GVIS_FIXEDROW : GVIS_FIXEDCOL;
    // The fixed count of the other direction. With 1 fixed column, freeing row 0 leaves cell (0,
    // 0) fixed through its column, while (0, 1) becomes an ordinary cell.
    const int nOtherFixed = bRows ? m_nFixedCols : m_nFixedRows;
    const int nRowFrom = bRows ? nFrom : 0, nRowTo = bRows ? nTo : m_nRows;
    const int nColFrom = bRows ? 0 : nFrom, nColTo = bRows ? m_nCols : nTo;
    for (int row = nRowFrom; row < nRowTo; ++row)
        for (int col = nColFrom; col < nColTo; ++col) {
            CGridCellBase* pCell = GetCell(row, col);
            if (!pCell)
                continue;
            if (!bFixed && (bRows ? col : row) < nOtherFixed) {
                // Still fixed the other way: only the band's own mark goes and the cell keeps its colours.
                pCell->SetState(pCell->GetState() & ~nBandFlag);
                continue;
            }
            pCell->SetState(bFixed ? pCell->GetState() | GVIS_FIXED | nBandFlag
                                   : pCell->GetState() & ~(GVIS_FIXED | nBandFlag));
            // Own colours are dropped so that the cell shows those of the default cell for its new
            // kind.
            pCell->SetBackClr(std::nullopt);
            pCell->SetTextClr(std::nullopt);
        }
}

// Empties the grid in both directions. Selection and focus are cleared while the sizes exist,
// because finding the visible range reads them; the sizes go afterwards.
bool CGridCore::DeleteAllItems() {
    for (auto& row : m_RowData)
        for (auto& cell : row)
            if (cell)
                cell->CloseEditor();
    ResetSelectedRange();
    m_arColWidths.clear();
    m_arRowHeights.clear();
    // The counts must still be the old ones here: DestroyCell takes each cell out of the selection
    // map through GetCell, which rejects positions outside the counts.
    for (int row = 0; row < m_nRows; ++row)
        for (int col = 0; col < m_nCols; ++col)
            DestroyCell(row, col);
    m_RowData.clear();
    // One empty entry stays for the grid's top edge, the same state the constructor starts from.
    m_HorzEdges.assign(1, {});
    m_VertEdges.clear();
    m_idCurrentCell = {};
    m_nRows = m_nFixedRows = m_nCols = m_nFixedCols = 0;
    ResetScrollBars();
    SetModified(true);
    return true;
}

// Makes a cell for a position without storing it; the caller takes ownership. It returns null in
// virtual mode and when the factory yields nothing, so code walking m_RowData has to expect null
// entries.
CGridCellBase* CGridCore::CreateCell(int nRow, int nCol) {
    if (m_bVirtualMode)
        return nullptr;
    std::unique_ptr<CGridCellBase> pCell = m_CellFactory ? m_CellFactory() : std::make_unique<CGridCell>();
    if (!pCell)
        return nullptr;
    pCell->SetGrid(this);
    pCell->SetCoords(nRow, nCol);
    // The fixed bits are added to whatever state the factory gave. A cell in both fixed bands gets
    // both marks.
    quint32 state = pCell->GetState();
    if (nCol < m_nFixedCols)
        state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (nRow < m_nFixedRows)
        state |= GVIS_FIXED | GVIS_FIXEDROW;
    pCell->SetState(state);
    // Done after SetState, so the fixed bits are already in place when the cell is asked for its
    // default cell.
    if (const CGridDefaultCell* pDefault = pCell->GetDefaultCell())
        pCell->SetFormat(pDefault->GetFormat());
    return pCell.release();
}

// The check is against the tables rather than the counts, since the tables are what gets indexed.
void CGridCore::DestroyCell(int nRow, int nCol) {
    if (nRow < 0 || nRow >= int(m_RowData.size()) || nCol < 0 || nCol >= int(m_RowData[nRow].size()))
        return;
    if (m_RowData[nRow][nCol]) {
        // Setting the state to 0 removes the position from the selection map, which would
        // otherwise keep an entry for a cell that is gone.
        SetItemState(nRow, nCol, 0);
        m_RowData[nRow][nCol]->CloseEditor(); // an editor never outlives its cell
    }
    m_RowData[nRow][nCol].reset();
}

// Replaces a cell by one of another type at the same position. The new cell is made and filled
// first, so a factory that returns null leaves the old one untouched.
bool CGridCore::SetCellType(int nRow, int nCol, GridCellFactory factory) {
    CGridCellBase* pOld = GetCell(nRow, nCol);
    if (!pOld || !factory || m_bVirtualMode)
        return false;
    std::unique_ptr<CGridCellBase> pNew = factory();
    if (!pNew)
        return false;
    pNew->CopyFrom(*pOld);
    pNew->SetGrid(this);
    pNew->SetCoords(nRow, nCol);
    // The editor belongs to the old cell, which the next assignment destroys.
    pOld->CloseEditor();
    m_RowData[nRow][nCol] = std::move(pNew);
    InvalidateCellRect(nRow, nCol);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Cells and contents

CGridCellBase* CGridCore::GetCell(int nRow, int nCol) const {
    // Positions outside the grid give null, so callers can pass -1 without checking first.
    if (!IsValid(nRow, nCol))
        return nullptr;
    if (!m_bVirtualMode)
        return m_RowData[nRow][nCol].get();
    // One shared cell stands for the position until the next access.
    const bool bFixedRow = nRow < m_nFixedRows, bFixedCol = nCol < m_nFixedCols;
    const CGridDefaultCell* pDefault = GetDefaultCell(bFixedRow, bFixedCol);
    NMGRIDDISPINFO info;
    info.code = GVN_GETDISPINFO;
    GV_ITEM& item = info.item;
    item.row = nRow;
    item.col = nCol;
    // In virtual mode selection and focus are kept outside the cell, in the map and in
    // m_idCurrentCell, and are turned back into state bits on each access.
    if (m_SelectedCellMap.contains(SelectionKey(nRow, nCol)))
        item.state |= GVIS_SELECTED;
    if (bFixedRow)
        item.state |= GVIS_FIXED | GVIS_FIXEDROW;
    if (bFixedCol)
        item.state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (m_idCurrentCell == CCellPos(nRow, nCol))
        item.state |= GVIS_FOCUSED;
    // The item starts out with the default cell's look, so the data source needs to fill in just
    // what differs.
    item.nFormat = pDefault->GetFormat();
    item.iImage = pDefault->GetImage();
    item.crBkClr = pDefault->GetBackClr();
    item.crFgClr = pDefault->GetTextClr();
    item.lParam = pDefault->GetData();
    if (const QFont* pFont = pDefault->GetFont())
        item.lfFont = *pFont;
    item.nMargin = pDefault->GetMargin();
    auto* self = const_cast<CGridCore*>(this);
    // A registered callback takes precedence; the SendDispInfo hook is used when there is none.
    if (m_pfnCallback)
        m_pfnCallback(&item, m_lParam);
    else
        self->SendDispInfo(&info);
    if (!m_pVirtualCell)
        m_pVirtualCell = std::make_unique<CGridCell>();
    CGridCell* pCell = m_pVirtualCell.get();
    // The shared cell is refilled for every position, so the editing flag is carried over and kept
    // just for the cell with the focus. Other positions read in between report that they are not
    // being edited.
    const bool bEditing = pCell->IsEditing();
    pCell->SetGrid(self);
    pCell->SetState(item.state);
    pCell->SetText(item.strText);
    pCell->SetFormat(item.nFormat);
    pCell->SetImage(item.iImage);
    pCell->SetBackClr(item.crBkClr);
    pCell->SetTextClr(item.crFgClr);
    pCell->SetData(item.lParam);
    pCell->SetFont(&item.lfFont);
    pCell->SetMargin(item.nMargin);
    pCell->m_bEditing = bEditing && m_idCurrentCell == CCellPos(nRow, nCol);
    return pCell;
}

// The stored cells mean nothing in the other mode, so switching empties the grid and the counts
// must be set again.
void CGridCore::SetVirtualMode(bool bVirtual) {
    if (bVirtual == m_bVirtualMode)
        return;
    DeleteAllItems();
    m_bVirtualMode = bVirtual;
}

long CGridCore::SendDispInfo(NMGRIDDISPINFO*) {
    return 0;
}
void CGridCore::SendCacheHint(const CCellRange&) {}

// The corner, fixed in both directions, has its own default cell, so it is tested before the
// single directions.
CGridDefaultCell* CGridCore::GetDefaultCell(bool bFixedRow, bool bFixedCol) const {
    if (bFixedRow && bFixedCol)
        return m_cellFixedRowColDef.get();
    if (bFixedRow)
        return m_cellFixedRowDef.get();
    if (bFixedCol)
        return m_cellFixedColDef.get();
    return m_cellDefault.get();
}

// Marks the cell as modified even if the text is the same as before. In virtual mode the call is
// refused, since the shared cell would lose the text on the next access.
bool CGridCore::SetItemText(int nRow, int nCol, const QString& text) {
    CGridCellBase* pCell = GetCell(nRow, nCol);
    if (!pCell || m_bVirtualMode)
        return false;
    pCell->SetText(text);
    SetModified(true, nRow, nCol);
    return true;
}

QString CGridCore::GetItemText(int nRow, int nCol) const {
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->GetText() : QString();
}

// Compares the cell's selected bit with the wanted one and updates the map before the state is
// written. Setting the bit directly on a cell would leave the map behind.
bool CGridCore::SetItemState(int nRow, int nCol, quint32 state) {
    CGridCellBase* pCell = GetCell(nRow, nCol);
    if (!pCell)
        return false;
    const quint64 key = SelectionKey(nRow, nCol);
    if (pCell->IsSelected() && !(state & GVIS_SELECTED))
        m_SelectedCellMap.remove(key);
    else if (!pCell->IsSelected() && (state & GVIS_SELECTED))
        m_SelectedCellMap.insert(key, CCellPos(nRow, nCol));
    // In virtual mode the map entry is the whole result: GetCell derives the selected bit from it.
    if (!m_bVirtualMode)
        pCell->SetState(state);
    return true;
}

quint32 CGridCore::GetItemState(int nRow, int nCol) const {
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->GetState() : 0;
}

bool CGridCore::SetItemData(int nRow, int nCol, quintptr data) {
    CGridCellBase* pCell = GetCell(nRow, nCol);
    if (!pCell || m_bVirtualMode)
        return false;
    pCell->SetData(data);
    return true;
}

quintptr CGridCore::GetItemData(int nRow, int nCol) const {
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->GetData() : 0;
}

bool CGridCore::SetItemBkColour(int nRow, int nCol, std::optional<QColor> clr) {
    CGridCellBase* pCell = GetCell(nRow, nCol);
    if (!pCell || m_bVirtualMode)
        return false;
    pCell->SetBackClr(clr);
    return true;
}

bool CGridCore::SetItemFgColour(int nRow, int nCol, std::optional<QColor> clr) {
    CGridCellBase* pCell = GetCell(nRow, nCol);
    if (!pCell || m_bVirtualMode)
        return false;
    pCell->SetTextClr(clr);
    return true;
}

bool CGridCore::SetItemFormat(int nRow, int nCol, quint32 nFormat) {
    CGridCellBase* pCell = GetCell(nRow, nCol);
    if (!pCell || m_bVirtualMode)
        return false;
    pCell->SetFormat(nFormat);
    return true;
}

bool CGridCore::IsItemEditing(int nRow, int nCol) const {
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    return pCell && pCell->IsEditing();
}

bool CGridCore::IsCellEditable(int nRow, int nCol) const {
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    return m_bEditable && pCell && !pCell->IsReadOnly();
}

// Negative coordinates also answer true, so callers that may hold -1 test IsValid first.
bool CGridCore::IsCellFixed(int nRow, int nCol) const {
    return nRow < m_nFixedRows || nCol < m_nFixedCols;
}

bool CGridCore::IsValid(int nRow, int nCol) const {
    return nRow >= 0 && nRow < m_nRows && nCol >= 0 && nCol < m_nCols;
}

// Reversed ranges are rejected as well. This lets a range that starts with large minimums and -1
// maximums stand for "nothing".
bool CGridCore::IsValid(const CCellRange& range) const {
    return range.nMinRow >= 0 && range.nMinCol >= 0 && range.nMaxRow >= 0 && range.nMaxCol >= 0 &&
           range.nMaxRow < m_nRows && range.nMaxCol < m_nCols && range.nMinRow <= range.nMaxRow &&
           range.nMinCol <= range.nMaxCol;
}

// With a cell given, sets or clears its mark, and setting it marks the grid too. With a negative
// coordinate the grid's own flag is changed.
void CGridCore::SetModified(bool bModified, int nRow, int nCol) {
    // A change in the sorted column, or one with no column named, may break the order, so the grid
    // stops presenting itself as sorted.
    if (nCol < 0 || nCol == m_nSortColumn)
        SetSortColumn(-1);
    if (nRow < 0 || nCol < 0) {
        m_bModified = bModified;
    } else if (CGridCellBase* pCell = GetCell(nRow, nCol)) {
        if (bModified) {
            pCell->SetState(pCell->GetState() | GVIS_MODIFIED);
            m_bModified = true;
        } else {
            // Clearing one cell's mark does not clear the grid's flag, since other cells may still
            // be modified.
            pCell->SetState(pCell->GetState() & ~GVIS_MODIFIED);
        }
    }
    // Once the grid counts as unmodified no cell may keep its mark, so all of them are swept.
    if (!m_bModified)
        for (auto& row : m_RowData)
            for (auto& cell : row)
                if (cell && cell->IsModified())
                    cell->SetState(cell->GetState() & ~GVIS_MODIFIED);
}

bool CGridCore::GetModified(int nRow, int nCol) const {
    if (nRow < 0 || nCol < 0)
        return m_bModified;
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    return pCell && pCell->IsModified();
}

// ---------------------------------------------------------------------------------------------------
// Sizes

int CGridCore::GetRowHeight(int nRow) const {
    return nRow >= 0 && nRow < m_nRows ? m_arRowHeights[nRow] : -1;
}

int CGridCore::GetColumnWidth(int nCol) const {
    return nCol >= 0 && nCol < m_nCols ? m_arColWidths[nCol] : -1;
}

// A height of 0 is allowed and hides the row: scrolling, copying, pasting and automatic sizing all
// pass over such rows.
bool CGridCore::SetRowHeight(int nRow, int height) {
    if (nRow < 0 || nRow >= m_nRows || height < 0)
        return false;
    m_arRowHeights[nRow] = height;
    ResetScrollBars();
    return true;
}

bool CGridCore::SetColumnWidth(int nCol, int width) {
    if (nCol < 0 || nCol >= m_nCols || width < 0)
        return false;
    m_arColWidths[nCol] = width;
    ResetScrollBars();
    return true;
}

int CGridCore::GetFixedRowHeight() const {
    return Sum(m_arRowHeights, 0, m_nFixedRows);
}
int CGridCore::GetFixedColumnWidth() const {
    return Sum(m_arColWidths, 0, m_nFixedCols);
}
int CGridCore::GetVirtualHeight() const {
    return Sum(m_arRowHeights, 0, m_nRows);
}
int CGridCore::GetVirtualWidth() const {
    return Sum(m_arColWidths, 0, m_nCols);
}

// Sets the width to the widest cell extent among the rows that nStyle selects. Passing false for
// bResetScroll lets a caller size many columns and update the scroll limits once.
bool CGridCore::AutoSizeColumn(int nCol, unsigned nStyle, bool bResetScroll) {
    // A hidden column, of width 0, is refused, so automatic sizing does not bring it back.
    if (nCol < 0 || nCol >= m_nCols || m_arColWidths[nCol] <= 0)
        return false;
    if (nStyle == 0)
        nStyle = m_nAutoSizeColumnStyle;
    // With 2 fixed rows out of 10, GVS_HEADER alone measures rows 0 to 1, GVS_DATA alone rows 2 to
    // 9, and both together rows 0 to 9.
    const int nStart = (nStyle & GVS_HEADER) ? 0 : m_nFixedRows;
    const int nEnd = (nStyle & GVS_DATA) ? m_nRows - 1 : m_nFixedRows - 1;
    int width = 0;
    for (int row = nStart; row <= nEnd; ++row)
        if (const CGridCellBase* pCell = GetCell(row, nCol))
            width = std::max(width, pCell->GetCellExtent().width());
    m_arColWidths[nCol] = width;
    if (bResetScroll)
        ResetScrollBars();
    return true;
}

// Unlike AutoSizeColumn this has no style choice: fixed and ordinary cells of the row all count. A
// hidden row is refused here too.
bool CGridCore::AutoSizeRow(int nRow, bool bResetScroll) {
    if (nRow < 0 || nRow >= m_nRows || m_arRowHeights[nRow] <= 0)
        return false;
    int height = 0;
    for (int col = 0; col < m_nCols; ++col)
        if (const CGridCellBase* pCell = GetCell(nRow, col))
            height = std::max(height, pCell->GetCellExtent().height());
    m_arRowHeights[nRow] = height;
    if (bResetScroll)
        ResetScrollBars();
    return true;
}

QSize CGridCore::GetTextExtent(int nRow, int nCol, const QString& text) const {
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->GetTextExtent(text) : QSize(0, 0);
}

// ---------------------------------------------------------------------------------------------------
// View

void CGridCore::SetClientArea(QSize size, int nScrollBarWidth, int nScrollBarHeight) {
    m_AreaSize = size;
    m_nBarWidth = nScrollBarWidth;
    m_nBarHeight = nScrollBarHeight;
    ResetScrollBars();
}

// A page is what remains of the client area beside the fixed cells, or 0 if they fill it.
int CGridCore::GetScrollPage(bool bHorz) const {
    return bHorz ? std::max(0, m_ClientSize.width() - GetFixedColumnWidth())
                 : std::max(0, m_ClientSize.height() - GetFixedRowHeight());
}

// Decides which scroll bars are needed, then derives the client size and the scroll limits and
// pulls the positions back inside them. It has to run after any change of sizes, counts or area.
void CGridCore::ResetScrollBars() {
    m_bTopLeftValid = false;
    // Without an area to measure, or while drawing is off, the old limits stay, but the cached
    // top-left cell is dropped in any case.
    if (!m_bAllowDraw || m_AreaSize.isEmpty())
        return;
    const int nFixedW = GetFixedColumnWidth(), nFixedH = GetFixedRowHeight();
    const int nScrollW = GetVirtualWidth() - nFixedW, nScrollH = GetVirtualHeight() - nFixedH;
    int nVisibleW = m_AreaSize.width() - nFixedW, nVisibleH = m_AreaSize.height() - nFixedH;
    // Take an area of 100 by 100, bars of 15, no fixed cells and content 120 wide and 90 high. The
    // first pass adds the horizontal bar, leaving 85 of height; the second then finds 85 < 90 and
    // adds the vertical one. The limits become 35 across and 5 down.
    bool bVert = false, bHorz = false;
    // A bar that appears takes room from the other direction, which may then need its bar too.
    for (int pass = 0; pass < 2; ++pass) {
        if (!bVert && nVisibleH < nScrollH) {
            bVert = true;
            nVisibleW -= m_nBarWidth;
        }
        if (!bHorz && nVisibleW < nScrollW) {
            bHorz = true;
            nVisibleH -= m_nBarHeight;
        }
    }
    m_bVertShown = bVert;
    m_bHorzShown = bHorz;
    // The limit is the content that does not fit. It is computed after both passes because either
    // bar may have reduced the visible size.
    m_nVScrollMax = bVert ? nScrollH - nVisibleH : 0;
    m_nHScrollMax = bHorz ? nScrollW - nVisibleW : 0;
    m_ClientSize = QSize(m_AreaSize.width() - (bVert ? m_nBarWidth : 0),
                         m_AreaSize.height() - (bHorz ? m_nBarHeight : 0));
    m_nHScrollPos = std::clamp(m_nHScrollPos, 0, m_nHScrollMax);
    m_nVScrollPos = std::clamp(m_nVScrollPos, 0, m_nVScrollMax);
}

// Stores a position within the limits and drops the cached top-left cell. It asks for no repaint;
// Scroll does that.
bool CGridCore::SetScrollPos32(bool bHorz, int nPos) {
    int& pos = bHorz ? m_nHScrollPos : m_nVScrollPos;
    pos = std::clamp(nPos, 0, GetScrollLimit(bHorz));
    m_bTopLeftValid = false;
    return true;
}

// Returns the position after one line step, without moving. A step is the size of a real row or
// column, so the distance varies with where the view stands.
int CGridCore::LineStep(bool bHorz, bool bForward, int nPos) const {
    const std::vector<int>& sizes = bHorz ? m_arColWidths : m_arRowHeights;
    const int nFixed = bHorz ? m_nFixedCols : m_nFixedRows;
    const int nCount = bHorz ? m_nCols : m_nRows;
    const CCellPos topLeft = GetTopleftNonFixedCell();
    const int nFirst = bHorz ? topLeft.col : topLeft.row;
    if (bForward) {
        if (nPos >= GetScrollLimit(bHorz))
            return nPos;
        // Zero sizes are skipped, or a step over a hidden column would not move at all. With
        // widths 50, 0, 60 and 200 at position 50, the top-left column is the hidden one, so the
        // step is 60 and leads to 110.
        int i = nFirst;
        while (i < nCount - 1 && sizes[i] == 0)
            ++i;
        if (i < 0 || i >= nCount)
            return nPos;
        return std::min(nPos + sizes[i], GetScrollLimit(bHorz));
    }
    if (nPos <= 0 || nFirst <= nFixed)
        return nPos;
    // Going back, the step is the size of the nearest shown line before the current first one. If
    // all lines back to the fixed area are hidden, the position stays.
    int i = nFirst - 1;
    while (i >= nFixed && sizes[i] == 0)
        --i;
    if (i < nFixed)
        return nPos;
    return std::max(nPos - sizes[i], 0);
}

// Turns a scroll command into a position within the limits without changing anything. Unknown
// codes give the current position, which Scroll treats as no movement.
int CGridCore::ScrollTarget(bool bHorz, int nCode, int nTrackPos) const {
    const int nPos = GetScrollPos32(bHorz);
    const int nMax = GetScrollLimit(bHorz);
    switch (nCode) {
    case SB_LINEUP:
        return LineStep(bHorz, false, nPos);
    case SB_LINEDOWN:
        return LineStep(bHorz, true, nPos);
    case SB_PAGEUP:
        return nPos > 0 ? std::max(nPos - GetScrollPage(bHorz), 0) : nPos;
    case SB_PAGEDOWN:
        return nPos < nMax ? std::min(nPos + GetScrollPage(bHorz), nMax) : nPos;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        return std::clamp(nTrackPos, 0, nMax);
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        return nMax;
    default:
        return nPos;
    }
}

// The false result for "did not move" matters to EnsureVisible, whose last two loops stop on it.
bool CGridCore::Scroll(bool bHorz, int nCode, int nTrackPos) {
    const int nTarget = ScrollTarget(bHorz, nCode, nTrackPos);
    if (nTarget == GetScrollPos32(bHorz))
        return false;
    SetScrollPos32(bHorz, nTarget);
    InvalidateAll();
    return true;
}

// Finds the first row and column shown after the fixed ones and caches the answer until
// m_bTopLeftValid is cleared. Whatever changes sizes, counts or scroll positions has to clear it,
// since nearly all geometry starts from here.
CCellPos CGridCore::GetTopleftNonFixedCell(bool bForce) const {
    if (m_bTopLeftValid && !bForce)
        return m_idTopLeftCell;
    int col = m_nFixedCols, right = 0;
    // A position inside a column moves on to the next one, so the view starts at a whole cell:
    // with widths of 50, position 40 gives the second column. The last column is not passed,
    // however far the position.
    while (right < m_nHScrollPos && col < m_nCols - 1)
        right += m_arColWidths[col++];
    int row = m_nFixedRows, bottom = 0;
    while (bottom < m_nVScrollPos && row < m_nRows - 1)
        bottom += m_arRowHeights[row++];
    m_idTopLeftCell = CCellPos(row, col);
    m_bTopLeftValid = true;
    return m_idTopLeftCell;
}

// Walks from the top-left cell until the client area is full. The range includes a last row and
// column that may be cut off; pRect receives the area from the grid's corner, fixed cells
// included.
CCellRange CGridCore::GetVisibleNonFixedCellRange(QRect* pRect, bool bForce) const {
    const CCellPos topLeft = GetTopleftNonFixedCell(bForce);
    int bottom = GetFixedRowHeight();
    int row = topLeft.row;
    for (; row < m_nRows; ++row) {
        bottom += m_arRowHeights[row];
        // With a client height of 100, a fixed height of 20 and rows of 30, the sums are 50, 80
        // and 110. The third row is the last visible one and the bottom is cut to 100.
        if (bottom >= m_ClientSize.height()) {
            bottom = m_ClientSize.height();
            break;
        }
    }
    int right = GetFixedColumnWidth();
    int col = topLeft.col;
    for (; col < m_nCols; ++col) {
        right += m_arColWidths[col];
        if (right >= m_ClientSize.width()) {
            right = m_ClientSize.width();
            break;
        }
    }
    // If the rows run out before the area is full, the loop ends one past the last row. With no
    // rows beyond the fixed ones the maximum falls below the minimum, an empty range.
    const int nMaxRow = std::min(row, m_nRows - 1), nMaxCol = std::min(col, m_nCols - 1);
    if (pRect)
        *pRect = QRect(0, 0, right, bottom);
    return {topLeft.row, topLeft.col, nMaxRow, nMaxCol};
}

// Gives the corner of a cell in client coordinates. Cells beyond the right or bottom edge still
// get one; use IsCellVisible to rule them out.
bool CGridCore::GetCellOrigin(int nRow, int nCol, QPoint* p) const {
    if (!IsValid(nRow, nCol))
        return false;
    const CCellPos topLeft = GetTopleftNonFixedCell();
    // Cells scrolled away under the fixed area have no position. Fixed cells are exempt from the
    // test, as they do not scroll.
    if ((nRow >= m_nFixedRows && nRow < topLeft.row) || (nCol >= m_nFixedCols && nCol < topLeft.col))
        return false;
    // Fixed columns add up from the left edge. Others start after the fixed width and count from
    // the top-left column, not from the raw scroll position.
    const int x = nCol < m_nFixedCols ? Sum(m_arColWidths, 0, nCol)
                                      : GetFixedColumnWidth() + Sum(m_arColWidths, topLeft.col, nCol);
    const int y = nRow < m_nFixedRows ? Sum(m_arRowHeights, 0, nRow)
                                      : GetFixedRowHeight() + Sum(m_arRowHeights, topLeft.row, nRow);
    if (p)
        *p = QPoint(x, y);
    return true;
}

bool CGridCore::GetCellRect(int nRow, int nCol, QRect* pRect) const {
    QPoint origin;
    if (!GetCellOrigin(nRow, nCol, &origin))
        return false;
    int width = m_arColWidths[nCol], height = m_arRowHeights[nRow];
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    // The owner of a merged range, state 1, covers the whole range. A covered cell, state 2, still
    // reports its own small rectangle.
    if (pCell && pCell->GetMergeState() == 1) {
        const CCellRange range = pCell->GetMergeRange();
        width = Sum(m_arColWidths, range.nMinCol, range.nMaxCol + 1);
        height = Sum(m_arRowHeights, range.nMinRow, range.nMaxRow + 1);
    }
    if (pRect)
        *pRect = QRect(origin.x(), origin.y(), width, height);
    return true;
}

// Both corner cells must have a position, so a range whose first row or column is scrolled away
// gives false, even if the rest shows.
bool CGridCore::GetCellRangeRect(const CCellRange& range, QRect* pRect) const {
    QPoint first, last;
    if (!GetCellOrigin(range.nMinRow, range.nMinCol, &first) ||
        !GetCellOrigin(range.nMaxRow, range.nMaxCol, &last))
        return false;
    // This QRect constructor takes inclusive corners, hence the - 1: a last cell at x 100 with
    // width 50 ends at 149.
    if (pRect)
        *pRect = QRect(first, QPoint(last.x() + m_arColWidths[range.nMaxCol] - 1,
                                     last.y() + m_arRowHeights[range.nMaxRow] - 1));
    return true;
}

// Finds the row and the column separately, so one can be -1 while the other is found. The result
// needs an IsValid check before use.
CCellPos CGridCore::GetCellFromPt(QPoint point, bool bAllowFixedCellCheck) const {
    const CCellPos topLeft = GetTopleftNonFixedCell();
    if (!bAllowFixedCellCheck && !IsValid(topLeft))
        return {};
    // One axis: the index under a coordinate, or -1.
    auto locate = [&](int v, const std::vector<int>& sizes, int nFixed, int nCount, int nFirst) {
        if (v < 0)
            return -1;
        const int nFixedSize = Sum(sizes, 0, nFixed);
        if (bAllowFixedCellCheck && v < nFixedSize) {
            int edge = 0;
            for (int i = 0; i < nFixed; ++i) {
                edge += sizes[i];
                if (v < edge)
                    return i;
            }
            return -1;
        }
        // Reached for a point over the fixed band when fixed cells are not wanted, or when there
        // is nothing after that band.
        if (v < nFixedSize || nFirst > nCount - 1)
            return -1;
        int edge = nFixedSize;
        for (int i = nFirst; i < nCount; ++i) {
            // The far edge belongs to the next cell: with a fixed width of 20 and a first column
            // of 30, coordinate 49 is that column and 50 the one after it. A hidden column adds
            // nothing to the edge and so cannot be hit.
            edge += sizes[i];
            if (edge > v)
                return i;
        }
        return -1;
    };
    CCellPos cell(locate(point.y(), m_arRowHeights, m_nFixedRows, m_nRows, topLeft.row),
                  locate(point.x(), m_arColWidths, m_nFixedCols, m_nCols, topLeft.col));
    // A point on a covered cell answers with the top-left cell of its merged range, so clicks
    // reach the owner.
    if (const CGridCellBase* pCell = GetCell(cell.row, cell.col); pCell && pCell->GetMergeState() == 2)
        cell = pCell->GetMergeRange().GetTopLeft();
    return cell;
}

QPoint CGridCore::GetPointClicked(int nRow, int nCol, QPoint point) const {
    QPoint origin;
    if (!GetCellOrigin(nRow, nCol, &origin))
        return {0, 0};
    return point - origin;
}

// A cell counts as visible once its corner lies in the client area, even if its far side is cut
// off.
bool CGridCore::IsCellVisible(int nRow, int nCol) const {
    if (m_ClientSize.isEmpty())
        return false;
    QPoint origin;
    if (!GetCellOrigin(nRow, nCol, &origin))
        return false;
    return origin.x() < m_ClientSize.width() && origin.y() < m_ClientSize.height();
}

// Scrolls in line steps until the cell shows. It does nothing when the fixed cells fill the client
// area, since no scrolling could bring the cell into view.
void CGridCore::EnsureVisible(int nRow, int nCol) {
    if (!m_bAllowDraw || m_ClientSize.width() <= GetFixedColumnWidth() ||
        m_ClientSize.height() <= GetFixedRowHeight())
        return;
    // Taken once. The loops below count steps against this first view, one for each shown column
    // or row between it and the target.
    const CCellRange visible = GetVisibleNonFixedCellRange();
    for (int col = visible.nMaxCol + 1; col <= nCol && col < m_nCols; ++col)
        if (m_arColWidths[col] > 0)
            Scroll(true, SB_LINEDOWN);
    for (int col = std::max(nCol, 0); col < visible.nMinCol; ++col)
        if (m_arColWidths[col] > 0)
            Scroll(true, SB_LINEUP);
    for (int row = visible.nMaxRow + 1; row <= nRow && row < m_nRows; ++row)
        if (m_arRowHeights[row] > 0)
            Scroll(false, SB_LINEDOWN);
    for (int row = std::max(nRow, 0); row < visible.nMinRow; ++row)
        if (m_arRowHeights[row] > 0)
            Scroll(false, SB_LINEUP);
    QRect rect;
    // The cell may now be in view but cut off. Steps continue until its far edge fits or it
    // reaches the fixed area, which is where a cell larger than the view stops.
    while (GetCellRect(nRow, nCol, &rect) && rect.right() >= m_ClientSize.width() &&
           rect.left() > GetFixedColumnWidth())
        if (!Scroll(true, SB_LINEDOWN))
            break;
    while (GetCellRect(nRow, nCol, &rect) && rect.bottom() >= m_ClientSize.height() &&
           rect.top() > GetFixedRowHeight())
        if (!Scroll(false, SB_LINEDOWN))
            break;
}

// Tells whether a point is near enough to a row boundary to drag it. If there are fixed columns,
// the boundary can be grabbed just within them.
bool CGridCore::MouseOverRowResizeArea(QPoint point) const {
    if (m_nFixedCols > 0 && point.x() >= GetFixedColumnWidth())
        return false;
    const CCellPos cell = GetCellFromPt(point);
    QRect rect;
    if (!IsValid(cell) || !GetCellRect(cell, &rect))
        return false;
    // Uses the row's own height, because the rectangle of a merged owner spans several rows.
    const int nEndY = rect.top() + m_arRowHeights[cell.row];
    // The strip at the top belongs to the boundary with the row above, which row 0 does not have.
    // For a row from 20 to 40 and a capture range of 3, y below 23 or above 37 counts.
    return (point.y() < rect.top() + m_nResizeCaptureRange && cell.row != 0) ||
           point.y() > nEndY - m_nResizeCaptureRange;
}

// The same test turned round: fixed rows limit where it applies, and column 0 has no left boundary
// to drag.
bool CGridCore::MouseOverColumnResizeArea(QPoint point) const {
    if (m_nFixedRows > 0 && point.y() >= GetFixedRowHeight())
        return false;
    const CCellPos cell = GetCellFromPt(point);
    QRect rect;
    if (!IsValid(cell) || !GetCellRect(cell, &rect))
        return false;
    const int nEndX = rect.left() + m_arColWidths[cell.col];
    return (point.x() < rect.left() + m_nResizeCaptureRange && cell.col != 0) ||
           point.x() > nEndX - m_nResizeCaptureRange;
}

// ---------------------------------------------------------------------------------------------------
// Selection and focus

bool CGridCore::IsCellSelected(int nRow, int nCol) const {
    const CGridCellBase* pCell = GetCell(nRow, nCol);
    return m_bEnableSelection && pCell && pCell->IsSelected();
}

// With bSelectCells true this replaces the selection by the range, plus any cells kept by
// KeepSelectionForExtend. With false it removes the range from the selection and leaves the rest.
// Negative coordinates select nothing, so such a call just clears.
void CGridCore::SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool,
                                 bool bSelectCells) {
    if (!m_bEnableSelection)
        return;
    const CCellRange visible = GetVisibleNonFixedCellRange();
    // Corners inside the fixed area move to the first ordinary row or column: with 1 fixed row, 0
    // becomes 1. A value of -1 has to stay, as it means "no range".
    auto raise = [](int& v, int nFixed) {
        if (v >= 0 && v < nFixed)
            v = nFixed;
    };
    raise(nMinRow, m_nFixedRows);
    raise(nMaxRow, m_nFixedRows);
    raise(nMinCol, m_nFixedCols);
    raise(nMaxCol, m_nFixedCols);
    const CCellRange wanted(nMinRow, nMinCol, nMaxRow, nMaxCol);
    const bool bAllSet = nMinRow >= 0 && nMinCol >= 0 && nMaxRow >= 0 && nMaxCol >= 0;

    if (bSelectCells) {
        // A copy of the map's values, because SetItemState removes entries from the map during the
        // loop.
        const QList<CCellPos> selected = m_SelectedCellMap.values();
        for (const CCellPos& cell : selected) {
            if (IsValid(cell)) {
                SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) & ~GVIS_SELECTED);
                // Cells that will be selected again below need no repaint here, nor do cells
                // outside the view.
                if (!wanted.InRange(cell.row, cell.col) && visible.InRange(cell.row, cell.col))
                    InvalidateCellRect(cell.row, cell.col);
            } else {
                m_SelectedCellMap.remove(SelectionKey(cell.row, cell.col));
            }
        }
        // Brings back the cells selected before the current drag began. Single row selection in
        // list mode leaves them out, as one row at most may stay selected.
        if (!(m_bSingleRowSelection && m_bListMode) && bAllSet) {
            for (const CCellPos& cell : std::as_const(m_PrevSelectedCellMap)) {
                if (!IsValid(cell))
                    continue;
                SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | GVIS_SELECTED);
                if (visible.InRange(cell.row, cell.col))
                    InvalidateCellRect(cell.row, cell.col);
            }
        }
    }
    if (bAllSet && nMaxRow < m_nRows && nMaxCol < m_nCols && nMinRow <= nMaxRow && nMinCol <= nMaxCol) {
        for (int row = nMinRow; row <= nMaxRow; ++row)
            for (int col = nMinCol; col <= nMaxCol; ++col) {
                const quint32 state = GetItemState(row, col);
                // Cells already in the wanted state are skipped, which saves repainting them.
                if (bool(state & GVIS_SELECTED) == bSelectCells)
                    continue;
                SetItemState(row, col, bSelectCells ? state | GVIS_SELECTED : state & ~GVIS_SELECTED);
                if (visible.InRange(row, col))
                    InvalidateCellRect(row, col);
            }
    }
}

void CGridCore::SelectAllCells() {
    if (m_bEnableSelection)
        SetSelectedRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1);
}

// Selects from the column where the selection started to the given one, in either direction: start
// 5 and cell 2 give columns 2 to 5. In single column mode the start is ignored.
void CGridCore::SelectColumns(CCellPos cell, bool bForceRedraw, bool bSelectCells) {
    if (!m_bEnableSelection || cell.col < m_nFixedCols || !IsValid(cell))
        return;
    if (m_bSingleColSelection)
        SetSelectedRange(m_nFixedRows, cell.col, m_nRows - 1, cell.col, bForceRedraw, bSelectCells);
    else
        SetSelectedRange(m_nFixedRows, std::min(m_SelectionStartCell.col, cell.col), m_nRows - 1,
                         std::max(m_SelectionStartCell.col, cell.col), bForceRedraw, bSelectCells);
}

// The row version of SelectColumns. Here the single selection setting has effect just together
// with list mode.
void CGridCore::SelectRows(CCellPos cell, bool bForceRedraw, bool bSelectCells) {
    if (!m_bEnableSelection || cell.row < m_nFixedRows || !IsValid(cell))
        return;
    if (m_bSingleRowSelection && m_bListMode)
        SetSelectedRange(cell.row, m_nFixedCols, cell.row, m_nCols - 1, bForceRedraw, bSelectCells);
    else
        SetSelectedRange(std::min(m_SelectionStartCell.row, cell.row), m_nFixedCols,
                         std::max(m_SelectionStartCell.row, cell.row), m_nCols - 1, bForceRedraw,
                         bSelectCells);
}

// Selects the rectangle between the start cell and the given one, widened so that merged ranges
// whose owner lies inside are taken whole.
void CGridCore::SelectCells(CCellPos cell, bool bForceRedraw, bool bSelectCells) {
    if (!m_bEnableSelection || !IsValid(cell) || IsCellFixed(cell.row, cell.col))
        return;
    const CCellPos start = m_SelectionStartCell;
    CCellRange rect(std::min(start.row, cell.row), std::min(start.col, cell.col),
                    std::max(start.row, cell.row), std::max(start.col, cell.col));
    // Widen over merged ranges until a pass changes nothing.
    for (;;) {
        // The pass runs over this copy while rect grows. With a range of rows 2 to 3 and columns 2
        // to 4 merged, a drag from (1, 1) to (2, 2) grows to rows 1 to 3 and columns 1 to 4.
        // Another pass follows because the new cells may contain further owners.
        const CCellRange snapshot = rect;
        for (int row = snapshot.nMinRow; row <= snapshot.nMaxRow; ++row)
            for (int col = snapshot.nMinCol; col <= snapshot.nMaxCol; ++col) {
                const CGridCellBase* pCell = GetCell(row, col);
                if (!pCell || pCell->GetMergeState() != 1)
                    continue;
                const CCellRange merged = pCell->GetMergeRange();
                rect = CCellRange(
                    std::min(rect.nMinRow, merged.nMinRow), std::min(rect.nMinCol, merged.nMinCol),
                    std::max(rect.nMaxRow, merged.nMaxRow), std::max(rect.nMaxCol, merged.nMaxCol));
            }
        if (rect == snapshot)
            break;
    }
    SetSelectedRange(std::min(rect.nMinRow, start.row), std::min(rect.nMinCol, start.col),
                     std::max(rect.nMaxRow, start.row), std::max(rect.nMaxCol, start.col), bForceRedraw,
                     bSelectCells);
}

// The mouse mode set at the start of the drag decides what extends the selection; in other modes
// moving the mouse selects nothing.
void CGridCore::OnSelecting(const CCellPos& cell) {
    if (!m_bEnableSelection)
        return;
    switch (m_MouseMode) {
    case MOUSE_SELECT_ALL:
        SelectAllCells();
        break;
    case MOUSE_SELECT_COL:
        SelectColumns(cell);
        break;
    case MOUSE_SELECT_ROW:
        SelectRows(cell);
        break;
    case MOUSE_SELECT_CELLS:
        SelectCells(cell);
        break;
    default:
        break;
    }
}

// Also forgets the cells kept for extending, or the next selection would bring them back, and
// takes the focus away.
void CGridCore::ResetSelectedRange() {
    m_PrevSelectedCellMap.clear();
    SetSelectedRange(-1, -1, -1, -1);
    SetFocusCell(-1, -1);
}

// Called before an extending selection starts. The copy stays unchanged while the mouse moves, so
// SetSelectedRange can rebuild old selection plus current range at every step.
void CGridCore::KeepSelectionForExtend(bool bKeep) {
    m_PrevSelectedCellMap.clear();
    if (bKeep)
        m_PrevSelectedCellMap = m_SelectedCellMap;
}

// The smallest rectangle around all selected cells; it may contain unselected ones. With no
// selection the minimums exceed the maximums, which IsValid rejects.
CCellRange CGridCore::GetSelectedCellRange() const {
    if (m_SelectedCellMap.isEmpty())
        return {m_nRows, m_nCols, -1, -1};
    CCellRange range(m_nRows, m_nCols, -1, -1);
    for (const CCellPos& cell : m_SelectedCellMap) {
        range.nMinRow = std::min(range.nMinRow, cell.row);
        range.nMinCol = std::min(range.nMinCol, cell.col);
        range.nMaxRow = std::max(range.nMaxRow, cell.row);
        range.nMaxCol = std::max(range.nMaxCol, cell.col);
    }
    return range;
}

// Repaints the headings of one focus position. A move within a column leaves the column heading as
// it was, so just the direction that changed is redrawn.
void CGridCore::RedrawHeadings(const CCellPos& cell, const CCellPos& other) {
    if (!m_bTrackFocusCell)
        return;
    if (cell.col != other.col)
        for (int row = 0; row < m_nFixedRows; ++row)
            RedrawCell(row, cell.col);
    if (cell.row != other.row)
        for (int col = 0; col < m_nFixedCols; ++col)
            RedrawCell(cell.row, col);
}

// Moves the focus and returns the previous position. Passing -1, -1 removes it, and a position in
// the fixed area is moved to the first ordinary row or column.
CCellPos CGridCore::SetFocusCell(int nRow, int nCol) {
    if (CCellPos(nRow, nCol) == m_idCurrentCell)
        return m_idCurrentCell;
    if (nRow >= 0 && nRow < m_nFixedRows)
        nRow = m_nFixedRows;
    if (nCol >= 0 && nCol < m_nFixedCols)
        nCol = m_nFixedCols;
    const CCellPos prev = m_idCurrentCell;
    // Stored before the cells are touched: in virtual mode GetCell takes the focused bit from
    // here, and redrawing may ask for it.
    m_idCurrentCell = CCellPos(nRow, nCol);
    if (CGridCellBase* pCell = GetCell(prev.row, prev.col)) {
        pCell->SetState(pCell->GetState() & ~GVIS_FOCUSED);
        RedrawCell(prev.row, prev.col);
        RedrawHeadings(prev, m_idCurrentCell);
    }
    if (CGridCellBase* pCell = GetCell(nRow, nCol)) {
        pCell->SetState(pCell->GetState() | GVIS_FOCUSED);
        RedrawCell(nRow, nCol);
        RedrawHeadings(m_idCurrentCell, prev);
    }
    return prev;
}

// ---------------------------------------------------------------------------------------------------
// Row editing, merging, sorting

int CGridCore::InsertRow(const QString& strHeading, int nRow) {
    // A negative row means "append". Otherwise the row must lie after the fixed rows and exist
    // already.
    if (nRow >= 0 && (nRow < m_nFixedRows || nRow >= m_nRows))
        return -1;
    m_bTopLeftValid = false;
    // The selection map is keyed by position, so its entries would point at the wrong cells once
    // the rows move.
    ResetSelectedRange();
    // The heading needs a cell to go into, so a grid without columns gets one.
    if (m_nCols == 0)
        SetColumnCount(1);
    if (nRow < 0)
        nRow = m_nRows;
    try {
        // The height is 0 for now; the real one depends on the new cell, which does not exist yet.
        m_arRowHeights.insert(m_arRowHeights.begin() + nRow, 0);
        m_RowData.insert(m_RowData.begin() + nRow, std::vector<std::unique_ptr<CGridCellBase>>(m_nCols));
        m_VertEdges.insert(m_VertEdges.begin() + nRow, std::vector<quint32>(m_nCols + 1, 1));
        // The new row's bottom line; the line above it (the grid's top edge for row 0) stays.
        m_HorzEdges.insert(m_HorzEdges.begin() + nRow + 1, std::vector<quint32>(m_nCols, 1));
    } catch (const std::bad_alloc&) {
        ReportError(IDS_GRID_OUT_OF_MEMORY);
        return 0;
    }
    // Counted before the cells are made and filled, because SetItemText and GetTextExtent reject
    // rows outside the count.
    ++m_nRows;
    for (int col = 0; col < m_nCols; ++col)
        m_RowData[nRow][col].reset(CreateCell(nRow, col));
    // Cells below the new row have moved down; tell them.
    for (int row = nRow + 1; row < m_nRows; ++row)
        for (int col = 0; col < m_nCols; ++col)
            if (m_RowData[row][col])
                m_RowData[row][col]->SetCoords(row, col);

    SetItemText(nRow, 0, strHeading);
    m_arRowHeights[nRow] =
        strHeading.isEmpty() ? m_cellFixedRowDef->GetHeight() : GetTextExtent(nRow, 0, strHeading).height();

    // Collected before any range is changed, since MergeCells rewrites the states this search
    // relies on. The ranges still hold the coordinates from before the insertion.
    std::vector<CCellRange> owners;
    for (int row = 0; row < m_nRows; ++row)
        for (int col = 0; col < m_nCols; ++col)
            if (row != nRow && m_RowData[row][col] && m_RowData[row][col]->GetMergeState() == 1)
                owners.push_back(m_RowData[row][col]->GetMergeRange());
    for (CCellRange range : owners) {
        if (range.nMaxRow < nRow)
            continue;
        // A range that begins above the new row takes it in: rows 2 to 4 become 2 to 5 for an
        // insertion at 3. One that begins at or below it moves down: an insertion at 2 gives 3 to
        // 5.
        if (range.nMinRow < nRow) {
            range.nMaxRow++;
        } else {
            range.nMinRow++;
            range.nMaxRow++;
        }
        MergeCells(range, true);
    }

    ResetScrollBars();
    if (m_nFixedCols < m_nCols && nRow >= m_nFixedRows)
        SelectRowStart(nRow);
    SetModified(true);
    return nRow;
}

// Makes the first ordinary cell of a row current, as a click would: scroll to it, select it,
// announce the selection, move the focus, announce the click.
void CGridCore::SelectRowStart(int nRow) {
    const int col = m_nFixedCols;
    EnsureVisible(nRow, col);
    SetSelectedRange(nRow, col, nRow, col);
    SendNotify(nRow, col, GVN_SELCHANGED);
    SetFocusCell(nRow, col);
    SendNotify(nRow, col, GVN_CLICK);
}

bool CGridCore::DeleteRow(int nRow) {
    if (nRow < 0 || nRow >= m_nRows)
        return false;
    // Done while the row still exists, so that the bits in its cells and the map entries keyed by
    // position go together.
    ResetSelectedRange();

    // Merged ranges containing the row need care, since the row may hold the owner cell, which
    // carries the range.
    std::vector<CCellRange> holding;
    for (const auto& row : m_RowData)
        for (const auto& cell : row)
            if (cell && cell->GetMergeState() == 1) {
                const CCellRange range = cell->GetMergeRange();
                if (range.nMinRow <= nRow && nRow <= range.nMaxRow)
                    holding.push_back(range);
            }
    for (const CCellRange& range : holding) {
        MergeCells(range, false);
        // If the owner's row is deleted and the range has more rows, the next row takes over. For
        // rows 2 to 4 and nRow 2, row 3 becomes the owner and moves up to 2. The range itself is
        // stored in old coordinates for now.
        const int ownerRow =
            (nRow == range.nMinRow && range.nMaxRow > range.nMinRow) ? range.nMinRow + 1 : range.nMinRow;
        if (CGridCellBase* pOwner = GetCell(ownerRow, range.nMinCol)) {
            pOwner->SetMergeState(1);
            pOwner->SetMergeRange(range);
        }
    }

    for (int col = 0; col < m_nCols; ++col)
        DestroyCell(nRow, col);
    m_RowData.erase(m_RowData.begin() + nRow);
    m_arRowHeights.erase(m_arRowHeights.begin() + nRow);
    m_VertEdges.erase(m_VertEdges.begin() + nRow);
    // Removes the line below the row; the line above it stays as the border between its
    // neighbours.
    m_HorzEdges.erase(m_HorzEdges.begin() + nRow + 1);
    --m_nRows;
    if (nRow < m_nFixedRows)
        --m_nFixedRows;
    m_bTopLeftValid = false;
    // The rows below have moved up by one, so their cells must be told their new positions.
    for (int row = nRow; row < m_nRows; ++row)
        for (int col = 0; col < m_nCols; ++col)
            if (m_RowData[row][col])
                m_RowData[row][col]->SetCoords(row, col);

    std::vector<CCellRange> owners;
    for (const auto& row : m_RowData)
        for (const auto& cell : row)
            if (cell && cell->GetMergeState() == 1)
                owners.push_back(cell->GetMergeRange());
    for (const CCellRange& range : owners) {
        // Ranges entirely above the deleted row are unaffected.
        if (range.nMaxRow < nRow)
            continue;
        // The last row moves up by one in each remaining case; the first does so just when the
        // range began below the deleted row. So 2 to 4 becomes 2 to 3 when row 3 goes, but 1 to 3
        // when row 1 goes.
        MergeCells({nRow < range.nMinRow ? range.nMinRow - 1 : range.nMinRow, range.nMinCol,
                    range.nMaxRow - 1, range.nMaxCol},
                   true);
    }

    ResetScrollBars();
    // m_nRows is already reduced. Deleting row 4 of 5 leaves 4 rows, so the selection goes to row
    // 3; otherwise the row that moved up is selected.
    const int selectRow = nRow == m_nRows ? nRow - 1 : nRow;
    if (selectRow >= m_nFixedRows && selectRow >= 0 && m_nFixedCols < m_nCols)
        SelectRowStart(selectRow);
    SetModified(true);
    return true;
}

// The numbering covers the rows from nNumberFromRow on, not just the new one. A negative start row
// or column leaves the numbers alone.
int CGridCore::AppendRow(int nNumberFromRow, int nNumberColumn) {
    const int nRow = InsertRow(QString(), -1);
    NumberRows(nNumberFromRow, nNumberColumn);
    InvalidateAll();
    return nRow;
}

// Counts from 1 at the start row: with nStartRow 2, row 5 gets the number 4.
void CGridCore::NumberRows(int nStartRow, int nCol) {
    if (nStartRow < 0 || nCol < 0 || nCol >= m_nCols)
        return;
    for (int row = nStartRow; row < m_nRows; ++row)
        SetItemNumber(row, nCol, row - nStartRow + 1);
}

void CGridCore::SetItemNumber(int nRow, int nCol, int nValue) {
    if (IsValid(nRow, nCol))
        SetItemText(nRow, nCol, QString::number(nValue));
}

// The sort mark is tied to the heading in row 0, so both the old and the new column's heading are
// repainted. Passing -1 removes the mark.
void CGridCore::SetSortColumn(int nCol) {
    if (m_nSortColumn >= 0)
        InvalidateCellRect(0, m_nSortColumn);
    m_nSortColumn = nCol;
    if (nCol >= 0)
        InvalidateCellRect(0, nCol);
}

bool CGridCore::SortItems(int nCol, bool bAscending, qintptr lParam) {
    return SortItems(m_pfnCompare, nCol, bAscending, lParam);
}

bool CGridCore::SortItems(const GridCompareFunc& compare, int nCol, bool bAscending, qintptr lParam) {
    SetSortColumn(nCol);
    m_bAscending = bAscending;
    // Selection and focus are bound to positions, not to rows, so they are cleared before the rows
    // change places.
    ResetSelectedRange();
    SetFocusCell(-1, -1);
    return SortItems(compare, nCol, bAscending, lParam, m_nFixedRows, -1);
}

// Sorts rows nLow to nHigh, both included. It is refused in virtual mode, where there are no
// stored rows to move.
bool CGridCore::SortItems(const GridCompareFunc& compare, int nCol, bool bAscending, qintptr lParam, int nLow,
                          int nHigh) {
    if (nCol < 0 || nCol >= m_nCols || m_bVirtualMode)
        return false;
    // -1 stands for the last row. Fewer than two rows in the range gives false below.
    if (nHigh == -1)
        nHigh = m_nRows - 1;
    if (nLow < 0 || nHigh >= m_nRows || nLow >= nHigh)
        return false;
    // Used if no comparison is given. Missing cells compare as equal to everything, so they cause
    // no swap themselves.
    const GridCompareFunc byText = [](const CGridCellBase* a, const CGridCellBase* b, qintptr) {
        if (!a || !b)
            return 0;
        return a->GetText().compare(b->GetText());
    };
    SortRange(compare ? compare : byText, nCol, bAscending, lParam, nLow, nHigh);
    InvalidateAll();
    return true;
}

// A quicksort by partition that moves whole rows. Rows with equal keys may change their order, and
// the comparison must be consistent for the result to be ordered.
void CGridCore::SortRange(const GridCompareFunc& compare, int nCol, bool bAscending, qintptr lParam, int nLow,
                          int nHigh) {
    while (nLow < nHigh) {
        // The pivot stays usable while rows are swapped: a swap exchanges the lists that own the
        // cells, and the cells themselves stay where they are in memory.
        const CGridCellBase* pivot = GetCell((nLow + nHigh) / 2, nCol);
        int lo = nLow, hi = nHigh;
        while (lo <= hi) {
            if (bAscending) {
                // The limits on lo and hi keep the scans inside the range whatever the comparison
                // returns.
                while (lo < nHigh && compare(GetCell(lo, nCol), pivot, lParam) < 0)
                    ++lo;
                while (hi > nLow && compare(GetCell(hi, nCol), pivot, lParam) > 0)
                    --hi;
            } else {
                while (lo < nHigh && compare(GetCell(lo, nCol), pivot, lParam) > 0)
                    ++lo;
                while (hi > nLow && compare(GetCell(hi, nCol), pivot, lParam) < 0)
                    --hi;
            }
            if (lo <= hi) {
                // Equal rows, including lo == hi, are not swapped, which saves renewing their
                // coordinates; both indexes still have to move on.
                if (compare(GetCell(lo, nCol), GetCell(hi, nCol), lParam) != 0)
                    SwapRows(lo, hi);
                ++lo;
                --hi;
            }
        }
        // Recurse into the smaller part, loop over the larger, so the depth stays logarithmic.
        if (hi - nLow < nHigh - lo) {
            if (nLow < hi)
                SortRange(compare, nCol, bAscending, lParam, nLow, hi);
            nLow = lo;
        } else {
            if (lo < nHigh)
                SortRange(compare, nCol, bAscending, lParam, lo, nHigh);
            nHigh = hi;
        }
    }
}

// Exchanges the cells and the heights, then tells the cells their new rows. The line flags are not
// moved; they stay with the position.
void CGridCore::SwapRows(int a, int b) {
    std::swap(m_RowData[a], m_RowData[b]);
    std::swap(m_arRowHeights[a], m_arRowHeights[b]);
    for (int col = 0; col < m_nCols; ++col) {
        if (m_RowData[a][col])
            m_RowData[a][col]->SetCoords(a, col);
        if (m_RowData[b][col])
            m_RowData[b][col]->SetCoords(b, col);
    }
}

// Merging makes every cell of the range covered, state 2, and then the top-left one the owner,
// state 1. Each of them stores the full range, which is how GetCellFromPt gets from a covered cell
// to its owner.
void CGridCore::MergeCells(const CCellRange& range, bool bMerge) {
    if (!IsValid(range))
        return;
    for (int row = range.nMinRow; row <= range.nMaxRow; ++row)
        for (int col = range.nMinCol; col <= range.nMaxCol; ++col) {
            CGridCellBase* pCell = GetCell(row, col);
            if (!pCell)
                continue;
            if (bMerge) {
                pCell->SetMergeRange(range);
                pCell->SetMergeState(2);
            } else {
                pCell->SetMergeState(0);
                // A cell that is not merged has a range of just itself.
                pCell->SetMergeRange({row, col, row, col});
            }
        }
    if (bMerge) {
        if (CGridCellBase* pOwner = GetCell(range.nMinRow, range.nMinCol))
            pOwner->SetMergeState(1);
        // Removes the lines between the merged cells and leaves the outer ones as they are.
        SetCellRangeBorder(range, 0);
    } else {
        // Undoing the merge draws all lines again. The states are reset before this, because style
        // 6 looks for owners and would blank the inner lines once more.
        SetCellRangeBorder(range, 6);
    }
    InvalidateCellRect(range);
}

// Switches the lines of a range by style: 0 clears the inner ones, 1 clears all, 2 to 5 leave just
// the left, right, top or bottom one, 6 sets all, and 7 leaves the outline.
void CGridCore::SetCellRangeBorder(const CCellRange& range, unsigned nStyle) {
    if (!IsValid(range))
        return;
    // Lines are numbered by the edge before a cell, so the far edge is one past the last cell.
    // Rows 1 to 2 use the horizontal entries 1, 2 and 3; style 0 clears entry 2 alone.
    const int top = range.nMinRow, bottom = range.nMaxRow + 1;
    const int left = range.nMinCol, right = range.nMaxCol + 1;
    // The flag of a horizontal line at entry r and of a vertical line at index c, by style; -1 keeps it.
    auto horz = [&](int r) -> int {
        // Styles 2 and 3 concern vertical lines, so here they clear everything, as styles 4 and 5
        // do in vert.
        const bool outer = r == top || r == bottom;
        switch (nStyle) {
        case 0:
            return outer ? -1 : 0;
        case 4:
            return r == top ? 1 : 0;
        case 5:
            return r == bottom ? 1 : 0;
        case 6:
            return 1;
        case 7:
            return outer ? 1 : 0;
        case 1:
        case 2:
        case 3:
            return 0;
        default:
            return -1;
        }
    };
    auto vert = [&](int c) -> int {
        const bool outer = c == left || c == right;
        switch (nStyle) {
        case 0:
            return outer ? -1 : 0;
        case 2:
            return c == left ? 1 : 0;
        case 3:
            return c == right ? 1 : 0;
        case 6:
            return 1;
        case 7:
            return outer ? 1 : 0;
        case 1:
        case 4:
        case 5:
            return 0;
        default:
            return -1;
        }
    };
    for (int r = top; r <= bottom; ++r)
        if (const int flag = horz(r); flag >= 0)
            for (int c = range.nMinCol; c <= range.nMaxCol; ++c)
                m_HorzEdges[r][c] = quint32(flag);
    for (int row = range.nMinRow; row <= range.nMaxRow; ++row)
        for (int c = left; c <= right; ++c)
            if (const int flag = vert(c); flag >= 0)
                m_VertEdges[row][c] = quint32(flag);
    // Setting every line also drew through merged ranges inside this one, so their inner lines are
    // cleared again. The nested call uses style 0 and cannot recurse further.
    if (nStyle == 6) {
        for (int row = range.nMinRow; row <= range.nMaxRow; ++row)
            for (int col = range.nMinCol; col <= range.nMaxCol; ++col)
                if (const CGridCellBase* pCell = GetCell(row, col); pCell && pCell->GetMergeState() == 1)
                    SetCellRangeBorder(pCell->GetMergeRange(), 0);
    }
    InvalidateCellRect(range);
}

// Row r has its upper line at entry r and its lower one at r + 1. An index outside the table reads
// as "no line".
quint32 CGridCore::GetHorzEdge(int nRow, int nCol) const {
    if (nRow < 0 || nRow >= int(m_HorzEdges.size()) || nCol < 0 || nCol >= int(m_HorzEdges[nRow].size()))
        return 0;
    return m_HorzEdges[nRow][nCol];
}

quint32 CGridCore::GetVertEdge(int nRow, int nCol) const {
    if (nRow < 0 || nRow >= int(m_VertEdges.size()) || nCol < 0 || nCol >= int(m_VertEdges[nRow].size()))
        return 0;
    return m_VertEdges[nRow][nCol];
}

bool CGridCore::SetHorzEdge(int nRow, int nCol, quint32 nFlag) {
    if (nRow < 0 || nRow >= int(m_HorzEdges.size()) || nCol < 0 || nCol >= int(m_HorzEdges[nRow].size()))
        return false;
    m_HorzEdges[nRow][nCol] = nFlag;
    return true;
}

bool CGridCore::SetVertEdge(int nRow, int nCol, quint32 nFlag) {
    if (nRow < 0 || nRow >= int(m_VertEdges.size()) || nCol < 0 || nCol >= int(m_VertEdges[nRow].size()))
        return false;
    m_VertEdges[nRow][nCol] = nFlag;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Text form

QString CGridCore::GetSelectionText() const {
    // The range for an empty selection is invalid, so nothing selected gives an empty text.
    const CCellRange range = GetSelectedCellRange();
    if (!IsValid(range))
        return {};
    // Tells the data source which block is about to be read; the -1 range after the loop ends the
    // hint.
    if (m_bVirtualMode)
        const_cast<CGridCore*>(this)->SendCacheHint(range);
    QStringList lines;
    for (int row = range.nMinRow; row <= range.nMaxRow; ++row) {
        // Hidden rows and columns are left out altogether, without an empty line or field in their
        // place.
        if (m_arRowHeights[row] == 0)
            continue;
        QStringList fields;
        for (int col = range.nMinCol; col <= range.nMaxCol; ++col) {
            if (m_arColWidths[col] == 0)
                continue;
            const CGridCellBase* pCell = GetCell(row, col);
            // An unselected cell inside the rectangle gives an empty field, which keeps later
            // columns aligned. Line breaks are taken out of the text because they separate rows
            // here.
            fields << (pCell && pCell->IsSelected() ? pCell->GetText().remove(u'\n') : QString());
        }
        lines << fields.join(u'\t');
    }
    if (m_bVirtualMode)
        const_cast<CGridCore*>(this)->SendCacheHint({-1, -1, -1, -1});
    return lines.join(u'\n');
}

// The reverse of GetSelectionText: lines become rows and tabs separate fields.
QList<QStringList> CGridCore::ParseGridText(const QString& text) {
    QList<QStringList> lines;
    for (const QString& line : text.split(u'\n')) {
        QStringList fields = line.split(u'\t');
        // One trailing empty field is dropped, so "a", tab, "b", tab gives two fields. An empty
        // line, such as the one after a final line break, becomes a row without fields.
        if (fields.last().isEmpty())
            fields.removeLast();
        lines << fields;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------------
// Hooks and the end-of-edit protocol

long CGridCore::SendNotify(int, int, int) {
    // 0 counts as consent: StoreEditedText refuses an edit if the result is negative.
    return 0;
}
bool CGridCore::InvalidateCellRect(int, int) {
    return false;
}
bool CGridCore::InvalidateCellRect(const CCellRange&) {
    return false;
}
bool CGridCore::RedrawCell(int, int) {
    return true;
}
QObject* CGridCore::CreateInPlaceEditor(int, int, QRect, quint32, const QString&, unsigned) {
    return nullptr;
}
void CGridCore::ReportError(unsigned) {}

// The body default cell's font comes first, and the application's font is used if it has none.
QFont CGridCore::GetGridFont() const {
    if (const QFont* pFont = m_cellDefault->GetFont())
        return *pFont;
    return QGuiApplication::font();
}

// A position without a cell has nothing to object and passes.
bool CGridCore::ValidateEdit(int nRow, int nCol, const QString& text) {
    CGridCellBase* pCell = GetCell(nRow, nCol);
    return !pCell || pCell->ValidateEdit(text);
}

// Writes the new text, then asks whether it may stay, and puts everything back if not. It returns
// true when a different text was accepted; an equal text ends here without a notification.
bool CGridCore::StoreEditedText(int nRow, int nCol, const QString& text) {
    CGridCellBase* pCell = GetCell(nRow, nCol);
    if (!pCell || text == pCell->GetText())
        return false;
    // The old text and both modified marks are saved now because SetItemText overwrites them all.
    const QString old = pCell->GetText();
    const quint32 oldState = pCell->GetState();
    const bool bGridModified = m_bModified;
    SetItemText(nRow, nCol, text);
    // The text is already in the cell, so a handler that reads the grid sees the new value. The
    // notification is sent just if validation passed.
    if (ValidateEdit(nRow, nCol, text) && SendNotify(nRow, nCol, GVN_ENDLABELEDIT) >= 0) {
        SetModified(true, nRow, nCol);
        RedrawCell(nRow, nCol);
        return true;
    }
    // A refused edit leaves the cell as it was, modified mark included.
    pCell->SetText(old);
    // Takes the modified bit from the saved state and the other bits from the present one, so a
    // state change made by a handler is kept.
    pCell->SetState((pCell->GetState() & ~GVIS_MODIFIED) | (oldState & GVIS_MODIFIED));
    m_bModified = bGridModified;
    RedrawCell(nRow, nCol);
    return false;
}

// The cell's OnEndEdit runs whether the text was accepted, refused or unchanged, so the editing
// state ends in each case.
void CGridCore::OnEndEditCell(int nRow, int nCol, const QString& text) {
    CGridCellBase* pCell = GetCell(nRow, nCol);
    if (!pCell)
        return;
    StoreEditedText(nRow, nCol, text);
    pCell->OnEndEdit();
}

// Writes the text as a block with its first field at the given cell, which must itself be
// editable.
bool CGridCore::PasteTextToGrid(CCellPos cell, const QString& text, bool bSelectPastedCells) {
    if (!IsValid(cell) || !IsCellEditable(cell))
        return false;
    // The maximums grow as fields land in the grid. If none does they stay at -1, and selecting
    // the range then just clears the selection.
    CCellRange pasted(cell.row, cell.col, -1, -1);
    m_LastPasted.clear();
    const QList<QStringList> lines = ParseGridText(text);
    int row = cell.row;
    for (const QStringList& fields : lines) {
        // Copying leaves hidden rows out, so pasting steps over them too; a copied block thus
        // lands in shown cells.
        while (row < m_nRows && m_arRowHeights[row] == 0)
            ++row;
        int col = cell.col;
        for (const QString& field : fields) {
            while (col < m_nCols && m_arColWidths[col] == 0)
                ++col;
            // Fields beyond the last row or column are dropped; the grid does not grow.
            if (IsValid(row, col)) {
                SetItemState(row, col, GetItemState(row, col) & ~GVIS_SELECTED);
                pasted.nMaxRow = std::max(pasted.nMaxRow, row);
                pasted.nMaxCol = std::max(pasted.nMaxCol, col);
                // A fixed or read-only cell uses up its field without being changed, which keeps
                // the following fields in their columns.
                if (IsCellEditable(row, col) && !IsCellFixed(row, col)) {
                    StoreEditedText(row, col, field.trimmed());
                    // Remembered for CutSelectedText, so that moving text within the grid does not
                    // erase what has just been put down.
                    m_LastPasted << CCellPos(row, col);
                }
            }
            ++col;
        }
        ++row;
    }
    if (bSelectPastedCells) {
        SetSelectedRange(pasted, true);
    } else {
        ResetSelectedRange();
        InvalidateAll();
    }
    return true;
}

// Empties the selected cells through StoreEditedText, so validation and notification can refuse
// each one.
void CGridCore::CutSelectedText(bool bSparePasted) {
    if (!m_bEditable)
        return;
    // Works on a copy, since handlers called on the way may change the selection.
    const QList<CCellPos> selected = m_SelectedCellMap.values();
    for (const CCellPos& cell : selected) {
        // bSparePasted leaves out the cells of the last paste. If a block is moved by one row,
        // source and target overlap, and the overlap has to keep its new text.
        if (IsCellFixed(cell.row, cell.col) || !IsCellEditable(cell) ||
            (bSparePasted && m_LastPasted.contains(cell)))
            continue;
        StoreEditedText(cell.row, cell.col, QString());
    }
    InvalidateAll();
}

// ---------------------------------------------------------------------------------------------------
// Page layout

void CGridCore::SetPrintMarginInfo(int nHeader, int nFooter, int nLeft, int nRight, int nTop, int nBottom,
                                   int nGap) {
    // A negative argument keeps the present setting, so a caller can change single values.
    auto keep = [](int& field, int value) {
        if (value >= 0)
            field = value;
    };
    keep(m_nHeaderHeight, nHeader);
    keep(m_nFooterHeight, nFooter);
    keep(m_nLeftMargin, nLeft);
    keep(m_nRightMargin, nRight);
    keep(m_nTopMargin, nTop);
    keep(m_nBottomMargin, nBottom);
    keep(m_nGap, nGap);
}

namespace {

// How many pages a run of sizes takes: a page ends when the sum would pass the limit.
int CountPages(const std::vector<int>& sizes, int from, int to, int limit) {
    int pages = 1, sum = 0;
    for (int i = from; i < to; ++i) {
        sum += sizes[i];
        // The item that would pass the limit opens the next page and counts towards it. Sizes 40,
        // 40 and 40 with a limit of 100 give 2 pages, the third item starting the second.
        if (sum > limit) {
            ++pages;
            sum = sizes[i];
        }
    }
    return pages;
}

// The first index of page 'page' (1-based) of such a run.
int PageStart(const std::vector<int>& sizes, int from, int to, int limit, int page) {
    // Must break in the same places as CountPages, or the page numbers and the page contents would
    // disagree. For the sizes 40, 40, 40 and limit 100, page 2 starts at index 2.
    int pages = 1, sum = 0;
    if (page <= 1)
        return from;
    for (int i = from; i < to; ++i) {
        sum += sizes[i];
        if (sum > limit) {
            ++pages;
            sum = sizes[i];
            if (pages == page)
                return i;
        }
    }
    // A page past the last one starts at the end, which gives it no items.
    return to;
}

} // namespace

// Computes the page measures in screen pixels and returns the page count. The page functions below
// use what is stored here, so this must run again after sizes, margins or the printer change.
int CGridCore::LayOutPages(QSize printerPixels, int nPrinterDpi, int nScreenDpi, QSize charSize) {
    m_CharSize = charSize;
    const int cw = charSize.width(), ch = charSize.height();
    const int nFixedW = m_bPrintFixedOnEveryPage ? GetFixedColumnWidth() : 0;
    const int nFixedH = m_bPrintFixedOnEveryPage ? GetFixedRowHeight() : 0;
    if (m_bPagedPrinting && nPrinterDpi > 0) {
        // Paper is converted to screen pixels so that cell sizes can be used unscaled: 4800
        // printer pixels at 600 dpi are 768 at 96 dpi.
        m_nPageWidth = printerPixels.width() * nScreenDpi / nPrinterDpi;
        m_nPaperHeight = printerPixels.height() * nScreenDpi / nPrinterDpi;
    } else {
        // Without paging, the page is made as wide as the content and its margins, and the height
        // follows the paper's proportions. The columns then fit on one page across.
        m_nPageWidth =
            (m_nLeftMargin + m_nRightMargin) * cw + GetVirtualWidth() - GetFixedColumnWidth() + nFixedW;
        // The product is formed in 64 bits because a wide grid times a printer height can exceed
        // an int. With no paper width to go by, the page is square.
        m_nPaperHeight = printerPixels.width() > 0
                             ? int(qint64(m_nPageWidth) * printerPixels.height() / printerPixels.width())
                             : m_nPageWidth;
    }
    // What remains for ordinary rows after header, footer, a gap on both sides of the content and
    // any repeated fixed rows. The settings are in character heights, hence the factor.
    m_nPageHeight = m_nPaperHeight - (m_nHeaderHeight + m_nFooterHeight + 2 * m_nGap) * ch - nFixedH;
    m_nPageContentWidth = m_nPageWidth - (m_nLeftMargin + m_nRightMargin) * cw - nFixedW;
    const int nPagesDown = CountPages(m_arRowHeights, m_nFixedRows, m_nRows, m_nPageHeight);
    m_nPagesAcross =
        m_bPagedPrinting ? CountPages(m_arColWidths, m_nFixedCols, m_nCols, m_nPageContentWidth) : 1;
    m_nPageCount = nPagesDown * m_nPagesAcross;
    InvalidateAll(); // the page-width marker
    return m_nPageCount;
}

// Gives the first ordinary row and column of a page. Pages are numbered from 1, across first and
// then down.
CCellPos CGridCore::PageOrigin(int nPage) const {
    // At least 1, so that a call before any layout does not divide by zero.
    const int across = std::max(1, m_nPagesAcross);
    // Rounds up. With 2 pages across, page 3 gives page row 2 and page column 0, the left page of
    // the second line.
    const int pageRow = (nPage + across - 1) / across;
    const int pageCol = (nPage - 1) % across;
    return {PageStart(m_arRowHeights, m_nFixedRows, m_nRows, m_nPageHeight, pageRow),
            PageStart(m_arColWidths, m_nFixedCols, m_nCols, m_nPageContentWidth, pageCol + 1)};
}

// The last row that fits on a page starting at nFirstRow, inclusive. A start at or past the end
// gives nFirstRow - 1, so a loop over the page does nothing.
int CGridCore::PageLastRow(int nFirstRow) const {
    int bottom = 0, row = nFirstRow;
    for (; row < m_nRows; ++row) {
        // The first row is accepted even when it is taller than the page; otherwise the page would
        // stay empty and printing could not advance.
        if (bottom + m_arRowHeights[row] > m_nPageHeight && row > nFirstRow)
            break;
        bottom += m_arRowHeights[row];
    }
    return row - 1;
}

// Does for columns what PageLastRow does for rows, measured against the content width of the page.
int CGridCore::PageLastCol(int nFirstCol) const {
    int right = 0, col = nFirstCol;
    for (; col < m_nCols; ++col) {
        if (right + m_arColWidths[col] > m_nPageContentWidth && col > nFirstCol)
            break;
        right += m_arColWidths[col];
    }
    return col - 1;
}

QString CGridCore::PageFooterText(int nPage) const {
    if (!m_bPrintPageNumbers)
        return {};
    // nPage counts from 1, so a first page number of 5 prints 5 on page 1 and 6 on page 2.
    return LoadString(IDS_GRID_PRINT_PAGE)
        .replace(QLatin1String("%d"), QString::number(m_nFirstPageNumber + nPage - 1));
}

// The first column that no longer fits on the first page across, before which the page-width
// marker belongs. If everything fits, it is the column count, one past the last.
int CGridCore::PageMarkerColumn() const {
    int sum = 0;
    for (int col = m_nFixedCols; col < m_nCols; ++col) {
        sum += m_arColWidths[col];
        if (sum > m_nPageContentWidth)
            return col;
    }
    return m_nCols;
}
