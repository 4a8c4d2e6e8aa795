// Excel 97 workbooks (BIFF8 in a compound document): a small writer of sheets with text and number
// cells, and a reader of a workbook's first sheet.
#pragma once

#include <QByteArray>
#include <QString>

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

// The first sheet of a workbook, row by row.
class CXlsTable {
public:
    int RowCount() const { return static_cast<int>(m_Rows.size()); }
    // An empty cell for a place outside the sheet.
    const CXlsCell& Cell(int nRow, int nColumn) const;
    // Reads the first sheet of the .xls file; false (with a reason) when it cannot be read. A workbook
    // without a sheet reads as an empty table.
    bool Read(const QString& strPath, QString* pError = nullptr);

private:
    std::vector<std::vector<CXlsCell>> m_Rows;
};
