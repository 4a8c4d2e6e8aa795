// The stream that the workbook reader program (OmbreluxXlsReader) writes to its standard output: the
// cells of a workbook's first sheet that a tag import reads, or why the workbook is refused. The studio
// reads .xls files through that program, in a process of its own, so that a workbook that makes the
// reading library fail can end only that process.
//
//   stream   = MAGIC, (cell* | refusal), end          nothing may follow the end
//   cell     = 'C', row (u32, below 2^31), column (u8, below 8), kind (u8), value
//                kind 0 empty: no value; 1 integer: i64; 2 number: the 64 bits of a double;
//                3 text: length (u32, at most MAX_TEXT_BYTES), then that many bytes of UTF-8
//   refusal  = 'R', reason (u8), value (u64)
//   end      = 'E', the number of cell records before it (u32)
//
// Numbers are little-endian. Cells come in strictly increasing order of row, then column. This header is
// shared by the reader program and the studio's parser and holds no code of either.
#pragma once

#include <cstdint>

namespace xls_reader_stream {

constexpr char MAGIC[4] = {'O', 'X', 'R', '1'};

enum Record : std::uint8_t { CELL = 'C', REFUSAL = 'R', END = 'E' };

// The kinds of CXlsCell, in its order.
enum Kind : std::uint8_t { KIND_EMPTY = 0, KIND_INTEGER = 1, KIND_NUMBER = 2, KIND_TEXT = 3 };

enum Reason : std::uint8_t {
    // A record longer than the format allows or running past the end of its stream (no value).
    REASON_DAMAGED_RECORD = 1,
    // The sheets declare more cells than MAX_DECLARED_CELLS (value: the count).
    REASON_TOO_MANY_CELLS = 2,
    // The reading library cannot open the file (value: its error code, as a signed number).
    REASON_NOT_A_WORKBOOK = 3,
    // The workbook's first sheet cannot be read (no value).
    REASON_SHEET_UNREADABLE = 4,
};

constexpr int COLUMNS = 8;
constexpr std::uint32_t MAX_ROW = 0x7FFFFFFF;
// A cell's text: a string of the format holds at most 65535 UTF-16 units, at most 3 bytes each in UTF-8.
constexpr std::uint32_t MAX_TEXT_BYTES = 65535 * 3;
// The most cells that the sheets of a workbook may declare together: the reading library keeps room for
// every declared cell while the file is open (about 16 bytes each), even for a sheet that declares 65536
// rows by 256 columns around a single cell. This is every row of a sheet 16 columns wide.
constexpr std::uint64_t MAX_DECLARED_CELLS = 65536 * 16;

} // namespace xls_reader_stream
