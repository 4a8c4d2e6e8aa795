// The program's string table: ids and English texts come from resources/strings/*.tsv; the build
// generates string_ids.h (one constant per id) and the built-in table. The texts of the current
// interface language come from a Qt translation catalogue set by the shell.
#pragma once

#include "string_ids.h"

#include <QString>

#include <cstddef>
#include <memory>

class QTranslator;

namespace ombrelux::resources {

struct StringEntry {
    unsigned id;
    const char* name; // the id's name, e.g. "IDS_TOTAL_ITEMS"
    const char* text; // English text, UTF-8
};

// The built-in table, sorted by id.
extern const StringEntry kStringTable[];
extern const std::size_t kStringCount;

// The built-in entry of an id, or nullptr.
const StringEntry* FindString(unsigned id);

// The catalogue context in which the strings are translated: a message's source text is the English
// text, its disambiguation the id's name.
inline constexpr char kStringContext[] = "strings";

// The catalogue of the current interface language (nullptr: English). Safe to call from any thread.
void SetStringTranslator(std::shared_ptr<const QTranslator> translator);
std::shared_ptr<const QTranslator> StringTranslator();

// The translation of an id in the given catalogue; empty when the catalogue lacks it or the id is unknown.
QString TranslatedString(const QTranslator& translator, unsigned id);

// The English text of an id; empty when the id is unknown.
QString EnglishString(unsigned id);

} // namespace ombrelux::resources

// The text of a string id in the current interface language, else its English text; an unknown id
// gives an empty text. Safe to call from any thread.
QString LoadString(unsigned id);
