// The list of the project's scripts: new, modify and delete through its context menu, a double-click
// modifies, a click on a column title sorts.
#pragma once

#include "cmd_target.h"

#include <QDialog>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class CDoc;
class CScriptItem;

class CDlgJavaScriptList : public QDialog, public CCmdTarget {
    Q_OBJECT
public:
    // The sort state is shared by all lists and reset by each new one.
    static int s_nSortColumn;
    static qint16 s_bDescending;

    CDlgJavaScriptList(CDoc& doc, QWidget* pParent = nullptr);

    void OnNewScript();
    void OnModifyScript();
    void OnDeleteScript();
    // A click on a column title.
    void OnColumnClick(int nColumn);
    // The context menu's commands with their current states.
    void ShowContextMenu(const QPoint& globalPos);

    QTreeWidget* List() const { return m_pList; }
    // The item of a row, or null.
    CScriptItem* RowItem(const QTreeWidgetItem* pRow) const;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    // Refills the rows from the document's script list, in list order.
    void Rebuild();
    // Shows the rows' texts again; column 0 numbers them in their order.
    void Refresh();
    void AddRow(CScriptItem* pItem);
    void SortRows();

    CDoc& m_Doc;
    QTreeWidget* m_pList = nullptr;
};
