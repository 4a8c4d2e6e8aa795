/*
 * Ties the tag list window to live monitoring. Values do not pass through here: the monitor thread
 * writes them into the tags, and a timer emits Refresh so that the visible view can show them. An
 * event filter on the view tells the monitor when it is shown or hidden, which turns the polling
 * of the shown tags on and off. Writes take the opposite path, from a menu command and the
 * selected tag into the monitor queue.
 */
#include "tag_view_live.h"

#include "monitor_queue.h"
#include "write_value_dlg.h"

#include "doc.h"
#include "profile.h"
#include "string_table.h"
#include "tag.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Item View");

} // namespace

CTagViewLive::CTagViewLive(QWidget* pView, std::function<std::vector<CTag*>()> selectedTags,
                           CMonitorQueue* pQueue, IMonitorClient* pClient)
    : QObject(pView), m_pView(pView), m_SelectedTags(std::move(selectedTags)), m_pQueue(pQueue),
      m_Monitor(pClient) {
    m_Monitor.SetShowFrame(GetProfileInt(kSection, QStringLiteral("ViewFrame"), 1) != 0);
    // The event filter reports only later changes, so the present state has to be passed on once
    // here.
    m_Monitor.SetViewVisible(pView && pView->isVisible());
    if (pView)
        pView->installEventFilter(this);
    SetUpdateInterval(DEFAULT_UPDATE_INTERVAL);
    connect(&m_Timer, &QTimer::timeout, this, [this] {
        if (m_pView && m_pView->isVisible())
            emit Refresh();
    });
    m_AskValue = [this](CTag& tag, QString& strValue) {
        CWriteValueDlg dialog(&tag, m_pView);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        strValue = dialog.m_strValue;
        return true;
    };

    OnCommand(ID_SHOW_FRAME, [this] { OnShowFrame(); });
    OnUpdate(ID_SHOW_FRAME, [this](CCmdUI& ui) { ui.SetCheck(ShowFrame() ? 1 : 0); });
    OnCommand(ID_TAG_SET_1, [this] { OnSet(QStringLiteral("1")); });
    OnCommand(ID_TAG_SET_0, [this] { OnSet(QStringLiteral("0")); });
    OnCommand(ID_TAG_SET_VALUE, [this] { OnSetValue(); });
    // This test and the one for ID_TAG_SET_VALUE exclude each other: a writable tag offers either
    // 1 and 0 or the value dialog, never both.
    auto digital = [this](CCmdUI& ui) {
        const CTag* pTag = SingleSelectedTag();
        ui.Enable(pTag && pTag->m_bDigital && pTag->m_bWritable);
    };
    OnUpdate(ID_TAG_SET_1, digital);
    OnUpdate(ID_TAG_SET_0, digital);
    OnUpdate(ID_TAG_SET_VALUE, [this](CCmdUI& ui) {
        const CTag* pTag = SingleSelectedTag();
        ui.Enable(pTag && !pTag->m_bDigital && pTag->m_bWritable);
    });

    // Started last, so that the first pass already sees the stored Show Frame setting and the
    // view's visibility.
    m_Monitor.Start();
}

CTagViewLive::~CTagViewLive() {
    m_Timer.stop();
    m_Monitor.Stop();
}

void CTagViewLive::SetShownTags(const std::vector<CTag*>& tags) {
    m_Monitor.SetShownTags(tags);
}

int CTagViewLive::ClampUpdateInterval(int nMs) {
    return std::clamp(nMs, MIN_UPDATE_INTERVAL, MAX_UPDATE_INTERVAL);
}

void CTagViewLive::SetUpdateInterval(int nMs) {
    m_nUpdateInterval = ClampUpdateInterval(nMs);
    // Starting a running timer restarts it, so the next Refresh comes one full new interval after
    // this call.
    m_Timer.start(m_nUpdateInterval);
}

void CTagViewLive::OnShowFrame() {
    const bool bShow = !m_Monitor.ShowFrame();
    m_Monitor.SetShowFrame(bShow);
    WriteProfileInt(kSection, QStringLiteral("ViewFrame"), bShow ? 1 : 0);
}

// Also null when monitoring is off or there is no queue, which greys out all three write commands
// through their update handlers.
CTag* CTagViewLive::SingleSelectedTag() const {
    if (!g_bMonitoring)
        return nullptr;
    const std::vector<CTag*> selected = m_SelectedTags ? m_SelectedTags() : std::vector<CTag*>();
    return selected.size() == 1 && m_pQueue ? selected.front() : nullptr;
}

// The rule of one writable digital tag is kept by the update handlers; here only an empty
// selection or a missing queue ends the command.
void CTagViewLive::OnSet(const QString& strValue) {
    const std::vector<CTag*> selected = m_SelectedTags ? m_SelectedTags() : std::vector<CTag*>();
    if (selected.empty() || !m_pQueue)
        return;
    m_pQueue->AddWriteRequest(selected.front()->GetItemName(), strValue);
}

void CTagViewLive::OnSetValue() {
    const std::vector<CTag*> selected = m_SelectedTags ? m_SelectedTags() : std::vector<CTag*>();
    if (selected.empty() || !m_pQueue)
        return;
    CTag* pTag = selected.front();
    // The name is taken before the dialog: the tag cannot change while it is open (edits are modal).
    const QString strItemName = pTag->GetItemName();
    QString strValue;
    // A cancelled dialog returns false and nothing is queued.
    if (m_AskValue && m_AskValue(*pTag, strValue))
        m_pQueue->AddWriteRequest(strItemName, strValue);
}

// The filter only observes: the event goes on to the base class, so the view still gets its own
// show and hide handling.
bool CTagViewLive::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == m_pView && (pEvent->type() == QEvent::Show || pEvent->type() == QEvent::Hide))
        m_Monitor.SetViewVisible(pEvent->type() == QEvent::Show);
    return QObject::eventFilter(pWatched, pEvent);
}
