/*
 * Fills the two project panes and keeps them in step through the hints of CDoc::UpdateAllViews.
 * CGroupView builds its items on HINT_PROJECT_LOADED and links node and item both ways: the node
 * pointer sits in the item's data, the item pointer in m_pTreeItem. A selection in the tree sets
 * the document's m_pSelectedNode and goes out as a hint for the node's kind; CTagView answers it
 * by listing the tags of a device or group. Removal hints must arrive while the nodes still exist,
 * since both panes follow node pointers to handle them.
 */
#include "project_views.h"

#include "icons.h"
#include "main_frame.h"
#include "profile.h"
#include "studio_document.h"

#include "doc.h"
#include "string_table.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace {

// Qt leaves the roles from Qt::UserRole up to the application, so the node pointer cannot collide
// with an item's text, icon or font.
constexpr int NODE_ROLE = Qt::UserRole + 1;

// Tab reaches keyPressEvent only because the panes' focusNextPrevChild returns false; otherwise
// QWidget would use the key to move the focus. In a window that is not a CMainFrame the key does
// nothing.
void SendTabToFrame(QWidget* pView) {
    if (auto* pFrame = qobject_cast<CMainFrame*>(pView->window()))
        pFrame->OnNextPane(pView);
}

} // namespace

// ---- CGroupView

CGroupView::CGroupView(QWidget* pParent) : QTreeWidget(pParent) {
    setObjectName(QStringLiteral("GroupView"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // InsertNode works out each position itself; a sorting view would move items away from the
    // index it found.
    setSortingEnabled(false);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CGroupView::OnSelectionChanged);
}

void CGroupView::SetDocument(IStudioDocument* pDocument) {
    m_pDocument = pDocument;
    clear();
    if (pDocument)
        connect(&pDocument->Doc(), &CDoc::UpdateAllViews, this, &CGroupView::OnUpdate);
}

// Only a driver's image depends on g_bMonitoring, which is why RefreshImages can stop at the top
// level.
int CGroupView::NodeImage(const CNode* pNode) {
    switch (pNode->GetKind()) {
    case NODE_DRIVER:
        return g_bMonitoring ? 1 : 0;
    case NODE_CHANNEL:
        return pNode->GetPluginType() == PLUGIN_NETWORK ? 7 : 2;
    case NODE_DEVICE:
        return 3;
    default:
        return 5;
    }
}

CNode* CGroupView::ItemNode(const QTreeWidgetItem* pItem) const {
    return pItem ? static_cast<CNode*>(pItem->data(0, NODE_ROLE).value<void*>()) : nullptr;
}

// Siblings are kept in the order of their names.
QTreeWidgetItem* CGroupView::InsertNode(QTreeWidgetItem* pParent, CNode* pNode) {
    auto* pItem = new QTreeWidgetItem;
    pItem->setText(0, pNode->m_strName);
    pItem->setIcon(0, TreeIcon(NodeImage(pNode)));
    pItem->setData(0, NODE_ROLE, QVariant::fromValue(static_cast<void*>(pNode)));
    const int nCount = pParent ? pParent->childCount() : topLevelItemCount();
    // The scan passes equal names, so a duplicate lands after its namesakes. Names compare by
    // character code, not by number: with Dev1 and Dev2 present, Dev10 passes Dev1, stops at Dev2
    // and is inserted at index 1.
    int nAt = 0;
    while (nAt < nCount &&
           (pParent ? pParent->child(nAt) : topLevelItem(nAt))->text(0).compare(pNode->m_strName) <= 0)
        ++nAt;
    if (pParent)
        pParent->insertChild(nAt, pItem);
    else
        insertTopLevelItem(nAt, pItem);
    pNode->m_pTreeItem = pItem;
    return pItem;
}

void CGroupView::InsertSubtree(QTreeWidgetItem* pParent, CNode* pNode) {
    QTreeWidgetItem* pItem = InsertNode(pParent, pNode);
    // A group ends the descent: nodes in its m_Children get no item.
    if (pNode->GetKind() != NODE_GROUP)
        for (CNode* pChild : pNode->m_Children)
            InsertSubtree(pItem, pChild);
}

void CGroupView::OnUpdate(int nHint, void* pHint) {
    switch (nHint) {
    case HINT_DRIVER_REMOVED:
    case HINT_CHANNEL_REMOVED:
    case HINT_DEVICE_REMOVED:
    case HINT_GROUP_REMOVED:
        // The node and those below it are still alive: they forget their items before these go.
        if (auto* pNode = static_cast<CNode*>(pHint); pNode && pNode->m_pTreeItem) {
            auto* pItem = static_cast<QTreeWidgetItem*>(pNode->m_pTreeItem);
            // Deleting an item deletes its child items too, so each node below must drop its
            // m_pTreeItem first, or a later hint would follow a dangling pointer.
            ForgetItems(pItem);
            delete pItem;
        }
        break;
    case HINT_PROJECT_LOADED: {
        clear();
        // Holds back the tree's own itemSelectionChanged while the items are set up. The
        // document's signal is not blocked, so the direct call of OnSelectionChanged below
        // announces the finished tree once.
        const QSignalBlocker block(this);
        for (CNode* pDriver : m_pDocument->Doc().m_Drivers)
            InsertSubtree(nullptr, pDriver);
        expandAll();
        if (topLevelItemCount() > 0) {
            topLevelItem(0)->setSelected(true);
            setCurrentItem(topLevelItem(0));
        }
        OnSelectionChanged();
        break;
    }
    case HINT_CHANNEL_SELECTED:
    case HINT_DEVICE_SELECTED:
    case HINT_GROUP_SELECTED:
    case HINT_DRIVER_SELECTED:
        if (auto* pNode = static_cast<CNode*>(pHint); pNode && pNode->m_pTreeItem) {
            auto* pItem = static_cast<QTreeWidgetItem*>(pNode->m_pTreeItem);
            // A hint sent by OnSelectionChanged comes back here with its item already current; the
            // test ends that round trip.
            if (currentItem() != pItem)
                setCurrentItem(pItem);
        }
        break;
    case HINT_MONITOR_CHANGED:
        RefreshImages();
        break;
    default:
        viewport()->update();
    }
}

void CGroupView::ForgetItems(QTreeWidgetItem* pItem) {
    if (CNode* pNode = ItemNode(pItem))
        pNode->m_pTreeItem = nullptr;
    for (int i = 0; i < pItem->childCount(); ++i)
        ForgetItems(pItem->child(i));
}

void CGroupView::RefreshImages() {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (CNode* pNode = ItemNode(topLevelItem(i)))
            topLevelItem(i)->setIcon(0, TreeIcon(NodeImage(pNode)));
}

// The walk over the whole tree sets bold on the current item and clears it elsewhere, so the
// previous item need not be remembered. Without a current item no hint goes out and
// m_pSelectedNode stays as it was.
void CGroupView::OnSelectionChanged() {
    QTreeWidgetItem* pCurrent = currentItem();
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        QFont font = (*it)->font(0);
        font.setBold(*it == pCurrent);
        (*it)->setFont(0, font);
    }
    CNode* pNode = ItemNode(pCurrent);
    if (!pNode || !m_pDocument)
        return;
    CDoc& doc = m_pDocument->Doc();
    // Set before the hint goes out, so that a receiver reading it finds the new node.
    doc.m_pSelectedNode = pNode;
    // Indexed by the node's kind: the entries must follow the numeric order of the kinds, starting
    // at 0.
    static constexpr int hints[] = {HINT_DRIVER_SELECTED, HINT_CHANNEL_SELECTED, HINT_DEVICE_SELECTED,
                                    HINT_GROUP_SELECTED};
    emit doc.UpdateAllViews(hints[pNode->GetKind()], pNode);
}

void CGroupView::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->key() == Qt::Key_Tab && pEvent->modifiers() == Qt::NoModifier)
        SendTabToFrame(this);
    else
        QTreeWidget::keyPressEvent(pEvent);
}

// ---- CTagView

namespace {

// The two widths are defaults for a column with no stored width: nCreateWidth applies in the
// constructor, nRelabelWidth in RelabelColumns.
struct TagColumn {
    unsigned nTitle;
    int nCreateWidth;
    int nRelabelWidth;
};

// The position in this table is the column number, the profile key of its width and the place of
// its text in ShowTagsOf; a change of order must be made in both places, and stored widths then
// apply to other columns.
constexpr TagColumn TAG_COLUMNS[CTagView::COLUMN_COUNT] = {
    {IDS_ITEM_ID, 120, 120},
    {IDS_REGISTER_TYPE, 120, 80},
    {IDS_REGISTER_ADDRESS, 80, 80},
    {IDS_DATA_TYPE, 80, 120},
    {IDS_VALUE, 80, 80},
    {IDS_QUALITY, 80, 100},
    {IDS_TIMESTAMP, 100, 80},
    {IDS_BACNET_OBJECT_TYPE, 120, 80},
    {IDS_BACNET_INSTANCE_NUMBER, 120, 80},
    {IDS_UPDATE_COUNT, 80, 80},
    {IDS_DESCRIPTION, 120, 120},
};

const QString ITEM_SECTION = QStringLiteral("Item View");

} // namespace

CTagView::CTagView(QWidget* pParent) : QTreeWidget(pParent) {
    setObjectName(QStringLiteral("TagView"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setColumnCount(COLUMN_COUNT);
    QStringList titles;
    for (const TagColumn& c : TAG_COLUMNS)
        titles << LoadString(c.nTitle);
    setHeaderLabels(titles);
    for (int i = 0; i < COLUMN_COUNT; ++i)
        setColumnWidth(i, GetProfileInt(ITEM_SECTION, QString::number(i), TAG_COLUMNS[i].nCreateWidth));
}

void CTagView::SetDocument(IStudioDocument* pDocument) {
    m_pDocument = pDocument;
    clear();
    m_pShown = nullptr;
    if (pDocument)
        connect(&pDocument->Doc(), &CDoc::UpdateAllViews, this, &CTagView::OnUpdate);
}

// Widths are read again as well: column 1 without a stored width is 120 wide at creation and 80
// after this call.
void CTagView::RelabelColumns() {
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        headerItem()->setText(i, LoadString(TAG_COLUMNS[i].nTitle));
        setColumnWidth(i, GetProfileInt(ITEM_SECTION, QString::number(i), TAG_COLUMNS[i].nRelabelWidth));
    }
}

void CTagView::SaveWidths() const {
    for (int i = 0; i < COLUMN_COUNT; ++i)
        WriteProfileInt(ITEM_SECTION, QString::number(i), columnWidth(i));
}

void CTagView::OnUpdate(int nHint, void* pHint) {
    switch (nHint) {
    case HINT_PROJECT_CLEARED:
        clear();
        m_pShown = nullptr;
        break;
    case HINT_DRIVER_SELECTED:
    case HINT_CHANNEL_SELECTED:
    case HINT_DEVICE_SELECTED:
    case HINT_GROUP_SELECTED:
        ShowTagsOf(static_cast<CNode*>(pHint));
        break;
    case HINT_DEVICE_REMOVED:
    case HINT_GROUP_REMOVED:
    case HINT_CHANNEL_REMOVED:
    case HINT_DRIVER_REMOVED:
        // The walk climbs from the shown node to its top node: with a group shown and its device
        // removed, the second step meets the device and empties the list. A removal elsewhere
        // leaves the rows alone.
        if (m_pShown) {
            // A removed node takes the rows of every node below it along.
            for (CNode* p = m_pShown; p; p = p->IsTop() ? nullptr : p->m_pParent)
                if (p == pHint) {
                    clear();
                    m_pShown = nullptr;
                    break;
                }
        }
        break;
    default:
        break;
    }
}

void CTagView::ShowTagsOf(CNode* pNode) {
    clear();
    m_pShown = pNode;
    // The kind must be tested before the cast to CGroup below. A driver or channel leaves the list
    // empty but is still remembered in m_pShown.
    if (!pNode || (pNode->GetKind() != NODE_DEVICE && pNode->GetKind() != NODE_GROUP))
        return;
    QList<QTreeWidgetItem*> rows;
    for (CTag* pTag : static_cast<CGroup*>(pNode)->m_Tags) {
        QString strDataType, strObjectType;
        pTag->GetDataTypeName(strDataType);
        pTag->GetObjectTypeName(strObjectType);
        // A row holds copies of the texts and no pointer to its tag, so it shows the tag as it was
        // at the last selection hint.
        rows << new QTreeWidgetItem(QStringList{
            pTag->m_strName, pTag->GetRegisterName(), pTag->GetAddressText(), strDataType,
            pTag->GetValueText(), pTag->GetQualityText(), pTag->GetTimestamp(), strObjectType,
            pTag->GetInstanceText(), QString::number(pTag->GetUpdateCount()), pTag->m_strDescription});
    }
    addTopLevelItems(rows);
}

void CTagView::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->key() == Qt::Key_Tab && pEvent->modifiers() == Qt::NoModifier)
        SendTabToFrame(this);
    else
        QTreeWidget::keyPressEvent(pEvent);
}
