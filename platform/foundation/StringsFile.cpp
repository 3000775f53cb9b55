/*
 * Turns string-table bytes into a key-to-text map. `StringsFile::parse` looks at the bytes to pick
 * a reader. Bytes starting with "bplist" go straight to the property-list reader. Other bytes are
 * made UTF-8 by `toUtf8`, and text whose first non-blank character is '<' is also read as a
 * property list. The rest goes to `TextParser`, a single forward pass over the text that stops at
 * the first error and reports it with its line number.
 */
#include "platform/foundation/StringsFile.h"

#include "platform/foundation/PropertyList.h"

#include <glib.h>

namespace platform {

namespace {

using Table = std::map<std::string, std::string>;

void appendUtf8(std::string& out, uint32_t codePoint)
{
    // `g_unichar_to_utf8` writes at most six bytes, so eight leaves room.
    char buffer[8];
    int length = g_unichar_to_utf8(codePoint, buffer);
    out.append(buffer, static_cast<size_t>(length));
}

// The text form: `"key" = "value";` entries (a lone `"key";` maps the key to itself), C and C++
// comments, backslash escapes including \Uxxxx (UTF-16 units, so surrogate pairs combine), and
// unquoted words of letters, digits and `_$+/:.-`.
class TextParser {
public:
    explicit TextParser(std::string_view text)
        : m_text(text)
    {
    }

    // Reads entries until only blanks and comments remain, so an empty or comment-only text gives
    // an empty table. A later entry with the same key replaces the earlier one.
    Result<Table> parse()
    {
        Table table;
        for (;;) {
            if (!skipBlanks())
                return fail("unterminated comment");
            if (atEnd())
                return table;
            auto key = readString();
            if (!key)
                return fail("expected a quoted key");
            if (!skipBlanks())
                return fail("unterminated comment");
            // The value starts as the key, which is how a lone `"key";` maps the key to itself; an
            // `=` replaces it.
            std::string value = *key;
            if (peek() == '=') {
                ++m_pos;
                if (!skipBlanks())
                    return fail("unterminated comment");
                auto parsed = readString();
                if (!parsed)
                    return fail("expected a quoted value for \"" + *key + "\"");
                value = std::move(*parsed);
                if (!skipBlanks())
                    return fail("unterminated comment");
            }
            if (peek() != ';')
                return fail("expected \";\" after \"" + *key + "\"");
            ++m_pos;
            table[*key] = std::move(value);
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    // A failure inside `readString` (bad escape, unterminated string) is recorded in `m_error`
    // first, and that more precise message and its position win over the caller's generic message.
    Result<Table> fail(const std::string& message) const
    {
        if (!m_error.empty())
            return Result<Table>::failure("line " + std::to_string(lineAt(m_errorPos)) + ": " + m_error);
        return Result<Table>::failure("line " + std::to_string(lineAt(m_pos)) + ": " + message);
    }

    size_t lineAt(size_t position) const
    {
        size_t line = 1;
        for (size_t i = 0; i < position && i < m_text.size(); ++i)
            line += m_text[i] == '\n';
        return line;
    }

    // False only for a comment that never ends.
    bool skipBlanks()
    {
        while (!atEnd()) {
            char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                size_t end = m_text.find('\n', m_pos);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                size_t end = m_text.find("*/", m_pos + 2);
                if (end == std::string_view::npos)
                    return false;
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isWordCharacter(char c)
    {
        return g_ascii_isalnum(c) || c == '_' || c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    // Gives an unquoted word as it stands, with no escapes, or a quoted string with its escapes
    // decoded. Answers nullopt when neither begins here, or, with `m_error` set, when a quoted
    // string is broken.
    std::optional<std::string> readString()
    {
        if (peek() != '"') {
            size_t start = m_pos;
            while (!atEnd() && isWordCharacter(m_text[m_pos]))
                ++m_pos;
            if (m_pos == start)
                return std::nullopt;
            return std::string(m_text.substr(start, m_pos - start));
        }
        size_t start = m_pos++;
        std::string out;
        // Holds a UTF-16 high surrogate from a \U escape until the next unit shows whether it
        // pairs; any unpaired surrogate becomes U+FFFD.
        uint32_t pendingHigh = 0;
        while (!atEnd()) {
            char c = m_text[m_pos++];
            if (c == '"') {
                if (pendingHigh)
                    appendUtf8(out, 0xFFFD);
                return out;
            }
            if (c != '\\') {
                if (pendingHigh) {
                    appendUtf8(out, 0xFFFD);
                    pendingHigh = 0;
                }
                out.push_back(c);
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (atEnd())
                break;
            char e = m_text[m_pos++];
            if (e == 'U' || e == 'u') {
                uint32_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    if (atEnd() || !g_ascii_isxdigit(m_text[m_pos]))
                        return error(m_pos, "malformed \\U escape");
                    unit = unit * 16 + static_cast<uint32_t>(g_ascii_xdigit_value(m_text[m_pos++]));
                }
                if (unit >= 0xD800 && unit < 0xDC00) {
                    if (pendingHigh)
                        appendUtf8(out, 0xFFFD);
                    pendingHigh = unit;
                    continue;
                }
                if (unit >= 0xDC00 && unit < 0xE000) {
                    // A pair combines: \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600. A low surrogate with no pending high becomes U+FFFD.
                    appendUtf8(out, pendingHigh ? 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD);
                    pendingHigh = 0;
                    continue;
                }
                if (pendingHigh) {
                    appendUtf8(out, 0xFFFD);
                    pendingHigh = 0;
                }
                // \U0000 gives U+FFFD, so no NUL byte enters the text.
                appendUtf8(out, unit ? unit : 0xFFFD);
                continue;
            }
            if (pendingHigh) {
                appendUtf8(out, 0xFFFD);
                pendingHigh = 0;
            }
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'v': out.push_back('\v'); break;
            default:
                // Up to three octal digits are read as one code point: \101 is 65, 'A'. A value of
                // 0 (\0, \00, \000) adds nothing.
                if (e >= '0' && e <= '7') {
                    uint32_t value = static_cast<uint32_t>(e - '0');
                    for (int i = 0; i < 2 && !atEnd() && m_text[m_pos] >= '0' && m_text[m_pos] <= '7'; ++i)
                        value = value * 8 + static_cast<uint32_t>(m_text[m_pos++] - '0');
                    if (value)
                        appendUtf8(out, value);
                } else {
                    out.push_back(e); // \" \\ \' and any other character stand for themselves.
                }
            }
        }
        // The error points at the opening quote, so the reported line is where the string began.
        return error(start, "unterminated string");
    }

    std::optional<std::string> error(size_t position, std::string message)
    {
        m_error = std::move(message);
        m_errorPos = position;
        return std::nullopt;
    }

    std::string_view m_text;
    size_t m_pos { 0 };
    std::string m_error;
    size_t m_errorPos { 0 };
};

// The byte-order mark picks the decoding: FF FE is UTF-16LE and FE FF is UTF-16BE. Otherwise the
// bytes must already be valid UTF-8, with a leading UTF-8 mark dropped. Answers nullopt when the
// conversion fails or the UTF-8 is invalid.
std::optional<std::string> toUtf8(std::string_view bytes)
{
    auto startsWith = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    const char* from = nullptr;
    if (startsWith("\xFF\xFE"))
        from = "UTF-16LE";
    else if (startsWith("\xFE\xFF"))
        from = "UTF-16BE";
    if (from) {
        // The mark itself is not part of the text, so it is removed before conversion.
        bytes.remove_prefix(2);
        gsize written = 0;
        // `written` receives the byte length of the converted output, which is used below instead
        // of a NUL terminator.
        gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", from, nullptr, &written, nullptr);
        if (!converted)
            return std::nullopt;
        std::string result(converted, written);
        g_free(converted);
        return result;
    }
    if (startsWith("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return std::nullopt;
    return std::string(bytes);
}

// A property-list table: a dictionary whose string members are the entries.
Result<Table> fromPropertyList(std::string_view bytes)
{
    // Members that are not strings (numbers, arrays, nested dictionaries) are skipped below
    // without an error.
    auto plist = PropertyList::parse(bytes);
    if (!plist)
        return Result<Table>::failure(plist.error());
    if (!plist->is_object())
        return Result<Table>::failure("the string table is not a dictionary");
    Table table;
    for (auto& [key, value] : plist->items()) {
        if (value.is_string())
            table[key] = value.get<std::string>();
    }
    return table;
}

}

Result<Table> StringsFile::parse(std::string_view bytes)
{
    // A binary property list is passed on as raw bytes, because it is not text and would fail the
    // UTF-8 check.
    if (bytes.substr(0, 6) == "bplist")
        return fromPropertyList(bytes);
    auto text = toUtf8(bytes);
    if (!text)
        return Result<Table>::failure("the string table is not UTF-8 or UTF-16 text");
    size_t first = text->find_first_not_of(" \t\r\n");
    // Blanks before '<' are allowed, so an XML property list with leading whitespace is still
    // recognised.
    if (first != std::string::npos && (*text)[first] == '<')
        return fromPropertyList(*text);
    // Everything else goes to the text parser, including empty text, which gives an empty table.
    return TextParser(*text).parse();
}

}
