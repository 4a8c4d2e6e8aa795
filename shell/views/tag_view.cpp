/*
 * Shows the tags of the selected device or group as a sortable table and runs the commands that
 * act on them. Document hints reach OnUpdate, which fills, extends, repaints or empties the model,
 * while m_pShown remembers the node whose tags are the rows. Changes to the rows or their order
 * are passed on to the live half as a fresh pointer list, and its refresh signal makes the visible
 * rows repaint. Commands are offered to the live half first and then to the handlers registered
 * here. New, paste and import work on the node selected in the document; properties, copy and
 * delete work on the selected rows.
 */
#include "tag_view.h"

#include "dlg_update_interval.h"
#include "main_frame.h"
#include "studio_document.h"
#include "ui_services.h"
#include "view_support.h"
#include "wait_dialog.h"

#include "clipboard.h"
#include "doc.h"
#include "event_log.h"
#include "profile.h"
#include "string_table.h"
#include "tag.h"
#include "tag_list_file.h"
#include "text_helpers.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <atomic>

namespace {

// Column widths are stored in this section under the bare column number, next to the named sort
// and interval entries. The constructor, RelabelColumns and SaveProfile must agree on these keys,
// or saved settings are not found again.
const QString ITEM_SECTION = QStringLiteral("Item View");

// Both widths are in pixels and serve as a fallback when the profile holds none for the column:
// nCreate when the view is built, nRelabel after the titles change.
struct ColumnWidths {
    int nCreate;
    int nRelabel;
};

// DefaultWidth indexes this table with the column number, so the pairs must follow the order of
// CTagModel::Column. A new column needs its pair at the same position.
constexpr ColumnWidths COLUMN_WIDTHS[CTagView::COLUMN_COUNT] = {
    {120, 120}, {120, 80}, {80, 80},  {80, 120}, {80, 80},   {80, 100},
    {100, 80},  {120, 80}, {120, 80}, {80, 80},  {120, 120},
};

// Longest tool tip text, in characters.
constexpr int TOOLTIP_LENGTH = 79;
// A cell gets a tool tip when its text is at least this much less than the cell wide.
constexpr int TOOLTIP_MARGIN = 20;

// Reads a workbook into table on a worker thread behind a wait dialog whose Cancel ends the read: the
// reader program may run up to its time limit on a damaged file, and the window stays drawn meanwhile,
// taking no input. False when the read failed (the reason is logged) or was cancelled (*pCancelled set).
bool ReadWorkbook(QWidget* pParent, const QString& strPath, CXlsTable& table, bool* pCancelled) {
    // The worker writes bRead and table through references, so this relies on RunBehindWaitDialog
    // returning only once the worker has ended.
    bool bRead = false;
    const CWaitDialogText text{QStringLiteral("WorkbookReadProgress"), LoadString(IDS_IMPORT_FROM_EXCEL),
                               FormatMessage(LoadString(IDS_READING_WORKBOOK), {QFileInfo(strPath).fileName()})};
    *pCancelled = !RunBehindWaitDialog(pParent, text, [&](const std::atomic<bool>& cancel) {
        bRead = table.Read(strPath, nullptr, &cancel);
    });
    // A read that succeeded just as Cancel was pressed still counts as cancelled, so the caller
    // does not import its table.
    return bRead && !*pCancelled;
}

// Whether the node is still in the document's tree (compared by address with the nodes there, so a node
// that has gone is never touched).
bool IsInTree(const CDoc& doc, const CNode* pNode) {
    // The stack starts with the drivers, and a node taken off it puts its children on, so groups
    // at any depth are reached without recursion.
    std::vector<const CNode*> pending;
    for (const CNode* pDriver : doc.m_Drivers)
        pending.push_back(pDriver);
    while (!pending.empty()) {
        const CNode* pAt = pending.back();
        pending.pop_back();
        if (pAt == pNode)
            return true;
        for (const CNode* pChild : pAt->m_Children)
            pending.push_back(pChild);
    }
    return false;
}

} // namespace

// The order matters: the model is set before the widths, because a header without sections ignores
// them, and the live half comes last because its callbacks use the model and the saved interval.
CTagView::CTagView(QWidget* pParent) : QTableView(pParent) {
    setObjectName(QStringLiteral("TagView"));
    setModel(&m_Model);
    // SelectedCount and GetSelectedTags rely on selectedRows(), which reports a row only when it
    // is selected in all its columns. Selecting whole rows is what makes that work.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->hide();
    // Rows have one fixed height, so none has to be measured when the list is filled or redrawn.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setIconSize(QSize(14, 14));

    QHeaderView* pHeader = horizontalHeader();
    pHeader->setObjectName(QStringLiteral("TagViewHeader"));
    pHeader->setSectionsClickable(true);
    // The header only shows the mark. Qt's own sorting is not switched on; a click goes to
    // OnColumnClick, which sorts the model and sets the mark to match.
    pHeader->setSortIndicatorShown(true);
    pHeader->setHighlightSections(false);
    pHeader->setStretchLastSection(false);
    pHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pHeader->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pHeader, &QHeaderView::sectionClicked, this, &CTagView::OnColumnClick);
    connect(pHeader, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { OnHeaderRightClick(horizontalHeader()->logicalIndexAt(point)); });

    for (int i = 0; i < COLUMN_COUNT; ++i)
        setColumnWidth(i, GetProfileInt(ITEM_SECTION, QString::number(i), DefaultWidth(i, false)));
    // A saved number outside the table is pulled to the nearest column: with eleven columns, 25
    // becomes 10 and -3 becomes 0.
    const int nSortColumn =
        std::clamp(GetProfileInt(ITEM_SECTION, QStringLiteral("Sort Column"), 0), 0, COLUMN_COUNT - 1);
    const int nSortOrder = GetProfileInt(ITEM_SECTION, QStringLiteral("Sort Order"), 0) != 0 ? 1 : 0;
    // There are no rows yet. The call sets the column and order that SortShownTags passes on again
    // once rows arrive.
    m_Model.SortRows(nSortColumn, nSortOrder);
    pHeader->setSortIndicator(nSortColumn, nSortOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_nUpdateInterval = CTagViewLive::ClampUpdateInterval(GetProfileInt(
        ITEM_SECTION, QStringLiteral("Update Interval"), CTagViewLive::DEFAULT_UPDATE_INTERVAL));
    RegisterHandlers();

    // The live half polls whatever the rows are, in their order, and repaints the visible rows' live
    // columns on its timer.
    m_pLive = std::make_unique<CTagViewLive>(
        this, [this] { return GetSelectedTags(); }, nullptr);
    // The signal connected below fires only when the user changes the interval, so the starting
    // value has to be handed over here.
    m_pLive->SetUpdateInterval(m_nUpdateInterval);
    connect(this, &CTagView::UpdateIntervalChanged, m_pLive.get(), &CTagViewLive::SetUpdateInterval);
    // Runs inside the model call that changed the rows, as sender and receiver share a thread. The
    // live half gets a copy of the pointers, so its polling does not read the model's own list
    // while that is being changed.
    auto follow = [this] { m_pLive->SetShownTags(m_Model.ShownTags()); };
    connect(&m_Model, &QAbstractItemModel::modelReset, this, follow);
    connect(&m_Model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(&m_Model, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(&m_Model, &QAbstractItemModel::layoutChanged, this, follow);
    // The not-current state is set before the repaint, so that the rows drawn next already show
    // it. It needs both running monitoring and a link that has been failing; with monitoring off,
    // values are not marked.
    connect(m_pLive.get(), &CTagViewLive::Refresh, this, [this] {
        m_Model.SetValuesNotCurrent(g_bMonitoring && m_pLive->Monitor().Link().FailingSince() != 0);
        // rowAt gives -1 here when the table has no rows, and then there is nothing to repaint.
        const int nFirst = rowAt(0);
        if (nFirst < 0)
            return;
        // When the rows end above the bottom edge, rowAt gives -1 there and the last row is used
        // instead: with 5 rows in a taller viewport, rows 0 to 4 are refreshed.
        const int nLast = rowAt(viewport()->height() - 1);
        m_Model.RefreshRows(nFirst, nLast < 0 ? m_Model.rowCount() - 1 : nLast);
    });
}

CTagView::~CTagView() {
    SaveProfile();
    // The monitor thread ends before the rows it was given go.
    m_pLive.reset();
}

// Writes what the constructor reads, under the same keys. From then on the saved widths win over
// the defaults of DefaultWidth, also in RelabelColumns.
void CTagView::SaveProfile() const {
    for (int i = 0; i < COLUMN_COUNT; ++i)
        WriteProfileInt(ITEM_SECTION, QString::number(i), columnWidth(i));
    WriteProfileInt(ITEM_SECTION, QStringLiteral("Sort Column"), m_Model.SortColumn());
    WriteProfileInt(ITEM_SECTION, QStringLiteral("Sort Order"), m_Model.SortOrder());
    WriteProfileInt(ITEM_SECTION, QStringLiteral("Update Interval"), m_nUpdateInterval);
}

// The table's default width, widened so that the column title (with the sort mark) is never cut off.
int CTagView::DefaultWidth(int nColumn, bool bRelabel) const {
    const int nTable = bRelabel ? COLUMN_WIDTHS[nColumn].nRelabel : COLUMN_WIDTHS[nColumn].nCreate;
    const QFontMetrics metrics(horizontalHeader()->font());
    // Example with a mark of 16 and a margin of 4: a title 60 wide needs 60 + 16 + 16 + 8 = 100,
    // so a table width of 120 stays; a title 90 wide needs 130 and widens the column.
    const int nTitle = metrics.horizontalAdvance(CTagModel::ColumnTitle(nColumn)) +
                       style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, horizontalHeader()) +
                       4 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 8;
    // Stays 0 for the other columns and so has no effect on the maximum below.
    int nCells = 0;
    if (nColumn == CTagModel::COL_QUALITY) {
        // Every quality name in its longest form, "<quality>, not current", in the interface language.
        const int nMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 8;
        for (const char* pszQuality : {"Good", "Bad", "Uncertain"}) {
            const QString strText = FormatMessage(LoadString(IDS_QUALITY_NOT_CURRENT),
                                                  {QualityDisplayName(QLatin1String(pszQuality))});
            nCells = std::max(nCells, fontMetrics().horizontalAdvance(strText) + nMargin);
        }
    }
    return std::max({nTable, nTitle, nCells});
}

// The old document must still exist when this is called, because its connection to the view is cut
// first. The rows are cleared with it, since they point to that document's tags; a null document
// leaves the view empty and unconnected.
void CTagView::SetDocument(IStudioDocument* pDocument) {
    if (m_pDocument)
        disconnect(&m_pDocument->Doc(), nullptr, this, nullptr);
    m_pDocument = pDocument;
    m_pShown = nullptr;
    m_Model.Clear();
    if (pDocument)
        connect(&pDocument->Doc(), &CDoc::UpdateAllViews, this,
                [this](int nHint, void* pHint) { OnUpdate(nHint, pHint); });
}

// The header signal makes the view fetch the titles again. A saved width is kept; otherwise the
// width is worked out anew from the new titles with the second table value, for example 80 instead
// of 120 for the register column.
void CTagView::RelabelColumns() {
    emit m_Model.headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
    for (int i = 0; i < COLUMN_COUNT; ++i)
        setColumnWidth(i, GetProfileInt(ITEM_SECTION, QString::number(i), DefaultWidth(i, true)));
}

// ---- update hints

void CTagView::OnUpdate(int nHint, void* pHint) {
    // What pHint points to depends on the hint: a node for the selected and removed hints, a
    // null-terminated array of tag pointers for added tags. The casts below rely on the sender
    // keeping to this.
    switch (nHint) {
    case HINT_DRIVER_SELECTED:
    case HINT_CHANNEL_SELECTED:
    case HINT_PROJECT_CLEARED:
        m_pShown = nullptr;
        // Without rows the reset is skipped, which spares the live half a needless new list.
        if (m_Model.rowCount() > 0)
            m_Model.Clear();
        break;
    case HINT_DEVICE_SELECTED:
    case HINT_GROUP_SELECTED:
        if (pHint)
            ShowTagsOf(static_cast<CNode*>(pHint));
        break;
    case HINT_TAGS_ADDED: {
        // A null pHint counts as an empty array. Tags of another owner are left out, and so are
        // those already shown, which would otherwise get a second row.
        std::vector<CTag*> added;
        for (CTag* const* ppTag = static_cast<CTag* const*>(pHint); ppTag && *ppTag; ++ppTag)
            if (m_pShown && (*ppTag)->m_pOwner == m_pShown && m_Model.RowOf(*ppTag) < 0)
                added.push_back(*ppTag);
        if (!added.empty()) {
            m_Model.AppendTags(added);
            // AppendTags puts the new rows at the end; this moves them to their place in the
            // current order.
            SortShownTags();
        }
        break;
    }
    case HINT_TAGS_REFRESH:
    case HINT_TAGS_REDRAW:
        m_Model.RefreshAll();
        break;
    case HINT_DRIVER_REMOVED:
    case HINT_CHANNEL_REMOVED:
    case HINT_DEVICE_REMOVED:
    case HINT_GROUP_REMOVED:
        // A removed node takes the rows of every node below it along.
        for (CNode* p = m_pShown; p; p = p->IsTop() ? nullptr : p->m_pParent)
            if (p == pHint) {
                // The walk climbs from the shown node through its parents, so if a device is
                // removed while one of its groups is shown, the second step finds it. The hint
                // must arrive while the shown node and the parents up to the removed one still
                // exist, because their links are read; pHint is only compared.
                m_pShown = nullptr;
                m_Model.Clear();
                break;
            }
        break;
    default:
        break;
    }
}

// Shows a node's own tags (a device's group tags are not among them). When the node is the one already
// shown, the tags that stay keep their selection and the current row.
void CTagView::ShowTagsOf(CNode* pNode) {
    CWaitCursor wait;
    std::vector<CTag*> selected;
    CTag* pCurrent = nullptr;
    if (pNode == m_pShown) {
        // Taken before SetTags, because replacing the rows drops the selection and the current
        // row. For another node nothing is saved, and its list starts unselected.
        selected = GetSelectedTags();
        pCurrent = m_Model.TagAt(currentIndex().row());
    }
    // The cast is valid only for nodes that IsTagOwner accepts. For others the view forgets its
    // node and empties.
    m_pShown = IsTagOwner(pNode) ? static_cast<CGroup*>(pNode) : nullptr;
    if (!m_pShown) {
        m_Model.Clear();
        return;
    }
    const std::vector<CTag*> tags(m_pShown->m_Tags.begin(), m_pShown->m_Tags.end());
    m_Model.SetTags(tags);
    // Sorting comes before the selection is restored, because that works with row numbers, which
    // must be final by then.
    SortShownTags();
    if (selected.empty() && !pCurrent)
        return;
    // The rows are gathered into one selection and applied in a single step. A tag that has gone
    // has row -1 and drops out. The ranges span all columns, as selectedRows() requires.
    QItemSelection selection;
    for (CTag* pTag : selected)
        if (const int nRow = m_Model.RowOf(pTag); nRow >= 0)
            selection.select(m_Model.index(nRow, 0), m_Model.index(nRow, COLUMN_COUNT - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current row without touching the selection just restored; a plain
    // setCurrentIndex on the view would replace it with this one row.
    if (const int nRow = m_Model.RowOf(pCurrent); nRow >= 0)
        selectionModel()->setCurrentIndex(m_Model.index(nRow, 0), QItemSelectionModel::NoUpdate);
}

// Applies the present column and order again after rows were added or replaced. The list scrolls
// to the current row only if that row is selected, so it does not jump to one the user no longer
// marks.
void CTagView::SortShownTags() {
    m_Model.SortRows(m_Model.SortColumn(), m_Model.SortOrder());
    if (currentIndex().isValid() && selectionModel()->isSelected(currentIndex()))
        scrollTo(currentIndex());
}

void CTagView::OnColumnClick(int nColumn) {
    CWaitCursor wait;
    m_Model.OnColumnClick(nColumn);
    // Qt's header turns its own mark on a click, by a rule that may differ from the model's, which
    // keeps the order when another column is clicked. Setting the mark from the model keeps the
    // two in step.
    horizontalHeader()->setSortIndicator(m_Model.SortColumn(),
                                         m_Model.SortOrder() ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (currentIndex().isValid() && selectionModel()->isSelected(currentIndex()))
        scrollTo(currentIndex());
}

// ---- selection

std::vector<CTag*> CTagView::GetSelectedTags() const {
    std::vector<CTag*> tags;
    if (!selectionModel())
        return tags;
    // selectedRows() follows the order of selecting, not of the rows. After sorting, copied tags
    // come in display order and front() is the topmost selected row, which OnProperties and the
    // Space key rely on.
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    tags.reserve(rows.size());
    for (const QModelIndex& index : rows)
        if (CTag* pTag = m_Model.TagAt(index.row()))
            tags.push_back(pTag);
    return tags;
}

int CTagView::SelectedCount() const {
    return selectionModel() ? static_cast<int>(selectionModel()->selectedRows().size()) : 0;
}

// Asks the document for its selected node and does not use m_pShown. The result is null without a
// document or when the node holds no tags, such as a channel.
CGroup* CTagView::SelectedOwner() const {
    CNode* pNode = m_pDocument ? m_pDocument->Doc().m_pSelectedNode : nullptr;
    return IsTagOwner(pNode) ? static_cast<CGroup*>(pNode) : nullptr;
}

// ---- context menu, header, keyboard, mouse, tool tips

std::vector<unsigned> CTagView::ContextMenuCommands(const QPoint& point) {
    // The column first: selecting the row may scroll the list.
    const int nColumn = columnAt(point.x());
    const QModelIndex index = indexAt(point);
    // A click below the rows clears the selection, and one on an unselected row selects that row
    // alone. On a selected row the selection stays, so that a command can apply to several tags.
    if (!index.isValid()) {
        clearSelection();
    } else if (!selectionModel()->isRowSelected(index.row(), {})) {
        selectionModel()->setCurrentIndex(index,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    std::vector<unsigned> commands;
    const int nSelected = SelectedCount();
    // New depends on the selected node, not on the rows. Paste is added here only for an empty
    // selection; with selected rows it comes in the edit block below, so it does not appear twice.
    if (SelectedOwner()) {
        commands.push_back(ID_NEW_TAG);
        const CMainFrame* pFrame = FrameOf(this);
        if (nSelected == 0 && pFrame && pFrame->CanPasteInPane(this))
            commands.insert(commands.end(), {SEPARATOR, ID_EDIT_PASTE});
    }
    if (nSelected > 0) {
        if (!commands.empty())
            commands.push_back(SEPARATOR);
        commands.insert(commands.end(), {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_DELETE});
        // The command carries only its id, so the clicked column is kept here for OnBatchModify.
        // It is -1 for a click right of the last column.
        m_nMenuColumn = nColumn;
        if (CTagModel::IsBatchColumn(m_nMenuColumn))
            commands.insert(commands.end(), {SEPARATOR, ID_BATCH_MODIFY});
        commands.insert(commands.end(), {SEPARATOR, ID_PROPERTIES});
        const std::vector<CTag*> tags = GetSelectedTags();
        // Writing is offered for exactly one writable tag while monitoring runs: a digital one
        // gets the two fixed values, another one the entry for a value.
        if (g_bMonitoring && tags.size() == 1 && tags.front()->m_bWritable) {
            commands.push_back(SEPARATOR);
            if (tags.front()->m_bDigital)
                commands.insert(commands.end(), {ID_TAG_SET_1, ID_TAG_SET_0});
            else
                commands.push_back(ID_TAG_SET_VALUE);
        }
    }
    return commands;
}

void CTagView::ShowContextMenu(const QPoint& point) {
    static_assert(SEPARATOR == 0, "ShowCommandMenu draws a line for the id 0");
    ShowCommandMenu(this, ContextMenuCommands(point), point);
}

void CTagView::OnHeaderRightClick(int nColumn) {
    // Needs rows but no selection, and passes false where OnBatchModify, which needs a selection,
    // passes true. The queued call is bound to this view and is dropped if the view goes first.
    if (m_Model.rowCount() == 0 || !CTagModel::IsBatchColumn(nColumn) || !m_BatchEdit)
        return;
    // After the click is done, as a posted message would be.
    QMetaObject::invokeMethod(
        this, [this, nColumn] { m_BatchEdit(*this, nColumn, false); }, Qt::QueuedConnection);
}

QString CTagView::CellToolTip(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    const QString strText = m_Model.data(index).toString();
    QRect cell = visualRect(index);
    // Only the part left of the viewport's edge counts, so a text that fits its column but is cut
    // off by the window still gets a tip.
    cell.setRight(std::min(cell.right(), viewport()->rect().right()));
    const int nTextWidth = QFontMetrics(font()).horizontalAdvance(strText);
    // For a visible width of 100, a text 79 wide gets no tip and one 80 wide does; the margin
    // allows for the space the cell does not give to text.
    if (strText.isEmpty() || nTextWidth < cell.width() - TOOLTIP_MARGIN)
        return {};
    return strText.left(TOOLTIP_LENGTH);
}

bool CTagView::viewportEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::ToolTip) {
        auto* pHelp = static_cast<QHelpEvent*>(pEvent);
        const QModelIndex index = indexAt(pHelp->pos());
        const QString strTip = CellToolTip(index);
        if (strTip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(pHelp->globalPos(), strTip, viewport(), visualRect(index));
        // Returning true keeps the base class from handling the event as well. The cell rectangle
        // given above makes the tip vanish when the mouse leaves that cell.
        return true;
    }
    return QTableView::viewportEvent(pEvent);
}

void CTagView::mousePressEvent(QMouseEvent* pEvent) {
    // The base class does not see a right press, so what it does to the selection is decided in
    // ContextMenuCommands alone.
    if (pEvent->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
        ShowContextMenu(pEvent->position().toPoint());
        return;
    }
    QTableView::mousePressEvent(pEvent);
}

void CTagView::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    QTableView::mouseDoubleClickEvent(pEvent);
    // Goes through the frame's command path, and not at all while monitoring, unlike Enter, which
    // calls OnProperties directly.
    if (pEvent->button() == Qt::LeftButton && !g_bMonitoring &&
        indexAt(pEvent->position().toPoint()).isValid())
        if (CMainFrame* pFrame = FrameOf(this))
            pFrame->ExecuteCommand(ID_PROPERTIES);
}

void CTagView::keyPressEvent(QKeyEvent* pEvent) {
    // Keys of the number pad carry KeypadModifier, so its Enter counts as plain. With Shift, Ctrl
    // or Alt, the keys below fall through to the base class.
    const bool bPlain = pEvent->modifiers() == Qt::NoModifier || pEvent->modifiers() == Qt::KeypadModifier;
    if (pEvent->key() == Qt::Key_Tab && bPlain) {
        if (CMainFrame* pFrame = FrameOf(this))
            pFrame->OnNextPane(this);
        return;
    }
    if (pEvent->key() == Qt::Key_Space && bPlain) {
        const std::vector<CTag*> tags = GetSelectedTags();
        if (!tags.empty()) {
            // The menu opens on the name cell of the topmost selected row, which keeps the
            // selection and makes the name the menu column. Scrolling comes first, so that the
            // point lies in the visible part.
            const QModelIndex index = m_Model.index(m_Model.RowOf(tags.front()), 0);
            scrollTo(index);
            ShowContextMenu(visualRect(index).center());
        }
        return;
    }
    if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) && bPlain) {
        // Enter opens the dialog also while monitoring, past the frame's gate: monitoring pauses for it.
        OnProperties();
        return;
    }
    QTableView::keyPressEvent(pEvent);
}

// ---- commands

bool CTagView::LeavesToTree(unsigned nID) const {
    // Export and import of a channel (or of nothing) are the project tree's.
    return (nID == ID_EXPORT_EXCEL || nID == ID_IMPORT_EXCEL) && !SelectedOwner();
}

// For the two Excel commands the result is false when no tag owner is selected, although handlers
// are registered here, which leaves them to the project tree.
bool CTagView::OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) {
    if (m_pLive && m_pLive->OnCmdMsg(nID, pCmdUI))
        return true;
    return !LeavesToTree(nID) && CCmdTarget::OnCmdMsg(nID, pCmdUI);
}

// Must apply the same tests in the same order as OnCmdMsg; otherwise a command could be reported
// as handled here and then be refused.
bool CTagView::HasCommandHandler(unsigned nID) const {
    if (m_pLive && m_pLive->HasCommandHandler(nID))
        return true;
    return !LeavesToTree(nID) && CCmdTarget::HasCommandHandler(nID);
}

void CTagView::RegisterHandlers() {
    // Evaluated on each state request, not once at registration, so a document set later is taken
    // into account.
    auto tagDialogs = [this] {
        return m_pDocument && m_pDocument->Doc().Ui() && m_pDocument->Doc().Ui()->HasTagDialogs();
    };
    auto hasSelection = [this](CCmdUI& ui) { ui.Enable(SelectedCount() > 0); };
    OnCommand(ID_NEW_TAG, [this] { OnNewTag(); });
    OnUpdate(ID_NEW_TAG, [this, tagDialogs](CCmdUI& ui) { ui.Enable(tagDialogs() && SelectedOwner()); });
    OnCommand(ID_PROPERTIES, [this] { OnProperties(); });
    OnUpdate(ID_PROPERTIES,
             [this, tagDialogs](CCmdUI& ui) { ui.Enable(tagDialogs() && SelectedCount() > 0); });
    OnCommand(ID_DELETE, [this] { OnDelete(); });
    OnUpdate(ID_DELETE, hasSelection);
    OnCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
    OnUpdate(ID_EDIT_COPY, hasSelection);
    OnCommand(ID_EDIT_CUT, [this] { OnEditCut(); });
    OnUpdate(ID_EDIT_CUT, hasSelection);
    // Paste's state is the main frame's rule for this pane.
    OnCommand(ID_EDIT_PASTE, [this] { OnEditPaste(); });
    OnCommand(ID_BATCH_MODIFY, [this] { OnBatchModify(); });
    // Depends on the column left by the context menu, so the command is disabled again once
    // OnBatchModify has used it up.
    OnUpdate(ID_BATCH_MODIFY,
             [this](CCmdUI& ui) { ui.Enable(m_BatchEdit && SelectedCount() > 0 && m_nMenuColumn >= 0); });
    OnCommand(ID_EXPORT_EXCEL, [this] { OnExportExcel(); });
    OnUpdate(ID_EXPORT_EXCEL, [this](CCmdUI& ui) { ui.Enable(SelectedOwner() != nullptr); });
    OnCommand(ID_IMPORT_EXCEL, [this] { OnImportExcel(); });
    OnUpdate(ID_IMPORT_EXCEL, [this](CCmdUI& ui) { ui.Enable(SelectedOwner() != nullptr); });
    OnCommand(ID_UPDATE_INTERVAL, [this] { OnItemUpdateInterval(); });
    OnUpdate(ID_UPDATE_INTERVAL, [](CCmdUI& ui) { ui.Enable(true); });
}

void CTagView::OnNewTag() {
    if (m_pDocument)
        m_pDocument->Doc().NewTag();
}

void CTagView::OnProperties() {
    const std::vector<CTag*> tags = GetSelectedTags();
    IDocUi* pUi = m_pDocument ? m_pDocument->Doc().Ui() : nullptr;
    if (tags.empty() || !pUi)
        return;
    // Lives until the function returns, so monitoring stays paused through the dialog and the
    // updates after it.
    CMonitorPause pause;
    CDoc& doc = m_pDocument->Doc();
    // The dialog edits the first selected tag, even if several are selected. Relinking, the
    // modified mark and the redraw follow only if it was accepted.
    if (pUi->RunTagDialog(doc, *tags.front())) {
        doc.LinkBACnetObjects();
        doc.SetModified(true);
        m_Model.RefreshAll();
    }
}

// The rows are not touched here; bringing them in line is left to the document's hints and
// OnUpdate.
void CTagView::OnDelete() {
    CWaitCursor wait;
    const std::vector<CTag*> tags = GetSelectedTags();
    if (!tags.empty() && m_pDocument)
        m_pDocument->Doc().DeleteTags(tags);
}

// False for an empty selection as well as for a failed copy; OnEditCut depends on this result
// before it deletes.
bool CTagView::OnEditCopy() {
    CWaitCursor wait;
    const std::vector<CTag*> tags = GetSelectedTags();
    return !tags.empty() && CopyTagsToClipboard(tags);
}

void CTagView::OnEditCut() {
    // The tags go only when they are on the clipboard.
    if (OnEditCopy())
        OnDelete();
}

void CTagView::OnEditPaste() {
    CWaitCursor wait;
    CGroup* pOwner = SelectedOwner();
    if (pOwner && m_pDocument)
        PasteFromClipboard(m_pDocument->Doc(), pOwner);
}

void CTagView::OnBatchModify() {
    if (m_BatchEdit && SelectedCount() > 0 && m_nMenuColumn >= 0) {
        // The column is taken and reset before the call, so the next batch edit from the menu
        // needs a newly opened menu.
        const int nColumn = m_nMenuColumn;
        m_nMenuColumn = -1;
        m_BatchEdit(*this, nColumn, true);
    }
}

void CTagView::OnItemUpdateInterval() {
    CDlgUpdateInterval dialog(m_nUpdateInterval, this);
    // Cancel and an unchanged value both end here, so the profile is not written and the live half
    // is not told.
    if (UiServices().ExecDialog(dialog) != QDialog::Accepted || dialog.m_nInterval == m_nUpdateInterval)
        return;
    m_nUpdateInterval = dialog.m_nInterval;
    WriteProfileInt(ITEM_SECTION, QStringLiteral("Update Interval"), m_nUpdateInterval);
    emit UpdateIntervalChanged(m_nUpdateInterval);
}

// Used for both directions: bSave picks the title and the overwrite prompt. The starting folder
// comes from the profile, and an empty one is passed when none is saved.
IUiServices::FileDialog TagListFileDialog(bool bSave, const QString& strFileName) {
    IUiServices::FileDialog dialog;
    dialog.bSave = bSave;
    dialog.strTitle = LoadString(bSave ? IDS_EXPORT_TO_EXCEL : IDS_IMPORT_FROM_EXCEL);
    dialog.strDefaultExt = QStringLiteral("xls");
    dialog.strFileName = strFileName;
    dialog.strFolder = GetProfileString(QStringLiteral("Paths"), QStringLiteral("Open File"), QString());
    dialog.strFilter = LoadString(IDS_EXCEL_FILTER);
    dialog.bOverwritePrompt = bSave;
    return dialog;
}

void CTagView::OnExportExcel() {
    CGroup* pOwner = SelectedOwner();
    const QString strPath =
        UiServices().AskFileName(this, TagListFileDialog(true, pOwner ? pOwner->m_strName : QString()));
    // An empty path means the dialog was cancelled. A file name of no known format also ends the
    // export, without a message.
    if (strPath.isEmpty() || TagListFormatOf(strPath) == TagListFormat::None)
        return;
    CWaitCursor wait;
    // The shown rows are exported in their present order, whatever is selected among them; the
    // owner only suggests the file name.
    const std::vector<CTag*> tags = m_Model.ShownTags();
    if (!ExportTagList(strPath, tags))
        MessageBoxId(this, IDS_EXPORT_FAILED, {strPath}, IUiServices::MB_OK, IUiServices::ICON_ERROR);
}

void CTagView::OnImportExcel() {
    // Set before the file dialog, so monitoring is paused from choosing the file until the import
    // has ended.
    CMonitorPause pause;
    const QString strPath = UiServices().AskFileName(this, TagListFileDialog(false, QString()));
    CGroup* pOwner = SelectedOwner();
    if (strPath.isEmpty() || !pOwner || !m_pDocument || TagListFormatOf(strPath) == TagListFormat::None)
        return;
    if (TagListFormatOf(strPath) == TagListFormat::Xls) {
        CXlsTable table;
        bool bCancelled = false;
        // The group is found again after the read: whatever removed it meanwhile, nothing is written into it.
        const QString strOwner = pOwner->GetFullPath();
        if (ReadWorkbook(this, strPath, table, &bCancelled)) {
            // The document is tested again too, as it may have changed during the wait. The log
            // uses the path saved before the read, because the name of a removed group can no
            // longer be asked for.
            if (!m_pDocument || !IsInTree(m_pDocument->Doc(), pOwner)) {
                LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_IMPORT_TARGET_GONE), {strOwner}));
                return;
            }
            CWaitCursor wait;
            ImportXls(m_pDocument->Doc(), *pOwner, table);
        } else if (!bCancelled) {
            MessageBoxId(this, IDS_IMPORT_FAILED, {strPath}, IUiServices::MB_OK, IUiServices::ICON_ERROR);
        }
        return;
    }
    // The other formats are read directly on this thread, without the wait dialog, so the group
    // needs no second lookup.
    CWaitCursor wait;
    if (!ImportTagList(strPath, m_pDocument->Doc(), *pOwner))
        MessageBoxId(this, IDS_IMPORT_FAILED, {strPath}, IUiServices::MB_OK, IUiServices::ICON_ERROR);
}
