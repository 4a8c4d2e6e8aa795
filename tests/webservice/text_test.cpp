// Escaping of literal values on the way out and unescaping on the way back.

#include "XmlDaText.h"

#include <gtest/gtest.h>

namespace {

using ombrelux::webservice::EscapeXmlText;
using ombrelux::webservice::UnescapeXmlText;

// Escaping targets element content, so double quotes stay as they are, while ">" is escaped so
// that "]]>" cannot appear. A carriage return becomes "&#13;" because an XML parser would
// otherwise turn CR LF into a lone LF.
TEST(XmlText, EscapeAndUnescape) {
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"21.5", "21.5"},
        {"1 < 2 & 3", "1 &lt; 2 &amp; 3"},
        {"</Value></Items><Items ItemName=\"x\"><Value>1",
         "&lt;/Value&gt;&lt;/Items&gt;&lt;Items ItemName=\"x\"&gt;&lt;Value&gt;1"},
        {"&amp;", "&amp;amp;"},
        {"line1\r\nline2", "line1&#13;\nline2"},
        {"Grüße 温度", "Grüße 温度"},
        {"]]>", "]]&gt;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeXmlText(c.text), c.escaped) << c.text;
        // The round trip must undo exactly one level: "&amp;" goes out as "&amp;amp;" and has to
        // come back as "&amp;", not "&".
        EXPECT_EQ(UnescapeXmlText(EscapeXmlText(c.text)), c.text) << c.text;
    }
}

// Covers forms that peers may send but the escaper does not produce, such as CDATA sections and
// hexadecimal references. Inner markup is kept as text.
TEST(XmlText, UnescapeContentFromPeers) {
    struct Case {
        const char* content;
        const char* text;
    } cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#xE4;&#x6E29;&#x1F600;", "ä温😀"},
        {"<![CDATA[a < b & c]]>!", "a < b & c!"},
        {"<b>bold</b> &amp; more", "<b>bold</b> & more"},
        // Malformed references stay as they are.
        {"&unknown; &#; &#xZZ; &#0; &#xD800; & alone", "&unknown; &#; &#xZZ; &#0; &#xD800; & alone"},
        {"<![CDATA[unterminated", "<![CDATA[unterminated"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeXmlText(c.content), c.text) << c.content;
}

} // namespace
