// Imports arbitrary bytes as the workbook stream of an .xls file (in a compound document, padded to the
// 4096 bytes a workbook stream has at least) through the reader program, as the studio does. Whatever
// the workbook does to the reader (libfreexl crashing on it included), the import either reads it or is
// refused with a reason and leaves the project unchanged; either way no instance slot stays taken once
// the document is gone.
#include "doc.h"
#include "event_log.h"
#include "fuzz_support.h"
#include "node.h"
#include "tag_list_file.h"
#include "xls_workbook.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    InitRegistryOnce();
    static QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("fuzz.xls"));
    const QByteArray stream =
        QByteArray(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize)).leftJustified(4096, '\0');
    Check(WriteXlsFile(strPath, stream));
    {
        CDoc doc;
        CDevice* pDevice = AddImportDevice(doc);
        CTagImportResult result;
        QString strError;
        if (ImportTagList(strPath, doc, *pDevice, &result, &strError))
            Check(pDevice->m_Tags.size() == result.nAdded);
        else
            Check(!strError.isEmpty() && pDevice->m_Tags.isEmpty() && !doc.IsModified());
    }
    Check(RegistryEmpty());
    DrainEventLog();
    return 0;
}
