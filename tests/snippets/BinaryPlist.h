#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>

namespace larkspan::test {

// Writes binary property lists ("bplist00") object by object, so that a test can make the shapes
// a writer of documents never makes: one object used in many places, a list that holds itself.
// Objects are numbered in the order they are added; references name those numbers.
class BinaryPlist {
public:
    int string(const QString& text)
    {
        bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        QByteArray body;
        if (ascii) {
            body = text.toLatin1();
        } else {
            for (QChar c : text) {
                body += char(c.unicode() >> 8);
                body += char(c.unicode() & 0xFF);
            }
        }
        return add(marked(ascii ? 0x5 : 0x6, quint64(text.size())) + body);
    }
    int integer(quint64 value)
    {
        QByteArray body(1, char(0x13));
        body += bigEndian(value, 8);
        return add(body);
    }
    // Arrays and dictionaries hold references, written later at the width the object count needs.
    int array(const QList<int>& items) { return add(marked(0xA, quint64(items.size())), items); }
    int dictionary(const QList<QPair<int, int>>& entries)
    {
        QList<int> refs;
        for (const auto& e : entries)
            refs.append(e.first);
        for (const auto& e : entries)
            refs.append(e.second);
        return add(marked(0xD, quint64(entries.size())), refs);
    }
    // A tree of maps, lists and strings, each value its own object.
    int tree(const QVariant& value)
    {
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            QList<QPair<int, int>> entries;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const int key = string(it.key());
                entries.append({key, tree(it.value())});
            }
            return dictionary(entries);
        }
        if (value.typeId() == QMetaType::QVariantList) {
            QList<int> items;
            for (const QVariant& item : value.toList())
                items.append(tree(item));
            return array(items);
        }
        return string(value.toString());
    }

    // An array nested `levels` deep around an empty one, each its own object.
    static QByteArray nested(int levels)
    {
        BinaryPlist plist;
        int inner = plist.array({});
        for (int i = 1; i < levels; ++i)
            inner = plist.array({inner});
        return plist.bytes(inner);
    }

    QByteArray bytes(int top) const
    {
        const int refWidth = widthFor(quint64(m_objects.size()));
        QByteArray out("bplist00");
        QList<quint64> offsets;
        for (const Object& o : m_objects) {
            offsets.append(quint64(out.size()));
            out += o.head;
            for (int ref : o.refs)
                out += bigEndian(quint64(ref), refWidth);
        }
        const quint64 table = quint64(out.size());
        const int offsetWidth = widthFor(table);
        for (quint64 offset : offsets)
            out += bigEndian(offset, offsetWidth);
        out += QByteArray(6, '\0');
        out += char(offsetWidth);
        out += char(refWidth);
        out += bigEndian(quint64(m_objects.size()), 8);
        out += bigEndian(quint64(top), 8);
        out += bigEndian(table, 8);
        return out;
    }

private:
    struct Object {
        QByteArray head;
        QList<int> refs;
    };

    int add(const QByteArray& head, const QList<int>& refs = {})
    {
        m_objects.append({head, refs});
        return int(m_objects.size()) - 1;
    }
    static QByteArray bigEndian(quint64 value, int width)
    {
        QByteArray out(width, '\0');
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            out[i] = char(value & 0xFF);
        return out;
    }
    static int widthFor(quint64 largest)
    {
        return largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : largest <= 0xFFFFFFFF ? 4 : 8;
    }
    // A marker with its count: in the marker up to 14, else an integer object after it.
    static QByteArray marked(int type, quint64 count)
    {
        if (count < 15)
            return QByteArray(1, char((type << 4) | int(count)));
        QByteArray out(1, char((type << 4) | 0xF));
        out += char(0x13);
        out += bigEndian(count, 8);
        return out;
    }

    QList<Object> m_objects;
};

} // namespace larkspan::test
