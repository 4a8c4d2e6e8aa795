// The catalogue of the functions that scripts may call, read from FunctionConfig.xml in the program
// folder: its method names colour the editor's second keyword set, and the function picker lists them.
#pragma once

#include <QString>

#include <set>
#include <vector>

namespace pugi {
class xml_node;
}

inline constexpr char FUNCTION_CONFIG_FILE[] = "FunctionConfig.xml";

// One "Function" element; the three parameter vectors hold one element per "Param", in file order.
struct CScriptFunctionDef {
    QString m_strVariable; // never read from the file; prefixed to an inserted call
    QString m_strType;
    QString m_strMethod;
    QString m_strReturn;
    QString m_strDescription;
    std::vector<QString> m_arrParamDescriptions;
    std::vector<QString> m_arrParamTypes;
    std::vector<QString> m_arrParamNames;
};

// Appends the entries of the "Functions" element below a "Config" element, in document order, and
// their types (each once; std::set orders by code unit).
void LoadFunctionConfig(const pugi::xml_node& config, std::vector<CScriptFunctionDef>& functions,
                        std::set<QString>& types);
// Reads the catalogue file; a missing or malformed file adds nothing (false).
bool ReadFunctionConfig(const QString& strPath, std::vector<CScriptFunctionDef>& functions,
                        std::set<QString>& types);
