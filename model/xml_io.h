// Helpers for reading and writing the project's XML elements: texts are UTF-8 in the file and QString in
// the model; numbers are read the tolerant way (an absent or non-numeric attribute reads as 0).
#pragma once

#include <QString>

#include <pugixml.hpp>

// Numbers the written elements in write order, so that every element of a file has its own ID and
// saving the same project twice gives the same IDs.
class CXmlIds {
public:
    unsigned Next() { return ++m_nLast; }

private:
    unsigned m_nLast = 0;
};

namespace xmlio {

// Reads the attributes of one element; lookups in the order the attributes were written cost one step
// each. The search runs inside pugixml (one call per lookup, not one per attribute and step).
class CAttributeReader {
public:
    explicit CAttributeReader(const pugi::xml_node& node) : m_Node(node), m_Next(node.first_attribute()) {}
    // The attribute's value, or "" when it is absent. The search starts after the attribute found last,
    // goes to the end, then from the start.
    const char* Value(const char* pszName) { return m_Node.attribute(pszName, m_Next).value(); }
    QString Text(const char* pszName) { return QString::fromUtf8(Value(pszName)); }
    int Int(const char* pszName) { return ReadInt(Value(pszName)); }
    double Double(const char* pszName) { return ReadDouble(Value(pszName)); }
    bool HasValue(const char* pszName) { return *Value(pszName) != '\0'; }

private:
    static int ReadInt(const char* pszValue);
    static double ReadDouble(const char* pszValue);

    pugi::xml_node m_Node;
    pugi::xml_attribute m_Next; // where the next lookup starts
};

void SetText(pugi::xml_node node, const char* pszName, const QString& strValue);
void SetInt(pugi::xml_node node, const char* pszName, long long nValue);
void SetDouble(pugi::xml_node node, const char* pszName, double dValue);

// Absent attributes read as empty text or 0.
QString GetText(const pugi::xml_node& node, const char* pszName);
int GetInt(const pugi::xml_node& node, const char* pszName);
double GetDouble(const pugi::xml_node& node, const char* pszName);
bool HasValue(const pugi::xml_node& node, const char* pszName);

// Gives every element of a subtree copied as it stood in a file that has an "ID" attribute (the element
// itself included) the next number of ids, in document order, so that the copy repeats no ID the
// writer hands out.
void RenumberIds(pugi::xml_node element, CXmlIds& ids);

// The first child element named pszName that comes after 'after' (after the start when 'after' is
// empty), the way the reader searches forward among siblings.
pugi::xml_node FindNext(const pugi::xml_node& parent, const char* pszName, const pugi::xml_node& after = {});

} // namespace xmlio
