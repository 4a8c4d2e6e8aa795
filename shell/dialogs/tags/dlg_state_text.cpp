/*
 * Edits the state texts of a tag in a grid and exchanges them with CSV files. EditStateTexts()
 * picks the two-row binary dialog or the multistate dialog by object type and takes the result
 * over only after OK. Both dialogs work on the grid while open: accept() reads it back into the
 * members, and import and export pass through the same file helpers, which write and demand a
 * fixed heading line. Grid row 0 is the heading, so data starts at row 1, and the multistate grid
 * holds at most MAX_STATE_ROWS data rows.
 */
#include "dlg_state_text.h"

#include "tag_dialog_support.h"
#include "ui_services.h"

#include "grid_ctrl.h"
#include "profile.h"
#include "string_table.h"
#include "tag_list_file.h"
#include "text_helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

QString Tr(const char* pszContext, const char* pszText) {
    return QCoreApplication::translate(pszContext, pszText);
}

QPushButton* Button(QWidget* pParent, const QString& strText, const char* pszId) {
    auto* pButton = new QPushButton(strText, pParent);
    pButton->setObjectName(QString::fromLatin1(pszId));
    // Qt makes push buttons in a dialog auto-default, so the one with the focus would take over
    // the Enter key. With this off, Enter stays with the button marked by setDefault(true).
    pButton->setAutoDefault(false);
    return pButton;
}

// The read-only name line at the top of both dialogs.
QLineEdit* NameEdit(QWidget* pParent, const QString& strName) {
    auto* pEdit = new QLineEdit(strName, pParent);
    pEdit->setObjectName(QStringLiteral("1017"));
    pEdit->setReadOnly(true);
    return pEdit;
}

CGridCtrl* MakeGrid(QWidget* pParent) {
    auto* pGrid = new CGridCtrl(pParent);
    pGrid->setObjectName(QStringLiteral("110"));
    pGrid->setMinimumSize(300, 180);
    return pGrid;
}

IUiServices::FileDialog CsvDialog(bool bSave, const QString& strFileName) {
    IUiServices::FileDialog dialog;
    dialog.bSave = bSave;
    dialog.strTitle = LoadString(bSave ? IDS_EXPORT_TO_EXCEL : IDS_IMPORT_FROM_EXCEL);
    dialog.strDefaultExt = QStringLiteral("csv");
    dialog.strFileName = strFileName;
    dialog.strFolder = GetProfileString(QStringLiteral("Paths"), QStringLiteral("Open File"), QString());
    dialog.strFilter = QStringLiteral("CSV Files (*.csv)|*.csv|");
    dialog.bOverwritePrompt = bSave;
    return dialog;
}

// The name line above the grid with the column of buttons beside it.
void LayOut(QDialog* pDialog, QLabel* pNameLabel, QLineEdit* pName, CGridCtrl* pGrid, QVBoxLayout* pButtons) {
    auto* pTop = new QHBoxLayout;
    pTop->addWidget(pNameLabel);
    pTop->addWidget(pName, 1);
    auto* pGridRow = new QHBoxLayout;
    pGridRow->addWidget(pGrid, 1);
    pGridRow->addLayout(pButtons);
    auto* pLayout = new QVBoxLayout(pDialog);
    pLayout->addLayout(pTop);
    pLayout->addLayout(pGridRow, 1);
}

struct Column {
    int nWidth;
    unsigned nHeadingId;
};

// The heading row and the fixed first column, on white, with the columns' widths and headings.
void SetUpGrid(CGridCtrl* pGrid, std::initializer_list<Column> columns) {
    // The single row is the heading. Rows appended afterwards therefore start at index 1, which
    // the loops over the data rows rely on.
    pGrid->SetRowCount(1);
    pGrid->SetFixedRowCount(1);
    pGrid->SetColumnCount(int(columns.size()));
    pGrid->SetFixedColumnCount(1);
    pGrid->SetBackgroundColor(Qt::white);
    int nCol = 0;
    for (const Column& column : columns) {
        pGrid->SetColumnWidth(nCol, column.nWidth);
        pGrid->SetItemText(0, nCol, LoadString(column.nHeadingId));
        ++nCol;
    }
}

// False stands for a file that cannot be opened as well as for one whose heading does not match;
// in the first case the lines are left as they were.
bool ReadLines(const QString& strPath, std::vector<QStringList>& lines) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ParseStateTextFile(file.readAll(), lines);
}

bool WriteLines(const QString& strPath, const QStringList& lines) {
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = StateTextFileBytes(lines);
    // A short write counts as a failure. The old content is gone by then, since opening truncates
    // the file.
    return file.write(bytes) == bytes.size();
}

// Asks for the CSV file to read or (bSave) to write, offering strFileName, and hands it to the transfer
// under the wait cursor.
template <typename Transfer>
void TransferCsv(QWidget* pParent, bool bSave, const QString& strFileName, Transfer transfer) {
    // An empty path means that no file was chosen, and then the transfer is not run. The wait
    // cursor starts only after the file dialog has closed.
    const QString strPath = UiServices().AskFileName(pParent, CsvDialog(bSave, strFileName));
    if (!strPath.isEmpty()) {
        CBusyCursor wait;
        transfer(strPath);
    }
}

} // namespace

QByteArray StateTextFileBytes(const QStringList& lines) {
    // These three bytes are the UTF-8 byte order mark, which lets spreadsheet programs recognise
    // the encoding. The lines are expected without line ends, as CR LF is added to each one here.
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += kStateTextHeading;
    bytes += "\r\n";
    for (const QString& strLine : lines) {
        bytes += strLine.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

bool ParseStateTextFile(const QByteArray& bytes, std::vector<QStringList>& lines) {
    lines.clear();
    const QString strText = DecodeCsv(bytes);
    const qsizetype nHeadingEnd = strText.indexOf(u'\n');
    // Without a line feed the whole text is taken as the heading. A CR before the line feed is cut
    // off, so files with either line ending match.
    QString strHeading = strText.left(nHeadingEnd < 0 ? strText.size() : nHeadingEnd);
    if (strHeading.endsWith(u'\r'))
        strHeading.chop(1);
    // Apart from upper and lower case the heading must match in full, so a different kind of CSV
    // file is turned down before any row is read.
    if (strHeading.compare(QLatin1String(kStateTextHeading), Qt::CaseInsensitive) != 0)
        return false;
    // A file with nothing but the heading is valid and gives no lines.
    if (nHeadingEnd < 0)
        return true;

    // A field that starts with a quote runs to the closing quote, commas, line breaks and doubled quotes
    // ("") included, and keeps its place even when empty. Unquoted fields split as CStringSplitter does:
    // an empty one between two commas is dropped, the last one of a line is always kept.
    QStringList fields;
    QString strField;
    bool bInQuotes = false;
    bool bQuotedField = false;
    bool bLineOpen = false;
    auto endField = [&](bool bLast) {
        if (bLast || bQuotedField || !strField.isEmpty())
            fields << strField;
        strField.clear();
        bQuotedField = false;
    };
    // The last field has to be added before the line is stored, as no comma follows it.
    auto endLine = [&] {
        endField(true);
        lines.push_back(fields);
        fields.clear();
        bLineOpen = false;
    };
    const qsizetype nSize = strText.size();
    for (qsizetype i = nHeadingEnd + 1; i < nSize; ++i) {
        const QChar c = strText[i];
        // Set by any character after a line end, so that a last line without a line feed is still
        // stored, while a file that ends with a line feed gets no extra empty line.
        bLineOpen = true;
        // Inside quotes a doubled quote stands for one quote and skips its partner: "a""b" is read
        // as a"b. A single quote closes the quoted part, and whatever follows up to the comma is
        // appended to the same field.
        if (bInQuotes) {
            if (c != u'"')
                strField += c;
            else if (i + 1 < nSize && strText[i + 1] == u'"')
                strField += strText[++i];
            else
                bInQuotes = false;
        } else if (c == u'"' && strField.isEmpty() && !bQuotedField) {
            // A quote opens a quoted field only as its first character. In 5"x or after a leading
            // blank it is ordinary text.
            bInQuotes = bQuotedField = true;
        } else if (c == u',') {
            endField(false);
        } else if (c == u'\n') {
            // A blank line arrives here as well and is stored as a single empty field; both
            // importers skip it because they need at least two fields.
            endLine();
        } else if (c == u'\r' && i + 1 < nSize && strText[i + 1] == u'\n') {
            // the line feed ends the line
        } else {
            // A CR without a line feed after it is kept as part of the text.
            strField += c;
        }
    }
    // Stores a last line without a line feed. A quote that was never closed ends here too, with
    // the rest of the file in its field.
    if (bLineOpen)
        endLine();
    return true;
}

void EditStateTexts(QWidget* pParent, int nObjectType, const QString& strName, QString& strInactiveText,
                    QString& strActiveText, QStringList& stateTexts) {
    // The binary check comes first, so a type that met both would get the two-text dialog. For a
    // type that meets neither, no dialog opens and the texts stay as they are.
    if (UsesBinaryTexts(nObjectType)) {
        CDlgBinaryText dialog(strName, strInactiveText, strActiveText, pParent);
        if (dialog.exec() == QDialog::Accepted) {
            strInactiveText = dialog.m_strInactiveText;
            strActiveText = dialog.m_strActiveText;
        }
    } else if (UsesStateTexts(nObjectType)) {
        CDlgMultiStateText dialog(strName, stateTexts, pParent);
        if (dialog.exec() == QDialog::Accepted)
            stateTexts = dialog.m_StateTexts;
    }
}

// ---- Edit Binary Text

CDlgBinaryText::CDlgBinaryText(const QString& strTagName, const QString& strInactiveText,
                               const QString& strActiveText, QWidget* pParent)
    : QDialog(pParent), m_strActiveText(strActiveText), m_strInactiveText(strInactiveText),
      m_strTagName(strTagName) {
    const char* kContext = "CDlgBinaryText";
    setObjectName(QStringLiteral("DlgBinaryText"));
    setWindowTitle(Tr(kContext, "Edit Binary Text"));
    auto* pNameLabel = new QLabel(Tr(kContext, "Tag Name:"), this);
    QLineEdit* pName = NameEdit(this, m_strTagName);
    m_pGrid = MakeGrid(this);
    QPushButton* pOk = Button(this, Tr(kContext, "OK"), "1");
    pOk->setDefault(true);
    QPushButton* pCancel = Button(this, Tr(kContext, "Cancel"), "2");
    QPushButton* pImport = Button(this, Tr(kContext, "Import..."), "1005");
    QPushButton* pExport = Button(this, Tr(kContext, "Export..."), "1004");

    auto* pButtons = new QVBoxLayout;
    for (QPushButton* p : {pOk, pCancel, pImport, pExport})
        pButtons->addWidget(p);
    pButtons->addStretch(1);
    LayOut(this, pNameLabel, pName, m_pGrid, pButtons);
    resize(520, 240);

    connect(pOk, &QPushButton::clicked, this, &CDlgBinaryText::accept);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pImport, &QPushButton::clicked, this, &CDlgBinaryText::OnImport);
    connect(pExport, &QPushButton::clicked, this, &CDlgBinaryText::OnExport);

    SetUpGrid(m_pGrid, {{80, IDS_VALUE}, {300, IDS_BINARY_TEXT}});
    // The order fixes the meaning of the rows: the inactive text lands in row 1 and shows value 0,
    // the active text in row 2 with value 1. accept() reads the texts back from these same rows.
    for (const QString& strText : {m_strInactiveText, m_strActiveText}) {
        const int nRow = m_pGrid->AppendRow(-1, -1);
        m_pGrid->SetItemText(nRow, 0, QString::number(nRow - 1));
        m_pGrid->SetItemText(nRow, 1, strText);
    }
    m_pGrid->SetFocusCell(1, 1);
}

void CDlgBinaryText::accept() {
    // An open cell edit is ended before the cells are read. Unlike imported texts, typed ones are
    // taken over without trimming.
    m_pGrid->EndEditing();
    m_strInactiveText = m_pGrid->GetItemText(1, 1);
    m_strActiveText = m_pGrid->GetItemText(2, 1);
    QDialog::accept();
}

bool CDlgBinaryText::ImportFile(const QString& strPath) {
    std::vector<QStringList> lines;
    if (!ReadLines(strPath, lines))
        return false;
    for (const QStringList& fields : lines) {
        // The number is read as its leading digits (after blanks and a sign); no digits read as 0.
        const int nRow = ReadLeadingInt(fields.value(0));
        // Rows 1 (value 0) and 2 (value 1) exist; other numbers change nothing.
        if (nRow >= 1 && nRow <= 2 && fields.size() >= 2)
            m_pGrid->SetItemText(nRow, 1, fields.at(1).trimmed());
    }
    m_pGrid->viewport()->update();
    return true;
}

bool CDlgBinaryText::ExportFile(const QString& strPath) {
    m_pGrid->EndEditing();
    QStringList lines;
    // The file numbers are grid rows and not the values shown: Off for value 0 is written with
    // number 1, which ImportFile() puts back into row 1. The lines from 3 up to MAX_STATE_ROWS
    // carry a number and an empty text.
    for (int nRow = 1; nRow <= MAX_STATE_ROWS; ++nRow)
        lines << JoinCsvLine({QString::number(nRow), nRow <= 2 ? m_pGrid->GetItemText(nRow, 1) : QString()});
    return WriteLines(strPath, lines);
}

void CDlgBinaryText::OnImport() {
    TransferCsv(this, false, QString(), [this](const QString& strPath) { ImportFile(strPath); });
}

void CDlgBinaryText::OnExport() {
    TransferCsv(this, true, m_strTagName, [this](const QString& strPath) { ExportFile(strPath); });
}

// ---- Edit Multistate Text

CDlgMultiStateText::CDlgMultiStateText(const QString& strTagName, const QStringList& stateTexts,
                                       QWidget* pParent)
    : QDialog(pParent), m_strTagName(strTagName), m_StateTexts(stateTexts) {
    const char* kContext = "CDlgMultiStateText";
    setObjectName(QStringLiteral("DlgMultiStateText"));
    setWindowTitle(Tr(kContext, "Edit Multistate Text"));
    auto* pNameLabel = new QLabel(Tr(kContext, "Item Name:"), this);
    QLineEdit* pName = NameEdit(this, m_strTagName);
    m_pGrid = MakeGrid(this);
    QPushButton* pOk = Button(this, Tr(kContext, "OK"), "1");
    pOk->setDefault(true);
    QPushButton* pCancel = Button(this, Tr(kContext, "Cancel"), "2");
    QPushButton* pAddRow = Button(this, Tr(kContext, "Add Row"), "1695");
    QPushButton* pAddRows = Button(this, Tr(kContext, "Add Rows"), "1692");
    QPushButton* pDeleteRow = Button(this, Tr(kContext, "Delete Row"), "1701");
    QPushButton* pDeleteAll = Button(this, Tr(kContext, "Delete All"), "1104");
    QPushButton* pImport = Button(this, Tr(kContext, "Import..."), "1005");
    QPushButton* pExport = Button(this, Tr(kContext, "Export..."), "1004");

    auto* pButtons = new QVBoxLayout;
    for (QPushButton* p : {pOk, pCancel})
        pButtons->addWidget(p);
    pButtons->addSpacing(12);
    for (QPushButton* p : {pAddRow, pAddRows, pDeleteRow, pDeleteAll})
        pButtons->addWidget(p);
    pButtons->addSpacing(12);
    for (QPushButton* p : {pImport, pExport})
        pButtons->addWidget(p);
    pButtons->addStretch(1);
    LayOut(this, pNameLabel, pName, m_pGrid, pButtons);
    resize(460, 400);

    connect(pOk, &QPushButton::clicked, this, &CDlgMultiStateText::accept);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pAddRow, &QPushButton::clicked, this, [this] { OnAddRow(); });
    connect(pAddRows, &QPushButton::clicked, this, &CDlgMultiStateText::OnAddRows);
    connect(pDeleteRow, &QPushButton::clicked, this, &CDlgMultiStateText::OnDeleteRow);
    connect(pDeleteAll, &QPushButton::clicked, this, &CDlgMultiStateText::OnDeleteAll);
    connect(pImport, &QPushButton::clicked, this, &CDlgMultiStateText::OnImport);
    connect(pExport, &QPushButton::clicked, this, &CDlgMultiStateText::OnExport);

    SetUpGrid(m_pGrid, {{50, IDS_STATUS}, {50, IDS_VALUE}, {200, IDS_MULTISTATE_TEXT}});
    // The rows that fit are already in the grid when the message appears. It is given to the
    // parent, as this dialog is not on screen yet during construction. OK then stores just the
    // rows shown.
    if (!FillRows())
        Refuse(pParent, IDS_TOO_MANY_STATE_TEXTS_SHOWN, {QString::number(MAX_STATE_ROWS)});
}

int CDlgMultiStateText::OnAddRow() {
    // The row count includes the heading, so the grid is full at MAX_STATE_ROWS + 1 rows. No row
    // is added then, and the index of the last one is returned.
    if (m_pGrid->GetRowCount() > MAX_STATE_ROWS)
        return MAX_STATE_ROWS;
    const int nRow = m_pGrid->AppendRow(-1, -1);
    m_pGrid->SetItemText(nRow, 0, QString::number(nRow));
    return nRow;
}

// Appends one row for each pair in m_StateTexts without clearing the grid first, so the data rows
// have to be gone before the call. False when there are more pairs than the grid may hold; the
// first MAX_STATE_ROWS are filled in all the same.
bool CDlgMultiStateText::FillRows() {
    // The list is flat, value and text in turn: 1, Off, 2, On makes two pairs and so two rows. A
    // last value without a text is dropped by the division.
    const qsizetype nPairs = m_StateTexts.size() / 2;
    for (qsizetype k = 0; k < nPairs && k < MAX_STATE_ROWS; ++k) {
        const int nRow = OnAddRow();
        m_pGrid->SetItemText(nRow, 1, m_StateTexts.at(2 * k));
        m_pGrid->SetItemText(nRow, 2, m_StateTexts.at(2 * k + 1));
    }
    m_pGrid->viewport()->update();
    return nPairs <= MAX_STATE_ROWS;
}

void CDlgMultiStateText::AddRows(int nCount) {
    // Stops at the row limit however large the count is; a zero or negative count adds nothing.
    for (int i = 0; i < nCount && m_pGrid->GetRowCount() <= MAX_STATE_ROWS; ++i)
        OnAddRow();
}

void CDlgMultiStateText::OnAddRows() {
    CGridAddMulRowDlg dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        AddRows(dialog.m_nRows);
}

void CDlgMultiStateText::OnDeleteRow() {
    const CCellRange range = m_pGrid->GetSelectedCellRange();
    // Goes from the bottom up, because a deleted row moves the ones below it up and would shift
    // the indexes still to come: rows 2 to 4 go as 4, 3, 2. Stopping at 1 keeps the heading even
    // when it is part of the selection.
    for (int nRow = range.GetMaxRow(); nRow >= range.GetMinRow() && nRow >= 1; --nRow)
        m_pGrid->DeleteRow(nRow);
    m_pGrid->viewport()->update();
}

void CDlgMultiStateText::DeleteAllRows() {
    m_pGrid->EndEditing();
    // Each deletion moves the next row up to index 1, until only the heading is left.
    while (m_pGrid->GetRowCount() > 1)
        m_pGrid->DeleteRow(1);
    m_pGrid->viewport()->update();
}

void CDlgMultiStateText::OnDeleteAll() {
    if (MessageBoxId(this, IDS_DELETE_ALL_ROWS, {}, IUiServices::MB_YESNO, IUiServices::ICON_QUESTION) ==
        IUiServices::IDYES)
        DeleteAllRows();
}

void CDlgMultiStateText::accept() {
    m_pGrid->EndEditing();
    // The list is rebuilt from the grid alone, in row order. A row without a value is left out
    // even when it has a text, and equal values in several rows are all kept.
    m_StateTexts.clear();
    for (int nRow = 1; nRow < m_pGrid->GetRowCount(); ++nRow) {
        const QString strValue = m_pGrid->GetItemText(nRow, 1).trimmed();
        if (!strValue.isEmpty())
            m_StateTexts << strValue << m_pGrid->GetItemText(nRow, 2).trimmed();
    }
    QDialog::accept();
}

bool CDlgMultiStateText::ImportFile(const QString& strPath) {
    std::vector<QStringList> lines;
    if (!ReadLines(strPath, lines))
        return false;
    QStringList texts;
    // Lines with fewer than two fields are skipped, and fields after the second are ignored.
    for (const QStringList& fields : lines)
        if (fields.size() >= 2)
            texts << fields.at(0).trimmed() << fields.at(1).trimmed();
    // Checked before the grid is touched, so a file with too many texts leaves the present rows in
    // place.
    if (texts.size() / 2 > MAX_STATE_ROWS) {
        Refuse(this, IDS_TOO_MANY_STATE_TEXTS_FILE, {strPath, QString::number(MAX_STATE_ROWS)});
        return false;
    }
    // FillRows() appends, so the old rows must go first. Overwriting m_StateTexts before OK does
    // no harm to the caller, as EditStateTexts() reads it only when the dialog was accepted.
    DeleteAllRows();
    m_StateTexts = texts;
    FillRows();
    return true;
}

bool CDlgMultiStateText::ExportFile(const QString& strPath) {
    // Export takes the grid as it stands, edits not yet confirmed with OK included. The status
    // column is not written, so value and text are the first two fields, just as ImportFile()
    // reads them.
    m_pGrid->EndEditing();
    QStringList lines;
    for (int nRow = 1; nRow < m_pGrid->GetRowCount(); ++nRow)
        lines << JoinCsvLine({m_pGrid->GetItemText(nRow, 1), m_pGrid->GetItemText(nRow, 2)});
    return WriteLines(strPath, lines);
}

void CDlgMultiStateText::OnImport() {
    TransferCsv(this, false, QString(), [this](const QString& strPath) { ImportFile(strPath); });
}

void CDlgMultiStateText::OnExport() {
    TransferCsv(this, true, m_strTagName, [this](const QString& strPath) { ExportFile(strPath); });
}

// ---- Add Multiply Rows

CGridAddMulRowDlg::CGridAddMulRowDlg(QWidget* pParent)
    : QDialog(pParent), m_nRows(GetProfileInt(QStringLiteral("Animation"), QStringLiteral("Row"), 3)) {
    const char* kContext = "CGridAddMulRowDlg";
    setObjectName(QStringLiteral("DlgAddMulRow"));
    setWindowTitle(Tr(kContext, "Add Multiply Rows"));
    auto* pLabel = new QLabel(Tr(kContext, "Rows:"), this);
    m_pEdit = new QLineEdit(QString::number(m_nRows), this);
    m_pEdit->setObjectName(QStringLiteral("1001"));
    pLabel->setBuddy(m_pEdit);
    QPushButton* pOk = Button(this, Tr(kContext, "OK"), "1");
    pOk->setDefault(true);
    QPushButton* pCancel = Button(this, Tr(kContext, "Cancel"), "2");
    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(pLabel, 0, 0);
    pLayout->addWidget(m_pEdit, 0, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(pOk);
    pButtons->addWidget(pCancel);
    pLayout->addLayout(pButtons, 1, 0, 1, 2);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    connect(pOk, &QPushButton::clicked, this, &CGridAddMulRowDlg::accept);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    // With the remembered count selected, typing replaces it at once.
    m_pEdit->selectAll();
}

void CGridAddMulRowDlg::accept() {
    bool bOk = false;
    // Any int is accepted, negative ones too; AddRows() turns those into no rows. Empty or
    // non-numeric text keeps the dialog open.
    const int nRows = m_pEdit->text().trimmed().toInt(&bOk);
    if (!bOk) {
        Refuse(this, IDS_ENTER_INTEGER_RANGE, {QString::number(INT_MIN), QString::number(INT_MAX)});
        m_pEdit->setFocus();
        return;
    }
    m_nRows = nRows;
    // Remembered only after OK, as the proposal for the next time the dialog is built.
    WriteProfileInt(QStringLiteral("Animation"), QStringLiteral("Row"), m_nRows);
    QDialog::accept();
}
