// Menus, accelerator tables and toolbars, generated from resources/menus/*.menu.
#pragma once

#include "menu_ids.h"

#include <cstddef>

namespace ombrelux::resources {

// One statement of a table, in file order.
struct MenuEntry {
    int depth;        // nesting level within the table (0: the menu bar's own popups)
    char kind;        // 'P' popup, 'I' item, 'S' separator, 'E' end of popup, 'K' key, 'B' button
    unsigned id;      // command id of items, keys and buttons
    const char* text; // item or popup text (UTF-8, English), key sequence in portable text form
    const char* icon; // icon name of a toolbar button
};

struct MenuTable {
    enum Kind { Menu, Accelerators, Toolbar };
    Kind kind;
    unsigned id;
    const MenuEntry* entries;
    std::size_t count;
};

extern const MenuTable kMenuTables[];
extern const std::size_t kMenuTableCount;

// The table of a kind and id, or nullptr.
const MenuTable* FindMenuTable(MenuTable::Kind kind, unsigned id);

// The catalogue context in which menu texts are translated (source text: the English text).
inline constexpr char kMenuContext[] = "menu";

} // namespace ombrelux::resources
