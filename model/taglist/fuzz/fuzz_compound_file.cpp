// Finds the workbook stream in arbitrary bytes as the reader program does with a file: whatever the
// header, tables, chains and directory claim, the read stays within the bytes given and ends; a stream
// given in place lies within the input, and a copied one is as long as its claim and no longer than
// the input.
#include "compound_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    compound_file::CReader reader(pData, nSize);
    std::vector<std::uint8_t> copy;
    for (const char* pszName : {"Workbook", "Book"}) {
        const std::uint8_t* pStream = nullptr;
        std::size_t nStream = 0;
        std::vector<std::uint8_t> scratch;
        if (!reader.FindStream(pszName, pStream, nStream, scratch))
            continue;
        const bool bInPlace = pStream != scratch.data();
        if (nStream > nSize || (bInPlace && (pStream < pData || pStream + nStream > pData + nSize)) ||
            (!bInPlace && nStream != scratch.size()))
            std::abort();
        // The copying read gives the same bytes.
        if (!reader.ReadStream(pszName, copy) || copy.size() != nStream ||
            (nStream && std::memcmp(copy.data(), pStream, nStream) != 0))
            std::abort();
    }
    return 0;
}
