// Work that the window's thread waits for: it runs on a worker thread while the window's thread turns an
// event loop of its own (so that windows repaint), behind a wait dialog that shows itself only when the
// work takes longer than a moment. From the first moment to the last, no window but the wait dialog takes
// user input: a key, click, wheel, shortcut, drop or close meant for another window is dropped, so no
// command can act on what the work is using (the wait dialog alone blocks the other windows only once it
// shows). The dialog's Cancel, where it has one, asks the work to stop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class QWidget;

// While it lives, user input to every window but pAllowed (and its children) is dropped. Made and
// destroyed on the window's thread.
class CInputBlocker : public QObject {
public:
    explicit CInputBlocker(QWidget* pAllowed = nullptr);
    ~CInputBlocker() override;
    CInputBlocker(const CInputBlocker&) = delete;
    CInputBlocker& operator=(const CInputBlocker&) = delete;

    // How many input events were dropped so far.
    int Dropped() const { return m_nDropped; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QPointer<QWidget> m_pAllowed;
    int m_nDropped = 0;
};

struct CWaitDialogText {
    QString strObjectName; // the wait dialog's object name (tests find it by it)
    QString strTitle;      // its caption; none keeps the application's name
    QString strLabel;      // the line it shows
    bool bCancel = true;   // with a Cancel button
};

// Runs work(cancel) on a worker thread and returns when it has ended; meanwhile the window's thread runs
// its events with input blocked as above, and the wait dialog shows after 300 ms. cancel is set when the
// user presses Cancel (the work should then end soon). True unless the user cancelled.
bool RunBehindWaitDialog(QWidget* pParent, const CWaitDialogText& text,
                         const std::function<void(const std::atomic<bool>& cancel)>& work);
