/*
 * Converts between bytes and QString, and reads and writes text files as little-endian UTF-16 or
 * in a code page. Open passes its flags through PrepareOpenFlags, which looks for the byte-order
 * mark and stores the outcome; ReadString and WriteString later pick their branch from that stored
 * state, so Open has to come first. Reading follows the mark found in the file, writing follows
 * modeWriteUnicode.
 */
#include "unicode_file.h"

namespace {

constexpr char kBom[] = {'\xFF', '\xFE'};
constexpr qsizetype kLineBuffer = 4096;

bool IsLatin1(int nCodePage) {
    return nCodePage == CP_LATIN1;
}

QString StripLineEnd(QString strLine) {
    // The pair is tested first, otherwise a CR LF ending would lose just its LF.
    if (strLine.endsWith(QLatin1String("\r\n")))
        strLine.chop(2);
    else if (strLine.endsWith(QLatin1Char('\r')) || strLine.endsWith(QLatin1Char('\n')))
        strLine.chop(1);
    return strLine;
}

} // namespace

QString ToWide(const QByteArray& bytes, int nCodePage) {
    if (IsLatin1(nCodePage))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

QByteArray ToMultiByte(const QString& strText, int nCodePage) {
    if (!IsLatin1(nCodePage))
        return strText.toUtf8();
    QByteArray bytes;
    bytes.reserve(strText.size());
    // Latin-1 codes equal the first 256 UTF-16 values, so U+00E9 becomes the byte E9 while U+20AC
    // becomes "#". A surrogate pair gives two "#".
    for (QChar c : strText)
        bytes.append(c.unicode() < 0x100 ? static_cast<char>(c.unicode()) : '#');
    return bytes;
}

int GetMultiByteLength(const QString& strText, int nCodePage) {
    return static_cast<int>(ToMultiByte(strText, nCodePage).size()) + 1;
}

bool CUnicodeStdioFile::HasUnicodeBom(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(2);
    return head.size() == 2 && head.at(0) == kBom[0] && head.at(1) == kBom[1];
}

unsigned CUnicodeStdioFile::PrepareOpenFlags(const QString& strPath, unsigned nFlags) {
    m_bUnicodeText = 0;
    const bool bWriting = (nFlags & (modeWrite | modeReadWrite | modeCreate)) != 0;
    // modeRead is 0, so reading shows only as the absence of the writing bits. A marked file
    // opened with typeText (0x4000) comes out as typeBinary (0x8000).
    if ((nFlags & typeText) && !bWriting && HasUnicodeBom(strPath)) {
        m_bUnicodeText = 1;
        nFlags = (nFlags & ~typeText) | typeBinary;
    }
    if (nFlags & modeWriteUnicode)
        nFlags = (nFlags & ~typeText) | typeBinary;
    m_nOpenFlags = nFlags;
    return nFlags;
}

bool CUnicodeStdioFile::Open(const QString& strPath, unsigned nFlags, QString* pError) {
    nFlags = PrepareOpenFlags(strPath, nFlags);
    QIODevice::OpenMode mode;
    if (nFlags & modeReadWrite)
        mode = QIODevice::ReadWrite;
    else if (nFlags & modeWrite)
        mode = QIODevice::WriteOnly;
    else
        mode = QIODevice::ReadOnly;
    if ((nFlags & modeCreate) && !(nFlags & modeNoTruncate))
        mode |= QIODevice::Truncate;
    else if (mode != QIODevice::ReadOnly)
        mode |= QIODevice::ExistingOnly;
    m_File.setFileName(strPath);
    if (!m_File.open(mode)) {
        if (pError)
            *pError = m_File.errorString();
        return false;
    }
    return true;
}

bool CUnicodeStdioFile::WriteString(const QString& strText) {
    if (!m_File.isOpen())
        return false;
    if (m_nOpenFlags & modeWriteUnicode) {
        // The mark is written only at the start of an empty file, so later calls add no second
        // one.
        if (m_File.size() == 0 && m_File.pos() == 0 && m_File.write(kBom, 2) != 2)
            return false;
        QByteArray units;
        units.reserve(strText.size() * 2);
        // Low octet first: U+20AC is written as AC 20.
        for (QChar c : strText) {
            units.append(static_cast<char>(c.unicode() & 0xFF));
            units.append(static_cast<char>(c.unicode() >> 8));
        }
        return m_File.write(units) == units.size();
    }
    const QByteArray bytes = ToMultiByte(strText, m_nCodePage);
    return m_File.write(bytes) == bytes.size();
}

bool CUnicodeStdioFile::ReadString(QString& strLine) {
    if (!m_File.isOpen())
        return false;
    if (m_bUnicodeText) {
        // HasUnicodeBom read the mark through its own QFile, so it is still ahead of the first
        // line here and would otherwise become part of the text.
        if (m_File.pos() == 0) {
            const QByteArray head = m_File.peek(2);
            if (head.size() == 2 && head.at(0) == kBom[0] && head.at(1) == kBom[1])
                m_File.skip(2);
        }
        QString strRead;
        bool bAny = false;
        char unit[2];
        while (m_File.read(unit, 2) == 2) {
            bAny = true;
            // Without the unsigned casts a signed char such as AC would extend its sign and
            // overwrite the high octet.
            const QChar c(static_cast<char16_t>(static_cast<unsigned char>(unit[0]) |
                                                (static_cast<unsigned char>(unit[1]) << 8)));
            strRead.append(c);
            if (c == QLatin1Char('\n'))
                break;
        }
        // An empty line has still read its LF and returns true; only a read without one whole unit
        // counts as the end.
        if (!bAny)
            return false;
        strLine = StripLineEnd(strRead);
        return true;
    }
    const QByteArray bytes = m_File.readLine(kLineBuffer);
    if (bytes.isEmpty())
        return false;
    const QString strRead = ToWide(bytes, m_nCodePage);
    if (!strRead.isEmpty())
        strLine = StripLineEnd(strRead);
    return true;
}
