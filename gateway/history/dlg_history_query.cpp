// Query History and History TagList.
#include "dlg_history.h"

#include "dialog_helpers.h"
#include "event_log.h"
#include "gateway_link.h"
#include "string_table.h"
#include "ui_services.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString Tr(const char* pszText) {
    return QCoreApplication::translate("CDlgSQLHistoryQuery", pszText);
}

// The header labels and the texts of a new row are listed in this order, so a change here must be
// made in both places too.
enum QueryColumn { COL_NUMBER, COL_ITEM_NAME, COL_DATA_TYPE, COL_DESCRIPTION };

} // namespace

void OnQueryHistory(QWidget* pParent) {
    if (!LoginGate(pParent))
        return;
    CDlgSQLHistoryQuery dialog(pParent);
    UiServices().ExecDialog(dialog);
}

// ---------------------------------------------------------------------------------------------------
// Query History
// ---------------------------------------------------------------------------------------------------

CDlgSQLHistoryQuery::CDlgSQLHistoryQuery(QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("DlgSQLHistoryQuery"));
    setWindowTitle(Tr("Query History"));
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QStringLiteral("1003"));
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without this policy the list would not emit customContextMenuRequested, and the menu below
    // would not open.
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pList->setHeaderLabels({LoadString(IDS_HISTORY_NUMBER), LoadString(IDS_HISTORY_ITEM_NAME),
                              LoadString(IDS_DATA_TYPE), LoadString(IDS_DESCRIPTION)});
    m_pList->setColumnWidth(COL_NUMBER, 50);
    m_pList->setColumnWidth(COL_ITEM_NAME, 260);
    m_pList->setColumnWidth(COL_DATA_TYPE, 90);
    m_pList->header()->setStretchLastSection(true);
    m_pList->setToolTip(Tr("Right-click for the history commands"));
    resize(640, 320);
    // No layout manages the list, so it is sized by hand here and again in resizeEvent; a hidden
    // dialog gets its resize event only when it is shown.
    m_pList->setGeometry(rect());
    // The point is in viewport coordinates, as for other scroll areas, hence the mapping through
    // the viewport. exec gives null when the menu is dismissed; otherwise the action's data holds
    // the command ID that BuildContextMenu stored.
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pt) {
        QMenu menu(this);
        BuildContextMenu(menu);
        if (QAction* pChosen = menu.exec(m_pList->viewport()->mapToGlobal(pt)))
            RunCommand(pChosen->data().toUInt());
    });
}

void CDlgSQLHistoryQuery::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    m_pList->setGeometry(rect());
}

// Each entry carries its command ID as data and is greyed by IsCommandEnabled at the moment the
// menu is built, so the menu is made anew for each right click.
void CDlgSQLHistoryQuery::BuildContextMenu(QMenu& menu) {
    auto add = [&](unsigned nID, const QString& strText) {
        QAction* pAction = menu.addAction(strText);
        pAction->setData(nID);
        pAction->setEnabled(IsCommandEnabled(nID));
    };
    add(ID_BROWSE_HISTORY_TAGS, Tr("Browse History Tags..."));
    add(ID_REMOVE_HISTORY_TAGS, Tr("Remove History Tags"));
    menu.addSeparator();
    add(ID_VIEW_RAW_HISTORY, Tr("View Raw History Data..."));
    add(ID_DELETE_RAW_HISTORY, Tr("Delete Raw Histroy Data..."));
}

bool CDlgSQLHistoryQuery::IsCommandEnabled(unsigned nID) const {
    switch (nID) {
    case ID_BROWSE_HISTORY_TAGS:
        return true;
    case ID_REMOVE_HISTORY_TAGS:
    case ID_VIEW_RAW_HISTORY:
    case ID_DELETE_RAW_HISTORY:
        return !m_pList->selectedItems().isEmpty();
    default:
        return false;
    }
}

// Checks the enabled state again, so a caller that does not come through the menu meets the same
// rule. True means that the command was run, not that its dialog was accepted.
bool CDlgSQLHistoryQuery::RunCommand(unsigned nID) {
    if (!IsCommandEnabled(nID))
        return false;
    switch (nID) {
    case ID_BROWSE_HISTORY_TAGS:
        OnBrowse();
        break;
    case ID_REMOVE_HISTORY_TAGS:
        OnRemove();
        break;
    case ID_VIEW_RAW_HISTORY:
        OnViewRaw();
        break;
    case ID_DELETE_RAW_HISTORY:
        OnDeleteRaw();
        break;
    default:
        return false;
    }
    return true;
}

// Ignores a null item but not a duplicate: a tag added twice gets two rows.
void CDlgSQLHistoryQuery::AddTag(const CHistoryTagItemPtr& pItem) {
    if (!pItem)
        return;
    m_Items.push_back(pItem);
    const int n = m_pList->topLevelItemCount();
    auto* pRow = new QTreeWidgetItem(
        QStringList{QString::number(n + 1), pItem->ItemName, pItem->DataType, pItem->Description});
    // The row keeps its position in m_Items apart from the number shown, as OnRemove leaves
    // m_Items unchanged. With three tags added and one row removed, the next tag shows number 3
    // and stores index 3, its place as the fourth entry.
    pRow->setData(COL_NUMBER, Qt::UserRole, static_cast<qulonglong>(m_Items.size() - 1));
    m_pList->addTopLevelItem(pRow);
}

// selectedItems promises no order, so the lowest index is searched for: rows 4, 1 and 3 give 1. An
// empty selection gives -1, which the callers must test.
int CDlgSQLHistoryQuery::FirstSelectedRow() const {
    int nFirst = -1;
    for (QTreeWidgetItem* pRow : m_pList->selectedItems()) {
        const int n = m_pList->indexOfTopLevelItem(pRow);
        if (nFirst < 0 || n < nFirst)
            nFirst = n;
    }
    return nFirst;
}

// Rewrites only the shown text; the m_Items index under Qt::UserRole must stay, or OnViewRaw would
// open another tag.
void CDlgSQLHistoryQuery::Renumber() {
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        m_pList->topLevelItem(i)->setText(COL_NUMBER, QString::number(i + 1));
}

void CDlgSQLHistoryQuery::OnBrowse() {
    CDlgSQLBrowseList dialog(this);
    UiServices().ExecDialog(dialog);
}

void CDlgSQLHistoryQuery::OnRemove() {
    std::vector<int> rows;
    for (QTreeWidgetItem* pRow : m_pList->selectedItems())
        rows.push_back(m_pList->indexOfTopLevelItem(pRow));
    // Each row taken moves the later ones up, so rows are taken from the highest index down. With
    // rows 1 and 3 chosen, taking 1 first would put the old row 4 at index 3 and remove the wrong
    // one. takeTopLevelItem gives up ownership, hence the delete.
    std::sort(rows.begin(), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        delete m_pList->takeTopLevelItem(*it);
    // The numbers count the rows that stay, so that a tag added later does not repeat one.
    Renumber();
}

// Asks for the range first, starting from 100 points without bounds, then opens the values of the
// topmost selected row only. Cancelling the range dialog, or having no selection, ends it
// silently.
void CDlgSQLHistoryQuery::OnViewRaw() {
    CDlgReadHistory range(0, this);
    range.m_nMaxPoints = 100;
    range.m_bBounds = false;
    range.ShowValues();
    if (UiServices().ExecDialog(range) != QDialog::Accepted)
        return;
    const int nRow = FirstSelectedRow();
    if (nRow < 0)
        return;
    // The stored index, not the row position, finds the tag, as the two can differ once a row was
    // removed.
    const auto nItem = m_pList->topLevelItem(nRow)->data(COL_NUMBER, Qt::UserRole).toULongLong();
    CDlgSQLDataValues values(m_Items.at(nItem), WallClockSeconds(range.m_Start),
                             WallClockSeconds(range.m_End), range.m_nMaxPoints, range.m_bBounds, this);
    UiServices().ExecDialog(values);
}

void CDlgSQLHistoryQuery::OnDeleteRaw() {
    const int nRow = FirstSelectedRow();
    if (nRow < 0)
        return;
    CDlgSQLDelete dialog(m_pList->topLevelItem(nRow)->text(COL_ITEM_NAME), this);
    UiServices().ExecDialog(dialog);
}

// ---------------------------------------------------------------------------------------------------
// History TagList
// ---------------------------------------------------------------------------------------------------

CDlgSQLBrowseList::CDlgSQLBrowseList(CDlgSQLHistoryQuery* pParent)
    : CDlgReSizeBase(pParent), m_pQuery(pParent) {
    setObjectName(QStringLiteral("DlgSQLBrowseList"));
    setWindowTitle(QCoreApplication::translate("CDlgSQLBrowseList", "History TagList"));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("1012"));
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pAdd = new QPushButton(QCoreApplication::translate("CDlgSQLBrowseList", "Add Tag"), this);
    m_pAdd->setObjectName(QStringLiteral("1020"));
    // Keeps Enter on Cancel: an auto-default button would become the default one on getting the
    // focus.
    m_pAdd->setAutoDefault(false);
    m_pAdd->setEnabled(false);
    m_pCancel = new QPushButton(QCoreApplication::translate("CDlgSQLBrowseList", "Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    m_pCancel->setDefault(true);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));

    // The list on the left, the buttons at its right, the fetch's state under the list: two lines, as a
    // failed call's message names the endpoint and is longer than the list is wide.
    constexpr int kMargin = 8;
    const int nWidth = 460, nHeight = 340;
    resize(nWidth, nHeight);
    const int nButtonWidth = std::max(90, m_pAdd->sizeHint().width());
    const int nButtonHeight = m_pAdd->sizeHint().height();
    m_pStatus->setWordWrap(true);
    const int nStatusHeight = m_pStatus->fontMetrics().lineSpacing() * 2 + 4;
    const int nListWidth = nWidth - kMargin * 3 - nButtonWidth;
    // The three margins lie above, between and below the list and the status. With a line spacing
    // of 16 the status takes 36 pixels and the list 340 - 24 - 36 = 280, so the list ends at 288
    // and the status starts at 296.
    m_pList->setGeometry(kMargin, kMargin, nListWidth, nHeight - kMargin * 3 - nStatusHeight);
    m_pStatus->setGeometry(kMargin, nHeight - kMargin - nStatusHeight, nListWidth, nStatusHeight);
    m_pAdd->setGeometry(nWidth - kMargin - nButtonWidth, kMargin, nButtonWidth, nButtonHeight);
    m_pCancel->setGeometry(nWidth - kMargin - nButtonWidth, kMargin * 2 + nButtonHeight, nButtonWidth,
                           nButtonHeight);
    InitAnchors();
    AddAnchor(m_pList, 0, 3);
    AddAnchor(m_pStatus, 2, 1);
    AddAnchor(m_pAdd, 3, 0);
    AddAnchor(m_pCancel, 3, 0);

    connect(m_pList, &QListWidget::itemSelectionChanged, this, &CDlgSQLBrowseList::OnSelectionChanged);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &CDlgSQLBrowseList::OnAddTag);
    connect(m_pAdd, &QPushButton::clicked, this, &CDlgSQLBrowseList::OnAddTag);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    m_bFetching = true;
    m_pStatus->setText(QCoreApplication::translate("CDlgSQLBrowseList", "Reading the history tags..."));
    m_pList->setCursor(Qt::BusyCursor);
    // Taken before the call starts and copied into the worker's lambda, so that the worker itself
    // reads neither the settings nor the document.
    const CHistoryCallTarget target = HistoryCallTarget();
    m_Calls.Start<CFetched>(
        target.options,
        [target](const ombrelux::webservice::CallOptions& options) {
            CFetched result;
            result.strEndpoint = target.strEndpoint;
            result.nResult = ombrelux::webservice::GetBrowseList(target.strEndpoint, result.tags, options);
            // Must directly follow the call on the same thread, since the reason is looked up as
            // that of the thread's last call.
            LogHistoryCallFailure(result.nResult, target.strEndpoint, options);
            return result;
        },
        [this](CFetched& result) { OnFetched(result); });
}

// Moves the worker's result into the widgets. On failure no tag is added, and the status names the
// endpoint that was really tried, which the result carries along.
void CDlgSQLBrowseList::OnFetched(CFetched& result) {
    m_bFetching = false;
    m_pList->unsetCursor();
    if (result.nResult != 0) {
        m_pStatus->setText(HistoryCallFailedText(result.strEndpoint));
        return;
    }
    for (const auto& tag : result.tags) {
        auto pItem = std::make_shared<CHistoryTagItem>(
            CHistoryTagItem{QString::fromStdString(tag.itemName), QString::fromStdString(tag.dataType),
                            QString::fromStdString(tag.description)});
        // The name is read before the move below empties pItem. The list and m_Items grow
        // together, so row n of the list is entry n of m_Items; OnAddTag relies on this, so the
        // list must not be sorted.
        m_pList->addItem(pItem->ItemName);
        m_Items.push_back(std::move(pItem));
    }
    m_pStatus->setText(m_Items.size() == 1 ? LoadString(IDS_HISTORY_ONE_TAG)
                                           : LoadString(IDS_HISTORY_TAG_COUNT)
                                                 .replace(QLatin1String("%d"), QString::number(m_Items.size())));
}

void CDlgSQLBrowseList::OnSelectionChanged() {
    m_pAdd->setEnabled(!m_pList->selectedItems().isEmpty());
}

// Leaves the dialog open, so further tags can be added. The query window stores the same shared
// item, which therefore outlives this dialog.
void CDlgSQLBrowseList::OnAddTag() {
    const QList<QListWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty())
        return;
    const int nRow = m_pList->row(selected.front());
    if (m_pQuery && nRow >= 0 && nRow < static_cast<int>(m_Items.size()))
        m_pQuery->AddTag(m_Items[static_cast<std::size_t>(nRow)]);
}
