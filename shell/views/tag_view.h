// The tag list: the tags of the device or group selected in the project tree, one row per tag and
// eleven columns, over the document's own tags (CTagModel). It carries the tag commands: new,
// properties, delete, cut, copy, paste, batch modify, update interval, export and import.
#pragma once

#include "cmd_target.h"
#include "tag_model.h"
#include "tag_view_live.h"

#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

class CGroup;
class CMonitorQueue;
class CNode;
class CTag;
class IStudioDocument;
class QMenu;

#include "ui_services.h"

// The file dialog of the tag list files: title, filter and folder of the export or the import.
IUiServices::FileDialog TagListFileDialog(bool bSave, const QString& strFileName);

class CTagView : public QTableView, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr int COLUMN_COUNT = CTagModel::COLUMN_COUNT;
    // A command id of 0 in a context menu list stands for a separator.
    static constexpr unsigned SEPARATOR = 0;

    explicit CTagView(QWidget* pParent = nullptr);
    // Saves the column widths, the sort and the update interval in the profile.
    ~CTagView() override;

    void SetDocument(IStudioDocument* pDocument);
    // Column titles in the current language; widths from the profile, else the relabel defaults.
    void RelabelColumns();
    CTagModel& Model() { return m_Model; }
    // The device or group whose tags are shown, or null.
    CGroup* ShownNode() const { return m_pShown; }
    // The selected tags in row order.
    std::vector<CTag*> GetSelectedTags() const;
    int SelectedCount() const;
    // Refresh period of the live columns, in milliseconds (kept in the profile).
    int UpdateInterval() const { return m_nUpdateInterval; }
    int MenuColumn() const { return m_nMenuColumn; }
    // The live half: the monitor thread of the shown tags, the refresh of the live columns, Show Frame
    // and the write commands, which go to the queue given here.
    CTagViewLive& Live() { return *m_pLive; }
    void SetMonitorQueue(CMonitorQueue* pQueue) { m_pLive->SetQueue(pQueue); }

    // The context menu for a right click at a point of the viewport: selects the row under it first the
    // way the click does, then lists the command ids (SEPARATOR between groups).
    std::vector<unsigned> ContextMenuCommands(const QPoint& point);
    // A right click on the header of a column.
    void OnHeaderRightClick(int nColumn);
    // The tool tip of a cell: its text (at most 79 characters) when it does not fit the cell, else empty.
    QString CellToolTip(const QModelIndex& index) const;

    // Batch edit of a column: bSelectedOnly edits the selected rows (Batch Modify), otherwise every
    // shown row (a right click on the header). Without a handler the command is unavailable.
    using BatchEditHandler = std::function<void(CTagView& view, int nColumn, bool bSelectedOnly)>;
    void SetBatchEditHandler(BatchEditHandler handler) { m_BatchEdit = std::move(handler); }

    // Commands that decline when the selection is not theirs (export and import of a channel belong to
    // the project tree).
    bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) override;
    bool HasCommandHandler(unsigned nID) const override;
    void OnNewTag();
    void OnProperties();
    void OnDelete();
    bool OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnBatchModify();
    void OnItemUpdateInterval();
    void OnExportExcel();
    void OnImportExcel();

signals:
    // The refresh period changed (the live columns follow it).
    void UpdateIntervalChanged(int nInterval);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    bool viewportEvent(QEvent* pEvent) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void RegisterHandlers();
    bool LeavesToTree(unsigned nID) const;
    // The document's update hints (the command-state registration keeps its name too).
    void OnUpdate(int nHint, void* pHint);
    using CCmdTarget::OnUpdate;
    void ShowTagsOf(CNode* pNode);
    void SortShownTags();
    void OnColumnClick(int nColumn);
    void ShowContextMenu(const QPoint& point);
    // The selected device or group of the document, or null.
    CGroup* SelectedOwner() const;
    int DefaultWidth(int nColumn, bool bRelabel) const;
    void SaveProfile() const;

    IStudioDocument* m_pDocument = nullptr;
    CTagModel m_Model;
    CGroup* m_pShown = nullptr;
    int m_nUpdateInterval = 1000;
    int m_nMenuColumn = -1;
    BatchEditHandler m_BatchEdit;
    std::unique_ptr<CTagViewLive> m_pLive;
};
