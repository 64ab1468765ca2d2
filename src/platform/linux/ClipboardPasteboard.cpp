#include "platform/linux/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>

namespace larkspan {

namespace {

// Targets of the X selection protocol that Qt lists among the formats: not content.
bool isProtocolTarget(const QString& format)
{
    return format == QLatin1String("TARGETS") || format == QLatin1String("MULTIPLE")
           || format == QLatin1String("TIMESTAMP") || format == QLatin1String("SAVE_TARGETS");
}

} // namespace

ClipboardPasteboard::ClipboardPasteboard(QObject* parent) : QObject(parent), m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        noteChange();
        // Our own writes are reported at once too; only other programs' changes are announced.
        if (m_listener && !m_clipboard->ownsClipboard())
            m_listener();
    });
}

void ClipboardPasteboard::setChangeListener(std::function<void()> listener)
{
    m_listener = std::move(listener);
}

bool ClipboardPasteboard::isEmpty() const
{
    if (m_clipboard->ownsClipboard())
        return false;
    // Asking the server who holds the selection avoids waiting on a program that is slow to answer.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (Display* display = x11->display()) {
            const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
            return XGetSelectionOwner(display, clipboard) == None;
        }
    }
    return types().isEmpty();
}

void ClipboardPasteboard::noteChange()
{
    ++m_changeCount;
    m_offer.reset();
}

X11ClipboardReader::Offer* ClipboardPasteboard::othersOffer() const
{
    if (m_clipboard->ownsClipboard()) {
        m_offer.reset();
        return nullptr;
    }
    if (!m_offer) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        Display* display = x11 ? x11->display() : nullptr;
        if (!display)
            return nullptr;
        m_offer = std::make_unique<X11ClipboardReader::Offer>(QByteArray(DisplayString(display)), kReadLimitMs);
    }
    return m_offer.get();
}

QStringList ClipboardPasteboard::types() const
{
    QStringList formats;
    if (X11ClipboardReader::Offer* offer = othersOffer())
        formats = offer->types().value_or(QStringList());
    else if (const QMimeData* mime = m_clipboard->mimeData(QClipboard::Clipboard))
        formats = mime->formats();
    QStringList out;
    for (const QString& format : std::as_const(formats)) {
        if (isProtocolTarget(format) || out.contains(format))
            continue;
        out.append(format);
        if (format == QLatin1String("text/plain") && !out.contains(PasteboardType::plainText))
            out.append(PasteboardType::plainText);
    }
    return out;
}

QList<Pasteboard::Item> ClipboardPasteboard::items() const
{
    // Another program's clipboard is read over a connection of our own, bounded in formats, bytes
    // and time: through Qt every format would be asked for on this thread, each with its own wait.
    if (!m_clipboard->ownsClipboard()) {
        if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
            if (Display* display = x11->display())
                return X11ClipboardReader::read(QByteArray(DisplayString(display)), kReadLimitMs)
                    .value_or(QList<Item>{});
        }
    }
    // The X11 clipboard holds one item: every format read now, while its owner is there.
    Item item;
    qsizetype total = 0;
    if (const QMimeData* mime = m_clipboard->mimeData(QClipboard::Clipboard)) {
        for (const QString& format : mime->formats()) {
            if (isProtocolTarget(format) || item.size() >= X11ClipboardReader::kMaxFormats)
                continue;
            const QByteArray bytes = mime->data(format);
            if (bytes.isNull() || total + bytes.size() > X11ClipboardReader::kMaxBytes)
                continue;
            total += bytes.size();
            item.append({format, bytes});
        }
    }
    if (item.isEmpty())
        return {};
    return {item};
}

std::optional<QByteArray> ClipboardPasteboard::data(const QString& type) const
{
    if (X11ClipboardReader::Offer* offer = othersOffer())
        return offer->data(type);
    const QMimeData* mime = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return std::nullopt;
    if (type == PasteboardType::plainText) {
        if (mime->hasFormat(type))
            return mime->data(type);
        if (mime->hasText())
            return mime->text().toUtf8();
        return std::nullopt;
    }
    if (!mime->hasFormat(type))
        return std::nullopt;
    return mime->data(type);
}

void ClipboardPasteboard::clear()
{
    const qint64 before = m_changeCount;
    m_clipboard->clear(QClipboard::Clipboard);
    if (m_changeCount == before)
        noteChange(); // a clear of an already empty clipboard is still a change for the caller
}

void ClipboardPasteboard::writeItems(const QList<Item>& items)
{
    if (items.isEmpty())
        return;
    // The X11 clipboard has one item: the first one's types are offered.
    auto* mime = new QMimeData;
    for (const auto& [type, bytes] : items.first()) {
        if (type == PasteboardType::plainText) {
            mime->setText(QString::fromUtf8(bytes)); // text/plain, UTF8_STRING and friends
            mime->setData(type, bytes);
        } else if (type == PasteboardType::fileURLs) {
            mime->setData(type, bytes);
            // File managers of GNOME-like desktops read this form.
            QByteArray gnome("copy");
            for (const QByteArray& line : bytes.split('\n')) {
                const QByteArray url = line.trimmed();
                if (!url.isEmpty())
                    gnome.append('\n').append(url);
            }
            mime->setData(PasteboardType::gnomeCopiedFiles, gnome);
        } else {
            mime->setData(type, bytes);
        }
    }
    const qint64 before = m_changeCount;
    m_clipboard->setMimeData(mime, QClipboard::Clipboard);
    if (m_changeCount == before)
        noteChange();
}

} // namespace larkspan
