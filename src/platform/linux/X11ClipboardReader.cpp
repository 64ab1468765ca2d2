#include "platform/linux/X11ClipboardReader.h"

#include <QDeadlineTimer>
#include <QHash>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cstring>
#include <vector>

namespace larkspan {

namespace {

using X11ClipboardReader::kMaxBytes;
using X11ClipboardReader::kMaxFormats;

class Reader {
public:
    Reader(Display* display, int limitMs) : m_display(display), m_deadline(limitMs)
    {
        m_clipboard = XInternAtom(display, "CLIPBOARD", False);
        m_property = XInternAtom(display, "LARKSPAN_CLIPBOARD_COPY", False);
        m_incr = XInternAtom(display, "INCR", False);
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, m_window, PropertyChangeMask);
    }

    bool ownerPresent() const { return XGetSelectionOwner(m_display, m_clipboard) != 0; }

    // Gives the requests from now on that long again.
    void restart(int limitMs) { m_deadline = QDeadlineTimer(limitMs); }

    // The data of `target`: nullopt on time-out; an empty array when the owner refused or sent more
    // than `budget` bytes.
    std::optional<QByteArray> convert(Atom target, qsizetype budget, Atom* type = nullptr)
    {
        XDeleteProperty(m_display, m_window, m_property);
        XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
        XFlush(m_display);
        XEvent event;
        if (!waitFor(event, [this](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == m_window;
            }))
            return std::nullopt;
        if (event.xselection.property == 0)
            return QByteArray();
        Atom actual = 0;
        bool whole = true;
        QByteArray bytes = takeProperty(&actual, budget, &whole);
        if (!whole)
            return QByteArray();
        if (actual == m_incr) {
            bytes.clear();
            for (;;) {
                if (!waitFor(event, [this](const XEvent& e) {
                        return e.type == PropertyNotify && e.xproperty.window == m_window
                               && e.xproperty.atom == m_property && e.xproperty.state == PropertyNewValue;
                    }))
                    return std::nullopt;
                const QByteArray chunk = takeProperty(&actual, budget - bytes.size(), &whole);
                if (!whole)
                    return QByteArray(); // the owner may go on sending: its chunks are ignored
                if (chunk.isEmpty())
                    break;
                bytes += chunk;
            }
        }
        if (type)
            *type = actual;
        return bytes;
    }

    ~Reader() { XDestroyWindow(m_display, m_window); }

    Display* display() const { return m_display; }

private:
    template <typename Match> bool waitFor(XEvent& event, Match match)
    {
        for (;;) {
            while (XPending(m_display)) {
                XNextEvent(m_display, &event);
                if (match(event))
                    return true;
            }
            const qint64 left = m_deadline.remainingTime();
            if (left == 0)
                return false;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, int(left));
        }
    }

    // Reads and deletes the property (deleting tells an INCR sender to go on), at most `budget`
    // bytes of it; `whole` turns false when the property holds more (nothing is returned then).
    QByteArray takeProperty(Atom* type, qsizetype budget, bool* whole)
    {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QByteArray out;
        // The length is counted in 32-bit units; one more than the budget tells an oversized one.
        const long units = long(std::max<qsizetype>(budget, 0) / 4 + 1);
        if (XGetWindowProperty(m_display, m_window, m_property, 0, units, True, AnyPropertyType, type, &format, &count,
                               &after, &data)
                == Success
            && data) {
            // Format 32 arrives as longs.
            const qsizetype unit = format == 32 ? qsizetype(sizeof(long)) : format / 8;
            const qsizetype size = qsizetype(count) * (format == 32 ? 4 : unit);
            if (after > 0 || size > budget)
                *whole = false;
            else
                out = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count) * unit);
        }
        if (data)
            XFree(data);
        if (!*whole)
            XDeleteProperty(m_display, m_window, m_property);
        return out;
    }

    Display* m_display;
    QDeadlineTimer m_deadline;
    Atom m_clipboard, m_property, m_incr;
    Window m_window;
};

// The atoms of the owner's TARGETS answer: nullopt on time-out; empty when it refused.
std::optional<QList<Atom>> targetsOf(Reader& reader)
{
    Display* display = reader.display();
    const std::optional<QByteArray> targets = reader.convert(XInternAtom(display, "TARGETS", False),
                                                             X11ClipboardReader::kMaxTargets * qsizetype(sizeof(long)));
    if (!targets)
        return std::nullopt;
    QList<Atom> atoms;
    for (qsizetype at = 0; at + qsizetype(sizeof(long)) <= targets->size(); at += sizeof(long)) {
        long value = 0;
        std::memcpy(&value, targets->constData() + at, sizeof value);
        atoms << Atom(value);
    }
    return atoms;
}

} // namespace

QString X11ClipboardReader::typeOf(const QString& targetName)
{
    if (targetName == QLatin1String("STRING") || targetName == QLatin1String("UTF8_STRING")
        || targetName == QLatin1String("TEXT"))
        return QStringLiteral("text/plain");
    if (targetName == QLatin1String("PIXMAP"))
        return QStringLiteral("image/ppm");
    if (targetName == QLatin1String("text/x-moz-url"))
        return QStringLiteral("text/uri-list");
    if (targetName == QLatin1String("TARGETS") || targetName == QLatin1String("MULTIPLE")
        || targetName == QLatin1String("TIMESTAMP") || targetName == QLatin1String("SAVE_TARGETS"))
        return QString();
    return targetName;
}

std::optional<QStringList> X11ClipboardReader::types(const QByteArray& displayName, int limitMs)
{
    return Offer(displayName, limitMs).types();
}

struct X11ClipboardReader::Offer::Private {
    Display* display = nullptr;
    std::unique_ptr<Reader> reader;
    int limitMs = 0;
    bool asked = false;
    std::optional<QStringList> types;
    QHash<QString, Atom> atoms; // target name → atom
    QHash<QString, std::optional<QByteArray>> contents;

    // The content of the target of that name, once asked for.
    std::optional<QByteArray> content(const QString& name)
    {
        const auto atom = atoms.constFind(name);
        if (atom == atoms.cend())
            return std::nullopt;
        const auto known = contents.constFind(name);
        if (known != contents.cend())
            return *known;
        reader->restart(limitMs);
        std::optional<QByteArray> bytes = reader->convert(*atom, kMaxBytes);
        if (bytes && bytes->isEmpty())
            bytes.reset(); // refused, or more than the bound
        contents.insert(name, bytes);
        return bytes;
    }
};

X11ClipboardReader::Offer::Offer(const QByteArray& displayName, int limitMs) : d(new Private)
{
    d->limitMs = limitMs;
    d->display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (d->display)
        d->reader = std::make_unique<Reader>(d->display, limitMs);
}

X11ClipboardReader::Offer::~Offer()
{
    d->reader.reset();
    if (d->display)
        XCloseDisplay(d->display);
    delete d;
}

std::optional<QStringList> X11ClipboardReader::Offer::types()
{
    if (!d->reader)
        return std::nullopt;
    if (d->asked)
        return d->types;
    d->asked = true;
    d->reader->restart(d->limitMs);
    if (!d->reader->ownerPresent()) {
        d->types = QStringList();
        return d->types;
    }
    const std::optional<QList<Atom>> atoms = targetsOf(*d->reader);
    if (!atoms)
        return std::nullopt;
    QStringList out;
    // One request for every name; an atom the server does not know fails the whole call, so the
    // names are then asked one by one.
    std::vector<char*> names(size_t(atoms->size()), nullptr);
    QList<Atom> list = *atoms;
    const bool together = list.isEmpty() || XGetAtomNames(d->display, list.data(), int(list.size()), names.data()) != 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        char* name = together ? names[size_t(i)] : XGetAtomName(d->display, list.at(i));
        if (!name)
            continue;
        const QString target = QString::fromLatin1(name);
        XFree(name);
        d->atoms.insert(target, list.at(i));
        const QString type = typeOf(target);
        if (!type.isEmpty() && !out.contains(type))
            out.append(type);
    }
    d->types = out;
    return d->types;
}

std::optional<QByteArray> X11ClipboardReader::Offer::data(const QString& type)
{
    if (!types())
        return std::nullopt;
    const bool text = type == QLatin1String("text/plain") || type == PasteboardType::plainText;
    // The exact target first, but for "text/plain" the old text names come before it (as with Qt).
    if (type != QLatin1String("text/plain") && d->atoms.contains(type))
        return d->content(type);
    if (text) {
        if (d->atoms.contains(QStringLiteral("UTF8_STRING")))
            return d->content(QStringLiteral("UTF8_STRING"));
        for (const char* latin1 : {"STRING", "TEXT"}) {
            if (d->atoms.contains(QLatin1String(latin1))) {
                const std::optional<QByteArray> bytes = d->content(QLatin1String(latin1));
                return bytes ? std::optional(QString::fromLatin1(*bytes).toUtf8()) : std::nullopt;
            }
        }
        for (const char* mime : {"text/plain;charset=utf-8", "text/plain"}) {
            if (d->atoms.contains(QLatin1String(mime)))
                return d->content(QLatin1String(mime));
        }
        return std::nullopt;
    }
    if (type == QLatin1String("text/uri-list") && d->atoms.contains(QStringLiteral("text/x-moz-url"))) {
        // UTF-16: the address, a line break and the page's title.
        const std::optional<QByteArray> bytes = d->content(QStringLiteral("text/x-moz-url"));
        if (!bytes)
            return std::nullopt;
        const QString value =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes->constData()), bytes->size() / 2);
        return value.section(u'\n', 0, 0).toUtf8();
    }
    return std::nullopt;
}

std::optional<QList<Pasteboard::Item>> X11ClipboardReader::read(const QByteArray& displayName, int limitMs)
{
    Display* display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display)
        return std::nullopt;
    std::optional<QList<Pasteboard::Item>> result;
    {
        Reader reader(display, limitMs);
        if (!reader.ownerPresent()) {
            result = QList<Pasteboard::Item>{};
        } else if (const std::optional<QList<Atom>> atoms = targetsOf(reader)) {
            Pasteboard::Item item;
            bool complete = true;
            Atom utf8 = 0;
            qsizetype total = 0;
            int asked = 0;
            for (Atom atom : *atoms) {
                char* name = XGetAtomName(display, atom);
                const QString type = name ? QString::fromLatin1(name) : QString();
                if (name)
                    XFree(name);
                if (type == QLatin1String("UTF8_STRING"))
                    utf8 = atom;
                if (!type.contains(u'/') || item.size() >= kMaxFormats || asked >= 2 * kMaxFormats)
                    continue; // protocol targets and the old text names; an owner offering without end
                ++asked;
                const std::optional<QByteArray> data = reader.convert(atom, kMaxBytes - total);
                if (!data) {
                    complete = false;
                    break;
                }
                total += data->size();
                if (!data->isEmpty())
                    item.append({type, *data});
            }
            const bool hasText = std::any_of(item.cbegin(), item.cend(), [](const auto& pair) {
                return pair.first == PasteboardType::plainText || pair.first == QLatin1String("text/plain");
            });
            if (complete && !hasText && utf8) {
                const std::optional<QByteArray> text = reader.convert(utf8, kMaxBytes - total);
                if (!text)
                    complete = false;
                else if (!text->isEmpty())
                    item.append({PasteboardType::plainText, *text});
            }
            if (complete)
                result = item.isEmpty() ? QList<Pasteboard::Item>{} : QList<Pasteboard::Item>{item};
        }
    }
    XCloseDisplay(display);
    return result;
}

} // namespace larkspan
