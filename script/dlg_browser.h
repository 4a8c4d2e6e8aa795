// The tag picker of the script editor: the project's driver tree and the tags of a device or group; a
// double-clicked tag becomes the result, its dotted path in single quotes.
#pragma once

#include "dlg_resize_base.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class CDoc;
class CNode;
class CTag;

class CDlgBrowser : public CDlgReSizeBase {
    Q_OBJECT
public:
    explicit CDlgBrowser(CDoc& doc, QWidget* pParent = nullptr);

    // A click on a tree item: a device or group lists its own tags; a driver or channel empties the list.
    void OnTreeItemClicked(QTreeWidgetItem* pItem);
    // A double-click on a tag row: the tag is the chosen one.
    void OnTagDoubleClicked(QTreeWidgetItem* pRow);
    // A double-click on the chosen tag: nothing is chosen.
    void OnChosenDoubleClicked(QTreeWidgetItem* pRow);

    QTreeWidget* ProjectTree() const { return m_pTree; }
    QTreeWidget* TagList() const { return m_pTags; }
    QTreeWidget* ChosenList() const { return m_pChosen; }
    // The tree item of a node, or null.
    QTreeWidgetItem* FindNodeItem(const CNode* pNode) const;

    // 'path' of the chosen tag; empty when none.
    QString m_strResult;

private:
    void FillTree();

    CDoc& m_Doc;
    QTreeWidget* m_pTree = nullptr;
    QTreeWidget* m_pTags = nullptr;
    QTreeWidget* m_pChosen = nullptr;
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
};
