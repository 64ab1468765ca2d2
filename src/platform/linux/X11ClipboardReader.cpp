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
    // The time the requests name (the moment the copy was made; CurrentTime by default): an owner
    // that took the clipboard later may refuse them rather than answer with its newer content.
    void setTime(Time time) { m_time = time; }
    // Waits end early when this descriptor becomes readable (-1: none).
    void setStop(int fd) { m_stop = fd; }
    // Events of this type tell that a newer copy is there: once one arrives, a request still
    // waiting for its answer gets at most `limitMs` more (0 = no such events).
    void setNewerCopy(int eventType, int limitMs)
    {
        m_newerType = eventType;
        m_newerLimitMs = limitMs;
        m_newerSeen = false;
    }
    bool newerSeen() const { return m_newerSeen; }

    // The data of `target`: nullopt on time-out; an empty array when the owner refused or sent more
    // than `budget` bytes.
    std::optional<QByteArray> convert(Atom target, qsizetype budget, Atom* type = nullptr)
    {
        request(target, m_property);
        return collect(target, m_property, budget, type);
    }

    // Asks the owner for `target` into `property` of the reader's window; collect() takes the
    // answer. Several requests, each into a property of its own, can wait at once.
    void request(Atom target, Atom property)
    {
        XDeleteProperty(m_display, m_window, property);
        XConvertSelection(m_display, m_clipboard, target, property, m_window, m_time);
        XFlush(m_display);
    }

    // The answer to request(target, property) (see convert()).
    std::optional<QByteArray> collect(Atom target, Atom property, qsizetype budget, Atom* type = nullptr)
    {
        XEvent event;
        if (!waitFor(event, [this, target](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == m_window && e.xselection.target == target;
            }))
            return std::nullopt;
        if (event.xselection.property == 0)
            return QByteArray();
        Atom actual = 0;
        bool whole = true;
        QByteArray bytes = takeProperty(property, &actual, budget, &whole);
        if (!whole)
            return QByteArray();
        if (actual == m_incr) {
            bytes.clear();
            for (;;) {
                if (!waitFor(event, [this, property](const XEvent& e) {
                        return e.type == PropertyNotify && e.xproperty.window == m_window
                               && e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
                    }))
                    return std::nullopt;
                Atom chunkType = 0;
                const QByteArray chunk = takeProperty(property, &chunkType, budget - bytes.size(), &whole);
                if (!whole)
                    return QByteArray(); // the owner may go on sending: its chunks are ignored
                // The notice of a value taken already (the size that began the transfer is one):
                // the property is gone. The transfer ends with a value of length zero.
                if (chunkType == None)
                    continue;
                if (chunk.isEmpty())
                    break;
                bytes += chunk;
                actual = chunkType;
            }
        }
        if (type)
            *type = actual;
        return bytes;
    }

    // Answers that came too late for the requests that asked for them go.
    void dropAnswers()
    {
        XEvent event;
        while (XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &event)) {
        }
    }

    ~Reader() { XDestroyWindow(m_display, m_window); }

    Display* display() const { return m_display; }

private:
    // Takes the first event that matches from the queue; the others stay there, in order (on a
    // watcher's connection they include the notices of newer copies).
    template <typename Match> bool waitFor(XEvent& event, Match match)
    {
        struct Check {
            Reader* reader;
            Match* match;
        } check{this, &match};
        const auto predicate = [](Display*, XEvent* candidate, XPointer argument) -> Bool {
            auto* c = reinterpret_cast<Check*>(argument);
            if (c->reader->m_newerType && candidate->type == c->reader->m_newerType && !c->reader->m_newerSeen) {
                c->reader->m_newerSeen = true;
                if (c->reader->m_deadline.remainingTime() > c->reader->m_newerLimitMs)
                    c->reader->m_deadline = QDeadlineTimer(c->reader->m_newerLimitMs);
            }
            return (*c->match)(*candidate) ? True : False;
        };
        for (;;) {
            if (XCheckIfEvent(m_display, &event, predicate, reinterpret_cast<XPointer>(&check)))
                return true;
            const qint64 left = m_deadline.remainingTime();
            if (left == 0)
                return false;
            pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_stop, POLLIN, 0}};
            ::poll(fds, m_stop >= 0 ? 2 : 1, int(left));
            if (m_stop >= 0 && (fds[1].revents & POLLIN))
                return false;
        }
    }

    // Reads and deletes the property (deleting tells an INCR sender to go on), at most `budget`
    // bytes of it; `whole` turns false when the property holds more (nothing is returned then).
    QByteArray takeProperty(Atom property, Atom* type, qsizetype budget, bool* whole)
    {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QByteArray out;
        // The length is counted in 32-bit units; one more than the budget tells an oversized one.
        const long units = long(std::max<qsizetype>(budget, 0) / 4 + 1);
        if (XGetWindowProperty(m_display, m_window, property, 0, units, True, AnyPropertyType, type, &format, &count,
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
            XDeleteProperty(m_display, m_window, property);
        return out;
    }

    Display* m_display;
    QDeadlineTimer m_deadline;
    Atom m_clipboard, m_property, m_incr;
    Window m_window;
    Time m_time = CurrentTime;
    int m_stop = -1;
    int m_newerType = 0;
    int m_newerLimitMs = 0;
    bool m_newerSeen = false;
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

// The content of `type` among the owner's targets, as Qt's X11 clipboard hands it over (see
// Offer::data): `offered(name)` tells whether the owner offers the target of that name,
// `content(name)` reads it.
template <typename Offered, typename Content>
std::optional<QByteArray> dataOf(const QString& type, Offered offered, Content content)
{
    const bool text = type == QLatin1String("text/plain") || type == PasteboardType::plainText;
    // The exact target first, but for "text/plain" the old text names come before it (as with Qt).
    if (type != QLatin1String("text/plain") && offered(type))
        return content(type);
    if (text) {
        if (offered(QStringLiteral("UTF8_STRING")))
            return content(QStringLiteral("UTF8_STRING"));
        for (const char* latin1 : {"STRING", "TEXT"}) {
            if (offered(QLatin1String(latin1))) {
                const std::optional<QByteArray> bytes = content(QLatin1String(latin1));
                return bytes ? std::optional(QString::fromLatin1(*bytes).toUtf8()) : std::nullopt;
            }
        }
        for (const char* mime : {"text/plain;charset=utf-8", "text/plain"}) {
            if (offered(QLatin1String(mime)))
                return content(QLatin1String(mime));
        }
        return std::nullopt;
    }
    if (type == QLatin1String("text/uri-list") && offered(QStringLiteral("text/x-moz-url"))) {
        // UTF-16: the address, a line break and the page's title.
        const std::optional<QByteArray> bytes = content(QStringLiteral("text/x-moz-url"));
        if (!bytes)
            return std::nullopt;
        const QString value =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes->constData()), bytes->size() / 2);
        return value.section(u'\n', 0, 0).toUtf8();
    }
    return std::nullopt;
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
    return dataOf(
        type, [this](const QString& name) { return d->atoms.contains(name); },
        [this](const QString& name) { return d->content(name); });
}

struct X11ClipboardReader::CopyReader::Private {
    Display* display = nullptr;
    std::unique_ptr<Reader> reader;
    int newerCopyEvent = 0;
    Atom targetsAtom = 0, utf8Atom = 0;
    Atom targetsProperty = 0, textProperty = 0; // where the answers are put
    QHash<Atom, QString> names;                 // atoms are the server's for its life: each is named once

    // The names of the atoms, asked of the server for those not known yet (together; one by one
    // when the server does not know one of them).
    void name(const QList<Atom>& atoms)
    {
        QList<Atom> unknown;
        for (Atom atom : atoms)
            if (!names.contains(atom) && !unknown.contains(atom))
                unknown << atom;
        if (unknown.isEmpty())
            return;
        std::vector<char*> out(size_t(unknown.size()), nullptr);
        const bool together = XGetAtomNames(display, unknown.data(), int(unknown.size()), out.data()) != 0;
        for (qsizetype i = 0; i < unknown.size(); ++i) {
            char* text = together ? out[size_t(i)] : XGetAtomName(display, unknown.at(i));
            if (!text)
                continue;
            names.insert(unknown.at(i), QString::fromLatin1(text));
            XFree(text);
        }
        // A bound on what an owner offering made-up names can make this keep.
        if (names.size() > 4 * kMaxTargets)
            names.clear();
    }
};

X11ClipboardReader::CopyReader::CopyReader(_XDisplay* display, int stopFd, int newerCopyEvent) : d(new Private)
{
    d->display = display;
    d->reader = std::make_unique<Reader>(display, 0);
    d->reader->setStop(stopFd);
    d->newerCopyEvent = newerCopyEvent;
    d->targetsAtom = XInternAtom(display, "TARGETS", False);
    d->utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    d->targetsProperty = XInternAtom(display, "LARKSPAN_CLIPBOARD_TARGETS", False);
    d->textProperty = XInternAtom(display, "LARKSPAN_CLIPBOARD_TEXT", False);
}

X11ClipboardReader::CopyReader::~CopyReader()
{
    d->reader.reset();
    delete d;
}

bool X11ClipboardReader::CopyReader::newerSeen() const
{
    return d->reader->newerSeen();
}

X11ClipboardReader::Copy X11ClipboardReader::CopyReader::read(unsigned long time, const QStringList& wanted,
                                                              const QSet<QString>& unreadWhenOffered, int limitMs,
                                                              int supersededLimitMs)
{
    Copy copy;
    Reader& reader = *d->reader;
    reader.dropAnswers();
    reader.setTime(Time(time));
    reader.setNewerCopy(d->newerCopyEvent, supersededLimitMs);
    reader.restart(limitMs);
    // The list of types and the text at once: most copies are text, offered as UTF8_STRING, and
    // an owner that answers the one answers the other in the same pass (a program copying every
    // few milliseconds may have replaced its copy by the time a second request would reach it).
    const bool text = wanted.contains(PasteboardType::plainText) || wanted.contains(QLatin1String("text/plain"));
    reader.request(d->targetsAtom, d->targetsProperty);
    if (text)
        reader.request(d->utf8Atom, d->textProperty);
    std::optional<std::optional<QByteArray>> utf8; // the answer, once taken
    const auto takeUtf8 = [&]() -> std::optional<QByteArray> {
        if (!utf8) {
            reader.restart(reader.newerSeen() ? supersededLimitMs : limitMs);
            std::optional<QByteArray> bytes = reader.collect(d->utf8Atom, d->textProperty, kMaxBytes);
            if (bytes && bytes->isEmpty())
                bytes.reset(); // refused, or more than the bound
            utf8 = bytes;
        }
        return *utf8;
    };
    const std::optional<QByteArray> list =
        reader.collect(d->targetsAtom, d->targetsProperty, kMaxTargets * qsizetype(sizeof(long)));
    if (!list)
        return copy;
    copy.answered = true;
    QList<Atom> atoms;
    for (qsizetype at = 0; at + qsizetype(sizeof(long)) <= list->size(); at += sizeof(long)) {
        long value = 0;
        std::memcpy(&value, list->constData() + at, sizeof value);
        atoms << Atom(value);
    }
    d->name(atoms);
    QHash<QString, Atom> offered;
    for (Atom atom : std::as_const(atoms)) {
        const QString target = d->names.value(atom);
        if (target.isEmpty())
            continue;
        offered.insert(target, atom);
        const QString type = typeOf(target);
        if (!type.isEmpty() && !copy.types.contains(type))
            copy.types.append(type);
    }
    const bool unread = std::any_of(copy.types.cbegin(), copy.types.cend(),
                                    [&](const QString& type) { return unreadWhenOffered.contains(type); });
    // Each target read once, however many of the types asked for come from it; all of them
    // together at most kMaxBytes.
    QHash<QString, std::optional<QByteArray>> targets;
    qsizetype total = 0;
    for (const QString& type : wanted) {
        if (unread) {
            copy.contents.insert(type, std::nullopt);
            continue;
        }
        copy.contents.insert(type, dataOf(
                                       type, [&](const QString& name) { return offered.contains(name); },
                                       [&](const QString& name) -> std::optional<QByteArray> {
                                           if (const auto known = targets.constFind(name); known != targets.cend())
                                               return *known;
                                           std::optional<QByteArray> bytes;
                                           if (text && name == QLatin1String("UTF8_STRING")) {
                                               bytes = takeUtf8();
                                           } else {
                                               reader.restart(reader.newerSeen() ? supersededLimitMs : limitMs);
                                               bytes = reader.convert(offered.value(name), kMaxBytes - total);
                                               if (bytes && bytes->isEmpty())
                                                   bytes.reset(); // refused, or more than the bound
                                           }
                                           if (bytes && bytes->size() > kMaxBytes - total)
                                               bytes.reset();
                                           total += bytes ? bytes->size() : 0;
                                           targets.insert(name, bytes);
                                           return bytes;
                                       }));
    }
    // The text asked for at once is taken even when unused (not offered: refused), so that its
    // answer is not taken for the next copy's.
    if (text)
        takeUtf8();
    return copy;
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
