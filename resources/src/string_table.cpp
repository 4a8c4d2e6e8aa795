/*
 * Finds resource strings and menu tables by numeric id. A string is searched for in a sorted
 * table, offered to the installed translator and, failing that, returned as the table's own UTF-8
 * text. The translator is the only state that changes here; it is swapped and copied under one
 * lock, while translation itself runs outside it.
 */
#include "string_table.h"

#include <QTranslator>

#include <algorithm>
#include <mutex>

namespace ombrelux::resources {
namespace {

std::mutex g_translatorLock;
std::shared_ptr<const QTranslator> g_translator;

} // namespace

const StringEntry* FindString(unsigned id) {
    const StringEntry* end = kStringTable + kStringCount;
    // The binary search needs ascending ids; rcgen writes the rows from a map keyed by id.
    const StringEntry* it =
        std::lower_bound(kStringTable, end, id, [](const StringEntry& e, unsigned v) { return e.id < v; });
    return it != end && it->id == id ? it : nullptr;
}

void SetStringTranslator(std::shared_ptr<const QTranslator> translator) {
    std::lock_guard lock(g_translatorLock);
    g_translator = std::move(translator);
}

std::shared_ptr<const QTranslator> StringTranslator() {
    // The caller's copy keeps the translator alive if another thread replaces it meanwhile.
    std::lock_guard lock(g_translatorLock);
    return g_translator;
}

QString TranslatedString(const QTranslator& translator, unsigned id) {
    const StringEntry* e = FindString(id);
    return e ? translator.translate(kStringContext, e->text, e->name) : QString();
}

QString EnglishString(unsigned id) {
    const StringEntry* e = FindString(id);
    return e ? QString::fromUtf8(e->text) : QString();
}

} // namespace ombrelux::resources

QString LoadString(unsigned id) {
    using namespace ombrelux::resources;
    const StringEntry* e = FindString(id);
    if (!e)
        return {};
    if (std::shared_ptr<const QTranslator> translator = StringTranslator()) {
        QString text = translator->translate(kStringContext, e->text, e->name);
        // An empty translation counts as none.
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(e->text);
}

#include "menu_table.h"

namespace ombrelux::resources {

const MenuTable* FindMenuTable(MenuTable::Kind kind, unsigned id) {
    for (std::size_t i = 0; i < kMenuTableCount; ++i)
        if (kMenuTables[i].kind == kind && kMenuTables[i].id == id)
            return &kMenuTables[i];
    return nullptr;
}

} // namespace ombrelux::resources
