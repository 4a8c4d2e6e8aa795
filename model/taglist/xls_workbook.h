// Excel 97 workbooks (BIFF8 in a compound document): a small writer of sheets with text and number
// cells, and a reader of a workbook's first sheet.
#pragma once

#include "xls_reader_stream.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// A workbook to write. Texts go into the shared string table, as spreadsheet programs expect.
class CXlsWorkbook {
public:
    // The largest sheet: rows 0..65535, columns 0..255.
    static constexpr int MAX_ROWS = 65536;
    static constexpr int MAX_COLUMNS = 256;

    class CSheet {
    public:
        // Cells outside the sheet's bounds are ignored; a later value replaces an earlier one, and an
        // empty text leaves the cell blank.
        void SetText(int nRow, int nColumn, const QString& strText);
        void SetNumber(int nRow, int nColumn, double dValue);

    private:
        friend class CXlsWorkbook;
        struct CCell {
            bool bText = false;
            double dValue = 0.0;
            int nString = 0; // index in the workbook's string table
        };
        CSheet(CXlsWorkbook& book, const QString& strName) : m_Book(book), m_strName(strName) {}
        static bool Inside(int nRow, int nColumn);

        CXlsWorkbook& m_Book;
        QString m_strName;
        std::map<std::uint32_t, CCell> m_Cells; // row << 8 | column, in row order
    };

    CXlsWorkbook() = default;
    CXlsWorkbook(const CXlsWorkbook&) = delete;
    CXlsWorkbook& operator=(const CXlsWorkbook&) = delete;

    // A new sheet at the end. The name is cut to 31 characters, without the characters a sheet name
    // cannot hold; an empty one becomes "Sheet<n>".
    CSheet& AddSheet(const QString& strName);
    // The workbook stream ("Workbook") in BIFF8.
    QByteArray WorkbookStream() const;
    // Writes the compound document; the file is replaced only when it was written whole.
    bool Save(const QString& strPath, QString* pError = nullptr) const;

private:
    int AddString(const QString& strText);

    std::vector<std::unique_ptr<CSheet>> m_Sheets;
    std::vector<QString> m_Strings;
    std::map<QString, int> m_StringIndex;
    std::uint32_t m_nStringUses = 0;
};

// Writes a workbook stream as the "Workbook" stream of a new compound document (an .xls file).
bool WriteXlsFile(const QString& strPath, const QByteArray& stream, QString* pError = nullptr);

// One cell of a read sheet.
struct CXlsCell {
    enum Kind { EMPTY, INTEGER, NUMBER, TEXT };
    Kind kind = EMPTY;
    qint64 nValue = 0;
    double dValue = 0.0;
    QString strText;

    // The cell as a text: an integer as "%d", an integral number as an integer, another number as
    // "%g"; empty for an empty cell.
    QString Text() const;
    // The cell as an integer (a number is truncated); false for an empty cell or a text.
    bool ToInt(int& nValue) const;
};

// How long and how large the workbook reader program may run (see CXlsTable::Read).
struct CXlsReaderLimits {
    // Its address space: the reading library's room for a million declared cells, a workbook of tens
    // of megabytes and the program's libraries fit many times over.
    quint64 nMemoryBytes = quint64(1) << 30;
    // Processor time and wall-clock time: the largest sheet reads in well under a second.
    int nCpuSeconds = 20;
    int nWallSeconds = 30;
    // Its output: the cells to import of 65536 rows of 8 columns with 500 bytes of text each.
    qint64 nMaxOutputBytes = qint64(256) << 20;
};

// The cells of a workbook's first sheet that a tag import reads: columns 0 to 7 of the rows that hold
// something there. A sheet's declared size costs nothing: a stray cell far out keeps no room for the
// cells between.
//
// The workbook is read by a program of its own, OmbreluxXlsReader in the program folder, which the table
// starts with limits on its memory, processor and wall-clock time and whose output (xls_reader_stream.h)
// it reads with a strict parser: a workbook that makes the reading library crash, run away or write
// nonsense ends that process and is refused, and nothing of it is read.
class CXlsTable {
public:
    static constexpr int COLUMNS = 8;
    // The most cells that the sheets of a workbook may declare together (their dimensions records), which
    // the reader program checks before it opens the workbook (see xls_reader_stream.h).
    static constexpr quint64 MAX_DECLARED_CELLS = xls_reader_stream::MAX_DECLARED_CELLS;
    // The reader program's file name.
    static constexpr const char* READER_PROGRAM = "OmbreluxXlsReader";

    // One more than the last row read; 0 for an empty sheet.
    std::int64_t RowCount() const { return m_Rows.empty() ? 0 : std::int64_t{m_Rows.rbegin()->first} + 1; }
    // The rows read, in order.
    std::vector<int> Rows() const;
    // An empty cell for a place outside the sheet, past column 7 or in a row without cells.
    const CXlsCell& Cell(int nRow, int nColumn) const;
    // Reads the first sheet of the .xls file through the reader program; false (with a reason) when it
    // cannot be read, its sheets declare more than MAX_DECLARED_CELLS cells, or the reader fails or
    // passes a limit (these refusals are also logged). A workbook without a sheet reads as an empty table.
    // The table is empty after a failed read. Setting *pCancel (from another thread) ends the reader
    // within a moment; the read then fails with an empty reason and logs nothing.
    bool Read(const QString& strPath, QString* pError = nullptr, const std::atomic<bool>* pCancel = nullptr);
    // The same with a given reader program and limits.
    bool Read(const QString& strPath, const QString& strReader, const CXlsReaderLimits& limits,
              QString* pError = nullptr, const std::atomic<bool>* pCancel = nullptr);
    // The reader program beside the running executable; for the test programs of a build, which lie in
    // another folder, the one in the build's program folder.
    static QString ReaderProgram();

    // Takes a reader program's output: CELLS fills the table; REFUSED is the reader's refusal of the
    // workbook, with the reason of Read (a refusal of too many cells logged); MALFORMED is output that is
    // not exactly one stream of the format, with what is wrong with it. The table is empty unless CELLS.
    enum class StreamResult { CELLS, REFUSED, MALFORMED };
    StreamResult TakeStream(const QByteArray& stream, const QString& strPath, QString* pError = nullptr);

private:
    std::map<int, std::array<CXlsCell, COLUMNS>> m_Rows;
};
