// The event log pane: the studio's log lines with date, time and text, newest last, at most 1024 rows.
// Lines are logged from any thread through LogEvent (model/event_log.h); a 100 ms timer on the main
// thread moves them into the list.
#pragma once

#include "cmd_target.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QTimer>
#include <QTreeView>

#include <deque>
#include <mutex>
#include <vector>

struct CEventEntry {
    QString m_strText;
    QDateTime m_Time; // local time at which the line was logged
    int m_nKind = 0;  // 0 information, 1 error, 2 sent frame, 3 received frame
};

// The rows of the event list.
class CEventListModel : public QAbstractTableModel {
public:
    explicit CEventListModel(QObject* pParent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Append(std::vector<CEventEntry>& entries, std::size_t nCap);
    void Clear();
    void SetTitles(const QStringList& titles);
    const std::deque<CEventEntry>& Entries() const { return m_Entries; }

    static QString DateText(const QDateTime& time);
    static QString TimeText(const QDateTime& time);

private:
    std::deque<CEventEntry> m_Entries;
    QStringList m_Titles;
    QIcon m_Icons[4];
};

class CEventView : public QTreeView, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr std::size_t MAX_ROWS = 1024;
    static constexpr int FLUSH_INTERVAL_MS = 100;

    explicit CEventView(QWidget* pParent = nullptr);
    ~CEventView() override;

    // Queues a line for the next flush; any thread. Dropped at once when errors only are logged and
    // the line is not an error.
    void AddEvent(int nKind, const QString& strText);
    // Moves the queued lines (and those waiting in the log sink) into the list; the timer calls it.
    void Flush();

    void RelabelColumns();
    int GetRowCount() const { return m_Model.rowCount(); }
    bool IsErrorsOnly() const;
    const CEventListModel& Model() const { return m_Model; }

    void OnClearMessages();
    void OnLogErrorsOnly();
    void OnEditCopy();
    void OnSaveLog();
    // Writes the shown rows as UTF-16 text with a byte-order mark; false when the file cannot be written.
    bool WriteLog(const QString& strPath) const;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void TakeSinkLines();
    void ShowContextMenu(const QPoint& globalPos);
    void SaveSettings() const;

    CEventListModel m_Model;
    QTimer m_Timer;
    mutable std::mutex m_Lock; // guards m_Pending and m_bErrorsOnly
    std::vector<CEventEntry> m_Pending;
    bool m_bErrorsOnly = false;
    bool m_bAutoScroll = true;
};
