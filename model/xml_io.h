// Helpers for reading and writing the project's XML elements: texts are UTF-8 in the file and QString in
// the model; numbers are read the tolerant way (an absent or non-numeric attribute reads as 0).
#pragma once

#include <QString>

#include <pugixml.hpp>

#include <cstddef>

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
// each. Names are literals: with their length known, a name is compared without a call or a loop.
class CAttributeReader {
public:
    explicit CAttributeReader(const pugi::xml_node& node) : m_Node(node), m_Next(node.first_attribute()) {}
    // The attribute's value, or "" when it is absent.
    template <std::size_t N> const char* Value(const char (&szName)[N]) {
        // From the attribute after the last one found to the end, then from the start.
        for (pugi::xml_attribute attribute = m_Next; attribute; attribute = attribute.next_attribute()) {
            if (SameName(attribute.name(), szName))
                return Take(attribute);
        }
        for (pugi::xml_attribute attribute = m_Node.first_attribute(); attribute != m_Next;
             attribute = attribute.next_attribute()) {
            if (SameName(attribute.name(), szName))
                return Take(attribute);
        }
        return "";
    }
    template <std::size_t N> QString Text(const char (&szName)[N]) {
        return QString::fromUtf8(Value(szName));
    }
    template <std::size_t N> int Int(const char (&szName)[N]) { return ReadInt(Value(szName)); }
    template <std::size_t N> double Double(const char (&szName)[N]) { return ReadDouble(Value(szName)); }
    template <std::size_t N> bool HasValue(const char (&szName)[N]) { return *Value(szName) != '\0'; }

private:
    // Stops at the first difference, so a shorter name is never read past its end.
    template <std::size_t N> static bool SameName(const char* pszName, const char (&szName)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            if (pszName[i] != szName[i])
                return false;
        }
        return true;
    }
    const char* Take(const pugi::xml_attribute& attribute) {
        m_Next = attribute.next_attribute();
        return attribute.value();
    }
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

// The first child element named pszName that comes after 'after' (after the start when 'after' is
// empty), the way the reader searches forward among siblings.
pugi::xml_node FindNext(const pugi::xml_node& parent, const char* pszName, const pugi::xml_node& after = {});

} // namespace xmlio
