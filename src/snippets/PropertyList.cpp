#include "snippets/PropertyList.h"

#include "modules/ImportModule.h"
#include "support/OptionalModule.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <limits>

namespace larkspan {

namespace {

// The OpenStep text form, read by hand: libplist of this age knows only XML and binary.
class OpenStepReader {
public:
    explicit OpenStepReader(const QString& text) : m_text(text) { }

    // Only a dictionary or an array can hold snippets; a lone string is no property list here.
    std::optional<QVariant> document()
    {
        skipSpace();
        if (peek() != u'{' && peek() != u'(')
            return std::nullopt;
        std::optional<QVariant> value = readValue(0);
        skipSpace();
        if (!value || m_at != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_at]; }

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

    static bool isBare(QChar c)
    {
        return (c.unicode() < 0x80 && (c.isLetterOrNumber() || QStringView(u"_$+/:.-").contains(c)));
    }

    std::optional<QVariant> readValue(int depth)
    {
        if (depth > PropertyList::maxDepth)
            return std::nullopt;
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
        if (m_at == start)
            return std::nullopt;
        return m_text.mid(start, m_at - start);
    }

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
            if (peek() == u',')
                ++m_at;
            else if (peek() != u')')
                return std::nullopt;
        }
    }

    const QString m_text;
    qsizetype m_at = 0;
};

bool looksLikeXml(const QByteArray& bytes)
{
    QByteArray head = bytes.left(256);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<!DOCTYPE") || head.startsWith("<plist");
}

} // namespace

std::optional<QVariant> PropertyList::readOpenStep(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return OpenStepReader(text).document();
}

std::optional<QVariant> PropertyList::read(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    const bool binary = bytes.startsWith("bplist00");
    if (!binary && !looksLikeXml(bytes))
        return readOpenStep(bytes);
    // The binary and XML forms are read by libplist, in the import module (opened on first use;
    // without it they count as no property list, and the reason is logged once).
    ImportModule* importers = Modules::importers();
    if (!importers)
        return std::nullopt;
    QVariant value;
    if (!importers->readPropertyList(bytes, maxDepth, &value))
        return std::nullopt;
    return value;
}

} // namespace larkspan
