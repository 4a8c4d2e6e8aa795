#include "text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const char* const kDataTypeNames[] = {"None", "Boolean", "Word",   "Short",  "DWord",
                                      "Long", "Float",   "Double", "String", "Time"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text ends at end; a null end reads up to the terminating NUL, which is neither blank, sign nor
// digit, so that a value read from the project file needs no strlen first.
int ParseInt(const char* p, const char* end) {
    const auto inText = [&p, end] { return !end || p < end; };
    while (inText() && IsBlank(*p))
        ++p;
    bool bNegative = false;
    if (inText() && (*p == '+' || *p == '-')) {
        bNegative = *p == '-';
        ++p;
    }
    long long nValue = 0;
    const long long nLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (inText() && *p >= '0' && *p <= '9') {
        if (nValue <= nLimit)
            nValue = nValue * 10 + (*p - '0');
        ++p;
    }
    if (bNegative)
        nValue = -nValue;
    if (nValue > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (nValue < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(nValue);
}

double ParseDouble(const char* p, const char* end) {
    while (p < end && IsBlank(*p))
        ++p;
    bool bNegative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        bNegative = *p == '-';
        ++p;
    }
    double dValue = 0.0;
    const auto result = std::from_chars(p, end, dValue, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        dValue = std::numeric_limits<double>::infinity();
    else if (result.ec != std::errc())
        return 0.0;
    return bNegative ? -dValue : dValue;
}

} // namespace

QString DataTypeName(int nDataType) {
    if (nDataType < 0 || nDataType > DATA_TYPE_TIME)
        return QString();
    return QString::fromLatin1(kDataTypeNames[nDataType]);
}

int ParseDataType(const QString& strName) {
    for (int i = DATA_TYPE_BOOLEAN; i <= DATA_TYPE_TIME; ++i) {
        if (strName.compare(QLatin1String(kDataTypeNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return DATA_TYPE_NONE;
}

double WideToDouble(const QString& strText) {
    // Only the first 255 characters take part: the number is read from an 8-bit buffer of that size.
    return ReadLeadingDouble(QStringView(strText).left(255));
}

bool IsDigitString(QStringView strText) {
    for (QChar c : strText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString Utf8ToWide(const QByteArray& utf8) {
    return QString::fromUtf8(utf8);
}
QByteArray WideToUtf8(const QString& strText) {
    return strText.toUtf8();
}
QByteArray WideToAnsi(const QString& strText) {
    return strText.toUtf8();
}
QByteArray Utf8ToAnsi(const QByteArray& utf8) {
    return WideToAnsi(Utf8ToWide(utf8));
}

int ReadLeadingInt(QStringView strText) {
    const QByteArray bytes = strText.left(64).toLatin1();
    return ParseInt(bytes.constData(), bytes.constData() + bytes.size());
}

int ReadLeadingInt(const char* pszText) {
    if (!pszText)
        return 0;
    return ParseInt(pszText, nullptr);
}

double ReadLeadingDouble(QStringView strText) {
    const QByteArray bytes = strText.toLatin1();
    return ParseDouble(bytes.constData(), bytes.constData() + bytes.size());
}

double ReadLeadingDouble(const char* pszText) {
    if (!pszText)
        return 0.0;
    return ParseDouble(pszText, pszText + std::strlen(pszText));
}

quint64 ReadLeadingDigits(QStringView strText) {
    constexpr quint64 kMax = std::numeric_limits<quint64>::max();
    quint64 nValue = 0;
    for (QChar c : strText) {
        const char16_t ch = c.unicode();
        if (ch < u'0' || ch > u'9')
            break;
        const quint64 nDigit = static_cast<quint64>(ch - u'0');
        if (nValue > kMax / 10 || (nValue == kMax / 10 && nDigit > kMax % 10))
            return kMax;
        nValue = nValue * 10 + nDigit;
    }
    return nValue;
}

QByteArray FormatDouble(double dValue) {
    char buffer[64];
    // The fewest significant digits that read back to the same double: the shortest scientific form's
    // mantissa digits. Then "%g" with that many digits, at least six, so that a number whose six-digit
    // form already reads back is written exactly as before.
    char* const end = buffer + sizeof buffer;
    auto result = std::to_chars(buffer, end, dValue, std::chars_format::scientific);
    int nDigits = 0;
    for (const char* p = buffer; p < result.ptr && *p != 'e'; ++p)
        nDigits += *p >= '0' && *p <= '9';
    result = std::to_chars(buffer, end, dValue, std::chars_format::general, std::max(nDigits, 6));
    return QByteArray(buffer, static_cast<int>(result.ptr - buffer));
}

QString FormatMessage(const QString& strFormat, const QStringList& args) {
    // Written in one pass into room for the format and every argument, more than the result can need
    // (each argument is put in once at most): large projects log one message per tag.
    qsizetype nRoom = strFormat.size();
    for (const QString& strArg : args)
        nRoom += strArg.size();
    QString strResult(nRoom, Qt::Uninitialized);
    QChar* const pStart = strResult.data();
    QChar* pOut = pStart;
    const QChar* const pFormat = strFormat.constData();
    const qsizetype nFormat = strFormat.size();
    qsizetype nArg = 0;
    for (qsizetype i = 0; i < nFormat; ++i) {
        const QChar c = pFormat[i];
        if (c == QLatin1Char('%') && i + 1 < nFormat) {
            const QChar conversion = pFormat[i + 1];
            if (conversion == QLatin1Char('%')) {
                *pOut++ = QLatin1Char('%');
                ++i;
                continue;
            }
            if (conversion == QLatin1Char('s') || conversion == QLatin1Char('d') ||
                conversion == QLatin1Char('u') || conversion == QLatin1Char('g')) {
                if (nArg < args.size())
                    pOut = std::copy_n(args.at(nArg).constData(), args.at(nArg).size(), pOut);
                ++nArg;
                ++i;
                continue;
            }
        }
        *pOut++ = c;
    }
    strResult.truncate(pOut - pStart);
    return strResult;
}
