/*
 * Finds the function calls in a script's text, the names the script declares itself, and code
 * passed as string literals to timers. Lexer first turns the text into a flat token list, dropping
 * comments and white space; ScanScriptCalls then walks that list once, looking a few tokens back
 * and ahead instead of building a syntax tree. Declared names go into one set without regard to
 * scope. Line numbers count from 0 throughout, and ScriptLineText splits lines by the same rule,
 * so a reported line can be looked up there.
 */
#include "call_scanner.h"

#include <array>
#include <optional>

namespace {

struct Token {
    enum Kind { Name, Number, String, Regex, Punct };
    Kind kind;
    // Left empty for numbers and regular expressions, whose content the scan does not need.
    QString text; // the name, the operator, or a string literal's decoded value
    int nLine;
};

bool IsNameStart(QChar c) {
    // Everything above ASCII counts, so both halves of a surrogate pair are accepted as name
    // characters.
    return c.isLetter() || c == u'_' || c == u'$' || c.unicode() > 0x7F;
}

bool IsNamePart(QChar c) {
    return IsNameStart(c) || c.isDigit();
}

bool IsLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Words after which a "/" starts a regular expression rather than a division.
bool IsOperatorWord(const QString& s) {
    static const std::array<const char16_t*, 12> words = {u"return", u"typeof", u"instanceof", u"in",
                                                          u"of",     u"new",    u"delete",     u"void",
                                                          u"throw",  u"case",   u"do",         u"else"};
    for (const char16_t* w : words)
        if (s == QStringView(w))
            return true;
    return false;
}

// Reserved words that may stand before "(" without being a call.
bool IsKeyword(const QString& s) {
    static const std::array<const char16_t*, 20> words = {
        u"if",     u"for",  u"while",  u"switch", u"catch", u"function",  u"return",
        u"typeof", u"with", u"delete", u"void",   u"in",    u"do",        u"else",
        u"throw",  u"case", u"new",    u"var",    u"this",  u"instanceof"};
    for (const char16_t* w : words)
        if (s == QStringView(w))
            return true;
    return false;
}

class Lexer {
public:
    explicit Lexer(QStringView text) : m_Text(text) {}

    // The order of the tests matters. Line breaks come before isSpace, which is true for them too
    // and would leave them uncounted; comments come before regular expressions, as both begin with
    // "/".
    std::vector<Token> Run() {
        std::vector<Token> tokens;
        while (m_nPos < m_Text.size()) {
            const QChar c = m_Text[m_nPos];
            if (IsLineBreak(c)) {
                NewLine();
            } else if (c.isSpace()) {
                ++m_nPos;
            } else if (c == u'/' && Peek(1) == u'/') {
                while (m_nPos < m_Text.size() && !IsLineBreak(m_Text[m_nPos]))
                    ++m_nPos;
            } else if (c == u'/' && Peek(1) == u'*') {
                m_nPos += 2;
                while (m_nPos < m_Text.size() && !(m_Text[m_nPos] == u'*' && Peek(1) == u'/')) {
                    if (IsLineBreak(m_Text[m_nPos]))
                        NewLine();
                    else
                        ++m_nPos;
                }
                // For an unterminated comment this moves past the end of the text, which the
                // bounds checks on m_nPos allow for.
                m_nPos += 2;
            } else if (c == u'/' && RegexAllowed(tokens)) {
                tokens.push_back({Token::Regex, {}, m_nLine});
                SkipRegex();
            } else if (c == u'"' || c == u'\'') {
                // Kept from before ReadString, which advances m_nLine over continued lines; the
                // token belongs to the line of its opening quote.
                const int nLine = m_nLine;
                tokens.push_back({Token::String, ReadString(c), nLine});
            } else if (c.isDigit() || (c == u'.' && Peek(1).isDigit())) {
                while (m_nPos < m_Text.size() && (IsNamePart(m_Text[m_nPos]) || m_Text[m_nPos] == u'.'))
                    ++m_nPos;
                tokens.push_back({Token::Number, {}, m_nLine});
            } else if (IsNameStart(c) || c == u'\\') {
                const qsizetype nStart = m_nPos;
                while (m_nPos < m_Text.size() && (IsNamePart(m_Text[m_nPos]) || m_Text[m_nPos] == u'\\'))
                    ++m_nPos;
                tokens.push_back({Token::Name, m_Text.mid(nStart, m_nPos - nStart).toString(), m_nLine});
            } else if (c == u'=' && Peek(1) == u'=') {
                // "==" and "===" are comparisons; a lone "=" is an assignment.
                m_nPos += Peek(2) == u'=' ? 3 : 2;
                // Both comparisons become one two-character token, which IsPunct never matches; "a
                // == b" is therefore not mistaken for an assignment to a.
                tokens.push_back({Token::Punct, QStringLiteral("=="), m_nLine});
            } else {
                ++m_nPos;
                tokens.push_back({Token::Punct, QString(c), m_nLine});
            }
        }
        return tokens;
    }

private:
    // Past the end this gives the null character, which equals none of the characters the callers
    // test for.
    QChar Peek(qsizetype n) const { return m_nPos + n < m_Text.size() ? m_Text[m_nPos + n] : QChar(); }

    void NewLine() {
        // CR LF counts once.
        if (m_Text[m_nPos] == u'\r' && Peek(1) == u'\n')
            ++m_nPos;
        ++m_nPos;
        ++m_nLine;
    }

    // Decides from the previous token alone: after a value, as in "a / b", the slash divides;
    // after an operator, an opening bracket or a word such as return, it opens a regular
    // expression.
    static bool RegexAllowed(const std::vector<Token>& tokens) {
        if (tokens.empty())
            return true;
        const Token& prev = tokens.back();
        switch (prev.kind) {
        case Token::Name:
            return IsOperatorWord(prev.text);
        case Token::Number:
        case Token::String:
        case Token::Regex:
            return false;
        case Token::Punct:
            return prev.text != u")" && prev.text != u"]" && prev.text != u"}";
        }
        return true;
    }

    void SkipRegex() {
        ++m_nPos;
        // Inside [...] a slash does not end the expression: /[/]/ is read as a whole.
        bool bInClass = false;
        while (m_nPos < m_Text.size() && !IsLineBreak(m_Text[m_nPos])) {
            const QChar c = m_Text[m_nPos++];
            if (c == u'\\')
                ++m_nPos;
            else if (c == u'[')
                bInClass = true;
            else if (c == u']')
                bInClass = false;
            else if (c == u'/' && !bInClass)
                break;
        }
        // Takes the flags along, so that the g of /x/g does not become a name token.
        while (m_nPos < m_Text.size() && IsNamePart(m_Text[m_nPos]))
            ++m_nPos;
    }

    // Reads a string literal from its opening quote and gives its value.
    QString ReadString(QChar quote) {
        QString value;
        ++m_nPos;
        while (m_nPos < m_Text.size()) {
            const QChar c = m_Text[m_nPos];
            if (c == quote) {
                ++m_nPos;
                break;
            }
            // The break itself is not consumed, so Run still counts the line.
            if (IsLineBreak(c))
                break; // unterminated; the compiler has reported it
            ++m_nPos;
            if (c != u'\\') {
                value += c;
                continue;
            }
            if (m_nPos >= m_Text.size())
                break;
            const QChar e = m_Text[m_nPos];
            if (IsLineBreak(e)) {
                // Adds nothing to the value but counts the line, so tokens after the literal keep
                // their right line.
                NewLine(); // a continued line
                continue;
            }
            ++m_nPos;
            switch (e.unicode()) {
            case 'n':
                value += u'\n';
                break;
            case 'r':
                value += u'\r';
                break;
            case 't':
                value += u'\t';
                break;
            case 'b':
                value += u'\b';
                break;
            case 'f':
                value += u'\f';
                break;
            case 'v':
                value += u'\v';
                break;
            case '0':
                value += QChar();
                break;
            case 'x':
            case 'u': {
                const int nDigits = e == u'x' ? 2 : 4;
                bool bOk = false;
                const uint code = m_Text.mid(m_nPos, nDigits).toString().toUInt(&bOk, 16);
                if (bOk) {
                    value += QChar(static_cast<char16_t>(code));
                    m_nPos += nDigits;
                } else {
                    value += e;
                }
                break;
            }
            default:
                // The character stands for itself, which covers escaped quotes and the escaped
                // backslash.
                value += e;
            }
        }
        return value;
    }

    QStringView m_Text;
    qsizetype m_nPos = 0;
    int m_nLine = 0;
};

bool IsPunct(const Token& t, char16_t c) {
    return t.kind == Token::Punct && t.text.size() == 1 && t.text[0] == c;
}

bool IsName(const Token& t, QStringView name) {
    return t.kind == Token::Name && t.text == name;
}

// Names declared by "var a = ..., b" from the token after "var"; stops at ";", at the end of the
// enclosing brackets or at "in" (for (var x in o)).
void CollectVarNames(const std::vector<Token>& tokens, size_t i, QSet<QString>& declared) {
    // Only depth 0 separates declarations: in "var a = f(x, y), b" the comma between x and y is
    // skipped, and a and b are collected.
    int nDepth = 0;
    bool bExpectName = true;
    for (; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Punct) {
            // The two-character "==" gives 0 here and so matches no bracket or separator.
            const char16_t c = t.text.size() == 1 ? t.text[0].unicode() : 0;
            if (c == u'(' || c == u'[' || c == u'{') {
                ++nDepth;
            } else if (c == u')' || c == u']' || c == u'}') {
                // A closing bracket that was not opened since "var" ends the enclosing block or
                // "for" head, and the declaration with it.
                if (--nDepth < 0)
                    return;
            } else if (nDepth == 0 && c == u';') {
                return;
            } else if (nDepth == 0 && c == u',') {
                bExpectName = true;
                continue;
            }
        } else if (nDepth == 0 && bExpectName && t.kind == Token::Name) {
            if (IsKeyword(t.text))
                return;
            declared.insert(t.text);
        } else if (nDepth == 0 && IsName(t, u"in")) {
            return;
        }
        // Any other token ends the wait for a name until the next comma, so names in an
        // initialiser are not taken as declared.
        bExpectName = false;
    }
}

// Names in a parameter list, from the token after "(".
void CollectParameters(const std::vector<Token>& tokens, size_t i, QSet<QString>& declared) {
    // Stops at the first ")" or at the end of the tokens.
    for (; i < tokens.size() && !IsPunct(tokens[i], u')'); ++i)
        if (tokens[i].kind == Token::Name)
            declared.insert(tokens[i].text);
}

} // namespace

ScriptScan ScanScriptCalls(QStringView text) {
    const std::vector<Token> tokens = Lexer(text).Run();
    ScriptScan scan;
    auto at = [&tokens](size_t i) -> const Token* { return i < tokens.size() ? &tokens[i] : nullptr; };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind != Token::Name)
            continue;
        const Token* pPrev = i > 0 ? &tokens[i - 1] : nullptr;
        const Token* pNext = at(i + 1);
        // Tells a member from a free name: "o.x = 1" declares nothing, while "x = 1" does.
        const bool bAfterDot = pPrev && IsPunct(*pPrev, u'.');

        if (t.text == u"function") {
            size_t j = i + 1;
            if (const Token* pName = at(j); pName && pName->kind == Token::Name) {
                scan.declared.insert(pName->text);
                ++j;
            }
            // An anonymous function has no name token, so j is still at its "(".
            if (const Token* pOpen = at(j); pOpen && IsPunct(*pOpen, u'('))
                CollectParameters(tokens, j + 1, scan.declared);
            continue;
        }
        if (t.text == u"var" || t.text == u"let" || t.text == u"const") {
            // Only looks ahead; the loop goes on with the very next token, so the call in "var a =
            // Foo(1)" is still found.
            CollectVarNames(tokens, i + 1, scan.declared);
            continue;
        }
        if (t.text == u"catch" && pNext && IsPunct(*pNext, u'(')) {
            CollectParameters(tokens, i + 2, scan.declared);
            continue;
        }
        if (!pNext)
            continue;
        // Plain assignment only: in "a += 1" the token after a is "+", so a is not recorded.
        if (IsPunct(*pNext, u'=') && !bAfterDot) {
            scan.declared.insert(t.text);
            continue;
        }
        if (!IsPunct(*pNext, u'(') || IsKeyword(t.text))
            continue;
        // The name in "function Foo(" is followed by "(" as well, but it is a definition.
        if (pPrev && IsName(*pPrev, u"function"))
            continue;

        // Recorded even if the name is in declared, since a declaration may still follow further
        // down; repeated calls are each listed.
        ScriptScan::Call call{t.text, t.nLine, false};
        if (bAfterDot) {
            // Only members of the global object are the host's: window.Name(...).
            const Token* pObject = i >= 2 ? &tokens[i - 2] : nullptr;
            const Token* pBefore = i >= 3 ? &tokens[i - 3] : nullptr;
            // Accepts "window.Foo(" but not "a.window.Foo(", where window is itself a member of
            // something else.
            if (!pObject || !IsName(*pObject, u"window") || (pBefore && IsPunct(*pBefore, u'.')))
                continue;
            call.bOnWindow = true;
        }
        scan.calls.push_back(call);

        // setTimeout("code", ms) and setInterval("code", ms) run the code text.
        if (t.text.compare(u"setTimeout", Qt::CaseInsensitive) == 0 ||
            t.text.compare(u"setInterval", Qt::CaseInsensitive) == 0) {
            // The token after "(" must be a string and make up the whole argument: "a()" + b is
            // passed over, because "+" follows the literal. The text is stored with its escapes
            // decoded and is not scanned here.
            const Token* pArg = at(i + 2);
            const Token* pAfter = at(i + 3);
            if (pArg && pArg->kind == Token::String && pAfter &&
                (IsPunct(*pAfter, u',') || IsPunct(*pAfter, u')')))
                scan.codeTexts.push_back({pArg->text, pArg->nLine});
        }
    }
    return scan;
}

QString ScriptLineText(QStringView text, int nLine) {
    int nCurrent = 0;
    qsizetype nStart = 0;
    // Runs one step past the last character, so a final line without a line break is still
    // returned.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool bEnd = i == text.size();
        if (!bEnd && !IsLineBreak(text[i]))
            continue;
        if (nCurrent == nLine)
            return text.mid(nStart, i - nStart).toString();
        if (bEnd)
            break;
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        nStart = i + 1;
        ++nCurrent;
    }
    // Reached when nLine is negative or beyond the last line.
    return {};
}
