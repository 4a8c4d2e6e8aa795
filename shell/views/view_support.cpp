/*
 * Reaches the main frame through a widget's top-level window and builds context menus from that
 * frame's commands.
 */
#include "view_support.h"

#include "main_frame.h"

#include "node.h"

#include <QAbstractScrollArea>
#include <QMenu>

CMainFrame* FrameOf(const QWidget* pWidget) {
    // The cast gives null when the top-level window is of another class; pWidget itself must not
    // be null.
    return qobject_cast<CMainFrame*>(pWidget->window());
}

bool IsTagOwner(const CNode* pNode) {
    return pNode && (pNode->GetKind() == NODE_DEVICE || pNode->GetKind() == NODE_GROUP);
}

void ShowCommandMenu(QAbstractScrollArea* pView, const std::vector<unsigned>& commands, const QPoint& point) {
    CMainFrame* pFrame = FrameOf(pView);
    if (commands.empty() || !pFrame)
        return;
    pFrame->UpdateCommandUI();
    QMenu menu(pView);
    for (unsigned nID : commands) {
        if (nID == 0)
            menu.addSeparator();
        else
            pFrame->AddCommandToMenu(menu, nID);
    }
    // exec returns only once the menu has closed, so a menu on the stack lives long enough.
    menu.exec(pView->viewport()->mapToGlobal(point));
}
