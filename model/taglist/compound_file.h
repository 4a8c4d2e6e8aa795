// Reading one stream out of a compound document file (the container of Excel 97 workbooks): the header,
// the sector allocation table with its extension sectors, the directory and the mini stream, enough to
// take the workbook stream for the reader program's outline of it. Everything in the file is a claim:
// every sector number, chain, count and size is checked against the file's own length, and a chain
// that loops or runs short makes the stream unreadable, never a read outside the bytes given. Used by
// the reader program and its fuzz target; no other code of the studio.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace compound_file {

inline constexpr std::uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::size_t HEADER_SIZE = 512;
inline constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
inline constexpr std::uint32_t MAX_REGULAR_SECTOR = 0xFFFFFFFA;
inline constexpr std::uint32_t NO_STREAM = 0xFFFFFFFF;
inline constexpr std::size_t DIRECTORY_ENTRY_SIZE = 128;
inline constexpr std::uint8_t TYPE_STREAM = 2;
inline constexpr std::uint8_t TYPE_ROOT = 5;

class CReader {
public:
    CReader(const std::uint8_t* pFile, std::size_t nSize) : m_pFile(pFile), m_nSize(nSize) {}

    // Whether the bytes begin with a compound document's signature.
    bool HasSignature() const { return m_nSize >= HEADER_SIZE && std::memcmp(m_pFile, SIGNATURE, 8) == 0; }

    // The stream of that name among the root storage's children (names compare as ASCII, exactly).
    // False when the file is no compound document, has no such stream, or its structure does not hold.
    bool ReadStream(std::string_view name, std::vector<std::uint8_t>& out) {
        const std::uint8_t* pData = nullptr;
        std::size_t nLength = 0;
        if (!FindStream(name, pData, nLength, out))
            return false;
        if (pData != out.data())
            out.assign(pData, pData + nLength);
        return true;
    }

    // As ReadStream, without a copy where it can: a stream whose sectors follow one another in the
    // file (as writers lay them out) is given where it lies in the bytes; any other is gathered in
    // scratch. pData and nLength tell where the stream's bytes are.
    bool FindStream(std::string_view name, const std::uint8_t*& pData, std::size_t& nLength,
                    std::vector<std::uint8_t>& scratch) {
        std::vector<std::uint8_t>& out = scratch;
        out.clear();
        pData = out.data();
        nLength = 0;
        if (!ReadStructure())
            return false;
        const std::size_t nEntries = m_Directory.size() / DIRECTORY_ENTRY_SIZE;
        if (nEntries == 0 || Entry(0)[0x42] != TYPE_ROOT)
            return false;
        const std::uint32_t nFound = FindChild(U32(Entry(0) + 0x4C), name, nEntries);
        if (nFound == NO_STREAM)
            return false;
        const std::uint8_t* pEntry = Entry(nFound);
        std::uint64_t nClaimed = U32(pEntry + 0x78);
        if (m_nSectorShift == 12)
            nClaimed |= std::uint64_t(U32(pEntry + 0x7C)) << 32; // version 3 files leave the high half unused
        if (nClaimed > m_nSize)
            return false; // a stream cannot hold more bytes than the file
        const std::size_t nStream = static_cast<std::size_t>(nClaimed);
        const std::uint32_t nFirst = U32(pEntry + 0x74);
        bool bRead = false;
        if (nStream < m_nMiniCutoff) {
            bRead = ReadMini(nFirst, nStream, out);
        } else if (const std::uint8_t* pInPlace = InPlace(nFirst, nStream)) {
            pData = pInPlace;
            nLength = nStream;
            return true;
        } else {
            bRead = ReadChain(nFirst, m_Fat, m_nSectorShift, nStream, SectorCount(), out,
                              [this](std::uint32_t nSector, std::size_t nAt, std::size_t nCount, std::uint8_t* pTo) {
                                  return CopySector(nSector, nAt, nCount, pTo);
                              });
        }
        if (!bRead)
            return false;
        pData = out.data();
        nLength = out.size();
        return true;
    }

    // The memory the file's structure takes once read (its allocation table and directory): no more than
    // a few times the file's own size, however its chains are linked.
    std::size_t StructureBytes() const { return m_Fat.capacity() * sizeof(std::uint32_t) + m_Directory.capacity(); }

private:
    // The header, the allocation table and the directory, read once for every stream looked up.
    bool ReadStructure() {
        if (m_eStructure == EStructure::Unread)
            m_eStructure = HasSignature() && ReadHeader() && ReadFat() && ReadDirectory() ? EStructure::Read
                                                                                        : EStructure::Broken;
        return m_eStructure == EStructure::Read;
    }

    static std::uint32_t U32(const std::uint8_t* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    static std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
    std::size_t SectorSize() const { return std::size_t{1} << m_nSectorShift; }
    // The number of whole or partial sectors after the header: no chain can be longer.
    std::size_t SectorCount() const { return (m_nSize - SectorSize() + SectorSize() - 1) >> m_nSectorShift; }

    // Copies nCount bytes from offset nAt of a regular sector; false when they lie beyond the file.
    bool CopySector(std::uint32_t nSector, std::size_t nAt, std::size_t nCount, std::uint8_t* pTo) const {
        if (nSector > MAX_REGULAR_SECTOR)
            return false;
        const std::uint64_t nStart = (std::uint64_t(nSector) + 1) << m_nSectorShift;
        if (nStart + nAt > m_nSize || m_nSize - (nStart + nAt) < nCount)
            return false;
        std::memcpy(pTo, m_pFile + nStart + nAt, nCount);
        return true;
    }

    // Where a stream of regular sectors lies in the bytes when its chain runs through consecutive
    // sectors that the file holds; null otherwise.
    const std::uint8_t* InPlace(std::uint32_t nFirst, std::size_t nLength) const {
        if (nFirst > MAX_REGULAR_SECTOR || nLength == 0)
            return nullptr;
        const std::uint64_t nStart = (std::uint64_t(nFirst) + 1) << m_nSectorShift;
        if (nStart > m_nSize || m_nSize - nStart < nLength)
            return nullptr;
        const std::size_t nSectors = (nLength + SectorSize() - 1) >> m_nSectorShift;
        for (std::size_t i = 0; i + 1 < nSectors; ++i)
            if (std::size_t(nFirst) + i >= m_Fat.size() || m_Fat[nFirst + i] != nFirst + i + 1)
                return nullptr;
        return m_pFile + nStart;
    }

    bool ReadHeader() {
        const std::uint16_t nShift = U16(m_pFile + 0x1E);
        const std::uint16_t nMiniShift = U16(m_pFile + 0x20);
        if (U16(m_pFile + 0x1C) != 0xFFFE || (nShift != 9 && nShift != 12) || nMiniShift != 6)
            return false;
        m_nSectorShift = nShift;
        if (m_nSize < SectorSize())
            return false; // version 4: the header fills a whole sector
        m_nFatSectors = U32(m_pFile + 0x2C);
        m_nFirstDirectory = U32(m_pFile + 0x30);
        m_nMiniCutoff = U32(m_pFile + 0x38);
        m_nFirstMiniFat = U32(m_pFile + 0x3C);
        m_nMiniFatSectors = U32(m_pFile + 0x40);
        m_nFirstDifat = U32(m_pFile + 0x44);
        m_nDifatSectors = U32(m_pFile + 0x48);
        return m_nFatSectors <= SectorCount() && m_nMiniFatSectors <= SectorCount() &&
               m_nDifatSectors <= SectorCount();
    }

    // The allocation table: the sectors the header lists (109 at most), then those of the extension
    // sectors, each of which lists a sector's worth less one and ends with the next extension sector.
    bool ReadFat() {
        std::vector<std::uint32_t> fatSectors;
        fatSectors.reserve(m_nFatSectors);
        for (std::size_t i = 0; i < 109 && fatSectors.size() < m_nFatSectors; ++i)
            fatSectors.push_back(U32(m_pFile + 0x4C + 4 * i));
        const std::size_t nPerDifat = SectorSize() / 4 - 1;
        std::vector<std::uint8_t> sector(SectorSize());
        std::uint32_t nDifat = m_nFirstDifat;
        for (std::uint32_t n = 0; fatSectors.size() < m_nFatSectors; ++n) {
            if (n >= m_nDifatSectors || !CopySector(nDifat, 0, sector.size(), sector.data()))
                return false; // the extension chain ends before it lists every table sector
            for (std::size_t i = 0; i < nPerDifat && fatSectors.size() < m_nFatSectors; ++i)
                fatSectors.push_back(U32(sector.data() + 4 * i));
            nDifat = U32(sector.data() + 4 * nPerDifat);
        }
        m_Fat.assign(fatSectors.size() * (SectorSize() / 4), 0);
        for (std::size_t i = 0; i < fatSectors.size(); ++i) {
            if (!CopySector(fatSectors[i], 0, SectorSize(), sector.data()))
                return false;
            for (std::size_t j = 0; j < SectorSize() / 4; ++j)
                m_Fat[i * (SectorSize() / 4) + j] = U32(sector.data() + 4 * j);
        }
        return true;
    }

    // Follows a chain through a table from its first sector, taking nLength bytes (the whole chain
    // when nLength is unknown, SIZE_MAX) of units 2^nShift long; copy(unit, offset, count, to) reads them.
    // nUnits is how many units there are to chain (the file's sectors, the mini stream's units): a chain
    // visits each at most once, so a longer one loops, whatever length the table (which may list 128
    // times the sectors the file has) allows.
    template <class Copy>
    bool ReadChain(std::uint32_t nFirst, const std::vector<std::uint32_t>& table, unsigned nShift,
                   std::size_t nLength, std::size_t nUnits, std::vector<std::uint8_t>& out, const Copy& copy) const {
        const std::size_t nUnit = std::size_t{1} << nShift;
        const bool bWhole = nLength == SIZE_MAX;
        const std::size_t nMaxSteps = std::min(table.size(), nUnits);
        out.clear();
        if (!bWhole && nLength > (nMaxSteps << nShift))
            return false; // more bytes than the units there are could hold
        if (!bWhole)
            out.resize(nLength);
        std::size_t nDone = 0;
        std::uint32_t nUnitAt = nFirst;
        for (std::size_t nSteps = 0; bWhole || nDone < nLength; ++nSteps) {
            if (nUnitAt == END_OF_CHAIN && bWhole)
                break;
            if (nUnitAt >= table.size() || nSteps >= nMaxSteps)
                return false;
            const std::size_t nCount = bWhole ? nUnit : std::min(nUnit, nLength - nDone);
            if (bWhole)
                out.resize(nDone + nCount);
            if (!copy(nUnitAt, 0, nCount, out.data() + nDone))
                return false;
            nDone += nCount;
            nUnitAt = table[nUnitAt];
        }
        return true;
    }

    bool ReadDirectory() {
        if (!ReadChain(m_nFirstDirectory, m_Fat, m_nSectorShift, SIZE_MAX, SectorCount(), m_Directory,
                       [this](std::uint32_t nSector, std::size_t nAt, std::size_t nCount, std::uint8_t* pTo) {
                           return CopySector(nSector, nAt, nCount, pTo);
                       }))
            return false;
        return m_Directory.size() >= DIRECTORY_ENTRY_SIZE;
    }

    const std::uint8_t* Entry(std::uint32_t nIndex) const { return m_Directory.data() + nIndex * DIRECTORY_ENTRY_SIZE; }

    // Whether an entry's name (UTF-16, its byte count with the terminator) is the ASCII name.
    bool NameIs(const std::uint8_t* pEntry, std::string_view name) const {
        const std::uint16_t nBytes = U16(pEntry + 0x40);
        if (nBytes != (name.size() + 1) * 2 || nBytes > 64)
            return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (U16(pEntry + 2 * i) != static_cast<unsigned char>(name[i]))
                return false;
        return true;
    }

    // Searches the tree of a storage's children (each entry has a left and a right sibling) for a
    // stream of the name; every entry is visited at most once, so a tree that loops ends.
    std::uint32_t FindChild(std::uint32_t nRoot, std::string_view name, std::size_t nEntries) const {
        std::vector<bool> visited(nEntries, false);
        std::vector<std::uint32_t> pending{nRoot};
        while (!pending.empty()) {
            const std::uint32_t nAt = pending.back();
            pending.pop_back();
            if (nAt >= nEntries || visited[nAt])
                continue;
            visited[nAt] = true;
            const std::uint8_t* pEntry = Entry(nAt);
            if (pEntry[0x42] == TYPE_STREAM && NameIs(pEntry, name))
                return nAt;
            pending.push_back(U32(pEntry + 0x44));
            pending.push_back(U32(pEntry + 0x48));
        }
        return NO_STREAM;
    }

    // A stream below the cut-off lies in 64-byte units of the mini stream, which is the root entry's
    // stream; its units are chained through the mini table.
    bool ReadMini(std::uint32_t nFirst, std::size_t nLength, std::vector<std::uint8_t>& out) {
        std::vector<std::uint8_t> miniFatBytes;
        auto copySector = [this](std::uint32_t nSector, std::size_t nAt, std::size_t nCount, std::uint8_t* pTo) {
            return CopySector(nSector, nAt, nCount, pTo);
        };
        if (nLength == 0)
            return true;
        if (m_nMiniFatSectors == 0 ||
            !ReadChain(m_nFirstMiniFat, m_Fat, m_nSectorShift, std::size_t(m_nMiniFatSectors) << m_nSectorShift,
                       SectorCount(), miniFatBytes, copySector))
            return false;
        std::vector<std::uint32_t> miniFat(miniFatBytes.size() / 4);
        for (std::size_t i = 0; i < miniFat.size(); ++i)
            miniFat[i] = U32(miniFatBytes.data() + 4 * i);
        const std::uint8_t* pRoot = Entry(0);
        const std::uint64_t nMiniSize = U32(pRoot + 0x78);
        if (nMiniSize > m_nSize)
            return false;
        std::vector<std::uint8_t> mini;
        if (!ReadChain(U32(pRoot + 0x74), m_Fat, m_nSectorShift, static_cast<std::size_t>(nMiniSize), SectorCount(),
                       mini, copySector))
            return false;
        return ReadChain(nFirst, miniFat, 6, nLength, (mini.size() + 63) >> 6, out,
                         [&mini](std::uint32_t nUnit, std::size_t nAt, std::size_t nCount, std::uint8_t* pTo) {
                             const std::size_t nStart = (std::size_t(nUnit) << 6) + nAt;
                             if (nStart > mini.size() || mini.size() - nStart < nCount)
                                 return false;
                             std::memcpy(pTo, mini.data() + nStart, nCount);
                             return true;
                         });
    }

    const std::uint8_t* m_pFile;
    std::size_t m_nSize;
    unsigned m_nSectorShift = 9;
    std::uint32_t m_nFatSectors = 0, m_nFirstDirectory = 0, m_nMiniCutoff = 4096, m_nFirstMiniFat = 0,
                  m_nMiniFatSectors = 0, m_nFirstDifat = 0, m_nDifatSectors = 0;
    std::vector<std::uint32_t> m_Fat;
    std::vector<std::uint8_t> m_Directory;
    enum class EStructure { Unread, Read, Broken } m_eStructure = EStructure::Unread;
};

} // namespace compound_file
