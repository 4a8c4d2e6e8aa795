// Checks that keep a project file from being changed silently while it is read: its bytes must be valid
// in the encoding it declares, nothing may follow its root element, sibling names must differ and
// numbers must lie in their fields' ranges. What is refused gives a reason; what is mended is logged.
#pragma once

#include "xml_io.h"

#include <QByteArray>
#include <QString>

#include <climits>
#include <functional>

#include <pugixml.hpp>

#include <cstddef>
#include <span>
#include <vector>

class CDoc;
class CScriptList;
class CTag;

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

// The deepest nesting of elements that the reader accepts; a project's own tree is 11 levels deep.
inline constexpr int MAX_PROJECT_DEPTH = 64;

// The reason to refuse a parsed document (parsed with its document type kept) whose elements nest deeper
// than MAX_PROJECT_DEPTH or that declares entities; empty when there is none. A project file uses
// neither, and entities are never expanded.
QString StructureBeyondProject(const pugi::xml_document& document);

// Reads the attributes of one element of a project file the file's way and logs every number that is not
// taken as written, one line each, naming where it was read (made only for a log line), the attribute
// and the text in the file. An absent or empty attribute reads as 0 without a word.
class CNumberReader {
public:
    CNumberReader(const pugi::xml_node& element, std::function<QString()> where)
        : m_Attributes(element), m_Where(std::move(where)) {}

    const char* Value(const char* pszName) { return m_Attributes.Value(pszName); }
    QString Text(const char* pszName) { return m_Attributes.Text(pszName); }
    // The number the text starts with (none: 0; beyond the range of int: its nearest end), brought into
    // [nMin, nMax]. Logged when the text is not just that number.
    int Int(const char* pszName, int nMin = INT_MIN, int nMax = INT_MAX);
    // A code kept as read: logged when it has no meaning (bKnown false) and was not logged already.
    void Keep(const char* pszName, int nValue, bool bKnown);
    // A value that a reading rule puts in place of the one in the file: logged, and given back.
    int Instead(const char* pszName, int nValue);
    // A floating-point number; one that is not finite reads as 0, since it would make every value
    // computed from it infinite or undefined.
    double Finite(const char* pszName);

private:
    void Log(unsigned nId, const char* pszName, const QString& strValue, const QString& strReadAs = {});
    bool LoggedLast(const char* pszName) const;

    xmlio::CAttributeReader m_Attributes;
    std::function<QString()> m_Where;
    QString m_strWhere;
    const char* m_pszLogged = nullptr; // the attribute logged last
};

// Renames every node and tag of the tree whose name a sibling read before it already has (a number
// appended) and logs each change, so that paths and status tags name one object each. The tags of a group
// whose loading found their names distinct (CGroup::m_bTagNamesDistinct) are not read again.
void MakeSiblingNamesUnique(CDoc& doc);

// Renames every internal variable, and every script, whose name one before it in the list already has (a
// number appended), and logs each change: the variables and the scripts of a file, in file order.
void MakeVariableNamesUnique(std::span<CTag* const> tags);
void MakeScriptNamesUnique(CScriptList& scripts);

// Whether the hashes of the names of one list of siblings all differ, so that the names do (sorts them).
// Nearly always true: then no set of the names is needed to find a repeated one.
bool HashesAllDiffer(std::vector<std::size_t>& hashes);

} // namespace projectcheck
