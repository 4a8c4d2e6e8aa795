/*
 * Turns the XML catalogue into function definitions and a set of their types. ReadFunctionConfig
 * parses the file and passes its "Config" element to LoadFunctionConfig, which walks the elements
 * below it. Both outputs are appended to, never cleared, so a caller that wants a fresh catalogue
 * has to pass empty containers.
 */
#include "function_catalogue.h"

#include <QCoreApplication>
#include <QFile>

#include <pugixml.hpp>

namespace {

// A missing attribute reads as an empty string, because pugixml then gives an empty value rather
// than null.
QString Attribute(const pugi::xml_node& node, const char* pszName) {
    return QString::fromUtf8(node.attribute(pszName).value());
}

// A description of the shipped catalogue in the interface language (the language files hold them under
// the context "FunctionConfig"); a text they do not know, such as one of an edited catalogue, as it stands.
QString Description(const pugi::xml_node& node) {
    const char* pszText = node.attribute("description").value();
    // An absent or empty description does not go to the translator and gives an empty string.
    return *pszText ? QCoreApplication::translate("FunctionConfig", pszText) : QString();
}

} // namespace

void LoadFunctionConfig(const pugi::xml_node& config, std::vector<CScriptFunctionDef>& functions,
                        std::set<QString>& types) {
    // If the element is missing, this is a null node and the loop below does not run.
    const pugi::xml_node list = config.child("Functions");
    for (pugi::xml_node f = list.child("Function"); f; f = f.next_sibling("Function")) {
        CScriptFunctionDef def;
        def.m_strType = Attribute(f, "type");
        def.m_strMethod = Attribute(f, "method");
        def.m_strReturn = Attribute(f, "return");
        def.m_strDescription = Description(f);
        types.insert(def.m_strType);
        // Each parameter adds one element to all three vectors, even where an attribute is
        // missing; readers rely on their equal length.
        for (pugi::xml_node p = f.child("Param"); p; p = p.next_sibling("Param")) {
            def.m_arrParamDescriptions.push_back(Description(p));
            def.m_arrParamTypes.push_back(Attribute(p, "type"));
            def.m_arrParamNames.push_back(Attribute(p, "Name"));
        }
        functions.push_back(std::move(def));
    }
}

bool ReadFunctionConfig(const QString& strPath, std::vector<CScriptFunctionDef>& functions,
                        std::set<QString>& types) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    pugi::xml_document document;
    // Parsing and the check for "Config" come before the first write to the outputs, so a failure
    // leaves them as they were.
    if (!document.load_buffer(text.constData(), static_cast<size_t>(text.size())))
        return false;
    const pugi::xml_node config = document.child("Config");
    if (!config)
        return false;
    LoadFunctionConfig(config, functions, types);
    return true;
}
