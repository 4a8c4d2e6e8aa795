// Read History Data Points and History Data List.
#include "dlg_history.h"

#include "dialog_helpers.h"
#include "dlg_bar_chart.h"
#include "event_log.h"
#include "history_time.h"
#include "list_print.h"
#include "profile.h"
#include "string_table.h"
#include "tag.h"
#include "ui_services.h"
#include "xls_workbook.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Lets the user choose a time range and a point limit, then fetches one tag's recorded values for
// such a range and shows them in a list. The range dialog checks the input, stores the range in
// the profile and leaves the results in its public members for the caller to read after OK. The
// list dialog starts its call in the constructor: a worker fills a result struct, and OnFetched
// turns that into table rows on the window's side. Chart, print and export then work from the
// table's cells, so they show what the user sees, not the raw records.
QString TrRead(const char* pszText) {
    return QCoreApplication::translate("CDlgReadHistory", pszText);
}

QString TrList(const char* pszText) {
    return QCoreApplication::translate("CDlgSQLDataValues", pszText);
}

// Profile section of the range. The delete dialog writes its range to the same section and keys,
// so renaming it here alone would part the two.
const QString kHistory = QStringLiteral("History");

// Column order shared by the header labels, the texts array in OnFetched and the export.
// COLUMN_COUNT must stay last, since it doubles as the number of columns (4) and as the array
// size.
enum ValueColumn { COL_ID, COL_TIMESTAMP, COL_VALUE, COL_QUALITY, COLUMN_COUNT };

// The longest column title the export takes from the list's header.
constexpr int kMaxTitle = 260;

} // namespace

// Copies the date and time field by field, so the zone of the QDateTime plays no part: 1970-01-02
// 00:00:00 gives 86400 wherever the studio runs. Milliseconds are not copied, so a fraction of a
// second is dropped.
std::int64_t WallClockSeconds(const QDateTime& time) {
    CSystemTime parts;
    parts.wYear = static_cast<quint16>(time.date().year());
    parts.wMonth = static_cast<quint16>(time.date().month());
    // Qt counts Monday as 1 to Sunday as 7, while the system time layout wants Sunday as 0. The
    // remainder maps 7 to 0 and leaves 1 to 6 as they are.
    parts.wDayOfWeek = static_cast<quint16>(time.date().dayOfWeek() % 7);
    parts.wDay = static_cast<quint16>(time.date().day());
    parts.wHour = static_cast<quint16>(time.time().hour());
    parts.wMinute = static_cast<quint16>(time.time().minute());
    parts.wSecond = static_cast<quint16>(time.time().second());
    return SystemTimeToUnixTime(parts);
}

// ---------------------------------------------------------------------------------------------------
// Read History Data Points
// ---------------------------------------------------------------------------------------------------

CDlgReadHistory::CDlgReadHistory(int nMode, QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("DlgReadHistory"));
    setWindowTitle(nMode == 0 ? TrRead("Read History Data Points") : TrRead("Read Processed Data Points"));
    auto* pGrid = new QGridLayout;
    CRangePickers pickers;
    // The pickers object is a local bundle of four widget pointers. The widgets outlive it as part
    // of the dialog, so their pointers go to members, from which the other methods rebuild the
    // bundle.
    pickers.Create(this, pGrid);
    m_pFromDate = pickers.pFromDate;
    m_pFromTime = pickers.pFromTime;
    m_pToDate = pickers.pToDate;
    m_pToTime = pickers.pToTime;
    auto* pCurrent = new QPushButton(TrRead("Current Time"), this);
    pCurrent->setObjectName(QStringLiteral("1011"));
    // Buttons in a QDialog are auto-default unless told otherwise. Without this, Enter could press
    // Current Time instead of OK.
    pCurrent->setAutoDefault(false);
    pGrid->addWidget(pCurrent, 1, 3);
    m_pMaxPoints = new QLineEdit(this);
    m_pMaxPoints->setObjectName(QStringLiteral("1001"));
    m_pMaxPoints->setMaximumWidth(80);
    pGrid->addWidget(new QLabel(TrRead("Maximum  Points to Read:"), this), 2, 0, 1, 2);
    pGrid->addWidget(m_pMaxPoints, 2, 2);
    m_pBounds = new QCheckBox(TrRead("Get Bounding Values:"), this);
    m_pBounds->setObjectName(QStringLiteral("1000"));
    m_pBounds->setLayoutDirection(Qt::RightToLeft); // the box after its text
    // Bounding values apply to raw reads alone, so any mode other than 0 greys the box out.
    m_pBounds->setEnabled(nMode == 0);
    pGrid->addWidget(m_pBounds, 3, 0, 1, 3, Qt::AlignLeft);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pGrid);
    QPushButton* pOK = nullptr;
    AddOkCancel(this, pLayout, &pOK);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    connect(pOK, &QPushButton::clicked, this, &CDlgReadHistory::OnOK);
    connect(pCurrent, &QPushButton::clicked, this, &CDlgReadHistory::OnCurrentTime);

    // Needs the pickers to exist already, and ends the setup together with ShowValues. A caller
    // that changes m_nMaxPoints or m_bBounds after construction has to call ShowValues again, or
    // OnOK overwrites the change with what the fields show.
    pickers.LoadProfile(kHistory);
    ShowValues();
}

void CDlgReadHistory::ShowValues() {
    m_pMaxPoints->setText(QString::number(m_nMaxPoints));
    m_pBounds->setChecked(m_bBounds);
}

// The order inside the braces has to match the members of CRangePickers: from date, from time, to
// date, to time.
void CDlgReadHistory::OnCurrentTime() {
    CRangePickers{m_pFromDate, m_pFromTime, m_pToDate, m_pToTime}.SetTo(QDateTime::currentDateTime());
}

// Checks the number before anything is stored, so rejected input leaves the members and the
// profile untouched and the dialog open.
void CDlgReadHistory::OnOK() {
    bool bOk = false;
    // Blanks around the number are accepted, so " 50 " gives 50. Empty text and "12a" clear bOk,
    // while 0 and 1001 convert but fail the range test; 1 and 1000 pass.
    const int nMax = m_pMaxPoints->text().trimmed().toInt(&bOk);
    if (!bOk || nMax < 1 || nMax > 1000) {
        MessageBoxId(this, IDS_ENTER_INTEGER_RANGE, {QStringLiteral("1"), QStringLiteral("1000")},
                     IUiServices::MB_OK, IUiServices::ICON_WARNING);
        // Focus and selection go back to the field, so that typing replaces the rejected text
        // straight away.
        m_pMaxPoints->setFocus();
        m_pMaxPoints->selectAll();
        return;
    }
    CRangePickers pickers{m_pFromDate, m_pFromTime, m_pToDate, m_pToTime};
    // One text per end serves both the parsed member and the profile entry, so the two cannot
    // differ.
    const QString strStart = pickers.StartText();
    const QString strEnd = pickers.EndText();
    m_Start = ParseDateTimeText(strStart);
    m_End = ParseDateTimeText(strEnd);
    WriteProfileString(kHistory, QStringLiteral("StartTime"), strStart);
    WriteProfileString(kHistory, QStringLiteral("EndTime"), strEnd);
    m_nMaxPoints = nMax;
    m_bBounds = m_pBounds->isChecked();
    // Comes last: accept ends the dialog, and the caller then reads the four members.
    accept();
}

// ---------------------------------------------------------------------------------------------------
// History Data List
// ---------------------------------------------------------------------------------------------------

CDlgSQLDataValues::CDlgSQLDataValues(const CHistoryTagItemPtr& pItem, std::int64_t nStart, std::int64_t nEnd,
                                     int nMaxPoints, bool bBounds, QWidget* pParent)
    : CDlgReSizeBase(pParent), m_pItem(pItem ? pItem : std::make_shared<CHistoryTagItem>()) {
    // A null pItem has been replaced by an empty item in the initializer, so m_pItem can be used
    // without a check throughout the class.
    setObjectName(QStringLiteral("DlgSQLDataValues"));
    setWindowTitle(TrList("History Data List") + QStringLiteral(" - ") + m_pItem->ItemName);
    m_pList = new QTableWidget(0, COLUMN_COUNT, this);
    m_pList->setObjectName(QStringLiteral("1003"));
    m_pList->setShowGrid(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The cells are read back for the chart and the export, so the user must not be able to alter
    // them.
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setWordWrap(false);
    m_pList->verticalHeader()->hide();
    m_pList->verticalHeader()->setDefaultSectionSize(m_pList->fontMetrics().height() + 6);
    m_pList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pList->horizontalHeader()->setHighlightSections(false);
    // The titles follow ValueColumn; ExportToExcel later reads them back from the header.
    m_pList->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), LoadString(IDS_TIMESTAMP), LoadString(IDS_VALUE), LoadString(IDS_QUALITY)});

    auto button = [this](const QString& strText, const char* pszName) {
        auto* pButton = new QPushButton(strText, this);
        pButton->setObjectName(QLatin1String(pszName));
        pButton->setAutoDefault(false);
        return pButton;
    };
    m_pBarGraph = button(TrList("Bar Graph..."), "1011");
    m_pPrint = button(TrList("Print List"), "1010");
    m_pExport = button(TrList("Export to Excel..."), "1004");
    m_pCancel = button(TrList("Cancel"), "2");
    // The other three buttons are not auto-default, so Enter closes the dialog and does not start
    // a print or an export.
    m_pCancel->setDefault(true);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));

    // The list above, the fetch's state under it across the whole width (its messages are long, the
    // endpoint of a failed call among them); at the bottom "Bar Graph..." and "Print List" at the left,
    // "Export to Excel..." and "Cancel" at the right.
    constexpr int kMargin = 8;
    // All four buttons share the width of the widest one, with 90 as the least.
    int nButtonWidth = 90;
    for (QPushButton* p : {m_pBarGraph, m_pPrint, m_pExport, m_pCancel})
        nButtonWidth = std::max(nButtonWidth, p->sizeHint().width());
    // Wide enough for the four buttons however long their translated texts are.
    const int nWidth = std::max(560, nButtonWidth * 4 + kMargin * 6), nHeight = 420;
    // With buttons 100 wide, 400 + 48 = 448 stays under the minimum and the width is 560. At 140
    // it is 560 + 48 = 608: the left pair then ends at 296 and the right pair starts at 312, so
    // they do not overlap.
    resize(nWidth, nHeight);
    const int nButtonHeight = m_pCancel->sizeHint().height();
    // The rows are placed from the bottom up. With buttons 24 high and a status line of 20, the
    // buttons start at 420 - 8 - 24 = 388 and the status at 388 - 4 - 20 = 364; the list gets 364
    // - 12 = 352 and ends at 360, 4 above the status.
    const int nButtonTop = nHeight - kMargin - nButtonHeight;
    const int nStatusHeight = m_pStatus->fontMetrics().height() + 4;
    const int nStatusTop = nButtonTop - kMargin / 2 - nStatusHeight;
    m_pList->setGeometry(kMargin, kMargin, nWidth - kMargin * 2, nStatusTop - kMargin * 3 / 2);
    m_pBarGraph->setGeometry(kMargin, nButtonTop, nButtonWidth, nButtonHeight);
    m_pPrint->setGeometry(kMargin * 2 + nButtonWidth, nButtonTop, nButtonWidth, nButtonHeight);
    m_pCancel->setGeometry(nWidth - kMargin - nButtonWidth, nButtonTop, nButtonWidth, nButtonHeight);
    m_pExport->setGeometry(nWidth - kMargin * 2 - nButtonWidth * 2, nButtonTop, nButtonWidth, nButtonHeight);
    m_pStatus->setGeometry(kMargin, nStatusTop, nWidth - kMargin * 2, nStatusHeight);
    InitAnchors();
    AddAnchor(m_pList, 0, 3);
    AddAnchor(m_pBarGraph, 2, 0);
    AddAnchor(m_pPrint, 2, 0);
    AddAnchor(m_pStatus, 2, 1);
    AddAnchor(m_pExport, 1, 0);
    AddAnchor(m_pCancel, 1, 0);

    m_pList->setColumnWidth(COL_ID, 50);
    m_pList->setColumnWidth(COL_TIMESTAMP, 150);
    m_pList->setColumnWidth(COL_VALUE, 80);
    // Takes what the other three columns leave, 50 + 150 + 80 = 280: a viewport of 540 gives 260,
    // and the width never starts below 60. The stretch set next makes the column follow later
    // resizing.
    m_pList->setColumnWidth(COL_QUALITY, std::max(60, m_pList->viewport()->width() - 280));
    m_pList->horizontalHeader()->setStretchLastSection(true);

    connect(m_pBarGraph, &QPushButton::clicked, this, &CDlgSQLDataValues::OnBarGraph);
    connect(m_pPrint, &QPushButton::clicked, this, &CDlgSQLDataValues::OnPrintList);
    connect(m_pExport, &QPushButton::clicked, this, &CDlgSQLDataValues::OnExportExcel);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Has to be set before UpdateButtons, which reads it to disable the buttons.
    m_bFetching = true;
    UpdateButtons();
    m_pStatus->setText(TrList("Reading the history values..."));
    // The busy cursor, unlike a wait cursor, tells the user that the window still reacts: Cancel
    // works during the fetch.
    m_pList->setCursor(Qt::BusyCursor);
    const CHistoryCallTarget target = HistoryCallTarget();
    // Converted here so that the worker gets a plain copy. The worker's lambda captures values and
    // not the dialog, because widgets belong to the window's thread; the second lambda does
    // capture the dialog and touches widgets.
    const std::string strItemName = m_pItem->ItemName.toStdString();
    m_Calls.Start<CFetched>(
        target.options,
        [target, strItemName, nStart, nEnd, nMaxPoints, bBounds](const ombrelux::webservice::CallOptions& options) {
            CFetched result;
            // Travels with the result so that OnFetched can name the endpoint in its failure text.
            result.strEndpoint = target.strEndpoint;
            result.nResult = ombrelux::webservice::GetHistoryList(target.strEndpoint, strItemName, nStart, nEnd,
                                                                  nMaxPoints, bBounds, result.values, options);
            LogHistoryCallFailure(result.nResult, target.strEndpoint, options);
            return result;
        },
        [this](CFetched& result) { OnFetched(result); });
}

// Cancel is left out on purpose of the loop, as it must work during a fetch. The three others come
// back after a failed fetch too and then act on an empty list; an export writes just the titles.
void CDlgSQLDataValues::UpdateButtons() {
    for (QPushButton* pButton : {m_pBarGraph, m_pPrint, m_pExport})
        pButton->setEnabled(!m_bFetching);
}

void CDlgSQLDataValues::OnFetched(CFetched& result) {
    // The busy state is undone before the result is looked at, so a failure cannot leave the
    // buttons disabled or the cursor busy.
    m_bFetching = false;
    m_pList->unsetCursor();
    UpdateButtons();
    if (result.nResult != 0) {
        m_pStatus->setText(HistoryCallFailedText(result.strEndpoint));
        return;
    }
    // Holds back repainting while rows are inserted one by one. Any return added before the
    // matching call below would leave the list frozen.
    m_pList->setUpdatesEnabled(false);
    for (const auto& value : result.values) {
        CHistoryRecord record{QString::fromStdString(value.itemName), QString::fromStdString(value.dataType),
                              QString::fromStdString(value.value), QString::fromStdString(value.quality),
                              QString::fromStdString(value.timeStamp)};
        // Values of another item are not this list's.
        if (record.ItemName.compare(m_pItem->ItemName, Qt::CaseInsensitive) == 0) {
            // The row count before the insertion is the new row's index, and one more is its ID.
            // IDs count shown rows, so a skipped record leaves no gap.
            const int n = m_pList->rowCount();
            m_pList->insertRow(n);
            // Follows the order of ValueColumn. Only the cell gets the quality's display name; the
            // record keeps the text as received.
            const QString texts[COLUMN_COUNT] = {QString::number(n + 1), record.TimeStamp, record.Value,
                                                 QualityDisplayName(record.Quality)};
            for (int nColumn = 0; nColumn < COLUMN_COUNT; ++nColumn)
                m_pList->setItem(n, nColumn, new QTableWidgetItem(texts[nColumn]));
        }
        // Done last, because the move empties the record that the cells are built from. Records
        // that were not shown are kept too, so an index into m_Records need not match a list row.
        m_Records.push_back(std::move(record));
    }
    m_pList->setUpdatesEnabled(true);
    // Counts the shown rows, not the records received. One row has a text of its own; zero goes
    // through the count text as "0".
    const int nRows = m_pList->rowCount();
    m_pStatus->setText(nRows == 1 ? LoadString(IDS_HISTORY_ONE_VALUE)
                                  : LoadString(IDS_HISTORY_VALUE_COUNT).replace(QLatin1String("%d"), QString::number(nRows)));
}

void CDlgSQLDataValues::OnBarGraph() {
    // One bar per shown row: its value, named by its time.
    std::unique_ptr<CDlgBarChart> pChart;
    {
        // The inner block ends the wait cursor before the chart dialog runs, which is why pChart
        // is declared outside it. The cells are used without a null check because OnFetched fills
        // all four columns of each row it inserts.
        CDialogWaitCursor wait;
        pChart = std::make_unique<CDlgBarChart>(QString(), this);
        for (int nRow = 0; nRow < m_pList->rowCount(); ++nRow)
            pChart->AddItem(m_pList->item(nRow, COL_VALUE)->text(),
                            m_pList->item(nRow, COL_TIMESTAMP)->text());
    }
    RunDialog(*pChart);
}

void CDlgSQLDataValues::OnPrintList() {
    // The job reports its outcome itself (a cancelled dialog prints nothing).
    CListPrintJob job(m_pList, false, this);
    job.Print();
}

void CDlgSQLDataValues::OnExportExcel() {
    IUiServices::FileDialog dialog;
    dialog.bSave = true;
    dialog.strDefaultExt = QStringLiteral("xls");
    dialog.strFilter = QStringLiteral("All Files(*.xls)|*.xls||");
    dialog.bOverwritePrompt = true;
    const QString strPath = UiServices().AskFileName(this, dialog);
    // No file name means that there is nothing to write, so the command ends without a message.
    if (strPath.isEmpty())
        return;
    CDialogWaitCursor wait;
    QString strError;
    if (!ExportToExcel(strPath, &strError))
        MessageBoxId(this, IDS_EXPORT_FAILED, {strPath}, IUiServices::MB_OK, IUiServices::ICON_WARNING);
}

// Copies the table as shown: sheet row 0 holds the titles, and list row n goes to sheet row n + 1.
// Each cell is written as text, numbers and times included, so Excel does not receive them as
// numeric values.
bool CDlgSQLDataValues::ExportToExcel(const QString& strPath, QString* pError) const {
    CXlsWorkbook book;
    CXlsWorkbook::CSheet& sheet = book.AddSheet(QStringLiteral("History"));
    for (int nColumn = 0; nColumn < COLUMN_COUNT; ++nColumn) {
        const QTableWidgetItem* pTitle = m_pList->horizontalHeaderItem(nColumn);
        sheet.SetText(0, nColumn, pTitle ? pTitle->text().left(kMaxTitle) : QString());
    }
    for (int nRow = 0; nRow < m_pList->rowCount(); ++nRow)
        for (int nColumn = 0; nColumn < COLUMN_COUNT; ++nColumn)
            if (const QTableWidgetItem* pCell = m_pList->item(nRow, nColumn))
                sheet.SetText(nRow + 1, nColumn, pCell->text());
    return book.Save(strPath, pError);
}
