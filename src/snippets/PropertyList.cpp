/*
 * Turns property list bytes into a tree of QVariants. read() picks one of three readers by the
 * first bytes; each is made for one input, runs document() once and then answers problem(), which
 * has a meaning only when document() gave nullopt. All three start m_problem at notAPropertyList
 * and end on something else only for a passed bound, so a plain syntax error just returns nullopt.
 * The text and binary readers recurse with a depth argument, the XML reader measures its own
 * stack, and all count values in m_nodes against the same limit.
 */
#include "snippets/PropertyList.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <QVarLengthArray>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>
#include <vector>

namespace larkspan {

namespace {

using Problem = PropertyList::Problem;

// The OpenStep text form, read by hand.
class OpenStepReader {
public:
    explicit OpenStepReader(const QString& text) : m_text(text) { }

    Problem problem() const { return m_problem; }

    // Only a dictionary or an array can hold snippets; a lone string is no property list here.
    std::optional<QVariant> document()
    {
        skipSpace();
        if (peek() != u'{' && peek() != u'(')
            return std::nullopt;
        std::optional<QVariant> value = readValue(0);
        // Space and comments may follow the value; anything else left over, as in "{ } x", makes
        // the whole text invalid.
        skipSpace();
        if (!value || m_at != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    // Past the end this gives a null QChar, which equals none of the characters the callers look
    // for, so they can compare without testing for the end first.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_at]; }

    // Skips white space and both styles of comment. A line comment stops before its newline, which
    // the next round takes as space; a block comment that is not closed swallows the rest of the
    // text.
    void skipSpace()
    {
        while (!atEnd()) {
            const QChar c = m_text[m_at];
            if (c.isSpace()) {
                ++m_at;
            } else if (c == u'/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == u'/') {
                while (!atEnd() && m_text[m_at] != u'\n')
                    ++m_at;
            } else if (c == u'/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == u'*') {
                const qsizetype end = m_text.indexOf(QStringLiteral("*/"), m_at + 2);
                m_at = end < 0 ? m_text.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // Only ASCII can stand unquoted. The slash is in the set, so a//b is one bare string: comments
    // are looked for between tokens, not inside one.
    static bool isBare(QChar c)
    {
        return (c.unicode() < 0x80 && (c.isLetterOrNumber() || QStringView(u"_$+/:.-").contains(c)));
    }

    // Reads one value and moves m_at past it. The outermost value has depth 0, so 65 levels pass
    // and the next is tooDeep. Numbers have no type of their own in this form: 5 comes back as the
    // string "5".
    std::optional<QVariant> readValue(int depth)
    {
        if (depth > PropertyList::maxDepth) {
            m_problem = Problem::tooDeep;
            return std::nullopt;
        }
        // Dictionary keys go through readString() and are not counted, so { a = 1; } costs two:
        // the dictionary and its value.
        if (++m_nodes > PropertyList::maxNodes) {
            m_problem = Problem::tooLarge;
            return std::nullopt;
        }
        skipSpace();
        const QChar c = peek();
        if (c == u'{')
            return readDictionary(depth);
        if (c == u'(')
            return readArray(depth);
        if (c == u'<')
            return readData();
        if (std::optional<QString> text = readString())
            return *text;
        return std::nullopt;
    }

    std::optional<QString> readString()
    {
        skipSpace();
        if (peek() == u'"' || peek() == u'\'')
            return readQuoted();
        const qsizetype start = m_at;
        while (!atEnd() && isBare(m_text[m_at]))
            ++m_at;
        // No progress means a character that starts no string, such as a stray comma; an empty
        // string must be written with quotes.
        if (m_at == start)
            return std::nullopt;
        return m_text.mid(start, m_at - start);
    }

    // The caller has seen the opening quote, so it is consumed unchecked. Only the same kind of
    // quote ends the string: an apostrophe inside double quotes is plain text. Running out of text
    // first gives nullopt.
    std::optional<QString> readQuoted()
    {
        const QChar quote = m_text[m_at++];
        QString out;
        while (!atEnd()) {
            const QChar c = m_text[m_at++];
            if (c == quote)
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const QChar e = m_text[m_at++];
            switch (e.unicode()) {
            case 'n': out += u'\n'; break;
            case 't': out += u'\t'; break;
            case 'r': out += u'\r'; break;
            case 'a': out += u'\a'; break;
            case 'b': out += u'\b'; break;
            case 'f': out += u'\f'; break;
            case 'v': out += u'\v'; break;
            case 'U':
            case 'u': {
                // mid() returns fewer than four characters near the end, hence the size test. Each
                // escape adds one UTF-16 unit, so a character stored as a surrogate pair takes two
                // escapes.
                const QString hex = m_text.mid(m_at, 4);
                bool ok = false;
                const ushort unit = hex.toUShort(&ok, 16);
                if (!ok || hex.size() != 4)
                    return std::nullopt;
                out += QChar(unit);
                m_at += 4;
                break;
            }
            default:
                // Up to three octal digits, the first already in `e`: \101 gives 1, then 8, then
                // 65, the letter A.
                if (e >= u'0' && e <= u'7') {
                    int value = e.unicode() - '0';
                    for (int i = 0; i < 2 && !atEnd() && m_text[m_at] >= u'0' && m_text[m_at] <= u'7'; ++i)
                        value = value * 8 + (m_text[m_at++].unicode() - '0');
                    out += QChar(value);
                } else {
                    out += e; // \\, \", \' and any other character stand for themselves
                }
            }
        }
        return std::nullopt;
    }

    // The digits are checked one by one because fromHex() passes over characters it does not know.
    // <48 69> gives the two bytes of "Hi"; an odd number of digits is refused.
    std::optional<QVariant> readData()
    {
        ++m_at;
        QByteArray hex;
        while (!atEnd() && m_text[m_at] != u'>') {
            const QChar c = m_text[m_at++];
            if (c.isSpace())
                continue;
            if (!isxdigit(c.toLatin1()) || c.unicode() >= 0x80)
                return std::nullopt;
            hex += c.toLatin1();
        }
        if (atEnd() || hex.size() % 2)
            return std::nullopt;
        ++m_at;
        return QByteArray::fromHex(hex);
    }

    // Each pair needs its semicolon, the last one too. A key that comes twice keeps the later
    // value, since insert() replaces.
    std::optional<QVariant> readDictionary(int depth)
    {
        ++m_at;
        QVariantMap map;
        for (;;) {
            skipSpace();
            if (atEnd())
                return std::nullopt;
            if (peek() == u'}') {
                ++m_at;
                return map;
            }
            const std::optional<QString> key = readString();
            skipSpace();
            if (!key || peek() != u'=')
                return std::nullopt;
            ++m_at;
            std::optional<QVariant> value = readValue(depth + 1);
            skipSpace();
            if (!value || peek() != u';')
                return std::nullopt;
            ++m_at;
            map.insert(*key, *value);
        }
    }

    std::optional<QVariant> readArray(int depth)
    {
        ++m_at;
        QVariantList list;
        for (;;) {
            skipSpace();
            if (atEnd())
                return std::nullopt;
            if (peek() == u')') {
                ++m_at;
                return list;
            }
            std::optional<QVariant> value = readValue(depth + 1);
            if (!value)
                return std::nullopt;
            list << *value;
            skipSpace();
            // A comma may stand before the closing bracket: (a, b,) has two elements. (a b) fails,
            // since neither a comma nor the bracket follows a.
            if (peek() == u',')
                ++m_at;
            else if (peek() != u')')
                return std::nullopt;
        }
    }

    const QString m_text;
    qsizetype m_at = 0;
    qsizetype m_nodes = 0;
    Problem m_problem = Problem::notAPropertyList;
};

// The binary form: a header, the objects, a table of their offsets and a trailer that gives the
// table's place, the widths of offsets and references, the number of objects and the top one.
// Objects are read when first referred to and kept, so a shared one is decoded once; the walk
// never goes deeper than maxDepth, so its recursion is bounded.
class BinaryReader {
public:
    // Keeps a pointer into `bytes`, not a copy: the array must outlive the reader and stay
    // unchanged.
    explicit BinaryReader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData())), m_size(quint64(bytes.size()))
    { }

    Problem problem() const { return m_problem; }

    std::optional<QVariant> document()
    {
        constexpr quint64 header = 8, trailer = 32;
        // The least size is 42 bytes: header, one object byte, one table byte and trailer. The
        // size is tested first so that neither memcmp() nor the subtraction of the trailer below
        // leaves the data.
        if (m_size < header + 1 + 1 + trailer || std::memcmp(m_data, "bplist00", header) != 0)
            return std::nullopt;
        const uchar* t = m_data + m_size - trailer;
        m_offsetWidth = t[6];
        m_refWidth = t[7];
        m_count = number(t + 8, 8);
        const quint64 top = number(t + 16, 8);
        m_table = number(t + 24, 8);
        // A width of 0 would divide by zero in the count check below; one above 8 would not fit
        // the 64 bits of number().
        if (m_offsetWidth < 1 || m_offsetWidth > 8 || m_refWidth < 1 || m_refWidth > 8)
            return std::nullopt;
        // Objects lie between the header and the table; the table ends before the trailer.
        if (m_count == 0 || top >= m_count || m_table <= header || m_table >= m_size - trailer)
            return std::nullopt;
        // The count is checked before anything is made for the objects: each object is a value,
        // so more than maxNodes cannot be read; each takes a byte at least and a place of its own
        // in the table, so a count the file cannot hold is damage.
        if (m_count > quint64(PropertyList::maxNodes))
            return fail(Problem::tooLarge);
        if (m_count > (m_size - trailer - m_table) / m_offsetWidth || m_count > m_table - header)
            return std::nullopt;
        m_cache.assign(m_count, {});
        return object(top, 0);
    }

private:
    struct Cached {
        QVariant value;
        qsizetype nodes = 0; // the values it stands for, itself and every use inside it
        bool read = false;
    };

    // Reads big-endian: the bytes 01 2C with width 2 give 1 * 256 + 44 = 300. Callers must know
    // that `width` bytes are there.
    static quint64 number(const uchar* at, int width)
    {
        quint64 n = 0;
        for (int i = 0; i < width; ++i)
            n = (n << 8) | at[i];
        return n;
    }

    std::optional<QVariant> fail(Problem problem = Problem::notAPropertyList)
    {
        m_problem = problem;
        return std::nullopt;
    }

    // The length of an object at `at` whose marker says `info`, and where its content starts.
    bool length(quint64 at, int info, quint64* count, quint64* start) const
    {
        // Lengths 0 to 14 sit in the marker itself; 15 says that an integer object with the length
        // follows. In the bytes 5F 10 14, the 10 announces a one-byte integer, so the count is 20
        // and the content starts at at + 3. The count is not compared with the data here: callers
        // do that with fits().
        if (info != 0xF) {
            *count = quint64(info);
            *start = at + 1;
            return true;
        }
        if (at + 2 > m_table)
            return false;
        const uchar marker = m_data[at + 1];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3)
            return false;
        const int width = 1 << (marker & 0xF);
        if (at + 2 + quint64(width) > m_table)
            return false;
        *count = number(m_data + at + 2, width);
        *start = at + 2 + quint64(width);
        return true;
    }

    // True when `count` items of `width` bytes fit between `start` and the table.
    bool fits(quint64 start, quint64 count, quint64 width) const
    {
        // Dividing instead of multiplying keeps a huge count from overflowing, and the first test
        // keeps the subtraction from wrapping. With the table at 100, start 90 and width 2, five
        // items fit and six do not.
        return start <= m_table && count <= (m_table - start) / width;
    }

    // Gives the value of object `index`, from m_cache if it was decoded before. Otherwise it looks
    // up the object's offset in the table and lets decode() read it; decode() comes back here for
    // the members of a container, one level deeper.
    std::optional<QVariant> object(quint64 index, int depth)
    {
        if (index >= m_count)
            return fail();
        if (depth > PropertyList::maxDepth)
            return fail(Problem::tooDeep);
        Cached& cached = m_cache[index];
        if (cached.read) {
            // A reused object costs as much as it did the first time: an array that names the same
            // three-value object twice counts 1 + 3 + 3 = 7.
            m_nodes += cached.nodes;
            if (m_nodes > PropertyList::maxNodes)
                return fail(Problem::tooLarge);
            return cached.value;
        }
        // An object on the way to itself: the list refers to itself.
        for (quint64 open : std::as_const(m_path))
            if (open == index)
                return fail();
        if (++m_nodes > PropertyList::maxNodes)
            return fail(Problem::tooLarge);
        // The count without this object, so that the difference after decode() includes it:
        // starting from 10, an array of two numbers takes m_nodes to 13 and gets nodes = 3.
        const qsizetype before = m_nodes - 1;
        const quint64 at = number(m_data + m_table + index * m_offsetWidth, m_offsetWidth);
        // With the offset between header and table, decode() can read the marker byte without a
        // check of its own.
        if (at < 8 || at >= m_table)
            return fail();
        m_path.append(index);
        std::optional<QVariant> value = decode(at, depth);
        m_path.removeLast();
        if (!value)
            return std::nullopt;
        cached.value = *value; // m_cache was sized once: the reference still holds
        cached.nodes = m_nodes - before;
        cached.read = true;
        return value;
    }

    // Reads the object whose marker byte is at `at`: the high four bits give its type, the low
    // four a size or a variant. An invalid QVariant is a result, and reading goes on; nullopt ends
    // the whole document.
    std::optional<QVariant> decode(quint64 at, int depth)
    {
        const uchar marker = m_data[at];
        const int type = marker >> 4;
        const int info = marker & 0xF;
        switch (type) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return QVariant(marker == 0x09);
            if (marker == 0x00 || marker == 0x0F)
                return QVariant();
            return fail();
        case 0x1: {
            if (info > 4)
                return fail();
            // The size is a power of two: 0 to 4 mean 1, 2, 4, 8 or 16 bytes. Shorter integers are
            // filled up with zeros, so the single byte FF gives 255.
            const quint64 width = quint64(1) << info;
            if (!fits(at + 1, 1, width))
                return fail();
            // Sixteen-byte integers: their low eight bytes.
            const uchar* digits = m_data + at + 1 + (width > 8 ? width - 8 : 0);
            return QVariant(quint64(number(digits, int(std::min<quint64>(width, 8)))));
        }
        case 0x2: {
            if ((info != 2 && info != 3) || !fits(at + 1, 1, quint64(1) << info))
                return fail();
            if (info == 2) {
                const quint32 bits = quint32(number(m_data + at + 1, 4));
                // The bits are copied, not converted: 3F 80 00 00 becomes 1.0.
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return QVariant(double(f));
            }
            const quint64 bits = number(m_data + at + 1, 8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return QVariant(d);
        }
        case 0x3: {
            if (marker != 0x33 || !fits(at + 1, 1, 8))
                return fail();
            const quint64 bits = number(m_data + at + 1, 8);
            double seconds;
            std::memcpy(&seconds, &bits, sizeof seconds);
            // Seconds since 1 January 2001 (UTC), within the years QDateTime can hold well.
            if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
                return QVariant();
            // 978307200000 is the start of 2001 in milliseconds since 1970, so 86400 seconds give
            // the day after. The bound above keeps the product within 1e16, which qint64 holds.
            return QVariant(
                QDateTime::fromMSecsSinceEpoch(qint64(978307200000.0 + seconds * 1000.0), QTimeZone::utc()));
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            quint64 count = 0, start = 0;
            // The length of UTF-16 text counts units of two bytes, that of data and one-byte text
            // single bytes.
            const quint64 width = type == 0x6 ? 2 : 1;
            if (!length(at, info, &count, &start) || !fits(start, count, width))
                return fail();
            const char* bytes = reinterpret_cast<const char*>(m_data + start);
            if (type == 0x4)
                return QVariant(QByteArray(bytes, qsizetype(count)));
            if (type == 0x5)
                return QVariant(QString::fromLatin1(bytes, qsizetype(count)));
            QString text(qsizetype(count), Qt::Uninitialized);
            // The units are big-endian in the file, so each is put together by number() instead of
            // being copied.
            for (quint64 i = 0; i < count; ++i)
                text[qsizetype(i)] = QChar(char16_t(number(m_data + start + 2 * i, 2)));
            return QVariant(text);
        }
        case 0x8:
            // A UID (keyed archives only): nothing a snippet list holds.
            if (!fits(at + 1, 1, quint64(info) + 1))
                return fail();
            return QVariant();
        case 0xA:
        case 0xC:
        case 0xD: {
            quint64 count = 0, start = 0;
            // A dictionary has two references per entry. Its count is held to maxNodes before it
            // is multiplied, so the product cannot overflow and the reserve() below stays bounded.
            // When length() fails, count is still 0 and the problem is damage, not size.
            const quint64 refs = type == 0xD ? 2 : 1;
            if (!length(at, info, &count, &start) || count > quint64(PropertyList::maxNodes)
                || !fits(start, count * refs, m_refWidth))
                return fail(count > quint64(PropertyList::maxNodes) ? Problem::tooLarge : Problem::notAPropertyList);
            auto ref = [&](quint64 i) { return number(m_data + start + i * m_refWidth, m_refWidth); };
            if (type != 0xD) {
                QVariantList list;
                list.reserve(qsizetype(count));
                for (quint64 i = 0; i < count; ++i) {
                    std::optional<QVariant> item = object(ref(i), depth + 1);
                    if (!item)
                        return std::nullopt;
                    list.append(std::move(*item));
                }
                return QVariant(list);
            }
            QVariantMap map;
            // The key references come first, then the values in the same order: with three
            // entries, key 1 is reference 1 and its value reference 4. A repeated key keeps the
            // later value.
            for (quint64 i = 0; i < count; ++i) {
                std::optional<QVariant> key = object(ref(i), depth + 1);
                if (!key)
                    return std::nullopt;
                if (key->typeId() != QMetaType::QString)
                    return fail(); // keys are strings
                std::optional<QVariant> item = object(ref(count + i), depth + 1);
                if (!item)
                    return std::nullopt;
                map.insert(key->toString(), std::move(*item));
            }
            return QVariant(map);
        }
        default: return fail();
        }
    }

    const uchar* m_data;
    quint64 m_size;
    int m_offsetWidth = 0;
    int m_refWidth = 0;
    quint64 m_count = 0;
    quint64 m_table = 0;
    std::vector<Cached> m_cache;
    // The objects being decoded right now, outermost first. There is one per level, at most
    // maxDepth + 1, so the inline room is enough.
    QVarLengthArray<quint64, PropertyList::maxDepth + 2> m_path;
    qsizetype m_nodes = 0;
    Problem m_problem = Problem::notAPropertyList;
};

// The XML form, read as a stream: containers are kept on a stack of our own, so nesting costs no
// recursion, and the stack is refused past maxDepth.
class XmlReader {
public:
    explicit XmlReader(const QByteArray& bytes) : m_xml(bytes) { }

    Problem problem() const { return m_problem; }

    // Works event by event. A start tag pushes a frame or reads a scalar; the end tag of a
    // container pops its frame and hands the finished value to the one below through add(), until
    // the last lands in m_root. A plist element around the value is optional, but it must come
    // before any value and only once.
    std::optional<QVariant> document()
    {
        bool inPlist = false, plistSeen = false;
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                // A copy: the reader's view of the name goes once the element's text is read.
                const QString name = m_xml.name().toString();
                if (name == u"plist") {
                    if (plistSeen || !m_stack.empty() || m_root)
                        return fail();
                    inPlist = plistSeen = true;
                    continue;
                }
                if (m_root && m_stack.empty())
                    return fail(); // one value only
                // The size of the stack is the depth of the element about to be read: with 64
                // containers open one more level is let in, with 65 it is not.
                if (qsizetype(m_stack.size()) > PropertyList::maxDepth)
                    return fail(Problem::tooDeep);
                // Keys count here as well: a dictionary with one pair costs three.
                if (++m_nodes > PropertyList::maxNodes)
                    return fail(Problem::tooLarge);
                if (name == u"dict" || name == u"array") {
                    m_stack.push_back(Frame{name == u"dict", {}, {}, {}, false});
                    continue;
                }
                if (name == u"key") {
                    // A key belongs directly in a dictionary that has no key waiting, so two keys
                    // in a row fail.
                    if (m_stack.empty() || !m_stack.back().isDict || m_stack.back().hasKey)
                        return fail();
                    m_stack.back().key = m_xml.readElementText();
                    m_stack.back().hasKey = true;
                    if (m_xml.hasError())
                        return fail();
                    continue;
                }
                std::optional<QVariant> value = scalar(name);
                if (!value || !add(std::move(*value)))
                    return fail();
                continue;
            }
            // readElementText() consumes the end tags of keys and scalars, so the ends that arrive
            // here are those of plist, dict and array.
            case QXmlStreamReader::EndElement: {
                const QStringView name = m_xml.name();
                if (name == u"plist") {
                    inPlist = false;
                    continue;
                }
                if (m_stack.empty())
                    return fail();
                Frame frame = std::move(m_stack.back());
                m_stack.pop_back();
                if (frame.hasKey)
                    return fail(); // a key without its value
                if (!add(frame.isDict ? QVariant(frame.map) : QVariant(frame.list)))
                    return fail();
                continue;
            }
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    return fail();
                continue;
            case QXmlStreamReader::EntityReference:
            case QXmlStreamReader::Invalid: return fail();
            default: continue; // the declaration, the document type, comments
            }
        }
        // Leaving the loop is not yet success: everything opened must be closed and a value found.
        // An empty plist element has none and fails here.
        if (m_xml.hasError() || inPlist || !m_stack.empty() || !m_root)
            return fail();
        return m_root;
    }

private:
    // A container whose end tag has not come yet. hasKey is true from the reading of a key until
    // add() stores the value for it.
    struct Frame {
        bool isDict = false;
        QVariantList list;
        QVariantMap map;
        QString key;
        bool hasKey = false;
    };

    std::optional<QVariant> fail(Problem problem = Problem::notAPropertyList)
    {
        if (m_problem == Problem::notAPropertyList)
            m_problem = problem;
        return std::nullopt;
    }

    // Puts a finished value where it belongs: in m_root when nothing is open, at the end of an
    // array, or under the waiting key of a dictionary, which is then used up. False means a second
    // root or a dictionary value without a key.
    bool add(QVariant value)
    {
        if (m_stack.empty()) {
            if (m_root)
                return false;
            m_root = std::move(value);
            return true;
        }
        Frame& top = m_stack.back();
        if (!top.isDict) {
            top.list.append(std::move(value));
            return true;
        }
        if (!top.hasKey)
            return false;
        top.map.insert(top.key, std::move(value));
        top.hasKey = false;
        return true;
    }

    // Reads the current element through to its end tag and converts the text by the element's
    // name; an unknown name gives nullopt. A child element inside makes readElementText() raise an
    // error.
    std::optional<QVariant> scalar(QStringView name)
    {
        const QString text = m_xml.readElementText();
        if (m_xml.hasError())
            return std::nullopt;
        if (name == u"string")
            return QVariant(text);
        if (name == u"true" || name == u"false")
            return text.isEmpty() ? std::optional<QVariant>(QVariant(name == u"true")) : std::nullopt;
        if (name == u"data") {
            QByteArray base64 = text.toLatin1();
            // Base64 in XML is often wrapped and indented, and the strict decoding below would
            // stop at the white space.
            base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? std::optional<QVariant>(QVariant(*decoded)) : std::nullopt;
        }
        if (name == u"integer") {
            bool ok = false;
            const QString digits = text.trimmed();
            // Signed comes first so that -1 is accepted and keeps its bits, 18446744073709551615.
            // Values from 9223372036854775808 up fail there and are read as unsigned.
            const qint64 signedValue = digits.toLongLong(&ok);
            if (ok)
                return QVariant(quint64(signedValue));
            const quint64 value = digits.toULongLong(&ok);
            return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
        }
        if (name == u"real") {
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
        }
        if (name == u"date") {
            const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            return date.isValid() ? std::optional<QVariant>(QVariant(date.toUTC())) : std::nullopt;
        }
        return std::nullopt;
    }

    QXmlStreamReader m_xml;
    std::vector<Frame> m_stack;
    std::optional<QVariant> m_root;
    qsizetype m_nodes = 0;
    Problem m_problem = Problem::notAPropertyList;
};

// Looks at the first 256 bytes only, past a UTF-8 byte order mark and white space. With any other
// opening, read() goes on to the OpenStep form.
bool looksLikeXml(const QByteArray& bytes)
{
    QByteArray head = bytes.left(256);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<!DOCTYPE") || head.startsWith("<plist");
}

} // namespace

std::optional<QVariant> PropertyList::readOpenStep(const QByteArray& bytes, Problem* problem)
{
    // Bytes that are not valid UTF-8 become U+FFFD, which is no bare character: outside quotes and
    // comments it makes the reading fail.
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    OpenStepReader reader(text);
    std::optional<QVariant> value = reader.document();
    if (problem)
        *problem = value ? Problem::none : reader.problem();
    return value;
}

std::optional<QVariant> PropertyList::read(const QByteArray& bytes, Problem* problem)
{
    // Set up front for the early return on empty input; the paths below overwrite it.
    if (problem)
        *problem = Problem::notAPropertyList;
    if (bytes.isEmpty())
        return std::nullopt;
    // The two readers share no base class, only the names document() and problem(), so a generic
    // lambda serves both. document() has to run first, since it sets the problem.
    auto finish = [problem](auto& reader) {
        std::optional<QVariant> value = reader.document();
        if (problem)
            *problem = value ? Problem::none : reader.problem();
        return value;
    };
    // Tested without the two digits that follow, so a binary list with other digits is refused by
    // BinaryReader instead of being tried as text.
    if (bytes.startsWith("bplist")) {
        BinaryReader reader(bytes);
        return finish(reader);
    }
    if (looksLikeXml(bytes)) {
        XmlReader reader(bytes);
        return finish(reader);
    }
    return readOpenStep(bytes, problem);
}

} // namespace larkspan
