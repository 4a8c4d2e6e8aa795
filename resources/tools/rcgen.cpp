// rcgen: turns the resource data files of resources/ into C++ sources at build time.
//
//   rcgen strings <out-header> <out-source> <file.tsv>...
//
// A string file holds one entry per line: "<numeric id>\t<IDS_NAME>\t<English text>", where the text may
// use the escapes \n, \t and \\. Lines starting with '#' and empty lines are skipped. The same entry may
// appear in several files; two entries that give one id different names or texts, or one name different
// ids, stop the build with the places of both.
//
//   rcgen menus <out-header> <out-source> <strings-header-name> <file.menu>...
//
// See MenuCompiler below for the menu, accelerator and toolbar format.
//
// The tool is plain C++ so that the build needs nothing but the compiler.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Place {
    std::string file;
    int line = 0;
    std::string Text() const { return file + ":" + std::to_string(line); }
};

[[noreturn]] void Fail(const Place& at, const std::string& what) {
    std::cerr << at.Text() << ": error: " << what << "\n";
    std::exit(1);
}

std::vector<std::string> SplitTabs(const std::string& line, size_t maxFields) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() + 1 < maxFields) {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos)
            break;
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

bool IsIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool ParseNumber(const std::string& s, unsigned long& value) {
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stoul(s);
    return true;
}

// Resolves the escapes \n, \t and \\ of a data file's text.
std::string Unescape(const std::string& s, const Place& at) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size())
            Fail(at, "text ends with a lone backslash");
        switch (s[i]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            Fail(at, std::string("unknown escape \\") + s[i] + " (allowed: \\n \\t \\\\)");
        }
    }
    return out;
}

// A C++ string literal holding the UTF-8 bytes of s.
std::string Literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::vector<std::string> ReadLines(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << file << ": error: cannot be read\n";
        std::exit(1);
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Writes a file only when its content changes, so that dependants are not rebuilt for nothing.
void WriteIfChanged(const std::string& file, const std::string& content) {
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::stringstream old;
            old << in.rdbuf();
            if (old.str() == content)
                return;
        }
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        std::cerr << file << ": error: cannot be written\n";
        std::exit(1);
    }
}

struct StringEntry {
    unsigned long id = 0;
    std::string name;
    std::string text;
    Place at;
};

int CompileStrings(const std::string& header, const std::string& source,
                   const std::vector<std::string>& files) {
    std::map<unsigned long, StringEntry> byId;
    std::map<std::string, unsigned long> idOfName;
    for (const std::string& file : files) {
        std::vector<std::string> lines = ReadLines(file);
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string& line = lines[n];
            Place at{file, static_cast<int>(n + 1)};
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> f = SplitTabs(line, 3);
            if (f.size() != 3)
                Fail(at, "expected <id>\\t<IDS_NAME>\\t<text>");
            StringEntry e;
            if (!ParseNumber(f[0], e.id) || e.id > 65535)
                Fail(at, "the id '" + f[0] + "' is not a number from 0 to 65535");
            if (!IsIdentifier(f[1]))
                Fail(at, "the name '" + f[1] + "' is not an identifier");
            e.name = f[1];
            e.text = Unescape(f[2], at);
            e.at = at;
            auto same = byId.find(e.id);
            if (same != byId.end()) {
                const StringEntry& o = same->second;
                if (o.name != e.name || o.text != e.text)
                    Fail(at, "string " + std::to_string(e.id) + " " + e.name + " " + Literal(e.text) +
                                 " conflicts with " + o.name + " " + Literal(o.text) + " at " + o.at.Text());
                continue;
            }
            auto named = idOfName.find(e.name);
            if (named != idOfName.end())
                Fail(at, "the name " + e.name + " is given to string " + std::to_string(e.id) +
                             " here and to " + std::to_string(named->second) + " at " +
                             byId[named->second].at.Text());
            idOfName[e.name] = e.id;
            byId[e.id] = e;
        }
    }

    std::string h = "// Generated by rcgen from resources/strings/*.tsv; do not edit.\n#pragma once\n\n";
    for (const auto& [id, e] : byId)
        h += "constexpr unsigned " + e.name + " = " + std::to_string(id) + ";\n";

    std::string c = "// Generated by rcgen from resources/strings/*.tsv; do not edit.\n"
                    "#include \"string_table.h\"\n\n"
                    "namespace ombrelux::resources {\n\n"
                    "const StringEntry kStringTable[] = {\n";
    for (const auto& [id, e] : byId)
        c += "    {" + std::to_string(id) + "u, " + Literal(e.name) + ", " + Literal(e.text) + "},\n";
    c += "};\n\nconst std::size_t kStringCount = " + std::to_string(byId.size()) +
         ";\n\n} // namespace ombrelux::resources\n";
    WriteIfChanged(header, h);
    WriteIfChanged(source, c);
    return 0;
}

// Menus, accelerators and toolbars. One statement per line, indentation is ignored:
//
//   menu <id>                         starts a menu bar
//   popup "<text>"                    opens a popup of the current menu or popup
//   item <ID_NAME> "<text>"           a command; its id comes from the string table header
//   item <number> "<text>"            a command by number (when it has no string)
//   separator
//   end                               closes the current popup or menu
//   accelerators <id>                 starts an accelerator table; then lines
//   key <ID_NAME|number> "<key sequence>"     in QKeySequence's portable text form
//   toolbar <id>                      starts a toolbar; then item/separator lines; icon names
//   button <ID_NAME|number> <icon>    a toolbar button showing icon <icon> from the icon resources
//
// The output is a table of MenuEntry records per menu (depth, kind, id, text), one of AccelEntry per
// accelerator table and one of ToolbarEntry per toolbar, plus lookup functions by resource id.
struct MenuLine {
    int depth = 0;
    char kind = 0; // 'P' popup, 'I' item, 'S' separator, 'E' end of popup
    std::string id;
    std::string text;
};

std::string ReadQuoted(const std::string& rest, const Place& at) {
    size_t open = rest.find('"');
    size_t close = rest.rfind('"');
    if (open == std::string::npos || close == open)
        Fail(at, "expected a quoted text");
    for (size_t i = close + 1; i < rest.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(rest[i])))
            Fail(at, "unexpected text after the quoted text");
    return Unescape(rest.substr(open + 1, close - open - 1), at);
}

std::string IdExpr(const std::string& token, const Place& at) {
    unsigned long v = 0;
    if (ParseNumber(token, v))
        return std::to_string(v) + "u";
    if (!IsIdentifier(token))
        Fail(at, "'" + token + "' is neither a number nor an id name");
    return token;
}

int CompileMenus(const std::string& header, const std::string& source, const std::string& idsHeader,
                 const std::vector<std::string>& files) {
    struct Table {
        std::string kind; // menu, accelerators, toolbar
        std::string id;
        std::vector<std::string> rows;
        Place at;
    };
    std::vector<Table> tables;
    for (const std::string& file : files) {
        std::vector<std::string> lines = ReadLines(file);
        Table* cur = nullptr;
        int depth = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            Place at{file, static_cast<int>(n + 1)};
            std::string line = lines[n];
            size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#')
                continue;
            line = line.substr(first);
            std::istringstream words(line);
            std::string word, arg;
            words >> word;
            std::string rest;
            std::getline(words, rest);
            std::istringstream restWords(rest);
            restWords >> arg;
            if (word == "menu" || word == "accelerators" || word == "toolbar") {
                if (cur && depth != 0)
                    Fail(at, "a new table starts before the popups of the last one are closed");
                unsigned long v = 0;
                if (!ParseNumber(arg, v))
                    Fail(at, "expected the table's numeric id");
                for (const Table& t : tables)
                    if (t.kind == word && t.id == arg)
                        Fail(at, word + " " + arg + " is defined twice (first at " + t.at.Text() + ")");
                tables.push_back(Table{word, arg, {}, at});
                cur = &tables.back();
                depth = 0;
                continue;
            }
            if (!cur)
                Fail(at, "'" + word + "' outside of a menu, accelerators or toolbar");
            auto row = [&](char kind, const std::string& id, const std::string& text,
                           const std::string& extra) {
                cur->rows.push_back("    {" + std::to_string(depth) + ", '" + kind + "', " + id + ", " +
                                    Literal(text) + ", " + Literal(extra) + "},");
            };
            if (word == "popup" && cur->kind == "menu") {
                row('P', "0u", ReadQuoted(rest, at), "");
                ++depth;
            } else if (word == "item" && cur->kind == "menu") {
                row('I', IdExpr(arg, at), ReadQuoted(rest.substr(rest.find(arg) + arg.size()), at), "");
            } else if (word == "separator" && cur->kind != "accelerators") {
                row('S', "0u", "", "");
            } else if (word == "end" && cur->kind == "menu") {
                if (depth == 0)
                    Fail(at, "'end' without an open popup");
                --depth;
                row('E', "0u", "", "");
            } else if (word == "key" && cur->kind == "accelerators") {
                row('K', IdExpr(arg, at), ReadQuoted(rest.substr(rest.find(arg) + arg.size()), at), "");
            } else if (word == "button" && cur->kind == "toolbar") {
                std::string icon;
                restWords >> icon;
                if (!IsIdentifier(icon))
                    Fail(at, "expected: button <id> <icon name>");
                row('B', IdExpr(arg, at), "", icon);
            } else {
                Fail(at, "'" + word + "' is not allowed in a " + cur->kind);
            }
        }
        if (cur && depth != 0)
            Fail(Place{file, static_cast<int>(lines.size())}, "a popup is not closed");
    }

    std::string h = "// Generated by rcgen from resources/menus/*.menu; do not edit.\n#pragma once\n\n";
    for (const Table& t : tables) {
        std::string kind = t.kind == "menu"      ? "IDR_MENU_"
                           : t.kind == "toolbar" ? "IDR_TOOLBAR_"
                                                 : "IDR_ACCEL_";
        h += "constexpr unsigned " + kind + t.id + " = " + t.id + ";\n";
    }
    std::string c = "// Generated by rcgen from resources/menus/*.menu; do not edit.\n"
                    "#include \"menu_table.h\"\n\n#include <iterator>\n\n#include \"" +
                    idsHeader + "\"\n\nnamespace ombrelux::resources {\n\n";
    int n = 0;
    for (const Table& t : tables) {
        c += "static const MenuEntry kTable" + std::to_string(n++) + "[] = {\n";
        for (const std::string& r : t.rows)
            c += r + "\n";
        c += "};\n";
    }
    c += "\nconst MenuTable kMenuTables[] = {\n";
    n = 0;
    for (const Table& t : tables) {
        std::string kind = t.kind == "menu"      ? "MenuTable::Menu"
                           : t.kind == "toolbar" ? "MenuTable::Toolbar"
                                                 : "MenuTable::Accelerators";
        c += "    {" + kind + ", " + t.id + "u, kTable" + std::to_string(n) + ", std::size(kTable" +
             std::to_string(n) + ")},\n";
        ++n;
    }
    c += "};\nconst std::size_t kMenuTableCount = " + std::to_string(tables.size()) +
         ";\n\n} // namespace ombrelux::resources\n";
    WriteIfChanged(header, h);
    WriteIfChanged(source, c);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "strings")
        return CompileStrings(args[1], args[2], {args.begin() + 3, args.end()});
    if (args.size() >= 4 && args[0] == "menus")
        return CompileMenus(args[1], args[2], args[3], {args.begin() + 4, args.end()});
    std::cerr << "usage: rcgen strings <header> <source> <file.tsv>...\n"
                 "       rcgen menus <header> <source> <ids-header> <file.menu>...\n";
    return 2;
}
