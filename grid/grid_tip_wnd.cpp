#include "grid_tip_wnd.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

CGridTipWnd::CGridTipWnd(QWidget* pParent)
    : QWidget(pParent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_pParent(pParent) {
    setObjectName(QStringLiteral("TitleTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true); // moves without a button pressed are what the tip watches
    // A tip outlives no focus: when the application loses it, the tip goes.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* pWindow) {
        if (!pWindow)
            Hide();
    });
}

void CGridTipWnd::Show(QRect rectTitle, const QString& text, int xoffset, const QRect* pHoverRect,
                       const QFont* pFont, std::optional<QColor> textClr, std::optional<QColor> backClr) {
    if (!m_pParent || rectTitle.isEmpty() || isVisible())
        return;
    m_HoverRect = (pHoverRect ? *pHoverRect : rectTitle).adjusted(0, 0, 1, 1);
    if (!QGuiApplication::focusWindow())
        return;
    const QFont font = pFont ? *pFont : m_pParent->font();
    const QString strShown = QLatin1Char(' ') + text + QLatin1Char(' ');
    const int nWidth = QFontMetrics(font).horizontalAdvance(strShown);
    QRect display = rectTitle;
    display.setLeft(rectTitle.left() + xoffset);
    display.setRight(display.left() + nWidth + xoffset);
    // Only a text that does not fit its cell gets a tip.
    if (display.right() <= rectTitle.right() - xoffset)
        return;
    m_strText = text;
    m_TextClr = textClr;
    m_BackClr = backClr;
    setFont(font);
    setGeometry(QRect(m_pParent->mapToGlobal(display.topLeft()), display.size()));
    show();
    raise();
    grabMouse();
}

void CGridTipWnd::Hide() {
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    hide();
}

void CGridTipWnd::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const QPalette colours = QToolTip::palette();
    dc.fillRect(rect(), m_BackClr.value_or(colours.color(QPalette::ToolTipBase)));
    const QColor text = m_TextClr.value_or(colours.color(QPalette::ToolTipText));
    dc.setPen(text);
    dc.drawRect(rect().adjusted(0, 0, -1, -1)); // the thin border of a popup
    dc.setFont(font());
    dc.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QLatin1Char(' ') + m_strText + QLatin1Char(' '));
}

void CGridTipWnd::mouseMoveEvent(QMouseEvent* pEvent) {
    if (m_pParent && m_HoverRect.contains(m_pParent->mapFromGlobal(pEvent->globalPosition().toPoint())))
        return;
    PassOn(pEvent, QEvent::MouseMove);
}

void CGridTipWnd::mousePressEvent(QMouseEvent* pEvent) {
    QEvent::Type type = QEvent::MouseButtonPress;
    if (pEvent->button() == Qt::LeftButton) {
        const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
        if (m_nLastPress >= 0 && nNow - m_nLastPress <= QApplication::doubleClickInterval())
            type = QEvent::MouseButtonDblClick;
        m_nLastPress = nNow;
    }
    PassOn(pEvent, type);
}

void CGridTipWnd::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    PassOn(pEvent, QEvent::MouseButtonDblClick);
}

void CGridTipWnd::mouseReleaseEvent(QMouseEvent* pEvent) {
    // The press went on to another window; so does its release.
    if (QWidget* pTarget = m_pPressTarget.data()) {
        const QPointF global = pEvent->globalPosition();
        QMouseEvent release(QEvent::MouseButtonRelease, pTarget->mapFromGlobal(global), global,
                            pEvent->button(), pEvent->buttons(), pEvent->modifiers());
        m_pPressTarget = nullptr;
        QCoreApplication::sendEvent(pTarget, &release);
    }
}

void CGridTipWnd::wheelEvent(QWheelEvent* pEvent) {
    // While the tip holds the pointer, the window system gives it the wheel too: it goes on to the
    // window beneath and up its parents until one takes it, as the wheel of a spontaneous event would
    // (Qt hands an event sent by the program to one widget only).
    const QPointF global = pEvent->globalPosition();
    Hide();
    QWidget* pTarget = QApplication::widgetAt(global.toPoint());
    if (!pTarget || pTarget == this)
        pTarget = m_pParent.data();
    for (; pTarget; pTarget = pTarget->isWindow() ? nullptr : pTarget->parentWidget()) {
        QWheelEvent passed(pTarget->mapFromGlobal(global), global, pEvent->pixelDelta(), pEvent->angleDelta(),
                           pEvent->buttons(), pEvent->modifiers(), pEvent->phase(), pEvent->inverted(),
                           pEvent->source());
        if (QCoreApplication::sendEvent(pTarget, &passed) && passed.isAccepted())
            return;
    }
}

void CGridTipWnd::keyPressEvent(QKeyEvent* pEvent) {
    Hide();
    if (m_pParent)
        QCoreApplication::sendEvent(m_pParent, pEvent);
}

void CGridTipWnd::PassOn(QMouseEvent* pEvent, QEvent::Type type) {
    const QPointF global = pEvent->globalPosition();
    Hide();
    QWidget* pTarget = QApplication::widgetAt(global.toPoint());
    if (!pTarget || pTarget == this)
        pTarget = m_pParent.data();
    if (!pTarget)
        return;
    if (type != QEvent::MouseMove)
        m_pPressTarget = pTarget;
    QMouseEvent passed(type, pTarget->mapFromGlobal(global), global, pEvent->button(), pEvent->buttons(),
                       pEvent->modifiers());
    QCoreApplication::sendEvent(pTarget, &passed);
}
