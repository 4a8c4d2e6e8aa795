/*
 * Checks a project from its raw bytes to the names in the loaded tree. ParseProjectText has
 * DecodeProjectBytes check the encoding and convert the text where needed, then parses it and
 * tests its structure; a refusal comes back as error text. CNumberReader reads numbers and logs
 * values not taken as written. The last functions need loaded objects: they rename later
 * duplicates within a list and log each change.
 */
#include "project_checks.h"

#include "doc.h"
#include "event_log.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace projectcheck {

namespace {

// The code points 0x80-0x9F of Windows code page 1252 (the rest is Latin-1); 0 where it has none.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QString InvalidByte(qsizetype nOffset, const QString& strEncoding) {
    return FormatMessage(LoadString(IDS_PROJECT_INVALID_BYTE), {QString::number(nOffset), strEncoding});
}

// The encoding named by the declaration at the start of the text, in lower case; empty when none.
QByteArray DeclaredEncoding(const QByteArray& raw) {
    if (!raw.startsWith("<?xml"))
        return {};
    const qsizetype nEnd = raw.indexOf("?>");
    if (nEnd < 0)
        return {};
    const QByteArray declaration = raw.left(nEnd);
    const qsizetype nAt = declaration.indexOf("encoding");
    if (nAt < 0)
        return {};
    // 8 is the length of "encoding". In encoding = "UTF-8" the loop passes the blanks and the
    // equals sign and stops at the quote; the same kind of quote must close the name, and the
    // result is "utf-8".
    qsizetype i = nAt + 8;
    while (i < declaration.size() &&
           (declaration[i] == ' ' || declaration[i] == '=' || declaration[i] == '\t'))
        ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return {};
    const char quote = declaration[i];
    const qsizetype nClose = declaration.indexOf(quote, i + 1);
    return nClose < 0 ? QByteArray() : declaration.mid(i + 1, nClose - i - 1).trimmed().toLower();
}

// Whether the nWords eight-byte words at p hold only ASCII bytes.
template <int nWords> bool IsAscii(const unsigned char* p) {
    std::uint64_t bits = 0;
    for (int k = 0; k < nWords; ++k) {
        std::uint64_t word;
        std::memcpy(&word, p + 8 * k, sizeof word);
        // The OR keeps every high bit set in one of the words, so a single mask tests all 8 *
        // nWords bytes. memcpy lets p be unaligned.
        bits |= word;
    }
    return (bits & 0x8080808080808080ULL) == 0;
}

bool IsUtf8Name(const QByteArray& name) {
    return name.isEmpty() || name == "utf-8" || name == "utf8";
}

} // namespace

qsizetype FirstInvalidUtf8(const char* pData, qsizetype nSize) {
    const auto* p = reinterpret_cast<const unsigned char*>(pData);
    qsizetype i = 0;
    while (i < nSize) {
        // Runs of ASCII (nearly all of a project) 32 bytes at a time, then eight at a time.
        while (i + 32 <= nSize && IsAscii<4>(p + i))
            i += 32;
        while (i + 8 <= nSize && IsAscii<1>(p + i))
            i += 8;
        if (i >= nSize)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int nMore = 0;
        unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
        // C0 and C1 could only begin overlong forms of ASCII, so two-byte sequences start at C2. A
        // stray continuation byte, 80 to BF, ends in the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            nMore = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nMore = 2;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            nMore = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            return i;
        }
        // A sequence cut short or broken counts from its first byte.
        for (int k = 1; k <= nMore; ++k) {
            if (i + k >= nSize)
                return i;
            // E0 80 80 fails because 80 is below A0, and ED A0 80, a surrogate, because A0 is
            // above 9F. E2 82 AC passes and i moves on by 3.
            const unsigned char b = p[i + k];
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
                return i;
        }
        i += nMore + 1;
    }
    return -1;
}

// On success utf8 holds the converted text, or is cleared when raw is already UTF-8, and the
// caller then parses raw itself. On failure utf8 is left as it was and strError gives the reason.
bool DecodeProjectBytes(const QByteArray& raw, QByteArray& utf8, QString& strError) {
    // A byte-order mark decides; without one, the declaration; without that, UTF-8.
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    QByteArray name;
    qsizetype nSkip = 0;
    if (raw.startsWith("\xEF\xBB\xBF")) {
        // The name stays empty, so a declaration that says otherwise has no effect.
        nSkip = 3;
    } else if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
        encoding = raw.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        nSkip = 2;
        name = "utf-16";
    } else if (raw.startsWith(QByteArrayView("<\0", 2)) || raw.startsWith(QByteArrayView("\0<", 2))) {
        // The first character, "<", in two bytes: UTF-16 of an unknown byte order.
        strError = LoadString(IDS_PROJECT_UTF16_NO_MARK);
        return false;
    } else {
        name = DeclaredEncoding(raw);
        // The declaration was read in single bytes, so the file cannot be UTF-16.
        if (name.startsWith("utf-16")) {
            strError = FormatMessage(LoadString(IDS_PROJECT_UTF16_ON_8BIT), {QString::fromLatin1(name)});
            return false;
        }
    }
    if (encoding == QStringConverter::Utf8 && IsUtf8Name(name)) {
        const qsizetype nBad = FirstInvalidUtf8(raw.constData() + nSkip, raw.size() - nSkip);
        if (nBad >= 0) {
            // The check began behind the mark; adding nSkip gives the offset from the start of the
            // file.
            strError = InvalidByte(nBad + nSkip, QStringLiteral("UTF-8"));
            return false;
        }
        utf8.clear(); // the bytes are read as they are
        return true;
    }
    QString strText;
    if (name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "iso_8859-1") {
        strText = QString::fromLatin1(raw);
    } else if (name == "windows-1252" || name == "cp1252") {
        strText.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const auto c = static_cast<unsigned char>(raw[i]);
            // Byte 80 becomes U+20AC from the table and 41 stays U+0041. Byte 81 finds 0 there and
            // refuses the file, while a real NUL byte also gives 0 and passes, hence the test of
            // c.
            const char16_t u = c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : char16_t(c);
            if (u == 0 && c != 0) {
                strError = InvalidByte(i, QString::fromLatin1(name));
                return false;
            }
            strText += QChar(u);
        }
    } else if (name == "us-ascii" || name == "ascii") {
        for (qsizetype i = 0; i < raw.size(); ++i)
            if (static_cast<unsigned char>(raw[i]) >= 0x80) {
                strError = InvalidByte(i, QString::fromLatin1(name));
                return false;
            }
        strText = QString::fromLatin1(raw);
    } else if (encoding != QStringConverter::Utf8) {
        // Stateless makes a sequence cut off at the end an error instead of holding it back for a
        // next call.
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        strText = decoder.decode(QByteArrayView(raw).sliced(nSkip));
        if (decoder.hasError()) {
            // Each UTF-16 unit takes two bytes, so a replacement character at index 10 is reported
            // at byte 2 + 2 * 10 = 22. When there is none, -1 is raised to 0 and the first unit is
            // named.
            const qsizetype nBad = strText.indexOf(QChar::ReplacementCharacter);
            strError = InvalidByte(nSkip + 2 * std::max<qsizetype>(nBad, 0), QStringLiteral("UTF-16"));
            return false;
        }
    } else {
        strError = FormatMessage(LoadString(IDS_PROJECT_ENCODING_UNKNOWN), {QString::fromLatin1(name)});
        return false;
    }
    utf8 = strText.toUtf8();
    return true;
}

bool ParseProjectText(const QByteArray& text, pugi::xml_document& document, QString& strError) {
    // Nothing of the file is changed silently: bytes that its encoding does not allow and content outside
    // its root refuse it, as a file that is not well-formed does. (Parsed as a fragment, so that text
    // outside the root is kept to be seen.)
    strError.clear();
    QByteArray converted;
    if (DecodeProjectBytes(text, converted, strError)) {
        const QByteArray& utf8 = converted.isEmpty() ? text : converted;
        // parse_doctype keeps the doctype in the tree, where StructureBeyondProject looks for
        // entity declarations.
        const pugi::xml_parse_result result = document.load_buffer(
            utf8.constData(), static_cast<size_t>(utf8.size()),
            pugi::parse_default | pugi::parse_fragment | pugi::parse_doctype, pugi::encoding_utf8);
        // The first error ends the checks. child("Ombre") finds that element anywhere at the top
        // level; ContentOutsideRoot then refuses a second element, so an accepted file has Ombre
        // as its only root.
        if (!result)
            strError = QStringLiteral("%1 (at byte %2)")
                           .arg(QString::fromUtf8(result.description()))
                           .arg(result.offset);
        else if (strError = StructureBeyondProject(document); strError.isEmpty())
            strError = document.child("Ombre") ? ContentOutsideRoot(document) : LoadString(IDS_PROJECT_NO_ROOT);
    }
    return strError.isEmpty();
}

QString ContentOutsideRoot(const pugi::xml_document& document) {
    bool bRootSeen = false;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        const bool bElement = node.type() == pugi::node_element;
        const bool bText = node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
        // Text is refused before the root as well as after it. Blank text between nodes does not
        // count, since parse_default leaves it out of the tree.
        if ((bElement && bRootSeen) || bText)
            return FormatMessage(LoadString(IDS_PROJECT_CONTENT_OUTSIDE_ROOT),
                                 {QString::number(node.offset_debug())});
        bRootSeen = bRootSeen || bElement;
    }
    return {};
}

QString StructureBeyondProject(const pugi::xml_document& document) {
    // A walk without recursion, so that a file of a million nested elements is measured, not followed.
    int nDepth = 1; // of the node at hand, counting the top level as 1
    for (pugi::xml_node node = document.first_child(); node;) {
        if (node.type() == pugi::node_element && nDepth > MAX_PROJECT_DEPTH)
            return FormatMessage(LoadString(IDS_PROJECT_TOO_DEEP),
                                 {QString::number(MAX_PROJECT_DEPTH), QString::number(node.offset_debug())});
        if (node.type() == pugi::node_doctype && std::strstr(node.value(), "<!ENTITY"))
            return FormatMessage(LoadString(IDS_PROJECT_ENTITIES), {QString::number(node.offset_debug())});
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++nDepth;
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling. With b inside a, and c after a, it
        // goes from b at depth 2 to a at depth 1, then on to c. After the last node it passes the
        // document, whose parent is null, and the outer loop ends.
        while (node && !node.next_sibling()) {
            node = node.parent();
            --nDepth;
        }
        if (node)
            node = node.next_sibling();
    }
    return {};
}

namespace {

// Whether the text is nothing but a decimal integer that an int holds.
bool IsWholeInt(const char* pszText, const char* pszEnd) {
    // from_chars accepts no plus sign, so one is skipped here. "12 " is not whole because the
    // reading stops at the blank, before pszEnd.
    const char* p = *pszText == '+' ? pszText + 1 : pszText;
    int nValue = 0;
    const auto result = std::from_chars(p, pszEnd, nValue);
    return p != pszEnd && result.ec == std::errc() && result.ptr == pszEnd;
}

// Whether the text is nothing but a floating-point number.
bool IsWholeDouble(const char* pszText, const char* pszEnd) {
    const char* p = *pszText == '+' ? pszText + 1 : pszText;
    double dValue = 0;
    const auto result = std::from_chars(p, pszEnd, dValue, std::chars_format::general);
    return p != pszEnd && result.ec == std::errc() && result.ptr == pszEnd;
}

} // namespace

void CNumberReader::Log(unsigned nId, const char* pszName, const QString& strValue,
                        const QString& strReadAs) {
    if (m_strWhere.isNull())
        m_strWhere = m_Where ? m_Where() : QString();
    // Only the pointer is kept, so the name has to stay alive as long as the reader may compare
    // it, as a literal does.
    m_pszLogged = pszName;
    QStringList args{m_strWhere, QString::fromLatin1(pszName), strValue};
    if (!strReadAs.isNull())
        args << strReadAs;
    LogEvent(LOG_ERROR, FormatMessage(LoadString(nId), args));
}

// One name is remembered, so Keep and Instead must follow the read of their value before another
// is logged; otherwise that value gets a second entry.
bool CNumberReader::LoggedLast(const char* pszName) const {
    return m_pszLogged && std::strcmp(m_pszLogged, pszName) == 0;
}

int CNumberReader::Int(const char* pszName, int nMin, int nMax) {
    const char* pszText = Value(pszName);
    const int nValue = ReadLeadingInt(pszText);
    const int nRead = std::clamp(nValue, nMin, nMax);
    // Empty text is not logged, even when its number had to be moved into the range.
    if (*pszText == '\0')
        return nRead;
    // A value gets one entry at most: 70000 with an upper limit of 65535 is logged as clamped, and
    // its spelling is not looked at.
    if (nRead != nValue)
        Log(IDS_PROJECT_VALUE_CLAMPED, pszName, QString::fromUtf8(pszText), QString::number(nRead));
    else if (!IsWholeInt(pszText, pszText + std::strlen(pszText)))
        Log(IDS_PROJECT_NUMBER_READ_AS, pszName, QString::fromUtf8(pszText), QString::number(nRead));
    return nRead;
}

// For a number that stays in use although the caller does not know it. When Int has just logged
// the same name, that entry is enough.
void CNumberReader::Keep(const char* pszName, int nValue, bool bKnown) {
    if (!bKnown && !LoggedLast(pszName))
        Log(IDS_PROJECT_CODE_KEPT, pszName, QString::number(nValue));
}

int CNumberReader::Instead(const char* pszName, int nValue) {
    if (!LoggedLast(pszName))
        Log(IDS_PROJECT_NUMBER_READ_AS, pszName, QString::fromUtf8(Value(pszName)), QString::number(nValue));
    return nValue;
}

double CNumberReader::Finite(const char* pszName) {
    const char* pszText = Value(pszName);
    const double dValue = ReadLeadingDouble(pszText);
    // Infinity and NaN must be caught before IsWholeDouble, which takes "inf" for a proper number.
    if (!std::isfinite(dValue)) {
        Log(IDS_PROJECT_NOT_FINITE, pszName, QString::fromUtf8(pszText));
        return 0.0;
    }
    if (*pszText != '\0' && !IsWholeDouble(pszText, pszText + std::strlen(pszText)))
        Log(IDS_PROJECT_NUMBER_READ_AS, pszName, QString::fromUtf8(pszText),
            QString::fromLatin1(FormatDouble(dValue)));
    return dValue;
}

namespace {

// Renames the later of equal names in one list of siblings; name(i) gives access to the i-th name,
// path(i) its place for the log.
template <typename Name, typename Path> void UniqueNames(qsizetype nCount, Name name, Path path) {
    if (nCount < 2)
        return;
    std::vector<std::size_t> hashes;
    hashes.reserve(static_cast<std::size_t>(nCount));
    // Equal names have equal hashes, so when all hashes differ the names do too, and no set of
    // strings is built. Different names that share a hash only lead to the slower pass below.
    for (qsizetype i = 0; i < nCount; ++i)
        hashes.push_back(qHash(name(i)));
    if (HashesAllDiffer(hashes))
        return;
    QSet<QString> seen;
    seen.reserve(nCount);
    for (qsizetype i = 0; i < nCount; ++i) {
        QString& strName = name(i);
        // Inserting a name that is already there leaves the size unchanged, which marks the
        // duplicate. The first of equal names is kept.
        const qsizetype nSeen = seen.size();
        seen.insert(strName);
        if (seen.size() != nSeen)
            continue;
        // Taken before the rename, since path(i) reads the name.
        const QString strOld = path(i);
        QString strNew = strName;
        // Only earlier names are asked. The new name may be that of a later sibling, which then
        // counts as the duplicate and is renamed in its turn.
        if (!MakeUniqueText(strNew, [&seen](const QString& s) { return seen.contains(s); }))
            continue;
        strName = strNew;
        seen.insert(strNew);
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_PROJECT_NAME_DUPLICATE), {strOld, strNew}));
    }
}

void UniqueNodeNames(CNodeList& nodes) {
    UniqueNames(
        nodes.size(), [&nodes](qsizetype i) -> QString& { return nodes.at(i)->m_strName; },
        [&nodes](qsizetype i) {
            const CNode* pNode = nodes.at(i);
            // A driver is its own parent, so the other branch would put its name in twice. Below
            // it the parent's path ends with a dot: "Drv.Ch." and "Dev" give "Drv.Ch.Dev".
            return pNode->IsTop() ? pNode->m_strName : pNode->m_pParent->GetFullPath() + pNode->m_strName;
        });
}

void UniqueTagNames(CGroup& owner) {
    // What loading found holds until the names can change, which they can from here on.
    const bool bDistinct = owner.m_bTagNamesDistinct;
    owner.m_bTagNamesDistinct = false;
    if (bDistinct)
        return;
    const CTagList& tags = owner.m_Tags;
    UniqueNames(
        tags.size(), [&tags](qsizetype i) -> QString& { return tags.at(i)->m_strName; },
        [&tags](qsizetype i) { return tags.at(i)->GetItemName(); });
}

} // namespace

bool HashesAllDiffer(std::vector<std::size_t>& hashes) {
    // Sorting makes equal hashes neighbours; the caller's vector loses its order.
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end();
}

void MakeSiblingNamesUnique(CDoc& doc) {
    // The walk goes from the top down, so a parent has its final name before the paths of its
    // children are logged. A device's groups, its own tags and each group's tags are compared
    // apart, so a device and its group may both have a tag of the same name.
    UniqueNodeNames(doc.m_Drivers);
    for (CNode* pDriver : doc.m_Drivers) {
        UniqueNodeNames(pDriver->m_Children);
        for (CNode* pChannel : pDriver->m_Children) {
            UniqueNodeNames(pChannel->m_Children);
            for (CNode* pDevice : pChannel->m_Children) {
                UniqueNodeNames(pDevice->m_Children);
                UniqueTagNames(*static_cast<CGroup*>(pDevice));
                for (CNode* pGroup : pDevice->m_Children)
                    UniqueTagNames(*static_cast<CGroup*>(pGroup));
            }
        }
    }
}

void MakeVariableNamesUnique(std::span<CTag* const> tags) {
    // The span's pointers are constant, but the tags behind them are renamed. The log gives the
    // bare name as the place.
    UniqueNames(
        static_cast<qsizetype>(tags.size()),
        [&tags](qsizetype i) -> QString& { return tags[static_cast<std::size_t>(i)]->m_strName; },
        [&tags](qsizetype i) { return tags[static_cast<std::size_t>(i)]->m_strName; });
}

void MakeScriptNamesUnique(CScriptList& scripts) {
    UniqueNames(
        scripts.size(), [&scripts](qsizetype i) -> QString& { return scripts.at(i)->m_strJSName; },
        [&scripts](qsizetype i) { return scripts.at(i)->m_strJSName; });
}

} // namespace projectcheck
