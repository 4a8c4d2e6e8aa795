/*
 * Builds BIFF8 workbook streams in memory, stores them in compound documents through libgsf, and
 * answers lookups on the cells of a read sheet. Setting a cell files it under a key that sorts by
 * row, then column, and puts its text into a string table shared by all sheets of the workbook.
 * Serialising writes the workbook-wide records first, then each sheet, and goes back to fill in
 * the sheet positions, which are unknown until then. Record contents are assembled separately and
 * framed with type and length only when complete, and several stored offsets count on that
 * four-byte frame. The read side only converts and looks up cells already held in the table.
 */
#include "xls_workbook.h"

#include "text_helpers.h"

#include <QFile>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Record types.
enum : std::uint16_t {
    REC_EOF = 0x000A,
    REC_CONTINUE = 0x003C,
    REC_WINDOW1 = 0x003D,
    REC_CODEPAGE = 0x0042,
    REC_FONT = 0x0031,
    REC_BOUNDSHEET = 0x0085,
    REC_XF = 0x00E0,
    REC_SST = 0x00FC,
    REC_LABELSST = 0x00FD,
    REC_EXTSST = 0x00FF,
    REC_DIMENSIONS = 0x0200,
    REC_NUMBER = 0x0203,
    REC_WINDOW2 = 0x023E,
    REC_RK = 0x027E,
    REC_STYLE = 0x0293,
    REC_BOF = 0x0809,
};

// Most data bytes in one record.
constexpr int MAX_RECORD_DATA = 8224;
// Excel reads workbook streams of at least this size from the compound document's big blocks.
constexpr int MIN_STREAM_SIZE = 4096;
// The XF of every cell: the first after the 15 style XFs.
constexpr std::uint16_t CELL_XF = 15;
constexpr int MAX_TEXT_LENGTH = 32767;

// Collects the data of one record. Values are split by shifts, so the bytes come out little-endian
// whatever the byte order of the machine.
class CBytes {
public:
    void U8(unsigned n) { m_Data.append(static_cast<char>(n & 0xFF)); }
    void U16(unsigned n) {
        U8(n);
        U8(n >> 8);
    }
    void U32(std::uint32_t n) {
        U16(n & 0xFFFF);
        U16(n >> 16);
    }
    // The low half goes first: 1.0 has the bits 0x3FF0000000000000 and is written as six zero
    // bytes, then F0 3F.
    void F64(double d) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        U32(static_cast<std::uint32_t>(bits));
        U32(static_cast<std::uint32_t>(bits >> 32));
    }
    // Characters as one byte each (all below 256) or as UTF-16 code units.
    void Chars(const QString& strText, bool bWide) {
        // The narrow form keeps only the low byte of each unit, so bWide has to come from IsWide
        // for the same text, and the option byte written before the text must say the same.
        for (QChar c : strText) {
            if (bWide)
                U16(c.unicode());
            else
                U8(c.unicode());
        }
    }
    int Size() const { return static_cast<int>(m_Data.size()); }
    QByteArray& Data() { return m_Data; }

private:
    QByteArray m_Data;
};

bool IsWide(const QString& strText) {
    return std::any_of(strText.begin(), strText.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// The length field has 16 bits and nothing is split here: data that may exceed MAX_RECORD_DATA
// must arrive in pieces, as BuildStringTable delivers it.
void Record(QByteArray& stream, std::uint16_t nType, const QByteArray& data) {
    CBytes header;
    header.U16(nType);
    header.U16(static_cast<unsigned>(data.size()));
    stream += header.Data();
    stream += data;
}

QByteArray Bof(std::uint16_t nKind) {
    CBytes b;
    b.U16(0x0600); // BIFF8
    b.U16(nKind);  // 0x0005 workbook globals, 0x0010 worksheet
    b.U16(0x0DBB);
    b.U16(0x07CC);
    b.U32(0);
    b.U32(0x00000006);
    return b.Data();
}

QByteArray Font() {
    CBytes b;
    b.U16(200); // 10 points
    b.U16(0);
    b.U16(0x7FFF);
    b.U16(400);
    b.U16(0);
    b.U8(0);
    b.U8(0);
    b.U8(0);
    b.U8(0);
    const QString strName = QStringLiteral("Arial");
    b.U8(static_cast<unsigned>(strName.size()));
    b.U8(0);
    b.Chars(strName, false);
    return b.Data();
}

// Both forms are 20 bytes long and differ only in the third field.
QByteArray Xf(bool bStyle) {
    CBytes b;
    b.U16(0);                        // font
    b.U16(0);                        // number format: General
    b.U16(bStyle ? 0xFFF5 : 0x0001); // locked; a style XF, or a cell XF of the Normal style
    b.U8(0x20);                      // bottom aligned
    b.U8(0);
    b.U8(0);
    b.U8(0);
    b.U32(0); // borders
    b.U32(0);
    b.U16(0x20C0); // pattern colours
    return b.Data();
}

// The shared string table: the SST record and its CONTINUE records, with the place of every eighth
// string for the EXTSST record.
struct CStringTable {
    std::vector<QByteArray> records; // data of SST, then of each CONTINUE
    struct CPlace {
        int nRecord;
        int nOffset; // in the record's data
    };
    // Places are kept relative to their record, because the position of the records in the stream
    // is not known until they are written.
    std::vector<CPlace> places;
    int nBucket = 8;
};

// Lays the strings out one after another in table order, so that a string's index in the input is
// the number a LABELSST record refers to. The first record starts with 8 bytes of counts; without
// strings it holds nothing else.
CStringTable BuildStringTable(const std::vector<QString>& strings, std::uint32_t nUses) {
    CStringTable table;
    // The rounded-up division keeps the places to 128 at most, so that EXTSST fits one record. Up
    // to 1024 strings the bucket stays at 8; 2000 strings give (2000 + 127) / 128 = 16, thus 125
    // places.
    table.nBucket = std::max<int>(8, static_cast<int>((strings.size() + 127) / 128));
    CBytes head;
    head.U32(nUses);
    head.U32(static_cast<std::uint32_t>(strings.size()));
    table.records.push_back(head.Data());
    // Looks up the last record at each call, so the result follows when a new record is begun.
    auto room = [&table] { return MAX_RECORD_DATA - static_cast<int>(table.records.back().size()); };
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const QString& strText = strings[i];
        const bool bWide = IsWide(strText);
        const int nCharSize = bWide ? 2 : 1;
        // The header and the first character stay together.
        if (room() < 3 + nCharSize)
            table.records.emplace_back();
        // Noted only after the check for room: the header may just have moved to a new record, and
        // the place must name the record that really holds it.
        if (i % static_cast<std::size_t>(table.nBucket) == 0)
            table.places.push_back(
                {static_cast<int>(table.records.size()) - 1, static_cast<int>(table.records.back().size())});
        CBytes b;
        // The length is that of the whole string in UTF-16 units, even when its characters run
        // over into later records.
        b.U16(static_cast<unsigned>(strText.size()));
        b.U8(bWide ? 1 : 0);
        table.records.back() += b.Data();
        qsizetype nDone = 0;
        while (nDone < strText.size()) {
            if (room() < nCharSize) {
                // A string split over records goes on with its option byte.
                table.records.emplace_back();
                table.records.back().append(static_cast<char>(bWide ? 1 : 0));
            }
            // At least one character fits here, so the loop advances. A wide string of 5000 units
            // that comes first finds 8224 - 8 - 3 = 8213 bytes and takes 4106 units; the odd byte
            // left is too small for another, and the other 894 go to the next record after its
            // option byte.
            const qsizetype nTake = std::min<qsizetype>(strText.size() - nDone, room() / nCharSize);
            CBytes chars;
            chars.Chars(strText.mid(nDone, nTake), bWide);
            table.records.back() += chars.Data();
            nDone += nTake;
        }
    }
    return table;
}

// The cut comes after the cleaning, so dropped characters don't count towards the 31, and the
// length fits the single byte that BOUNDSHEET has for it. The index counts from 0: the first sheet
// falls back to "Sheet1".
QString SheetName(const QString& strName, std::size_t nIndex) {
    QString strClean;
    for (QChar c : strName)
        if (!QStringLiteral("[]:*?/\\").contains(c) && c.unicode() >= 0x20)
            strClean += c;
    strClean = strClean.left(31);
    return strClean.isEmpty() ? QStringLiteral("Sheet%1").arg(nIndex + 1) : strClean;
}

// Workbooks may be saved from several threads; the flag lets one of them initialise the library
// while the others wait.
void InitGsf() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

} // namespace

// ---- writing

bool CXlsWorkbook::CSheet::Inside(int nRow, int nColumn) {
    return nRow >= 0 && nRow < MAX_ROWS && nColumn >= 0 && nColumn < MAX_COLUMNS;
}

void CXlsWorkbook::CSheet::SetText(int nRow, int nColumn, const QString& strText) {
    if (!Inside(nRow, nColumn))
        return;
    // Row 3, column 5 becomes 0x305. The bounds check above is what keeps the column within its 8
    // bits and the keys unique.
    const std::uint32_t nKey = static_cast<std::uint32_t>(nRow) << 8 | static_cast<std::uint32_t>(nColumn);
    // An empty text is a blank cell, as spreadsheet programs keep it (readers stumble over empty shared
    // strings).
    if (strText.isEmpty()) {
        // Removes an earlier value too, so setting an empty text clears the cell.
        m_Cells.erase(nKey);
        return;
    }
    CCell cell;
    cell.bText = true;
    // The text is cut before the lookup, so long texts that agree in their first MAX_TEXT_LENGTH
    // units share one entry.
    cell.nString = m_Book.AddString(strText.left(MAX_TEXT_LENGTH));
    m_Cells[nKey] = cell;
}

void CXlsWorkbook::CSheet::SetNumber(int nRow, int nColumn, double dValue) {
    if (!Inside(nRow, nColumn))
        return;
    CCell cell;
    // The text flag stays false, which also turns a cell that held a text into a number.
    cell.dValue = dValue;
    m_Cells[static_cast<std::uint32_t>(nRow) << 8 | static_cast<std::uint32_t>(nColumn)] = cell;
}

CXlsWorkbook::CSheet& CXlsWorkbook::AddSheet(const QString& strName) {
    // Each sheet is allocated on its own, so references handed out earlier stay valid when the
    // vector grows. The constructor is private, hence the plain new instead of make_unique.
    m_Sheets.push_back(std::unique_ptr<CSheet>(new CSheet(*this, SheetName(strName, m_Sheets.size()))));
    return *m_Sheets.back();
}

// Gives equal texts one index, in order of first appearance: "a", "b", "a" yield 0, 1, 0 with
// three uses. The new index is the size of m_Strings before the push, which keeps the map and the
// vector in step.
int CXlsWorkbook::AddString(const QString& strText) {
    ++m_nStringUses;
    auto [it, bNew] = m_StringIndex.try_emplace(strText, static_cast<int>(m_Strings.size()));
    if (bNew)
        m_Strings.push_back(strText);
    return it->second;
}

// The order of the records is part of the format: the workbook globals up to their EOF, then one
// BOF to EOF block for each sheet, in the order of the BOUNDSHEET records.
QByteArray CXlsWorkbook::WorkbookStream() const {
    QByteArray stream;
    Record(stream, REC_BOF, Bof(0x0005));
    {
        CBytes b;
        b.U16(1200); // texts are UTF-16
        Record(stream, REC_CODEPAGE, b.Data());
    }
    {
        CBytes b;
        for (unsigned n : {0u, 0u, 0x25BCu, 0x1572u, 0x0038u, 0u, 0u, 1u, 0x0258u})
            b.U16(n);
        Record(stream, REC_WINDOW1, b.Data());
    }
    for (int i = 0; i < 4; ++i)
        Record(stream, REC_FONT, Font());
    // The cell XF that follows gets the index CELL_XF only because exactly that many style XFs
    // precede it.
    for (int i = 0; i < CELL_XF; ++i)
        Record(stream, REC_XF, Xf(true));
    Record(stream, REC_XF, Xf(false));
    {
        CBytes b;
        b.U16(0x8000); // built-in style of XF 0: Normal
        b.U8(0);
        b.U8(0xFF);
        Record(stream, REC_STYLE, b.Data());
    }
    std::vector<qsizetype> sheetOffsets; // where each BOUNDSHEET's stream position goes
    for (const auto& pSheet : m_Sheets) {
        const bool bWide = IsWide(pSheet->m_strName);
        CBytes b;
        // Room for the position of the sheet's BOF, filled in when the sheet is written.
        b.U32(0);
        b.U8(0);
        b.U8(0);
        b.U8(static_cast<unsigned>(pSheet->m_strName.size()));
        b.U8(bWide ? 1 : 0);
        b.Chars(pSheet->m_strName, bWide);
        // Taken before the record is appended; the 4 skips its type and length, so that the offset
        // points at the placeholder.
        sheetOffsets.push_back(stream.size() + 4);
        Record(stream, REC_BOUNDSHEET, b.Data());
    }
    const CStringTable table = BuildStringTable(m_Strings, m_nStringUses);
    std::vector<qsizetype> recordStarts;
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        recordStarts.push_back(stream.size());
        Record(stream, i == 0 ? REC_SST : REC_CONTINUE, table.records[i]);
    }
    {
        CBytes b;
        b.U16(static_cast<unsigned>(table.nBucket));
        for (const CStringTable::CPlace& place : table.places) {
            // Each entry holds the string's position in the whole stream, then its offset within
            // its record, both counting the 4 header bytes. The first string lies at offset 8 of
            // the SST data, so it gets the record's start + 12, and 12.
            b.U32(static_cast<std::uint32_t>(recordStarts[place.nRecord] + 4 + place.nOffset));
            b.U16(static_cast<unsigned>(4 + place.nOffset));
            b.U16(0);
        }
        Record(stream, REC_EXTSST, b.Data());
    }
    Record(stream, REC_EOF, {});

    for (std::size_t i = 0; i < m_Sheets.size(); ++i) {
        const CSheet& sheet = *m_Sheets[i];
        const auto nStart = static_cast<std::uint32_t>(stream.size());
        // Overwrites the four placeholder bytes in place, low byte first; the stream keeps its
        // length, so offsets noted for later sheets stay right.
        for (int n = 0; n < 4; ++n)
            stream[sheetOffsets[i] + n] = static_cast<char>((nStart >> (8 * n)) & 0xFF);
        Record(stream, REC_BOF, Bof(0x0010));
        {
            std::uint32_t nLastRow = 0;
            unsigned nLastColumn = 0;
            // The last column needs the full pass: keys sort by row first, so the widest row can
            // be anywhere.
            for (const auto& [nKey, cell] : sheet.m_Cells) {
                nLastRow = std::max(nLastRow, nKey >> 8);
                nLastColumn = std::max(nLastColumn, static_cast<unsigned>(nKey & 0xFF));
            }
            CBytes b;
            b.U32(0);
            // The ends are exclusive: a single cell in row 3, column 5 gives 4 and 6, while a
            // sheet without cells gives 0 and 0.
            b.U32(sheet.m_Cells.empty() ? 0 : nLastRow + 1);
            b.U16(0);
            b.U16(sheet.m_Cells.empty() ? 0 : nLastColumn + 1);
            b.U16(0);
            Record(stream, REC_DIMENSIONS, b.Data());
        }
        for (const auto& [nKey, cell] : sheet.m_Cells) {
            CBytes b;
            b.U16(nKey >> 8);
            b.U16(nKey & 0xFF);
            b.U16(CELL_XF);
            if (cell.bText) {
                b.U32(static_cast<std::uint32_t>(cell.nString));
                Record(stream, REC_LABELSST, b.Data());
            } else if (std::trunc(cell.dValue) == cell.dValue && std::abs(cell.dValue) < (1 << 29)) {
                // An integer of 30 bits fits an RK value.
                const auto n = static_cast<std::int32_t>(cell.dValue);
                // The low two bits are flags, and 0x02 marks an integer: 5 becomes 22, and -1
                // becomes 0xFFFFFFFE. Shifting the unsigned value keeps the sign bits of negative
                // numbers intact, as the range check leaves the top bits free.
                b.U32(static_cast<std::uint32_t>(n) << 2 | 0x02);
                Record(stream, REC_RK, b.Data());
            } else {
                // Fractions, integers from 2^29 up in magnitude, and values that are not finite
                // take the full 8 bytes.
                b.F64(cell.dValue);
                Record(stream, REC_NUMBER, b.Data());
            }
        }
        {
            CBytes b;
            b.U16(i == 0 ? 0x06B6 : 0x00B6); // grid, headers, zeros, outline; the first sheet selected
            for (unsigned n : {0u, 0u, 64u, 0u, 0u, 0u, 0u, 0u})
                b.U16(n);
            Record(stream, REC_WINDOW2, b.Data());
        }
        Record(stream, REC_EOF, {});
    }
    // The zeros come after the EOF of the last sheet, outside every block of records.
    if (stream.size() < MIN_STREAM_SIZE)
        stream.append(MIN_STREAM_SIZE - stream.size(), '\0');
    return stream;
}

bool CXlsWorkbook::Save(const QString& strPath, QString* pError) const {
    return WriteXlsFile(strPath, WorkbookStream(), pError);
}

bool WriteXlsFile(const QString& strPath, const QByteArray& stream, QString* pError) {
    InitGsf();
    GError* pGError = nullptr;
    GsfOutput* pOutput = gsf_output_stdio_new(QFile::encodeName(strPath).constData(), &pGError);
    if (!pOutput) {
        if (pError)
            *pError =
                pGError ? QString::fromUtf8(pGError->message) : QStringLiteral("cannot create the file");
        if (pGError)
            g_error_free(pGError);
        return false;
    }
    GsfOutfile* pOle = gsf_outfile_msole_new(pOutput);
    // The compound document holds its own reference to the output, so this one can go at once.
    g_object_unref(pOutput);
    GsfOutput* pStream = gsf_outfile_new_child(pOle, "Workbook", FALSE);
    bool bOk = pStream && gsf_output_write(pStream, static_cast<gsize>(stream.size()),
                                           reinterpret_cast<const guint8*>(stream.constData()));
    if (pStream) {
        // The close stands first in the expression so that it runs even after a failed write. The
        // child has to be closed before the document that contains it.
        bOk = gsf_output_close(pStream) && bOk;
        g_object_unref(pStream);
    }
    // Closing the document writes out its directory and allocation tables, so a failure here
    // counts as a failed write like any other.
    bOk = gsf_output_close(GSF_OUTPUT(pOle)) && bOk;
    g_object_unref(pOle);
    if (!bOk && pError)
        *pError = QStringLiteral("cannot write the file");
    return bOk;
}

// ---- reading

QString CXlsCell::Text() const {
    switch (kind) {
    case INTEGER:
        return QString::number(nValue);
    case NUMBER:
        // Below 9.0e15, under 2^53, doubles hold integers exactly: 3.0 gives "3", while 1e16 goes
        // to FormatDouble and gives "1e+16".
        if (std::trunc(dValue) == dValue && std::abs(dValue) < 9.0e15)
            return QString::number(static_cast<qint64>(dValue));
        return QString::fromLatin1(FormatDouble(dValue));
    case TEXT:
        return strText;
    default:
        return {};
    }
}

bool CXlsCell::ToInt(int& nOut) const {
    switch (kind) {
    case INTEGER:
        // Values beyond an int stop at its limits: 3000000000 gives 2147483647.
        nOut = static_cast<int>(std::clamp<qint64>(nValue, INT32_MIN, INT32_MAX));
        return true;
    case NUMBER:
        // Clamping would let NaN through, and converting it to int is undefined. nOut is left
        // untouched when the result is false.
        if (std::isnan(dValue))
            return false;
        // Truncation goes towards zero, so -2.7 gives -2. Clamping before the cast keeps the
        // conversion defined, infinities included.
        nOut = static_cast<int>(std::clamp(std::trunc(dValue), double(INT32_MIN), double(INT32_MAX)));
        return true;
    default:
        return false;
    }
}

std::vector<int> CXlsTable::Rows() const {
    std::vector<int> rows;
    rows.reserve(m_Rows.size());
    for (const auto& [nRow, cells] : m_Rows)
        rows.push_back(nRow);
    return rows;
}

// Returns a reference into the table, good only until the row is removed, or to one shared empty
// cell, so a lookup never adds a row. The column is checked before it is used as an array index.
const CXlsCell& CXlsTable::Cell(int nRow, int nColumn) const {
    static const CXlsCell empty;
    const auto it = m_Rows.find(nRow);
    if (it == m_Rows.end() || nColumn < 0 || nColumn >= COLUMNS)
        return empty;
    return it->second[static_cast<std::size_t>(nColumn)];
}
