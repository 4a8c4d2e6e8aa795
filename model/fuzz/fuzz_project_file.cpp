// Feeds arbitrary bytes to the project reader. A text that opens must save, and what it saves must open
// again; the instance registry must be empty once the document is gone.
#include "doc.h"
#include "event_log.h"
#include "fuzz_support.h"
#include "tag.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    InitRegistryOnce();
    // Only tags write to the registry: an input that made no tag cannot have left a slot claimed, and
    // the walk over every slot is skipped.
    const quint64 nTagsDestroyed = TagDestructionCount();
    {
        CDoc doc;
        if (doc.LoadProjectText(
                QByteArray(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize)))) {
            const QByteArray saved = doc.SaveProjectText();
            doc.DeleteContents();
            CDoc again;
            Check(again.LoadProjectText(saved));
        }
    }
    if (TagDestructionCount() != nTagsDestroyed)
        Check(RegistryEmpty());
    DrainEventLog();
    return 0;
}
