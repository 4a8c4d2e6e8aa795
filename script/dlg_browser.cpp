/*
 * Lets the user pick one tag through three linked lists: a click in the project tree loads the tag
 * list, and a double-click there puts the tag's path into the chosen list and, quoted, into
 * m_strResult. The items carry plain pointers to the document's nodes and tags, so those objects
 * must stay alive while the dialog is open. The constructor places the widgets and fills the tree
 * before it connects the item signals. OK does not require a chosen tag, so the result may be
 * empty.
 */
#include "dlg_browser.h"

#include "icons.h"

#include "doc.h"
#include "string_table.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Both roles may share one value because a tree item stores only a node and a tag row only a tag.
constexpr int NODE_ROLE = Qt::UserRole;
constexpr int TAG_ROLE = Qt::UserRole;
constexpr int MARGIN = 8;

QString Tr(const char* pszText) {
    return QCoreApplication::translate("CDlgBrowser", pszText);
}

// The pointer travels through QVariant as void*, so T is not checked: it must be the type that was
// cast to void* when the item was filled. A null item, or one with no data under the role, gives
// null.
template <typename T> T* ItemPointer(const QTreeWidgetItem* pItem, int nRole) {
    return pItem ? static_cast<T*>(pItem->data(0, nRole).value<void*>()) : nullptr;
}

QTreeWidget* MakeList(QWidget* pParent, const char* pszName) {
    auto* pList = new QTreeWidget(pParent);
    pList->setObjectName(QString::fromLatin1(pszName));
    pList->setRootIsDecorated(false);
    pList->setUniformRowHeights(true);
    pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    pList->setAllColumnsShowFocus(true);
    // Without this the last column would stretch to the view's edge and the width set for it would
    // not hold.
    pList->header()->setStretchLastSection(false);
    return pList;
}

// The children of a node in the order the tree shows them: sorted by name, letter case ignored.
std::vector<CNode*> SortedChildren(const CNodeList& children) {
    std::vector<CNode*> nodes(children.begin(), children.end());
    // Names that differ only in case, such as Pump and pump, fold to the same text and compare as
    // equal; the stable sort then leaves them in document order.
    std::stable_sort(nodes.begin(), nodes.end(), [](const CNode* a, const CNode* b) {
        return QString::localeAwareCompare(a->m_strName.toCaseFolded(), b->m_strName.toCaseFolded()) < 0;
    });
    return nodes;
}

} // namespace

CDlgBrowser::CDlgBrowser(CDoc& doc, QWidget* pParent) : CDlgReSizeBase(pParent), m_Doc(doc) {
    setObjectName(QStringLiteral("CDlgBrowser"));
    setWindowTitle(Tr("Select External Tag"));

    m_pTree = new QTreeWidget(this);
    m_pTree->setObjectName(QStringLiteral("1153"));
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    m_pTags = MakeList(this, "1038");
    m_pTags->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pChosen = MakeList(this, "1065");
    m_pChosen->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pOK = new QPushButton(Tr("OK"), this);
    m_pOK->setObjectName(QStringLiteral("1"));
    m_pOK->setDefault(true);
    m_pCancel = new QPushButton(Tr("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    connect(m_pOK, &QPushButton::clicked, this, &CDlgBrowser::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CDlgBrowser::reject);

    m_pTags->setHeaderLabels({QStringLiteral("ID"), LoadString(IDS_ITEM_ID), LoadString(IDS_DATA_TYPE),
                              LoadString(IDS_BACNET_OBJECT_TYPE), LoadString(IDS_BACNET_INSTANCE_NUMBER),
                              LoadString(IDS_DESCRIPTION)});
    // A column is at least as wide as its heading, so that a translated heading is not cut.
    const int widths[] = {60, 180, 80, 120, 120, 180};
    // The headings must be set by now, since the size hint is measured from them: a heading that
    // needs 150 pixels widens a column of 120 to 150.
    for (int i = 0; i < 6; ++i)
        m_pTags->setColumnWidth(i, std::max(widths[i], m_pTags->header()->sectionSizeHint(i)));
    m_pChosen->setHeaderLabels({LoadString(IDS_SELECTED_TAG_NAME)});
    m_pChosen->setColumnWidth(0, 600);

    // Tree on the left over the full height; the tag list above the chosen tag on the right; OK under the
    // tree, Cancel at the right.
    const int nWidth = 980, nHeight = 560;
    resize(nWidth, nHeight);
    const int nButtonWidth = qMax(90, m_pOK->sizeHint().width()), nButtonHeight = m_pOK->sizeHint().height();
    const int nTreeWidth = 260;
    // With a button height of 24, nBottom is 560 - 16 - 24 = 520. The tree then spans 8 to 520,
    // the tag list 8 to 402 and the chosen tag 410 to 520, so one margin separates the two lists
    // and their lower edge is level with the tree's.
    const int nBottom = nHeight - MARGIN * 2 - nButtonHeight;
    const int nRight = MARGIN * 2 + nTreeWidth;
    const int nChosenHeight = 110;
    m_pTree->setGeometry(MARGIN, MARGIN, nTreeWidth, nBottom - MARGIN);
    m_pTags->setGeometry(nRight, MARGIN, nWidth - nRight - MARGIN, nBottom - MARGIN * 2 - nChosenHeight);
    m_pChosen->setGeometry(nRight, nBottom - nChosenHeight, nWidth - nRight - MARGIN, nChosenHeight);
    m_pOK->setGeometry(MARGIN, nHeight - MARGIN - nButtonHeight, nButtonWidth, nButtonHeight);
    m_pCancel->setGeometry(nWidth - MARGIN - nButtonWidth, nHeight - MARGIN - nButtonHeight, nButtonWidth,
                           nButtonHeight);

    // Qt keeps override cursors on a stack, so this call must stay paired with the restore below;
    // a return in between would leave the wait cursor on for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FillTree();
    InitAnchors();
    AddAnchor(m_pOK, 2, 0);
    AddAnchor(m_pCancel, 1, 0);
    AddAnchor(m_pTree, 0, 2);
    AddAnchor(m_pTags, 0, 1);
    AddAnchor(m_pChosen, 0, 3);
    AddVerticalSplitter(m_pTree, m_pTags);
    AddVerticalSplitter(m_pTree, m_pChosen);
    AddHorizontalSplitter(m_pTags, m_pChosen);
    if (m_pTree->topLevelItemCount() > 0)
        m_pTree->setCurrentItem(m_pTree->topLevelItem(0));
    QApplication::restoreOverrideCursor();

    connect(m_pTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* p) { OnTreeItemClicked(p); });
    connect(m_pTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* p) { OnTreeItemClicked(p); });
    connect(m_pTags, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* p) { OnTagDoubleClicked(p); });
    connect(m_pChosen, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* p) { OnChosenDoubleClicked(p); });
}

void CDlgBrowser::FillTree() {
    m_pTree->setUpdatesEnabled(false);
    m_pTree->clear();
    // A null parent makes a top-level item. The item is returned so that the next level can be
    // added under it.
    auto add = [this](QTreeWidgetItem* pParent, CNode* pNode) {
        auto* pItem = new QTreeWidgetItem(QStringList{pNode->m_strName});
        pItem->setIcon(0, TreeIcon(NodeImage(pNode)));
        pItem->setData(0, NODE_ROLE, QVariant::fromValue(static_cast<void*>(pNode)));
        if (pParent)
            pParent->addChild(pItem);
        else
            m_pTree->addTopLevelItem(pItem);
        return pItem;
    };
    // Drivers in document order; channels, devices and groups sorted by name at each level. Groups are
    // children of their device only.
    for (CNode* pDriver : m_Doc.m_Drivers) {
        QTreeWidgetItem* pDriverItem = add(nullptr, pDriver);
        for (CNode* pChannel : SortedChildren(pDriver->m_Children)) {
            QTreeWidgetItem* pChannelItem = add(pDriverItem, pChannel);
            for (CNode* pDevice : SortedChildren(pChannel->m_Children)) {
                QTreeWidgetItem* pDeviceItem = add(pChannelItem, pDevice);
                for (CNode* pGroup : SortedChildren(pDevice->m_Children))
                    add(pDeviceItem, pGroup);
            }
        }
    }
    m_pTree->setUpdatesEnabled(true);
}

// Compares addresses, not names, so nodes of the same name in different branches are told apart. A
// null node matches nothing, as FillTree gives each item a real one.
QTreeWidgetItem* CDlgBrowser::FindNodeItem(const CNode* pNode) const {
    for (QTreeWidgetItemIterator it(m_pTree); *it; ++it)
        if (ItemPointer<CNode>(*it, NODE_ROLE) == pNode)
            return *it;
    return nullptr;
}

void CDlgBrowser::OnTreeItemClicked(QTreeWidgetItem* pItem) {
    CNode* pNode = ItemPointer<CNode>(pItem, NODE_ROLE);
    if (!pNode)
        return;
    m_pTags->setUpdatesEnabled(false);
    // Cleared before the kind is looked at, which is how a driver or channel ends up with an empty
    // list.
    m_pTags->clear();
    if (pNode->GetKind() == NODE_DEVICE || pNode->GetKind() == NODE_GROUP) {
        const QIcon icon = ResourceIcon("new_tag");
        QList<QTreeWidgetItem*> rows;
        int nRow = 0;
        // The cast relies on devices as well as groups being CGroup objects; another kind let
        // through the test above must be one too. Rows keep the order of m_Tags and are numbered
        // from 1 on each click.
        for (CTag* pTag : static_cast<CGroup*>(pNode)->m_Tags) {
            QString strDataType, strObjectType;
            pTag->GetDataTypeName(strDataType);
            pTag->GetObjectTypeName(strObjectType);
            auto* pRow = new QTreeWidgetItem(
                QStringList{QString::number(++nRow), pTag->m_strName, strDataType, strObjectType,
                            QString::number(pTag->m_nBacnetAddr), pTag->m_strDescription});
            pRow->setIcon(0, icon);
            pRow->setData(0, TAG_ROLE, QVariant::fromValue(static_cast<void*>(pTag)));
            rows << pRow;
        }
        m_pTags->addTopLevelItems(rows);
    }
    m_pTags->setUpdatesEnabled(true);
}

// The selected row wins over the one passed in, so a null row will do while a row is selected.
void CDlgBrowser::OnTagDoubleClicked(QTreeWidgetItem* pRow) {
    const QList<QTreeWidgetItem*> selected = m_pTags->selectedItems();
    if (!selected.isEmpty())
        pRow = selected.front();
    CTag* pTag = ItemPointer<CTag>(pRow, TAG_ROLE);
    // A tag without an owner has no path to build; the earlier choice then stays as it was.
    if (!pTag || !pTag->m_pOwner)
        return;
    m_pChosen->clear();
    // No separator is added here, so GetFullPath must end with its own.
    const QString path = pTag->m_pOwner->GetFullPath() + pTag->m_strName;
    auto* pChosen = new QTreeWidgetItem(QStringList{path});
    m_pChosen->addTopLevelItem(pChosen);
    m_pChosen->scrollToItem(pChosen);
    // The list shows the bare path, while the result is quoted for the script: A.B.C becomes
    // 'A.B.C'.
    m_strResult = u'\'' + path + u'\'';
}

void CDlgBrowser::OnChosenDoubleClicked(QTreeWidgetItem* pRow) {
    const QList<QTreeWidgetItem*> selected = m_pChosen->selectedItems();
    if (!selected.isEmpty())
        pRow = selected.front();
    if (!pRow)
        return;
    // Deleting an item also takes it out of its tree widget, so the list needs no clear.
    delete pRow;
    m_strResult.clear();
}
