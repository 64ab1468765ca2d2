/*
 * Classifies typed text by fixed word rules and builds the text sent to the model from history
 * entries. request() tests for a question first, then splits the lower-cased text into words to
 * find a leading verb and a count. prompt() puts relevant entries ahead of the rest,
 * commandPrompt() picks the first usable ones, and both leave numbering, dating and size limits to
 * context() when they need a digest. Dates come from a shared formatter cache behind a mutex,
 * which is what lets these functions run on different threads.
 */
#include "ai/AskClipboard.h"

#include "base/TextUnits.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace larkspan::AskClipboard {

using namespace TextUnits;

namespace {

// Matched only against the first word, after request() has lower-cased it, so an entry with a
// capital letter here would not match.
const QSet<QString>& verbs()
{
    static const QSet<QString> words{
        QStringLiteral("summarize"), QStringLiteral("summarise"), QStringLiteral("rewrite"), QStringLiteral("shorten"),
        QStringLiteral("translate"), QStringLiteral("fix"),       QStringLiteral("explain"), QStringLiteral("reply"),
        QStringLiteral("simplify"),  QStringLiteral("proofread"), QStringLiteral("draft"),   QStringLiteral("list"),
        QStringLiteral("extract"),   QStringLiteral("condense"),  QStringLiteral("polish"),  QStringLiteral("reword"),
    };
    return words;
}

const QHash<QString, int>& numberWords()
{
    static const QHash<QString, int> words{
        {QStringLiteral("one"), 1},   {QStringLiteral("two"), 2},   {QStringLiteral("three"), 3},
        {QStringLiteral("four"), 4},  {QStringLiteral("five"), 5},  {QStringLiteral("six"), 6},
        {QStringLiteral("seven"), 7}, {QStringLiteral("eight"), 8}, {QStringLiteral("nine"), 9},
        {QStringLiteral("ten"), 10},
    };
    return words;
}

// The number must come straight after one of these words: "last 3" gives a count, "3 latest" does
// not.
bool isCountWord(const QString& word)
{
    return word == QLatin1String("last") || word == QLatin1String("previous") || word == QLatin1String("recent")
           || word == QLatin1String("past") || word == QLatin1String("latest");
}

// The words of a text: runs of letters and numbers (by Unicode properties).
QStringList words(const QString& text)
{
    QStringList result;
    QString current;
    // Walks whole code points, not UTF-16 units, so a letter stored as a surrogate pair stays in
    // its word. An apostrophe ends a word: "don't" becomes "don" and "t".
    forEachScalar(text, [&](char32_t scalar, qsizetype, qsizetype) {
        if (QChar::isLetterOrNumber(scalar)) {
            current += QString::fromUcs4(&scalar, 1);
        } else if (!current.isEmpty()) {
            result << current;
            current.clear();
        }
    });
    // A word that reaches the end of the text has no separator after it to store it.
    if (!current.isEmpty())
        result << current;
    return result;
}

// Reads ASCII digits or a spelled number up to "ten"; anything else, such as "3rd", is no count.
std::optional<qint64> countValue(const QString& word)
{
    bool digitsOnly = !word.isEmpty();
    for (QChar c : word)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digitsOnly) {
        bool ok = false;
        const qint64 value = word.toLongLong(&ok);
        // A number beyond 64 bits gives no count, whereas a merely large one such as 50 is
        // returned and later limited by request().
        if (!ok)
            return std::nullopt; // too large for 64 bits
        return value;
    }
    const auto found = numberWords().constFind(word);
    if (found != numberWords().constEnd())
        return *found;
    return std::nullopt;
}

// Both sides hold UTF-16, so the units are copied as they are. The length is passed because the
// ICU buffer need not end in a null.
QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The locale's formats for month and day, and month, day and year, made once per locale.
class ShortDateFormats {
public:
    QString format(const QDateTime& date, bool withYear, const QLocale& locale)
    {
        // Held through the formatting too, so no two threads use one formatter and no insertion
        // disturbs the iterator in use.
        QMutexLocker locker(&m_lock);
        // The two patterns of a locale need separate keys, for example "en-US|y" and "en-US|".
        const QString key = locale.bcp47Name() + (withYear ? QStringLiteral("|y") : QStringLiteral("|"));
        auto found = m_formats.find(key);
        if (found == m_formats.end()) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::Locale icuLocale(locale.name().toUtf8().constData());
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(icuLocale, status));
            std::shared_ptr<icu::SimpleDateFormat> formatter;
            if (U_SUCCESS(status)) {
                // The letters name the wanted fields, not their order; ICU picks the order and
                // punctuation for the locale, so the day may come before the month.
                const icu::UnicodeString pattern =
                    generator->getBestPattern(icu::UnicodeString(withYear ? "yMMMd" : "MMMd"), status);
                if (U_SUCCESS(status)) {
                    formatter = std::make_shared<icu::SimpleDateFormat>(pattern, icuLocale, status);
                    if (U_FAILURE(status))
                        formatter.reset();
                }
            }
            // A failed creation is stored as null, so later calls go straight to the Qt fallback
            // without trying ICU again.
            found = m_formats.insert(key, formatter);
        }
        if (!*found)
            return withYear ? locale.toString(date.date(), QStringLiteral("MMM d, yyyy"))
                            : locale.toString(date.date(), QStringLiteral("MMM d"));
        icu::UnicodeString out;
        (*found)->format(UDate(date.toMSecsSinceEpoch()), out);
        return fromIcu(out);
    }

private:
    QMutex m_lock;
    QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> m_formats;
};

ShortDateFormats& formats()
{
    static ShortDateFormats shared;
    return shared;
}

} // namespace

// Needs a final question mark and at least two words: "what changed?" passes, a lone "why?" does
// not.
bool isQuestion(const QString& typed)
{
    const QString text = typed.trimmed();
    if (!text.endsWith(QLatin1Char('?')))
        return false;
    // More than one piece between white space means white space inside the trimmed text.
    for (QChar c : text)
        if (c.isSpace())
            return true;
    return false;
}

std::optional<Request> request(const QString& typed)
{
    // Tested before the verbs, so "summarize the last 3?" is a question. Its instruction stays
    // empty; the caller keeps the typed text.
    if (isQuestion(typed))
        return Request{Request::Kind::question, {}, std::nullopt};
    const QString trimmed = typed.trimmed();
    const QStringList list = words(trimmed.toLower());
    // Two words such as "fix this" are too few, so they are not taken as a command.
    if (list.size() < 3 || !verbs().contains(list.first()))
        return std::nullopt;
    std::optional<int> count;
    // The last matching pair wins. Limiting happens in 64 bits before the narrowing to int: "last
    // 0" gives 1, "last 50" gives 10.
    for (qsizetype i = 0; i + 1 < list.size(); ++i) {
        if (!isCountWord(list[i]))
            continue;
        if (const std::optional<qint64> value = countValue(list[i + 1]))
            count = int(std::clamp<qint64>(*value, 1, maxCount));
    }
    return Request{Request::Kind::command, trimmed, count};
}

// The shared filter of context() and commandPrompt(): an entry with a sensitive reason enters
// neither kind of prompt.
bool isUsable(const ClipItem& item)
{
    return !item.sensitiveReason() && !item.imageHash() && !item.fileURLs()
           && !item.text.toString().trimmed().isEmpty();
}

QString shortDate(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    // Years are compared in local time, since an entry copied near midnight on New Year's Eve can
    // have another year in UTC.
    const bool sameYear = date.toLocalTime().date().year() == now.toLocalTime().date().year();
    return formats().format(date, !sameYear, locale);
}

QString context(const QList<ClipItem>& items, qsizetype budget, qsizetype perItem, const QDateTime& now,
                const QLocale& locale)
{
    QStringList lines;
    qsizetype used = 0;
    for (const ClipItem& item : items) {
        if (!isUsable(item))
            continue;
        QString text = item.text.toString().trimmed();
        // A text of 601 characters becomes 600 plus "…", so a cut text counts as 601 towards the
        // budget.
        if (graphemeCount(text) > perItem)
            text = graphemePrefix(text, perItem) + QStringLiteral("…");
        // Numbers follow the lines kept, so skipped entries leave no gaps. The text is appended
        // after the arg() calls, so a "%1" inside it is not replaced.
        const QString line =
            QStringLiteral("[%1] (%2) ").arg(lines.size() + 1).arg(shortDate(item.date, now, locale)) + text;
        const qsizetype characters = graphemeCount(line);
        // Stops instead of trying shorter entries further on, which keeps the digest in order.
        // With a budget of 6000 and cut texts of 601 plus a 12-character "[1] (Mar 5) ", nine
        // entries fit and the tenth does not.
        if (used + characters > budget)
            break;
        lines << line;
        used += characters;
    }
    return lines.join(QStringLiteral("\n\n"));
}

std::optional<QString> prompt(const QString& question, const QList<ClipItem>& items, const QList<ClipItem>& relevant,
                              const QDateTime& now, const QLocale& locale)
{
    // Relevant entries lead because context() drops from the end when the budget runs out. The
    // identifiers in `seen` keep them from appearing again with the rest.
    QList<ClipItem> ordered = relevant;
    QSet<QUuid> seen;
    for (const ClipItem& item : relevant)
        seen.insert(item.id);
    for (const ClipItem& item : items)
        if (!seen.contains(item.id))
            ordered << item;
    const QString digest = context(ordered, budget, perItem, now, locale);
    if (digest.isEmpty())
        return std::nullopt;
    return QStringLiteral("Clipboard entries:\n\n") + digest + QStringLiteral("\n\nQuestion: ") + question;
}

std::optional<QString> commandPrompt(const QString& instruction, const QList<ClipItem>& items, std::optional<int> count,
                                     const QDateTime& now, const QLocale& locale)
{
    // Filtering comes before counting, so "last 3" means three usable entries even when pictures
    // lie between them.
    QList<ClipItem> usable;
    for (const ClipItem& item : items)
        if (isUsable(item))
            usable << item;
    if (usable.isEmpty())
        return std::nullopt;
    // mid() accepts a count larger than the list. Without a count the single text may use the
    // whole budget of 6000 characters, not the 600 of a digest entry, and is cut without "…".
    const QString body = count ? context(usable.mid(0, *count), budget, perItem, now, locale)
                               : graphemePrefix(usable.first().text.toString(), budget);
    return QStringLiteral("Clipboard text:\n\n") + body + QStringLiteral("\n\nInstruction: ") + instruction;
}

} // namespace larkspan::AskClipboard
