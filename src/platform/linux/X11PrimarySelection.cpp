/*
 * Reads the PRIMARY selection of other programs and lends out content of its own there. Reading
 * happens on a pool thread over a short-lived connection, where one deadline covers the
 * conversions. Offering uses a lasting connection: offer() takes the selection with a fresh server
 * time, the socket notifier leads to readEvents(), and serve() answers requests, starting a
 * piecewise transfer for large data. whenFetched() notes which programs count as the destination,
 * and the first content fetched by one of them fires its callback once. Round trips can leave
 * events in xcb's queue, so they are followed by a queued read.
 */
#include "platform/linux/X11PrimarySelection.h"

#include "platform/linux/Logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <poll.h>

#include <xcb/xcb.h>

namespace larkspan {

namespace {

// Costs a round trip per name. The result is None when the connection fails, or when
// `onlyIfExists` is set and no client has named the atom.
xcb_atom_t primaryAtom(xcb_connection_t* connection, const QByteArray& name, bool onlyIfExists = false)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// One selection request after another on a connection of its own, all within one deadline: the
// answer of the owner of PRIMARY, large ones (INCR) taken in pieces.
class PrimaryRequests {
public:
    // `refused` lets the caller try another target. `late` is also what a broken connection gives,
    // and it is the default, so an empty Answer means late.
    enum class Outcome { data, refused, tooLarge, late };
    struct Answer {
        Outcome outcome = Outcome::late;
        QByteArray bytes;
    };

    // The deadline starts here and is shared by all later conversions, not renewed for each one.
    // The window selects property changes because the pieces of a large answer are announced that
    // way.
    PrimaryRequests(xcb_connection_t* connection, int limitMs) : m_connection(connection), m_deadline(limitMs)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        m_window = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_property = primaryAtom(connection, "LARKSPAN_PRIMARY_COPY");
        m_incr = primaryAtom(connection, "INCR");
    }
    ~PrimaryRequests()
    {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    PrimaryRequests(const PrimaryRequests&) = delete;
    PrimaryRequests& operator=(const PrimaryRequests&) = delete;

    // The owner's data for `target`, at most `budget` bytes of it.
    Answer convert(xcb_atom_t target, qsizetype budget)
    {
        // Clears what an earlier conversion may have left, so that an old value is not taken for
        // the new answer.
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_convert_selection(m_connection, m_window, XCB_ATOM_PRIMARY, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        xcb_generic_event_t* event = next([this, target](xcb_generic_event_t* e) {
            // The top bit marks events that a client sent, as the selection owner does with this
            // one, so it is masked off before the comparison.
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(e);
            return notify->requestor == m_window && notify->target == target;
        });
        if (!event)
            return {};
        const bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_ATOM_NONE;
        free(event);
        if (refused)
            return {Outcome::refused, {}};
        xcb_atom_t type = XCB_ATOM_NONE;
        // For a large answer this first value has the type INCR and holds only a size, not data.
        // Deleting it, as take() does, tells the owner to send the first piece.
        Answer first = take(budget, &type);
        if (first.outcome != Outcome::data || type != m_incr)
            return first;
        // In pieces: each new value of the property is the next one, an empty one the end.
        QByteArray whole;
        for (;;) {
            xcb_generic_event_t* piece = next([this](xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
                // Our own deletions of the property are reported too, with another state, and must
                // not count as a piece.
                return notify->window == m_window && notify->atom == m_property
                       && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece)
                return {};
            free(piece);
            // The budget shrinks with each piece. With 10 bytes allowed and 8 received, a further
            // piece of 3 exceeds the remaining 2 and ends the conversion as too large.
            Answer chunk = take(budget - whole.size(), &type);
            if (chunk.outcome != Outcome::data)
                return chunk;
            if (chunk.bytes.isEmpty())
                return {Outcome::data, whole};
            whole += chunk.bytes;
        }
    }

private:
    // Reads and deletes the property (the deletion lets a sender in pieces go on).
    Answer take(qsizetype budget, xcb_atom_t* type)
    {
        // The protocol counts in units of 4 bytes, and the extra unit lets an overrun show. A
        // budget of 10 asks for 3 units: 11 bytes arrive whole and fail the length test, while 13
        // bytes leave bytes_after at 1.
        const uint32_t units = uint32_t(std::max<qsizetype>(budget, 0) / 4 + 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
            nullptr);
        // A separate request, because a deletion asked for within the read happens only if the
        // read reached the end of the value. This way a value that is too large goes as well.
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_flush(m_connection);
        if (!reply)
            return {Outcome::refused, {}};
        auto freeReply = qScopeGuard([reply] { free(reply); });
        *type = reply->type;
        const int length = xcb_get_property_value_length(reply);
        if (reply->bytes_after > 0 || length > budget)
            return {Outcome::tooLarge, {}};
        return {Outcome::data,
                QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), qsizetype(std::max(length, 0)))};
    }

    // The first event `match` takes (the others are dropped); null once the deadline passed.
    template <typename Match> xcb_generic_event_t* next(Match match)
    {
        for (;;) {
            // The queue is emptied before waiting: a round trip may already have moved events from
            // the socket into it, and poll() would not wake for those.
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if (match(event))
                    return event;
                free(event);
            }
            const qint64 left = m_deadline.remainingTime();
            // Tested after the queue was searched, so an answer that has already arrived is taken
            // even when the time is up. The wait below lasts a second at most before both
            // conditions are looked at again.
            if (left == 0 || xcb_connection_has_error(m_connection))
                return nullptr;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::min<qint64>(left, 1000)));
        }
    }

    // Borrowed: whoever made the connection closes it, after this object has destroyed its window.
    xcb_connection_t* m_connection;
    QDeadlineTimer m_deadline;
    xcb_window_t m_window = 0;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
};

} // namespace

struct X11PrimarySelection::Atoms {
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t timestamp = XCB_ATOM_NONE;
    xcb_atom_t utf8 = XCB_ATOM_NONE;
    xcb_atom_t text = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    xcb_atom_t clock = XCB_ATOM_NONE; // a property of our window, changed to learn the server's time
};

// Content and time of one period of ownership, replaced as a whole by offer(). `otherNames` runs
// parallel to `others`, so that read() can compare type names without asking the server for them.
struct X11PrimarySelection::Offer {
    QByteArray utf8;
    QList<QPair<xcb_atom_t, QByteArray>> others; // the item's other types
    QStringList otherNames;
    // When the selection was taken. serve() refuses older requests by it, and withdraw() gives the
    // selection up with it.
    xcb_timestamp_t time = XCB_CURRENT_TIME;
};

// A large answer handed over in pieces: the requestor deletes the property to ask for the next.
struct X11PrimarySelection::Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray data;
    // Bytes already handed over, at most data.size(); the next piece starts here.
    qsizetype sent = 0;
    bool ended = false; // the empty piece that ends it went out
    // Restarted with each piece, so the limit applies to a requestor that stalls and not to the
    // length of the whole transfer.
    QElapsedTimer idle;
};

X11PrimarySelection::X11PrimarySelection(QSet<QString> keepOut, const QByteArray& displayName, QObject* parent)
    : QObject(parent), m_keepOut(std::move(keepOut)), m_displayName(displayName)
{
    xcb_connection_t* connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect() returns an object even on failure, and it has to be released. The member
        // is not set, and the public methods then decline or do nothing with the lasting
        // connection.
        xcb_disconnect(connection);
        qCWarning(lcX11) << "pasting: cannot open the display for the PRIMARY selection";
        return;
    }
    m_connection = connection;
    m_atoms = std::make_unique<Atoms>();
    m_atoms->targets = primaryAtom(connection, "TARGETS");
    m_atoms->timestamp = primaryAtom(connection, "TIMESTAMP");
    m_atoms->utf8 = primaryAtom(connection, "UTF8_STRING");
    m_atoms->text = primaryAtom(connection, "TEXT");
    m_atoms->incr = primaryAtom(connection, "INCR");
    m_atoms->clock = primaryAtom(connection, "LARKSPAN_PRIMARY_TIME");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    m_window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An input-only window that is never mapped: it exists to own the selection and to receive the
    // property changes from which freshTime() learns the time.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_flush(connection);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11PrimarySelection::readEvents);
}

// The notifier goes before the connection, because it watches the descriptor that xcb_disconnect()
// closes.
X11PrimarySelection::~X11PrimarySelection()
{
    if (!m_connection)
        return;
    // Nothing of ours stays on PRIMARY: ending the connection gives it up.
    m_notifier.reset();
    xcb_destroy_window(m_connection, m_window);
    xcb_disconnect(m_connection);
}

// For our own offer `done` runs before this returns. Otherwise it runs later from the event loop
// of the application's thread, so callers must cope with both orders.
void X11PrimarySelection::read(std::function<void(Held)> done)
{
    // Our own offer is at hand.
    if (holdsOffer()) {
        // Our own content follows the same rule as that of other programs: one kept-out type among
        // its types hides the text.
        const bool keptOut = std::any_of(m_offer->otherNames.cbegin(), m_offer->otherNames.cend(),
                                         [this](const QString& type) { return m_keepOut.contains(type); });
        const std::optional<QString> text = decodeText(Target::utf8, m_offer->utf8);
        done(keptOut || !text ? Held{Held::Kind::other, {}} : Held{Held::Kind::text, *text});
        return;
    }
    const QByteArray name = m_displayName;
    const QSet<QString> keepOut = m_keepOut;
    QPointer<X11PrimarySelection> self(this);
    // The worker gets copies of the name and the types and does not touch this object, which may
    // be destroyed while an owner is slow to answer.
    QThreadPool::globalInstance()->start([self, name, keepOut, done = std::move(done)]() mutable {
        Held held = readNow(name, keepOut, readLimitMs);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, held = std::move(held), done = std::move(done)] {
                // Tested back on the application's thread. If the object has gone, the answer is
                // dropped and `done` is not called.
                if (self)
                    done(held);
            },
            Qt::QueuedConnection);
    });
}

// Blocks the calling thread. An empty selection gives a default Held, while content that is kept
// out, too large, late or not text gives the kind `other`.
PrimarySelection::Held X11PrimarySelection::readNow(const QByteArray& displayName, const QSet<QString>& keepOut,
                                                    int limitMs, qsizetype maxBytes)
{
    const Held unreadable{Held::Kind::other, {}};
    xcb_connection_t* connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
    auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return unreadable;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, XCB_ATOM_PRIMARY), nullptr);
    const bool held = owner && owner->owner != XCB_NONE;
    free(owner);
    if (!held)
        return Held{};

    // Declared after the guard that disconnects, so it is destroyed first and its window is
    // removed over a connection that is still open.
    PrimaryRequests requests(connection, limitMs);
    const xcb_atom_t utf8 = primaryAtom(connection, "UTF8_STRING");
    QList<quint32> kept;
    for (const QString& type : keepOut) {
        // A type no program has named yet cannot be offered.
        if (const xcb_atom_t atom = primaryAtom(connection, type.toUtf8(), true); atom != XCB_ATOM_NONE)
            kept << atom;
    }
    // Each entry of the list is an atom of 4 bytes, hence the factor. A longer list makes the
    // selection unreadable, since a kept-out type could stand in the part not read.
    const PrimaryRequests::Answer targets =
        requests.convert(primaryAtom(connection, "TARGETS"), qsizetype(maxTargets) * 4);
    QList<Target> tries;
    switch (targets.outcome) {
    case PrimaryRequests::Outcome::data: tries << chooseTarget(targets.bytes, utf8, XCB_ATOM_STRING, kept); break;
    // Without a list there is nothing to check against the kept-out types, so both text targets
    // are simply tried, UTF-8 first.
    case PrimaryRequests::Outcome::refused: tries << Target::utf8 << Target::latin1; break; // an owner of old
    case PrimaryRequests::Outcome::tooLarge:
    case PrimaryRequests::Outcome::late: return unreadable;
    }
    for (const Target target : std::as_const(tries)) {
        if (target == Target::none)
            break;
        const PrimaryRequests::Answer answer =
            requests.convert(target == Target::utf8 ? utf8 : xcb_atom_t(XCB_ATOM_STRING), maxBytes);
        // Only a refusal leads to the next target. A late answer has used up the shared deadline,
        // and text that does not decode as UTF-8 is not tried again as Latin-1.
        if (answer.outcome == PrimaryRequests::Outcome::refused)
            continue;
        if (answer.outcome != PrimaryRequests::Outcome::data)
            break;
        if (const std::optional<QString> text = decodeText(target, answer.bytes))
            return Held{Held::Kind::text, *text};
        break;
    }
    return unreadable;
}

// UTF-8 is preferred over Latin-1 whatever their order in the list, and a kept-out atom at any
// position overrides both: a list of UTF8_STRING followed by a kept-out type gives `none`.
X11PrimarySelection::Target X11PrimarySelection::chooseTarget(const QByteArray& targets, quint32 utf8, quint32 latin1,
                                                              const QList<quint32>& keepOut)
{
    bool hasUtf8 = false, hasLatin1 = false;
    // An incomplete entry at the end is ignored: 10 bytes are read as two atoms, at offsets 0 and
    // 4.
    for (qsizetype at = 0; at + 4 <= targets.size(); at += 4) {
        quint32 atom = 0;
        std::memcpy(&atom, targets.constData() + at, 4);
        if (keepOut.contains(atom))
            return Target::none;
        // An atom that could not be interned is 0, and the second test keeps it from matching a
        // zero entry in the list.
        hasUtf8 = hasUtf8 || (atom == utf8 && utf8 != 0);
        hasLatin1 = hasLatin1 || (atom == latin1 && latin1 != 0);
    }
    return hasUtf8 ? Target::utf8 : hasLatin1 ? Target::latin1 : Target::none;
}

std::optional<QString> X11PrimarySelection::decodeText(Target target, const QByteArray& data)
{
    switch (target) {
    case Target::none: return std::nullopt;
    // Every byte is a Latin-1 character, so this conversion cannot fail.
    case Target::latin1: return QString::fromLatin1(data);
    case Target::utf8: {
        // Exactly as sent: a leading byte-order mark stays, bytes that are no UTF-8 refuse it.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(data);
        // A byte such as 0xFF, which occurs nowhere in UTF-8, leads here. The text is given up as
        // a whole and not returned with replacement characters.
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    }
    return std::nullopt;
}

// Appending zero bytes leaves the property's value as it is but still produces the event that
// carries the time. Without an answer in time the result is XCB_CURRENT_TIME, with which offer()
// goes on and serve() then skips its comparison of times.
quint32 X11PrimarySelection::freshTime()
{
    // A change of a property of our window comes back with the server's time: the selection is
    // taken at that moment, never earlier than the last owner took it.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atoms->clock, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
    QDeadlineTimer deadline(readLimitMs);
    // Unrelated events are set aside in their order and handled only after the wait, so none is
    // lost and no request is served in the middle of the search.
    std::vector<xcb_generic_event_t*> others;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (time == XCB_CURRENT_TIME) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == m_window
                && notify->atom == m_atoms->clock) {
                time = notify->time;
                free(event);
                break;
            }
            others.push_back(event);
        }
        const qint64 left = deadline.remainingTime();
        if (time != XCB_CURRENT_TIME || left == 0 || xcb_connection_has_error(m_connection))
            break;
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&descriptor, 1, int(left));
    }
    // What came meanwhile (requests for what we offered so far) is answered as it came.
    for (xcb_generic_event_t* event : others) {
        // offer() has not yet installed the new content at this point, so requests that came
        // during the wait still get the previous one.
        handle(event);
        free(event);
    }
    return time;
}

// The server states its limit in units of 4 bytes, and 1024 bytes are left for the request itself.
// A limit of 65535 units allows 261116 bytes, unless incrementBytes is smaller.
qsizetype X11PrimarySelection::pieceBytes() const
{
    // At most what one request can carry.
    return std::min(incrementBytes, qsizetype(xcb_get_maximum_request_length(m_connection)) * 4 - 1024);
}

// Asks the server, since a notice that the selection was lost may still be unread. The result is
// None when the query fails.
quint32 X11PrimarySelection::ownerNow() const
{
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, XCB_ATOM_PRIMARY), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    free(reply);
    // Waiting for the reply may have moved events from the socket into xcb's queue, where the
    // notifier does not see them.
    readEventsSoon();
    return owner;
}

bool X11PrimarySelection::offer(const Pasteboard::Item& item)
{
    if (!m_connection)
        return false;
    auto offer = std::make_unique<Offer>();
    bool hasText = false;
    for (const auto& [type, bytes] : item) {
        if (type == PasteboardType::plainText) {
            offer->utf8 = bytes;
            hasText = true;
        } else if (const xcb_atom_t atom = primaryAtom(m_connection, type.toUtf8()); atom != XCB_ATOM_NONE) {
            offer->others.append({atom, bytes});
            offer->otherNames << type;
        }
    }
    // An item without plain text is turned down before the selection is touched, so an earlier
    // offer stays in force.
    if (!hasText)
        return false;
    // Fetched before the new offer is installed, because freshTime() serves waiting requests from
    // the old one.
    offer->time = freshTime();
    xcb_set_selection_owner(m_connection, m_window, XCB_ATOM_PRIMARY, offer->time);
    m_offer = std::move(offer);
    // Taking a selection has no reply, and the server silently ignores a request whose time is
    // older than the last change of owner. Asking who owns it now is the way to find out. On
    // failure the previous offer is gone as well.
    if (ownerNow() != m_window) {
        m_offer.reset();
        qCWarning(lcX11) << "pasting: the PRIMARY selection could not be taken";
        return false;
    }
    return true;
}

bool X11PrimarySelection::holdsOffer() const
{
    return m_offer && ownerNow() == m_window;
}

// Replaces an earlier callback and its destinations. It should be called while the program meant
// to fetch the text has the focus, because the destinations are worked out here and not when a
// request comes.
void X11PrimarySelection::whenFetched(std::function<void()> fetched)
{
    m_fetched = std::move(fetched);
    m_destinations.clear();
    if (!m_connection)
        return;
    // The window with the keyboard focus and the one the window manager names active: their
    // programs' resource bases (a window's id without the bits every client numbers its own with).
    const uint32_t mask = xcb_get_setup(m_connection)->resource_id_mask;
    // The focus and the active window can belong to different programs, so both are noted. If
    // neither names one, the list stays empty and serve() accepts any requestor as the
    // destination.
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    QList<xcb_window_t> windows;
    if (focus)
        windows << focus->focus;
    free(focus);
    const xcb_atom_t activeAtom = primaryAtom(m_connection, "_NET_ACTIVE_WINDOW");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    xcb_get_property_reply_t* active = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, root, activeAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // One window id is 4 bytes; any other length means the property is missing or empty.
    if (active && xcb_get_property_value_length(active) == 4)
        windows << *static_cast<const xcb_window_t*>(xcb_get_property_value(active));
    free(active);
    for (const xcb_window_t window : std::as_const(windows)) {
        // PointerRoot (1) and None name no program.
        if (window > 1)
            m_destinations << (window & ~mask);
    }
    readEventsSoon();
}

void X11PrimarySelection::withdraw()
{
    if (!holdsOffer())
        return;
    // Given the time of the offer, the server ignores this if another program took the selection
    // at a later time after the check above.
    xcb_set_selection_owner(m_connection, XCB_NONE, XCB_ATOM_PRIMARY, m_offer->time);
    xcb_flush(m_connection);
    m_offer.reset();
}

// Queued and not called directly, because callers may themselves be inside handle(), and a nested
// read would serve later events before the current one is finished. The cast is there for
// ownerNow(), which is const. A surplus call just finds the queue empty.
void X11PrimarySelection::readEventsSoon() const
{
    QMetaObject::invokeMethod(const_cast<X11PrimarySelection*>(this), &X11PrimarySelection::readEvents,
                              Qt::QueuedConnection);
}

void X11PrimarySelection::readEvents()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        handle(event);
        free(event);
    }
    dropStaleTransfers();
    // The pieces that handle() writes are only queued, and this sends them.
    xcb_flush(m_connection);
}

void X11PrimarySelection::handle(const void* data)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(data);
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST: serve(event); break;
    case XCB_SELECTION_CLEAR:
        // Another program took the selection (unless we took it again since).
        if (m_offer && ownerNow() != m_window)
            m_offer.reset();
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->state != XCB_PROPERTY_DELETE)
            break;
        // The requestor took a piece: the next one (an empty one ends the transfer).
        const auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [notify](const Transfer& transfer) {
            return transfer.requestor == notify->window && transfer.property == notify->atom;
        });
        // Deletions that belong to no running transfer, for example one already dropped as stale,
        // are ignored.
        if (it == m_transfers.end())
            break;
        if (it->ended) {
            m_transfers.erase(it);
            break;
        }
        // With pieces of 100 bytes, data of 250 bytes goes out as 100, 100, 50 and 0. The last,
        // empty one tells the requestor that the data is complete.
        const qsizetype size = std::min(pieceBytes(), it->data.size() - it->sent);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                            uint32_t(size), it->data.constData() + it->sent);
        it->sent += size;
        it->ended = size == 0;
        it->idle.restart();
        if (it->ended) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            // Event selections are kept per client, so this ends only our own interest in the
            // requestor's window and not what its program selected.
            xcb_change_window_attributes(m_connection, it->requestor, XCB_CW_EVENT_MASK, &none);
            m_transfers.erase(it);
        }
        break;
    }
    default: break;
    }
}

// The reply starts out as a refusal, and `property` is filled in only once data was written. Each
// request thus gets an answer, and the requestor is not left waiting for one.
void X11PrimarySelection::serve(const void* data)
{
    const auto* request = static_cast<const xcb_selection_request_event_t*>(data);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = XCB_ATOM_NONE;
    bool fetched = false;
    // A request made before the offer was (for an earlier owner's content) is refused.
    const bool current =
        m_offer && request->selection == XCB_ATOM_PRIMARY && request->owner == m_window
        && (request->time == XCB_CURRENT_TIME || m_offer->time == XCB_CURRENT_TIME || request->time >= m_offer->time);
    if (current) {
        // Requestors of an old kind name no property, and by convention the target's atom then
        // serves as its name.
        const xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property : request->target;
        const xcb_atom_t target = request->target;
        const Offer& offer = *m_offer;
        bool answered = false;
        if (target == m_atoms->targets) {
            // Lists what the branches below can answer, the item's other types included. Asking
            // for the list or the time does not count as fetching, so `fetched` stays false for
            // both.
            QList<xcb_atom_t> atoms{m_atoms->targets, m_atoms->timestamp, m_atoms->utf8, m_atoms->text,
                                    XCB_ATOM_STRING};
            for (const auto& other : offer.others)
                atoms << other.first;
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(atoms.size()), atoms.constData());
            answered = true;
        } else if (target == m_atoms->timestamp) {
            const uint32_t time = offer.time;
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32,
                                1, &time);
            answered = true;
        } else if (target == m_atoms->utf8 || target == m_atoms->text) {
            // Both targets are answered with the type UTF8_STRING, so a requestor of TEXT learns
            // the encoding from the type. For large data `fetched` becomes true when the transfer
            // starts, not when it ends.
            answered = fetched = write(request->requestor, property, m_atoms->utf8, offer.utf8);
        } else if (target == XCB_ATOM_STRING) {
            // Latin-1; what it cannot hold comes as "?", as other programs give it.
            answered = fetched =
                write(request->requestor, property, XCB_ATOM_STRING, QString::fromUtf8(offer.utf8).toLatin1());
        } else {
            for (const auto& [type, bytes] : offer.others) {
                if (type == target) {
                    answered = fetched = write(request->requestor, property, type, bytes);
                    break;
                }
            }
        }
        if (answered)
            notify.property = property;
    }
    // Sent after the data was written on the same connection. The server handles requests in
    // order, so the property is in place when the requestor hears of it.
    xcb_send_event(m_connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(m_connection);
    // Any other program that asks (one that reads the selection whenever it changes) is answered,
    // but only the destination fetching the text ends the lend.
    const uint32_t mask = xcb_get_setup(m_connection)->resource_id_mask;
    const bool destination = m_destinations.isEmpty() || m_destinations.contains(request->requestor & ~mask);
    if (fetched && destination && m_fetched) {
        // The answer reaches the server before anything this program sends after being told.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        // The exchange empties the member, so the callback runs once however often the text is
        // fetched. The timer runs it after this event is done, so it may withdraw the offer
        // without pulling it away from under this method.
        QTimer::singleShot(0, this, std::exchange(m_fetched, nullptr));
    }
}

// Small data goes into the property at once, larger data is announced and sent by handle() piece
// by piece. False means that too many transfers are running, and the request is then refused.
bool X11PrimarySelection::write(quint32 requestor, quint32 property, quint32 type, const QByteArray& data)
{
    if (data.size() <= pieceBytes()) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, uint32_t(data.size()),
                            data.constData());
        return true;
    }
    // Stalled transfers are cleared before counting, so they do not take places from a new one.
    dropStaleTransfers();
    if (qsizetype(m_transfers.size()) >= maxTransfers)
        return false;
    // The requestor's deletions of the property ask for the pieces.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before the announcement is written, or the requestor's first deletion could come
    // unnoticed and the transfer would never start.
    xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t size = uint32_t(data.size());
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms->incr, 32, 1, &size);
    Transfer transfer;
    transfer.requestor = requestor;
    transfer.property = property;
    transfer.type = type;
    // The transfer keeps the data itself, so it runs to its end even if the offer is withdrawn or
    // replaced meanwhile.
    transfer.data = data;
    transfer.idle.start();
    m_transfers.push_back(std::move(transfer));
    // The extra 100 ms make sure the limit has passed when the timer fires, even if no further
    // event arrives. A transfer that moved on in between has restarted its clock and stays.
    QTimer::singleShot(transferLimitMs + 100, this, &X11PrimarySelection::dropStaleTransfers);
    return true;
}

// Forgets transfers whose requestor has not taken a piece within the limit, which frees their
// data. The end is not announced to the requestor.
void X11PrimarySelection::dropStaleTransfers()
{
    std::erase_if(m_transfers, [](const Transfer& transfer) { return transfer.idle.hasExpired(transferLimitMs); });
}

} // namespace larkspan
