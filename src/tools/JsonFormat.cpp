/*
 * Parses JSON text by recursive descent into a tree of Value nodes and writes that tree back as
 * indented text. pretty() runs both halves: a Reader has to accept the whole input before write()
 * starts, so malformed input yields nothing rather than partial output. The parsing methods share
 * one cursor, and a syntax error travels up as an empty optional. escapedString() skips the parser
 * and uses only the string writer.
 */
#include "tools/JsonFormat.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace larkspan::JsonFormat {

namespace {

// Bounds the recursion of value(), and so that of write(), against stack exhaustion. The outermost
// container is depth 0, so 513 nested empty arrays pass and a 514th level is refused.
constexpr int kMaxDepth = 512;

// The type decides which field holds the content. A fresh Value is a JSON null, which value()
// relies on.
struct Value {
    enum class Type { null, boolean, number, string, array, object } type = Type::null;
    QString text; // number lexeme, string contents, "true"/"false"
    std::vector<Value> items;
    std::map<QString, Value> members; // sorted by UTF-16 code units; a repeated key keeps the last value
};

// Holds a view, not a copy, so the text must outlive the reader. The cursor is not put back after
// a syntax error, so a reader serves for one document() call.
class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) { }

    // Accepts a single object or array with optional whitespace round it; a bare scalar such as 42
    // is refused.
    std::optional<Value> document()
    {
        skip();
        if (m_pos >= m_text.size() || (m_text[m_pos] != u'{' && m_text[m_pos] != u'['))
            return std::nullopt;
        auto v = value(0);
        if (!v)
            return std::nullopt;
        skip();
        // Anything left after the closing bracket fails the parse, as in {} x.
        if (m_pos != m_text.size())
            return std::nullopt;
        return v;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;

    // Only the four JSON whitespace characters count; QChar::isSpace would also let through others
    // such as the no-break space.
    void skip()
    {
        while (m_pos < m_text.size()) {
            const char16_t c = m_text[m_pos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++m_pos;
        }
    }

    bool literal(QStringView word)
    {
        if (m_text.mid(m_pos).startsWith(word)) {
            m_pos += word.size();
            return true;
        }
        return false;
    }

    // Reads the value at the cursor, choosing the branch by its first character, and leaves the
    // cursor just past it. Containers call back in with depth + 1.
    std::optional<Value> value(int depth)
    {
        if (depth > kMaxDepth)
            return std::nullopt;
        skip();
        if (m_pos >= m_text.size())
            return std::nullopt;
        const char16_t c = m_text[m_pos].unicode();
        Value v;
        if (c == u'{') {
            ++m_pos;
            v.type = Value::Type::object;
            skip();
            if (m_pos < m_text.size() && m_text[m_pos] == u'}') {
                ++m_pos;
                return v;
            }
            for (;;) {
                skip();
                auto key = string();
                if (!key)
                    return std::nullopt;
                skip();
                if (m_pos >= m_text.size() || m_text[m_pos] != u':')
                    return std::nullopt;
                ++m_pos;
                auto member = value(depth + 1);
                if (!member)
                    return std::nullopt;
                // Overwrites on a repeated key, where insert would keep the first: {"a":1,"a":2}
                // ends with a = 2.
                v.members.insert_or_assign(*key, std::move(*member));
                skip();
                // A comma must lead to another key: in {"a":1,} the next round finds } where
                // string() wants a quotation mark, and fails.
                if (m_pos < m_text.size() && m_text[m_pos] == u',') {
                    ++m_pos;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == u'}') {
                    ++m_pos;
                    return v;
                }
                return std::nullopt;
            }
        }
        if (c == u'[') {
            ++m_pos;
            v.type = Value::Type::array;
            skip();
            if (m_pos < m_text.size() && m_text[m_pos] == u']') {
                ++m_pos;
                return v;
            }
            for (;;) {
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                v.items.push_back(std::move(*item));
                skip();
                if (m_pos < m_text.size() && m_text[m_pos] == u',') {
                    ++m_pos;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == u']') {
                    ++m_pos;
                    return v;
                }
                return std::nullopt;
            }
        }
        if (c == u'"') {
            auto s = string();
            if (!s)
                return std::nullopt;
            v.type = Value::Type::string;
            v.text = *s;
            return v;
        }
        // Nothing here checks what follows the word; in [truex] the cursor stops at x, and the
        // array loop fails there because it wants a comma or a bracket.
        if (literal(QStringLiteral("true")) || literal(QStringLiteral("false"))) {
            v.type = Value::Type::boolean;
            v.text = c == u't' ? QStringLiteral("true") : QStringLiteral("false");
            return v;
        }
        if (literal(QStringLiteral("null")))
            return v;
        return number();
    }

    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    // Walks the JSON number grammar without computing a value and keeps the lexeme, so 1.50 and
    // 1E400 survive as written.
    std::optional<Value> number()
    {
        const qsizetype start = m_pos;
        auto digits = [&] {
            const qsizetype from = m_pos;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
            return m_pos - from;
        };
        if (m_pos < m_text.size() && m_text[m_pos] == u'-')
            ++m_pos;
        // A leading zero stands alone: 012 is read as 0, and the caller then fails on the 1.
        if (m_pos < m_text.size() && m_text[m_pos] == u'0') {
            ++m_pos;
        } else if (digits() == 0) {
            return std::nullopt;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == u'.') {
            ++m_pos;
            if (digits() == 0)
                return std::nullopt;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == u'e' || m_text[m_pos] == u'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == u'+' || m_text[m_pos] == u'-'))
                ++m_pos;
            if (digits() == 0)
                return std::nullopt;
        }
        Value v;
        v.type = Value::Type::number;
        v.text = m_text.mid(start, m_pos - start).toString();
        return v;
    }

    // Folds four hex digits into a code unit, high digit first: 00e9 reaches 14 at the e, then 14
    // * 16 + 9 = 233. The cursor moves only when all four are good.
    std::optional<uint> hex4()
    {
        if (m_pos + 4 > m_text.size())
            return std::nullopt;
        uint v = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = m_text[m_pos + i].unicode();
            v <<= 4;
            if (c >= u'0' && c <= u'9')
                v |= c - u'0';
            else if (c >= u'a' && c <= u'f')
                v |= c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                v |= c - u'A' + 10;
            else
                return std::nullopt;
        }
        m_pos += 4;
        return v;
    }

    // Decodes a string literal from its opening quotation mark to just past the closing one. The
    // result holds no unpaired surrogate, whether written raw or escaped, so writeString() can
    // copy it out unchecked.
    std::optional<QString> string()
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != u'"')
            return std::nullopt;
        ++m_pos;
        QString out;
        while (m_pos < m_text.size()) {
            const char16_t c = m_text[m_pos].unicode();
            ++m_pos;
            if (c == u'"')
                return out;
            // JSON wants control characters escaped, so a raw line break inside a string fails.
            if (c < 0x20)
                return std::nullopt;
            if (QChar::isHighSurrogate(c)) {
                if (m_pos >= m_text.size() || !QChar::isLowSurrogate(m_text[m_pos].unicode()))
                    return std::nullopt;
                out += QChar(c);
                out += m_text[m_pos++];
                continue;
            }
            if (QChar::isLowSurrogate(c))
                return std::nullopt;
            if (c != u'\\') {
                out += QChar(c);
                continue;
            }
            if (m_pos >= m_text.size())
                return std::nullopt;
            const char16_t e = m_text[m_pos++].unicode();
            switch (e) {
            case u'"': out += u'"'; break;
            case u'\\': out += u'\\'; break;
            case u'/': out += u'/'; break;
            case u'b': out += u'\b'; break;
            case u'f': out += u'\f'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u': {
                auto unit = hex4();
                if (!unit)
                    return std::nullopt;
                if (QChar::isHighSurrogate(char16_t(*unit))) {
                    if (!literal(QStringLiteral("\\u")))
                        return std::nullopt;
                    auto low = hex4();
                    if (!low || !QChar::isLowSurrogate(char16_t(*low)))
                        return std::nullopt;
                    out += QChar(char16_t(*unit));
                    out += QChar(char16_t(*low));
                } else if (QChar::isLowSurrogate(char16_t(*unit))) {
                    return std::nullopt;
                } else {
                    out += QChar(char16_t(*unit));
                }
                break;
            }
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }
};

// Appends s as a quoted literal. Non-ASCII text goes out as it is, and surrogates are not checked
// here; the parser and escapedString() rule out unpaired ones beforehand.
void writeString(QString& out, QStringView s)
{
    out += u'"';
    for (QChar ch : s) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        default:
            if (c < 0x20)
                out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QChar(u'0'));
            else
                out += ch;
        }
    }
    out += u'"';
}

// Appends v at the current position; the caller has already written the indentation of its first
// line. With indent 1, items are set in by four spaces and the closing bracket by two. No line
// break follows the value, so the parent can add a comma.
void write(QString& out, const Value& v, int indent)
{
    const QString inner(2 * (indent + 1), u' ');
    const QString outer(2 * indent, u' ');
    switch (v.type) {
    case Value::Type::null: out += QStringLiteral("null"); return;
    case Value::Type::boolean:
    case Value::Type::number: out += v.text; return;
    case Value::Type::string: writeString(out, v.text); return;
    case Value::Type::array:
        if (v.items.empty()) {
            out += QStringLiteral("[]");
            return;
        }
        out += QStringLiteral("[\n");
        for (size_t i = 0; i < v.items.size(); ++i) {
            out += inner;
            write(out, v.items[i], indent + 1);
            out += i + 1 < v.items.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += outer + u']';
        return;
    case Value::Type::object:
        if (v.members.empty()) {
            out += QStringLiteral("{}");
            return;
        }
        out += QStringLiteral("{\n");
        size_t i = 0;
        for (const auto& [key, member] : v.members) {
            out += inner;
            writeString(out, key);
            out += QStringLiteral(": ");
            write(out, member, indent + 1);
            out += ++i < v.members.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += outer + u'}';
        return;
    }
}

} // namespace

// The shape is filled only on success and left untouched otherwise. For an array the keys come out
// empty, since only objects have members.
std::optional<QString> pretty(QStringView text, Shape* shape)
{
    auto doc = Reader(text).document();
    if (!doc)
        return std::nullopt;
    if (shape) {
        shape->isObject = doc->type == Value::Type::object;
        shape->keys.clear();
        for (const auto& member : doc->members)
            shape->keys.append(member.first);
    }
    QString out;
    write(out, *doc, 0);
    return out;
}

// Rejects lone surrogates first, because writeString() would pass them on.
std::optional<QString> escapedString(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            return std::nullopt;
    }
    QString out;
    writeString(out, text);
    // Drops the quotation marks writeString() added: for a"b the literal has 6 units, and the
    // middle 4 are a\"b. Empty text gives just the two marks and so an empty body.
    return out.mid(1, out.size() - 2);
}

} // namespace larkspan::JsonFormat
