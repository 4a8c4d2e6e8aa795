// Feeds arbitrary bytes to the CSV tag list reader and importer. Every line the reader gives must read
// back the same from the line the writer makes of its fields; an import into a device must leave the
// instance registry empty once the document is gone.
#include "doc.h"
#include "event_log.h"
#include "fuzz_support.h"
#include "node.h"
#include "tag.h"
#include "tag_list_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    InitRegistryOnce();
    const QByteArray bytes(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    for (const QStringList& fields : ParseCsv(DecodeCsv(bytes))) {
        // A line of one empty field is written as nothing, which is no line.
        if (fields != QStringList{QString()})
            Check(ParseCsv(JoinCsvLine(fields)) == std::vector<QStringList>{fields});
    }
    {
        CDoc doc;
        CDevice* pDevice = AddImportDevice(doc);
        CTagImportResult result;
        ImportCsv(doc, *pDevice, bytes, &result);
        Check(pDevice->m_Tags.size() == result.nAdded);
    }
    Check(RegistryEmpty());
    DrainEventLog();
    return 0;
}
