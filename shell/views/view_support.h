// What the project tree and the tag list share: the frame that routes their commands, the nodes that
// hold tags, the context menu made of command ids and the wait cursor.
#pragma once

#include "dialog_helpers.h"

#include <vector>

class CMainFrame;
class CNode;
class QAbstractScrollArea;
class QPoint;
class QWidget;

// The main frame that holds the widget, or null.
CMainFrame* FrameOf(const QWidget* pWidget);
// A device or a group: the nodes whose tags the tag list shows.
bool IsTagOwner(const CNode* pNode);
// Runs the context menu of the commands at a point of the view's viewport, each command's state brought
// up to date first; an id of 0 (the views' SEPARATOR) stands for a line. Nothing shows without commands
// or frame.
void ShowCommandMenu(QAbstractScrollArea* pView, const std::vector<unsigned>& commands, const QPoint& point);

// The wait cursor for the length of a scope.
using CWaitCursor = CDialogWaitCursor;
