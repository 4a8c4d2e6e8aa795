/*
 * Shows log lines in a three-column table and lets the user clear, filter, copy and save them.
 * Lines arrive in two ways, through AddEvent and from the log sink that TakeSinkLines drains, and
 * both meet in m_Pending under m_Lock. A timer runs Flush, which swaps that queue out and hands it
 * to the model, so logging threads do not touch the model or the view. The errors-only switch acts
 * when a line is queued, so changing it leaves the rows already listed as they are. Column widths
 * and the switch are kept in the profile from one run to the next.
 */
#include "event_view.h"

#include "icons.h"
#include "main_frame.h"
#include "profile.h"
#include "string_table.h"
#include "ui_services.h"

#include "event_log.h"
#include "local_time.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSaveFile>

namespace {

const QString EVENT_SECTION = QStringLiteral("Event View");
// Column widths for when the profile holds none: the first set at creation, the second after a
// relabel, where the last column gets 80.
constexpr int CREATE_WIDTHS[3] = {120, 120, 120};
constexpr int RELABEL_WIDTHS[3] = {120, 120, 80};

} // namespace

CEventListModel::CEventListModel(QObject* pParent) : QAbstractTableModel(pParent) {
    for (int i = 0; i < 4; ++i)
        m_Icons[i] = EventIcon(i);
}

int CEventListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children; this keeps the table flat inside the
    // tree view.
    return parent.isValid() ? 0 : static_cast<int>(m_Entries.size());
}

int CEventListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

namespace {

// The buffer width the list gives a date or time text.
constexpr int TEXT_WIDTH = 256;

CLocalTime ToLocalTime(const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    CSystemTime st;
    st.wYear = static_cast<quint16>(d.year());
    st.wMonth = static_cast<quint16>(d.month());
    // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves 1 to 6 alone.
    st.wDayOfWeek = static_cast<quint16>(d.dayOfWeek() % 7);
    st.wDay = static_cast<quint16>(d.day());
    st.wHour = static_cast<quint16>(t.hour());
    st.wMinute = static_cast<quint16>(t.minute());
    st.wSecond = static_cast<quint16>(t.second());
    st.wMilliseconds = static_cast<quint16>(t.msec());
    CLocalTime local;
    local.Set(st);
    return local;
}

} // namespace

// The date and time as the user's regional settings write them.
QString CEventListModel::DateText(const QDateTime& time) {
    return ToLocalTime(time).FormatDate(TEXT_WIDTH);
}

QString CEventListModel::TimeText(const QDateTime& time) {
    return ToLocalTime(time).FormatTime(TEXT_WIDTH, true);
}

QVariant CEventListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CEventEntry& e = m_Entries[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return DateText(e.m_Time);
        case 1:
            return TimeText(e.m_Time);
        default:
            return e.m_strText;
        }
    }
    // A kind outside 0 to 3 shows its text without an icon, since m_Icons has four entries.
    if (role == Qt::DecorationRole && index.column() == 0 && e.m_nKind >= 0 && e.m_nKind < 4)
        return m_Icons[e.m_nKind];
    return {};
}

QVariant CEventListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_Titles.size())
        return m_Titles[section];
    return {};
}

// Adds the lines at the end and drops the oldest rows beyond nCap. With 1000 rows, 100 new lines
// and a cap of 1024, 76 old rows go and 1024 remain. With 2000 new lines, all 1000 old rows go and
// the first 976 new lines are skipped. The kept lines are moved out of entries, so the caller must
// not rely on its contents afterwards.
void CEventListModel::Append(std::vector<CEventEntry>& entries, std::size_t nCap) {
    if (entries.empty())
        return;
    // Only the newest nCap of old and new rows stay.
    const std::size_t nTotal = m_Entries.size() + entries.size();
    std::size_t nDropOld = nTotal > nCap ? std::min(nTotal - nCap, m_Entries.size()) : 0;
    if (nDropOld > 0) {
        // Qt takes the last row inclusively, hence the - 1. The begin call must come before the
        // change and the end call after it, or the view's indexes go stale.
        beginRemoveRows({}, 0, static_cast<int>(nDropOld) - 1);
        m_Entries.erase(m_Entries.begin(), m_Entries.begin() + static_cast<std::ptrdiff_t>(nDropOld));
        endRemoveRows();
    }
    std::size_t nSkipNew = entries.size() > nCap ? entries.size() - nCap : 0;
    // Taken after the removal, so the new rows are numbered from the shortened list.
    const int nFirst = static_cast<int>(m_Entries.size());
    beginInsertRows({}, nFirst, nFirst + static_cast<int>(entries.size() - nSkipNew) - 1);
    for (std::size_t i = nSkipNew; i < entries.size(); ++i)
        m_Entries.push_back(std::move(entries[i]));
    endInsertRows();
}

void CEventListModel::Clear() {
    // A reset also drops the view's selection and current row.
    beginResetModel();
    m_Entries.clear();
    endResetModel();
}

void CEventListModel::SetTitles(const QStringList& titles) {
    m_Titles = titles;
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

CEventView::CEventView(QWidget* pParent) : QTreeView(pParent) {
    setObjectName(QStringLiteral("EventView"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setModel(&m_Model);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(true);

    m_Model.SetTitles({LoadString(IDS_DATE), LoadString(IDS_TIME), LoadString(IDS_EVENT)});
    for (int i = 0; i < 3; ++i) {
        const int nWidth = GetProfileInt(EVENT_SECTION, QString::number(i), CREATE_WIDTHS[i]);
        // A negative stored width counts as unusable and gives way to the creation width.
        setColumnWidth(i, nWidth < 0 ? CREATE_WIDTHS[i] : nWidth);
    }
    // Read before the timer starts, so the first flush already filters by the stored setting.
    m_bErrorsOnly = GetProfileInt(EVENT_SECTION, QStringLiteral("Log Errors Only"), 0) != 0;

    OnCommand(ID_CLEAR_MESSAGES, [this] { OnClearMessages(); });
    OnCommand(ID_LOG_ERRORS_ONLY, [this] { OnLogErrorsOnly(); });
    OnCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
    OnCommand(ID_SAVE_LOG, [this] { OnSaveLog(); });

    connect(&m_Timer, &QTimer::timeout, this, &CEventView::Flush);
    m_Timer.start(FLUSH_INTERVAL_MS);
}

CEventView::~CEventView() {
    m_Timer.stop();
    SaveSettings();
}

void CEventView::SaveSettings() const {
    for (int i = 0; i < 3; ++i)
        WriteProfileInt(EVENT_SECTION, QString::number(i), columnWidth(i));
    WriteProfileInt(EVENT_SECTION, QStringLiteral("Log Errors Only"), IsErrorsOnly() ? 1 : 0);
}

bool CEventView::IsErrorsOnly() const {
    std::lock_guard lock(m_Lock);
    return m_bErrorsOnly;
}

void CEventView::AddEvent(int nKind, const QString& strText) {
    // Stamped before the lock is taken, so waiting for it does not shift the logged time.
    CEventEntry entry{strText, QDateTime::currentDateTime(), nKind};
    std::lock_guard lock(m_Lock);
    if (m_bErrorsOnly && nKind != LOG_ERROR)
        return;
    m_Pending.push_back(std::move(entry));
}

// The sink's lines join the pending ones under the switch as it is now, so that a line logged before
// the switch changes is judged by the old setting.
void CEventView::TakeSinkLines() {
    // Drained before m_Lock is taken, so threads in AddEvent do not wait for it.
    std::vector<CEventLogLine> lines = DrainEventLog();
    std::lock_guard lock(m_Lock);
    for (CEventLogLine& line : lines) {
        if (m_bErrorsOnly && line.nLevel != LOG_ERROR)
            continue;
        m_Pending.push_back(CEventEntry{std::move(line.strText), line.time.toLocalTime(), line.nLevel});
    }
}

void CEventView::Flush() {
    TakeSinkLines();
    std::vector<CEventEntry> entries;
    {
        // The swap empties the queue in one short step; the slower list update then runs without
        // the lock and does not hold up logging threads.
        std::lock_guard lock(m_Lock);
        entries.swap(m_Pending);
    }
    if (entries.empty())
        return;
    setUpdatesEnabled(false);
    m_Model.Append(entries, MAX_ROWS);
    if (m_bAutoScroll)
        scrollToBottom();
    setUpdatesEnabled(true);
}

void CEventView::RelabelColumns() {
    m_Model.SetTitles({LoadString(IDS_DATE), LoadString(IDS_TIME), LoadString(IDS_EVENT)});
    // Widths come from the profile and not from the screen, so a column dragged since the settings
    // were last saved goes back to its stored width.
    for (int i = 0; i < 3; ++i)
        setColumnWidth(i, GetProfileInt(EVENT_SECTION, QString::number(i), RELABEL_WIDTHS[i]));
}

void CEventView::OnClearMessages() {
    // Lines still queued are not cleared; they appear with the next flush.
    m_Model.Clear();
}

void CEventView::OnLogErrorsOnly() {
    // This must run before the lock below: TakeSinkLines locks m_Lock itself, and one thread must
    // not lock a std::mutex twice.
    TakeSinkLines();
    std::lock_guard lock(m_Lock);
    m_bErrorsOnly = !m_bErrorsOnly;
}

void CEventView::OnEditCopy() {
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty())
        return;
    int nFirst = rows.first().row();
    // The selection need not come in row order. The topmost selected row is the one copied, and
    // its text alone, without date and time.
    for (const QModelIndex& i : rows)
        nFirst = std::min(nFirst, i.row());
    QApplication::clipboard()->setText(m_Model.Entries()[static_cast<std::size_t>(nFirst)].m_strText);
}

// A line of the file is date, time and text joined by commas and ended by CR LF, with the date and
// time written as the list shows them.
bool CEventView::WriteLog(const QString& strPath) const {
    QString text;
    for (const CEventEntry& e : m_Model.Entries())
        text += CEventListModel::DateText(e.m_Time) + u',' + CEventListModel::TimeText(e.m_Time) + u',' +
                e.m_strText + QStringLiteral("\r\n");
    // FF FE marks little-endian UTF-16, and the loop writes the low byte first whatever the host's
    // byte order: U+20AC becomes AC 20.
    QByteArray bytes("\xff\xfe", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xff));
        bytes.append(static_cast<char>(u >> 8));
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an earlier log as it was.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void CEventView::OnSaveLog() {
    IUiServices::FileDialog dialog;
    dialog.bSave = true;
    dialog.strTitle = LoadString(IDS_SAVE_LOG_TITLE);
    dialog.strDefaultExt = QStringLiteral("log");
    dialog.strFileName = LoadString(AFX_IDS_APP_TITLE);
    dialog.strFilter = LoadString(IDS_LOG_FILTER);
    dialog.bOverwritePrompt = true;
    const QString strPath = UiServices().AskFileName(window(), dialog);
    if (strPath.isEmpty())
        return;
    if (!WriteLog(strPath))
        MessageBoxId(window(), IDS_SAVE_LOG_FAILED, {strPath}, IUiServices::MB_OK, IUiServices::ICON_ERROR);
}

void CEventView::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->key() == Qt::Key_Tab && pEvent->modifiers() == Qt::NoModifier) {
        if (auto* pFrame = qobject_cast<CMainFrame*>(window()))
            pFrame->OnNextPane(this);
        // Tab is consumed even when the window is not a CMainFrame.
        return;
    }
    if (pEvent->key() == Qt::Key_Space && pEvent->modifiers() == Qt::NoModifier) {
        // Space opens the context menu at the current row, which is scrolled into view first so
        // that its rectangle lies inside the viewport. Without a current row the menu opens at the
        // centre.
        QModelIndex current = currentIndex();
        QPoint at = rect().center();
        if (current.isValid()) {
            scrollTo(current);
            at = visualRect(current).center();
        }
        ShowContextMenu(viewport()->mapToGlobal(at));
        return;
    }
    QTreeView::keyPressEvent(pEvent);
}

void CEventView::contextMenuEvent(QContextMenuEvent* pEvent) {
    ShowContextMenu(pEvent->globalPos());
}

void CEventView::ShowContextMenu(const QPoint& globalPos) {
    auto* pFrame = qobject_cast<CMainFrame*>(window());
    if (!pFrame)
        return;
    const bool bRows = GetRowCount() > 0;
    QMenu menu(pFrame);
    if (bRows)
        pFrame->AddCommandToMenu(menu, ID_CLEAR_MESSAGES);
    pFrame->AddCommandToMenu(menu, ID_LOG_ERRORS_ONLY);
    pFrame->AddCommandToMenu(menu, ID_SHOW_FRAME);
    if (bRows) {
        menu.addSeparator();
        pFrame->AddCommandToMenu(menu, ID_SAVE_LOG);
        pFrame->AddCommandToMenu(menu, ID_EDIT_COPY);
    }
    pFrame->UpdateCommandUI();
    menu.exec(globalPos);
}
