// Splits a text at a separator into fields and reads the fields as text or numbers.
#pragma once

#include <QString>
#include <QStringList>

class CStringSplitter : public QStringList {
public:
    CStringSplitter() = default;
    CStringSplitter(const QString& strText, const QString& strSeparator) { Split(strText, strSeparator); }

    // Empty fields between separators are dropped; the text after the last separator is always kept as
    // the last field, even when it is empty (so the empty text gives one empty field).
    void Split(const QString& strText, const QString& strSeparator);

    int GetCount() const { return static_cast<int>(size()); }
    // Each getter gives the empty text or 0 for an index outside the fields.
    bool GetString(int nIndex, QString& strValue) const;
    bool GetInt(int nIndex, int& nValue) const;
    bool GetShort(int nIndex, short& nValue) const;
    bool GetDouble(int nIndex, double& dValue) const;

private:
    bool IsInside(int nIndex) const { return nIndex >= 0 && nIndex < size(); }
};
