// The project's JavaScript programs, executed by the runtime and saved in the project file.
#pragma once

#include "xml_io.h"

#include <QList>
#include <QString>

class CScriptItem {
public:
    QString m_strJSName = QStringLiteral("JS1");
    QString m_strDescription;
    int m_nInterval = 1000; // ms
    QString m_strScript;

    void LoadXml(const pugi::xml_node& script);
    // Trims the script text, then writes it.
    void SaveXml(pugi::xml_node script);
};

// The scripts in file order; the list owns its items.
class CScriptList {
public:
    CScriptList() = default;
    CScriptList(const CScriptList&) = delete;
    CScriptList& operator=(const CScriptList&) = delete;
    ~CScriptList() { DeleteAll(); }

    void DeleteAll();
    void Add(CScriptItem* pItem) { m_Items.append(pItem); }
    // Takes the item out of the list without deleting it; false when it is not in the list.
    bool Remove(CScriptItem* pItem) { return m_Items.removeOne(pItem); }
    qsizetype size() const { return m_Items.size(); }
    CScriptItem* at(qsizetype i) const { return m_Items.at(i); }
    auto begin() const { return m_Items.begin(); }
    auto end() const { return m_Items.end(); }

    // Appends one item per "script" element of a JSs element.
    void LoadXml(const pugi::xml_node& scripts);
    void SaveXml(pugi::xml_node scripts);

private:
    QList<CScriptItem*> m_Items;
};
