// The history dialogs on the gateway's history store:
//   "Query History" (CDlgSQLHistoryQuery): the history tags the user picked, with a context menu that
//     opens the other dialogs;
//   "History TagList" (CDlgSQLBrowseList): fetches the tags that have a history and adds the chosen ones;
//   "Read History Data Points" (CDlgReadHistory): the time range and the number of values to read;
//   "History Data List" (CDlgSQLDataValues): fetches and shows the values, charts, prints and exports them;
//   "Delete History Data" (CDlgSQLDelete): deletes a time range of a tag's values, or all of them.
// The calls run off the window's thread (history_fetch.h). Times travel as the local wall-clock time
// counted in seconds since 1970 without a zone shift (SystemTimeToUnixTime), which the gateway reads on
// its own clock.
#pragma once

#include "dlg_resize_base.h"
#include "history_fetch.h"
#include "local_time.h"
#include "window_calls.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimeEdit;
class QTreeWidget;

// One tag that has a history, as the gateway lists it (its unit is not kept).
struct CHistoryTagItem {
    QString ItemName;
    QString DataType;
    QString Description;
};
using CHistoryTagItemPtr = std::shared_ptr<const CHistoryTagItem>;

// One recorded value, with its texts as the gateway sent them.
struct CHistoryRecord {
    QString ItemName;
    QString DataType;
    QString Value;
    QString Quality;
    QString TimeStamp;
};
using CHistoryRecordList = std::vector<CHistoryRecord>;

// Seconds since 1970 of a local date and time taken as it is (no zone shift).
std::int64_t WallClockSeconds(const QDateTime& time);

// Query History...: asks for the login, then runs the Query History dialog.
void OnQueryHistory(QWidget* pParent);

class CDlgSQLHistoryQuery : public QDialog {
    Q_OBJECT
public:
    // The commands of the list's context menu.
    enum : unsigned {
        ID_BROWSE_HISTORY_TAGS = 32790,
        ID_VIEW_RAW_HISTORY = 32792,
        ID_REMOVE_HISTORY_TAGS = 32794,
        ID_DELETE_RAW_HISTORY = 32795,
    };

    explicit CDlgSQLHistoryQuery(QWidget* pParent = nullptr);

    // Appends a row for the tag (the same tag may be added more than once).
    void AddTag(const CHistoryTagItemPtr& pItem);
    // Whether the context-menu command is available now; runs it (false when it is not).
    bool IsCommandEnabled(unsigned nID) const;
    bool RunCommand(unsigned nID);
    // The context menu as a right click in the list shows it.
    void BuildContextMenu(QMenu& menu);

    QTreeWidget* List() const { return m_pList; }
    const std::vector<CHistoryTagItemPtr>& Items() const { return m_Items; }

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void OnBrowse();
    void OnRemove();
    void OnViewRaw();
    void OnDeleteRaw();
    int FirstSelectedRow() const;
    void Renumber();

    QTreeWidget* m_pList;
    std::vector<CHistoryTagItemPtr> m_Items; // every tag added while the dialog is open
};

class CDlgSQLBrowseList : public CDlgReSizeBase {
    Q_OBJECT
public:
    // Starts fetching the history tags at once.
    explicit CDlgSQLBrowseList(CDlgSQLHistoryQuery* pParent = nullptr);

    void OnAddTag();
    QListWidget* List() const { return m_pList; }
    QPushButton* AddButton() const { return m_pAdd; }
    QLabel* Status() const { return m_pStatus; }
    bool IsFetching() const { return m_bFetching; }

private:
    struct CFetched {
        int nResult = 0;
        std::string strEndpoint;
        std::vector<ombrelux::webservice::HistoryTag> tags;
    };
    void OnFetched(CFetched& result);
    void OnSelectionChanged();

    CDlgSQLHistoryQuery* m_pQuery;
    QListWidget* m_pList;
    QPushButton* m_pAdd;
    QPushButton* m_pCancel;
    QLabel* m_pStatus;
    std::vector<CHistoryTagItemPtr> m_Items; // by list row
    bool m_bFetching = false;
    // Declared last: its calls are cut short and joined before anything they report to goes.
    CWindowCalls m_Calls;
};

class CDlgReadHistory : public QDialog {
    Q_OBJECT
public:
    // nMode 0: raw values; any other mode: processed values (no bounding values).
    explicit CDlgReadHistory(int nMode, QWidget* pParent = nullptr);

    void OnCurrentTime();
    void OnOK();

    // In: the initial maximum and bounding flag; out after OK: all four.
    QDateTime m_Start;
    QDateTime m_End;
    bool m_bBounds = false;
    int m_nMaxPoints = 100;

    // Sets the field values (the constructor shows m_nMaxPoints and m_bBounds as given at that time).
    void ShowValues();

private:
    QDateEdit* m_pFromDate;
    QTimeEdit* m_pFromTime;
    QDateEdit* m_pToDate;
    QTimeEdit* m_pToTime;
    QLineEdit* m_pMaxPoints;
    QCheckBox* m_pBounds;
};

class CDlgSQLDataValues : public CDlgReSizeBase {
    Q_OBJECT
public:
    // Starts fetching the tag's values from nStart to nEnd (wall-clock seconds) at once.
    CDlgSQLDataValues(const CHistoryTagItemPtr& pItem, std::int64_t nStart, std::int64_t nEnd, int nMaxPoints,
                      bool bBounds, QWidget* pParent = nullptr);

    void OnBarGraph();
    void OnPrintList();
    void OnExportExcel();
    // Writes the list with its column titles to an Excel 97 workbook; false with the reason.
    bool ExportToExcel(const QString& strPath, QString* pError = nullptr) const;

    QTableWidget* List() const { return m_pList; }
    QLabel* Status() const { return m_pStatus; }
    const CHistoryRecordList& Records() const { return m_Records; }
    bool IsFetching() const { return m_bFetching; }

private:
    struct CFetched {
        int nResult = 0;
        std::string strEndpoint;
        std::vector<ombrelux::webservice::HistoryValue> values;
    };
    void OnFetched(CFetched& result);
    void UpdateButtons();

    CHistoryTagItemPtr m_pItem;
    QTableWidget* m_pList;
    QPushButton* m_pBarGraph;
    QPushButton* m_pPrint;
    QPushButton* m_pExport;
    QPushButton* m_pCancel;
    QLabel* m_pStatus;
    CHistoryRecordList m_Records; // every record received, also those of another item
    bool m_bFetching = false;
    // Declared last: its calls are cut short and joined before anything they report to goes.
    CWindowCalls m_Calls;
};

class CDlgSQLDelete : public QDialog {
    Q_OBJECT
public:
    CDlgSQLDelete(const QString& strItemName, QWidget* pParent = nullptr);

    void OnClear();
    void OnCurrentTime();
    // Sends the deletion; the outcome goes to the event log when the answer comes.
    void OnDelete();
    bool IsDeleting() const { return m_bDeleting; }

private:
    QString m_strItemName;
    QDateEdit* m_pFromDate;
    QTimeEdit* m_pFromTime;
    QDateEdit* m_pToDate;
    QTimeEdit* m_pToTime;
    QPushButton* m_pCurrent;
    QCheckBox* m_pClear;
    QPushButton* m_pDelete;
    QLabel* m_pStatus;
    bool m_bDeleting = false;
    // Declared last: its calls are cut short and joined before anything they report to goes.
    CWindowCalls m_Calls;
};
