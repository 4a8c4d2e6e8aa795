/*
 * Shows the document's script items as rows of a tree widget and lets the user add, edit, delete
 * and sort them. Each row carries a pointer to its CScriptItem, while the visible texts are copies
 * that Refresh writes, so changes to items or row order are followed by a Refresh. Menu choices
 * run through the command handlers registered in the constructor; a double-click calls
 * OnModifyScript directly. Sorting moves the rows alone: the document's list keeps its order, and
 * Rebuild returns to it.
 */
#include "dlg_javascript_list.h"

#include "dlg_javascript.h"
#include "icons.h"
#include "ui_services.h"

#include "doc.h"
#include "menu_table.h"
#include "script.h"
#include "string_table.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

#include <algorithm>

using ombrelux::resources::FindMenuTable;
using ombrelux::resources::kMenuContext;
using ombrelux::resources::MenuTable;

// Column 0 with the flag clear is the state before any click, so a first click on the ID title
// already counts as a repeated one and sets the flag.
int CDlgJavaScriptList::s_nSortColumn = 0;
qint16 CDlgJavaScriptList::s_bDescending = 0;

namespace {

// Column 0 of a row holds the item pointer under this role; AddRow writes it and RowItem reads it.
constexpr int ITEM_ROLE = Qt::UserRole;
// The values follow the heading labels and the width table in the constructor, so the three must
// be reordered together.
enum Column { COL_ID, COL_NAME, COL_DESCRIPTION, COL_CYCLE };

// <0, 0 or >0 as a sorts before, with, or after b in a column, before the descending flag applies.
int CompareItems(const CScriptItem& a, const CScriptItem& b, int nColumn) {
    switch (nColumn) {
    case COL_NAME:
        return QString::localeAwareCompare(a.m_strJSName, b.m_strJSName);
    case COL_DESCRIPTION:
        return QString::localeAwareCompare(a.m_strDescription, b.m_strDescription);
    case COL_CYCLE: {
        // The longer cycle first.
        const auto x = static_cast<quint32>(a.m_nInterval), y = static_cast<quint32>(b.m_nInterval);
        // With cycles 1000 and 500 the result is -1, so 1000 stands first while the descending
        // flag is clear. The comparison is unsigned to agree with the unsigned number that Refresh
        // shows.
        return x > y ? -1 : x < y ? 1 : 0;
    }
    // For the ID column all items are equal, and the stable sort then leaves the rows in their
    // present order in both directions.
    default:
        return 0;
    }
}

} // namespace

CDlgJavaScriptList::CDlgJavaScriptList(CDoc& doc, QWidget* pParent) : QDialog(pParent), m_Doc(doc) {
    s_nSortColumn = 0;
    s_bDescending = 0;
    setObjectName(QStringLiteral("CDlgJavaScriptList"));
    setWindowTitle(QCoreApplication::translate("CDlgJavaScriptList", "JS Script List"));
    setSizeGripEnabled(true);

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QStringLiteral("1024"));
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pList->header()->setSectionsClickable(true);
    m_pList->header()->setStretchLastSection(false);
    m_pList->setHeaderLabels({QStringLiteral("ID"), LoadString(IDS_JS_SCRIPT), LoadString(IDS_DESCRIPTION),
                              LoadString(IDS_EXECUTE_CYCLE)});
    // A column is at least as wide as its heading, so that a translated heading is not cut.
    const int widths[] = {60, 150, 120, 100};
    for (int i = 0; i < 4; ++i)
        m_pList->setColumnWidth(i, std::max(widths[i], m_pList->header()->sectionSizeHint(i)));
    resize(520, 340);

    // Handlers and state callbacks are registered by command id; ShowContextMenu later reaches
    // both through OnCmdMsg.
    OnCommand(ID_NEW_JS_SCRIPT, [this] { OnNewScript(); });
    OnUpdate(ID_NEW_JS_SCRIPT, [](CCmdUI& ui) { ui.Enable(true); });
    OnCommand(ID_DELETE_JS_SCRIPT, [this] { OnDeleteScript(); });
    OnCommand(ID_MODIFY_JS_SCRIPT, [this] { OnModifyScript(); });
    // Evaluated each time a state is asked for, so delete and modify follow the selection at the
    // moment the menu opens.
    auto hasSelection = [this](CCmdUI& ui) { ui.Enable(!m_pList->selectedItems().isEmpty()); };
    OnUpdate(ID_DELETE_JS_SCRIPT, hasSelection);
    OnUpdate(ID_MODIFY_JS_SCRIPT, hasSelection);

    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* pRow) {
        if (RowItem(pRow))
            OnModifyScript();
    });
    // An item view reports the position relative to its viewport, not to the widget with its
    // header, so the viewport has to do the mapping.
    connect(m_pList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowContextMenu(m_pList->viewport()->mapToGlobal(pos)); });
    connect(m_pList->header(), &QHeaderView::sectionClicked, this, &CDlgJavaScriptList::OnColumnClick);

    Rebuild();
}

// The dialog has no layout; this is what makes the list fill it after each change of size.
void CDlgJavaScriptList::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    m_pList->setGeometry(rect());
}

CScriptItem* CDlgJavaScriptList::RowItem(const QTreeWidgetItem* pRow) const {
    // The pointer is stored as void*, which QVariant holds without a registered type; the cast
    // back must name the same type that AddRow started from.
    return pRow ? static_cast<CScriptItem*>(pRow->data(0, ITEM_ROLE).value<void*>()) : nullptr;
}

// The new row has an icon and a pointer but no texts; the caller has to call Refresh after it.
void CDlgJavaScriptList::AddRow(CScriptItem* pItem) {
    auto* pRow = new QTreeWidgetItem;
    pRow->setIcon(0, ResourceIcon("script"));
    pRow->setData(0, ITEM_ROLE, QVariant::fromValue(static_cast<void*>(pItem)));
    m_pList->addTopLevelItem(pRow);
    m_pList->scrollToItem(pRow);
}

void CDlgJavaScriptList::Refresh() {
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* pRow = m_pList->topLevelItem(i);
        const CScriptItem* pItem = RowItem(pRow);
        if (!pItem)
            continue;
        // The number is the row's position counted from 1, not a property of the script, so a
        // script gets another number after sorting or deleting.
        pRow->setText(COL_ID, QString::number(i + 1));
        pRow->setText(COL_NAME, pItem->m_strJSName);
        pRow->setText(COL_DESCRIPTION, pItem->m_strDescription);
        pRow->setText(COL_CYCLE, QString::number(static_cast<quint32>(pItem->m_nInterval)));
    }
}

void CDlgJavaScriptList::Rebuild() {
    // Painting is held back while the list is emptied and refilled, so that the intermediate
    // states do not show.
    m_pList->setUpdatesEnabled(false);
    m_pList->clear();
    for (CScriptItem* pItem : m_Doc.m_Scripts)
        AddRow(pItem);
    Refresh();
    m_pList->setUpdatesEnabled(true);
}

void CDlgJavaScriptList::OnNewScript() {
    CDlgJavaScript editor(this);
    if (UiServices().ExecDialog(editor) != QDialog::Accepted || !editor.m_pScriptItem)
        return;
    AddRow(editor.m_pScriptItem);
    // From here the document's list holds the new item, and OnDeleteScript is where this dialog
    // destroys it again.
    m_Doc.m_Scripts.Add(editor.m_pScriptItem);
    Refresh();
    m_Doc.SetModified(true);
}

void CDlgJavaScriptList::OnModifyScript() {
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    // With several rows selected, the first one of the selection is edited.
    CScriptItem* pItem = selected.isEmpty() ? nullptr : RowItem(selected.front());
    if (!pItem)
        return;
    CDlgJavaScript editor(pItem, this);
    if (UiServices().ExecDialog(editor) != QDialog::Accepted)
        return;
    // The editor changes the item in place, so the row's pointer stays valid and new texts are
    // enough. The row keeps its place even if the sorted column changed.
    Refresh();
    m_Doc.SetModified(true);
}

void CDlgJavaScriptList::OnDeleteScript() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QTreeWidgetItem* pRow : m_pList->selectedItems()) {
        CScriptItem* pItem = RowItem(pRow);
        // The item leaves the document's list before it is destroyed, and is destroyed only if the
        // list really held it. Its row keeps the stale pointer until Rebuild, so nothing may read
        // rows in between.
        if (pItem && m_Doc.m_Scripts.Remove(pItem))
            delete pItem;
    }
    // Rows come back in document order, whatever column they were sorted by before.
    Rebuild();
    m_Doc.SetModified(true);
    QApplication::restoreOverrideCursor();
}

void CDlgJavaScriptList::OnColumnClick(int nColumn) {
    // A repeated click reverses the direction; another column takes over the direction in force.
    // After two clicks on the name title, a click on the description title sorts descending too.
    if (nColumn == s_nSortColumn)
        s_bDescending = s_bDescending ? 0 : 1;
    else
        s_nSortColumn = nColumn;
    SortRows();
}

void CDlgJavaScriptList::SortRows() {
    QList<QTreeWidgetItem*> rows;
    // Taking a row out passes its ownership to the local list, and addTopLevelItems below gives it
    // back to the widget.
    while (m_pList->topLevelItemCount() > 0)
        rows << m_pList->takeTopLevelItem(0);
    const int nColumn = s_nSortColumn;
    const bool bDescending = s_bDescending != 0;
    std::stable_sort(rows.begin(), rows.end(),
                     [this, nColumn, bDescending](QTreeWidgetItem* a, QTreeWidgetItem* b) {
                         const CScriptItem *x = RowItem(a), *y = RowItem(b);
                         if (!x || !y)
                             return false;
                         const int n = CompareItems(*x, *y, nColumn);
                         // Descending tests the opposite sign rather than reversing the finished
                         // list, so rows with equal keys keep their relative order in both
                         // directions.
                         return bDescending ? n > 0 : n < 0;
                     });
    m_pList->addTopLevelItems(rows);
    Refresh();
}

void CDlgJavaScriptList::ShowContextMenu(const QPoint& globalPos) {
    const MenuTable* pTable = FindMenuTable(MenuTable::Menu, IDR_MENU_3627);
    if (!pTable)
        return;
    QMenu menu(this);
    // The first popup of the menu resource.
    int nDepth = -1;
    // The table is flat: 'P' opens a popup, 'E' closes it, 'S' is a separator and 'I' a command.
    // Entries before the first 'P' are skipped, and the walk stops at the 'E' of the same depth.
    // Commands of a deeper popup would land in this one menu.
    for (std::size_t n = 0; n < pTable->count; ++n) {
        const auto& e = pTable->entries[n];
        if (e.kind == 'P' && nDepth < 0) {
            nDepth = e.depth;
            continue;
        }
        if (nDepth < 0)
            continue;
        if (e.kind == 'E' && e.depth == nDepth)
            break;
        if (e.kind == 'S') {
            menu.addSeparator();
        } else if (e.kind == 'I') {
            CCmdUI ui(e.id);
            // With a CCmdUI the call asks for the command's state; with a null pointer, as in the
            // connection below, it carries the command out. A command without a handler is shown
            // disabled.
            const bool bHandled = OnCmdMsg(e.id, &ui);
            QAction* pAction = menu.addAction(QCoreApplication::translate(kMenuContext, e.text));
            pAction->setEnabled(bHandled && ui.m_bEnabled);
            const unsigned nID = e.id;
            connect(pAction, &QAction::triggered, this, [this, nID] { OnCmdMsg(nID, nullptr); });
        }
    }
    menu.exec(globalPos);
}
