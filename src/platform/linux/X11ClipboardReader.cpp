#include "platform/linux/X11ClipboardReader.h"

#include <QDeadlineTimer>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <climits>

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

} // namespace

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
        } else if (const std::optional<QByteArray> targets =
                       reader.convert(XInternAtom(display, "TARGETS", False), kMaxTargets * qsizetype(sizeof(long)))) {
            QList<Atom> atoms;
            for (qsizetype at = 0; at + qsizetype(sizeof(long)) <= targets->size(); at += sizeof(long))
                atoms << Atom(*reinterpret_cast<const long*>(targets->constData() + at));
            Pasteboard::Item item;
            bool complete = true;
            Atom utf8 = 0;
            qsizetype total = 0;
            int asked = 0;
            for (Atom atom : std::as_const(atoms)) {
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
