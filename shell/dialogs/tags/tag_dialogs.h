// How the studio reaches the tag dialogs: the document's tag dialog, "Internal Tag...", the picker of
// the script editor and the tag list's batch edit.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class CDoc;
class CTag;
class CTagMonitorThread;
class CTagView;
class QWidget;

// "Tag Properties" for a tag: the new-tag form when the tag is not yet in its owner's list (it is filled
// on OK), else the edit form. Null for a tag without an owner.
std::unique_ptr<QDialog> CreateTagPropertiesDialog(CTag& tag, QWidget* pParent);

// "Internal Tag...": the internal-tag list as the main window's own; while it is up the monitor polls
// the status tags and variables too.
void RunInternalTagList(CDoc& doc, QWidget* pParent, CTagMonitorThread* pMonitor);

// The internal-tag list as the script editor's picker of the document's variables (pDoc null removes it).
void InstallVariablePicker(CDoc* pDoc);

// The tag list's batch edit of a column: the selected rows (Batch Modify) or every shown row (a right
// click on the header).
void RunTagListBatchEdit(CDoc& doc, CTagView& view, int nColumn, bool bSelectedOnly);
