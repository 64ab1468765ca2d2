/*
 * Turns snippets and pinned text clips into index entries and swaps them into the desktop search.
 * entries filters and converts both lists, and replace deletes the whole domain and then adds one
 * searchable item per entry. The work after a deletion runs in callbacks, so the index and the log
 * passed to replace must outlive them. Each item carries an identifier made of its kind and UUID,
 * which parse turns back into the two parts.
 */
#include "search/SpotlightIndex.h"

#include "privacy/SensitiveDetector.h"
#include "support/EventLog.h"
#include "base/TextUnits.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace larkspan::SpotlightIndex {

namespace {

const QString& domain()
{
    static const QString d = QString::fromLatin1(domainIdentifier);
    return d;
}

std::optional<Entry> snippetEntry(const Snippet& snippet)
{
    // A snippet without text, or whose text looks secret, gets no entry at all.
    if (snippet.text.isEmpty() || looksSecret(snippet.text))
        return std::nullopt;
    Entry entry;
    entry.kind = Entry::Kind::snippet;
    entry.id = snippet.id;
    entry.title = snippet.keyword + QStringLiteral(" \u00B7 ") + firstLine(snippet.text);
    entry.text = snippet.text;
    entry.keywords << snippet.keyword;
    if (snippet.folder)
        entry.keywords << *snippet.folder;
    entry.keywords << QStringLiteral("snippet");
    return entry;
}

std::optional<Entry> pinEntry(const ClipItem& item)
{
    // Only pinned plain text passes: clips marked sensitive, images, file lists, empty texts and
    // texts that look secret are all left out.
    if (!item.pinned || item.sensitiveReason() || item.imageHash() || item.fileURLs() || item.text.isEmpty()
        || looksSecret(item.text))
        return std::nullopt;
    Entry entry;
    entry.kind = Entry::Kind::pin;
    entry.id = item.id;
    entry.title = firstLine(item.text);
    entry.text = item.text;
    if (item.collection())
        entry.keywords << *item.collection();
    // A note that looks secret is dropped from the keywords, while the pin itself stays in the
    // list.
    if (item.note() && !looksSecret(*item.note()))
        entry.keywords << *item.note();
    entry.keywords << QStringLiteral("pinned");
    return entry;
}

// Runs `fn` on the main thread (at once when there is no application object).
void onMainThread(std::function<void()> fn)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    else
        fn();
}

QString describe(const std::optional<QString>& error)
{
    return error ? *error : QStringLiteral("none");
}

} // namespace

QString toString(Entry::Kind kind)
{
    return kind == Entry::Kind::pin ? QStringLiteral("pin") : QStringLiteral("snippet");
}

bool looksSecret(const QString& text)
{
    return SensitiveDetector::detectInPrefix(TextUnits::graphemePrefix(text, secretProbeCharacters)).has_value();
}

QList<Entry> entries(const QList<Snippet>& snippets, const QList<ClipItem>& items)
{
    QList<Entry> out;
    for (const Snippet& snippet : snippets)
        if (auto entry = snippetEntry(snippet))
            out << std::move(*entry);
    for (const ClipItem& item : items)
        if (auto entry = pinEntry(item))
            out << std::move(*entry);
    return out;
}

QString identifier(Entry::Kind kind, const QUuid& id)
{
    return toString(kind) + u':' + id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<std::pair<Entry::Kind, QUuid>> parse(const QString& identifier)
{
    const qsizetype colon = identifier.indexOf(u':');
    // Rejects a missing colon (-1), an empty kind (0) and an empty id (colon in last place).
    if (colon <= 0 || colon == identifier.size() - 1)
        return std::nullopt;
    const QString kindText = identifier.left(colon);
    const QString idText = identifier.mid(colon + 1);
    Entry::Kind kind;
    if (kindText == u"snippet")
        kind = Entry::Kind::snippet;
    else if (kindText == u"pin")
        kind = Entry::Kind::pin;
    else
        return std::nullopt;
    // A UUID in its 36-character form, upper or lower case.
    const QUuid id = QUuid::fromString(idText);
    // QUuid also reads the form in braces, which has 38 characters, so the length is checked as
    // well; malformed text gives a null id.
    if (idText.size() != 36 || id.isNull())
        return std::nullopt;
    return std::make_pair(kind, id);
}

QString firstLine(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype start = 0;
    QString line;
    // The index runs one past the last character so that the end of the text closes a line like a
    // break does. In "abc\ndef" the break at 3 gives the line from 0 to 3, "abc". Blank text
    // leaves the line empty.
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        if (i < trimmed.size() && !TextUnits::isLineBreak(trimmed[i].unicode()))
            continue;
        if (i > start) {
            line = trimmed.mid(start, i - start);
            break;
        }
        start = i + 1;
    }
    return TextUnits::truncated(line, titleCharacters, u"\u2026", false);
}

SearchableItem searchableItem(const Entry& entry)
{
    SearchableItem item;
    item.identifier = identifier(entry.kind, entry.id);
    item.domain = domain();
    item.title = entry.title;
    item.contentDescription = TextUnits::graphemePrefix(entry.text, descriptionCharacters);
    item.keywords = entry.keywords;
    item.displayName = entry.title;
    return item;
}

void replace(const QList<Entry>& entries, SearchableIndex& index, EventLog* log,
             const std::optional<QString>& demoCheckFolder)
{
    SearchableIndex* target = &index;
    // Adding waits for the deletion's callback, as a deletion still under way could otherwise take
    // the new items with it. The deletion's own error is ignored and the adding goes ahead. The
    // entries are captured by value because the caller's list may be gone by then.
    index.deleteItems({domain()}, [entries, target, log, demoCheckFolder](std::optional<QString>) {
        // An empty list ends here: the domain stays cleared, and the demonstration check does not
        // run.
        if (entries.isEmpty())
            return;
        QList<SearchableItem> items;
        items.reserve(entries.size());
        for (const Entry& entry : entries)
            items << searchableItem(entry);
        const int count = int(items.size());
        target->indexItems(items, [count, target, log, demoCheckFolder](std::optional<QString> error) {
            if (error && log)
                onMainThread([log] {
                    log->record(QStringLiteral("Desktop search could not add Larkspan's entries"),
                                QDateTime::currentDateTimeUtc());
                });
            // Runs after a failed add too, since the report includes that error.
            if (demoCheckFolder)
                demoCheck(count, error, *target, *demoCheckFolder);
        });
    });
}

QByteArray demoReport(int indexed, const std::optional<QString>& indexError, const std::optional<QString>& queryError,
                      const QStringList& titles)
{
    QStringList quoted;
    for (const QString& title : titles)
        quoted << u'"' + title + u'"';
    // The last three values go in through one arg call, which fills its places in a single pass,
    // so a "%1" inside a title or an error stays as it is. Without errors both error fields read
    // "none".
    const QString report = QStringLiteral("indexed %1, index error: %2, query error: %3\nfound: [%4]\n")
                               .arg(indexed)
                               .arg(describe(indexError), describe(queryError), quoted.join(QStringLiteral(", ")));
    return report.toUtf8();
}

void demoCheck(int indexed, const std::optional<QString>& error, SearchableIndex& index, const QString& folder)
{
    SearchableIndex* target = &index;
    // The timer is started on the main thread, whose event loop fires it, and the query then moves
    // to a pool thread so that the main thread is not held up. `target` is a plain pointer and
    // must still be valid when the query runs.
    auto query = [indexed, error, target, folder] {
        QThreadPool::globalInstance()->start([indexed, error, target, folder] {
            target->queryTitles([indexed, error, folder](QStringList titles, std::optional<QString> queryError) {
                // QSaveFile replaces the target only on commit, so a reader finds either the
                // former report or the complete new one.
                QSaveFile file(QDir(folder).filePath(QStringLiteral("spotlight-check.txt")));
                if (file.open(QIODevice::WriteOnly)) {
                    file.write(demoReport(indexed, error, queryError, titles));
                    file.commit(); // a failed write is ignored
                }
            });
        });
    };
    onMainThread([query] { QTimer::singleShot(5000, QCoreApplication::instance(), query); });
}

} // namespace larkspan::SpotlightIndex
