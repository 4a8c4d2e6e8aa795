// A text file that writes UTF-16 (little-endian, after the byte-order mark FF FE) or text in a code
// page, and that notices the UTF-16 mark when a text file is opened for reading.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Code pages this platform converts: the system's 8-bit text (UTF-8 on Linux), UTF-8 and Latin-1.
enum : int { CP_SYSTEM = -1, CP_LATIN1 = 28591, CP_UTF8 = 65001 };

// Bytes of the code page to text, and back ("#" replaces a character that the code page cannot show;
// UTF-8 shows every character). An unknown code page is read as the system's.
QString ToWide(const QByteArray& bytes, int nCodePage = CP_SYSTEM);
QByteArray ToMultiByte(const QString& strText, int nCodePage = CP_SYSTEM);
// Bytes needed for the converted text, its terminator included.
int GetMultiByteLength(const QString& strText, int nCodePage = CP_SYSTEM);

class CUnicodeStdioFile {
public:
    // Open flags.
    enum : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        modeWriteUnicode = 0x20000,
    };

    CUnicodeStdioFile() = default;

    bool Open(const QString& strPath, unsigned nFlags, QString* pError = nullptr);
    void Close() { m_File.close(); }
    bool IsOpen() const { return m_File.isOpen(); }
    // Decides the flags that the file is opened with and whether it is read as UTF-16.
    unsigned PrepareOpenFlags(const QString& strPath, unsigned nFlags);
    static bool HasUnicodeBom(const QString& strPath);

    // In Unicode write mode: the mark first when nothing has been written, then the text's UTF-16 code
    // units as they are (no newline translation). Otherwise the text in the code page.
    bool WriteString(const QString& strText);
    // One line without its line end; false at the end of the file. Code-page lines are read in pieces
    // of at most 4095 bytes.
    bool ReadString(QString& strLine);

    bool IsUnicodeText() const { return m_bUnicodeText; }
    unsigned GetOpenFlags() const { return m_nOpenFlags; }
    void SetCodePage(int nCodePage) { m_nCodePage = nCodePage; }
    int GetCodePage() const { return m_nCodePage; }

private:
    QFile m_File;
    int m_bUnicodeText = 0;
    unsigned m_nOpenFlags = 0;
    int m_nCodePage = CP_SYSTEM;
};
