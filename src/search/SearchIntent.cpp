/*
 * Reads filters out of a typed query. parse() splits it into words, makes a comparison key for
 * each, and walks the keys from left to right, letting each filter claim the words it understands.
 * Claimed words are marked as dropped, and what remains, less filler words, becomes the text to
 * search for. If only a kind or nothing was understood, the whole trimmed query comes back as
 * text. matches() then tests items against the filters, and summary() puts them into words.
 */
#include "search/SearchIntent.h"

#include "search/TimePhrase.h"
#include "search/WordKey.h"
#include "store/ClipItem.h"
#include "base/TextUnits.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace larkspan {

namespace {

// Looked up by whole key, so a plural counts only where it is listed. Screenshot words map to
// images here; parse() tells them apart by their prefix.
const QHash<QString, ItemFilter::Kind>& kindWords()
{
    using K = ItemFilter::Kind;
    static const QHash<QString, K> table = {
        {u"link"_s, K::link},        {u"links"_s, K::link},        {u"url"_s, K::link},    {u"urls"_s, K::link},
        {u"code"_s, K::code},        {u"snippet"_s, K::code},      {u"image"_s, K::image}, {u"images"_s, K::image},
        {u"picture"_s, K::image},    {u"pictures"_s, K::image},    {u"photo"_s, K::image}, {u"photos"_s, K::image},
        {u"screenshot"_s, K::image}, {u"screenshots"_s, K::image}, {u"file"_s, K::file},   {u"files"_s, K::file},
    };
    return table;
}

// Words that parse() reports to TimePhrase::read when they stand right before a possible time
// phrase. The phrase does not claim them, so each one is also in filler(), which keeps it out of
// the remaining text.
const QSet<QString>& linkingWords()
{
    static const QSet<QString> words = {u"from"_s, u"in"_s, u"on"_s, u"since"_s, u"during"_s};
    return words;
}

// Left out of the text only once a filter has been accepted; a plain query keeps these words.
const QSet<QString>& filler()
{
    static const QSet<QString> words = {u"show"_s,  u"find"_s, u"get"_s,  u"give"_s, u"me"_s,     u"my"_s,
                                        u"all"_s,   u"the"_s,  u"that"_s, u"i"_s,    u"copied"_s, u"of"_s,
                                        u"a"_s,     u"an"_s,   u"from"_s, u"in"_s,   u"on"_s,     u"during"_s,
                                        u"since"_s, u"for"_s,  u"it"_s,   u"were"_s, u"was"_s,    u"collection"_s};
    return words;
}

// `length` counts the keys the name used up, without the "from" or "in" before it, which is why
// parse() adds 1.
struct NameMatch {
    QString name;
    int length = 0;
};

// The longest run of up to four keys from `start` that spells a name, else a unique name that
// begins with the key at `start` (3 characters or more).
QStringList lowerCased(const QStringList& names)
{
    QStringList lowered;
    lowered.reserve(names.size());
    for (const QString& name : names)
        lowered << name.toLower();
    return lowered;
}

// `lowered` holds the names in lower case, in the same order.
std::optional<NameMatch> matchName(const QStringList& names, const QStringList& lowered, const QStringList& keys,
                                   qsizetype start)
{
    if (start >= keys.size())
        return std::nullopt;
    // Longest run first, so with the names "Studio" and "Studio Code" the keys "studio code" give
    // the second, with length 2.
    for (qsizetype n = std::min<qsizetype>(4, keys.size() - start); n >= 1; --n) {
        const QString phrase = keys.mid(start, n).join(u' ');
        for (qsizetype i = 0; i < names.size(); ++i)
            if (lowered[i] == phrase)
                return NameMatch{names[i], int(n)};
    }
    const QString& first = keys[start];
    // "not" finds "Notes" if no other name begins that way; with "Notebook" there as well, the
    // result is nothing. The full word "notes" has already matched exactly above, so only prefixes
    // can be ambiguous.
    if (TextUnits::graphemeCount(first) >= 3) {
        std::optional<NameMatch> only;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (!lowered[i].startsWith(first))
                continue;
            if (only)
                return std::nullopt;
            // Only the compared key is used up, even when the name has several words.
            only = NameMatch{names[i], 1};
        }
        return only;
    }
    return std::nullopt;
}

} // namespace

QString SearchIntent::key(const QString& word)
{
    return wordKey(word);
}

SearchIntent SearchIntent::parse(const QString& query, const QStringList& apps, const QStringList& collections,
                                 const QDateTime& now, const icu::Calendar& calendar)
{
    const QString trimmed = query.trimmed();
    SearchIntent plain;
    plain.text = trimmed;

    QStringList raw;
    qsizetype wordStart = -1;
    // Runs one step past the end and treats that position as a space, so the last word is closed
    // by the same branch as the others. Runs of spaces produce no empty words.
    for (qsizetype j = 0; j <= trimmed.size(); ++j) {
        const bool space = j == trimmed.size() || trimmed.at(j).isSpace();
        if (space && wordStart >= 0) {
            raw << trimmed.mid(wordStart, j - wordStart);
            wordStart = -1;
        } else if (!space && wordStart < 0) {
            wordStart = j;
        }
    }
    // raw, keys and kept share their indexes and must stay equally long.
    QStringList keys;
    keys.reserve(raw.size());
    for (const QString& word : raw)
        keys << key(word);
    QList<bool> kept(raw.size(), true);
    // Gives an empty key outside the list, so looking one word back or two ahead needs no bounds
    // tests.
    auto keyAt = [&](qsizetype i) { return i >= 0 && i < keys.size() ? keys[i] : QString(); };
    auto drop = [&](qsizetype from, qsizetype count) {
        for (qsizetype j = from; j < from + count && j < kept.size(); ++j)
            kept[j] = false;
    };

    const QStringList loweredApps = lowerCased(apps);
    const QStringList loweredCollections = lowerCased(collections);
    SearchIntent found;
    qsizetype i = 0;
    // Each branch that claims words moves `i` past all of them, so they are not read again as
    // something else: with an app named "Photos", "from photos" sets the app and "photos" is never
    // taken for a kind.
    while (i < raw.size()) {
        const QString& k = keys[i];
        if (k == u"pinned") {
            found.pinnedOnly = true;
            drop(i, 1);
            ++i;
            continue;
        }
        // The first kind wins. In "pinned links files" the kind is link, and "files" stays a
        // search word.
        if (!found.kind) {
            if (const auto it = kindWords().constFind(k); it != kindWords().constEnd()) {
                found.kind = *it;
                found.screenshotsOnly = k.startsWith(u"screenshot");
                drop(i, 1);
                ++i;
                continue;
            }
        }
        // If no app name follows, nothing is claimed and "from" can still serve as the link before
        // a time phrase.
        if (k == u"from" && !found.app) {
            if (const auto match = matchName(apps, loweredApps, keys, i + 1)) {
                found.app = match->name;
                drop(i, 1 + match->length);
                i += 1 + match->length;
                continue;
            }
        }
        // In "in collection work", where only "Work" exists, "in" finds no name, and then
        // "collection" opens the match; the unclaimed "in" goes as filler.
        if ((k == u"in" || k == u"collection") && !found.collection) {
            if (const auto match = matchName(collections, loweredCollections, keys, i + 1)) {
                found.collection = match->name;
                drop(i, 1 + match->length);
                i += 1 + match->length;
                continue;
            }
        }
        // Tests the raw word, because the key has lost its punctuation. A tag must equal a whole
        // one-word name; prefixes do not count here.
        if (raw[i].startsWith(u'#') && !found.collection) {
            const QString tag = key(raw[i].mid(1));
            const qsizetype at = loweredCollections.indexOf(tag);
            if (at >= 0) {
                found.collection = collections[at];
                drop(i, 1);
                ++i;
                continue;
            }
        }
        // The time phrase is asked last, after kinds and names had their chance at the word, and
        // only until one interval is found.
        if (!found.interval) {
            const bool previousIsLink = linkingWords().contains(keyAt(i - 1));
            if (const auto phrase = TimePhrase::read(k, keyAt(i + 1), keyAt(i + 2), previousIsLink, now, calendar)) {
                found.interval = phrase->interval;
                found.timeLabel = phrase->label;
                drop(i, phrase->wordsUsed);
                i += phrase->wordsUsed;
                continue;
            }
        }
        ++i;
    }

    // A kind alone is searched as a word: "code" or "screenshots" by itself is no filter.
    if (!found.app && !found.collection && !found.pinnedOnly && !found.interval)
        return plain;

    // The raw spelling is kept for ranking: "pinned Report for me" leaves "Report", since "pinned"
    // was claimed and the other two are filler.
    QStringList words;
    for (qsizetype j = 0; j < raw.size(); ++j)
        if (kept[j] && !filler().contains(keys[j]))
            words << raw[j];
    found.text = words.join(u' ');
    return found;
}

// The parts come in a fixed order, whatever the order in the query. "screenshots" stands in for
// the kind, which is set to image at the same time.
QString SearchIntent::summary() const
{
    QStringList parts;
    if (pinnedOnly)
        parts << QStringLiteral("pinned");
    if (screenshotsOnly)
        parts << QStringLiteral("screenshots");
    else if (kind)
        parts << toString(*kind).toLower();
    if (app)
        parts << QStringLiteral("from ") + *app;
    if (collection)
        parts << QStringLiteral("in ") + *collection;
    if (timeLabel)
        parts << *timeLabel;
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Every filter that is set must pass. An item without a source application or collection fails a
// filter on it.
bool SearchIntent::matches(const ClipItem& item) const
{
    if (kind && !ItemFilter::kindMatches(*kind, item))
        return false;
    if (app && (!item.sourceApp() || item.sourceApp()->compare(*app, Qt::CaseInsensitive) != 0))
        return false;
    if (collection && (!item.collection() || item.collection()->compare(*collection, Qt::CaseInsensitive) != 0))
        return false;
    if (pinnedOnly && !item.pinned)
        return false;
    if (screenshotsOnly) {
        if (!item.imageHash())
            return false;
        // An image that has no labels passes, as nothing speaks against it; one whose labels lack
        // "screenshot" is left out.
        if (item.imageLabels() && !item.imageLabels()->contains(QStringLiteral("screenshot")))
            return false;
    }
    if (interval && !interval->contains(item.date))
        return false;
    return true;
}

} // namespace larkspan
