/*
 * Writes typed values as attributes of pugixml nodes and reads them back, finds sibling elements
 * by name and renumbers IDs. The setters append an attribute without looking for an existing one,
 * so each name should be set once per element. The getters need no check for absence, because
 * pugixml gives "" for a missing attribute.
 */
#include "xml_io.h"

#include "text_helpers.h"

#include <cstring>

namespace xmlio {

void SetText(pugi::xml_node node, const char* pszName, const QString& strValue) {
    // Most texts are short and ASCII: they are copied without a conversion buffer on the heap.
    char ascii[128];
    const qsizetype nLength = strValue.size();
    // At most 127 characters, which leaves room for the terminator.
    if (nLength < static_cast<qsizetype>(sizeof ascii)) {
        const char16_t* pText = reinterpret_cast<const char16_t*>(strValue.constData());
        qsizetype i = 0;
        for (; i < nLength && pText[i] < 0x80 && pText[i] != 0; ++i)
            ascii[i] = static_cast<char>(pText[i]);
        // The loop stops early at the first character it cannot copy; such a text takes the UTF-8
        // path below.
        if (i == nLength) {
            ascii[i] = '\0';
            node.append_attribute(pszName).set_value(ascii);
            return;
        }
    }
    node.append_attribute(pszName).set_value(strValue.toUtf8().constData());
}

void SetInt(pugi::xml_node node, const char* pszName, long long nValue) {
    node.append_attribute(pszName).set_value(nValue);
}

void SetDouble(pugi::xml_node node, const char* pszName, double dValue) {
    // FormatDouble keeps enough digits for GetDouble to return the same double.
    node.append_attribute(pszName).set_value(FormatDouble(dValue).constData());
}

void RenumberIds(pugi::xml_node element, CXmlIds& ids) {
    // The parent takes its number before its children; an element without an ID uses none, but its
    // children are still visited.
    if (pugi::xml_attribute id = element.attribute("ID"))
        id.set_value(ids.Next());
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            RenumberIds(child, ids);
    }
}

QString GetText(const pugi::xml_node& node, const char* pszName) {
    return QString::fromUtf8(node.attribute(pszName).value());
}

int GetInt(const pugi::xml_node& node, const char* pszName) {
    return ReadLeadingInt(node.attribute(pszName).value());
}

double GetDouble(const pugi::xml_node& node, const char* pszName) {
    return ReadLeadingDouble(node.attribute(pszName).value());
}

bool HasValue(const pugi::xml_node& node, const char* pszName) {
    return *node.attribute(pszName).value() != '\0';
}

int CAttributeReader::ReadInt(const char* pszValue) {
    return ReadLeadingInt(pszValue);
}
double CAttributeReader::ReadDouble(const char* pszValue) {
    return ReadLeadingDouble(pszValue);
}

pugi::xml_node FindNext(const pugi::xml_node& parent, const char* pszName, const pugi::xml_node& after) {
    // To walk all matches, pass each result back as 'after' and stop at an empty one, since an
    // empty node starts again at the first child.
    pugi::xml_node node = after ? after.next_sibling() : parent.first_child();
    for (; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && std::strcmp(node.name(), pszName) == 0)
            return node;
    }
    return {};
}

} // namespace xmlio
