// OmbreluxXlsReader <file.xls>: reads the first sheet of an Excel workbook with libfreexl and writes the
// cells a tag import reads (columns 0 to 7) to standard output, in the stream of xls_reader_stream.h.
// The studio starts it for every .xls import, with limits on its memory and time, so that a workbook
// that makes libfreexl fail ends this process and never the studio. Exit status 0 when the stream was
// written whole (a refusal included), 2 for a wrong command line or a failed write.
#include "compound_file.h"
#include "xls_reader_stream.h"

#include <freexl.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace xls_reader_stream;

constexpr unsigned REC_DIMENSIONS = 0x0200;
// Most data bytes in one record.
constexpr unsigned MAX_RECORD_DATA = 8224;

// The stream, gathered in memory and written at the end in one go.
class CStream {
public:
    CStream() { m_Bytes.append(MAGIC, sizeof MAGIC); }
    void U8(unsigned n) { m_Bytes.push_back(static_cast<char>(n & 0xFF)); }
    void U32(std::uint32_t n) {
        for (int i = 0; i < 4; ++i)
            U8(n >> (8 * i));
    }
    void U64(std::uint64_t n) {
        U32(static_cast<std::uint32_t>(n));
        U32(static_cast<std::uint32_t>(n >> 32));
    }
    void Cell(unsigned nRow, unsigned nColumn, Kind kind) {
        U8(CELL);
        U32(nRow);
        U8(nColumn);
        U8(kind);
        ++m_nCells;
    }
    void Refusal(Reason reason, std::uint64_t nValue = 0) {
        U8(REFUSAL);
        U8(reason);
        U64(nValue);
    }
    bool Finish() {
        U8(END);
        U32(m_nCells);
        return std::fwrite(m_Bytes.data(), 1, m_Bytes.size(), stdout) == m_Bytes.size() && std::fflush(stdout) == 0;
    }
    void Text(const char* pszText, std::size_t nLength) { m_Bytes.append(pszText, nLength); }
    // Drops the cells written so far.
    void Discard() {
        m_Bytes.assign(MAGIC, sizeof MAGIC);
        m_nCells = 0;
    }

private:
    std::string m_Bytes;
    std::uint32_t m_nCells = 0;
};

// What libfreexl would meet in the file, from the record headers of its workbook stream and the sheets'
// dimensions records: the cells the sheets declare (rows times columns, summed over the sheets; libfreexl
// keeps room for each while the file is open) and whether a record is longer than the format allows or
// runs past the end of the stream (libfreexl would read beyond its buffer). False when the file has no
// workbook stream to walk (libfreexl then says what is wrong).
struct COutline {
    std::uint64_t nDeclaredCells = 0;
    bool bDamaged = false;
};

// Walks the workbook stream ("Workbook", or "Book" of Excel 5 and 95) of the file's compound document
// with walk(bytes, length); false when the file is none or has no readable workbook stream.
template <class Walk> bool WalkWorkbookStream(const char* pszPath, const Walk& walk) {
    const int fd = ::open(pszPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool bSized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    void* pFile = bSized ? ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                         : MAP_FAILED;
    ::close(fd);
    if (pFile == MAP_FAILED)
        return false;
    compound_file::CReader reader(static_cast<const std::uint8_t*>(pFile), static_cast<std::size_t>(info.st_size));
    std::vector<std::uint8_t> scratch;
    const std::uint8_t* pStream = nullptr;
    std::size_t nStream = 0;
    const bool bFound = reader.FindStream("Workbook", pStream, nStream, scratch) ||
                        reader.FindStream("Book", pStream, nStream, scratch);
    if (bFound)
        walk(pStream, nStream);
    ::munmap(pFile, static_cast<std::size_t>(info.st_size));
    return bFound;
}

void WalkRecords(const std::uint8_t* pStream, std::size_t nSize, COutline& outline) {
    std::size_t nAt = 0;
    // Up to three bytes after the last record are no record.
    while (nSize - nAt >= 4) {
        const std::uint8_t* header = pStream + nAt;
        const unsigned nType = header[0] | header[1] << 8;
        const unsigned nLength = header[2] | header[3] << 8;
        nAt += 4;
        if (nLength > MAX_RECORD_DATA || nSize - nAt < nLength) {
            outline.bDamaged = true;
            break;
        }
        // Excel 97 and later: first row, row past the last (32 bits), first column, column past the
        // last, 2 reserved bytes; Excel 5 and 95: the rows in 16 bits.
        const std::uint8_t* data = pStream + nAt;
        if (nType == REC_DIMENSIONS && (nLength == 14 || nLength == 10)) {
            const std::uint64_t nRows =
                nLength == 14 ? std::uint64_t(data[4] | data[5] << 8 | data[6] << 16) | std::uint64_t(data[7]) << 24
                              : std::uint64_t(data[2] | data[3] << 8);
            const std::size_t nColumnAt = nLength == 14 ? 10 : 6;
            const std::uint64_t nColumns = data[nColumnAt] | data[nColumnAt + 1] << 8;
            outline.nDeclaredCells += nRows * nColumns;
        }
        nAt += nLength;
    }
}

bool OutlineOf(const char* pszPath, COutline& outline) {
    return WalkWorkbookStream(
        pszPath, [&outline](const std::uint8_t* pStream, std::size_t nSize) { WalkRecords(pStream, nSize, outline); });
}

void ReadWorkbook(const char* pszPath, CStream& out) {
    COutline outline;
    if (OutlineOf(pszPath, outline)) {
        if (outline.bDamaged)
            return out.Refusal(REASON_DAMAGED_RECORD);
        if (outline.nDeclaredCells > MAX_DECLARED_CELLS)
            return out.Refusal(REASON_TOO_MANY_CELLS, outline.nDeclaredCells);
    }
    const void* pHandle = nullptr;
    const int nOpen = freexl_open(pszPath, &pHandle);
    if (nOpen != FREEXL_OK) {
        if (pHandle)
            freexl_close(pHandle);
        return out.Refusal(REASON_NOT_A_WORKBOOK, static_cast<std::uint64_t>(static_cast<std::int64_t>(nOpen)));
    }
    // A workbook without a sheet reads as an empty table; one whose first sheet cannot be read is
    // refused rather than read as empty.
    unsigned int nSheets = 0;
    unsigned int nRows = 0;
    unsigned short nColumns = 0;
    bool bOk = freexl_get_info(pHandle, FREEXL_BIFF_SHEET_COUNT, &nSheets) == FREEXL_OK;
    if (bOk && nSheets > 0)
        bOk = freexl_select_active_worksheet(pHandle, 0) == FREEXL_OK &&
              freexl_worksheet_dimensions(pHandle, &nRows, &nColumns) == FREEXL_OK;
    if (!bOk) {
        freexl_close(pHandle);
        return out.Refusal(REASON_SHEET_UNREADABLE);
    }
    const unsigned nRead = nColumns < COLUMNS ? nColumns : COLUMNS;
    for (unsigned int r = 0; r < nRows && r <= MAX_ROW; ++r) {
        for (unsigned short c = 0; c < nRead; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(pHandle, r, c, &value) != FREEXL_OK || value.type == FREEXL_CELL_NULL)
                continue;
            switch (value.type) {
            case FREEXL_CELL_INT:
                out.Cell(r, c, KIND_INTEGER);
                out.U64(static_cast<std::uint64_t>(static_cast<std::int64_t>(value.value.int_value)));
                break;
            case FREEXL_CELL_DOUBLE: {
                out.Cell(r, c, KIND_NUMBER);
                std::uint64_t nBits = 0;
                std::memcpy(&nBits, &value.value.double_value, sizeof nBits);
                out.U64(nBits);
                break;
            }
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                const char* pszText = value.value.text_value ? value.value.text_value : "";
                const std::size_t nLength = std::strlen(pszText);
                if (nLength > MAX_TEXT_BYTES) {
                    freexl_close(pHandle);
                    out.Discard(); // no cell of a refused workbook goes out
                    return out.Refusal(REASON_SHEET_UNREADABLE);
                }
                out.Cell(r, c, KIND_TEXT);
                out.U32(static_cast<std::uint32_t>(nLength));
                out.Text(pszText, nLength);
                break;
            }
            default:
                out.Cell(r, c, KIND_EMPTY); // a cell of another kind reads as empty
                break;
            }
        }
    }
    freexl_close(pHandle);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: OmbreluxXlsReader <file.xls>\n", stderr);
        return 2;
    }
    CStream out;
    ReadWorkbook(argv[1], out);
    return out.Finish() ? 0 : 2;
}
