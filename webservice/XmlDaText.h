// Text helpers for the literal members of the gateway web service (the Value of an item and of an
// item property travel as XML content, not as escaped strings).
#pragma once

#include <string>
#include <string_view>

namespace ombrelux::webservice {

/// Escapes text so that it travels as character data inside an element: "&", "<" and ">" become
/// entity references and a carriage return a character reference (so that it survives line-end
/// normalisation). Whatever a user types can therefore never close the element or add markup.
std::string EscapeXmlText(std::string_view text);

/// Turns literal XML content back into its text: the five predefined entities and decimal or
/// hexadecimal character references are replaced (as UTF-8), CDATA sections give their content.
/// Markup of nested elements is kept as it stands. A malformed reference is kept unchanged.
std::string UnescapeXmlText(std::string_view content);

} // namespace ombrelux::webservice
