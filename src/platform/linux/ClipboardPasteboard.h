#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/X11ClipboardReader.h"

#include <QObject>

#include <memory>

class QClipboard;

namespace larkspan {

// The X11 CLIPBOARD selection: written through QClipboard, another program's content read over a
// connection of our own (Qt's reading would load every picture-format plug-in to list the types).
// The change count moves on every change of owner or content that Qt reports, the application's
// own writes included (Qt reports those at once).
// A notice of a change that a newer one already follows is passed over before Qt handles it, so
// that a program taking the clipboard hundreds of times a second cannot pile up work without end
// on the main thread.
// Needs a QGuiApplication; used on the main thread only.
class ClipboardPasteboard : public QObject, public Pasteboard {
public:
    explicit ClipboardPasteboard(QObject* parent = nullptr);
    ~ClipboardPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    QList<Item> items() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    void clear() override;
    void writeItems(const QList<Item>& items) override;
    bool isEmpty() const override;
    void setChangeListener(std::function<void()> listener) override;

    // How long items() waits, at most, for another program to hand over its formats.
    static constexpr int kReadLimitMs = 1000;

    // Qt's notices of a new CLIPBOARD owner passed over so far, because a newer one was on its way
    // (see ClipboardPasteboard.cpp).
    qint64 supersededNotices() const;

private:
    class SupersededNotices;

    void noteChange();
    // Another program's offer on the X11 display, read over a connection of our own for as long as
    // it holds the clipboard; null when this program holds it or there is no X11 display.
    X11ClipboardReader::Offer* othersOffer() const;

    QClipboard* m_clipboard;
    mutable std::unique_ptr<X11ClipboardReader::Offer> m_offer;
    qint64 m_changeCount = 0;
    std::function<void()> m_listener;
    std::unique_ptr<SupersededNotices> m_superseded;
};

} // namespace larkspan
