// Delete History Data.
#include "dlg_history.h"

#include "call_failure.h"
#include "event_log.h"
#include "history_time.h"
#include "profile.h"
#include "string_table.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// On the call's worker: what a failed deletion's line adds, the endpoint and the reason; nothing for a
// deletion that its dialog cut short (its outcome is not known).
QString FailureSuffix(int nResult, const std::string& strEndpoint, const ombrelux::webservice::CallOptions& options) {
    // The canceller may be null, so it is tested before use. For a cancelled call the outcome is
    // not taken at all, and the log line ends after the tag's name.
    return options.canceller && options.canceller->IsCancelled() ? QString()
                                                                 : TakeCallOutcome(nResult, strEndpoint).FailureSuffix();
}

QString Tr(const char* pszText) {
    return QCoreApplication::translate("CDlgSQLDelete", pszText);
}

// What the worker hands back to the window. The result code is enough, since the worker writes the
// log lines itself.
struct CDeleted {
    int nResult = 0;
};

// Replaces each "%s" of the localized text, so a translation may put the name anywhere in the
// sentence.
QString WithName(unsigned nStringId, const QString& strName) {
    return LoadString(nStringId).replace(QLatin1String("%s"), strName);
}

} // namespace

CDlgSQLDelete::CDlgSQLDelete(const QString& strItemName, QWidget* pParent)
    : QDialog(pParent), m_strItemName(strItemName) {
    setObjectName(QStringLiteral("DlgSQLDelete"));
    setWindowTitle(Tr("Delete History Data") + QStringLiteral(" - ") + strItemName);
    auto* pGrid = new QGridLayout;
    CRangePickers pickers;
    pickers.Create(this, pGrid);
    // The local bundle goes away at the end of the constructor; these pointers let OnClear,
    // OnCurrentTime and OnDelete rebuild it.
    m_pFromDate = pickers.pFromDate;
    m_pFromTime = pickers.pFromTime;
    m_pToDate = pickers.pToDate;
    m_pToTime = pickers.pToTime;
    m_pCurrent = new QPushButton(Tr("Current Time"), this);
    m_pCurrent->setObjectName(QStringLiteral("1011"));
    m_pCurrent->setAutoDefault(false);
    pGrid->addWidget(m_pCurrent, 1, 3);
    m_pClear = new QCheckBox(Tr("Clear:"), this);
    m_pClear->setObjectName(QStringLiteral("1013"));
    m_pClear->setLayoutDirection(Qt::RightToLeft); // the box after its text
    m_pClear->setToolTip(Tr("Delete all history data of the tag"));
    pGrid->addWidget(m_pClear, 2, 0, 1, 2, Qt::AlignLeft);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));

    m_pDelete = new QPushButton(Tr("Delete"), this);
    m_pDelete->setObjectName(QStringLiteral("1"));
    // Enter starts the deletion, without a further question in this dialog.
    m_pDelete->setDefault(true);
    auto* pCancel = new QPushButton(Tr("Cancel"), this);
    pCancel->setObjectName(QStringLiteral("2"));
    pCancel->setAutoDefault(false);
    auto* pButtons = new QHBoxLayout;
    // The stretch gives the status the spare width and keeps the buttons at the right.
    pButtons->addWidget(m_pStatus, 1);
    pButtons->addWidget(m_pDelete);
    pButtons->addWidget(pCancel);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pGrid);
    pLayout->addLayout(pButtons);
    // The size follows the layout's hint, so the dialog adapts when a longer status text needs
    // more room.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);

    // The clicked signal comes from a click and not from setChecked. Code that sets the box itself
    // has to call OnClear too, or the range fields keep their old state.
    connect(m_pClear, &QCheckBox::clicked, this, &CDlgSQLDelete::OnClear);
    connect(m_pCurrent, &QPushButton::clicked, this, &CDlgSQLDelete::OnCurrentTime);
    connect(m_pDelete, &QPushButton::clicked, this, &CDlgSQLDelete::OnDelete);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);

    // This section is separate from "History", the one OnDelete writes to.
    pickers.LoadProfile(QStringLiteral("DeleteHistory"));
}

// Clearing removes all values of the tag, so the range has no meaning while the box is ticked; the
// pickers and Current Time are disabled together and come back together.
void CDlgSQLDelete::OnClear() {
    const bool bRange = !m_pClear->isChecked();
    CRangePickers{m_pFromDate, m_pFromTime, m_pToDate, m_pToTime}.SetEnabled(bRange);
    m_pCurrent->setEnabled(bRange);
}

void CDlgSQLDelete::OnCurrentTime() {
    CRangePickers{m_pFromDate, m_pFromTime, m_pToDate, m_pToTime}.SetTo(QDateTime::currentDateTime());
}

void CDlgSQLDelete::OnDelete() {
    // The button is disabled during a deletion, but the method is public and can be called
    // directly; this keeps a second deletion from starting alongside the first.
    if (m_bDeleting)
        return;
    const CRangePickers pickers{m_pFromDate, m_pFromTime, m_pToDate, m_pToTime};
    // The widgets are read here, before the call starts, so the worker needs no access to them.
    // The same texts give the seconds to send and the profile entries.
    const QString strStart = pickers.StartText();
    const QString strEnd = pickers.EndText();
    const std::int64_t nStart = WallClockSeconds(ParseDateTimeText(strStart));
    const std::int64_t nEnd = WallClockSeconds(ParseDateTimeText(strEnd));
    // Decides which call the worker makes. With the box ticked the range is still stored in the
    // profile but not sent.
    const bool bClear = m_pClear->isChecked();
    // The range goes to the keys of the data list's range dialog, so that reading the data next
    // starts from it.
    WriteProfileString(QStringLiteral("History"), QStringLiteral("StartTime"), strStart);
    WriteProfileString(QStringLiteral("History"), QStringLiteral("EndTime"), strEnd);

    // Set before the call starts, so that the callback below, which clears it, always comes after.
    m_bDeleting = true;
    m_pDelete->setEnabled(false);
    m_pStatus->setText(Tr("Deleting..."));
    const CHistoryCallTarget target = HistoryCallTarget();
    // The outcome is logged by the worker. A deletion cut short by closing the dialog is logged as
    // failed: the studio cannot tell whether the gateway carried it out.
    m_Calls.Start<CDeleted>(
        target.options,
        [target, strItemName = m_strItemName, bClear, nStart, nEnd](const ombrelux::webservice::CallOptions& options) {
            using namespace ombrelux::webservice;
            // Filled by the call with the names it reports as done. Success gives one log line for
            // each of them, and none if the list stays empty; on failure the list is ignored and a
            // single error names the requested tag.
            std::vector<std::string> done;
            CDeleted result;
            // The two branches differ in the request and the texts: the first sends the tag alone,
            // the second also nStart and nEnd in wall-clock seconds.
            if (bClear) {
                result.nResult =
                    DeleteAllHistory(target.strEndpoint, strItemName.toStdString(), done, options);
                if (result.nResult != 0)
                    LogEvent(LOG_ERROR, WithName(IDS_CLEAR_HISTORY_FAILED, strItemName) + FailureSuffix(result.nResult, target.strEndpoint, options));
                else
                    for (const std::string& strName : done)
                        LogEvent(LOG_INFORMATION,
                                 WithName(IDS_CLEAR_HISTORY_SUCCEED, QString::fromStdString(strName)));
            } else {
                result.nResult = DeleteHistoryList(target.strEndpoint, strItemName.toStdString(), nStart,
                                                   nEnd, done, options);
                if (result.nResult != 0)
                    LogEvent(LOG_ERROR, WithName(IDS_DELETE_HISTORY_FAILED, strItemName) + FailureSuffix(result.nResult, target.strEndpoint, options));
                else
                    for (const std::string& strName : done)
                        LogEvent(LOG_INFORMATION,
                                 WithName(IDS_DELETE_HISTORY_SUCCEED, QString::fromStdString(strName)));
            }
            return result;
        },
        [this](CDeleted& result) {
            // Runs for success and failure alike, so the user can correct the range and delete
            // again without reopening the dialog. The reason for a failure is in the event log
            // alone.
            m_bDeleting = false;
            m_pDelete->setEnabled(true);
            m_pStatus->setText(result.nResult == 0 ? Tr("Done.") : Tr("Failed; see the event log."));
        });
}
