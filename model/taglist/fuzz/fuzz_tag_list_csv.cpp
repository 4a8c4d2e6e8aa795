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
        auto* pDriver = new CDriver;
        pDriver->m_strName = QStringLiteral("Modbus");
        doc.AddDriver(pDriver, false);
        auto* pChannel = new CSerialPortChannel;
        pChannel->m_strName = QStringLiteral("COM1");
        pChannel->m_pParent = pDriver;
        pDriver->m_Children.Add(pChannel);
        auto* pDevice = new CDevice;
        pDevice->m_strName = QStringLiteral("Boiler");
        pDevice->m_pParent = pChannel;
        pChannel->m_Children.Add(pDevice);
        CTagImportResult result;
        ImportCsv(doc, *pDevice, bytes, &result);
        Check(pDevice->m_Tags.size() == result.nAdded);
    }
    Check(RegistryEmpty());
    DrainEventLog();
    return 0;
}
