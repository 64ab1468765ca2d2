/*
 * Keeps the pastes and the answered snippet offers in memory, mirrors them to one JSON file and
 * ranks entries by scanning the list. configure() has to come first for anything to reach the
 * disk: until then save() returns at once and clear() deletes nothing. record() and dismissOffer()
 * alter memory, emit changed() and then write the whole state again; prune() does so only if
 * something was removed. The queries get the time and the history lookup as arguments, so they
 * read neither the clock nor the history store themselves.
 */
#include "pasting/PasteStats.h"

#include "settings/AppSettings.h"
#include "snippets/Graphemes.h"
#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace larkspan {

namespace {

// Writes 36 characters without braces, the only length uuidFrom() accepts back.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFrom(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString() gives the null id for text it cannot parse, so a null result counts as a real
    // id only when the text spells it out.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QString dateText(const QDateTime& date)
{
    // The Z is literal text, so the conversion to UTC has to come first. Fractions of a second are
    // dropped: an event reloaded from disk can be up to a second earlier than it was in memory.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> dateFrom(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// A missing key yields an undefined value, which fails the type tests just like a wrong type. One
// bad event is enough to make eventsFrom() and then decode() refuse the whole file.
std::optional<PasteStats::Event> eventFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = uuidFrom(o.value(QLatin1String("id")));
    const QJsonValue app = o.value(QLatin1String("app"));
    const auto date = dateFrom(o.value(QLatin1String("date")));
    if (!id || !app.isString() || !date)
        return std::nullopt;
    return PasteStats::Event{*id, app.toString(), *date};
}

std::optional<QList<PasteStats::Event>> eventsFrom(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<PasteStats::Event> events;
    for (const QJsonValue& v : value.toArray()) {
        auto event = eventFrom(v);
        if (!event)
            return std::nullopt;
        events.append(*event);
    }
    return events;
}

} // namespace

// Empty until configure() has set a folder.
QString PasteStats::filePath() const
{
    return m_directory ? QDir(*m_directory).filePath(fileName) : QString();
}

QByteArray PasteStats::encode(const QList<Event>& events, const QSet<QUuid>& dismissed)
{
    QJsonArray eventArray;
    // List order is kept in the file, because record() drops from the front when there are too
    // many. The dismissed ids come from a set and may be written in a different order each time.
    for (const Event& e : events) {
        eventArray.append(QJsonObject{{QStringLiteral("id"), idText(e.id)},
                                      {QStringLiteral("app"), e.app},
                                      {QStringLiteral("date"), dateText(e.date)}});
    }
    QJsonArray dismissedArray;
    for (const QUuid& id : dismissed)
        dismissedArray.append(idText(id));
    const QJsonObject root{{QStringLiteral("events"), eventArray}, {QStringLiteral("dismissed"), dismissedArray}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<PasteStats::Stored> PasteStats::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // The object form needs both keys; one without "dismissed" is refused, not taken for the older
    // form.
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        auto events = eventsFrom(o.value(QLatin1String("events")));
        const QJsonValue dismissedValue = o.value(QLatin1String("dismissed"));
        if (!events || !dismissedValue.isArray())
            return std::nullopt;
        QList<QUuid> dismissed;
        for (const QJsonValue& v : dismissedValue.toArray()) {
            const auto id = uuidFrom(v);
            if (!id)
                return std::nullopt;
            dismissed.append(*id);
        }
        return Stored{*events, dismissed};
    }
    if (doc.isArray()) {
        auto events = eventsFrom(doc.array());
        if (!events)
            return std::nullopt;
        return Stored{*events, std::nullopt};
    }
    return std::nullopt;
}

void PasteStats::configure(const QString& directory, const Vault* vault)
{
    // The folder must be set before load(), which builds its path from it. The vault is kept as a
    // plain pointer for later saves, so it must outlive this object or be replaced by another
    // configure().
    m_directory = directory;
    m_vault = vault;
    load();
}

void PasteStats::load()
{
    const QString path = filePath();
    const SecureFile::ReadResult onDisk = SecureFile::read(path, m_vault);
    if (onDisk.outcome == SecureFile::ReadOutcome::Damaged) {
        // An earlier set-aside file keeps its name; this one then gets a time-stamped one.
        const QString aside = path + QStringLiteral(".unreadable");
        // exists() follows links and says no for a dangling one, hence the separate isSymLink()
        // test. If the plain name is taken or the rename fails, setAside() takes over.
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink() || !QFile::rename(path, aside))
            SecureFile::setAside(path, QStringLiteral("unreadable"));
        if (m_log)
            m_log->record(QStringLiteral("Paste statistics could not be opened and were set aside"));
        m_events.clear();
        Q_EMIT changed();
        return;
    }
    if (!onDisk.ok())
        return; // missing, unreadable, or sealed without the key: left untouched
    const QByteArray& data = onDisk.bytes;

    auto stored = decode(data);
    if (!stored) {
        // Kept for inspection instead of being overwritten by the next save.
        SecureFile::setAside(path, QStringLiteral("damaged"));
        if (m_log)
            m_log->record(QStringLiteral("Paste statistics could not be read and were set aside"));
        m_events.clear();
        Q_EMIT changed();
        return;
    }
    m_events = std::move(stored->events);
    // The bare list form says nothing about offers, so the set in memory stays as it is.
    if (stored->dismissed)
        m_dismissed = QSet<QUuid>(stored->dismissed->begin(), stored->dismissed->end());
    Q_EMIT changed();
}

void PasteStats::save()
{
    if (!m_directory)
        return;
    SecureFile::prepareDirectory(*m_directory);
    SecureFile::write(encode(m_events, m_dismissed), filePath(), m_vault);
}

void PasteStats::record(const QUuid& id, const QString& app, const QDateTime& now)
{
    m_events.append(Event{id, app, now.toUTC()});
    // The new paste is already in the list, so it counts towards both limits. Every event is
    // tested, so the list need not be sorted by date; one exactly 60 days old stays.
    const QDateTime cutoff = now.addSecs(-maxAgeSeconds);
    m_events.removeIf([&](const Event& e) { return e.date < cutoff; });
    // Takes the earliest recorded from the front: with 2000 kept, the append makes 2001 and one
    // goes.
    if (m_events.size() > maxEvents)
        m_events.remove(0, m_events.size() - maxEvents);
    Q_EMIT changed();
    save();
}

void PasteStats::prune(const QSet<QUuid>& ids)
{
    // Both steps below can only remove, so an equal sum proves that neither list changed and the
    // write can be skipped.
    const qsizetype before = m_events.size() + m_dismissed.size();
    m_events.removeIf([&](const Event& e) { return !ids.contains(e.id); });
    m_dismissed.intersect(ids);
    if (m_events.size() + m_dismissed.size() != before) {
        Q_EMIT changed();
        save();
    }
}

void PasteStats::clear()
{
    m_events.clear();
    m_dismissed.clear();
    Q_EMIT changed();
    // Without the key a sealed file is left as it is, like every sealed file in such a run.
    if (m_directory
        && (m_vault || SecureFile::read(filePath(), nullptr).outcome != SecureFile::ReadOutcome::SealedWithoutKey))
        QFile::remove(filePath());
}

void PasteStats::followSettings(const AppSettings& settings)
{
    // Reacts to later signals only; the present value of the setting is not looked at here. With
    // `this` as context the connection ends when either object is destroyed.
    connect(&settings, &AppSettings::suggestForAppChanged, this, [this](bool on) {
        if (!on)
            clear();
    });
}

void PasteStats::dismissOffer(const QUuid& id)
{
    // Holds until clear() or a prune() whose ids lack this entry.
    m_dismissed.insert(id);
    Q_EMIT changed();
    save();
}

// --- Questions the window asks ------------------------------------------------------------------

namespace {

bool isPlainTextItem(const ClipItem& item)
{
    return !item.sensitiveReason() && !item.imageHash() && !item.fileURLs() && !item.text.isEmpty();
}

} // namespace

PasteStats::Lookup PasteStats::lookupIn(const QList<ClipItem>& items)
{
    // The lambda holds its own copy of the list, so it stays usable after the caller's list is
    // gone. Each call scans from the start.
    return [items](const QUuid& id) -> std::optional<ClipItem> {
        for (const ClipItem& item : items) {
            if (item.id == id)
                return item;
        }
        return std::nullopt;
    };
}

// Tallies the events of this application by id first, and only then resolves ids to entries,
// filters, sorts and cuts.
QList<ClipItem> PasteStats::suggestions(const std::optional<QString>& app, const Lookup& items, int limit,
                                        const QDateTime& now) const
{
    if (!app || limit <= 0)
        return {};
    struct Tally {
        double score = 0;
        int count = 0;
        QDateTime last;
    };
    QHash<QUuid, Tally> tallies;
    QList<QUuid> order; // first paste order, so equal candidates come out the same way each time
    for (const Event& event : m_events) {
        if (event.app != *app)
            continue;
        // Without the clamp a paste dated after `now` would have a negative age and add more than
        // 1.
        const double age = std::max<qint64>(0, event.date.secsTo(now));
        auto found = tallies.find(event.id);
        if (found == tallies.end()) {
            found = tallies.insert(event.id, Tally());
            order.append(event.id);
        }
        // A paste made now adds 1, one 14 days old about 0.37, one 28 days old about 0.14. Two
        // pastes just now (2.0) therefore beat five from two weeks ago (1.84).
        found->score += std::exp(-age / 86400.0 / 14.0);
        found->count += 1;
        if (!found->last.isValid() || event.date > found->last)
            found->last = event.date;
    }
    struct Candidate {
        ClipItem item;
        Tally tally;
    };
    QList<Candidate> candidates;
    for (const QUuid& id : order) {
        const Tally& tally = tallies[id];
        // Tested before the lookup, which may scan the whole history.
        if (tally.count < 2)
            continue;
        const std::optional<ClipItem> item = items(id);
        if (!item || !isPlainTextItem(*item))
            continue;
        candidates.append({*item, tally});
    }
    // Entries equal in both score and last paste keep the order built above, which the hash alone
    // could not give.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.tally.score != b.tally.score)
            return a.tally.score > b.tally.score;
        return a.tally.last > b.tally.last;
    });
    QList<ClipItem> result;
    for (const Candidate& candidate : candidates) {
        // The limit applies after filtering, so entries left out do not use up places.
        if (result.size() >= limit)
            break;
        result.append(candidate.item);
    }
    return result;
}

std::optional<ClipItem> PasteStats::snippetOffer(const Lookup& items, const QList<Snippet>& snippets,
                                                 const QDateTime& now) const
{
    const QDateTime cutoff = now.addSecs(-offerWindowSeconds);
    QHash<QUuid, int> counts;
    QList<QUuid> order;
    for (const Event& event : m_events) {
        if (event.date < cutoff)
            continue;
        // operator[] creates a missing count as 0, so 0 marks the first sight of an id.
        int& count = counts[event.id];
        if (count == 0)
            order.append(event.id);
        ++count;
    }
    QSet<QString> bodies;
    // Both sides are compared trimmed, so a snippet differing only in outer whitespace still
    // suppresses the offer.
    for (const Snippet& snippet : snippets)
        bodies.insert(snippet.text.trimmed());
    std::optional<ClipItem> best;
    int bestCount = 0;
    for (const QUuid& id : order) {
        const int count = counts.value(id);
        if (count < offerMinimumPastes || m_dismissed.contains(id))
            continue;
        const std::optional<ClipItem> item = items(id);
        if (!item || !isPlainTextItem(*item))
            continue;
        const QString trimmed = item->text.toString().trimmed();
        // Length is counted in grapheme clusters, so an emoji built from several code points
        // counts once.
        const qsizetype length = Graphemes::count(trimmed);
        if (length < offerMinimumLength || length > offerMaximumLength || bodies.contains(trimmed))
            continue;
        // With counts 4, 5 and 5 the second replaces the first, and the third wins only if its
        // entry is newer.
        if (!best || count > bestCount || (count == bestCount && item->date > best->date)) {
            best = item;
            bestCount = count;
        }
    }
    return best;
}

int PasteStats::pasteCount(const QUuid& id, int days, const QDateTime& now) const
{
    // The cast comes before the multiplication: as int the product would overflow from 24856 days
    // on.
    const QDateTime cutoff = now.addSecs(-qint64(days) * 86400);
    int count = 0;
    for (const Event& event : m_events) {
        if (event.id == id && event.date >= cutoff)
            ++count;
    }
    return count;
}

} // namespace larkspan
