/*
 * Cuts a text into fields held in the list itself, then reads single fields by index, with a
 * default for an index outside them.
 */
#include "string_splitter.h"

#include "text_helpers.h"

void CStringSplitter::Split(const QString& strText, const QString& strSeparator) {
    clear();
    qsizetype nStart = 0;
    // An empty separator would be found at the same place for ever; without one the whole text is
    // one field.
    if (!strSeparator.isEmpty()) {
        for (;;) {
            const qsizetype nFound = strText.indexOf(strSeparator, nStart);
            if (nFound < 0)
                break;
            // "a,,b," gives "a", "b" and an empty last field.
            if (nFound > nStart)
                append(strText.mid(nStart, nFound - nStart));
            nStart = nFound + strSeparator.size();
        }
    }
    append(strText.mid(nStart));
}

bool CStringSplitter::GetString(int nIndex, QString& strValue) const {
    if (!IsInside(nIndex)) {
        strValue.clear();
        return false;
    }
    strValue = at(nIndex);
    return true;
}

bool CStringSplitter::GetInt(int nIndex, int& nValue) const {
    nValue = IsInside(nIndex) ? ReadLeadingInt(at(nIndex)) : 0;
    return IsInside(nIndex);
}

bool CStringSplitter::GetShort(int nIndex, short& nValue) const {
    // The cast keeps the low 16 bits: 70000 reads as 4464.
    nValue = IsInside(nIndex) ? static_cast<short>(ReadLeadingInt(at(nIndex))) : 0;
    return IsInside(nIndex);
}

bool CStringSplitter::GetDouble(int nIndex, double& dValue) const {
    dValue = IsInside(nIndex) ? ReadLeadingDouble(at(nIndex)) : 0.0;
    return IsInside(nIndex);
}
