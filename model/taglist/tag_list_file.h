// Tag list files: the tags of a device or group as a comma-separated text file (18 fields a line) or an
// Excel 97 sheet (8 columns), written for export and read back for import.
#pragma once

#include "xls_workbook.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>
#include <vector>

class CDoc;
class CGroup;
class CNodeList;
class CTag;

enum class TagListFormat { None, Xls, Csv };

// The file kind of a path by its extension, compared without case.
TagListFormat TagListFormatOf(const QString& strPath);

// The item name as short as the project allows: the full item name with two or more drivers, else
// without the driver, and without the channel and the device where the driver has one channel and
// the channel one device.
QString GetExportName(const CTag& tag, const CNodeList& drivers);

// The sheet's header row and one tag's row (column 1 the given name).
void WriteXlsHeader(CXlsWorkbook::CSheet& sheet);
void WriteXlsRow(const CTag& tag, int nRow, CXlsWorkbook::CSheet& sheet, const QString& strName);

// The header line of the text file, and one tag's fields for its line (numbered from 1).
QStringList CsvHeaderFields();
QStringList CsvFields(const CTag& tag, int nLine);
// Joins fields into one line: a field with a comma, a quote or a line break is quoted, its quotes
// doubled.
QString JoinCsvLine(const QStringList& fields);
// The lines of a text file, each split into its fields. Quoted fields are read with their commas,
// doubled quotes and line breaks; a line ends at a line break (CR LF counts as one), and text after the
// last line break is a line too.
std::vector<QStringList> ParseCsv(const QString& strText);
// The text of a file's bytes: UTF-8 after a byte-order mark or when the bytes are valid UTF-8, else the
// legacy 8-bit code page (Latin-1).
QString DecodeCsv(const QByteArray& bytes);

// The bytes of a CSV tag list file: a UTF-8 byte-order mark, the header line and one line per tag, each
// ending with CR LF.
QByteArray CsvFileBytes(std::span<CTag* const> tags);

// Fills a tag from the fields of one line (field 3 on) or from one row of a sheet (column 2 on). The
// tag's owner is set; its registry slot is left to the caller.
void ReadCsvLine(CTag& tag, const QStringList& fields);
void ReadXlsRow(CTag& tag, const CXlsTable& table, int nRow);

// Writes the tags to an .xls or .csv file by the path's extension; pDrivers, when given, makes column 1
// of a sheet the export name. False (with a reason) when the file could not be written or the extension
// is neither.
bool ExportTagList(const QString& strPath, std::span<CTag* const> tags, const CNodeList* pDrivers = nullptr,
                   QString* pError = nullptr);

// Import into a device or group: a row whose name the owner already has updates that tag in place,
// any other makes a new tag; the new tags are added together and announced to the views. Every row
// claims its BACnet slot, and a slot that is taken or outside the table gives the first free one (and a
// log line). Names with dots are refused (logged) and the row skipped. The project is marked modified.
struct CTagImportResult {
    int nAdded = 0;
    int nUpdated = 0;
};
void ImportCsv(CDoc& doc, CGroup& owner, const QByteArray& bytes, CTagImportResult* pResult = nullptr);
void ImportXls(CDoc& doc, CGroup& owner, const CXlsTable& table, CTagImportResult* pResult = nullptr);
// Reads the file by its extension and imports it; false (with a reason, nothing changed) when it cannot
// be read or the extension is neither.
bool ImportTagList(const QString& strPath, CDoc& doc, CGroup& owner, CTagImportResult* pResult = nullptr,
                   QString* pError = nullptr);
