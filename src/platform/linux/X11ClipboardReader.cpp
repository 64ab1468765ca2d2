#include "platform/linux/X11ClipboardReader.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QScopeGuard>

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
        m_windows[0] = makeWindow();
        m_windows[1] = makeWindow();
    }

    bool ownerPresent() const { return XGetSelectionOwner(m_display, m_clipboard) != 0; }

    // Gives the requests from now on that long again.
    void restart(int limitMs)
    {
        m_deadline = QDeadlineTimer(limitMs);
        m_hurried = false;
    }
    // The time the requests name (the moment the copy was made; CurrentTime by default): an owner
    // that took the clipboard later may refuse them rather than answer with its newer content.
    void setTime(Time time) { m_time = time; }
    // Waits end early when this descriptor becomes readable (-1: none).
    void setStop(int fd) { m_stop = fd; }
    // Once this descriptor becomes readable (-1: none), a wait gets at most `graceMs` more.
    void setHurry(int fd, int graceMs)
    {
        m_hurry = fd;
        m_hurryGraceMs = graceMs;
    }
    // Events of this type tell that a newer copy is there (0 = no such events). The server queues
    // events in the order it makes them: an answer queued after such a notice was sent once the
    // newer copy had been made and may hold its content. So once one is seen, an answer that did
    // not come before it is neither waited for nor taken (collect() gives nothing); only a
    // transfer in parts that its first answer began before it goes on to its end.
    void setNewerCopy(int eventType)
    {
        m_newerType = eventType;
        m_newerSeen = false;
    }
    // Whether such an event came before the answers taken so far (or while waiting for one).
    bool newerSeen() const { return m_newerSeen; }
    // Where convert() has the owner put its answers.
    void setProperty(Atom property) { m_property = property; }

    // The data of `target`: nullopt on time-out; an empty array when the owner refused or sent more
    // than `budget` bytes.
    std::optional<QByteArray> convert(Atom target, qsizetype budget, Atom* type = nullptr)
    {
        request(target, m_property);
        return collect(target, m_property, budget, type);
    }

    // Asks the owner for `target` into `property` of one of the reader's two windows (`aside`: the
    // second); collect() takes the answer. Several requests, each into a property of its own, can
    // wait at once. Requests that wait at once go from different windows: an owner may take the
    // deletion of any property of a window for the go-on of a transfer in parts to that window
    // (xclip does), and the answer to the other request, taken meanwhile, would then make it skip
    // a part, and answer nothing more to that window.
    void request(Atom target, Atom property, bool aside = false)
    {
        const Window window = m_windows[aside ? 1 : 0];
        XDeleteProperty(m_display, window, property);
        XConvertSelection(m_display, m_clipboard, target, property, window, m_time);
        XFlush(m_display);
    }

    // The answer to request(target, property, aside) (see convert()). An answer that names another
    // property is one to an earlier request (from a read that ended before its answer came).
    std::optional<QByteArray> collect(Atom target, Atom property, qsizetype budget, Atom* type = nullptr,
                                      bool aside = false)
    {
        const int which = aside ? 1 : 0;
        const Window window = m_windows[which];
        XEvent event;
        if (!waitFor(event, [window, target, property](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.target == target
                       && (e.xselection.property == property || e.xselection.property == None);
            }))
            return std::nullopt;
        if (event.xselection.property == 0)
            return QByteArray();
        Atom actual = 0;
        bool whole = true;
        QByteArray bytes = takeProperty(window, property, &actual, budget, &whole);
        if (!whole)
            return QByteArray();
        if (actual == m_incr) {
            bytes.clear();
            // The owner began it before any newer copy was made: its parts are this answer's.
            m_inTransfer = true;
            // A transfer left before its end may keep its owner waiting on this window for good
            // (xclip answers nothing more to a window whose transfer it is in): the next read asks
            // from a new one.
            bool ended = false;
            const auto left = qScopeGuard([&] {
                m_inTransfer = false;
                m_spoiled[which] = m_spoiled[which] || !ended;
            });
            for (;;) {
                if (!waitFor(event, [window, property](const XEvent& e) {
                        return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property
                               && e.xproperty.state == PropertyNewValue;
                    }))
                    return std::nullopt;
                Atom chunkType = 0;
                const QByteArray chunk = takeProperty(window, property, &chunkType, budget - bytes.size(), &whole);
                if (!whole)
                    return QByteArray(); // the owner may go on sending: its chunks are ignored
                // The notice of a value taken already (the size that began the transfer is one):
                // the property is gone. The transfer ends with a value of length zero.
                if (chunkType == None)
                    continue;
                if (chunk.isEmpty()) {
                    ended = true;
                    break;
                }
                bytes += chunk;
                actual = chunkType;
            }
        }
        if (type)
            *type = actual;
        return bytes;
    }

    // Answers that came too late for the requests that asked for them go; a window whose transfer
    // was left before its end is replaced.
    void dropAnswers()
    {
        for (int i = 0; i < 2; ++i) {
            if (m_spoiled[i]) {
                XDestroyWindow(m_display, m_windows[i]);
                m_windows[i] = makeWindow();
                m_spoiled[i] = false;
            }
            XEvent event;
            while (XCheckTypedWindowEvent(m_display, m_windows[i], SelectionNotify, &event)) {
            }
        }
    }

    ~Reader()
    {
        for (Window window : m_windows)
            XDestroyWindow(m_display, window);
    }

    Display* display() const { return m_display; }

private:
    Window makeWindow()
    {
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(m_display, window, PropertyChangeMask);
        return window;
    }

    // Takes the first event that matches from the queue; the others stay there, in order (on a
    // watcher's connection they include the notices of newer copies).
    template <typename Match> bool waitFor(XEvent& event, Match match)
    {
        struct Check {
            Reader* reader;
            Match* match;
            bool afterNotice = false; // a newer copy's notice came before the event looked at
        } check{this, &match};
        // The events are looked at in the order they came, up to the first that matches (the
        // notices stay in the queue, in their places).
        const auto predicate = [](Display*, XEvent* candidate, XPointer argument) -> Bool {
            auto* c = reinterpret_cast<Check*>(argument);
            if (c->reader->m_newerType && candidate->type == c->reader->m_newerType) {
                c->reader->m_newerSeen = true;
                c->afterNotice = true;
            }
            if (c->afterNotice && !c->reader->m_inTransfer)
                return False; // may be the newer copy's
            return (*c->match)(*candidate) ? True : False;
        };
        for (;;) {
            check.afterNotice = false;
            if (XCheckIfEvent(m_display, &event, predicate, reinterpret_cast<XPointer>(&check)))
                return true;
            const qint64 left = m_newerSeen && !m_inTransfer ? 0 : m_deadline.remainingTime();
            if (left == 0)
                return false;
            pollfd fds[3] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_stop, POLLIN, 0}, {-1, POLLIN, 0}};
            if (!m_hurried)
                fds[2].fd = m_hurry; // a negative descriptor is passed over
            ::poll(fds, 3, int(left));
            if (m_stop >= 0 && (fds[1].revents & POLLIN))
                return false;
            if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
                m_hurried = true;
                if (m_deadline.remainingTime() > m_hurryGraceMs)
                    m_deadline = QDeadlineTimer(m_hurryGraceMs);
            }
        }
    }

    // Reads and deletes the property (deleting tells an INCR sender to go on), at most `budget`
    // bytes of it; `whole` turns false when the property holds more (nothing is returned then).
    QByteArray takeProperty(Window window, Atom property, Atom* type, qsizetype budget, bool* whole)
    {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QByteArray out;
        // The length is counted in 32-bit units; one more than the budget tells an oversized one.
        const long units = long(std::max<qsizetype>(budget, 0) / 4 + 1);
        if (XGetWindowProperty(m_display, window, property, 0, units, True, AnyPropertyType, type, &format, &count,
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
            XDeleteProperty(m_display, window, property);
        return out;
    }

    Display* m_display;
    QDeadlineTimer m_deadline;
    Atom m_clipboard, m_property, m_incr;
    Window m_windows[2] = {};
    bool m_spoiled[2] = {};
    Time m_time = CurrentTime;
    int m_stop = -1;
    int m_hurry = -1;
    bool m_hurried = false;
    int m_newerType = 0;
    int m_hurryGraceMs = 0;
    bool m_newerSeen = false;
    bool m_inTransfer = false; // reading the parts of an answer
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
// Copy::contents): `offered(name)` tells whether the owner offers the target of that name,
// `content(name)` reads it. Text comes from UTF8_STRING where the owner gives it; another of its
// text targets is asked for only when it does not.
template <typename Offered, typename Content>
std::optional<QByteArray> dataOf(const QString& type, Offered offered, Content content)
{
    const bool text = type == QLatin1String("text/plain") || type == PasteboardType::plainText;
    if (!text) {
        if (offered(type))
            return content(type);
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
    if (offered(QStringLiteral("UTF8_STRING"))) {
        if (std::optional<QByteArray> bytes = content(QStringLiteral("UTF8_STRING")))
            return bytes;
    }
    // The exact target next, but for "text/plain" the old text names come before it (as with Qt).
    if (type != QLatin1String("text/plain") && offered(type)) {
        if (std::optional<QByteArray> bytes = content(type))
            return bytes;
    }
    for (const char* latin1 : {"STRING", "TEXT"}) {
        if (offered(QLatin1String(latin1))) {
            if (const std::optional<QByteArray> bytes = content(QLatin1String(latin1)))
                return QString::fromLatin1(*bytes).toUtf8();
        }
    }
    for (const char* mime : {"text/plain;charset=utf-8", "text/plain"}) {
        if (offered(QLatin1String(mime))) {
            if (std::optional<QByteArray> bytes = content(QLatin1String(mime)))
                return bytes;
        }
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

struct X11ClipboardReader::CopyReader::Private {
    // Each read has the owner put its answers into properties of its own (they are taken in turn),
    // so that an answer to a read that ended before it came is not taken for a later read's.
    static constexpr int kRounds = 4;
    struct Properties {
        Atom targets = 0, text = 0, data = 0;
    };

    Display* display = nullptr;
    std::unique_ptr<Reader> reader;
    int newerCopyEvent = 0;
    int hurryFd = -1;
    Atom targetsAtom = 0, utf8Atom = 0;
    Properties properties[kRounds];
    int round = 0;
    QHash<Atom, QString> names; // atoms are the server's for its life: each is named once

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

X11ClipboardReader::CopyReader::CopyReader(_XDisplay* display, int stopFd, int newerCopyEvent, int hurryFd)
    : d(new Private)
{
    d->display = display;
    d->reader = std::make_unique<Reader>(display, 0);
    d->reader->setStop(stopFd);
    d->hurryFd = hurryFd;
    d->newerCopyEvent = newerCopyEvent;
    d->targetsAtom = XInternAtom(display, "TARGETS", False);
    d->utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    for (int i = 0; i < Private::kRounds; ++i) {
        const QByteArray n = QByteArray::number(i);
        d->properties[i] = {XInternAtom(display, ("LARKSPAN_CLIPBOARD_TARGETS_" + n).constData(), False),
                            XInternAtom(display, ("LARKSPAN_CLIPBOARD_TEXT_" + n).constData(), False),
                            XInternAtom(display, ("LARKSPAN_CLIPBOARD_DATA_" + n).constData(), False)};
    }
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
                                                              const QSet<QString>& unreadWhenOffered,
                                                              const PicturesWanted& pictures, int limitMs,
                                                              int hurriedLimitMs,
                                                              const std::function<void()>& meanwhile)
{
    Copy copy;
    Reader& reader = *d->reader;
    reader.dropAnswers();
    reader.setNewerCopy(d->newerCopyEvent);
    reader.setHurry(d->hurryFd, hurriedLimitMs);
    reader.restart(limitMs); // for the whole copy
    // The list of types and the text at once: most copies are text, offered as UTF8_STRING, and
    // an owner that answers the one answers the other in the same pass (a program copying every
    // few milliseconds may have replaced its copy by the time a second request would reach it).
    const bool text = wanted.contains(PasteboardType::plainText) || wanted.contains(QLatin1String("text/plain"));
    const Private::Properties* into = nullptr;
    const auto ask = [&](Time at) {
        // Into properties of their own: the answers to an earlier pass are not taken for these.
        into = &d->properties[d->round];
        d->round = (d->round + 1) % Private::kRounds;
        reader.setProperty(into->data);
        reader.setTime(at);
        reader.request(d->targetsAtom, into->targets);
        if (text)
            reader.request(d->utf8Atom, into->text, true);
    };
    ask(Time(time));
    if (meanwhile)
        meanwhile();
    std::optional<QByteArray> list =
        reader.collect(d->targetsAtom, into->targets, kMaxTargets * qsizetype(sizeof(long)));
    // Every owner lists its types. One that refuses to for the time of the copy it made last (no
    // newer one was announced before its answer) keeps another time for it than the one the
    // server announced (Qt's owners do so at times): it is asked again, for what it holds now,
    // once its answer about the text is in (a refusal names no property: it would be taken for
    // the next one's).
    if (list && list->isEmpty() && !reader.newerSeen() && Time(time) != CurrentTime) {
        if (text)
            reader.collect(d->utf8Atom, into->text, kMaxBytes, nullptr, true);
        if (!reader.newerSeen()) {
            ask(CurrentTime);
            list = reader.collect(d->targetsAtom, into->targets, kMaxTargets * qsizetype(sizeof(long)));
        }
    }
    if (!list) {
        // Not answered before a newer copy was made: whatever its owner answers now may be the
        // newer copy's.
        copy.replaced = reader.newerSeen();
        return copy;
    }
    copy.answered = true;
    // No further request is made once one found no answer in time, or a newer copy was seen.
    bool over = false;
    // The text's answer next, before any other request: an owner may answer with a transfer in
    // parts that holds up its answers to anything else until it is taken.
    std::optional<QByteArray> utf8;
    if (text) {
        utf8 = reader.collect(d->utf8Atom, into->text, kMaxBytes, nullptr, true);
        if (!utf8 && reader.newerSeen()) {
            copy = Copy();
            copy.replaced = true;
            return copy;
        }
        over = !utf8;
        if (utf8 && utf8->isEmpty())
            utf8.reset(); // refused, or more than the bound
    }
    // An answer to a further request that comes after a newer copy's notice is not taken (the
    // reader gives nothing then), and no request follows once a newer copy is seen.
    over = over || reader.newerSeen();
    const auto kept = [&](const std::optional<QByteArray>& bytes) -> std::optional<QByteArray> {
        over = over || !bytes || reader.newerSeen();
        if (!bytes || bytes->isEmpty())
            return std::nullopt; // not answered before a newer copy or in time; refused, or more than the bound
        return bytes;
    };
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
    if (std::any_of(copy.types.cbegin(), copy.types.cend(),
                    [&](const QString& type) { return unreadWhenOffered.contains(type); })) {
        for (const QString& type : wanted)
            copy.contents.insert(type, std::nullopt);
        return copy;
    }
    // Each target read once, however many of the types asked for come from it; all of them
    // together at most kMaxBytes.
    QHash<QString, std::optional<QByteArray>> targets;
    qsizetype total = 0;
    const auto isOffered = [&](const QString& name) { return offered.contains(name); };
    const auto content = [&](const QString& name) -> std::optional<QByteArray> {
        if (const auto known = targets.constFind(name); known != targets.cend())
            return *known;
        const std::optional<QByteArray> answer =
            text && name == QLatin1String("UTF8_STRING")
                ? utf8
                : kept(over ? std::nullopt : reader.convert(offered.value(name), kMaxBytes - total));
        const qsizetype size = answer ? answer->size() : -1;
        const std::optional<QByteArray> bytes = size >= 0 && size <= kMaxBytes - total ? answer : std::nullopt;
        total += bytes ? size : 0;
        targets.insert(name, bytes);
        return bytes;
    };
    for (const QString& type : wanted)
        copy.contents.insert(type, dataOf(type, isOffered, content));
    // The picture: the first of those wanted that the owner gives, under its own name.
    const QStringList pictureTypes = pictures && !over ? pictures(copy) : QStringList();
    for (const QString& type : pictureTypes) {
        if (over)
            break;
        if (!offered.contains(type) || copy.contents.contains(type))
            continue;
        const std::optional<QByteArray> bytes = content(type);
        copy.contents.insert(type, bytes);
        if (bytes)
            break;
    }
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
