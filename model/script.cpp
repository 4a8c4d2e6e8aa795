/*
 * Reads the project's scripts from XML elements and writes them back. The list makes one item per
 * element and owns it until DeleteAll; each item reads or writes its own attributes and its
 * program text, which lies in a "js" child.
 */
#include "script.h"

#include "project_checks.h"

void CScriptItem::LoadXml(const pugi::xml_node& script) {
    projectcheck::CNumberReader numbers(script, [this] { return m_strJSName; });
    m_strJSName = numbers.Text("JSName");
    m_strDescription = numbers.Text("Description");
    m_nInterval = numbers.Int("Interval");
    // A negative interval stays as read and is only logged.
    numbers.Keep("Interval", m_nInterval, m_nInterval >= 0);
    // All of the script's text: every text and CDATA part in order, comments left out.
    QByteArray text;
    for (pugi::xml_node part = script.child("js").first_child(); part; part = part.next_sibling())
        if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata)
            text += part.value();
    m_strScript = QString::fromUtf8(text);
}

void CScriptItem::SaveXml(pugi::xml_node script) {
    xmlio::SetText(script, "JSName", m_strJSName);
    xmlio::SetText(script, "Description", m_strDescription);
    xmlio::SetInt(script, "Interval", m_nInterval);
    // The trimmed text also replaces the one in memory, so item and file agree after a save.
    m_strScript = m_strScript.trimmed();
    pugi::xml_node js = script.append_child("js");
    if (!m_strScript.isEmpty())
        js.append_child(pugi::node_pcdata).set_value(m_strScript.toUtf8().constData());
}

void CScriptList::DeleteAll() {
    qDeleteAll(m_Items);
    m_Items.clear();
}

// Items already in the list stay; call DeleteAll first to replace them.
void CScriptList::LoadXml(const pugi::xml_node& scripts) {
    for (pugi::xml_node item = scripts.child("script"); item; item = item.next_sibling("script")) {
        auto* pItem = new CScriptItem;
        pItem->LoadXml(item);
        m_Items.append(pItem);
    }
}

void CScriptList::SaveXml(pugi::xml_node scripts) {
    for (CScriptItem* pItem : m_Items)
        pItem->SaveXml(scripts.append_child("script"));
}
