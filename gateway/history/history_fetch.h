// The history dialogs' calls of the gateway web service, off the window's thread. A fetch runs one
// call on a worker thread of its own and hands the result to its dialog on the main thread; a result
// that arrives after the dialog has closed is dropped. The window never waits for a call, and closing a
// dialog never waits for its fetch.
#pragma once

#include "XmlDaCalls.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The endpoint and time-outs of every history call, taken on the main thread when the call starts:
// the local runtime in Local PC mode, else the project's gateway.
struct CHistoryCallTarget {
    std::string strEndpoint;
    ombrelux::webservice::CallOptions options;
};
CHistoryCallTarget HistoryCallTarget();

// Fetches running now (tests wait for them to end).
int RunningHistoryFetches();
namespace history_detail {
std::atomic<int>& RunningCounter();
}

// Runs work() -> Result on a worker and deliver(dialog, result) on the main thread while the dialog
// still exists. work must not touch the dialog: it gets copies of what it needs.
template <typename Dialog, typename Result>
void StartHistoryFetch(Dialog* pDialog, std::function<Result()> work,
                       std::function<void(Dialog*, Result&)> deliver) {
    QPointer<Dialog> pGuard(pDialog);
    ++history_detail::RunningCounter();
    std::thread([pGuard, work = std::move(work), deliver = std::move(deliver)]() mutable {
        auto pResult = std::make_shared<Result>(work());
        // The check runs on the main thread, which alone destroys dialogs. A call that outlives the
        // application has nobody to tell.
        if (QCoreApplication* pApp = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                pApp,
                [pGuard, pResult, deliver = std::move(deliver)] {
                    if (pGuard)
                        deliver(pGuard.data(), *pResult);
                },
                Qt::QueuedConnection);
        --history_detail::RunningCounter();
    }).detach();
}
