#pragma once

#include "platform/Pasteboard.h"

namespace larkspan::test {

// An in-memory clipboard. Every write or clear moves the change count, as the real one does;
// `simulateCopy` stands for another application copying.
class FakePasteboard : public Pasteboard {
public:
    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    QList<Item> items() const override { return m_items; }
    std::optional<QByteArray> data(const QString& type) const override;
    void clear() override;
    void writeItems(const QList<Item>& items) override;
    bool isEmpty() const override { return m_items.isEmpty(); }
    void setChangeListener(std::function<void()> listener) override { m_listener = std::move(listener); }
    std::optional<CopySource> copySource() const override { return source; }

    // Another program copies (an empty list: the program that held the clipboard exited). The
    // change listener is told, as the X11 clipboard does.
    void simulateCopy(const QList<Item>& items);
    void simulateCopyText(const QString& text);

    int writes = 0; // clear() and writeItems() calls made by the code under test
    // Who made the copy, as a pasteboard that names it with the copy tells (none: it does not).
    std::optional<CopySource> source;

private:
    qint64 m_changeCount = 1;
    QList<Item> m_items;
    std::function<void()> m_listener;
};

} // namespace larkspan::test
