/*
 * Reads, writes, converts and compares JSON values. Reader is a recursive descent parser over
 * UTF-8 bytes, and Writer appends UTF-8 to one buffer while walking a value; both report failure
 * by returning false up through every level, after which the partial result is dropped. Numbers
 * are held as doubles throughout, so integers beyond 2^53 may lose their last digits. The public
 * parse and write functions create a Reader or Writer for a single use.
 */
#include "api/JSONValue.h"

#include "base/TextUnits.h"

#include <QDateTime>
#include <QStringDecoder>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace larkspan {

namespace {

// 2^63 is exact as a double, while the largest qint64 is not, so range checks compare with this
// value instead.
constexpr double kTwoTo63 = 9223372036854775808.0;

// ---- reading ---------------------------------------------------------------------------------

// Nesting deeper than this is refused rather than risking the stack on hostile input.
constexpr int kMaxDepth = 512;

// Every read function starts at m_p and moves it past what it consumed. After a failure the cursor
// may stand anywhere, so the whole parse is given up and nothing is retried.
class Reader {
public:
    // Keeps only pointers into the bytes, so the array must outlive the reader.
    explicit Reader(const QByteArray& text) : m_p(text.constData()), m_end(text.constData() + text.size()) { }

    std::optional<JSONValue> document()
    {
        skipSpace();
        JSONValue value;
        if (!readValue(0, value))
            return std::nullopt;
        skipSpace();
        // Anything but blanks after the first value is refused: "1 2" is not a document.
        if (m_p != m_end)
            return std::nullopt;
        return value;
    }

private:
    const char* m_p;
    const char* m_end;

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // Moves the cursor only on a full match. What follows the word is not looked at: in "nullx"
    // the word matches, and the caller then refuses the "x".
    bool literal(const char* word)
    {
        const char* p = m_p;
        for (; *word; ++word, ++p) {
            if (p >= m_end || *p != *word)
                return false;
        }
        m_p = p;
        return true;
    }

    // Reads one value into `out`; false when the text is not JSON here.
    bool readValue(int depth, JSONValue& out)
    {
        // The depth is the number of arrays and objects around the value: one inside 512 of them
        // is still read, one inside 513 is refused.
        if (m_p >= m_end || depth > kMaxDepth)
            return false;
        switch (*m_p) {
        case 'n': out = JSONValue(); return literal("null");
        case 't': out = JSONValue(true); return literal("true");
        case 'f': out = JSONValue(false); return literal("false");
        case '"': {
            QString s;
            if (!readString(s))
                return false;
            out = JSONValue(std::move(s));
            return true;
        }
        case '[': return readArray(depth, out);
        case '{': return readObject(depth, out);
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return readNumber(out);
            return false;
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Checks the JSON number grammar by hand before converting, because strtod also takes forms
    // JSON does not allow, such as hexadecimal, "inf" or a leading plus sign.
    bool readNumber(JSONValue& out)
    {
        const char* start = m_p;
        const char* p = m_p;
        if (p < m_end && *p == '-')
            ++p;
        if (p >= m_end)
            return false;
        // A leading zero ends the integer part. In "012" the number is just "0", and the caller
        // then fails on the "1".
        if (*p == '0') {
            ++p;
        } else if (isDigit(*p)) {
            while (p < m_end && isDigit(*p))
                ++p;
        } else {
            return false;
        }
        if (p < m_end && *p == '.') {
            ++p;
            if (p >= m_end || !isDigit(*p))
                return false;
            while (p < m_end && isDigit(*p))
                ++p;
        }
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < m_end && (*p == '+' || *p == '-'))
                ++p;
            if (p >= m_end || !isDigit(*p))
                return false;
            while (p < m_end && isDigit(*p))
                ++p;
        }
        m_p = p;
        // strtod in the C locale: the number form never depends on the user's locale.
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        // The copy is zero-terminated and holds only the checked characters, so the conversion
        // cannot run on into the text behind the number.
        const std::string digits(start, p);
        char* endp = nullptr;
        const double value = strtod_l(digits.c_str(), &endp, cLocale);
        // "1e999" becomes infinite and is refused, whereas "1e-999" just becomes 0 and is
        // accepted.
        if (endp != digits.c_str() + digits.size() || !std::isfinite(value))
            return false; // too large to hold
        out = JSONValue(value);
        return true;
    }

    std::optional<char16_t> readHex4()
    {
        // The cursor moves only after four valid digits, and the length is tested first so that no
        // byte past the end is read.
        if (m_end - m_p < 4)
            return std::nullopt;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = TextUnits::hexValue(m_p[i]);
            if (h < 0)
                return std::nullopt;
            v = v * 16 + unsigned(h);
        }
        m_p += 4;
        return char16_t(v);
    }

    // Expects the cursor on the opening quote. Plain bytes are not copied one at a time: they
    // collect as a run from runStart, which is decoded when an escape or the closing quote ends
    // it.
    bool readString(QString& out)
    {
        ++m_p; // opening quote
        out.clear();
        const char* runStart = m_p;
        auto flushRun = [&](const char* runEnd) -> bool {
            if (runEnd == runStart)
                return true;
            // Without state kept between calls, a multi-byte character cut off at the end of a run
            // is an error instead of waiting for more bytes.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString part = decoder(QByteArrayView(runStart, runEnd - runStart));
            if (decoder.hasError())
                return false;
            out += part;
            return true;
        };
        while (true) {
            if (m_p >= m_end)
                return false;
            // Where char is signed, bytes from 0x80 up would be negative and fail the control
            // character test below, so the byte is taken as unsigned.
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                if (!flushRun(m_p))
                    return false;
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return false; // raw control characters are not allowed inside strings
            if (c != '\\') {
                ++m_p;
                continue;
            }
            if (!flushRun(m_p))
                return false;
            ++m_p;
            if (m_p >= m_end)
                return false;
            // Steps past the escape letter at once, so for "u" the cursor already stands on the
            // first hex digit.
            const char e = *m_p++;
            switch (e) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QChar(0x08); break;
            case 'f': out += QChar(0x0C); break;
            case 'n': out += QChar(0x0A); break;
            case 'r': out += QChar(0x0D); break;
            case 't': out += QChar(0x09); break;
            case 'u': {
                auto unit = readHex4();
                if (!unit)
                    return false;
                if (QChar::isHighSurrogate(*unit)) {
                    // Six bytes are needed for the second escape: the backslash, the "u" and four
                    // digits.
                    if (m_end - m_p < 6 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    auto low = readHex4();
                    if (!low || !QChar::isLowSurrogate(*low))
                        return false;
                    out += QChar(*unit);
                    out += QChar(*low);
                } else if (QChar::isLowSurrogate(*unit)) {
                    return false;
                } else {
                    out += QChar(*unit);
                }
                break;
            }
            default: return false;
            }
            // The next run begins behind the escape; otherwise its raw characters would be copied
            // as text too.
            runStart = m_p;
        }
    }

    bool readArray(int depth, JSONValue& out)
    {
        ++m_p;
        JSONValue::Array items;
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            out = JSONValue(std::move(items));
            return true;
        }
        while (true) {
            skipSpace();
            // The element is read straight into its place in the list. After a comma a value must
            // follow, so "[1,]" fails here on the bracket.
            items.emplace_back();
            if (!readValue(depth + 1, items.back()))
                return false;
            skipSpace();
            if (m_p >= m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                out = JSONValue(std::move(items));
                return true;
            }
            return false;
        }
    }

    bool readObject(int depth, JSONValue& out)
    {
        ++m_p;
        JSONValue::Object members;
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            out = JSONValue(std::move(members));
            return true;
        }
        while (true) {
            skipSpace();
            // This also refuses a comma before the closing brace, as in {"a":1,}.
            if (m_p >= m_end || *m_p != '"')
                return false;
            QString key;
            if (!readString(key))
                return false;
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            JSONValue value;
            if (!readValue(depth + 1, value))
                return false;
            members.insert_or_assign(std::move(key), std::move(value)); // a repeated key: the last wins
            skipSpace();
            if (m_p >= m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                out = JSONValue(std::move(members));
                return true;
            }
            return false;
        }
    }
};

// ---- writing ---------------------------------------------------------------------------------

class Writer {
public:
    // Once a method has returned false, the buffer holds an unfinished text and must not be used.
    explicit Writer(JSONValue::WriteOptions options) : m_options(options) { }

    bool value(const JSONValue& v, int indent)
    {
        // The kind tells which accessor has a value, so the results can be dereferenced in each
        // case without a further test.
        switch (v.kind()) {
        case JSONValue::Kind::Null: m_out += "null"; return true;
        case JSONValue::Kind::Bool: m_out += *v.boolean() ? "true" : "false"; return true;
        case JSONValue::Kind::Number: return number(*v.number());
        case JSONValue::Kind::String: return string(*v.stringPtr());
        case JSONValue::Kind::Array: {
            const auto& items = *v.arrayPtr();
            if (items.empty()) {
                m_out += "[]";
                return true;
            }
            m_out += '[';
            bool first = true;
            for (const auto& item : items) {
                if (!first)
                    m_out += ',';
                first = false;
                // Elements are set one level deeper than their brackets; in compact form this adds
                // nothing.
                newline(indent + 1);
                if (!value(item, indent + 1))
                    return false;
            }
            newline(indent);
            m_out += ']';
            return true;
        }
        case JSONValue::Kind::Object: {
            const auto& members = *v.objectPtr();
            if (members.empty()) {
                m_out += "{}";
                return true;
            }
            m_out += '{';
            bool first = true;
            for (const auto& [key, member] : members) { // std::map: ascending key order
                if (!first)
                    m_out += ',';
                first = false;
                newline(indent + 1);
                if (!string(key))
                    return false;
                m_out += m_options.pretty ? " : " : ":";
                if (!value(member, indent + 1))
                    return false;
            }
            newline(indent);
            m_out += '}';
            return true;
        }
        }
        return false;
    }

    // Writes the members in the order given and does not merge repeated keys. Objects nested in
    // the members still come out in key order. No line breaks are added here, so it suits compact
    // output only.
    bool orderedObject(const std::vector<std::pair<QString, JSONValue>>& members)
    {
        m_out += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first)
                m_out += ',';
            first = false;
            if (!string(key))
                return false;
            m_out += ':';
            if (!value(member, 0))
                return false;
        }
        m_out += '}';
        return true;
    }

    // Moves the buffer out, so this is the last call on a writer.
    QByteArray take() { return std::move(m_out); }

private:
    JSONValue::WriteOptions m_options;
    QByteArray m_out;

    void newline(int indent)
    {
        if (!m_options.pretty)
            return;
        m_out += '\n';
        // Two blanks for each level.
        m_out += QByteArray(indent * 2, ' ');
    }

    bool number(double d)
    {
        // JSON has no form for NaN or infinity, so the whole write fails.
        if (!std::isfinite(d))
            return false;
        // Both bounds are exclusive, which keeps the cast to qint64 in range. 5.0 is written as
        // "5", while 1e20 is too large for this path and is written as "1e+20" below.
        if (d == std::trunc(d) && d > -kTwoTo63 && d < kTwoTo63) {
            m_out += QByteArray::number(qint64(d)); // integral values without a fractional part (-0 gives 0)
            return true;
        }
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, d); // shortest form that reads back the same
        if (res.ec != std::errc())
            return false;
        m_out.append(buf, res.ptr - buf);
        return true;
    }

    // Escapes the text and encodes it from UTF-16 to UTF-8 in one pass. It fails on an unpaired
    // surrogate, and the bytes already moved to m_out stay there.
    bool string(const QString& s)
    {
        // Bytes go through a small buffer: appending them one by one dominates the cost otherwise.
        char buf[1024];
        int used = 0;
        // Empties the buffer first when the new bytes would not fit. Each call must pass no more
        // than the buffer's size; the longest here is 6 bytes.
        auto put = [&](const char* bytes, int n) {
            if (used + n > int(sizeof buf)) {
                m_out.append(buf, used);
                used = 0;
            }
            std::memcpy(buf + used, bytes, size_t(n));
            used += n;
        };
        auto put1 = [&](char c) { put(&c, 1); };
        put1('"');
        const qsizetype n = s.size();
        const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i];
            switch (c) {
            case '"': put("\\\"", 2); continue;
            case '\\': put("\\\\", 2); continue;
            case '\n': put("\\n", 2); continue;
            case '\r': put("\\r", 2); continue;
            case '\t': put("\\t", 2); continue;
            case 0x08: put("\\b", 2); continue;
            case 0x0C: put("\\f", 2); continue;
            case '/':
                // JSON allows the slash both plain and escaped, so readers get the same text
                // either way.
                if (m_options.escapeSlash)
                    put("\\/", 2);
                else
                    put1('/');
                continue;
            default: break;
            }
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                put(esc, 6);
            } else if (c < 0x80) {
                put1(char(c));
            } else if (QChar::isHighSurrogate(c)) {
                if (i + 1 >= n || !QChar::isLowSurrogate(u[i + 1]))
                    return false; // not valid Unicode
                // Joins the two halves and spreads the 21 bits over four bytes: U+1F600 becomes F0
                // 9F 98 80. The extra step of i skips the low half, which would otherwise be
                // refused as unpaired.
                const char32_t cp = QChar::surrogateToUcs4(c, u[i + 1]);
                ++i;
                const char bytes[4] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)),
                                       char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
                put(bytes, 4);
            } else if (QChar::isLowSurrogate(c)) {
                return false;
            } else if (c < 0x800) {
                // Two bytes hold 11 bits: U+00E9 becomes C3 A9.
                const char bytes[2] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
                put(bytes, 2);
            } else {
                const char bytes[3] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
                put(bytes, 3);
            }
        }
        put1('"');
        // Hands over what is still in the buffer; without this the end of the string would be
        // lost.
        m_out.append(buf, used);
        return true;
    }
};

} // namespace

[[gnu::noinline]] JSONValue::JSONValue(const JSONValue& other) = default;
[[gnu::noinline]] JSONValue::JSONValue(JSONValue&& other) noexcept = default;
[[gnu::noinline]] JSONValue& JSONValue::operator=(const JSONValue& other) = default;
[[gnu::noinline]] JSONValue& JSONValue::operator=(JSONValue&& other) noexcept = default;
JSONValue::~JSONValue() = default;

// Gives a copy of the member, which for a large array or object is costly; find gives access
// without copying.
std::optional<JSONValue> JSONValue::operator[](const QString& key) const
{
    if (const JSONValue* v = find(key))
        return *v;
    return std::nullopt;
}

// Gives null both for a missing key and for a value that is not an object. The pointer leads into
// this value, so it must not be used after the value is changed or destroyed.
const JSONValue* JSONValue::find(const QString& key) const
{
    const Object* o = objectPtr();
    if (!o)
        return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

// Drops the fraction towards zero and clamps to the range of qint64: 2.9 gives 2, -2.9 gives -2
// and 1e300 gives the largest qint64. NaN and infinity give nothing.
std::optional<qint64> JSONValue::toInt() const
{
    const double* d = std::get_if<double>(&m_value);
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    // The comparison includes 2^63 itself, which is one more than qint64 can hold.
    if (*d >= kTwoTo63)
        return std::numeric_limits<qint64>::max();
    if (*d <= -kTwoTo63)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(*d));
}

std::optional<double> JSONValue::number() const
{
    if (const double* d = std::get_if<double>(&m_value))
        return *d;
    return std::nullopt;
}

std::optional<QString> JSONValue::string() const
{
    if (const QString* s = stringPtr())
        return *s;
    return std::nullopt;
}

// Only a real boolean answers: the number 1 and the string "true" give nothing.
std::optional<bool> JSONValue::boolean() const
{
    if (const bool* b = std::get_if<bool>(&m_value))
        return *b;
    return std::nullopt;
}

std::optional<JSONValue::Array> JSONValue::array() const
{
    if (const Array* a = arrayPtr())
        return *a;
    return std::nullopt;
}

std::optional<JSONValue::Object> JSONValue::object() const
{
    if (const Object* o = objectPtr())
        return *o;
    return std::nullopt;
}

// Converts lists and maps recursively. Choosing by the exact type id keeps a string such as "12" a
// string instead of turning it into a number.
JSONValue JSONValue::from(const QVariant& value)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::QString: return JSONValue(value.toString());
    case QMetaType::Bool: return JSONValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return JSONValue(double(value.toLongLong()));
    // Kept apart from the signed types because values from 2^63 up do not fit in a qint64.
    case QMetaType::ULong:
    case QMetaType::ULongLong: return JSONValue(double(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return JSONValue(value.toDouble());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Array items;
        for (const QVariant& item : value.toList())
            items.push_back(from(item));
        return JSONValue(std::move(items));
    }
    case QMetaType::QVariantMap: {
        Object members;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            members.insert_or_assign(it.key(), from(it.value()));
        return JSONValue(std::move(members));
    }
    // A hash has no fixed order, but the members land in a sorted map, so equal hashes are written
    // alike.
    case QMetaType::QVariantHash: {
        Object members;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            members.insert_or_assign(it.key(), from(it.value()));
        return JSONValue(std::move(members));
    }
    // Types not listed, such as a date or a byte array, and an invalid variant become null without
    // an error.
    default: return JSONValue();
    }
}

std::optional<QByteArray> JSONValue::write(WriteOptions options) const
{
    Writer writer(options);
    // A single number that is not finite, or one string with an unpaired surrogate, at whatever
    // depth, means no output at all.
    if (!writer.value(*this, 0))
        return std::nullopt;
    return writer.take();
}

std::optional<QByteArray> JSONValue::writeOrderedObject(const std::vector<std::pair<QString, JSONValue>>& members,
                                                        WriteOptions options)
{
    // The member list is written on one line, so indentation inside nested values is switched off
    // to match.
    options.pretty = false;
    Writer writer(options);
    if (!writer.orderedObject(members))
        return std::nullopt;
    return writer.take();
}

QString JSONValue::encoded(bool pretty) const
{
    auto bytes = write({.pretty = pretty, .escapeSlash = false});
    // The whole text becomes "null" when some part cannot be written, so a caller cannot tell this
    // from a real null.
    if (!bytes)
        return QStringLiteral("null");
    return QString::fromUtf8(*bytes);
}

std::optional<JSONValue> JSONValue::parse(const QByteArray& utf8)
{
    // The reader points into the caller's bytes only during this call; the result holds its own
    // copies.
    return Reader(utf8).document();
}

std::optional<JSONValue> JSONValue::parse(const QString& text)
{
    // Text holding unpaired surrogates has no UTF-8 form and is not JSON.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair is stepped over as one; a surrogate still met after that has no partner.
        // This must come before toUtf8, which would replace it with a substitute character and
        // hide the fault.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return std::nullopt;
    }
    return parse(text.toUtf8());
}

bool operator==(const JSONValue& a, const JSONValue& b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case JSONValue::Kind::Null: return true;
    case JSONValue::Kind::Bool: return *a.boolean() == *b.boolean();
    case JSONValue::Kind::Number: return *a.number() == *b.number(); // 0 == -0; NaN equals nothing
    case JSONValue::Kind::String: {
        const QString& x = *a.stringPtr();
        const QString& y = *b.stringPtr();
        // The plain comparison comes first because it is cheap. The decomposed forms then make
        // canonically equal texts match: "é" as one character equals "e" followed by a combining
        // accent.
        return x == y || x.normalized(QString::NormalizationForm_D) == y.normalized(QString::NormalizationForm_D);
    }
    case JSONValue::Kind::Array: return *a.arrayPtr() == *b.arrayPtr();
    case JSONValue::Kind::Object: {
        const auto& x = *a.objectPtr();
        const auto& y = *b.objectPtr();
        // With equal sizes, finding every key of x in y is enough; y cannot hold a further key.
        if (x.size() != y.size())
            return false;
        for (const auto& [key, value] : x) {
            auto it = y.find(key);
            if (it == y.end() || !(it->second == value))
                return false;
        }
        return true;
    }
    }
    return false;
}

} // namespace larkspan
