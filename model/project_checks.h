// Checks that keep a project file from being changed silently while it is read: its bytes must be valid
// in the encoding it declares, nothing may follow its root element, sibling names must differ and
// numbers must lie in their fields' ranges. What is refused gives a reason; what is mended is logged.
#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <cstddef>
#include <vector>

class CDoc;

namespace projectcheck {

// Checks the file's bytes against the encoding its byte-order mark or declaration names (UTF-8 when it
// names none). A file in another encoding is given back converted to UTF-8 in utf8, which stays empty
// for a UTF-8 file. False, with the reason, for an encoding that cannot be read or a byte that is not
// valid in it (the reason gives its offset from the start of the file).
bool DecodeProjectBytes(const QByteArray& raw, QByteArray& utf8, QString& strError);

// Parses a project text as the project file reader takes it: valid in its encoding, well-formed, with
// the "Ombre" root and nothing outside it. False, with the reason, otherwise.
bool ParseProjectText(const QByteArray& text, pugi::xml_document& document, QString& strError);

// The offset of the first byte that does not belong to a well-formed UTF-8 sequence, or -1.
qsizetype FirstInvalidUtf8(const char* pData, qsizetype nSize);

// The reason to refuse a parsed document with more than one element at its top, or with text after its
// root element; empty when there is none.
QString ContentOutsideRoot(const pugi::xml_document& document);

// nValue brought into [nMin, nMax]; a value outside is logged with the field's name and where it was read.
int Clamp(int nValue, int nMin, int nMax, const char* pszField, const QString& strWhere);

// Renames every node and tag whose name a sibling read before it already has (a number appended) and
// logs each change, so that paths and status tags name one object each. The tags of a group whose loading
// found their names distinct (CGroup::m_bTagNamesDistinct) are not read again.
void MakeSiblingNamesUnique(CDoc& doc);

// Whether the hashes of the names of one list of siblings all differ, so that the names do (sorts them).
// Nearly always true: then no set of the names is needed to find a repeated one.
bool HashesAllDiffer(std::vector<std::size_t>& hashes);

} // namespace projectcheck
