/*
 * Sorts Qt events for the in-place editors by event type and key code alone, with no state kept
 * between calls. The two functions that take an event check its type before they cast it, so a
 * caller can pass whatever its event handler receives.
 */
#include "grid_editor_keys.h"

#include "grid_types.h"

#include <QKeyEvent>

bool IsShortcutKey(QEvent* pEvent) {
    if (pEvent->type() != QEvent::ShortcutOverride)
        return false;
    switch (static_cast<QKeyEvent*>(pEvent)->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        pEvent->accept();
        return true;
    default:
        return false;
    }
}

QKeyEvent* TabKeyPress(QEvent* pEvent) {
    if (pEvent->type() != QEvent::KeyPress)
        return nullptr;
    auto* pKey = static_cast<QKeyEvent*>(pEvent);
    // Qt reports Shift+Tab as its own key, Key_Backtab, so both codes are tested.
    return pKey->key() == Qt::Key_Tab || pKey->key() == Qt::Key_Backtab ? pKey : nullptr;
}

unsigned MoveKeyOf(int key) {
    switch (key) {
    case Qt::Key_PageUp:
        return GVK_PRIOR;
    case Qt::Key_PageDown:
        return GVK_NEXT;
    case Qt::Key_Left:
        return GVK_LEFT;
    case Qt::Key_Up:
        return GVK_UP;
    case Qt::Key_Right:
        return GVK_RIGHT;
    case Qt::Key_Down:
        return GVK_DOWN;
    default:
        return 0;
    }
}
