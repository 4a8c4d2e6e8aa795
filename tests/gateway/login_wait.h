// Tests that click OK in the login dialog wait for its check, which runs on a worker thread and
// reports through the window's event loop.
#pragma once

#include "gateway_link.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>

inline void WaitForLoginCheck(QDialog& dialog) {
    auto* pLogin = qobject_cast<CDlgLogin*>(&dialog);
    QElapsedTimer timer;
    timer.start();
    while (pLogin && pLogin->IsChecking() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
