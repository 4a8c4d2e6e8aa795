// The project tree: drivers, channels, devices and groups (tags are listed by the tag list). It follows
// the document's update hints, makes the selected item the document's selected node and carries the
// tree commands: new nodes, properties, delete, cut, copy, paste, export of a channel's tags and Scan Tags.
#pragma once

#include "cmd_target.h"

#include <QTreeWidget>

#include <functional>
#include <vector>

class CChannel;
class CDevice;
class CNode;
class CNodeList;
class CTagView;
class IStudioDocument;

class CGroupView : public QTreeWidget, public CCmdTarget {
    Q_OBJECT
public:
    // A command id of 0 in a context menu list stands for a separator.
    static constexpr unsigned SEPARATOR = 0;

    explicit CGroupView(QWidget* pParent = nullptr);
    void SetDocument(IStudioDocument* pDocument);
    // The tag list that Export and Import of a device or group are handed to.
    void SetTagView(CTagView* pTagView) { m_pTagView = pTagView; }
    CNode* ItemNode(const QTreeWidgetItem* pItem) const;
    // The document's selected node (the current item's node while no document is set).
    CNode* SelectedNode() const;

    // The context menu for a right click at a point of the viewport: selects the item under it first,
    // then lists the command ids (SEPARATOR between groups).
    std::vector<unsigned> ContextMenuCommands(const QPoint& point);

    // Scan Tags on a device of a BACnet driver: device discovery, which brings its own handler. Without
    // one the command is unavailable for such devices.
    using DiscoveryHandler = std::function<void(CDevice& device)>;
    void SetDiscoveryHandler(DiscoveryHandler handler) { m_Discovery = std::move(handler); }

    void OnNewDriver();
    void OnNewChannel();
    void OnNewDevice();
    void OnNewGroup();
    void OnProperties();
    void OnDelete();
    bool OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnExportExcel();
    void OnImportExcel();
    void OnScanTags();
    // Writes the tags of a channel, device by device (each device's group tags before its own), to an
    // .xls or .csv file by the path's extension (a sheet names each tag by its export name among the
    // drivers given); false when the file could not be written.
    static bool ExportChannel(const CChannel& channel, const QString& strPath, const CNodeList* pDrivers);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void RegisterHandlers();
    // The document's update hints (the command-state registration keeps its name too).
    void OnUpdate(int nHint, void* pHint);
    using CCmdTarget::OnUpdate;
    QTreeWidgetItem* InsertNode(QTreeWidgetItem* pParent, CNode* pNode);
    // Where a name goes among the children of pParent (the top level when null), pSkip left out.
    int SortedPosition(const QTreeWidgetItem* pParent, const QString& strName,
                       const QTreeWidgetItem* pSkip = nullptr) const;
    void MoveToSortedPosition(QTreeWidgetItem* pItem);
    // Inserts the node and everything below it down to the groups.
    QTreeWidgetItem* InsertSubtree(QTreeWidgetItem* pParent, CNode* pNode);
    void SelectItem(QTreeWidgetItem* pItem);
    void OnSelectionChanged();
    // The selected item is drawn bold.
    void SetBold(QTreeWidgetItem* pItem);
    // Item texts after a node was renamed; a renamed item moves to its sorted place.
    void RefreshTexts();
    void RefreshImages();
    void ForgetItems(QTreeWidgetItem* pItem);
    void ShowContextMenu(const QPoint& point);
    bool NodeDialogs() const;
    // The OPC XML-DA client's browse of the device's server, on a worker thread while a busy window
    // keeps the studio drawn.
    void BrowseDevice(CDevice& device);

    IStudioDocument* m_pDocument = nullptr;
    CTagView* m_pTagView = nullptr;
    QTreeWidgetItem* m_pBoldItem = nullptr;
    DiscoveryHandler m_Discovery;
};
