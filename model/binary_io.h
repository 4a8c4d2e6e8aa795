// Little-endian byte blocks without padding: 32-bit and 16-bit integers, 64-bit floating-point numbers
// and texts (a 32-bit count of UTF-16 code units, then the units). The reader checks every count and
// length against what is left of the block, so a damaged or hostile block is refused, never read past
// or used to allocate without bound.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class CBinaryWriter {
public:
    void WriteInt(std::int32_t nValue);
    void WriteShort(std::uint16_t nValue);
    void WriteDouble(double dValue);
    void WriteText(const QString& strText);

    const QByteArray& Data() const { return m_Data; }

private:
    QByteArray m_Data;
};

class CBinaryReader {
public:
    explicit CBinaryReader(const QByteArray& data) : m_Data(data) {}

    // Each gives false, and leaves the value alone, when the block holds too few bytes; after a failure
    // every further read fails too.
    bool ReadInt(std::int32_t& nValue);
    bool ReadShort(std::uint16_t& nValue);
    bool ReadDouble(double& dValue);
    bool ReadText(QString& strText);
    // A count of elements that each take at least nMinBytes: refused when negative or when that many
    // elements cannot fit in what is left.
    bool ReadCount(std::int32_t& nCount, qsizetype nMinBytes);

    bool Ok() const { return m_bOk; }
    qsizetype Remaining() const { return m_Data.size() - m_nPos; }

private:
    bool Take(void* pOut, qsizetype nBytes);

    const QByteArray m_Data; // shared, not copied
    qsizetype m_nPos = 0;
    bool m_bOk = true;
};
