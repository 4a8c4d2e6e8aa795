/*
 * Keeps one tree item per node, linked both ways: the item holds the node under NODE_ROLE and the
 * node holds the item in m_pTreeItem. Changes of the project come in as hints through OnUpdate,
 * which adds, removes or selects items; a selection made in the tree goes out through
 * OnSelectionChanged to the document. Signals are blocked where a tree change must not travel back
 * there. Commands that add or delete nodes only call the document and leave the items to the
 * hints. m_pBoldItem must be cleared before its item is deleted.
 */
#include "group_view.h"

#include "icons.h"
#include "main_frame.h"
#include "studio_document.h"
#include "tag_view.h"
#include "ui_services.h"
#include "view_support.h"
#include "wait_dialog.h"

#include "browse_scan.h"
#include "clipboard.h"
#include "clipboard_io.h"
#include "doc.h"
#include "string_table.h"
#include "tag_list_file.h"
#include "text_helpers.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QKeyEvent>
#include <QMimeData>


namespace {

// Starts at the parent, so an item does not count as below itself; MoveToSortedPosition tests that
// case separately.
bool IsBelow(const QTreeWidgetItem* pItem, const QTreeWidgetItem* pAncestor) {
    for (const QTreeWidgetItem* p = pItem->parent(); p; p = p->parent())
        if (p == pAncestor)
            return true;
    return false;
}

// The pointer is stored as void* and has to be read back as the CNode* it was made from, which
// ItemNode does.
constexpr int NODE_ROLE = Qt::UserRole + 1;
const QString OPC_CLIENT_PLUGIN = QStringLiteral("OPC XML-DA Client");
const QString BACNET_PLUGIN = QStringLiteral("BACnet");

// The plug-in name of the driver of a selected device, or an empty text.
QString DevicePlugin(const CNode* pNode) {
    const CDriver* pDriver = pNode && pNode->GetKind() == NODE_DEVICE ? pNode->GetDriver() : nullptr;
    return pDriver ? pDriver->m_strPluginName : QString();
}

} // namespace

CGroupView::CGroupView(QWidget* pParent) : QTreeWidget(pParent) {
    setObjectName(QStringLiteral("GroupView"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // SortedPosition picks each place; the view's own sorting would move items away from the index
    // worked out there.
    setSortingEnabled(false);
    // A double click opens the properties in mouseDoubleClickEvent, so it must not fold the branch
    // as well.
    setExpandsOnDoubleClick(false);
    connect(this, &QTreeWidget::currentItemChanged, this, &CGroupView::OnSelectionChanged);
    RegisterHandlers();
}

void CGroupView::SetDocument(IStudioDocument* pDocument) {
    // Without this, hints of the former document would still reach the view and put its nodes into
    // the new tree.
    if (m_pDocument)
        disconnect(&m_pDocument->Doc(), nullptr, this, nullptr);
    m_pDocument = pDocument;
    // The bold item dies in clear, so the pointer is dropped first. The nodes of the new document
    // are not read here; they come with HINT_PROJECT_LOADED.
    m_pBoldItem = nullptr;
    clear();
    if (pDocument)
        connect(&pDocument->Doc(), &CDoc::UpdateAllViews, this,
                [this](int nHint, void* pHint) { OnUpdate(nHint, pHint); });
}

CNode* CGroupView::ItemNode(const QTreeWidgetItem* pItem) const {
    return pItem ? static_cast<CNode*>(pItem->data(0, NODE_ROLE).value<void*>()) : nullptr;
}

CNode* CGroupView::SelectedNode() const {
    return m_pDocument ? m_pDocument->Doc().m_pSelectedNode : ItemNode(currentItem());
}

// ---- items

// Siblings are kept in the order of their names as people read them: by the locale's collation,
// letter case aside; equal names keep the order in which they came.
int CGroupView::SortedPosition(const QTreeWidgetItem* pParent, const QString& strName,
                               const QTreeWidgetItem* pSkip) const {
    // Counts the siblings that sort before the name or equal to it and stops at the first greater
    // one, which relies on the siblings being in order already. With Alpha, beta and Gamma, the
    // name Beta ties with beta and gets 2. pSkip is not counted, so the result is the index that
    // holds once that item is taken out.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const int nCount = pParent ? pParent->childCount() : topLevelItemCount();
    int nAt = 0;
    for (int i = 0; i < nCount; ++i) {
        const QTreeWidgetItem* pSibling = pParent ? pParent->child(i) : topLevelItem(i);
        if (pSibling == pSkip)
            continue;
        if (collator.compare(pSibling->text(0), strName) > 0)
            break;
        ++nAt;
    }
    return nAt;
}

QTreeWidgetItem* CGroupView::InsertNode(QTreeWidgetItem* pParent, CNode* pNode) {
    auto* pItem = new QTreeWidgetItem;
    pItem->setText(0, pNode->m_strName);
    pItem->setIcon(0, TreeIcon(NodeImage(pNode)));
    pItem->setData(0, NODE_ROLE, QVariant::fromValue(static_cast<void*>(pNode)));
    const int nAt = SortedPosition(pParent, pNode->m_strName);
    if (pParent)
        pParent->insertChild(nAt, pItem);
    else
        insertTopLevelItem(nAt, pItem);
    // OnUpdate finds the item of a hinted node through this pointer; ForgetItems clears it before
    // the item is deleted.
    pNode->m_pTreeItem = pItem;
    return pItem;
}

QTreeWidgetItem* CGroupView::InsertSubtree(QTreeWidgetItem* pParent, CNode* pNode) {
    QTreeWidgetItem* pItem = InsertNode(pParent, pNode);
    if (pNode->GetKind() != NODE_GROUP)
        for (CNode* pChild : pNode->m_Children)
            InsertSubtree(pItem, pChild);
    // The item is in the tree by now, which setExpanded needs: on an item outside a tree it has no
    // effect.
    pItem->setExpanded(true);
    return pItem;
}

void CGroupView::SelectItem(QTreeWidgetItem* pItem) {
    if (!pItem)
        return;
    // A real change fires OnSelectionChanged, which tells the document. For the item already
    // current only the scrolling is left to do.
    if (currentItem() != pItem)
        setCurrentItem(pItem);
    scrollToItem(pItem);
}

// Clears the nodes' m_pTreeItem and m_pBoldItem for the whole subtree. It reads each node through
// its item, so both must still exist, and pItem must not be null.
void CGroupView::ForgetItems(QTreeWidgetItem* pItem) {
    if (CNode* pNode = ItemNode(pItem))
        pNode->m_pTreeItem = nullptr;
    if (pItem == m_pBoldItem)
        m_pBoldItem = nullptr;
    for (int i = 0; i < pItem->childCount(); ++i)
        ForgetItems(pItem->child(i));
}

// Only the top level, the drivers, gets new icons; deeper items keep the one they got in
// InsertNode.
void CGroupView::RefreshImages() {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (CNode* pNode = ItemNode(topLevelItem(i)))
            topLevelItem(i)->setIcon(0, TreeIcon(NodeImage(pNode)));
}

void CGroupView::OnUpdate(int nHint, void* pHint) {
    // Only the cases about a single node use this; HINT_PROJECT_LOADED is sent with null.
    auto* pNode = static_cast<CNode*>(pHint);
    // Gives null for no node and for a node without an item, so a removal or selection hint about
    // a node not in the tree does nothing.
    auto itemOf = [](const CNode* p) { return p ? static_cast<QTreeWidgetItem*>(p->m_pTreeItem) : nullptr; };
    switch (nHint) {
    case HINT_DRIVER_CREATED:
        if (pNode)
            SelectItem(InsertNode(nullptr, pNode));
        break;
    case HINT_DRIVER_ADDED:
    case HINT_CHANNEL_PASTED:
    case HINT_DEVICE_PASTED:
        // The node with everything below it; the node itself is selected.
        if (pNode) {
            // A driver belongs at the top level, where a null parent is right. For a pasted
            // channel or device, null means that its parent has no item, and inserting it then
            // would put it among the drivers.
            QTreeWidgetItem* pParent = nHint == HINT_DRIVER_ADDED ? nullptr : itemOf(pNode->m_pParent);
            if (nHint == HINT_DRIVER_ADDED || pParent)
                SelectItem(InsertSubtree(pParent, pNode));
        }
        break;
    case HINT_CHANNEL_ADDED:
    case HINT_DEVICE_ADDED:
    case HINT_GROUP_ADDED:
        // Unlike the pasted kinds, these nodes get just their own item; children they might have
        // are not inserted.
        if (pNode) {
            if (QTreeWidgetItem* pParent = itemOf(pNode->m_pParent)) {
                pParent->setExpanded(true);
                SelectItem(InsertNode(pParent, pNode));
            }
        }
        break;
    case HINT_DRIVER_REMOVED:
    case HINT_CHANNEL_REMOVED:
    case HINT_DEVICE_REMOVED:
    case HINT_GROUP_REMOVED:
        // The node and those below it are still alive: they forget their items before these go.
        if (QTreeWidgetItem* pItem = itemOf(pNode)) {
            // Deleting an item takes its children along. If the current item is among them, the
            // tree picks another and OnSelectionChanged runs during the delete, so m_pBoldItem
            // must have let go of the old item before SetBold is called there.
            ForgetItems(pItem);
            delete pItem;
        }
        break;
    case HINT_PROJECT_LOADED: {
        {
            // The document is not to hear of the selections that come and go during the rebuild.
            // The current item ends as none, so SelectItem after this block makes a real change
            // and the document learns of the first driver. With no drivers nothing is selected.
            const QSignalBlocker block(this);
            clear();
            m_pBoldItem = nullptr;
            for (CNode* pDriver : m_pDocument->Doc().m_Drivers)
                InsertSubtree(nullptr, pDriver);
            setCurrentItem(nullptr);
        }
        if (topLevelItemCount() > 0)
            SelectItem(topLevelItem(0));
        break;
    }
    case HINT_DRIVER_SELECTED:
    case HINT_CHANNEL_SELECTED:
    case HINT_DEVICE_SELECTED:
    case HINT_GROUP_SELECTED:
        if (QTreeWidgetItem* pItem = itemOf(pNode)) {
            if (currentItem() != pItem) {
                // The document has already chosen this node, so the signal that would send it back
                // through SelectNode is blocked. OnSelectionChanged then does not run, which is
                // why SetBold is called here directly.
                const QSignalBlocker block(this);
                setCurrentItem(pItem);
            }
            SetBold(pItem);
        }
        break;
    case HINT_MONITOR_CHANGED:
        RefreshImages();
        break;
    default:
        // Other hints change no item and only ask for a repaint.
        viewport()->update();
    }
}

void CGroupView::SetBold(QTreeWidgetItem* pItem) {
    // OnSelectionChanged and a selection hint can both call this for the same selection; the
    // second call ends here.
    if (pItem == m_pBoldItem)
        return;
    auto bold = [](QTreeWidgetItem* p, bool bOn) {
        QFont font = p->font(0);
        font.setBold(bOn);
        p->setFont(0, font);
    };
    if (m_pBoldItem)
        bold(m_pBoldItem, false);
    m_pBoldItem = pItem;
    if (pItem)
        bold(pItem, true);
}

void CGroupView::RefreshTexts() {
    // Renamed items are collected first and moved afterwards, because taking items out during the
    // walk would upset the iterator.
    std::vector<QTreeWidgetItem*> renamed;
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if (const CNode* pNode = ItemNode(*it); pNode && (*it)->text(0) != pNode->m_strName) {
            (*it)->setText(0, pNode->m_strName);
            renamed.push_back(*it);
        }
    for (QTreeWidgetItem* pItem : renamed)
        MoveToSortedPosition(pItem);
}

// A renamed item takes its place among its siblings again, with its subtree as it was shown and the
// selection where it was.
void CGroupView::MoveToSortedPosition(QTreeWidgetItem* pItem) {
    QTreeWidgetItem* pParent = pItem->parent();
    const int nFrom = pParent ? pParent->indexOfChild(pItem) : indexOfTopLevelItem(pItem);
    // Worked out as if the item were already gone, which is what inserting after the take needs.
    // With A, B, C and A renamed to D, nFrom is 0 and nTo is 2: the take leaves B, C and D goes in
    // at 2. Renaming B to B2 instead gives 1 for both, and nothing moves.
    const int nTo = SortedPosition(pParent, pItem->text(0), pItem);
    if (nFrom == nTo)
        return;
    std::vector<QTreeWidgetItem*> expanded;
    // The iterator starts at the item but would run on to whatever follows its subtree, so the
    // loop stops at the first item not below it. The open items are noted because an item taken
    // out of the tree loses that state.
    for (QTreeWidgetItemIterator it(pItem); *it && (*it == pItem || IsBelow(*it, pItem)); ++it)
        if ((*it)->isExpanded())
            expanded.push_back(*it);
    QTreeWidgetItem* pCurrent = currentItem();
    // Taking out the current item, or one above it, makes the tree choose another. Unblocked, that
    // would change the document's selected node, although the old one is restored at the end.
    const QSignalBlocker block(this);
    if (pParent)
        pParent->insertChild(nTo, pParent->takeChild(nFrom));
    else
        insertTopLevelItem(nTo, takeTopLevelItem(nFrom));
    for (QTreeWidgetItem* p : expanded)
        p->setExpanded(true);
    if (pCurrent)
        setCurrentItem(pCurrent);
}

void CGroupView::OnSelectionChanged() {
    QTreeWidgetItem* pCurrent = currentItem();
    CNode* pNode = ItemNode(pCurrent);
    // The selection moved to no item (the last one was deleted): the document is not told.
    if (!pNode || !m_pDocument)
        return;
    SetBold(pCurrent);
    m_pDocument->Doc().SelectNode(pNode);
}

// ---- context menu, keyboard, mouse

std::vector<unsigned> CGroupView::ContextMenuCommands(const QPoint& point) {
    QTreeWidgetItem* pItem = itemAt(point);
    // Selected before the menu is built, because the handlers and their enable rules work on
    // SelectedNode, not on the point clicked.
    if (pItem)
        SelectItem(pItem);
    const CNode* pNode = ItemNode(pItem);
    static const std::vector<unsigned> edit = {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,
                                               ID_DELETE,   SEPARATOR,    ID_PROPERTIES};
    std::vector<unsigned> commands;
    // Empty space offers only commands that need no node. Paste joins them when the clipboard
    // holds a driver, the one kind that goes to the top level.
    if (!pNode) {
        commands = {ID_NEW_DRIVER, SEPARATOR, ID_START_MONITOR, ID_STOP_MONITOR};
        if (m_pDocument) {
            QClipboard* pClipboard = QGuiApplication::clipboard();
            const QMimeData* pData = pClipboard ? pClipboard->mimeData() : nullptr;
            if (pData && pData->hasFormat(QString::fromLatin1(g_cfDriver)))
                commands.insert(commands.end(), {SEPARATOR, ID_EDIT_PASTE});
        }
        return commands;
    }
    switch (pNode->GetKind()) {
    case NODE_DRIVER:
        commands = {ID_NEW_CHANNEL, SEPARATOR};
        break;
    case NODE_CHANNEL:
        commands = {ID_NEW_DEVICE, SEPARATOR, ID_EXPORT_EXCEL, SEPARATOR};
        break;
    case NODE_DEVICE: {
        // For a BACnet device the list becomes new group, new tag, scan, export with import, and
        // the edit block, each set apart by a separator. The branches of this switch all end in
        // SEPARATOR because the edit block starts without one.
        commands = {ID_NEW_GROUP, SEPARATOR, ID_NEW_TAG};
        const QString strPlugin = DevicePlugin(pNode);
        if (strPlugin.contains(BACNET_PLUGIN) || strPlugin.contains(OPC_CLIENT_PLUGIN))
            commands.insert(commands.end(), {SEPARATOR, ID_SCAN_TAGS});
        commands.insert(commands.end(), {SEPARATOR, ID_EXPORT_EXCEL, ID_IMPORT_EXCEL, SEPARATOR});
        break;
    }
    default:
        commands = {ID_NEW_TAG, SEPARATOR, ID_EXPORT_EXCEL, ID_IMPORT_EXCEL, SEPARATOR};
        break;
    }
    commands.insert(commands.end(), edit.begin(), edit.end());
    return commands;
}

void CGroupView::ShowContextMenu(const QPoint& point) {
    static_assert(SEPARATOR == 0, "ShowCommandMenu draws a line for the id 0");
    ShowCommandMenu(this, ContextMenuCommands(point), point);
}

void CGroupView::mousePressEvent(QMouseEvent* pEvent) {
    // The press is not passed to the base class, since ContextMenuCommands selects the item
    // itself.
    if (pEvent->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
        ShowContextMenu(pEvent->position().toPoint());
        return;
    }
    QTreeWidget::mousePressEvent(pEvent);
}

void CGroupView::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    QTreeWidget::mouseDoubleClickEvent(pEvent);
    // While monitoring, or over empty space, a double click does no more than the base class makes
    // of it.
    if (pEvent->button() == Qt::LeftButton && !g_bMonitoring && itemAt(pEvent->position().toPoint()))
        if (CMainFrame* pFrame = FrameOf(this))
            pFrame->ExecuteCommand(ID_PROPERTIES);
}

void CGroupView::keyPressEvent(QKeyEvent* pEvent) {
    // Enter on the number pad arrives with KeypadModifier, so that modifier counts as none.
    const bool bPlain = pEvent->modifiers() == Qt::NoModifier || pEvent->modifiers() == Qt::KeypadModifier;
    // Tab gets this far because focusNextPrevChild returns false. It is used up here even when no
    // frame is found.
    if (pEvent->key() == Qt::Key_Tab && bPlain) {
        if (CMainFrame* pFrame = FrameOf(this))
            pFrame->OnNextPane(this);
        return;
    }
    if (pEvent->key() == Qt::Key_Space && bPlain) {
        // visualItemRect is in viewport coordinates, the same that itemAt expects in
        // ContextMenuCommands.
        if (QTreeWidgetItem* pItem = currentItem())
            ShowContextMenu(visualItemRect(pItem).center());
        return;
    }
    if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) && bPlain) {
        // Enter opens the dialog also while monitoring: monitoring pauses for it.
        if (SelectedNode() && NodeDialogs())
            OnProperties();
        return;
    }
    QTreeWidget::keyPressEvent(pEvent);
}

// ---- commands

bool CGroupView::NodeDialogs() const {
    // Checked in this order because each step needs the one before: a document, its user interface
    // object, and that object having node dialogs.
    return m_pDocument && m_pDocument->Doc().Ui() && m_pDocument->Doc().Ui()->HasNodeDialogs();
}

void CGroupView::RegisterHandlers() {
    // Makes the state handler for commands that need a selected node of one kind. The kind is
    // copied into the inner lambda, which is kept after this method has returned.
    auto kindIs = [this](int nKind) {
        return [this, nKind](CCmdUI& ui) {
            const CNode* pNode = SelectedNode();
            ui.Enable(NodeDialogs() && pNode && pNode->GetKind() == nKind);
        };
    };
    OnCommand(ID_NEW_DRIVER, [this] { OnNewDriver(); });
    OnUpdate(ID_NEW_DRIVER, [this](CCmdUI& ui) { ui.Enable(NodeDialogs()); });
    OnCommand(ID_NEW_CHANNEL, [this] { OnNewChannel(); });
    OnUpdate(ID_NEW_CHANNEL, kindIs(NODE_DRIVER));
    OnCommand(ID_NEW_DEVICE, [this] { OnNewDevice(); });
    OnUpdate(ID_NEW_DEVICE, kindIs(NODE_CHANNEL));
    OnCommand(ID_NEW_GROUP, [this] { OnNewGroup(); });
    OnUpdate(ID_NEW_GROUP, kindIs(NODE_DEVICE));
    OnCommand(ID_PROPERTIES, [this] { OnProperties(); });
    OnUpdate(ID_PROPERTIES, [this](CCmdUI& ui) { ui.Enable(NodeDialogs() && SelectedNode()); });
    OnCommand(ID_DELETE, [this] { OnDelete(); });
    OnUpdate(ID_DELETE, [this](CCmdUI& ui) { ui.Enable(SelectedNode() != nullptr); });
    OnCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
    OnUpdate(ID_EDIT_COPY, [this](CCmdUI& ui) {
        const CNode* pNode = SelectedNode();
        ui.Enable(pNode && ClipboardFormatOf(*pNode) != nullptr);
    });
    OnCommand(ID_EDIT_CUT, [this] { OnEditCut(); });
    OnUpdate(ID_EDIT_CUT, [this](CCmdUI& ui) {
        const CNode* pNode = SelectedNode();
        ui.Enable(pNode && ClipboardFormatOf(*pNode) != nullptr);
    });
    // Paste's state is the main frame's rule for this pane.
    OnCommand(ID_EDIT_PASTE, [this] { OnEditPaste(); });
    OnCommand(ID_EXPORT_EXCEL, [this] { OnExportExcel(); });
    // A channel is exported by this class itself, while for a device or group the tag list does
    // the work and so must be set.
    OnUpdate(ID_EXPORT_EXCEL, [this](CCmdUI& ui) {
        const CNode* pNode = SelectedNode();
        ui.Enable(pNode && (pNode->GetKind() == NODE_CHANNEL || (IsTagOwner(pNode) && m_pTagView)));
    });
    OnCommand(ID_IMPORT_EXCEL, [this] { OnImportExcel(); });
    OnUpdate(ID_IMPORT_EXCEL, [this](CCmdUI& ui) { ui.Enable(IsTagOwner(SelectedNode()) && m_pTagView); });
    OnCommand(ID_SCAN_TAGS, [this] { OnScanTags(); });
    OnUpdate(ID_SCAN_TAGS, [this](CCmdUI& ui) {
        const QString strPlugin = DevicePlugin(SelectedNode());
        ui.Enable(!g_bMonitoring && (strPlugin.contains(OPC_CLIENT_PLUGIN) ||
                                     (strPlugin.contains(BACNET_PLUGIN) && m_Discovery)));
    });
}

void CGroupView::OnNewDriver() {
    if (m_pDocument)
        m_pDocument->Doc().NewDriver();
}

void CGroupView::OnNewChannel() {
    CNode* pNode = SelectedNode();
    // The kind is tested here as well as in the state handler, because the cast is valid only for
    // a driver and the method can be called directly. OnNewDevice and OnNewGroup follow the same
    // pattern.
    if (m_pDocument && pNode && pNode->GetKind() == NODE_DRIVER)
        m_pDocument->Doc().NewChannel(static_cast<CDriver*>(pNode));
}

void CGroupView::OnNewDevice() {
    CNode* pNode = SelectedNode();
    if (m_pDocument && pNode && pNode->GetKind() == NODE_CHANNEL)
        m_pDocument->Doc().NewDevice(static_cast<CChannel*>(pNode));
}

void CGroupView::OnNewGroup() {
    CNode* pNode = SelectedNode();
    if (m_pDocument && pNode && pNode->GetKind() == NODE_DEVICE)
        m_pDocument->Doc().NewGroup(static_cast<CDevice*>(pNode));
}

void CGroupView::OnProperties() {
    CNode* pNode = SelectedNode();
    IDocUi* pUi = m_pDocument ? m_pDocument->Doc().Ui() : nullptr;
    if (!pNode || !pUi)
        return;
    CWaitCursor wait;
    // Lives until the method returns, so the item texts and the modified flag are updated before
    // the pause ends. The wait cursor was made earlier and therefore goes last.
    CMonitorPause pause;
    CDoc& doc = m_pDocument->Doc();
    bool bOk = false;
    switch (pNode->GetKind()) {
    case NODE_DRIVER:
        bOk = pUi->RunDriverDialog(doc, *static_cast<CDriver*>(pNode));
        break;
    case NODE_CHANNEL:
        bOk = pUi->RunChannelDialog(doc, *static_cast<CChannel*>(pNode));
        break;
    case NODE_DEVICE:
        bOk = pUi->RunDeviceDialog(doc, *static_cast<CDevice*>(pNode));
        break;
    default:
        bOk = pUi->RunGroupDialog(doc, *static_cast<CGroup*>(pNode));
        break;
    }
    if (bOk) {
        // The dialog may have renamed the node, so the item texts are compared with the nodes
        // again; after a cancelled dialog nothing is touched.
        RefreshTexts();
        doc.SetModified(true);
    }
}

void CGroupView::OnDelete() {
    CNode* pNode = SelectedNode();
    if (!pNode || !m_pDocument)
        return;
    CWaitCursor wait;
    CDoc& doc = m_pDocument->Doc();
    // No item is removed here; the removal cases of OnUpdate do that while the node is still
    // alive. Treat pNode as gone after the call.
    switch (pNode->GetKind()) {
    case NODE_DRIVER:
        doc.DeleteDriver(static_cast<CDriver*>(pNode));
        break;
    case NODE_CHANNEL:
        doc.DeleteChannel(static_cast<CChannel*>(pNode));
        break;
    case NODE_DEVICE:
        doc.DeleteDevice(static_cast<CDevice*>(pNode));
        break;
    default:
        doc.DeleteGroup(static_cast<CGroup*>(pNode));
        break;
    }
}

bool CGroupView::OnEditCopy() {
    const CNode* pNode = SelectedNode();
    CWaitCursor wait;
    // False for no node as well as for a failed copy; OnEditCut relies on this to keep a node that
    // was not copied.
    return pNode && CopyNodeToClipboard(*pNode);
}

void CGroupView::OnEditCut() {
    // The node goes only when it is on the clipboard.
    if (OnEditCopy())
        OnDelete();
}

void CGroupView::OnEditPaste() {
    if (m_pDocument)
        PasteFromClipboard(m_pDocument->Doc());
}

void CGroupView::OnExportExcel() {
    CNode* pNode = SelectedNode();
    if (!pNode)
        return;
    if (pNode->GetKind() != NODE_CHANNEL) {
        if (m_pTagView && IsTagOwner(pNode))
            m_pTagView->OnExportExcel();
        return;
    }
    const QString strPath = UiServices().AskFileName(this, TagListFileDialog(true, pNode->m_strName));
    // No path, or an extension that gives no tag list format, ends the command without a message.
    // Only a failed export shows one.
    if (strPath.isEmpty() || TagListFormatOf(strPath) == TagListFormat::None)
        return;
    CWaitCursor wait;
    if (!ExportChannel(*static_cast<CChannel*>(pNode), strPath,
                       m_pDocument ? &m_pDocument->Doc().m_Drivers : nullptr))
        MessageBoxId(this, IDS_EXPORT_FAILED, {strPath}, IUiServices::MB_OK, IUiServices::ICON_ERROR);
}

void CGroupView::OnImportExcel() {
    if (m_pTagView && IsTagOwner(SelectedNode()))
        m_pTagView->OnImportExcel();
}

bool CGroupView::ExportChannel(const CChannel& channel, const QString& strPath, const CNodeList* pDrivers) {
    // A device with groups G1 and G2 gives the tags of G1, then those of G2, then its own. The
    // casts rest on the levels of the tree: a channel's children are devices and a device's
    // children are groups. A channel without tags still reaches ExportTagList, with an empty list.
    std::vector<CTag*> tags;
    for (const CNode* pDeviceNode : channel.m_Children) {
        const auto* pDevice = static_cast<const CDevice*>(pDeviceNode);
        for (const CNode* pGroup : pDevice->m_Children)
            tags.insert(tags.end(), static_cast<const CGroup*>(pGroup)->m_Tags.begin(),
                        static_cast<const CGroup*>(pGroup)->m_Tags.end());
        tags.insert(tags.end(), pDevice->m_Tags.begin(), pDevice->m_Tags.end());
    }
    return ExportTagList(strPath, tags, pDrivers);
}

void CGroupView::OnScanTags() {
    CNode* pNode = SelectedNode();
    // Repeats the conditions of the state handler for callers that do not ask it first.
    if (!pNode || pNode->GetKind() != NODE_DEVICE || g_bMonitoring)
        return;
    auto* pDevice = static_cast<CDevice*>(pNode);
    const QString strPlugin = DevicePlugin(pDevice);
    if (strPlugin.contains(OPC_CLIENT_PLUGIN)) {
        BrowseDevice(*pDevice);
        // The device is announced as selected once more so that views can take up its changed
        // tags. BrowseDevice returns no result, so the project counts as modified whatever the
        // scan found.
        emit m_pDocument->Doc().UpdateAllViews(HINT_DEVICE_SELECTED, pDevice);
        m_pDocument->Doc().SetModified(true);
    } else if (strPlugin.contains(BACNET_PLUGIN) && m_Discovery) {
        m_Discovery(*pDevice);
    }
}

void CGroupView::BrowseDevice(CDevice& device) {
    // Without a network channel there is no address to browse, and the device stays as it is. The
    // endpoint is worked out before the worker starts and handed over as a copy; the device goes
    // by reference and must outlive the scan.
    const auto* pChannel = dynamic_cast<const CNetWorkChannel*>(device.GetChannel());
    if (!pChannel)
        return;
    // For this driver the channel's address field names the server, with the channel's port when it names
    // none: the same endpoint the runtime polls.
    const QString strEndpoint = QString::fromStdString(
        ombrelux::webservice::ChannelEndpoint(pChannel->m_strIP.toStdString(), pChannel->m_nPort));
    // No Cancel: the browse ends by the calls' time-outs.
    RunBehindWaitDialog(window(), {QStringLiteral("ScanProgress"), QString(),
                                   FormatMessage(LoadString(IDS_SCANNING_TAGS), {device.m_strName}), false},
                        [&device, strEndpoint](const std::atomic<bool>&) { ScanTags(device, strEndpoint, QString()); });
}
