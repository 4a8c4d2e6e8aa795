#include "wait_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QWidget>

#include <thread>

namespace {

// The events by which a user acts on a window.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

CInputBlocker::CInputBlocker(QWidget* pAllowed) : m_pAllowed(pAllowed) {
    qApp->installEventFilter(this);
}

CInputBlocker::~CInputBlocker() {
    qApp->removeEventFilter(this);
}

bool CInputBlocker::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (!IsUserInput(pEvent->type()))
        return false;
    auto* pWidget = qobject_cast<QWidget*>(pWatched);
    if (pWidget) {
        if (m_pAllowed && (pWidget == m_pAllowed || m_pAllowed->isAncestorOf(pWidget)))
            return false;
        // A window asked to close stays open (a close event counts as accepted unless ignored).
        if (pEvent->type() == QEvent::Close) {
            if (!pWidget->isWindow())
                return false;
            pEvent->ignore();
        }
    } else if (pEvent->type() != QEvent::Shortcut) {
        // The platform windows pass their input on to their widgets, which are checked there; a shortcut
        // goes to its action or shortcut object, never to the wait dialog.
        return false;
    }
    ++m_nDropped;
    return true;
}

bool RunBehindWaitDialog(QWidget* pParent, const CWaitDialogText& text,
                         const std::function<void(const std::atomic<bool>& cancel)>& work) {
    QProgressDialog progress(pParent);
    progress.setObjectName(text.strObjectName);
    if (!text.strTitle.isEmpty())
        progress.setWindowTitle(text.strTitle);
    progress.setLabelText(text.strLabel);
    progress.setRange(0, 0);
    if (!text.bCancel)
        progress.setCancelButton(nullptr);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(300);
    // Before the loop turns: input that arrives before the dialog shows is dropped too.
    CInputBlocker blocker(&progress);
    std::atomic<bool> bCancel{false};
    QObject::connect(&progress, &QProgressDialog::canceled, [&bCancel] { bCancel = true; });
    progress.setValue(0); // starts the minimum duration's count (else the dialog's default 4 s)
    QEventLoop loop;
    std::thread worker([&] {
        work(bCancel);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return !bCancel;
}
