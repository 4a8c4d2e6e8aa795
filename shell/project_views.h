// The project tree pane and the tag list pane. They show the open project and follow the document's
// update hints; their editing commands are added with the document's command set.
#pragma once

#include "cmd_target.h"

#include <QTreeWidget>

class CNode;
class IStudioDocument;

// The project tree: drivers, channels, devices and groups; each item carries its node.
class CGroupView : public QTreeWidget, public CCmdTarget {
    Q_OBJECT
public:
    explicit CGroupView(QWidget* pParent = nullptr);
    void SetDocument(IStudioDocument* pDocument);
    // The image index of a node (see TreeIcon).
    static int NodeImage(const CNode* pNode);
    CNode* ItemNode(const QTreeWidgetItem* pItem) const;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void OnUpdate(int nHint, void* pHint);
    QTreeWidgetItem* InsertNode(QTreeWidgetItem* pParent, CNode* pNode);
    void InsertSubtree(QTreeWidgetItem* pParent, CNode* pNode);
    void OnSelectionChanged();
    void RefreshImages();
    void ForgetItems(QTreeWidgetItem* pItem);

    IStudioDocument* m_pDocument = nullptr;
};

// The tag list: the tags of the selected device or group.
class CTagView : public QTreeWidget, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr int COLUMN_COUNT = 11;
    explicit CTagView(QWidget* pParent = nullptr);
    ~CTagView() override { SaveWidths(); }
    void SetDocument(IStudioDocument* pDocument);
    void RelabelColumns();
    CNode* ShownNode() const { return m_pShown; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void OnUpdate(int nHint, void* pHint);
    void ShowTagsOf(CNode* pNode);
    void SaveWidths() const;

    IStudioDocument* m_pDocument = nullptr;
    CNode* m_pShown = nullptr;
};
