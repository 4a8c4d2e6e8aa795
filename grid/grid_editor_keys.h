// The keys every in-place editor of the grid reads alike: the ones that end an edit instead of moving
// through a dialog, and the moves that leave the cell.
#pragma once

class QEvent;
class QKeyEvent;

// A shortcut check for Esc, Return, Enter, Tab and Shift+Tab: accepts it, so that the key reaches the
// editor, and says true.
bool IsShortcutKey(QEvent* pEvent);
// The key event when the event is a press of Tab or Shift+Tab, which a widget would otherwise spend on
// moving the focus; else null.
QKeyEvent* TabKeyPress(QEvent* pEvent);
// The grid's code (GVK_PRIOR ... GVK_DOWN) of a page or arrow key; 0 for any other key.
unsigned MoveKeyOf(int key);
