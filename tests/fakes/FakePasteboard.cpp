/*
 * Keeps the content as a list of items beside a change count that moves when it is replaced or
 * cleared; only simulated copies call the listener.
 */
#include "fakes/FakePasteboard.h"

namespace larkspan::test {

QStringList FakePasteboard::types() const
{
    QStringList out;
    // A type carried by several items is listed once, at its first place.
    for (const Item& item : m_items)
        for (const auto& [type, bytes] : item)
            if (!out.contains(type))
                out.append(type);
    return out;
}

std::optional<QByteArray> FakePasteboard::data(const QString& type) const
{
    for (const Item& item : m_items)
        for (const auto& [t, bytes] : item)
            if (t == type)
                return bytes;
    return std::nullopt;
}

void FakePasteboard::clear()
{
    ++writes;
    m_items.clear();
    ++m_changeCount;
}

void FakePasteboard::writeItems(const QList<Item>& items)
{
    ++writes;
    // An empty list counts as a write but leaves content and change count alone.
    if (items.isEmpty())
        return;
    m_items = items;
    ++m_changeCount;
}

void FakePasteboard::simulateCopy(const QList<Item>& items)
{
    m_items = items;
    ++m_changeCount;
    if (m_listener)
        m_listener();
}

void FakePasteboard::simulateCopyText(const QString& text)
{
    simulateCopy({Item{{PasteboardType::plainText, text.toUtf8()}}});
}

} // namespace larkspan::test
