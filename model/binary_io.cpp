/*
 * Stores values back to back in one byte array and takes them out again from a position that moves
 * forward. The bytes carry no type marks, so reads must repeat the order and widths of the writes.
 * Every read ends up in Take, which checks the length and keeps the failure flag.
 */
#include "binary_io.h"

#include <QtEndian>

#include <cstring>

void CBinaryWriter::WriteInt(std::int32_t nValue) {
    const std::int32_t nLittle = qToLittleEndian(nValue);
    m_Data.append(reinterpret_cast<const char*>(&nLittle), sizeof nLittle);
}

void CBinaryWriter::WriteShort(std::uint16_t nValue) {
    const std::uint16_t nLittle = qToLittleEndian(nValue);
    m_Data.append(reinterpret_cast<const char*>(&nLittle), sizeof nLittle);
}

void CBinaryWriter::WriteDouble(double dValue) {
    std::uint64_t nBits = 0;
    // The bits are copied into an integer so that the byte order can be changed without treating
    // the swapped pattern as a double.
    std::memcpy(&nBits, &dValue, sizeof nBits);
    nBits = qToLittleEndian(nBits);
    m_Data.append(reinterpret_cast<const char*>(&nBits), sizeof nBits);
}

void CBinaryWriter::WriteText(const QString& strText) {
    WriteInt(static_cast<std::int32_t>(strText.size()));
    for (QChar c : strText)
        WriteShort(c.unicode());
}

bool CBinaryReader::Take(void* pOut, qsizetype nBytes) {
    if (!m_bOk || nBytes > Remaining()) {
        // The flag stays down for good, so a caller may make several reads and check Ok once at
        // the end.
        m_bOk = false;
        return false;
    }
    std::memcpy(pOut, m_Data.constData() + m_nPos, static_cast<size_t>(nBytes));
    m_nPos += nBytes;
    return true;
}

bool CBinaryReader::ReadInt(std::int32_t& nValue) {
    std::int32_t nRaw = 0;
    if (!Take(&nRaw, sizeof nRaw))
        return false;
    nValue = qFromLittleEndian(nRaw);
    return true;
}

bool CBinaryReader::ReadShort(std::uint16_t& nValue) {
    std::uint16_t nRaw = 0;
    if (!Take(&nRaw, sizeof nRaw))
        return false;
    nValue = qFromLittleEndian(nRaw);
    return true;
}

bool CBinaryReader::ReadDouble(double& dValue) {
    std::uint64_t nRaw = 0;
    if (!Take(&nRaw, sizeof nRaw))
        return false;
    nRaw = qFromLittleEndian(nRaw);
    std::memcpy(&dValue, &nRaw, sizeof dValue);
    return true;
}

bool CBinaryReader::ReadCount(std::int32_t& nCount, qsizetype nMinBytes) {
    std::int32_t nRead = 0;
    if (!ReadInt(nRead))
        return false;
    // Dividing what is left avoids the overflow that multiplying the count could cause. With 10
    // bytes left and 4 per element, 2 is accepted and 3 refused.
    if (nRead < 0 || (nMinBytes > 0 && static_cast<qsizetype>(nRead) > Remaining() / nMinBytes)) {
        m_bOk = false;
        return false;
    }
    nCount = nRead;
    return true;
}

bool CBinaryReader::ReadText(QString& strText) {
    std::int32_t nUnits = 0;
    if (!ReadCount(nUnits, 2))
        return false;
    QString strRead(nUnits, Qt::Uninitialized);
    for (std::int32_t i = 0; i < nUnits; ++i) {
        std::uint16_t nUnit = 0;
        // Cannot fail here, since ReadCount has made sure that two bytes per unit are left.
        ReadShort(nUnit);
        strRead[i] = QChar(static_cast<char16_t>(nUnit));
    }
    strText = strRead;
    return true;
}
