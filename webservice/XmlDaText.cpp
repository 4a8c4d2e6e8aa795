/*
 * Converts between plain text and XML element content. Escaping is one pass with four
 * replacements. Unescaping walks the content once, at each position trying a CDATA section first,
 * then a reference, and otherwise copying the byte. DecodeReference appends to the output only
 * when it succeeds, so its caller can fall back to copying the ampersand. Neither public function
 * reports an error: what can't be decoded passes through.
 */
#include "XmlDaText.h"

#include <cstdint>

namespace ombrelux::webservice {

namespace {

// Expects a code point already checked by DecodeReference, as it tests neither surrogates nor the
// upper limit. Each continuation byte carries six bits: U+20AC takes the three-byte branch and
// gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the reference "&...;" whose body (between '&' and ';') is given; false when it is none.
bool DecodeReference(std::string_view body, std::string& out) {
    static constexpr struct {
        std::string_view name;
        char ch;
    } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& e : kEntities) {
        if (body == e.name) {
            out += e.ch;
            return true;
        }
    }
    if (body.size() < 2 || body[0] != '#')
        return false;
    std::string_view digits = body.substr(1);
    int base = 10;
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
    }
    // Eight digits at most keep the sum below within 32 bits, since hexadecimal FFFFFFFF just
    // fits. Longer references are refused even when the extra digits are leading zeros.
    if (digits.empty() || digits.size() > 8)
        return false;
    std::uint32_t cp = 0;
    for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        cp = cp * base + v;
    }
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    AppendUtf8(out, cp);
    return true;
}

} // namespace

std::string EscapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        // Escaping this one too keeps "]]>" out of the character data, where XML forbids it.
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string UnescapeXmlText(std::string_view content) {
    static constexpr std::string_view kCdataOpen = "<![CDATA[";
    static constexpr std::string_view kCdataClose = "]]>";
    std::string out;
    out.reserve(content.size());
    std::size_t i = 0;
    while (i < content.size()) {
        if (content.compare(i, kCdataOpen.size(), kCdataOpen) == 0) {
            std::size_t end = content.find(kCdataClose, i + kCdataOpen.size());
            // An unterminated section is kept to the end as it stands, opening marker included.
            if (end == std::string_view::npos) {
                out.append(content.substr(i));
                break;
            }
            out.append(content.substr(i + kCdataOpen.size(), end - i - kCdataOpen.size()));
            i = end + kCdataClose.size();
            continue;
        }
        if (content[i] == '&') {
            std::size_t semi = content.find(';', i + 1);
            // The distance limit admits bodies of up to 11 characters, enough for the longest that
            // DecodeReference takes: "#x" and eight digits.
            if (semi != std::string_view::npos && semi - i <= 12 &&
                DecodeReference(content.substr(i + 1, semi - i - 1), out)) {
                // Continuing behind the semicolon means decoded text is not decoded again:
                // "&amp;lt;" gives "&lt;", not "<".
                i = semi + 1;
                continue;
            }
        }
        out += content[i++];
    }
    return out;
}

} // namespace ombrelux::webservice
