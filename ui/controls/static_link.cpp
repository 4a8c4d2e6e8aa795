#include "static_link.h"

#include "ui_services.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

CStaticLink::CStaticLink(QWidget* pParent) : QLabel(pParent) {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    // Reachable with the keyboard: Space or Enter opens it.
    setFocusPolicy(Qt::TabFocus);
    setTextInteractionFlags(Qt::NoTextInteraction);
    ApplyColor();
}

bool CStaticLink::Open() {
    if (m_strAddress.isEmpty())
        m_strAddress = text();
    // The desktop's URL handler starts the browser detached and returns at once, so the open runs here
    // on the window's own thread and nothing reports back to a label that may be gone.
    const QUrl url = QUrl::fromUserInput(m_strAddress);
    if (!url.isValid() || !UiServices().OpenUrl(url)) {
        UiServices().Beep();
        return false;
    }
    m_bVisited = 1;
    ApplyColor();
    update();
    return true;
}

void CStaticLink::ApplyColor() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_bVisited ? m_VisitedColor : m_LinkColor);
    setPalette(palette);
}

void CStaticLink::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton && rect().contains(pEvent->position().toPoint())) {
        Open();
        pEvent->accept();
        return;
    }
    QLabel::mouseReleaseEvent(pEvent);
}

void CStaticLink::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->key() == Qt::Key_Space || pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        Open();
        pEvent->accept();
        return;
    }
    QLabel::keyPressEvent(pEvent);
}
