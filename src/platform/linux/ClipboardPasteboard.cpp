#include "platform/linux/ClipboardPasteboard.h"

#include "platform/linux/Logging.h"
#include "platform/linux/X11ErrorTrap.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/xfixesproto.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace larkspan {

// Qt handles each notice of a new CLIPBOARD owner on the main thread, and one costs several round
// trips to the server there: every editable text field asks who holds the clipboard and, once per
// owner, which types it offers (to know whether it can paste), each ask waiting for its answer. A
// program that takes the clipboard faster than that (hundreds of times a second) piles the notices
// up without end: no copy is read any more, and a quit waits behind them for minutes.
// The server writes a notice to every client watching the selection at the same moment; this
// filter watches CLIPBOARD on a connection of its own, so when Qt is about to handle a notice, that
// connection has already received every newer one. A notice older than the newest is passed over:
// Qt will handle the newer one anyway, so the last change of a burst always comes through, and only
// a main thread that keeps up hands Qt more than one notice. The text fields' asks are not made at
// all (dropPasteChecks() below).
static_assert(sizeof(xXFixesSelectionNotifyEvent) == 32, "a notice as the server sends it");

class ClipboardPasteboard::SupersededNotices : public QAbstractNativeEventFilter {
public:
    SupersededNotices()
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        Display* qtDisplay = x11 ? x11->display() : nullptr;
        if (!qtDisplay)
            return;
        // The notices Qt asks for.
        m_notices = std::make_unique<X11ClipboardNotices>(QByteArray(DisplayString(qtDisplay)));
        if (!m_notices->isOpen()) {
            m_notices.reset();
            return;
        }
        qGuiApp->installNativeEventFilter(this);
    }
    SupersededNotices(const SupersededNotices&) = delete;
    SupersededNotices& operator=(const SupersededNotices&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        // Qt hands over the event as the server sent it (the top bit marks one sent by a client).
        const auto* notice = static_cast<const xXFixesSelectionNotifyEvent*>(message);
        if ((notice->type & 0x7f) != m_notices->noticeEvent() || notice->selection != m_notices->clipboard())
            return false;
        readNotices();
        // Server times wrap around after 49 days: the difference tells which is newer.
        if (!m_newest || qint32(quint32(*m_newest) - quint32(notice->timestamp)) <= 0) {
            dropPasteChecks();
            return false;
        }
        ++m_passedOver;
        return true;
    }

    qint64 passedOver() const { return m_passedOver; }

private:
    // Qt's text fields and editors (Qt Quick's and the widgets') each connect to the clipboard's
    // change announcement when made, and on every change ask the new owner which types it offers,
    // to know whether they could paste: a wait on the main thread of up to five seconds (Qt's
    // limit) per field, with an owner that is slow or never answers. None of this program's uses
    // that: pasting with the keys reads the clipboard when asked. So whatever is connected to that
    // announcement (fields made since the last notice included) is dropped before Qt makes it.
    // Nothing here listens to it; the pasteboard follows QClipboard::changed.
    static void dropPasteChecks()
    {
        QObject::disconnect(QGuiApplication::clipboard(), &QClipboard::dataChanged, nullptr, nullptr);
    }

    // Takes what the own connection has received, without waiting.
    void readNotices()
    {
        Display* display = m_notices->display();
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == m_notices->noticeEvent())
                m_newest = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).timestamp;
        }
    }

    std::unique_ptr<X11ClipboardNotices> m_notices;
    std::optional<Time> m_newest; // the server time of the newest notice received
    qint64 m_passedOver = 0;
};

namespace {

// Targets of the X selection protocol that Qt lists among the formats: not content.
bool isProtocolTarget(const QString& format)
{
    return format == QLatin1String("TARGETS") || format == QLatin1String("MULTIPLE")
           || format == QLatin1String("TIMESTAMP") || format == QLatin1String("SAVE_TARGETS");
}

// What is read of each copy as it is made: what recording a text, files or rich text asks for.
QStringList typesReadAtOnce()
{
    return {PasteboardType::plainText, QStringLiteral("text/plain"), PasteboardType::fileURLs, PasteboardType::rtf,
            PasteboardType::html};
}

// The picture types read with a copy that brings neither text nor files (what would make its
// entry), in the order the capture takes them: PNG, TIFF, then any other that Qt can read. On the
// watcher's thread.
QStringList picturesToRead(const X11ClipboardReader::Copy& copy)
{
    for (const QString& text : {PasteboardType::plainText, QStringLiteral("text/plain")}) {
        const std::optional<QByteArray> bytes = copy.contents.value(text);
        if (bytes && !QString::fromUtf8(*bytes).trimmed().isEmpty())
            return {};
    }
    if (const std::optional<QByteArray> files = copy.contents.value(PasteboardType::fileURLs);
        files && !Pasteboard::localFilePaths(*files).isEmpty())
        return {};
    QStringList out;
    if (copy.types.contains(PasteboardType::png))
        out << PasteboardType::png;
    if (copy.types.contains(PasteboardType::tiff))
        out << PasteboardType::tiff;
    static const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const QString& type : copy.types)
        if (type.startsWith(QLatin1String("image/")) && !out.contains(type) && readable.contains(type.toLatin1()))
            out << type;
    return out;
}

// What a write puts on the clipboard, taken down without touching the clipboard.
class WrittenItems final : public Pasteboard {
public:
    qint64 changeCount() const override { return 0; }
    QStringList types() const override
    {
        QStringList out;
        for (const Item& item : m_items)
            for (const auto& typed : item)
                if (!out.contains(typed.first))
                    out.append(typed.first);
        return out;
    }
    QList<Item> items() const override { return m_items; }
    std::optional<QByteArray> data(const QString& type) const override
    {
        for (const Item& item : m_items)
            for (const auto& typed : item)
                if (typed.first == type)
                    return typed.second;
        return std::nullopt;
    }
    void clear() override { m_items.clear(); }
    void writeItems(const QList<Item>& items) override
    {
        if (!items.isEmpty())
            m_items = items;
    }

private:
    QList<Item> m_items;
};

Display* qtDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

ClipboardPasteboard::ClipboardPasteboard(QObject* parent, std::unique_ptr<X11AppActivation> sources)
    : QObject(parent), m_clipboard(QGuiApplication::clipboard()), m_sources(std::move(sources)),
      m_superseded(std::make_unique<SupersededNotices>())
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display && x11->connection()) {
        // Qt's windows, its clipboard's among them, have ids in the range the server gave its
        // connection.
        const xcb_setup_t* setup = xcb_get_setup(x11->connection());
        const X11ClipboardWatcher::Client own{setup->resource_id_base, setup->resource_id_mask};
        X11ClipboardWatcher::Namer namer;
        if (X11AppActivation* apps = m_sources.get()) {
            namer.program = [apps](unsigned long owner) { return apps->programOf(owner); };
            namer.front = [apps] { return apps->frontmost(); };
        }
        auto watcher = std::make_unique<X11ClipboardWatcher>(
            QByteArray(DisplayString(display)), own, typesReadAtOnce(), picturesToRead, kReadLimitMs,
            [this] { deliverSoon(); }, std::move(namer));
        if (watcher->isWatching())
            m_watcher = std::move(watcher);
    }
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        // Other programs' copies come from the watcher, each read as it was made; only this
        // program's own writes are taken here (Qt tells of both).
        if (mode != QClipboard::Clipboard || !qtHoldsClipboard())
            return;
        noteChange();
    });
}

ClipboardPasteboard::~ClipboardPasteboard()
{
    // Its thread ends before anything it hands copies to.
    m_watcher.reset();
}

qint64 ClipboardPasteboard::supersededNotices() const
{
    return m_superseded->passedOver();
}

qint64 ClipboardPasteboard::copiesPassedOver() const
{
    return m_watcher ? m_watcher->passedOver() : 0;
}

void ClipboardPasteboard::deliverSoon()
{
    // Any thread.
    if (!m_deliverySoon.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { deliver(); }, Qt::QueuedConnection);
}

void ClipboardPasteboard::deliver()
{
    const Taken next = takeNext();
    if (!next.taken) {
        m_deliverySoon = false;
        // A copy that came meanwhile found a hand-over still under way.
        if (m_watcher->hasWaiting())
            deliverSoon();
        return;
    }
    if (next.shown && m_listener)
        m_listener();
    // The next one on a later pass, after what the listener queued for this one.
    QMetaObject::invokeMethod(
        this, [this] { deliver(); }, Qt::QueuedConnection);
}

ClipboardPasteboard::Taken ClipboardPasteboard::takeNext(quint64 upTo)
{
    std::optional<X11ClipboardWatcher::Change> change = m_watcher ? m_watcher->take(upTo) : std::nullopt;
    if (!change)
        return {};
    // Copied before this program's own write, which holds the clipboard now: no more on it.
    const bool readText = change->copy.contents.value(PasteboardType::plainText).has_value();
    if (qtHoldsClipboard()) {
        qCDebug(lcX11) << "copy" << change->serial << "passed over: this program's own copy came after it";
        return {true, false};
    }
    const bool picture =
        std::any_of(change->copy.contents.keyBegin(), change->copy.contents.keyEnd(), [&](const QString& type) {
            return type.startsWith(QLatin1String("image/")) && change->copy.contents.value(type).has_value();
        });
    qCDebug(lcX11) << "copy" << change->serial << "handed over:"
                   << (change->empty            ? "nobody holds the clipboard"
                       : !change->copy.answered ? "its owner did not answer"
                       : readText               ? "text read"
                       : picture                ? "picture read"
                                                : "no text read");
    m_shown = std::make_shared<const X11ClipboardWatcher::Change>(std::move(*change));
    m_atStart = false;
    ++m_changeCount;
    return {true, true};
}

void ClipboardPasteboard::settle(std::chrono::milliseconds limit)
{
    if (!m_watcher)
        return;
    if (!m_watcher->settle(limit))
        qCWarning(lcX11) << "copies made just before were still being read after" << limit.count() << "ms";
    // Copies made after this are not waited for.
    m_settledUpTo = m_watcher->newestWaiting();
}

bool ClipboardPasteboard::handOverNext()
{
    return takeNext(m_settledUpTo).taken;
}

std::optional<Pasteboard::CopySource> ClipboardPasteboard::copySource() const
{
    // Another program's copy handed over (not this program's content, nor what was there at the
    // start, which is never captured).
    return m_shown ? m_shown->source : std::nullopt;
}

bool ClipboardPasteboard::qtHoldsClipboard()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || !x11->connection())
        return QGuiApplication::clipboard()->ownsClipboard(); // not X11: Qt's word is all there is
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    const X11ClipboardWatcher::Client qt{setup->resource_id_base, setup->resource_id_mask};
    return qt.holds(XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False)));
}

void ClipboardPasteboard::setChangeListener(std::function<void()> listener)
{
    m_listener = std::move(listener);
}

void ClipboardPasteboard::setUnreadWhenOffered(const QSet<QString>& types)
{
    if (m_watcher)
        m_watcher->setUnreadWhenOffered(types);
}

std::shared_ptr<const X11ClipboardWatcher::Change> ClipboardPasteboard::shown() const
{
    if (m_shown)
        return m_shown;
    if (m_atStart && m_watcher && !qtHoldsClipboard())
        return m_watcher->initial();
    return nullptr;
}

const QMimeData* ClipboardPasteboard::ownContent() const
{
    if (!qtHoldsClipboard())
        return nullptr;
    const QMimeData* mime = m_clipboard->mimeData(QClipboard::Clipboard);
    // Qt asks the server again: when another program took the clipboard in between, Qt hands over
    // its own reader of that program's content (whose every question waits for that program).
    if (!mime || mime->inherits("QInternalMimeData"))
        return nullptr;
    return mime;
}

bool ClipboardPasteboard::isEmpty() const
{
    if (const auto copy = shown())
        return copy->empty;
    if (qtHoldsClipboard())
        return false;
    Display* display = qtDisplay();
    return !display || XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False)) == None;
}

bool ClipboardPasteboard::ownerLeft() const
{
    const auto copy = shown();
    if (!copy || !copy->empty || !copy->ownerGone)
        return false;
    // Only while it is still so: a copy made since may be on its way.
    Display* display = qtDisplay();
    return display && XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False)) == None;
}

bool ClipboardPasteboard::writeWhileEmpty(const std::function<void(Pasteboard&)>& write)
{
    Display* display = qtDisplay();
    if (!display)
        return Pasteboard::writeWhileEmpty(write);
    // The clipboard is taken back by the selection's own rule, not under a server grab (which would
    // hold up every other program for as long as this one is held up inside it: stopped, in a
    // debugger, paging in): it is taken at the time of the change that emptied it, and the server
    // ignores a take older than the selection's last change of owner. So a program that copied
    // since (while the entry was read from disk, or at any moment up to the take) keeps the
    // clipboard. Without that time (the change that emptied it was not seen) nothing is taken.
    const auto emptied = shown();
    if (!emptied || !emptied->empty || emptied->since == 0)
        return false;
    const Window owner = qtSelectionOwner();
    if (owner == None)
        return false;
    WrittenItems written;
    write(written);
    if (written.items().isEmpty())
        return false;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XSetSelectionOwner(display, clipboard, owner, emptied->since);
    if (XGetSelectionOwner(display, clipboard) != owner) {
        qCDebug(lcX11) << "the clipboard was not taken back: another program copied since its owner went away";
        return false;
    }
    // Qt's own take, with its own time, now finds the clipboard held by its window already (it
    // would go over a program that took it in the instant between only if that program's time were
    // older than the last event Qt handled).
    writeItems(written.items());
    return qtHoldsClipboard();
}

Window ClipboardPasteboard::qtSelectionOwner()
{
    if (m_qtSelectionOwner != None)
        return m_qtSelectionOwner;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || !x11->connection())
        return None;
    // The window Qt makes for holding selections, among the top-level windows of its connection,
    // by the name Qt gives it.
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    const X11ClipboardWatcher::Client qt{setup->resource_id_base, setup->resource_id_mask};
    const X11ErrorTrap trap(display);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return None;
    static constexpr char kName[] = "Qt Selection Owner for ";
    for (unsigned int i = 0; i < count && m_qtSelectionOwner == None; ++i) {
        if (!qt.holds(children[i]))
            continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name && std::strncmp(name, kName, sizeof kName - 1) == 0)
            m_qtSelectionOwner = children[i];
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
    if (m_qtSelectionOwner == None)
        qCWarning(lcX11) << "Qt's window for the clipboard was not found: an entry is not offered again";
    return m_qtSelectionOwner;
}

void ClipboardPasteboard::noteChange()
{
    ++m_changeCount;
    m_shown.reset();
    m_atStart = false;
}

QStringList ClipboardPasteboard::types() const
{
    QStringList formats;
    if (const auto copy = shown())
        formats = copy->copy.types;
    else if (const QMimeData* mime = ownContent())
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
    // The X11 clipboard holds one item.
    Item item;
    if (const auto copy = shown()) {
        // What was read with the copy, in the order its types are offered.
        for (const QString& type : types()) {
            if (const std::optional<QByteArray> bytes = copy->copy.contents.value(type))
                item.append({type, *bytes});
        }
    } else if (const QMimeData* mime = ownContent()) {
        qsizetype total = 0;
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
    if (const auto copy = shown())
        return copy->copy.contents.value(type);
    const QMimeData* mime = ownContent();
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
