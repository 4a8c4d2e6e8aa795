// Feeds arbitrary bytes to the parser of the workbook reader program's output. A stream it takes must give
// a table of rows within the sheet, which imports into a device and leaves the instance registry empty
// once the document is gone; anything else must leave the table empty.
#include "doc.h"
#include "event_log.h"
#include "fuzz_support.h"
#include "node.h"
#include "tag_list_file.h"
#include "xls_workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    InitRegistryOnce();
    const QByteArray stream(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    CXlsTable table;
    QString strError;
    const CXlsTable::StreamResult result = table.TakeStream(stream, QStringLiteral("fuzz.xls"), &strError);
    if (result != CXlsTable::StreamResult::CELLS) {
        Check(table.RowCount() == 0 && !strError.isEmpty());
        DrainEventLog();
        return 0;
    }
    const std::vector<int> rows = table.Rows();
    Check(rows.empty() || (rows.front() >= 0 && table.RowCount() == std::int64_t{rows.back()} + 1));
    {
        CDoc doc;
        CDevice* pDevice = AddImportDevice(doc);
        CTagImportResult imported;
        ImportXls(doc, *pDevice, table, &imported);
        Check(pDevice->m_Tags.size() == imported.nAdded);
    }
    Check(RegistryEmpty());
    DrainEventLog();
    return 0;
}
