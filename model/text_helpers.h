// Small text conversions shared by the model, the web-service callers and the editors.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// Data-type codes of a tag.
enum : int {
    DATA_TYPE_NONE = 0,
    DATA_TYPE_BOOLEAN = 1,
    DATA_TYPE_WORD = 2,
    DATA_TYPE_SHORT = 3,
    DATA_TYPE_DWORD = 4,
    DATA_TYPE_LONG = 5,
    DATA_TYPE_FLOAT = 6,
    DATA_TYPE_DOUBLE = 7,
    DATA_TYPE_STRING = 8,
    DATA_TYPE_TIME = 9,
};

// The name of a data-type code, or an empty text for a code outside 0..9.
QString DataTypeName(int nDataType);

// The data-type code of a name (case-insensitive); unknown names and "None" give 0.
int ParseDataType(const QString& strName);

// The text read as a floating-point number from its start; 0 when it does not start with one.
double WideToDouble(const QString& strText);

// True when every character is a decimal digit 0..9 (also for the empty text).
bool IsDigitString(QStringView strText);

QString Utf8ToWide(const QByteArray& utf8);
QByteArray WideToUtf8(const QString& strText);
// The 8-bit code page of this platform is UTF-8.
QByteArray WideToAnsi(const QString& strText);
QByteArray Utf8ToAnsi(const QByteArray& utf8);

// A decimal integer read from the start of a text, the C library's way: leading blanks and a sign are
// allowed, reading stops at the first other character, nothing read gives 0. Values beyond 32 bits are
// clamped.
int ReadLeadingInt(QStringView strText);
int ReadLeadingInt(const char* pszText);
// The same for a floating-point number (locale-independent; "." is the decimal point).
double ReadLeadingDouble(QStringView strText);
double ReadLeadingDouble(const char* pszText);
// The number formed by the leading decimal digits of a text (no blanks, no sign), 0 when there are none;
// saturates instead of overflowing.
quint64 ReadLeadingDigits(QStringView strText);

// A floating-point number in the form of printf's "%g" (locale-independent) with as many significant
// digits as it takes to read back the same double, at least six: 0.5 gives "0.5", 0.123456789
// "0.123456789", 16777215 "16777215" (not "%g"'s "1.67772e+07").
QByteArray FormatDouble(double dValue);

// Fills a printf-style message text: each %s, %d, %u or %g takes the next argument in order; "%%" gives
// a percent sign. Missing arguments give empty texts.
QString FormatMessage(const QString& strFormat, const QStringList& args);
