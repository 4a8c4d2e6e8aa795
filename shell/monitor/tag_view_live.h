// The live half of the tag list, kept apart from the list itself: the monitor thread that polls the
// shown tags, the refresh timer that repaints the live columns, the Show Frame switch and the write
// commands Set 1, Set 0 and Set Value (through the write queue).
//
// The view owns one, hands it the shown tags whenever they change (main thread), asks it for the
// selected tag's commands through its command routing, and repaints on its refresh signal.
#pragma once

#include "cmd_target.h"
#include "tag_monitor_thread.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

class CMonitorQueue;
class CTag;
class QWidget;

class CTagViewLive : public QObject, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr int MIN_UPDATE_INTERVAL = 250;
    static constexpr int MAX_UPDATE_INTERVAL = 10000;
    static constexpr int DEFAULT_UPDATE_INTERVAL = 1000;

    // pView: the list (visibility, dialog parent); selectedTags: the selected tags in row order.
    // pQueue: where writes go (none: the write commands are unavailable); pClient: the monitor's client
    // (null: the web service).
    CTagViewLive(QWidget* pView, std::function<std::vector<CTag*>()> selectedTags, CMonitorQueue* pQueue,
                 IMonitorClient* pClient = nullptr);
    ~CTagViewLive() override;

    // The shown tags in list order (main thread).
    void SetShownTags(const std::vector<CTag*>& tags);
    CTagMonitorThread& Monitor() { return m_Monitor; }

    void SetQueue(CMonitorQueue* pQueue) { m_pQueue = pQueue; }

    // The refresh period, brought into 250..10000 ms (the list keeps it in the profile).
    int UpdateInterval() const { return m_nUpdateInterval; }
    void SetUpdateInterval(int nMs);
    static int ClampUpdateInterval(int nMs);
    bool ShowFrame() const { return m_Monitor.ShowFrame(); }
    void OnShowFrame();

    // The write commands on the first selected tag; a write goes to the tag's item name.
    void OnSet(const QString& strValue);
    void OnSetValue();
    // Set Value asks through this (a test replaces it); gives false when cancelled.
    std::function<bool(CTag& tag, QString& strValue)> m_AskValue;

signals:
    // The live columns of the visible rows need repainting.
    void Refresh();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    // The selected tag when exactly one is selected and monitoring is on.
    CTag* SingleSelectedTag() const;

    QWidget* m_pView;
    std::function<std::vector<CTag*>()> m_SelectedTags;
    CMonitorQueue* m_pQueue;
    CTagMonitorThread m_Monitor;
    QTimer m_Timer;
    int m_nUpdateInterval = DEFAULT_UPDATE_INTERVAL;
};
